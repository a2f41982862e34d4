// Memory helpers: process-heap blocks with one retry after compaction, plus the
// allocation-failure injection and guard-page mode that the tests switch on.
#include "core/memory_internal.h"
#include "velm/memory.h"

#include <windows.h>

#include <atomic>
#include <cstring>

#include "core/block_size.h"
#include "core/seams.h"

namespace velm {
namespace {

std::atomic<int> g_lockCount{0};
std::atomic<int> g_failSkip{0};
std::atomic<int> g_failCount{0};
std::atomic<bool> g_guardMode{false};
std::atomic<bool> g_guardEverUsed{false};

// Header at the start of a guard allocation; the block itself ends where the
// inaccessible page begins.
struct GuardHeader {
  uint64_t magic;
  void* block;
  size_t size;
};
constexpr uint64_t kGuardMagic = 0x6b72617547706c65ull;

size_t PageSize() {
  static const size_t page = [] {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<size_t>(info.dwPageSize);
  }();
  return page;
}

const GuardHeader* FindGuardHeader(const void* block) {
  if (!block || !g_guardEverUsed.load(std::memory_order_relaxed)) return nullptr;
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(block, &info, sizeof(info)) != sizeof(info) || info.State != MEM_COMMIT ||
      info.Type != MEM_PRIVATE || !info.AllocationBase)
    return nullptr;
  // The header page of a guard block is readable; of any other region, the
  // first bytes at its base are readable as well (committed private memory
  // begins there) or the query above already rejected it.
  MEMORY_BASIC_INFORMATION baseInfo;
  if (VirtualQuery(info.AllocationBase, &baseInfo, sizeof(baseInfo)) != sizeof(baseInfo) ||
      baseInfo.State != MEM_COMMIT || (baseInfo.Protect & (PAGE_READWRITE | PAGE_READONLY)) == 0)
    return nullptr;
  auto* header = static_cast<const GuardHeader*>(info.AllocationBase);
  if (header->magic != kGuardMagic || header->block != block) return nullptr;
  return header;
}

}  // namespace

int MemLockCount() { return g_lockCount.load(); }

void InjectAllocFailures(int skip, int count) {
  g_failCount.store(0);
  g_failSkip.store(skip < 0 ? 0 : skip);
  g_failCount.store(count < 0 ? 0 : count);
}

void ClearAllocFailures() { InjectAllocFailures(0, 0); }

bool AllocShouldFail() {
  if (g_failCount.load(std::memory_order_relaxed) <= 0) return false;
  int skip = g_failSkip.load();
  while (skip > 0) {
    if (g_failSkip.compare_exchange_weak(skip, skip - 1)) return false;
  }
  int count = g_failCount.load();
  while (count > 0) {
    if (g_failCount.compare_exchange_weak(count, count - 1)) return true;
  }
  return false;
}

void SetGuardPageMode(bool on) { g_guardMode.store(on); }
bool GuardPageMode() { return g_guardMode.load(std::memory_order_relaxed); }

void* GuardAlloc(size_t size, size_t align) {
  if (align == 0) align = 1;
  const size_t page = PageSize();
  const size_t need = sizeof(GuardHeader) + size + align;
  if (need < size) return nullptr;
  const size_t dataBytes = (need + page - 1) / page * page;
  char* base = static_cast<char*>(VirtualAlloc(nullptr, dataBytes + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (!base) return nullptr;
  DWORD old;
  if (!VirtualProtect(base + dataBytes, page, PAGE_NOACCESS, &old)) {
    VirtualFree(base, 0, MEM_RELEASE);
    return nullptr;
  }
  uintptr_t start = reinterpret_cast<uintptr_t>(base + dataBytes - size);
  start -= start % align;
  g_guardEverUsed.store(true);
  auto* header = reinterpret_cast<GuardHeader*>(base);
  header->magic = kGuardMagic;
  header->block = reinterpret_cast<void*>(start);
  header->size = size;
  return header->block;
}

bool IsGuardBlock(const void* block) { return FindGuardHeader(block) != nullptr; }

size_t GuardBlockSize(const void* block) {
  const GuardHeader* header = FindGuardHeader(block);
  return header ? header->size : 0;
}

void GuardFree(void* block) {
  const GuardHeader* header = FindGuardHeader(block);
  if (header) VirtualFree(const_cast<GuardHeader*>(header), 0, MEM_RELEASE);
}

namespace {

// Large freed blocks kept for the next allocation of exactly their size: the
// heap takes blocks of this size straight from the system and gives them
// back when they are freed, and the fresh pages of a new one each cost a
// fault when first touched, which on some machines costs more than filling
// the page (the image bank's item of a picture loaded and released again and
// again). A few are kept, newest last, holding 32 MB together at most (the
// 32-bit program's address space is shared with the system's own
// allocations, which cannot ask for them back); MemCompact gives them back.
constexpr size_t kKeptLeast = 256 * 1024;
constexpr size_t kKeptTotal = 32 * 1024 * 1024;
constexpr int kKeptBlocks = 4;
SRWLOCK g_keptLock = SRWLOCK_INIT;
void* g_kept[kKeptBlocks];
size_t g_keptSize[kKeptBlocks];
int g_keptCount = 0;
size_t g_keptBytes = 0;

void* TakeKeptBlock(size_t size) {
  void* block = nullptr;
  AcquireSRWLockExclusive(&g_keptLock);
  for (int i = g_keptCount; i-- > 0;) {
    if (g_keptSize[i] != size) continue;
    block = g_kept[i];
    g_keptBytes -= size;
    for (int j = i + 1; j < g_keptCount; ++j) {
      g_kept[j - 1] = g_kept[j];
      g_keptSize[j - 1] = g_keptSize[j];
    }
    --g_keptCount;
    break;
  }
  ReleaseSRWLockExclusive(&g_keptLock);
  return block;
}

// Keeps a heap block of `size` bytes; the oldest kept ones go when all
// places are taken or the total would pass its bound.
void KeepBlock(void* block, size_t size) {
  void* dropped[kKeptBlocks];
  int droppedCount = 0;
  AcquireSRWLockExclusive(&g_keptLock);
  while (g_keptCount == kKeptBlocks || (g_keptCount && g_keptBytes + size > kKeptTotal)) {
    dropped[droppedCount++] = g_kept[0];
    g_keptBytes -= g_keptSize[0];
    for (int j = 1; j < g_keptCount; ++j) {
      g_kept[j - 1] = g_kept[j];
      g_keptSize[j - 1] = g_keptSize[j];
    }
    --g_keptCount;
  }
  g_kept[g_keptCount] = block;
  g_keptSize[g_keptCount] = size;
  ++g_keptCount;
  g_keptBytes += size;
  ReleaseSRWLockExclusive(&g_keptLock);
  for (int i = 0; i < droppedCount; ++i) HeapFree(GetProcessHeap(), 0, dropped[i]);
}

void FreeKeptBlocks() {
  void* blocks[kKeptBlocks];
  AcquireSRWLockExclusive(&g_keptLock);
  const int count = g_keptCount;
  for (int i = 0; i < count; ++i) blocks[i] = g_kept[i];
  g_keptCount = 0;
  g_keptBytes = 0;
  ReleaseSRWLockExclusive(&g_keptLock);
  for (int i = 0; i < count; ++i) HeapFree(GetProcessHeap(), 0, blocks[i]);
}

// Small freed blocks kept for the next allocation of exactly their size, in
// one list per size: the overlap lists of a window's sprites, for one, are
// freed and allocated again by the thousand when a frame's objects are made
// again, and each heap call costs several times a push or a pop here (more
// when the heap gives back the pages at its top and takes them again). Sizes
// up to kSmallMost bytes, in steps of kSmallStep, are kept, kSmallTotal
// bytes together at most; MemCompact gives them back. Kept blocks stay busy
// blocks of the heap, so their MemSize is what it was.
constexpr size_t kSmallStep = 16;
constexpr size_t kSmallMost = 1024;
constexpr size_t kSmallTotal = 1024 * 1024;
struct SmallBlock {
  SmallBlock* next;
};
SRWLOCK g_smallLock = SRWLOCK_INIT;
SmallBlock* g_small[kSmallMost / kSmallStep + 1];
size_t g_smallBytes = 0;

bool IsSmallSize(size_t size) { return size && size <= kSmallMost && size % kSmallStep == 0; }

void* TakeSmallBlock(size_t size) {
  AcquireSRWLockExclusive(&g_smallLock);
  SmallBlock*& list = g_small[size / kSmallStep];
  SmallBlock* block = list;
  if (block) {
    list = block->next;
    g_smallBytes -= size;
  }
  ReleaseSRWLockExclusive(&g_smallLock);
  return block;
}

// Keeps a heap block of `size` bytes unless the kept ones hold their bound.
bool KeepSmallBlock(void* block, size_t size) {
  AcquireSRWLockExclusive(&g_smallLock);
  const bool kept = g_smallBytes + size <= kSmallTotal;
  if (kept) {
    SmallBlock*& list = g_small[size / kSmallStep];
    static_cast<SmallBlock*>(block)->next = list;
    list = static_cast<SmallBlock*>(block);
    g_smallBytes += size;
  }
  ReleaseSRWLockExclusive(&g_smallLock);
  return kept;
}

void FreeSmallBlocks() {
  SmallBlock* chain = nullptr;
  AcquireSRWLockExclusive(&g_smallLock);
  for (SmallBlock*& list : g_small) {
    while (SmallBlock* block = list) {
      list = block->next;
      block->next = chain;
      chain = block;
    }
  }
  g_smallBytes = 0;
  ReleaseSRWLockExclusive(&g_smallLock);
  while (SmallBlock* block = chain) {
    chain = block->next;
    HeapFree(GetProcessHeap(), 0, block);
  }
}

// One attempt at a new block, from the guard allocator, the kept blocks or
// the heap.
void* TryAlloc(size_t size, bool zero) {
  if (AllocShouldFail()) return nullptr;
  if (GuardPageMode()) return GuardAlloc(size, 1);  // VirtualAlloc memory is zeroed
  if (IsSmallSize(size)) {
    if (void* block = TakeSmallBlock(size)) {
      if (zero) std::memset(block, 0, size);
      return block;
    }
  }
  if (size >= kKeptLeast && size <= kKeptTotal) {
    if (void* block = TakeKeptBlock(size)) {
      if (zero) std::memset(block, 0, size);
      return block;
    }
  }
  return HeapAlloc(GetProcessHeap(), zero ? HEAP_ZERO_MEMORY : 0, size);
}

void* AllocWithRetry(size_t size, bool zero) {
  void* block = TryAlloc(size, zero);
  if (!block) {
    MemCompact();
    block = TryAlloc(size, zero);
  }
  return block;
}

void* TryRealloc(void* block, size_t size) {
  if (AllocShouldFail()) return nullptr;
  const GuardHeader* header = FindGuardHeader(block);
  if (!header && !GuardPageMode()) return HeapReAlloc(GetProcessHeap(), 0, block, size);
  // A guard block, or guard mode on: move the contents to a fresh block.
  const size_t oldSize = header ? header->size : HeapSize(GetProcessHeap(), 0, block);
  void* fresh = GuardPageMode() ? GuardAlloc(size, 1) : HeapAlloc(GetProcessHeap(), 0, size);
  if (!fresh) return nullptr;
  std::memcpy(fresh, block, oldSize < size ? oldSize : size);
  if (header)
    GuardFree(block);
  else
    HeapFree(GetProcessHeap(), 0, block);
  return fresh;
}

}  // namespace
}  // namespace velm

using namespace velm;

extern "C" int MemAlloc(size_t size, void** out) {
  void* block = AllocWithRetry(size, false);
  if (out) *out = block;
  return block != nullptr;
}

extern "C" int MemAllocZero(size_t size, void** out) {
  void* block = AllocWithRetry(size, true);
  if (out) *out = block;
  return block != nullptr;
}

extern "C" int MemRealloc(size_t size, void** block) {
  if (!block) return 0;
  if (!*block) return MemAlloc(size, block);
  void* moved = TryRealloc(*block, size);
  if (!moved) {
    MemCompact();
    moved = TryRealloc(*block, size);
  }
  if (!moved) return 0;
  *block = moved;
  return 1;
}

extern "C" int MemFree(void** block) {
  if (!block || !*block) return 0;
  if (IsGuardBlock(*block)) {
    GuardFree(*block);
  } else {
    const SIZE_T size = GuardPageMode() ? 0 : HeapSize(GetProcessHeap(), 0, *block);
    if (!IsSmallSize(size) || !KeepSmallBlock(*block, size)) HeapFree(GetProcessHeap(), 0, *block);
  }
  *block = nullptr;
  return 1;
}

extern "C" size_t MemSize(const void* block) {
  if (!block) return 0;
  if (const GuardHeader* header = FindGuardHeader(block)) return header->size;
  SIZE_T size = HeapSize(GetProcessHeap(), 0, block);
  return size == static_cast<SIZE_T>(-1) ? 0 : size;
}

extern "C" void MemCompact() {
  FreeKeptBlocks();
  FreeSmallBlocks();
  HeapCompact(GetProcessHeap(), 0);
}

extern "C" void MemLock() { g_lockCount.fetch_add(1); }

extern "C" void MemUnlock() {
  int count = g_lockCount.load();
  while (count > 0 && !g_lockCount.compare_exchange_weak(count, count - 1)) {
  }
  MemCompact();
}

namespace velm {

void MemFreeKeepingLarge(void** block) {
  if (!block || !*block) return;
  if (!IsGuardBlock(*block) && !GuardPageMode()) {
    const SIZE_T size = HeapSize(GetProcessHeap(), 0, *block);
    if (size != static_cast<SIZE_T>(-1) && size >= kKeptLeast && size <= kKeptTotal) {
      KeepBlock(*block, size);
      *block = nullptr;
      return;
    }
  }
  MemFree(block);
}

size_t KeptSmallBlockBytes() {
  AcquireSRWLockExclusive(&g_smallLock);
  const size_t bytes = g_smallBytes;
  ReleaseSRWLockExclusive(&g_smallLock);
  return bytes;
}

size_t KeptBlockBytes() {
  AcquireSRWLockExclusive(&g_keptLock);
  const size_t bytes = g_keptBytes;
  ReleaseSRWLockExclusive(&g_keptLock);
  return bytes;
}

bool KnownBlockSize(const void* block, size_t* size) {
  if (!block || !size) return false;
  if (const GuardHeader* header = FindGuardHeader(block)) {
    *size = header->size;
    return true;
  }
  // HeapValidate answers for any address: false unless it starts a busy block
  // of the heap.
  HANDLE heap = GetProcessHeap();
  if (!HeapValidate(heap, 0, block)) return false;
  const SIZE_T bytes = HeapSize(heap, 0, block);
  if (bytes == static_cast<SIZE_T>(-1)) return false;
  *size = bytes;
  return true;
}

}  // namespace velm
