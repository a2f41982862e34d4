// Reading and checking the header of a packed DIB, without the system.
#include "surface/dib_header.h"

#include <climits>

#include "velm/image_data.h"

namespace velm {
namespace {

constexpr uint32_t kRGB = 0, kBitFields = 3;

// Packed DIBs larger than this are refused: nothing the player shows comes
// near it, and it keeps every size below in 32 bits.
constexpr int64_t kMaxDIBBytes = int64_t{1} << 30;

uint32_t Le32(const uint8_t* at) {
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
}
uint16_t Le16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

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

Offsets OffsetsOf(const DIBHeaderFields& header) {
  Offsets o{};
  o.headerBytes = header.size > 40 ? header.size : 40;
  const int bitCount = header.bitCount;
  if (bitCount <= 8) {
    o.colourCount = header.clrUsed ? header.clrUsed : uint64_t{1} << bitCount;
  } else {
    if (header.compression == kBitFields && o.headerBytes == 40) o.maskBytes = 12;
    o.hintBytes = 4 * uint64_t{header.clrUsed};
  }
  return o;
}

}  // namespace

DIBHeaderFields ReadDIBHeaderFields(const uint8_t* bytes) {
  DIBHeaderFields header;
  header.size = Le32(bytes);
  header.width = static_cast<int32_t>(Le32(bytes + 4));
  header.height = static_cast<int32_t>(Le32(bytes + 8));
  header.planes = Le16(bytes + 12);
  header.bitCount = Le16(bytes + 14);
  header.compression = Le32(bytes + 16);
  header.sizeImage = Le32(bytes + 20);
  header.xPelsPerMeter = static_cast<int32_t>(Le32(bytes + 24));
  header.yPelsPerMeter = static_cast<int32_t>(Le32(bytes + 28));
  header.clrUsed = Le32(bytes + 32);
  header.clrImportant = Le32(bytes + 36);
  return header;
}

uint64_t DIBPixelOffset(const DIBHeaderFields& header) { return OffsetsOf(header).PixelOffset(); }

int CheckDIBFields(const DIBHeaderFields& header, bool longHeaders, DIBLayout* layout) {
  const uint32_t size = header.size;
  const bool sizeKnown =
      size == 40 || (longHeaders && (size == 52 || size == 56 || size == 108 || size == 124));
  if (!sizeKnown) return kDIBBadHeader;
  const int bitCount = header.bitCount;
  const uint32_t compression = header.compression;
  if (compression != kRGB && compression != kBitFields) return kDIBUnsupported;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
    return kDIBUnsupported;
  if (compression == kBitFields && bitCount != 16 && bitCount != 32) return kDIBUnsupported;

  const int32_t width = header.width;
  const int32_t height = header.height;
  if (width <= 0 || height == 0 || height == INT32_MIN) return kDIBBadHeader;

  // A table longer than the pixels can index would be read past what the
  // loaders copy; above 8 bits a table is only a hint, skipped when present.
  if (header.clrUsed > (bitCount <= 8 ? 1u << bitCount : 256u)) return kDIBBadHeader;
  const Offsets offsets = OffsetsOf(header);
  const int colourCount = static_cast<int>(offsets.colourCount);
  const uint32_t hintBytes = static_cast<uint32_t>(offsets.hintBytes);

  const int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
  const int64_t rowBytes = DwordRowBytes(width, bitCount);
  // Checked before the product, which would pass 64 bits for a width and a
  // height near 2^31.
  if (rowBytes > kMaxDIBBytes || rows > kMaxDIBBytes / rowBytes) return kDIBBadHeader;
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

bool BMPPixelStart(bool fileHeader, uint32_t pixelsAt, int64_t start, int64_t end, const DIBLayout& layout,
                   int64_t* pixelStart) {
  const int64_t tableBytes = static_cast<int64_t>(layout.pixelOffset) - kDIBInfoHeaderBytes;
  const int64_t afterHeader = start + (fileHeader ? kBMPFileHeaderBytes : 0) + kDIBInfoHeaderBytes;
  // The pixels start where the file header says; without one, after the
  // masks or colour table (and a colour table that only hints at colours).
  int64_t at = afterHeader + tableBytes + layout.hintBytes;
  if (fileHeader) {
    at = start + pixelsAt;
    if (at < afterHeader + tableBytes) return false;
  }
  if (at + layout.pixelBytes > end) return false;
  *pixelStart = at;
  return true;
}

}  // namespace velm
