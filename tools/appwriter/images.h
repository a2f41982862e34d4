// Image items of the image bank as the application data stores them: a 32-byte
// header and the pixel rows in the library's image layout.
#pragma once

#include <optional>
#include <vector>

#include "bytes.h"

namespace velm::appwriter {

// Graphic modes of stored pixels: 16 colours two pixels a byte (2) or in four
// bit planes (5), 8-bit palette indexes, 24-, 15-, 16- and 32-bit colours.
enum GraphicMode : uint8_t {
  kModePacked4 = 2,
  kMode8 = 3,
  kMode24 = 4,
  kModePlanar4 = 5,
  kMode15 = 6,
  kMode16 = 7,
  kMode32 = 8
};

// A picture of COLORREF pixels (0x00BBGGRR), top row first.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  Picture() = default;
  Picture(int w, int h, uint32_t fill = 0) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
  uint32_t& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Bytes per row of stored pixels of a mode: 8-bit (width + 1) rounded down to
// even, 15/16-bit 2 x width, 24-bit ((width + 1) / 2) x 6, 32-bit 4 x width.
size_t ImageRowBytes(int width, uint8_t mode);

// The picture's rows in a mode's stored form: 24-bit B, G, R; 32-bit B, G, R, 0;
// 15-bit 0RRRRRGGGGGBBBBB; 16-bit RRRRRGGGGGGBBBBB; row padding zero. Mode 3
// takes palette indexes from the low byte of each pixel.
Bytes EncodePixels(const Picture& picture, uint8_t mode);

// The picture in a 16-colour mode's stored form with its transparency mask
// after the pixels: each pixel's colour number is its low 4 bits, and a pixel
// whose top byte is set is transparent. Mode 2: rows of ((width + 3) AND NOT
// 3) / 2 bytes, two pixels a byte, the high nibble first; the mask in the same
// layout, a transparent pixel's nibble 8, a kept one's 0. Mode 5: rows of four
// bit planes (plane 0 the lowest bit of the colour number), each (width + 15)
// / 16 16-bit words, pixel x in bit 7 - (x mod 8) of byte x / 8; then one mask
// plane row a row, a set bit transparent.
Bytes EncodeSixteenColours(const Picture& picture, uint8_t mode);

// Pixel-run records of `bytes` in units of `unit` bytes (1, 2 or 3; a last
// piece short of a unit is left out): a run of 2 to 127 equal units is {count,
// unit}, other units go in literal stretches {0x80 + count, units} of at most
// 127; a 0 byte ends them.
Bytes PackPixelRuns(const Bytes& bytes, size_t unit);

// One LZ4 block of literals only: the bytes as they are.
Bytes Lz4Literals(const Bytes& bytes);

// The run-compressed transparent form of the picture's pixels in mode 3, 4,
// 6, 7 or 8: u32 total size, a row table of {u32 counts offset, u32 pixels
// offset} a row (from byte 4), each row's (skip, copy) count pairs, then the
// copied pixels in the mode's pixel bytes. Pixels whose bytes are all 0 are
// the transparent ones. A run of 256 pixels or more is written as 255 and a 0
// for the other kind of run as often as needed, then the rest.
Bytes EncodeRunCompressed(const Picture& picture, uint8_t mode);

struct ImageItem {
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t mode = kMode24;
  uint8_t flags = 0;  // the stored flag byte (0x10 alpha plane follows, ...)
  int16_t hotX = 0, hotY = 0;
  int16_t actionX = 0, actionY = 0;
  uint32_t transparent = 0;  // COLORREF
  Bytes data;                // the pixel data as stored (rows, alpha plane)

  uint32_t word0 = 0, word4 = 0;  // the header's first two words (not read)
  uint16_t word14 = 0;            // the word after the flag byte (not read)
  std::optional<uint32_t> dataSizeField;

  // In a bank without compression: the data is stored as a u32 unpacked size
  // and a zlib stream, with flag 0x08 set.
  bool deflateData = false;
  // In a compressed bank: the item is stored as it is behind the size word
  // 0xFFFFFFFF instead of as one zlib stream.
  bool storedInCompressedBank = false;

  static ImageItem FromPicture(const Picture& picture, uint8_t mode = kMode24, int16_t hotX = 0, int16_t hotY = 0,
                               uint32_t transparent = 0);
};

// The bytes of one item at its offset in the bank: in a compressed bank
// {u32 unpacked size, u32 packed size, zlib stream of header and data};
// otherwise the header and the data.
Bytes EncodeImageItem(const ImageItem& item, bool compressedBank);

}  // namespace velm::appwriter
