// What the stream classes share: small helpers on Win32 file handles, the
// list of streams that share a file position with a copy, the stream names and
// the seek target. Internal to the streams.
#pragma once

#include <windows.h>

#include <climits>
#include <cstdint>

#include "velm/memory.h"
#include "velm/stream.h"
#include "velm/unicode.h"

namespace velm {
namespace io {

inline const HANDLE kNoHandle = INVALID_HANDLE_VALUE;

inline bool Valid(HANDLE handle) { return handle != kNoHandle && handle != nullptr; }

inline int64_t Clamp64(int64_t value, int64_t low, int64_t high) {
  return value < low ? low : (value > high ? high : value);
}

inline int ToInt(int64_t value) { return value < 0 ? -1 : (value > INT_MAX ? INT_MAX : static_cast<int>(value)); }

// Size of the file behind a handle, -1 on failure.
int64_t HandleSize(HANDLE handle);
// Moves the file pointer; the new absolute position, -1 on failure.
int64_t HandleSeek(HANDLE handle, int64_t offset, DWORD method);

// The target of a seek by `offset` from an origin: SEEK_FROM_START counts from
// `start`, SEEK_FROM_CURRENT from `current`, SEEK_FROM_END from `end`; any other
// origin gives `otherOrigin` (each stream class says which). The target is
// clamped to [start, end].
int64_t SeekTarget(int offset, int origin, int64_t start, int64_t current, int64_t end, int64_t otherOrigin);

// ---- Streams that share a file position ----
// A copy of a file stream reads or writes through a duplicate of the original's
// handle, or through the caller's very handle, and duplicates share one file
// position. Such streams are listed, keyed by the stream's address, and move
// the file to their own position before each read or write; a stream that was
// never copied is not listed and finds the file where it left it. Input
// streams keep their position in the stream; output streams keep in the list
// where their next write-out goes. Streams on different threads may copy or be
// destroyed at once; the list has its own lock.

// True when the stream shares its file position; *at (when given) receives its
// own position.
bool LookUpShared(const void* stream, int64_t* at);
void UpdateShared(const void* stream, int64_t at);
// Lists both streams at `at` (an entry already there is set to it); false, with
// nothing changed, when memory for the entries runs out.
bool AddShared(const void* first, const void* second, int64_t at);
void DropShared(const void* stream);

// ---- Names ----

wchar_t* CopyWide(const wchar_t* text);
// The block that holds an ANSI name: the ANSI text and its terminator, then right
// after it a copy of the wide name with its terminator (unaligned, so it is
// copied bytewise).
char* MakeAnsiNameBlock(const char* ansi, const wchar_t* wide);
// The file a copy of a file stream works through: for a stream that opened its
// file by name (it has a name), a duplicate of its handle and copies of its
// names; for a handle the caller attached, that very handle, shared, and no
// names.
struct StreamFileCopy {
  HANDLE file = INVALID_HANDLE_VALUE;
  wchar_t* wideName = nullptr;
  char* ansiName = nullptr;
  // Makes the copy of the stream's handle and names; false when memory or a
  // handle cannot be had (Discard then gives back what was got).
  bool Make(HANDLE handle, const wchar_t* wide, const char* ansi);
  // Gives back what Make got, when the copy is not used after all; `original`
  // is the handle it was made from.
  void Discard(HANDLE original);
};
// Gives a stream that opened its file by name its name: the ANSI block when the
// caller named the file in ANSI, else a copy of the wide name. The name marks
// the handle as the stream's own. False when memory runs out (nothing set).
bool NameStream(const wchar_t* wide, const char* ansi, wchar_t*& wideName, char*& ansiName);
// The ANSI name of a stream, made once from the wide name when needed.
const char* AnsiNameOf(char*& ansiName, const wchar_t* wideName);
// The wide name of a stream, made once from the ANSI name when needed.
const wchar_t* WideNameOf(wchar_t*& wideName, const char* ansiName);

// Runs `open` with the wide form of an ANSI path (the ANSI code page):
// `nullPath` for a null path, ERR_NO_MEMORY when it cannot be converted.
template <typename Open>
int WithAnsiPath(const char* path, int nullPath, Open open) {
  if (!path) return nullPath;
  wchar_t* wide = AnsiToWideAlloc(path, CP_ACP);
  if (!wide) return ERR_NO_MEMORY;
  const int rc = open(wide);
  FreeConvertedString(wide);
  return rc;
}

template <typename T>
void FreeBlockOf(T*& block) {
  if (block) MemFree(reinterpret_cast<void**>(&block));
  block = nullptr;
}

}  // namespace io
}  // namespace velm
