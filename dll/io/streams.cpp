// Stream classes of velmkit and the helpers on Win32 file handles.
#include "velm/stream.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <new>

#include "velm/memory.h"
#include "velm/unicode.h"

namespace {

const HANDLE kNoHandle = INVALID_HANDLE_VALUE;

bool Valid(HANDLE handle) { return handle != kNoHandle && handle != nullptr; }

int64_t Clamp64(int64_t value, int64_t low, int64_t high) { return value < low ? low : (value > high ? high : value); }

// Size of the file behind a handle, -1 on failure.
int64_t HandleSize(HANDLE handle) {
  LARGE_INTEGER size;
  if (!Valid(handle) || !GetFileSizeEx(handle, &size)) return -1;
  return size.QuadPart;
}

// Moves the file pointer; the new absolute position, -1 on failure.
int64_t HandleSeek(HANDLE handle, int64_t offset, DWORD method) {
  LARGE_INTEGER distance, moved;
  distance.QuadPart = offset;
  if (!Valid(handle) || !SetFilePointerEx(handle, distance, &moved, method)) return -1;
  return moved.QuadPart;
}

int ToInt(int64_t value) { return value < 0 ? -1 : (value > INT_MAX ? INT_MAX : static_cast<int>(value)); }

// ---- Streams that share a file position ----------------------------------------
// A copy of a file stream reads or writes through a duplicate of the original's
// handle, or through the caller's very handle, and duplicates share one file
// position. Such streams are listed here, keyed by the stream's address, and
// move the file to their own position before each read or write; a stream that
// was never copied is not listed and finds the file where it left it, as
// before. Input streams keep their position in the stream; output streams keep
// here where their next write-out goes. Streams on different threads may copy
// or be destroyed at once, hence the lock.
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

// True when the stream shares its file position; *at (when given) receives its
// own position.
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

// Lists both streams at `at` (an entry already there is set to it); false, with
// nothing changed, when memory for the entries runs out.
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

template <typename T>
void FreeBlockOf(T*& block) {
  if (block) MemFree(reinterpret_cast<void**>(&block));
  block = nullptr;
}

uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
uint32_t Swap32(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }

// Reads count values of `Size` bytes in file order into `values`, byte-swapped
// when the file holds them in the other order than this machine.
template <typename T>
int ReadArray(CInputFile* stream, T* values, int count, bool bigEndian) {
  if (count < 0 || count > INT_MAX / static_cast<int>(sizeof(T))) return ERR_READ;
  const int rc = stream->Read(values, count * static_cast<int>(sizeof(T)), nullptr);
  if (rc == FILE_OK && bigEndian) {
    for (int i = 0; i < count; ++i) {
      if (sizeof(T) == 2)
        values[i] = static_cast<T>(Swap16(static_cast<uint16_t>(values[i])));
      else
        values[i] = static_cast<T>(Swap32(static_cast<uint32_t>(values[i])));
    }
  }
  return rc;
}

}  // namespace

// ---- CInputFile ------------------------------------------------------------------

CInputFile::CInputFile() = default;
CInputFile::CInputFile(const CInputFile&) = default;
CInputFile::~CInputFile() = default;
CInputFile& CInputFile::operator=(const CInputFile&) = default;

// Slot 0 of every stream class: the exact class is known in each, so its own
// destructor runs, then the memory of a stream made with new is given back
// when asked.
void CInputFile::DeleteThis(int flags) {
  this->~CInputFile();
  if (flags & kStreamDeleteFree) ::operator delete(this);
}

void CInputFile::Delete() { DeleteThis(kStreamDeleteFree); }

void CInputFile::Delete(CInputFile* stream) {
  if (stream) stream->Delete();
}

int CInputFile::AttachHandle(HANDLE handle) { return Attach(handle); }

int CInputFile::ReadWord(uint16_t* value) {
  uint8_t low, high;
  int rc = ReadByte(&low);
  if (rc == FILE_OK) rc = ReadByte(&high);
  if (rc == FILE_OK) *value = static_cast<uint16_t>(low | (high << 8));
  return rc;
}

int CInputFile::ReadWordBE(uint16_t* value) {
  uint8_t high, low;
  int rc = ReadByte(&high);
  if (rc == FILE_OK) rc = ReadByte(&low);
  if (rc == FILE_OK) *value = static_cast<uint16_t>(low | (high << 8));
  return rc;
}

int CInputFile::ReadDword(uint32_t* value) {
  uint16_t low, high;
  int rc = ReadWord(&low);
  if (rc == FILE_OK) rc = ReadWord(&high);
  if (rc == FILE_OK) *value = static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16);
  return rc;
}

int CInputFile::ReadDwordBE(uint32_t* value) {
  uint16_t high, low;
  int rc = ReadWordBE(&high);
  if (rc == FILE_OK) rc = ReadWordBE(&low);
  if (rc == FILE_OK) *value = static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16);
  return rc;
}

int CInputFile::ReadLong(int32_t* value) { return ReadDword(reinterpret_cast<uint32_t*>(value)); }
int CInputFile::ReadLongBE(int32_t* value) { return ReadDwordBE(reinterpret_cast<uint32_t*>(value)); }

int CInputFile::ReadWords(uint16_t* values, int count) { return ReadArray(this, values, count, false); }
int CInputFile::ReadDwords(uint32_t* values, int count) { return ReadArray(this, values, count, false); }
int CInputFile::ReadLongs(int32_t* values, int count) { return ReadArray(this, values, count, false); }
int CInputFile::ReadWordsBE(uint16_t* values, int count) { return ReadArray(this, values, count, true); }
int CInputFile::ReadDwordsBE(uint32_t* values, int count) { return ReadArray(this, values, count, true); }
int CInputFile::ReadLongsBE(int32_t* values, int count) { return ReadArray(this, values, count, true); }

void* CInputFile::ReadBlock(int size) {
  if (size <= 0) return nullptr;
  // A size that came from the data itself may be anything: nothing is allocated
  // for more bytes than the stream still holds.
  const int64_t left = static_cast<int64_t>(GetSize()) - GetPosition();
  if (size > left) return nullptr;
  void* block = nullptr;
  if (!MemAlloc(static_cast<size_t>(size), &block)) return nullptr;
  if (ReadExact(block, size) != FILE_OK) MemFree(&block);
  return block;
}

void CInputFile::FreeBlock(void* block) {
  if (block) MemFree(&block);
}

extern "C" CInputBufFile* NewCInputBufFile() { return new (std::nothrow) CInputBufFile(); }
extern "C" CInputMemFile* NewCInputMemFile() { return new (std::nothrow) CInputMemFile(); }

// ---- CInputBufFile ---------------------------------------------------------------

CInputBufFile::CInputBufFile()
    : handle(kNoHandle),
      position(0),
      buffer(nullptr),
      cursor(nullptr),
      buffered(0),
      wideName(nullptr),
      ansiName(nullptr),
      windowStart(0),
      windowLength(0) {}

CInputBufFile::CInputBufFile(const CInputBufFile& other) : CInputBufFile() { CopyFrom(other); }

CInputBufFile& CInputBufFile::operator=(const CInputBufFile& other) {
  if (this != &other) {
    Release();
    CopyFrom(other);
  }
  return *this;
}

// Takes over the other stream's file, window, position and buffered bytes with
// resources of its own; this stream is unattached on entry (its buffer, if any,
// is reused). A handle the other stream opened by name is duplicated and the
// names copied with it; a handle the caller attached is shared, not owned. Both
// streams are then listed as sharing a file position, so each moves the file to
// its own position before it reads from the file.
void CInputBufFile::CopyFrom(const CInputBufFile& other) {
  if (!Valid(other.handle)) return;
  HANDLE file = other.handle;
  wchar_t* wide = nullptr;
  char* ansi = nullptr;
  bool ok = true;
  if (other.OwnsHandle()) {
    if (other.wideName) ok = (wide = CopyWide(other.wideName)) != nullptr;
    if (ok && other.ansiName) ok = (ansi = CopyAnsiNameBlock(other.ansiName)) != nullptr;
    if (ok) ok = Valid(file = DuplicateFile(other.handle));
  }
  if (ok && !buffer) ok = MemAlloc(kBufferSize, reinterpret_cast<void**>(&buffer)) != 0;
  if (ok) ok = AddShared(&other, this, 0);
  if (!ok) {
    // Left unattached: reads report ERR_EOF and the size is 0.
    if (other.OwnsHandle() && Valid(file) && file != other.handle) CloseHandle(file);
    FreeBlockOf(wide);
    FreeBlockOf(ansi);
    return;
  }
  handle = file;
  wideName = wide;
  ansiName = ansi;
  position = other.position;
  windowStart = other.windowStart;
  windowLength = other.windowLength;
  const int64_t consumed = other.buffer && other.cursor ? other.cursor - other.buffer : 0;
  const int64_t held = consumed + (other.buffered > 0 ? other.buffered : 0);
  if (other.buffer && held > 0 && held <= kBufferSize) {
    std::memcpy(buffer, other.buffer, static_cast<size_t>(held));
    cursor = buffer + consumed;
    buffered = other.buffered;
  } else {
    EmptyBuffer();
  }
}

void CInputBufFile::DeleteThis(int flags) {
  this->~CInputBufFile();
  if (flags & kStreamDeleteFree) ::operator delete(this);
}

CInputBufFile::~CInputBufFile() {
  Release();
  FreeBlockOf(buffer);
}

// A stream closes its handle only when it opened the file by name.
bool CInputBufFile::OwnsHandle() const { return wideName != nullptr || ansiName != nullptr; }

void CInputBufFile::EmptyBuffer() {
  buffered = 0;
  cursor = buffer;
}

// Closes a handle the stream opened, forgets the names and the window.
void CInputBufFile::Release() {
  if (Valid(handle) && OwnsHandle()) CloseHandle(handle);
  DropShared(this);
  FreeBlockOf(wideName);
  FreeBlockOf(ansiName);
  handle = kNoHandle;
  position = 0;
  windowStart = 0;
  windowLength = 0;
  EmptyBuffer();
}

// Attaches to a window of the file: `length` < 0 means up to the end of the file.
// The window is cut at the end of the file and at the 32-bit position limit.
int CInputBufFile::AttachWindow(HANDLE file, int64_t start, int64_t length) {
  Release();
  if (!Valid(file)) return FILE_OK;
  const int64_t size = HandleSize(file);
  if (size < 0 || start < 0 || start > INT_MAX) return ERR_READ;
  if (HandleSeek(file, start, FILE_BEGIN) != start) return ERR_READ;
  if (!buffer && !MemAlloc(kBufferSize, reinterpret_cast<void**>(&buffer))) return ERR_NO_MEMORY;
  const int64_t available = Clamp64(size - start, 0, INT_MAX - start);
  handle = file;
  windowStart = static_cast<int32_t>(start);
  windowLength = static_cast<int32_t>(length < 0 ? available : Clamp64(length, 0, available));
  position = windowStart;
  EmptyBuffer();
  return FILE_OK;
}

int CInputBufFile::Attach(HANDLE file) {
  if (!Valid(file)) {
    Release();
    return FILE_OK;
  }
  const int64_t start = HandleSeek(file, 0, FILE_CURRENT);
  if (start < 0) return ERR_READ;
  return AttachWindow(file, start, -1);
}

int CInputBufFile::AttachRange(HANDLE file, int start, int length) {
  if (start < 0 || length < 0) return ERR_READ;
  return AttachWindow(file, start, length == 0 ? -1 : length);
}

int CInputBufFile::AttachRangeHandle(HANDLE file, int start, int length) { return AttachRange(file, start, length); }

int CInputBufFile::OpenWithName(const wchar_t* wide, const char* ansi, bool range, int start, int length) {
  Release();
  if (!wide) return ERR_OPEN;
  HANDLE file = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!Valid(file)) return ERR_OPEN;
  const int rc = range ? AttachRange(file, start, length) : Attach(file);
  if (rc != FILE_OK) {
    CloseHandle(file);
    Release();
    return rc;
  }
  // The name marks the handle as the stream's own.
  if (ansi)
    ansiName = MakeAnsiNameBlock(ansi, wide);
  else
    wideName = CopyWide(wide);
  if (!OwnsHandle()) {
    CloseHandle(file);
    Release();
    return ERR_NO_MEMORY;
  }
  return FILE_OK;
}

int CInputBufFile::Open(const char* path) {
  if (!path) return ERR_OPEN;
  wchar_t* wide = AnsiToWideAlloc(path, CP_ACP);
  if (!wide) return ERR_NO_MEMORY;
  const int rc = OpenWithName(wide, path, false, 0, 0);
  FreeConvertedString(wide);
  return rc;
}

int CInputBufFile::OpenW(const wchar_t* path) { return OpenWithName(path, nullptr, false, 0, 0); }

int CInputBufFile::OpenRange(const char* path, int start, int length) {
  if (!path) return ERR_OPEN;
  wchar_t* wide = AnsiToWideAlloc(path, CP_ACP);
  if (!wide) return ERR_NO_MEMORY;
  const int rc = OpenWithName(wide, path, true, start, length);
  FreeConvertedString(wide);
  return rc;
}

int CInputBufFile::OpenRangeW(const wchar_t* path, int start, int length) {
  return OpenWithName(path, nullptr, true, start, length);
}

HANDLE CInputBufFile::Detach() {
  if (!Valid(handle)) return kNoHandle;
  HANDLE file = handle;
  // The caller gets the handle at the stream's position, not at the read-ahead.
  HandleSeek(file, position, FILE_BEGIN);
  FreeBlockOf(wideName);
  FreeBlockOf(ansiName);
  handle = kNoHandle;
  Release();
  return file;
}

HANDLE CInputBufFile::GetHandle() { return handle; }

int CInputBufFile::ReadExact(void* destination, int n) {
  if (n == 0) return FILE_OK;
  if (n < 0) return ERR_READ;
  uint8_t* out = static_cast<uint8_t*>(destination);
  if (buffered >= n) {
    std::memcpy(out, cursor, static_cast<size_t>(n));
    cursor += n;
    buffered -= n;
    position += n;
    return FILE_OK;
  }
  if (buffered > 0) {
    std::memcpy(out, cursor, static_cast<size_t>(buffered));
    out += buffered;
    n -= buffered;
    position += buffered;
  }
  EmptyBuffer();
  // The next bytes come from the file at `position`. A stream that shares its
  // file position with a copy moves the file there before the first read, as
  // the other stream may have moved it since.
  bool placed = false;
  auto place = [&] {
    if (!placed) placed = !LookUpShared(this, nullptr) || HandleSeek(handle, position, FILE_BEGIN) == position;
    return placed;
  };
  const int64_t windowEnd = static_cast<int64_t>(windowStart) + windowLength;
  while (n >= kBufferSize) {
    const int64_t left = windowEnd - position;
    if (left <= 0) return ERR_EOF;
    if (!place()) return ERR_READ;
    const DWORD piece = static_cast<DWORD>(left < kBufferSize ? left : kBufferSize);
    DWORD got = 0;
    if (!ReadFile(handle, out, piece, &got, nullptr)) return ERR_READ;
    out += got;
    n -= static_cast<int>(got);
    position += static_cast<int32_t>(got);
    if (got != piece) return ERR_EOF;
  }
  if (n == 0) return FILE_OK;
  const int64_t left = windowEnd - position;
  if (left <= 0) return ERR_EOF;
  if (!buffer) return ERR_BAD_DATA;
  if (!place()) return ERR_READ;
  const DWORD want = static_cast<DWORD>(left < kBufferSize ? left : kBufferSize);
  DWORD got = 0;
  if (!ReadFile(handle, buffer, want, &got, nullptr)) return ERR_READ;
  if (static_cast<int>(got) < n) {
    std::memcpy(out, buffer, got);
    position += static_cast<int32_t>(got);
    return ERR_EOF;
  }
  std::memcpy(out, buffer, static_cast<size_t>(n));
  cursor = buffer + n;
  buffered = static_cast<int32_t>(got) - n;
  position += n;
  return FILE_OK;
}

int CInputBufFile::Read(void* destination, int n, int* count) {
  const int32_t before = position;
  const int rc = ReadExact(destination, n);
  if (count) *count = position - before;
  return rc;
}

int CInputBufFile::ReadByte(uint8_t* value) {
  if (buffered > 0) {
    *value = *cursor++;
    --buffered;
    ++position;
    return FILE_OK;
  }
  return ReadExact(value, 1);
}

int CInputBufFile::GetPosition() { return position - windowStart; }

int CInputBufFile::GetSize() { return windowLength; }

int CInputBufFile::Seek(int offset, int origin) {
  if (origin == SEEK_FROM_CURRENT) {
    if (offset == 0) return GetPosition();
    // Moves inside the current buffer leave the file alone.
    const int64_t consumed = buffer && buffered >= 0 ? cursor - buffer : 0;
    if ((offset > 0 && offset <= buffered) || (offset < 0 && -static_cast<int64_t>(offset) <= consumed)) {
      cursor += offset;
      buffered -= offset;
      position += offset;
      return GetPosition();
    }
  }
  const int64_t start = windowStart;
  const int64_t end = start + windowLength;
  int64_t target;
  switch (origin) {
    case SEEK_FROM_START: target = start + offset; break;
    case SEEK_FROM_CURRENT: target = static_cast<int64_t>(position) + offset; break;
    case SEEK_FROM_END: target = end + offset; break;
    default: target = start; break;
  }
  target = Clamp64(target, start, end);
  if (!Valid(handle)) return GetPosition();
  if (HandleSeek(handle, target, FILE_BEGIN) != target) return -1;
  EmptyBuffer();
  position = static_cast<int32_t>(target);
  return static_cast<int>(target - start);
}

const char* CInputBufFile::GetFileNameA() { return AnsiNameOf(ansiName, wideName); }
const wchar_t* CInputBufFile::GetFileNameW() { return WideNameOf(wideName, ansiName); }

// ---- CInputMemFile ---------------------------------------------------------------

CInputMemFile::CInputMemFile() : block(nullptr), cursor(nullptr), position(0), remaining(0), ownsBlock(0) {}
CInputMemFile::CInputMemFile(const CInputMemFile& other) : CInputMemFile() { CopyFrom(other); }

CInputMemFile& CInputMemFile::operator=(const CInputMemFile& other) {
  if (this != &other) {
    Release();
    CopyFrom(other);
  }
  return *this;
}

// An owned block is copied whole and read from the same position; a caller's
// block is shared and stays the caller's. When the copy cannot be allocated this
// stream stays empty: reads report ERR_EOF and the size is 0.
void CInputMemFile::CopyFrom(const CInputMemFile& other) {
  const int64_t size = static_cast<int64_t>(other.position) + other.remaining;
  if (!other.ownsBlock) {
    block = other.block;
    cursor = other.cursor;
    position = other.position;
    remaining = other.remaining;
    return;
  }
  if (!other.block || size < 0 || size > INT_MAX) return;
  uint8_t* copy = nullptr;
  if (!MemAlloc(static_cast<size_t>(size), reinterpret_cast<void**>(&copy))) return;
  std::memcpy(copy, other.block, static_cast<size_t>(size));
  block = copy;
  cursor = copy + other.position;
  position = other.position;
  remaining = other.remaining;
  ownsBlock = 1;
}
CInputMemFile::~CInputMemFile() { Release(); }

void CInputMemFile::DeleteThis(int flags) {
  this->~CInputMemFile();
  if (flags & kStreamDeleteFree) ::operator delete(this);
}

void CInputMemFile::Release() {
  if (ownsBlock) FreeBlockOf(block);
  block = cursor = nullptr;
  position = remaining = ownsBlock = 0;
}

int CInputMemFile::Open(const void* data, int size) {
  Release();
  if (size < 0 || (!data && size > 0)) return ERR_READ;
  block = cursor = static_cast<uint8_t*>(const_cast<void*>(data));
  remaining = size;
  return FILE_OK;
}

int CInputMemFile::Create(int size) {
  Release();
  if (size < 0) return ERR_NO_MEMORY;
  if (!MemAlloc(static_cast<size_t>(size), reinterpret_cast<void**>(&block))) return ERR_NO_MEMORY;
  cursor = block;
  remaining = size;
  ownsBlock = 1;
  return FILE_OK;
}

uint8_t* CInputMemFile::GetBuffer() { return block; }

int CInputMemFile::ReadExact(void* destination, int n) {
  if (n == 0) return FILE_OK;
  if (n < 0) return ERR_READ;
  const int take = n < remaining ? n : remaining;
  if (take > 0) {
    std::memcpy(destination, cursor, static_cast<size_t>(take));
    cursor += take;
    position += take;
    remaining -= take;
  }
  return take < n ? ERR_EOF : FILE_OK;
}

int CInputMemFile::Read(void* destination, int n, int* count) {
  const int32_t before = position;
  const int rc = ReadExact(destination, n);
  if (count) *count = position - before;
  return rc;
}

int CInputMemFile::ReadByte(uint8_t* value) {
  if (remaining <= 0) return ERR_EOF;
  *value = *cursor++;
  ++position;
  --remaining;
  return FILE_OK;
}

int CInputMemFile::GetPosition() { return position; }
int CInputMemFile::GetSize() { return position + remaining; }

int CInputMemFile::Seek(int offset, int origin) {
  const int64_t size = static_cast<int64_t>(position) + remaining;
  int64_t target;
  switch (origin) {
    case SEEK_FROM_START: target = offset; break;
    case SEEK_FROM_CURRENT: target = static_cast<int64_t>(position) + offset; break;
    case SEEK_FROM_END: target = size + offset; break;
    default: target = position; break;
  }
  target = Clamp64(target, 0, size);
  cursor = block + target;
  position = static_cast<int32_t>(target);
  remaining = static_cast<int32_t>(size - target);
  return position;
}

int CInputMemFile::Attach(HANDLE) { return FILE_OK; }
HANDLE CInputMemFile::Detach() { return kNoHandle; }

void* CInputMemFile::ReadBlock(int size) {
  if (size <= 0 || size > remaining) return nullptr;
  uint8_t* start = cursor;
  Seek(size, SEEK_FROM_CURRENT);
  return start;
}

void CInputMemFile::FreeBlock(void*) {}
const char* CInputMemFile::GetFileNameA() { return nullptr; }
const wchar_t* CInputMemFile::GetFileNameW() { return nullptr; }

// ---- COutputFile -----------------------------------------------------------------

COutputFile::COutputFile() = default;
COutputFile::COutputFile(const COutputFile&) = default;
COutputFile::~COutputFile() = default;
COutputFile& COutputFile::operator=(const COutputFile&) = default;

void COutputFile::DeleteThis(int flags) {
  this->~COutputFile();
  if (flags & kStreamDeleteFree) ::operator delete(this);
}

int COutputFile::WriteDword(const uint32_t* value) {
  const uint32_t v = *value;
  const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  return Write(bytes, 4);
}

int COutputFile::WriteLong(const int32_t* value) {
  const uint32_t v = static_cast<uint32_t>(*value);
  return WriteDword(&v);
}

int COutputFile::WriteWord(const uint16_t* value) {
  const uint16_t v = *value;
  const uint8_t bytes[2] = {uint8_t(v), uint8_t(v >> 8)};
  return Write(bytes, 2);
}

int COutputFile::WriteDwordBE(const uint32_t* value) {
  const uint32_t v = *value;
  const uint8_t bytes[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  return Write(bytes, 4);
}

int COutputFile::WriteWordBE(const uint16_t* value) {
  const uint16_t v = *value;
  const uint8_t bytes[2] = {uint8_t(v >> 8), uint8_t(v)};
  return Write(bytes, 2);
}

// ---- COutputBufFile --------------------------------------------------------------

namespace {

// A stream that is created, attached or assigned anew first writes out what it
// still held; when that fails, the code is left in the thread's last error once
// the new file is set up, as the destructor does.
struct PreviousResult {
  int code;
  ~PreviousResult() {
    if (code != FILE_OK) SetLastError(static_cast<DWORD>(code));
  }
};

}  // namespace

COutputBufFile::COutputBufFile()
    : handle(kNoHandle),
      wideName(nullptr),
      buffer(nullptr),
      cursor(nullptr),
      buffered(0),
      bufferSize(0),
      buffering(1),
      ansiName(nullptr) {}

// The original's buffered bytes are written out before the copy is made (a copy
// is made of what is in the file), so they reach the file exactly once. Writing
// them out changes where the bytes are, not what the original holds, hence the
// const_cast.
COutputBufFile::COutputBufFile(const COutputBufFile& other) : COutputBufFile() {
  CopyFrom(const_cast<COutputBufFile&>(other));
}

COutputBufFile& COutputBufFile::operator=(const COutputBufFile& other) {
  if (this != &other) {
    const PreviousResult previous{Finish()};
    CopyFrom(const_cast<COutputBufFile&>(other));
  }
  return *this;
}

// Takes over the other stream's file at its position, with an empty buffer of
// the same size and the same buffering mode; this stream is closed on entry. A
// handle the other stream created by name is duplicated and the names copied
// with it; a handle the caller attached is shared, not owned. Both streams then
// keep their own file positions. When the other stream's bytes cannot be written
// out, or memory or a handle cannot be had, this stream stays closed.
void COutputBufFile::CopyFrom(COutputBufFile& other) {
  if (!Valid(other.handle)) return;
  if (other.Flush() != FILE_OK) return;
  const int64_t at = other.FilePointer();
  if (at < 0) return;
  HANDLE file = other.handle;
  wchar_t* wide = nullptr;
  char* ansi = nullptr;
  uint8_t* ownBuffer = nullptr;
  bool ok = true;
  if (other.OwnsHandle()) {
    if (other.wideName) ok = (wide = CopyWide(other.wideName)) != nullptr;
    if (ok && other.ansiName) ok = (ansi = CopyAnsiNameBlock(other.ansiName)) != nullptr;
    if (ok) ok = Valid(file = DuplicateFile(other.handle));
  }
  if (ok && other.buffer && other.bufferSize > 0)
    ok = MemAlloc(static_cast<size_t>(other.bufferSize), reinterpret_cast<void**>(&ownBuffer)) != 0;
  if (ok) ok = AddShared(&other, this, at);
  if (!ok) {
    if (other.OwnsHandle() && Valid(file) && file != other.handle) CloseHandle(file);
    FreeBlockOf(wide);
    FreeBlockOf(ansi);
    FreeBlockOf(ownBuffer);
    return;
  }
  handle = file;
  wideName = wide;
  ansiName = ansi;
  buffer = cursor = ownBuffer;
  buffered = 0;
  bufferSize = ownBuffer ? other.bufferSize : 0;
  buffering = other.buffering;
}

void COutputBufFile::DeleteThis(int flags) {
  this->~COutputBufFile();
  if (flags & kStreamDeleteFree) ::operator delete(this);
}

COutputBufFile::~COutputBufFile() {
  const int rc = Finish();
  // The destructor cannot return the result of its last flush: a failure is left
  // in the thread's last error for the caller to see.
  if (rc != FILE_OK) SetLastError(static_cast<DWORD>(rc));
}

bool COutputBufFile::OwnsHandle() const { return wideName != nullptr || ansiName != nullptr; }

// Where the next write-out goes: the stream's own position when it shares the
// file position with a copy, else the file position.
int64_t COutputBufFile::FilePointer() {
  int64_t at;
  if (Valid(handle) && LookUpShared(this, &at)) return at;
  return HandleSeek(handle, 0, FILE_CURRENT);
}

bool COutputBufFile::MoveFilePointer(int64_t at) {
  if (HandleSeek(handle, at, FILE_BEGIN) != at) return false;
  UpdateShared(this, at);
  return true;
}

// Writes at the stream's position (WriteFileHandle codes); a stream that shares
// its file position with a copy moves the file to its own position first. A
// write that fails leaves the position where it began: the buffer that failed
// is kept whole and goes out again from there.
int COutputBufFile::WriteOut(const void* data, int n) {
  if (n == 0) return FILE_OK;
  if (n < 0 || !data) return ERR_WRITE;
  int64_t at = 0;
  const bool shared = Valid(handle) && LookUpShared(this, &at);
  if (shared && HandleSeek(handle, at, FILE_BEGIN) != at) return ERR_WRITE;
  DWORD written = 0;
  const BOOL ok = WriteFile(handle, data, static_cast<DWORD>(n), &written, nullptr);
  const DWORD error = ok ? 0 : GetLastError();
  if (ok && written == static_cast<DWORD>(n)) {
    if (shared) UpdateShared(this, at + n);
    return FILE_OK;
  }
  if (written > 0 && written <= static_cast<DWORD>(n)) HandleSeek(handle, -static_cast<int64_t>(written), FILE_CURRENT);
  if (ok || error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return ERR_DISK_FULL;
  return ERR_WRITE;
}

int64_t COutputBufFile::FileSize() { return HandleSize(handle); }

// Writes out what is buffered, closes a handle the stream made and frees the
// buffer and names; returns the flush result.
int COutputBufFile::Finish() {
  int rc = FILE_OK;
  if (Valid(handle)) rc = Flush();
  if (Valid(handle) && OwnsHandle()) CloseHandle(handle);
  DropShared(this);
  handle = kNoHandle;
  FreeBlockOf(buffer);
  FreeBlockOf(wideName);
  FreeBlockOf(ansiName);
  cursor = nullptr;
  buffered = bufferSize = 0;
  buffering = 1;
  return rc;
}

void COutputBufFile::SetBuffer(int size) {
  if (size > 0 && MemAlloc(static_cast<size_t>(size), reinterpret_cast<void**>(&buffer))) {
    bufferSize = size;
    buffering = 1;
  } else {
    buffer = nullptr;
    bufferSize = 0;
    buffering = 0;
  }
  cursor = buffer;
  buffered = 0;
}

int COutputBufFile::CreateWithName(const wchar_t* wide, const char* ansi, int size) {
  const PreviousResult previous{Finish()};
  if (!wide) return ERR_CREATE;
  HANDLE file = CreateFileW(wide, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!Valid(file)) return ERR_CREATE;
  if (ansi)
    ansiName = MakeAnsiNameBlock(ansi, wide);
  else
    wideName = CopyWide(wide);
  if (!OwnsHandle()) {
    CloseHandle(file);
    return ERR_NO_MEMORY;
  }
  handle = file;
  SetBuffer(size);
  return FILE_OK;
}

int COutputBufFile::Create(const char* path, int size) {
  if (!path) return ERR_CREATE;
  wchar_t* wide = AnsiToWideAlloc(path, CP_ACP);
  if (!wide) return ERR_NO_MEMORY;
  const int rc = CreateWithName(wide, path, size);
  FreeConvertedString(wide);
  return rc;
}

int COutputBufFile::CreateW(const wchar_t* path, int size) { return CreateWithName(path, nullptr, size); }

int COutputBufFile::Attach(HANDLE file, int size) {
  const PreviousResult previous{Finish()};
  if (!Valid(file)) return ERR_WRITE;
  handle = file;
  SetBuffer(size);
  return FILE_OK;
}

int COutputBufFile::Write(const void* data, int n) {
  if (n == 0) return FILE_OK;
  if (n < 0 || !data) return ERR_WRITE;
  const uint8_t* in = static_cast<const uint8_t*>(data);
  if (!buffering || !buffer || bufferSize <= 0) return WriteOut(in, n);
  while (static_cast<int64_t>(buffered) + n > bufferSize) {
    const int take = bufferSize - buffered;
    std::memcpy(cursor, in, static_cast<size_t>(take));
    cursor += take;
    buffered = bufferSize;
    in += take;
    n -= take;
    const int rc = WriteOut(buffer, bufferSize);
    if (rc != FILE_OK) {
      // The bytes this pass copied are taken back out: the caller is told the
      // write failed and may write them again. What earlier calls buffered is
      // kept for a later flush.
      cursor -= take;
      buffered -= take;
      return rc;
    }
    cursor = buffer;
    buffered = 0;
  }
  std::memcpy(cursor, in, static_cast<size_t>(n));
  cursor += n;
  buffered += n;
  return FILE_OK;
}

int COutputBufFile::Flush() {
  if (!buffering || buffered <= 0) return FILE_OK;
  const int rc = WriteOut(buffer, buffered);
  if (rc != FILE_OK) return rc;
  cursor = buffer;
  buffered = 0;
  return FILE_OK;
}

int COutputBufFile::GetPosition() {
  const int64_t at = FilePointer();
  return at < 0 ? -1 : ToInt(at + buffered);
}

// The buffered bytes belong at the stream's position. That is the end of the
// file, unless another stream on the same file has written past it since: the
// size then counts what the file holds.
int COutputBufFile::GetSize() {
  const int64_t size = FileSize();
  const int64_t at = FilePointer();
  if (size < 0 || at < 0) return -1;
  return ToInt(at + buffered > size ? at + buffered : size);
}

int COutputBufFile::Seek(int offset, int origin) {
  const int64_t diskSize = FileSize();
  const int64_t at = FilePointer();
  if (diskSize < 0 || at < 0) return -1;
  const int64_t current = at + buffered;
  const int64_t size = current > diskSize ? current : diskSize;
  int64_t target;
  switch (origin) {
    case SEEK_FROM_START: target = offset; break;
    case SEEK_FROM_CURRENT: target = current + offset; break;
    case SEEK_FROM_END: target = size + offset; break;
    default: target = current; break;
  }
  target = Clamp64(target, 0, size);
  if (target < size) {
    // Bytes still buffered go out first, to where they belong, and if they
    // cannot, the stream stays where it is and Flush reports why.
    if (Flush() != FILE_OK) return -1;
    buffering = 0;
    if (!MoveFilePointer(target)) return -1;
  } else {
    // Buffering resumes at the end. Buffered bytes that do not sit at the end
    // (another stream on the file wrote past them) go out to their place first.
    int64_t end = diskSize;
    if (buffered > 0 && at != diskSize) {
      if (Flush() != FILE_OK) return -1;
      end = size;
    }
    if (!MoveFilePointer(end)) return -1;
    buffering = buffer ? 1 : 0;
  }
  return ToInt(target);
}

const char* COutputBufFile::GetFileNameA() { return AnsiNameOf(ansiName, wideName); }
const wchar_t* COutputBufFile::GetFileNameW() { return WideNameOf(wideName, ansiName); }

// ---- COutputMemFile --------------------------------------------------------------

COutputMemFile::COutputMemFile()
    : block(nullptr), writePtr(nullptr), capacity(0), length(0), step(kDefaultStep), growable(1) {}
COutputMemFile::COutputMemFile(const COutputMemFile& other) : COutputMemFile() { CopyFrom(other); }

COutputMemFile& COutputMemFile::operator=(const COutputMemFile& other) {
  if (this != &other) {
    Release();
    CopyFrom(other);
  }
  return *this;
}

// A growable block is the stream's own: it is copied (capacity and contents) and
// written from the same position. A caller's fixed block is shared and stays the
// caller's; each stream keeps its own position and length in it. When the copy
// cannot be allocated this stream becomes a fixed stream of capacity 0, so every
// write reports ERR_MEM_FULL instead of silently starting over.
void COutputMemFile::CopyFrom(const COutputMemFile& other) {
  step = other.step;
  growable = other.growable;
  if (!other.growable || !other.block) {
    block = other.block;
    writePtr = other.writePtr;
    capacity = other.capacity;
    length = other.length;
    return;
  }
  uint8_t* copy = nullptr;
  if (!MemAlloc(static_cast<size_t>(other.capacity), reinterpret_cast<void**>(&copy))) {
    growable = 0;
    return;
  }
  std::memcpy(copy, other.block, static_cast<size_t>(other.length));
  block = copy;
  writePtr = copy + (other.writePtr - other.block);
  capacity = other.capacity;
  length = other.length;
}
COutputMemFile::~COutputMemFile() { Release(); }

void COutputMemFile::DeleteThis(int flags) {
  this->~COutputMemFile();
  if (flags & kStreamDeleteFree) ::operator delete(this);
}

void COutputMemFile::Release() {
  if (growable) FreeBlockOf(block);
  block = writePtr = nullptr;
  capacity = length = 0;
}

int COutputMemFile::Create(int size) {
  Release();
  growable = 1;
  step = kDefaultStep;
  // A step of 0 would make every later growth fail; a size below 1 only chooses
  // an empty start.
  if (size < 1) return FILE_OK;
  if (!MemAlloc(static_cast<size_t>(size), reinterpret_cast<void**>(&block))) return ERR_NO_MEMORY;
  writePtr = block;
  capacity = size;
  step = size;
  return FILE_OK;
}

int COutputMemFile::Open(void* data, int size) {
  Release();
  growable = 0;
  block = writePtr = static_cast<uint8_t*>(data);
  capacity = data && size > 0 ? size : 0;
  return FILE_OK;
}

uint8_t* COutputMemFile::GetBuffer() { return block; }

uint8_t* COutputMemFile::DetachBuffer() {
  if (growable && length > 0 && length < capacity) MemRealloc(static_cast<size_t>(length), reinterpret_cast<void**>(&block));
  uint8_t* out = block;
  block = writePtr = nullptr;
  capacity = length = 0;
  return out;
}

int COutputMemFile::Write(const void* data, int n) {
  if (n == 0) return FILE_OK;
  if (n < 0 || !data) return ERR_WRITE;
  const int64_t offset = block ? writePtr - block : 0;
  const int64_t end = offset + n;
  if (end > capacity) {
    if (!growable) return ERR_MEM_FULL;
    if (end > INT_MAX) return ERR_NO_MEMORY;
    const int64_t unit = step > 0 ? step : kDefaultStep;
    const int64_t grown = (end + unit - 1) / unit * unit;
    const int64_t newCapacity = grown > INT_MAX ? INT_MAX : grown;
    if (!MemRealloc(static_cast<size_t>(newCapacity), reinterpret_cast<void**>(&block))) return ERR_NO_MEMORY;
    capacity = static_cast<int32_t>(newCapacity);
    writePtr = block + offset;
  }
  std::memcpy(writePtr, data, static_cast<size_t>(n));
  writePtr += n;
  if (end > length) length = static_cast<int32_t>(end);
  return FILE_OK;
}

int COutputMemFile::Flush() { return FILE_OK; }
int COutputMemFile::GetSize() { return length; }
int COutputMemFile::GetPosition() { return block ? static_cast<int>(writePtr - block) : 0; }

int COutputMemFile::Seek(int offset, int origin) {
  const int64_t current = GetPosition();
  int64_t target;
  switch (origin) {
    case SEEK_FROM_START: target = offset; break;
    case SEEK_FROM_CURRENT: target = current + offset; break;
    case SEEK_FROM_END: target = static_cast<int64_t>(length) + offset; break;
    default: target = current; break;
  }
  target = Clamp64(target, 0, length);
  writePtr = block + target;
  return static_cast<int>(target);
}

const char* COutputMemFile::GetFileNameA() { return nullptr; }
const wchar_t* COutputMemFile::GetFileNameW() { return nullptr; }

// ---- File-handle helpers ---------------------------------------------------------

namespace {

// Runs `open` with the wide form of an ANSI path.
template <typename Fn>
auto WithWidePath(const char* path, Fn open) -> decltype(open(L"")) {
  using Result = decltype(open(L""));
  if (!path) return Result(open(nullptr));
  wchar_t* wide = AnsiToWideAlloc(path, CP_ACP);
  if (!wide) return Result(open(nullptr));
  Result result = open(wide);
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
  const int64_t at = HandleSeek(handle, 0, FILE_CURRENT);
  const int64_t size = HandleSize(handle);
  if (at < 0 || size < 0) return ERR_READ;
  if (static_cast<int64_t>(length) > size - at || length > static_cast<uint32_t>(INT_MAX - extra)) return ERR_EOF;
  void* out = nullptr;
  const size_t total = static_cast<size_t>(length) + static_cast<size_t>(extra);
  if (!(extra ? MemAllocZero(total, &out) : MemAlloc(total, &out))) return ERR_NO_MEMORY;
  rc = ReadFileHandleExact(handle, out, static_cast<int>(length));
  if (rc != FILE_OK) {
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
    access = GENERIC_WRITE;
  } else {
    if (mode == 2) access = GENERIC_READ | GENERIC_WRITE;
    if (mode & 0x10)
      share = 0;
    else if (mode & 0x40)
      share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    else if (mode & 0x20)
      share = 0;
    else
      share = FILE_SHARE_READ;
  }
  return CreateFileW(path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

extern "C" HANDLE OpenFileHandle(const char* path, int mode) {
  return WithWidePath(path, [mode](const wchar_t* wide) { return OpenFileHandleW(wide, mode); });
}

extern "C" HANDLE CreateFileHandleW(const wchar_t* path) {
  if (!path) return kNoHandle;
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
  if (n == 0) return FILE_OK;
  if (n < 0 || !buffer) return ERR_READ;
  DWORD got = 0;
  if (!ReadFile(handle, buffer, static_cast<DWORD>(n), &got, nullptr))
    return GetLastError() == ERROR_HANDLE_EOF ? ERR_EOF : ERR_READ;
  return got == static_cast<DWORD>(n) ? FILE_OK : ERR_EOF;
}

extern "C" int ReadFileHandle(HANDLE handle, void* buffer, int n) {
  if (n < 0 || (!buffer && n > 0)) return -1;
  DWORD got = 0;
  if (!ReadFile(handle, buffer, static_cast<DWORD>(n), &got, nullptr)) return -1;
  return static_cast<int>(got);
}

extern "C" int ReadFileHandleBlock32(HANDLE handle, void** block) { return ReadSizedBlock(handle, 4, 0, block); }
extern "C" int ReadFileHandleBlock16(HANDLE handle, void** block) { return ReadSizedBlock(handle, 2, 0, block); }
extern "C" int ReadFileHandleString16(HANDLE handle, void** block) { return ReadSizedBlock(handle, 2, 1, block); }

extern "C" void FreeFileBlock(void* block) {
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
  return written == static_cast<DWORD>(n) ? FILE_OK : ERR_DISK_FULL;
}
