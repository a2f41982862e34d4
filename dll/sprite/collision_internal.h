// What the collision tests, the sprite searches and the collision planes share
// inside the library: a checked view of a mask header and the mapping of a
// playfield point into a placed, scaled and turned object.
#pragma once

#include <cstdint>

#include "sprite/mask_bits.h"
#include "velm/collision.h"
#include "velm/mask.h"

namespace velm {

// A mask's bits, size and hot spot.
struct MaskView {
  const CollisionMask* header;
  const uint8_t* bits;
  int width, height;
  int hotX, hotY;
};

// False for a null or inconsistent header (negative size, rows that are not
// whole 16-bit words of the width, bits inside the header).
inline bool ViewMask(const CollisionMask* mask, MaskView* out) {
  if (!mask || mask->headerSize < kCollisionMaskHeaderSize || mask->width < 0 || mask->height < 0 ||
      mask->bytesPerRow != CollisionMaskRowBytes(mask->width))
    return false;
  out->header = mask;
  out->bits = reinterpret_cast<const uint8_t*>(mask) + mask->headerSize;
  out->width = mask->width;
  out->height = mask->height;
  out->hotX = static_cast<int32_t>(mask->reserved[0]);
  out->hotY = static_cast<int32_t>(mask->reserved[1]);
  return true;
}

// Cosine and sine of an angle in degrees; quarter turns are exact, as in the
// drawing of turned images, so that truncation does not move their pixels.
inline void TurnCosSin(double degrees, double* c, double* s) {
  if (degrees == 0.0 || degrees == 90.0 || degrees == 180.0 || degrees == 270.0 || degrees == -90.0 ||
      degrees == -180.0 || degrees == -270.0) {
    const int quarter = ((static_cast<int>(degrees) / 90) % 4 + 4) % 4;
    static const double kCos[4] = {1, 0, -1, 0}, kSin[4] = {0, 1, 0, -1};
    *c = kCos[quarter];
    *s = kSin[quarter];
    return;
  }
  const double r = DegreesToRadians(degrees);
  *c = std::cos(r);
  *s = std::sin(r);
}

// A placed object: a point (X, Y) relative to its position is turned into
// the object's unturned frame, divided by its scales, truncated toward zero
// and moved by its hot spot.
struct PlacedFrame {
  double x, y;
  double cosA, sinA;
  double scaleX, scaleY;
  int64_t hotX, hotY;
  int64_t width, height;

  PlacedFrame(double px, double py, int64_t hx, int64_t hy, int64_t w, int64_t h, double sx, double sy,
              double angle)
      : x(px), y(py), scaleX(sx), scaleY(sy), hotX(hx), hotY(hy), width(w), height(h) {
    TurnCosSin(angle, &cosA, &sinA);
  }
  // True when the point falls inside the object; (u, v) is the pixel there.
  bool Map(double X, double Y, int64_t* u, int64_t* v) const {
    const double dx = X - x, dy = Y - y;
    *u = maskbits::Trunc((dx * cosA - dy * sinA) / scaleX) + hotX;
    *v = maskbits::Trunc((dx * sinA + dy * cosA) / scaleY) + hotY;
    return *u >= 0 && *u < width && *v >= 0 && *v < height;
  }
};

// TestMaskRectTransformed of a mask seen through a view (whose hot spot may
// differ from its header's).
int TestMaskViewRectTransformed(const RECT& rect, const MaskView& mask, int x, int y, float scaleX, float scaleY,
                                float angle);

// The rows from which a band of `band` rows of a placed rectangle starts: the
// bottom-most corner minus band - 1, not above the top-most corner.
int64_t BandTop(const PlacedRect& rect, int band);

}  // namespace velm
