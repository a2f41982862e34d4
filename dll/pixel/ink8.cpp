// Vector rows of the 8-bit ink effects, whose pixels are palette indexes.
//
// Eight pixels per 256-bit step where the processor allows it: the source and
// destination colours are gathered from the two palettes' entries, combined per
// channel by the rules of the generic routines (ink_internal.h), and turned
// back into indexes through the destination palette's nearest-index cache. A
// step in which a colour finds no answer in the cache yet goes pixel by pixel
// through the generic rule, whose search fills the cache byte as it would have
// alone; the later steps then find it. Without a cache, without 256-bit vectors
// and for the last pixels of a row, the generic rule does the work, so the
// values and the cache's contents are those of the generic routines.
#include <immintrin.h>

#include "pixel/ink_internal.h"
#include "pixel/ink_vectors.h"

namespace velm {
namespace ink {

namespace {

// Channel rules on eight triples (red in the low byte); the grey does not read
// the destination.
struct BlendTriples8 {
  static constexpr bool kReadsDestination = true;
  uint32_t sw, dw;
  __attribute__((target("avx2"), always_inline)) __m256i operator()(__m256i s, __m256i d) const {
    return Blend8(s, d, _mm256_set1_epi16(static_cast<short>(sw)), _mm256_set1_epi16(static_cast<short>(dw)));
  }
};
struct AddTriples8 {
  static constexpr bool kReadsDestination = true;
  __attribute__((target("avx2"), always_inline)) __m256i operator()(__m256i s, __m256i d) const {
    return _mm256_adds_epu8(s, d);
  }
};
struct SubTriples8 {
  static constexpr bool kReadsDestination = true;
  __attribute__((target("avx2"), always_inline)) __m256i operator()(__m256i s, __m256i d) const {
    return _mm256_subs_epu8(d, s);
  }
};
struct GreyTriples8 {
  static constexpr bool kReadsDestination = false;
  __attribute__((target("avx2"), always_inline)) __m256i operator()(__m256i s, __m256i) const {
    return GreyLanes(s, _mm256_set1_epi64x(0x0000000200090005));  // X, B, G, R per pixel
  }
};

// The steps of eight pixels of a row: source indexes at `s` read in the source
// palette, or (kConstant) the one source triple `constantTriple`. Returns the
// pixels done; the caller's generic rule does the rest. `value` is the source
// value the generic rule takes for every pixel when kConstant.
template <class E, bool kConstant, class Op>
__attribute__((target("avx2"))) int Wide8(InkContext* c, const uint8_t* s, uint8_t* d, int count,
                                          uint32_t constantTriple, uint32_t value, const Op& op) {
  const int* sourceEntries = static_cast<const int*>(c->sourcePaletteEntries);
  const int* destinationEntries = static_cast<const int*>(c->paletteEntries);
  const int* cacheWords = reinterpret_cast<const int*>(c->paletteCache);
  const __m256i low24 = _mm256_set1_epi32(0xFFFFFF), low8 = _mm256_set1_epi32(0xFF);
  const __m256i constant = _mm256_set1_epi32(static_cast<int>(constantTriple));
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i st = constant;
    if (!kConstant) {
      const __m256i si = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i)));
      st = _mm256_and_si256(_mm256_i32gather_epi32(sourceEntries, si, 4), low24);
    }
    __m256i dt = _mm256_setzero_si256();
    if (Op::kReadsDestination) {
      const __m256i di = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + i)));
      dt = _mm256_and_si256(_mm256_i32gather_epi32(destinationEntries, di, 4), low24);
    }
    const __m256i t = _mm256_and_si256(op(st, dt), low24);
    // PaletteCacheKey lane by lane; the slot's byte taken from its aligned
    // dword, so that no byte past the cache is read.
    const __m256i key = _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(t, _mm256_set1_epi32(0xF8)), 7),
                        _mm256_and_si256(_mm256_srli_epi32(t, 6), _mm256_set1_epi32(0x3E0))),
        _mm256_and_si256(_mm256_srli_epi32(t, 19), _mm256_set1_epi32(0x1F)));
    const __m256i word = _mm256_i32gather_epi32(cacheWords, _mm256_srli_epi32(key, 2), 4);
    const __m256i slot =
        _mm256_and_si256(_mm256_srlv_epi32(word, _mm256_slli_epi32(_mm256_and_si256(key, _mm256_set1_epi32(3)), 3)),
                         low8);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(slot, _mm256_setzero_si256()))) {
      for (int k = i; k < i + 8; ++k)
        d[k] = static_cast<uint8_t>(E::template Combine<Layout8>(c, kConstant ? value : s[k], d[k]));
      continue;
    }
    const __m256i words = _mm256_packus_epi32(slot, slot);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    const uint32_t lo = static_cast<uint32_t>(_mm256_cvtsi256_si32(bytes));
    const uint32_t hi = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1)));
    std::memcpy(d + i, &lo, 4);
    std::memcpy(d + i + 4, &hi, 4);
  }
  return i;
}

inline bool Vectorised(const InkContext* c) { return c->paletteCache && WideVectors(); }

template <class E, class Op>
void SourceRow8(InkContext* c, const uint8_t** src, uint8_t** dst, int count, const Op& op) {
  const uint8_t* s = *src;
  uint8_t* d = *dst;
  int i = Vectorised(c) ? Wide8<E, false>(c, s, d, count, 0, 0, op) : 0;
  for (; i < count; ++i) d[i] = static_cast<uint8_t>(E::template Combine<Layout8>(c, s[i], d[i]));
  *src = s + count;
  *dst = d + count;
}

// A constant row: the source is the transparent index, read in the source
// palette.
template <class E, class Op>
void ConstantRow8(InkContext* c, uint8_t** dst, int count, const Op& op) {
  const uint32_t value = Layout8::Constant(c);
  uint8_t* d = *dst;
  int i = Vectorised(c) ? Wide8<E, true>(c, nullptr, d, count, Layout8::SourceTriple(c, value), value, op) : 0;
  for (; i < count; ++i) d[i] = static_cast<uint8_t>(E::template Combine<Layout8>(c, value, d[i]));
  *dst = d + count;
}

BlendTriples8 BlendOf(const InkContext* c) { return BlendTriples8{c->sourceWeight, c->destinationWeight & 0xFF}; }

}  // namespace

void BlendRow8(InkContext* c, const uint8_t** src, uint8_t** dst, int count) {
  SourceRow8<EffectBlend>(c, src, dst, count, BlendOf(c));
}
// The MMX blend gives the plain blend's values (see BlendTriplesMmx).
void BlendRow8Mmx(InkContext* c, const uint8_t** src, uint8_t** dst, int count) {
  SourceRow8<EffectBlendMmx>(c, src, dst, count, BlendOf(c));
}
void BlendRowConstant8(InkContext* c, uint8_t** dst, int count) { ConstantRow8<EffectBlend>(c, dst, count, BlendOf(c)); }
void BlendRowConstant8Mmx(InkContext* c, uint8_t** dst, int count) {
  ConstantRow8<EffectBlendMmx>(c, dst, count, BlendOf(c));
}
void AddRow8(InkContext* c, const uint8_t** src, uint8_t** dst, int count) {
  SourceRow8<EffectAdd>(c, src, dst, count, AddTriples8{});
}
void SubRow8(InkContext* c, const uint8_t** src, uint8_t** dst, int count) {
  SourceRow8<EffectSub>(c, src, dst, count, SubTriples8{});
}
// A constant of 0 leaves the destination, as in the generic constant rows.
void AddRowConstant8(InkContext* c, uint8_t** dst, int count) {
  if (Layout8::Constant(c) == 0) return SkipRun<Layout8>(dst, count);
  ConstantRow8<EffectAdd>(c, dst, count, AddTriples8{});
}
void SubRowConstant8(InkContext* c, uint8_t** dst, int count) {
  if (Layout8::Constant(c) == 0) return SkipRun<Layout8>(dst, count);
  ConstantRow8<EffectSub>(c, dst, count, SubTriples8{});
}
void MonoRow8(InkContext* c, const uint8_t** src, uint8_t** dst, int count) {
  SourceRow8<EffectMono>(c, src, dst, count, GreyTriples8{});
}

}  // namespace ink
}  // namespace velm
