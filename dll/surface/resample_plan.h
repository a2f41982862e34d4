// The plans of the resampling filter: what it prepares from a stretch's sizes
// alone, made once and kept between calls of the same sizes. The weights of
// each output (16.16 fixed point, with the split form the vector taps use),
// weights that share a common factor, their layout for the vector taps of
// the horizontal pass, and the byte taps of 24-bit rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <numeric>

namespace velm::resample {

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

void FreeResampleTable(ResampleTable** table);

// A 16.16 weight w (0 to 65536) as the pair of 16-bit multipliers
// (w & 127, w >> 7): a channel c taken as the pair (c, c << 7) gives
// c x (w & 127) + (c << 7) x (w >> 7) = c x w in one multiply-add of signed
// 16-bit lanes, every factor within range.
inline int32_t SplitWeight(int32_t w) { return (w & 127) | ((w >> 7) << 16); }

inline const int32_t* SplitWeights(const ResampleTable* table, int j) {
  return table->split + static_cast<size_t>(j) * table->capacity;
}

// The weights that map `sourceSize` samples onto `destinationSize`; null when
// memory runs out.
ResampleTable* BuildResampleTable(int destinationSize, int sourceSize);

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

inline bool FactorWeights(const int32_t* w, int n, FactoredWeights* f) {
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

void FreeByteTaps24(ByteTaps24* t);
// The byte taps of the entries of a table of dw outputs; false (none made)
// when an entry has more than four taps, a block's bytes lie farther apart
// than a window, or memory runs out.
bool MakeByteTaps24(const ResampleTable* table, int dw, ByteTaps24* t);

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

void FreePlan(FilterPlan* p);
// The kept plan of those sizes, taken from its slot, or null.
FilterPlan* TakePlan(int dw, int sw, bool vectors);
// Hands a plan back to be kept for the next call of its sizes.
void KeepPlan(FilterPlan* p);
// A new plan; null when memory runs out.
FilterPlan* MakePlan(int dw, int sw, bool vectors);

}  // namespace velm::resample
