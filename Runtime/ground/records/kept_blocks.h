// The player's kept freed blocks (player_memory.h's allocator): while on,
// freed blocks of up to 2 KB are kept (2 MB together at most) for the next
// allocations of their size, rounded up to 16 bytes. A frame's objects are
// destroyed and made again by the thousand when a position is loaded, and a
// heap call costs several times a push or a pop. The player's entry turns it
// on; test programs leave it off, as their operator new fails or guards
// blocks on request, which a kept block would bypass. Off frees the kept
// blocks, and so does an allocation that fails once. Only the thread that
// turned it on keeps and takes blocks (without a lock); other threads'
// blocks go to and come from the heap, and only the keeping thread turns it
// off or frees the kept blocks.
#pragma once

#include <cstddef>

namespace velm {

void KeepFreedBlocks(bool keep);
// Bytes the kept blocks hold.
size_t KeptFreedBytes();

}  // namespace velm
