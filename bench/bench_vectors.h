// The optional vector-level argument of the benchmarks: 0 128-bit, 1 256-bit,
// 2 512-bit vectors, never above what the processor has, so that the narrower
// paths can be measured on a machine that has the wider ones.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "core/processor_features.h"

namespace velmbench {

// Forces the level named by `arg` (null: the probed level stays). False, with
// a message, when the processor does not have it.
inline bool ForceVectorLevel(const char* arg) {
  if (!arg) return true;
  const int level = std::atoi(arg);
  if (level < 0 || level > velm::VectorLevel()) {
    std::printf("vector level %d is not available here (at most %d)\n", level, velm::VectorLevel());
    return false;
  }
  velm::SetWideVectorsForTest(level);
  std::printf("vector level %d\n", level);
  return true;
}

}  // namespace velmbench
