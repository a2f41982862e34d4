// Checks and layout of packed device-independent bitmaps that come from
// outside (a file, a resource, a caller's memory), shared by the surface that
// shows a packed DIB in place and by the BMP readers of the surface object.
// The exported size arithmetic is in velm/dib.h.
#pragma once

#include <windows.h>

#include <cstdint>

namespace velm {

// What a packed DIB's header says about its layout, once it was found
// readable: the bit count, the number of colour-table entries, the bytes
// between the 40-byte header start and the pixel rows (header, masks, table)
// and the bytes of the pixel rows.
struct DIBLayout {
  int bitCount;
  int colourCount;
  uint32_t tableOffset;   // where the masks or colour table start
  uint32_t pixelOffset;   // where the pixel rows start
  uint32_t rowBytes;
  uint32_t pixelBytes;    // rowBytes x |height|
  uint32_t hintBytes;     // above 8 bits: the colour table a packed DIB may hold (4 x biClrUsed) between
                          // pixelOffset and its pixel rows; not counted in pixelOffset
};

enum DIBCheck : int {
  kDIBReadable = 0,
  kDIBBadHeader = 1,    // size, dimensions, colour count or sizes that cannot be right
  kDIBUnsupported = 2,  // a compression or bit count that is not read here
};

// Checks a header: biSize 40 (or 52, 56, 108, 124 when `longHeaders`),
// a positive width, a nonzero height (negative: rows stored top-down), bits 1, 4, 8, 16, 24 or 32, compression BI_RGB or (16 and 32 bits)
// BI_BITFIELDS, biClrUsed at most 2^bits (at most 256 above 8 bits, where the
// table is only a hint and skipped), and a total size below 1 GB.
int CheckDIBHeader(const BITMAPINFOHEADER* header, bool longHeaders, DIBLayout* layout);

}  // namespace velm
