// The header of a packed device-independent bitmap as it comes from outside
// (a BMP file, a resource, a caller's memory), read and checked without the
// system: its fields in the order of the 40-byte BITMAPINFOHEADER, the checks
// a picture must pass before anything reads it, the layout they give, and
// where a BMP file's pixel rows lie. surface/packed_dib.h applies them to the
// system's BITMAPINFOHEADER.
#pragma once

#include <cstdint>

namespace velm {

// The fields of the 40-byte info header, in its order.
struct DIBHeaderFields {
  uint32_t size;
  int32_t width;
  int32_t height;  // negative: rows stored top-down
  uint16_t planes;
  uint16_t bitCount;
  uint32_t compression;  // 0 BI_RGB, 3 BI_BITFIELDS
  uint32_t sizeImage;
  int32_t xPelsPerMeter;
  int32_t yPelsPerMeter;
  uint32_t clrUsed;
  uint32_t clrImportant;
};
constexpr uint32_t kDIBInfoHeaderBytes = 40;
constexpr uint32_t kBMPFileHeaderBytes = 14;

// The info header's 40 bytes as stored (little-endian).
DIBHeaderFields ReadDIBHeaderFields(const uint8_t* bytes);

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

// Checks a header: size 40 (or 52, 56, 108, 124 when `longHeaders`), a
// positive width, a nonzero height (negative: rows stored top-down), bits 1,
// 4, 8, 16, 24 or 32, compression BI_RGB or (16 and 32 bits) BI_BITFIELDS,
// biClrUsed at most 2^bits (at most 256 above 8 bits, where the table is only
// a hint and skipped), and a total size below 1 GB.
int CheckDIBFields(const DIBHeaderFields& header, bool longHeaders, DIBLayout* layout);

// The offset of the pixel rows from the header's start as the header gives
// it, before any check (header, masks, colour table or hint), in 64 bits.
uint64_t DIBPixelOffset(const DIBHeaderFields& header);

// Whether a packed DIB of `size` bytes holds everything a readable header
// describes: header, masks, table, hint table and pixel rows.
inline bool DIBFits(const DIBLayout& layout, uint64_t size) {
  return uint64_t{layout.pixelOffset} + layout.hintBytes + layout.pixelBytes <= size;
}

// Where the pixel rows of a BMP file lie, for a readable header read at
// `start` of a file of `end` bytes: at the file header's `pixelsAt` when the
// file has one (not before the masks and table), otherwise right after the
// masks, the table and a hint table. False when they would start before that
// or end past the file.
bool BMPPixelStart(bool fileHeader, uint32_t pixelsAt, int64_t start, int64_t end, const DIBLayout& layout,
                   int64_t* pixelStart);

}  // namespace velm
