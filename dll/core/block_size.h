// What the library's allocator can tell about a block it may not have made.
#pragma once

#include <cstddef>

namespace velm {

// True, with the block's size in `size`, when `block` is the start of a block
// made by MemAlloc, MemAllocZero or MemRealloc (a heap block or a guard block);
// false for any other address (the stack, another allocator, a point inside a
// block), which is never read or written.
bool KnownBlockSize(const void* block, size_t* size);

}  // namespace velm
