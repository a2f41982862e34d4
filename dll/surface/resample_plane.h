// The planes that the resampling passes read and write: the pixels of a
// surface (rows read and written as native 24-bit colours) or a plane of
// bytes read and written as greys (alpha planes), with the vector helpers of
// 24-bit and 8-bit rows.
#pragma once

#include <immintrin.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "core/processor_features.h"
#include "surface/blit_internal.h"
#include "velm/memory.h"
#include "velm/palette.h"

namespace velm::resample {

using velm::blit::HasPlainRows;

// 24-bit rows with 256-bit vectors, eight pixels a step while a whole
// 32-byte access stays inside the row; both return the pixels done.
// Reading: the colours 0x00RRGGBB.
__attribute__((target("avx2"))) inline int Read24Wide(const uint8_t* p, int n, uint32_t* colours) {
  const __m256i spread = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
  const __m256i widen = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                         0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  int i = 0;
  for (; i + 11 <= n; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 3 * i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(colours + i),
                        _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(v, spread), widen));
  }
  return i;
}
// 8-bit rows: each index's palette entry (bytes red, green, blue, flags) as
// the colour 0x00RRGGBB, eight at a time.
__attribute__((target("avx2"))) inline int Read8Wide(const SharedPalette* palette, const uint8_t* p, int n,
                                              uint32_t* colours) {
  const __m256i toRgb = _mm256_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1,  //
                                         2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
  const int* entries = reinterpret_cast<const int*>(palette->entries);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i index = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(colours + i),
                        _mm256_shuffle_epi8(_mm256_i32gather_epi32(entries, index, 4), toRgb));
  }
  return i;
}
// Writing: each store's last eight bytes belong to the next pixels, which
// are written after it.
__attribute__((target("avx2"))) inline int Write24Wide(uint8_t* p, int n, const uint32_t* colours) {
  const __m256i narrow = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  int i = 0;
  for (; i + 11 <= n; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(colours + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 3 * i),
                        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, narrow), gather));
  }
  return i;
}

// With AVX-512: every pixel of the row, eight a step, each step one byte
// permute and a store of the step's own bytes only.
VELM_TARGET_512 inline void Write24Every(uint8_t* p, int n, const uint32_t* colours) {
  const __m256i narrow = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25, 26,
                                          28, 29, 30, 0, 0, 0, 0, 0, 0, 0, 0);
  for (int i = 0; i < n; i += 8) {
    const int left = n - i;
    const __m256i v = _mm256_maskz_loadu_epi32(left >= 8 ? 0xFF : (1u << left) - 1, colours + i);
    _mm256_mask_storeu_epi8(p + 3 * i, left >= 8 ? 0xFFFFFFu : (1u << (3 * left)) - 1,
                            _mm256_maskz_permutexvar_epi8(0xFFFFFF, narrow, v));
  }
}

// ---- Planes that the passes read and write ----

// Either the pixels of a surface or a plane of bytes read and written as grey
// colours (alpha planes). Rows are read as native 24-bit colours (8-bit
// pixels through the palette); a surface that is not 24- or 32-bit is written
// through a 24-bit row and the depth converter, as a blit from a 24-bit
// surface would. Output row y and column i land at (originX + i, originY + y)
// when that lies inside the plane's window (the clip rectangle of a
// destination written in place, else the whole plane).
// A run of output columns: the first and how many.
struct Span {
  int begin = 0, count = 0;
};

struct Plane {
  PixelDescriptor* surface = nullptr;  // colours
  uint8_t* bytes = nullptr;            // grey bytes when surface is null
  intptr_t step = 0;
  int width = 0, height = 0;
  int originX = 0, originY = 0;
  int left = 0, top = 0, right = INT_MAX, bottom = INT_MAX;
  // 24/32-bit windows only: pixels whose stored value would equal keyValue
  // are left as they are, as the keyed blit of a surface holding them would.
  bool keyed = false;
  uint32_t keyValue = 0;

  static Plane Pixels(PixelDescriptor* d) {
    Plane p;
    p.surface = d;
    p.width = d->width;
    p.height = d->height;
    return p;
  }
  // The destination of a stretch written in place: output (0, 0) at (x, y),
  // only pixels inside the clip rectangle written (it overlaps the output).
  static Plane Window(PixelDescriptor* d, int x, int y) {
    Plane p = Pixels(d);
    p.originX = x;
    p.originY = y;
    p.left = d->clipLeft;
    p.top = d->clipTop;
    p.right = d->clipRight;
    p.bottom = d->clipBottom;
    p.width = d->clipRight - x;
    p.height = d->clipBottom - y;
    return p;
  }
  static Plane Bytes(uint8_t* bits, intptr_t step, int width, int height) {
    Plane p;
    p.bytes = bits;
    p.step = step;
    p.width = width;
    p.height = height;
    return p;
  }
  static Plane Alpha(PixelDescriptor* d) { return Bytes(d->alphaBits, d->alphaRowStep, d->width, d->height); }

  // n colours from (x, y) along the row.
  void ReadRow(int x, int y, int n, uint32_t* colours) const {
    if (!surface) {
      const uint8_t* p = bytes + static_cast<intptr_t>(y) * step + x;
      for (int i = 0; i < n; ++i) colours[i] = p[i] * 0x010101u;
      return;
    }
    const PixelDescriptor* d = surface;
    const uint8_t* p = velm::pixel::PixelAddress(d, x, y, d->bytesPerPixel);
    using namespace velm::pixel;
    switch (d->depthRow) {
      case PXD_32:
        for (int i = 0; i < n; ++i) colours[i] = Load32(p + 4 * i) & 0xFFFFFF;
        break;
      case PXD_24: {
        // Whole dwords while a fourth byte of the row is there to read; the
        // last pixel by bytes, so the row's end is never passed.
        const int done = velm::WideVectors() ? Read24Wide(p, n, colours) : 0;
        for (int i = done; i < n; ++i) colours[i] = i + 1 < n ? Load32(p + 3 * i) & 0xFFFFFF : Load24(p + 3 * i);
        break;
      }
      case PXD_16:
        for (int i = 0; i < n; ++i) colours[i] = ColorToRgb(ColorFrom565(Load16(p + 2 * i)));
        break;
      case PXD_15:
        for (int i = 0; i < n; ++i) colours[i] = ColorToRgb(ColorFrom555(Load16(p + 2 * i)));
        break;
      default: {
        const int done = velm::WideVectors() && d->palette ? Read8Wide(d->palette, p, n, colours) : 0;
        for (int i = done; i < n; ++i) colours[i] = ColorToRgb(velm::blit::ValueToColor(d, p[i]));
        break;
      }
    }
  }

  // Whether each of n pixels from (x, y), whose colours are given, is
  // transparent: alpha 0 when the surface has an alpha plane, else its colour
  // equals `key` (native). Byte planes have no transparent pixels.
  void ReadTransparency(int x, int y, int n, const uint32_t* colours, uint32_t key, uint8_t* transparent) const {
    if (!surface) {
      std::memset(transparent, 0, static_cast<size_t>(n));
      return;
    }
    if (surface->alphaBits) {
      const uint8_t* a = velm::pixel::AlphaAddress(surface, x, y);
      for (int i = 0; i < n; ++i) transparent[i] = a[i] == 0;
      return;
    }
    for (int i = 0; i < n; ++i) transparent[i] = colours[i] == key;
  }

  // The part of output row y of n colours that lands inside the window.
  bool Visible(int y, int n, Span* span) const {
    const int64_t row = static_cast<int64_t>(originY) + y;
    if (row < top || row >= bottom) return false;
    const int first = left > originX ? left - originX : 0;
    const int end = static_cast<int64_t>(right) - originX < n ? right - originX : n;
    if (end <= first) return false;
    span->begin = first;
    span->count = end - first;
    return true;
  }

  // Where the visible part of output row y of n colours goes when it can be
  // written as the colours themselves (32-bit pixels with a fourth byte 0,
  // nothing keyed); null otherwise, or when nothing of the row is visible.
  uint32_t* DirectRow(int y, int n, Span* span) const {
    if (!surface || surface->depthRow != PXD_32 || keyed || !Visible(y, n, span)) return nullptr;
    return reinterpret_cast<uint32_t*>(
        velm::pixel::PixelAddress(surface, originX + span->begin, originY + y, 4));
  }

  // Where the visible part of output row y of n 24-bit pixels goes in a
  // 24-bit surface (nothing keyed); null when nothing of the row is visible.
  uint8_t* VisibleBytes24(int y, int n, Span* span) const {
    if (!Visible(y, n, span)) return nullptr;
    return velm::pixel::PixelAddress(surface, originX + span->begin, originY + y, 3);
  }

  // Writes output row y of n colours.
  void WriteRow(int y, int n, const uint32_t* colours) const {
    Span span;
    if (!Visible(y, n, &span)) return;
    const int64_t row = static_cast<int64_t>(originY) + y;
    const int first = span.begin, end = span.begin + span.count;
    const int x = originX + first, count = end - first;
    colours += first;
    if (!surface) {
      uint8_t* p = bytes + static_cast<intptr_t>(row) * step + x;
      for (int i = 0; i < count; ++i) p[i] = static_cast<uint8_t>(colours[i]);
      return;
    }
    PixelDescriptor* d = surface;
    if (d->depthRow == PXD_32) {
      // As the converter writes 24-bit pixels at 32 bits: the fourth byte 0.
      uint8_t* out = velm::pixel::PixelAddress(d, x, static_cast<int>(row), 4);
      if (keyed) {
        for (int i = 0; i < count; ++i)
          if ((colours[i] & 0xFFFFFF) != keyValue) velm::pixel::Store32(out + 4 * i, colours[i] & 0xFFFFFF);
        return;
      }
      for (int i = 0; i < count; ++i) velm::pixel::Store32(out + 4 * i, colours[i] & 0xFFFFFF);
      return;
    }
    if (keyed) {
      uint8_t* out = velm::pixel::PixelAddress(d, x, static_cast<int>(row), 3);
      for (int i = 0; i < count; ++i)
        if (colours[i] != (keyValue & 0xFFFFFF)) velm::pixel::Store24(out + 3 * i, colours[i]);
      return;
    }
    if (d->depthRow == PXD_24) {
      uint8_t* out = velm::pixel::PixelAddress(d, x, static_cast<int>(row), 3);
      if (velm::Vectors512()) {
        Write24Every(out, count, colours);
        return;
      }
      // Dwords in order, each one's fourth byte rewritten by the next pixel;
      // the last pixel by bytes.
      const int done = velm::WideVectors() ? Write24Wide(out, count, colours) : 0;
      for (int i = done; i + 1 < count; ++i) velm::pixel::Store32(out + 3 * i, colours[i]);
      velm::pixel::Store24(out + 3 * (count - 1), colours[count - 1]);
      return;
    }
    // Other depths through the converter, reading the colours as a row of
    // 32-bit pixels with a fourth byte 0 (converted as 24-bit ones would be).
    PixelDescriptor line{};
    line.width = count;
    line.height = 1;
    line.clipRight = count;
    line.clipBottom = 1;
    line.depth = 32;
    line.depthRow = PXD_32;
    line.bits = line.bitsBlock = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(colours));
    line.pitch = line.rowStep = 4 * count;
    line.bytesPerPixel = 4;
    line.opRow = &velm::pixel::PixelOpTable[PXD_32];
    velm::pixel::PixelOpTable[PXD_32].convertCopy(d, x, static_cast<int>(row), count * d->bytesPerPixel, &line, 0, 0,
                                                 count, 1);
  }

  // Whether the plane can be written: 24/32-bit and byte planes directly,
  // other depths through the converter (8-bit ones with their palette's
  // cache).
  bool Writable() const {
    if (!surface) return bytes != nullptr;
    if (!surface->bits || !HasPlainRows(surface)) return false;
    if (surface->depthRow == PXD_24 || surface->depthRow == PXD_32) return true;
    if (!velm::pixel::PixelOpTable[PXD_32].convertCopy) return false;
    return surface->depthRow != PXD_8 || BuildPaletteCache(surface->palette);
  }
  bool Readable() const {
    if (!surface) return bytes != nullptr;
    return surface->bits && HasPlainRows(surface) && (surface->depthRow != PXD_8 || surface->palette);
  }
};

// A block of work memory freed at the end of a pass.
template <typename T>
struct WorkBlock {
  T* p = nullptr;
  bool Allocate(size_t count) { return velm::MemAllocT(count ? count : 1, &p); }
  ~WorkBlock() { velm::MemFreeT(&p); }
};

inline bool SourceRectInside(const Plane& p, int x, int y, int w, int h) {
  return x >= 0 && y >= 0 && w >= 1 && h >= 1 && static_cast<int64_t>(x) + w <= p.width &&
         static_cast<int64_t>(y) + h <= p.height;
}

}  // namespace velm::resample
