// What the stream classes share: handle helpers, the list of streams that
// share a file position, stream names and the seek target.
#include "io/stream_support.h"

#include <atomic>
#include <cstring>
#include <cwchar>
#include <initializer_list>

#include "velm/stream.h"
#include "velm/unicode.h"

namespace velm {
namespace io {

namespace {

struct SharedFileEntry {
  const void* stream;
  int64_t at;  // output streams: where the next write-out goes
};

SRWLOCK g_sharedLock = SRWLOCK_INIT;
SharedFileEntry* g_shared = nullptr;
int g_sharedCount = 0;
int g_sharedCapacity = 0;
std::atomic<int> g_anyShared{0};  // g_sharedCount, readable without the lock

int FindShared(const void* stream) {
  for (int i = 0; i < g_sharedCount; ++i)
    if (g_shared[i].stream == stream) return i;
  return -1;
}

}  // namespace

int64_t HandleSize(HANDLE handle) {
  LARGE_INTEGER size;
  if (!Valid(handle) || !GetFileSizeEx(handle, &size)) return -1;
  return size.QuadPart;
}

int64_t HandleSeek(HANDLE handle, int64_t offset, DWORD method) {
  LARGE_INTEGER distance, moved;
  distance.QuadPart = offset;
  if (!Valid(handle) || !SetFilePointerEx(handle, distance, &moved, method)) return -1;
  return moved.QuadPart;
}

int64_t SeekTarget(int offset, int origin, int64_t start, int64_t current, int64_t end, int64_t otherOrigin) {
  int64_t target;
  switch (origin) {
    case SEEK_FROM_START: target = start + offset; break;
    case SEEK_FROM_CURRENT: target = current + offset; break;
    case SEEK_FROM_END: target = end + offset; break;
    default: target = otherOrigin; break;
  }
  return Clamp64(target, start, end);
}

// ---- Streams that share a file position (see the header) ------------------------

bool LookUpShared(const void* stream, int64_t* at) {
  if (g_anyShared.load(std::memory_order_acquire) == 0) return false;
  AcquireSRWLockShared(&g_sharedLock);
  const int i = FindShared(stream);
  if (i >= 0 && at) *at = g_shared[i].at;
  ReleaseSRWLockShared(&g_sharedLock);
  return i >= 0;
}

void UpdateShared(const void* stream, int64_t at) {
  if (g_anyShared.load(std::memory_order_acquire) == 0) return;
  AcquireSRWLockExclusive(&g_sharedLock);
  const int i = FindShared(stream);
  if (i >= 0) g_shared[i].at = at;
  ReleaseSRWLockExclusive(&g_sharedLock);
}

bool AddShared(const void* first, const void* second, int64_t at) {
  AcquireSRWLockExclusive(&g_sharedLock);
  bool ok = true;
  if (g_sharedCount + 2 > g_sharedCapacity) {
    const int capacity = g_sharedCapacity < 4 ? 8 : g_sharedCapacity * 2;
    void* grown = g_shared;
    ok = MemRealloc(static_cast<size_t>(capacity) * sizeof(SharedFileEntry), &grown) != 0;
    if (ok) {
      g_shared = static_cast<SharedFileEntry*>(grown);
      g_sharedCapacity = capacity;
    }
  }
  if (ok) {
    for (const void* stream : {first, second}) {
      int i = FindShared(stream);
      if (i < 0) {
        i = g_sharedCount++;
        g_shared[i].stream = stream;
      }
      g_shared[i].at = at;
    }
    g_anyShared.store(g_sharedCount, std::memory_order_release);
  }
  ReleaseSRWLockExclusive(&g_sharedLock);
  return ok;
}

void DropShared(const void* stream) {
  if (g_anyShared.load(std::memory_order_acquire) == 0) return;
  AcquireSRWLockExclusive(&g_sharedLock);
  const int i = FindShared(stream);
  if (i >= 0) {
    g_shared[i] = g_shared[--g_sharedCount];
    if (g_sharedCount == 0) {
      void* block = g_shared;
      MemFree(&block);
      g_shared = nullptr;
      g_sharedCapacity = 0;
    }
    g_anyShared.store(g_sharedCount, std::memory_order_release);
  }
  ReleaseSRWLockExclusive(&g_sharedLock);
}

// ---- Names ---------------------------------------------------------------------

wchar_t* CopyWide(const wchar_t* text) {
  if (!text) return nullptr;
  const size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
  wchar_t* copy = nullptr;
  if (!MemAlloc(bytes, reinterpret_cast<void**>(&copy))) return nullptr;
  std::memcpy(copy, text, bytes);
  return copy;
}

// The block that holds an ANSI name: the ANSI text and its terminator, then right
// after it a copy of the wide name with its terminator (unaligned, so it is
// copied bytewise).
char* MakeAnsiNameBlock(const char* ansi, const wchar_t* wide) {
  const size_t ansiBytes = std::strlen(ansi) + 1;
  const size_t wideBytes = wide ? (wcslen(wide) + 1) * sizeof(wchar_t) : sizeof(wchar_t);
  char* block = nullptr;
  if (!MemAllocZero(ansiBytes + wideBytes, reinterpret_cast<void**>(&block))) return nullptr;
  std::memcpy(block, ansi, ansiBytes);
  if (wide) std::memcpy(block + ansiBytes, wide, wideBytes);
  return block;
}

namespace {

// A copy of a block made by MakeAnsiNameBlock: the ANSI text, then the wide
// name (read bytewise, as it may be unaligned) up to its terminator.
char* CopyAnsiNameBlock(const char* block) {
  if (!block) return nullptr;
  const size_t ansiBytes = std::strlen(block) + 1;
  size_t wideBytes = 0;
  for (;;) {
    wideBytes += sizeof(wchar_t);
    const char* unit = block + ansiBytes + wideBytes - sizeof(wchar_t);
    if (unit[0] == 0 && unit[1] == 0) break;
  }
  char* copy = nullptr;
  if (!MemAlloc(ansiBytes + wideBytes, reinterpret_cast<void**>(&copy))) return nullptr;
  std::memcpy(copy, block, ansiBytes + wideBytes);
  return copy;
}

// A second handle on the same open file, for a copy of a stream that owns its
// handle; INVALID_HANDLE_VALUE when none can be had.
HANDLE DuplicateFile(HANDLE file) {
  HANDLE duplicate = nullptr;
  const HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, file, process, &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS) || !duplicate)
    return INVALID_HANDLE_VALUE;
  return duplicate;
}

}  // namespace

bool StreamFileCopy::Make(HANDLE handle, const wchar_t* wide, const char* ansi) {
  file = handle;
  if (!wide && !ansi) return true;
  if (wide && !(wideName = CopyWide(wide))) return false;
  if (ansi && !(ansiName = CopyAnsiNameBlock(ansi))) return false;
  file = DuplicateFile(handle);
  return Valid(file);
}

void StreamFileCopy::Discard(HANDLE original) {
  if (Valid(file) && file != original) CloseHandle(file);
  FreeBlockOf(wideName);
  FreeBlockOf(ansiName);
}

bool NameStream(const wchar_t* wide, const char* ansi, wchar_t*& wideName, char*& ansiName) {
  if (ansi) return (ansiName = MakeAnsiNameBlock(ansi, wide)) != nullptr;
  return (wideName = CopyWide(wide)) != nullptr;
}

// The ANSI name of a stream, made once from the wide name when needed.
const char* AnsiNameOf(char*& ansiName, const wchar_t* wideName) {
  if (!ansiName && wideName) {
    char* converted = WideToAnsiAlloc(wideName, CP_ACP);
    if (!converted) return nullptr;
    ansiName = MakeAnsiNameBlock(converted, wideName);
    FreeConvertedString(converted);
  }
  return ansiName;
}

// The wide name of a stream, made once from the ANSI name when needed.
const wchar_t* WideNameOf(wchar_t*& wideName, const char* ansiName) {
  if (!wideName && ansiName) wideName = AnsiToWideAlloc(ansiName, CP_ACP);
  return wideName;
}

}  // namespace io
}  // namespace velm
