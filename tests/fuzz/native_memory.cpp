// velmkit's memory helpers (velm/memory.h) over this machine's malloc, so that
// AddressSanitizer sees every block the readers allocate with its exact size.
#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "support.h"
#include "velm/memory.h"

namespace {
uint32_t g_untilFailure = 0;
bool g_failing = false;

// False when the allocation must fail.
bool Allowed() {
  if (!g_failing) return true;
  if (g_untilFailure == 0) return false;
  --g_untilFailure;
  return true;
}
}  // namespace

namespace velmfuzz {
void FailAllocationsFrom(uint32_t n) {
  g_failing = true;
  g_untilFailure = n;
}
void AllowAllocations() { g_failing = false; }
}  // namespace velmfuzz

extern "C" int MemAlloc(size_t size, void** out) {
  void* block = Allowed() ? std::malloc(size) : nullptr;
  if (out) *out = block;
  return block != nullptr;
}

extern "C" int MemAllocZero(size_t size, void** out) {
  void* block = Allowed() ? std::calloc(size, 1) : nullptr;
  if (out) *out = block;
  return block != nullptr;
}

extern "C" int MemRealloc(size_t size, void** block) {
  if (!block) return 0;
  if (!*block) return MemAlloc(size, block);
  void* moved = Allowed() ? std::realloc(*block, size) : nullptr;
  if (!moved) return 0;
  *block = moved;
  return 1;
}

extern "C" int MemFree(void** block) {
  if (!block || !*block) return 0;
  std::free(*block);
  *block = nullptr;
  return 1;
}

extern "C" size_t MemSize(const void* block) { return block ? malloc_usable_size(const_cast<void*>(block)) : 0; }

extern "C" void MemCompact() {}
extern "C" void MemLock() {}
extern "C" void MemUnlock() {}
