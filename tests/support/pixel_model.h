// A scalar reference model of the pixel formats and the per-pixel formulas of
// the pixel engine, written from the behaviour the engine must have and kept
// independent of its code: images are plain arrays of native pixel values and
// every rule is applied one pixel at a time. Tests run an operation on real
// pixel memory and on the model and compare the results pixel by pixel.
//
// Reusable by the ink-effect tests: InkResult-style functions plug into the
// ink operations through the InkFn parameters.
#pragma once

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <functional>
#include <vector>

#include "palette/palettes.h"
#include "velm/palette.h"

namespace pxmodel {

enum Format { F8 = 0, F15 = 1, F16 = 2, F24 = 3, F32 = 4 };

inline int DepthOf(Format f) {
  static const int depths[] = {8, 15, 16, 24, 32};
  return depths[f];
}
inline int BytesOf(Format f) {
  static const int bytes[] = {1, 2, 2, 3, 4};
  return bytes[f];
}
inline const char* NameOf(Format f) {
  static const char* names[] = {"8", "15", "16", "24", "32"};
  return names[f];
}
// Bits of a native value that the format stores.
inline uint32_t MaskOf(Format f) {
  static const uint32_t masks[] = {0xFF, 0xFFFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF};
  return masks[f];
}

inline int R(uint32_t colorref) { return colorref & 0xFF; }
inline int G(uint32_t colorref) { return (colorref >> 8) & 0xFF; }
inline int B(uint32_t colorref) { return (colorref >> 16) & 0xFF; }
inline uint32_t Rgb(int r, int g, int b) { return r | (g << 8) | (b << 16); }

// COLORREF to the stored value: bare shifts, nothing rounds. 32-bit X = 0.
inline uint32_t Pack(Format f, uint32_t c) {
  switch (f) {
    case F15: return ((R(c) >> 3) << 10) | ((G(c) >> 3) << 5) | (B(c) >> 3);
    case F16: return ((R(c) >> 3) << 11) | ((G(c) >> 2) << 5) | (B(c) >> 3);
    case F24:
    case F32: return (R(c) << 16) | (G(c) << 8) | B(c);
    default: return 0;
  }
}

// Stored value to COLORREF: fields shifted to the top of their byte, low bits
// 0; bit 15 of a 5:5:5 word and the fourth byte of 32-bit pixels are dropped.
inline uint32_t Unpack(Format f, uint32_t v) {
  switch (f) {
    case F15: return Rgb(((v >> 10) & 31) << 3, ((v >> 5) & 31) << 3, (v & 31) << 3);
    case F16: return Rgb(((v >> 11) & 31) << 3, ((v >> 5) & 63) << 2, (v & 31) << 3);
    case F24:
    case F32: return Rgb((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    default: return 0;
  }
}

// Plain blend of two channel triples: each of the three low bytes
// (s * a + d * (256 - a)) >> 8; the fourth byte 0.
inline uint32_t PlainBlend(uint32_t s, uint32_t d, int a) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
    out |= static_cast<uint32_t>((sc * a + dc * (256 - a)) >> 8) << shift;
  }
  return out;
}

// The MMX-flag blend of 32-bit pixels: each of bytes blue, green, red becomes
// d + floor((s - d) * (a >> 1) / 128), limited to 0..255; the fourth byte
// keeps the destination's.
inline uint32_t MmxBlend32(uint32_t s, uint32_t d, int a) {
  const int k = a >> 1;
  uint32_t out = d & 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const int sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
    const int num = (sc - dc) * k;
    int q = num / 128;
    if (num % 128 != 0 && num < 0) --q;  // floor
    int v = dc + q;
    v = v < 0 ? 0 : v > 255 ? 255 : v;
    out |= static_cast<uint32_t>(v) << shift;
  }
  return out;
}

// A palette as the model sees it: 256 colours and a copy of the 32768-byte
// nearest-index cache (0 = not filled).
// The nearest-entry search itself is the palette service's (its own tests
// cover it); the model calls it and models how the pixel engine uses it.
struct Palette {
  uint32_t colours[256] = {};
  PALETTEENTRY entries[256] = {};
  int count = 256;
  std::vector<uint8_t> cache;  // empty: no cache

  static Palette From(const SharedPalette* p) {
    Palette m;
    m.count = p->entryCount;
    for (int i = 0; i < 256; ++i) {
      m.entries[i] = p->entries[i];
      m.colours[i] = Rgb(p->entries[i].peRed, p->entries[i].peGreen, p->entries[i].peBlue);
    }
    if (p->cache) m.cache.assign(p->cache, p->cache + 32768);
    return m;
  }
  static int Key(uint32_t c) { return ((R(c) >> 3) << 10) | ((G(c) >> 3) << 5) | (B(c) >> 3); }
  int Nearest(uint32_t c) const { return velm::FindNearestPaletteEntry(entries, 256, c); }
  // Colour mapping of the blends: the cache byte, or when it is 0 a search
  // over the 256 entries whose result is stored.
  int MapThroughCache(uint32_t c) {
    if (cache.empty()) return Nearest(c);
    uint8_t& slot = cache[Key(c)];
    if (!slot) slot = static_cast<uint8_t>(Nearest(c));
    return slot;
  }
  // The palette service's cached nearest index: black is 0; an entry whose
  // index is the colour's low byte and that holds exactly the colour is its own
  // answer; otherwise as MapThroughCache.
  int NearestCached(uint32_t c) {
    if ((c & 0xFFFFFF) == 0) return 0;
    const int direct = c & 0xFF;
    if (direct < count && colours[direct] == c) return direct;
    return MapThroughCache(c);
  }
};

// An image of native values with its transparency, alpha plane, palette and
// MMX flag.
struct Image {
  Format format = F32;
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // row-major native values
  std::vector<uint8_t> alpha;    // empty: no alpha plane
  uint32_t transparentValue = 0;
  bool mmx = false;
  Palette* palette = nullptr;  // 8-bit images

  Image() = default;
  Image(Format f, int w, int h) : format(f), width(w), height(h), pixels(static_cast<size_t>(w) * h) {}
  uint32_t& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  int AlphaAt(int x, int y) const { return alpha[static_cast<size_t>(y) * width + x]; }
  bool Transparent(uint32_t v) const { return (v & MaskOf(format)) == (transparentValue & MaskOf(format)); }
};

struct Rect {
  int x, y, w, h;
};

// ---- Single pixels and fills ----

// `nearestCached` answers the palette's nearest-index service for 8-bit.
inline void SetPixel(Image& img, int x, int y, uint32_t colour, const std::function<int(uint32_t)>& nearestCached) {
  uint32_t& p = img.At(x, y);
  switch (img.format) {
    case F8: p = (colour & 0x01000000u) ? (colour & 0xFF) : static_cast<uint32_t>(nearestCached(colour)); break;
    case F32: p = (p & 0xFF000000u) | Pack(F32, colour); break;
    default: p = Pack(img.format, colour); break;
  }
}

inline uint32_t GetPixel(const Image& img, int x, int y) {
  return img.format == F8 ? img.At(x, y) : Unpack(img.format, img.At(x, y));
}

// 8-bit: `colour` is an index.
inline void Fill(Image& img, const Rect& r, uint32_t colour) {
  const uint32_t v = img.format == F8 ? (colour & 0xFF) : Pack(img.format, colour);
  for (int y = r.y; y < r.y + r.h; ++y)
    for (int x = r.x; x < r.x + r.w; ++x) img.At(x, y) = v;
}

// ---- Blits (destination rectangle at dx, dy; source at sx, sy) ----

inline void Copy(Image& dst, int dx, int dy, const Image& src, int sx, int sy, int w, int h) {
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) dst.At(dx + i, dy + j) = src.At(sx + i, sy + j);
}

// Blend of a source value s with the destination value d by alpha a (1..254)
// for the alpha paths: the format of the blend is the source's; 8-bit values
// are indexes read in `sPal` and `dPal`, the result mapped through dPal's cache.
inline uint32_t AlphaBlend(Format f, uint32_t s, uint32_t d, int a, bool mmxFormula, const Palette* sPal,
                           Palette* dPal) {
  switch (f) {
    case F8: return static_cast<uint32_t>(dPal->MapThroughCache(PlainBlend(sPal->colours[s], dPal->colours[d], a)));
    case F15:
    case F16: return Pack(f, PlainBlend(Unpack(f, s), Unpack(f, d), a));
    case F24: return PlainBlend(s, d, a);
    default: return mmxFormula ? MmxBlend32(s, d, a) : PlainBlend(s, d, a);
  }
}

inline void BlitTransparent(Image& dst, int dx, int dy, const Image& src, int sx, int sy, int w, int h) {
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const uint32_t s = src.At(sx + i, sy + j);
      uint32_t& d = dst.At(dx + i, dy + j);
      if (src.alpha.empty()) {
        if (!src.Transparent(s)) d = s;
        continue;
      }
      const int a = src.AlphaAt(sx + i, sy + j);
      if (a == 0) continue;
      d = a == 255 ? s : AlphaBlend(src.format, s, d, a, src.mmx, src.palette, dst.palette);
    }
}

// The value an ink effect stores for (source, destination): stands for the
// effect's pixel routine.
using InkFn = std::function<uint32_t(uint32_t source, uint32_t destination)>;

inline void BlitTransparentInk(Image& dst, int dx, int dy, const Image& src, int sx, int sy, int w, int h,
                               const InkFn& ink) {
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const uint32_t s = src.At(sx + i, sy + j);
      uint32_t& d = dst.At(dx + i, dy + j);
      if (src.alpha.empty()) {
        if (!src.Transparent(s)) d = ink(s, d) & MaskOf(dst.format);
        continue;
      }
      const int a = src.AlphaAt(sx + i, sy + j);
      if (a == 0) continue;
      const uint32_t r = ink(s, d) & MaskOf(dst.format);
      // The effect's result is a destination value: 8-bit results and
      // destination indexes are both read in the destination palette; 32-bit
      // takes the plain formula whatever the flags.
      d = a == 255 ? r : AlphaBlend(src.format, r, d, a, false, dst.palette, dst.palette);
    }
}

inline void CopyInk(Image& dst, int dx, int dy, const Image& src, int sx, int sy, int w, int h, const InkFn& ink) {
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      uint32_t& d = dst.At(dx + i, dy + j);
      d = ink(src.At(sx + i, sy + j), d) & MaskOf(dst.format);
    }
}

using CallbackFn = std::function<uint32_t(uint32_t destination, uint32_t source)>;

// The callback blits: each value as a COLORREF (8-bit: the index's entry in its
// own image's palette), the callback's colour stored back (8-bit through
// `nearestCached` of the destination palette; 32-bit with X = 0).
inline void BlitCallback(Image& dst, int dx, int dy, const Image& src, int sx, int sy, int w, int h, bool keyed,
                         const CallbackFn& callback, const std::function<int(uint32_t)>& nearestCached) {
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const uint32_t s = src.At(sx + i, sy + j);
      if (keyed && src.Transparent(s)) continue;
      uint32_t& d = dst.At(dx + i, dy + j);
      const uint32_t sc = src.format == F8 ? src.palette->colours[s] : Unpack(src.format, s);
      const uint32_t dc = dst.format == F8 ? dst.palette->colours[d] : Unpack(dst.format, d);
      const uint32_t c = callback(dc, sc);
      d = dst.format == F8 ? static_cast<uint32_t>(nearestCached(c)) : Pack(dst.format, c);
    }
}

inline void MirrorRows(Image& img, const Rect& r) {
  for (int y = r.y; y < r.y + r.h; ++y)
    for (int i = 0; i < r.w / 2; ++i) std::swap(img.At(r.x + i, y), img.At(r.x + r.w - 1 - i, y));
}

// 8-bit: new and old are indexes; other formats COLORREFs. 32-bit compares
// the colour bytes only and writes the whole pixel with X = 0.
inline void ReplaceColor(Image& img, const Rect& r, uint32_t newColour, uint32_t oldColour) {
  const uint32_t nv = img.format == F8 ? (newColour & 0xFF) : Pack(img.format, newColour);
  const uint32_t ov = img.format == F8 ? (oldColour & 0xFF) : Pack(img.format, oldColour);
  const uint32_t cmp = img.format == F32 ? 0xFFFFFF : MaskOf(img.format);
  for (int y = r.y; y < r.y + r.h; ++y)
    for (int x = r.x; x < r.x + r.w; ++x)
      if ((img.At(x, y) & cmp) == ov) img.At(x, y) = nv;
}

// ---- Whole-image tests and moves ----

inline bool AllTransparent(const Image& img) {
  for (uint32_t v : img.pixels)
    if (v != img.transparentValue) return false;
  return true;
}
inline bool NoTransparent(const Image& img) {
  for (uint32_t v : img.pixels)
    if (v == img.transparentValue) return false;
  return true;
}
// {left, top, right, bottom} of the pixels that differ from the transparent
// value; false when there is none.
inline bool OpaqueBounds(const Image& img, Rect* out) {
  int l = img.width, t = img.height, r = -1, b = -1;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (img.At(x, y) != img.transparentValue) {
        l = std::min(l, x);
        t = std::min(t, y);
        r = std::max(r, x);
        b = std::max(b, y);
      }
  if (r < 0) return false;
  *out = Rect{l, t, r + 1, b + 1};
  return true;
}

// Move inside one image, as if through a temporary copy.
inline void Move(Image& img, int dx, int dy, int sx, int sy, int w, int h) {
  const Image before = img;
  Copy(img, dx, dy, before, sx, sy, w, h);
}

// Nearest-pixel stretch, computed per destination pixel from the 16.16 steps:
// destination column i takes the source column reached by the accumulator
// walk of the row stretch, row j likewise.
inline std::vector<int> StretchIndexes(int dn, int sn) {
  const uint32_t step = static_cast<uint32_t>((static_cast<uint64_t>(dn) << 16) / sn);
  std::vector<int> pick;
  uint32_t acc = step;
  if (step >= 65536) {
    for (int i = 0; i < sn; ++i) {
      for (uint32_t c = acc >> 16; c > 0 && static_cast<int>(pick.size()) < dn; --c) pick.push_back(i);
      acc = (acc & 0xFFFF) + step;
    }
    if (static_cast<int>(pick.size()) < dn) pick.push_back(sn - 1);
    return pick;
  }
  int groupStart = 0;
  for (int i = 0; i < sn && static_cast<int>(pick.size()) < dn; ++i) {
    if (acc >= 65536) {
      pick.push_back(groupStart);
      groupStart = i + 1;
      acc &= 0xFFFF;
    }
    acc += step;
  }
  // A short row takes the unfinished group's first pixel, never one past the
  // source row.
  if (static_cast<int>(pick.size()) < dn) pick.push_back(std::min(groupStart, sn - 1));
  return pick;
}

// Source row of each destination row: a source row is used when the row
// accumulator reaches 1.0 on it (once, then once more per further 1.0); when
// the source runs out, one more row repeats the last one used (or takes the
// last source row when none was).
inline std::vector<int> StretchRowIndexes(int dn, int sn) {
  const uint32_t step = static_cast<uint32_t>((static_cast<uint64_t>(dn) << 16) / sn);
  std::vector<int> pick;
  uint32_t acc = step;
  for (int i = 0; i < sn && static_cast<int>(pick.size()) < dn; ++i) {
    while (acc >= 65536 && static_cast<int>(pick.size()) < dn) {
      pick.push_back(i);
      acc -= 65536;
    }
    acc += step;
  }
  if (static_cast<int>(pick.size()) < dn) pick.push_back(pick.empty() ? sn - 1 : pick.back());
  return pick;
}

// Only destination pixels inside `clip` (x, y, right, bottom as a Rect of
// edges) are written when it is given.
inline void Stretch(Image& dst, int dx, int dy, const Image& src, int sx, int sy, int dw, int dh, int sw, int sh,
                    const Rect* clipEdges = nullptr) {
  const std::vector<int> cols = StretchIndexes(dw, sw);
  const std::vector<int> rows = StretchRowIndexes(dh, sh);
  for (int j = 0; j < dh; ++j)
    for (int i = 0; i < dw; ++i) {
      const int x = dx + i, y = dy + j;
      if (clipEdges && (x < clipEdges->x || x >= clipEdges->w || y < clipEdges->y || y >= clipEdges->h)) continue;
      dst.At(x, y) = src.At(sx + cols[i], sy + rows[j]);
    }
}

// ---- Depth conversion ----

// The value a pixel v of format `from` becomes in format `to` (the formats
// differ). The pixel's colour is its palette entry (8-bit, in `srcPal`) or its
// fields widened with zero low bits. Into 15/16 bits black stays 0 and any
// other colour that packs to 0 is stored as 1; a 32-bit pixel counts as black
// only when all four bytes are 0. Into 8 bits the destination palette's cached
// nearest index (which gives 0 for black); 24/32-bit results have X = 0.
inline uint32_t ConvertValue(Format from, Format to, uint32_t v, const Palette* srcPal, Palette* dstPal) {
  const uint32_t colour = from == F8 ? srcPal->colours[v & 0xFF] : Unpack(from, v);
  switch (to) {
    case F8: return static_cast<uint32_t>(dstPal->NearestCached(colour));
    case F15:
    case F16: {
      const bool black = from == F32 ? v == 0 : colour == 0;
      if (black) return 0;
      const uint32_t packed = Pack(to, colour);
      return packed ? packed : 1;
    }
    default: return Pack(to, colour);
  }
}

// PXOP_CONVERT_COPY: every pixel of the rectangle converted; between equal
// formats nothing changes.
inline void ConvertCopy(Image& dst, int dx, int dy, const Image& src, int sx, int sy, int w, int h) {
  if (dst.format == src.format) return;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      dst.At(dx + i, dy + j) = ConvertValue(src.format, dst.format, src.At(sx + i, sy + j), src.palette, dst.palette);
}


// ---- Resampling ----
// The weighted-average stretch, one axis per pass: the 16.16 weights of each
// destination position, the plain rule and the transparency rule, and the two
// passes through a surface of the source's format.

struct ResampleWeights {
  int first = 0, last = -1;  // empty when first > last
  std::vector<int32_t> weights;
};

// Weights for `dn` destination positions from `sn` source samples: radius
// 1 / scale when shrinking (else 1), taps at most 2 ceil(radius) + 1 (an
// overlong range loses its lighter end), w(d) = s (2 (1 - d)^2 + (1 - d)) / 3
// for d = |centre - k| s below 1, zero weights trimmed from both ends,
// normalised and truncated to 16.16.
inline std::vector<ResampleWeights> ResampleTable(int dn, int sn) {
  const double scale = static_cast<double>(dn) / sn;
  const double radius = scale < 1.0 ? 1.0 / scale : 1.0, s = scale < 1.0 ? scale : 1.0;
  const int capacity = 2 * static_cast<int>(std::ceil(radius)) + 1;
  auto weight = [&](double centre, int k) {
    const double d = std::fabs(centre - k) * s;
    return d < 1.0 ? s * (2.0 * (1.0 - d) * (1.0 - d) + (1.0 - d)) / 3.0 : 0.0;
  };
  std::vector<ResampleWeights> table(static_cast<size_t>(dn));
  for (int j = 0; j < dn; ++j) {
    const double centre = j / scale;
    int first = std::max(static_cast<int>(std::floor(centre - radius)), 0);
    int last = std::min(static_cast<int>(std::ceil(centre + radius)), sn - 1);
    while (last - first + 1 > capacity) {
      if (weight(centre, first) <= weight(centre, last))
        ++first;
      else
        --last;
    }
    while (first <= last && weight(centre, first) == 0.0) ++first;
    while (last >= first && weight(centre, last) == 0.0) --last;
    double sum = 0.0;
    for (int k = first; k <= last; ++k) sum += weight(centre, k);
    ResampleWeights& e = table[static_cast<size_t>(j)];
    e.first = first;
    e.last = last;
    for (int k = first; k <= last; ++k)
      e.weights.push_back(sum > 0.0 ? static_cast<int32_t>(weight(centre, k) / sum * 65536.0) : 0);
  }
  return table;
}

// One output colour (COLORREF) from the taps `colours[first..last]`: the
// plain rule (0x8000 + sum) >> 16 capped at 255 when no tap is transparent;
// otherwise the key when the transparent weight is larger than the opaque
// weight (or no opaque weight), else (0x8000 + opaque sum) / opaque weight.
inline uint32_t ResampleOne(const ResampleWeights& e, const std::vector<uint32_t>& colours,
                            const std::vector<bool>& transparent, uint32_t key) {
  if (e.first > e.last) return 0;
  uint64_t sum[3] = {0, 0, 0}, opaque = 0, clear = 0;
  bool any = false;
  for (int k = e.first; k <= e.last; ++k) {
    const uint64_t w = static_cast<uint32_t>(e.weights[static_cast<size_t>(k - e.first)]);
    if (transparent[static_cast<size_t>(k)]) {
      any = true;
      clear += w;
      continue;
    }
    opaque += w;
    const uint32_t c = colours[static_cast<size_t>(k)];
    sum[0] += w * static_cast<uint32_t>(R(c));
    sum[1] += w * static_cast<uint32_t>(G(c));
    sum[2] += w * static_cast<uint32_t>(B(c));
  }
  int out[3];
  for (int c = 0; c < 3; ++c) {
    if (!any) {
      out[c] = static_cast<int>(std::min<uint64_t>(0x8000 + sum[c], 0xFF0000) >> 16);
    } else {
      if (clear > opaque || opaque == 0) return key & 0xFFFFFF;
      out[c] = static_cast<int>(std::min<uint64_t>((0x8000 + sum[c]) / opaque, 255));
    }
  }
  return Rgb(out[0], out[1], out[2]);
}

// The colour a surface of `img`'s format shows for a value.
inline uint32_t ColourOf(const Image& img, uint32_t v) {
  return img.format == F8 ? img.palette->colours[v & 0xFF] : Unpack(img.format, v);
}

// A colour written through a 24-bit row and the depth converter.
inline uint32_t StoreThrough24(const Image& img, uint32_t colour) {
  const uint32_t v24 = Pack(F24, colour);
  return img.format == F24 ? v24 : ConvertValue(F24, img.format, v24, nullptr, img.palette);
}

// One pass: rows (horizontal) or columns of the w x h rectangle at (x, y)
// become `dn` samples long. Transparent: the source's alpha 0 when it has a
// plane, else a colour equal to `key`. The result has the source's format
// (and palette) and no plane.
inline Image ResamplePass(const Image& src, int x, int y, int w, int h, int dn, bool horizontal, bool transparency,
                          uint32_t key) {
  const int sn = horizontal ? w : h, lines = horizontal ? h : w;
  Image out(src.format, horizontal ? dn : w, horizontal ? h : dn);
  out.palette = src.palette;
  out.transparentValue = src.transparentValue;
  const std::vector<ResampleWeights> table = ResampleTable(dn, sn);
  std::vector<uint32_t> colours(static_cast<size_t>(sn));
  std::vector<bool> transparent(static_cast<size_t>(sn));
  Image results(F32, out.width, out.height);  // COLORREFs
  for (int line = 0; line < lines; ++line) {
    for (int k = 0; k < sn; ++k) {
      const int px = x + (horizontal ? k : line), py = y + (horizontal ? line : k);
      colours[static_cast<size_t>(k)] = ColourOf(src, src.At(px, py));
      transparent[static_cast<size_t>(k)] =
          transparency && (src.alpha.empty() ? colours[static_cast<size_t>(k)] == (key & 0xFFFFFF)
                                             : src.AlphaAt(px, py) == 0);
    }
    for (int j = 0; j < dn; ++j)
      (horizontal ? results.At(j, line) : results.At(line, j)) =
          ResampleOne(table[static_cast<size_t>(j)], colours, transparent, key);
  }
  // Stored row by row, left to right (8-bit palettes fill their nearest-index
  // cache in that order).
  for (int yy = 0; yy < out.height; ++yy)
    for (int xx = 0; xx < out.width; ++xx) out.At(xx, yy) = StoreThrough24(src, results.At(xx, yy));
  return out;
}

// The resampling stretch of a rectangle to dw x dh: equal sizes copy, one
// changed axis is one pass, two changed axes go horizontal first into a
// surface of the source's format, then vertical.
inline Image Resample(const Image& src, int x, int y, int w, int h, int dw, int dh, bool transparency, uint32_t key) {
  if (dw == w && dh == h) {
    Image out(src.format, w, h);
    out.palette = src.palette;
    Copy(out, 0, 0, src, x, y, w, h);
    return out;
  }
  if (dw == w) return ResamplePass(src, x, y, w, h, dh, false, transparency, key);
  if (dh == h) return ResamplePass(src, x, y, w, h, dw, true, transparency, key);
  const Image middle = ResamplePass(src, x, y, w, h, dw, true, transparency, key);
  return ResamplePass(middle, 0, 0, dw, h, dh, false, transparency, key);
}


// ---- Free rotation ----
// The whole destination is filled; its centre (integer halves) maps to the
// source's centre; the source point of destination (0, 0) is computed in
// double precision, then stepped in single precision: +cos, +sin per pixel,
// -sin, +cos per row. `nearestCached` answers the palette's nearest-index
// service for 8-bit results. The destination's own values matter only for the
// fourth byte of 32-bit pixels, which bilinear results keep.
inline void Rotate(Image& dst, const Image& src, double c, double s, bool interpolate, uint32_t outside, bool keyed,
                   const std::function<int(uint32_t)>& nearestCached) {
  const int sw = src.width, sh = src.height, dw = dst.width, dh = dst.height;
  auto store = [&](Format f, uint32_t colour) {
    return f == F8 ? static_cast<uint32_t>(nearestCached(colour)) : Pack(f, colour);
  };
  const uint32_t outsideValue = store(dst.format, outside);
  // The outside colour as the source holds it, for the key.
  const uint32_t key = ColourOf(src, store(src.format, outside));
  const double cx = sw / 2, cy = sh / 2, dcx = dw / 2, dcy = dh / 2;
  float rowX = static_cast<float>(cx - dcx * c + dcy * s), rowY = static_cast<float>(cy - dcx * s - dcy * c);
  const float fc = static_cast<float>(c), fs = static_cast<float>(s);
  for (int y = 0; y < dh; ++y) {
    float px = rowX, py = rowY;
    for (int x = 0; x < dw; ++x, px += fc, py += fs) {
      uint32_t& d = dst.At(x, y);
      if (!interpolate) {
        const float rx = std::floor(px + 0.5f), ry = std::floor(py + 0.5f);
        const bool inside = rx >= 0.0f && rx < static_cast<float>(sw) && ry >= 0.0f && ry < static_cast<float>(sh);
        d = inside ? src.At(static_cast<int>(rx), static_cast<int>(ry)) : outsideValue;
        continue;
      }
      if (!(px >= 0.0f && px < static_cast<float>(sw) && py >= 0.0f && py < static_cast<float>(sh))) {
        d = outsideValue;
        continue;
      }
      const int ix = static_cast<int>(px), iy = static_cast<int>(py);
      const float fx = px - static_cast<float>(ix), fy = py - static_cast<float>(iy);
      const uint32_t base = ColourOf(src, src.At(ix, iy));
      if (keyed && base == key) {
        d = outsideValue;
        continue;
      }
      auto neighbour = [&](int nx, int ny) {
        if (nx >= sw || ny >= sh) return base;
        const uint32_t n = ColourOf(src, src.At(nx, ny));
        return keyed && n == key ? base : n;
      };
      const uint32_t q[4] = {base, neighbour(ix + 1, iy), neighbour(ix, iy + 1), neighbour(ix + 1, iy + 1)};
      const float w[4] = {(1.0f - fx) * (1.0f - fy), fx * (1.0f - fy), (1.0f - fx) * fy, fx * fy};
      int channel[3];
      for (int ch = 0; ch < 3; ++ch) {
        const int shift = 8 * ch;
        float v = w[0] * static_cast<float>((q[0] >> shift) & 0xFF);
        for (int k = 1; k < 4; ++k) v += w[k] * static_cast<float>((q[k] >> shift) & 0xFF);
        channel[ch] = std::min(255, std::max(0, static_cast<int>(v + 0.5f)));
      }
      const uint32_t colour = Rgb(channel[0], channel[1], channel[2]);
      d = dst.format == F32 ? (d & 0xFF000000u) | Pack(F32, colour) : store(dst.format, colour);
    }
    rowX -= fs;
    rowY += fc;
  }
}

}  // namespace pxmodel

// ---- Ink effects ----
// What each ink effect stores, pixel by pixel, as the effects are defined:
// per layout (F8 8-bit indexes, F15 5:5:5, F16 5:6:5, F24, F32), for the
// plain and the MMX routine sets, for a source and a destination value and for
// the constant rows (the source's transparent value against each destination
// pixel).
namespace pxmodel {

enum InkCode {
  kInkBlend = 1, kInkInvert = 2, kInkXor = 3, kInkAnd = 4, kInkOr = 5, kInkBlendColour = 6,
  kInkAndNot = 8, kInkAdd = 9, kInkMono = 10, kInkSub = 11, kInkBlendKeyed = 12
};

struct InkParams {
  int effect = kInkBlend;
  uint32_t parameter = 0;
  uint32_t transparentColour = 0;  // the source's, COLORREF
  uint32_t transparentValue = 0;   // the source's, native
  bool mmx = false;                // the MMX routine set
  const Palette* sourcePalette = nullptr;  // 8-bit: source indexes are read here
  Palette* destinationPalette = nullptr;   // 8-bit: destination indexes, and results
};

struct Rgb3 {
  int r, g, b;
};

// The weight k: parameters above 128 count as 128.
inline int InkWeight(const InkParams& p) {
  const uint32_t raw = p.effect == kInkBlend ? p.parameter : p.parameter >> 24;
  return raw > 128 ? 128 : static_cast<int>(raw);
}

// Channels of a value: 8-bit indexes through a palette; 15/16-bit fields
// shifted up with low bits 0; 24/32-bit bytes (the fourth byte is no colour).
inline Rgb3 InkChannels(Format f, uint32_t v, const Palette* palette) {
  const uint32_t c = f == F8 ? palette->colours[v & 0xFF] : Unpack(f, v);
  return {R(c), G(c), B(c)};
}

// A colour result stored in the layout: 8-bit through the destination
// palette's cache, a miss searched over the 256 entries and stored; the two
// colour effects (blend with a colour, keyed blend) send a miss to the palette
// service's cached nearest index instead. Other layouts pack by dropping low
// bits (32-bit: fourth byte 0).
inline uint32_t InkStore(Format f, Rgb3 c, Palette* palette, bool colourEffect) {
  const uint32_t colour = Rgb(c.r, c.g, c.b);
  if (f != F8) return Pack(f, colour);
  if (!colourEffect) return static_cast<uint32_t>(palette->MapThroughCache(colour));
  if (!palette->cache.empty() && palette->cache[Palette::Key(colour)]) return palette->cache[Palette::Key(colour)];
  return static_cast<uint32_t>(palette->NearestCached(colour));
}

inline Rgb3 InkBlendChannels(Rgb3 s, Rgb3 d, int k) {
  return {(s.r * (128 - k) + d.r * k) / 128, (s.g * (128 - k) + d.g * k) / 128, (s.b * (128 - k) + d.b * k) / 128};
}

inline uint32_t InkInvertMask(Format f) {
  static const uint32_t masks[] = {0xFF, 0xFFFF, 0xFFFF, 0xFFFFFF, 0xFFFFFF};
  return masks[f];
}

// The value stored for source value s over destination value d.
inline uint32_t InkPixel(Format f, const InkParams& p, uint32_t s, uint32_t d) {
  const uint32_t mask = MaskOf(f);
  s &= mask;
  d &= mask;
  const int k = InkWeight(p);
  auto src = [&] { return InkChannels(f, s, p.sourcePalette ? p.sourcePalette : p.destinationPalette); };
  auto dst = [&] { return InkChannels(f, d, p.destinationPalette); };
  switch (p.effect) {
    case kInkBlend: {
      const uint32_t v = InkStore(f, InkBlendChannels(src(), dst(), k), p.destinationPalette, false);
      return f == F32 && p.mmx ? v | (s & 0xFF000000u) : v;
    }
    case kInkInvert: return (s ^ InkInvertMask(f)) & mask;
    case kInkXor: return s ^ d;
    case kInkAnd: return s & d;
    case kInkOr: return s | d;
    case kInkAndNot: return d & ~s & mask;
    case kInkBlendColour: {
      // The colour is a COLORREF at every depth; destination pixels equal to
      // the source's transparent value (8-bit: index 0) stand for it.
      const uint32_t colour = p.parameter & 0xFFFFFF;
      const bool replaced = f == F8 ? d == 0 : d == (p.transparentValue & mask);
      const Rgb3 dc = replaced ? Rgb3{R(colour), G(colour), B(colour)} : dst();
      return InkStore(f, InkBlendChannels(src(), dc, k), p.destinationPalette, true);
    }
    case kInkAdd:
    case kInkSub: {
      const bool add = p.effect == kInkAdd;
      auto combine = [add](int sv, int dv, int max) { return add ? std::min(sv + dv, max) : std::max(dv - sv, 0); };
      if (f == F15 || f == F16) {
        // On the packed fields: maxima 31, and 63 for 5:6:5 green.
        const int redShift = f == F16 ? 11 : 10, greenMax = f == F16 ? 63 : 31;
        const int r = combine((s >> redShift) & 31, (d >> redShift) & 31, 31);
        const int g = combine((s >> 5) & greenMax, (d >> 5) & greenMax, greenMax);
        const int b = combine(s & 31, d & 31, 31);
        return (static_cast<uint32_t>(r) << redShift) | (static_cast<uint32_t>(g) << 5) | static_cast<uint32_t>(b);
      }
      const Rgb3 sc = src(), dc = dst();
      return InkStore(f, {combine(sc.r, dc.r, 255), combine(sc.g, dc.g, 255), combine(sc.b, dc.b, 255)},
                      p.destinationPalette, false);
    }
    case kInkMono: {
      const Rgb3 sc = src();
      const int grey = (5 * sc.r + 9 * sc.g + 2 * sc.b) >> 4;
      return InkStore(f, {grey, grey, grey}, p.destinationPalette, false);
    }
    case kInkBlendKeyed: {
      // Destination pixels of the key colour stay.
      const uint32_t key = p.parameter & 0xFFFFFF;
      bool isKey;
      switch (f) {
        case F8: isKey = p.destinationPalette->colours[d] == key; break;
        case F15: isKey = (d & 0x7FFF) == Pack(F15, key); break;
        case F16: isKey = d == Pack(F16, key); break;
        default: isKey = (d & 0xFFFFFF) == Pack(F24, key); break;
      }
      if (isKey) return d;
      return InkStore(f, InkBlendChannels(src(), dst(), k), p.destinationPalette, true);
    }
    default: return d;
  }
}

// The value a constant row stores over destination value d: the constant is
// the source's transparent value. A constant of 0 (8-bit: index 0, black)
// leaves the destination for XOR, OR, AND NOT, add and subtract, clears it
// for AND and mono and fills all ones for invert. The plain 15/16-bit blend
// blends the source's full-precision transparent colour instead.
inline uint32_t InkConstant(Format f, const InkParams& p, uint32_t d) {
  const uint32_t c = p.transparentValue & MaskOf(f);
  if (c == 0) {
    switch (p.effect) {
      case kInkXor:
      case kInkOr:
      case kInkAndNot:
      case kInkAdd:
      case kInkSub: return d & MaskOf(f);
      case kInkAnd:
      case kInkMono: return 0;
      case kInkInvert: return InkInvertMask(f);
      default: break;
    }
  }
  if (p.effect == kInkBlend && !p.mmx && (f == F15 || f == F16)) {
    const uint32_t t = p.transparentColour;
    const Rgb3 sc = {R(t), G(t), B(t)};
    return InkStore(f, InkBlendChannels(sc, InkChannels(f, d, nullptr), InkWeight(p)), nullptr, false);
  }
  return InkPixel(f, p, c, d);
}

}  // namespace pxmodel
