// Stretching: the nearest-pixel stretch through the row stretchers, the
// resampling stretch with weighted averages (one axis per pass, 16.16
// fixed-point weights computed once per pass, applied with vector taps over
// rows converted once), its transparency-aware form, and the way alpha planes
// go along.
#include <immintrin.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>

#include "core/kept_plan.h"
#include "core/low_bits.h"
#include "core/processor_features.h"
#include "surface/blit_internal.h"
#include "velm/memory.h"
#include "velm/palette.h"

using velm::blit::AlphaView;
using velm::blit::HasPlainRows;
using velm::blit::SurfaceLock;

namespace {

// Sizes of a stretch stay below this, so that a size times 65536 fits the
// 32-bit fixed-point steps.
constexpr int kStretchLimit = 65536;

// ---- Resample table ----

// One destination position: the weights of source indexes first..last (an
// empty range when first > last).
struct ResampleEntry {
  int32_t* weights;
  int32_t first;
  int32_t last;
};

// One block: this header, the entries, then the weights. After the 16.16
// weights of every entry come the same weights split for the vector taps
// (see SplitWeight), `capacity` per entry.
struct ResampleTable {
  ResampleEntry* entries;
  int32_t capacity;  // taps per entry at most
  int32_t count;     // entries
  int32_t* split;    // count x capacity split weights
  size_t bytes;      // the whole block
};

void FreeResampleTable(ResampleTable** table) { velm::MemFreeT(table); }

// A 16.16 weight w (0 to 65536) as the pair of 16-bit multipliers
// (w & 127, w >> 7): a channel c taken as the pair (c, c << 7) gives
// c x (w & 127) + (c << 7) x (w >> 7) = c x w in one multiply-add of signed
// 16-bit lanes, every factor within range.
inline int32_t SplitWeight(int32_t w) { return (w & 127) | ((w >> 7) << 16); }

inline const int32_t* SplitWeights(const ResampleTable* table, int j) {
  return table->split + static_cast<size_t>(j) * table->capacity;
}

// floor and ceil of x as an int (|x| below 2^31), without a library call.
inline int FloorToInt(double x) {
  const int i = static_cast<int>(x);
  return x < i ? i - 1 : i;
}
inline int CeilToInt(double x) {
  const int i = static_cast<int>(x);
  return x > i ? i + 1 : i;
}

// The weights that map `sourceSize` samples onto `destinationSize`; null when
// memory runs out.
ResampleTable* BuildResampleTable(int destinationSize, int sourceSize) {
  const double scale = static_cast<double>(destinationSize) / sourceSize;
  const double radius = scale < 1.0 ? 1.0 / scale : 1.0;
  const double s = scale < 1.0 ? scale : 1.0;
  const int capacity = 2 * static_cast<int>(std::ceil(radius)) + 1;
  const size_t bytes = sizeof(ResampleTable) + sizeof(ResampleEntry) * static_cast<size_t>(destinationSize) +
                       2 * sizeof(int32_t) * static_cast<size_t>(destinationSize) * capacity;
  ResampleTable* table = nullptr;
  if (!velm::MemAllocT(bytes, reinterpret_cast<uint8_t**>(&table))) return nullptr;
  table->entries = reinterpret_cast<ResampleEntry*>(table + 1);
  table->bytes = bytes;
  table->capacity = capacity;
  table->count = destinationSize;
  int32_t* weights = reinterpret_cast<int32_t*>(table->entries + destinationSize);
  table->split = weights + static_cast<size_t>(destinationSize) * capacity;
  // Entries repeat their weights every `period` positions where the centres'
  // fractions come out the same (see below); the last entry of each phase of
  // the period is remembered while the period is short.
  constexpr int kLongestPeriod = 64;
  const int period = destinationSize / std::gcd(destinationSize, sourceSize);
  struct Phase {
    double fraction;
    int whole, firstOffset, lastOffset, entry;  // entry -1: none yet
  };
  Phase phases[kLongestPeriod];
  for (Phase& p : phases) p.entry = -1;
  double* real = nullptr;
  if (!velm::MemAllocT(static_cast<size_t>(capacity), &real)) {
    FreeResampleTable(&table);
    return nullptr;
  }
  auto weightOf = [&](double centre, int k) {
    const double d = std::fabs(centre - k) * s;
    return d < 1.0 ? s * (2.0 * (1.0 - d) * (1.0 - d) + (1.0 - d)) / 3.0 : 0.0;
  };
  for (int j = 0; j < destinationSize; ++j) {
    ResampleEntry& e = table->entries[j];
    e.weights = weights + static_cast<size_t>(j) * capacity;
    int32_t* split = table->split + static_cast<size_t>(j) * capacity;
    const double centre = j / scale;
    int first = FloorToInt(centre - radius);
    int last = CeilToInt(centre + radius);
    if (first < 0) first = 0;
    if (last > sourceSize - 1) last = sourceSize - 1;
    // With the centre at least radius + 2, every centre - k of the range is
    // exact (each is a multiple of the centre's last bit and smaller than the
    // centre), and so is the fraction centre - whole. Such an entry's
    // weights then depend only on its fraction and on where its range starts
    // and ends around the whole part: an earlier entry that matches in all
    // three has the very same weights, shifted.
    if (period <= kLongestPeriod && centre >= radius + 2.0) {
      const int whole = static_cast<int>(centre);
      const double fraction = centre - whole;
      Phase& p = phases[j % period];
      if (p.entry >= 0 && p.fraction == fraction && p.firstOffset == first - whole && p.lastOffset == last - whole) {
        const ResampleEntry& earlier = table->entries[p.entry];
        const int n = earlier.last - earlier.first + 1;
        e.first = earlier.first + (whole - p.whole);
        e.last = earlier.last + (whole - p.whole);
        const int32_t* earlierSplit = SplitWeights(table, p.entry);
        for (int k = 0; k < n; ++k) {
          e.weights[k] = earlier.weights[k];
          split[k] = earlierSplit[k];
        }
        continue;
      }
      p = Phase{fraction, whole, first - whole, last - whole, j};
    }
    // A range one tap too long loses the end that weighs less (an end tap
    // lies a whole radius away and weighs nothing).
    while (last - first + 1 > capacity) {
      if (weightOf(centre, first) <= weightOf(centre, last))
        ++first;
      else
        --last;
    }
    double sum = 0.0;
    for (int k = first; k <= last; ++k) sum += real[k - first] = weightOf(centre, k);
    int lo = 0, hi = last - first;
    while (lo <= hi && real[lo] == 0.0) ++lo;
    while (hi >= lo && real[hi] == 0.0) --hi;
    e.first = first + lo;
    e.last = first + hi;
    for (int k = lo; k <= hi; ++k) {
      e.weights[k - lo] = sum > 0.0 ? static_cast<int32_t>(real[k] / sum * 65536.0) : 0;
      split[k - lo] = SplitWeight(e.weights[k - lo]);
    }
  }
  velm::MemFreeT(&real);
  return table;
}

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

// ---- Weights with a common factor ----

// Weights w[k] = factor x m[k] with small whole multipliers m[k]: the sum of
// weight x channel is then factor x T with T = the sum of m[k] x channel,
// taken in 16-bit lanes, and the rounded channel (0x8000 + factor x T) >> 16
// is the high word of factor x T plus the top bit of its low word, exactly.
// T is summed by multiply-adds of unsigned bytes (two neighbouring taps'
// channels side by side) by signed ones (the multiplier pairs (m0, m1) and
// (m2, m3)), so each multiplier is at most 127 and each pair's sum at most
// 128: 255 x a pair's sum stays a positive word, and T at most 65280.
constexpr int kFactoredTaps = 4;
struct FactoredWeights {
  int32_t factor = 0;
  int taps = 0;
  int16_t first = 0, second = 0;  // the multiplier pairs as byte pairs
  // Three taps, the third with multiplier 1 (as at every 2:1 shrink): its
  // channels are added as they are, without a multiply.
  bool thirdIsOne() const { return taps == 3 && second == 1; }
};

bool FactorWeights(const int32_t* w, int n, FactoredWeights* f) {
  if (n < 1 || n > kFactoredTaps) return false;
  int32_t factor = 0;
  for (int k = 0; k < n; ++k) {
    if (w[k] < 0 || w[k] > 0xFFFF) return false;
    factor = std::gcd(factor, w[k]);
  }
  if (factor == 0) return false;
  int32_t m[kFactoredTaps] = {};
  for (int k = 0; k < n; ++k) m[k] = w[k] / factor;
  for (int k = 0; k < kFactoredTaps; ++k)
    if (m[k] > 127) return false;
  if (m[0] + m[1] > 128 || m[2] + m[3] > 128) return false;
  f->factor = factor;
  f->taps = n;
  f->first = static_cast<int16_t>(m[0] | (m[1] << 8));
  f->second = static_cast<int16_t>(m[2] | (m[3] << 8));
  return true;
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

// 24-bit rows with 256-bit vectors, eight pixels a step while a whole
// 32-byte access stays inside the row; both return the pixels done.
// Reading: the colours 0x00RRGGBB.
__attribute__((target("avx2"))) int Read24Wide(const uint8_t* p, int n, uint32_t* colours) {
  const __m256i spread = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
  const __m256i widen = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                         0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  int i = 0;
  for (; i + 11 <= n; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 3 * i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(colours + i),
                        _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(v, spread), widen));
  }
  return i;
}
// 8-bit rows: each index's palette entry (bytes red, green, blue, flags) as
// the colour 0x00RRGGBB, eight at a time.
__attribute__((target("avx2"))) int Read8Wide(const SharedPalette* palette, const uint8_t* p, int n,
                                              uint32_t* colours) {
  const __m256i toRgb = _mm256_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1,  //
                                         2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
  const int* entries = reinterpret_cast<const int*>(palette->entries);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i index = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(colours + i),
                        _mm256_shuffle_epi8(_mm256_i32gather_epi32(entries, index, 4), toRgb));
  }
  return i;
}
// Writing: each store's last eight bytes belong to the next pixels, which
// are written after it.
__attribute__((target("avx2"))) int Write24Wide(uint8_t* p, int n, const uint32_t* colours) {
  const __m256i narrow = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  int i = 0;
  for (; i + 11 <= n; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(colours + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 3 * i),
                        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, narrow), gather));
  }
  return i;
}

// With AVX-512: every pixel of the row, eight a step, each step one byte
// permute and a store of the step's own bytes only.
VELM_TARGET_512 void Write24Every(uint8_t* p, int n, const uint32_t* colours) {
  const __m256i narrow = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25, 26,
                                          28, 29, 30, 0, 0, 0, 0, 0, 0, 0, 0);
  for (int i = 0; i < n; i += 8) {
    const int left = n - i;
    const __m256i v = _mm256_maskz_loadu_epi32(left >= 8 ? 0xFF : (1u << left) - 1, colours + i);
    _mm256_mask_storeu_epi8(p + 3 * i, left >= 8 ? 0xFFFFFFu : (1u << (3 * left)) - 1,
                            _mm256_maskz_permutexvar_epi8(0xFFFFFF, narrow, v));
  }
}

// ---- Planes that the passes read and write ----

// Either the pixels of a surface or a plane of bytes read and written as grey
// colours (alpha planes). Rows are read as native 24-bit colours (8-bit
// pixels through the palette); a surface that is not 24- or 32-bit is written
// through a 24-bit row and the depth converter, as a blit from a 24-bit
// surface would. Output row y and column i land at (originX + i, originY + y)
// when that lies inside the plane's window (the clip rectangle of a
// destination written in place, else the whole plane).
// A run of output columns: the first and how many.
struct Span {
  int begin = 0, count = 0;
};

struct Plane {
  PixelDescriptor* surface = nullptr;  // colours
  uint8_t* bytes = nullptr;            // grey bytes when surface is null
  intptr_t step = 0;
  int width = 0, height = 0;
  int originX = 0, originY = 0;
  int left = 0, top = 0, right = INT_MAX, bottom = INT_MAX;
  // 24/32-bit windows only: pixels whose stored value would equal keyValue
  // are left as they are, as the keyed blit of a surface holding them would.
  bool keyed = false;
  uint32_t keyValue = 0;

  static Plane Pixels(PixelDescriptor* d) {
    Plane p;
    p.surface = d;
    p.width = d->width;
    p.height = d->height;
    return p;
  }
  // The destination of a stretch written in place: output (0, 0) at (x, y),
  // only pixels inside the clip rectangle written (it overlaps the output).
  static Plane Window(PixelDescriptor* d, int x, int y) {
    Plane p = Pixels(d);
    p.originX = x;
    p.originY = y;
    p.left = d->clipLeft;
    p.top = d->clipTop;
    p.right = d->clipRight;
    p.bottom = d->clipBottom;
    p.width = d->clipRight - x;
    p.height = d->clipBottom - y;
    return p;
  }
  static Plane Bytes(uint8_t* bits, intptr_t step, int width, int height) {
    Plane p;
    p.bytes = bits;
    p.step = step;
    p.width = width;
    p.height = height;
    return p;
  }
  static Plane Alpha(PixelDescriptor* d) { return Bytes(d->alphaBits, d->alphaRowStep, d->width, d->height); }

  // n colours from (x, y) along the row.
  void ReadRow(int x, int y, int n, uint32_t* colours) const {
    if (!surface) {
      const uint8_t* p = bytes + static_cast<intptr_t>(y) * step + x;
      for (int i = 0; i < n; ++i) colours[i] = p[i] * 0x010101u;
      return;
    }
    const PixelDescriptor* d = surface;
    const uint8_t* p = velm::pixel::PixelAddress(d, x, y, d->bytesPerPixel);
    using namespace velm::pixel;
    switch (d->depthRow) {
      case PXD_32:
        for (int i = 0; i < n; ++i) colours[i] = Load32(p + 4 * i) & 0xFFFFFF;
        break;
      case PXD_24: {
        // Whole dwords while a fourth byte of the row is there to read; the
        // last pixel by bytes, so the row's end is never passed.
        const int done = velm::WideVectors() ? Read24Wide(p, n, colours) : 0;
        for (int i = done; i < n; ++i) colours[i] = i + 1 < n ? Load32(p + 3 * i) & 0xFFFFFF : Load24(p + 3 * i);
        break;
      }
      case PXD_16:
        for (int i = 0; i < n; ++i) colours[i] = ColorToRgb(ColorFrom565(Load16(p + 2 * i)));
        break;
      case PXD_15:
        for (int i = 0; i < n; ++i) colours[i] = ColorToRgb(ColorFrom555(Load16(p + 2 * i)));
        break;
      default: {
        const int done = velm::WideVectors() && d->palette ? Read8Wide(d->palette, p, n, colours) : 0;
        for (int i = done; i < n; ++i) colours[i] = ColorToRgb(velm::blit::ValueToColor(d, p[i]));
        break;
      }
    }
  }

  // Whether each of n pixels from (x, y), whose colours are given, is
  // transparent: alpha 0 when the surface has an alpha plane, else its colour
  // equals `key` (native). Byte planes have no transparent pixels.
  void ReadTransparency(int x, int y, int n, const uint32_t* colours, uint32_t key, uint8_t* transparent) const {
    if (!surface) {
      std::memset(transparent, 0, static_cast<size_t>(n));
      return;
    }
    if (surface->alphaBits) {
      const uint8_t* a = velm::pixel::AlphaAddress(surface, x, y);
      for (int i = 0; i < n; ++i) transparent[i] = a[i] == 0;
      return;
    }
    for (int i = 0; i < n; ++i) transparent[i] = colours[i] == key;
  }

  // The part of output row y of n colours that lands inside the window.
  bool Visible(int y, int n, Span* span) const {
    const int64_t row = static_cast<int64_t>(originY) + y;
    if (row < top || row >= bottom) return false;
    const int first = left > originX ? left - originX : 0;
    const int end = static_cast<int64_t>(right) - originX < n ? right - originX : n;
    if (end <= first) return false;
    span->begin = first;
    span->count = end - first;
    return true;
  }

  // Where the visible part of output row y of n colours goes when it can be
  // written as the colours themselves (32-bit pixels with a fourth byte 0,
  // nothing keyed); null otherwise, or when nothing of the row is visible.
  uint32_t* DirectRow(int y, int n, Span* span) const {
    if (!surface || surface->depthRow != PXD_32 || keyed || !Visible(y, n, span)) return nullptr;
    return reinterpret_cast<uint32_t*>(
        velm::pixel::PixelAddress(surface, originX + span->begin, originY + y, 4));
  }

  // Where the visible part of output row y of n 24-bit pixels goes in a
  // 24-bit surface (nothing keyed); null when nothing of the row is visible.
  uint8_t* VisibleBytes24(int y, int n, Span* span) const {
    if (!Visible(y, n, span)) return nullptr;
    return velm::pixel::PixelAddress(surface, originX + span->begin, originY + y, 3);
  }

  // Writes output row y of n colours.
  void WriteRow(int y, int n, const uint32_t* colours) const {
    Span span;
    if (!Visible(y, n, &span)) return;
    const int64_t row = static_cast<int64_t>(originY) + y;
    const int first = span.begin, end = span.begin + span.count;
    const int x = originX + first, count = end - first;
    colours += first;
    if (!surface) {
      uint8_t* p = bytes + static_cast<intptr_t>(row) * step + x;
      for (int i = 0; i < count; ++i) p[i] = static_cast<uint8_t>(colours[i]);
      return;
    }
    PixelDescriptor* d = surface;
    if (d->depthRow == PXD_32) {
      // As the converter writes 24-bit pixels at 32 bits: the fourth byte 0.
      uint8_t* out = velm::pixel::PixelAddress(d, x, static_cast<int>(row), 4);
      if (keyed) {
        for (int i = 0; i < count; ++i)
          if ((colours[i] & 0xFFFFFF) != keyValue) velm::pixel::Store32(out + 4 * i, colours[i] & 0xFFFFFF);
        return;
      }
      for (int i = 0; i < count; ++i) velm::pixel::Store32(out + 4 * i, colours[i] & 0xFFFFFF);
      return;
    }
    if (keyed) {
      uint8_t* out = velm::pixel::PixelAddress(d, x, static_cast<int>(row), 3);
      for (int i = 0; i < count; ++i)
        if (colours[i] != (keyValue & 0xFFFFFF)) velm::pixel::Store24(out + 3 * i, colours[i]);
      return;
    }
    if (d->depthRow == PXD_24) {
      uint8_t* out = velm::pixel::PixelAddress(d, x, static_cast<int>(row), 3);
      if (velm::Vectors512()) {
        Write24Every(out, count, colours);
        return;
      }
      // Dwords in order, each one's fourth byte rewritten by the next pixel;
      // the last pixel by bytes.
      const int done = velm::WideVectors() ? Write24Wide(out, count, colours) : 0;
      for (int i = done; i + 1 < count; ++i) velm::pixel::Store32(out + 3 * i, colours[i]);
      velm::pixel::Store24(out + 3 * (count - 1), colours[count - 1]);
      return;
    }
    // Other depths through the converter, reading the colours as a row of
    // 32-bit pixels with a fourth byte 0 (converted as 24-bit ones would be).
    PixelDescriptor line{};
    line.width = count;
    line.height = 1;
    line.clipRight = count;
    line.clipBottom = 1;
    line.depth = 32;
    line.depthRow = PXD_32;
    line.bits = line.bitsBlock = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(colours));
    line.pitch = line.rowStep = 4 * count;
    line.bytesPerPixel = 4;
    line.opRow = &velm::pixel::PixelOpTable[PXD_32];
    velm::pixel::PixelOpTable[PXD_32].convertCopy(d, x, static_cast<int>(row), count * d->bytesPerPixel, &line, 0, 0,
                                                 count, 1);
  }

  // Whether the plane can be written: 24/32-bit and byte planes directly,
  // other depths through the converter (8-bit ones with their palette's
  // cache).
  bool Writable() const {
    if (!surface) return bytes != nullptr;
    if (!surface->bits || !HasPlainRows(surface)) return false;
    if (surface->depthRow == PXD_24 || surface->depthRow == PXD_32) return true;
    if (!velm::pixel::PixelOpTable[PXD_32].convertCopy) return false;
    return surface->depthRow != PXD_8 || BuildPaletteCache(surface->palette);
  }
  bool Readable() const {
    if (!surface) return bytes != nullptr;
    return surface->bits && HasPlainRows(surface) && (surface->depthRow != PXD_8 || surface->palette);
  }
};

// A block of work memory freed at the end of a pass.
template <typename T>
struct WorkBlock {
  T* p = nullptr;
  bool Allocate(size_t count) { return velm::MemAllocT(count ? count : 1, &p); }
  ~WorkBlock() { velm::MemFreeT(&p); }
};

bool SourceRectInside(const Plane& p, int x, int y, int w, int h) {
  return x >= 0 && y >= 0 && w >= 1 && h >= 1 && static_cast<int64_t>(x) + w <= p.width &&
         static_cast<int64_t>(y) + h <= p.height;
}

// Entries with at most this many taps are filtered from weights laid out
// for the vectors (see RowFilter::Prepare).
constexpr int kLaidOutTaps = 16;

// Where the taps of a pair of outputs j, j + 1 (j even) start, and how many
// groups of four taps the longer of the two has.
struct PairTaps {
  int32_t firstA, firstB, groups;
};

// The wide horizontal filter reads the colours themselves, four taps a
// group: one 16-byte load per output, spread by a byte shuffle into the words
// (b0, b1, g0, g1, r0, r1, 0, 0) of its first two taps and the same of its
// last two. A weight w (0 to 65536) is applied as w >> 7 and w & 127, each
// with one multiply-add of signed 16-bit lanes over two taps at once; the
// sum is (high << 7) + low = the sum of weight x channel, exact.
// Per pair of outputs and group, four vectors of weights: high and low
// halves of taps 0 and 1, then of taps 2 and 3, output j in the low 128 bits
// and j + 1 in the high ones, zero past an entry's taps.
constexpr int kGroupTaps = 4;
constexpr int kGroupVectors = 4;

inline int32_t WeightWordPair(int32_t a, int32_t b, bool high) {
  const int32_t lo = high ? a >> 7 : a & 127, hi = high ? b >> 7 : b & 127;
  return lo | (hi << 16);
}

// How many taps the entries of a filter have at most: one group's four, two
// (enlarging: the third and fourth taps of the group weigh nothing and are
// left out), or more.
enum TapCount { kManyTaps, kFourTaps, kTwoTaps };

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

// ---- 24-bit rows filtered as their bytes ----

// With AVX-512 byte permutes a 24-bit row is filtered as bytes: output byte
// o is channel o % 3 of output o / 3, the same sum of the same channel of
// that output's taps as in the colour filter. For 16 output bytes at a time,
// one masked permute per pair of taps fetches each byte's two tap bytes from
// a 128-byte window of the source row into the two words of a 32-bit lane,
// and the weights apply as in the vector taps (w >> 7 and w & 127, one
// multiply-add each), so the bytes come out as the colours' channels would.
// Outputs go 64 bytes a block, packed as the rows of a 24-bit surface; no
// colour is unpacked or packed. Made for entries of up to four taps whose
// blocks each read one window (enlarging, or shrinking a little).
struct ByteTaps24 {
  int blocks = 0;
  int pairs = 0;               // pairs of taps: 1 or 2
  int32_t* starts = nullptr;   // each block's window start, a byte of the row
  uint8_t* vectors = nullptr;  // block, quarter, pair: control, high, low weights
};

constexpr size_t kByteTapVector = 64;

void FreeByteTaps24(ByteTaps24* t) {
  velm::MemFreeT(&t->starts);
  velm::MemFreeT(&t->vectors);
  t->blocks = 0;
}

// The byte taps of the entries of a table of dw outputs; false (none made)
// when an entry has more than four taps, a block's bytes lie farther apart
// than a window, or memory runs out.
bool MakeByteTaps24(const ResampleTable* table, int dw, ByteTaps24* t) {
  int pairs = 1;
  for (int j = 0; j < dw; ++j) {
    const int n = table->entries[j].last - table->entries[j].first + 1;
    if (n > 4) return false;
    if (n > 2) pairs = 2;
  }
  const int bytes = 3 * dw, blocks = (bytes + 63) / 64;
  const size_t vectorCount = static_cast<size_t>(blocks) * 4 * pairs * 3;
  if (!velm::MemAllocT(static_cast<size_t>(blocks), &t->starts) ||
      !velm::MemAllocT(vectorCount * kByteTapVector, &t->vectors)) {
    FreeByteTaps24(t);
    return false;
  }
  std::memset(t->vectors, 0, vectorCount * kByteTapVector);
  t->blocks = blocks;
  t->pairs = pairs;
  for (int b = 0; b < blocks; ++b) {
    const int end = 64 * b + 64 < bytes ? 64 * b + 64 : bytes;
    int low = INT_MAX, high = -1;
    for (int o = 64 * b; o < end; ++o) {
      const ResampleEntry& e = table->entries[o / 3];
      if (e.first > e.last) continue;
      low = std::min(low, 3 * e.first + o % 3);
      high = std::max(high, 3 * e.last + o % 3);
    }
    const int start = low == INT_MAX ? 0 : low;
    if (high - start >= 128) {
      FreeByteTaps24(t);
      return false;
    }
    t->starts[b] = start;
    for (int q = 0; q < 4; ++q)
      for (int p = 0; p < pairs; ++p) {
        uint8_t* v = t->vectors + ((static_cast<size_t>(b) * 4 + q) * pairs + p) * 3 * kByteTapVector;
        int32_t highs[16] = {}, lows[16] = {};
        for (int i = 0; i < 16; ++i) {
          const int o = 64 * b + 16 * q + i;
          if (o >= bytes) continue;
          const ResampleEntry& e = table->entries[o / 3];
          const int n = e.last - e.first + 1;
          int32_t w[2] = {0, 0};
          for (int k = 0; k < 2; ++k) {
            const int tap = 2 * p + k;
            if (tap >= n) continue;
            v[4 * i + 2 * k] = static_cast<uint8_t>(3 * (e.first + tap) + o % 3 - start);
            w[k] = e.weights[tap];
          }
          highs[i] = WeightWordPair(w[0], w[1], true);
          lows[i] = WeightWordPair(w[0], w[1], false);
        }
        std::memcpy(v + kByteTapVector, highs, sizeof highs);
        std::memcpy(v + 2 * kByteTapVector, lows, sizeof lows);
      }
  }
  return true;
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

// What a horizontal filter prepares from the sizes alone: the weights, their
// layout for the vector taps and the run of outputs with factored weights.
// The filter of a call takes these values from its plan at once.
struct FilterLayout {
  ResampleTable* table = nullptr;
  bool wide = false;  // laid out for the vector taps
  int32_t* laidOut = nullptr;
  PairTaps* pairTaps = nullptr;
  int groups = 0;            // groups of taps laid out per pair of outputs
  TapCount taps = kTwoTaps;  // the most taps of an entry
  // Outputs steadyBegin (even) to steadyEnd whose taps are the same factored
  // weights, output j's starting at steadyOrigin + 2j (as at an exact
  // shrinking by two away from the edges).
  int steadyBegin = 0, steadyEnd = 0, steadyOrigin = 0;
  FactoredWeights steady;
};

struct FilterPlan : FilterLayout {
  int dw = 0, sw = 0;
  bool vectors = false;  // made for wide vectors
  size_t bytes = 0;      // the memory the plan holds
  // The byte taps of 24-bit rows, made when first asked for.
  bool byteTapsTried = false;
  ByteTaps24 byteTaps;
};

void FreePlan(FilterPlan* p) {
  if (!p) return;
  FreeByteTaps24(&p->byteTaps);
  FreeResampleTable(&p->table);
  velm::MemFreeT(&p->laidOut);
  velm::MemFreeT(&p->pairTaps);
  p->~FilterPlan();
  velm::MemFreeT(&p);
}

// The plan of the last horizontal filter, kept for the next call with the
// same sizes. Plans of huge stretches are not kept.
velm::KeptPlan<FilterPlan> g_keptPlan(FreePlan, size_t{256} << 10);

FilterPlan* TakePlan(int dw, int sw, bool vectors) {
  return g_keptPlan.Take([&](const FilterPlan& p) { return p.dw == dw && p.sw == sw && p.vectors == vectors; });
}

void KeepPlan(FilterPlan* p) {
  if (p) g_keptPlan.Keep(p, p->bytes);
}

// Finds the run of equal entries around the middle one, when their weights
// factor and their taps step by 2.
void FindSteady(FilterPlan* p) {
  if (p->dw < 16) return;
  const int mid = p->dw / 2;
  const ResampleEntry& m = p->table->entries[mid];
  const int n = m.last - m.first + 1;
  if (p->table->entries[mid + 1].first != m.first + 2 || !FactorWeights(m.weights, n, &p->steady)) return;
  auto same = [&](int j) {
    const ResampleEntry& e = p->table->entries[j];
    return e.last - e.first + 1 == n && e.first == m.first + 2 * (j - mid) &&
           std::memcmp(e.weights, m.weights, sizeof(int32_t) * static_cast<size_t>(n)) == 0;
  };
  int begin = mid, end = mid + 1;
  while (begin > 0 && same(begin - 1)) --begin;
  while (end < p->dw && same(end)) ++end;
  p->steadyBegin = begin + (begin & 1);
  p->steadyEnd = end;
  p->steadyOrigin = m.first - 2 * mid;
}

// The weights laid out for the vector taps; false when memory runs out.
bool LayOut(FilterPlan* p) {
  // As many groups as the longest entry (after its taps of weight 0 were
  // left out) needs.
  int longest = 1;
  for (int j = 0; j < p->dw; ++j)
    if (p->table->entries[j].last - p->table->entries[j].first + 1 > longest)
      longest = p->table->entries[j].last - p->table->entries[j].first + 1;
  p->groups = (longest + kGroupTaps - 1) / kGroupTaps;
  const size_t pairCount = (static_cast<size_t>(p->dw) + 1) / 2;
  const size_t weightWords = pairCount * p->groups * kGroupVectors * 8;
  if (!velm::MemAllocT(weightWords, &p->laidOut) || !velm::MemAllocT(pairCount, &p->pairTaps)) return false;
  p->bytes += sizeof(int32_t) * weightWords + sizeof(PairTaps) * pairCount;
  std::memset(p->laidOut, 0, sizeof(int32_t) * weightWords);
  for (int j = 0; j < p->dw; ++j) {
    const ResampleEntry& e = p->table->entries[j];
    const int n = e.last - e.first + 1 > 0 ? e.last - e.first + 1 : 0;
    int32_t* w = p->laidOut + static_cast<size_t>(j / 2) * p->groups * kGroupVectors * 8 + (j & 1) * 4;
    for (int k = 0; k < n; k += 2) {
      const int32_t a = e.weights[k], b = k + 1 < n ? e.weights[k + 1] : 0;
      // Taps 4g, 4g + 1 go to vectors 0 and 1 of group g, 4g + 2, 4g + 3
      // to vectors 2 and 3.
      int32_t* v = w + ((k / kGroupTaps) * kGroupVectors + (k % kGroupTaps)) * 8;
      for (int lane = 0; lane < 4; ++lane) {
        v[lane] = WeightWordPair(a, b, true);
        v[8 + lane] = WeightWordPair(a, b, false);
      }
    }
    PairTaps& t = p->pairTaps[j / 2];
    const int32_t entryGroups = (n + kGroupTaps - 1) / kGroupTaps;
    if (entryGroups > 1)
      p->taps = kManyTaps;
    else if (n > 2 && p->taps == kTwoTaps)
      p->taps = kFourTaps;
    if (j & 1) {
      t.firstB = e.first;
      if (entryGroups > t.groups) t.groups = entryGroups;
    } else {
      // A lone last output reads its own taps in both halves.
      t = PairTaps{e.first, e.first, entryGroups};
    }
  }
  FindSteady(p);
  return true;
}

// A new plan; null when memory runs out.
FilterPlan* MakePlan(int dw, int sw, bool vectors) {
  FilterPlan* p = nullptr;
  if (!velm::MemAllocT(1, &p)) return nullptr;
  new (p) FilterPlan();
  p->dw = dw;
  p->sw = sw;
  p->vectors = vectors;
  p->table = BuildResampleTable(dw, sw);
  if (!p->table) {
    FreePlan(p);
    return nullptr;
  }
  p->bytes = p->table->bytes;
  p->wide = p->table->capacity <= kLaidOutTaps && vectors;
  if (p->wide && !LayOut(p)) {
    FreePlan(p);
    return nullptr;
  }
  return p;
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

// The resampling stretch of a surface's pixels to dw x dh at the origin of
// `destination` (a plane over `destinationSurface`).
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

// The same for alpha planes, read and written as grey bytes, without
// transparency.
bool SmoothPlane(const Plane& source, int sx, int sy, int sw, int sh, const Plane& destination, int dw, int dh) {
  if (dw == sw && dh == sh) return false;  // callers stretch only changed sizes
  if (dw == sw) return ResampleColumns(source, sx, sy, sw, sh, destination, dh, false, 0);
  if (dh == sh) return ResampleRows(source, sx, sy, sw, sh, destination, dw, false, 0);
  return ResampleStreamed(source, sx, sy, sw, sh, destination, dw, dh, false, 0);
}

}  // namespace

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

// ---- Stretch ----

int cSurfaceImplementation::Stretch(cSurfaceImplementation* destination, int x, int y, int w, int h, int sourceX,
                                    int sourceY, int sourceWidth, int sourceHeight, int mode, int effect,
                                    uintptr_t parameter, int stretchFlags) {
  const int alphaFlag = (stretchFlags & kStretchAlphaPlane) ? kBlitAlphaPlane : 0;
  if (w == sourceWidth && h == sourceHeight)
    return Blit(destination, x, y, sourceX, sourceY, sourceWidth, sourceHeight, mode, effect, parameter, alphaFlag);
  if (static_cast<unsigned>(mode) > 1 || (effect & kEffectCodeMask) > INK_SHADER || !destination || destination->IsDCOnly()) return 0;
  if (sourceX < 0 || sourceY < 0 || sourceWidth < 1 || sourceHeight < 1 ||
      static_cast<int64_t>(sourceX) + sourceWidth > width || static_cast<int64_t>(sourceY) + sourceHeight > height)
    return 0;
  // Every size stays below 65536 so that the 16.16 steps cannot overflow.
  if (w < 1 || h < 1 || w >= kStretchLimit || h >= kStretchLimit || sourceWidth >= kStretchLimit ||
      sourceHeight >= kStretchLimit)
    return 0;

  const int64_t left = x > destination->clipLeft ? x : destination->clipLeft;
  const int64_t top = y > destination->clipTop ? y : destination->clipTop;
  const int64_t right = static_cast<int64_t>(x) + w < destination->clipRight ? static_cast<int64_t>(x) + w
                                                                             : destination->clipRight;
  const int64_t bottom = static_cast<int64_t>(y) + h < destination->clipBottom ? static_cast<int64_t>(y) + h
                                                                               : destination->clipBottom;
  if (right <= left || bottom <= top) return 0;
  const bool cut = left != x || top != y || right != static_cast<int64_t>(x) + w || bottom != static_cast<int64_t>(y) + h;

  if (destination->DisplayOp91())
    return destination->DisplayOp92(this, x, y, w, h, sourceX, sourceY, sourceWidth, sourceHeight, mode, effect,
                                    parameter, stretchFlags);
  int code = effect;
  uintptr_t value = parameter;
  const int normalised = NormalizeEffect(&code, &value);
  if (normalised == kEffectRefused) return 0;
  if (normalised == kEffectNothingToDraw) return 1;

  if (IsCompressed()) {
    // The row stretchers and the resampler read plain rows: expand the
    // source rectangle first (its alpha plane with it).
    cSurfaceImplementation* copy = CreateCompatible(sourceWidth, sourceHeight);
    if (!copy) return 0;
    int result = Blit(copy, 0, 0, sourceX, sourceY, sourceWidth, sourceHeight, 0, 0, 0, kBlitAlphaPlane);
    if (result)
      result = copy->Stretch(destination, x, y, w, h, 0, 0, sourceWidth, sourceHeight, mode, code, value,
                             stretchFlags);
    copy->Release();
    return result;
  }

  const bool resample = (stretchFlags & (kStretchResample | kStretchResampleKeyed)) != 0;
  if (resample || (destination->depthRow == depthRow && mode == 0 && code == INK_NONE)) {
    SurfaceLock sourceLock(this);
    if (!sourceLock.ok()) return 0;
    SurfaceLock destinationLock(destination);
    if (!destinationLock.ok()) return 0;
    if (resample) {
      const bool transparency = alphaBits != nullptr || (stretchFlags & kStretchResampleKeyed);
      // When the scaled surface would only be copied onto the destination,
      // or (24 and 32 bits, no alpha plane) drawn keyed by the transparent
      // value it takes from this library surface, the passes write the
      // destination's visible part in place.
      const bool sameFormat = destination->depthRow == depthRow && depthRow != PXD_8 && destination != this &&
                              HasPlainRows(destination) && !destination->DisplayOp89() && code == INK_NONE;
      const bool keyedInPlace = mode == 1 && !alphaBits && (depthRow == PXD_24 || depthRow == PXD_32) &&
                                GetClassCode() <= velm::blit::kLastLibraryClassCode;
      if (sameFormat && ((mode == 0 && !(alphaBits && (stretchFlags & kStretchAlphaPlane))) || keyedInPlace)) {
        Plane window = Plane::Window(destination, x, y);
        window.keyed = mode == 1;
        window.keyValue = transparentValue;
        return SmoothPixels(this, sourceX, sourceY, sourceWidth, sourceHeight, window, destination, w, h,
                            transparency, transparentColor)
                   ? 1
                   : 0;
      }
      cSurfaceImplementation* scaled = CreateCompatible(w, h);
      if (!scaled) return 0;
      bool done = SmoothPixels(this, sourceX, sourceY, sourceWidth, sourceHeight, Plane::Pixels(scaled), scaled, w, h,
                               transparency, transparentColor);
      if (done && alphaBits && (mode == 1 || (stretchFlags & kStretchAlphaPlane))) {
        done = scaled->CreateAlphaPlane() != nullptr &&
               SmoothPlane(Plane::Alpha(this), sourceX, sourceY, sourceWidth, sourceHeight, Plane::Alpha(scaled), w, h);
      }
      const int result = done ? scaled->Blit(destination, x, y, 0, 0, w, h, mode, code, value, alphaFlag) : 0;
      scaled->Release();
      return result;
    }
    const bool withAlpha = (stretchFlags & kStretchAlphaPlane) && alphaBits;
    if (withAlpha && !destination->alphaBits && !destination->CreateAlphaPlane()) return 0;
    auto stretch = cut ? velm::pixel::StretchPixelsClipped : velm::pixel::StretchPixels;
    stretch(destination, x, y, this, sourceX, sourceY, w, h, sourceWidth, sourceHeight);
    if (withAlpha) {
      PixelDescriptor to = AlphaView(destination);
      const PixelDescriptor from = AlphaView(this);
      stretch(&to, x, y, &from, sourceX, sourceY, w, h, sourceWidth, sourceHeight);
    }
    return 1;
  }

  // The transparent mode between library surfaces of one format, without
  // alpha plane or effect: the keyed blit of each stretched row straight onto
  // the destination, as the blit of a stretched copy would draw it.
  if (mode == 1 && code == INK_NONE && destination->depthRow == depthRow && destination != this && !alphaBits &&
      HasPlainRows(this) && HasPlainRows(destination) && GetClassCode() <= velm::blit::kLastLibraryClassCode &&
      !destination->DisplayOp89()) {
    SurfaceLock sourceLock(this);
    if (!sourceLock.ok()) return 0;
    SurfaceLock destinationLock(destination);
    if (!destinationLock.ok()) return 0;
    if (velm::pixel::StretchPixelsKeyed(destination, x, y, this, sourceX, sourceY, w, h, sourceWidth, sourceHeight))
      return 1;
  }

  // Other depths, the transparent mode or an effect: stretch the visible part
  // into a surface of this format, then blit that.
  const int visibleWidth = static_cast<int>(right - left), visibleHeight = static_cast<int>(bottom - top);
  cSurfaceImplementation* scaled = CreateCompatible(visibleWidth, visibleHeight);
  if (!scaled) return 0;
  if (depthRow == PXD_8)
    scaled->FillRectRaw(0, 0, visibleWidth, visibleHeight, transparentValue);
  else
    scaled->FillRect(0, 0, visibleWidth, visibleHeight, transparentColor);
  int result = Stretch(scaled, static_cast<int>(x - left), static_cast<int>(y - top), w, h, sourceX, sourceY,
                       sourceWidth, sourceHeight, 0, 0, 0, (mode == 1 || (stretchFlags & kStretchAlphaPlane)) ? kStretchAlphaPlane : 0);
  if (result)
    result = scaled->Blit(destination, static_cast<int>(left), static_cast<int>(top), 0, 0, visibleWidth,
                          visibleHeight, mode, code, value, alphaFlag);
  scaled->Release();
  return result;
}
