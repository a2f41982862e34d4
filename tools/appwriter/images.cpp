#include "images.h"

#include <stdexcept>

#include "chunk.h"

namespace velm::appwriter {

size_t ImageRowBytes(int width, uint8_t mode) {
  const size_t w = static_cast<size_t>(width);
  switch (mode) {
    case kMode8: return (w + 1) & ~size_t{1};
    case kMode15:
    case kMode16: return 2 * w;
    case kMode24: return (w + 1) / 2 * 6;
    case kMode32: return 4 * w;
  }
  throw std::invalid_argument("no stored row form for this graphic mode");
}

Bytes EncodePixels(const Picture& picture, uint8_t mode) {
  const size_t row = ImageRowBytes(picture.width, mode);
  Bytes out(row * picture.height, 0);
  for (int y = 0; y < picture.height; ++y) {
    uint8_t* p = out.data() + row * y;
    for (int x = 0; x < picture.width; ++x) {
      const uint32_t c = picture.At(x, y);
      const uint32_t r = c & 0xFF, g = c >> 8 & 0xFF, b = c >> 16 & 0xFF;
      switch (mode) {
        case kMode8: p[x] = static_cast<uint8_t>(c); break;
        case kMode15:
        case kMode16: {
          const uint32_t v = mode == kMode15 ? (r >> 3) << 10 | (g >> 3) << 5 | b >> 3
                                             : (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
          p[2 * x] = static_cast<uint8_t>(v);
          p[2 * x + 1] = static_cast<uint8_t>(v >> 8);
          break;
        }
        case kMode24:
        case kMode32: {
          uint8_t* q = p + x * (mode == kMode24 ? 3 : 4);
          q[0] = static_cast<uint8_t>(b);
          q[1] = static_cast<uint8_t>(g);
          q[2] = static_cast<uint8_t>(r);
          break;
        }
      }
    }
  }
  return out;
}

ImageItem ImageItem::FromPicture(const Picture& picture, uint8_t mode, int16_t hotX, int16_t hotY,
                                 uint32_t transparent) {
  ImageItem item;
  item.width = static_cast<uint16_t>(picture.width);
  item.height = static_cast<uint16_t>(picture.height);
  item.mode = mode;
  item.hotX = hotX;
  item.hotY = hotY;
  item.transparent = transparent;
  item.data = EncodePixels(picture, mode);
  return item;
}

Bytes EncodeImageItem(const ImageItem& item, bool compressedBank) {
  Bytes data = item.data;
  uint8_t flags = item.flags;
  if (item.deflateData && !compressedBank) {
    ByteWriter packed;
    packed.U32(static_cast<uint32_t>(data.size()));
    packed.Raw(Deflate(data));
    data = packed.Take();
    flags |= 0x08;
  }
  ByteWriter header;
  header.U32(item.word0);
  header.U32(item.word4);
  header.U32(item.dataSizeField.value_or(static_cast<uint32_t>(data.size())));
  header.U16(item.width);
  header.U16(item.height);
  header.U8(item.mode);
  header.U8(flags);
  header.U16(item.word14);
  header.I16(item.hotX);
  header.I16(item.hotY);
  header.I16(item.actionX);
  header.I16(item.actionY);
  header.U32(item.transparent);
  header.Raw(data);
  Bytes whole = header.Take();
  if (!compressedBank) return whole;

  ByteWriter out;
  if (item.storedInCompressedBank) {
    out.U32(0xFFFFFFFF);
    out.Raw(whole);
  } else {
    Bytes stream = Deflate(whole);
    out.U32(static_cast<uint32_t>(whole.size()));
    out.U32(static_cast<uint32_t>(stream.size()));
    out.Raw(stream);
  }
  return out.Take();
}

}  // namespace velm::appwriter
