// Size arithmetic and header checks of packed device-independent bitmaps.
#include "velm/dib.h"

#include <climits>

#include "pixel/row_pitch.h"
#include "surface/packed_dib.h"

namespace {

// Packed DIBs larger than this are refused: nothing the player shows comes
// near it, and it keeps every size below in 32 bits.
constexpr int64_t kMaxDIBBytes = int64_t{1} << 30;

// The layout of a packed DIB as its header gives it, before any check: the
// header (at least the 40 bytes of its first version; longer versions keep
// those fields at the same places and hold the masks themselves), the three
// masks of BI_BITFIELDS above 8 bits after a 40-byte header, the colour table
// (for 8 bits or less biClrUsed entries, 2^bits when 0), and above 8 bits a
// table of biClrUsed entries that is only a hint for palette displays but still
// lies before the pixels. Counted in 64 bits: nothing here is checked yet.
struct Offsets {
  uint64_t headerBytes;
  uint64_t maskBytes;
  uint64_t colourCount;
  uint64_t hintBytes;
  uint64_t PixelOffset() const { return headerBytes + maskBytes + 4 * colourCount + hintBytes; }
};

Offsets OffsetsOf(const BITMAPINFOHEADER* header) {
  Offsets o{};
  o.headerBytes = header->biSize > 40 ? header->biSize : 40;
  const int bitCount = header->biBitCount;
  if (bitCount <= 8) {
    o.colourCount = header->biClrUsed ? header->biClrUsed : uint64_t{1} << bitCount;
  } else {
    if (header->biCompression == BI_BITFIELDS && o.headerBytes == 40) o.maskBytes = 12;
    o.hintBytes = 4 * uint64_t{header->biClrUsed};
  }
  return o;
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
  const int64_t row = velm::DwordRowBytes(width, bitCount);
  return row > INT_MAX ? 0 : static_cast<int>(row);
}

extern "C" int GetDIBSize(int width, int height, int bitCount, int* headerSize) {
  const int header = GetDIBHeaderSize(bitCount);
  if (headerSize) *headerSize = header;
  if (width < 0 || bitCount < 1 || bitCount > 32 || height == INT_MIN) return 0;
  const int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
  const int64_t total = header + velm::DwordRowBytes(width, bitCount) * rows;
  return total > INT_MAX ? 0 : static_cast<int>(total);
}

extern "C" uint8_t* GetDIBBitsPointer(const BITMAPINFOHEADER* header) {
  if (!header) return nullptr;
  return reinterpret_cast<uint8_t*>(const_cast<BITMAPINFOHEADER*>(header)) +
         static_cast<size_t>(OffsetsOf(header).PixelOffset());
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
  if (header->biClrUsed > (bitCount <= 8 ? 1u << bitCount : 256u)) return kDIBBadHeader;
  const Offsets offsets = OffsetsOf(header);
  const int colourCount = static_cast<int>(offsets.colourCount);
  const uint32_t hintBytes = static_cast<uint32_t>(offsets.hintBytes);

  const int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
  const int64_t rowBytes = velm::DwordRowBytes(width, bitCount);
  const int64_t pixelBytes = rowBytes * rows;
  const uint32_t tableOffset = size;
  const uint32_t pixelOffset = static_cast<uint32_t>(offsets.PixelOffset() - offsets.hintBytes);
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
