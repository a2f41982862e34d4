// The one row-pitch rule of rows padded to whole 32-bit words: the rows of the
// surfaces the library allocates, of DIB sections and of packed DIBs.
#pragma once

#include <cstdint>

namespace velm {

// Bytes of a row of `width` pixels of `bitsPerPixel` bits, rounded up to whole
// DWORDs: ((width x bits + 31) >> 5) x 4, 15 bits counted as 16. 64-bit, so
// that callers compare it with their own limit before narrowing it.
constexpr int64_t DwordRowBytes(int64_t width, int bitsPerPixel) {
  return ((width * (bitsPerPixel == 15 ? 16 : bitsPerPixel) + 31) >> 5) * 4;
}

}  // namespace velm
