// Rotation: quarter turns, the free rotation of a whole surface about its
// centre (nearest pixel or bilinear), and the bounding box of a turned
// rectangle. Angles are degrees, counter-clockwise on the screen.
#include <immintrin.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "core/processor_features.h"
#include "pixel/lanes24.h"
#include "surface/blit_internal.h"
#include "surface/nearest_index_memo.h"
#include "surface/turning.h"
#include "velm/memory.h"
#include "velm/palette.h"

using velm::blit::HasPlainRows;
using velm::blit::NearestIndexMemo;
using velm::blit::SurfaceLock;

namespace {

// ---- Quarter turns ----

template <int kBytes>
void TurnPixelsT(const uint8_t* sourceBits, intptr_t sourceStep, uint8_t* destinationBits, intptr_t destinationStep,
                 int w, int h, int destinationWidth, int destinationHeight, bool clockwise) {
  // Source row y becomes destination column dw - 1 - y (clockwise) or y;
  // source column x becomes destination row x or dh - 1 - x. Square tiles
  // keep both sides' rows in the cache.
  constexpr int kTile = 32;
  const intptr_t down = clockwise ? destinationStep : -destinationStep;
  for (int y0 = 0; y0 < h; y0 += kTile)
    for (int x0 = 0; x0 < w; x0 += kTile) {
      const int y1 = y0 + kTile < h ? y0 + kTile : h, x1 = x0 + kTile < w ? x0 + kTile : w;
      for (int y = y0; y < y1; ++y) {
        const uint8_t* s = sourceBits + static_cast<intptr_t>(y) * sourceStep + static_cast<intptr_t>(x0) * kBytes;
        const int tx = clockwise ? destinationWidth - 1 - y : y;
        const int ty = clockwise ? x0 : destinationHeight - 1 - x0;
        uint8_t* d = destinationBits + static_cast<intptr_t>(ty) * destinationStep + static_cast<intptr_t>(tx) * kBytes;
        for (int x = x0; x < x1; ++x, s += kBytes, d += down) std::memcpy(d, s, kBytes);
      }
    }
}

void TurnPixels(const uint8_t* sourceBits, intptr_t sourceStep, uint8_t* destinationBits, intptr_t destinationStep,
                int bpp, int w, int h, int destinationWidth, int destinationHeight, bool clockwise) {
  auto turn = bpp == 1   ? TurnPixelsT<1>
              : bpp == 2 ? TurnPixelsT<2>
              : bpp == 3 ? TurnPixelsT<3>
                         : TurnPixelsT<4>;
  turn(sourceBits, sourceStep, destinationBits, destinationStep, w, h, destinationWidth, destinationHeight, clockwise);
}

// ---- Free rotation ----

// Where destination pixel (0, 0) falls in the source and how the point moves
// per pixel (+cos, +sin) and per row (-sin, +cos): the destination's centre
// maps to the source's centre.
struct Walk {
  float startX, startY, c, s;
};

Walk MakeWalk(double c, double s, int sw, int sh, int dw, int dh) {
  const double cx = sw / 2, cy = sh / 2, dcx = dw / 2, dcy = dh / 2;
  Walk w;
  w.startX = static_cast<float>(cx + (0 - dcx) * c - (0 - dcy) * s);
  w.startY = static_cast<float>(cy + (0 - dcx) * s + (0 - dcy) * c);
  w.c = static_cast<float>(c);
  w.s = static_cast<float>(s);
  return w;
}

// A plane to turn: a surface's pixels or an alpha plane (bytes read as
// greys). The walks step the source point in single precision: +cos, +sin
// per pixel along a row, -sin, +cos per row.
struct RotatePlane {
  const PixelDescriptor* d;
  uint8_t* bits;
  intptr_t step;
  int bpp;
  bool alpha;

  static RotatePlane Pixels(const PixelDescriptor* d) { return {d, d->bits, d->rowStep, d->bytesPerPixel, false}; }
  static RotatePlane Alpha(const PixelDescriptor* d) { return {d, d->alphaBits, d->alphaRowStep, 1, true}; }

  uint8_t* At(int x, int y) const { return bits + static_cast<intptr_t>(y) * step + static_cast<intptr_t>(x) * bpp; }
  // The outside colour as this plane stores it (32-bit: fourth byte 0).
  uint32_t NativeOf(uint32_t colour) const { return alpha ? colour & 0xFF : velm::blit::ColorToValue(d, colour); }
};

// Truncation toward zero (NaN gives 0); turned int coordinates always fit.
inline int64_t Trunc(double v) {
  if (!(v == v)) return 0;
  const double limit = 9.0e15;
  if (v <= -limit) return static_cast<int64_t>(-limit);
  if (v >= limit) return static_cast<int64_t>(limit);
  return static_cast<int64_t>(v);
}

// ---- Eight rows at a time with 256-bit vectors ----
//
// Each of eight lanes steps its own destination row's point exactly as the row
// would alone (the same single-precision additions), so the results are those
// of the row-by-row loops. Eight columns of eight rows are turned into eight
// row pieces in registers and written whole.

// Lane values are native pixels in the low bytes of each dword. For 32-bit
// blended pixels the fourth byte carries a flag (0xFF): the destination's own
// fourth byte is kept there.
constexpr uint32_t kKeepFourth = 0xFF000000u;

__attribute__((target("avx2"), always_inline)) inline void Transpose8(__m256i* r) {
  const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]),
                t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]),
                t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]),
                t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2),
                u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3),
                u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6),
                u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
  r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// One pixel of a lane value.
template <int kBytes, bool kFlagged>
inline void PutPixel(uint8_t* d, uint32_t v) {
  if (kFlagged && (v & kKeepFourth) == kKeepFourth) {
    velm::pixel::Store24(d, v);
    return;
  }
  std::memcpy(d, &v, kBytes);
}

// Eight consecutive pixels of a row from eight lane values.
template <int kBytes, bool kFlagged>
__attribute__((target("avx2"), always_inline)) inline void PutEight(uint8_t* d, __m256i v) {
  if (kBytes == 4) {
    if (kFlagged) {
      const __m256i keep = _mm256_and_si256(v, _mm256_set1_epi32(static_cast<int>(kKeepFourth)));
      const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
      v = _mm256_or_si256(_mm256_and_si256(old, keep), _mm256_andnot_si256(keep, v));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v);
  } else if (kBytes == 3) {
    velm::pixel::StoreEight24(d, v);
  } else if (kBytes == 2) {
    const __m256i packed = _mm256_permute4x64_epi64(
        _mm256_shuffle_epi8(v, _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 4, 5,
                                                8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1)),
        0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(packed));
  } else {
    const __m256i packed = _mm256_permutevar8x32_epi32(
        _mm256_shuffle_epi8(v, _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8,
                                                12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
        _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(packed));
  }
}

// Whether 32-bit byte offsets reach every row of a plane.
inline bool OffsetsFit(intptr_t step, int rows) {
  const intptr_t magnitude = step < 0 ? -step : step;
  return magnitude < INT_MAX / 2 / (rows + 1);
}

// Turns the destination rows in groups of eight; `lanes(px, py)` gives the
// eight lane values of one column. Returns the rows done and leaves rowX,
// rowY at the first row not done.
template <int kBytes, bool kFlagged, typename Lanes>
__attribute__((target("avx2"))) int TurnRowsWide(const RotatePlane& destination, int dw, int dh, const Walk& walk,
                                                 float* rowX, float* rowY, Lanes& lanes) {
  const __m256 stepX = _mm256_set1_ps(walk.c), stepY = _mm256_set1_ps(walk.s);
  int dy = 0;
  for (; dy + 8 <= dh; dy += 8) {
    float startX[8], startY[8];
    uint8_t* d[8];
    for (int r = 0; r < 8; ++r) {
      startX[r] = *rowX;
      startY[r] = *rowY;
      d[r] = destination.At(0, dy + r);
      *rowX -= walk.s;
      *rowY += walk.c;
    }
    __m256 px = _mm256_loadu_ps(startX), py = _mm256_loadu_ps(startY);
    int dx = 0;
    for (; dx + 8 <= dw; dx += 8) {
      __m256i columns[8];
      for (int k = 0; k < 8; ++k) {
        columns[k] = lanes(px, py);
        px = _mm256_add_ps(px, stepX);
        py = _mm256_add_ps(py, stepY);
      }
      Transpose8(columns);
      for (int r = 0; r < 8; ++r) PutEight<kBytes, kFlagged>(d[r] + static_cast<intptr_t>(dx) * kBytes, columns[r]);
    }
    for (; dx < dw; ++dx) {
      uint32_t v[8];
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(v), lanes(px, py));
      for (int r = 0; r < 8; ++r) PutPixel<kBytes, kFlagged>(d[r] + static_cast<intptr_t>(dx) * kBytes, v[r]);
      px = _mm256_add_ps(px, stepX);
      py = _mm256_add_ps(py, stepY);
    }
  }
  return dy;
}

// Reads the kBytes-byte pixels at byte offsets `at` of rows `row` as dwords
// that never pass the end of a row: a pixel among the last three bytes of a
// row is read from a dword that ends with the row, then shifted down. Lanes
// outside `mask` give `otherwise`. Rows hold at least four bytes.
template <int kBytes>
__attribute__((target("avx2"), always_inline)) inline __m256i GatherPixels(const uint8_t* bits, __m256i rowStep,
                                                                          __m256i lastDword, __m256i row, __m256i at,
                                                                          __m256i mask, __m256i otherwise) {
  __m256i back = _mm256_setzero_si256();
  if (kBytes < 4) back = _mm256_and_si256(mask, _mm256_max_epi32(_mm256_sub_epi32(at, lastDword), back));
  const __m256i offset =
      _mm256_and_si256(mask, _mm256_add_epi32(_mm256_mullo_epi32(row, rowStep), _mm256_sub_epi32(at, back)));
  __m256i v = _mm256_mask_i32gather_epi32(otherwise, reinterpret_cast<const int*>(bits), offset, mask, 1);
  if (kBytes < 4) {
    v = _mm256_srlv_epi32(v, _mm256_slli_epi32(back, 3));
    v = _mm256_and_si256(v, _mm256_set1_epi32(static_cast<int>((1u << (8 * kBytes)) - 1)));
  }
  return v;
}

// The nearest pixel of eight points (see RotateNearestT).
template <int kBytes>
struct NearestLanes {
  const uint8_t* bits;
  __m256i rowStep, lastDword, outside;
  __m256 right, bottom;

  __attribute__((target("avx2"), always_inline)) inline __m256i operator()(__m256 px, __m256 py) const {
    const __m256 half = _mm256_set1_ps(0.5f), zero = _mm256_setzero_ps();
    const __m256 tx = _mm256_add_ps(px, half), ty = _mm256_add_ps(py, half);
    const __m256 inside = _mm256_and_ps(
        _mm256_and_ps(_mm256_cmp_ps(tx, zero, _CMP_GE_OQ), _mm256_cmp_ps(tx, right, _CMP_LT_OQ)),
        _mm256_and_ps(_mm256_cmp_ps(ty, zero, _CMP_GE_OQ), _mm256_cmp_ps(ty, bottom, _CMP_LT_OQ)));
    const __m256i ix = _mm256_cvttps_epi32(tx), iy = _mm256_cvttps_epi32(ty);
    const __m256i at = kBytes == 4   ? _mm256_slli_epi32(ix, 2)
                       : kBytes == 2 ? _mm256_slli_epi32(ix, 1)
                       : kBytes == 3 ? _mm256_add_epi32(ix, _mm256_add_epi32(ix, ix))
                                     : ix;
    return GatherPixels<kBytes>(bits, rowStep, lastDword, iy, at, _mm256_castps_si256(inside), outside);
  }
};

// Whether the wide paths may turn a source plane: 256-bit vectors allowed,
// rows of at least four bytes, 32-bit offsets enough.
inline bool TurnsWide(const RotatePlane& source, int sw, int sh) {
  return velm::WideVectors() && sw * source.bpp >= 4 && OffsetsFit(source.step, sh);
}

template <int kBytes>
__attribute__((target("avx2"))) int RotateNearestWide(const RotatePlane& source, int sw, int sh,
                                                      const RotatePlane& destination, int dw, int dh, const Walk& walk,
                                                      uint32_t outsideValue, float* rowX, float* rowY) {
  NearestLanes<kBytes> lanes;
  lanes.bits = source.bits;
  lanes.rowStep = _mm256_set1_epi32(static_cast<int>(source.step));
  lanes.lastDword = _mm256_set1_epi32(sw * kBytes - 4);
  lanes.outside = _mm256_set1_epi32(static_cast<int>(outsideValue));
  lanes.right = _mm256_set1_ps(static_cast<float>(sw));
  lanes.bottom = _mm256_set1_ps(static_cast<float>(sh));
  return TurnRowsWide<kBytes, false>(destination, dw, dh, walk, rowX, rowY, lanes);
}

// The nearest pixel of each destination pixel's source point: the point
// rounded to nearest as floor(p + 0.5), which for a point inside the source
// is the truncation of p + 0.5, and is inside exactly when 0 <= p + 0.5 <
// size (NaN is outside).
template <int kBytes>
void RotateNearestT(const RotatePlane& source, int sw, int sh, const RotatePlane& destination, int dw, int dh,
                    const Walk& walk, uint32_t outside) {
  const uint32_t outsideValue = destination.NativeOf(outside);
  const float width = static_cast<float>(sw), height = static_cast<float>(sh);
  float rowX = walk.startX, rowY = walk.startY;
  int dy = TurnsWide(source, sw, sh)
               ? RotateNearestWide<kBytes>(source, sw, sh, destination, dw, dh, walk, outsideValue, &rowX, &rowY)
               : 0;
  // Four rows at a time, one in each vector lane: each lane steps its own
  // row's point exactly as the row would alone.
  const __m128 half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps(), right = _mm_set1_ps(width),
               bottom = _mm_set1_ps(height), stepX = _mm_set1_ps(walk.c), stepY = _mm_set1_ps(walk.s);
  for (; dy + 4 <= dh; dy += 4) {
    float startX[4], startY[4];
    uint8_t* d[4];
    for (int r = 0; r < 4; ++r) {
      startX[r] = rowX;
      startY[r] = rowY;
      d[r] = destination.At(0, dy + r);
      rowX -= walk.s;
      rowY += walk.c;
    }
    __m128 px = _mm_loadu_ps(startX), py = _mm_loadu_ps(startY);
    for (int dx = 0; dx < dw; ++dx) {
      const __m128 tx = _mm_add_ps(px, half), ty = _mm_add_ps(py, half);
      const __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(tx, zero), _mm_cmplt_ps(tx, right)),
                                       _mm_and_ps(_mm_cmpge_ps(ty, zero), _mm_cmplt_ps(ty, bottom)));
      const int mask = _mm_movemask_ps(inside);
      int32_t ix[4], iy[4];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(ix), _mm_cvttps_epi32(tx));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(iy), _mm_cvttps_epi32(ty));
      for (int r = 0; r < 4; ++r) {
        std::memcpy(d[r], (mask >> r) & 1 ? source.At(ix[r], iy[r]) : reinterpret_cast<const uint8_t*>(&outsideValue),
                    kBytes);
        d[r] += kBytes;
      }
      px = _mm_add_ps(px, stepX);
      py = _mm_add_ps(py, stepY);
    }
  }
  for (; dy < dh; ++dy) {
    float px = rowX, py = rowY;
    uint8_t* d = destination.At(0, dy);
    for (int dx = 0; dx < dw; ++dx, d += kBytes) {
      const float tx = px + 0.5f, ty = py + 0.5f;
      if (tx >= 0.0f && tx < width && ty >= 0.0f && ty < height)
        std::memcpy(d, source.At(static_cast<int>(tx), static_cast<int>(ty)), kBytes);
      else
        std::memcpy(d, &outsideValue, kBytes);
      px += walk.c;
      py += walk.s;
    }
    rowX -= walk.s;
    rowY += walk.c;
  }
}

void RotateNearest(const RotatePlane& source, int sw, int sh, const RotatePlane& destination, int dw, int dh,
                   const Walk& walk, uint32_t outside) {
  auto rotate = source.bpp == 1   ? RotateNearestT<1>
                : source.bpp == 2 ? RotateNearestT<2>
                : source.bpp == 3 ? RotateNearestT<3>
                                  : RotateNearestT<4>;
  rotate(source, sw, sh, destination, dw, dh, walk, outside);
}

// Colours of the bilinear rotation per plane kind, as native 24-bit values
// (0x00RRGGBB; greys for alpha planes), the blended colour written back, and
// the lane value of a blended colour for the wide path (see PutPixel).
struct Bytes32 {
  static constexpr int kBytes = 4;
  static constexpr bool kFlagged = true;
  // Lane(rgb) is rgb with the bits of Lane(0) set: made in the vector itself.
  static constexpr bool kPlainLane = true;
  static uint32_t Colour(const RotatePlane&, const uint8_t* p) { return velm::pixel::Load32(p) & 0xFFFFFF; }
  // Byte by byte: the fourth byte keeps its value.
  static void Store(const RotatePlane&, uint8_t* p, uint32_t rgb) { velm::pixel::Store24(p, rgb); }
  static uint32_t Lane(const RotatePlane&, NearestIndexMemo*, uint32_t rgb) { return rgb | kKeepFourth; }
};
struct Bytes24 {
  static constexpr int kBytes = 3;
  static constexpr bool kFlagged = false;
  static constexpr bool kPlainLane = true;
  static uint32_t Colour(const RotatePlane&, const uint8_t* p) { return velm::pixel::Load24(p); }
  static void Store(const RotatePlane&, uint8_t* p, uint32_t rgb) { velm::pixel::Store24(p, rgb); }
  static uint32_t Lane(const RotatePlane&, NearestIndexMemo*, uint32_t rgb) { return rgb; }
};
template <bool k565>
struct Packed16 {
  static constexpr int kBytes = 2;
  static constexpr bool kFlagged = false;
  static constexpr bool kPlainLane = false;
  static uint32_t Colour(const RotatePlane&, const uint8_t* p) {
    const uint32_t v = velm::pixel::Load16(p);
    return velm::pixel::ColorToRgb(k565 ? velm::pixel::ColorFrom565(v) : velm::pixel::ColorFrom555(v));
  }
  static uint32_t Lane(const RotatePlane&, NearestIndexMemo*, uint32_t rgb) {
    const uint32_t c = velm::pixel::ColorFromRgb(rgb);
    return k565 ? velm::pixel::ColorTo565(c) : velm::pixel::ColorTo555(c);
  }
  static void Store(const RotatePlane& plane, uint8_t* p, uint32_t rgb) {
    velm::pixel::Store16(p, Lane(plane, nullptr, rgb));
  }
};
struct Indexed8 {
  static constexpr int kBytes = 1;
  static constexpr bool kFlagged = false;
  static constexpr bool kPlainLane = false;
  static uint32_t Colour(const RotatePlane& plane, const uint8_t* p) {
    return velm::pixel::ColorToRgb(velm::blit::ValueToColor(plane.d, *p));
  }
  static void Store(const RotatePlane& plane, uint8_t* p, uint32_t rgb) {
    *p = static_cast<uint8_t>(velm::blit::ColorToValue(plane.d, velm::pixel::ColorFromRgb(rgb)));
  }
  // The same index as Store: ColorToValue's cached nearest index, remembered.
  static uint32_t Lane(const RotatePlane&, NearestIndexMemo* memo, uint32_t rgb) {
    return (*memo)(velm::pixel::ColorFromRgb(rgb) & 0xFFFFFF);
  }
};
struct Grey8 {
  static constexpr int kBytes = 1;
  static constexpr bool kFlagged = false;
  static constexpr bool kPlainLane = false;
  static uint32_t Colour(const RotatePlane&, const uint8_t* p) { return *p * 0x010101u; }
  static void Store(const RotatePlane&, uint8_t* p, uint32_t rgb) { *p = static_cast<uint8_t>(rgb); }
  static uint32_t Lane(const RotatePlane&, NearestIndexMemo*, uint32_t rgb) { return rgb & 0xFF; }
};

// The three channels of a colour as float lanes.
inline __m128 Lanes(uint32_t colour) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(colour));
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}

// Per channel w00 base + w10 right + w01 below + w11 corner + 0.5, summed in
// that order in single precision and truncated (limited to 0..255): the same
// operations lane by lane as channel by channel.
inline uint32_t Bilinear(uint32_t base, uint32_t right, uint32_t below, uint32_t corner, float fx, float fy) {
  const float w00 = (1.0f - fx) * (1.0f - fy), w10 = fx * (1.0f - fy), w01 = (1.0f - fx) * fy, w11 = fx * fy;
  __m128 v = _mm_mul_ps(_mm_set1_ps(w00), Lanes(base));
  v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(w10), Lanes(right)));
  v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(w01), Lanes(below)));
  v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(w11), Lanes(corner)));
  v = _mm_add_ps(v, _mm_set1_ps(0.5f));
  const __m128i c = _mm_cvttps_epi32(v);
  const __m128i words = _mm_packs_epi32(c, c);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words))) & 0xFFFFFF;
}

// The lane values of the blended colours among eight, in place.
template <typename F>
__attribute__((target("avx2"), optimize("tree-vectorize"))) void LaneValues(const RotatePlane& destination,
                                                                             NearestIndexMemo* memo, uint32_t* values,
                                                                             const uint32_t* blended) {
  for (int r = 0; r < 8; ++r)
    if (F::kBytes > 1 || blended[r]) values[r] = F::Lane(destination, memo, values[r]);
}

// The bilinear colour of eight points (see Bilinear and RotateBilinearT),
// read from a plane of 0x00RRGGBB colours (or 32-bit pixels, fourth byte
// dropped), as lane values of the destination.
template <typename F, int kBytes>
struct BilinearLanes {
  const uint8_t* colours;
  int step, sw, sh;
  bool keyed;
  uint32_t key, outsideValue;
  const RotatePlane* destination;
  NearestIndexMemo* memo;

  __attribute__((target("avx2"), always_inline)) inline __m256i operator()(__m256 px, __m256 py) const {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256i colourBits = _mm256_set1_epi32(0xFFFFFF), ones = _mm256_set1_epi32(1);
    const __m256i inside = _mm256_castps_si256(_mm256_and_ps(
        _mm256_and_ps(_mm256_cmp_ps(px, zero, _CMP_GE_OQ),
                      _mm256_cmp_ps(px, _mm256_set1_ps(static_cast<float>(sw)), _CMP_LT_OQ)),
        _mm256_and_ps(_mm256_cmp_ps(py, zero, _CMP_GE_OQ),
                      _mm256_cmp_ps(py, _mm256_set1_ps(static_cast<float>(sh)), _CMP_LT_OQ))));
    const __m256i ix = _mm256_cvttps_epi32(px), iy = _mm256_cvttps_epi32(py);
    const __m256 fx = _mm256_sub_ps(px, _mm256_cvtepi32_ps(ix)), fy = _mm256_sub_ps(py, _mm256_cvtepi32_ps(iy));
    // Colours of 24-bit sources are read in place a dword at a time, those of
    // 32-bit ones whole with the fourth byte dropped.
    const __m256i rowStep = _mm256_set1_epi32(step), lastDword = _mm256_set1_epi32(sw * kBytes - 4);
    const __m256i at = kBytes == 3 ? _mm256_add_epi32(ix, _mm256_add_epi32(ix, ix)) : _mm256_slli_epi32(ix, 2);
    const __m256i next = _mm256_add_epi32(at, _mm256_set1_epi32(kBytes)), below = _mm256_add_epi32(iy, ones);
    const __m256i hasRight =
        _mm256_and_si256(inside, _mm256_cmpgt_epi32(_mm256_set1_epi32(sw), _mm256_add_epi32(ix, ones)));
    const __m256i hasBelow = _mm256_and_si256(inside, _mm256_cmpgt_epi32(_mm256_set1_epi32(sh), below));
    auto read = [&](__m256i row, __m256i offset, __m256i mask, __m256i otherwise)
                    __attribute__((target("avx2"), always_inline)) {
      return _mm256_and_si256(GatherPixels<kBytes>(colours, rowStep, lastDword, row, offset, mask, otherwise),
                              colourBits);
    };
    const __m256i c00 = read(iy, at, inside, _mm256_setzero_si256());
    // A neighbour outside the source, or of the key colour, counts as the
    // base pixel.
    __m256i c10 = read(iy, next, hasRight, c00);
    __m256i c01 = read(below, at, hasBelow, c00);
    __m256i c11 = read(below, next, _mm256_and_si256(hasRight, hasBelow), c00);
    __m256i blended = inside;
    if (keyed) {
      const __m256i k = _mm256_set1_epi32(static_cast<int>(key));
      blended = _mm256_andnot_si256(_mm256_cmpeq_epi32(c00, k), blended);
      c10 = _mm256_blendv_epi8(c10, c00, _mm256_cmpeq_epi32(c10, k));
      c01 = _mm256_blendv_epi8(c01, c00, _mm256_cmpeq_epi32(c01, k));
      c11 = _mm256_blendv_epi8(c11, c00, _mm256_cmpeq_epi32(c11, k));
    }
    const __m256 gx = _mm256_sub_ps(one, fx), gy = _mm256_sub_ps(one, fy);
    const __m256 w00 = _mm256_mul_ps(gx, gy), w10 = _mm256_mul_ps(fx, gy), w01 = _mm256_mul_ps(gx, fy),
                 w11 = _mm256_mul_ps(fx, fy);
    const __m256i byte = _mm256_set1_epi32(0xFF);
    __m256i rgb = _mm256_setzero_si256();
    for (int shift = 0; shift < 24; shift += 8) {
      auto channel = [&](__m256i c) __attribute__((target("avx2"), always_inline)) {
        return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(c, shift), byte));
      };
      __m256 v = _mm256_mul_ps(w00, channel(c00));
      v = _mm256_add_ps(v, _mm256_mul_ps(w10, channel(c10)));
      v = _mm256_add_ps(v, _mm256_mul_ps(w01, channel(c01)));
      v = _mm256_add_ps(v, _mm256_mul_ps(w11, channel(c11)));
      v = _mm256_add_ps(v, _mm256_set1_ps(0.5f));
      const __m256i limited =
          _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(v), _mm256_setzero_si256()), byte);
      rgb = _mm256_or_si256(rgb, _mm256_slli_epi32(limited, shift));
    }
    const __m256i outside = _mm256_set1_epi32(static_cast<int>(outsideValue));
    if (F::kPlainLane) {
      const __m256i bits = _mm256_set1_epi32(static_cast<int>(F::Lane(*destination, memo, 0)));
      return _mm256_blendv_epi8(outside, _mm256_or_si256(rgb, bits), blended);
    }
    uint32_t values[8], blend[8];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(values), rgb);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(blend), blended);
    LaneValues<F>(*destination, memo, values, blend);
    return _mm256_blendv_epi8(outside, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values)), blended);
  }
};

template <typename F, int kBytes>
__attribute__((target("avx2"))) int RotateBilinearWide(const BilinearLanes<F, kBytes>& parameters,
                                                       const RotatePlane& destination, int dw, int dh, const Walk& walk,
                                                       float* rowX, float* rowY) {
  BilinearLanes<F, kBytes> lanes = parameters;
  return TurnRowsWide<F::kBytes, F::kFlagged>(destination, dw, dh, walk, rowX, rowY, lanes);
}

// The source's colours as 0x00RRGGBB, one dword a pixel, in work memory of
// its own (24 and 32-bit sources are read in place). One-byte pixels take
// their colours from a table of the 256 values.
struct ColourPlane {
  uint32_t* colours = nullptr;
  ~ColourPlane() { velm::MemFreeT(&colours); }
  template <typename F>
  bool Make(const RotatePlane& source, int sw, int sh) {
    if (!velm::MemAllocT(static_cast<size_t>(sw) * sh, &colours)) return false;
    uint32_t table[256];
    if (F::kBytes == 1)
      for (int v = 0; v < 256; ++v) {
        const uint8_t value = static_cast<uint8_t>(v);
        table[v] = F::Colour(source, &value);
      }
    for (int y = 0; y < sh; ++y) {
      const uint8_t* p = source.At(0, y);
      uint32_t* out = colours + static_cast<size_t>(y) * sw;
      if (F::kBytes == 1)
        for (int x = 0; x < sw; ++x) out[x] = table[p[x]];
      else
        ConvertRow<F>(source, p, out, sw);
    }
    return true;
  }
  template <typename F>
  __attribute__((target("avx2"), optimize("tree-vectorize"))) static void ConvertRow(const RotatePlane& source,
                                                                                     const uint8_t* p, uint32_t* out,
                                                                                     int n) {
    for (int x = 0; x < n; ++x) out[x] = F::Colour(source, p + static_cast<intptr_t>(x) * F::kBytes);
  }
};

template <typename F>
void RotateBilinearT(const RotatePlane& source, int sw, int sh, const RotatePlane& destination, int dw, int dh,
                     const Walk& walk, uint32_t outside, bool keyed) {
  const uint32_t outsideValue = destination.NativeOf(outside);
  // The outside colour as the source would hold it, for the key test.
  const uint32_t key = source.alpha ? (outside & 0xFF) * 0x010101u
                                    : velm::pixel::ColorToRgb(velm::blit::ValueToColor(source.d, source.NativeOf(outside)));
  const float width = static_cast<float>(sw), height = static_cast<float>(sh);
  float rowX = walk.startX, rowY = walk.startY;
  int dy = 0;
  ColourPlane plane;
  const bool direct = F::kBytes >= 3 && !source.alpha;
  if (dh >= 8 && TurnsWide(source, sw, sh) && OffsetsFit(static_cast<intptr_t>(sw) * 4, sh) &&
      (direct || plane.Make<F>(source, sw, sh))) {
    NearestIndexMemo memo(destination.alpha ? nullptr : destination.d->palette);
    auto run = [&](auto lanes) {
      lanes.colours = direct ? source.bits : reinterpret_cast<const uint8_t*>(plane.colours);
      lanes.step = direct ? static_cast<int>(source.step) : sw * 4;
      lanes.sw = sw;
      lanes.sh = sh;
      lanes.keyed = keyed;
      lanes.key = key;
      lanes.outsideValue = outsideValue;
      lanes.destination = &destination;
      lanes.memo = &memo;
      dy = RotateBilinearWide(lanes, destination, dw, dh, walk, &rowX, &rowY);
    };
    if (direct && F::kBytes == 3)
      run(BilinearLanes<F, 3>());
    else
      run(BilinearLanes<F, 4>());
  }
  for (; dy < dh; ++dy) {
    float px = rowX, py = rowY;
    uint8_t* d = destination.At(0, dy);
    for (int dx = 0; dx < dw; ++dx, d += F::kBytes, px += walk.c, py += walk.s) {
      if (!(px >= 0.0f && px < width && py >= 0.0f && py < height)) {
        std::memcpy(d, &outsideValue, F::kBytes);
        continue;
      }
      const int ix = static_cast<int>(px), iy = static_cast<int>(py);
      const float fx = px - ix, fy = py - iy;
      const uint8_t* s = source.At(ix, iy);
      const uint32_t base = F::Colour(source, s);
      if (keyed && base == key) {
        std::memcpy(d, &outsideValue, F::kBytes);
        continue;
      }
      // A neighbour outside the source, or of the key colour, counts as the
      // base pixel.
      const bool hasRight = ix + 1 < sw, hasBelow = iy + 1 < sh;
      uint32_t right = hasRight ? F::Colour(source, s + F::kBytes) : base;
      uint32_t below = hasBelow ? F::Colour(source, s + source.step) : base;
      uint32_t corner = hasRight && hasBelow ? F::Colour(source, s + source.step + F::kBytes) : base;
      if (keyed) {
        if (right == key) right = base;
        if (below == key) below = base;
        if (corner == key) corner = base;
      }
      F::Store(destination, d, Bilinear(base, right, below, corner, fx, fy));
    }
    rowX -= walk.s;
    rowY += walk.c;
  }
}

void RotateBilinear(const RotatePlane& source, int sw, int sh, const RotatePlane& destination, int dw, int dh,
                    const Walk& walk, uint32_t outside, bool keyed) {
  auto rotate = source.alpha                    ? RotateBilinearT<Grey8>
                : source.d->depthRow == PXD_8   ? RotateBilinearT<Indexed8>
                : source.d->depthRow == PXD_15  ? RotateBilinearT<Packed16<false>>
                : source.d->depthRow == PXD_16  ? RotateBilinearT<Packed16<true>>
                : source.d->depthRow == PXD_24  ? RotateBilinearT<Bytes24>
                                                : RotateBilinearT<Bytes32>;
  rotate(source, sw, sh, destination, dw, dh, walk, outside, keyed);
}

}  // namespace

int cSurfaceImplementation::Rotate90(cSurfaceImplementation* destination, int direction) {
  if (!destination || destination == this || destination->IsDCOnly() ||
      destination->GetClassCode() > velm::blit::kLastLibraryClassCode || destination->depthRow != depthRow)
    return 0;
  if (!HasPlainRows(this) || !HasPlainRows(destination) || width <= 0 || height <= 0) return 0;
  // The turned source must fit: the destination is written without further
  // bounds tests.
  if (destination->width < height || destination->height < width) return 0;
  if (alphaBits && !destination->alphaBits && !destination->CreateAlphaPlane()) return 0;
  SurfaceLock sourceLock(this);
  if (!sourceLock.ok()) return 0;
  SurfaceLock destinationLock(destination);
  if (!destinationLock.ok()) return 0;
  const bool clockwise = direction != 0;
  TurnPixels(bits, rowStep, destination->bits, destination->rowStep, bytesPerPixel, width, height,
             destination->width, destination->height, clockwise);
  if (alphaBits)
    TurnPixels(alphaBits, alphaRowStep, destination->alphaBits, destination->alphaRowStep, 1, width, height,
               destination->width, destination->height, clockwise);
  return 1;
}

int cSurfaceImplementation::RotateBlit(const RotationRequest* request) {
  if (!request) return 0;
  cSurfaceImplementation* destination = request->destination;
  const float angle = request->angle;
  if (angle == 0.0f || angle == 180.0f) {
    const int result = Blit(destination, 0, 0, 0, 0, width, height, 0, 0, 0, kBlitAlphaPlane);
    if (result && angle == 180.0f) {
      destination->MirrorX(0, 0, width, height);
      destination->MirrorY(0, 0, width, height);
    }
    return result;
  }
  if (!destination || destination == this || destination->IsDCOnly() || destination->depthRow != depthRow) return 0;
  if (!HasPlainRows(this) || !HasPlainRows(destination)) return 0;
  if (width <= 0 || height <= 0 || destination->width <= 0 || destination->height <= 0) return 0;
  const bool interpolate = request->interpolate != 0;
  if (interpolate && depthRow == PXD_8 && (!palette || !destination->palette)) return 0;
  if (depthRow == PXD_8 && destination->palette) BuildPaletteCache(destination->palette);
  if (alphaBits && !destination->alphaBits && !destination->CreateAlphaPlane()) return 0;
  SurfaceLock sourceLock(this);
  if (!sourceLock.ok()) return 0;
  SurfaceLock destinationLock(destination);
  if (!destinationLock.ok()) return 0;

  double c, s;
  if (angle == 90.0f) {
    c = 0.0;
    s = 1.0;
  } else if (angle == 270.0f) {
    c = 0.0;
    s = -1.0;
  } else {
    const double radians = velm::DegreesToRadians(angle);
    c = std::cos(radians);
    s = std::sin(radians);
  }
  const int dw = destination->width, dh = destination->height;
  const Walk walk = MakeWalk(c, s, width, height, dw, dh);
  const uint32_t outside = request->outsideColor;
  const RotatePlane from = RotatePlane::Pixels(this), to = RotatePlane::Pixels(destination);
  if (interpolate)
    RotateBilinear(from, width, height, to, dw, dh, walk, outside, request->keyed != 0 && !alphaBits);
  else
    RotateNearest(from, width, height, to, dw, dh, walk, outside);
  if (alphaBits) {
    const RotatePlane alphaFrom = RotatePlane::Alpha(this), alphaTo = RotatePlane::Alpha(destination);
    if (interpolate)
      RotateBilinear(alphaFrom, width, height, alphaTo, dw, dh, walk, 0, false);
    else
      RotateNearest(alphaFrom, width, height, alphaTo, dw, dh, walk, 0);
  }
  return 1;
}

extern "C" RECT* GetRotatedBounds(RECT* rect, POINT* hotSpot, POINT* point, float angle) {
  if (!rect) return rect;
  double c, s;
  if (angle == 90.0f) {
    c = 0.0;
    s = 1.0;
  } else if (angle == 180.0f) {
    c = -1.0;
    s = 0.0;
  } else if (angle == 270.0f) {
    c = 0.0;
    s = -1.0;
  } else {
    const float radians = static_cast<float>(velm::DegreesToRadians(angle));
    c = std::cos(static_cast<double>(radians));
    s = std::sin(static_cast<double>(radians));
  }
  const double hx = hotSpot ? hotSpot->x : 0, hy = hotSpot ? hotSpot->y : 0;
  const double xs[2] = {-hx, rect->right - hx}, ys[2] = {-hy, rect->bottom - hy};
  int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
  for (double X : xs)
    for (double Y : ys) {
      const int64_t tx = Trunc(X * c + Y * s), ty = Trunc(Y * c - X * s);
      if (tx < minX) minX = tx;
      if (tx > maxX) maxX = tx;
      if (ty < minY) minY = ty;
      if (ty > maxY) maxY = ty;
    }
  auto toInt = [](int64_t v) { return static_cast<LONG>(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v); };
  rect->right = toInt(maxX - minX);
  rect->bottom = toInt(maxY - minY);
  if (point) {
    const double px = point->x - hx, py = point->y - hy;
    point->x = toInt(Trunc(px * c + py * s) - minX);
    point->y = toInt(Trunc(py * c - px * s) - minY);
  }
  if (hotSpot) {
    hotSpot->x = toInt(-minX);
    hotSpot->y = toInt(-minY);
  }
  return rect;
}
