#include "ground/records/player_memory.h"

#include "ground/records/kept_blocks.h"

#include <atomic>
#include <cstring>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace velm {

namespace {

// Each block starts with a header that keeps its size and the bytes it holds
// room for; 16 bytes keep the caller's data aligned as operator new aligns.
struct alignas(16) BlockHeader {
  size_t size;
  size_t room;
};
static_assert(sizeof(BlockHeader) == 16, "block header: 16 bytes");

HeapCompactRoutine compactRoutine = nullptr;
// Blocks the heap made and has not taken back; those given out are these
// less the kept ones.
std::atomic<size_t> heapBlocks{0};

// Freed blocks kept for the next allocations of their size class, while the
// player keeps them (KeepFreedBlocks): one list per class of 16 bytes, up to
// kKeptMost bytes, kKeptTotal bytes together at most. A block of a class size
// is made with the room of its class, so that any later size of the class
// fits in it. The lists are the keeping thread's own: no other thread keeps
// or takes a block, so that keeping and taking one makes no atomic exchange
// (a lock's exchange and a shared count's add made most of their time: a
// position load keeps and takes ten thousand blocks).
constexpr size_t kClassStep = 16;
constexpr size_t kKeptMost = 2048;
constexpr size_t kKeptTotal = 2 * 1024 * 1024;
struct KeptBlock {
  KeptBlock* next;
};
std::atomic<bool> keeping{false};
std::atomic<uintptr_t> keeper{0};
KeptBlock* kept[kKeptMost / kClassStep + 1];
// Written by the keeping thread only, read by any.
std::atomic<size_t> keptBytes{0}, keptCount{0};

uintptr_t ThisThread() {
#if defined(_WIN32)
  return GetCurrentThreadId();
#else
  return static_cast<uintptr_t>(pthread_self());
#endif
}

bool KeepingHere() {
  return keeping.load(std::memory_order_relaxed) && keeper.load(std::memory_order_relaxed) == ThisThread();
}

void AddKept(size_t bytes, size_t count) {
  keptBytes.store(keptBytes.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
  keptCount.store(keptCount.load(std::memory_order_relaxed) + count, std::memory_order_relaxed);
}

// The room of a block for `size` bytes: its class's for the sizes that are
// kept (the heap aligns blocks to 16 bytes anyway).
size_t RoomFor(size_t size) {
  return size && size <= kKeptMost ? (size + kClassStep - 1) / kClassStep * kClassStep : size;
}

BlockHeader* TakeKeptBlock(size_t room) {
  if (!room || room > kKeptMost || room % kClassStep || !KeepingHere()) return nullptr;
  KeptBlock*& list = kept[room / kClassStep];
  KeptBlock* block = list;
  if (block) {
    list = block->next;
    AddKept(0 - room, 0 - size_t{1});
  }
  return reinterpret_cast<BlockHeader*>(block);
}

// Keeps a freed block when the player keeps them on this thread, its room is
// a class's and the bound allows.
bool KeepBlock(BlockHeader* header) {
  const size_t room = header->room;
  if (!room || room > kKeptMost || room % kClassStep || !KeepingHere()) return false;
  if (keptBytes.load(std::memory_order_relaxed) + room > kKeptTotal) return false;
  KeptBlock*& list = kept[room / kClassStep];
  auto* block = reinterpret_cast<KeptBlock*>(header);
  block->next = list;
  list = block;
  AddKept(room, 1);
  return true;
}

// Gives the kept blocks back to the heap; on the keeping thread only.
void FreeKeptBlocks() {
  if (keeper.load(std::memory_order_relaxed) != ThisThread()) return;
  size_t freed = 0;
  for (KeptBlock*& list : kept) {
    while (KeptBlock* block = list) {
      list = block->next;
      ::operator delete(block);
      ++freed;
    }
  }
  keptBytes.store(0, std::memory_order_relaxed);
  keptCount.store(0, std::memory_order_relaxed);
  heapBlocks.fetch_sub(freed, std::memory_order_relaxed);
}

void* RawAllocate(size_t size) {
  const size_t room = RoomFor(size);
  if (room > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  BlockHeader* header = TakeKeptBlock(room);
  if (!header) {
    header = static_cast<BlockHeader*>(::operator new(sizeof(BlockHeader) + room, std::nothrow));
    if (!header) return nullptr;
    heapBlocks.fetch_add(1, std::memory_order_relaxed);
  }
  header->size = size;
  header->room = room;
  return header + 1;
}

void* Allocate(size_t size) {
  void* block = RawAllocate(size);
  if (!block) {
    FreeKeptBlocks();
    if (compactRoutine) compactRoutine();
    block = RawAllocate(size);
  }
  return block;
}

BlockHeader* HeaderOf(const void* block) {
  return const_cast<BlockHeader*>(static_cast<const BlockHeader*>(block) - 1);
}

}  // namespace

void SetHeapCompactRoutine(HeapCompactRoutine routine) { compactRoutine = routine; }

void KeepFreedBlocks(bool keep) {
  if (keep) keeper.store(ThisThread());
  keeping.store(keep);
  if (!keep) FreeKeptBlocks();
}

size_t KeptFreedBytes() { return keptBytes.load(std::memory_order_relaxed); }

void* AllocBlock(size_t size) { return Allocate(size); }

void* AllocZeroBlock(size_t size) {
  void* block = Allocate(size);
  if (block) std::memset(block, 0, size);
  return block;
}

int TryMalloc(size_t size, void** out) {
  *out = Allocate(size);
  return *out ? 1 : 0;
}

int TryCalloc(size_t size, void** out) {
  *out = AllocZeroBlock(size);
  return *out ? 1 : 0;
}

int TryRealloc(size_t size, void** inout) {
  void* old = *inout;
  void* block = Allocate(size);
  if (!block) return 0;
  const size_t kept = old ? HeaderOf(old)->size : 0;
  const size_t copied = kept < size ? kept : size;
  if (copied) std::memcpy(block, old, copied);
  if (size > copied) std::memset(static_cast<uint8_t*>(block) + copied, 0, size - copied);
  FreeBlock(old);
  *inout = block;
  return 1;
}

void FreeBlock(void* block) {
  if (!block) return;
  BlockHeader* header = HeaderOf(block);
  if (KeepBlock(header)) return;
  heapBlocks.fetch_sub(1, std::memory_order_relaxed);
  ::operator delete(header);
}

size_t LiveBlockCount() {
  return heapBlocks.load(std::memory_order_relaxed) - keptCount.load(std::memory_order_relaxed);
}

size_t BlockSize(const void* block) { return block ? HeaderOf(block)->size : 0; }

wchar_t* AllocTextCopy(const void* units, size_t length) {
  if (length >= SIZE_MAX / sizeof(wchar_t)) return nullptr;
  wchar_t* copy = static_cast<wchar_t*>(AllocBlock((length + 1) * sizeof(wchar_t)));
  if (!copy) return nullptr;
  std::memcpy(copy, units, length * sizeof(wchar_t));
  copy[length] = 0;
  return copy;
}

}  // namespace velm
