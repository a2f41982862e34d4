// Memory helpers, internal side.
#pragma once

namespace velm {

// Number of MemLock calls not yet balanced by MemUnlock.
int MemLockCount();

// MemFree for blocks that are often freed and allocated again at the same
// size: a large one (256 KB to 64 MB) is kept, a few at a time, for the next
// MemAlloc or MemAllocZero of exactly its size instead of going back to the
// system. MemCompact frees the kept blocks.
void MemFreeKeepingLarge(void** block);

}  // namespace velm
