// The nearest-index cache read eight colours at a time with 256-bit vectors,
// for the routines that map rows of colours to palette indexes.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace velm {

// The cache bytes of eight COLORREFs (red in the low byte of each dword) at
// their PaletteCacheKey (velm/palette.h), lane by lane; 0 where not filled yet.
// Each byte is taken from its aligned dword, so no byte past the cache is read.
__attribute__((target("avx2"), always_inline)) inline __m256i CacheSlots8(const int* cacheWords, __m256i colours) {
  const __m256i key = _mm256_or_si256(
      _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(colours, _mm256_set1_epi32(0xF8)), 7),
                      _mm256_and_si256(_mm256_srli_epi32(colours, 6), _mm256_set1_epi32(0x3E0))),
      _mm256_and_si256(_mm256_srli_epi32(colours, 19), _mm256_set1_epi32(0x1F)));
  const __m256i word = _mm256_i32gather_epi32(cacheWords, _mm256_srli_epi32(key, 2), 4);
  return _mm256_and_si256(
      _mm256_srlv_epi32(word, _mm256_slli_epi32(_mm256_and_si256(key, _mm256_set1_epi32(3)), 3)),
      _mm256_set1_epi32(0xFF));
}

// Eight indexes (0-255, one per dword) stored as eight bytes at p.
__attribute__((target("avx2"), always_inline)) inline void StoreEightIndexes(uint8_t* p, __m256i indexes) {
  const __m256i words = _mm256_packus_epi32(indexes, indexes);
  const __m256i bytes = _mm256_packus_epi16(words, words);
  const uint32_t lo = static_cast<uint32_t>(_mm256_cvtsi256_si32(bytes));
  const uint32_t hi = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1)));
  std::memcpy(p, &lo, 4);
  std::memcpy(p + 4, &hi, 4);
}

}  // namespace velm
