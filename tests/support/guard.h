// Helpers for tests that check memory bounds.
#pragma once

#include <windows.h>

#include <cstddef>

namespace velmtest {
// True when the byte at `address` cannot be read or written (a guard page).
inline bool IsInaccessible(const void* address) {
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(address, &info, sizeof(info)) != sizeof(info)) return true;
  return info.State != MEM_COMMIT || (info.Protect & PAGE_NOACCESS) != 0;
}
}  // namespace velmtest
