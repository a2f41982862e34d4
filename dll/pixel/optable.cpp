// The op tables, the depth-to-row table, the opaque copy and the row copier.
#include <atomic>
#include <cstring>

#include <emmintrin.h>

#include "pixel/convert.h"
#include "pixel/pixel_internal.h"
#include "pixel/runs.h"

namespace velm {
namespace pixel {

const uint8_t DepthRowTable[33] = {
    PXD_8,  PXD_8,  PXD_8,  PXD_8,  PXD_8,  PXD_8,  PXD_8,  PXD_8,  PXD_8,   // 0-8
    PXD_15, PXD_15, PXD_15, PXD_15, PXD_15, PXD_15, PXD_15,                  // 9-15
    PXD_16,                                                                  // 16
    PXD_24, PXD_24, PXD_24, PXD_24, PXD_24, PXD_24, PXD_24, PXD_24,          // 17-24
    PXD_32, PXD_32, PXD_32, PXD_32, PXD_32, PXD_32, PXD_32, PXD_32,          // 25-32
};

const int PixelDepthList[PXD_COUNT] = {8, 15, 16, 24, 32};

namespace {
void ReplaceColor8Entry(PixelDescriptor* d, int x, int y, int w, int h, int, uint32_t newIndex,
                        uint32_t oldIndex) {
  ReplaceColor8(d, x, y, w, h, newIndex, oldIndex);
}
}  // namespace

const PixelOpRow PixelOpTable[PXD_COUNT] = {
    {SetPixel8, GetPixel8, Fill8, BlitTransparent8, BlitTransparentInk8, CopyRect, CopyInk8, BlitCallbackKeyed8,
     BlitCallback8, MirrorRows8, ReplaceColor8Entry, ConvertCopy8, MeasureRuns8, BuildRuns8},
    {SetPixel15, GetPixel15, Fill15, BlitTransparent16, BlitTransparentInk16, CopyRect, CopyInk16,
     BlitCallbackKeyed15, BlitCallback15, MirrorRows16, ReplaceColor16, ConvertCopy16, MeasureRuns16, BuildRuns16},
    {SetPixel16, GetPixel16, Fill16, BlitTransparent16, BlitTransparentInk16, CopyRect, CopyInk16,
     BlitCallbackKeyed16, BlitCallback16, MirrorRows16, ReplaceColor16, ConvertCopy16, MeasureRuns16, BuildRuns16},
    {SetPixel24, GetPixel24, Fill24, BlitTransparent24, BlitTransparentInk24, CopyRect, CopyInk24,
     BlitCallbackKeyed24, BlitCallback24, MirrorRows24, ReplaceColor24, ConvertCopy24, MeasureRuns24, BuildRuns24},
    {SetPixel32, GetPixel32, Fill32, BlitTransparent32, BlitTransparentInk32, CopyRect, CopyInk32,
     BlitCallbackKeyed32, BlitCallback32, MirrorRows32, ReplaceColor32, ConvertCopy32, MeasureRuns32, BuildRuns32},
};

// Surfaces over run-compressed pixels can only be the source of the four blit
// columns (3-6).
const PixelOpRow BlitOnlyOpTable[PXD_COUNT] = {
    {nullptr, nullptr, nullptr, BlitRunsTransparent8, BlitRunsTransparentInk8, BlitRunsCopy8, BlitRunsCopyInk8,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, BlitRunsTransparent16, BlitRunsTransparentInk16, BlitRunsCopy16, BlitRunsCopyInk16,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, BlitRunsTransparent16, BlitRunsTransparentInk16, BlitRunsCopy16, BlitRunsCopyInk16,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, BlitRunsTransparent24, BlitRunsTransparentInk24, BlitRunsCopy24, BlitRunsCopyInk24,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, BlitRunsTransparent32, BlitRunsTransparentInk32, BlitRunsCopy32, BlitRunsCopyInk32,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

namespace {

// Rows up to this length are copied inline: a call per row costs more than
// the copy of a short row (a sprite's 32 pixels are 128 bytes).
constexpr int kInlineRowBytes = 1024;

// Copies a row of 16 bytes or more that does not overlap its source, 16
// bytes at a time; the last 16 bytes are taken from the row's end, which may
// cover bytes copied already.
inline void CopyRow16(const uint8_t* src, uint8_t* dst, int n) {
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 16), b);
  }
  if (i + 16 <= n) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    i += 16;
  }
  if (i < n)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 16),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + n - 16)));
}

}  // namespace

void CopyRows(const uint8_t* src, uint8_t* dst, int n, int h, intptr_t srcAdvance, intptr_t dstAdvance,
              RowDirection direction) {
  if (n <= 0 || h <= 0) return;
  if (direction == kRowsForward) {
    // Rows that follow each other without a gap on both sides are one block.
    if (srcAdvance == 0 && dstAdvance == 0 && (dst + static_cast<intptr_t>(n) * h <= src ||
                                               src + static_cast<intptr_t>(n) * h <= dst)) {
      std::memcpy(dst, src, static_cast<size_t>(n) * h);
      return;
    }
    for (int j = 0; j < h; ++j) {
      // A row that overlaps its source (a move inside one row) keeps memmove.
      if (n >= 16 && n <= kInlineRowBytes && (dst + n <= src || src + n <= dst)) CopyRow16(src, dst, n);
      else std::memmove(dst, src, n);
      src += n + srcAdvance;
      dst += n + dstAdvance;
    }
    return;
  }
  // Backward: the addresses stand one past the end of the row; each row is
  // moved from its end (memmove keeps an overlapping row intact).
  for (int j = 0; j < h; ++j) {
    std::memmove(dst - n, src - n, n);
    src += srcAdvance - n;
    dst += dstAdvance - n;
  }
}

void CopyRect(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h) {
  const int bpp = src->bytesPerPixel;
  const int n = w * bpp;
  const uint8_t* s = PixelAddress(src, sx, sy, bpp);
  uint8_t* d = PixelAddress(dst, dx, dy, bpp);
  CopyRows(s, d, n, h, static_cast<intptr_t>(src->rowStep) - n, static_cast<intptr_t>(dst->rowStep) - n,
           kRowsForward);
}

}  // namespace pixel
}  // namespace velm
