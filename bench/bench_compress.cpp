// Throughput of the compression entry points through the stream classes, against
// zlib and LZ4 called directly on the same data in the same run. The goal: the
// stream layer costs at most 10%, i.e. the ratios stay at 0.90 or above. For
// InflateStream the layer's cost is the line against zlib in the same 8 KB
// pieces; the line against one call shows what the pieces themselves cost.
//
// The two sides run in alternating pairs (velmbench::InterleavedRounds), so that
// both see the same machine; each MB/s is the median of a side's runs, the
// ratio the median of the pairs' ratios with the lowest and the highest.
// MB/s counts uncompressed bytes (1 MB = 2^20 bytes).
#include <windows.h>
#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "bench_timing.h"
#include "velm/compress.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Compressible data that is not trivial: words and numbers with random bytes
// between them (roughly 3:1 with deflate).
Bytes MakeData(size_t n) {
  static const char* const words[] = {"frame ", "sprite ", "window ", "stream ", "velm ", "0123", "\x10\x20\x30\x40"};
  std::mt19937 rng(42);
  Bytes out;
  out.reserve(n + 16);
  while (out.size() < n) {
    const char* word = words[rng() % 7];
    out.insert(out.end(), word, word + std::strlen(word));
    if (rng() % 3 == 0) out.push_back(static_cast<uint8_t>(rng()));
  }
  out.resize(n);
  return out;
}

using velmbench::Now;

// Seconds per run of each side over `pairs` pairs of runs. The direct side is
// the comparison's first, so that a pair's ratio, direct time over streams
// time, is the streams' throughput over the direct calls'.
struct Result {
  velmbench::Comparison c;
  double Streams() const { return c.b; }
  double Direct() const { return c.a; }
};
Result Measure(int pairs, const std::function<void()>& streams, const std::function<void()>& direct) {
  auto timed = [](const std::function<void()>& fn) {
    return [&fn] {
      const double t = Now();
      fn();
      return Now() - t;
    };
  };
  return Result{velmbench::InterleavedRounds(pairs, timed(direct), timed(streams))};
}

void Report(const char* what, size_t bytes, const Result& r) {
  const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
  std::printf("%-32s streams %9.1f MB/s   direct %9.1f MB/s   ratio %.3f (pairs %.3f-%.3f)\n", what,
              mb / r.Streams(), mb / r.Direct(), r.c.ratio, r.c.lowest, r.c.highest);
}

bool g_failed = false;
void Check(bool ok, const char* what) {
  if (!ok) {
    std::printf("FAILED: %s\n", what);
    g_failed = true;
  }
}

}  // namespace

int main() {
  const size_t total = 16u << 20;
  const Bytes data = MakeData(total);
  const int size = static_cast<int>(total);
  std::printf("data: %zu MB of mixed text and bytes\n", total >> 20);

  // ---- zlib deflate, level 6 --------------------------------------------------
  Bytes direct(compressBound(static_cast<uLong>(total)));
  uLongf directSize = 0;
  int streamSize = 0;
  Result deflateResult = Measure(
      3,
      [&] {
        CInputMemFile in;
        in.Open(data.data(), size);
        COutputMemFile out;
        out.Create(static_cast<int>(direct.size()));
        Check(DeflateStream(&out, &in, -1, 6) == FILE_OK, "DeflateStream");
        streamSize = out.GetSize();
      },
      [&] {
        z_stream zs{};
        deflateInit(&zs, 6);
        zs.next_in = const_cast<Bytef*>(data.data());
        zs.avail_in = static_cast<uInt>(total);
        zs.next_out = direct.data();
        zs.avail_out = static_cast<uInt>(direct.size());
        Check(deflate(&zs, Z_FINISH) == Z_STREAM_END, "deflate");
        directSize = zs.total_out;
        deflateEnd(&zs);
      });
  Check(static_cast<uLongf>(streamSize) == directSize, "same deflated size");
  Report("deflate level 6", total, deflateResult);
  const Bytes packed(direct.begin(), direct.begin() + static_cast<long>(directSize));

  // ---- zlib inflate -----------------------------------------------------------
  Bytes inflated(total);
  Result inflateResult = Measure(
      7,
      [&] {
        CInputMemFile in;
        in.Open(packed.data(), static_cast<int>(packed.size()));
        COutputMemFile out;
        out.Open(inflated.data(), size);
        Check(InflateStream(&out, &in, -1) == FILE_OK, "InflateStream");
      },
      [&] {
        z_stream zs{};
        inflateInit(&zs);
        zs.next_in = const_cast<Bytef*>(packed.data());
        zs.avail_in = static_cast<uInt>(packed.size());
        zs.next_out = inflated.data();
        zs.avail_out = static_cast<uInt>(total);
        Check(inflate(&zs, Z_FINISH) == Z_STREAM_END, "inflate");
        inflateEnd(&zs);
      });
  Report("inflate, direct in one call", total, inflateResult);
  // The streams inflate in 8 KB pieces, and zlib itself is slower that way than
  // in one call (its fast loop stops near the end of every output piece, and it
  // keeps a window copy). The stream layer's own cost is measured against zlib
  // driven directly in the same pieces, inflating straight into the destination.
  Result piecesResult = Measure(
      7,
      [&] {
        CInputMemFile in;
        in.Open(packed.data(), static_cast<int>(packed.size()));
        COutputMemFile out;
        out.Open(inflated.data(), size);
        Check(InflateStream(&out, &in, -1) == FILE_OK, "InflateStream");
      },
      [&] {
        z_stream zs{};
        inflateInit(&zs);
        size_t consumed = 0;
        int r = Z_OK;
        do {
          if (zs.avail_in == 0) {
            const size_t n = std::min<size_t>(8192, packed.size() - consumed);
            zs.next_in = const_cast<Bytef*>(packed.data()) + consumed;
            zs.avail_in = static_cast<uInt>(n);
            consumed += n;
          }
          zs.next_out = inflated.data() + zs.total_out;
          zs.avail_out = static_cast<uInt>(std::min<size_t>(8192, total - zs.total_out));
          r = inflate(&zs, Z_NO_FLUSH);
        } while (r == Z_OK);
        Check(r == Z_STREAM_END, "inflate in pieces");
        inflateEnd(&zs);
      });
  Report("inflate, direct in 8 KB pieces", total, piecesResult);
  Result bufferResult = Measure(
      7, [&] { Check(InflateBuffer(inflated.data(), packed.data(), size, static_cast<int>(packed.size())) == FILE_OK, "InflateBuffer"); },
      [&] {
        uLongf n = static_cast<uLongf>(total);
        Check(uncompress(inflated.data(), &n, packed.data(), static_cast<uLong>(packed.size())) == Z_OK, "uncompress");
      });
  Report("inflate (InflateBuffer)", total, bufferResult);

  // ---- LZ4 blocks, as the image bank uses them: one block per image of 1 MB ----
  const int block = 1 << 20;
  const int blocks = size / block;
  const int bound = LZ4_compressBound(block);
  std::vector<Bytes> lz4(static_cast<size_t>(blocks));
  Bytes scratch(static_cast<size_t>(bound));
  Result lz4Fast = Measure(
      7,
      [&] {
        for (int i = 0; i < blocks; ++i) {
          COutputMemFile out;
          out.Create(bound);
          Check(CompressLZ4(&out, data.data() + static_cast<size_t>(i) * block, block, 1) == FILE_OK, "CompressLZ4");
          lz4[static_cast<size_t>(i)].assign(out.GetBuffer(), out.GetBuffer() + out.GetSize());
        }
      },
      [&] {
        // The direct caller too needs a block for the result and keeps a copy.
        for (int i = 0; i < blocks; ++i) {
          char* out = static_cast<char*>(std::malloc(static_cast<size_t>(bound)));
          const int n = LZ4_compress_default(reinterpret_cast<const char*>(data.data()) + static_cast<size_t>(i) * block,
                                             out, block, bound);
          Check(n > 0, "LZ4_compress_default");
          scratch.assign(out, out + n);
          std::free(out);
        }
      });
  Report("LZ4 compress level 1 (fast)", total, lz4Fast);
  Result lz4Hc = Measure(
      3,
      [&] {
        for (int i = 0; i < blocks; ++i) {
          COutputMemFile out;
          out.Create(bound);
          Check(CompressLZ4(&out, data.data() + static_cast<size_t>(i) * block, block, -1) == FILE_OK, "CompressLZ4 HC");
          scratch.assign(out.GetBuffer(), out.GetBuffer() + out.GetSize());
        }
      },
      [&] {
        for (int i = 0; i < blocks; ++i) {
          char* out = static_cast<char*>(std::malloc(static_cast<size_t>(bound)));
          const int n = LZ4_compress_HC(reinterpret_cast<const char*>(data.data()) + static_cast<size_t>(i) * block, out,
                                        block, bound, 9);
          Check(n > 0, "LZ4_compress_HC");
          scratch.assign(out, out + n);
          std::free(out);
        }
      });
  Report("LZ4 compress level -1 (HC 9)", total, lz4Hc);
  Result lz4Dec = Measure(
      7,
      [&] {
        for (int i = 0; i < blocks; ++i) {
          const Bytes& b = lz4[static_cast<size_t>(i)];
          Check(DecompressLZ4(inflated.data() + static_cast<size_t>(i) * block, b.data(), block, static_cast<int>(b.size())) == FILE_OK,
                "DecompressLZ4");
        }
      },
      [&] {
        for (int i = 0; i < blocks; ++i) {
          const Bytes& b = lz4[static_cast<size_t>(i)];
          Check(LZ4_decompress_safe(reinterpret_cast<const char*>(b.data()),
                                    reinterpret_cast<char*>(inflated.data()) + static_cast<size_t>(i) * block,
                                    static_cast<int>(b.size()), block) == block,
                "LZ4_decompress_safe");
        }
      });
  Report("LZ4 decompress", total, lz4Dec);
  Check(inflated == data, "LZ4 round trip");

  std::printf("%s\n", g_failed ? "some operations FAILED" : "all operations succeeded");
  return g_failed ? 1 : 0;
}
