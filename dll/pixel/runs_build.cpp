// The run-compressed transparent form: measuring, building and the check of a
// block read from outside.
#include "pixel/runs.h"

#include <cstring>

#include "pixel/pixel_internal.h"

namespace velm {
namespace pixel {

namespace {

// Count bytes of one run: one byte, plus a (255, 0) pair for every 255 pixels
// taken off while 256 or more remain.
inline uint64_t RunCountBytes(uint32_t n) { return n >= 256 ? 1 + 2 * uint64_t{(n - 1) / kRunMaxCount} : 1; }

// Writes the counts of one run at *out and advances it: 255, 0 while 256 or
// more pixels remain, then the remainder (0 to 255).
inline void WriteRun(uint8_t** out, uint32_t n) {
  uint8_t* p = *out;
  // The 0 is an empty run of the other kind, so what follows is again a count of this kind and the
  // pairs stay in step. A run of 510 becomes 255, 0, 255 and one of 511 becomes 255, 0, 255, 0, 1.
  // RunCountBytes predicts exactly these 3 and 5 bytes, and the two must change together.
  while (n >= 256) {
    p[0] = kRunMaxCount;
    p[1] = 0;
    p += 2;
    n -= kRunMaxCount;
  }
  *p++ = static_cast<uint8_t>(n);
  *out = p;
}

// Length of the run of pixels from x on that are (kTransparent) or are not
// equal to the key, up to w.
template <typename F, bool kTransparent>
inline int RunLength(const uint8_t* row, int x, int w, uint32_t key) {
  return RunEnd<F>(row, x, w, key, kTransparent) - x;
}

template <typename F>
void MeasureRunsT(uint32_t* header, const uint8_t* pixels, int w, int h, int rowStep, uint32_t transparentValue) {
  // Only the bits a pixel of this format holds are compared. BuildRunsT masks the same way,
  // otherwise its runs would differ from the ones measured here.
  const uint32_t key = transparentValue & F::kMask;
  uint64_t countBytes = 0, pixelCount = 0;
  const uint8_t* row = pixels;
  for (int y = 0; y < h; ++y, row += rowStep) {
    int x = 0;
    // Each pass takes at least one pixel: when skip is 0 the pixel at x is opaque, so copy is not.
    // A row of 3 transparent, 5 opaque and 2 transparent pixels gives the pairs (3, 5) and (2, 0),
    // which is 4 count bytes and 5 pixels.
    while (x < w) {
      const int skip = RunLength<F, true>(row, x, w, key);
      x += skip;
      const int copy = RunLength<F, false>(row, x, w, key);
      x += copy;
      countBytes += RunCountBytes(static_cast<uint32_t>(skip)) + RunCountBytes(static_cast<uint32_t>(copy));
      pixelCount += static_cast<uint32_t>(copy);
    }
  }
  const uint64_t table = uint64_t{kRunRowEntryBytes} * static_cast<uint32_t>(h);
  // Summed in 64 bits so that the limit test sees the true size. With 16-bit pixels the ten-pixel
  // row above, as a one-row image, gives 4 + 8 + 4 + 10 = 26 and the header {26, 8, 12}.
  const uint64_t total = kRunBlockHeaderBytes + table + countBytes + pixelCount * F::kBytes;
  if (total > 0xFFFFFFFFu) {
    // The total size word cannot hold it: no form for these pixels.
    header[0] = header[1] = header[2] = 0;
    return;
  }
  header[0] = static_cast<uint32_t>(total);
  header[1] = static_cast<uint32_t>(table);
  header[2] = static_cast<uint32_t>(table + countBytes);
}

template <typename F>
void BuildRunsT(uint8_t* block, const uint8_t* pixels, int w, int h, int rowStep, uint32_t transparentValue) {
  const uint32_t key = transparentValue & F::kMask;
  uint8_t* const base = block + kRunBlockHeaderBytes;
  uint32_t firstPixels;
  // Block offset 8 is both the third header word and the pixels offset in row 0's entry. The first
  // pass of the loop stores the same values over the second and third words, and the total size
  // word stays as the caller left it.
  std::memcpy(&firstPixels, block + 8, 4);
  uint8_t* entry = base;
  // Two cursors fill the block side by side, the counts from the end of the row table and the
  // pixels from firstPixels. The counts end exactly where the pixels begin only if the header was
  // measured from these same pixels and key.
  uint8_t* counts = base + static_cast<size_t>(kRunRowEntryBytes) * static_cast<uint32_t>(h);
  uint8_t* out = base + firstPixels;
  const uint8_t* row = pixels;
  for (int y = 0; y < h; ++y, row += rowStep, entry += kRunRowEntryBytes) {
    Store32(entry, static_cast<uint32_t>(counts - base));
    Store32(entry + 4, static_cast<uint32_t>(out - base));
    int x = 0;
    while (x < w) {
      const int skip = RunLength<F, true>(row, x, w, key);
      x += skip;
      WriteRun(&counts, static_cast<uint32_t>(skip));
      const int copy = RunLength<F, false>(row, x, w, key);
      const size_t bytes = static_cast<size_t>(copy) * F::kBytes;
      std::memcpy(out, row + static_cast<intptr_t>(x) * F::kBytes, bytes);
      out += bytes;
      x += copy;
      WriteRun(&counts, static_cast<uint32_t>(copy));
    }
  }
}

}  // namespace

void MeasureRuns8(uint32_t* header, const uint8_t* pixels, int w, int h, int rowStep, uint32_t transparentValue) {
  MeasureRunsT<Format8>(header, pixels, w, h, rowStep, transparentValue);
}
void MeasureRuns16(uint32_t* header, const uint8_t* pixels, int w, int h, int rowStep, uint32_t transparentValue) {
  MeasureRunsT<Format16>(header, pixels, w, h, rowStep, transparentValue);
}
void MeasureRuns24(uint32_t* header, const uint8_t* pixels, int w, int h, int rowStep, uint32_t transparentValue) {
  MeasureRunsT<Format24>(header, pixels, w, h, rowStep, transparentValue);
}
void MeasureRuns32(uint32_t* header, const uint8_t* pixels, int w, int h, int rowStep, uint32_t transparentValue) {
  MeasureRunsT<Format32>(header, pixels, w, h, rowStep, transparentValue);
}
void BuildRuns8(uint8_t* block, const uint8_t* pixels, int w, int h, int rowStep, uint32_t transparentValue) {
  BuildRunsT<Format8>(block, pixels, w, h, rowStep, transparentValue);
}
void BuildRuns16(uint8_t* block, const uint8_t* pixels, int w, int h, int rowStep, uint32_t transparentValue) {
  BuildRunsT<Format16>(block, pixels, w, h, rowStep, transparentValue);
}
void BuildRuns24(uint8_t* block, const uint8_t* pixels, int w, int h, int rowStep, uint32_t transparentValue) {
  BuildRunsT<Format24>(block, pixels, w, h, rowStep, transparentValue);
}
void BuildRuns32(uint8_t* block, const uint8_t* pixels, int w, int h, int rowStep, uint32_t transparentValue) {
  BuildRunsT<Format32>(block, pixels, w, h, rowStep, transparentValue);
}

uint32_t MeasureRunCompressed(const PixelDescriptor* d, uint32_t* header) {
  // Cleared first, so that an early return also leaves the "keep the plain pixels" header.
  header[0] = header[1] = header[2] = 0;
  if (!d->bits || d->width < 1 || d->height < 1 || !d->opRow || !d->opRow->rleSize) return 0;
  d->opRow->rleSize(header, d->bits, d->width, d->height, d->rowStep, d->transparentValue);
  return header[0];
}

// The header must already be in the block's first 12 bytes, and the block must have room for the
// measured total. Neither is tested here.
int BuildRunCompressed(const PixelDescriptor* d, uint8_t* block) {
  if (!block || !d->bits || d->width < 1 || d->height < 1 || !d->opRow || !d->opRow->rleBuild) return 0;
  d->opRow->rleBuild(block, d->bits, d->width, d->height, d->rowStep, d->transparentValue);
  return 1;
}

int ValidateRunCompressed(const uint8_t* block, size_t size, int width, int height, int depth) {
  const int row = DepthRow(depth);
  if (!block || width < 1 || height < 1 || row < 0) return ERR_BAD_DATA;
  const uint64_t bpp = static_cast<uint64_t>(StorageBits(row) / 8);
  const uint64_t table = uint64_t{kRunRowEntryBytes} * static_cast<uint32_t>(height);
  // The size word and the whole row table must be readable before anything is loaded from them.
  // Bytes beyond the total are allowed.
  if (size < kRunBlockHeaderBytes + table) return ERR_BAD_DATA;
  const uint64_t total = Load32(block);
  if (total > size || total < kRunBlockHeaderBytes + table) return ERR_BAD_DATA;

  // Offsets below are from block offset 4, as in the row table; the block's
  // bytes after it end at `end`.
  const uint8_t* base = block + kRunBlockHeaderBytes;
  const uint64_t end = total - kRunBlockHeaderBytes;
  const uint64_t pixelsStart = Load32(base + 4);
  if (Load32(base) != table || pixelsStart < table || pixelsStart > end) return ERR_BAD_DATA;

  // The positions where the next row must start, advanced by the walk itself. For the 26-byte
  // example end is 22, counts goes from 8 to 12 and pixels from 12 to 22.
  uint64_t counts = table, pixels = pixelsStart;
  for (int y = 0; y < height; ++y) {
    const uint8_t* entry = base + static_cast<size_t>(y) * kRunRowEntryBytes;
    if (Load32(entry) != counts || Load32(entry + 4) != pixels) return ERR_BAD_DATA;
    uint64_t x = 0;
    while (x < static_cast<uint64_t>(width)) {
      // This also ends the loop on a series of (0, 0) pairs, which advance counts but not x.
      if (counts + 2 > pixelsStart) return ERR_BAD_DATA;  // pairs run into the pixels
      const uint32_t skip = base[counts], copy = base[counts + 1];
      counts += 2;
      x += skip + copy;
      // The blits stop a row only once x reaches the width, so a pair passing it would make them
      // draw beyond the row.
      if (x > static_cast<uint64_t>(width)) return ERR_BAD_DATA;  // passes the row's end
      pixels += copy * bpp;
      if (pixels > end) return ERR_BAD_DATA;  // copied pixels missing
    }
  }
  return 0;
}

}  // namespace pixel
}  // namespace velm
