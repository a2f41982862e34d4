// Helpers on Win32 file handles: open, create, size, seek, read and write with
// the library's result codes.
#include "velm/stream.h"

#include <climits>
#include <cstring>
#include <new>

#include "io/stream_support.h"
#include "velm/memory.h"
#include "velm/unicode.h"

using namespace velm::io;

namespace {

// Runs `open` with the wide form of an ANSI path.
template <typename Fn>
auto WithWidePath(const char* path, Fn open) -> decltype(open(L"")) {
  using Result = decltype(open(L""));
  // A null path, like one that cannot be converted, still goes through `open`, so the wide
  // function alone decides the result: kNoHandle for the two openers, 0 for the existence check.
  if (!path) return Result(open(nullptr));
  wchar_t* wide = AnsiToWideAlloc(path, CP_ACP);
  if (!wide) return Result(open(nullptr));
  Result result = open(wide);
  // The wide string lives only until here, so `open` must not keep it or return anything that
  // points into it.
  FreeConvertedString(wide);
  return result;
}

bool HasWildcard(const wchar_t* path) {
  for (const wchar_t* p = path; *p; ++p)
    if (*p == L'*' || *p == L'?' || *p == L'<' || *p == L'>' || *p == L'"') return true;
  return false;
}

// Reads a little-endian length of `bytes` bytes (2 or 4); the read's own codes,
// and ERR_EOF for a short length.
int ReadLength(HANDLE handle, int bytes, uint32_t* length) {
  // The zeros matter for a 2-byte length: bytes 34 12 fill only raw[0] and raw[1], and the result
  // is 0x1234 with an empty upper half.
  uint8_t raw[4] = {0, 0, 0, 0};
  const int rc = ReadFileHandleExact(handle, raw, bytes);
  if (rc != FILE_OK) return rc;
  *length = raw[0] | (raw[1] << 8) | (static_cast<uint32_t>(raw[2]) << 16) | (static_cast<uint32_t>(raw[3]) << 24);
  return FILE_OK;
}

// A block of `length` bytes read from the file (plus `extra` zero bytes). The
// length comes from the file, so it is checked against what the file still holds
// before anything is allocated.
int ReadSizedBlock(HANDLE handle, int lengthBytes, int extra, void** block) {
  if (!block) return ERR_READ;
  *block = nullptr;
  uint32_t length = 0;
  int rc = ReadLength(handle, lengthBytes, &length);
  if (rc != FILE_OK) return rc;
  // A move by 0 only reports the position, which is now just behind the length field.
  const int64_t at = HandleSeek(handle, 0, FILE_CURRENT);
  const int64_t size = HandleSize(handle);
  if (at < 0 || size < 0) return ERR_READ;
  // With a 4-byte length at the start of a 100-byte file, `at` is 4, so 96 is accepted and 97
  // gives ERR_EOF. A position past the end makes the difference negative and fails too. The second
  // test keeps length plus `extra` within an int, which the cast for the read relies on.
  if (static_cast<int64_t>(length) > size - at || length > static_cast<uint32_t>(INT_MAX - extra)) return ERR_EOF;
  void* out = nullptr;
  const size_t total = static_cast<size_t>(length) + static_cast<size_t>(extra);
  // Zeroed memory is needed only for the extra bytes, which the read does not reach; without them
  // the read overwrites the whole block.
  if (!(extra ? MemAllocZero(total, &out) : MemAlloc(total, &out))) return ERR_NO_MEMORY;
  rc = ReadFileHandleExact(handle, out, static_cast<int>(length));
  if (rc != FILE_OK) {
    // `*block` is still null here, so a failed read leaves the caller nothing to free.
    MemFree(&out);
    return rc;
  }
  *block = out;
  return FILE_OK;
}

}  // namespace

extern "C" HANDLE OpenFileHandleW(const wchar_t* path, int mode) {
  if (!path) return kNoHandle;
  DWORD access = GENERIC_READ;
  DWORD share = 0;
  if (mode == 1) {
    // Write-only mode keeps share at 0, and the sharing bits below are not looked at.
    access = GENERIC_WRITE;
  } else {
    if (mode == 2) access = GENERIC_READ | GENERIC_WRITE;
    // The bits are tested in order, so 0x10 wins over 0x40: mode 0x50 opens without sharing. With
    // none of the three set, others may read but not write.
    if (mode & 0x10)
      share = 0;
    else if (mode & 0x40)
      share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    else if (mode & 0x20)
      share = 0;
    else
      share = FILE_SHARE_READ;
  }
  // OPEN_EXISTING makes a missing file fail instead of being created, in the write modes too.
  return CreateFileW(path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

extern "C" HANDLE OpenFileHandle(const char* path, int mode) {
  return WithWidePath(path, [mode](const wchar_t* wide) { return OpenFileHandleW(wide, mode); });
}

extern "C" HANDLE CreateFileHandleW(const wchar_t* path) {
  if (!path) return kNoHandle;
  // CREATE_ALWAYS empties a file that already exists. With share 0 nobody else can open it until
  // the handle is closed.
  return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

extern "C" HANDLE CreateFileHandle(const char* path) {
  return WithWidePath(path, [](const wchar_t* wide) { return CreateFileHandleW(wide); });
}

extern "C" void CloseFileHandle(HANDLE handle) {
  if (Valid(handle)) CloseHandle(handle);
}

extern "C" int CheckFileExistsW(const wchar_t* path) {
  // Only the exact name counts: a pattern that happens to match some file is not
  // that file.
  if (!path || !*path || HasWildcard(path)) return 0;
  // Attributes exist for directories as well, so a directory counts as existing; a failed query of
  // whatever cause counts as 0.
  return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
}

extern "C" int CheckFileExists(const char* path) {
  return WithWidePath(path, [](const wchar_t* wide) { return CheckFileExistsW(wide); });
}

extern "C" int GetFileHandleSize(HANDLE handle) { return ToInt(HandleSize(handle)); }
extern "C" int GetFileHandlePosition(HANDLE handle) { return ToInt(HandleSeek(handle, 0, FILE_CURRENT)); }
extern "C" int SeekFileHandle(HANDLE handle, int position) { return ToInt(HandleSeek(handle, position, FILE_BEGIN)); }
extern "C" int SeekFileHandleRelative(HANDLE handle, int delta) { return ToInt(HandleSeek(handle, delta, FILE_CURRENT)); }
extern "C" int SeekFileHandleFromEnd(HANDLE handle, int delta) { return ToInt(HandleSeek(handle, delta, FILE_END)); }

extern "C" int ReadFileHandleExact(HANDLE handle, void* buffer, int n) {
  // A count of zero succeeds before the buffer or the handle is looked at, so both may be null
  // then; ReadSizedBlock relies on this for a length of 0.
  if (n == 0) return FILE_OK;
  if (n < 0 || !buffer) return ERR_READ;
  DWORD got = 0;
  if (!ReadFile(handle, buffer, static_cast<DWORD>(n), &got, nullptr))
    return GetLastError() == ERROR_HANDLE_EOF ? ERR_EOF : ERR_READ;
  // At the end of a file ReadFile normally succeeds with fewer bytes or none, which becomes
  // ERR_EOF here. The bytes it did get are in the buffer, and the file position has moved past
  // them.
  return got == static_cast<DWORD>(n) ? FILE_OK : ERR_EOF;
}

// Unlike ReadFileHandleExact, a short read is no error: the result is the number of bytes read, 0
// at the end of the file, and -1 on failure.
extern "C" int ReadFileHandle(HANDLE handle, void* buffer, int n) {
  if (n < 0 || (!buffer && n > 0)) return -1;
  DWORD got = 0;
  if (!ReadFile(handle, buffer, static_cast<DWORD>(n), &got, nullptr)) return -1;
  return static_cast<int>(got);
}

extern "C" int ReadFileHandleBlock32(HANDLE handle, void** block) { return ReadSizedBlock(handle, 4, 0, block); }
extern "C" int ReadFileHandleBlock16(HANDLE handle, void** block) { return ReadSizedBlock(handle, 2, 0, block); }
// The one extra byte stays zero and ends the string: a stored length of 5 gives a 6-byte block.
extern "C" int ReadFileHandleString16(HANDLE handle, void** block) { return ReadSizedBlock(handle, 2, 1, block); }

extern "C" void FreeFileBlock(void* block) {
  // MemFree gets the address of the local parameter, so the caller's own pointer keeps its old
  // value.
  if (block) MemFree(&block);
}

extern "C" int WriteFileHandle(HANDLE handle, const void* buffer, int n) {
  if (n == 0) return FILE_OK;
  if (n < 0 || !buffer) return ERR_WRITE;
  DWORD written = 0;
  if (!WriteFile(handle, buffer, static_cast<DWORD>(n), &written, nullptr)) {
    const DWORD error = GetLastError();
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? ERR_DISK_FULL : ERR_WRITE;
  }
  // A write that succeeds but takes fewer bytes than asked is reported as a full disk as well.
  return written == static_cast<DWORD>(n) ? FILE_OK : ERR_DISK_FULL;
}
