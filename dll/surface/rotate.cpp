// Rotation: quarter turns, the free rotation of a whole surface about its
// centre (nearest pixel or bilinear), and the bounding box of a turned
// rectangle. Angles are degrees, counter-clockwise on the screen.
#include <climits>
#include <cmath>
#include <cstring>

#include "surface/blit_internal.h"
#include "velm/palette.h"

using velm::blit::HasPlainRows;
using velm::blit::SurfaceLock;

namespace {

constexpr double kPi = 3.141592653589;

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

// Calls fn(dx, dy, sx, sy) for every destination pixel, the source point
// stepped in single precision.
template <typename Fn>
void WalkDestination(const Walk& walk, int dw, int dh, Fn fn) {
  float rowX = walk.startX, rowY = walk.startY;
  for (int dy = 0; dy < dh; ++dy) {
    float px = rowX, py = rowY;
    for (int dx = 0; dx < dw; ++dx) {
      fn(dx, dy, px, py);
      px += walk.c;
      py += walk.s;
    }
    rowX -= walk.s;
    rowY += walk.c;
  }
}

// A plane to turn: a surface's pixels (read as native values or colours) or
// an alpha plane (bytes read as greys).
struct RotatePlane {
  const PixelDescriptor* d;
  uint8_t* bits;
  intptr_t step;
  int bpp;
  bool alpha;

  static RotatePlane Pixels(const PixelDescriptor* d) { return {d, d->bits, d->rowStep, d->bytesPerPixel, false}; }
  static RotatePlane Alpha(const PixelDescriptor* d) { return {d, d->alphaBits, d->alphaRowStep, 1, true}; }

  uint8_t* At(int x, int y) const { return bits + static_cast<intptr_t>(y) * step + static_cast<intptr_t>(x) * bpp; }
  uint32_t Native(int x, int y) const {
    uint32_t v = 0;
    std::memcpy(&v, At(x, y), bpp);
    return v;
  }
  void StoreNative(int x, int y, uint32_t v) const { std::memcpy(At(x, y), &v, bpp); }
  uint32_t Colour(int x, int y) const {
    const uint32_t v = Native(x, y);
    return alpha ? v * 0x010101u : velm::blit::ValueToColor(d, v);
  }
  // A blended colour written back: 8-bit through the palette's nearest
  // index, 15/16-bit packed, 24/32-bit byte by byte (the fourth byte stays).
  void StoreColour(int x, int y, uint32_t colour) const {
    if (alpha) {
      *At(x, y) = static_cast<uint8_t>(colour);
      return;
    }
    switch (d->depthRow) {
      case PXD_8:
      case PXD_15:
      case PXD_16: StoreNative(x, y, velm::blit::ColorToValue(d, colour)); break;
      default: velm::pixel::Store24(At(x, y), velm::pixel::ColorToRgb(colour)); break;
    }
  }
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

template <int kBytes>
void RotateNearestT(const RotatePlane& source, int sw, int sh, const RotatePlane& destination, int dw, int dh,
                    const Walk& walk, uint32_t outside) {
  const uint32_t outsideValue = destination.NativeOf(outside);
  const float width = static_cast<float>(sw), height = static_cast<float>(sh);
  WalkDestination(walk, dw, dh, [&](int dx, int dy, float px, float py) {
    const float rx = std::floor(px + 0.5f), ry = std::floor(py + 0.5f);
    uint8_t* d = destination.At(dx, dy);
    if (!(rx >= 0.0f && rx < width && ry >= 0.0f && ry < height)) {
      std::memcpy(d, &outsideValue, kBytes);
      return;
    }
    std::memcpy(d, source.At(static_cast<int>(rx), static_cast<int>(ry)), kBytes);
  });
}

void RotateNearest(const RotatePlane& source, int sw, int sh, const RotatePlane& destination, int dw, int dh,
                   const Walk& walk, uint32_t outside) {
  auto rotate = source.bpp == 1   ? RotateNearestT<1>
                : source.bpp == 2 ? RotateNearestT<2>
                : source.bpp == 3 ? RotateNearestT<3>
                                  : RotateNearestT<4>;
  rotate(source, sw, sh, destination, dw, dh, walk, outside);
}

void RotateBilinear(const RotatePlane& source, int sw, int sh, const RotatePlane& destination, int dw, int dh,
                    const Walk& walk, uint32_t outside, bool keyed) {
  const uint32_t outsideValue = destination.NativeOf(outside);
  // The outside colour as the source would hold it, for the key test.
  const uint32_t key =
      source.alpha ? (outside & 0xFF) * 0x010101u : velm::blit::ValueToColor(source.d, source.NativeOf(outside));
  WalkDestination(walk, dw, dh, [&](int dx, int dy, float px, float py) {
    if (!(px >= 0.0f && px < static_cast<float>(sw) && py >= 0.0f && py < static_cast<float>(sh))) {
      destination.StoreNative(dx, dy, outsideValue);
      return;
    }
    const int ix = static_cast<int>(px), iy = static_cast<int>(py);
    const float fx = px - ix, fy = py - iy;
    const uint32_t base = source.Colour(ix, iy);
    if (keyed && (base & 0xFFFFFF) == key) {
      destination.StoreNative(dx, dy, outsideValue);
      return;
    }
    auto neighbour = [&](int x, int y) {
      if (x >= sw || y >= sh) return base;
      const uint32_t c = source.Colour(x, y);
      return keyed && (c & 0xFFFFFF) == key ? base : c;
    };
    const uint32_t right = neighbour(ix + 1, iy), below = neighbour(ix, iy + 1), corner = neighbour(ix + 1, iy + 1);
    const float w00 = (1.0f - fx) * (1.0f - fy), w10 = fx * (1.0f - fy), w01 = (1.0f - fx) * fy, w11 = fx * fy;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const float v = w00 * ((base >> shift) & 0xFF) + w10 * ((right >> shift) & 0xFF) +
                      w01 * ((below >> shift) & 0xFF) + w11 * ((corner >> shift) & 0xFF) + 0.5f;
      int c = static_cast<int>(v);
      c = c < 0 ? 0 : c > 255 ? 255 : c;
      out |= static_cast<uint32_t>(c) << shift;
    }
    destination.StoreColour(dx, dy, out);
  });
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
    const double radians = static_cast<double>(angle) * kPi / 180.0;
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
    const float radians = static_cast<float>(static_cast<double>(angle) * kPi / 180.0);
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
