// Vector rows of the 32-bit ink effects (bytes blue, green, red, X). Each gives
// exactly the values of the generic routine of ink_internal.h: four pixels per
// 128-bit step (eight per 256-bit step where the processor allows it), and the
// generic per-pixel code for the last pixels of a row, so that no byte after
// the row is read or written.
#include <immintrin.h>

#include "pixel/ink_internal.h"

namespace velm {
namespace ink {

namespace {

inline __m128i LoadU(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void StoreU(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Per byte (s sw + d dw) >> 7 for four pixels (all four bytes; callers keep or
// replace the fourth).
inline __m128i Blend4(__m128i s, __m128i d, __m128i sw, __m128i dw) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_srli_epi16(
      _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), sw), _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), dw)),
      7);
  const __m128i hi = _mm_srli_epi16(
      _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), sw), _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), dw)),
      7);
  return _mm_packus_epi16(lo, hi);
}

__attribute__((target("avx2"))) inline __m256i Blend8(__m256i s, __m256i d, __m256i sw, __m256i dw) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), sw),
                                                        _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), dw)),
                                       7);
  const __m256i hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), sw),
                                                        _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), dw)),
                                       7);
  return _mm256_packus_epi16(lo, hi);
}

// The blend row: the fourth byte is 0 (plain) or the source's (MMX).
template <bool kMmx>
__attribute__((target("avx2"))) int BlendWide(const uint8_t* s, uint8_t* d, int count, uint32_t sw, uint32_t dw) {
  const __m256i vsw = _mm256_set1_epi16(static_cast<short>(sw));
  const __m256i vdw = _mm256_set1_epi16(static_cast<short>(dw));
  const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * i));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 4 * i));
    const __m256i r = _mm256_and_si256(Blend8(sv, dv, vsw, vdw), colour);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i),
                        kMmx ? _mm256_or_si256(r, _mm256_andnot_si256(colour, sv)) : r);
  }
  return i;
}

template <bool kMmx>
void BlendRow(InkContext* c, const uint8_t** src, uint8_t** dst, int count) {
  const uint8_t* s = *src;
  uint8_t* d = *dst;
  const uint32_t sw = c->sourceWeight, dw = c->destinationWeight & 0xFF;
  int i = WideVectors() ? BlendWide<kMmx>(s, d, count, sw, dw) : 0;
  const __m128i vsw = _mm_set1_epi16(static_cast<short>(sw));
  const __m128i vdw = _mm_set1_epi16(static_cast<short>(dw));
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
  for (; i + 4 <= count; i += 4) {
    const __m128i sv = LoadU(s + 4 * i);
    const __m128i r = _mm_and_si128(Blend4(sv, LoadU(d + 4 * i), vsw, vdw), colour);
    StoreU(d + 4 * i, kMmx ? _mm_or_si128(r, _mm_andnot_si128(colour, sv)) : r);
  }
  using E = typename std::conditional<kMmx, EffectBlendMmx, EffectBlend>::type;
  for (; i < count; ++i)
    Layout32::Store(d + 4 * i, E::template Combine<Layout32>(c, Layout32::Load(s + 4 * i), Layout32::Load(d + 4 * i)));
  *src = s + 4 * static_cast<intptr_t>(count);
  *dst = d + 4 * static_cast<intptr_t>(count);
}

// Constant rows: the source part s sw is computed once. The constant is the
// transparent value; the fourth byte is 0 (plain) or the constant's (MMX).
template <bool kMmx>
void BlendRowConstant(InkContext* c, uint8_t** dst, int count) {
  uint8_t* d = *dst;
  const uint32_t k = c->sourceTransparentValue;
  const uint32_t sw = c->sourceWeight, dw = c->destinationWeight & 0xFF;
  const __m128i zero = _mm_setzero_si128();
  const __m128i sPart = _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(k)), zero),
                                        _mm_set1_epi16(static_cast<short>(sw)));
  const __m128i vdw = _mm_set1_epi16(static_cast<short>(dw));
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
  const __m128i fourth = _mm_set1_epi32(kMmx ? static_cast<int>(k & 0xFF000000u) : 0);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i dv = LoadU(d + 4 * i);
    const __m128i lo = _mm_srli_epi16(_mm_add_epi16(sPart, _mm_mullo_epi16(_mm_unpacklo_epi8(dv, zero), vdw)), 7);
    const __m128i hi = _mm_srli_epi16(_mm_add_epi16(sPart, _mm_mullo_epi16(_mm_unpackhi_epi8(dv, zero), vdw)), 7);
    StoreU(d + 4 * i, _mm_or_si128(_mm_and_si128(_mm_packus_epi16(lo, hi), colour), fourth));
  }
  using E = typename std::conditional<kMmx, EffectBlendMmx, EffectBlend>::type;
  for (; i < count; ++i) Layout32::Store(d + 4 * i, E::template Combine<Layout32>(c, k, Layout32::Load(d + 4 * i)));
  *dst = d + 4 * static_cast<intptr_t>(count);
}

// Add, subtract and grey: saturating byte arithmetic on the three colour
// bytes, fourth byte 0. `op` works on four pixels; `scalar` is the effect's
// pixel rule for the last pixels.
template <class E, class Op>
void SimpleRow(InkContext* c, const uint8_t** src, uint8_t** dst, int count, Op op) {
  const uint8_t* s = *src;
  uint8_t* d = *dst;
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
  int i = 0;
  for (; i + 4 <= count; i += 4) StoreU(d + 4 * i, _mm_and_si128(op(LoadU(s + 4 * i), d + 4 * i), colour));
  for (; i < count; ++i)
    Layout32::Store(d + 4 * i, E::template Combine<Layout32>(c, Layout32::Load(s + 4 * i), Layout32::Load(d + 4 * i)));
  *src = s + 4 * static_cast<intptr_t>(count);
  *dst = d + 4 * static_cast<intptr_t>(count);
}

// Grey of four pixels, (5 R + 9 G + 2 B) >> 4, in each colour byte.
inline __m128i Grey4(__m128i s) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i weights = _mm_set_epi16(0, 5, 9, 2, 0, 5, 9, 2);  // X, R, G, B per pixel
  __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(s, zero), weights);  // 2B+9G, 5R per pixel
  __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(s, zero), weights);
  lo = _mm_add_epi32(lo, _mm_srli_epi64(lo, 32));
  hi = _mm_add_epi32(hi, _mm_srli_epi64(hi, 32));
  lo = _mm_shuffle_epi32(lo, _MM_SHUFFLE(3, 3, 2, 0));
  hi = _mm_shuffle_epi32(hi, _MM_SHUFFLE(3, 3, 2, 0));
  const __m128i g = _mm_srli_epi32(_mm_unpacklo_epi64(lo, hi), 4);
  return _mm_or_si128(_mm_or_si128(g, _mm_slli_epi32(g, 8)), _mm_slli_epi32(g, 16));
}

}  // namespace

void BlendRow32(InkContext* c, const uint8_t** src, uint8_t** dst, int count) { BlendRow<false>(c, src, dst, count); }
void BlendRow32Mmx(InkContext* c, const uint8_t** src, uint8_t** dst, int count) {
  BlendRow<true>(c, src, dst, count);
}
void BlendRowConstant32(InkContext* c, uint8_t** dst, int count) { BlendRowConstant<false>(c, dst, count); }
void BlendRowConstant32Mmx(InkContext* c, uint8_t** dst, int count) { BlendRowConstant<true>(c, dst, count); }

void AddRow32(InkContext* c, const uint8_t** src, uint8_t** dst, int count) {
  SimpleRow<EffectAdd>(c, src, dst, count, [](__m128i s, const uint8_t* d) { return _mm_adds_epu8(s, LoadU(d)); });
}
void SubRow32(InkContext* c, const uint8_t** src, uint8_t** dst, int count) {
  SimpleRow<EffectSub>(c, src, dst, count, [](__m128i s, const uint8_t* d) { return _mm_subs_epu8(LoadU(d), s); });
}
void MonoRow32(InkContext* c, const uint8_t** src, uint8_t** dst, int count) {
  SimpleRow<EffectMono>(c, src, dst, count, [](__m128i s, const uint8_t*) { return Grey4(s); });
}

}  // namespace ink
}  // namespace velm
