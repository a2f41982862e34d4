// Channel arithmetic shared by the vector ink rows (ink_rgb.cpp, ink8.cpp):
// the same per-channel rules as the generic routines of ink_internal.h, on
// the bytes of 128- and 256-bit vectors. The blend's (Blend4, Blend8) is in
// velm/blend_lanes.h, which velmwipe's fade draws through too.
#pragma once

#include <immintrin.h>

#include "velm/blend_lanes.h"

namespace velm {
namespace ink {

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
