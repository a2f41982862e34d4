// Whole text files for plug-ins (ANSI, UTF-8 or UTF-16 of either byte order, with
// or without a byte-order mark, to and from UTF-16 text) and the unpacking of
// zlib blocks into memory.
#pragma once

#include <windows.h>

namespace velm {

// Text-file encodings.
enum TextEncoding : int {
  kTextDefault = -1,       // the application's default for reading or writing
  kTextAnsi = 0,           // system ANSI code page
  kTextUtf8Mark = 1,       // EF BB BF
  kTextUtf8 = 2,
  kTextUtf16LeMark = 3,    // FF FE
  kTextUtf16Le = 4,
  kTextUtf16BeMark = 5,    // FE FF
  kTextUtf16Be = 6,
};

// A new terminated UTF-16 text (MemAlloc, freed by the caller with MemFree), or
// null. A byte-order mark in the file overrides `encoding`. With
// `useApplicationFiles` the file is opened through the host, so that files
// embedded in the application are found.
wchar_t* LoadTextFile(const wchar_t* path, int encoding, int useApplicationFiles);
// Writes `text` in `encoding`; 1 on success, 0 on failure. The text is
// converted first (a conversion that fails leaves an existing file as it was),
// then the file is created, written and closed.
int SaveTextFile(const wchar_t* path, const wchar_t* text, int encoding);

// Reads a little-endian u32 packed size from the file, then inflates that many
// bytes of zlib data into `destination`, a MemAlloc block (never more than the
// block holds). 0 or a velmkit error code.
int UnpackSizedBlock(void* destination, HANDLE file);
// Inflates `sourceSize` bytes of zlib data into a block of `capacity` bytes.
int InflateMemoryBlock(void* destination, int capacity, const void* source, int sourceSize);

}  // namespace velm
