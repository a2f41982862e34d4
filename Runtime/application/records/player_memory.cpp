/*
 * Gives out heap blocks that remember their own size, so a caller can resize, measure or free one
 * knowing only its pointer. Requests pass through one allocator, which puts a header in front of
 * the block and retries once after the compaction routine, if one is set, has run. A pointer given
 * out lies just past its header, so only pointers from here may come back to be measured, resized
 * or freed. The live count rises and falls with blocks, not bytes.
 */
#include "application/records/player_memory.h"

#include <atomic>
#include <cstring>
#include <new>

namespace velm {

namespace {

// Each block starts with a header that keeps its size; 16 bytes keep the
// caller's data aligned as operator new aligns.
struct alignas(16) BlockHeader {
  size_t size;
};
static_assert(sizeof(BlockHeader) == 16, "block header: 16 bytes");

HeapCompactRoutine compactRoutine = nullptr;
std::atomic<size_t> liveBlocks{0};

void* RawAllocate(size_t size) {
  // Without this test, adding the header to a huge size would wrap to a small allocation.
  if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  void* raw = ::operator new(sizeof(BlockHeader) + size, std::nothrow);
  if (!raw) return nullptr;
  static_cast<BlockHeader*>(raw)->size = size;
  liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return static_cast<BlockHeader*>(raw) + 1;
}

void* Allocate(size_t size) {
  void* block = RawAllocate(size);
  if (!block) {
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

// On failure the old block and the caller's pointer stay as they were. Growing 10 bytes to 16
// copies 10 and zeroes 6; a null old pointer gives a wholly zeroed block.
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
  liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  ::operator delete(HeaderOf(block));
}

size_t LiveBlockCount() { return liveBlocks.load(std::memory_order_relaxed); }

size_t BlockSize(const void* block) { return block ? HeaderOf(block)->size : 0; }

wchar_t* AllocTextCopy(const void* units, size_t length) {
  // Keeps (length + 1) * sizeof(wchar_t) from overflowing.
  if (length >= SIZE_MAX / sizeof(wchar_t)) return nullptr;
  wchar_t* copy = static_cast<wchar_t*>(AllocBlock((length + 1) * sizeof(wchar_t)));
  if (!copy) return nullptr;
  std::memcpy(copy, units, length * sizeof(wchar_t));
  copy[length] = 0;
  return copy;
}

}  // namespace velm
