// Internal forms of the compression entry points, for the library's own callers
// and the tests; not exported.
#pragma once

#include "velm/compress.h"

namespace velm {

// The largest number of bytes that InflateFileToMemory writes into a block whose
// size the library cannot learn.
constexpr int kInflateToMemoryLimit = 0x7FFFFFF;

// InflateFileToFile inflates a stream of at least this many compressed bytes
// with its file writes on a second thread, in blocks of kOverlappedInflateBlock
// bytes (input pieces of the same size); smaller streams take the plain path.
constexpr int kOverlappedInflateMinimum = 256 * 1024;
constexpr int kOverlappedInflateBlock = 256 * 1024;

// Inflates `length` bytes from the handle's current position into the caller's
// block of `capacity` bytes; data that would not fit is ERR_MEM_FULL and nothing
// is written past the block.
int InflateFileToBlock(void* destination, HANDLE input, int length, int capacity);

// Test seam: frees the block that LZ4 compression keeps between calls, so that
// the next call allocates (and can be made to fail).
void ReleaseCompressionScratch();

}  // namespace velm
