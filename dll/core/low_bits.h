// The mask of a word's low bits, shared by the code that builds load, store
// and compare masks a bit (or a byte of a vector) at a time.
#pragma once

#include <cstdint>

namespace velm {

// Bits [0, n) set, for n from 0 to 64 (all 64 from there on).
inline uint64_t LowBits(int64_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

}  // namespace velm
