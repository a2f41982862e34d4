// UTF-16 text as the application data stores it. On Windows the player's wide
// characters are wchar_t; the readers are also built natively (fuzzing), where
// the same 16-bit units are char16_t, unless the native build makes wchar_t
// 16 bits too (-fshort-wchar: the object code, whose texts are wchar_t).
#pragma once

#include <cstddef>
#include <cstdint>

namespace velm {

#if __SIZEOF_WCHAR_T__ == 2
using WideChar = wchar_t;
#else
using WideChar = char16_t;
#endif
static_assert(sizeof(WideChar) == 2, "wide text is UTF-16");

// Units before the terminator; 0 for null.
inline size_t WideLength(const WideChar* text) {
  size_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

// Units before the terminator, or `limit` when none comes first.
inline size_t WideLengthWithin(const WideChar* text, size_t limit) {
  size_t n = 0;
  while (n < limit && text[n]) ++n;
  return n;
}

}  // namespace velm
