// Memory helpers, internal side.
#pragma once

#include <cstddef>

namespace velm {

// Number of MemLock calls not yet balanced by MemUnlock.
int MemLockCount();

// MemFree for blocks that are often freed and allocated again at the same
// size: a large one (256 KB to 32 MB) is kept, a few at a time and 32 MB
// together at most, for the next MemAlloc or MemAllocZero of exactly its size
// instead of going back to the system. MemCompact frees the kept blocks.
void MemFreeKeepingLarge(void** block);
// Bytes the kept blocks hold.
size_t KeptBlockBytes();
// Bytes the small blocks MemFree keeps hold: a freed block of up to 1 KB, of
// a size that is a multiple of 16, is kept (1 MB together at most) for the
// next MemAlloc or MemAllocZero of exactly its size.
size_t KeptSmallBlockBytes();

}  // namespace velm
