// Vector rows of the 8-bit ink effects, whose pixels are palette indexes.
//
// The source and destination colours are looked up in the two palettes,
// combined per channel by the rules of the generic routines (ink_internal.h),
// and turned back into indexes through the destination palette's
// nearest-index cache. Two forms:
// - with 512-bit vectors and rows of at least 64 pixels, each palette's red,
//   green and blue are laid out once per row as 256-byte tables that byte
//   permutes read 64 indexes at a time; only the cache is gathered;
// - with 256-bit vectors, eight pixels a step, colours and cache gathered.
// A step in which a colour finds no answer in the cache yet goes pixel by
// pixel through the generic rule, whose search fills the cache byte as it
// would have alone; the later steps then find it. Without a cache, without
// 256-bit vectors and for the last pixels of a row, the generic rule does the
// work, so the values and the cache's contents are those of the generic
// routines.
#include <immintrin.h>

#include "core/processor_features.h"
#include "palette/cache_lanes.h"
#include "pixel/ink_internal.h"
#include "pixel/ink_vectors.h"

namespace velm {
namespace ink {

namespace {

// The red, green and blue of 64 pixels, a byte each, in pixel order.
struct Planes {
  __m512i r, g, b;
};

// Per byte (s sw + d dw) >> 7 of 64 channel bytes.
VELM_TARGET_512 __attribute__((always_inline)) inline __m512i BlendPlane(__m512i s, __m512i d, __m512i sw,
                                                                         __m512i dw) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i lo = _mm512_srli_epi16(
      _mm512_add_epi16(_mm512_mullo_epi16(_mm512_unpacklo_epi8(s, zero), sw),
                       _mm512_mullo_epi16(_mm512_unpacklo_epi8(d, zero), dw)),
      7);
  const __m512i hi = _mm512_srli_epi16(
      _mm512_add_epi16(_mm512_mullo_epi16(_mm512_unpackhi_epi8(s, zero), sw),
                       _mm512_mullo_epi16(_mm512_unpackhi_epi8(d, zero), dw)),
      7);
  return _mm512_packus_epi16(lo, hi);
}

// Channel rules on eight triples (red in the low byte); the grey does not read
// the destination.
struct BlendTriples8 {
  static constexpr bool kReadsDestination = true;
  uint32_t sw, dw;
  __attribute__((target("avx2"), always_inline)) __m256i operator()(__m256i s, __m256i d) const {
    return Blend8(s, d, _mm256_set1_epi16(static_cast<short>(sw)), _mm256_set1_epi16(static_cast<short>(dw)));
  }
  VELM_TARGET_512 __attribute__((always_inline)) Planes operator()(const Planes& s, const Planes& d) const {
    const __m512i vsw = _mm512_set1_epi16(static_cast<short>(sw)), vdw = _mm512_set1_epi16(static_cast<short>(dw));
    return {BlendPlane(s.r, d.r, vsw, vdw), BlendPlane(s.g, d.g, vsw, vdw), BlendPlane(s.b, d.b, vsw, vdw)};
  }
};
struct AddTriples8 {
  static constexpr bool kReadsDestination = true;
  __attribute__((target("avx2"), always_inline)) __m256i operator()(__m256i s, __m256i d) const {
    return _mm256_adds_epu8(s, d);
  }
  VELM_TARGET_512 __attribute__((always_inline)) Planes operator()(const Planes& s, const Planes& d) const {
    return {_mm512_adds_epu8(s.r, d.r), _mm512_adds_epu8(s.g, d.g), _mm512_adds_epu8(s.b, d.b)};
  }
};
struct SubTriples8 {
  static constexpr bool kReadsDestination = true;
  __attribute__((target("avx2"), always_inline)) __m256i operator()(__m256i s, __m256i d) const {
    return _mm256_subs_epu8(d, s);
  }
  VELM_TARGET_512 __attribute__((always_inline)) Planes operator()(const Planes& s, const Planes& d) const {
    return {_mm512_subs_epu8(d.r, s.r), _mm512_subs_epu8(d.g, s.g), _mm512_subs_epu8(d.b, s.b)};
  }
};
struct GreyTriples8 {
  static constexpr bool kReadsDestination = false;
  __attribute__((target("avx2"), always_inline)) __m256i operator()(__m256i s, __m256i) const {
    return GreyLanes(s, _mm256_set1_epi64x(0x0000000200090005));  // X, B, G, R per pixel
  }
  VELM_TARGET_512 __attribute__((always_inline)) Planes operator()(const Planes& s, const Planes&) const {
    const __m512i zero = _mm512_setzero_si512();
    auto grey = [&](__m512i r, __m512i g, __m512i b) VELM_TARGET_512 {
      return _mm512_srli_epi16(_mm512_add_epi16(_mm512_add_epi16(_mm512_mullo_epi16(r, _mm512_set1_epi16(5)),
                                                                 _mm512_mullo_epi16(g, _mm512_set1_epi16(9))),
                                                _mm512_slli_epi16(b, 1)),
                               4);
    };
    const __m512i lo = grey(_mm512_unpacklo_epi8(s.r, zero), _mm512_unpacklo_epi8(s.g, zero),
                            _mm512_unpacklo_epi8(s.b, zero));
    const __m512i hi = grey(_mm512_unpackhi_epi8(s.r, zero), _mm512_unpackhi_epi8(s.g, zero),
                            _mm512_unpackhi_epi8(s.b, zero));
    const __m512i g = _mm512_packus_epi16(lo, hi);
    return {g, g, g};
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
  const __m256i low24 = _mm256_set1_epi32(0xFFFFFF);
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
    const __m256i slot = CacheSlots8(cacheWords, t);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(slot, _mm256_setzero_si256()))) {
      for (int k = i; k < i + 8; ++k)
        d[k] = static_cast<uint8_t>(E::template Combine<Layout8>(c, kConstant ? value : s[k], d[k]));
      continue;
    }
    StoreEightIndexes(d + i, slot);
  }
  return i;
}

// A palette's 256 entries as three 256-byte channel tables, four vectors each.
struct ChannelTables {
  __m512i r[4], g[4], b[4];

  VELM_TARGET_512 void Fill(const void* entries) {
    const uint8_t* e = static_cast<const uint8_t*>(entries);
    for (int t = 0; t < 4; ++t) {
      __m128i r16[4], g16[4], b16[4];
      for (int k = 0; k < 4; ++k) {
        const __m512i v = _mm512_loadu_si512(e + 256 * t + 64 * k);  // sixteen entries: red, green, blue, flags
        r16[k] = _mm512_maskz_cvtepi32_epi8(0xFFFF, v);
        g16[k] = _mm512_maskz_cvtepi32_epi8(0xFFFF, _mm512_maskz_srli_epi32(0xFFFF, v, 8));
        b16[k] = _mm512_maskz_cvtepi32_epi8(0xFFFF, _mm512_maskz_srli_epi32(0xFFFF, v, 16));
      }
      r[t] = Join(r16);
      g[t] = Join(g16);
      b[t] = Join(b16);
    }
  }
  // Four 16-byte parts in order as one vector.
  VELM_TARGET_512 static __m512i Join(const __m128i* q) {
    const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(q[0]), q[1], 1);
    const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(q[2]), q[3], 1);
    return _mm512_maskz_inserti64x4(0xFF, _mm512_castsi256_si512(low), high, 1);
  }
  // The channels of 64 indexes: two two-source permutes per channel, chosen
  // by the index's top bit.
  VELM_TARGET_512 Planes Look(__m512i index) const {
    const __mmask64 high = _mm512_movepi8_mask(index);
    auto look = [&](const __m512i* t) VELM_TARGET_512 {
      return _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(t[0], index, t[1]),
                                    _mm512_permutex2var_epi8(t[2], index, t[3]));
    };
    return {look(r), look(g), look(b)};
  }
};

// The destination indexes of 64 colours through the cache; false when one of
// them has no answer there yet.
VELM_TARGET_512 bool Answers(const int* cacheWords, const Planes& t, __m512i* out) {
  __m128i parts[4];
  __mmask16 missing = 0;
  for (int h = 0; h < 2; ++h) {
    const __m512i r = _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xFF, t.r, h));
    const __m512i g = _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xFF, t.g, h));
    const __m512i b = _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xFF, t.b, h));
    const __m512i f8 = _mm512_set1_epi16(0xF8);
    // PaletteCacheKey of each colour.
    const __m512i key16 = _mm512_or_si512(
        _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(r, f8), 7), _mm512_slli_epi16(_mm512_and_si512(g, f8), 2)),
        _mm512_srli_epi16(b, 3));
    for (int q = 0; q < 2; ++q) {
      const __m512i key = _mm512_maskz_cvtepu16_epi32(0xFFFF, _mm512_maskz_extracti64x4_epi64(0xFF, key16, q));
      // The slot's byte taken from its aligned dword: nothing past the cache is read.
      const __m512i word = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF,
                                                       _mm512_maskz_srli_epi32(0xFFFF, key, 2), cacheWords, 4);
      const __m512i shift = _mm512_maskz_slli_epi32(0xFFFF, _mm512_and_si512(key, _mm512_set1_epi32(3)), 3);
      const __m512i slot = _mm512_and_si512(_mm512_maskz_srlv_epi32(0xFFFF, word, shift), _mm512_set1_epi32(0xFF));
      missing |= _mm512_cmpeq_epi32_mask(slot, _mm512_setzero_si512());
      parts[2 * h + q] = _mm512_maskz_cvtepi32_epi8(0xFFFF, slot);
    }
  }
  *out = ChannelTables::Join(parts);
  return missing == 0;
}

// The steps of 64 pixels of a row (see Wide8 for the arguments).
template <class E, bool kConstant, class Op>
VELM_TARGET_512 int Wide64(InkContext* c, const uint8_t* s, uint8_t* d, int count, uint32_t constantTriple,
                           uint32_t value, const Op& op) {
  ChannelTables source, destination;  // filled where the rule reads them
  if (!kConstant) source.Fill(c->sourcePaletteEntries);
  if (Op::kReadsDestination) destination.Fill(c->paletteEntries);
  const int* cacheWords = reinterpret_cast<const int*>(c->paletteCache);
  const Planes constant = {_mm512_set1_epi8(static_cast<char>(constantTriple)),
                           _mm512_set1_epi8(static_cast<char>(constantTriple >> 8)),
                           _mm512_set1_epi8(static_cast<char>(constantTriple >> 16))};
  int i = 0;
  for (; i + 64 <= count; i += 64) {
    const Planes st = kConstant ? constant : source.Look(_mm512_loadu_si512(s + i));
    const Planes dt = Op::kReadsDestination ? destination.Look(_mm512_loadu_si512(d + i)) : constant;
    __m512i indexes;
    if (Answers(cacheWords, op(st, dt), &indexes)) {
      _mm512_storeu_si512(d + i, indexes);
      continue;
    }
    for (int k = i; k < i + 64; ++k)
      d[k] = static_cast<uint8_t>(E::template Combine<Layout8>(c, kConstant ? value : s[k], d[k]));
  }
  return i;
}

inline bool Vectorised(const InkContext* c) { return c->paletteCache && WideVectors(); }

template <class E, class Op>
void SourceRow8(InkContext* c, const uint8_t** src, uint8_t** dst, int count, const Op& op) {
  const uint8_t* s = *src;
  uint8_t* d = *dst;
  int i = 0;
  if (Vectorised(c)) {
    if (count >= 64 && Vectors512()) i = Wide64<E, false>(c, s, d, count, 0, 0, op);
    i += Wide8<E, false>(c, s + i, d + i, count - i, 0, 0, op);
  }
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
  const uint32_t triple = Layout8::SourceTriple(c, value);
  int i = 0;
  if (Vectorised(c)) {
    if (count >= 64 && Vectors512()) i = Wide64<E, true>(c, nullptr, d, count, triple, value, op);
    i += Wide8<E, true>(c, nullptr, d + i, count - i, triple, value, op);
  }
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
void BlendRowConstant8(InkContext* c, uint8_t** dst, int count) {
  ConstantRow8<EffectBlend>(c, dst, count, BlendOf(c));
}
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
