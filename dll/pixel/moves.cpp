// Direct routines of the pixel engine: the overlap-safe move, the vertical row
// swap, the whole-surface transparency tests, the opaque bounds, the 8-bit
// index remap and the nearest-pixel stretchers with their row routines.
#include <immintrin.h>

#include <cstring>
#include <new>

#include "core/kept_plan.h"
#include "pixel/pixel_internal.h"
#include "velm/memory.h"

namespace velm {
namespace pixel {

namespace {

uint32_t ReadPixel8(const uint8_t** pos) {
  const uint32_t v = **pos;
  *pos += 1;
  return v;
}
uint32_t ReadPixel16(const uint8_t** pos) {
  const uint32_t v = Load16(*pos);
  *pos += 2;
  return v;
}
uint32_t ReadPixel24(const uint8_t** pos) {
  const uint32_t v = Load24(*pos);
  *pos += 3;
  return v;
}
uint32_t ReadPixel32(const uint8_t** pos) {
  const uint32_t v = Load32(*pos);
  *pos += 4;
  return v;
}

template <int kBytes>
inline void CopyPixel(uint8_t* d, const uint8_t* s) {
  std::memcpy(d, s, kBytes);
}

// Row stretch: enlarging writes (acc >> 16) copies of each source pixel;
// reducing writes the first pixel of each group of source pixels that fills
// one destination pixel. One more pixel is written when the row comes short.
// `put(i)` writes the next destination pixel from source pixel i.
template <typename Put>
inline void WalkRowStretch(int dw, int sw, uint32_t hStep, Put put) {
  int written = 0;
  uint32_t acc = hStep;
  int i = 0;
  if (hStep >= 65536) {
    for (; i < sw && written < dw; ++i) {
      int copies = static_cast<int>(acc >> 16);
      if (copies > dw - written) copies = dw - written;
      for (int c = 0; c < copies; ++c) put(i);
      written += copies;
      acc = (acc & 0xFFFF) + hStep;
    }
    if (written < dw) put(i - 1);
    return;
  }
  int group = 0;
  for (; i < sw && written < dw; ++i) {
    if (acc >= 65536) {
      put(group);
      ++written;
      group = i + 1;
      acc &= 0xFFFF;
    }
    acc += hStep;
  }
  // The first pixel of the unfinished group; when the last source pixel closed
  // a group there is none, and the row's last pixel is taken instead of reading
  // past the row.
  if (written < dw) put(group < i ? group : i - 1);
}

template <int kBytes>
void StretchRowT(const uint8_t* src, uint8_t* dst, int dw, int sw, uint32_t hStep) {
  WalkRowStretch(dw, sw, hStep, [&](int i) {
    CopyPixel<kBytes>(dst, src + static_cast<intptr_t>(i) * kBytes);
    dst += kBytes;
  });
}

// The same, writing only columns inside [clipLeft, clipRight) and stopping at
// clipRight; x is the destination column of the next pixel.
template <int kBytes>
void StretchRowClippedT(const uint8_t* src, uint8_t* dst, int dw, int sw, uint32_t hStep, int dx, int clipLeft,
                        int clipRight) {
  int x = dx;
  const int end = dx + dw < clipRight ? dx + dw : clipRight;
  auto put = [&](const uint8_t* pixel) {
    if (x >= clipLeft) CopyPixel<kBytes>(dst, pixel);
    dst += kBytes;
    ++x;
  };
  uint32_t acc = hStep;
  if (hStep >= 65536) {
    for (int i = 0; i < sw && x < end; ++i, src += kBytes) {
      for (uint32_t c = acc >> 16; c > 0 && x < end; --c) put(src);
      acc = (acc & 0xFFFF) + hStep;
    }
    if (x < end) put(src - kBytes);
    return;
  }
  const uint8_t* group = src;
  for (int i = 0; i < sw && x < end; ++i, src += kBytes) {
    if (acc >= 65536) {
      put(group);
      group = src + kBytes;
      acc &= 0xFFFF;
    }
    acc += hStep;
  }
  if (x < end) put(group < src ? group : src - kBytes);
}

}  // namespace

const ReadPixelFn ReadPixelTable[PXD_COUNT] = {ReadPixel8, ReadPixel16, ReadPixel16, ReadPixel24, ReadPixel32};
const StretchRowFn StretchRowTable[PXD_COUNT] = {StretchRowT<1>, StretchRowT<2>, StretchRowT<2>, StretchRowT<3>,
                                                 StretchRowT<4>};
const StretchRowClippedFn StretchRowClippedTable[PXD_COUNT] = {StretchRowClippedT<1>, StretchRowClippedT<2>,
                                                               StretchRowClippedT<2>, StretchRowClippedT<3>,
                                                               StretchRowClippedT<4>};

namespace {

// Moves n bytes (16 or more) from src to dst, which may overlap: from the
// front when dst lies before src, else from the back, 64 bytes a step, every
// step's loads made before its stores. The 16 bytes at the far end are read
// before anything is written and stored last, so that a move by fewer than 16
// bytes cannot read what it wrote.
void MoveRow(uint8_t* dst, const uint8_t* src, size_t n) {
  auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  auto store = [](uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
  if (dst <= src) {
    const __m128i end = load(src + n - 16);
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
      const __m128i a = load(src + i), b = load(src + i + 16), c = load(src + i + 32), e = load(src + i + 48);
      store(dst + i, a);
      store(dst + i + 16, b);
      store(dst + i + 32, c);
      store(dst + i + 48, e);
    }
    for (; i + 16 <= n; i += 16) store(dst + i, load(src + i));
    store(dst + n - 16, end);
    return;
  }
  const __m128i start = load(src);
  size_t i = n;
  for (; i >= 64; i -= 64) {
    const __m128i a = load(src + i - 16), b = load(src + i - 32), c = load(src + i - 48), e = load(src + i - 64);
    store(dst + i - 16, a);
    store(dst + i - 32, b);
    store(dst + i - 48, c);
    store(dst + i - 64, e);
  }
  for (; i >= 16; i -= 16) store(dst + i - 16, load(src + i - 16));
  store(dst, start);
}

}  // namespace

void MoveRectOverlapped(PixelDescriptor* d, int dx, int dy, int sx, int sy, int w, int h) {
  const int bpp = d->bytesPerPixel;
  const int n = w * bpp;
  const intptr_t step = d->rowStep;
  // Stated in rows and columns, so it holds for bottom-up buffers too.
  const bool backward = sy < dy || (sy == dy && sx < dx);
  if (n >= 16) {
    // Row by row, the rows taken in the order that reads each before it is
    // overwritten.
    const uint8_t* src = PixelAddress(d, sx, backward ? sy + h - 1 : sy, bpp);
    uint8_t* dst = PixelAddress(d, dx, backward ? dy + h - 1 : dy, bpp);
    const intptr_t advance = backward ? -step : step;
    for (int j = 0; j < h; ++j, src += advance, dst += advance) MoveRow(dst, src, static_cast<size_t>(n));
    return;
  }
  if (!backward) {
    CopyRows(PixelAddress(d, sx, sy, bpp), PixelAddress(d, dx, dy, bpp), n, h, step - n, step - n, kRowsForward);
    return;
  }
  CopyRows(PixelAddress(d, sx + w, sy + h - 1, bpp), PixelAddress(d, dx + w, dy + h - 1, bpp), n, h, -step + n,
           -step + n, kRowsBackward);
}

namespace {

// Exchanges n bytes of `pairs` pairs of rows that do not overlap (the top row
// moving down by step, the bottom row up by step), every byte read once and
// written once, by the widest vectors the processor offers.
using SwapRowsFn = void (*)(uint8_t* top, uint8_t* bottom, intptr_t step, int pairs, int n);

inline void SwapBytes128(uint8_t* a, uint8_t* b, int n) {
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i + 16));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i), b0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i + 16), b1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), a0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i + 16), a1);
  }
  for (; i + 16 <= n; i += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i), vb);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), va);
  }
  for (; i < n; ++i) {
    const uint8_t t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}

void SwapRows128(uint8_t* top, uint8_t* bottom, intptr_t step, int pairs, int n) {
  for (int j = 0; j < pairs; ++j, top += step, bottom -= step) SwapBytes128(top, bottom, n);
}

// n (a multiple of 64) bytes, 64 a step. Kept apart from the row loop: the
// 128-bit code after it must not run with dirty upper vector state.
__attribute__((target("avx2"), noinline)) void SwapWhole256(uint8_t* a, uint8_t* b, int n) {
  for (int i = 0; i < n; i += 64) {
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i + 32));
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + i), b0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + i + 32), b1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + i), a0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + i + 32), a1);
  }
}

// 64 bytes a step, then the 128-bit exchange for the rest of the row.
void SwapRows256(uint8_t* top, uint8_t* bottom, intptr_t step, int pairs, int n) {
  const int whole = n & ~63;
  for (int j = 0; j < pairs; ++j, top += step, bottom -= step) {
    SwapWhole256(top, bottom, whole);
    SwapBytes128(top + whole, bottom + whole, n - whole);
  }
}

// The last bytes of each row through load and store masks: nothing past
// either row is touched.
VELM_TARGET_512 void SwapRows512(uint8_t* top, uint8_t* bottom, intptr_t step,
                                                              int pairs, int n) {
  const int whole = n & ~127;
  const int rest = n - whole;
  const __mmask64 first = rest >= 64 ? ~uint64_t{0} : (uint64_t{1} << rest) - 1;
  const __mmask64 second = rest <= 64 ? 0 : (uint64_t{1} << (rest - 64)) - 1;
  for (int j = 0; j < pairs; ++j, top += step, bottom -= step) {
    uint8_t* a = top;
    uint8_t* b = bottom;
    for (int i = 0; i < whole; i += 128) {
      const __m512i a0 = _mm512_loadu_si512(a + i), a1 = _mm512_loadu_si512(a + i + 64);
      const __m512i b0 = _mm512_loadu_si512(b + i), b1 = _mm512_loadu_si512(b + i + 64);
      _mm512_storeu_si512(a + i, b0);
      _mm512_storeu_si512(a + i + 64, b1);
      _mm512_storeu_si512(b + i, a0);
      _mm512_storeu_si512(b + i + 64, a1);
    }
    if (rest) {
      a += whole;
      b += whole;
      const __m512i a0 = _mm512_maskz_loadu_epi8(first, a), a1 = _mm512_maskz_loadu_epi8(second, a + 64);
      const __m512i b0 = _mm512_maskz_loadu_epi8(first, b), b1 = _mm512_maskz_loadu_epi8(second, b + 64);
      _mm512_mask_storeu_epi8(a, first, b0);
      _mm512_mask_storeu_epi8(a + 64, second, b1);
      _mm512_mask_storeu_epi8(b, first, a0);
      _mm512_mask_storeu_epi8(b + 64, second, a1);
    }
  }
}

}  // namespace

void SwapRowsVertical(PixelDescriptor* d, int x, int y, int step, int w, int h, int rowBytes) {
  if (h < 2) return;
  const intptr_t xOffset = static_cast<intptr_t>(x) * d->bytesPerPixel;
  uint8_t* top = d->bits + static_cast<intptr_t>(y) * step + xOffset;
  uint8_t* bottom = d->bits + static_cast<intptr_t>(y + h - 1) * step + xOffset;
  const SwapRowsFn swap = Vectors512() ? SwapRows512 : WideVectors() ? SwapRows256 : SwapRows128;
  swap(top, bottom, step, h / 2, rowBytes);
}

namespace {
// Row length in bytes of the transparency tests: 15-bit pixels count 2.
inline int RowBytes(const PixelDescriptor* d) { return ((d->depth + 1) / 8) * d->width; }
}  // namespace

int IsAllTransparent(const PixelDescriptor* d) {
  const int n = RowBytes(d);
  const uint8_t* row = d->bits;
  const uint32_t value = d->transparentValue;
  if (value == 0) {
    for (int j = 0; j < d->height; ++j, row += d->rowStep) {
      int i = 0;
      for (; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, row + i, 8);
        if (v) return 0;
      }
      for (; i < n; ++i)
        if (row[i]) return 0;
    }
    return 1;
  }
  if (d->depthRow == PXD_32) {
    for (int j = 0; j < d->height; ++j, row += d->rowStep)
      for (int i = 0; i + 4 <= n; i += 4)
        if (Load32(row + i) != value) return 0;
    return 1;
  }
  const ReadPixelFn read = ReadPixelTable[d->depthRow];
  for (int j = 0; j < d->height; ++j, row += d->rowStep) {
    const uint8_t* p = row;
    for (int i = 0; i < d->width; ++i)
      if (read(&p) != value) return 0;
  }
  return 1;
}

int HasNoTransparentPixel(const PixelDescriptor* d) {
  const uint8_t* row = d->bits;
  const uint32_t value = d->transparentValue;
  const ReadPixelFn read = ReadPixelTable[d->depthRow];
  for (int j = 0; j < d->height; ++j, row += d->rowStep) {
    const uint8_t* p = row;
    for (int i = 0; i < d->width; ++i)
      if (read(&p) == value) return 0;
  }
  return 1;
}

int FindOpaqueBounds(const PixelDescriptor* d, PixelRect* out) {
  if (d->width <= 0 || d->height <= 0) return 0;
  int minX = d->width - 1, maxX = 0, minY = d->height - 1, maxY = 0;
  bool found = false;
  const ReadPixelFn read = ReadPixelTable[d->depthRow];
  const uint32_t value = d->transparentValue;
  const uint8_t* row = d->bits;
  for (int y = 0; y < d->height; ++y, row += d->rowStep) {
    const uint8_t* p = row;
    for (int x = 0; x < d->width; ++x) {
      if (read(&p) == value) continue;
      found = true;
      if (x < minX) minX = x;
      if (x > maxX) maxX = x;
      if (y < minY) minY = y;
      if (y > maxY) maxY = y;
    }
  }
  // A surface without a single opaque pixel has no bounds.
  if (!found) return 0;
  out->left = minX;
  out->top = minY;
  out->right = maxX + 1;
  out->bottom = maxY + 1;
  return 1;
}

void RemapIndexes8(PixelDescriptor* d, int step, int w, int h, const uint8_t* table) {
  if (!table) return;
  uint8_t* row = d->bits;
  for (int j = 0; j < h; ++j, row += step)
    for (int i = 0; i < w; ++i) row[i] = table[row[i]];
}

namespace {

// The destination rows of a stretch: each either the stretch of a source row or
// a copy of the previous destination row. `emit(j, sourceRow, repeat)` makes
// destination row j (0-based).
template <typename Emit>
void WalkStretchRows(int dh, int sh, uint32_t vStep, Emit emit) {
  uint32_t acc = vStep;
  int produced = 0;
  int lastSource = sh - 1;  // source row of the last row produced
  for (int sourceRow = 0; sourceRow < sh && produced < dh; ++sourceRow) {
    if (acc >= 65536) {
      emit(produced++, sourceRow, false);
      lastSource = sourceRow;
      acc -= 65536;
      while (acc >= 65536 && produced < dh) {
        emit(produced++, sourceRow, true);
        acc -= 65536;
      }
    }
    acc += vStep;
  }
  // Source rows used up: one more row, a copy of the last one produced (or
  // the last source row when none was).
  if (produced < dh) emit(produced, lastSource, produced > 0);
}

}  // namespace

namespace {

// The source column (0-based) of each of dw destination pixels of a row
// stretch: the pixels the row routines pick.
void StretchColumnTable(int dw, int sw, uint32_t hStep, uint32_t* columns) {
  WalkRowStretch(dw, sw, hStep, [&](int i) { *columns++ = static_cast<uint32_t>(i); });
}

// n pixels picked from a source row through the column table.
template <int kBytes>
void PickRow(const uint8_t* row, const uint32_t* columns, int n, uint8_t* out) {
  for (int i = 0; i < n; ++i) CopyPixel<kBytes>(out + static_cast<intptr_t>(i) * kBytes, row + columns[i] * kBytes);
}
template <>
void PickRow<4>(const uint8_t* row, const uint32_t* columns, int n, uint8_t* out) {
  const uint32_t* s = reinterpret_cast<const uint32_t*>(row);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const uint32_t a = s[columns[i]], b = s[columns[i + 1]], c = s[columns[i + 2]], d = s[columns[i + 3]];
    Store32(out + 4 * i, a);
    Store32(out + 4 * i + 4, b);
    Store32(out + 4 * i + 8, c);
    Store32(out + 4 * i + 12, d);
  }
  for (; i < n; ++i) Store32(out + 4 * i, s[columns[i]]);
}

typedef void (*PickRowFn)(const uint8_t* row, const uint32_t* columns, int n, uint8_t* out);
inline PickRowFn PickRowFor(int bpp) {
  return bpp == 1 ? PickRow<1> : bpp == 2 ? PickRow<2> : bpp == 3 ? PickRow<3> : PickRow<4>;
}

// The column table of one stretch call, in work memory of its own.
// Small tables (sprites) stay on the stack.
struct ColumnTable {
  uint32_t* columns = nullptr;
  bool Make(int dw, int sw, uint32_t hStep) {
    const size_t size = static_cast<size_t>(dw);
    if (size <= kLocal)
      columns = local_;
    else if (!MemAllocT(size, &heap_))
      return false;
    else
      columns = heap_;
    StretchColumnTable(dw, sw, hStep, columns);
    return true;
  }
  ~ColumnTable() { MemFreeT(&heap_); }

 private:
  static constexpr size_t kLocal = 1024;
  uint32_t* heap_ = nullptr;
  uint32_t local_[kLocal];
};

// A row pick made of byte shuffles: the picked row in blocks of 16 bytes
// (16 / bytes-per-pixel whole pixels; five 24-bit pixels and a byte that the
// next block writes again), each block gathered from a 32-byte window of the
// source row by two shuffles. Made once per call from the column table where
// 256-bit vectors may be used; a block whose pixels lie farther apart than the
// window is picked pixel by pixel.
struct ShuffleBlock {
  int32_t start;        // window's first byte in the source row; -1: by pixels
  uint8_t control[16];  // window byte of each destination byte (bit 4: upper half); 0x80: none
};

struct ShufflePlan {
  ShuffleBlock* blocks = nullptr;
  int count = 0;  // blocks; the pixels after them are picked one by one
  ~ShufflePlan() { MemFreeT(&heap_); }

  // The plan of picking `n` pixels of `bpp` bytes through `columns` from rows
  // of `rowBytes` readable bytes: false when no block is worth it.
  bool Make(const uint32_t* columns, int n, int bpp, int rowBytes) {
    const int perBlock = 16 / bpp;
    // A 24-bit block writes a byte of the next pixel: one pixel always follows.
    const int wanted = bpp == 3 ? (n - 1) / perBlock : n / perBlock;
    if (!WideVectors() || rowBytes < 32 || wanted <= 0) return false;
    if (wanted <= kLocal)
      blocks = local_;
    else if (!MemAllocT(static_cast<size_t>(wanted), &heap_))
      return false;
    else
      blocks = heap_;
    count = wanted;
    for (int b = 0; b < count; ++b) {
      ShuffleBlock& k = blocks[b];
      const uint32_t* c = columns + static_cast<intptr_t>(b) * perBlock;
      int64_t low = INT64_MAX, high = -1;
      for (int j = 0; j < perBlock; ++j) {
        const int64_t first = static_cast<int64_t>(c[j]) * bpp;
        if (first < low) low = first;
        if (first + bpp - 1 > high) high = first + bpp - 1;
      }
      std::memset(k.control, 0x80, sizeof k.control);
      if (high - low >= 32) {
        k.start = -1;
        continue;
      }
      // Windows end inside the row.
      k.start = static_cast<int32_t>(low < rowBytes - 32 ? low : rowBytes - 32);
      for (int j = 0; j < perBlock; ++j)
        for (int t = 0; t < bpp; ++t)
          k.control[j * bpp + t] = static_cast<uint8_t>(static_cast<int64_t>(c[j]) * bpp + t - k.start);
    }
    return true;
  }

 private:
  static constexpr int kLocal = 128;  // blocks kept on the stack
  ShuffleBlock* heap_ = nullptr;
  ShuffleBlock local_[kLocal];
};

// Two 16-byte pieces as the halves of one vector.
__attribute__((target("avx2"), always_inline)) inline __m256i LoadHalves(const void* first, const void* second) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(first))),
                                 _mm_loadu_si128(static_cast<const __m128i*>(second)), 1);
}

template <int kBytes>
__attribute__((target("avx2"))) void PickRowShuffledT(const uint8_t* row, const uint32_t* columns, int n,
                                                      uint8_t* out, const ShufflePlan& plan) {
  constexpr int kPerBlock = 16 / kBytes;
  int b = 0;
  // Two blocks a vector where they follow each other in the row (every size
  // but 24 bits), one half each.
  for (; kBytes != 3 && b + 2 <= plan.count; b += 2) {
    const ShuffleBlock& k0 = plan.blocks[b];
    const ShuffleBlock& k1 = plan.blocks[b + 1];
    if (k0.start < 0 || k1.start < 0) break;
    const __m256i control = LoadHalves(k0.control, k1.control);
    const __m256i low = LoadHalves(row + k0.start, row + k1.start);
    const __m256i high = LoadHalves(row + k0.start + 16, row + k1.start + 16);
    const __m256i v = _mm256_blendv_epi8(_mm256_shuffle_epi8(low, control), _mm256_shuffle_epi8(high, control),
                                         _mm256_slli_epi16(control, 3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + static_cast<intptr_t>(b) * 16), v);
  }
  for (; b < plan.count; ++b) {
    const ShuffleBlock& k = plan.blocks[b];
    uint8_t* o = out + static_cast<intptr_t>(b) * kPerBlock * kBytes;
    if (k.start < 0) {
      PickRow<kBytes>(row, columns + static_cast<intptr_t>(b) * kPerBlock, kPerBlock, o);
      continue;
    }
    const __m128i control = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k.control));
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k.start));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k.start + 16));
    // Bit 4 of each control byte, moved to bit 7, chooses the upper half.
    const __m128i v = _mm_blendv_epi8(_mm_shuffle_epi8(low, control), _mm_shuffle_epi8(high, control),
                                      _mm_slli_epi16(control, 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
  }
  const int done = plan.count * kPerBlock;
  PickRow<kBytes>(row, columns + done, n - done, out + static_cast<intptr_t>(done) * kBytes);
}

// For pixels of 1 to 4 bytes: the pixel and the byte within it of each byte
// of a 64-byte block.
struct BlockSpread {
  alignas(64) uint8_t pixelOf[4][64];
  alignas(64) uint8_t byteOf[4][64];
  // Byte 0 of dword i of two vectors for i < 32, of dword i - 32 above.
  alignas(64) uint8_t lowBytes[64];
  constexpr BlockSpread() : pixelOf(), byteOf(), lowBytes() {
    for (int b = 1; b <= 4; ++b)
      for (int i = 0; i < 64; ++i) {
        pixelOf[b - 1][i] = static_cast<uint8_t>(i / b);
        byteOf[b - 1][i] = static_cast<uint8_t>(i % b);
      }
    for (int i = 0; i < 64; ++i) lowBytes[i] = static_cast<uint8_t>(4 * (i % 32));
  }
};
constexpr BlockSpread kSpread;

// The same with 512-bit vectors and byte permutes: the picked row in blocks
// of 64 bytes (64 / bytes-per-pixel whole pixels; 21 at 24 bits, 63 bytes),
// each permuted out of a 128-byte window of the source row by one two-source
// byte permute and written through a store mask, the row's last block cut to
// its pixels. Windows end inside the row (rows shorter than the window are read
// through load masks). A block whose pixels lie farther apart than the window
// is picked pixel by pixel.
// Without a key, 24-bit rows are cut into whole 64-byte blocks instead, a
// pixel's bytes split between two blocks where a block ends: a row of 128
// pixels is then 6 blocks, not 7, and every block is stored at a multiple of
// 64 bytes from the row's start. A keyed block needs whole pixels (the key is
// compared over a pixel's bytes).
struct PermutePlan {
  int count = 0;           // blocks, the last one possibly short
  int perBlock = 0;        // pixels of a whole block (of whole pixels)
  int blockBytes = 0;      // bytes of a whole block
  bool byteBlocks = false;  // 24-bit blocks of 64 bytes, pixels split between blocks
  int32_t* starts = nullptr;  // window's first byte of each block; -1: by pixels
  uint8_t* controls = nullptr;  // 64 window bytes per block
  uint64_t lowMask = 0, highMask = 0;  // readable bytes of the window's halves
  uint64_t wholeMask = 0, lastMask = 0;  // bytes stored by a whole and the last block
  ~PermutePlan() { MemFreeT(&heap_); }

  // `wholePixels`: every block holds whole pixels (a keyed pick).
  bool Make(const uint32_t* columns, int n, int bpp, int rowBytes, bool wholePixels) {
    perBlock = 64 / bpp;
    if (!Vectors512() || n < perBlock) return false;
    byteBlocks = bpp == 3 && !wholePixels;
    blockBytes = byteBlocks ? 64 : perBlock * bpp;
    const int64_t total = static_cast<int64_t>(n) * bpp;
    count = static_cast<int>((total + blockBytes - 1) / blockBytes);
    const size_t bytes = static_cast<size_t>(count) * (64 + sizeof(int32_t)) + 63;
    uint8_t* memory = local_;
    if (bytes > sizeof local_) {
      if (!MemAllocT(bytes, &heap_)) return false;
      memory = heap_;
    }
    controls = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(memory) + 63) & ~uintptr_t{63});
    starts = reinterpret_cast<int32_t*>(controls + static_cast<size_t>(count) * 64);
    auto bytesMask = [](int64_t k) { return k >= 64 ? ~uint64_t{0} : k <= 0 ? 0 : (uint64_t{1} << k) - 1; };
    const bool shortRow = rowBytes < 128;
    lowMask = shortRow ? bytesMask(rowBytes) : ~uint64_t{0};
    highMask = shortRow ? bytesMask(rowBytes - 64) : ~uint64_t{0};
    wholeMask = bytesMask(blockBytes);
    lastMask = bytesMask(total - static_cast<int64_t>(count - 1) * blockBytes);
    for (int b = 0; b < count; ++b)
      starts[b] = byteBlocks ? PlanByteBlock(columns, n, b, rowBytes, controls + static_cast<size_t>(b) * 64)
                             : PlanBlock(columns + static_cast<intptr_t>(b) * perBlock,
                                         b + 1 < count ? perBlock : n - b * perBlock, bpp, rowBytes,
                                         controls + static_cast<size_t>(b) * 64);
    return true;
  }

  // The start of the window that holds a block whose first byte is `first`:
  // there, or the last 128 bytes of the row when those begin before it (at 0
  // in rows shorter than the window).
  static int32_t WindowStart(int64_t first, int rowBytes) {
    return rowBytes < 128 ? 0 : static_cast<int32_t>(first < rowBytes - 128 ? first : rowBytes - 128);
  }

  // Byte j of 24-bit block b is byte (64 b + j) of the picked row: its window
  // byte, or -1 for the whole block when its bytes lie farther apart than the
  // window. Controls past the row's end are 0.
  static int32_t PlanByteBlock(const uint32_t* columns, int n, int b, int rowBytes, uint8_t* control) {
    const int64_t base = static_cast<int64_t>(b) * 64;
    const int64_t left = static_cast<int64_t>(n) * 3 - base;
    const int bytes = left < 64 ? static_cast<int>(left) : 64;
    int64_t offsets[64];
    int64_t first = INT64_MAX, last = -1;
    for (int j = 0; j < bytes; ++j) {
      const int64_t at = base + j;
      offsets[j] = static_cast<int64_t>(columns[at / 3]) * 3 + at % 3;
      first = offsets[j] < first ? offsets[j] : first;
      last = offsets[j] > last ? offsets[j] : last;
    }
    if (last - first >= 128) return -1;
    const int32_t start = WindowStart(first, rowBytes);
    for (int j = 0; j < 64; ++j) control[j] = j < bytes ? static_cast<uint8_t>(offsets[j] - start) : 0;
    return start;
  }

  // Bytes [64 b, 64 b + 64) of a row of 24-bit blocks, byte by byte (those
  // before the row's end).
  static void PickByteBlock(const uint8_t* row, const uint32_t* columns, int n, int b, uint8_t* out) {
    const int64_t base = static_cast<int64_t>(b) * 64, total = static_cast<int64_t>(n) * 3;
    for (int64_t at = base; at < base + 64 && at < total; ++at)
      out[at - base] = row[static_cast<intptr_t>(columns[at / 3]) * 3 + at % 3];
  }

  // The window start of a block of `pixels` pixels from `columns` (-1: the
  // pixels lie too far apart) and its 64 control bytes: window byte t of each
  // pixel's bytes, a window starting inside the row (at 0 in rows shorter than
  // the window). The bytes past the block's pixels are left as they come.
  VELM_TARGET_512 static int32_t PlanBlock(const uint32_t* columns,
                                                                                 int pixels, int bpp, int rowBytes,
                                                                                 uint8_t* control) {
    // Four vectors of 16 columns each, those past the block not read.
    __m512i c[4];
    __m512i lowest = _mm512_set1_epi32(-1), highest = _mm512_setzero_si512();
    for (int q = 0; q < 4; ++q) {
      const int left = pixels - 16 * q;
      const __mmask16 valid = left >= 16 ? 0xFFFF : left <= 0 ? 0 : static_cast<__mmask16>((1u << left) - 1);
      c[q] = _mm512_maskz_loadu_epi32(valid, columns + 16 * q);
      lowest = _mm512_mask_min_epu32(lowest, valid, lowest, c[q]);
      highest = _mm512_mask_max_epu32(highest, valid, highest, c[q]);
    }
    // Halved until one lane is left.
    const __m256i low8 = _mm256_min_epu32(_mm512_maskz_extracti64x4_epi64(0xFF, lowest, 0),
                                          _mm512_maskz_extracti64x4_epi64(0xFF, lowest, 1));
    const __m256i high8 = _mm256_max_epu32(_mm512_maskz_extracti64x4_epi64(0xFF, highest, 0),
                                           _mm512_maskz_extracti64x4_epi64(0xFF, highest, 1));
    __m128i low4 = _mm_min_epu32(_mm256_extracti128_si256(low8, 0), _mm256_extracti128_si256(low8, 1));
    __m128i high4 = _mm_max_epu32(_mm256_extracti128_si256(high8, 0), _mm256_extracti128_si256(high8, 1));
    low4 = _mm_min_epu32(low4, _mm_shuffle_epi32(low4, 0x4E));
    high4 = _mm_max_epu32(high4, _mm_shuffle_epi32(high4, 0x4E));
    low4 = _mm_min_epu32(low4, _mm_shuffle_epi32(low4, 0xB1));
    high4 = _mm_max_epu32(high4, _mm_shuffle_epi32(high4, 0xB1));
    const uint32_t low = static_cast<uint32_t>(_mm_cvtsi128_si32(low4));
    const uint32_t high = static_cast<uint32_t>(_mm_cvtsi128_si32(high4));
    // Byte offsets of the first and the last byte of the block's pixels.
    const int64_t first = static_cast<int64_t>(low) * bpp, end = static_cast<int64_t>(high) * bpp + bpp - 1;
    if (end - first >= 128) return -1;
    const int32_t start = WindowStart(first, rowBytes);
    // Each pixel's first window byte (taken mod 256: only the bytes of the
    // block's pixels matter), then spread over the pixel's bytes.
    const __m512i startVector = _mm512_set1_epi32(start), bytes = _mm512_set1_epi32(bpp);
    __m512i offsets[4];
    for (int q = 0; q < 4; ++q) offsets[q] = _mm512_sub_epi32(_mm512_mullo_epi32(c[q], bytes), startVector);
    // The low byte of each offset, in pixel order.
    const __m512i lowBytes = _mm512_load_si512(kSpread.lowBytes);
    const __m512i perPixel =
        _mm512_mask_blend_epi8(~uint64_t{0} << 32, _mm512_permutex2var_epi8(offsets[0], lowBytes, offsets[1]),
                               _mm512_permutex2var_epi8(offsets[2], lowBytes, offsets[3]));
    const __m512i spread =
        _mm512_maskz_permutexvar_epi8(~uint64_t{0}, _mm512_load_si512(kSpread.pixelOf[bpp - 1]), perPixel);
    _mm512_store_si512(control, _mm512_add_epi8(spread, _mm512_load_si512(kSpread.byteOf[bpp - 1])));
    return start;
  }

 private:
  uint8_t* heap_ = nullptr;
  uint8_t local_[48 * (64 + sizeof(int32_t)) + 63];  // 48 blocks on the stack
};

// The 64 bytes a control picks from the 128-byte window: its halves read
// through their masks, or by plain loads when both masks take whole halves (a
// row of 128 bytes or more), which some processors run at twice the rate of
// masked ones.
VELM_TARGET_512 __attribute__((always_inline)) inline __m512i PermuteWindow(
    const uint8_t* window, __mmask64 lowMask, __mmask64 highMask, __m512i control) {
  if (static_cast<uint64_t>(lowMask) == ~uint64_t{0} && static_cast<uint64_t>(highMask) == ~uint64_t{0})
    return _mm512_permutex2var_epi8(_mm512_loadu_si512(window), control, _mm512_loadu_si512(window + 64));
  const __m512i low = _mm512_maskz_loadu_epi8(lowMask, window);
  const __m512i high = _mm512_maskz_loadu_epi8(highMask, window + 64);
  return _mm512_permutex2var_epi8(low, control, high);
}

// Block b of a row picked through the plan, as the 64 bytes of a vector (the
// bytes past the block's pixels are not meant to be stored).
VELM_TARGET_512 __attribute__((always_inline)) inline __m512i PermuteBlock(
    const uint8_t* row, const PermutePlan& plan, int b) {
  return PermuteWindow(row + plan.starts[b], plan.lowMask, plan.highMask,
                       _mm512_load_si512(plan.controls + static_cast<size_t>(b) * 64));
}

// The byte-compare pattern of a key: its kBytes bytes repeated (the bytes past
// a block's last whole pixel are never stored).
template <int kBytes>
VELM_TARGET_512 __attribute__((always_inline)) inline __m512i KeyPattern(uint32_t key) {
  uint8_t bytes[64];
  for (int i = 0; i < 64; ++i) bytes[i] = static_cast<uint8_t>(key >> (8 * (i % kBytes)));
  return _mm512_loadu_si512(bytes);
}

// Bit 0 of each whole pixel of a 64-byte block.
template <int kBytes>
constexpr uint64_t PixelStarts() {
  uint64_t bits = 0;
  for (int i = 0; i + kBytes <= 64; i += kBytes) bits |= uint64_t{1} << i;
  return bits;
}

// The bytes of the pixels of a block that equal the key, from the mask of
// bytes that equal the key's bytes.
template <int kBytes>
inline uint64_t KeyedBytes(uint64_t equal) {
  uint64_t whole = equal & PixelStarts<kBytes>();
  for (int k = 1; k < kBytes; ++k) whole &= equal >> k;
  uint64_t bytes = whole;
  for (int k = 1; k < kBytes; ++k) bytes |= whole << k;
  return bytes;
}

// One row picked through the plan into `out`; keyed, the pixels equal to
// `key` (the pixel's kBytes bytes) are skipped, as the keyed row copy of the
// format skips them.
template <int kBytes, bool kKeyed>
VELM_TARGET_512 __attribute__((always_inline)) inline void PickRowPermutedT(const uint8_t* row,
                                                                             const uint32_t* columns, int n,
                                                                             uint8_t* out, const PermutePlan& plan,
                                                                             uint32_t key) {
  constexpr int kPerBlock = 64 / kBytes;
  const __m512i pattern = kKeyed ? KeyPattern<kBytes>(key) : _mm512_setzero_si512();
  for (int b = 0; b < plan.count; ++b) {
    uint8_t* o = out + static_cast<intptr_t>(b) * plan.blockBytes;
    const bool last = b + 1 == plan.count;
    if (plan.starts[b] < 0) {
      if (!kKeyed && plan.byteBlocks) {
        PermutePlan::PickByteBlock(row, columns, n, b, o);
        continue;
      }
      const uint32_t* c = columns + static_cast<intptr_t>(b) * kPerBlock;
      const int pixels = last ? n - b * kPerBlock : kPerBlock;
      if (!kKeyed) {
        PickRow<kBytes>(row, c, pixels, o);
        continue;
      }
      for (int i = 0; i < pixels; ++i) {
        uint32_t v = 0;
        std::memcpy(&v, row + static_cast<intptr_t>(c[i]) * kBytes, kBytes);
        if (v != key) std::memcpy(o + i * kBytes, &v, kBytes);
      }
      continue;
    }
    const __m512i v = PermuteBlock(row, plan, b);
    uint64_t store = last ? plan.lastMask : plan.wholeMask;
    if (kKeyed) store &= ~KeyedBytes<kBytes>(_mm512_cmpeq_epi8_mask(v, pattern));
    _mm512_mask_storeu_epi8(o, store, v);
  }
}

// Rows of kBlocks blocks (1 to 8), none picked by pixels: the controls, window
// starts and masks stay in registers for all the rows. Short rows pay mostly
// for what the general loop reloads per row; eight blocks of two rows and their
// controls still fit the 32 vector registers.
template <int kBytes, bool kKeyed, int kBlocks>
VELM_TARGET_512 __attribute__((always_inline)) inline void PickFewBlocksT(
    const uint8_t* const* from, uint8_t* const* to, int rows, const PermutePlan& plan, uint32_t key) {
  const intptr_t blockBytes = plan.blockBytes;
  __m512i control[kBlocks];
  intptr_t start[kBlocks];
  __mmask64 store[kBlocks];
  for (int b = 0; b < kBlocks; ++b) {
    control[b] = _mm512_load_si512(plan.controls + static_cast<size_t>(b) * 64);
    start[b] = plan.starts[b];
    store[b] = b + 1 == kBlocks ? plan.lastMask : plan.wholeMask;
  }
  const __mmask64 lowMask = plan.lowMask, highMask = plan.highMask;
  const __m512i pattern = kKeyed ? KeyPattern<kBytes>(key) : _mm512_setzero_si512();
  int r = 0;
  // Plain rows are picked only between two surfaces: two rows a step, both
  // read before either is written, so that their loads and permutes overlap.
  for (; !kKeyed && r + 2 <= rows; r += 2) {
    __m512i first[kBlocks], second[kBlocks];
    for (int b = 0; b < kBlocks; ++b) {
      first[b] = PermuteWindow(from[r] + start[b], lowMask, highMask, control[b]);
      second[b] = PermuteWindow(from[r + 1] + start[b], lowMask, highMask, control[b]);
    }
    for (int b = 0; b < kBlocks; ++b) {
      _mm512_mask_storeu_epi8(to[r] + b * blockBytes, store[b], first[b]);
      _mm512_mask_storeu_epi8(to[r + 1] + b * blockBytes, store[b], second[b]);
    }
  }
  // Keyed rows one by one, as the general loop: a keyed stretch within one
  // surface may read what the previous row wrote.
  for (; r < rows; ++r) {
    const uint8_t* row = from[r];
    uint8_t* out = to[r];
    for (int b = 0; b < kBlocks; ++b) {
      const __m512i v = PermuteWindow(row + start[b], lowMask, highMask, control[b]);
      __mmask64 m = store[b];
      if (kKeyed) m &= ~KeyedBytes<kBytes>(_mm512_cmpeq_epi8_mask(v, pattern));
      _mm512_mask_storeu_epi8(out + b * blockBytes, m, v);
    }
  }
}

// Rows picked through the plan: row r of `from` into row r of `to`.
template <int kBytes, bool kKeyed>
VELM_TARGET_512 void PickRowsPermutedT(const uint8_t* const* from,
                                                                              uint8_t* const* to, int rows,
                                                                              const uint32_t* columns, int n,
                                                                              const PermutePlan& plan, uint32_t key) {
  bool byPixels = false;
  for (int b = 0; b < plan.count; ++b) byPixels |= plan.starts[b] < 0;
  if (!byPixels) {
    switch (plan.count) {
      case 1: return PickFewBlocksT<kBytes, kKeyed, 1>(from, to, rows, plan, key);
      case 2: return PickFewBlocksT<kBytes, kKeyed, 2>(from, to, rows, plan, key);
      case 3: return PickFewBlocksT<kBytes, kKeyed, 3>(from, to, rows, plan, key);
      case 4: return PickFewBlocksT<kBytes, kKeyed, 4>(from, to, rows, plan, key);
      case 5: return PickFewBlocksT<kBytes, kKeyed, 5>(from, to, rows, plan, key);
      case 6: return PickFewBlocksT<kBytes, kKeyed, 6>(from, to, rows, plan, key);
      case 7: return PickFewBlocksT<kBytes, kKeyed, 7>(from, to, rows, plan, key);
      case 8: return PickFewBlocksT<kBytes, kKeyed, 8>(from, to, rows, plan, key);
      default: break;
    }
  }
  for (int r = 0; r < rows; ++r) PickRowPermutedT<kBytes, kKeyed>(from[r], columns, n, to[r], plan, key);
}

// Rows to pick through the plan, gathered so that one call picks many.
class RowBatch {
 public:
  using PickRowsFn = void (*)(const uint8_t* const*, uint8_t* const*, int, const uint32_t*, int,
                              const PermutePlan&, uint32_t);
  RowBatch(int bpp, bool keyed, const uint32_t* columns, int n, const PermutePlan& plan, uint32_t key)
      : pick_(keyed ? (bpp == 1   ? PickRowsPermutedT<1, true>
                       : bpp == 2 ? PickRowsPermutedT<2, true>
                       : bpp == 3 ? PickRowsPermutedT<3, true>
                                  : PickRowsPermutedT<4, true>)
                    : (bpp == 1   ? PickRowsPermutedT<1, false>
                       : bpp == 2 ? PickRowsPermutedT<2, false>
                       : bpp == 3 ? PickRowsPermutedT<3, false>
                                  : PickRowsPermutedT<4, false>)),
        columns_(columns),
        n_(n),
        plan_(plan),
        key_(key) {}
  ~RowBatch() { Flush(); }
  void Add(const uint8_t* from, uint8_t* to) {
    from_[count_] = from;
    to_[count_] = to;
    if (++count_ == kRows) Flush();
  }
  void Flush() {
    if (count_) pick_(from_, to_, count_, columns_, n_, plan_, key_);
    count_ = 0;
  }

 private:
  static constexpr int kRows = 64;
  PickRowsFn pick_;
  const uint32_t* columns_;
  int n_;
  const PermutePlan& plan_;
  uint32_t key_;
  int count_ = 0;
  const uint8_t* from_[kRows];
  uint8_t* to_[kRows];
};

template <int kBytes>
VELM_TARGET_512 void PickRowPermutedPlain(const uint8_t* row,
                                                                                 const uint32_t* columns, int n,
                                                                                 uint8_t* out,
                                                                                 const PermutePlan& plan) {
  PickRowPermutedT<kBytes, false>(row, columns, n, out, plan, 0);
}

// Picks a row through the plan when it has one, else pixel by pixel.
struct RowPicker {
  PickRowFn pick;
  void (*shuffled)(const uint8_t*, const uint32_t*, int, uint8_t*, const ShufflePlan&);
  void (*permuted)(const uint8_t*, const uint32_t*, int, uint8_t*, const PermutePlan&);
  ShufflePlan plan;
  PermutePlan wide;
  bool planned = false, widePlanned = false;

  RowPicker(const uint32_t* columns, int n, int bpp, int rowBytes)
      : pick(PickRowFor(bpp)),
        shuffled(bpp == 1   ? PickRowShuffledT<1>
                 : bpp == 2 ? PickRowShuffledT<2>
                 : bpp == 3 ? PickRowShuffledT<3>
                            : PickRowShuffledT<4>),
        permuted(bpp == 1   ? PickRowPermutedPlain<1>
                 : bpp == 2 ? PickRowPermutedPlain<2>
                 : bpp == 3 ? PickRowPermutedPlain<3>
                            : PickRowPermutedPlain<4>) {
    if (!columns) return;
    widePlanned = wide.Make(columns, n, bpp, rowBytes, false);
    if (!widePlanned) planned = plan.Make(columns, n, bpp, rowBytes);
  }
  void operator()(const uint8_t* row, const uint32_t* columns, int n, uint8_t* out) const {
    if (widePlanned)
      permuted(row, columns, n, out, wide);
    else if (planned)
      shuffled(row, columns, n, out, plan);
    else
      pick(row, columns, n, out);
  }
};

// The column table and the permute plan of a nearest stretch, made from the
// sizes alone and kept for the next call with the same ones: the `n` columns
// from `from` of a stretch of sw pixels of bpp bytes to dw.
struct NearestPlan {
  int dw = 0, sw = 0, bpp = 0, from = 0, n = 0;
  bool wholePixels = false;  // blocks of whole pixels, for a keyed pick
  ColumnTable table;
  PermutePlan wide;
};

void FreeNearestPlan(NearestPlan* p) {
  p->~NearestPlan();
  MemFreeT(&p);
}

KeptPlan<NearestPlan> g_keptNearest(FreeNearestPlan, size_t{256} << 10);

// The plan of picking rows with 512-bit vectors (taken or made), or nullptr
// when they are not used; handed back by KeepNearestPlan. Keyed and plain
// picks share a plan except at 24 bits, where their blocks differ.
NearestPlan* WideNearestPlan(int dw, int sw, uint32_t hStep, int bpp, int from, int n, bool keyed) {
  if (!Vectors512() || n < 64 / bpp) return nullptr;
  const bool wholePixels = keyed || bpp != 3;
  NearestPlan* p = g_keptNearest.Take([&](const NearestPlan& k) {
    return k.dw == dw && k.sw == sw && k.bpp == bpp && k.from == from && k.n == n && k.wholePixels == wholePixels;
  });
  if (p) return p;
  if (!MemAllocT(1, &p)) return nullptr;
  new (p) NearestPlan();
  p->dw = dw;
  p->sw = sw;
  p->bpp = bpp;
  p->from = from;
  p->n = n;
  p->wholePixels = wholePixels;
  if (!p->table.Make(dw, sw, hStep) || !p->wide.Make(p->table.columns + from, n, bpp, sw * bpp, wholePixels)) {
    FreeNearestPlan(p);
    return nullptr;
  }
  return p;
}

void KeepNearestPlan(NearestPlan* p) {
  if (p)
    g_keptNearest.Keep(p, sizeof(NearestPlan) + static_cast<size_t>(p->dw) * sizeof(uint32_t) +
                              static_cast<size_t>(p->wide.count) * (64 + sizeof(int32_t)));
}

// A stretch whose rows are picked in batches through the kept 512-bit plan:
// destination columns left to left + n (of the dw from dx), the rows for
// which `drawn(y)` holds; keyed, the pixels equal to `key` are skipped. False
// (nothing drawn) when that path is not taken.
template <typename Drawn>
bool StretchRowsWide(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int dw,
                     int dh, int sw, int sh, uint32_t hStep, uint32_t vStep, int left, int n, bool keyed,
                     uint32_t key, Drawn drawn) {
  const int bpp = src->bytesPerPixel;
  NearestPlan* plan = WideNearestPlan(dw, sw, hStep, bpp, left - dx, n, keyed);
  if (!plan) return false;
  {
    RowBatch batch(bpp, keyed, plan->table.columns + (left - dx), n, plan->wide, key);
    WalkStretchRows(dh, sh, vStep, [&](int j, int sourceRow, bool) {
      if (drawn(dy + j)) batch.Add(PixelAddress(src, sx, sy + sourceRow, bpp), PixelAddress(dst, left, dy + j, bpp));
    });
  }
  KeepNearestPlan(plan);
  return true;
}

}  // namespace

bool StretchPixelsKeyed(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int dw,
                        int dh, int sw, int sh) {
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return true;
  const int left = dx > dst->clipLeft ? dx : dst->clipLeft;
  const int right = dx + dw < dst->clipRight ? dx + dw : dst->clipRight;
  if (right <= left) return true;
  const int bpp = src->bytesPerPixel, visible = right - left;
  const uint32_t hStep = static_cast<uint32_t>((static_cast<uint64_t>(dw) << 16) / static_cast<uint32_t>(sw));
  const uint32_t vStep = static_cast<uint32_t>((static_cast<uint64_t>(dh) << 16) / static_cast<uint32_t>(sh));
  const PxBlitFn keyed = src->opRow->blitTransparent;
  // With the permute plan, the format's own keyed row copy is done on each
  // picked block in registers: the key is the pixel's bytes of the
  // transparent value.
  const PxBlitFn formatKeyed[] = {BlitTransparent8, BlitTransparent16, BlitTransparent24, BlitTransparent32};
  if (keyed == formatKeyed[bpp - 1]) {
    const uint32_t key = bpp == 4 ? src->transparentValue : src->transparentValue & ((1u << (8 * bpp)) - 1);
    if (StretchRowsWide(dst, dx, dy, src, sx, sy, dw, dh, sw, sh, hStep, vStep, left, visible, true, key,
                        [&](int y) { return y >= dst->clipTop && y < dst->clipBottom; }))
      return true;
  }
  ColumnTable table;
  uint8_t* row = nullptr;
  if (!table.Make(dw, sw, hStep)) return false;
  const uint32_t* visibleColumns = table.columns + (left - dx);
  const RowPicker pick(visibleColumns, visible, bpp, sw * bpp);
  if (!MemAllocT(static_cast<size_t>(visible) * bpp + 8, &row)) return false;
  // The work row as a one-row surface of the source's format and key.
  PixelDescriptor line = *src;
  line.width = visible;
  line.height = 1;
  line.clipLeft = line.clipTop = 0;
  line.clipRight = visible;
  line.clipBottom = 1;
  line.bits = line.bitsBlock = row;
  line.pitch = line.rowStep = visible * bpp;
  line.alphaBits = line.alphaBlock = nullptr;
  int picked = -1;  // source row in the work row
  WalkStretchRows(dh, sh, vStep, [&](int j, int sourceRow, bool) {
    const int y = dy + j;
    if (y < dst->clipTop || y >= dst->clipBottom) return;
    if (sourceRow != picked) {
      pick(PixelAddress(src, sx, sy + sourceRow, bpp), visibleColumns, visible, row);
      picked = sourceRow;
    }
    keyed(dst, left, y, &line, 0, 0, visible, 1);
  });
  MemFreeT(&row);
  return true;
}

void StretchPixels(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int dw, int dh,
                   int sw, int sh) {
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  const uint32_t hStep = static_cast<uint32_t>((static_cast<uint64_t>(dw) << 16) / static_cast<uint32_t>(sw));
  const uint32_t vStep = static_cast<uint32_t>((static_cast<uint64_t>(dh) << 16) / static_cast<uint32_t>(sh));
  const int bpp = src->bytesPerPixel;
  const int rowBytes = dw * dst->bytesPerPixel;
  const StretchRowFn stretch = StretchRowTable[src->depthRow];
  // With the permute plan the rows are picked in batches, a repeated row
  // from its source row again (the row is in the cache and a block is cheaper
  // to permute again than to copy) unless the destination's rows may be the
  // source's.
  if (dst->bits != src->bits && StretchRowsWide(dst, dx, dy, src, sx, sy, dw, dh, sw, sh, hStep, vStep, dx, dw, false,
                                                0, [](int) { return true; }))
    return;
  // Rows are picked through a column table made once; without memory for it
  // each row is stretched by the row routine.
  ColumnTable table;
  const bool picking = table.Make(dw, sw, hStep);
  const RowPicker pick(picking ? table.columns : nullptr, dw, bpp, sw * bpp);
  WalkStretchRows(dh, sh, vStep, [&](int j, int sourceRow, bool repeat) {
    uint8_t* drow = PixelAddress(dst, dx, dy + j, bpp);
    if (repeat)
      std::memcpy(drow, PixelAddress(dst, dx, dy + j - 1, bpp), rowBytes);
    else if (picking)
      pick(PixelAddress(src, sx, sy + sourceRow, bpp), table.columns, dw, drow);
    else
      stretch(PixelAddress(src, sx, sy + sourceRow, bpp), drow, dw, sw, hStep);
  });
}

void StretchPixelsClipped(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int dw,
                          int dh, int sw, int sh) {
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  const uint32_t hStep = static_cast<uint32_t>((static_cast<uint64_t>(dw) << 16) / static_cast<uint32_t>(sw));
  const uint32_t vStep = static_cast<uint32_t>((static_cast<uint64_t>(dh) << 16) / static_cast<uint32_t>(sh));
  const int bpp = src->bytesPerPixel;
  const StretchRowClippedFn stretch = StretchRowClippedTable[src->depthRow];
  const int left = dx > dst->clipLeft ? dx : dst->clipLeft;
  const int right = dx + dw < dst->clipRight ? dx + dw : dst->clipRight;
  auto visible = [&](int row) { return row >= dst->clipTop && row < dst->clipBottom; };
  if (right > left && dst->bits != src->bits &&  // as in StretchPixels
      StretchRowsWide(dst, dx, dy, src, sx, sy, dw, dh, sw, sh, hStep, vStep, left, right - left, false, 0, visible))
    return;
  ColumnTable table;
  const bool picking = right > left && table.Make(dw, sw, hStep);
  const RowPicker pick(picking ? table.columns + (left - dx) : nullptr, right - left, bpp, sw * bpp);
  WalkStretchRows(dh, sh, vStep, [&](int j, int sourceRow, bool repeat) {
    const int row = dy + j;
    if (!visible(row)) return;
    if (repeat && visible(row - 1)) {
      if (right > left)
        std::memcpy(PixelAddress(dst, left, row, bpp), PixelAddress(dst, left, row - 1, bpp),
                    static_cast<size_t>(right - left) * bpp);
      return;
    }
    if (picking) {
      pick(PixelAddress(src, sx, sy + sourceRow, bpp), table.columns + (left - dx), right - left,
           PixelAddress(dst, left, row, bpp));
      return;
    }
    stretch(PixelAddress(src, sx, sy + sourceRow, bpp), PixelAddress(dst, dx, row, bpp), dw, sw, hStep, dx,
            dst->clipLeft, dst->clipRight);
  });
}

}  // namespace pixel
}  // namespace velm
