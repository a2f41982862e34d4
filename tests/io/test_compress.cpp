// Compression: zlib streams between streams, files and memory, the level
// mapping, damaged and short data, destinations that are too small, codec memory
// failures, LZ4 blocks, and streams exchanged with an independent zlib (Python's,
// through files in a folder that a ctest fixture prepares).
#include <gtest/gtest.h>
#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "core/seams.h"
#include "io/compression.h"
#include "support/files.h"
#include "support/guard.h"
#include "support/threads.h"
#include "velm/compress.h"
#include "velm/memory.h"

using velmtest::Bytes;
using velmtest::TempFolder;

namespace {

struct DataSet {
  const char* name;
  Bytes data;
};

// Compressible but not trivial: words with random bytes between them.
Bytes Mixed(size_t n, uint32_t seed) {
  static const char* const words[] = {"stream", "window", "velm", "deflate", "frame", "\x01\x02\x03"};
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < n) {
    const char* word = words[rng() % 6];
    out.insert(out.end(), word, word + std::strlen(word));
    out.push_back(static_cast<uint8_t>(rng()));
  }
  out.resize(n);
  return out;
}

Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (uint8_t& b : out) b = static_cast<uint8_t>(rng() >> 24);
  return out;
}

const std::vector<DataSet>& DataSets() {
  static const std::vector<DataSet> sets = {
      {"empty", {}},
      {"one", {0x5A}},
      {"s8191", Mixed(8191, 1)},
      {"s8192", Mixed(8192, 2)},
      {"s8193", Mixed(8193, 3)},
      {"random1m", Random(1 << 20, 4)},
      {"zeros1m", Bytes(1 << 20, 0)},
  };
  return sets;
}

int Size(const Bytes& data) { return static_cast<int>(data.size()); }
const uint8_t* Ptr(const Bytes& data) {
  static const uint8_t none = 0;
  return data.empty() ? &none : data.data();
}

Bytes Contents(COutputMemFile& out) {
  return out.GetSize() ? Bytes(out.GetBuffer(), out.GetBuffer() + out.GetSize()) : Bytes();
}

Bytes DeflateWithStreams(const Bytes& data, int level, int* rc) {
  CInputMemFile in;
  in.Open(Ptr(data), Size(data));
  COutputMemFile out;
  *rc = DeflateStream(&out, &in, -1, level);
  return Contents(out);
}

int InflateWithStreams(const Bytes& packed, Bytes* result) {
  CInputMemFile in;
  in.Open(Ptr(packed), Size(packed));
  COutputMemFile out;
  const int rc = InflateStream(&out, &in, -1);
  *result = Contents(out);
  return rc;
}

Bytes ZlibCompress(const Bytes& data, int level) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, Ptr(data), static_cast<uLong>(data.size()), level), Z_OK);
  out.resize(size);
  return out;
}

}  // namespace

// ---- Round trips ---------------------------------------------------------------------

TEST(Zlib, RoundTripsForEveryLevel) {
  for (const DataSet& set : DataSets()) {
    for (int level = -1; level <= 9; ++level) {
      SCOPED_TRACE(std::string(set.name) + " level " + std::to_string(level));
      int rc = -1;
      const Bytes packed = DeflateWithStreams(set.data, level, &rc);
      ASSERT_EQ(rc, FILE_OK);
      // The codec itself agrees that this is the data.
      Bytes check(set.data.size() + 1);
      uLongf checkSize = static_cast<uLongf>(check.size());
      ASSERT_EQ(uncompress(check.data(), &checkSize, packed.data(), static_cast<uLong>(packed.size())), Z_OK);
      ASSERT_EQ(Bytes(check.begin(), check.begin() + static_cast<long>(checkSize)), set.data);

      Bytes inflated;
      ASSERT_EQ(InflateWithStreams(packed, &inflated), FILE_OK);
      EXPECT_EQ(inflated, set.data);
      Bytes exact(set.data.size());
      EXPECT_EQ(InflateBuffer(exact.empty() ? nullptr : exact.data(), packed.data(), Size(exact), Size(packed)), FILE_OK);
      EXPECT_EQ(exact, set.data);
    }
  }
}

// Each file variant, over handles that stay open, from a handle's current position.
TEST(Zlib, FileVariantsWorkFromTheHandlesPositions) {
  TempFolder folder;
  const Bytes header = {'H', 'E', 'A', 'D'};
  for (const DataSet* set : {&DataSets()[4], &DataSets()[5]}) {
    SCOPED_TRACE(set->name);
    const Bytes& data = set->data;
    int rc = -1;
    const Bytes packed = DeflateWithStreams(data, 6, &rc);
    ASSERT_EQ(rc, FILE_OK);
    // Input files carry a header before the data: the operations start at the
    // handle's position.
    Bytes withHeader = header;
    withHeader.insert(withHeader.end(), data.begin(), data.end());
    const std::wstring rawPath = folder.Make(L"raw.bin", withHeader);
    Bytes packedWithHeader = header;
    packedWithHeader.insert(packedWithHeader.end(), packed.begin(), packed.end());
    const std::wstring packedPath = folder.Make(L"packed.bin", packedWithHeader);

    // Deflate to a file: through memory and from a file.
    for (bool fromFile : {false, true}) {
      const std::wstring outPath = folder.File(L"deflated.bin");
      HANDLE out = CreateFileHandleW(outPath.c_str());
      if (fromFile) {
        HANDLE in = OpenFileHandleW(rawPath.c_str(), 0);
        SeekFileHandle(in, 4);
        EXPECT_EQ(DeflateFileToFile(out, in, -1, 6), FILE_OK);
        EXPECT_EQ(GetFileHandlePosition(in), Size(withHeader));
        CloseFileHandle(in);
      } else {
        EXPECT_EQ(DeflateMemoryToFile(out, Ptr(data), Size(data), 6), FILE_OK);
      }
      EXPECT_EQ(GetFileHandleSize(out), Size(packed));  // written out, handle still open
      CloseFileHandle(out);
      EXPECT_EQ(velmtest::ReadWholeFile(outPath), packed);
    }

    // Inflate from a file into memory, and to files.
    HANDLE in = OpenFileHandleW(packedPath.c_str(), 0);
    SeekFileHandle(in, 4);
    Bytes block(data.size());
    EXPECT_EQ(InflateFileToMemory(block.data(), in, Size(packed)), FILE_OK);
    EXPECT_EQ(block, data);
    for (bool fromFile : {false, true}) {
      const std::wstring outPath = folder.File(L"inflated.bin");
      HANDLE out = CreateFileHandleW(outPath.c_str());
      if (fromFile) {
        SeekFileHandle(in, 4);
        EXPECT_EQ(InflateFileToFile(out, in, Size(packed)), FILE_OK);
      } else {
        EXPECT_EQ(InflateMemoryToFile(out, packed.data(), Size(packed)), FILE_OK);
      }
      CloseFileHandle(out);
      EXPECT_EQ(velmtest::ReadWholeFile(outPath), data);
    }
    CloseFileHandle(in);
  }
  EXPECT_EQ(DeflateFileToFile(INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, -1, 6), ERR_READ);
  EXPECT_EQ(InflateFileToMemory(nullptr, INVALID_HANDLE_VALUE, 10), ERR_READ);
}

TEST(Zlib, LevelsAreClampedAndPassedToTheCodec) {
  const Bytes data = Mixed(50000, 9);
  // Compressing levels give the codec's own bytes for that level.
  struct Case {
    int level, codecLevel;
  } cases[] = {{12, 9}, {10, 9}, {9, 9}, {5, 5}, {1, 1}, {-1, Z_DEFAULT_COMPRESSION}};
  for (const Case& c : cases) {
    int rc = -1;
    EXPECT_EQ(DeflateWithStreams(data, c.level, &rc), ZlibCompress(data, c.codecLevel)) << c.level;
    EXPECT_EQ(rc, FILE_OK);
  }
  // Level 0 and below store: the blocks are cut where the input pieces end, so
  // the bytes differ from a one-shot call, but every block is a stored one.
  for (int level : {0, -2, -3, -100}) {
    int rc = -1;
    const Bytes packed = DeflateWithStreams(data, level, &rc);
    ASSERT_EQ(rc, FILE_OK);
    EXPECT_EQ(packed[1] >> 6, 0) << level;  // header: fastest level class
    size_t at = 2;
    size_t stored = 0;
    bool last = false;
    while (!last && at + 5 <= packed.size()) {
      ASSERT_EQ(packed[at] & 0x06, 0) << level << ": block type at " << at;
      last = packed[at] & 1;
      const size_t len = packed[at + 1] | (packed[at + 2] << 8);
      ASSERT_EQ(len ^ 0xFFFF, size_t(packed[at + 3] | (packed[at + 4] << 8))) << level;
      stored += len;
      at += 5 + len;
    }
    EXPECT_TRUE(last) << level;
    EXPECT_EQ(stored, data.size()) << level;
    EXPECT_EQ(at + 4, packed.size()) << level;  // then the Adler-32 trailer
  }
}

// ---- Damaged and short data -------------------------------------------------------

TEST(Zlib, EmptyTruncatedAndFlippedDataIsBad) {
  const Bytes data = Mixed(5000, 11);
  const Bytes packed = ZlibCompress(data, 6);
  Bytes out(data.size() + 100);
  Bytes inflated;

  EXPECT_EQ(InflateBuffer(out.data(), packed.data(), Size(out), 0), ERR_BAD_DATA);
  EXPECT_EQ(InflateWithStreams(Bytes(), &inflated), ERR_BAD_DATA);
  for (size_t cut = 1; cut < packed.size(); ++cut) {
    const Bytes part(packed.begin(), packed.begin() + static_cast<long>(cut));
    ASSERT_EQ(InflateBuffer(out.data(), part.data(), Size(out), Size(part)), ERR_BAD_DATA) << cut;
    ASSERT_EQ(InflateWithStreams(part, &inflated), ERR_BAD_DATA) << cut;
  }
  for (size_t at = 0; at < packed.size(); ++at) {
    Bytes flipped = packed;
    flipped[at] ^= 0xFF;
    ASSERT_EQ(InflateBuffer(out.data(), flipped.data(), Size(out), Size(flipped)), ERR_BAD_DATA) << at;
    ASSERT_EQ(InflateWithStreams(flipped, &inflated), ERR_BAD_DATA) << at;
  }
  const Bytes garbage = Random(3000, 12);
  EXPECT_EQ(InflateBuffer(out.data(), garbage.data(), Size(out), Size(garbage)), ERR_BAD_DATA);
  EXPECT_EQ(InflateWithStreams(garbage, &inflated), ERR_BAD_DATA);
  EXPECT_EQ(InflateBuffer(out.data(), packed.data(), -1, Size(packed)), ERR_BAD_DATA);
  EXPECT_EQ(InflateBuffer(out.data(), packed.data(), Size(out), -5), ERR_BAD_DATA);
}

TEST(Zlib, StreamErrorsPassThrough) {
  const Bytes data = Mixed(30000, 13);
  const Bytes packed = ZlibCompress(data, 6);
  // The compressed length says more than the input holds.
  CInputMemFile in;
  in.Open(packed.data(), Size(packed) - 10);
  COutputMemFile out;
  EXPECT_EQ(InflateStream(&out, &in, Size(packed)), ERR_EOF);
  // A fixed output that is too small.
  Bytes small(1000);
  CInputMemFile whole;
  whole.Open(packed.data(), Size(packed));
  COutputMemFile fixed;
  fixed.Open(small.data(), Size(small));
  EXPECT_EQ(InflateStream(&fixed, &whole, -1), ERR_MEM_FULL);
  CInputMemFile raw;
  raw.Open(data.data(), Size(data));
  COutputMemFile fixedDeflate;
  fixedDeflate.Open(small.data(), 10);
  EXPECT_EQ(DeflateStream(&fixedDeflate, &raw, -1, 6), ERR_MEM_FULL);
  CInputMemFile shortRaw;
  shortRaw.Open(data.data(), 100);
  COutputMemFile sink;
  EXPECT_EQ(DeflateStream(&sink, &shortRaw, 200, 6), ERR_EOF);
  EXPECT_EQ(DeflateStream(&sink, &shortRaw, -7, 6), ERR_READ);
  EXPECT_EQ(InflateStream(&sink, &whole, -7), ERR_BAD_DATA);
}

// A destination one byte short is refused and nothing is written past it: each
// block ends against an inaccessible page, so a write past it would fault. The
// file forms report the block full; the one-shot forms report the data as bad.
// InflateFileToMemory learns the size of a block of the library's allocator by
// itself.
TEST(Destinations, OneByteTooSmallIsRefusedWithoutWritingPastIt) {
  TempFolder folder;
  const Bytes data = Mixed(20000, 14);
  const Bytes packed = ZlibCompress(data, 6);
  const std::wstring packedPath = folder.Make(L"packed.bin", packed);
  COutputMemFile lz4Out;
  ASSERT_EQ(CompressLZ4(&lz4Out, data.data(), Size(data), 1), FILE_OK);
  const Bytes lz4 = Contents(lz4Out);
  auto fromFile = [&](const std::function<int(HANDLE)>& run) {
    HANDLE in = OpenFileHandleW(packedPath.c_str(), 0);
    const int rc = run(in);
    CloseFileHandle(in);
    return rc;
  };

  struct Case {
    const char* what;
    int tooSmall;  // the result for a block one byte short
    std::function<int(uint8_t*, int)> run;
  } cases[] = {
      {"InflateBuffer", ERR_BAD_DATA,
       [&](uint8_t* d, int n) { return InflateBuffer(d, packed.data(), n, Size(packed)); }},
      {"InflateFileToMemory", ERR_MEM_FULL,
       [&](uint8_t* d, int) { return fromFile([&](HANDLE in) { return InflateFileToMemory(d, in, Size(packed)); }); }},
      {"InflateFileToBlock", ERR_MEM_FULL,
       [&](uint8_t* d, int n) {
         return fromFile([&](HANDLE in) { return velm::InflateFileToBlock(d, in, Size(packed), n); });
       }},
      {"DecompressLZ4", ERR_BAD_DATA, [&](uint8_t* d, int n) { return DecompressLZ4(d, lz4.data(), n, Size(lz4)); }},
  };
  velm::SetGuardPageMode(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int shortBy : {1, 0}) {
      const int n = Size(data) - shortBy;
      uint8_t* block = nullptr;
      ASSERT_TRUE(velm::MemAllocT(static_cast<size_t>(n), &block));
      ASSERT_TRUE(velmtest::IsInaccessible(block + n));
      EXPECT_EQ(c.run(block, n), shortBy ? c.tooSmall : FILE_OK);
      if (!shortBy) {
        EXPECT_EQ(Bytes(block, block + n), data);
      }
      velm::MemFreeT(&block);
    }
  }
}

// Without guard pages: a heap block of the library is bounded by its own size;
// any other address (a point inside a block, memory of another allocator) is
// written as far as the data goes, up to the fixed limit.
TEST(Destinations, InflateFileToMemoryBoundsOnlyTheLibrarysOwnBlocks) {
  TempFolder folder;
  const Bytes data = Mixed(5000, 21);
  const Bytes packed = ZlibCompress(data, 6);
  const std::wstring packedPath = folder.Make(L"packed.bin", packed);
  auto inflate = [&](void* destination) {
    HANDLE in = OpenFileHandleW(packedPath.c_str(), 0);
    const int rc = InflateFileToMemory(destination, in, Size(packed));
    CloseFileHandle(in);
    return rc;
  };
  // A library block too small by 100 bytes.
  uint8_t* small = nullptr;
  ASSERT_TRUE(velm::MemAllocT(data.size() - 100, &small));
  EXPECT_EQ(inflate(small), ERR_MEM_FULL);
  velm::MemFreeT(&small);

  uint8_t* large = nullptr;
  ASSERT_TRUE(velm::MemAllocT(data.size() + 64, &large));
  EXPECT_EQ(inflate(large + 32), FILE_OK) << "a point inside a block is not a block";
  EXPECT_EQ(Bytes(large + 32, large + 32 + data.size()), data);
  velm::MemFreeT(&large);

  std::unique_ptr<uint8_t[]> other(new uint8_t[data.size()]);
  EXPECT_EQ(inflate(other.get()), FILE_OK);
  EXPECT_EQ(Bytes(other.get(), other.get() + data.size()), data);
}

// ---- Memory failures -------------------------------------------------------------

// Each allocation of an operation, the codec's own included, is made to fail in
// turn: the result is ERR_NO_MEMORY until the operation has all it needs.
TEST(Zlib, EveryAllocationFailureIsOutOfMemory) {
  const Bytes data = Mixed(40000, 15);
  const Bytes packed = ZlibCompress(data, 6);
  Bytes out(data.size());
  struct Case {
    const char* what;
    std::function<int()> run;
  } cases[] = {
      {"DeflateStream",
       [&] {
         int rc;
         DeflateWithStreams(data, 6, &rc);
         return rc;
       }},
      {"InflateStream",
       [&] {
         Bytes inflated;
         return InflateWithStreams(packed, &inflated);
       }},
      {"InflateBuffer", [&] { return InflateBuffer(out.data(), packed.data(), Size(out), Size(packed)); }},
      {"CompressLZ4",
       [&] {
         velm::ReleaseCompressionScratch();
         COutputMemFile sink;  // a fixed block: no allocation of its own
         sink.Open(out.data(), Size(out));
         return CompressLZ4(&sink, data.data(), Size(data), 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int skip = 0;
    int rc = ERR_NO_MEMORY;
    for (; skip < 30 && rc == ERR_NO_MEMORY; ++skip) {
      velm::InjectAllocFailures(skip, 2);
      rc = c.run();
      velm::ClearAllocFailures();
      ASSERT_TRUE(rc == ERR_NO_MEMORY || rc == FILE_OK) << "allocation " << skip << " gave " << std::hex << rc;
    }
    EXPECT_EQ(rc, FILE_OK);
    EXPECT_GT(skip, 1);  // at least the first allocation was seen to fail
  }
}

// ---- Large streams into files ---------------------------------------------------------
// InflateFileToFile writes a large stream on a second thread while it inflates.

namespace {

// Inflates `packed` (from a file) into a new file opened with `access`; the
// result, and the output file's bytes in *written.
int InflateIntoFile(TempFolder& folder, const Bytes& packed, int length, DWORD access, Bytes* written) {
  const std::wstring packedPath = folder.Make(L"large.z", packed);
  const std::wstring outPath = folder.File(L"large.out");
  HANDLE make = CreateFileW(outPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(make);
  HANDLE out = CreateFileW(outPath.c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE in = OpenFileHandleW(packedPath.c_str(), 0);
  const int rc = InflateFileToFile(out, in, length);
  CloseFileHandle(in);
  CloseHandle(out);
  *written = velmtest::ReadWholeFile(outPath);
  return rc;
}

}  // namespace

TEST(LargeInflateToFile, FailuresEndTheWriterAndComeInStreamOrder) {
  TempFolder folder;
  const Bytes data = Random(900000, 31);
  const Bytes packed = ZlibCompress(data, 6);
  ASSERT_GE(Size(packed), velm::kOverlappedInflateMinimum);
  Bytes damaged = packed;
  damaged[damaged.size() * 3 / 4] ^= 0xFF;
  struct Case {
    const char* what;
    Bytes input;
    int length;
    DWORD access;
    int result;
    bool startOfData;  // what was written is the start of the data (damaged data is not)
  } cases[] = {
      {"whole stream", packed, Size(packed), GENERIC_WRITE, FILE_OK, true},
      {"whole input by -1", packed, -1, GENERIC_WRITE, FILE_OK, true},
      {"damaged three quarters in", damaged, Size(damaged), GENERIC_WRITE, ERR_BAD_DATA, false},
      {"length beyond the input", packed, Size(packed) + 10, GENERIC_WRITE, ERR_EOF, true},
      {"stream cut short", Bytes(packed.begin(), packed.end() - 1000), Size(packed) - 1000, GENERIC_WRITE,
       ERR_BAD_DATA, true},
      {"output that cannot be written", packed, Size(packed), GENERIC_READ, ERR_WRITE, true},
      {"damaged and not writable: the write fails first", damaged, Size(damaged), GENERIC_READ, ERR_WRITE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DWORD threads = velmtest::ThreadCount();
    Bytes written;
    EXPECT_EQ(InflateIntoFile(folder, c.input, c.length, c.access, &written), c.result);
    EXPECT_EQ(velmtest::ThreadCount(), threads) << "the writer thread has ended";
    if (c.result == FILE_OK) {
      EXPECT_EQ(written, data);
    } else {
      EXPECT_LT(written.size(), data.size());
      if (c.startOfData && written.size() < data.size()) {
        EXPECT_TRUE(std::equal(written.begin(), written.end(), data.begin()));
      }
    }
  }
}

// A stream of many blocks that inflates faster than the writer writes: the
// inflate waits for free blocks again and again, and the file still gets every
// byte in order.
TEST(LargeInflateToFile, ManyBlocksReachTheFileInOrder) {
  TempFolder folder;
  const Bytes data = Mixed(12 * velm::kOverlappedInflateBlock + 12345, 33);
  const Bytes packed = ZlibCompress(data, 1);
  ASSERT_GE(Size(packed), velm::kOverlappedInflateMinimum);
  for (int round = 0; round < 3; ++round) {
    const DWORD threads = velmtest::ThreadCount();
    Bytes written;
    ASSERT_EQ(InflateIntoFile(folder, packed, Size(packed), GENERIC_WRITE, &written), FILE_OK);
    EXPECT_EQ(written, data);
    EXPECT_EQ(velmtest::ThreadCount(), threads) << "the writer thread has ended";
  }
}

// Out of memory at any allocation: the operation either reports it or (when
// only the large blocks are missing) inflates on the plain path, with the same
// bytes.
TEST(LargeInflateToFile, EveryAllocationFailureGivesNoMemoryOrTheSameFile) {
  TempFolder folder;
  const Bytes data = Random(600000, 32);
  const Bytes packed = ZlibCompress(data, 6);
  ASSERT_GE(Size(packed), velm::kOverlappedInflateMinimum);
  bool sawNoMemory = false;
  for (int skip = 0; skip < 12; ++skip) {
    Bytes written;
    velm::InjectAllocFailures(skip, 2);  // the request and its retry
    const int rc = InflateIntoFile(folder, packed, Size(packed), GENERIC_WRITE, &written);
    velm::ClearAllocFailures();
    ASSERT_TRUE(rc == FILE_OK || rc == ERR_NO_MEMORY) << "allocation " << skip << " gave " << std::hex << rc;
    sawNoMemory = sawNoMemory || rc == ERR_NO_MEMORY;
    if (rc == FILE_OK) {
      EXPECT_EQ(written, data) << skip;
    }
  }
  EXPECT_TRUE(sawNoMemory);
}

// ---- LZ4 -----------------------------------------------------------------------------

TEST(LZ4, LevelsChooseTheCompressor) {
  const Bytes data = Mixed(60000, 16);
  const int bound = LZ4_compressBound(Size(data));
  struct Case {
    int level;
    bool fast;
    int hcLevel;  // of the high-compression compressor
  } cases[] = {{0, true, 0},   {1, true, 0},   {-1, false, 9},  {9, false, 10},
               {2, false, 5},  {5, false, 8},  {12, false, 15}, {-3, false, 0}};
  for (const Case& c : cases) {
    Bytes expected(static_cast<size_t>(bound));
    const char* src = reinterpret_cast<const char*>(data.data());
    char* dst = reinterpret_cast<char*>(expected.data());
    const int n = c.fast ? LZ4_compress_default(src, dst, Size(data), bound)
                         : LZ4_compress_HC(src, dst, Size(data), bound, c.hcLevel);
    ASSERT_GT(n, 0);
    expected.resize(static_cast<size_t>(n));
    COutputMemFile out;
    EXPECT_EQ(CompressLZ4(&out, data.data(), Size(data), c.level), FILE_OK) << c.level;
    EXPECT_EQ(Contents(out), expected) << c.level;
  }
}

TEST(LZ4, RoundTripsNeedExactlyTheDestinationSize) {
  for (const DataSet& set : DataSets()) {
    for (int level : {-1, 0, 1, 4, 9}) {
      SCOPED_TRACE(std::string(set.name) + " level " + std::to_string(level));
      COutputMemFile out;
      ASSERT_EQ(CompressLZ4(&out, Ptr(set.data), Size(set.data), level), FILE_OK);
      const Bytes block = Contents(out);
      Bytes back(set.data.size() + 1, 0xEE);
      EXPECT_EQ(DecompressLZ4(back.data(), block.data(), Size(set.data), Size(block)), FILE_OK);
      EXPECT_EQ(Bytes(back.begin(), back.end() - 1), set.data);
      EXPECT_EQ(back.back(), 0xEE);
      // A destination larger than the data: the block is not this destination's.
      EXPECT_EQ(DecompressLZ4(back.data(), block.data(), Size(set.data) + 1, Size(block)), ERR_BAD_DATA);
    }
  }
}

TEST(LZ4, DamagedBlocksAreBad) {
  const Bytes data = Mixed(10000, 17);
  COutputMemFile out;
  ASSERT_EQ(CompressLZ4(&out, data.data(), Size(data), 1), FILE_OK);
  const Bytes block = Contents(out);
  Bytes dest(data.size());
  struct Case {
    const char* what;
    Bytes source;
  } cases[] = {
      {"empty", {}},
      {"cut short", Bytes(block.begin(), block.begin() + static_cast<long>(block.size() / 2))},
      {"literal run longer than the block", {0xF0, 0xFF, 0xFF, 'a', 'b'}},
      {"match before the start of the output", {0x14, 'a', 0x40, 0x00, 0x00}},
      {"zero match offset", {0x14, 'a', 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecompressLZ4(dest.data(), c.source.empty() ? nullptr : c.source.data(), Size(dest), Size(c.source)),
              ERR_BAD_DATA)
        << c.what;
  EXPECT_EQ(DecompressLZ4(dest.data(), block.data(), -1, Size(block)), ERR_BAD_DATA);
  COutputMemFile sink;
  EXPECT_EQ(CompressLZ4(&sink, data.data(), -1, 1), ERR_BAD_DATA);
  Bytes tiny(4);
  COutputMemFile fixed;
  fixed.Open(tiny.data(), 4);
  EXPECT_EQ(CompressLZ4(&fixed, data.data(), Size(data), 1), ERR_MEM_FULL);
}

// ---- Exchange with an independent zlib --------------------------------------------
// The fixture script (tests/zlib_reference.py) writes the data sets and Python's
// streams of them; this test inflates those and writes its own streams, which the
// script's check step inflates afterwards.

TEST(ZlibExchange, StreamsOfPythonInflateAndOursAreWritten) {
  const std::wstring folder = velmtest::Environment(L"VELM_ZLIB_INTEROP");
  if (folder.empty()) GTEST_SKIP() << "VELM_ZLIB_INTEROP not set (run through ctest)";
  const struct {
    const char* name;
    size_t size;
  } sets[] = {{"empty", 0},           {"one", 1},           {"s8191", 8191},    {"s8192", 8192},
              {"s8193", 8193},        {"random1m", 1 << 20}, {"zeros1m", 1 << 20}};
  for (const auto& set : sets) {
    const std::wstring name = velmtest::Widen(set.name);
    const std::wstring dataPath = folder + L"\\data_" + name + L".bin";
    const Bytes data = velmtest::ReadWholeFile(dataPath);
    ASSERT_EQ(data.size(), set.size) << set.name;
    for (int level = -1; level <= 9; ++level) {
      SCOPED_TRACE(std::string(set.name) + " level " + std::to_string(level));
      const std::wstring suffix = name + L"_" + std::to_wstring(level) + L".z";
      const std::wstring theirs = folder + L"\\py_" + suffix;
      const Bytes packed = velmtest::ReadWholeFile(theirs);
      ASSERT_FALSE(packed.empty());
      Bytes exact(data.size());
      EXPECT_EQ(InflateBuffer(exact.empty() ? nullptr : exact.data(), packed.data(), Size(exact), Size(packed)), FILE_OK);
      EXPECT_EQ(exact, data);
      HANDLE in = OpenFileHandleW(theirs.c_str(), 0);
      std::fill(exact.begin(), exact.end(), 0xEE);
      EXPECT_EQ(InflateFileToMemory(exact.empty() ? nullptr : exact.data(), in, -1), FILE_OK);
      CloseFileHandle(in);
      EXPECT_EQ(exact, data);

      HANDLE raw = OpenFileHandleW(dataPath.c_str(), 0);
      HANDLE out = CreateFileHandleW((folder + L"\\out\\velm_" + suffix).c_str());
      ASSERT_NE(out, INVALID_HANDLE_VALUE);
      EXPECT_EQ(DeflateFileToFile(out, raw, -1, level), FILE_OK);
      CloseFileHandle(out);
      CloseFileHandle(raw);
    }
  }
}
