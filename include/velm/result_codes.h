// The result codes of velmkit, named once: every file, stream, compression,
// surface and pixel-engine operation of the library returns one of them, and
// the surface object records them as its last error.
#pragma once

// Stream, file and compression results (no other values are produced by
// them), and the surface object's own last-error codes; the surface object also
// records ERR_NO_MEMORY (creation or memory), ERR_OPEN (open for reading) and
// ERR_CREATE (create for writing).
enum : int {
  FILE_OK = 0,
  ERR_NO_MEMORY = 0x40000000,  // out of memory
  ERR_READ = 0x40000001,       // read error
  ERR_EOF = 0x40000002,        // end of file or short read
  ERR_WRITE = 0x40000003,      // write error
  ERR_DISK_FULL = 0x40000004,  // disk full or short write
  ERR_OPEN = 0x40000005,       // file cannot be opened
  ERR_CREATE = 0x40000006,     // file cannot be created
  ERR_MEM_FULL = 0x40000007,   // a fixed memory output stream is full
  ERR_BAD_DATA = 0x40000009,   // bad or short compressed data, damaged image data; buffered read without a buffer
  ERR_SURFACE_REFUSED = 0x40010000,  // surface object: refused palette or format
  ERR_SURFACE_NO_DC = 0x40010002,    // surface object: no device context, or a bad bitmap header
};
