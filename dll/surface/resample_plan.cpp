// The plans of the resampling filter: the weight tables, their layout for
// the vector taps, the byte taps of 24-bit rows, and the plan kept between
// calls of the same sizes.
#include "surface/resample_plan.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "core/kept_plan.h"
#include "velm/memory.h"

namespace velm::resample {
namespace {

// floor and ceil of x as an int (|x| below 2^31), without a library call.
inline int FloorToInt(double x) {
  const int i = static_cast<int>(x);
  return x < i ? i - 1 : i;
}
inline int CeilToInt(double x) {
  const int i = static_cast<int>(x);
  return x > i ? i + 1 : i;
}

}  // namespace

void FreeResampleTable(ResampleTable** table) { velm::MemFreeT(table); }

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

void FreeByteTaps24(ByteTaps24* t) {
  velm::MemFreeT(&t->starts);
  velm::MemFreeT(&t->vectors);
  t->blocks = 0;
}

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

void FreePlan(FilterPlan* p) {
  if (!p) return;
  FreeByteTaps24(&p->byteTaps);
  FreeResampleTable(&p->table);
  velm::MemFreeT(&p->laidOut);
  velm::MemFreeT(&p->pairTaps);
  p->~FilterPlan();
  velm::MemFreeT(&p);
}

namespace {

// The plan of the last horizontal filter, kept for the next call with the
// same sizes. Plans of huge stretches are not kept.
velm::KeptPlan<FilterPlan> g_keptPlan(FreePlan, size_t{256} << 10);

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

}  // namespace

FilterPlan* TakePlan(int dw, int sw, bool vectors) {
  return g_keptPlan.Take([&](const FilterPlan& p) { return p.dw == dw && p.sw == sw && p.vectors == vectors; });
}

void KeepPlan(FilterPlan* p) {
  if (p) g_keptPlan.Keep(p, p->bytes);
}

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

}  // namespace velm::resample
