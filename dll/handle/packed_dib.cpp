// Size arithmetic and header checks of packed device-independent bitmaps.
#include "velm/dib.h"

#include <climits>

namespace {

// Packed DIBs larger than this are refused: nothing the player shows comes
// near it, and it keeps every size below in 32 bits.
constexpr int64_t kMaxDIBBytes = int64_t{1} << 30;

int64_t RowBytes64(int64_t width, int bitCount) {
  if (bitCount == 15) bitCount = 16;
  return ((width * bitCount + 31) >> 5) * 4;
}

}  // namespace

extern "C" int GetDIBHeaderSize(int bitCount) {
  if (bitCount < 1) return 0;
  if (bitCount <= 8) return 40 + 4 * (1 << bitCount);
  if (bitCount == 16) return 52;
  return 40;
}

extern "C" int GetDIBPitch(int width, int bitCount) {
  if (width < 0 || bitCount < 1 || bitCount > 32) return 0;
  const int64_t row = RowBytes64(width, bitCount);
  return row > INT_MAX ? 0 : static_cast<int>(row);
}

extern "C" int GetDIBSize(int width, int height, int bitCount, int* headerSize) {
  const int header = GetDIBHeaderSize(bitCount);
  if (headerSize) *headerSize = header;
  if (width < 0 || bitCount < 1 || bitCount > 32 || height == INT_MIN) return 0;
  const int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
  const int64_t total = header + RowBytes64(width, bitCount) * rows;
  return total > INT_MAX ? 0 : static_cast<int>(total);
}

extern "C" uint8_t* GetDIBBitsPointer(const BITMAPINFOHEADER* header) {
  if (!header) return nullptr;
  // Longer header versions keep the 40-byte fields at the same places and
  // hold the masks themselves.
  const DWORD size = header->biSize > 40 ? header->biSize : 40;
  uint8_t* bits = reinterpret_cast<uint8_t*>(const_cast<BITMAPINFOHEADER*>(header)) + size;
  const int bitCount = header->biBitCount;
  if (bitCount <= 8) {
    bits += 4 * static_cast<size_t>(header->biClrUsed ? header->biClrUsed : 1u << bitCount);
  } else {
    if (header->biCompression == BI_BITFIELDS && size == 40) bits += 12;
    // Above 8 bits a packed DIB may still carry a table of biClrUsed colours
    // (a hint for palette displays) after the masks; the pixels follow it.
    bits += 4 * static_cast<size_t>(header->biClrUsed);
  }
  return bits;
}

namespace velm {

int CheckDIBHeader(const BITMAPINFOHEADER* header, bool longHeaders, DIBLayout* layout) {
  if (!header) return kDIBBadHeader;
  const DWORD size = header->biSize;
  const bool sizeKnown =
      size == 40 || (longHeaders && (size == 52 || size == 56 || size == 108 || size == 124));
  if (!sizeKnown) return kDIBBadHeader;
  const int bitCount = header->biBitCount;
  const DWORD compression = header->biCompression;
  if (compression != BI_RGB && compression != BI_BITFIELDS) return kDIBUnsupported;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
    return kDIBUnsupported;
  if (compression == BI_BITFIELDS && bitCount != 16 && bitCount != 32) return kDIBUnsupported;

  const LONG width = header->biWidth;
  const LONG height = header->biHeight;
  if (width <= 0 || height == 0 || height == LONG_MIN) return kDIBBadHeader;

  // A table longer than the pixels can index would be read past what the
  // loaders copy; above 8 bits a table is only a hint, skipped when present.
  int colourCount = 0;
  uint32_t hintBytes = 0;
  if (bitCount <= 8) {
    const DWORD full = 1u << bitCount;
    if (header->biClrUsed > full) return kDIBBadHeader;
    colourCount = static_cast<int>(header->biClrUsed ? header->biClrUsed : full);
  } else {
    if (header->biClrUsed > 256) return kDIBBadHeader;
    hintBytes = 4 * header->biClrUsed;
  }

  const int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
  const int64_t rowBytes = RowBytes64(width, bitCount);
  const int64_t pixelBytes = rowBytes * rows;
  uint32_t tableOffset = size;
  uint32_t pixelOffset = size + 4 * static_cast<uint32_t>(colourCount);
  if (compression == BI_BITFIELDS && size == 40) pixelOffset += 12;
  if (pixelBytes > kMaxDIBBytes || pixelOffset + pixelBytes > kMaxDIBBytes) return kDIBBadHeader;

  if (layout) {
    layout->bitCount = bitCount;
    layout->colourCount = colourCount;
    layout->tableOffset = tableOffset;
    layout->pixelOffset = pixelOffset;
    layout->rowBytes = static_cast<uint32_t>(rowBytes);
    layout->pixelBytes = static_cast<uint32_t>(pixelBytes);
    layout->hintBytes = hintBytes;
  }
  return kDIBReadable;
}

}  // namespace velm
