// Timing shared by the benchmarks: a monotonic clock and the best time per call
// of an operation over several rounds.
#pragma once

#include <windows.h>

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

}  // namespace velmbench
