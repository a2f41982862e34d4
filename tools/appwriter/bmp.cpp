/*
 * Builds the whole file in memory: a 14-byte file header, a 40-byte info header, then the rows.
 */
#include "bmp.h"

namespace velm::appwriter {

Bytes EncodeBmp(const Picture& picture) {
  // Three bytes per pixel, rounded up to a multiple of four: 5 pixels take 15 bytes, stored as 16,
  // so one zero is added.
  const uint32_t row = (static_cast<uint32_t>(picture.width) * 3 + 3) & ~3u;
  const uint32_t pixels = row * static_cast<uint32_t>(picture.height);
  ByteWriter out;
  out.Raw("BM", 2);
  out.U32(54 + pixels);
  out.U32(0);
  out.U32(54);
  out.U32(40);
  out.I32(picture.width);
  out.I32(picture.height);
  out.U16(1);
  out.U16(24);
  out.U32(0);  // BI_RGB
  out.U32(pixels);
  out.U32(2835);  // 72 dots per inch
  out.U32(2835);
  out.U32(0);
  out.U32(0);
  for (int y = picture.height - 1; y >= 0; --y) {
    for (int x = 0; x < picture.width; ++x) {
      const uint32_t c = picture.At(x, y);
      out.U8(c >> 16 & 0xFF);
      out.U8(c >> 8 & 0xFF);
      out.U8(c & 0xFF);
    }
    out.Zeros(row - static_cast<uint32_t>(picture.width) * 3);
  }
  return out.Take();
}

}  // namespace velm::appwriter
