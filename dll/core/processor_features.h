// What the processor offers the pixel engine, probed once per process: the
// feature word that every surface copies at construction (bit 0 selects the
// MMX routines) and whether 256-bit vectors may be used. Each has a test
// switch that forces the answer; internal, never exported.
#pragma once

#include <atomic>

namespace velm {

// Processor-feature word: bit 0 MMX (selects the MMX pixel routines), bit 1 SSE,
// bit 2 SSE2; SSE and SSE2 are reported only together with MMX.
enum : int { kCpuMmx = 1, kCpuSse = 2, kCpuSse2 = 4 };
int ProbeCpuFeatures();
// The word surfaces copy at construction: the probed one unless overridden.
int CpuFeatureWord();
// Override for the tests; -1 returns to the probed word.
void SetCpuFeatureOverride(int word);

// The widest vectors routines may use: 0 128-bit only; 1 256-bit integer
// vectors (AVX2 in the processor and the wide registers saved by the operating
// system); 2 also 512-bit vectors with mask registers and byte permutes
// (AVX-512 F, BW, VL and VBMI, their registers saved too). The results are the
// same at every level. The test switch forces the level (0, 1 or 2; callers
// ask only for a level the probe allows; -1 back to the probe).
enum : int { kVectors128 = 0, kVectors256 = 1, kVectors512 = 2 };
// The instruction sets of a routine that runs only at level 2.
#define VELM_TARGET_512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))
// The level in force: -1 until first asked for. Read inline, since routines
// ask for it on every row.
extern std::atomic<int> g_vectorLevel;
int ResolveVectorLevel();
inline int VectorLevel() {
  const int level = g_vectorLevel.load(std::memory_order_relaxed);
  return level >= 0 ? level : ResolveVectorLevel();
}
inline bool WideVectors() { return VectorLevel() >= kVectors256; }  // level 1 or above
inline bool Vectors512() { return VectorLevel() >= kVectors512; }   // level 2
void SetWideVectorsForTest(int mode);

}  // namespace velm
