// zlib streams and LZ4 blocks between the library's streams, files and memory.
#include "velm/compress.h"

#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>

#include <atomic>
#include <climits>
#include <cstdint>

#include "core/block_size.h"
#include "io/compression.h"
#include "io/stream_support.h"
#include "velm/memory.h"

namespace {

// The zlib interface version the library asks for; the record size is the one
// of the zlib that is linked in.
constexpr const char* kZlibVersion = "1.2.8";
constexpr int kZlibRecordSize = static_cast<int>(sizeof(z_stream));

constexpr int kDeflateIn = 8192;
constexpr int kDeflateOut = kDeflateIn + kDeflateIn / 4 + 12;  // 10252
constexpr int kInflateIn = 8192;
constexpr int kInflateOut = 8192;
constexpr int kFileOutputBuffer = 4096;

// The codec's memory comes from MemAlloc like every other block of the library,
// so running out inside zlib is seen (and can be provoked) the same way.
voidpf CodecAlloc(voidpf, uInt items, uInt size) {
  if (size != 0 && items > SIZE_MAX / size) return Z_NULL;
  void* block = nullptr;
  return MemAlloc(static_cast<size_t>(items) * size, &block) ? block : Z_NULL;
}

void CodecFree(voidpf, voidpf block) {
  if (block) MemFree(&block);
}

int CodecError(int zlibResult) { return zlibResult == Z_MEM_ERROR ? ERR_NO_MEMORY : ERR_BAD_DATA; }

// The two buffers of one call, freed in every case.
struct Buffers {
  uint8_t* in = nullptr;
  uint8_t* out = nullptr;
  bool Allocate(int inSize, int outSize) {
    return MemAlloc(static_cast<size_t>(inSize), reinterpret_cast<void**>(&in)) &&
           MemAlloc(static_cast<size_t>(outSize), reinterpret_cast<void**>(&out));
  }
  ~Buffers() {
    if (in) MemFree(reinterpret_cast<void**>(&in));
    if (out) MemFree(reinterpret_cast<void**>(&out));
  }
};

void PrepareRecord(z_stream* zs) {
  zs->zalloc = CodecAlloc;
  zs->zfree = CodecFree;
  zs->opaque = Z_NULL;
  zs->next_in = Z_NULL;
  zs->avail_in = 0;
}

// A length of -1 stands for the input's whole size; other negative lengths are
// refused.
bool ResolveLength(CInputFile* input, int length, int64_t* out) {
  int64_t resolved = length == -1 ? static_cast<int64_t>(input->GetSize()) : length;
  if (resolved < 0) return false;
  *out = resolved;
  return true;
}

// Refills the codec's input with the next piece of at most `bufferSize` bytes.
int Refill(CInputFile* input, z_stream* zs, uint8_t* buffer, int bufferSize, int64_t* remaining) {
  const int n = static_cast<int>(*remaining < bufferSize ? *remaining : bufferSize);
  const int rc = input->ReadExact(buffer, n);
  if (rc != FILE_OK) return rc;
  *remaining -= n;
  zs->next_in = buffer;
  zs->avail_in = static_cast<uInt>(n);
  return FILE_OK;
}

int WriteProduced(COutputFile* output, const uint8_t* buffer, int bufferSize, const z_stream& zs) {
  const int produced = bufferSize - static_cast<int>(zs.avail_out);
  return produced > 0 ? output->Write(buffer, produced) : FILE_OK;
}

int RunDeflate(COutputFile* output, CInputFile* input, int64_t remaining, z_stream* zs, Buffers& buffers) {
  for (;;) {
    if (zs->avail_in == 0) {
      if (remaining == 0) break;
      const int rc = Refill(input, zs, buffers.in, kDeflateIn, &remaining);
      if (rc != FILE_OK) return rc;
    }
    zs->next_out = buffers.out;
    zs->avail_out = kDeflateOut;
    const int r = deflate(zs, Z_NO_FLUSH);
    if (r != Z_OK) return CodecError(r);
    const int rc = WriteProduced(output, buffers.out, kDeflateOut, *zs);
    if (rc != FILE_OK) return rc;
  }
  for (;;) {
    zs->next_out = buffers.out;
    zs->avail_out = kDeflateOut;
    const int r = deflate(zs, Z_FINISH);
    if (r != Z_OK && r != Z_STREAM_END) return CodecError(r);
    const int rc = WriteProduced(output, buffers.out, kDeflateOut, *zs);
    if (rc != FILE_OK) return rc;
    if (r == Z_STREAM_END) return FILE_OK;
    if (zs->avail_out == kDeflateOut) return ERR_BAD_DATA;  // no progress and no end
  }
}

// Where inflated bytes go: the codec writes straight into the space that Space
// offers, and Produced takes the bytes it put there. The stream sink offers one
// fixed buffer and hands every piece to the stream's Write.
class StreamSink {
 public:
  StreamSink(COutputFile* output, uint8_t* buffer) : output_(output), buffer_(buffer) {}
  uint8_t* Space(int* size) {
    *size = kInflateOut;
    return buffer_;
  }
  int Produced(int n) { return n > 0 ? output_->Write(buffer_, n) : FILE_OK; }

 private:
  COutputFile* output_;
  uint8_t* buffer_;
};

template <typename Sink>
int RunInflate(Sink& sink, CInputFile* input, int64_t remaining, z_stream* zs, uint8_t* inBuffer, int inSize) {
  int room = 0;
  for (;;) {
    if (zs->avail_in == 0) {
      if (remaining == 0) break;
      const int rc = Refill(input, zs, inBuffer, inSize, &remaining);
      if (rc != FILE_OK) return rc;
    }
    zs->next_out = sink.Space(&room);
    zs->avail_out = static_cast<uInt>(room);
    const int r = inflate(zs, Z_NO_FLUSH);
    if (r != Z_OK && r != Z_STREAM_END) return CodecError(r);
    const int rc = sink.Produced(room - static_cast<int>(zs->avail_out));
    if (rc != FILE_OK) return rc;
    if (r == Z_STREAM_END) break;
  }
  // The stream end was seen or the compressed bytes are used up: drain what the
  // codec still holds. Without a stream end the data is short, hence bad.
  for (;;) {
    zs->next_out = sink.Space(&room);
    zs->avail_out = static_cast<uInt>(room);
    const int r = inflate(zs, Z_FINISH);
    const bool progressed = static_cast<int>(zs->avail_out) != room;
    const int rc = sink.Produced(room - static_cast<int>(zs->avail_out));
    if (rc != FILE_OK) return rc;
    if (r == Z_STREAM_END) return FILE_OK;
    // With Z_FINISH zlib reports a buffer error whenever the output buffer fills
    // before the end; that is progress, not failure.
    if ((r == Z_OK || r == Z_BUF_ERROR) && progressed) continue;
    return CodecError(r == Z_BUF_ERROR || r == Z_OK ? Z_DATA_ERROR : r);
  }
}

// ---- Inflating into a file with the writes on a second thread ----
// Putting the inflated bytes into the file (the system copies each one into its
// file cache) costs about as much as inflating them. For a large stream the
// calling thread inflates into large blocks while a writer thread writes the
// blocks filled before, in order; the file receives the same bytes as from the
// plain path, and the result is the first failure in stream order (a write
// failure concerns bytes inflated before any later inflate failure). After a
// write failure nothing more is written and the inflate stops at its next block.
class OverlappedFileSink {
 public:
  static constexpr int kBlocks = 4;

  OverlappedFileSink() = default;
  OverlappedFileSink(const OverlappedFileSink&) = delete;
  OverlappedFileSink& operator=(const OverlappedFileSink&) = delete;
  ~OverlappedFileSink() {
    Stop();
    for (uint8_t*& block : blocks_)
      if (block) MemFree(reinterpret_cast<void**>(&block));
  }

  // False when the blocks or the thread cannot be had: the caller then takes the
  // plain path, nothing having been read or written.
  bool Start(HANDLE file) {
    file_ = file;
    for (uint8_t*& block : blocks_)
      if (!MemAlloc(static_cast<size_t>(velm::kOverlappedInflateBlock), reinterpret_cast<void**>(&block))) return false;
    thread_ = CreateThread(nullptr, 0, WriterMain, this, 0, nullptr);
    return thread_ != nullptr;
  }

  uint8_t* Space(int* size) {
    *size = velm::kOverlappedInflateBlock - fill_;
    return blocks_[current_] + fill_;
  }

  int Produced(int n) {
    fill_ += n;
    if (fill_ == velm::kOverlappedInflateBlock) Hand(fill_);
    return error_.load(std::memory_order_acquire);
  }

  // Hands over the last, partly filled block and waits for the writer; the
  // first write failure or FILE_OK.
  int Finish() {
    if (fill_ > 0) Hand(fill_);
    Stop();
    return error_.load(std::memory_order_acquire);
  }

 private:
  // Queues the current block with `n` bytes (-1: the writer ends) and waits for
  // a free one.
  void Hand(int n) {
    AcquireSRWLockExclusive(&lock_);
    sizes_[current_] = n;
    ++queued_;
    ReleaseSRWLockExclusive(&lock_);
    WakeConditionVariable(&blockQueued_);
    current_ = (current_ + 1) % kBlocks;
    fill_ = 0;
    if (n < 0) return;
    AcquireSRWLockExclusive(&lock_);
    while (free_ == 0) SleepConditionVariableSRW(&blockFreed_, &lock_, INFINITE, 0);
    --free_;
    ReleaseSRWLockExclusive(&lock_);
  }

  void Stop() {
    if (!thread_) return;
    Hand(-1);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }

  static DWORD WINAPI WriterMain(void* self) {
    auto* sink = static_cast<OverlappedFileSink*>(self);
    for (int at = 0;; at = (at + 1) % kBlocks) {
      AcquireSRWLockExclusive(&sink->lock_);
      while (sink->queued_ == 0) SleepConditionVariableSRW(&sink->blockQueued_, &sink->lock_, INFINITE, 0);
      --sink->queued_;
      const int n = sink->sizes_[at];
      ReleaseSRWLockExclusive(&sink->lock_);
      if (n < 0) return 0;
      if (sink->error_.load(std::memory_order_relaxed) == FILE_OK) {
        const int rc = WriteFileHandle(sink->file_, sink->blocks_[at], n);
        if (rc != FILE_OK) sink->error_.store(rc, std::memory_order_release);
      }
      AcquireSRWLockExclusive(&sink->lock_);
      ++sink->free_;
      ReleaseSRWLockExclusive(&sink->lock_);
      WakeConditionVariable(&sink->blockFreed_);
    }
  }

  HANDLE file_ = nullptr;
  HANDLE thread_ = nullptr;
  // The hand-over of blocks: a slim lock and two condition variables, which
  // wait without a kernel object (a semaphore costs a call into the system on
  // every block, also when nobody has to wait).
  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE blockQueued_ = CONDITION_VARIABLE_INIT;
  CONDITION_VARIABLE blockFreed_ = CONDITION_VARIABLE_INIT;
  int free_ = kBlocks - 1;  // blocks the inflate may fill, besides its current one
  int queued_ = 0;          // blocks waiting for the writer (the last one may be the end mark)
  uint8_t* blocks_[kBlocks] = {};
  int sizes_[kBlocks] = {};
  int current_ = 0;
  int fill_ = 0;
  std::atomic<int> error_{FILE_OK};
};

// The overlapped form of InflateStream for InflateFileToFile; false (with
// nothing read or written) when it cannot be set up.
bool InflateOverlapped(HANDLE output, CInputFile* input, int64_t remaining, int* result) {
  uint8_t* in = nullptr;
  if (!MemAlloc(static_cast<size_t>(velm::kOverlappedInflateBlock), reinterpret_cast<void**>(&in))) return false;
  OverlappedFileSink sink;
  z_stream zs;
  PrepareRecord(&zs);
  const bool started = sink.Start(output) && inflateInit_(&zs, kZlibVersion, kZlibRecordSize) == Z_OK;
  if (started) {
    const int rc = RunInflate(sink, input, remaining, &zs, in, velm::kOverlappedInflateBlock);
    inflateEnd(&zs);
    const int written = sink.Finish();
    *result = written != FILE_OK ? written : rc;
  }
  MemFree(reinterpret_cast<void**>(&in));
  return started;
}

// Writes out a file wrapper's buffer; the operation's own error comes first.
int FinishOutput(COutputBufFile& output, int rc) {
  const int flushed = output.Flush();
  return rc != FILE_OK ? rc : flushed;
}

// LZ4 compresses into a block of its worst-case size before the result goes to
// the output stream. That block is kept for the next call: a fresh large block
// costs a page fault on every page written, which for fast LZ4 is a large part
// of the work. One block is kept for the whole process (a call that finds it in
// use by another thread allocates its own); blocks above kKeptScratchLimit are
// not kept.
constexpr size_t kKeptScratchLimit = 8u << 20;
std::atomic<void*> g_lz4Scratch{nullptr};

void* TakeScratch(size_t size) {
  void* block = g_lz4Scratch.exchange(nullptr);
  if (block && MemSize(block) >= size) return block;
  if (block) MemFree(&block);
  return MemAlloc(size, &block) ? block : nullptr;
}

void ReturnScratch(void* block) {
  if (MemSize(block) <= kKeptScratchLimit) block = g_lz4Scratch.exchange(block);
  if (block) MemFree(&block);
}

}  // namespace

namespace velm {
void ReleaseCompressionScratch() {
  void* block = g_lz4Scratch.exchange(nullptr);
  if (block) MemFree(&block);
}
}  // namespace velm

extern "C" int DeflateStream(COutputFile* output, CInputFile* input, int length, int level) {
  if (!input) return ERR_READ;
  if (!output) return ERR_WRITE;
  if (level != -1) level = level < 0 ? 0 : (level > 9 ? 9 : level);
  int64_t remaining;
  if (!ResolveLength(input, length, &remaining)) return ERR_READ;
  Buffers buffers;
  if (!buffers.Allocate(kDeflateIn, kDeflateOut)) return ERR_NO_MEMORY;
  z_stream zs;
  PrepareRecord(&zs);
  const int r = deflateInit_(&zs, level, kZlibVersion, kZlibRecordSize);
  if (r != Z_OK) return CodecError(r);
  const int rc = RunDeflate(output, input, remaining, &zs, buffers);
  deflateEnd(&zs);
  return rc;
}

extern "C" int InflateStream(COutputFile* output, CInputFile* input, int length) {
  if (!input) return ERR_READ;
  if (!output) return ERR_WRITE;
  int64_t remaining;
  if (!ResolveLength(input, length, &remaining)) return ERR_BAD_DATA;
  Buffers buffers;
  if (!buffers.Allocate(kInflateIn, kInflateOut)) return ERR_NO_MEMORY;
  z_stream zs;
  PrepareRecord(&zs);
  const int r = inflateInit_(&zs, kZlibVersion, kZlibRecordSize);
  if (r != Z_OK) return CodecError(r);
  StreamSink sink(output, buffers.out);
  const int rc = RunInflate(sink, input, remaining, &zs, buffers.in, kInflateIn);
  inflateEnd(&zs);
  return rc;
}

extern "C" int DeflateMemoryToFile(HANDLE output, const void* data, int size, int level) {
  CInputMemFile in;
  int rc = in.Open(data, size);
  if (rc != FILE_OK) return rc;
  COutputBufFile out;
  rc = out.Attach(output, kFileOutputBuffer);
  if (rc != FILE_OK) return rc;
  return FinishOutput(out, DeflateStream(&out, &in, size, level));
}

extern "C" int DeflateFileToFile(HANDLE output, HANDLE input, int length, int level) {
  if (!velm::io::Valid(input)) return ERR_READ;
  CInputBufFile in;
  int rc = in.Attach(input);
  if (rc != FILE_OK) return rc;
  COutputBufFile out;
  rc = out.Attach(output, kFileOutputBuffer);
  if (rc == FILE_OK) rc = FinishOutput(out, DeflateStream(&out, &in, length, level));
  in.Detach();
  return rc;
}

extern "C" int InflateMemoryToFile(HANDLE output, const void* data, int size) {
  CInputMemFile in;
  int rc = in.Open(data, size);
  if (rc != FILE_OK) return ERR_BAD_DATA;
  COutputBufFile out;
  rc = out.Attach(output, kFileOutputBuffer);
  if (rc != FILE_OK) return rc;
  return FinishOutput(out, InflateStream(&out, &in, size));
}

namespace velm {

int InflateFileToBlock(void* destination, HANDLE input, int length, int capacity) {
  if (!velm::io::Valid(input)) return ERR_READ;
  CInputBufFile in;
  int rc = in.Attach(input);
  if (rc != FILE_OK) return rc;
  COutputMemFile out;
  out.Open(destination, capacity);
  rc = InflateStream(&out, &in, length);
  in.Detach();
  return rc;
}

}  // namespace velm

extern "C" int InflateFileToMemory(void* destination, HANDLE input, int length) {
  // The caller names no size: a block of the library's allocator is bounded by
  // its own size, any other by the library's fixed limit.
  size_t known = 0;
  const size_t limit = static_cast<size_t>(velm::kInflateToMemoryLimit);
  const int capacity = velm::KnownBlockSize(destination, &known) && known < limit ? static_cast<int>(known)
                                                                                   : velm::kInflateToMemoryLimit;
  return velm::InflateFileToBlock(destination, input, length, capacity);
}

extern "C" int InflateFileToFile(HANDLE output, HANDLE input, int length) {
  if (!velm::io::Valid(input)) return ERR_READ;
  CInputBufFile in;
  int rc = in.Attach(input);
  if (rc != FILE_OK) return rc;
  int64_t remaining = 0;
  if (velm::io::Valid(output) && ResolveLength(&in, length, &remaining) &&
      remaining >= velm::kOverlappedInflateMinimum && InflateOverlapped(output, &in, remaining, &rc)) {
    in.Detach();
    return rc;
  }
  COutputBufFile out;
  rc = out.Attach(output, kFileOutputBuffer);
  if (rc == FILE_OK) rc = FinishOutput(out, InflateStream(&out, &in, length));
  in.Detach();
  return rc;
}

extern "C" int InflateBuffer(void* destination, const void* source, int capacity, int size) {
  if (capacity < 0 || size < 0 || (!source && size > 0) || (!destination && capacity > 0)) return ERR_BAD_DATA;
  // zlib refuses a null output pointer even when there is no room to write.
  Bytef none = 0;
  z_stream zs;
  PrepareRecord(&zs);
  zs.next_in = static_cast<Bytef*>(const_cast<void*>(source));
  zs.avail_in = static_cast<uInt>(size);
  int r = inflateInit_(&zs, kZlibVersion, kZlibRecordSize);
  if (r != Z_OK) return CodecError(r);
  zs.next_out = destination ? static_cast<Bytef*>(destination) : &none;
  zs.avail_out = static_cast<uInt>(capacity);
  // Each call either progresses or reports an error, so this ends.
  do {
    r = inflate(&zs, Z_NO_FLUSH);
  } while (r == Z_OK);
  inflateEnd(&zs);
  if (r == Z_STREAM_END) return FILE_OK;
  return CodecError(r);
}

extern "C" int CompressLZ4(COutputFile* output, const void* source, int size, int level) {
  if (!output) return ERR_WRITE;
  if (size < 0 || (!source && size > 0)) return ERR_BAD_DATA;
  const int64_t mapped64 = level == -1 ? 9 : level == 1 ? 3 : level == 9 ? 10 : static_cast<int64_t>(level) + 3;
  const int mapped = mapped64 > INT_MAX ? INT_MAX : static_cast<int>(mapped64);
  const int bound = LZ4_compressBound(size);
  if (bound <= 0) return ERR_BAD_DATA;
  char* packed = static_cast<char*>(TakeScratch(static_cast<size_t>(bound)));
  if (!packed) return ERR_NO_MEMORY;
  static const char empty = 0;
  const char* in = size > 0 ? static_cast<const char*>(source) : &empty;
  const int n = mapped == 3 ? LZ4_compress_default(in, packed, size, bound)
                            : LZ4_compress_HC(in, packed, size, bound, mapped);
  const int rc = n > 0 ? output->Write(packed, n) : ERR_BAD_DATA;
  ReturnScratch(packed);
  return rc;
}

extern "C" int DecompressLZ4(void* destination, const void* source, int destinationSize, int sourceSize) {
  if (destinationSize < 0 || sourceSize <= 0 || !source || (!destination && destinationSize > 0)) return ERR_BAD_DATA;
  char none = 0;
  char* out = destination ? static_cast<char*>(destination) : &none;
  const int n = LZ4_decompress_safe(static_cast<const char*>(source), out, sourceSize, destinationSize);
  // Anything but exactly the expected size means the block does not belong to
  // this destination.
  return n == destinationSize ? FILE_OK : ERR_BAD_DATA;
}
