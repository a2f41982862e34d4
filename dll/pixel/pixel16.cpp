// Routines of 15-bit (5:5:5) and 16-bit (5:6:5) surfaces. Routines shared by
// both rows tell the formats apart by `depth`: 16 is 5:6:5, anything else 5:5:5
// (the source's depth for blits, the surface's own otherwise).
#include <emmintrin.h>

#include <cstring>

#include "pixel/pixel_internal.h"

namespace velm {
namespace pixel {

namespace {

// DepthRowTable sends depths 9 to 15 to the same row, so a single test against 16 is enough to
// split the two layouts.
inline bool Is565(const PixelDescriptor* d) { return d->depth == 16; }

// Writes w copies of a 16-bit value from p.
void FillRow16(uint8_t* p, int w, uint32_t value) {
  int i = 0;
  // Below 16 pixels the plain loop at the end does the work, which also covers a zero or negative
  // w: nothing is written.
  if (w >= 16) {
    const __m128i v = _mm_set1_epi16(static_cast<short>(value));
    // Unaligned head, aligned body, unaligned tail.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    // Pixels from p to the next 16-byte boundary, 0 to 7. With p & 15 equal to 6, 10 bytes remain,
    // so head is 5; the store above has already filled pixels 0 to 7, so the body may start at
    // pixel 5.
    const int head = static_cast<int>(((16 - (reinterpret_cast<uintptr_t>(p) & 15)) & 15) >> 1);
    // The aligned store faults on an address that is not a multiple of 16. From an odd p, steps of
    // whole pixels never reach one, so that case stays with unaligned stores.
    if ((reinterpret_cast<uintptr_t>(p) & 1) == 0) {
      i = head;
      for (; i + 8 <= w; i += 8) _mm_store_si128(reinterpret_cast<__m128i*>(p + 2 * i), v);
    } else {
      i = 8;
      for (; i + 8 <= w; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * i), v);
    }
    // The last 8 pixels are stored again from the row's end, overlapping pixels that already hold
    // the same value. With w = 20 and head = 5 the body fills 5 to 12 and this store fills 12 to
    // 19.
    if (i < w) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * (w - 8)), v);
    return;
  }
  for (; i < w; ++i) Store16(p + 2 * i, value);
}

// Takes a value already in the surface's format, so both 16-bit fills share it. The step is in
// bytes and comes from the caller, not from the descriptor.
void FillRows16(PixelDescriptor* d, int x, int y, int step, int w, int h, uint32_t value) {
  uint8_t* row = d->bits + static_cast<intptr_t>(y) * step + static_cast<intptr_t>(x) * 2;
  // At w = 100 and step = 200, 50 rows become one run of 5000 pixels, which pays for the head and
  // tail stores once instead of per row.
  if (step == 2 * w) {  // rows without gaps: one run
    // The product is formed in 64 bits so that a large w * h cannot wrap before it is compared
    // with the int range; a larger area falls through to the row loop.
    const int64_t total = static_cast<int64_t>(w) * h;
    if (total <= 0x7FFFFFFF) {
      FillRow16(row, static_cast<int>(total), value);
      return;
    }
  }
  for (int j = 0; j < h; ++j, row += step) FillRow16(row, w, value);
}

// Keyed copy of one row of n 16-bit pixels.
void KeyedRow16(const uint8_t* s, uint8_t* d, int n, uint32_t key) {
  int i = 0;
  // The vector compare uses only the low 16 bits of key, but the tail loop compares the full
  // value, so callers must pass a key with its upper bits clear.
  const __m128i k = _mm_set1_epi16(static_cast<short>(key));
  for (; i + 8 <= n; i += 8) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * i));
    const __m128i eq = _mm_cmpeq_epi16(sv, k);
    const int mask = _mm_movemask_epi8(eq);
    // Two mask bits stand for each pixel: 0xFFFF means all eight are the key and the destination
    // is left alone, 0 means none is and the block is copied whole.
    if (mask == 0xFFFF) continue;
    if (mask == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * i), sv);
      continue;
    }
    // Mixed block: lanes equal to the key take the destination's old pixel, the others the
    // source's. All eight words are written back, the kept ones with the value just read.
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 2 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * i),
                     _mm_or_si128(_mm_and_si128(eq, dv), _mm_andnot_si128(eq, sv)));
  }
  for (; i < n; ++i) {
    const uint32_t v = Load16(s + 2 * i);
    if (v != key) Store16(d + 2 * i, v);
  }
}

// Plain alpha blend of two pixels of the format.
template <bool k565>
inline uint32_t Blend16(uint32_t s, uint32_t d, uint32_t a) {
  if (k565) return ColorTo565(BlendPlain(ColorFrom565(s), ColorFrom565(d), a));
  return ColorTo555(BlendPlain(ColorFrom555(s), ColorFrom555(d), a));
}

// One channel of eight pixels: (s * a + d * (256 - a)) >> 8, computed as
// ((s - d) * a + d * 256) >> 8, exact in 16-bit wrap-around arithmetic since
// the true value lies in 0..65280.
inline __m128i BlendLanes(__m128i s, __m128i d, __m128i a) {
  // With s = 0, d = 248, a = 128 the product is -31744 and d * 256 is 63488; their sum 31744
  // shifted by 8 gives 124. The shift must be the logical one, since sums above 32767 would count
  // as negative in a signed shift.
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(s, d), a), _mm_slli_epi16(d, 8)), 8);
}

// Eight pixels: fields widened to 8-bit channels (low bits 0), blended, and
// narrowed back by dropping low bits; alpha 0 keeps the destination and 255
// takes the source word unchanged.
template <bool k565>
inline __m128i Blend16x8(__m128i s, __m128i d, __m128i a) {
  // Each lane of a must hold 0 to 255. The 5:5:5 masks leave out bit 15, so a blended 5:5:5 pixel
  // always gets that bit clear.
  const __m128i redMask = _mm_set1_epi16(static_cast<short>(k565 ? 0xF800 : 0x7C00));
  const __m128i greenMask = _mm_set1_epi16(static_cast<short>(k565 ? 0x07E0 : 0x03E0));
  const __m128i blueMask = _mm_set1_epi16(0x001F);
  auto red = [&](__m128i v) { return k565 ? _mm_srli_epi16(_mm_and_si128(v, redMask), 8) : _mm_srli_epi16(_mm_and_si128(v, redMask), 7); };
  auto green = [&](__m128i v) { return k565 ? _mm_srli_epi16(_mm_and_si128(v, greenMask), 3) : _mm_srli_epi16(_mm_and_si128(v, greenMask), 2); };
  auto blue = [&](__m128i v) { return _mm_slli_epi16(_mm_and_si128(v, blueMask), 3); };
  const __m128i r = BlendLanes(red(s), red(d), a);
  const __m128i g = BlendLanes(green(s), green(d), a);
  const __m128i b = BlendLanes(blue(s), blue(d), a);
  // Red and green are masked before moving up, or their low bits would spill into the field below;
  // blue needs no mask because its right shift drops them.
  const __m128i packed =
      k565 ? _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(r, _mm_set1_epi16(0xF8)), 8),
                                       _mm_slli_epi16(_mm_and_si128(g, _mm_set1_epi16(0xFC)), 3)),
                          _mm_srli_epi16(b, 3))
           : _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(r, _mm_set1_epi16(0xF8)), 7),
                                       _mm_slli_epi16(_mm_and_si128(g, _mm_set1_epi16(0xF8)), 2)),
                          _mm_srli_epi16(b, 3));
  // The weight is a/256, so 255 alone would not reproduce the source: 248 over 0 gives 247, which
  // narrows to 240, one step too dark.
  const __m128i full = _mm_cmpeq_epi16(a, _mm_set1_epi16(255));
  // The formula returns d's fields at alpha 0, but repacking would lose bit 15 of a 5:5:5 word;
  // selecting d keeps the whole word.
  const __m128i none = _mm_cmpeq_epi16(a, _mm_setzero_si128());
  const __m128i blended = _mm_or_si128(_mm_and_si128(none, d), _mm_andnot_si128(none, packed));
  return _mm_or_si128(_mm_and_si128(full, s), _mm_andnot_si128(full, blended));
}

// Blends by the source's alpha plane, one byte per pixel with its own row step. Both surfaces are
// read in the layout k565 names; no conversion between layouts takes place.
template <bool k565>
void AlphaRows16(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h) {
  const uint8_t* srow = PixelAddress(src, sx, sy, 2);
  uint8_t* drow = PixelAddress(dst, dx, dy, 2);
  const uint8_t* arow = AlphaAddress(src, sx, sy);
  for (int j = 0; j < h; ++j, srow += src->rowStep, drow += dst->rowStep, arow += src->alphaRowStep) {
    int i = 0;
    for (; i + 8 <= w; i += 8) {
      // Eight alpha bytes are tested as one integer, so fully clear and fully opaque blocks skip
      // the blend. memcpy allows any alignment of arow.
      uint64_t a8;
      std::memcpy(&a8, arow + i, 8);
      if (a8 == 0) continue;
      const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(srow + 2 * i));
      if (a8 == ~uint64_t{0}) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(drow + 2 * i), sv);
        continue;
      }
      const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(drow + 2 * i));
      // Spreads the eight alpha bytes into 16-bit lanes, one per pixel; the load reads just 8
      // bytes and so stays inside the row.
      const __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(arow + i)),
                                          _mm_setzero_si128());
      _mm_storeu_si128(reinterpret_cast<__m128i*>(drow + 2 * i), Blend16x8<k565>(sv, dv, a));
    }
    // The last 0 to 7 pixels go one by one, with the same special cases for alpha 0 and 255.
    for (; i < w; ++i) {
      const uint32_t a = arow[i];
      if (a == 0) continue;
      if (a == 255)
        Store16(drow + 2 * i, Load16(srow + 2 * i));
      else
        Store16(drow + 2 * i, Blend16<k565>(Load16(srow + 2 * i), Load16(drow + 2 * i), a));
    }
  }
}

// Applies the ink first and then blends its result over the old destination pixel by alpha. The
// context must have been through the ink's setup before this runs.
template <bool k565>
void InkAlphaRows16(InkContext* context, InkPixelFn pixel, PixelDescriptor* dst, int dx, int dy,
                    const PixelDescriptor* src, int sx, int sy, int w, int h) {
  const uint8_t* srow = PixelAddress(src, sx, sy, 2);
  uint8_t* drow = PixelAddress(dst, dx, dy, 2);
  const uint8_t* arow = AlphaAddress(src, sx, sy);
  for (int j = 0; j < h; ++j, srow += src->rowStep, drow += dst->rowStep, arow += src->alphaRowStep) {
    for (int i = 0; i < w; ++i) {
      const uint32_t a = arow[i];
      // The ink routine is not called for a pixel with alpha 0, so it cannot count on seeing every
      // pixel of the row.
      if (a == 0) continue;
      const uint32_t d = Load16(drow + 2 * i);
      // The ink sees the destination as it was before this pixel is stored; its result is cut to
      // 16 bits because Blend16 expects a plain pixel word.
      const uint32_t r = pixel(context, Load16(srow + 2 * i), d) & 0xFFFF;
      Store16(drow + 2 * i, a == 255 ? r : Blend16<k565>(r, d, a));
    }
  }
}

template <bool k565, bool kKeyed>
void Callback16(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h,
                PixelCallback callback, intptr_t user) {
  // One converter serves source and destination, since both are taken to have the same layout. The
  // lambdas need no capture because k565 is a compile-time constant.
  auto toColor = [](uint32_t v) { return k565 ? ColorFrom565(v) : ColorFrom555(v); };
  CallbackRows<Format16, kKeyed>(dst, dx, dy, src, sx, sy, w, h, callback, user, toColor, toColor,
                                 [](uint32_t c) { return k565 ? ColorTo565(c) : ColorTo555(c); });
}

}  // namespace

void SetPixel15(PixelDescriptor* d, int x, int y, uint32_t colour) {
  Store16(PixelAddress(d, x, y, 2), ColorTo555(colour));
}
void SetPixel16(PixelDescriptor* d, int x, int y, uint32_t colour) {
  Store16(PixelAddress(d, x, y, 2), ColorTo565(colour));
}
uint32_t GetPixel15(const PixelDescriptor* d, int x, int y) { return ColorFrom555(Load16(PixelAddress(d, x, y, 2))); }
uint32_t GetPixel16(const PixelDescriptor* d, int x, int y) { return ColorFrom565(Load16(PixelAddress(d, x, y, 2))); }

// The colour is converted once here, so the row loops only store a ready 16-bit value.
void Fill15(PixelDescriptor* d, int x, int y, int step, int w, int h, uint32_t colour) {
  FillRows16(d, x, y, step, w, h, ColorTo555(colour));
}
void Fill16(PixelDescriptor* d, int x, int y, int step, int w, int h, uint32_t colour) {
  FillRows16(d, x, y, step, w, h, ColorTo565(colour));
}

void BlitTransparent16(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                       int h) {
  // An alpha plane takes precedence: when there is one, the transparent value is not consulted.
  if (src->alphaBits) {
    if (Is565(src))
      AlphaRows16<true>(dst, dx, dy, src, sx, sy, w, h);
    else
      AlphaRows16<false>(dst, dx, dy, src, sx, sy, w, h);
    return;
  }
  const uint8_t* srow = PixelAddress(src, sx, sy, 2);
  uint8_t* drow = PixelAddress(dst, dx, dy, 2);
  // Cut to pixel width, as KeyedRow16's tail loop requires. The key is compared with raw pixel
  // words, so this path needs no 5:6:5 or 5:5:5 split.
  const uint32_t key = src->transparentValue & 0xFFFF;
  if (Vectors512()) return KeyedRows512<2>(srow, src->rowStep, drow, dst->rowStep, w, h, key);
  for (int j = 0; j < h; ++j, srow += src->rowStep, drow += dst->rowStep) KeyedRow16(srow, drow, w, key);
}

void BlitTransparentInk16(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                          int h, int effect, uint32_t parameter) {
  // The layout follows the source's depth. An effect without a setup or pixel routine draws
  // nothing.
  const InkRoutines* ink = InkRoutinesFor(dst, Is565(src) ? INK_LAYOUT_565 : INK_LAYOUT_555, effect);
  if (!ink || !ink->setup || !ink->pixel) return;
  InkContext context;
  // The order matters: the context is filled in first, then the ink's setup works on it, and only
  // then may the row loops call the ink. The context lives on the stack for this one call.
  PrepareInkContext(&context, dst, src, parameter, false);
  ink->setup(&context);
  if (!src->alphaBits)
    InkKeyedRows<Format16>(&context, ink, dst, dx, dy, src, sx, sy, w, h);
  else if (Is565(src))
    InkAlphaRows16<true>(&context, ink->pixel, dst, dx, dy, src, sx, sy, w, h);
  else
    InkAlphaRows16<false>(&context, ink->pixel, dst, dx, dy, src, sx, sy, w, h);
}

void CopyInk16(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h,
               int effect, uint32_t parameter) {
  const InkRoutines* ink = InkRoutinesFor(dst, Is565(src) ? INK_LAYOUT_565 : INK_LAYOUT_555, effect);
  // This copy works by whole rows, so it needs the ink's row routine, where the transparent blit
  // needs the pixel routine.
  if (!ink || !ink->setup || !ink->row) return;
  InkContext context;
  PrepareInkContext(&context, dst, src, parameter, false);
  ink->setup(&context);
  InkCopyRows<Format16>(&context, ink->row, dst, dx, dy, src, sx, sy, w, h);
}

// The four callback entries differ only in their template arguments: the first picks the layout,
// the second whether source pixels are tested against the key.
void BlitCallbackKeyed15(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                         int h, PixelCallback callback, intptr_t user) {
  Callback16<false, true>(dst, dx, dy, src, sx, sy, w, h, callback, user);
}
void BlitCallbackKeyed16(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                         int h, PixelCallback callback, intptr_t user) {
  Callback16<true, true>(dst, dx, dy, src, sx, sy, w, h, callback, user);
}
void BlitCallback15(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h,
                    PixelCallback callback, intptr_t user) {
  Callback16<false, false>(dst, dx, dy, src, sx, sy, w, h, callback, user);
}
void BlitCallback16(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h,
                    PixelCallback callback, intptr_t user) {
  Callback16<true, false>(dst, dx, dy, src, sx, sy, w, h, callback, user);
}

// No colour is converted here, so both 16-bit rows of PixelOpTable share this entry.
void MirrorRows16(PixelDescriptor* d, int x, int y, int step, int w, int h) {
  MirrorRowsT<Format16>(d, x, y, step, w, h);
}

// The unnamed int is there to match the signature of the op table's column.
void ReplaceColor16(PixelDescriptor* d, int x, int y, int w, int h, int, uint32_t newColour, uint32_t oldColour) {
  const bool is565 = Is565(d);
  // Both colours become stored words before the search, so every pixel whose word equals the
  // converted old colour is replaced, even if the colour first asked for was slightly different.
  const uint32_t newValue = is565 ? ColorTo565(newColour) : ColorTo555(newColour);
  const uint32_t oldValue = is565 ? ColorTo565(oldColour) : ColorTo555(oldColour);
  ReplaceValueT<Format16>(d, x, y, w, h, newValue, oldValue, 0xFFFF);
}

}  // namespace pixel
}  // namespace velm
