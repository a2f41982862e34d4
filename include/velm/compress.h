// Compression of velmkit: zlib streams (header and Adler-32 trailer) between the
// library's streams, files and memory, and bare LZ4 blocks. The codecs are the
// installed zlib and LZ4 libraries.
//
// Results: FILE_OK; ERR_BAD_DATA for codec errors and for compressed data that is
// damaged or stops before its end; ERR_NO_MEMORY when memory runs out (also inside
// the codec); stream errors (ERR_READ, ERR_EOF, ERR_WRITE, ERR_DISK_FULL,
// ERR_MEM_FULL) pass through unchanged. On failure the output may hold part of
// the result.
#pragma once

#include "velm/stream.h"

extern "C" {
// Deflates `length` bytes of the input stream (-1: the input's GetSize) into the
// output stream. Level -1 is zlib's default; other levels are clamped to 0..9.
VELMKIT_API int DeflateStream(COutputFile* output, CInputFile* input, int length, int level);
// The same from memory, or from the input handle's current position, to a file
// handle. The caller's handles stay open; the output is written out before the
// call returns and a failure to do so is its result.
VELMKIT_API int DeflateMemoryToFile(HANDLE output, const void* data, int size, int level);
VELMKIT_API int DeflateFileToFile(HANDLE output, HANDLE input, int length, int level);

// Inflates `length` bytes of zlib data of the input stream (-1: the input's
// GetSize) into the output stream. Data that ends before its stream end is bad.
VELMKIT_API int InflateStream(COutputFile* output, CInputFile* input, int length);
VELMKIT_API int InflateMemoryToFile(HANDLE output, const void* data, int size);
// Inflates `length` bytes from the handle's current position into the caller's
// block. The block is taken to be as large as the library's allocator made it
// when it is one of its blocks (MemAlloc), else 0x7FFFFFF bytes; data that does
// not fit stops at the block's end with ERR_MEM_FULL.
VELMKIT_API int InflateFileToMemory(void* destination, HANDLE input, int length);
VELMKIT_API int InflateFileToFile(HANDLE output, HANDLE input, int length);
// One-shot inflate of a whole zlib stream; FILE_OK only when the stream ends
// within the source and fits the destination.
VELMKIT_API int InflateBuffer(void* destination, const void* source, int capacity, int size);

// Compresses a block into a bare LZ4 block written to the output stream. Levels
// 0 and 1 use the fast compressor; -1 the high-compression one at level 9; 9 at
// 10; any other level n at n + 3.
VELMKIT_API int CompressLZ4(COutputFile* output, const void* source, int size, int level);
// Decompresses a bare LZ4 block; FILE_OK only when it yields exactly
// `destinationSize` bytes.
VELMKIT_API int DecompressLZ4(void* destination, const void* source, int destinationSize, int sourceSize);
}
