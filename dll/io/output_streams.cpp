// Output streams: the abstract COutputFile with its typed writers, buffered
// output to a file and output to a growing or fixed memory block.
#include "velm/stream.h"

#include <climits>
#include <cstring>
#include <new>

#include "io/stream_support.h"
#include "velm/memory.h"
#include "velm/unicode.h"

using namespace velm::io;

// ---- COutputFile -----------------------------------------------------------------

COutputFile::COutputFile() = default;
COutputFile::COutputFile(const COutputFile&) = default;
COutputFile::~COutputFile() = default;
COutputFile& COutputFile::operator=(const COutputFile&) = default;

void COutputFile::DeleteThis(int flags) {
  this->~COutputFile();
  if (flags & kDeleteFree) ::operator delete(this);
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
  StreamFileCopy copy;
  uint8_t* ownBuffer = nullptr;
  bool ok = copy.Make(other.handle, other.wideName, other.ansiName);
  if (ok && other.buffer && other.bufferSize > 0)
    ok = MemAlloc(static_cast<size_t>(other.bufferSize), reinterpret_cast<void**>(&ownBuffer)) != 0;
  if (ok) ok = AddShared(&other, this, at);
  if (!ok) {
    copy.Discard(other.handle);
    FreeBlockOf(ownBuffer);
    return;
  }
  handle = copy.file;
  wideName = copy.wideName;
  ansiName = copy.ansiName;
  buffer = cursor = ownBuffer;
  buffered = 0;
  bufferSize = ownBuffer ? other.bufferSize : 0;
  buffering = other.buffering;
}

void COutputBufFile::DeleteThis(int flags) {
  this->~COutputBufFile();
  if (flags & kDeleteFree) ::operator delete(this);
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
  if (!NameStream(wide, ansi, wideName, ansiName)) {
    CloseHandle(file);
    return ERR_NO_MEMORY;
  }
  handle = file;
  SetBuffer(size);
  return FILE_OK;
}

int COutputBufFile::Create(const char* path, int size) {
  return WithAnsiPath(path, ERR_CREATE, [&](const wchar_t* wide) { return CreateWithName(wide, path, size); });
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
  // A write larger than the buffer, into an empty buffer, goes to the file in one
  // piece: copying it through the buffer would only cut it up. A failure leaves
  // none of it in the file or the buffer; the caller, told so, writes it again.
  if (buffered == 0 && n > bufferSize) return WriteOut(in, n);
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
  // Other origins keep the current position.
  const int64_t target = SeekTarget(offset, origin, 0, current, size, current);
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
  if (flags & kDeleteFree) ::operator delete(this);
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
  // Other origins keep the current offset.
  const int64_t current = GetPosition();
  const int64_t target = SeekTarget(offset, origin, 0, current, length, current);
  writePtr = block + target;
  return static_cast<int>(target);
}

const char* COutputMemFile::GetFileNameA() { return nullptr; }
const wchar_t* COutputMemFile::GetFileNameW() { return nullptr; }
