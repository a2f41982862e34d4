// Vector rows of the 15-bit (5:5:5) and 16-bit (5:6:5) ink effects, eight
// pixels per step with the generic per-pixel code for the rest of a row. They
// work on the packed fields: blending widened channels (low bits 0) and
// dropping the low bits again gives the same field as blending the fields
// themselves, since floor(floor(8 x / 128) / 8) = floor(x / 128).
#include <emmintrin.h>

#include "pixel/ink_internal.h"

namespace velm {
namespace ink {

namespace {

inline __m128i LoadU(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void StoreU(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// The fields of eight words, each in its own 16-bit lane.
template <bool k565>
struct Fields {
  __m128i r, g, b;
  explicit Fields(__m128i v) {
    r = k565 ? _mm_srli_epi16(v, 11) : _mm_and_si128(_mm_srli_epi16(v, 10), _mm_set1_epi16(31));
    g = _mm_and_si128(_mm_srli_epi16(v, 5), _mm_set1_epi16(k565 ? 63 : 31));
    b = _mm_and_si128(v, _mm_set1_epi16(31));
  }
};
template <bool k565>
inline __m128i PackFields(__m128i r, __m128i g, __m128i b) {
  return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, k565 ? 11 : 10), _mm_slli_epi16(g, 5)), b);
}

// Runs `op` over groups of eight pixels and the effect's pixel rule over the
// rest; both positions end advanced by count pixels.
template <bool k565, class E, class Op>
void Row16(InkContext* c, const uint8_t** src, uint8_t** dst, int count, Op op) {
  using L = Layout16<k565>;
  const uint8_t* s = *src;
  uint8_t* d = *dst;
  int i = 0;
  for (; i + 8 <= count; i += 8) StoreU(d + 2 * i, op(LoadU(s + 2 * i), d + 2 * i));
  for (; i < count; ++i) L::Store(d + 2 * i, E::template Combine<L>(c, L::Load(s + 2 * i), L::Load(d + 2 * i)));
  *src = s + 2 * static_cast<intptr_t>(count);
  *dst = d + 2 * static_cast<intptr_t>(count);
}

template <bool k565, bool kMmx>
void Blend(InkContext* c, const uint8_t** src, uint8_t** dst, int count) {
  const __m128i sw = _mm_set1_epi16(static_cast<short>(c->sourceWeight));
  const __m128i dw = _mm_set1_epi16(static_cast<short>(c->destinationWeight & 0xFF));
  auto mix = [&](__m128i a, __m128i b) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, sw), _mm_mullo_epi16(b, dw)), 7);
  };
  // Both sets give the same values here; the MMX set's setup keeps k in each
  // low byte of destinationWeight.
  using E = typename std::conditional<kMmx, EffectBlendMmx, EffectBlend>::type;
  Row16<k565, E>(c, src, dst, count, [&](__m128i sv, const uint8_t* dp) {
    const Fields<k565> a(sv), b(LoadU(dp));
    return PackFields<k565>(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b));
  });
}

template <bool k565>
void Add(InkContext* c, const uint8_t** src, uint8_t** dst, int count) {
  const __m128i max5 = _mm_set1_epi16(31), maxG = _mm_set1_epi16(k565 ? 63 : 31);
  Row16<k565, EffectAdd>(c, src, dst, count, [&](__m128i sv, const uint8_t* dp) {
    const Fields<k565> a(sv), b(LoadU(dp));
    return PackFields<k565>(_mm_min_epi16(_mm_add_epi16(a.r, b.r), max5), _mm_min_epi16(_mm_add_epi16(a.g, b.g), maxG),
                            _mm_min_epi16(_mm_add_epi16(a.b, b.b), max5));
  });
}

template <bool k565>
void Sub(InkContext* c, const uint8_t** src, uint8_t** dst, int count) {
  Row16<k565, EffectSub>(c, src, dst, count, [&](__m128i sv, const uint8_t* dp) {
    const Fields<k565> a(sv), b(LoadU(dp));
    return PackFields<k565>(_mm_subs_epu16(b.r, a.r), _mm_subs_epu16(b.g, a.g), _mm_subs_epu16(b.b, a.b));
  });
}

template <bool k565>
void Mono(InkContext* c, const uint8_t** src, uint8_t** dst, int count) {
  Row16<k565, EffectMono>(c, src, dst, count, [&](__m128i sv, const uint8_t*) {
    const Fields<k565> a(sv);
    // Channels widened: red and blue by 3 bits, green by 3 (5:5:5) or 2.
    const __m128i r = _mm_slli_epi16(a.r, 3), g = _mm_slli_epi16(a.g, k565 ? 2 : 3), b = _mm_slli_epi16(a.b, 3);
    const __m128i grey = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(5)), _mm_mullo_epi16(g, _mm_set1_epi16(9))),
                      _mm_slli_epi16(b, 1)),
        4);
    const __m128i five = _mm_srli_epi16(grey, 3);
    return PackFields<k565>(five, k565 ? _mm_srli_epi16(grey, 2) : five, five);
  });
}

}  // namespace

void BlendRow555(InkContext* c, const uint8_t** src, uint8_t** dst, int count) {
  Blend<false, false>(c, src, dst, count);
}
void BlendRow565(InkContext* c, const uint8_t** src, uint8_t** dst, int count) {
  Blend<true, false>(c, src, dst, count);
}
void BlendRow555Mmx(InkContext* c, const uint8_t** src, uint8_t** dst, int count) {
  Blend<false, true>(c, src, dst, count);
}
void BlendRow565Mmx(InkContext* c, const uint8_t** src, uint8_t** dst, int count) {
  Blend<true, true>(c, src, dst, count);
}
void AddRow555(InkContext* c, const uint8_t** src, uint8_t** dst, int count) { Add<false>(c, src, dst, count); }
void AddRow565(InkContext* c, const uint8_t** src, uint8_t** dst, int count) { Add<true>(c, src, dst, count); }
void SubRow555(InkContext* c, const uint8_t** src, uint8_t** dst, int count) { Sub<false>(c, src, dst, count); }
void SubRow565(InkContext* c, const uint8_t** src, uint8_t** dst, int count) { Sub<true>(c, src, dst, count); }
void MonoRow555(InkContext* c, const uint8_t** src, uint8_t** dst, int count) { Mono<false>(c, src, dst, count); }
void MonoRow565(InkContext* c, const uint8_t** src, uint8_t** dst, int count) { Mono<true>(c, src, dst, count); }

}  // namespace ink
}  // namespace velm
