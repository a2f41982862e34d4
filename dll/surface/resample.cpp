// The resampling filter: weighted averages of the source pixels, one axis per
// pass (16.16 fixed-point weights from the filter's plan, applied with
// vector taps over rows converted once), its transparency-aware form, the
// vertical pass over a cache of filtered rows, and the public resampling
// entries.
#include "surface/resample.h"

#include <immintrin.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>

#include "core/low_bits.h"
#include "core/processor_features.h"
#include "surface/blit_internal.h"
#include "surface/resample_plan.h"
#include "velm/memory.h"
#include "velm/palette.h"

using velm::blit::SurfaceLock;

namespace velm::resample {
namespace {

// ---- Channel sums ----

// Colours in the passes are native 24-bit values, 0x00RRGGBB (blue in the
// low byte); a byte plane's values are greys, the byte in all three.

// One output pixel by the plain rule: per channel (0x8000 + sum of weight x
// channel) >> 16, capped at 255. `pairs` holds each source pixel as four
// channel pairs (see ExpandPairs), `split` the split weights.
// A pixel's channel pairs: 16-bit lanes (b, b << 7, g, g << 7, r, r << 7, 0, 0).
struct ChannelPairs {
  int16_t lanes[8];
};

inline __m128i LoadPairs(const ChannelPairs* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The colour of channel sums (0x8000 already added) in 32-bit lanes.
inline uint32_t PackedChannels(__m128i acc) {
  acc = _mm_srli_epi32(acc, 16);
  acc = _mm_packs_epi32(acc, acc);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(acc, acc))) & 0xFFFFFF;
}

inline uint32_t PlainTaps(const ChannelPairs* pairs, const int32_t* split, int n) {
  __m128i acc = _mm_set1_epi32(0x8000);
  for (int k = 0; k < n; ++k) acc = _mm_add_epi32(acc, _mm_madd_epi16(LoadPairs(pairs + k), _mm_set1_epi32(split[k])));
  return PackedChannels(acc);
}

// Each colour of a row as four channel pairs (c, c << 7), one vector a pixel.
inline __m128i PairsOf(uint32_t colour) {
  const __m128i c = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(colour)), _mm_setzero_si128());
  return _mm_unpacklo_epi16(c, _mm_slli_epi16(c, 7));
}

void ExpandPairs(const uint32_t* colours, int n, ChannelPairs* pairs) {
  const __m128i zero = _mm_setzero_si128();
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colours + i));
    const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
    const __m128i lo7 = _mm_slli_epi16(lo, 7), hi7 = _mm_slli_epi16(hi, 7);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs + i), _mm_unpacklo_epi16(lo, lo7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs + i + 1), _mm_unpackhi_epi16(lo, lo7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs + i + 2), _mm_unpacklo_epi16(hi, hi7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs + i + 3), _mm_unpackhi_epi16(hi, hi7));
  }
  for (; i < n; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs + i), PairsOf(colours[i]));
}

// Sums of one output pixel with transparent taps: transparent taps add their
// weight to the transparent sum and nothing to the channels.
struct TransparentSums {
  uint32_t channel[3] = {0, 0, 0};
  uint32_t opaque = 0;
  uint32_t transparent = 0;
  bool any = false;  // a transparent tap, whatever its weight

  void Add(int32_t weight, uint32_t colour, bool isTransparent) {
    const uint32_t w = static_cast<uint32_t>(weight);
    if (isTransparent) {
      transparent += w;
      any = true;
      return;
    }
    opaque += w;
    channel[0] += w * (colour & 0xFF);
    channel[1] += w * ((colour >> 8) & 0xFF);
    channel[2] += w * ((colour >> 16) & 0xFF);
  }

  // Without a transparent tap the plain rule. Mostly transparent (or nothing
  // opaque to divide by) gives the key; else each channel (0x8000 + opaque
  // channel sum) / opaque sum, capped at 255.
  uint32_t Result(uint32_t key) const {
    uint32_t out = 0;
    if (!any) {
      for (int c = 0; c < 3; ++c) {
        const uint32_t v = 0x8000 + channel[c];
        out |= ((v > 0xFF0000 ? 0xFF0000 : v) >> 16) << (8 * c);
      }
      return out;
    }
    if (transparent > opaque || opaque == 0) return key;
    for (int c = 0; c < 3; ++c) {
      uint32_t v = (0x8000 + channel[c]) / opaque;
      if (v > 255) v = 255;
      out |= v << (8 * c);
    }
    return out;
  }
};

// n output colours of one row of the vertical pass by the plain rule: out[i]
// from the taps rows[k][i] with the split weights. Four pixels at a time.
// `offset` is added to every row's index (out is already at it).
void PlainColumnTaps(const uint32_t* const* rows, const int32_t* split, int taps, int n, uint32_t* out,
                     int offset = 0) {
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi32(0x8000);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i a0 = half, a1 = half, a2 = half, a3 = half;
    for (int k = 0; k < taps; ++k) {
      const __m128i w = _mm_set1_epi32(split[k]);
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + offset + i));
      const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
      const __m128i lo7 = _mm_slli_epi16(lo, 7), hi7 = _mm_slli_epi16(hi, 7);
      a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi16(lo, lo7), w));
      a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi16(lo, lo7), w));
      a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi16(hi, hi7), w));
      a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi16(hi, hi7), w));
    }
    const __m128i p01 = _mm_packs_epi32(_mm_srli_epi32(a0, 16), _mm_srli_epi32(a1, 16));
    const __m128i p23 = _mm_packs_epi32(_mm_srli_epi32(a2, 16), _mm_srli_epi32(a3, 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(p01, p23));
  }
  for (; i < n; ++i) {
    __m128i acc = half;
    for (int k = 0; k < taps; ++k) acc = _mm_add_epi32(acc, _mm_madd_epi16(PairsOf(rows[k][offset + i]), _mm_set1_epi32(split[k])));
    acc = _mm_srli_epi32(acc, 16);
    acc = _mm_packs_epi32(acc, acc);
    // (out may be the bytes of a 24-bit row, not aligned to 4.)
    const uint32_t v = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(acc, acc)));
    std::memcpy(out + i, &v, sizeof v);
  }
}

// The channel values of sums split into high and low parts.
__attribute__((target("avx2"), always_inline)) inline __m256i SplitSum(__m256i high, __m256i low, __m256i half) {
  return _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(high, 7), low), half), 16);
}

// PlainColumnTaps with 256-bit vectors, eight pixels at a time, two taps at once:
// the bytes of the two rows interleaved and widened give each channel as the
// pair (row a, row b), applied as the weights' high parts (w >> 7) and low
// parts (w & 127) with one multiply-add each; (high << 7) + low is the exact
// sum. An odd last tap goes with itself at weight 0. The widened lanes hold
// pixels (0, 4), (1, 5), (2, 6), (3, 7), which the packs put back in order.
__attribute__((target("avx2"))) void PlainColumnTapsWide(const uint32_t* const* rows, const int32_t* split, int taps,
                                                         int n, uint32_t* out) {
  const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi32(0x8000);
  // Up to eight pairs of taps; longer entries take the 128-bit form.
  constexpr int kPairs = 8;
  if (taps > 2 * kPairs) {
    PlainColumnTaps(rows, split, taps, n, out);
    return;
  }
  const int pairs = (taps + 1) / 2;
  int32_t highs[kPairs], lows[kPairs];
  const uint32_t* second[kPairs];
  for (int p = 0; p < pairs; ++p) {
    // split[k] is (w & 127) | (w >> 7) << 16.
    const int k = 2 * p;
    const int32_t a = split[k], b = k + 1 < taps ? split[k + 1] : 0;
    highs[p] = (a >> 16) | (b & ~0xFFFF);
    lows[p] = (a & 0xFFFF) | (b << 16);
    second[p] = k + 1 < taps ? rows[k + 1] : rows[k];
  }
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i h0 = zero, h1 = zero, h2 = zero, h3 = zero, l0 = zero, l1 = zero, l2 = zero, l3 = zero;
    for (int p = 0; p < pairs; ++p) {
      const __m256i high = _mm256_set1_epi32(highs[p]), low = _mm256_set1_epi32(lows[p]);
      const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * p] + i));
      const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second[p] + i));
      const __m256i lo = _mm256_unpacklo_epi8(va, vb), hi = _mm256_unpackhi_epi8(va, vb);
      const __m256i p0 = _mm256_unpacklo_epi8(lo, zero), p1 = _mm256_unpackhi_epi8(lo, zero);
      const __m256i p2 = _mm256_unpacklo_epi8(hi, zero), p3 = _mm256_unpackhi_epi8(hi, zero);
      h0 = _mm256_add_epi32(h0, _mm256_madd_epi16(p0, high));
      l0 = _mm256_add_epi32(l0, _mm256_madd_epi16(p0, low));
      h1 = _mm256_add_epi32(h1, _mm256_madd_epi16(p1, high));
      l1 = _mm256_add_epi32(l1, _mm256_madd_epi16(p1, low));
      h2 = _mm256_add_epi32(h2, _mm256_madd_epi16(p2, high));
      l2 = _mm256_add_epi32(l2, _mm256_madd_epi16(p2, low));
      h3 = _mm256_add_epi32(h3, _mm256_madd_epi16(p3, high));
      l3 = _mm256_add_epi32(l3, _mm256_madd_epi16(p3, low));
    }
    const __m256i p01 = _mm256_packs_epi32(SplitSum(h0, l0, half), SplitSum(h1, l1, half));
    const __m256i p23 = _mm256_packs_epi32(SplitSum(h2, l2, half), SplitSum(h3, l3, half));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(p01, p23));
  }
  if (i < n) PlainColumnTaps(rows, split, taps, n - i, out + i, i);
}

// The rounded channels of T in 16-bit lanes.
__attribute__((target("avx2"), always_inline)) inline __m256i FactoredRound(__m256i t, __m256i factor) {
  return _mm256_add_epi16(_mm256_mulhi_epu16(t, factor), _mm256_srli_epi16(_mm256_mullo_epi16(t, factor), 15));
}

// PlainColumnTaps by factored weights, eight pixels a step; returns the
// pixels done. The bytes of two rows are interleaved and one multiply-add
// takes both rows' share of T (a lone last row goes with zeros).
__attribute__((target("avx2"))) int FactoredColumnTapsWide(const uint32_t* const* rows, const FactoredWeights& f,
                                                           int n, uint32_t* out) {
  const __m256i zero = _mm256_setzero_si256(), g = _mm256_set1_epi16(static_cast<int16_t>(f.factor));
  const __m256i m[2] = {_mm256_set1_epi16(f.first), _mm256_set1_epi16(f.second)};
  const int pairs = (f.taps + 1) / 2;
  int i = 0;
  if (f.thirdIsOne()) {
    for (; i + 8 <= n; i += 8) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[0] + i));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[1] + i));
      const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2] + i));
      const __m256i lo = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), m[0]),
                                          _mm256_unpacklo_epi8(c, zero));
      const __m256i hi = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), m[0]),
                                          _mm256_unpackhi_epi8(c, zero));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                          _mm256_packus_epi16(FactoredRound(lo, g), FactoredRound(hi, g)));
    }
    return i;
  }
  for (; i + 8 <= n; i += 8) {
    __m256i lo = zero, hi = zero;
    for (int p = 0; p < pairs; ++p) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * p] + i));
      const __m256i b =
          2 * p + 1 < f.taps ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * p + 1] + i)) : zero;
      lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), m[p]));
      hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), m[p]));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_packus_epi16(FactoredRound(lo, g), FactoredRound(hi, g)));
  }
  return i;
}

// Calls step(i, masked) for `count` (at least 8) outputs, eight a step:
// unmasked while the step's `reach` colours from colour 2i lie within the
// `readable` ones, masked after; a count that is not a multiple of 8 ends
// with a step over the last eight outputs, which gives the outputs it
// repeats again.
template <typename Step>
__attribute__((always_inline)) inline void StepsOfEight(int count, int readable, int reach, Step step) {
  int i = 0;
  for (; i + 8 <= count && 2 * i + reach <= readable; i += 8) step(i, false);
  while (i < count) {
    const int at = i + 8 <= count ? i : count - 8;
    step(at, true);
    i = at + 8;
  }
}

// `count` (at least 8) outputs of a row whose taps are the same factored
// weights at a source step of 2: output i's taps start at colours[2i], and
// `readable` colours from there may be read. A byte shuffle puts each channel
// of two neighbouring colours side by side, and one multiply-add of bytes
// gives two taps' share of T for two outputs per 128-bit half. Eight outputs
// a step read colours[2i] to colours[2i + 17] (to 2i + 15 with two taps);
// the steps at the row's end load only colours before `readable` (the others,
// which only taps of weight 0 would take, come out 0). Fourth bytes come out
// 0.
__attribute__((target("avx2"))) void FactoredTapsStepTwo(const uint32_t* colours, int readable,
                                                         const FactoredWeights& f, int count, uint32_t* out) {
  const __m256i sideBySide = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,  //
                                              0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i m01 = _mm256_set1_epi16(f.first), m23 = _mm256_set1_epi16(f.second);
  const __m256i g = _mm256_set1_epi16(static_cast<int16_t>(f.factor));
  // Tap 2 with multiplier 1: the channels of each pair's first colour as
  // words.
  const __m256i widenFirst = _mm256_setr_epi8(0, -1, 1, -1, 2, -1, -1, -1, 8, -1, 9, -1, 10, -1, -1, -1,  //
                                              0, -1, 1, -1, 2, -1, -1, -1, 8, -1, 9, -1, 10, -1, -1, -1);
  const __m256i colour = _mm256_set1_epi32(0xFFFFFF);
  const bool four = f.taps > 2, one = f.thirdIsOne();
  const int reach = four ? 18 : 16;
  // Eight colours from q, of which `inside` may be read.
  auto load = [&](const uint32_t* q, int inside, bool masked) __attribute__((target("avx2"))) {
    if (!masked) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    return _mm256_maskload_epi32(reinterpret_cast<const int*>(q), _mm256_cmpgt_epi32(_mm256_set1_epi32(inside), lanes));
  };
  // T of outputs 0, 1 | 2, 3 from the colours at q (a 128-bit half holds
  // two outputs' taps 0 and 1, and with q + 2 their taps 2 and 3), then the
  // rounded channels.
  auto rounded = [&](const uint32_t* q, int inside, bool masked) __attribute__((target("avx2"))) {
    __m256i t = _mm256_maddubs_epi16(_mm256_shuffle_epi8(load(q, inside, masked), sideBySide), m01);
    if (one)
      t = _mm256_add_epi16(t, _mm256_shuffle_epi8(load(q + 2, inside - 2, masked), widenFirst));
    else if (four)
      t = _mm256_add_epi16(t,
                           _mm256_maddubs_epi16(_mm256_shuffle_epi8(load(q + 2, inside - 2, masked), sideBySide), m23));
    return FactoredRound(t, g);
  };
  auto step = [&](int i, bool masked) __attribute__((target("avx2"))) {
    const uint32_t* q = colours + 2 * i;
    const int inside = readable - 2 * i;
    // Outputs 0, 1, 4, 5 | 2, 3, 6, 7, put in order.
    const __m256i bytes = _mm256_packus_epi16(rounded(q, inside, masked), rounded(q + 8, inside - 8, masked));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_and_si256(_mm256_permute4x64_epi64(bytes, 0xD8), colour));
  };
  StepsOfEight(count, readable, reach, step);
}

// FactoredTapsStepTwo over a 24-bit row read in place (`readable` pixels
// from `row`), with AVX-512 byte permutes: one permute takes the channels of
// eight pixels side by side in pairs straight from their three bytes, where
// 32-bit pixels needed a byte shuffle, so the row needs no converting. Loads
// that would pass the row's end load its bytes only. `kBytes`: the outputs
// are written as the bytes of a 24-bit row (`out` a byte address), else as
// colours.
template <bool kBytes>
VELM_TARGET_512 void FactoredTapsStepTwo24(
    const uint8_t* row, int readable, const FactoredWeights& f, int count, void* out) {
  // Pixel k's channel c is byte 3k + c; the fourth bytes of the pairs are
  // zeroed by the mask.
  const __m256i sideBySide = _mm256_setr_epi8(0, 3, 1, 4, 2, 5, 0, 0, 6, 9, 7, 10, 8, 11, 0, 0,  //
                                              12, 15, 13, 16, 14, 17, 0, 0, 18, 21, 19, 22, 20, 23, 0, 0);
  const __mmask32 channels = 0x3F3F3F3F;
  // Tap 2 with multiplier 1: the channels of each pair's first pixel as words.
  const __m256i widenFirst = _mm256_setr_epi8(0, 0, 1, 0, 2, 0, 0, 0, 6, 0, 7, 0, 8, 0, 0, 0,  //
                                              12, 0, 13, 0, 14, 0, 0, 0, 18, 0, 19, 0, 20, 0, 0, 0);
  const __mmask32 firstChannels = 0x15151515;
  const __m256i m01 = _mm256_set1_epi16(f.first), m23 = _mm256_set1_epi16(f.second);
  const __m256i g = _mm256_set1_epi16(static_cast<int16_t>(f.factor));
  const bool four = f.taps > 2, one = f.thirdIsOne();
  // A 32-byte load from the last one (at pixel 2i + 10, or 2i + 8) takes
  // eleven pixels.
  const int reach = (four ? 10 : 8) + 11;
  // Eight pixels from pixel q, of which `inside` may be read.
  auto pixels = [&](int q, int inside, bool masked) VELM_TARGET_512 {
    const uint8_t* p = row + 3 * q;
    return !masked ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))
                   : _mm256_maskz_loadu_epi8(inside >= 11 ? ~0u : inside <= 0 ? 0u : (1u << (3 * inside)) - 1, p);
  };
  auto rounded = [&](int q, int inside, bool masked) VELM_TARGET_512 {
    __m256i t = _mm256_maddubs_epi16(_mm256_maskz_permutexvar_epi8(channels, sideBySide, pixels(q, inside, masked)), m01);
    if (one)
      t = _mm256_add_epi16(t, _mm256_maskz_permutexvar_epi8(firstChannels, widenFirst, pixels(q + 2, inside - 2, masked)));
    else if (four)
      t = _mm256_add_epi16(
          t, _mm256_maddubs_epi16(_mm256_maskz_permutexvar_epi8(channels, sideBySide, pixels(q + 2, inside - 2, masked)),
                                  m23));
    return FactoredRound(t, g);
  };
  // Outputs 0, 1, 4, 5 | 2, 3, 6, 7 after the pack: as colours in order, or
  // as their first three bytes in order.
  const __m256i threeBytes = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 16, 17, 18, 20, 21, 22, 8, 9, 10, 12, 13, 14, 24, 25,
                                              26, 28, 29, 30, 0, 0, 0, 0, 0, 0, 0, 0);
  auto step = [&](int i, bool masked) VELM_TARGET_512 {
    const int inside = readable - 2 * i;
    const __m256i bytes =
        _mm256_packus_epi16(rounded(2 * i, inside, masked), rounded(2 * i + 8, inside - 8, masked));
    if (kBytes)
      _mm256_mask_storeu_epi8(static_cast<uint8_t*>(out) + 3 * i, 0xFFFFFF,
                              _mm256_maskz_permutexvar_epi8(0xFFFFFF, threeBytes, bytes));
    else
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(static_cast<uint32_t*>(out) + i),
                          _mm256_permute4x64_epi64(bytes, 0xD8));
  };
  StepsOfEight(count, readable, reach, step);
}

// Four colours from p, of which only `readable` (possibly none) may be read:
// the others come out 0 (a masked load touches no memory past them).
__attribute__((target("avx2"), always_inline)) inline __m128i LoadInside(const uint32_t* p, int readable) {
  const __m128i mask = _mm_cmpgt_epi32(_mm_set1_epi32(readable), _mm_setr_epi32(0, 1, 2, 3));
  return _mm_maskload_epi32(reinterpret_cast<const int*>(p), mask);
}

// The sums of one pair of outputs, output j in the low half and j + 1 in the
// high half, shifted down to the channel values (fourth lanes 0). With at most
// four taps the group loop is gone. `kInside`: the colours end at `readable`
// (at most four taps), and the loads stop there.
template <TapCount kTaps, bool kInside = false>
__attribute__((target("avx2"), always_inline)) inline __m256i PairSums(const uint32_t* colours, const PairTaps& t,
                                                                      const __m256i* w, int readable = 0) {
  const __m256i firstTwo = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, -1, -1, -1, -1,  //
                                            0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, -1, -1, -1, -1);
  const __m256i lastTwo = _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, -1, -1, -1, -1,  //
                                           8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, -1, -1, -1, -1);
  const uint32_t* a = colours + t.firstA;
  const uint32_t* b = colours + t.firstB;
  __m256i high = _mm256_setzero_si256(), low = _mm256_setzero_si256();
  const int groups = kTaps != kManyTaps ? 1 : t.groups;
  for (int g = 0; g < groups; ++g, w += kGroupVectors) {
    const __m256i v =
        kInside ? _mm256_inserti128_si256(_mm256_castsi128_si256(LoadInside(a, readable - t.firstA)),
                                          LoadInside(b, readable - t.firstB), 1)
                : _mm256_inserti128_si256(
                      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + kGroupTaps * g))),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + kGroupTaps * g)), 1);
    const __m256i x = _mm256_shuffle_epi8(v, firstTwo);
    if (kTaps == kTwoTaps) {
      high = _mm256_madd_epi16(x, _mm256_loadu_si256(w));
      low = _mm256_madd_epi16(x, _mm256_loadu_si256(w + 1));
      break;
    }
    const __m256i y = _mm256_shuffle_epi8(v, lastTwo);
    high = _mm256_add_epi32(high, _mm256_add_epi32(_mm256_madd_epi16(x, _mm256_loadu_si256(w)),
                                                   _mm256_madd_epi16(y, _mm256_loadu_si256(w + 2))));
    low = _mm256_add_epi32(low, _mm256_add_epi32(_mm256_madd_epi16(x, _mm256_loadu_si256(w + 1)),
                                                 _mm256_madd_epi16(y, _mm256_loadu_si256(w + 3))));
  }
  const __m256i sum = _mm256_add_epi32(_mm256_slli_epi32(high, 7), low);
  return _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(0x8000)), 16);
}

// Two outputs per 256-bit vector, two such pairs per step, stored together.
// `colours` is padded past the row so that every group reads memory of its
// own. Output pixels' fourth bytes come out 0.
template <TapCount kTaps>
// Outputs `from` (even) to `columns`.
__attribute__((target("avx2"))) void PlainTapsWide(const uint32_t* colours, const PairTaps* pairTaps,
                                                   const __m256i* laidOut, int groups, int from, int columns,
                                                   uint32_t* out) {
  const size_t stride = static_cast<size_t>(groups) * kGroupVectors;
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  int j = from;
  for (; j + 4 <= columns; j += 4) {
    const int p = j / 2;
    const __m256i words = _mm256_packs_epi32(PairSums<kTaps>(colours, pairTaps[p], laidOut + p * stride),
                                             PairSums<kTaps>(colours, pairTaps[p + 1], laidOut + (p + 1) * stride));
    // Dwords j, j + 2 in the low half, j + 1, j + 3 in the high half.
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm256_castsi256_si128(bytes));
  }
  for (; j < columns; j += 2) {
    const int p = j / 2;
    const __m256i words = _mm256_packs_epi32(PairSums<kTaps>(colours, pairTaps[p], laidOut + p * stride),
                                             _mm256_setzero_si256());
    const __m256i bytes = _mm256_packus_epi16(words, words);
    out[j] = static_cast<uint32_t>(_mm256_cvtsi256_si32(bytes));
    if (j + 1 < columns) out[j + 1] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1)));
  }
}

// PlainTapsWide for the last outputs of a row that ends at `readable`, their
// groups loaded up to the row's end only (at most four taps an entry).
template <TapCount kTaps>
__attribute__((target("avx2"))) void PlainTapsInside(const uint32_t* colours, int readable, const PairTaps* pairTaps,
                                                     const __m256i* laidOut, int groups, int from, int columns,
                                                     uint32_t* out) {
  static_assert(kTaps != kManyTaps, "one group of taps");
  const size_t stride = static_cast<size_t>(groups) * kGroupVectors;
  for (int j = from; j < columns; j += 2) {
    const int p = j / 2;
    const __m256i words = _mm256_packs_epi32(
        PairSums<kTaps, true>(colours, pairTaps[p], laidOut + p * stride, readable), _mm256_setzero_si256());
    const __m256i bytes = _mm256_packus_epi16(words, words);
    out[j] = static_cast<uint32_t>(_mm256_cvtsi256_si32(bytes));
    if (j + 1 < columns) out[j + 1] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1)));
  }
}

// A 24-bit row (`readable` bytes from `row` may be read) filtered into
// `outBytes` bytes at `out` (at least the 3 x dw bytes of the outputs; those
// past them come out 0).
VELM_TARGET_512 void FilterBytes24(const uint8_t* row, int readable, const ByteTaps24& t, uint8_t* out,
                                   int outBytes) {
  const __m512i half = _mm512_set1_epi32(0x8000);
  const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __mmask64 wordLows = 0x5555555555555555ull;
  const uint8_t* v = t.vectors;
  for (int b = 0; b < t.blocks; ++b) {
    const uint8_t* window = row + t.starts[b];
    const int inside = readable - t.starts[b];
    __m512i low, high;
    if (inside >= 128) {
      low = _mm512_loadu_si512(window);
      high = _mm512_loadu_si512(window + 64);
    } else {
      // Loads that stop at the row's end.
      low = _mm512_maskz_loadu_epi8(velm::LowBits(inside), window);
      high = _mm512_maskz_loadu_epi8(inside > 64 ? velm::LowBits(inside - 64) : 0, window + 64);
    }
    __m512i sums[4];
    for (int q = 0; q < 4; ++q) {
      __m512i h = _mm512_setzero_si512(), l = _mm512_setzero_si512();
      for (int p = 0; p < t.pairs; ++p, v += 3 * kByteTapVector) {
        const __m512i x = _mm512_maskz_permutex2var_epi8(wordLows, low, _mm512_loadu_si512(v), high);
        h = _mm512_add_epi32(h, _mm512_madd_epi16(x, _mm512_loadu_si512(v + kByteTapVector)));
        l = _mm512_add_epi32(l, _mm512_madd_epi16(x, _mm512_loadu_si512(v + 2 * kByteTapVector)));
      }
      // (The zero-masked forms: the plain ones trip a false warning of the
      // 32-bit compiler.)
      sums[q] = _mm512_maskz_srli_epi32(
          0xFFFF, _mm512_add_epi32(_mm512_add_epi32(_mm512_maskz_slli_epi32(0xFFFF, h, 7), l), half), 16);
    }
    // Packed per 128-bit lane, then each quarter's dwords put back in order.
    const __m512i bytes = _mm512_maskz_permutexvar_epi32(
        0xFFFF, order,
        _mm512_packus_epi16(_mm512_packus_epi32(sums[0], sums[1]), _mm512_packus_epi32(sums[2], sums[3])));
    const int left = outBytes - 64 * b;
    if (left >= 64)
      _mm512_storeu_si512(out + 64 * b, bytes);
    else
      _mm512_mask_storeu_epi8(out + 64 * b, velm::LowBits(left), bytes);
  }
}

// The horizontal filter of one source rectangle: a source row becomes dw
// colours. Each row is read once (and without wide vectors its pixels
// expanded once for the vector taps); output pixels with transparent taps are then redone by the
// transparency rule.
struct RowFilter : FilterLayout {
  const Plane* source = nullptr;
  int sx = 0, sw = 0, dw = 0;
  bool transparency = false;
  uint32_t key = 0;  // native
  // The plan whose values the filter holds (see FilterLayout).
  FilterPlan* plan = nullptr;
  // 32-bit sources without transparency are filtered from the rows
  // themselves (the taps ignore the fourth bytes): the first outputs, whose
  // groups read only pixels of the source row, with whole loads, the few
  // others with loads that stop at the row's end (a copy of the row's end,
  // written by narrower stores than the groups' loads, would stall every
  // row).
  bool direct = false;
  int directColumns = 0;
  // 24-bit sources without transparency, with AVX-512: the run of factored
  // outputs reads the row in place, and only the pixels of the outputs
  // before and after it are converted.
  bool direct24 = false;
  int usesByteTaps = -1;  // rows filtered by the byte taps: -1 not yet known, else 0 or 1
  int edgeColumns = -1, head = 0, tail = 0;  // the pixels converted: before head and from tail
  WorkBlock<uint32_t> in;
  WorkBlock<ChannelPairs> pairs;
  WorkBlock<uint8_t> transparent;
  WorkBlock<int32_t> before;  // transparent pixels before each index

  ~RowFilter() { KeepPlan(plan); }
  bool Prepare(const Plane* from, int x, int sourceWidth, int destinationWidth, bool withTransparency,
               uint32_t keyNative) {
    source = from;
    sx = x;
    sw = sourceWidth;
    dw = destinationWidth;
    transparency = withTransparency;
    key = keyNative;
    const bool vectors = velm::WideVectors();
    plan = TakePlan(dw, sw, vectors);
    if (!plan) plan = MakePlan(dw, sw, vectors);
    if (!plan) return false;
    static_cast<FilterLayout&>(*this) = *plan;
    if (transparency &&
        (!transparent.Allocate(static_cast<size_t>(sw)) || !before.Allocate(static_cast<size_t>(sw) + 1)))
      return false;
    if (!wide) return in.Allocate(static_cast<size_t>(sw)) && pairs.Allocate(static_cast<size_t>(sw));
    if (!transparency && from->surface && from->surface->depthRow == PXD_32) {
      // Groups read kGroupTaps pixels each from an output's first tap on.
      const int64_t readable = static_cast<int64_t>(from->surface->width) - sx;
      const int64_t span = static_cast<int64_t>(kGroupTaps) * (taps == kManyTaps ? groups : 1);
      const int pairCount = static_cast<int>((dw + 1) / 2);
      int p = 0;
      while (p < pairCount && pairTaps[p].firstA + span <= readable && pairTaps[p].firstB + span <= readable) ++p;
      directColumns = 2 * p < dw ? 2 * p : dw;
      direct = true;
      return true;
    }
    direct24 = !transparency && from->surface && from->surface->depthRow == PXD_24 && velm::Vectors512() &&
               steadyEnd - steadyBegin >= 8;
    // Rows read into `in`, with padding past the row for the groups' taps
    // that weigh 0; the colours read there stay 0.
    const size_t padded = static_cast<size_t>(sw) + kGroupTaps * groups + kGroupTaps;
    if (!in.Allocate(padded)) return false;
    std::memset(in.p + sw, 0, sizeof(uint32_t) * (padded - static_cast<size_t>(sw)));
    return true;
  }
  // Outputs `from` (even) to `columns` from colours of which `readable` may
  // be read; the groups of the outputs before `whole` (even) are read whole.
  void Taps(const uint32_t* colours, int readable, int whole, int from, int columns, uint32_t* out) const {
    if (steadyEnd > steadyBegin) {
      const int begin = from > steadyBegin ? from + (from & 1) : steadyBegin;
      const int stop = columns < steadyEnd ? columns : steadyEnd;
      const int origin = steadyOrigin + 2 * begin;
      if (stop - begin >= 8) {
        if (begin > from) Groups(colours, readable, whole, from, begin, out);
        FactoredTapsStepTwo(colours + origin, readable - origin, steady, stop - begin, out + begin);
        from = stop - (stop & 1);
      }
    }
    if (from < columns) Groups(colours, readable, whole, from, columns, out);
  }
  // Outputs `from` (even) to `columns` by their groups of taps.
  void Groups(const uint32_t* colours, int readable, int whole, int from, int columns, uint32_t* out) const {
    const int split = whole < from ? from : whole < columns ? whole : columns;
    const auto weights = reinterpret_cast<const __m256i*>(laidOut);
    if (taps == kTwoTaps) {
      PlainTapsWide<kTwoTaps>(colours, pairTaps, weights, groups, from, split, out);
      PlainTapsInside<kTwoTaps>(colours, readable, pairTaps, weights, groups, split, columns, out);
    } else if (taps == kFourTaps) {
      PlainTapsWide<kFourTaps>(colours, pairTaps, weights, groups, from, split, out);
      PlainTapsInside<kFourTaps>(colours, readable, pairTaps, weights, groups, split, columns, out);
    } else {
      PlainTapsWide<kManyTaps>(colours, pairTaps, weights, groups, from, split, out);
      // One by one, from the colours themselves.
      for (int j = split; j < columns; ++j) {
        const ResampleEntry& e = table->entries[j];
        const int32_t* w = SplitWeights(table, j);
        __m128i acc = _mm_set1_epi32(0x8000);
        for (int k = e.first; k <= e.last; ++k)
          acc = _mm_add_epi32(acc, _mm_madd_epi16(PairsOf(colours[k] & 0xFFFFFF), _mm_set1_epi32(w[k - e.first])));
        out[j] = PackedChannels(acc);
      }
    }
  }
  // Filter of a 24-bit row with its factored run read in place; false when
  // the run is too short for the first `columns` outputs.
  bool FilterInPlace24(int y, int columns, uint32_t* out) {
    const int begin = steadyBegin, stop = columns < steadyEnd ? columns : steadyEnd;
    if (stop - begin < 8) return false;
    const int resume = stop - (stop & 1);
    if (columns != edgeColumns) {
      // The pixels that the outputs before and after the run take.
      edgeColumns = columns;
      head = 0;
      tail = sw;
      for (int j = 0; j < begin; ++j) {
        const ResampleEntry& e = table->entries[j];
        if (e.first <= e.last && e.last + 1 > head) head = e.last + 1;
      }
      for (int j = resume; j < columns; ++j) {
        const ResampleEntry& e = table->entries[j];
        if (e.first <= e.last && e.first < tail) tail = e.first;
      }
    }
    const PixelDescriptor* d = source->surface;
    const uint8_t* row = velm::pixel::PixelAddress(d, sx, y, 3);
    for (int i = 0; i < head; ++i) in.p[i] = velm::pixel::Load24(row + 3 * i);
    for (int i = tail; i < sw; ++i) in.p[i] = velm::pixel::Load24(row + 3 * i);
    const int origin = steadyOrigin + 2 * begin;
    FactoredTapsStepTwo24<false>(row + 3 * origin, d->width - sx - origin, steady, stop - begin, out + begin);
    if (begin > 0) Groups(in.p, sw, columns, 0, begin, out);
    if (resume < columns) Groups(in.p, sw, columns, resume, columns, out);
    return true;
  }
  // Whether rows can be filtered as bytes (FilterBytes): 24-bit rows without
  // transparency, with AVX-512, and entries the byte taps take or a run of
  // factored outputs read in place.
  bool MakesBytes() { return ByteTapsReady() || direct24; }
  // Decided at the first call of a filter, for all its rows.
  bool ByteTapsReady() {
    if (usesByteTaps < 0) usesByteTaps = FindByteTaps();
    return usesByteTaps > 0;
  }
  bool FindByteTaps() {
    if (transparency || !source->surface || source->surface->depthRow != PXD_24 || !velm::Vectors512() || !plan)
      return false;
    if (!plan->byteTapsTried) {
      plan->byteTapsTried = true;
      if (MakeByteTaps24(table, dw, &plan->byteTaps))
        plan->bytes += static_cast<size_t>(plan->byteTaps.blocks) *
                       (sizeof(int32_t) + 4 * plan->byteTaps.pairs * 3 * kByteTapVector);
    }
    return plan->byteTaps.blocks > 0;
  }
  // Source row y (absolute) resampled to all dw outputs as the bytes of a
  // 24-bit row, into `outBytes` (at least 3 x dw) bytes, those past the
  // outputs 0; false when rows are not filtered so (see MakesBytes).
  bool FilterBytes(int y, uint8_t* out, int outBytes) {
    if (ByteTapsReady()) {
      const PixelDescriptor* d = source->surface;
      FilterBytes24(velm::pixel::PixelAddress(d, sx, y, 3), 3 * (d->width - sx), plan->byteTaps, out, outBytes);
      return true;
    }
    if (!direct24) return false;  // (a run of at least eight outputs)
    // The factored run read in place, the few outputs around it by their
    // sums one by one.
    const PixelDescriptor* d = source->surface;
    const uint8_t* row = velm::pixel::PixelAddress(d, sx, y, 3);
    const int origin = steadyOrigin + 2 * steadyBegin;
    FactoredTapsStepTwo24<true>(row + 3 * origin, d->width - sx - origin, steady, steadyEnd - steadyBegin,
                                out + 3 * steadyBegin);
    SumBytes24(row, 0, steadyBegin, out);
    SumBytes24(row, steadyEnd, dw, out);
    if (outBytes > 3 * dw) std::memset(out + 3 * dw, 0, static_cast<size_t>(outBytes - 3 * dw));
    return true;
  }
  // Outputs `from` to `to` of a 24-bit row, one by one by the plain rule.
  void SumBytes24(const uint8_t* row, int from, int to, uint8_t* out) const {
    for (int j = from; j < to; ++j) {
      const ResampleEntry& e = table->entries[j];
      const int32_t* split = SplitWeights(table, j);
      __m128i acc = _mm_set1_epi32(0x8000);
      for (int k = e.first; k <= e.last; ++k)
        acc = _mm_add_epi32(acc, _mm_madd_epi16(PairsOf(velm::pixel::Load24(row + 3 * k)),
                                                _mm_set1_epi32(split[k - e.first])));
      velm::pixel::Store24(out + 3 * j, PackedChannels(acc));
    }
  }
  // The first `columns` colours of source row y (absolute) resampled.
  void Filter(int y, int columns, uint32_t* out) {
    if (direct) {
      const PixelDescriptor* d = source->surface;
      const auto row = reinterpret_cast<const uint32_t*>(velm::pixel::PixelAddress(d, sx, y, 4));
      Taps(row, d->width - sx, directColumns, 0, columns, out);
      return;
    }
    if (direct24 && FilterInPlace24(y, columns, out)) return;
    FilterRead(y, columns, out);
  }
  // Filter of a row read into `in` first.
  __attribute__((noinline)) void FilterRead(int y, int columns, uint32_t* out) {
    source->ReadRow(sx, y, sw, in.p);
    if (wide) {
      // The padding past the row keeps every group's loads in the block.
      Taps(in.p, sw, columns, 0, columns, out);
    } else {
      ExpandPairs(in.p, sw, pairs.p);
      for (int j = 0; j < columns; ++j) {
        const ResampleEntry& e = table->entries[j];
        out[j] = e.first > e.last ? 0 : PlainTaps(pairs.p + e.first, SplitWeights(table, j), e.last - e.first + 1);
      }
    }
    if (!transparency) return;
    source->ReadTransparency(sx, y, sw, in.p, key, transparent.p);
    before.p[0] = 0;
    for (int i = 0; i < sw; ++i) before.p[i + 1] = before.p[i] + transparent.p[i];
    for (int j = 0; j < columns; ++j) {
      const ResampleEntry& e = table->entries[j];
      if (e.first > e.last || before.p[e.last + 1] == before.p[e.first]) continue;
      TransparentSums sums;
      for (int k = e.first; k <= e.last; ++k) sums.Add(e.weights[k - e.first], in.p[k], transparent.p[k]);
      out[j] = sums.Result(key);
    }
  }
};

// Horizontal pass: each of the sh source rows becomes a row of dw pixels at
// (0, row) of the destination (rows and columns past the destination's edges
// are left out).
bool ResampleRows(const Plane& source, int sx, int sy, int sw, int sh, const Plane& destination, int dw,
                  bool transparency, uint32_t key) {
  if (dw < 1 || dw >= kStretchLimit || sw >= kStretchLimit || !SourceRectInside(source, sx, sy, sw, sh)) return false;
  if (!source.Readable() || !destination.Writable()) return false;
  const int rows = sh < destination.height ? sh : destination.height;
  const int columns = dw < destination.width ? dw : destination.width;
  if (rows < 1 || columns < 1) return false;
  RowFilter filter;
  WorkBlock<uint32_t> out;
  if (!filter.Prepare(&source, sx, sw, dw, transparency, velm::pixel::ColorToRgb(key) & 0xFFFFFF) ||
      !out.Allocate(static_cast<size_t>(dw)))
    return false;
  for (int y = 0; y < rows; ++y) {
    filter.Filter(sy + y, columns, out.p);
    destination.WriteRow(y, columns, out.p);
  }
  return true;
}

// Each of n colours cut to `kept` bits, a colour that loses every bit but is
// not black becoming `notBlack`; four at a time.
void KeepBits(uint32_t* c, int n, uint32_t kept, uint32_t notBlack) {
  const __m128i mask = _mm_set1_epi32(static_cast<int>(kept)), fixed = _mm_set1_epi32(static_cast<int>(notBlack));
  const __m128i zero = _mm_setzero_si128();
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
    const __m128i cut = _mm_and_si128(v, mask);
    const __m128i lost = _mm_andnot_si128(_mm_cmpeq_epi32(v, zero), _mm_cmpeq_epi32(cut, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c + i),
                     _mm_or_si128(_mm_andnot_si128(lost, cut), _mm_and_si128(lost, fixed)));
  }
  for (; i < n; ++i) {
    const uint32_t v = c[i] & kept;
    c[i] = v == 0 && c[i] != 0 ? notBlack : v;
  }
}

// The rows that the vertical pass reads: a ring of slots, each holding one
// row's colours (and transparency), filled when a tap first asks for the row.
// The rows are source rows as they are, or (`filter`) source rows through the
// horizontal filter, stored as a surface of the source's format would store
// them (`quantise`: through a one-row surface of that format). With room for
// a whole entry's taps every row is made once; a huge entry (extreme
// shrinking of a wide image) gets fewer slots and remakes rows.
struct RowCache {
  const Plane* source = nullptr;
  int sx = 0, sy = 0, width = 0;
  bool transparency = false;
  uint32_t key = 0;  // native
  RowFilter* filter = nullptr;
  const Plane* quantise = nullptr;
  // When the format keeps a fixed set of each colour's bits (see
  // LearnQuantising): the colours it keeps, and what a colour with none of
  // them left but not black becomes.
  bool masked = false;
  uint32_t keptBits = 0, notBlack = 0;
  // 24-bit rows kept as their bytes, three a pixel, for a 24-bit destination
  // written without a key: the vertical pass then sums every byte of a row
  // alike (a channel's sum does not depend on which channel it is), a quarter
  // fewer bytes than colours with their fourth bytes, and its rows need no
  // packing. Only with every entry's taps in the slots (the row-by-row sums
  // read colours).
  bool dense = false;
  int slots = 0;
  WorkBlock<uint32_t> colours;
  WorkBlock<uint8_t> flags;
  WorkBlock<int32_t> tags;

  bool Allocate(int capacity) {
    // At most 16 MiB of rows.
    const int64_t budget = (int64_t{16} << 20) / (static_cast<int64_t>(width) * 5);
    slots = static_cast<int>(capacity + 1 < budget ? capacity + 1 : budget < 1 ? 1 : budget);
    if (!colours.Allocate(static_cast<size_t>(slots) * width) || !tags.Allocate(static_cast<size_t>(slots)))
      return false;
    if (transparency && !flags.Allocate(static_cast<size_t>(slots) * width)) return false;
    for (int i = 0; i < slots; ++i) tags.p[i] = -1;
    return true;
  }
  // Sends a few colours through the one-row surface (at least two pixels
  // wide): when each comes back as its bits kept by one mask (non-black
  // colours that lose every bit becoming one fixed value), rows are
  // quantised by that rule instead of the round trip.
  void LearnQuantising() {
    if (!quantise || width < 2) return;
    uint32_t probe[2] = {0xFFFFFF, 0x000001};
    quantise->WriteRow(0, 2, probe);
    quantise->ReadRow(0, 0, 2, probe);
    keptBits = probe[0];
    notBlack = probe[1];
    if (0x000001 & keptBits) return;
    static const uint32_t kChecks[] = {0x000000, 0x123456, 0xABCDEF, 0x070307, 0x80FF01, 0x0F0F0F};
    uint32_t check[2] = {0, 0};
    for (size_t i = 0; i < sizeof(kChecks) / sizeof(kChecks[0]); ++i) {
      check[0] = check[1] = kChecks[i];
      quantise->WriteRow(0, 2, check);
      quantise->ReadRow(0, 0, 2, check);
      const uint32_t v = kChecks[i] & keptBits;
      if (check[0] != (v == 0 && kChecks[i] != 0 ? notBlack : v)) return;
    }
    masked = true;
  }
  // The slot of row k (0-based in the rectangle).
  int Slot(int k) {
    const int slot = k % slots;
    if (tags.p[slot] != k) Fill(slot, k);
    return slot;
  }
  // Makes row k in `slot`.
  __attribute__((noinline)) void Fill(int slot, int k) {
    uint32_t* c = colours.p + static_cast<size_t>(slot) * width;
    if (filter && dense &&
        filter->FilterBytes(sy + k, reinterpret_cast<uint8_t*>(c), 4 * ((3 * width + 3) / 4))) {
      tags.p[slot] = k;
      return;
    }
    if (filter) {
      filter->Filter(sy + k, width, c);
      if (masked) {
        KeepBits(c, width, keptBits, notBlack);
      } else if (quantise) {
        quantise->WriteRow(0, width, c);
        quantise->ReadRow(0, 0, width, c);
      }
      // Packed in place: each step stores below the colours still to read.
      if (dense) Write24Every(reinterpret_cast<uint8_t*>(c), width, c);
      // A row of the work surface, which has no alpha plane.
      if (transparency)
        for (int i = 0; i < width; ++i) flags.p[static_cast<size_t>(slot) * width + i] = c[i] == key;
    } else {
      source->ReadRow(sx, sy + k, width, c);
      if (transparency)
        source->ReadTransparency(sx, sy + k, width, c, key, flags.p + static_cast<size_t>(slot) * width);
    }
    tags.p[slot] = k;
  }
  const uint32_t* Colours(int slot) const { return colours.p + static_cast<size_t>(slot) * width; }
  const uint8_t* Flags(int slot) const { return flags.p + static_cast<size_t>(slot) * width; }
};

// The vertical filter over the rows of a cache: `sourceRows` rows become dh
// rows of the destination (rows and columns past its edges left out). Every
// output row is the vector sum of its taps' rows; columns where a tap is
// transparent are then redone by the transparency rule. Everything is
// allocated before the first row is written. `same`: the table of the
// horizontal pass when it maps the same sizes (it is then used as it is).
bool FilterColumns(RowCache& cache, int sourceRows, const Plane& destination, int dh,
                   const ResampleTable* same = nullptr) {
  const int rows = dh < destination.height ? dh : destination.height;
  const int columns = cache.width < destination.width ? cache.width : destination.width;
  if (rows < 1 || columns < 1) return false;
  ResampleTable* built = same ? nullptr : BuildResampleTable(dh, sourceRows);
  const ResampleTable* table = same ? same : built;
  if (!table) return false;
  const int capacity = table->capacity;
  WorkBlock<uint32_t> out;
  WorkBlock<uint8_t> anyTransparent;
  WorkBlock<const uint32_t*> taps;
  WorkBlock<int> slotOf;
  WorkBlock<TransparentSums> sums;
  const bool ok = cache.Allocate(capacity) && out.Allocate(static_cast<size_t>(cache.width)) &&
                  taps.Allocate(static_cast<size_t>(capacity)) && slotOf.Allocate(static_cast<size_t>(capacity)) &&
                  (!cache.transparency || anyTransparent.Allocate(static_cast<size_t>(columns))) &&
                  (capacity <= cache.slots || sums.Allocate(static_cast<size_t>(columns)));
  if (!ok) {
    FreeResampleTable(&built);
    return false;
  }
  if (capacity > cache.slots) cache.dense = false;
  // A dense row's bytes in whole 32-bit units (the last one's spare bytes
  // are filtered along and never written).
  const int units = (3 * columns + 3) / 4;
  const bool transparency = cache.transparency;
  const bool wide = velm::WideVectors();
  // Output row j, `count` colours, from the rows in `taps`: weights with a
  // common factor in 16-bit lanes, the rest of the row by the split weights.
  // Rows away from the edges mostly repeat the previous row's weights and
  // their factoring.
  FactoredWeights f;
  const int32_t* factored = nullptr;  // the weights f was found for
  bool factors = false;
  auto columnTaps = [&](int j, int n, int count, uint32_t* to) {
    const int32_t* w = table->entries[j].weights;
    if (wide && !(factored && f.taps == n && std::memcmp(factored, w, sizeof(int32_t) * static_cast<size_t>(n)) == 0)) {
      factors = FactorWeights(w, n, &f);
      f.taps = n;
      factored = w;
    }
    const int done = wide && factors ? FactoredColumnTapsWide(taps.p, f, count, to) : 0;
    if (done == count) return;
    if (wide && done == 0)
      PlainColumnTapsWide(taps.p, SplitWeights(table, j), n, count, to);
    else
      PlainColumnTaps(taps.p, SplitWeights(table, j), n, count - done, to + done, done);
  };
  for (int j = 0; j < rows; ++j) {
    const ResampleEntry& e = table->entries[j];
    const int n = e.last - e.first + 1;
    uint32_t* direct = nullptr;
    Span first;
    if (n < 1) {
      std::memset(out.p, 0, sizeof(uint32_t) * static_cast<size_t>(columns));
    } else if (cache.dense) {
      for (int k = 0; k < n; ++k) taps.p[k] = cache.Colours(cache.Slot(e.first + k));
      Span span;
      uint8_t* row = destination.VisibleBytes24(j, columns, &span);
      if (row && span.begin == 0) {
        // The whole units straight into the destination's row, the last
        // bytes through `out`, so that nothing past the row is written.
        const int whole = 3 * span.count / 4, rest = 3 * span.count - 4 * whole;
        if (whole > 0) columnTaps(j, n, whole, reinterpret_cast<uint32_t*>(row));
        if (rest > 0) {
          for (int k = 0; k < n; ++k) taps.p[k] += whole;
          columnTaps(j, n, 1, out.p);
          std::memcpy(row + 4 * whole, out.p, static_cast<size_t>(rest));
        }
      } else if (row) {
        columnTaps(j, n, units, out.p);
        std::memcpy(row, reinterpret_cast<const uint8_t*>(out.p) + 3 * span.begin, 3 * static_cast<size_t>(span.count));
      }
      continue;
    } else if (n <= cache.slots && !transparency && (direct = destination.DirectRow(j, columns, &first)) != nullptr) {
      // Straight into the destination's visible part of the row.
      for (int k = 0; k < n; ++k) taps.p[k] = cache.Colours(cache.Slot(e.first + k)) + first.begin;
      columnTaps(j, n, first.count, direct);
      continue;
    } else if (n <= cache.slots) {
      for (int k = 0; k < n; ++k) taps.p[k] = cache.Colours(slotOf.p[k] = cache.Slot(e.first + k));
      columnTaps(j, n, columns, out.p);
      if (transparency) {
        std::memset(anyTransparent.p, 0, static_cast<size_t>(columns));
        for (int k = 0; k < n; ++k) {
          const uint8_t* f = cache.Flags(slotOf.p[k]);
          for (int i = 0; i < columns; ++i) anyTransparent.p[i] |= f[i];
        }
        for (int i = 0; i < columns; ++i) {
          if (!anyTransparent.p[i]) continue;
          TransparentSums s;
          for (int k = 0; k < n; ++k) s.Add(e.weights[k], taps.p[k][i], cache.Flags(slotOf.p[k])[i]);
          out.p[i] = s.Result(cache.key);
        }
      }
    } else {
      // More taps than slots: sum row by row.
      for (int i = 0; i < columns; ++i) sums.p[i] = TransparentSums();
      for (int k = 0; k < n; ++k) {
        const int slot = cache.Slot(e.first + k);
        const uint32_t* c = cache.Colours(slot);
        for (int i = 0; i < columns; ++i) sums.p[i].Add(e.weights[k], c[i], transparency && cache.Flags(slot)[i]);
      }
      for (int i = 0; i < columns; ++i) out.p[i] = sums.p[i].Result(cache.key);
    }
    destination.WriteRow(j, columns, out.p);
  }
  FreeResampleTable(&built);
  return true;
}

// Vertical pass: the sw source columns become columns of dh pixels at (column,
// 0) of the destination.
bool ResampleColumns(const Plane& source, int sx, int sy, int sw, int sh, const Plane& destination, int dh,
                     bool transparency, uint32_t key) {
  if (dh < 1 || dh >= kStretchLimit || sh >= kStretchLimit || !SourceRectInside(source, sx, sy, sw, sh)) return false;
  if (!source.Readable() || !destination.Writable()) return false;
  RowCache cache;
  cache.source = &source;
  cache.sx = sx;
  cache.sy = sy;
  cache.width = sw;
  cache.transparency = transparency;
  cache.key = velm::pixel::ColorToRgb(key) & 0xFFFFFF;
  return FilterColumns(cache, sh, destination, dh);
}

// Both passes without a work surface: the rows of the horizontal pass are
// made when the vertical pass first needs them, and kept as the work surface
// (a surface of the source's format without alpha plane) would keep them.
// Not for 8-bit sources, whose work rows fill the palette's nearest-index
// cache in the order of the two whole passes.
bool ResampleStreamed(const Plane& source, int sx, int sy, int sw, int sh, const Plane& destination, int dw, int dh,
                      bool transparency, uint32_t key) {
  if (dw >= kStretchLimit || dh >= kStretchLimit || sw >= kStretchLimit || sh >= kStretchLimit ||
      !SourceRectInside(source, sx, sy, sw, sh))
    return false;
  if (!source.Readable() || !destination.Writable()) return false;
  const uint32_t keyNative = velm::pixel::ColorToRgb(key) & 0xFFFFFF;
  RowFilter filter;
  WorkBlock<uint8_t> line;
  if (!filter.Prepare(&source, sx, sw, dw, transparency, keyNative)) return false;
  // 15- and 16-bit work rows go through a one-row surface of their format.
  PixelDescriptor lineSurface{};
  Plane quantise;
  const PixelDescriptor* d = source.surface;
  const bool narrow = d && (d->depthRow == PXD_15 || d->depthRow == PXD_16);
  if (narrow) {
    if (!line.Allocate(static_cast<size_t>(dw) * 2)) return false;
    lineSurface.width = dw;
    lineSurface.height = 1;
    lineSurface.clipRight = dw;
    lineSurface.clipBottom = 1;
    lineSurface.depth = d->depth;
    lineSurface.depthRow = d->depthRow;
    lineSurface.bytesPerPixel = 2;
    lineSurface.bits = lineSurface.bitsBlock = line.p;
    lineSurface.pitch = lineSurface.rowStep = 2 * dw;
    lineSurface.opRow = &velm::pixel::PixelOpTable[d->depthRow];
    quantise = Plane::Pixels(&lineSurface);
  }
  RowCache cache;
  cache.source = &source;
  cache.sx = sx;
  cache.sy = sy;
  cache.width = dw;
  cache.transparency = transparency;
  cache.key = keyNative;
  cache.filter = &filter;
  cache.quantise = narrow ? &quantise : nullptr;
  // Dense rows when the filter writes bytes, or when packing its colours
  // costs no more rows than the vertical pass writes.
  cache.dense = d && d->depthRow == PXD_24 && !transparency && destination.surface &&
                destination.surface->depthRow == PXD_24 && !destination.keyed && velm::Vectors512() &&
                (dh >= sh || filter.MakesBytes());
  cache.LearnQuantising();
  return FilterColumns(cache, sh, destination, dh, dh == dw && sh == sw ? filter.table : nullptr);
}

// Locks the surfaces of both planes (byte planes need no lock) for one pass.
template <typename Pass>
bool WithLocks(cSurfaceImplementation* source, cSurfaceImplementation* destination, Pass pass) {
  if (!source || !destination) return false;
  SurfaceLock sourceLock(source);
  if (!sourceLock.ok()) return false;
  SurfaceLock destinationLock(destination);
  if (!destinationLock.ok()) return false;
  return pass();
}

bool HorizontalPass(cSurfaceImplementation* source, int sx, int sy, int sw, int sh, const Plane& destination,
                    cSurfaceImplementation* destinationSurface, int dw, bool transparency, uint32_t key) {
  return WithLocks(source, destinationSurface, [&] {
    return ResampleRows(Plane::Pixels(source), sx, sy, sw, sh, destination, dw, transparency, key);
  });
}

bool VerticalPass(cSurfaceImplementation* source, int sx, int sy, int sw, int sh, const Plane& destination,
                  cSurfaceImplementation* destinationSurface, int dh, bool transparency, uint32_t key) {
  return WithLocks(source, destinationSurface, [&] {
    return ResampleColumns(Plane::Pixels(source), sx, sy, sw, sh, destination, dh, transparency, key);
  });
}

}  // namespace

bool SmoothPixels(cSurfaceImplementation* source, int sx, int sy, int sw, int sh, const Plane& destination,
                  cSurfaceImplementation* destinationSurface, int dw, int dh, bool transparency, uint32_t key) {
  if (!source || !destinationSurface) return false;
  if (dw < 1) dw = 1;
  if (dh < 1) dh = 1;
  if (dw == sw && dh == sh)
    return source->Blit(destinationSurface, destination.originX, destination.originY, sx, sy, sw, sh, 0, 0, 0, 0) !=
           0;
  if (dw == sw) return VerticalPass(source, sx, sy, sw, sh, destination, destinationSurface, dh, transparency, key);
  if (dh == sh) return HorizontalPass(source, sx, sy, sw, sh, destination, destinationSurface, dw, transparency, key);
  if (dw >= kStretchLimit || sh >= kStretchLimit) return false;
  if (source->depthRow != PXD_8)
    return WithLocks(source, destinationSurface, [&] {
      return ResampleStreamed(Plane::Pixels(source), sx, sy, sw, sh, destination, dw, dh, transparency, key);
    });
  cSurfaceImplementation* work = source->CreateCompatible(dw, sh);
  if (!work) return false;
  const bool done = HorizontalPass(source, sx, sy, sw, sh, Plane::Pixels(work), work, dw, transparency, key) &&
                    VerticalPass(work, 0, 0, dw, sh, destination, destinationSurface, dh, transparency, key);
  work->Release();
  return done;
}

bool SmoothPlane(const Plane& source, int sx, int sy, int sw, int sh, const Plane& destination, int dw, int dh) {
  if (dw == sw && dh == sh) return false;  // callers stretch only changed sizes
  if (dw == sw) return ResampleColumns(source, sx, sy, sw, sh, destination, dh, false, 0);
  if (dh == sh) return ResampleRows(source, sx, sy, sw, sh, destination, dw, false, 0);
  return ResampleStreamed(source, sx, sy, sw, sh, destination, dw, dh, false, 0);
}

}  // namespace velm::resample

using velm::resample::HorizontalPass;
using velm::resample::Plane;
using velm::resample::SmoothPixels;
using velm::resample::VerticalPass;

// ---- Public resampling entries ----

void cSurfaceImplementation::StretchSmooth(cSurfaceImplementation* source, int sourceX, int sourceY, int sourceWidth,
                                           int sourceHeight, cSurfaceImplementation* destination,
                                           int destinationWidth, int destinationHeight, int transparency,
                                           uint32_t transparentColour) {
  if (!destination) return;
  SmoothPixels(source, sourceX, sourceY, sourceWidth, sourceHeight, Plane::Pixels(destination), destination,
               destinationWidth, destinationHeight, transparency != 0, transparentColour);
}

void cSurfaceImplementation::ResampleHorizontal(cSurfaceImplementation* source, int sourceX, int sourceY,
                                                int sourceWidth, int sourceHeight,
                                                cSurfaceImplementation* destination, int destinationWidth, int,
                                                int transparency, uint32_t transparentColour) {
  if (!destination) return;
  HorizontalPass(source, sourceX, sourceY, sourceWidth, sourceHeight, Plane::Pixels(destination), destination,
                 destinationWidth < 1 ? 1 : destinationWidth, transparency != 0, transparentColour);
}

void cSurfaceImplementation::ResampleVertical(cSurfaceImplementation* source, int sourceX, int sourceY,
                                              int sourceWidth, int sourceHeight, cSurfaceImplementation* destination,
                                              int, int destinationHeight, int transparency,
                                              uint32_t transparentColour) {
  if (!destination) return;
  VerticalPass(source, sourceX, sourceY, sourceWidth, sourceHeight, Plane::Pixels(destination), destination,
               destinationHeight < 1 ? 1 : destinationHeight, transparency != 0, transparentColour);
}
