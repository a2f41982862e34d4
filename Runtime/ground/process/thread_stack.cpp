#include "ground/process/thread_stack.h"

#include <windows.h>

namespace velm {

namespace {

using StackLimitsRoutine = void(WINAPI*)(PULONG_PTR low, PULONG_PTR high);

// From Windows 8 on the system answers directly; before it, the stack's
// reservation is the allocation that holds a local of this thread's stack.
uintptr_t ReadLowLimit() {
  static const StackLimitsRoutine limits = [] {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel ? reinterpret_cast<StackLimitsRoutine>(
                        reinterpret_cast<void*>(GetProcAddress(kernel, "GetCurrentThreadStackLimits")))
                  : nullptr;
  }();
  if (limits) {
    ULONG_PTR low = 0, high = 0;
    limits(&low, &high);
    if (low && low < high) return low;
  }
  MEMORY_BASIC_INFORMATION block = {};
  const volatile char here = 0;
  if (VirtualQuery(const_cast<const char*>(&here), &block, sizeof block) && block.AllocationBase)
    return reinterpret_cast<uintptr_t>(block.AllocationBase);
  // Not answered (an address of the thread's own stack always is): 1 MiB
  // below this frame, half of the stack the player's thread reserves.
  const uintptr_t frame = reinterpret_cast<uintptr_t>(&here);
  return frame > (1u << 20) ? frame - (1u << 20) : 0;
}

thread_local uintptr_t t_lowLimit = 0;

}  // namespace

uintptr_t ThreadStackLowLimit() {
  if (!t_lowLimit) t_lowLimit = ReadLowLimit();
  return t_lowLimit;
}

}  // namespace velm
