#include "ground/process/thread_stack.h"

#include <windows.h>

namespace velm {

ThreadStackRange KnownThreadStack = {0, 0};

namespace {

using StackLimitsRoutine = void(WINAPI*)(PULONG_PTR low, PULONG_PTR high);

// A thread that read the limits has ended: its stack may be given to a
// thread that starts later, with other limits. The kept range is emptied by
// one store (it may be another thread's, which then reads its own again).
void WINAPI ThreadEnds(void*) { KnownThreadStack.high = KnownThreadStack.low; }

// A fiber-local slot whose routine runs when a thread that set it ends.
const DWORD g_endSlot = FlsAlloc(ThreadEnds);

// From Windows 8 on the system answers directly. Before it, the stack's
// reservation is the allocation that holds a local of this thread's stack,
// and the pages in use from that local up to the stack's top are one region.
ThreadStackRange ReadLimits() {
  static const StackLimitsRoutine limits = [] {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel ? reinterpret_cast<StackLimitsRoutine>(
                        reinterpret_cast<void*>(GetProcAddress(kernel, "GetCurrentThreadStackLimits")))
                  : nullptr;
  }();
  if (limits) {
    ULONG_PTR low = 0, high = 0;
    limits(&low, &high);
    if (low && low < high) return {low, high};
  }
  MEMORY_BASIC_INFORMATION block = {};
  const volatile char here = 0;
  const uintptr_t frame = reinterpret_cast<uintptr_t>(&here);
  if (VirtualQuery(const_cast<const char*>(&here), &block, sizeof block) && block.AllocationBase)
    return {reinterpret_cast<uintptr_t>(block.AllocationBase),
            reinterpret_cast<uintptr_t>(block.BaseAddress) + block.RegionSize};
  // Not answered (an address of the thread's own stack always is): 1 MiB
  // below this frame, half of the stack the player's thread reserves.
  return {frame > (1u << 20) ? frame - (1u << 20) : 0, frame};
}

}  // namespace

uintptr_t ReadThreadStackLowLimit() {
  const ThreadStackRange range = ReadLimits();
  // Kept only when the thread's end can forget them.
  if (g_endSlot != FLS_OUT_OF_INDEXES && FlsSetValue(g_endSlot, reinterpret_cast<void*>(1)))
    KnownThreadStack = range;
  return range.low;
}

}  // namespace velm
