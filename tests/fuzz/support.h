// What the fuzz targets share: their seed inputs and allocation failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmfuzz {

using Bytes = std::vector<uint8_t>;

// Each target defines its seeds: well-formed inputs made by code, from which
// the fuzzer starts. support.cpp writes them into the folder named by
// VELM_FUZZ_SEEDS and ends the program (tools/fuzz.sh does so before a run).
// Inputs that are kept as they were found go into tests/fuzz/seeds/<target>/,
// which tools/fuzz.sh adds to the seeds.
std::vector<Bytes> Seeds();

// The allocation numbered `n` from now (0: the next one) and every later one
// fail, until AllowAllocations; native_memory.cpp counts MemAlloc,
// MemAllocZero and MemRealloc.
void FailAllocationsFrom(uint32_t n);
void AllowAllocations();

}  // namespace velmfuzz
