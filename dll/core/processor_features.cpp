// Processor-feature probe. Every surface implementation copies the feature word
// at construction; bit 0 selects the MMX routines of the pixel engine.
#include <windows.h>
#include <cpuid.h>

#include <atomic>

#include "core/seams.h"

namespace velm {
namespace {
std::atomic<int> g_cpuOverride{-1};
}

int ProbeCpuFeatures() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  if (info.dwProcessorType == PROCESSOR_INTEL_386 || info.dwProcessorType == PROCESSOR_INTEL_486) return 0;
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx) || eax == 0) return 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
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

}  // namespace velm
