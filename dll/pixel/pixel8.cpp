// Routines of 8-bit palette-index surfaces.
#include <emmintrin.h>

#include <cstring>

#include "pixel/pixel_internal.h"

namespace velm {
namespace pixel {

namespace {

// A null palette reads as COLORREF 0, so the callback blits still give the callback a colour when
// a surface has no palette.
inline uint32_t PaletteColorOrBlack(const SharedPalette* palette, uint32_t index) {
  return palette ? EntryColor(palette, index) : 0;
}

// Keyed copy of one row of n bytes: bytes equal to `key` are skipped.
void KeyedRow8(const uint8_t* s, uint8_t* d, int n, uint8_t key) {
  int i = 0;
  const __m128i k = _mm_set1_epi8(static_cast<char>(key));
  for (; i + 16 <= n; i += 16) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i eq = _mm_cmpeq_epi8(sv, k);
    const int mask = _mm_movemask_epi8(eq);
    // All sixteen bytes equal the key, so the destination is neither read nor written.
    if (mask == 0xFFFF) continue;
    if (mask == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), sv);
      continue;
    }
    // Mixed group: eq holds FF in each key byte, so those lanes keep the destination and the rest
    // take the source. With key 5, source 5 9 over destination 1 2 gives 1 9. The skipped bytes
    // are written back with the value just read.
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                     _mm_or_si128(_mm_and_si128(eq, dv), _mm_andnot_si128(eq, sv)));
  }
  // The last n % 16 bytes go singly, so no load or store runs past the row.
  for (; i < n; ++i)
    if (s[i] != key) d[i] = s[i];
}

// Word of drawn pixels for the keyed ink blit (see InkRuns): sixteen bytes a
// compare, at every vector width.
uint64_t DrawnWord8(const uint8_t* p, int n, uint32_t key) {
  const __m128i k = _mm_set1_epi8(static_cast<char>(key));
  uint64_t equal = 0;
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i e = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), k);
    // Each compare yields 16 bits, placed at bit i. The caller passes n up to 64, so i is at most
    // 48 here and the bits fit the word.
    equal |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(e))) << i;
  }
  for (; i < n; ++i)
    if (p[i] == static_cast<uint8_t>(key)) equal |= uint64_t{1} << i;
  // Inverting also sets the bits at and above n, which would read as drawn pixels, so they are cut
  // off. For bytes 7 2 7 with key 7 and n = 3, equal is 101 and the result 010.
  return ~equal & LowBits(n);
}

// The alpha blend of two 8-bit pixels: each index read in its own palette, the
// plain blend, and the destination palette's nearest index of the result.
inline uint32_t BlendIndexes(SharedPalette* srcPalette, uint32_t sIndex, SharedPalette* dstPalette, uint32_t dIndex,
                             uint32_t a) {
  // Both palettes are dereferenced, so callers test them for null first. The mapping may also fill
  // a slot of the destination palette's cache.
  const uint32_t c = BlendPlain(EntryColor(srcPalette, sIndex), EntryColor(dstPalette, dIndex), a);
  return MapColorToIndex(dstPalette, c);
}

}  // namespace

// A colour with bit 24 set carries a palette index in its low byte, the PALETTEINDEX form of a
// COLORREF: 0x01000005 stores 5 without a palette search. Other values are matched to the nearest
// entry.
void SetPixel8(PixelDescriptor* d, int x, int y, uint32_t colour) {
  uint32_t index;
  if (colour & 0x01000000u)
    index = colour & 0xFF;
  else
    index = static_cast<uint32_t>(GetNearestPaletteIndexCached(d->palette, colour));
  *PixelAddress(d, x, y, 1) = static_cast<uint8_t>(index);
}

// Returns the stored index, not a colour.
uint32_t GetPixel8(const PixelDescriptor* d, int x, int y) { return *PixelAddress(d, x, y, 1); }

// Rows are addressed with the caller's step, not the descriptor's rowStep.
void Fill8(PixelDescriptor* d, int x, int y, int step, int w, int h, uint32_t index) {
  uint8_t* row = d->bits + static_cast<intptr_t>(y) * step + x;
  const int value = static_cast<int>(index & 0xFF);
  // Rows with no gap between them form one block, so a single memset covers them all. The cast
  // makes the product size_t instead of int.
  if (step == w) {
    std::memset(row, value, static_cast<size_t>(w) * h);
    return;
  }
  for (int j = 0; j < h; ++j, row += step) std::memset(row, value, w);
}

// An alpha plane takes precedence: when there is one, transparentValue is not consulted and alpha
// alone decides what is drawn.
void BlitTransparent8(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                      int h) {
  const uint8_t* srow = PixelAddress(src, sx, sy, 1);
  uint8_t* drow = PixelAddress(dst, dx, dy, 1);
  if (!src->alphaBits) {
    const uint8_t key = static_cast<uint8_t>(src->transparentValue);
    if (Vectors512()) return KeyedRows512<1>(srow, src->rowStep, drow, dst->rowStep, w, h, key);
    for (int j = 0; j < h; ++j, srow += src->rowStep, drow += dst->rowStep) KeyedRow8(srow, drow, w, key);
    return;
  }
  SharedPalette* srcPalette = src->palette;
  SharedPalette* dstPalette = dst->palette;
  // Blending needs real colours from both sides. If either palette is missing, partly transparent
  // pixels leave the destination as it is, while opaque ones are still copied.
  const bool canBlend = srcPalette && dstPalette;
  const uint8_t* arow = AlphaAddress(src, sx, sy);
  for (int j = 0; j < h; ++j, srow += src->rowStep, drow += dst->rowStep, arow += src->alphaRowStep) {
    for (int i = 0; i < w; ++i) {
      const uint32_t a = arow[i];
      if (a == 0) continue;
      // Full alpha copies the index unchanged, with no mapping between the palettes. It can't go
      // through the blend, which divides by 256: 255 over 0 at alpha 255 would give 254.
      if (a == 255)
        drow[i] = srow[i];
      else if (canBlend)
        drow[i] = static_cast<uint8_t>(BlendIndexes(srcPalette, srow[i], dstPalette, drow[i], a));
    }
  }
}

void BlitTransparentInk8(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                         int h, int effect, uint32_t parameter) {
  const InkRoutines* ink = InkRoutinesFor(dst, INK_LAYOUT_8, effect);
  // The pixel routine is required even though the keyed path prefers the row routine, since the
  // alpha path and effects without a row routine depend on it.
  if (!ink || !ink->setup || !ink->pixel) return;
  InkContext context;
  // This clears the whole context, so it has to come before setup, and setup before any pixel is
  // combined.
  PrepareInkContext(&context, dst, src, parameter, true);
  ink->setup(&context);
  if (!src->alphaBits) {
    InkKeyedRuns<Format8>(&context, ink, dst, dx, dy, src, sx, sy, w, h, DrawnWords128<1, DrawnWord8>);
    return;
  }
  // The effect's result is an index of the destination palette, like the
  // destination pixel: both are read there for the blend.
  SharedPalette* dstPalette = dst->palette;
  const uint8_t* srow = PixelAddress(src, sx, sy, 1);
  uint8_t* drow = PixelAddress(dst, dx, dy, 1);
  const uint8_t* arow = AlphaAddress(src, sx, sy);
  for (int j = 0; j < h; ++j, srow += src->rowStep, drow += dst->rowStep, arow += src->alphaRowStep) {
    for (int i = 0; i < w; ++i) {
      const uint32_t a = arow[i];
      if (a == 0) continue;
      // The effect sees the destination pixel before it is overwritten, and the alpha then weighs
      // its result against that same old pixel.
      const uint32_t r = ink->pixel(&context, srow[i], drow[i]) & 0xFF;
      if (a == 255)
        drow[i] = static_cast<uint8_t>(r);
      else if (dstPalette)
        drow[i] = static_cast<uint8_t>(BlendIndexes(dstPalette, r, dstPalette, drow[i], a));
    }
  }
}

// Whole rows go to the effect's row routine, so neither the key nor an alpha plane is tested here,
// and an effect without a row routine draws nothing.
void CopyInk8(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h,
              int effect, uint32_t parameter) {
  const InkRoutines* ink = InkRoutinesFor(dst, INK_LAYOUT_8, effect);
  if (!ink || !ink->setup || !ink->row) return;
  InkContext context;
  PrepareInkContext(&context, dst, src, parameter, true);
  ink->setup(&context);
  InkCopyRows<Format8>(&context, ink->row, dst, dx, dy, src, sx, sy, w, h);
}

namespace {
template <bool kKeyed>
void Callback8(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h,
               PixelCallback callback, intptr_t user) {
  // Each index is read in its own surface's palette; the result is stored as
  // the destination palette's nearest index.
  SharedPalette* srcPalette = src->palette;
  SharedPalette* dstPalette = dst->palette;
  // For each pixel the callback gets the destination colour first, then the source colour, then
  // user.
  CallbackRows<Format8, kKeyed>(
      dst, dx, dy, src, sx, sy, w, h, callback, user,
      [srcPalette](uint32_t v) { return PaletteColorOrBlack(srcPalette, v); },
      [dstPalette](uint32_t v) { return PaletteColorOrBlack(dstPalette, v); },
      [dstPalette](uint32_t c) { return static_cast<uint32_t>(GetNearestPaletteIndexCached(dstPalette, c)); });
}
}  // namespace

void BlitCallbackKeyed8(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                        int h, PixelCallback callback, intptr_t user) {
  Callback8<true>(dst, dx, dy, src, sx, sy, w, h, callback, user);
}

// Pixels equal to the source's transparentValue go through the callback too.
void BlitCallback8(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h,
                   PixelCallback callback, intptr_t user) {
  Callback8<false>(dst, dx, dy, src, sx, sy, w, h, callback, user);
}

// Pixels are swapped in place from both ends inward. With w = 5, columns 0 and 4 then 1 and 3
// change places and column 2 stays.
void MirrorRows8(PixelDescriptor* d, int x, int y, int step, int w, int h) {
  MirrorRowsT<Format8>(d, x, y, step, w, h);
}

// Only the low byte of either index counts, so an oldIndex of 0x01000005 matches stored 5. Rows
// follow the descriptor's rowStep.
void ReplaceColor8(PixelDescriptor* d, int x, int y, int w, int h, uint32_t newIndex, uint32_t oldIndex) {
  ReplaceValueT<Format8>(d, x, y, w, h, newIndex & 0xFF, oldIndex, 0xFF);
}

}  // namespace pixel
}  // namespace velm
