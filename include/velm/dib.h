// Packed device-independent bitmaps: the size arithmetic of a BITMAPINFOHEADER
// followed by its colour table (or 16-bit masks) and its pixel rows, and the
// checks that a packed DIB coming from outside (a file, a resource) must pass
// before anything reads it.
//
// Row bytes are ((width x bits + 31) >> 5) x 4, 15 bits counted as 16. Header
// sizes: 40 + 4 x 2^bits for 8 bits or less, 52 for 16 bits (BI_BITFIELDS
// 5:6:5 masks after the header), 40 otherwise.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "velm/platform.h"

extern "C" {
// Address of the pixel rows of a packed DIB: after the header, after the three
// masks of BI_BITFIELDS above 8 bits (when the header is 40 bytes; longer
// headers hold them), then after the colour table: biClrUsed entries (2^bits
// when 0) for 8 bits or less, biClrUsed entries (often 0) above. Null header:
// null.
VELMKIT_API uint8_t* GetDIBBitsPointer(const BITMAPINFOHEADER* header);
// Header size for a bit count; 0 for a bit count below 1.
VELMKIT_API int GetDIBHeaderSize(int bitCount);
// Header size + row bytes x |height|; *headerSize (optional) receives the
// header size. 0 when the width is negative, the bit count is below 1 or the
// size does not fit in 31 bits.
VELMKIT_API int GetDIBSize(int width, int height, int bitCount, int* headerSize);
// Row bytes; 0 for a negative width, a bit count below 1 or a row above 2 GB.
VELMKIT_API int GetDIBPitch(int width, int bitCount);
}
