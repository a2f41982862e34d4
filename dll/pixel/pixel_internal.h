// Helpers shared by the pixel routines: addressing, unaligned loads and stores,
// the plain blend and the 8-bit colour mapping through a palette's cache.
#pragma once

#include <emmintrin.h>
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "core/low_bits.h"
#include "core/processor_features.h"
#include "palette/palettes.h"
#include "pixel/ink.h"
#include "pixel/pixel_engine.h"
#include "velm/palette.h"
#include "velm/pixel.h"

namespace velm {
namespace pixel {

// Address of pixel (x, y) of a surface whose pixels take `bpp` bytes.
inline uint8_t* PixelAddress(const PixelDescriptor* d, int x, int y, int bpp) {
  return d->bits + static_cast<intptr_t>(y) * d->rowStep + static_cast<intptr_t>(x) * bpp;
}
inline const uint8_t* AlphaAddress(const PixelDescriptor* d, int x, int y) {
  return d->alphaBits + static_cast<intptr_t>(y) * d->alphaRowStep + x;
}

inline uint32_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void Store16(uint8_t* p, uint32_t v) {
  const uint16_t w = static_cast<uint16_t>(v);
  std::memcpy(p, &w, 2);
}
inline uint32_t Load24(const uint8_t* p) { return p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16); }
inline void Store24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
}
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Plain blend of two channel triples by a (1..254): per byte lane
// (s * a + d * (256 - a)) >> 8 for the three low lanes; the fourth byte is 0.
// Every lane sum stays below 65536, so red and blue share one multiplication.
inline uint32_t BlendPlain(uint32_t s, uint32_t d, uint32_t a) {
  const uint32_t na = 256 - a;
  const uint32_t rb = (((s & 0xFF00FF) * a + (d & 0xFF00FF) * na) >> 8) & 0xFF00FF;
  const uint32_t g = (((s & 0xFF00) * a + (d & 0xFF00) * na) >> 8) & 0xFF00;
  return rb | g;
}

// The MMX-flag alpha formula of 32-bit pixels: per colour lane
// d + floor((s - d) * (a >> 1) / 128); the fourth byte keeps the destination's.
inline uint32_t BlendMmx32(uint32_t s, uint32_t d, uint32_t a) {
  const int k = static_cast<int>(a >> 1);
  uint32_t out = d & 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const int sc = (s >> shift) & 0xFF;
    const int dc = (d >> shift) & 0xFF;
    int v = dc + (((sc - dc) * k) >> 7);  // arithmetic shift: floor
    v = v < 0 ? 0 : v > 255 ? 255 : v;
    out |= static_cast<uint32_t>(v) << shift;
  }
  return out;
}

// Colour of a palette entry as a COLORREF (flags byte dropped).
inline uint32_t EntryColor(const SharedPalette* palette, uint32_t index) {
  const PALETTEENTRY& e = palette->entries[index & 0xFF];
  return e.peRed | (e.peGreen << 8) | (static_cast<uint32_t>(e.peBlue) << 16);
}

// Index of a colour (red in the low byte) through the palette's nearest-index
// cache; an unfilled byte (0) is searched over the palette's 256 entries and
// stored. Without a cache the search runs every time.
inline uint32_t MapColorToIndex(SharedPalette* palette, uint32_t colour) {
  uint8_t* cache = palette->cache;
  if (!cache) return static_cast<uint32_t>(FindNearestPaletteEntry(palette->entries, kPaletteEntries, colour));
  uint8_t& slot = cache[PaletteCacheKey(colour)];
  if (slot) return slot;
  const int index = FindNearestPaletteEntry(palette->entries, kPaletteEntries, colour);
  slot = static_cast<uint8_t>(index);
  return static_cast<uint32_t>(index);
}

// Pixel access by format, for the generic loops.
struct Format8 {
  static constexpr int kBytes = 1;
  static uint32_t Load(const uint8_t* p) { return *p; }
  static void Store(uint8_t* p, uint32_t v) { *p = static_cast<uint8_t>(v); }
  static constexpr uint32_t kMask = 0xFF;
};
struct Format16 {
  static constexpr int kBytes = 2;
  static uint32_t Load(const uint8_t* p) { return Load16(p); }
  static void Store(uint8_t* p, uint32_t v) { Store16(p, v); }
  static constexpr uint32_t kMask = 0xFFFF;
};
struct Format24 {
  static constexpr int kBytes = 3;
  static uint32_t Load(const uint8_t* p) { return Load24(p); }
  static void Store(uint8_t* p, uint32_t v) { Store24(p, v); }
  static constexpr uint32_t kMask = 0xFFFFFF;
};
struct Format32 {
  static constexpr int kBytes = 4;
  static uint32_t Load(const uint8_t* p) { return Load32(p); }
  static void Store(uint8_t* p, uint32_t v) { Store32(p, v); }
  static constexpr uint32_t kMask = 0xFFFFFFFFu;
};

// Left-right mirror of h rows of w pixels.
template <typename F>
void MirrorRowsT(PixelDescriptor* d, int x, int y, int step, int w, int h) {
  uint8_t* row = d->bits + static_cast<intptr_t>(y) * step + static_cast<intptr_t>(x) * F::kBytes;
  for (int j = 0; j < h; ++j, row += step) {
    uint8_t* left = row;
    uint8_t* right = row + static_cast<intptr_t>(w - 1) * F::kBytes;
    for (int i = 0; i < w / 2; ++i, left += F::kBytes, right -= F::kBytes) {
      const uint32_t a = F::Load(left);
      F::Store(left, F::Load(right));
      F::Store(right, a);
    }
  }
}

// Replaces `oldValue` by `newValue` in a w x h rectangle; `compareMask` picks
// the bits compared.
template <typename F>
void ReplaceValueT(PixelDescriptor* d, int x, int y, int w, int h, uint32_t newValue, uint32_t oldValue,
                   uint32_t compareMask) {
  uint8_t* row = PixelAddress(d, x, y, F::kBytes);
  oldValue &= compareMask;
  for (int j = 0; j < h; ++j, row += d->rowStep) {
    uint8_t* p = row;
    for (int i = 0; i < w; ++i, p += F::kBytes)
      if ((F::Load(p) & compareMask) == oldValue) F::Store(p, newValue);
  }
}

// The ink routines of an effect for a blit, chosen by the destination's MMX
// flag; null when the effect has none.
inline const InkRoutines* InkRoutinesFor(const PixelDescriptor* dst, int layout, int effect) {
  return ink::FindInkRoutines(layout, (dst->flags & kSurfaceMmx) != 0, effect);
}

// Fills the caller's part of an InkContext (8-bit: both palettes, so that
// source indexes are read in the source's own colours).
inline void PrepareInkContext(InkContext* context, const PixelDescriptor* dst, const PixelDescriptor* src,
                              uint32_t parameter, bool withPalette) {
  std::memset(context, 0, sizeof(*context));
  context->palette = withPalette ? dst->palette : nullptr;
  context->parameter = parameter;
  context->sourceTransparentColor = src->transparentColor;
  context->sourceTransparentValue = src->transparentValue;
  context->sourcePalette = withPalette ? src->palette : nullptr;
}

// The end of the run from pixel i of a row whose pixels are (`keyed`) or are
// not the key: the first pixel before w that differs from the run. 16- and
// 32-bit pixels are compared a vector at a time.
template <typename F>
inline int RunEnd(const uint8_t* row, int i, int w, uint32_t key, bool keyed) {
  if (F::kBytes == 2 || F::kBytes == 4) {
    const __m128i k = F::kBytes == 2 ? _mm_set1_epi16(static_cast<short>(key)) : _mm_set1_epi32(static_cast<int>(key));
    constexpr int kPerVector = 16 / F::kBytes;
    // Two vectors a step while they fit, then one.
    for (; i + 2 * kPerVector <= w; i += 2 * kPerVector) {
      const uint8_t* p = row + static_cast<intptr_t>(i) * F::kBytes;
      const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
      const __m128i e0 = F::kBytes == 2 ? _mm_cmpeq_epi16(v0, k) : _mm_cmpeq_epi32(v0, k);
      const __m128i e1 = F::kBytes == 2 ? _mm_cmpeq_epi16(v1, k) : _mm_cmpeq_epi32(v1, k);
      const unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(e0)) |
                             (static_cast<unsigned>(_mm_movemask_epi8(e1)) << 16);
      const unsigned leaving = keyed ? ~equal : equal;
      if (leaving) return i + __builtin_ctz(leaving) / F::kBytes;
    }
    for (; i + kPerVector <= w; i += kPerVector) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + static_cast<intptr_t>(i) * F::kBytes));
      const __m128i equal = F::kBytes == 2 ? _mm_cmpeq_epi16(v, k) : _mm_cmpeq_epi32(v, k);
      // Bytes of the pixels that leave the run.
      const int leaving = (keyed ? ~_mm_movemask_epi8(equal) : _mm_movemask_epi8(equal)) & 0xFFFF;
      if (leaving) return i + __builtin_ctz(static_cast<unsigned>(leaving)) / F::kBytes;
    }
  }
  while (i < w && (F::Load(row + static_cast<intptr_t>(i) * F::kBytes) == key) == keyed) ++i;
  return i;
}

// PXOP_BLIT_TRANSPARENT without alpha plane on 512-bit vectors, for pixels
// of 1, 2 or 4 bytes: each vector of pixels is compared with the key and
// stored under the compare's mask, so the destination is never read; the last
// pixels of a row are loaded and stored under a mask of the pixels left
// (masked-off pixels are neither read nor written).
template <int kBytes>
VELM_TARGET_512 void KeyedRows512(const uint8_t* s, intptr_t sourceStep, uint8_t* d, intptr_t destinationStep, int w,
                                  int h, uint32_t key) {
  static_assert(kBytes == 1 || kBytes == 2 || kBytes == 4, "pixels of 1, 2 or 4 bytes");
  constexpr int kPerVector = 64 / kBytes;
  const int whole = w & ~(kPerVector - 1);
  const int left = w & (kPerVector - 1);
  const uint64_t tail = left ? (uint64_t{1} << left) - 1 : 0;
  const __m512i k = kBytes == 1   ? _mm512_set1_epi8(static_cast<char>(key))
                    : kBytes == 2 ? _mm512_set1_epi16(static_cast<short>(key))
                                  : _mm512_set1_epi32(static_cast<int>(key));
  // The pixels of `lanes` from p to q, those equal to the key left out.
  auto draw = [&k](const uint8_t* p, uint8_t* q, uint64_t lanes) VELM_TARGET_512 {
    if constexpr (kBytes == 1) {
      const __m512i v = _mm512_maskz_loadu_epi8(lanes, p);
      _mm512_mask_storeu_epi8(q, _mm512_mask_cmpneq_epi8_mask(lanes, v, k), v);
    } else if constexpr (kBytes == 2) {
      const __mmask32 m = static_cast<__mmask32>(lanes);
      const __m512i v = _mm512_maskz_loadu_epi16(m, p);
      _mm512_mask_storeu_epi16(q, _mm512_mask_cmpneq_epi16_mask(m, v, k), v);
    } else {
      const __mmask16 m = static_cast<__mmask16>(lanes);
      const __m512i v = _mm512_maskz_loadu_epi32(m, p);
      _mm512_mask_storeu_epi32(q, _mm512_mask_cmpneq_epi32_mask(m, v, k), v);
    }
  };
  constexpr uint64_t kAll = kPerVector == 64 ? ~uint64_t{0} : (uint64_t{1} << kPerVector) - 1;
  for (int j = 0; j < h; ++j, s += sourceStep, d += destinationStep) {
    int i = 0;
    for (; i < whole; i += kPerVector) draw(s + i * kBytes, d + i * kBytes, kAll);
    if (tail) draw(s + i * kBytes, d + i * kBytes, tail);
  }
}

// PXOP_BLIT_TRANSPARENT_INK without alpha plane, every format alike: the
// destination of every non-transparent source pixel becomes what InkPixel
// gives for it. Each run of such pixels goes through InkRow, which combines
// pixels exactly as InkPixel does, one call a run instead of one a pixel.
template <typename F>
void InkKeyedRows(InkContext* context, const InkRoutines* ink, PixelDescriptor* dst, int dx, int dy,
                  const PixelDescriptor* src, int sx, int sy, int w, int h) {
  const uint8_t* srow = PixelAddress(src, sx, sy, F::kBytes);
  uint8_t* drow = PixelAddress(dst, dx, dy, F::kBytes);
  const uint32_t key = src->transparentValue & F::kMask;
  for (int j = 0; j < h; ++j, srow += src->rowStep, drow += dst->rowStep) {
    if (!ink->row) {
      const uint8_t* s = srow;
      uint8_t* dp = drow;
      for (int i = 0; i < w; ++i, s += F::kBytes, dp += F::kBytes) {
        const uint32_t sv = F::Load(s);
        if (sv != key) F::Store(dp, ink->pixel(context, sv, F::Load(dp)));
      }
      continue;
    }
    int i = 0;
    while (i < w) {
      i = RunEnd<F>(srow, i, w, key, true);
      const int start = i;
      i = RunEnd<F>(srow, i, w, key, false);
      if (i == start) continue;
      const uint8_t* s = srow + static_cast<intptr_t>(start) * F::kBytes;
      uint8_t* dp = drow + static_cast<intptr_t>(start) * F::kBytes;
      ink->row(context, &s, &dp, i - start);
    }
  }
}

// ---- Runs of drawn pixels for the keyed ink blit at 8, 24 and 32 bits ----
//
// A row is looked at 64 pixels at a time: one 64-bit word says which of them
// differ from the key (bit i: pixel i is drawn). Run ends are then a count of
// trailing zeros away, and a run that goes on past a group needs no second
// look at its pixels. Each depth has a form of the word per vector width.

// Word of the n (1..64) pixels at p; bits at and above n are 0.
using DrawnWordFn = uint64_t (*)(const uint8_t* p, int n, uint32_t key);

// The words of the n (1..kDrawnSpan) pixels at p, one per 64 pixels, made
// together so that their loads and compares overlap before any run is walked.
// One loop per vector width, so that the width's word routine is inlined in
// it with its constants kept.
constexpr int kDrawnSpan = 1024;
using DrawnWordsFn = void (*)(const uint8_t* p, int n, uint32_t key, uint64_t* words);
template <int kBytes, DrawnWordFn kWord>
void DrawnWords128(const uint8_t* p, int n, uint32_t key, uint64_t* words) {
  for (int base = 0; base < n; base += 64) *words++ = kWord(p + base * kBytes, n - base < 64 ? n - base : 64, key);
}
template <int kBytes, DrawnWordFn kWord>
__attribute__((target("avx2"))) void DrawnWords256(const uint8_t* p, int n, uint32_t key, uint64_t* words) {
  for (int base = 0; base < n; base += 64) *words++ = kWord(p + base * kBytes, n - base < 64 ? n - base : 64, key);
}
template <int kBytes, DrawnWordFn kWord>
VELM_TARGET_512 void DrawnWords512(const uint8_t* p, int n, uint32_t key, uint64_t* words) {
  for (int base = 0; base < n; base += 64) *words++ = kWord(p + base * kBytes, n - base < 64 ? n - base : 64, key);
}

// Hands each run of drawn pixels of one row of kBytes-byte pixels to the
// effect's row routine.
template <int kBytes>
void InkRuns(InkContext* context, InkRowFn rowFn, const uint8_t* srow, uint8_t* drow, int w, uint32_t key,
             DrawnWordsFn drawnWords) {
  int start = -1;  // first pixel of the open run, or -1
  auto flush = [&](int end) {
    const uint8_t* s = srow + static_cast<intptr_t>(start) * kBytes;
    uint8_t* d = drow + static_cast<intptr_t>(start) * kBytes;
    rowFn(context, &s, &d, end - start);
    start = -1;
  };
  uint64_t words[kDrawnSpan / 64];
  for (int span = 0; span < w; span += kDrawnSpan) {
    const int spanWidth = w - span < kDrawnSpan ? w - span : kDrawnSpan;
    drawnWords(srow + static_cast<intptr_t>(span) * kBytes, spanWidth, key, words);
    for (int offset = 0; offset < spanWidth; offset += 64) {
      const int n = spanWidth - offset < 64 ? spanWidth - offset : 64;
      const int base = span + offset;
      const uint64_t drawn = words[offset / 64];
      const uint64_t keyed = ~drawn & LowBits(n);
      int at = 0;
      while (at < n) {
        const uint64_t ahead = (start < 0 ? drawn : keyed) >> at;
        if (!ahead) break;
        at += __builtin_ctzll(ahead);
        if (start < 0)
          start = base + at;
        else
          flush(base + at);
      }
    }
  }
  if (start >= 0) flush(w);
}

// PXOP_BLIT_TRANSPARENT_INK without alpha plane for the formats with drawn-pixel
// words: each row's runs through InkRuns, or InkKeyedRows for an effect
// without a row routine.
template <typename F>
void InkKeyedRuns(InkContext* context, const InkRoutines* ink, PixelDescriptor* dst, int dx, int dy,
                  const PixelDescriptor* src, int sx, int sy, int w, int h, DrawnWordsFn drawnWords) {
  if (!ink->row) return InkKeyedRows<F>(context, ink, dst, dx, dy, src, sx, sy, w, h);
  const uint8_t* srow = PixelAddress(src, sx, sy, F::kBytes);
  uint8_t* drow = PixelAddress(dst, dx, dy, F::kBytes);
  for (int j = 0; j < h; ++j, srow += src->rowStep, drow += dst->rowStep)
    InkRuns<F::kBytes>(context, ink->row, srow, drow, w, src->transparentValue & F::kMask, drawnWords);
}

// PXOP_COPY_INK, every format alike: InkRow over each row.
template <typename F>
void InkCopyRows(InkContext* context, InkRowFn rowFn, PixelDescriptor* dst, int dx, int dy,
                 const PixelDescriptor* src, int sx, int sy, int w, int h) {
  const uint8_t* srow = PixelAddress(src, sx, sy, F::kBytes);
  uint8_t* drow = PixelAddress(dst, dx, dy, F::kBytes);
  for (int j = 0; j < h; ++j, srow += src->rowStep, drow += dst->rowStep) {
    const uint8_t* s = srow;
    uint8_t* dp = drow;
    rowFn(context, &s, &dp, w);
  }
}

// The callback blits, every format alike: `toColor` turns a native source or
// destination value into a COLORREF (`srcToColor` for the source), `fromColor`
// the callback's COLORREF into the stored value.
template <typename F, bool kKeyed, typename SrcToColor, typename DstToColor, typename FromColor>
void CallbackRows(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h,
                  PixelCallback callback, intptr_t user, SrcToColor srcToColor, DstToColor dstToColor,
                  FromColor fromColor) {
  const uint8_t* srow = PixelAddress(src, sx, sy, F::kBytes);
  uint8_t* drow = PixelAddress(dst, dx, dy, F::kBytes);
  const uint32_t key = src->transparentValue & F::kMask;
  for (int j = 0; j < h; ++j, srow += src->rowStep, drow += dst->rowStep) {
    const uint8_t* s = srow;
    uint8_t* dp = drow;
    for (int i = 0; i < w; ++i, s += F::kBytes, dp += F::kBytes) {
      const uint32_t sv = F::Load(s);
      if (kKeyed && sv == key) continue;
      F::Store(dp, fromColor(callback(dstToColor(F::Load(dp)), srcToColor(sv), user)));
    }
  }
}

}  // namespace pixel
}  // namespace velm
