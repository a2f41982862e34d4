// Stream classes and file-handle helpers: windows on files, the buffered read
// paths, seeks inside and outside the buffer, handle ownership, typed readers and
// writers, memory streams, sizes read from files, write errors on a full disk,
// and copies of every stream class.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "core/seams.h"
#include "support/files.h"
#include "support/guard.h"
#include "velm/compress.h"
#include "velm/memory.h"
#include "velm/stream.h"

using velmtest::Bytes;
using velmtest::Pattern;
using velmtest::TempFolder;

namespace {

// Streams have no virtual destructor: one made with new is destroyed through
// its slot 0, which runs the destructor of its own class and frees it.
struct StreamDeleter {
  // Both overloads sit in one deleter type, so a StreamPtr to a derived stream converts on move
  // into a StreamPtr to its base class. A derived pointer picks the overload of its base by
  // implicit conversion. A third stream family would need an overload here.
  void operator()(CInputFile* stream) const { stream->DeleteThis(kDeleteFree); }
  void operator()(COutputFile* stream) const { stream->DeleteThis(kDeleteFree); }
};
// Ownership moves with the pointer: the factories in the copy tests build a
// StreamPtr<CInputBufFile> and return it as a StreamPtr<CInputFile>, which works because both use
// the same deleter.
template <typename T>
using StreamPtr = std::unique_ptr<T, StreamDeleter>;
// The arguments go straight to the constructor of T, so an existing stream passed as the argument
// makes a copy. The full disk tests call MakeStream<COutputBufFile>(out) for that.
template <typename T, typename... Args>
StreamPtr<T> MakeStream(Args&&... args) {
  return StreamPtr<T>(new T(std::forward<Args>(args)...));
}

// Takes the half-open range from start to start + n and checks nothing, so the caller must keep
// start + n within data.size(). Slice(data, 250, 50) on 300 bytes gives bytes 250 to 299.
Bytes Slice(const Bytes& data, size_t start, size_t n) {
  return Bytes(data.begin() + static_cast<long>(start), data.begin() + static_cast<long>(start + n));
}

// True when no other handle may read the file (some handle holds it unshared).
bool HeldExclusively(const std::wstring& path) {
  // The probe itself shares reading, writing and deleting, so a sharing refusal comes from the way
  // the other handle was opened. A missing file also gives true, so probe a file that is known to
  // exist.
  HANDLE probe = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return true;
  CloseHandle(probe);
  return false;
}

// True when the file can be opened without sharing, i.e. no handle is open on it.
bool NoHandleOpen(const std::wstring& path) {
  // With a share mode of 0 the open is refused while another handle has the file open for reading
  // or writing. A missing file also gives false here, the opposite of HeldExclusively.
  HANDLE probe = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  CloseHandle(probe);
  return true;
}

// The file must already exist (OPEN_EXISTING), so tests make it empty first. Sharing both reading
// and writing lets a test read the file through another handle while a stream still writes to it.
HANDLE OpenShared(const std::wstring& path, DWORD access = GENERIC_READ | GENERIC_WRITE) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

// ---- Windows on a file -----------------------------------------------------------

TEST(InputBufFile, WindowSizeSeekAndReadStopAtTheWindowEnd) {
  TempFolder folder;
  // The window is cut by what the file holds: start 4990 with length 100 in 5000 bytes leaves 5000
  // - 4990 = 10, start 6000 leaves 0, and length 0 means up to the end, 5000 - 1000 = 4000.
  struct Case {
    const char* what;
    int fileSize;
    bool attachAtPosition;  // Attach at the handle's position, else AttachRange
    int start;
    int length;
    int expectedSize;
  } cases[] = {
      {"range of 100 at 1000", 5000, false, 1000, 100, 100},
      {"range with length 0 runs to the end", 5000, false, 1000, 0, 4000},
      {"range longer than the file is cut at its end", 5000, false, 4990, 100, 10},
      {"range starting past the end is empty", 5000, false, 6000, 10, 0},
      {"attach at offset 1000 covers the rest", 3000, true, 1000, 0, 2000},
      {"attach at the start covers the file", 3000, true, 0, 0, 3000},
      {"range crossing the buffer size", 40000, false, 7, 20000, 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same file name is made again for every case. A handle opened with mode 0 shuts out other
    // writers, so each pass must close its handle before the next one rewrites the file.
    const Bytes data = Pattern(static_cast<size_t>(c.fileSize));
    const std::wstring path = folder.Make(L"window.bin", data);
    HANDLE handle = OpenFileHandleW(path.c_str(), 0);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    CInputBufFile stream;
    if (c.attachAtPosition) {
      // Attach takes the window from where the handle stands, so the seek has to come first: from
      // offset 1000 in 3000 bytes the window is the remaining 2000.
      ASSERT_EQ(SeekFileHandle(handle, c.start), c.start);
      ASSERT_EQ(stream.Attach(handle), FILE_OK);
    } else {
      ASSERT_EQ(stream.AttachRangeHandle(handle, c.start, c.length), FILE_OK);
    }
    EXPECT_EQ(stream.GetSize(), c.expectedSize);
    EXPECT_EQ(stream.GetPosition(), 0);
    EXPECT_EQ(stream.Seek(0, SEEK_FROM_END), c.expectedSize);
    // Targets outside the window are clamped and not refused: 50 past the end stops at the end,
    // and -5 stops at 0. The second seek also puts the stream back at the start, which the full
    // read below depends on.
    EXPECT_EQ(stream.Seek(c.expectedSize + 50, SEEK_FROM_START), c.expectedSize);
    EXPECT_EQ(stream.Seek(-5, SEEK_FROM_START), 0);
    // One byte more than the window: everything in it arrives, then ERR_EOF.
    Bytes got(static_cast<size_t>(c.expectedSize) + 1, 0xEE);
    int count = -1;
    EXPECT_EQ(stream.Read(got.data(), c.expectedSize + 1, &count), ERR_EOF);
    EXPECT_EQ(count, c.expectedSize);
    EXPECT_EQ(stream.GetPosition(), c.expectedSize);
    got.resize(static_cast<size_t>(c.expectedSize));
    // The empty window starts at 6000 in 5000 bytes of data, and a Slice from there would form
    // iterators past the end of the vector, so the comparison is left out for size 0.
    if (c.expectedSize > 0) {
      EXPECT_EQ(got, Slice(data, static_cast<size_t>(c.start), static_cast<size_t>(c.expectedSize)));
    }
    uint8_t byte;
    EXPECT_EQ(stream.ReadByte(&byte), ERR_EOF);
    // Detaching before the close keeps the stream, which is destroyed at the end of the pass, from
    // holding a handle that is already closed.
    stream.Detach();
    CloseFileHandle(handle);
  }
}

// Both refusals leave the stream as it was made: no handle and size 0. The caller still owns the
// handle and closes it.
TEST(InputBufFile, AttachRangeRefusesNegativeStartOrLength) {
  TempFolder folder;
  const std::wstring path = folder.Make(L"a.bin", Pattern(100));
  HANDLE handle = OpenFileHandleW(path.c_str(), 0);
  CInputBufFile stream;
  EXPECT_EQ(stream.AttachRange(handle, -1, 10), ERR_READ);
  EXPECT_EQ(stream.AttachRange(handle, 10, -1), ERR_READ);
  EXPECT_EQ(stream.GetHandle(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(stream.GetSize(), 0);
  CloseFileHandle(handle);
}

// Sequences of reads that cross the buffer, the direct path for large reads and
// the window end; every byte and position is checked against the file.
TEST(InputBufFile, ReadSequencesDeliverTheFileInOrder) {
  TempFolder folder;
  const Bytes data = Pattern(70000, 7);
  const std::wstring path = folder.Make(L"seq.bin", data);
  // In the first case 1 + 16382 = 16383 bytes are gone, so the single byte comes from offset 16383
  // and the read of 2 starts at 16384, just past one buffer. In the last case 500 + 499 + 1 = 1000
  // bytes run exactly to the end of the 70000-byte file without an ERR_EOF.
  struct Case {
    const char* what;
    int start;
    std::vector<int> reads;  // 0 reads one byte with ReadByte
  } cases[] = {
      {"small reads across the buffer end", 0, {1, 16382, 0, 2, 100, 0}},
      {"exactly one buffer, then direct reads", 0, {16384, 16384, 16385}},
      {"buffered head then a large read", 3, {10, 40000, 5, 0}},
      {"large read ending inside the last buffer", 123, {30000, 9, 16383, 0, 1}},
      {"reads up to the end of the window", 69000, {500, 499, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE handle = OpenFileHandleW(path.c_str(), 0);
    CInputBufFile stream;
    ASSERT_EQ(stream.AttachRange(handle, c.start, 0), FILE_OK);
    // This counts in offsets of the file, while the stream counts from the start of its window.
    // That is why c.start is taken off before the position is compared below.
    size_t at = static_cast<size_t>(c.start);
    for (int n : c.reads) {
      if (n == 0) {
        uint8_t byte = 0;
        ASSERT_EQ(stream.ReadByte(&byte), FILE_OK);
        EXPECT_EQ(byte, data[at]) << at;
        ++at;
      } else {
        Bytes got(static_cast<size_t>(n));
        // ReadExact must return all n bytes or fail, so a read that is split between buffered
        // bytes and the file still arrives as one unbroken slice.
        ASSERT_EQ(stream.ReadExact(got.data(), n), FILE_OK) << n;
        EXPECT_EQ(got, Slice(data, at, static_cast<size_t>(n))) << at;
        at += static_cast<size_t>(n);
      }
      EXPECT_EQ(stream.GetPosition(), static_cast<int>(at) - c.start);
    }
    stream.Detach();
    CloseFileHandle(handle);
  }
}

TEST(InputBufFile, ZeroByteReadLeavesTheFileAlone) {
  TempFolder folder;
  const std::wstring path = folder.Make(L"z.bin", Pattern(10));
  HANDLE handle = OpenFileHandleW(path.c_str(), 0);
  CInputBufFile stream;
  ASSERT_EQ(stream.Attach(handle), FILE_OK);
  // A null buffer is fine for length 0. The handle still standing at 0 afterwards shows that no
  // read-ahead was started, since a read of any bytes would have moved it.
  EXPECT_EQ(stream.ReadExact(nullptr, 0), FILE_OK);
  EXPECT_EQ(GetFileHandlePosition(handle), 0);
  // A negative length is an error of its own and is not treated like an empty read.
  EXPECT_EQ(stream.ReadExact(nullptr, -1), ERR_READ);
  stream.Detach();
  CloseFileHandle(handle);
}

TEST(InputBufFile, SeeksInsideTheBufferDoNotTouchTheFile) {
  TempFolder folder;
  const Bytes data = Pattern(40000, 3);
  const std::wstring path = folder.Make(L"seek.bin", data);
  HANDLE handle = OpenFileHandleW(path.c_str(), 0);
  CInputBufFile stream;
  ASSERT_EQ(stream.Attach(handle), FILE_OK);
  Bytes got(20);
  ASSERT_EQ(stream.ReadExact(got.data(), 20), FILE_OK);
  // The stream consumed 20 bytes but the handle has moved by a whole buffer. This value is the
  // yardstick below: as long as the handle stays here, a seek was served from memory.
  const int readAhead = GetFileHandlePosition(handle);
  EXPECT_EQ(readAhead, CInputBufFile::kBufferSize);

  // 20 - 10 = 10, which is still in the buffer, so just the stream's own position changes.
  EXPECT_EQ(stream.Seek(-10, SEEK_FROM_CURRENT), 10);
  EXPECT_EQ(GetFileHandlePosition(handle), readAhead);
  uint8_t byte;
  ASSERT_EQ(stream.ReadByte(&byte), FILE_OK);
  EXPECT_EQ(byte, data[10]);
  // Reading byte 10 moved the stream to 11, so 100 further on is 111, again inside the buffer.
  EXPECT_EQ(stream.Seek(100, SEEK_FROM_CURRENT), 111);
  EXPECT_EQ(GetFileHandlePosition(handle), readAhead);
  ASSERT_EQ(stream.ReadByte(&byte), FILE_OK);
  EXPECT_EQ(byte, data[111]);
  // Back past the start of the buffer, and far ahead: the file moves.
  EXPECT_EQ(stream.Seek(-200, SEEK_FROM_CURRENT), 0);
  // The stream stood at 112, so the target was -88 and was clamped to 0. The handle moves to 0 as
  // well, even though byte 0 had been read into the buffer earlier.
  EXPECT_EQ(GetFileHandlePosition(handle), 0);
  EXPECT_EQ(stream.Seek(30000, SEEK_FROM_START), 30000);
  // The handle lands exactly on the target and not a buffer further on: the seek reads nothing,
  // and the next read does the filling.
  EXPECT_EQ(GetFileHandlePosition(handle), 30000);
  ASSERT_EQ(stream.ReadByte(&byte), FILE_OK);
  EXPECT_EQ(byte, data[30000]);
  // Any other origin goes to the start of the window.
  EXPECT_EQ(stream.Seek(77, 9), 0);
  stream.Detach();
  CloseFileHandle(handle);
}

// The handle itself runs ahead of the reader by whatever is buffered, so Detach has to set it
// back. Otherwise the caller would go on reading past bytes that the stream never delivered.
TEST(InputBufFile, DetachGivesTheHandleBackAtTheConsumedPosition) {
  TempFolder folder;
  const std::wstring path = folder.Make(L"d.bin", Pattern(50000));
  HANDLE handle = OpenFileHandleW(path.c_str(), 0);
  {
    CInputBufFile stream;
    ASSERT_EQ(stream.AttachRange(handle, 100, 0), FILE_OK);
    Bytes got(20);
    ASSERT_EQ(stream.ReadExact(got.data(), 20), FILE_OK);
    EXPECT_EQ(stream.Detach(), handle);
    // The window started at 100 and 20 bytes were consumed, which gives 120, although the handle
    // had been moved further by the read-ahead.
    EXPECT_EQ(GetFileHandlePosition(handle), 120);
    EXPECT_EQ(stream.GetHandle(), INVALID_HANDLE_VALUE);
    // With nothing attached, Detach returns the invalid handle and does no harm, so calling it
    // twice is allowed.
    EXPECT_EQ(stream.Detach(), INVALID_HANDLE_VALUE);
    // Attached again, the stream is destroyed while attached: the caller's handle
    // stays open.
    ASSERT_EQ(stream.Attach(handle), FILE_OK);
    // The new window starts where the first Detach left the handle: 50000 - 120 = 49880 bytes.
    EXPECT_EQ(stream.GetSize(), 50000 - 120);
  }
  // The size query succeeds only on an open handle, so this shows that the destructor left the
  // attached handle open.
  EXPECT_EQ(GetFileHandleSize(handle), 50000);
  CloseFileHandle(handle);
}

// Ownership follows the way the handle came in: a stream that opened a file by name closes it,
// unless Detach hands the handle over first.
TEST(InputBufFile, StreamClosesOnlyTheHandlesItOpened) {
  TempFolder folder;
  const std::wstring path = folder.Make(L"own.bin", Pattern(100));
  {
    CInputBufFile stream;
    ASSERT_EQ(stream.OpenW(path.c_str()), FILE_OK);
    // While the stream lives, its own handle blocks the unshared probe. This also proves that the
    // probe can fail, which gives the EXPECT_TRUE after the block its meaning.
    EXPECT_FALSE(NoHandleOpen(path));
  }
  EXPECT_TRUE(NoHandleOpen(path));

  // Detached after an open by name, the handle is the caller's to close.
  HANDLE handle;
  {
    CInputBufFile stream;
    ASSERT_EQ(stream.Open(velmtest::Narrow(path).c_str()), FILE_OK);
    handle = stream.Detach();
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  }
  // The stream is gone by now, so the handle that keeps the file open is the detached one.
  EXPECT_FALSE(NoHandleOpen(path));
  CloseFileHandle(handle);
  EXPECT_TRUE(NoHandleOpen(path));

  // Heap streams go through Delete, which accepts null.
  CInputBufFile* heap = NewCInputBufFile();
  ASSERT_NE(heap, nullptr);
  ASSERT_EQ(heap->OpenRangeW(path.c_str(), 10, 20), FILE_OK);
  EXPECT_EQ(heap->GetSize(), 20);
  CInputFile::Delete(heap);
  EXPECT_TRUE(NoHandleOpen(path));
  CInputFile::Delete(nullptr);
}

// A failed open must leave the state of a fresh stream: no handle, no name and size 0. The same
// stream is used for several failures in a row, so each one must also leave it ready for the next.
TEST(InputBufFile, OpenFailuresLeaveTheStreamUnattached) {
  TempFolder folder;
  CInputBufFile stream;
  EXPECT_EQ(stream.OpenW(folder.File(L"missing.bin").c_str()), ERR_OPEN);
  EXPECT_EQ(stream.Open(velmtest::Narrow(folder.File(L"missing.bin")).c_str()), ERR_OPEN);
  EXPECT_EQ(stream.OpenW(nullptr), ERR_OPEN);
  EXPECT_EQ(stream.GetHandle(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(stream.GetFileNameW(), nullptr);
  EXPECT_EQ(stream.GetSize(), 0);
  uint8_t byte;
  // Without a file the stream behaves like an empty one: the code is ERR_EOF and not ERR_READ.
  EXPECT_EQ(stream.ReadByte(&byte), ERR_EOF);
  // An invalid handle attaches nothing and is not an error.
  EXPECT_EQ(stream.Attach(INVALID_HANDLE_VALUE), FILE_OK);
  EXPECT_EQ(stream.GetHandle(), INVALID_HANDLE_VALUE);
}

// The requested length of 1000 is cut to 300 - 250 = 50, and the open still counts as a success.
TEST(InputBufFile, OpenRangeOfAFileWithAWindowPastItsEndIsCut) {
  TempFolder folder;
  const Bytes data = Pattern(300);
  const std::wstring path = folder.Make(L"r.bin", data);
  CInputBufFile stream;
  ASSERT_EQ(stream.OpenRange(velmtest::Narrow(path).c_str(), 250, 1000), FILE_OK);
  EXPECT_EQ(stream.GetSize(), 50);
  Bytes got(50);
  ASSERT_EQ(stream.ReadExact(got.data(), 50), FILE_OK);
  EXPECT_EQ(got, Slice(data, 250, 50));
}

// Attach needs memory for its buffer. When that fails it must not keep the handle, or the stream
// would look attached without being able to read.
TEST(InputBufFile, AttachWithoutMemoryFails) {
  TempFolder folder;
  const std::wstring path = folder.Make(L"m.bin", Pattern(10));
  HANDLE handle = OpenFileHandleW(path.c_str(), 0);
  CInputBufFile stream;
  // The first argument is how many allocations still succeed before the failures begin, so 0 hits
  // the very next one.
  velm::InjectAllocFailures(0, 2);
  EXPECT_EQ(stream.Attach(handle), ERR_NO_MEMORY);
  EXPECT_EQ(stream.GetHandle(), INVALID_HANDLE_VALUE);
  velm::ClearAllocFailures();
  // The same stream and handle work once memory is back, so the failed attempt left nothing behind
  // in either.
  EXPECT_EQ(stream.Attach(handle), FILE_OK);
  stream.Detach();
  CloseFileHandle(handle);
}

// ---- File names --------------------------------------------------------------------

TEST(StreamNames, NamesComeBackInBothFormsWithTheWideCopyAfterTheAnsiText) {
  TempFolder folder;
  const std::wstring path = folder.Make(L"named file.bin", Pattern(4));
  const std::string ansi = velmtest::Narrow(path);
  // The ANSI name is the start of one block: its text, a terminator, and then the characters of
  // the wide name. The wide part therefore starts at ansi.size() + 1.
  auto checkAnsiBlock = [&](const char* name) {
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name), ansi);
    std::wstring after(path.size(), L'\0');
    // The bytes are copied out because this offset can be odd, and reading wchar_t values in place
    // would then be a misaligned access.
    std::memcpy(&after[0], name + ansi.size() + 1, path.size() * sizeof(wchar_t));
    EXPECT_EQ(after, path);
  };
  {
    CInputBufFile stream;
    ASSERT_EQ(stream.OpenW(path.c_str()), FILE_OK);
    EXPECT_EQ(std::wstring(stream.GetFileNameW()), path);
    // Here the wide name was given and the ANSI one derived. The next block opens by the ANSI name
    // and asks for the names in the reverse order, so neither query may depend on the other having
    // run first.
    checkAnsiBlock(stream.GetFileNameA());
  }
  {
    CInputBufFile stream;
    ASSERT_EQ(stream.Open(ansi.c_str()), FILE_OK);
    checkAnsiBlock(stream.GetFileNameA());
    EXPECT_EQ(std::wstring(stream.GetFileNameW()), path);
  }
  {
    COutputBufFile out;
    ASSERT_EQ(out.CreateW(folder.File(L"out.bin").c_str(), 64), FILE_OK);
    EXPECT_EQ(std::wstring(out.GetFileNameW()), folder.File(L"out.bin"));
    EXPECT_EQ(std::string(out.GetFileNameA()), velmtest::Narrow(folder.File(L"out.bin")));
  }
  HANDLE handle = OpenFileHandleW(path.c_str(), 0);
  // A stream that got its handle from the caller knows no path, so both forms are null. The memory
  // streams below answer in the same way.
  CInputBufFile attached;
  ASSERT_EQ(attached.Attach(handle), FILE_OK);
  EXPECT_EQ(attached.GetFileNameA(), nullptr);
  EXPECT_EQ(attached.GetFileNameW(), nullptr);
  attached.Detach();
  CloseFileHandle(handle);
  CInputMemFile memIn;
  COutputMemFile memOut;
  EXPECT_EQ(memIn.GetFileNameA(), nullptr);
  EXPECT_EQ(memIn.GetFileNameW(), nullptr);
  EXPECT_EQ(memOut.GetFileNameA(), nullptr);
  EXPECT_EQ(memOut.GetFileNameW(), nullptr);
}

// ---- Typed readers -----------------------------------------------------------------

// The same readers over both input kinds.
class TypedReaders : public ::testing::TestWithParam<bool> {
 protected:
  // The test parameter picks the input: true opens a file through the buffered stream, false reads
  // the same bytes from memory. The tests then use stream_ alone, so each expectation holds for
  // both classes.
  void SetUp() override {
    if (GetParam()) {
      path_ = folder_.Make(L"typed.bin", kBytes);
      file_ = MakeStream<CInputBufFile>();
      ASSERT_EQ(file_->OpenW(path_.c_str()), FILE_OK);
      stream_ = file_.get();
    } else {
      ASSERT_EQ(mem_.Open(kBytes.data(), static_cast<int>(kBytes.size())), FILE_OK);
      stream_ = &mem_;
    }
  }
  // The memory stream reads this block in place, so it must outlive mem_, and being declared first
  // it is destroyed last. Bytes 0 to 3 all differ and so reveal any wrong order, FE FF FF FF is -2
  // in little-endian, and the ninth byte leaves an odd one over after whole words.
  const Bytes kBytes = {0x01, 0x02, 0x03, 0x04, 0xFE, 0xFF, 0xFF, 0xFF, 0x80};
  TempFolder folder_;
  std::wstring path_;
  // Members are destroyed in reverse order, so the stream closes its file before folder_ goes
  // away.
  StreamPtr<CInputBufFile> file_;
  CInputMemFile mem_;
  CInputFile* stream_ = nullptr;
};

TEST_P(TypedReaders, LittleAndBigEndianValues) {
  struct Case {
    const char* what;
    int at;
    // Each reader widens its result to int64_t, which lets one table hold signed and unsigned
    // values. Bytes FE FF FF FF give -2 through ReadLong and -16777217 through ReadLongBE.
    std::function<int(CInputFile*, int64_t*)> read;
    int64_t expected;
    int endPosition;
  } cases[] = {
      {"word", 0, [](CInputFile* s, int64_t* v) { uint16_t x; int rc = s->ReadWord(&x); *v = x; return rc; }, 0x0201, 2},
      {"word BE", 0, [](CInputFile* s, int64_t* v) { uint16_t x; int rc = s->ReadWordBE(&x); *v = x; return rc; }, 0x0102, 2},
      {"dword", 0, [](CInputFile* s, int64_t* v) { uint32_t x; int rc = s->ReadDword(&x); *v = x; return rc; }, 0x04030201, 4},
      {"dword BE", 0, [](CInputFile* s, int64_t* v) { uint32_t x; int rc = s->ReadDwordBE(&x); *v = x; return rc; }, 0x01020304, 4},
      {"long", 4, [](CInputFile* s, int64_t* v) { int32_t x; int rc = s->ReadLong(&x); *v = x; return rc; }, -2, 8},
      {"long BE", 4, [](CInputFile* s, int64_t* v) { int32_t x; int rc = s->ReadLongBE(&x); *v = x; return rc; }, int32_t(0xFEFFFFFF), 8},
      {"word at odd offset", 3, [](CInputFile* s, int64_t* v) { uint16_t x; int rc = s->ReadWord(&x); *v = x; return rc; }, 0xFE04, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts with its own seek, so the cases don't depend on where the one before
    // stopped.
    ASSERT_EQ(stream_->Seek(c.at, SEEK_FROM_START), c.at);
    int64_t value = 0;
    EXPECT_EQ(c.read(stream_, &value), FILE_OK);
    EXPECT_EQ(value, c.expected);
    EXPECT_EQ(stream_->GetPosition(), c.endPosition);
  }
}

// Words pair up the bytes: number 2 is made of bytes 4 and 5, FE FF, which is 0xFEFF in big-endian
// form. Number 3 is FF FF and reads the same both ways.
TEST_P(TypedReaders, ArraysAreSwappedOnlyInTheirBigEndianForms) {
  uint16_t words[4];
  ASSERT_EQ(stream_->ReadWords(words, 4), FILE_OK);
  EXPECT_EQ(words[0], 0x0201);
  EXPECT_EQ(words[3], 0xFFFF);
  stream_->Seek(0, SEEK_FROM_START);
  ASSERT_EQ(stream_->ReadWordsBE(words, 4), FILE_OK);
  EXPECT_EQ(words[0], 0x0102);
  EXPECT_EQ(words[2], 0xFEFF);
  uint32_t dwords[2];
  stream_->Seek(0, SEEK_FROM_START);
  ASSERT_EQ(stream_->ReadDwords(dwords, 2), FILE_OK);
  EXPECT_EQ(dwords[0], 0x04030201u);
  EXPECT_EQ(dwords[1], 0xFFFFFFFEu);
  stream_->Seek(0, SEEK_FROM_START);
  ASSERT_EQ(stream_->ReadDwordsBE(dwords, 2), FILE_OK);
  EXPECT_EQ(dwords[0], 0x01020304u);
  EXPECT_EQ(dwords[1], 0xFEFFFFFFu);
  int32_t longs[2];
  stream_->Seek(0, SEEK_FROM_START);
  ASSERT_EQ(stream_->ReadLongs(longs, 2), FILE_OK);
  EXPECT_EQ(longs[1], -2);
  stream_->Seek(0, SEEK_FROM_START);
  ASSERT_EQ(stream_->ReadLongsBE(longs, 2), FILE_OK);
  EXPECT_EQ(longs[1], int32_t(0xFEFFFFFF));
  // A negative count is refused with ERR_READ, as ReadExact does with a negative length.
  EXPECT_EQ(stream_->ReadLongs(longs, -1), ERR_READ);
}

TEST_P(TypedReaders, ShortDataStopsAtTheFirstError) {
  // From offset 6 just 3 of the 9 bytes are left, one too few for a dword.
  ASSERT_EQ(stream_->Seek(6, SEEK_FROM_START), 6);
  uint32_t dword = 0x12345678;
  EXPECT_EQ(stream_->ReadDword(&dword), ERR_EOF);
  // A failed read must not leave half a value behind: the variable keeps what it held before the
  // call.
  EXPECT_EQ(dword, 0x12345678u);
  stream_->Seek(8, SEEK_FROM_START);
  uint16_t words[2] = {7, 7};
  EXPECT_EQ(stream_->ReadWordsBE(words, 2), ERR_EOF);
  // One byte was left at offset 8. The short read consumed it before reporting the end, so the
  // position is 9 and not 8.
  EXPECT_EQ(stream_->GetPosition(), 9);
}

// Over a file the block is allocated and filled, while over memory it points into the stream's own
// data. FreeBlock takes either, so callers need not know which kind they have. They must not free
// the block in another way.
TEST_P(TypedReaders, ReadBlockCopiesOrPointsAndRefusesWhatIsNotThere) {
  ASSERT_EQ(stream_->Seek(2, SEEK_FROM_START), 2);
  void* block = stream_->ReadBlock(5);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + 5), Slice(kBytes, 2, 5));
  EXPECT_EQ(stream_->GetPosition(), 7);
  stream_->FreeBlock(block);
  // Lengths of zero or less give null. A null result therefore does not by itself mean that the
  // data ran out.
  EXPECT_EQ(stream_->ReadBlock(0), nullptr);
  EXPECT_EQ(stream_->ReadBlock(-4), nullptr);
  // More than remains: nothing is allocated for it (the pending allocation
  // failures are still there afterwards) and the position stays.
  velm::InjectAllocFailures(0, 2);
  // The stream stands at 7 of 9 bytes, so 2 remain and a request for 3 is too long by one.
  EXPECT_EQ(stream_->ReadBlock(3), nullptr);
  // The position 7 plus this length does not fit in a 32-bit int, so this is the case where a size
  // check made by adding the two would go wrong.
  EXPECT_EQ(stream_->ReadBlock(0x7FFFFFFF), nullptr);
  void* probe = nullptr;
  // The probe has to fail. If ReadBlock had tried to allocate, it would have used up the pending
  // failure and this allocation could succeed.
  EXPECT_FALSE(MemAlloc(1, &probe));
  EXPECT_EQ(stream_->GetPosition(), 7);
}

INSTANTIATE_TEST_SUITE_P(Streams, TypedReaders, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "BufFile" : "MemFile"; });

// ---- Memory input ----------------------------------------------------------------

TEST(InputMemFile, ShortReadsSeeksAndOwnedBlocks) {
  const Bytes data = Pattern(12);
  CInputMemFile stream;
  ASSERT_EQ(stream.Open(data.data(), 12), FILE_OK);
  EXPECT_EQ(stream.ReadBlock(12), data.data());  // a pointer into the block, no copy
  EXPECT_EQ(stream.Seek(7, SEEK_FROM_START), 7);
  Bytes got(8, 0xEE);
  int count = -1;
  // Block reads past the end deliver what is there: from 7 in 12 bytes that is 5, together with
  // ERR_EOF. Callers must look at the count even when the call reports an error.
  EXPECT_EQ(stream.Read(got.data(), 8, &count), ERR_EOF);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(Slice(got, 0, 5), Slice(data, 7, 5));
  // The filler byte just after the delivered 5 is untouched, so the short read did not write
  // beyond its count.
  EXPECT_EQ(got[5], 0xEE);
  EXPECT_EQ(stream.Read(got.data(), 1, &count), ERR_EOF);
  EXPECT_EQ(count, 0);

  // The cases run on one stream, so each relative seek starts where the one before ended: 12 - 4 =
  // 8, and then 8 - 20 is clamped to 0. An unknown origin keeps the position, 6 here, whereas the
  // buffered file stream goes to 0.
  struct SeekCase {
    int offset, origin, expected;
  } seeks[] = {{3, SEEK_FROM_START, 3}, {-1, SEEK_FROM_START, 0}, {40, SEEK_FROM_START, 12},
               {-2, SEEK_FROM_END, 10},  {5, SEEK_FROM_END, 12},  {-4, SEEK_FROM_CURRENT, 8},
               {-20, SEEK_FROM_CURRENT, 0}, {6, SEEK_FROM_START, 6}, {99, 7, 6}};
  for (const SeekCase& s : seeks) EXPECT_EQ(stream.Seek(s.offset, s.origin), s.expected) << s.offset << "/" << s.origin;
  EXPECT_EQ(stream.GetSize(), 12);
  // A memory stream has no handle. Attach accepts one without effect, and Detach returns the
  // invalid handle.
  EXPECT_EQ(stream.Attach(INVALID_HANDLE_VALUE), FILE_OK);
  EXPECT_EQ(stream.Detach(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(stream.Open(nullptr, 4), ERR_READ);
  EXPECT_EQ(stream.Open(data.data(), -1), ERR_READ);

  // An owned block, filled and then read; guard pages show the end is respected.
  velm::SetGuardPageMode(true);
  CInputMemFile* owned = NewCInputMemFile();
  ASSERT_NE(owned, nullptr);
  ASSERT_EQ(owned->Create(6), FILE_OK);
  std::memcpy(owned->GetBuffer(), "abcdef", 6);
  // In guard-page mode the block ends right at an inaccessible page, so reading even one byte past
  // the 6 would fault and not go unnoticed.
  EXPECT_TRUE(velmtest::IsInaccessible(owned->GetBuffer() + 6));
  char text[7] = {};
  // The 6 bytes that exist are delivered before the error. The seventh byte of text is still zero
  // from its initializer and ends the string for the comparison below.
  EXPECT_EQ(owned->ReadExact(text, 7), ERR_EOF);
  EXPECT_STREQ(text, "abcdef");
  CInputFile::Delete(owned);
  velm::InjectAllocFailures(0, 2);
  CInputMemFile failing;
  EXPECT_EQ(failing.Create(6), ERR_NO_MEMORY);
}

// ---- Handle helpers ------------------------------------------------------------

TEST(FileHandles, OpenModesGiveTheirAccessAndSharing) {
  TempFolder folder;
  const std::wstring path = folder.Make(L"modes.bin", Pattern(8));
  // The table pins the odd values too. 0x42 and 0x12 give no write access although 2 alone does,
  // 0x50 behaves like 0x10 and 0x60 like 0x40, and 7 behaves like 0.
  struct Case {
    int mode;
    bool canRead, canWrite, otherReader, otherWriter;
  } cases[] = {
      {0, true, false, true, false},     {1, false, true, false, false},   {2, true, true, true, false},
      {0x10, true, false, false, false}, {0x40, true, false, true, true},  {0x20, true, false, false, false},
      {0x50, true, false, false, false}, {0x60, true, false, true, true},  {0x42, true, false, true, true},
      {0x12, true, false, false, false}, {7, true, false, true, false},
  };
  for (bool wide : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.mode) + (wide ? " wide" : " ansi"));
      HANDLE handle = wide ? OpenFileHandleW(path.c_str(), c.mode) : OpenFileHandle(velmtest::Narrow(path).c_str(), c.mode);
      ASSERT_NE(handle, INVALID_HANDLE_VALUE);
      uint8_t byte = 0;
      // Access is judged by trying it: one byte is read and one written, and the result has to
      // match the table in both directions.
      EXPECT_EQ(ReadFileHandleExact(handle, &byte, 1) == FILE_OK, c.canRead);
      EXPECT_EQ(WriteFileHandle(handle, &byte, 1) == FILE_OK, c.canWrite);
      const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
      // Windows checks sharing both ways. The probes share reading and writing so that they do not
      // themselves clash with the access of the handle under test, and a refusal then tells about
      // its share mode alone.
      HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
      EXPECT_EQ(reader != INVALID_HANDLE_VALUE, c.otherReader);
      if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
      HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
      EXPECT_EQ(writer != INVALID_HANDLE_VALUE, c.otherWriter);
      if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
      CloseFileHandle(handle);
    }
  }
  EXPECT_EQ(OpenFileHandleW(folder.File(L"none.bin").c_str(), 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenFileHandle(nullptr, 0), INVALID_HANDLE_VALUE);
}

// The second pass finds the 3 bytes written by the first, so the size of 0 proves truncation in
// both the wide and the ANSI function.
TEST(FileHandles, CreateTruncatesAndHoldsTheFileUnshared) {
  TempFolder folder;
  const std::wstring path = folder.Make(L"c.bin", Pattern(100));
  for (bool wide : {true, false}) {
    HANDLE handle = wide ? CreateFileHandleW(path.c_str()) : CreateFileHandle(velmtest::Narrow(path).c_str());
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileHandleSize(handle), 0);
    EXPECT_TRUE(HeldExclusively(path));
    EXPECT_EQ(WriteFileHandle(handle, "xyz", 3), FILE_OK);
    uint8_t back[3];
    EXPECT_EQ(SeekFileHandle(handle, 0), 0);
    // The file is read back through the handle that wrote it, so a created handle must have read
    // access as well. While it is open, nobody else could read the file.
    EXPECT_EQ(ReadFileHandleExact(handle, back, 3), FILE_OK);
    CloseFileHandle(handle);
  }
  // Creating a file does not create the folders that lead to it.
  EXPECT_EQ(CreateFileHandleW(folder.File(L"no\\such\\folder.bin").c_str()), INVALID_HANDLE_VALUE);
}

TEST(FileHandles, CheckFileExistsMatchesTheExactNameOnly) {
  TempFolder folder;
  folder.Make(L"data1.bin", Pattern(1));
  // A directory search would match the patterns with *, ? and < to data1.bin, so the expected 0
  // shows that a pattern is not taken for a name. Letter case does not matter, and a folder counts
  // as existing.
  struct Case {
    std::wstring path;
    int expected;
  } cases[] = {
      {folder.File(L"data1.bin"), 1},  {folder.File(L"DATA1.BIN"), 1}, {folder.Path(), 1},
      {folder.File(L"*.bin"), 0},      {folder.File(L"data?.bin"), 0}, {folder.File(L"data*"), 0},
      {folder.File(L"data1.bi<"), 0},  {folder.File(L"data2.bin"), 0}, {std::wstring(), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckFileExistsW(c.path.c_str()), c.expected) << velmtest::Narrow(c.path);
    EXPECT_EQ(CheckFileExists(velmtest::Narrow(c.path).c_str()), c.expected) << velmtest::Narrow(c.path);
  }
  EXPECT_EQ(CheckFileExistsW(nullptr), 0);
  EXPECT_EQ(CheckFileExists(nullptr), 0);
}

TEST(FileHandles, PositionsSizesAndReadCodes) {
  TempFolder folder;
  const Bytes data = Pattern(100);
  const std::wstring path = folder.Make(L"p.bin", data);
  HANDLE handle = OpenFileHandleW(path.c_str(), 2);
  EXPECT_EQ(SeekFileHandle(handle, 10), 10);
  // The helpers return the new position, counted from the start of the file: 10 - 3 = 7.
  EXPECT_EQ(SeekFileHandleRelative(handle, -3), 7);
  EXPECT_EQ(GetFileHandleSize(handle), 100);
  EXPECT_EQ(GetFileHandlePosition(handle), 7);
  EXPECT_EQ(SeekFileHandleFromEnd(handle, -1), 99);
  // A target before the start of the file fails with -1. The clamping seen in the stream classes
  // is their own work and is not done at this level.
  EXPECT_EQ(SeekFileHandle(handle, -1), -1);

  uint8_t buffer[8];
  SeekFileHandle(handle, 96);
  // ReadFileHandle returns a count: 4 bytes are left from 96, then 0 at the end, and -1 is kept
  // for real errors. The Exact form turns any shortfall into ERR_EOF.
  EXPECT_EQ(ReadFileHandle(handle, buffer, 8), 4);
  EXPECT_EQ(ReadFileHandle(handle, buffer, 8), 0);
  EXPECT_EQ(ReadFileHandleExact(handle, buffer, 1), ERR_EOF);
  SeekFileHandle(handle, 95);
  // Five bytes remain from 95 and eight are asked for, so a partly satisfied read gives the same
  // ERR_EOF as one that gets nothing.
  EXPECT_EQ(ReadFileHandleExact(handle, buffer, 8), ERR_EOF);
  EXPECT_EQ(ReadFileHandleExact(handle, buffer, 0), FILE_OK);
  EXPECT_EQ(ReadFileHandleExact(handle, buffer, -1), ERR_READ);
  CloseFileHandle(handle);

  HANDLE writeOnly = OpenFileHandleW(path.c_str(), 1);
  // A handle without read access gives ERR_READ, which keeps a failing read apart from the end of
  // the data.
  EXPECT_EQ(ReadFileHandleExact(writeOnly, buffer, 1), ERR_READ);
  EXPECT_EQ(ReadFileHandle(writeOnly, buffer, 1), -1);
  // The pointer starts out as a value that is not null, so finding null after the call proves that
  // the function cleared it on failure.
  void* block = reinterpret_cast<void*>(1);
  EXPECT_EQ(ReadFileHandleBlock32(writeOnly, &block), ERR_READ);
  EXPECT_EQ(block, nullptr);
  CloseFileHandle(writeOnly);
  HANDLE readOnly = OpenFileHandleW(path.c_str(), 0);
  EXPECT_EQ(WriteFileHandle(readOnly, buffer, 1), ERR_WRITE);
  // Writing nothing succeeds even where writing is not allowed, as in the last line of the group
  // above where one byte was refused.
  EXPECT_EQ(WriteFileHandle(readOnly, buffer, 0), FILE_OK);
  CloseFileHandle(readOnly);
  EXPECT_EQ(GetFileHandleSize(INVALID_HANDLE_VALUE), -1);
}

// Sizes that come from the file are checked against what the file still holds.
TEST(FileHandles, SizedBlocksTrustNoLengthFromTheFile) {
  TempFolder folder;
  using Reader = int (*)(HANDLE, void**);
  // Each file starts with a little-endian length. F0 FF FF FF is 0xFFFFFFF0, nearly 4 GB, against
  // 3 bytes of data, and the next case asks for 4 where 3 are left, the smallest possible excess.
  struct Case {
    const char* what;
    Reader read;
    Bytes file;
    int expected;
    Bytes content;  // the block's bytes, terminator included for strings
  } cases[] = {
      {"32-bit length and data", ReadFileHandleBlock32, {5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'}, FILE_OK, {'h', 'e', 'l', 'l', 'o'}},
      {"32-bit length far beyond the file", ReadFileHandleBlock32, {0xF0, 0xFF, 0xFF, 0xFF, 1, 2, 3}, ERR_EOF, {}},
      {"32-bit length one past the file", ReadFileHandleBlock32, {4, 0, 0, 0, 1, 2, 3}, ERR_EOF, {}},
      {"32-bit zero length", ReadFileHandleBlock32, {0, 0, 0, 0}, FILE_OK, {}},
      {"short 32-bit length", ReadFileHandleBlock32, {4, 0}, ERR_EOF, {}},
      {"empty file", ReadFileHandleBlock32, {}, ERR_EOF, {}},
      {"16-bit length and data", ReadFileHandleBlock16, {3, 0, 7, 8, 9, 10}, FILE_OK, {7, 8, 9}},
      {"16-bit length beyond the file", ReadFileHandleBlock16, {0xFF, 0xFF, 1}, ERR_EOF, {}},
      {"string", ReadFileHandleString16, {3, 0, 'a', 'b', 'c'}, FILE_OK, {'a', 'b', 'c', 0}},
      {"empty string", ReadFileHandleString16, {0, 0}, FILE_OK, {0}},
      {"string longer than the file", ReadFileHandleString16, {9, 0, 'a'}, ERR_EOF, {}},
  };
  velm::SetGuardPageMode(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring path = folder.Make(L"sized.bin", c.file);
    HANDLE handle = OpenFileHandleW(path.c_str(), 0);
    // This marker tells whether the reader stored anything: after a refusal the pointer has to be
    // null and not the marker.
    void* block = reinterpret_cast<void*>(1);
    // A refused length allocates nothing: allocation failures injected before
    // the call are still pending after it.
    if (c.expected != FILE_OK) velm::InjectAllocFailures(0, 2);
    EXPECT_EQ(c.read(handle, &block), c.expected);
    if (c.expected != FILE_OK) {
      void* probe = nullptr;
      // If the length had been used for an allocation before it was checked, the pending failure
      // would be gone by now and this one would succeed.
      EXPECT_FALSE(MemAlloc(1, &probe));
      velm::ClearAllocFailures();
    }
    if (c.expected == FILE_OK) {
      // A block of length zero is still a real pointer, so callers can tell it from a refusal and
      // have to free it like any other.
      ASSERT_NE(block, nullptr);
      const uint8_t* bytes = static_cast<const uint8_t*>(block);
      EXPECT_EQ(Bytes(bytes, bytes + c.content.size()), c.content);
      // The first byte after the expected content must be out of reach, so the block has exactly
      // the right size: 5 bytes for the data "hello", but 4 for the string "abc" with its
      // terminator.
      EXPECT_TRUE(velmtest::IsInaccessible(bytes + c.content.size()));
    } else {
      EXPECT_EQ(block, nullptr);
    }
    // If the reader left the pointer alone it still holds the marker, which was never allocated
    // and must not reach the free function.
    FreeFileBlock(block == reinterpret_cast<void*>(1) ? nullptr : block);
    CloseFileHandle(handle);
  }
}

// ---- Buffered file output ------------------------------------------------------------

TEST(OutputBufFile, WritesCollectInTheBufferAndReachTheFileInOrder) {
  TempFolder folder;
  // With a buffer of 16, the writes 5 + 11 fill it exactly, 1 starts the next filling, and 40 is
  // larger than the whole buffer. These are the points where bytes could be lost, doubled or put
  // in the wrong order.
  struct Case {
    const char* what;
    int bufferSize;
    std::vector<int> writes;
  } cases[] = {
      {"small buffer, writes around its size", 16, {5, 11, 1, 40, 3, 16}},
      {"one write of several buffers", 4096, {10000}},
      {"no buffer: straight to the file", 0, {7, 9, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring path = folder.Make(L"out.bin", {});
    // A shared handle, so the file can be read while the stream writes.
    HANDLE handle = OpenShared(path);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    Bytes expected;
    {
      COutputBufFile out;
      ASSERT_EQ(out.Attach(handle, c.bufferSize), FILE_OK);
      uint32_t seed = 1;
      for (int n : c.writes) {
        // Each piece has its own seed, so pieces that reach the file in the wrong order make the
        // comparison fail.
        const Bytes piece = Pattern(static_cast<size_t>(n), seed++);
        ASSERT_EQ(out.Write(piece.data(), n), FILE_OK);
        expected.insert(expected.end(), piece.begin(), piece.end());
        // Position and size count bytes that are still in the buffer, so callers see the same
        // numbers whether or not the data has gone out.
        EXPECT_EQ(out.GetPosition(), static_cast<int>(expected.size()));
        EXPECT_EQ(out.GetSize(), static_cast<int>(expected.size()));
      }
      // A refused write must leave no trace. The file comparison after the flush would show any
      // byte that it had added.
      EXPECT_EQ(out.Write(expected.data(), -1), ERR_WRITE);
      EXPECT_EQ(out.Flush(), FILE_OK);
      EXPECT_EQ(velmtest::ReadWholeFile(path), expected);
      const uint8_t tail[3] = {1, 2, 3};
      // These 3 bytes stay unflushed on purpose of the next check: in the buffered cases just the
      // destructor is left to write them.
      ASSERT_EQ(out.Write(tail, 3), FILE_OK);
      expected.insert(expected.end(), tail, tail + 3);
    }
    // The destructor writes out the rest.
    EXPECT_EQ(velmtest::ReadWholeFile(path), expected);
    // The stream was attached to this handle, so its destructor wrote through it but left it open
    // for the caller to close.
    CloseFileHandle(handle);
  }
  // A stream that created its file closes it when destroyed, after the rest.
  const std::wstring created = folder.File(L"created.bin");
  {
    COutputBufFile out;
    ASSERT_EQ(out.CreateW(created.c_str(), 4096), FILE_OK);
    ASSERT_EQ(out.Write("abcde", 5), FILE_OK);
    // A created file is held unshared as long as the stream lives. The check after the block then
    // shows that the handle was closed along with it.
    EXPECT_TRUE(HeldExclusively(created));
  }
  EXPECT_TRUE(NoHandleOpen(created));
  const Bytes back = velmtest::ReadWholeFile(created);
  EXPECT_EQ(std::string(back.begin(), back.end()), "abcde");
}

// Two ways of writing are followed here. At the end of the data, writes collect in the buffer, and
// anywhere before the end they go directly to the file.
TEST(OutputBufFile, SeekBackWritesStraightThroughAndTheEndResumesBuffering) {
  TempFolder folder;
  const std::wstring path = folder.Make(L"seek.bin", {});
  HANDLE handle = OpenShared(path);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  {
    COutputBufFile out;
    ASSERT_EQ(out.Attach(handle, 64), FILE_OK);
    ASSERT_EQ(out.Write("0123456789", 10), FILE_OK);
    // Ten bytes fit in the buffer of 64, so the file is still empty.
    EXPECT_EQ(velmtest::ReadWholeFile(path).size(), 0u);
    // Leaving the end first sends the ten buffered bytes out. Without that, the overwrite below
    // would land in an empty file and the later flush would cover it.
    EXPECT_EQ(out.Seek(0, SEEK_FROM_START), 0);
    ASSERT_EQ(out.Write("ab", 2), FILE_OK);
    // Straight to the file, no flush needed.
    const Bytes now = velmtest::ReadWholeFile(path);
    EXPECT_EQ(std::string(now.begin(), now.end()), "ab23456789");
    EXPECT_EQ(out.GetPosition(), 2);
    EXPECT_EQ(out.Seek(3, SEEK_FROM_CURRENT), 5);
    EXPECT_EQ(out.Seek(-4, 9), 5);  // any other origin stays put
    // A seek cannot open a gap: 100 is clamped to the size of 10. That is the end of the data, so
    // the next write is buffered again.
    EXPECT_EQ(out.Seek(100, SEEK_FROM_START), 10);
    ASSERT_EQ(out.Write("XY", 2), FILE_OK);
    EXPECT_EQ(velmtest::ReadWholeFile(path).size(), 10u);  // buffered again
    // The size is the 10 bytes in the file plus the 2 still buffered.
    EXPECT_EQ(out.GetSize(), 12);
    // 12 - 1 = 11 lies within the pending bytes. They go out first, then "!" replaces the Y, which
    // gives "ab23456789X!".
    EXPECT_EQ(out.Seek(-1, SEEK_FROM_END), 11);
    ASSERT_EQ(out.Write("!", 1), FILE_OK);
    EXPECT_EQ(out.Flush(), FILE_OK);
  }
  const Bytes final = velmtest::ReadWholeFile(path);
  EXPECT_EQ(std::string(final.begin(), final.end()), "ab23456789X!");
  // The caller's handle stays open.
  EXPECT_EQ(GetFileHandleSize(handle), 12);
  CloseFileHandle(handle);
}

// One stream runs through all the failures and is then attached successfully, so none of them may
// leave it in a state that blocks later use.
TEST(OutputBufFile, FailuresToCreateOrToGetABuffer) {
  TempFolder folder;
  COutputBufFile out;
  EXPECT_EQ(out.CreateW(folder.File(L"no\\folder\\x.bin").c_str(), 64), ERR_CREATE);
  EXPECT_EQ(out.Create(nullptr, 64), ERR_CREATE);
  // A stream without a file refuses everything: writing gives ERR_WRITE and seeking gives -1.
  EXPECT_EQ(out.Write("a", 1), ERR_WRITE);
  EXPECT_EQ(out.Seek(0, SEEK_FROM_START), -1);
  // This differs from the input stream, where attaching the invalid handle gives FILE_OK.
  EXPECT_EQ(out.Attach(INVALID_HANDLE_VALUE, 64), ERR_WRITE);

  // Without memory for the buffer the stream writes unbuffered.
  const std::wstring path = folder.Make(L"unbuffered.bin", {});
  HANDLE handle = OpenShared(path);
  velm::InjectAllocFailures(0, 2);
  // The buffer is a help and not a requirement, so Attach succeeds without it. The 3 bytes are in
  // the file right after the write, with no flush.
  ASSERT_EQ(out.Attach(handle, 4096), FILE_OK);
  velm::ClearAllocFailures();
  ASSERT_EQ(out.Write("abc", 3), FILE_OK);
  EXPECT_EQ(velmtest::ReadWholeFile(path).size(), 3u);
  CloseFileHandle(handle);
}

// ---- Memory output -----------------------------------------------------------------

TEST(OutputMemFile, FixedBlocksFillUpAndGrowableBlocksGrowByWholeSteps) {
  velm::SetGuardPageMode(true);
  uint8_t* fixed = nullptr;
  // The fixed block is exactly 16 bytes in guard-page mode, so a write that went one byte too far
  // would fault at once.
  ASSERT_TRUE(velm::MemAllocT(16, &fixed));
  COutputMemFile out;
  ASSERT_EQ(out.Open(fixed, 16), FILE_OK);
  const Bytes data = Pattern(17);
  ASSERT_EQ(out.Write(data.data(), 16), FILE_OK);
  EXPECT_EQ(out.Write(data.data() + 16, 1), ERR_MEM_FULL);
  EXPECT_EQ(out.GetSize(), 16);
  EXPECT_EQ(Bytes(fixed, fixed + 16), Slice(data, 0, 16));
  EXPECT_EQ(out.Seek(10, SEEK_FROM_START), 10);
  // Room for 6 bytes is left from position 10. A write of 7 is refused as a whole and the position
  // does not move, which is why the write of 6 that follows ends exactly at 16.
  EXPECT_EQ(out.Write(data.data(), 7), ERR_MEM_FULL);  // refused whole
  EXPECT_EQ(out.Write(data.data(), 6), FILE_OK);
  EXPECT_EQ(out.GetPosition(), 16);
  // A block given to Open stays the caller's property. The stream is still alive here but is not
  // used again.
  velm::MemFreeT(&fixed);
  velm::SetGuardPageMode(false);

  // Capacity grows in whole steps of the created size, or 512 by default: 500 + 30 = 530 needs two
  // steps, 1024, and 250 with a step of 100 needs 300. Create(0) must fall back to 512, since a
  // step of zero could not grow.
  struct Case {
    const char* what;
    int createSize;  // 0: the constructor's stream; -1: Create(0)
    std::vector<int> writes;
    int expectedCapacity;
  } cases[] = {
      {"default step of 512", 0, {500, 30}, 1024},
      {"create(0) keeps a usable step", -1, {30}, 512},
      {"create(100) grows by 100", 100, {250}, 300},
      {"exact fit does not grow", 64, {64}, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    COutputMemFile grow;
    // For size 0 Create is not called at all, so that case tests what the constructor alone sets
    // up.
    if (c.createSize != 0) {
      ASSERT_EQ(grow.Create(c.createSize < 0 ? 0 : c.createSize), FILE_OK);
    }
    Bytes expected;
    for (int n : c.writes) {
      const Bytes piece = Pattern(static_cast<size_t>(n), static_cast<uint32_t>(n));
      ASSERT_EQ(grow.Write(piece.data(), n), FILE_OK);
      expected.insert(expected.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(grow.capacity, c.expectedCapacity);
    EXPECT_EQ(grow.GetSize(), static_cast<int>(expected.size()));
    EXPECT_EQ(Bytes(grow.GetBuffer(), grow.GetBuffer() + expected.size()), expected);
  }
}

TEST(OutputMemFile, SeekOverwriteAndDetachBuffer) {
  COutputMemFile out;
  ASSERT_EQ(out.Write("hello world", 11), FILE_OK);
  // The seeks follow on from one another on 11 bytes: 11 - 5 = 6, then clamped to 11, then clamped
  // to 0. The last one has an unknown origin and stays at 6, the place of the "w" that is
  // overwritten next.
  struct SeekCase {
    int offset, origin, expected;
  } seeks[] = {{-5, SEEK_FROM_END, 6}, {50, SEEK_FROM_START, 11}, {-20, SEEK_FROM_CURRENT, 0}, {6, SEEK_FROM_START, 6}, {1, 9, 6}};
  for (const SeekCase& s : seeks) EXPECT_EQ(out.Seek(s.offset, s.origin), s.expected) << s.offset;
  ASSERT_EQ(out.Write("W", 1), FILE_OK);
  // Overwriting inside the data leaves the length at 11, as only a write past the end adds to it.
  EXPECT_EQ(out.GetSize(), 11);
  EXPECT_EQ(out.Flush(), FILE_OK);
  // DetachBuffer passes the block to the caller, who has to free it. The stream forgets it and is
  // empty, yet can be written to again, as the last lines show.
  uint8_t* block = out.DetachBuffer();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 11), "hello World");
  EXPECT_EQ(MemSize(block), 11u);  // shrunk to the length
  velm::MemFreeT(&block);
  EXPECT_EQ(out.GetSize(), 0);
  EXPECT_EQ(out.GetBuffer(), nullptr);
  ASSERT_EQ(out.Write("x", 1), FILE_OK);
  EXPECT_EQ(out.GetSize(), 1);
}

// The block of 8 is full, so the ninth byte forces it to grow. The old block must be kept until a
// larger one exists, or the failure would take the first 8 bytes with it.
TEST(OutputMemFile, GrowthWithoutMemoryKeepsTheContents) {
  COutputMemFile out;
  ASSERT_EQ(out.Create(8), FILE_OK);
  ASSERT_EQ(out.Write("12345678", 8), FILE_OK);
  velm::InjectAllocFailures(0, 2);
  EXPECT_EQ(out.Write("9", 1), ERR_NO_MEMORY);
  velm::ClearAllocFailures();
  EXPECT_EQ(out.GetSize(), 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.GetBuffer()), 8), "12345678");
  velm::InjectAllocFailures(0, 2);
  COutputMemFile none;
  EXPECT_EQ(none.Create(64), ERR_NO_MEMORY);
}

// The two forms differ in byte order alone: 0x04030201 is written as 1 2 3 4 by WriteDword and as
// 4 3 2 1 by WriteDwordBE. Mixing plain and BE forms in one block also shows that nothing is
// padded in between: the total is 16 bytes.
TEST(OutputFile, TypedWritersPutBytesInTheirOrder) {
  COutputMemFile out;
  const uint32_t dword = 0x04030201;
  const uint16_t word = 0x0605;
  const int32_t minusTwo = -2;
  ASSERT_EQ(out.WriteDword(&dword), FILE_OK);
  ASSERT_EQ(out.WriteDwordBE(&dword), FILE_OK);
  ASSERT_EQ(out.WriteWord(&word), FILE_OK);
  ASSERT_EQ(out.WriteWordBE(&word), FILE_OK);
  ASSERT_EQ(out.WriteLong(&minusTwo), FILE_OK);
  const Bytes expected = {1, 2, 3, 4, 4, 3, 2, 1, 5, 6, 6, 5, 0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(Bytes(out.GetBuffer(), out.GetBuffer() + out.GetSize()), expected);
  // What the writers write, the readers read back.
  CInputMemFile in;
  // The input stream reads the output stream's block in place, so out must not be written to or
  // destroyed while in is still reading.
  ASSERT_EQ(in.Open(out.GetBuffer(), out.GetSize()), FILE_OK);
  uint32_t a, b;
  uint16_t c, d;
  int32_t e;
  EXPECT_EQ(in.ReadDword(&a), FILE_OK);
  EXPECT_EQ(in.ReadDwordBE(&b), FILE_OK);
  EXPECT_EQ(in.ReadWord(&c), FILE_OK);
  EXPECT_EQ(in.ReadWordBE(&d), FILE_OK);
  EXPECT_EQ(in.ReadLong(&e), FILE_OK);
  EXPECT_EQ(a, dword);
  EXPECT_EQ(b, dword);
  EXPECT_EQ(c, word);
  EXPECT_EQ(d, word);
  EXPECT_EQ(e, -2);
}

// ---- Copies ----------------------------------------------------------------------
// A copy owns what it frees or closes and keeps its own position. These tests run
// in guard-page mode, where a freed block becomes inaccessible at once: a second
// free of a shared block, or a read through a buffer, block or name that the
// other stream already freed, faults.

namespace {

// The three ways a copy comes about. They differ in what exists beforehand: nothing for Construct,
// a target with its own resources for Assign, and the source itself for SelfAssign.
enum class CopyHow { Construct, Assign, SelfAssign };
// The order of destruction matters, since a resource shared by mistake shows up when the stream
// that goes second touches it.
enum class FirstGone { Source, Copy };

const char* Describe(CopyHow how, FirstGone gone) {
  switch (how) {
    case CopyHow::Construct: return gone == FirstGone::Source ? "copy-constructed, source destroyed first" : "copy-constructed, copy destroyed first";
    case CopyHow::Assign: return gone == FirstGone::Source ? "assigned, source destroyed first" : "assigned, copy destroyed first";
    // Self-assignment involves a single stream, so the order of destruction means nothing and is
    // left out of the text.
    default: return "assigned to itself";
  }
}

// The copy of `source` (a T) made as `how` says: a new T, or `target` after the
// assignment; null for self-assignment, where the source is its own copy.
template <typename T, typename Base>
StreamPtr<Base> CopyAs(Base& source, CopyHow how, StreamPtr<Base> target) {
  // The cast is not checked at run time. The caller has to pair T with the stream's real class,
  // which the tables below do by keeping the make and copy functions side by side.
  T& typed = static_cast<T&>(source);
  if (how == CopyHow::Construct) return StreamPtr<Base>(new T(typed));
  if (how == CopyHow::Assign) {
    // The target is taken by value and returned, so ownership passes through this function. It
    // must not be null when how is Assign.
    static_cast<T&>(*target) = typed;
    return target;
  }
  T& alias = typed;
  typed = alias;
  // Callers test the result for null to find out that source and copy are one stream, and then
  // make all their steps on the source.
  return nullptr;
}

// An assignment target that holds resources of its own, and a check that the
// assignment gave them up.
template <typename Base>
struct Target {
  StreamPtr<Base> stream;
  // Called after the assignment, when the stream itself has moved on, so it has to judge from
  // outside: by the file being free or the old block being gone.
  std::function<bool()> released;
};

}  // namespace

// Input streams of every kind: after the copy both read the same data, each at
// its own position (through the buffer, the direct path for large reads and the
// seeks inside the buffer), and the one left after the other is gone still reads.
TEST(StreamCopies, InputCopiesReadTheSameDataIndependently) {
  velm::SetGuardPageMode(true);
  TempFolder folder;
  // 150000 bytes are enough for every step below. In the self-assigned case all steps fall on one
  // stream, which reaches 105136 and then 105236 with the last 100, still within the 140000-byte
  // window.
  const Bytes data = Pattern(150000, 11);
  const std::wstring path = folder.Make(L"in.bin", data);
  const std::wstring callersPath = folder.Make(L"callers.bin", data);
  const std::wstring otherPath = folder.Make(L"other.bin", Pattern(100, 2));
  HANDLE callers = OpenFileHandleW(callersPath.c_str(), 0);
  ASSERT_NE(callers, INVALID_HANDLE_VALUE);

  using Make = std::function<StreamPtr<CInputFile>()>;
  using Copy = std::function<StreamPtr<CInputFile>(CInputFile&, CopyHow, StreamPtr<CInputFile>)>;
  // Wrapping the template in std::function gives the file and memory versions one type, so the
  // table can hold either of them.
  const Copy copyFile = CopyAs<CInputBufFile, CInputFile>;
  const Copy copyMem = CopyAs<CInputMemFile, CInputFile>;
  auto fileTarget = [&]() {
    auto stream = MakeStream<CInputBufFile>();
    uint8_t byte;
    EXPECT_EQ(stream->OpenW(otherPath.c_str()), FILE_OK);
    // Reading one byte fills the target's buffer, so the assignment has an open file and buffered
    // data of its own to give up.
    EXPECT_EQ(stream->ReadByte(&byte), FILE_OK);
    return Target<CInputFile>{std::move(stream), [&] { return NoHandleOpen(otherPath); }};
  };
  // The target's block is smaller than any copy's, so a guard block that a copy
  // gets in its place never starts where the target's began.
  auto memTarget = [&]() {
    auto stream = MakeStream<CInputMemFile>();
    EXPECT_EQ(stream->Create(64), FILE_OK);
    const uint8_t* block = stream->GetBuffer();
    // The address is noted before the assignment and asked about afterwards. It is used as a value
    // and not read through, because by then the block should be freed.
    return Target<CInputFile>{std::move(stream), [block] { return !velm::IsGuardBlock(block); }};
  };
  struct Kind {
    const char* what;
    size_t start, size;  // the bytes of `data` the stream shows
    const wchar_t* name;  // the name the stream reports, null for none
    Make make;
    Copy copy;
    std::function<Target<CInputFile>()> target;
  } kinds[] = {
      {"file opened by wide name", 0, 150000, path.c_str(),
       [&] {
         auto s = MakeStream<CInputBufFile>();
         EXPECT_EQ(s->OpenW(path.c_str()), FILE_OK);
         return StreamPtr<CInputFile>(std::move(s));
       },
       copyFile, fileTarget},
      {"window opened by ANSI name", 1000, 140000, path.c_str(),
       [&] {
         auto s = MakeStream<CInputBufFile>();
         EXPECT_EQ(s->OpenRange(velmtest::Narrow(path).c_str(), 1000, 140000), FILE_OK);
         return StreamPtr<CInputFile>(std::move(s));
       },
       copyFile, fileTarget},
      {"the caller's handle", 0, 150000, nullptr,
       [&] {
         auto s = MakeStream<CInputBufFile>();
         // All passes share this one handle and leave it at different places. Attach starts its
         // window where the handle stands, so without the rewind later passes would show less than
         // the whole file.
         EXPECT_EQ(SeekFileHandle(callers, 0), 0);
         EXPECT_EQ(s->Attach(callers), FILE_OK);
         return StreamPtr<CInputFile>(std::move(s));
       },
       copyFile, fileTarget},
      {"owned memory block", 0, 150000, nullptr,
       [&] {
         auto s = MakeStream<CInputMemFile>();
         EXPECT_EQ(s->Create(150000), FILE_OK);
         std::memcpy(s->GetBuffer(), data.data(), data.size());
         return StreamPtr<CInputFile>(std::move(s));
       },
       copyMem, memTarget},
      {"the caller's memory block", 0, 150000, nullptr,
       [&] {
         auto s = MakeStream<CInputMemFile>();
         EXPECT_EQ(s->Open(data.data(), 150000), FILE_OK);
         return StreamPtr<CInputFile>(std::move(s));
       },
       copyMem, memTarget},
  };

  // Steps after the copy: which stream (0 source, 1 copy) and what it does: n > 0
  // reads n bytes, 0 reads one byte, n < 0 seeks back -n bytes. Each stream's
  // large read empties its buffer, reads straight from the file and refills;
  // each of the last two reads only refills. Every read that goes to the file
  // comes after the other stream has moved the file elsewhere.
  const struct Step {
    // Traced for two streams that both stand at 20: the copy goes to 50, 51, 26, 40026, 40035 and
    // 50035, and the source to 35020, 35120, 35121 and 55121. A copy that shared the file position
    // would return bytes from the other stream's place.
    int who;
    int n;
  } steps[] = {{1, 30}, {0, 35000}, {1, 0}, {1, -25}, {0, 100}, {1, 40000}, {0, 0}, {1, 9}, {0, 20000}, {1, 10000}};

  for (const Kind& kind : kinds) {
    for (CopyHow how : {CopyHow::Construct, CopyHow::Assign, CopyHow::SelfAssign}) {
      for (FirstGone gone : {FirstGone::Source, FirstGone::Copy}) {
        // With one stream there is no second order of destruction to try.
        if (how == CopyHow::SelfAssign && gone == FirstGone::Copy) continue;
        SCOPED_TRACE(std::string(kind.what) + ", " + Describe(how, gone));
        struct Reader {
          CInputFile* stream;
          size_t at;
        };
        // The expected position is kept apart from the stream and moved by the same amount, so a
        // wrong offset shows at the step that causes it. Any drift between the two is caught by
        // GetPosition.
        auto check = [&](Reader& r, int n) {
          if (n < 0) {
            r.at -= static_cast<size_t>(-n);
            EXPECT_EQ(r.stream->Seek(n, SEEK_FROM_CURRENT), static_cast<int>(r.at));
            return;
          }
          Bytes got(static_cast<size_t>(n == 0 ? 1 : n));
          if (n == 0)
            ASSERT_EQ(r.stream->ReadByte(&got[0]), FILE_OK);
          else
            ASSERT_EQ(r.stream->ReadExact(got.data(), n), FILE_OK);
          // Data is counted from the start of the file and at from the start of the window. In the
          // window case byte 20 of the stream is therefore byte 1020 of the data.
          EXPECT_EQ(got, Slice(data, kind.start + r.at, got.size())) << r.at;
          r.at += got.size();
          EXPECT_EQ(r.stream->GetPosition(), static_cast<int>(r.at));
        };

        StreamPtr<CInputFile> source = kind.make();
        Reader first{source.get(), 0};
        // The copy is made from a stream that has already read 20 bytes, so its buffer is partly
        // used and its position is not zero. A fresh source would hide a copy that forgets either.
        check(first, 20);
        Target<CInputFile> target;
        if (how == CopyHow::Assign) target = kind.target();
        // The target's stream moves into the copy function while its released check stays behind
        // in target, ready to be called on the next lines.
        StreamPtr<CInputFile> copy = kind.copy(*source, how, std::move(target.stream));
        if (how == CopyHow::Assign) {
          EXPECT_TRUE(target.released());
        }
        // The copy has to carry on from the source's position, 20, and not start again at 0.
        Reader second{copy ? copy.get() : source.get(), first.at};
        // For self-assignment both entries point at the same Reader. Two of them on one stream
        // would each follow half of the steps and both be wrong.
        Reader* readers[2] = {&first, copy ? &second : &first};
        for (const Step& step : steps) check(*readers[step.who], step.n);

        // After this the survivor can rely on nothing but its own handle, buffer and names. In
        // guard-page mode anything it still shared with the other stream is inaccessible.
        if (copy) (gone == FirstGone::Source ? source : copy).reset();
        Reader& survivor = copy && gone == FirstGone::Source ? second : first;
        check(survivor, 100);
        EXPECT_EQ(survivor.stream->Seek(0, SEEK_FROM_START), 0);
        survivor.at = 0;
        check(survivor, 10);
        EXPECT_EQ(survivor.stream->GetSize(), static_cast<int>(kind.size));
        const wchar_t* name = survivor.stream->GetFileNameW();
        // A dash stands for no name on both sides, because a std::wstring cannot be made from a
        // null pointer.
        EXPECT_EQ(std::wstring(name ? name : L"-"), std::wstring(kind.name ? kind.name : L"-"));
        if (kind.name) {
          EXPECT_EQ(std::string(survivor.stream->GetFileNameA()), velmtest::Narrow(path));
        }
        // Both are reset here so that the open-handle check below sees neither stream. Resetting
        // the one that is already gone does nothing.
        source.reset();
        copy.reset();
        // Every handle a stream opened is closed, the duplicates too; the
        // caller's handle is still open.
        if (kind.name) {
          EXPECT_TRUE(NoHandleOpen(path));
        }
        EXPECT_EQ(GetFileHandleSize(callers), 150000);
      }
    }
  }
  CloseFileHandle(callers);
  // The caller's own handle was the last one. If a copy had left a duplicate of it open, the
  // unshared probe would fail here.
  EXPECT_TRUE(NoHandleOpen(callersPath));
}

// Output streams of every kind. Bytes the source still buffered reach the file
// once, before the copy; then each stream writes where its own position says:
// the copy seeks back and overwrites, the source appends, and neither moves the
// other. A file or a caller's block is shared, so it ends with both streams'
// writes; a growable block is each stream's own.
TEST(StreamCopies, OutputCopiesWriteAtTheirOwnPositions) {
  velm::SetGuardPageMode(true);
  TempFolder folder;
  const std::wstring path = folder.File(L"out.bin");
  const std::wstring otherPath = folder.File(L"other.bin");
  // These two are filled in by the make functions, which capture them by reference, and are given
  // back at the end of each pass. A pass must not begin while the one before still holds them.
  HANDLE callers = INVALID_HANDLE_VALUE;
  uint8_t* fixed = nullptr;

  using Make = std::function<StreamPtr<COutputFile>()>;
  using Copy = std::function<StreamPtr<COutputFile>(COutputFile&, CopyHow, StreamPtr<COutputFile>)>;
  const Copy copyFile = CopyAs<COutputBufFile, COutputFile>;
  const Copy copyMem = CopyAs<COutputMemFile, COutputFile>;
  auto fileTarget = [&]() {
    auto stream = MakeStream<COutputBufFile>();
    EXPECT_EQ(stream->CreateW(otherPath.c_str(), 64), FILE_OK);
    // Two bytes in a buffer of 64 are still pending when the assignment comes. It has to write
    // them to the old file before it closes that file.
    EXPECT_EQ(stream->Write("zz", 2), FILE_OK);
    // Released: its pending bytes written out and its file closed.
    return Target<COutputFile>{std::move(stream), [&] {
                                 const Bytes other = velmtest::ReadWholeFile(otherPath);
                                 return NoHandleOpen(otherPath) && std::string(other.begin(), other.end()) == "zz";
                               }};
  };
  // The target's block is larger than any copy's, so a guard block that a copy
  // gets in its place never starts where the target's began.
  auto memTarget = [&]() {
    auto stream = MakeStream<COutputMemFile>();
    EXPECT_EQ(stream->Create(200), FILE_OK);
    EXPECT_EQ(stream->Write("zz", 2), FILE_OK);
    const uint8_t* block = stream->GetBuffer();
    return Target<COutputFile>{std::move(stream), [block] { return !velm::IsGuardBlock(block); }};
  };
  auto created = [&](int bufferSize) {
    // The buffer size is captured by value because the inner function is called long after the
    // parameter of the outer one is gone. The path is a local of the test and can stay a
    // reference.
    return [&, bufferSize] {
      auto s = MakeStream<COutputBufFile>();
      EXPECT_EQ(s->CreateW(path.c_str(), bufferSize), FILE_OK);
      return StreamPtr<COutputFile>(std::move(s));
    };
  };
  // The sink decides two things below: whether both streams share one expected content, and how
  // that content is checked and cleaned up at the end of a pass.
  enum Sink { kFile, kFileByCaller, kOwnBlocks, kCallersBlock };
  struct Kind {
    const char* what;
    Sink sink;
    Make make;
    Copy copy;
    std::function<Target<COutputFile>()> target;
  } kinds[] = {
      {"file created by name, buffered", kFile, created(64), copyFile, fileTarget},
      {"file created by name, unbuffered", kFile, created(0), copyFile, fileTarget},
      {"the caller's handle, buffered", kFileByCaller,
       [&] {
         // Each pass starts from an empty file, which also makes sure that there is one for
         // OpenShared to open.
         velmtest::WriteWholeFile(path, {});
         callers = OpenShared(path);
         auto s = MakeStream<COutputBufFile>();
         EXPECT_EQ(s->Attach(callers, 64), FILE_OK);
         return StreamPtr<COutputFile>(std::move(s));
       },
       copyFile, fileTarget},
      {"growable memory", kOwnBlocks,
       [&] {
         auto s = MakeStream<COutputMemFile>();
         EXPECT_EQ(s->Create(16), FILE_OK);
         return StreamPtr<COutputFile>(std::move(s));
       },
       copyMem, memTarget},
      {"the caller's fixed block", kCallersBlock,
       [&] {
         EXPECT_TRUE(velm::MemAllocT(64, &fixed));
         auto s = MakeStream<COutputMemFile>();
         EXPECT_EQ(s->Open(fixed, 64), FILE_OK);
         return StreamPtr<COutputFile>(std::move(s));
       },
       copyMem, memTarget},
  };

  for (const Kind& kind : kinds) {
    for (CopyHow how : {CopyHow::Construct, CopyHow::Assign, CopyHow::SelfAssign}) {
      for (FirstGone gone : {FirstGone::Source, FirstGone::Copy}) {
        if (how == CopyHow::SelfAssign && gone == FirstGone::Copy) continue;
        SCOPED_TRACE(std::string(kind.what) + ", " + Describe(how, gone));
        const bool ownBlocks = kind.sink == kOwnBlocks;
        struct Writer {
          COutputFile* stream;
          int at;
          Bytes* model;  // what the stream's sink must hold
        };
        // Every write is repeated on the model in memory, which is lengthened just as far as the
        // write reaches past its end. Since streams that share a sink also share a model, their
        // overlapping writes are combined there in the same order.
        auto write = [](Writer& w, const std::string& text) {
          ASSERT_EQ(w.stream->Write(text.data(), static_cast<int>(text.size())), FILE_OK);
          if (w.model->size() < w.at + text.size()) w.model->resize(w.at + text.size());
          std::memcpy(w.model->data() + w.at, text.data(), text.size());
          w.at += static_cast<int>(text.size());
          EXPECT_EQ(w.stream->GetPosition(), w.at);
        };
        auto blockOf = [](const Writer& w) {
          auto* mem = static_cast<COutputMemFile*>(w.stream);
          return Bytes(mem->GetBuffer(), mem->GetBuffer() + mem->GetSize());
        };

        Bytes sourceModel, copyModel;
        StreamPtr<COutputFile> source = kind.make();
        Writer first{source.get(), 0, &sourceModel};
        write(first, "0123456789");
        Target<COutputFile> target;
        if (how == CopyHow::Assign) target = kind.target();
        StreamPtr<COutputFile> copy = kind.copy(*source, how, std::move(target.stream));
        if (how == CopyHow::Assign) {
          EXPECT_TRUE(target.released());
        }
        if (copy && (kind.sink == kFile || kind.sink == kFileByCaller)) {
          // The source's pending bytes went out before the copy was made.
          EXPECT_EQ(GetFileHandleSize(static_cast<COutputBufFile*>(copy.get())->handle), 10);
        }
        if (ownBlocks) copyModel = sourceModel;
        // A growable block is duplicated, so the copy gets a model of its own. For files and a
        // caller's block both writers point at the same model.
        Writer second{copy ? copy.get() : source.get(), first.at, ownBlocks ? &copyModel : &sourceModel};
        Writer& copied = copy ? second : first;
        EXPECT_EQ(copied.stream->GetPosition(), 10);

        // On a shared sink the copy turns the start into "01cc", the source appends "abc" at 10
        // and the copy goes on at 4, which gives "01ccdd6789abc". With blocks of their own, the
        // copy holds "01ccdd6789" and the source "0123456789abc".
        EXPECT_EQ(copied.stream->Seek(2, SEEK_FROM_START), 2);
        copied.at = 2;
        write(copied, "cc");
        write(first, "abc");
        write(copied, "dd");
        // The source's position must be unaffected by the copy's writes, which ran both before and
        // after its own.
        EXPECT_EQ(first.stream->GetPosition(), first.at);

        if (copy) {
          const Writer& leaving = gone == FirstGone::Source ? first : second;
          if (ownBlocks) {
          // A growable block goes with its stream, so the one that leaves is compared first. Files
          // and the caller's block outlive both streams and are checked at the end.
          EXPECT_EQ(blockOf(leaving), *leaving.model);
        }
          (gone == FirstGone::Source ? source : copy).reset();
        }
        Writer& survivor = copy && gone == FirstGone::Source ? second : first;
        // The survivor writes where it stood: the source puts "!" at 13, after "abc", while the
        // copy puts it at 6, over the 6 of the original digits.
        write(survivor, "!");
        if (ownBlocks) {
          EXPECT_EQ(blockOf(survivor), *survivor.model);
        }
        // Both streams have to be gone before the sinks are checked, since a destructor may still
        // have bytes to write.
        source.reset();
        copy.reset();

        switch (kind.sink) {
          case kFile:
            EXPECT_TRUE(NoHandleOpen(path));
            EXPECT_EQ(velmtest::ReadWholeFile(path), sourceModel);
            break;
          case kFileByCaller:
            EXPECT_EQ(velmtest::ReadWholeFile(path), sourceModel);
            // The handle must still answer after the streams are gone, and it is closed here so
            // that the next pass can make a new one.
            EXPECT_EQ(GetFileHandleSize(callers), static_cast<int>(sourceModel.size()));
            CloseFileHandle(callers);
            break;
          case kCallersBlock:
            EXPECT_EQ(Bytes(fixed, fixed + sourceModel.size()), sourceModel);
            velm::MemFreeT(&fixed);
            break;
          case kOwnBlocks: break;
        }
      }
    }
  }
}

// Two copies of a buffered output stream on one file, where the copy wrote past
// bytes the source still holds: those bytes still go where the source stood,
// whether a flush or a seek sends them, and sizes count what the file holds.
TEST(StreamCopies, PendingBytesGoWhereTheirStreamStood) {
  velm::SetGuardPageMode(true);
  TempFolder folder;
  const std::wstring path = folder.File(L"out.bin");
  // These 70 characters do not fit in the buffer of 64. After the 10 + 3 bytes before them they
  // end at 83, the position expected in the last case.
  static const std::string kLong = "defghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-*/=<>()[]";
  struct Case {
    const char* what;
    std::function<int(COutputBufFile&)> resume;  // what the source does next
    int result;
    int position;  // of the source afterwards
    std::string file;
  } cases[] = {
      {"flush", [](COutputBufFile& s) { return s.Flush(); }, FILE_OK, 13, "0123456789abcZ"},
      {"seek to the end", [](COutputBufFile& s) { return s.Seek(0, SEEK_FROM_END); }, 14, 14, "0123456789abcZ"},
      {"seek to the start", [](COutputBufFile& s) { return s.Seek(0, SEEK_FROM_START); }, 0, 0, "0123456789abcZ"},
      {"write past the buffer", [](COutputBufFile& s) { return s.Write(kLong.data(), static_cast<int>(kLong.size())); },
       FILE_OK, 83, "0123456789abc" + kLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      COutputBufFile source;
      ASSERT_EQ(source.CreateW(path.c_str(), 64), FILE_OK);
      ASSERT_EQ(source.Write("0123456789", 10), FILE_OK);
      // The copy forces the first ten bytes out, so both streams stand at 10 with empty buffers.
      // Their next writes claim the same place in the file.
      COutputBufFile copy(source);
      ASSERT_EQ(source.Write("abc", 3), FILE_OK);
      ASSERT_EQ(copy.Write("WXYZ", 4), FILE_OK);
      // The file now holds "0123456789WXYZ". The source's "abc" is still pending for offsets 10 to
      // 12 and later covers W, X and Y, which leaves the Z.
      ASSERT_EQ(copy.Flush(), FILE_OK);
      // The size is the larger of what the file holds, 14, and where the source's pending bytes
      // will end, 13.
      EXPECT_EQ(source.GetSize(), 14);
      EXPECT_EQ(source.GetPosition(), 13);
      EXPECT_EQ(c.resume(source), c.result);
      EXPECT_EQ(source.GetPosition(), c.position);
      // Whatever the source does next, the copy keeps its own position at 10 + 4 = 14.
      EXPECT_EQ(copy.GetPosition(), 14);
    }
    const Bytes file = velmtest::ReadWholeFile(path);
    EXPECT_EQ(std::string(file.begin(), file.end()), c.file);
  }
}

// Copies made while memory runs out, at each allocation a copy makes in turn:
// the copy is either complete or empty (input: size 0, reads give ERR_EOF) or
// closed (buffered output: ERR_WRITE; memory output: ERR_MEM_FULL), and the
// source goes on as before. Nothing is left half-shared: destroying both in
// guard-page mode frees and closes each resource once.
TEST(StreamCopies, CopiesWithoutMemoryAreLeftEmptyOrClosed) {
  velm::SetGuardPageMode(true);
  TempFolder folder;
  const Bytes data = Pattern(1000, 5);
  const std::wstring inPath = folder.Make(L"in.bin", data);
  const std::wstring outPath = folder.File(L"out.bin");
  HANDLE callers = OpenFileHandleW(folder.Make(L"callers.bin", data).c_str(), 0);
  uint8_t* fixed = nullptr;
  ASSERT_TRUE(velm::MemAllocT(64, &fixed));
  constexpr int kEnoughSkips = 8;  // more allocations than any copy makes

  using InCopy = std::function<StreamPtr<CInputFile>(CInputFile&, CopyHow, StreamPtr<CInputFile>)>;
  const InCopy copyInFile = CopyAs<CInputBufFile, CInputFile>;
  const InCopy copyInMem = CopyAs<CInputMemFile, CInputFile>;
  // Each kind is copied again and again, with one more allocation let through each time, so that
  // every step inside a copy fails once.
  struct InKind {
    const char* what;
    bool file;
    bool owns;  // the stream holds something a copy must allocate
    std::function<StreamPtr<CInputFile>()> make;
    InCopy copy;
  } inKinds[] = {
      {"file opened by name", true, true,
       [&] {
         auto s = MakeStream<CInputBufFile>();
         EXPECT_EQ(s->OpenW(inPath.c_str()), FILE_OK);
         // Asking for the ANSI name makes the source hold both forms before the copy, which gives
         // the copy more to duplicate and more places to fail.
         EXPECT_NE(s->GetFileNameA(), nullptr);  // both names exist
         return StreamPtr<CInputFile>(std::move(s));
       },
       copyInFile},
      {"the caller's handle", true, true,
       [&] {
         auto s = MakeStream<CInputBufFile>();
         EXPECT_EQ(SeekFileHandle(callers, 0), 0);
         EXPECT_EQ(s->Attach(callers), FILE_OK);
         return StreamPtr<CInputFile>(std::move(s));
       },
       copyInFile},
      {"owned memory block", false, true,
       [&] {
         auto s = MakeStream<CInputMemFile>();
         EXPECT_EQ(s->Create(1000), FILE_OK);
         std::memcpy(s->GetBuffer(), data.data(), 1000);
         return StreamPtr<CInputFile>(std::move(s));
       },
       copyInMem},
      {"the caller's memory block", false, false,
       [&] {
         auto s = MakeStream<CInputMemFile>();
         EXPECT_EQ(s->Open(data.data(), 1000), FILE_OK);
         return StreamPtr<CInputFile>(std::move(s));
       },
       copyInMem},
  };
  for (const InKind& kind : inKinds) {
    for (CopyHow how : {CopyHow::Construct, CopyHow::Assign}) {
      bool sawEmpty = false, sawComplete = false;
      // At skip 0 the first allocation fails, and at 8 the copy gets everything it needs. If a
      // copy ever made more allocations than this, sawComplete would stay false and the limit
      // would have to be raised.
      for (int skip = 0; skip <= kEnoughSkips; ++skip) {
        SCOPED_TRACE(std::string(kind.what) + ", " + Describe(how, FirstGone::Copy) + ", allocations before the failure: " +
                     std::to_string(skip));
        StreamPtr<CInputFile> source = kind.make();
        Bytes got(10);
        ASSERT_EQ(source->ReadExact(got.data(), 10), FILE_OK);
        StreamPtr<CInputFile> target;
        if (how == CopyHow::Assign) {
          // The target is made before the failures are set, so its own creation does not use up
          // any of the count.
          target = kind.file ? StreamPtr<CInputFile>(new CInputBufFile) : StreamPtr<CInputFile>(new CInputMemFile);
        }
        velm::InjectAllocFailures(skip, 2);
        StreamPtr<CInputFile> copy = kind.copy(*source, how, std::move(target));
        velm::ClearAllocFailures();
        // A complete copy shows all 1000 bytes. Every other size has to be 0, with nothing to read
        // and no name, so a half-made copy falls into the else branch and fails there.
        if (copy->GetSize() == 1000) {
          sawComplete = true;
          ASSERT_EQ(copy->ReadExact(got.data(), 10), FILE_OK);
          EXPECT_EQ(got, Slice(data, 10, 10));
        } else {
          sawEmpty = true;
          uint8_t byte;
          EXPECT_EQ(copy->GetSize(), 0);
          EXPECT_EQ(copy->ReadByte(&byte), ERR_EOF);
          EXPECT_EQ(copy->GetFileNameW(), nullptr);
        }
        // The source goes on at byte 10 as if no copy had been tried, and at byte 20 once the copy
        // is gone. The second read would show a handle or block that the copy had wrongly taken
        // along.
        ASSERT_EQ(source->ReadExact(got.data(), 10), FILE_OK);
        EXPECT_EQ(got, Slice(data, 10, 10));
        copy.reset();
        ASSERT_EQ(source->ReadExact(got.data(), 10), FILE_OK);
        EXPECT_EQ(got, Slice(data, 20, 10));
        source.reset();
        // This runs after the failed copies too, so a handle duplicated before a later allocation
        // failed must have been closed again.
        EXPECT_TRUE(NoHandleOpen(inPath));
      }
      EXPECT_TRUE(sawComplete);
      // The caller's memory block needs no allocation to be shared, so its copies have to succeed
      // at each skip. Every other kind must have failed at least once, or the injection did not
      // reach it.
      EXPECT_EQ(sawEmpty, kind.owns);
    }
  }
  CloseFileHandle(callers);

  using OutCopy = std::function<StreamPtr<COutputFile>(COutputFile&, CopyHow, StreamPtr<COutputFile>)>;
  const OutCopy copyOutFile = CopyAs<COutputBufFile, COutputFile>;
  const OutCopy copyOutMem = CopyAs<COutputMemFile, COutputFile>;
  HANDLE callersOut = INVALID_HANDLE_VALUE;
  struct OutKind {
    const char* what;
    bool file;
    bool owns;
    int closedCode;  // what a write to a copy that could not be made gives
    std::function<StreamPtr<COutputFile>()> make;
    OutCopy copy;
    // Memory has to be read while the stream exists. The files are read after it is destroyed,
    // because up to then the last bytes may still be in its buffer.
    std::function<Bytes(COutputFile&)> contents;  // read before the stream is destroyed, or empty
  } outKinds[] = {
      {"file created by name", true, true, ERR_WRITE,
       [&] {
         auto s = MakeStream<COutputBufFile>();
         EXPECT_EQ(s->CreateW(outPath.c_str(), 64), FILE_OK);
         EXPECT_NE(s->GetFileNameA(), nullptr);
         return StreamPtr<COutputFile>(std::move(s));
       },
       copyOutFile, nullptr},
      {"the caller's handle", true, true, ERR_WRITE,
       [&] {
         velmtest::WriteWholeFile(outPath, {});
         callersOut = OpenShared(outPath);
         auto s = MakeStream<COutputBufFile>();
         EXPECT_EQ(s->Attach(callersOut, 64), FILE_OK);
         return StreamPtr<COutputFile>(std::move(s));
       },
       copyOutFile, nullptr},
      {"growable memory", false, true, ERR_MEM_FULL,
       [&] {
         auto s = MakeStream<COutputMemFile>();
         EXPECT_EQ(s->Create(16), FILE_OK);
         return StreamPtr<COutputFile>(std::move(s));
       },
       copyOutMem,
       [](COutputFile& s) {
         auto& mem = static_cast<COutputMemFile&>(s);
         return Bytes(mem.GetBuffer(), mem.GetBuffer() + mem.GetSize());
       }},
      {"the caller's fixed block", false, false, ERR_MEM_FULL,
       [&] {
         auto s = MakeStream<COutputMemFile>();
         EXPECT_EQ(s->Open(fixed, 64), FILE_OK);
         return StreamPtr<COutputFile>(std::move(s));
       },
       copyOutMem, [&](COutputFile&) { return Bytes(fixed, fixed + 12); }},
  };
  // The copy writes "xy" at 10 and the source writes "ab" at the same place afterwards, so a
  // shared sink ends with "ab". In growable memory the "xy" goes to the copy's own block.
  const std::string expected = "0123456789ab";
  for (const OutKind& kind : outKinds) {
    for (CopyHow how : {CopyHow::Construct, CopyHow::Assign}) {
      bool sawClosed = false, sawComplete = false;
      for (int skip = 0; skip <= kEnoughSkips; ++skip) {
        SCOPED_TRACE(std::string(kind.what) + ", " + Describe(how, FirstGone::Copy) + ", allocations before the failure: " +
                     std::to_string(skip));
        StreamPtr<COutputFile> target;
        if (how == CopyHow::Assign) {
          target = kind.file ? StreamPtr<COutputFile>(new COutputBufFile)
                             : StreamPtr<COutputFile>(new COutputMemFile);
        }
        StreamPtr<COutputFile> source = kind.make();
        ASSERT_EQ(source->Write("0123456789", 10), FILE_OK);
        velm::InjectAllocFailures(skip, 2);
        StreamPtr<COutputFile> copy = kind.copy(*source, how, std::move(target));
        velm::ClearAllocFailures();
        // The source's pending bytes are out whatever became of the copy.
        EXPECT_EQ(source->GetPosition(), 10);
        // A copy that could be made stands at 10 like its source. One that could not reports some
        // other position and refuses the write with the code of its kind.
        if (copy->GetPosition() == 10) {
          sawComplete = true;
          EXPECT_EQ(copy->Write("xy", 2), FILE_OK);
        } else {
          sawClosed = true;
          EXPECT_EQ(copy->Write("xy", 2), kind.closedCode);
        }
        // The copy has to go first: its destructor writes the buffered "xy" at 10, and the
        // source's "ab" then covers it. In the reverse order the file would end with "xy".
        copy.reset();
        ASSERT_EQ(source->Write("ab", 2), FILE_OK);
        if (kind.contents) {
          const Bytes now = kind.contents(*source);
          EXPECT_EQ(std::string(now.begin(), now.end()), expected);
        }
        source.reset();
        if (!kind.contents) {
          const Bytes now = velmtest::ReadWholeFile(outPath);
          EXPECT_EQ(std::string(now.begin(), now.end()), expected);
        }
        // The caller's handle belongs to a single pass. Setting it back to the invalid value keeps
        // the kinds that have no such handle from closing it a second time.
        if (callersOut != INVALID_HANDLE_VALUE) CloseFileHandle(callersOut);
        callersOut = INVALID_HANDLE_VALUE;
        if (kind.file) {
          EXPECT_TRUE(NoHandleOpen(outPath));
        }
      }
      EXPECT_TRUE(sawComplete);
      EXPECT_EQ(sawClosed, kind.owns);
    }
  }
  velm::MemFreeT(&fixed);
}

// ---- A full disk -------------------------------------------------------------------
// A small tmpfs mounted by a ctest fixture (tests/small_disk.sh) and reached
// through Wine's drive Z:. Without it (not root, no mount) these tests skip.

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = velmtest::Environment(L"VELM_SMALL_DISK");
    // The marker file has to be there as well as the variable. It shows that the folder is the
    // small disk, as filling an ordinary one would write up to 100000 blocks of 4096 bytes, about
    // 410 MB.
    if (folder_.empty() || !CheckFileExistsW((folder_ + L"\\small-disk.marker").c_str()))
      GTEST_SKIP() << "no small disk mounted (VELM_SMALL_DISK, needs root and tmpfs)";
    filler_ = CreateFileHandleW(File(L"filler.bin").c_str());
    ASSERT_NE(filler_, INVALID_HANDLE_VALUE);
    // Each test starts with the disk full, and those that need space make it themselves.
    Fill();
  }
  // Fills the disk to the last byte.
  void Fill() {
    const Bytes chunk = Pattern(4096);
    int rc = FILE_OK;
    // The loop is bounded, so a disk that is too large ends in the failed assertion below and not
    // in an endless loop. The code has to be ERR_DISK_FULL, as any other error would mean the disk
    // was not filled.
    for (int i = 0; i < 100000 && rc == FILE_OK; ++i) rc = WriteFileHandle(filler_, chunk.data(), 4096);
    ASSERT_EQ(rc, ERR_DISK_FULL);
    // A short write leaves the end of the last page: fill it byte by byte.
    for (int i = 0; i < 8192; ++i)
      if (WriteFileHandle(filler_, chunk.data(), 1) != FILE_OK) break;
  }
  // Empties the filler: the disk has room again.
  void MakeRoom() {
    // SetEndOfFile cuts the file where the handle stands, so the seek to 0 must come first.
    ASSERT_EQ(SeekFileHandle(filler_, 0), 0);
    ASSERT_TRUE(SetEndOfFile(filler_));
  }
  // GoogleTest calls this after a skipped or failed SetUp too, so both members are checked. The
  // filler is closed before it is deleted because its handle shares the file with nobody.
  void TearDown() override {
    if (filler_ != INVALID_HANDLE_VALUE) CloseFileHandle(filler_);
    if (!folder_.empty()) {
      DeleteFileW(File(L"filler.bin").c_str());
      DeleteFileW(File(L"target.bin").c_str());
      DeleteFileW(File(L"second.bin").c_str());
    }
  }
  std::wstring File(const wchar_t* name) const { return folder_ + L"\\" + name; }

  std::wstring folder_;
  // The invalid value tells TearDown that SetUp did not get as far as creating the filler.
  HANDLE filler_ = INVALID_HANDLE_VALUE;
};

// A buffer that only partly fits: the part that went out is written again from
// the same place once there is room, not after itself. The failing call's own
// bytes are not kept: the caller, told the write failed, writes them again once
// there is room, and the file ends with every byte once and in its place.
TEST_F(FullDisk, AFailedWriteKeepsOnlyEarlierBytesAndARetryWritesItsOwnOnce) {
  const Bytes data = Pattern(20000, 9);
  // With room for 8192 bytes and 20000 to write, each case runs out of space inside the second
  // call. They differ in how many bytes were already buffered by then: none, part of a buffer, or
  // exactly 16384.
  struct Case {
    const char* what;
    int bufferSize;
    int before;  // bytes written (buffered) by an earlier call
    bool copied;  // the stream shares its file with a copy
  } cases[] = {
      {"nothing buffered before", 16384, 0, false},
      {"earlier bytes buffered", 16384, 10000, false},
      {"earlier bytes fill the buffer", 16384, 16384, false},
      {"earlier bytes buffered, with a copy", 16384, 10000, true},
      {"nothing buffered before, with a copy", 16384, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before left the filler empty, so the disk is filled again to give each case the
    // same starting point.
    MakeRoom();
    Fill();
    // Room for 8192 bytes.
    const int filled = GetFileHandleSize(filler_);
    ASSERT_EQ(SeekFileHandle(filler_, filled - 8192), filled - 8192);
    ASSERT_TRUE(SetEndOfFile(filler_));
    {
      COutputBufFile out;
      ASSERT_EQ(out.CreateW(File(L"target.bin").c_str(), c.bufferSize), FILE_OK);
      StreamPtr<COutputBufFile> copy;
      // The copy is made while the stream is still empty and writes nothing itself. It just puts
      // the stream into the state of sharing its file.
      if (c.copied) copy = MakeStream<COutputBufFile>(out);
      if (c.before > 0) {
        ASSERT_EQ(out.Write(data.data(), c.before), FILE_OK);
      }
      const int rest = 20000 - c.before;
      EXPECT_EQ(out.Write(data.data() + c.before, rest), ERR_DISK_FULL);
      // The position counts the bytes of the earlier call and none of the failed one, even if some
      // of those reached the disk. A caller can therefore repeat the failed call with the same
      // pointer and length.
      EXPECT_EQ(out.GetPosition(), c.before);
      MakeRoom();
      // The retry has to resume from the right place. If it went on after the part that had got
      // through, the file would hold those bytes twice and be longer than 20000.
      EXPECT_EQ(out.Write(data.data() + c.before, rest), FILE_OK);
      EXPECT_EQ(out.Flush(), FILE_OK);
      EXPECT_EQ(out.GetPosition(), 20000);
      EXPECT_EQ(out.GetSize(), 20000);
    }
    EXPECT_EQ(velmtest::ReadWholeFile(File(L"target.bin")), data);
    // Deleting the file gives its space back before the next case measures out its 8192 bytes.
    DeleteFileW(File(L"target.bin").c_str());
  }
}

TEST_F(FullDisk, EveryWritePathReportsTheFullDisk) {
  const uint8_t bytes[100] = {};
  EXPECT_EQ(WriteFileHandle(filler_, bytes, 100), ERR_DISK_FULL);

  // Buffered bytes fail when they go out: Flush says so and keeps them, a seek
  // backwards refuses to move, and the destructor leaves the code behind.
  {
    COutputBufFile out;
    ASSERT_EQ(out.CreateW(File(L"target.bin").c_str(), 4096), FILE_OK);
    // The 100 bytes fit in the buffer of 4096, so this write succeeds although the disk has no
    // room. The error can appear no earlier than the flush.
    ASSERT_EQ(out.Write(bytes, 100), FILE_OK);
    EXPECT_EQ(out.Flush(), ERR_DISK_FULL);
    EXPECT_EQ(out.GetPosition(), 100);
    // A seek has to send the pending bytes out first. As that fails it returns -1, and the second
    // flush reports the same error because the bytes are still held.
    EXPECT_EQ(out.Seek(0, SEEK_FROM_START), -1);
    EXPECT_EQ(out.Flush(), ERR_DISK_FULL);
    // A destructor cannot return a code, so it leaves one in the thread's last error. Clearing it
    // just before the end of the block proves that the value read afterwards came from there.
    SetLastError(0);
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERR_DISK_FULL));

  // A stream made anew over a new file reports what its old file could not take.
  {
    COutputBufFile out;
    ASSERT_EQ(out.CreateW(File(L"target.bin").c_str(), 4096), FILE_OK);
    ASSERT_EQ(out.Write(bytes, 100), FILE_OK);
    SetLastError(0);
    // The call returns FILE_OK for the new file, so the loss of the old file's pending bytes shows
    // in the last error alone. A caller who cares should flush first and check the result.
    ASSERT_EQ(out.CreateW(File(L"second.bin").c_str(), 4096), FILE_OK);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERR_DISK_FULL));
  }

  // A copy of a stream whose pending bytes cannot go out is left closed; the
  // source keeps them and goes on reporting why.
  {
    COutputBufFile out;
    ASSERT_EQ(out.CreateW(File(L"target.bin").c_str(), 4096), FILE_OK);
    ASSERT_EQ(out.Write(bytes, 100), FILE_OK);
    COutputBufFile copy(out);
    // The copy would have to start where the source's bytes end, and they are not in the file, so
    // it gets no handle at all. Its writes then fail with ERR_WRITE and its position is -1.
    EXPECT_EQ(copy.handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(copy.Write(bytes, 1), ERR_WRITE);
    EXPECT_EQ(copy.GetPosition(), -1);
    EXPECT_EQ(out.GetPosition(), 100);
    EXPECT_EQ(out.Flush(), ERR_DISK_FULL);
    COutputBufFile assigned;
    // Assignment follows the same rule as construction: the target ends up closed and the source
    // still holds its 100 bytes.
    assigned = out;
    EXPECT_EQ(assigned.Write(bytes, 1), ERR_WRITE);
    EXPECT_EQ(out.GetPosition(), 100);
    // The streams go in reverse order of their making, so out is destroyed last. The closed copies
    // have nothing to write, and the code found afterwards is the one out leaves.
    SetLastError(0);
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERR_DISK_FULL));

  // Writes larger than the buffer fail in Write itself.
  {
    COutputBufFile out;
    ASSERT_EQ(out.CreateW(File(L"target.bin").c_str(), 64), FILE_OK);
    const Bytes big = Pattern(10000);
    // The data is far larger than the buffer of 64, so it must go to the file during the call, and
    // the caller learns of the full disk at once.
    EXPECT_EQ(out.Write(big.data(), 10000), ERR_DISK_FULL);
  }

  // The file wrappers write out their 4 KB buffer before returning.
  HANDLE target = CreateFileHandleW(File(L"target.bin").c_str());
  ASSERT_NE(target, INVALID_HANDLE_VALUE);
  const Bytes data = Pattern(50);
  // Fifty bytes make far less than 4 KB of output, so all of it is still buffered when the
  // compression ends. The error can reach the caller only if that buffer is written out before the
  // return.
  EXPECT_EQ(DeflateMemoryToFile(target, data.data(), 50, 6), ERR_DISK_FULL);
  CloseFileHandle(target);
}
