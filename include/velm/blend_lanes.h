// The blend ink's rule on the bytes of 128- and 256-bit vectors: per byte
// (s sw + d dw) >> 7, with sw + dw = 128. velmkit's ink rows and velmwipe's
// fade, which blends straight from its two pictures, both draw through it, so
// that the two give the same bytes.
#pragma once

#include <immintrin.h>

namespace velm {

// Sixteen bytes (four 32-bit pixels); all sixteen are blended, callers keep
// or replace the fourth byte of a pixel.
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

// Thirty-two bytes, on processors with AVX2.
__attribute__((target("avx2"), always_inline)) inline __m256i Blend8(__m256i s, __m256i d, __m256i sw, __m256i dw) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), sw),
                                                        _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), dw)),
                                       7);
  const __m256i hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), sw),
                                                        _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), dw)),
                                       7);
  return _mm256_packus_epi16(lo, hi);
}

}  // namespace velm
