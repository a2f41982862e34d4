// Timing shared by the benchmarks: a monotonic clock, the best time per call
// of an operation over several rounds, and two operations timed against each
// other in alternating rounds.
#pragma once

#include <windows.h>

#include <algorithm>
#include <vector>

namespace velmbench {

// Seconds on the performance counter.
inline double Now() {
  static const LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Seconds per call of `fn`: the best of five rounds of enough calls to take
// about 50 ms each.
template <typename F>
double SecondsPerCall(F fn) {
  fn();
  int calls = 1;
  for (;;) {
    const double t0 = Now();
    for (int i = 0; i < calls; ++i) fn();
    const double t = Now() - t0;
    if (t > 0.05) break;
    calls *= 2;
  }
  double best = 1e30;
  for (int round = 0; round < 5; ++round) {
    const double t0 = Now();
    for (int i = 0; i < calls; ++i) fn();
    const double t = (Now() - t0) / calls;
    if (t < best) best = t;
  }
  return best;
}

// The least of `rounds` results of `round`, which times itself (seconds per
// call of its best round).
template <typename F>
double Best(int rounds, F round) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) best = std::min(best, round());
  return best;
}

// The middle value (the upper one of an even count).
inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// Two operations timed under the same load, for a machine whose load changes
// from one moment to the next: rounds of `a` and rounds of `b` alternate, the
// one that goes first changing from pair to pair. Each round is a call of
// `roundA` or `roundB` that times itself and gives its seconds per call (for
// operations with untimed work between their calls). Seconds per call of each
// (the median of its rounds) and the ratio a / b of the rounds of each pair:
// the median, lowest and highest.
struct Comparison {
  double a = 0, b = 0;
  double ratio = 0, lowest = 0, highest = 0;
};
template <typename A, typename B>
Comparison InterleavedRounds(int pairs, A roundA, B roundB) {
  std::vector<double> ta, tb, ratios;
  for (int p = 0; p < pairs; ++p) {
    double first, second;
    if (p % 2) {
      second = roundB();
      first = roundA();
    } else {
      first = roundA();
      second = roundB();
    }
    ta.push_back(first);
    tb.push_back(second);
    ratios.push_back(first / second);
  }
  Comparison c;
  c.a = Median(ta);
  c.b = Median(tb);
  c.ratio = Median(ratios);
  c.lowest = *std::min_element(ratios.begin(), ratios.end());
  c.highest = *std::max_element(ratios.begin(), ratios.end());
  return c;
}

// The same with rounds of the same number of calls of `a` and of `b`, timed
// whole (about 20 ms a round), and `reset` run before every round so that
// both sides start from the same state and see the same data.
template <typename Reset, typename A, typename B>
Comparison Interleaved(int pairs, Reset reset, A a, B b) {
  auto round = [&](auto& fn, int calls) {
    reset();
    const double t0 = Now();
    for (int i = 0; i < calls; ++i) fn();
    return (Now() - t0) / calls;
  };
  int calls = 1;
  while (std::max(round(a, calls), round(b, calls)) * calls < 0.02 && calls < (1 << 24)) calls *= 2;
  return InterleavedRounds(pairs, [&] { return round(a, calls); }, [&] { return round(b, calls); });
}

}  // namespace velmbench
