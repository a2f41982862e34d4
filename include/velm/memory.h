// Memory helpers of velmkit: blocks on the process heap, with one retry after the
// heap has been compacted. Blocks that cross between velmkit and its callers are
// allocated and freed with these.
#pragma once

#include "velm/platform.h"

extern "C" {
VELMKIT_API int MemAlloc(size_t size, void** out);
VELMKIT_API int MemAllocZero(size_t size, void** out);
VELMKIT_API int MemRealloc(size_t size, void** block);
VELMKIT_API int MemFree(void** block);
VELMKIT_API size_t MemSize(const void* block);
VELMKIT_API void MemCompact();
VELMKIT_API void MemLock();
VELMKIT_API void MemUnlock();
}

namespace velm {
// Typed shorthands over MemAlloc / MemFree.
template <typename T>
inline bool MemAllocT(size_t count, T** out) { return MemAlloc(count * sizeof(T), reinterpret_cast<void**>(out)) != 0; }
template <typename T>
inline bool MemAllocZeroT(size_t count, T** out) { return MemAllocZero(count * sizeof(T), reinterpret_cast<void**>(out)) != 0; }
template <typename T>
inline bool MemReallocT(size_t count, T** block) { return MemRealloc(count * sizeof(T), reinterpret_cast<void**>(block)) != 0; }
template <typename T>
inline void MemFreeT(T** block) { MemFree(reinterpret_cast<void**>(block)); }
}  // namespace velm
