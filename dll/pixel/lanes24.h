// Eight 24-bit pixels as the eight dwords of a 256-bit vector (fourth byte 0)
// and back, reading or writing exactly their 24 bytes.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace velm {
namespace pixel {

// Pixels 0-3 (bytes 0-11) go to the dwords of the low half, pixels 4-7 (bytes
// 12-23, read as bytes 8-23) to the high half.
__attribute__((target("avx2"), always_inline)) inline __m256i LoadEight24(const uint8_t* p) {
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                          4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
  return _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), spread);
}

// The three low bytes of each dword, packed into 24 bytes at p.
__attribute__((target("avx2"), always_inline)) inline void StoreEight24(uint8_t* p, __m256i v) {
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i packed =
      _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, pack), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm256_extracti128_si256(packed, 1));
}

}  // namespace pixel
}  // namespace velm
