// operator new for the test programs: in guard-page mode every object ends
// against an inaccessible page, so an overrun faults at the write; above 4 GiB
// when asked, so that a pointer cut to 32 bits misses its block; while
// failures are asked for, every allocation fails; under a byte limit, one that
// would hold too much fails.
#include <malloc.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "core/seams.h"
#include "support/guard.h"

namespace {
std::atomic<bool> g_failNew{false};
std::atomic<long> g_allowedNew{-1};  // allocations left before failing, -1: no limit
std::atomic<long long> g_byteLimit{-1};  // -1: no limit
std::atomic<long long> g_heldBytes{0};   // taken less given back since the limit was set

// The region above 4 GiB: reserved and committed at its first use, at the
// first of some addresses from 1 TiB up that is free (Wine's top-down
// allocation stays below 4 GiB), and handed out in 16-byte steps.
constexpr std::size_t kHighRegionBytes = std::size_t{256} << 20;
std::atomic<bool> g_highNew{false};
std::atomic<char*> g_highRegion{nullptr};
std::atomic<std::size_t> g_highUsed{0};

char* HighRegion() {
  if (sizeof(void*) < 8) return nullptr;
  char* region = g_highRegion.load();
  if (region) return region;
  constexpr unsigned long long kStep = 1ull << 40;
  char* made = nullptr;
  for (unsigned long long at = kStep; !made && at < 64 * kStep; at += kStep)
    made = static_cast<char*>(VirtualAlloc(reinterpret_cast<void*>(static_cast<std::uintptr_t>(at)),
                                           kHighRegionBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (!made) return nullptr;
  if (!g_highRegion.compare_exchange_strong(region, made)) {
    VirtualFree(made, 0, MEM_RELEASE);
    return region;
  }
  return made;
}

void* AllocateHigh(std::size_t size) {
  char* region = HighRegion();
  if (!region) return nullptr;
  const std::size_t rounded = (size + 15) / 16 * 16;
  const std::size_t at = g_highUsed.fetch_add(rounded);
  if (rounded > kHighRegionBytes || at > kHighRegionBytes - rounded) return nullptr;
  return region + at;
}

std::size_t BlockSize(void* block) {
  if (velmtest::IsAboveFourGiBBlock(block)) return 0;
  return velm::IsGuardBlock(block) ? velm::GuardBlockSize(block) : _msize(block);
}

void* Allocate(std::size_t size) {
  if (g_failNew.load(std::memory_order_relaxed)) return nullptr;
  if (g_allowedNew.load(std::memory_order_relaxed) >= 0 && g_allowedNew.fetch_sub(1) <= 0) {
    g_allowedNew.store(0);
    return nullptr;
  }
  if (size == 0) size = 1;
  const long long limit = g_byteLimit.load(std::memory_order_relaxed);
  if (limit >= 0 && g_heldBytes.load() + static_cast<long long>(size) > limit) return nullptr;
  void* block = velm::GuardPageMode() ? velm::GuardAlloc(size, 16)
                : g_highNew.load(std::memory_order_relaxed) ? AllocateHigh(size)
                : std::malloc(size);
  if (block && limit >= 0) g_heldBytes += static_cast<long long>(BlockSize(block));
  return block;
}
void Release(void* block) {
  if (!block || velmtest::IsAboveFourGiBBlock(block)) return;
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
void AllocateAboveFourGiB(bool on) { g_highNew.store(on); }
bool IsAboveFourGiBBlock(const void* address) {
  const char* region = g_highRegion.load(std::memory_order_relaxed);
  const char* at = static_cast<const char*>(address);
  return region && at >= region && at < region + kHighRegionBytes;
}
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
