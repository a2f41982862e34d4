// The processor probes: the feature word every surface implementation copies
// at construction (bit 0 selects the MMX routines of the pixel engine) and the
// vector widths some pixel routines use. Every probe of the processor is here.
#include "core/processor_features.h"

#include <windows.h>
#include <cpuid.h>

#include <atomic>

namespace velm {
namespace {

std::atomic<int> g_cpuOverride{-1};
std::atomic<int> g_wideOverride{-1};

// The identification leaves the probes read: the highest leaf, and leaf 1's
// feature registers. False when the instruction has no leaf 1.
struct Leaf1 {
  unsigned highest, ecx, edx;
};
bool ReadLeaf1(Leaf1* leaf) {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx) || eax == 0) return false;
  leaf->highest = eax;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  leaf->ecx = ecx;
  leaf->edx = edx;
  return true;
}

// 256-bit integer vectors need AVX2 in the processor and the wide registers
// saved by the operating system; 512-bit ones also need AVX-512 F, BW, VL and
// VBMI and the mask and upper registers saved.
int ProbeVectorLevel() {
  Leaf1 leaf;
  if (!ReadLeaf1(&leaf) || leaf.highest < 7) return kVectors128;
  const unsigned osxsave = 1u << 27, avx = 1u << 28;
  if ((leaf.ecx & (osxsave | avx)) != (osxsave | avx)) return kVectors128;
  unsigned xcr0Low, xcr0High;
  __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
  if ((xcr0Low & 6) != 6) return kVectors128;
  unsigned eax, ebx, ecx, edx;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  if (!(ebx & (1u << 5))) return kVectors128;
  const unsigned f = 1u << 16, bw = 1u << 30, vl = 1u << 31, vbmi = 1u << 1;
  const unsigned opmaskAndUpper = 0xE0;
  if ((ebx & (f | bw | vl)) == (f | bw | vl) && (ecx & vbmi) && (xcr0Low & opmaskAndUpper) == opmaskAndUpper)
    return kVectors512;
  return kVectors256;
}

}  // namespace

int ProbeCpuFeatures() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  if (info.dwProcessorType == PROCESSOR_INTEL_386 || info.dwProcessorType == PROCESSOR_INTEL_486) return 0;
  Leaf1 leaf;
  if (!ReadLeaf1(&leaf)) return 0;
  const unsigned edx = leaf.edx;
  if (!(edx & (1u << 23))) return 0;
  int word = kCpuMmx;
  if (edx & (1u << 25)) word |= kCpuSse;
  if (edx & (1u << 26)) word |= kCpuSse2;
  return word;
}

int CpuFeatureWord() {
  int forced = g_cpuOverride.load(std::memory_order_relaxed);
  if (forced >= 0) return forced;
  static const int probed = ProbeCpuFeatures();
  return probed;
}

void SetCpuFeatureOverride(int word) { g_cpuOverride.store(word < 0 ? -1 : word); }

std::atomic<int> g_vectorLevel{-1};

int ResolveVectorLevel() {
  static const int probed = ProbeVectorLevel();
  const int forced = g_wideOverride.load(std::memory_order_relaxed);
  const int level = forced >= 0 ? forced : probed;
  g_vectorLevel.store(level, std::memory_order_relaxed);
  return level;
}

void SetWideVectorsForTest(int mode) {
  g_wideOverride.store(mode < 0 ? -1 : (mode > kVectors512 ? kVectors512 : mode));
  ResolveVectorLevel();
}

}  // namespace velm
