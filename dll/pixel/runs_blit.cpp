// Blits from a run-compressed source: the four routines of the blit-only op
// rows. One walk over the (skip, copy) pairs serves all of them; only what is
// done with a transparent run and with an opaque run differs. The block was
// checked when the image was attached (ValidateRunCompressed), and the caller
// clipped the rectangle, so nothing is tested here.
#include <immintrin.h>

#include <cstring>

#include "pixel/pixel_internal.h"
#include "pixel/runs.h"

namespace velm {
namespace pixel {

namespace {

// Copies n bytes (n >= 1) in 16-, 8- and 4-byte pieces, the last piece
// overlapping the one before instead of a byte loop. Runs are short to medium,
// so an inline loop beats a call.
inline void CopyRunBytes(const uint8_t* s, uint8_t* d, size_t n) {
  if (n >= 16) {
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 32));
      const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 48));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), a);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 16), b);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 32), c);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 48), e);
    }
    for (; i + 16 <= n; i += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    if (i < n)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 16),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16)));
    return;
  }
  if (n >= 8) {
    uint64_t a, b;
    std::memcpy(&a, s, 8);
    std::memcpy(&b, s + n - 8, 8);
    std::memcpy(d, &a, 8);
    std::memcpy(d + n - 8, &b, 8);
    return;
  }
  if (n >= 4) {
    const uint32_t a = Load32(s), b = Load32(s + n - 4);
    Store32(d, a);
    Store32(d + n - 4, b);
    return;
  }
  d[0] = s[0];
  if (n > 1) d[1] = s[1];
  if (n > 2) d[2] = s[2];
}

// Fills n pixels of the format with a native value.
template <typename F>
inline void FillRun(uint8_t* d, int n, uint32_t value);
template <>
inline void FillRun<Format8>(uint8_t* d, int n, uint32_t value) {
  std::memset(d, static_cast<int>(value & 0xFF), static_cast<size_t>(n));
}
template <>
inline void FillRun<Format16>(uint8_t* d, int n, uint32_t value) {
  int i = 0;
  if (n >= 8) {
    const __m128i v = _mm_set1_epi16(static_cast<short>(value));
    for (; i + 8 <= n; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * i), v);
  }
  for (; i < n; ++i) Store16(d + 2 * i, value);
}
template <>
inline void FillRun<Format24>(uint8_t* d, int n, uint32_t value) {
  for (int i = 0; i < n; ++i) Store24(d + 3 * i, value);
}
template <>
inline void FillRun<Format32>(uint8_t* d, int n, uint32_t value) {
  int i = 0;
  if (n >= 4) {
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), v);
  }
  for (; i < n; ++i) Store32(d + 4 * i, value);
}

// The walk shared by the four blits. `runs` gets Skip(destination, n) for the
// visible part of each transparent run and Copy(source pixels, destination, n)
// for the visible part of each opaque run, n >= 1 and in pixels, left to right.
template <typename F, typename Runs>
inline void WalkRuns(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                     int h, Runs& runs) {
  constexpr intptr_t B = F::kBytes;
  const uint8_t* const base = src->bits + kRunBlockHeaderBytes;
  const uint8_t* const entry = base + static_cast<size_t>(sy) * kRunRowEntryBytes;
  const uint8_t* counts = base + Load32(entry);
  const uint8_t* pixels = base + Load32(entry + 4);
  uint8_t* drow = PixelAddress(dst, dx, dy, F::kBytes);
  const intptr_t rowStep = dst->rowStep;
  const int width = src->width;

  if (sx == 0 && w == width) {
    // Whole rows: every pair is drawn whole.
    for (int j = 0; j < h; ++j, drow += rowStep) {
      uint8_t* d = drow;
      int x = 0;
      do {
        const int skip = counts[0], copy = counts[1];
        counts += 2;
        if (Runs::kDrawsSkips && skip) runs.Skip(d, skip);
        d += skip * B;
        if (copy) {
          runs.Copy(pixels, d, copy);
          pixels += copy * B;
          d += copy * B;
        }
        x += skip + copy;
      } while (x < width);
    }
    return;
  }

  // Clipped, per row: pass the pairs that end left of the window, cut the
  // pair that reaches into it, draw pairs until w pixels are drawn (the last
  // run cut at the right edge), then pass the rest of the row. The pixel
  // position passes over the whole of every opaque run, so that both positions
  // reach the next row's start.
  const int left = sx;
  for (int j = 0; j < h; ++j, drow += rowStep) {
    int x = 0, skip, copy;
    for (;;) {
      skip = counts[0];
      copy = counts[1];
      counts += 2;
      if (x + skip + copy > left) break;
      x += skip + copy;
      pixels += copy * B;
    }
    int pairEnd = x + skip + copy;
    const uint8_t* s = pixels;
    pixels += copy * B;
    if (x + skip > left) {
      skip = x + skip - left;
    } else {
      s += (left - x - skip) * B;
      copy = pairEnd - left;
      skip = 0;
    }
    uint8_t* d = drow;
    int remaining = w;  // at least 1 at the top of each pass
    for (;;) {
      if (skip >= remaining) {
        if (Runs::kDrawsSkips) runs.Skip(d, remaining);
        break;
      }
      if (skip) {
        if (Runs::kDrawsSkips) runs.Skip(d, skip);
        d += skip * B;
        remaining -= skip;
      }
      if (copy >= remaining) {
        runs.Copy(s, d, remaining);
        break;
      }
      if (copy) {
        runs.Copy(s, d, copy);
        d += copy * B;
        remaining -= copy;
      }
      skip = counts[0];
      copy = counts[1];
      counts += 2;
      s = pixels;
      pixels += copy * B;
      pairEnd += skip + copy;
    }
    for (x = pairEnd; x < width;) {
      x += counts[0] + counts[1];
      pixels += counts[1] * B;
      counts += 2;
    }
  }
}

// ---- What the four blits do with the runs ----

template <typename F>
struct TransparentRuns {
  static constexpr bool kDrawsSkips = false;
  void Skip(uint8_t*, int) {}
  void Copy(const uint8_t* s, uint8_t* d, int n) { CopyRunBytes(s, d, static_cast<size_t>(n) * F::kBytes); }
};

template <typename F>
struct CopyRuns {
  static constexpr bool kDrawsSkips = true;
  uint32_t fill;
  void Skip(uint8_t* d, int n) { FillRun<F>(d, n, fill); }
  void Copy(const uint8_t* s, uint8_t* d, int n) { CopyRunBytes(s, d, static_cast<size_t>(n) * F::kBytes); }
};

// Opaque runs through the effect's row routine; with kCopy, transparent runs
// through its constant row routine.
template <bool kCopy>
struct InkRuns {
  static constexpr bool kDrawsSkips = kCopy;
  InkContext* context;
  InkRowFn row;
  InkRowConstantFn rowConstant;
  void Skip(uint8_t* d, int n) { rowConstant(context, &d, n); }
  void Copy(const uint8_t* s, uint8_t* d, int n) { row(context, &s, &d, n); }
};

// The 32-bit blend of the MMX set, computed in the walk instead of through the
// row routine: per colour byte s + ((d - s) x k >> 7) with an arithmetic
// shift, k = 0..128; the fourth byte is the source's.
inline uint32_t BlendMmxPixel32(uint32_t s, uint32_t d, int k) {
  uint32_t out = s & 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const int sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
    out |= static_cast<uint32_t>(sc + (((dc - sc) * k) >> 7)) << shift;
  }
  return out;
}

// Four pixels of that blend: (d - s) x k lies in -32640..32640, exact in
// 16-bit lanes.
inline __m128i BlendMmx4(__m128i sv, __m128i dv, __m128i kv) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i sl = _mm_unpacklo_epi8(sv, zero), sh = _mm_unpackhi_epi8(sv, zero);
  const __m128i rl = _mm_add_epi16(sl, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(dv, zero), sl), kv), 7));
  const __m128i rh = _mm_add_epi16(sh, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(dv, zero), sh), kv), 7));
  const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  return _mm_or_si128(_mm_andnot_si128(fourth, _mm_packus_epi16(rl, rh)), _mm_and_si128(fourth, sv));
}

// Eight pixels at a time with 256-bit vectors; returns the pixels done.
__attribute__((target("avx2"))) int BlendMmxWide(const uint8_t* s, uint8_t* d, int n, int k) {
  const __m256i kv = _mm256_set1_epi16(static_cast<short>(k));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i fourth = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * i));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 4 * i));
    const __m256i sl = _mm256_unpacklo_epi8(sv, zero), sh = _mm256_unpackhi_epi8(sv, zero);
    const __m256i rl = _mm256_add_epi16(
        sl, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpacklo_epi8(dv, zero), sl), kv), 7));
    const __m256i rh = _mm256_add_epi16(
        sh, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpackhi_epi8(dv, zero), sh), kv), 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i),
                        _mm256_or_si256(_mm256_andnot_si256(fourth, _mm256_packus_epi16(rl, rh)),
                                        _mm256_and_si256(fourth, sv)));
  }
  return i;
}

template <bool kCopy>
struct InkBlendRuns32 {
  static constexpr bool kDrawsSkips = kCopy;
  InkContext* context;
  InkRowConstantFn rowConstant;
  int k;
  bool wide;
  void Skip(uint8_t* d, int n) { rowConstant(context, &d, n); }
  void Copy(const uint8_t* s, uint8_t* d, int n) {
    int i = wide && n >= 8 ? BlendMmxWide(s, d, n, k) : 0;
    const __m128i kv = _mm_set1_epi16(static_cast<short>(k));
    for (; i + 4 <= n; i += 4)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i),
                       BlendMmx4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * i)), kv));
    for (; i < n; ++i) Store32(d + 4 * i, BlendMmxPixel32(Load32(s + 4 * i), Load32(d + 4 * i), k));
  }
};

template <typename F>
void BlitRunsTransparentT(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                          int h) {
  TransparentRuns<F> runs;
  WalkRuns<F>(dst, dx, dy, src, sx, sy, w, h, runs);
}

template <typename F>
void BlitRunsCopyT(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h) {
  CopyRuns<F> runs{src->transparentValue & F::kMask};
  WalkRuns<F>(dst, dx, dy, src, sx, sy, w, h, runs);
}

// The ink forms: the effect's routines for the layout are looked up once (the
// MMX set when the destination's flag says so) and its setup called once;
// nothing is drawn when a routine the blit needs is missing.
template <typename F, bool kCopy>
void BlitRunsInkT(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h,
                  int effect, uint32_t parameter, int layout) {
  const InkRoutines* ink = InkRoutinesFor(dst, layout, effect);
  if (!ink || !ink->setup || (kCopy && !ink->rowConstant)) return;
  const bool inlineBlend = F::kBytes == 4 && effect == INK_BLEND && (dst->flags & kSurfaceMmx) != 0;
  if (!inlineBlend && !ink->row) return;
  InkContext context;
  PrepareInkContext(&context, dst, src, parameter, layout == INK_LAYOUT_8);
  ink->setup(&context);
  if (inlineBlend) {
    // The MMX setup may repeat k in the low bytes; a weight above 128 is
    // taken as 128.
    int k = static_cast<int>(context.destinationWeight & 0xFF);
    if (k > 128) k = 128;
    InkBlendRuns32<kCopy> runs{&context, ink->rowConstant, k, WideVectors()};
    WalkRuns<F>(dst, dx, dy, src, sx, sy, w, h, runs);
    return;
  }
  InkRuns<kCopy> runs{&context, ink->row, ink->rowConstant};
  WalkRuns<F>(dst, dx, dy, src, sx, sy, w, h, runs);
}

inline int Layout16(const PixelDescriptor* src) { return src->depth == 16 ? INK_LAYOUT_565 : INK_LAYOUT_555; }

}  // namespace

void BlitRunsTransparent8(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                          int h) {
  BlitRunsTransparentT<Format8>(dst, dx, dy, src, sx, sy, w, h);
}
void BlitRunsTransparent16(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                           int h) {
  BlitRunsTransparentT<Format16>(dst, dx, dy, src, sx, sy, w, h);
}
void BlitRunsTransparent24(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                           int h) {
  BlitRunsTransparentT<Format24>(dst, dx, dy, src, sx, sy, w, h);
}
void BlitRunsTransparent32(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                           int h) {
  BlitRunsTransparentT<Format32>(dst, dx, dy, src, sx, sy, w, h);
}

void BlitRunsCopy8(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h) {
  BlitRunsCopyT<Format8>(dst, dx, dy, src, sx, sy, w, h);
}
void BlitRunsCopy16(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h) {
  BlitRunsCopyT<Format16>(dst, dx, dy, src, sx, sy, w, h);
}
void BlitRunsCopy24(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h) {
  BlitRunsCopyT<Format24>(dst, dx, dy, src, sx, sy, w, h);
}
void BlitRunsCopy32(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h) {
  BlitRunsCopyT<Format32>(dst, dx, dy, src, sx, sy, w, h);
}

void BlitRunsTransparentInk8(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                             int h, int effect, uint32_t parameter) {
  BlitRunsInkT<Format8, false>(dst, dx, dy, src, sx, sy, w, h, effect, parameter, INK_LAYOUT_8);
}
void BlitRunsTransparentInk16(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy,
                              int w, int h, int effect, uint32_t parameter) {
  BlitRunsInkT<Format16, false>(dst, dx, dy, src, sx, sy, w, h, effect, parameter, Layout16(src));
}
void BlitRunsTransparentInk24(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy,
                              int w, int h, int effect, uint32_t parameter) {
  BlitRunsInkT<Format24, false>(dst, dx, dy, src, sx, sy, w, h, effect, parameter, INK_LAYOUT_24);
}
void BlitRunsTransparentInk32(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy,
                              int w, int h, int effect, uint32_t parameter) {
  BlitRunsInkT<Format32, false>(dst, dx, dy, src, sx, sy, w, h, effect, parameter, INK_LAYOUT_32);
}

void BlitRunsCopyInk8(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h,
                      int effect, uint32_t parameter) {
  BlitRunsInkT<Format8, true>(dst, dx, dy, src, sx, sy, w, h, effect, parameter, INK_LAYOUT_8);
}
void BlitRunsCopyInk16(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h,
                       int effect, uint32_t parameter) {
  BlitRunsInkT<Format16, true>(dst, dx, dy, src, sx, sy, w, h, effect, parameter, Layout16(src));
}
void BlitRunsCopyInk24(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h,
                       int effect, uint32_t parameter) {
  BlitRunsInkT<Format24, true>(dst, dx, dy, src, sx, sy, w, h, effect, parameter, INK_LAYOUT_24);
}
void BlitRunsCopyInk32(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h,
                       int effect, uint32_t parameter) {
  BlitRunsInkT<Format32, true>(dst, dx, dy, src, sx, sy, w, h, effect, parameter, INK_LAYOUT_32);
}

}  // namespace pixel
}  // namespace velm
