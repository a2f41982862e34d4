// Streams of velmkit: the abstract input and output stream classes, their
// buffered-file and memory implementations, helpers on Win32 file handles, and
// the result codes that every file, stream, surface and compression operation of
// the library returns.
//
// Sizes and positions are 32-bit. Every count handed in is checked: a negative
// count is refused (ERR_READ for reads, ERR_WRITE for writes), and sizes read from
// files are checked against what the file still holds before anything is
// allocated for them.
#pragma once

#include <windows.h>

#include "velm/platform.h"
#include "velm/result_codes.h"

// Seek origins of the streams.
enum : int { SEEK_FROM_START = 0, SEEK_FROM_CURRENT = 1, SEEK_FROM_END = 2 };

// ---- Copies -------------------------------------------------------------------
// A copy of a stream owns its own resources, so the copy and the original can be
// used and destroyed independently, in any order:
// - owned buffers, blocks and names are copied; a memory stream over a caller's
//   block, and a file stream over a handle the caller attached, share that block
//   or handle and leave it to the caller, as the original does;
// - a handle the stream opened by name is duplicated (DuplicateHandle) and the
//   copy closes its duplicate. Duplicates share one file position, so a file
//   stream that shares its file with a copy (both the copy and the original)
//   moves the file to its own position before each read or write;
// - when memory or a handle cannot be had, the copy is left empty or closed and
//   reports errors on use (input: ERR_EOF, size 0; buffered output: ERR_WRITE;
//   memory output: ERR_MEM_FULL), never sharing what it should own.
// Assignment releases what the target held first (as its destructor would) and
// then copies; assigning a stream to itself changes nothing.

// ---- Virtual tables ------------------------------------------------------------
// The order of the virtual operations is a binary interface: plug-ins receive
// streams and call their operations by slot. Never reorder, insert or remove
// one. Slot 0 is DeleteThis(flags) instead of a C++ virtual destructor (which
// takes two slots with this compiler): it runs the destructor of the stream's
// own class and, with kDeleteFree, frees the memory of a stream made with
// operator new. The destructors are not virtual; destroy a stream through a base
// pointer with DeleteThis or Delete, never with the delete operator.

// ---- Input streams -----------------------------------------------------------

// Abstract input stream. The typed readers are written once here over ReadByte
// and Read; each stops at the first error and returns it.
class VELMKIT_API CInputFile {
 public:
  CInputFile();
  CInputFile(const CInputFile& other);
  ~CInputFile();
  CInputFile& operator=(const CInputFile& other);

  // ---- Virtual operations, in slot order ----
  /*  0 */ virtual void DeleteThis(int flags);
  // Destroys and frees a stream made with operator new (NewCInputBufFile,
  // NewCInputMemFile): DeleteThis(kDeleteFree).
  /*  1 */ virtual void Delete();
  // Reads `size` bytes; *count (when given) receives how far the position moved.
  /*  2 */ virtual int Read(void* buffer, int size, int* count) = 0;
  // Reads exactly `size` bytes; ERR_EOF after delivering what there was when
  // fewer remain.
  /*  3 */ virtual int ReadExact(void* buffer, int size) = 0;
  /*  4 */ virtual int ReadByte(uint8_t* value) = 0;
  // Little-endian (first byte lowest) and big-endian (first byte highest) readers.
  /*  5 */ virtual int ReadWord(uint16_t* value);
  /*  6 */ virtual int ReadDword(uint32_t* value);
  /*  7 */ virtual int ReadWordBE(uint16_t* value);
  /*  8 */ virtual int ReadDwordBE(uint32_t* value);
  /*  9 */ virtual int ReadLong(int32_t* value);
  /* 10 */ virtual int ReadLongBE(int32_t* value);
  /* 11 */ virtual int ReadWords(uint16_t* values, int count);
  /* 12 */ virtual int ReadDwords(uint32_t* values, int count);
  /* 13 */ virtual int ReadLongs(int32_t* values, int count);
  /* 14 */ virtual int ReadWordsBE(uint16_t* values, int count);
  /* 15 */ virtual int ReadDwordsBE(uint32_t* values, int count);
  /* 16 */ virtual int ReadLongsBE(int32_t* values, int count);
  /* 17 */ virtual int GetPosition() = 0;
  /* 18 */ virtual int GetSize() = 0;
  // Origins SEEK_FROM_START, SEEK_FROM_CURRENT, SEEK_FROM_END; returns the new
  // position, or -1 when the position could not be set.
  /* 19 */ virtual int Seek(int offset, int origin) = 0;
  /* 20 */ virtual int Attach(HANDLE handle) = 0;
  /* 21 */ virtual HANDLE Detach() = 0;
  // A block of `size` bytes read from the stream (MemAlloc), null when size is 0,
  // more than the stream still holds, memory runs out or the read fails.
  /* 22 */ virtual void* ReadBlock(int size);
  /* 23 */ virtual void FreeBlock(void* block);
  /* 24 */ virtual const char* GetFileNameA() = 0;
  /* 25 */ virtual const wchar_t* GetFileNameW() = 0;

  int AttachHandle(HANDLE handle);
  // Destroys and frees a stream; null is accepted.
  static void Delete(CInputFile* stream);
};

// Buffered input from a Win32 file, optionally limited to a window (a range of
// bytes inside a larger file). Reads of 16384 bytes or more go straight into the
// caller's memory; smaller reads are served from a 16 KB buffer.
class VELMKIT_API CInputBufFile : public CInputFile {
 public:
  static constexpr int kBufferSize = 16384;

  CInputBufFile();
  CInputBufFile(const CInputBufFile& other);
  ~CInputBufFile();
  CInputBufFile& operator=(const CInputBufFile& other);

  void DeleteThis(int flags) override;

  int Read(void* buffer, int size, int* count) override;
  int ReadExact(void* buffer, int size) override;
  int ReadByte(uint8_t* value) override;
  int GetPosition() override;
  int GetSize() override;
  int Seek(int offset, int origin) override;
  // Reads from the handle's current position to the end of the file. An invalid
  // handle returns FILE_OK and leaves the stream unattached.
  int Attach(HANDLE handle) override;
  // Gives the handle back, positioned at the next byte the caller would have
  // read, and leaves the stream unattached; INVALID_HANDLE_VALUE when unattached.
  HANDLE Detach() override;
  const char* GetFileNameA() override;
  const wchar_t* GetFileNameW() override;

  // A window of `length` bytes at `start` (length 0: up to the end of the file).
  // The window never reaches past the end of the file. ERR_READ for a negative
  // start or length or when the handle cannot be positioned.
  int AttachRange(HANDLE handle, int start, int length);
  int AttachRangeHandle(HANDLE handle, int start, int length);
  // Open by name for reading (read sharing); the stream then owns the handle.
  int Open(const char* path);
  int OpenW(const wchar_t* path);
  int OpenRange(const char* path, int start, int length);
  int OpenRangeW(const wchar_t* path, int start, int length);
  HANDLE GetHandle();

  HANDLE handle;          // the file, INVALID_HANDLE_VALUE when none
  int32_t position;       // absolute file offset of the next byte the caller gets
  uint8_t* buffer;        // read buffer of kBufferSize bytes
  uint8_t* cursor;        // next unread byte in the buffer
  int32_t buffered;       // unread bytes left in the buffer
  wchar_t* wideName;      // the name when opened by a wide path
  char* ansiName;         // the name when opened by an ANSI path (or converted)
  int32_t windowStart;    // absolute offset where the stream's data begins
  int32_t windowLength;   // bytes of the window

 private:
  int AttachWindow(HANDLE file, int64_t start, int64_t length);
  void CopyFrom(const CInputBufFile& other);
  int OpenWithName(const wchar_t* wide, const char* ansi, bool range, int start, int length);
  void Release();
  void EmptyBuffer();
  bool OwnsHandle() const;
};
VELM_LAYOUT_SIZE(CInputBufFile, 40);

// Input from a memory block, owned (Create) or the caller's (Open).
class VELMKIT_API CInputMemFile : public CInputFile {
 public:
  CInputMemFile();
  CInputMemFile(const CInputMemFile& other);
  ~CInputMemFile();
  CInputMemFile& operator=(const CInputMemFile& other);

  void DeleteThis(int flags) override;

  int Read(void* buffer, int size, int* count) override;
  int ReadExact(void* buffer, int size) override;
  int ReadByte(uint8_t* value) override;
  int GetPosition() override;
  int GetSize() override;
  int Seek(int offset, int origin) override;
  int Attach(HANDLE handle) override;  // does nothing
  HANDLE Detach() override;            // INVALID_HANDLE_VALUE
  // A pointer into the stream's own block (no copy), null when size is 0 or more
  // than remains; FreeBlock does nothing.
  void* ReadBlock(int size) override;
  void FreeBlock(void* block) override;
  const char* GetFileNameA() override;
  const wchar_t* GetFileNameW() override;

  // Reads a caller's block, not owned. ERR_READ for a negative size or a null
  // block of nonzero size.
  int Open(const void* data, int size);
  // An owned block of `size` bytes, to be filled through GetBuffer and then read.
  int Create(int size);
  uint8_t* GetBuffer();

  uint8_t* block;
  uint8_t* cursor;
  int32_t position;
  int32_t remaining;
  int32_t ownsBlock;

 private:
  void CopyFrom(const CInputMemFile& other);
  void Release();
};
VELM_LAYOUT_SIZE(CInputMemFile, 24);

// ---- Output streams ----------------------------------------------------------

class VELMKIT_API COutputFile {
 public:
  COutputFile();
  COutputFile(const COutputFile& other);
  ~COutputFile();
  COutputFile& operator=(const COutputFile& other);

  // ---- Virtual operations, in slot order ----
  /* 0 */ virtual void DeleteThis(int flags);
  /* 1 */ virtual int Write(const void* data, int size) = 0;
  /* 2 */ virtual int Flush() = 0;
  /* 3 */ virtual int GetSize() = 0;
  /* 4 */ virtual int GetPosition() = 0;
  // Returns the new position, or -1 when the stream could not move there.
  /* 5 */ virtual int Seek(int offset, int origin) = 0;
  /* 6 */ virtual const char* GetFileNameA() = 0;
  /* 7 */ virtual const wchar_t* GetFileNameW() = 0;

  // Typed writers: little-endian, or big-endian for the BE forms.
  int WriteDword(const uint32_t* value);
  int WriteLong(const int32_t* value);
  int WriteWord(const uint16_t* value);
  int WriteDwordBE(const uint32_t* value);
  int WriteWordBE(const uint16_t* value);
};

// Buffered output to a Win32 file. Writes collect in the buffer at the end of the
// file; after a seek backwards they go straight to the file until a seek to the
// end resumes buffering.
//
// Write errors are never dropped: Flush reports them, a Seek whose flush fails
// returns -1 without moving (Flush then reports the code), and when the
// destructor's own flush fails it leaves the result code in the thread's last
// error (GetLastError), since it cannot return it. Call Flush before destroying
// a stream whose result matters. A write that fails leaves the position where
// it began, so the buffer that failed goes out whole from there with a later
// Flush, each byte once and in its place.
//
// Copies: bytes still buffered in the original are written out before the copy
// is made, so they reach the file exactly once, from the original; the copy then
// starts with an empty buffer at the original's position. When they cannot be
// written, the original keeps them (Flush reports why) and the copy is left
// closed. Assignment writes out what the target still held, as Create and Attach
// do.
class VELMKIT_API COutputBufFile : public COutputFile {
 public:
  COutputBufFile();
  COutputBufFile(const COutputBufFile& other);
  ~COutputBufFile();
  COutputBufFile& operator=(const COutputBufFile& other);

  void DeleteThis(int flags) override;

  int Write(const void* data, int size) override;
  int Flush() override;
  int GetSize() override;
  int GetPosition() override;
  int Seek(int offset, int origin) override;
  const char* GetFileNameA() override;
  const wchar_t* GetFileNameW() override;

  // Creates or truncates the file (read and write, no sharing); the stream owns
  // the handle. A buffer of `bufferSize` bytes is allocated; when that fails (or
  // the size is not positive) the stream writes unbuffered.
  int Create(const char* path, int bufferSize);
  int CreateW(const wchar_t* path, int bufferSize);
  // The same over the caller's open handle, which stays open; writes start at the
  // handle's position. ERR_WRITE for an invalid handle.
  int Attach(HANDLE handle, int bufferSize);

  HANDLE handle;
  wchar_t* wideName;
  uint8_t* buffer;
  uint8_t* cursor;
  int32_t buffered;     // bytes waiting in the buffer
  int32_t bufferSize;
  int32_t buffering;    // 1: writes collect in the buffer
  char* ansiName;

 private:
  int CreateWithName(const wchar_t* wide, const char* ansi, int bufferSize);
  void CopyFrom(COutputBufFile& other);
  int Finish();
  void SetBuffer(int bufferSize);
  bool OwnsHandle() const;
  int64_t FilePointer();
  bool MoveFilePointer(int64_t at);
  int WriteOut(const void* data, int n);
  int64_t FileSize();
};
VELM_LAYOUT_SIZE(COutputBufFile, 36);

// Output to a memory block: an owned block that grows in whole steps, or a
// caller's block of fixed capacity.
class VELMKIT_API COutputMemFile : public COutputFile {
 public:
  static constexpr int kDefaultStep = 512;

  COutputMemFile();
  COutputMemFile(const COutputMemFile& other);
  ~COutputMemFile();
  COutputMemFile& operator=(const COutputMemFile& other);

  void DeleteThis(int flags) override;

  int Write(const void* data, int size) override;
  int Flush() override;
  int GetSize() override;
  int GetPosition() override;
  int Seek(int offset, int origin) override;
  const char* GetFileNameA() override;
  const wchar_t* GetFileNameW() override;

  // An owned, growable block of `size` bytes; the size is also the growth step.
  // A size below 1 allocates nothing and keeps the default step of 512.
  int Create(int size);
  // A caller's block of fixed capacity, not owned.
  int Open(void* data, int capacity);
  uint8_t* GetBuffer();
  // Hands the block over (shrunk to the length when growable) and forgets it.
  uint8_t* DetachBuffer();

  uint8_t* block;
  uint8_t* writePtr;
  int32_t capacity;
  int32_t length;       // highest end written
  int32_t step;         // growth step
  int32_t growable;     // 1: the stream owns and grows the block

 private:
  void CopyFrom(const COutputMemFile& other);
  void Release();
};
VELM_LAYOUT_SIZE(COutputMemFile, 28);

// ---- Streams on the heap -----------------------------------------------------

extern "C" {
// A new stream, or null when memory runs out; destroy with CInputFile::Delete.
VELMKIT_API CInputBufFile* NewCInputBufFile();
VELMKIT_API CInputMemFile* NewCInputMemFile();
}

// ---- File-handle helpers -----------------------------------------------------
// Handles are Win32 file handles; INVALID_HANDLE_VALUE means failure. ANSI paths
// are converted with the system's ANSI code page and opened with the wide calls.

extern "C" {
// Opens an existing file. Mode exactly 1: write access, no sharing; exactly 2:
// read and write; anything else: read only. Sharing for modes other than 1:
// bit 0x10 none, else bit 0x40 read and write, else bit 0x20 none, else read.
VELMKIT_API HANDLE OpenFileHandle(const char* path, int mode);
VELMKIT_API HANDLE OpenFileHandleW(const wchar_t* path, int mode);
// Creates or truncates a file for reading and writing, not shared.
VELMKIT_API HANDLE CreateFileHandle(const char* path);
VELMKIT_API HANDLE CreateFileHandleW(const wchar_t* path);
VELMKIT_API void CloseFileHandle(HANDLE handle);
// 1 when a file or folder of exactly this name exists; a name with wildcards
// never counts as found.
VELMKIT_API int CheckFileExists(const char* path);
VELMKIT_API int CheckFileExistsW(const wchar_t* path);
// Size of the file (the position does not move); -1 on failure.
VELMKIT_API int GetFileHandleSize(HANDLE handle);
VELMKIT_API int GetFileHandlePosition(HANDLE handle);
// Set the position from the start, the current position or the end; return the
// new position, -1 on failure.
VELMKIT_API int SeekFileHandle(HANDLE handle, int position);
VELMKIT_API int SeekFileHandleRelative(HANDLE handle, int delta);
VELMKIT_API int SeekFileHandleFromEnd(HANDLE handle, int delta);
// FILE_OK; ERR_READ when the read fails; ERR_EOF at the end of the file or when
// fewer than n bytes came.
VELMKIT_API int ReadFileHandleExact(HANDLE handle, void* buffer, int n);
// Bytes read, -1 on failure.
VELMKIT_API int ReadFileHandle(HANDLE handle, void* buffer, int n);
// A little-endian 32-bit (or 16-bit) length, then that many bytes into a new
// MemAlloc block. A length larger than what the file still holds gives ERR_EOF
// without allocating. *block is null on failure.
VELMKIT_API int ReadFileHandleBlock32(HANDLE handle, void** block);
VELMKIT_API int ReadFileHandleBlock16(HANDLE handle, void** block);
// A 16-bit length, then that many bytes into a zero-filled block one byte longer.
VELMKIT_API int ReadFileHandleString16(HANDLE handle, void** block);
VELMKIT_API void FreeFileBlock(void* block);
// FILE_OK; ERR_DISK_FULL on "disk full" or a short write; ERR_WRITE otherwise.
VELMKIT_API int WriteFileHandle(HANDLE handle, const void* buffer, int n);
}
