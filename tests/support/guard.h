// Helpers for tests of memory bounds and of allocation failures.
#pragma once

#include <windows.h>

#include <cstddef>

namespace velmtest {
// While on, operator new of the test program fails (the throwing form throws
// std::bad_alloc). The test runner turns it off around every test.
void FailOperatorNew(bool fail);
// From the allocation after the next `allowed` ones, operator new fails
// (until FailOperatorNew(false)).
void FailOperatorNewAfter(long allowed);
// From now on (until FailOperatorNew(false)) operator new fails an allocation
// that would bring the bytes held through it above `bytes`, counting what is
// taken and given back from this call on.
void LimitOperatorNewBytes(long long bytes);
// While on, operator new of the test program places its blocks above 4 GiB
// (x86_64 only), in a region of their own taken from the top of the address
// space, where a pointer cut to 32 bits no longer reaches them. Freeing such
// a block leaves it in place (the region is never reused), and a byte limit
// does not count it. The test runner turns it off around every test.
void AllocateAboveFourGiB(bool on);
// True when `address` lies in that region.
bool IsAboveFourGiBBlock(const void* address);

// True when the byte at `address` cannot be read or written (a guard page).
inline bool IsInaccessible(const void* address) {
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(address, &info, sizeof(info)) != sizeof(info)) return true;
  return info.State != MEM_COMMIT || (info.Protect & PAGE_NOACCESS) != 0;
}
}  // namespace velmtest
