// Size arithmetic of packed device-independent bitmaps, and their header
// checks (surface/dib_header.cpp) on the system's header.
#include "velm/dib.h"

#include <climits>

#include "velm/image_data.h"
#include "surface/packed_dib.h"

// Up to 8 bits the size includes a full colour table of 4-byte entries, so 8 bits give 40 + 4 *
// 256 = 1064; at 16 bits the 12 bytes past 40 are room for three colour masks.
extern "C" int GetDIBHeaderSize(int bitCount) {
  if (bitCount < 1) return 0;
  if (bitCount <= 8) return 40 + 4 * (1 << bitCount);
  if (bitCount == 16) return 52;
  return 40;
}

// A 0 stands for bad arguments, for a row too long for an int, and for a width of 0 alike.
extern "C" int GetDIBPitch(int width, int bitCount) {
  if (width < 0 || bitCount < 1 || bitCount > 32) return 0;
  const int64_t row = velm::DwordRowBytes(width, bitCount);
  return row > INT_MAX ? 0 : static_cast<int>(row);
}

extern "C" int GetDIBSize(int width, int height, int bitCount, int* headerSize) {
  const int header = GetDIBHeaderSize(bitCount);
  // Stored before the arguments are checked, so the caller gets it even when the result is 0.
  if (headerSize) *headerSize = header;
  if (width < 0 || bitCount < 1 || bitCount > 32 || height == INT_MIN) return 0;
  // A negative height marks a top-down bitmap and counts by its magnitude.
  const int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
  const int64_t total = header + velm::DwordRowBytes(width, bitCount) * rows;
  return total > INT_MAX ? 0 : static_cast<int>(total);
}

extern "C" uint8_t* GetDIBBitsPointer(const BITMAPINFOHEADER* header) {
  if (!header) return nullptr;
  // The const is cast away so that callers can write the pixels through the result.
  return reinterpret_cast<uint8_t*>(const_cast<BITMAPINFOHEADER*>(header)) +
         static_cast<size_t>(velm::DIBPixelOffset(velm::DIBFieldsOf(*header)));
}

namespace velm {

// Copies the 40-byte header's fields only; masks or a colour table after it are not carried over.
DIBHeaderFields DIBFieldsOf(const BITMAPINFOHEADER& header) {
  DIBHeaderFields fields;
  fields.size = header.biSize;
  fields.width = header.biWidth;
  fields.height = header.biHeight;
  fields.planes = header.biPlanes;
  fields.bitCount = header.biBitCount;
  fields.compression = header.biCompression;
  fields.sizeImage = header.biSizeImage;
  fields.xPelsPerMeter = header.biXPelsPerMeter;
  fields.yPelsPerMeter = header.biYPelsPerMeter;
  fields.clrUsed = header.biClrUsed;
  fields.clrImportant = header.biClrImportant;
  return fields;
}

int CheckDIBHeader(const BITMAPINFOHEADER* header, bool longHeaders, DIBLayout* layout) {
  // Tested before the dereference below; the layout is left untouched.
  if (!header) return kDIBBadHeader;
  return CheckDIBFields(DIBFieldsOf(*header), longHeaders, layout);
}

}  // namespace velm
