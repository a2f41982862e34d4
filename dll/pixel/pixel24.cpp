// Routines of 24-bit surfaces (bytes blue, green, red; native value 0x00RRGGBB).
// No routine reads or writes a byte outside the rectangle's rows: a row's last
// pixel is always read and written as exactly three bytes.
#include <immintrin.h>

#include <cstring>

#include "pixel/lanes24.h"
#include "pixel/pixel_internal.h"

namespace velm {
namespace pixel {

namespace {

// Writes w pixels of the value from p: 16 pixels (three 16-byte stores) at a
// time, then the rest from the same pattern.
void FillRow24(uint8_t* p, int64_t w, const uint8_t* pattern48) {
  const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern48));
  const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern48 + 16));
  const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern48 + 32));
  int64_t i = 0;
  for (; i + 16 <= w; i += 16, p += 48) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), v1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), v2);
  }
  std::memcpy(p, pattern48, static_cast<size_t>(w - i) * 3);
}

// The key repeated over 48 bytes (sixteen pixels), as three vectors.
struct Key48 {
  __m128i k0, k1, k2;
  explicit Key48(uint32_t key) {
    uint8_t pattern[48];
    for (int i = 0; i < 16; ++i) Store24(pattern + 3 * i, key);
    k0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern));
    k1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern + 16));
    k2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern + 32));
  }
  // Bit b set when byte b of the 48 at p equals the key's byte there.
  uint64_t EqualBytes(const uint8_t* p) const {
    auto equal = [p](int at, __m128i k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, k))));
    };
    return equal(0, k0) | equal(16, k1) << 16 | equal(32, k2) << 32;
  }
};

// Bit 3i of the result: all three bytes of pixel i equal the key.
inline uint64_t KeyPixels(uint64_t equalBytes) {
  return equalBytes & (equalBytes >> 1) & (equalBytes >> 2) & 0x249249249249ull;
}

// Bits 3i (i = 0..15) moved down to bits i.
inline uint64_t CompactThirds(uint64_t x) {
  x = (x ^ (x >> 2)) & 0x0C30C30C30C3ull;
  x = (x ^ (x >> 4)) & 0x00F00F00F00Full;
  x = (x ^ (x >> 8)) & 0x0000FF0000FFull;
  return (x ^ (x >> 16)) & 0xFFFF;
}

// Keyed copy of one row of n pixels: 16 pixels are compared at a time as 48
// bytes; a pixel is transparent when its three bytes equal the key's.
void KeyedRow24(const uint8_t* s, uint8_t* d, int n, uint32_t key) {
  const Key48 k(key);
  int i = 0;
  for (; i + 16 <= n; i += 16, s += 48, d += 48) {
    const uint64_t m = k.EqualBytes(s);
    if (m == 0xFFFFFFFFFFFFull) continue;  // all 16 transparent
    const uint64_t t = KeyPixels(m);
    if (t == 0) {
      std::memcpy(d, s, 48);
      continue;
    }
    for (int p = 0; p < 16; ++p)
      if (!((t >> (3 * p)) & 1)) std::memcpy(d + 3 * p, s + 3 * p, 3);
  }
  for (; i < n; ++i, s += 3, d += 3)
    if (Load24(s) != key) std::memcpy(d, s, 3);
}

// ---- Words of drawn pixels for the keyed ink blit (see InkRuns) ----

uint64_t DrawnWord128(const uint8_t* p, int n, uint32_t key) {
  const Key48 k(key);
  uint64_t equal = 0;
  int i = 0;
  for (; i + 16 <= n; i += 16) equal |= CompactThirds(KeyPixels(k.EqualBytes(p + 3 * i))) << i;
  for (; i < n; ++i)
    if (Load24(p + 3 * i) == key) equal |= uint64_t{1} << i;
  return ~equal & LowBits(n);
}

__attribute__((target("avx2"))) uint64_t DrawnWord256(const uint8_t* p, int n, uint32_t key) {
  const __m256i k = _mm256_set1_epi32(static_cast<int>(key));
  uint64_t equal = 0;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i e = _mm256_cmpeq_epi32(LoadEight24(p + 3 * i), k);
    equal |= static_cast<uint64_t>(static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(e)))) << i;
  }
  for (; i < n; ++i)
    if (Load24(p + 3 * i) == key) equal |= uint64_t{1} << i;
  return ~equal & LowBits(n);
}

// Bit i set when pixel i of the sixteen whose bytes `bytes` selects at q is
// drawn: the 48 bytes spread to dwords by one byte permute, compared whole.
// Unselected bytes are not read.
VELM_TARGET_512 inline uint64_t Drawn16(const uint8_t* q, __mmask64 bytes, __m512i key) {
  alignas(64) static const uint8_t kSpread[64] = {0,  1,  2,  0, 3,  4,  5,  0, 6,  7,  8,  0, 9,  10, 11, 0,
                                                  12, 13, 14, 0, 15, 16, 17, 0, 18, 19, 20, 0, 21, 22, 23, 0,
                                                  24, 25, 26, 0, 27, 28, 29, 0, 30, 31, 32, 0, 33, 34, 35, 0,
                                                  36, 37, 38, 0, 39, 40, 41, 0, 42, 43, 44, 0, 45, 46, 47, 0};
  const __mmask64 colourBytes = 0x7777777777777777ull;
  const __m512i v =
      _mm512_maskz_permutexvar_epi8(colourBytes, _mm512_load_si512(kSpread), _mm512_maskz_loadu_epi8(bytes, q));
  return _mm512_cmpneq_epi32_mask(v, key);
}

VELM_TARGET_512 uint64_t DrawnWord512(const uint8_t* p, int n, uint32_t key) {
  const __m512i k = _mm512_set1_epi32(static_cast<int>(key));
  const __mmask64 group = 0xFFFFFFFFFFFFull;
  if (n == 64)
    return Drawn16(p, group, k) | Drawn16(p + 48, group, k) << 16 | Drawn16(p + 96, group, k) << 32 |
           Drawn16(p + 144, group, k) << 48;
  uint64_t drawn = 0;
  for (int i = 0; i < n; i += 16) drawn |= Drawn16(p + 3 * i, static_cast<__mmask64>(LowBits(3 * (n - i))), k) << i;
  return drawn & LowBits(n);
}

// Alpha blend of one row of n pixels. Sixteen pixels (48 bytes) are worked on
// at a time with each pixel's alpha repeated over its three bytes: per byte
// ((s - d) * a + d * 256) >> 8, exact in 16-bit wrap-around arithmetic, with
// alpha 255 taken as 256 so that it yields the source, and 0 the destination.
void AlphaRow24(const uint8_t* s, uint8_t* d, const uint8_t* alpha, int n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi16(255);
  int i = 0;
  for (; i + 16 <= n; i += 16, s += 48, d += 48) {
    uint64_t a0, a1;
    std::memcpy(&a0, alpha + i, 8);
    std::memcpy(&a1, alpha + i + 8, 8);
    if ((a0 | a1) == 0) continue;
    if ((a0 & a1) == ~uint64_t{0}) {
      std::memcpy(d, s, 48);
      continue;
    }
    alignas(16) uint8_t spread[48 + 4];
    for (int p = 0; p < 16; ++p) {
      const uint32_t v = alpha[i + p] * 0x010101u;
      std::memcpy(spread + 3 * p, &v, 4);
    }
    for (int k = 0; k < 48; k += 16) {
      const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
      const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + k));
      const __m128i av = _mm_load_si128(reinterpret_cast<const __m128i*>(spread + k));
      __m128i half[2];
      for (int h = 0; h < 2; ++h) {
        const __m128i s16 = h ? _mm_unpackhi_epi8(sv, zero) : _mm_unpacklo_epi8(sv, zero);
        const __m128i d16 = h ? _mm_unpackhi_epi8(dv, zero) : _mm_unpacklo_epi8(dv, zero);
        __m128i a16 = h ? _mm_unpackhi_epi8(av, zero) : _mm_unpacklo_epi8(av, zero);
        a16 = _mm_sub_epi16(a16, _mm_cmpeq_epi16(a16, full));
        half[h] = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(s16, d16), a16), _mm_slli_epi16(d16, 8)), 8);
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k), _mm_packus_epi16(half[0], half[1]));
    }
  }
  for (; i < n; ++i, s += 3, d += 3) {
    const uint32_t a = alpha[i];
    if (a == 0) continue;
    if (a == 255)
      std::memcpy(d, s, 3);
    else
      Store24(d, BlendPlain(Load24(s), Load24(d), a));
  }
}

}  // namespace

void SetPixel24(PixelDescriptor* d, int x, int y, uint32_t colour) {
  Store24(PixelAddress(d, x, y, 3), ColorToRgb(colour));
}

uint32_t GetPixel24(const PixelDescriptor* d, int x, int y) { return ColorFromRgb(Load24(PixelAddress(d, x, y, 3))); }

void Fill24(PixelDescriptor* d, int x, int y, int step, int w, int h, uint32_t colour) {
  uint8_t pattern[48];
  const uint32_t value = ColorToRgb(colour);
  for (int i = 0; i < 16; ++i) Store24(pattern + 3 * i, value);
  uint8_t* row = d->bits + static_cast<intptr_t>(y) * step + static_cast<intptr_t>(x) * 3;
  if (step == 3 * w) {
    FillRow24(row, static_cast<int64_t>(w) * h, pattern);
    return;
  }
  for (int j = 0; j < h; ++j, row += step) FillRow24(row, w, pattern);
}

void BlitTransparent24(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                       int h) {
  const uint8_t* srow = PixelAddress(src, sx, sy, 3);
  uint8_t* drow = PixelAddress(dst, dx, dy, 3);
  if (!src->alphaBits) {
    const uint32_t key = src->transparentValue & 0xFFFFFF;
    for (int j = 0; j < h; ++j, srow += src->rowStep, drow += dst->rowStep) KeyedRow24(srow, drow, w, key);
    return;
  }
  const uint8_t* arow = AlphaAddress(src, sx, sy);
  for (int j = 0; j < h; ++j, srow += src->rowStep, drow += dst->rowStep, arow += src->alphaRowStep)
    AlphaRow24(srow, drow, arow, w);
}

void BlitTransparentInk24(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                          int h, int effect, uint32_t parameter) {
  const InkRoutines* ink = InkRoutinesFor(dst, INK_LAYOUT_24, effect);
  if (!ink || !ink->setup || !ink->pixel) return;
  InkContext context;
  PrepareInkContext(&context, dst, src, parameter, false);
  ink->setup(&context);
  if (!src->alphaBits) {
    const DrawnWordsFn drawnWords = Vectors512()    ? DrawnWords512<3, DrawnWord512>
                                     : WideVectors() ? DrawnWords256<3, DrawnWord256>
                                                     : DrawnWords128<3, DrawnWord128>;
    InkKeyedRuns<Format24>(&context, ink, dst, dx, dy, src, sx, sy, w, h, drawnWords);
    return;
  }
  const uint8_t* srow = PixelAddress(src, sx, sy, 3);
  uint8_t* drow = PixelAddress(dst, dx, dy, 3);
  const uint8_t* arow = AlphaAddress(src, sx, sy);
  for (int j = 0; j < h; ++j, srow += src->rowStep, drow += dst->rowStep, arow += src->alphaRowStep) {
    for (int i = 0; i < w; ++i) {
      const uint32_t a = arow[i];
      if (a == 0) continue;
      const uint32_t d = Load24(drow + 3 * i);
      const uint32_t r = ink->pixel(&context, Load24(srow + 3 * i), d) & 0xFFFFFF;
      Store24(drow + 3 * i, a == 255 ? r : BlendPlain(r, d, a));
    }
  }
}

void CopyInk24(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h,
               int effect, uint32_t parameter) {
  const InkRoutines* ink = InkRoutinesFor(dst, INK_LAYOUT_24, effect);
  if (!ink || !ink->setup || !ink->row) return;
  InkContext context;
  PrepareInkContext(&context, dst, src, parameter, false);
  ink->setup(&context);
  InkCopyRows<Format24>(&context, ink->row, dst, dx, dy, src, sx, sy, w, h);
}

void BlitCallbackKeyed24(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w,
                         int h, PixelCallback callback, intptr_t user) {
  CallbackRows<Format24, true>(dst, dx, dy, src, sx, sy, w, h, callback, user, ColorFromRgb, ColorFromRgb,
                               ColorToRgb);
}

void BlitCallback24(PixelDescriptor* dst, int dx, int dy, const PixelDescriptor* src, int sx, int sy, int w, int h,
                    PixelCallback callback, intptr_t user) {
  CallbackRows<Format24, false>(dst, dx, dy, src, sx, sy, w, h, callback, user, ColorFromRgb, ColorFromRgb,
                                ColorToRgb);
}

void MirrorRows24(PixelDescriptor* d, int x, int y, int step, int w, int h) {
  MirrorRowsT<Format24>(d, x, y, step, w, h);
}

void ReplaceColor24(PixelDescriptor* d, int x, int y, int w, int h, int, uint32_t newColour, uint32_t oldColour) {
  ReplaceValueT<Format24>(d, x, y, w, h, ColorToRgb(newColour), ColorToRgb(oldColour), 0xFFFFFF);
}

}  // namespace pixel
}  // namespace velm
