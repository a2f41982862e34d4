// operator new for the test programs: in guard-page mode every object ends
// against an inaccessible page, so an overrun faults at the write; while
// failures are asked for, every allocation fails.
#include <atomic>
#include <cstdlib>
#include <new>

#include "core/seams.h"

namespace {
std::atomic<bool> g_failNew{false};
std::atomic<long> g_allowedNew{-1};  // allocations left before failing, -1: no limit

void* Allocate(std::size_t size) {
  if (g_failNew.load(std::memory_order_relaxed)) return nullptr;
  if (g_allowedNew.load(std::memory_order_relaxed) >= 0 && g_allowedNew.fetch_sub(1) <= 0) {
    g_allowedNew.store(0);
    return nullptr;
  }
  if (size == 0) size = 1;
  if (velm::GuardPageMode()) return velm::GuardAlloc(size, 16);
  return std::malloc(size);
}
void Release(void* block) {
  if (!block) return;
  if (velm::IsGuardBlock(block))
    velm::GuardFree(block);
  else
    std::free(block);
}
}  // namespace

namespace velmtest {
void FailOperatorNew(bool fail) {
  g_failNew.store(fail);
  g_allowedNew.store(-1);
}
void FailOperatorNewAfter(long allowed) { g_allowedNew.store(allowed < 0 ? -1 : allowed); }
}  // namespace velmtest

void* operator new(std::size_t size) {
  if (void* block = Allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* block = Allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
