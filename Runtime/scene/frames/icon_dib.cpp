#include "scene/frames/icon_dib.h"

#include "data/reader/byte_source.h"

namespace velm {

namespace {

// The BITMAPINFOHEADER's size and the fields read.
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kInfoWidth = 4, kInfoHeight = 8, kInfoBitCount = 14, kInfoCompression = 16, kInfoColoursUsed = 32;

}  // namespace

bool ReadIconDib(const uint8_t* bitmap, uint32_t size, IconDibLayout* out) {
  *out = IconDibLayout{};
  if (!bitmap || size < kInfoHeaderSize) return false;
  const uint32_t headerSize = ReadU32(bitmap);
  const int32_t width = ReadI32(bitmap + kInfoWidth), height = ReadI32(bitmap + kInfoHeight) / 2;
  const uint16_t bitCount = ReadU16(bitmap + kInfoBitCount);
  if (width <= 0 || width > 256 || height <= 0 || height > 256 || headerSize < kInfoHeaderSize) return false;
  if (bitCount != 4 && bitCount != 8) return false;
  const uint32_t colours = bitCount == 4 ? 16 : 256;
  // Uncompressed rows only, and no more colours than the table holds: the
  // platform reads what the header says, and the rows measured here are
  // what it must find.
  if (ReadU32(bitmap + kInfoCompression) != 0 || ReadU32(bitmap + kInfoColoursUsed) > colours) return false;
  const uint32_t colourRow = ((static_cast<uint32_t>(width) * bitCount + 31) / 32) * 4;
  const uint32_t maskRow = ((static_cast<uint32_t>(width) + 31) / 32) * 4;
  const uint64_t bits = kInfoHeaderSize + 4ull * colours;
  const uint64_t mask = bits + static_cast<uint64_t>(colourRow) * height;
  const uint64_t end = mask + static_cast<uint64_t>(maskRow) * height;
  if (end > size) return false;
  *out = IconDibLayout{width, height, bitCount, colours, headerSize, static_cast<uint32_t>(bits),
                       static_cast<uint32_t>(mask), static_cast<uint32_t>(end)};
  return true;
}

}  // namespace velm
