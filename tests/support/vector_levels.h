// The vector widths the pixel routines can run with on this processor, for
// tests that run every path through the test switch of the processor probe.
#pragma once

#include <vector>

#include "core/processor_features.h"

namespace velmtest {

// 128-bit always, then each wider level the probe allows, up to `highest`
// (code that only asks whether wide vectors may be used has nothing more to
// test above 256 bits).
inline std::vector<int> VectorLevels(int highest = velm::kVectors512) {
  velm::SetWideVectorsForTest(-1);
  std::vector<int> levels;
  for (int level = velm::kVectors128; level <= velm::VectorLevel() && level <= highest; ++level)
    levels.push_back(level);
  return levels;
}

inline const char* VectorLevelName(int level) {
  return level == velm::kVectors512 ? "512-bit vectors" : level == velm::kVectors256 ? "256-bit vectors"
                                                                                       : "128-bit vectors";
}

}  // namespace velmtest
