// A text of the tests (a file's path, mostly) as the event assembler reads it
// between double quotes: backslashes and quotes escaped, characters beyond
// ASCII as \uHHHH.
#pragma once

#include <cstdio>
#include <string>

namespace velmtest {

inline std::string AssemblerEscaped(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    if (c == L'\\' || c == L'"') out += '\\';
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
      out += escape;
    }
  }
  return out;
}

// The same with its quotes.
inline std::string AssemblerQuoted(const std::wstring& text) { return "\"" + AssemblerEscaped(text) + "\""; }

}  // namespace velmtest
