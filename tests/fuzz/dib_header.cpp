// The header checks of pictures the surface object reads, in
// dll/surface/dib_header.cpp. The input's first byte picks the form: bit 0
// clear, a BMP file (with its 14-byte file header, or starting with the info
// header) as LoadBMPFromFile reads it; set, a packed DIB in memory (longer
// header versions too) as LoadDIB and the bitmap resources take it. For a
// header found readable: its colour table fits its bit count, the pixel rows
// are whole 32-bit words holding the width's pixels, the pixels of a file lie
// inside it after the header and table, a packed DIB that fits holds them,
// and the bits pointer is where the layout puts the rows; the picture is
// then copied into a block of the layout's size and every row read to its
// last pixel.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support.h"
#include "surface/dib_header.h"

namespace {

using velm::DIBLayout;

void CheckLayout(const velm::DIBHeaderFields& header, const DIBLayout& layout) {
  const int bits = layout.bitCount;
  if (bits <= 8 && (layout.colourCount < 1 || layout.colourCount > (1 << bits))) std::abort();
  if (layout.rowBytes % 4 || uint64_t{layout.rowBytes} * 8 < uint64_t(header.width) * bits) std::abort();
  const uint64_t rows = header.height < 0 ? -int64_t{header.height} : header.height;
  if (uint64_t{layout.rowBytes} * rows != layout.pixelBytes) std::abort();
  if (layout.tableOffset < velm::kDIBInfoHeaderBytes || layout.pixelOffset < layout.tableOffset) std::abort();
  if (bits <= 8 && layout.pixelOffset - layout.tableOffset < 4u * layout.colourCount) std::abort();
  if (velm::DIBPixelOffset(header) != uint64_t{layout.pixelOffset} + layout.hintBytes) std::abort();
}

// Reads every row of the picture in `block` (its pixels at `pixels`) to its
// last pixel, as the row readers do.
uint32_t ReadRows(const uint8_t* pixels, const velm::DIBHeaderFields& header, const DIBLayout& layout) {
  const uint64_t rows = header.height < 0 ? -int64_t{header.height} : header.height;
  const uint64_t used = (uint64_t(header.width) * layout.bitCount + 7) / 8;
  uint32_t sum = 0;
  for (uint64_t y = 0; y < rows; ++y) {
    const uint8_t* row = pixels + y * layout.rowBytes;
    sum += row[0] + row[used - 1];
  }
  return sum;
}

void FromFile(const uint8_t* file, uint32_t size) {
  if (size < velm::kBMPFileHeaderBytes) return;
  bool fileHeader = false;
  uint32_t pixelsAt = 0;
  const uint8_t* info = file;
  if (file[0] == 'B' && file[1] == 'M') {
    fileHeader = true;
    pixelsAt = file[10] | file[11] << 8 | file[12] << 16 | uint32_t{file[13]} << 24;
    info = file + velm::kBMPFileHeaderBytes;
  }
  const uint32_t headerEnd = static_cast<uint32_t>(info - file) + velm::kDIBInfoHeaderBytes;
  if (size < headerEnd) return;
  const velm::DIBHeaderFields header = velm::ReadDIBHeaderFields(info);
  DIBLayout layout;
  if (velm::CheckDIBFields(header, false, &layout) != velm::kDIBReadable) return;
  CheckLayout(header, layout);
  int64_t pixelStart = 0;
  if (!velm::BMPPixelStart(fileHeader, pixelsAt, 0, size, layout, &pixelStart)) return;
  const uint32_t tableBytes = layout.pixelOffset - velm::kDIBInfoHeaderBytes;
  if (pixelStart < headerEnd + int64_t{tableBytes} || pixelStart + layout.pixelBytes > size) std::abort();
  // The block the loader makes: the header, the table read after it, the
  // pixels read from their start.
  const size_t blockSize = size_t{layout.pixelOffset} + layout.pixelBytes;
  uint8_t* block = static_cast<uint8_t*>(std::malloc(blockSize));
  std::memcpy(block, info, velm::kDIBInfoHeaderBytes);
  std::memcpy(block + velm::kDIBInfoHeaderBytes, file + headerEnd, tableBytes);
  std::memcpy(block + layout.pixelOffset, file + pixelStart, layout.pixelBytes);
  volatile uint32_t sum = ReadRows(block + layout.pixelOffset, header, layout);
  (void)sum;
  std::free(block);
}

void Packed(const uint8_t* data, uint32_t size) {
  if (size < velm::kDIBInfoHeaderBytes) return;
  const velm::DIBHeaderFields header = velm::ReadDIBHeaderFields(data);
  DIBLayout layout;
  if (velm::CheckDIBFields(header, true, &layout) != velm::kDIBReadable) return;
  CheckLayout(header, layout);
  if (!velm::DIBFits(layout, size)) return;
  // The packed DIB in a block of its exact size, its table and rows read.
  uint8_t* block = static_cast<uint8_t*>(std::malloc(size));
  std::memcpy(block, data, size);
  volatile uint32_t sum = 0;
  if (layout.bitCount <= 8) sum = block[layout.tableOffset + 4 * layout.colourCount - 1];
  sum = sum + ReadRows(block + velm::DIBPixelOffset(header), header, layout);
  (void)sum;
  std::free(block);
}

void PutLe32(velmfuzz::Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A BMP file (or its packed DIB) of width x height at `bits` with a table of
// `colours` entries, pixels of one value.
velmfuzz::Bytes Picture(bool packed, int width, int height, int bits, uint32_t colours, uint32_t compression = 0) {
  velmfuzz::Bytes b;
  const uint32_t rowBytes = ((uint32_t(width) * bits + 31) / 32) * 4;
  const uint32_t rows = height < 0 ? -height : height;
  const uint32_t masks = compression == 3 ? 12 : 0;
  const uint32_t offBits = 14 + 40 + masks + 4 * colours;
  if (!packed) {
    b = {'B', 'M'};
    PutLe32(b, offBits + rowBytes * rows);
    PutLe32(b, 0);
    PutLe32(b, offBits);
  }
  PutLe32(b, 40);
  PutLe32(b, uint32_t(width));
  PutLe32(b, uint32_t(height));
  b.push_back(1), b.push_back(0);
  b.push_back(uint8_t(bits)), b.push_back(0);
  PutLe32(b, compression);
  PutLe32(b, rowBytes * rows);
  PutLe32(b, 2835);
  PutLe32(b, 2835);
  PutLe32(b, colours);
  PutLe32(b, 0);
  if (compression == 3) PutLe32(b, 0xF800), PutLe32(b, 0x07E0), PutLe32(b, 0x001F);
  for (uint32_t i = 0; i < colours; ++i) PutLe32(b, i * 0x010101);
  b.insert(b.end(), size_t{rowBytes} * rows, 0x5A);
  return b;
}

}  // namespace

std::vector<velmfuzz::Bytes> velmfuzz::Seeds() {
  std::vector<Bytes> seeds;
  for (uint8_t packed : {0, 1}) {
    const Bytes pictures[] = {Picture(packed, 5, 3, 24, 0),  Picture(packed, 7, -2, 8, 4),
                              Picture(packed, 9, 2, 4, 16),  Picture(packed, 33, 1, 1, 2),
                              Picture(packed, 3, 3, 16, 0, 3), Picture(packed, 2, 2, 32, 8)};
    for (const Bytes& picture : pictures) {
      Bytes seed = {packed};
      seed.insert(seed.end(), picture.begin(), picture.end());
      seeds.push_back(seed);
    }
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const uint32_t length = static_cast<uint32_t>(size - 1);
  // The bytes in a block of their exact size.
  std::vector<uint8_t> copy(data + 1, data + size);
  uint8_t* bytes = static_cast<uint8_t*>(std::malloc(length ? length : 1));
  if (length) std::memcpy(bytes, copy.data(), length);
  if (data[0] & 1)
    Packed(bytes, length);
  else
    FromFile(bytes, length);
  std::free(bytes);
  return 0;
}
