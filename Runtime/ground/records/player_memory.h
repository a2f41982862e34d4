// The player's allocation helpers: every allocation that can fail is tried
// once, then again after the heap has been compacted. Blocks remember their
// size (BlockSize) and are released with FreeBlock or FreeAndClear.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velm {

// The routine that compacts the heaps before the second attempt (the Windows
// side installs one; none means the second attempt follows at once).
using HeapCompactRoutine = void (*)();
void SetHeapCompactRoutine(HeapCompactRoutine routine);

// A new block of `size` bytes (uninitialised / zero-filled); null when memory
// runs out twice.
void* AllocBlock(size_t size);
void* AllocZeroBlock(size_t size);
// 1 on success (out holds the block), 0 on failure (out null).
int TryMalloc(size_t size, void** out);
int TryCalloc(size_t size, void** out);
// Resizes the block held by `inout` (null allocates); on failure the old block
// stays in place and 0 is returned. New bytes of a grown block are zero.
int TryRealloc(size_t size, void** inout);
void FreeBlock(void* block);
// Frees the block a pointer variable holds and clears the variable.
template <typename T>
void FreeAndClear(T*& block) {
  FreeBlock(const_cast<void*>(static_cast<const void*>(block)));
  block = nullptr;
}
// The size a block was allocated with; 0 for null.
size_t BlockSize(const void* block);
// The blocks allocated and not yet freed (a record freed twice or never
// shows here).
size_t LiveBlockCount();

// Typed forms for arrays: count elements, zero-filled; null on failure or when
// count x size overflows.
template <typename T>
T* AllocZeroArray(size_t count) {
  if (count > SIZE_MAX / sizeof(T) - 64) return nullptr;
  return static_cast<T*>(AllocZeroBlock(count * sizeof(T)));
}

// A new block holding `length` UTF-16 units copied from `units` (which need
// not be aligned) and a terminator; null when it cannot be allocated.
wchar_t* AllocTextCopy(const void* units, size_t length);

}  // namespace velm
