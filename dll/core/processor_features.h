// What the processor offers the pixel engine, probed once per process: the
// feature word that every surface copies at construction (bit 0 selects the
// MMX routines) and whether 256-bit vectors may be used. Each has a test
// switch that forces the answer; internal, never exported.
#pragma once

namespace velm {

// Processor-feature word: bit 0 MMX (selects the MMX pixel routines), bit 1 SSE,
// bit 2 SSE2; SSE and SSE2 are reported only together with MMX.
enum : int { kCpuMmx = 1, kCpuSse = 2, kCpuSse2 = 4 };
int ProbeCpuFeatures();
// The word surfaces copy at construction: the probed one unless overridden.
int CpuFeatureWord();
// Override for the tests; -1 returns to the probed word.
void SetCpuFeatureOverride(int word);

// Whether routines may use 256-bit vectors (AVX2 in the processor and the wide
// registers saved by the operating system); the results are the same either
// way. The test switch forces the choice (0 off; 1 on, which callers ask only where the
// probe allows them; -1 back to the probe).
bool WideVectors();
void SetWideVectorsForTest(int mode);

}  // namespace velm
