// Vector rows of the 24-bit and 32-bit ink effects. Each gives exactly the
// values of the generic routine of ink_internal.h, and the generic per-pixel
// code finishes the last pixels of a row, so that no byte after the row is read
// or written.
//
// 32 bits (bytes blue, green, red, X): four pixels per 128-bit step, eight per
// 256-bit step where the processor allows it.
//
// 24 bits: the blend, add and subtract treat the three bytes of a pixel alike,
// so a row is worked as a run of bytes, 96 bytes (32 whole pixels) per group of
// three 256-bit steps or 48 per group of three 128-bit steps. A constant row
// repeats its three bytes through the group. The grey reads and writes pixels,
// eight per 256-bit step.
#include <immintrin.h>

#include "pixel/ink_internal.h"
#include "pixel/ink_vectors.h"
#include "pixel/lanes24.h"

namespace velm {
namespace ink {

namespace {

inline __m128i LoadU(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void StoreU(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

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

// ---- 24 bits ----

// Byte rules for the blend, add and subtract: `Narrow` on 16 bytes, `Wide`
// on 32.
struct BlendBytes {
  uint32_t sw, dw;
  __m128i Narrow(__m128i s, __m128i d) const {
    return Blend4(s, d, _mm_set1_epi16(static_cast<short>(sw)), _mm_set1_epi16(static_cast<short>(dw)));
  }
  __attribute__((target("avx2"))) __m256i Wide(__m256i s, __m256i d) const {
    return Blend8(s, d, _mm256_set1_epi16(static_cast<short>(sw)), _mm256_set1_epi16(static_cast<short>(dw)));
  }
};
struct AddBytes {
  __m128i Narrow(__m128i s, __m128i d) const { return _mm_adds_epu8(s, d); }
  __attribute__((target("avx2"))) __m256i Wide(__m256i s, __m256i d) const { return _mm256_adds_epu8(s, d); }
};
struct SubBytes {
  __m128i Narrow(__m128i s, __m128i d) const { return _mm_subs_epu8(d, s); }
  __attribute__((target("avx2"))) __m256i Wide(__m256i s, __m256i d) const { return _mm256_subs_epu8(d, s); }
};

// The groups of 96 bytes of a row of `bytes`; returns the bytes done. With
// kConstant, `s` is a 96-byte pattern read again for every group.
template <bool kConstant, class Op>
__attribute__((target("avx2"))) int BytesWide(const uint8_t* s, uint8_t* d, int bytes, const Op& op) {
  int i = 0;
  for (; i + 96 <= bytes; i += 96)
    for (int k = 0; k < 96; k += 32) {
      const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + (kConstant ? 0 : i) + k));
      __m256i* dp = reinterpret_cast<__m256i*>(d + i + k);
      _mm256_storeu_si256(dp, op.Wide(sv, _mm256_loadu_si256(dp)));
    }
  return i;
}

// A 24-bit row of `count` pixels from a source row, or (kConstant) from the
// 96-byte pattern of one value at `s`; the effect's pixel rule with `value`
// (the constant) or the source pixel does the last pixels.
template <class E, bool kConstant, class Op>
void BytesRow24(InkContext* c, const uint8_t* s, uint8_t* d, int count, const Op& op, uint32_t value = 0) {
  const int bytes = 3 * count;
  int i = WideVectors() ? BytesWide<kConstant>(s, d, bytes, op) : 0;
  for (; i + 48 <= bytes; i += 48)
    for (int k = 0; k < 48; k += 16) StoreU(d + i + k, op.Narrow(LoadU(s + (kConstant ? 0 : i) + k), LoadU(d + i + k)));
  for (int p = i / 3; p < count; ++p) {
    const uint32_t sv = kConstant ? value : Layout24::Load(s + 3 * p);
    Layout24::Store(d + 3 * p, E::template Combine<Layout24>(c, sv, Layout24::Load(d + 3 * p)));
  }
}

template <class E, class Op>
void SourceRow24(InkContext* c, const uint8_t** src, uint8_t** dst, int count, const Op& op) {
  BytesRow24<E, false>(c, *src, *dst, count, op);
  *src += 3 * static_cast<intptr_t>(count);
  *dst += 3 * static_cast<intptr_t>(count);
}

// A constant row: the source is the transparent value, repeated.
template <class E, class Op>
void ConstantRow24(InkContext* c, uint8_t** dst, int count, const Op& op) {
  const uint32_t value = Layout24::Constant(c);
  uint8_t pattern[96];
  for (int k = 0; k < 96; k += 3) Layout24::Store(pattern + k, value);
  BytesRow24<E, true>(c, pattern, *dst, count, op, value);
  *dst += 3 * static_cast<intptr_t>(count);
}

BlendBytes BlendOf(const InkContext* c) { return BlendBytes{c->sourceWeight, c->destinationWeight & 0xFF}; }

// Grey of eight 24-bit pixels a step: spread to dwords, the grey computed per
// dword as at 32 bits, the three colour bytes packed back.
__attribute__((target("avx2"))) int MonoWide24(const uint8_t* s, uint8_t* d, int count) {
  const __m256i weights = _mm256_set1_epi64x(0x0000000500090002);  // X, R, G, B per pixel
  int i = 0;
  for (; i + 8 <= count; i += 8) pixel::StoreEight24(d + 3 * i, GreyLanes(pixel::LoadEight24(s + 3 * i), weights));
  return i;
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

void BlendRow24(InkContext* c, const uint8_t** src, uint8_t** dst, int count) {
  SourceRow24<EffectBlend>(c, src, dst, count, BlendOf(c));
}
// The MMX blend gives the plain blend's values at 24 bits (see
// BlendTriplesMmx).
void BlendRow24Mmx(InkContext* c, const uint8_t** src, uint8_t** dst, int count) {
  SourceRow24<EffectBlendMmx>(c, src, dst, count, BlendOf(c));
}
void BlendRowConstant24(InkContext* c, uint8_t** dst, int count) {
  ConstantRow24<EffectBlend>(c, dst, count, BlendOf(c));
}
void BlendRowConstant24Mmx(InkContext* c, uint8_t** dst, int count) {
  ConstantRow24<EffectBlendMmx>(c, dst, count, BlendOf(c));
}
void AddRow24(InkContext* c, const uint8_t** src, uint8_t** dst, int count) {
  SourceRow24<EffectAdd>(c, src, dst, count, AddBytes{});
}
void SubRow24(InkContext* c, const uint8_t** src, uint8_t** dst, int count) {
  SourceRow24<EffectSub>(c, src, dst, count, SubBytes{});
}
// A constant of 0 leaves the destination, as in the generic constant rows.
void AddRowConstant24(InkContext* c, uint8_t** dst, int count) {
  if (Layout24::Constant(c) == 0) return SkipRun<Layout24>(dst, count);
  ConstantRow24<EffectAdd>(c, dst, count, AddBytes{});
}
void SubRowConstant24(InkContext* c, uint8_t** dst, int count) {
  if (Layout24::Constant(c) == 0) return SkipRun<Layout24>(dst, count);
  ConstantRow24<EffectSub>(c, dst, count, SubBytes{});
}
void MonoRow24(InkContext* c, const uint8_t** src, uint8_t** dst, int count) {
  const uint8_t* s = *src;
  uint8_t* d = *dst;
  for (int i = WideVectors() ? MonoWide24(s, d, count) : 0; i < count; ++i)
    Layout24::Store(d + 3 * i, EffectMono::Combine<Layout24>(c, Layout24::Load(s + 3 * i), 0));
  *src = s + 3 * static_cast<intptr_t>(count);
  *dst = d + 3 * static_cast<intptr_t>(count);
}

}  // namespace ink
}  // namespace velm
