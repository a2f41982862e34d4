/*
 * Turns pictures into stored pixel forms and wraps pixel data in image-bank items. ImageRowBytes
 * fixes the row stride that EncodePixels fills, and both the run-compressed form and
 * ImageItem::FromPicture build on those rows. The 16-colour modes have their own encoder, which
 * appends a transparency mask. EncodeImageItem comes last: it puts the header before the data and
 * applies the bank's compression.
 */
#include "images.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "chunk.h"

namespace velm::appwriter {

// Computes the stride including padding. At width 5, mode 8-bit gives 6 bytes and 24-bit gives 6 /
// 2 * 6 = 18 for 15 bytes of pixels; the 15-, 16- and 32-bit rows have no padding. The 16-colour
// modes throw, and so do the encoders that start from this stride.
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
  // Zero filling supplies the row padding and the fourth byte of 32-bit pixels, neither of which
  // the loop writes.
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
          // The low bits of each channel are dropped. In 16-bit mode 0x00336699 has r 0x99, g 0x66
          // and b 0x33, giving 19, 25 and 6, so v is 0x9B26 and is stored low byte first as 26 9B.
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

Bytes EncodeSixteenColours(const Picture& picture, uint8_t mode) {
  const size_t w = static_cast<size_t>(picture.width), h = static_cast<size_t>(picture.height);
  auto colour = [&](size_t x, size_t y) { return picture.At(static_cast<int>(x), static_cast<int>(y)) & 0x0F; };
  auto hidden = [&](size_t x, size_t y) { return (picture.At(static_cast<int>(x), static_cast<int>(y)) >> 24) != 0; };
  if (mode == kModePacked4) {
    // Rounds the width up to four pixels, so rows take an even number of bytes: width 5 becomes 8
    // pixels, or 4 bytes. The buffer is doubled for a mask of the same size, which starts at row
    // h.
    const size_t row = ((w + 3) & ~size_t{3}) / 2;
    Bytes out(2 * row * h, 0);
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) {
        const int shift = x % 2 ? 0 : 4;
        out[y * row + x / 2] |= static_cast<uint8_t>(colour(x, y) << shift);
        if (hidden(x, y)) out[(h + y) * row + x / 2] |= static_cast<uint8_t>(8 << shift);
      }
    return out;
  }
  if (mode != kModePlanar4) throw std::invalid_argument("not a 16-colour graphic mode");
  // One plane's row is padded to 16 bits: width 17 takes 4 bytes. The factor 5 below covers four
  // colour planes, interleaved row by row, and the mask, which follows them as one separate area.
  const size_t plane = (w + 15) / 16 * 2;
  Bytes out(5 * plane * h, 0);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      // The leftmost pixel is the highest bit: x = 10 falls in byte 1 with bit 0x20.
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
      for (size_t p = 0; p < 4; ++p)
        if (colour(x, y) >> p & 1) out[(4 * y + p) * plane + x / 8] |= bit;
      if (hidden(x, y)) out[(4 * h + y) * plane + x / 8] |= bit;
    }
  return out;
}

// Greedy packing: a repeat of two or more becomes a run, the rest literals. With unit 1, the bytes
// 5 5 5 1 2 2 become 03 05, 81 01, 02 02 and the closing 00. Empty input gives just the 0.
Bytes PackPixelRuns(const Bytes& bytes, size_t unit) {
  if (unit < 1 || unit > 3) throw std::invalid_argument("a pixel-run unit is 1, 2 or 3 bytes");
  const size_t units = bytes.size() / unit;
  auto same = [&](size_t a, size_t b) {
    // The bound on b comes first, so the last unit is never compared with bytes past the end.
    return b < units && std::equal(bytes.begin() + a * unit, bytes.begin() + (a + 1) * unit, bytes.begin() + b * unit);
  };
  ByteWriter out;
  for (size_t i = 0; i < units;) {
    size_t run = 1;
    while (run < 127 && same(i, i + run)) ++run;
    if (run >= 2) {
      out.U8(static_cast<uint32_t>(run));
      out.Raw(Bytes(bytes.begin() + i * unit, bytes.begin() + (i + 1) * unit));
      i += run;
      continue;
    }
    // Unit i is known to differ from its successor or to be the last, so it is literal. The
    // stretch stops before a unit that begins a repeat, leaving that for the next run. With at
    // most 127 units the count byte stays within 0xFF.
    size_t count = 1;
    while (i + count < units && count < 127 && !same(i + count, i + count + 1)) ++count;
    out.U8(static_cast<uint32_t>(0x80 + count));
    out.Raw(Bytes(bytes.begin() + i * unit, bytes.begin() + (i + count) * unit));
    i += count;
  }
  out.U8(0);
  return out.Take();
}

Bytes Lz4Literals(const Bytes& bytes) {
  ByteWriter out;
  size_t rest = bytes.size();
  // The token's high nibble holds the literal count up to 14; 15 announces extension bytes. For
  // 300 bytes these are 255 and 30.
  out.U8(rest >= 15 ? 0xF0 : static_cast<uint32_t>(rest << 4));
  if (rest >= 15) {
    for (rest -= 15; rest >= 255; rest -= 255) out.U8(255);
    // Written even when it is 0, because a byte below 255 ends the length: 270 literals need 255
    // and then 0.
    out.U8(static_cast<uint32_t>(rest));
  }
  out.Raw(bytes);
  return out.Take();
}

Bytes EncodeRunCompressed(const Picture& picture, uint8_t mode) {
  const Bytes rows = EncodePixels(picture, mode);
  const size_t row = ImageRowBytes(picture.width, mode);
  const size_t size = mode == kMode8 ? 1 : mode == kMode24 ? 3 : mode == kMode32 ? 4 : 2;
  const size_t w = static_cast<size_t>(picture.width), h = static_cast<size_t>(picture.height);
  auto pixel = [&](size_t x, size_t y) { return rows.begin() + static_cast<std::ptrdiff_t>(y * row + x * size); };
  // The test looks at stored bytes, not at the picture's colour. A dark pixel such as 0x00070707
  // loses its low bits in 15-bit mode, becomes 0 and so counts as transparent.
  auto transparent = [&](size_t x, size_t y) { return std::all_of(pixel(x, y), pixel(x, y) + size, [](uint8_t b) { return b == 0; }); };
  // A count of n pixels: 255 and a 0 for the other kind while 256 or more are left.
  auto count = [](Bytes& counts, size_t n) {
    // For example, 600 becomes 255 0 255 0 90. The 0 between keeps skip and copy counts
    // alternating.
    for (; n >= 256; n -= 255) {
      counts.push_back(255);
      counts.push_back(0);
    }
    counts.push_back(static_cast<uint8_t>(n));
  };
  Bytes counts, pixels;
  std::vector<std::pair<size_t, size_t>> starts;
  for (size_t y = 0; y < h; ++y) {
    // Row starts are kept relative to their own buffers, since the pixel area's position depends
    // on the final size of counts.
    starts.emplace_back(counts.size(), pixels.size());
    for (size_t x = 0; x < w;) {
      // Each pass covers at least one pixel, as a pixel that is not skipped is copied. A wholly
      // transparent row ends with a copy count of 0.
      size_t skip = 0, copy = 0;
      while (x + skip < w && transparent(x + skip, y)) ++skip;
      while (x + skip + copy < w && !transparent(x + skip + copy, y)) ++copy;
      count(counts, skip);
      count(counts, copy);
      pixels.insert(pixels.end(), pixel(x + skip, y), pixel(x + skip, y) + static_cast<std::ptrdiff_t>(copy * size));
      x += skip + copy;
    }
  }
  const size_t table = 8 * h;
  ByteWriter out;
  out.U32(static_cast<uint32_t>(4 + table + counts.size() + pixels.size()));
  for (const auto& [c, p] : starts) {
    // Offsets count from byte 4, just behind the size word, so the table's own length is added but
    // not those 4 bytes; the total size includes them.
    out.U32(static_cast<uint32_t>(table + c));
    out.U32(static_cast<uint32_t>(table + counts.size() + p));
  }
  out.Raw(counts);
  out.Raw(pixels);
  return out.Take();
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
  // A compressed bank ignores deflateData, as the whole item is deflated there. The work is done
  // on copies, so the caller's item keeps its data and flags.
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
  // Taken after deflating, so the default counts the packed stream plus its 4-byte unpacked size.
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
    // This marker stands where the unpacked size would be, and no packed size follows it.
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
