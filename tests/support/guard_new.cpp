// operator new for the test programs: in guard-page mode every object ends
// against an inaccessible page, so an overrun faults at the write; while
// failures are asked for, every allocation fails; under a byte limit, one that
// would hold too much fails.
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/seams.h"

namespace {
std::atomic<bool> g_failNew{false};
std::atomic<long> g_allowedNew{-1};  // allocations left before failing, -1: no limit
std::atomic<long long> g_byteLimit{-1};  // -1: no limit
std::atomic<long long> g_heldBytes{0};   // taken less given back since the limit was set

std::size_t BlockSize(void* block) { return velm::IsGuardBlock(block) ? velm::GuardBlockSize(block) : _msize(block); }

void* Allocate(std::size_t size) {
  if (g_failNew.load(std::memory_order_relaxed)) return nullptr;
  if (g_allowedNew.load(std::memory_order_relaxed) >= 0 && g_allowedNew.fetch_sub(1) <= 0) {
    g_allowedNew.store(0);
    return nullptr;
  }
  if (size == 0) size = 1;
  const long long limit = g_byteLimit.load(std::memory_order_relaxed);
  if (limit >= 0 && g_heldBytes.load() + static_cast<long long>(size) > limit) return nullptr;
  void* block = velm::GuardPageMode() ? velm::GuardAlloc(size, 16) : std::malloc(size);
  if (block && limit >= 0) g_heldBytes += static_cast<long long>(BlockSize(block));
  return block;
}
void Release(void* block) {
  if (!block) return;
  if (g_byteLimit.load(std::memory_order_relaxed) >= 0) g_heldBytes -= static_cast<long long>(BlockSize(block));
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
  g_byteLimit.store(-1);
}
void FailOperatorNewAfter(long allowed) { g_allowedNew.store(allowed < 0 ? -1 : allowed); }
void LimitOperatorNewBytes(long long bytes) {
  g_heldBytes.store(0);
  g_byteLimit.store(bytes < 0 ? -1 : bytes);
}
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
