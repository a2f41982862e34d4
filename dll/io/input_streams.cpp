// Input streams: the abstract CInputFile with its typed readers, buffered
// input from a file (optionally a window of it) and input from memory.
#include "velm/stream.h"

#include <climits>
#include <cstring>
#include <new>

#include "core/possibly_null.h"
#include "io/stream_support.h"
#include "velm/memory.h"
#include "velm/unicode.h"

using namespace velm::io;

namespace {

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
  if (flags & kDeleteFree) ::operator delete(this);
}

// Exported as itself, so that its address is slot 1 of every input stream;
// the export accepts a null stream.
void CInputFile::Delete() {
  if (CInputFile* self = velm::PossiblyNull(this)) self->DeleteThis(kDeleteFree);
}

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
  StreamFileCopy copy;
  bool ok = copy.Make(other.handle, other.wideName, other.ansiName);
  if (ok && !buffer) ok = MemAlloc(kBufferSize, reinterpret_cast<void**>(&buffer)) != 0;
  if (ok) ok = AddShared(&other, this, 0);
  if (!ok) {
    // Left unattached: reads report ERR_EOF and the size is 0.
    copy.Discard(other.handle);
    return;
  }
  handle = copy.file;
  wideName = copy.wideName;
  ansiName = copy.ansiName;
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
  if (flags & kDeleteFree) ::operator delete(this);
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
  if (!NameStream(wide, ansi, wideName, ansiName)) {
    CloseHandle(file);
    Release();
    return ERR_NO_MEMORY;
  }
  return FILE_OK;
}

int CInputBufFile::Open(const char* path) {
  return WithAnsiPath(path, ERR_OPEN, [&](const wchar_t* wide) { return OpenWithName(wide, path, false, 0, 0); });
}

int CInputBufFile::OpenW(const wchar_t* path) { return OpenWithName(path, nullptr, false, 0, 0); }

int CInputBufFile::OpenRange(const char* path, int start, int length) {
  return WithAnsiPath(path, ERR_OPEN, [&](const wchar_t* wide) { return OpenWithName(wide, path, true, start, length); });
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
  // Other origins go to the window start.
  const int64_t start = windowStart;
  const int64_t target = SeekTarget(offset, origin, start, position, start + windowLength, start);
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
  if (flags & kDeleteFree) ::operator delete(this);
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
  // Other origins keep the position.
  const int64_t size = static_cast<int64_t>(position) + remaining;
  const int64_t target = SeekTarget(offset, origin, 0, position, size, position);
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
