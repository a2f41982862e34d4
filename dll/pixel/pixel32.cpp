// Routines of 32-bit surfaces (bytes blue, green, red, X; native value X:R:G:B).
//
// The alpha blend has two formulas, chosen by the source's MMX flag:
//   plain: per colour byte (s * a + d * (256 - a)) >> 8, fourth byte 0;
//   MMX:   per colour byte d + floor((s - d) * (a >> 1) / 128), fourth byte kept.
// Alpha 0 leaves the destination and alpha 255 stores the source pixel whole
// under both. The vector kernels below compute exactly these values.
#include <immintrin.h>

#include "core/low_bits.h"
#include "pixel/pixel_internal.h"

namespace velm {
namespace pixel {

namespace {

inline __m128i LoadU(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void StoreU(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

void FillRow32(uint8_t* p, int64_t w, uint32_t value) {
  int64_t i = 0;
  if (w >= 8) {
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    StoreU(p, v);
    if ((reinterpret_cast<uintptr_t>(p) & 3) == 0) {
      i = static_cast<int64_t>(((16 - (reinterpret_cast<uintptr_t>(p) & 15)) & 15) >> 2);
      for (; i + 16 <= w; i += 16) {
        __m128i* q = reinterpret_cast<__m128i*>(p + 4 * i);
        _mm_store_si128(q, v);
        _mm_store_si128(q + 1, v);
        _mm_store_si128(q + 2, v);
        _mm_store_si128(q + 3, v);
      }
      for (; i + 4 <= w; i += 4) _mm_store_si128(reinterpret_cast<__m128i*>(p + 4 * i), v);
    } else {
      i = 4;
      for (; i + 4 <= w; i += 4) StoreU(p + 4 * i, v);
    }
    if (i < w) StoreU(p + 4 * (w - 4), v);
    return;
  }
  for (; i < w; ++i) Store32(p + 4 * i, value);
}

// Keyed copy of one row of n pixels: whole dwords equal to `key` are skipped.
void KeyedRow32(const uint8_t* s, uint8_t* d, int n, uint32_t key) {
  const __m128i k = _mm_set1_epi32(static_cast<int>(key));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i s0 = LoadU(s + 4 * i);
    const __m128i s1 = LoadU(s + 4 * i + 16);
    const __m128i e0 = _mm_cmpeq_epi32(s0, k);
    const __m128i e1 = _mm_cmpeq_epi32(s1, k);
    const int mask = _mm_movemask_epi8(e0) | (_mm_movemask_epi8(e1) << 16);
    if (mask == -1) continue;
    if (mask == 0) {
      StoreU(d + 4 * i, s0);
      StoreU(d + 4 * i + 16, s1);
      continue;
    }
    const __m128i d0 = LoadU(d + 4 * i);
    const __m128i d1 = LoadU(d + 4 * i + 16);
    StoreU(d + 4 * i, _mm_or_si128(_mm_and_si128(e0, d0), _mm_andnot_si128(e0, s0)));
    StoreU(d + 4 * i + 16, _mm_or_si128(_mm_and_si128(e1, d1), _mm_andnot_si128(e1, s1)));
  }
  for (; i < n; ++i) {
    const uint32_t v = Load32(s + 4 * i);
    if (v != key) Store32(d + 4 * i, v);
  }
}

// Alpha of four pixels in both 16-bit halves of each pixel's dword.
inline __m128i SpreadAlpha(uint32_t a4) {
  const __m128i x = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(a4)), _mm_setzero_si128());
  return _mm_unpacklo_epi16(x, x);
}

// Plain formula for four pixels. Red/blue and green/X are worked on as the two
// 16-bit halves of each dword; alpha 255 is taken as 256 so that it yields the
// source, and the fourth byte is kept (source or destination) only for alpha
// 255 and 0.
inline __m128i BlendPlain4(__m128i s, __m128i d, uint32_t a4) {
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  const __m128i a16 = SpreadAlpha(a4);
  const __m128i e255 = _mm_cmpeq_epi16(a16, lowBytes);
  const __m128i e0 = _mm_cmpeq_epi16(a16, _mm_setzero_si128());
  const __m128i a = _mm_sub_epi16(a16, e255);
  const __m128i na = _mm_sub_epi16(_mm_set1_epi16(256), a);
  const __m128i rb = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(s, lowBytes), a),
                                                  _mm_mullo_epi16(_mm_and_si128(d, lowBytes), na)),
                                    8);
  const __m128i gx = _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(s, 8), a), _mm_mullo_epi16(_mm_srli_epi16(d, 8), na));
  const __m128i keep = _mm_or_si128(_mm_set1_epi32(0x0000FF00),
                                    _mm_and_si128(_mm_or_si128(e0, e255), _mm_set1_epi32(static_cast<int>(0xFF000000u))));
  return _mm_or_si128(rb, _mm_and_si128(gx, keep));
}

// MMX formula for four pixels: d + floor((s - d) * m / 512) per 16-bit lane,
// with m = 4 * (a >> 1) on the colour lanes and 0 on the fourth byte's lane,
// or 512 on every lane for alpha 255 (the source whole).
inline __m128i BlendMmx4(__m128i s, __m128i d, uint32_t a4) {
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  const __m128i a16 = SpreadAlpha(a4);
  const __m128i e255 = _mm_cmpeq_epi16(a16, lowBytes);
  const __m128i full = _mm_and_si128(e255, _mm_set1_epi16(512));
  const __m128i mc = _mm_or_si128(_mm_andnot_si128(e255, _mm_slli_epi16(_mm_srli_epi16(a16, 1), 2)), full);
  const __m128i lowHalf = _mm_set1_epi32(0x0000FFFF);
  const __m128i mgx = _mm_or_si128(_mm_and_si128(mc, lowHalf), _mm_andnot_si128(lowHalf, full));
  const __m128i drb = _mm_and_si128(d, lowBytes);
  const __m128i dgx = _mm_srli_epi16(d, 8);
  const __m128i rb = _mm_add_epi16(
      drb, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(_mm_and_si128(s, lowBytes), drb), 7), mc));
  const __m128i gx =
      _mm_add_epi16(dgx, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(_mm_srli_epi16(s, 8), dgx), 7), mgx));
  return _mm_or_si128(rb, _mm_slli_epi16(gx, 8));
}

// The same for four pixels whose alphas all lie in 1..254, the common case
// inside soft edges, with two multiplications per four pixels: every lane sum
// s * a + d * (256 - a) = (s - d) * a + d * 256 lies in 0..65280, so it is
// exact in 16-bit wrap-around arithmetic. `a` holds each pixel's alpha in both
// 16-bit halves of its dword.
inline __m128i BlendPlainMid4(__m128i s, __m128i d, __m128i a) {
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  const __m128i drb = _mm_and_si128(d, lowBytes);
  const __m128i rb = _mm_srli_epi16(
      _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(_mm_and_si128(s, lowBytes), drb), a), _mm_slli_epi16(d, 8)), 8);
  const __m128i dgx = _mm_srli_epi16(d, 8);
  const __m128i gx = _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(_mm_srli_epi16(s, 8), dgx), a),
                                   _mm_andnot_si128(lowBytes, d));
  // Green from the high byte of the low half; the fourth byte is 0.
  return _mm_or_si128(rb, _mm_and_si128(gx, _mm_set1_epi32(0x0000FF00)));
}

// MMX formula for four pixels whose alphas all lie in 1..254:
// (d * 128 + (s - d) * k) >> 7 with k = a >> 1 on the colour lanes and 0 on
// the fourth byte's lane (which so keeps the destination's). The lane values
// lie in 0..32640. `k` holds k in the low half of each dword and 0 above.
inline __m128i BlendMmxMid4(__m128i s, __m128i d, __m128i kLow, __m128i kBoth) {
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  const __m128i drb = _mm_and_si128(d, lowBytes);
  const __m128i rb = _mm_srli_epi16(
      _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(_mm_and_si128(s, lowBytes), drb), kBoth), _mm_slli_epi16(drb, 7)),
      7);
  const __m128i dgx = _mm_srli_epi16(d, 8);
  const __m128i gx = _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(_mm_srli_epi16(s, 8), dgx), kLow),
                                   _mm_slli_epi16(dgx, 7));
  return _mm_or_si128(rb, _mm_andnot_si128(lowBytes, _mm_slli_epi16(gx, 1)));
}

// True when one of the eight alpha bytes is 0 or 255.
inline bool HasExtremeAlpha(uint64_t a8) {
  const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const uint64_t zero = (a8 - ones) & ~a8 & highs;
  const uint64_t full = (~a8 - ones) & a8 & highs;
  return (zero | full) != 0;
}

template <bool kMmx>
inline uint32_t BlendOne(uint32_t s, uint32_t d, uint32_t a) {
  if (a == 0) return d;
  if (a == 255) return s;
  return kMmx ? BlendMmx32(s, d, a) : BlendPlain(s, d, a);
}

// Eight pixels whose alphas include 0 or 255, by the four-pixel kernels that
// handle every alpha.
template <bool kMmx>
__attribute__((noinline)) void BlendGroup8(const uint8_t* s, uint8_t* d, uint64_t a8) {
  const uint32_t a0 = static_cast<uint32_t>(a8), a1 = static_cast<uint32_t>(a8 >> 32);
  const __m128i s0 = LoadU(s), s1 = LoadU(s + 16), d0 = LoadU(d), d1 = LoadU(d + 16);
  StoreU(d, kMmx ? BlendMmx4(s0, d0, a0) : BlendPlain4(s0, d0, a0));
  StoreU(d + 16, kMmx ? BlendMmx4(s1, d1, a1) : BlendPlain4(s1, d1, a1));
}

// The row with 256-bit vectors, eight pixels at a time: the same formulas as
// the 128-bit kernels, lane for lane.
template <bool kMmx>
__attribute__((target("avx2"))) void AlphaRow32Wide(const uint8_t* s, uint8_t* d, const uint8_t* alpha, int n) {
  const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t a8;
    std::memcpy(&a8, alpha + i, 8);
    if (a8 == 0) continue;
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * i));
    if (a8 == ~uint64_t{0}) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i), sv);
      continue;
    }
    if (HasExtremeAlpha(a8)) {
      BlendGroup8<kMmx>(s + 4 * i, d + 4 * i, a8);
      continue;
    }
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 4 * i));
    // Each pixel's alpha as a dword.
    const __m256i a32 = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha + i)));
    const __m256i drb = _mm256_and_si256(dv, lowBytes);
    const __m256i srb = _mm256_and_si256(sv, lowBytes);
    const __m256i dgx = _mm256_srli_epi16(dv, 8);
    const __m256i sgx = _mm256_srli_epi16(sv, 8);
    __m256i out;
    if (kMmx) {
      const __m256i kLow = _mm256_srli_epi32(a32, 1);
      const __m256i kBoth = _mm256_or_si256(kLow, _mm256_slli_epi32(kLow, 16));
      const __m256i rb = _mm256_srli_epi16(
          _mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(srb, drb), kBoth), _mm256_slli_epi16(drb, 7)), 7);
      const __m256i gx =
          _mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(sgx, dgx), kLow), _mm256_slli_epi16(dgx, 7));
      out = _mm256_or_si256(rb, _mm256_andnot_si256(lowBytes, _mm256_slli_epi16(gx, 1)));
    } else {
      const __m256i a = _mm256_or_si256(a32, _mm256_slli_epi32(a32, 16));
      const __m256i rb = _mm256_srli_epi16(
          _mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(srb, drb), a), _mm256_slli_epi16(dv, 8)), 8);
      const __m256i gx =
          _mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(sgx, dgx), a), _mm256_andnot_si256(lowBytes, dv));
      out = _mm256_or_si256(rb, _mm256_and_si256(gx, _mm256_set1_epi32(0x0000FF00)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i), out);
  }
  for (; i < n; ++i) {
    const uint32_t a = alpha[i];
    if (a) Store32(d + 4 * i, BlendOne<kMmx>(Load32(s + 4 * i), Load32(d + 4 * i), a));
  }
}

template <bool kMmx>
void AlphaRow32(const uint8_t* s, uint8_t* d, const uint8_t* alpha, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t a8;
    std::memcpy(&a8, alpha + i, 8);
    if (a8 == 0) continue;
    const __m128i s0 = LoadU(s + 4 * i);
    const __m128i s1 = LoadU(s + 4 * i + 16);
    if (a8 == ~uint64_t{0}) {
      StoreU(d + 4 * i, s0);
      StoreU(d + 4 * i + 16, s1);
      continue;
    }
    const __m128i d0 = LoadU(d + 4 * i);
    const __m128i d1 = LoadU(d + 4 * i + 16);
    if (!HasExtremeAlpha(a8)) {
      __m128i a16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha + i)),
                                      _mm_setzero_si128());
      if (kMmx) {
        a16 = _mm_srli_epi16(a16, 1);
        const __m128i both0 = _mm_unpacklo_epi16(a16, a16), both1 = _mm_unpackhi_epi16(a16, a16);
        const __m128i low0 = _mm_unpacklo_epi16(a16, _mm_setzero_si128());
        const __m128i low1 = _mm_unpackhi_epi16(a16, _mm_setzero_si128());
        StoreU(d + 4 * i, BlendMmxMid4(s0, d0, low0, both0));
        StoreU(d + 4 * i + 16, BlendMmxMid4(s1, d1, low1, both1));
      } else {
        StoreU(d + 4 * i, BlendPlainMid4(s0, d0, _mm_unpacklo_epi16(a16, a16)));
        StoreU(d + 4 * i + 16, BlendPlainMid4(s1, d1, _mm_unpackhi_epi16(a16, a16)));
      }
      continue;
    }
    const uint32_t a0 = static_cast<uint32_t>(a8), a1 = static_cast<uint32_t>(a8 >> 32);
    StoreU(d + 4 * i, kMmx ? BlendMmx4(s0, d0, a0) : BlendPlain4(s0, d0, a0));
    StoreU(d + 4 * i + 16, kMmx ? BlendMmx4(s1, d1, a1) : BlendPlain4(s1, d1, a1));
  }
  for (; i < n; ++i) {
    const uint32_t a = alpha[i];
    if (a) Store32(d + 4 * i, BlendOne<kMmx>(Load32(s + 4 * i), Load32(d + 4 * i), a));
  }
}

// ---- Words of drawn pixels for the keyed ink blit (see InkRuns) ----

// Bit i set when pixel i of the sixteen at p equals the key: the four
// compare results packed down to one byte a pixel.
inline uint32_t Equal16(const uint8_t* p, __m128i k) {
  const __m128i e0 = _mm_cmpeq_epi32(LoadU(p), k), e1 = _mm_cmpeq_epi32(LoadU(p + 16), k);
  const __m128i e2 = _mm_cmpeq_epi32(LoadU(p + 32), k), e3 = _mm_cmpeq_epi32(LoadU(p + 48), k);
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(_mm_packs_epi32(e0, e1), _mm_packs_epi32(e2, e3))));
}

uint64_t DrawnWord128(const uint8_t* p, int n, uint32_t key) {
  const __m128i k = _mm_set1_epi32(static_cast<int>(key));
  if (n == 64) {
    const uint32_t low = Equal16(p, k) | Equal16(p + 64, k) << 16;
    const uint32_t high = Equal16(p + 128, k) | Equal16(p + 192, k) << 16;
    return ~(low | static_cast<uint64_t>(high) << 32);
  }
  uint64_t equal = 0;
  int i = 0;
  for (; i + 16 <= n; i += 16) equal |= static_cast<uint64_t>(Equal16(p + 4 * i, k)) << i;
  for (; i < n; ++i)
    if (Load32(p + 4 * i) == key) equal |= uint64_t{1} << i;
  return ~equal & LowBits(n);
}

// Bit i set when pixel i of the eight at q equals the key.
__attribute__((target("avx2"), always_inline)) inline uint32_t Equal8(const uint8_t* q, __m256i k) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
  return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, k))));
}

__attribute__((target("avx2"))) uint64_t DrawnWord256(const uint8_t* p, int n, uint32_t key) {
  const __m256i k = _mm256_set1_epi32(static_cast<int>(key));
  uint64_t equal = 0;
  int i = 0;
  if (n == 64) {
    const uint32_t low = Equal8(p, k) | Equal8(p + 32, k) << 8 | Equal8(p + 64, k) << 16 | Equal8(p + 96, k) << 24;
    const uint32_t high =
        Equal8(p + 128, k) | Equal8(p + 160, k) << 8 | Equal8(p + 192, k) << 16 | Equal8(p + 224, k) << 24;
    return ~(low | static_cast<uint64_t>(high) << 32);
  }
  for (; i + 8 <= n; i += 8) equal |= static_cast<uint64_t>(Equal8(p + 4 * i, k)) << i;
  for (; i < n; ++i)
    if (Load32(p + 4 * i) == key) equal |= uint64_t{1} << i;
  return ~equal & LowBits(n);
}

// 512-bit compares straight into mask registers; the last group is read
// through a load mask, so nothing past the row is touched.
__attribute__((target("avx512f"))) uint64_t DrawnWord512(const uint8_t* p, int n, uint32_t key) {
  const __m512i k = _mm512_set1_epi32(static_cast<int>(key));
  uint64_t drawn = 0;
  for (int i = 0; i < n; i += 16) {
    const int left = n - i;
    const __mmask16 lanes = left >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << left) - 1);
    const __m512i v = _mm512_maskz_loadu_epi32(lanes, p + 4 * i);
    drawn |= static_cast<uint64_t>(_mm512_mask_cmpneq_epi32_mask(lanes, v, k)) << i;
  }
  return drawn;
}

}  // namespace

void SetPixel32(PixelDescriptor* d, int x, int y, uint32_t colour) {
  // Bytes blue, green, red; the fourth byte stays.
  uint8_t* p = PixelAddress(d, x, y, 4);
  Store24(p, ColorToRgb(colour));
}

uint32_t GetPixel32(const PixelDescriptor* d, int x, int y) { return ColorFromRgb(Load32(PixelAddress(d, x, y, 4))); }

void Fill32(PixelDescriptor* d, int x, int y, int step, int w, int h, uint32_t colour) {
  const uint32_t value = ColorToRgb(colour);
  uint8_t* row = d->bits + static_cast<intptr_t>(y) * step + static_cast<intptr_t>(x) * 4;
  if (step == 4 * w) {
    FillRow32(row, static_cast<int64_t>(w) * h, value);
    return;
  }
  for (int j = 0; j < h; ++j, row += step) FillRow32(row, w, value);
}

void BlitTransparent32(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                       int h) {
  const uint8_t* srow = PixelAddress(src, sx, sy, 4);
  uint8_t* drow = PixelAddress(dst, dx, dy, 4);
  if (!src->alphaBits) {
    if (Vectors512()) return KeyedRows512<4>(srow, src->rowStep, drow, dst->rowStep, w, h, src->transparentValue);
    for (int j = 0; j < h; ++j, srow += src->rowStep, drow += dst->rowStep)
      KeyedRow32(srow, drow, w, src->transparentValue);
    return;
  }
  const uint8_t* arow = AlphaAddress(src, sx, sy);
  const bool mmx = (src->flags & kSurfaceMmx) != 0;
  void (*const row)(const uint8_t*, uint8_t*, const uint8_t*, int) =
      WideVectors() ? (mmx ? AlphaRow32Wide<true> : AlphaRow32Wide<false>)
                    : (mmx ? AlphaRow32<true> : AlphaRow32<false>);
  for (int j = 0; j < h; ++j, srow += src->rowStep, drow += dst->rowStep, arow += src->alphaRowStep)
    row(srow, drow, arow, w);
}

void BlitTransparentInk32(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                          int h, int effect, uint32_t parameter) {
  const InkRoutines* ink = InkRoutinesFor(dst, INK_LAYOUT_32, effect);
  if (!ink || !ink->setup || !ink->pixel) return;
  InkContext context;
  PrepareInkContext(&context, dst, src, parameter, false);
  ink->setup(&context);
  if (!src->alphaBits) {
    const DrawnWordsFn drawnWords = Vectors512()    ? DrawnWords512<4, DrawnWord512>
                                     : WideVectors() ? DrawnWords256<4, DrawnWord256>
                                                     : DrawnWords128<4, DrawnWord128>;
    InkKeyedRuns<Format32>(&context, ink, dst, dx, dy, src, sx, sy, w, h, drawnWords);
    return;
  }
  // With an alpha plane the effect's result is blended by the plain formula,
  // whatever the flags.
  const uint8_t* srow = PixelAddress(src, sx, sy, 4);
  uint8_t* drow = PixelAddress(dst, dx, dy, 4);
  const uint8_t* arow = AlphaAddress(src, sx, sy);
  for (int j = 0; j < h; ++j, srow += src->rowStep, drow += dst->rowStep, arow += src->alphaRowStep) {
    for (int i = 0; i < w; ++i) {
      const uint32_t a = arow[i];
      if (a == 0) continue;
      const uint32_t d = Load32(drow + 4 * i);
      const uint32_t r = ink->pixel(&context, Load32(srow + 4 * i), d);
      Store32(drow + 4 * i, a == 255 ? r : BlendPlain(r, d, a));
    }
  }
}

void CopyInk32(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h,
               int effect, uint32_t parameter) {
  const InkRoutines* ink = InkRoutinesFor(dst, INK_LAYOUT_32, effect);
  if (!ink || !ink->setup || !ink->row) return;
  InkContext context;
  PrepareInkContext(&context, dst, src, parameter, false);
  ink->setup(&context);
  InkCopyRows<Format32>(&context, ink->row, dst, dx, dy, src, sx, sy, w, h);
}

void BlitCallbackKeyed32(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                         int h, PixelCallback callback, intptr_t user) {
  CallbackRows<Format32, true>(dst, dx, dy, src, sx, sy, w, h, callback, user, ColorFromRgb, ColorFromRgb,
                               ColorToRgb);
}

void BlitCallback32(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h,
                    PixelCallback callback, intptr_t user) {
  CallbackRows<Format32, false>(dst, dx, dy, src, sx, sy, w, h, callback, user, ColorFromRgb, ColorFromRgb,
                                ColorToRgb);
}

void MirrorRows32(PixelDescriptor* d, int x, int y, int step, int w, int h) {
  MirrorRowsT<Format32>(d, x, y, step, w, h);
}

void ReplaceColor32(PixelDescriptor* d, int x, int y, int w, int h, int, uint32_t newColour, uint32_t oldColour) {
  // The low 24 bits are compared; a match is written whole, fourth byte 0.
  ReplaceValueT<Format32>(d, x, y, w, h, ColorToRgb(newColour), ColorToRgb(oldColour), 0xFFFFFF);
}

}  // namespace pixel
}  // namespace velm
