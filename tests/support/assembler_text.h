// A text of the tests (a file's path, mostly) as the event assembler reads it
// between double quotes: backslashes and quotes escaped. The paths the tests
// use are ASCII; each character is taken as one byte.
#pragma once

#include <string>

namespace velmtest {

inline std::string AssemblerEscaped(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    if (c == L'\\' || c == L'"') out += '\\';
    out += static_cast<char>(c);
  }
  return out;
}

// The same with its quotes.
inline std::string AssemblerQuoted(const std::wstring& text) { return "\"" + AssemblerEscaped(text) + "\""; }

}  // namespace velmtest
