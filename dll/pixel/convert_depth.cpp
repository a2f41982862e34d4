// Depth conversion: the row converters between the five pixel formats and the
// PXOP_CONVERT_COPY entries of the op table that drive them row by row.
#include "pixel/convert.h"

#include <immintrin.h>

#include "core/processor_features.h"
#include "pixel/lanes24.h"
#include "pixel/pixel_internal.h"

namespace velm {
namespace pixel {
namespace {

// ---- Packing and unpacking of native values ----
// "Rgb" is the native value of 24- and 32-bit pixels, 0x00RRGGBB.

// Narrowing takes each field by a shift down and a mask; blue is the low 5 bits.
struct Fields555 {
  static constexpr int kRedShift = 9, kGreenShift = 6;
  static constexpr uint32_t kRedMask = 0x7C00, kGreenMask = 0x3E0;
};
struct Fields565 {
  static constexpr int kRedShift = 8, kGreenShift = 5;
  static constexpr uint32_t kRedMask = 0xF800, kGreenMask = 0x7E0;
};
template <typename F>
inline uint32_t PackFields(uint32_t n) {
  return ((n >> F::kRedShift) & F::kRedMask) | ((n >> F::kGreenShift) & F::kGreenMask) | ((n >> 3) & 0x1F);
}
inline uint32_t RgbTo555(uint32_t n) { return PackFields<Fields555>(n); }
inline uint32_t RgbTo565(uint32_t n) { return PackFields<Fields565>(n); }
inline uint32_t RgbFrom555(uint32_t v) { return ((v & 0x7C00) << 9) | ((v & 0x3E0) << 6) | ((v & 0x1F) << 3); }
inline uint32_t RgbFrom565(uint32_t v) { return ((v & 0xF800) << 8) | ((v & 0x7E0) << 5) | ((v & 0x1F) << 3); }

// A non-black colour whose fields all drop to 0 is stored as 1, so that it
// does not read as black (the usual transparent value).
inline uint32_t NotZero(uint32_t v) { return v ? v : 1; }

// Narrowing into 15/16 bits: black gives 0, anything else at least 1.
template <uint32_t (*Pack)(uint32_t)>
inline uint32_t PackKeepingBlack(uint32_t rgb) {
  return rgb ? NotZero(Pack(rgb)) : 0;
}

inline uint32_t EntryRgb(const SharedPalette* palette, uint32_t index) {
  const PALETTEENTRY& e = palette->entries[index];
  return (static_cast<uint32_t>(e.peRed) << 16) | (e.peGreen << 8) | e.peBlue;
}

inline void StoreRgb32(uint8_t* p, uint32_t rgb) { Store32(p, rgb & 0xFFFFFF); }

// Index of a colour (COLORREF) through the destination palette's cached
// nearest-index service; consecutive equal pixels reuse the last answer (the
// service answers the same colour the same way).
class NearestIndex {
 public:
  explicit NearestIndex(SharedPalette* palette) : palette_(palette) {}
  uint8_t Of(uint32_t colour) {
    if (colour != lastColour_) {
      lastColour_ = colour;
      lastIndex_ = static_cast<uint8_t>(GetNearestPaletteIndexCached(palette_, colour));
    }
    return lastIndex_;
  }

 private:
  SharedPalette* palette_;
  uint32_t lastColour_ = 0;  // black: index 0
  uint8_t lastIndex_ = 0;
};

// ---- From 8 bits: the source palette's entries ----

template <uint32_t (*Pack)(uint32_t)>
void Row8To16Bits(const uint8_t* s, uint8_t* d, int count, const SharedPalette* palette) {
  if (!palette) return;
  for (int i = 0; i < count; ++i, d += 2) Store16(d, PackKeepingBlack<Pack>(EntryRgb(palette, s[i])));
}

// ---- From 15/16 bits ----

template <uint32_t (*ToColorref)(uint32_t)>
void Row16BitsTo8(const uint8_t* s, uint8_t* d, int count, SharedPalette* palette) {
  NearestIndex nearest(palette);
  for (int i = 0; i < count; ++i, s += 2) {
    const uint32_t v = Load16(s);
    d[i] = v ? nearest.Of(ToColorref(v)) : 0;
  }
}

template <uint32_t (*Unpack)(uint32_t)>
void Row16BitsTo24(const uint8_t* s, uint8_t* d, int count) {
  for (int i = 0; i < count; ++i, s += 2, d += 3) Store24(d, Unpack(Load16(s)));
}

template <uint32_t (*Unpack)(uint32_t)>
void Row16BitsTo32(const uint8_t* s, uint8_t* d, int count) {
  for (int i = 0; i < count; ++i, s += 2, d += 4) Store32(d, Unpack(Load16(s)));
}

// ---- From 24/32 bits ----

template <uint32_t (*Pack)(uint32_t)>
void Row24To16Bits(const uint8_t* s, uint8_t* d, int count) {
  for (int i = 0; i < count; ++i, s += 3, d += 2) Store16(d, PackKeepingBlack<Pack>(Load24(s)));
}

// 32-bit pixels to 15/16 bits four at a time: PackFields in every lane, 1 for a pixel
// that is not all 0 but packs to 0, then the low 16 bits of each lane.
// Returns the pixels done.
template <typename F>
int Row32To16BitsByFour(const uint8_t* s, uint8_t* d, int count) {
  const __m128i redMask = _mm_set1_epi32(F::kRedMask), greenMask = _mm_set1_epi32(F::kGreenMask);
  const __m128i blueMask = _mm_set1_epi32(0x1F), one = _mm_set1_epi32(1), zero = _mm_setzero_si128();
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
    __m128i packed = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, F::kRedShift), redMask),
                                  _mm_and_si128(_mm_srli_epi32(v, F::kGreenShift), greenMask));
    packed = _mm_or_si128(packed, _mm_and_si128(_mm_srli_epi32(v, 3), blueMask));
    const __m128i lost = _mm_andnot_si128(_mm_cmpeq_epi32(v, zero), _mm_cmpeq_epi32(packed, zero));
    packed = _mm_or_si128(packed, _mm_and_si128(lost, one));
    packed = _mm_srai_epi32(_mm_slli_epi32(packed, 16), 16);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 2 * i), _mm_packs_epi32(packed, packed));
  }
  return i;
}
// At 32 bits a pixel is black only when all four bytes are 0: a black colour
// with a fourth byte is no transparent 0 and must not become one.
template <typename F>
void Row32To16Bits(const uint8_t* s, uint8_t* d, int count) {
  const int done = Row32To16BitsByFour<F>(s, d, count);
  s += 4 * done;
  d += 2 * done;
  for (int i = done; i < count; ++i, s += 4, d += 2) {
    const uint32_t v = Load32(s);
    Store16(d, v ? NotZero(PackFields<F>(v & 0xFFFFFF)) : 0);
  }
}

}  // namespace

void ConvertRowNothing(const uint8_t*, uint8_t*, int, SharedPalette*) {}

void ConvertRow8To15(const uint8_t* s, uint8_t* d, int count, SharedPalette* palette) {
  Row8To16Bits<RgbTo555>(s, d, count, palette);
}
void ConvertRow8To16(const uint8_t* s, uint8_t* d, int count, SharedPalette* palette) {
  Row8To16Bits<RgbTo565>(s, d, count, palette);
}
void ConvertRow8To24(const uint8_t* s, uint8_t* d, int count, SharedPalette* palette) {
  if (!palette) return;
  for (int i = 0; i < count; ++i, d += 3) Store24(d, EntryRgb(palette, s[i]));
}
void ConvertRow8To32(const uint8_t* s, uint8_t* d, int count, SharedPalette* palette) {
  if (!palette) return;
  for (int i = 0; i < count; ++i, d += 4) StoreRgb32(d, EntryRgb(palette, s[i]));
}

void ConvertRow15To8(const uint8_t* s, uint8_t* d, int count, SharedPalette* palette) {
  Row16BitsTo8<ColorFrom555>(s, d, count, palette);
}
void ConvertRow16To8(const uint8_t* s, uint8_t* d, int count, SharedPalette* palette) {
  Row16BitsTo8<ColorFrom565>(s, d, count, palette);
}

// Green gains a zero low bit; bit 15 of the 5:5:5 word (no colour) is dropped.
void ConvertRow15To16(const uint8_t* s, uint8_t* d, int count, SharedPalette*) {
  for (int i = 0; i < count; ++i, s += 2, d += 2) {
    const uint32_t v = Load16(s);
    Store16(d, ((v << 1) & 0xFFC0) | (v & 0x1F));
  }
}
// Green loses its low bit; a colour made of that bit alone becomes 1.
void ConvertRow16To15(const uint8_t* s, uint8_t* d, int count, SharedPalette*) {
  for (int i = 0; i < count; ++i, s += 2, d += 2) {
    const uint32_t v = Load16(s);
    Store16(d, v ? NotZero(((v >> 1) & 0x7FE0) | (v & 0x1F)) : 0);
  }
}

void ConvertRow15To24(const uint8_t* s, uint8_t* d, int count, SharedPalette*) {
  Row16BitsTo24<RgbFrom555>(s, d, count);
}
void ConvertRow16To24(const uint8_t* s, uint8_t* d, int count, SharedPalette*) {
  Row16BitsTo24<RgbFrom565>(s, d, count);
}
void ConvertRow15To32(const uint8_t* s, uint8_t* d, int count, SharedPalette*) {
  Row16BitsTo32<RgbFrom555>(s, d, count);
}
void ConvertRow16To32(const uint8_t* s, uint8_t* d, int count, SharedPalette*) {
  Row16BitsTo32<RgbFrom565>(s, d, count);
}

void ConvertRow24To8(const uint8_t* s, uint8_t* d, int count, SharedPalette* palette) {
  NearestIndex nearest(palette);
  for (int i = 0; i < count; ++i, s += 3) d[i] = nearest.Of(ColorFromRgb(Load24(s)));
}
// The fourth byte is no part of the colour: a black colour maps to 0 whatever it holds.
void ConvertRow32To8(const uint8_t* s, uint8_t* d, int count, SharedPalette* palette) {
  NearestIndexesOfRow32(palette, s, count, d);
}

void ConvertRow24To15(const uint8_t* s, uint8_t* d, int count, SharedPalette*) { Row24To16Bits<RgbTo555>(s, d, count); }
void ConvertRow24To16(const uint8_t* s, uint8_t* d, int count, SharedPalette*) { Row24To16Bits<RgbTo565>(s, d, count); }
void ConvertRow32To15(const uint8_t* s, uint8_t* d, int count, SharedPalette*) { Row32To16Bits<Fields555>(s, d, count); }
void ConvertRow32To16(const uint8_t* s, uint8_t* d, int count, SharedPalette*) { Row32To16Bits<Fields565>(s, d, count); }

// Eight pixels at a time with 256-bit vectors (each group's 24 bytes read
// exactly); the pixels done.
__attribute__((target("avx2"))) int ConvertEight24To32(const uint8_t* s, uint8_t* d, int count) {
  int i = 0;
  for (; i + 8 <= count; i += 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i), LoadEight24(s + 3 * i));
  return i;
}

void ConvertRow24To32(const uint8_t* s, uint8_t* d, int count, SharedPalette*) {
  int i = WideVectors() ? ConvertEight24To32(s, d, count) : 0;
  s += 3 * i;
  d += 4 * i;
  // Whole dwords while a fourth source byte is there to read; the last pixel
  // by bytes, so the row's end is never passed.
  for (; i + 1 < count; ++i, s += 3, d += 4) StoreRgb32(d, Load32(s));
  for (; i < count; ++i, s += 3, d += 4) StoreRgb32(d, Load24(s));
}
void ConvertRow32To24(const uint8_t* s, uint8_t* d, int count, SharedPalette*) {
  for (int i = 0; i < count; ++i, s += 4, d += 3) Store24(d, Load32(s));
}

const ConvertRowFn ConvertRowTable[PXD_COUNT][PXD_COUNT] = {
    {ConvertRowNothing, ConvertRow8To15, ConvertRow8To16, ConvertRow8To24, ConvertRow8To32},
    {ConvertRow15To8, ConvertRowNothing, ConvertRow15To16, ConvertRow15To24, ConvertRow15To32},
    {ConvertRow16To8, ConvertRow16To15, ConvertRowNothing, ConvertRow16To24, ConvertRow16To32},
    {ConvertRow24To8, ConvertRow24To15, ConvertRow24To16, ConvertRowNothing, ConvertRow24To32},
    {ConvertRow32To8, ConvertRow32To15, ConvertRow32To16, ConvertRow32To24, ConvertRowNothing},
};

namespace {

void ConvertRect(int sourceRow, PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy,
                 int w, int h) {
  const int destinationRow = dst->depthRow;
  if (destinationRow < 0 || destinationRow >= PXD_COUNT) return;
  const ConvertRowFn convert = ConvertRowTable[sourceRow][destinationRow];
  if (convert == ConvertRowNothing) return;
  // 8-bit sources read their own palette, 8-bit destinations map into theirs.
  SharedPalette* palette = sourceRow == PXD_8 ? src->palette : destinationRow == PXD_8 ? dst->palette : nullptr;
  if ((sourceRow == PXD_8 || destinationRow == PXD_8) && !palette) return;
  // Addresses by the formats' own pixel sizes, the ones the converters step by.
  const uint8_t* s = PixelAddress(src, sx, sy, StorageBits(sourceRow) / 8);
  uint8_t* d = PixelAddress(dst, dx, dy, StorageBits(destinationRow) / 8);
  for (int j = 0; j < h; ++j, s += src->rowStep, d += dst->rowStep) convert(s, d, w, palette);
}

}  // namespace

void ConvertCopy8(PixelDescriptor* dst, int dx, int dy, int, const PixelDescriptor* src, int sx, int sy, int w,
                  int h) {
  ConvertRect(PXD_8, dst, dx, dy, src, sx, sy, w, h);
}
void ConvertCopy16(PixelDescriptor* dst, int dx, int dy, int, const PixelDescriptor* src, int sx, int sy, int w,
                   int h) {
  ConvertRect(src->depth == 16 ? PXD_16 : PXD_15, dst, dx, dy, src, sx, sy, w, h);
}
void ConvertCopy24(PixelDescriptor* dst, int dx, int dy, int, const PixelDescriptor* src, int sx, int sy, int w,
                   int h) {
  ConvertRect(PXD_24, dst, dx, dy, src, sx, sy, w, h);
}
void ConvertCopy32(PixelDescriptor* dst, int dx, int dy, int, const PixelDescriptor* src, int sx, int sy, int w,
                   int h) {
  ConvertRect(PXD_32, dst, dx, dy, src, sx, sy, w, h);
}

}  // namespace pixel
}  // namespace velm
