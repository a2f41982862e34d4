// Channel arithmetic shared by the vector ink rows (ink_rgb.cpp, ink8.cpp):
// the same per-channel rules as the generic routines of ink_internal.h, on
// the bytes of 128- and 256-bit vectors.
#pragma once

#include <immintrin.h>

namespace velm {
namespace ink {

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

// Grey g = (w0 b0 + w1 b1 + w2 b2) >> 4 of the three low bytes b0-b2 of each
// dword, in those three bytes (fourth byte 0); `weights` holds w0, w1, w2, 0
// as the 16-bit lanes of each 64-bit lane.
__attribute__((target("avx2"), always_inline)) inline __m256i GreyLanes(__m256i v, __m256i weights) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi8(v, zero), weights);  // w0 b0 + w1 b1, w2 b2 per pixel
  __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi8(v, zero), weights);
  lo = _mm256_add_epi32(lo, _mm256_srli_epi64(lo, 32));
  hi = _mm256_add_epi32(hi, _mm256_srli_epi64(hi, 32));
  lo = _mm256_shuffle_epi32(lo, _MM_SHUFFLE(3, 3, 2, 0));
  hi = _mm256_shuffle_epi32(hi, _MM_SHUFFLE(3, 3, 2, 0));
  const __m256i g = _mm256_srli_epi32(_mm256_unpacklo_epi64(lo, hi), 4);
  return _mm256_or_si256(_mm256_or_si256(g, _mm256_slli_epi32(g, 8)), _mm256_slli_epi32(g, 16));
}

}  // namespace ink
}  // namespace velm
