// Collision masks: one bit per pixel of a surface, set where the pixel is not
// transparent. Surfaces build them (cSurfaceImplementation::BuildCollisionMask);
// the sprite and collision code and plug-ins read them. The layout is a fixed
// byte format, little-endian on every target:
//
//   offset  0  header size, always 44 (where the rows start)
//           4  width in pixels
//           8  height in rows
//          12  bytes per row: the width rounded up to whole 16-bit words
//          16  seven 32-bit words, 0 when built (the image bank keeps the
//              image's hot spot in the first two)
//          44  the rows, top row first
//
// Pixel x of a row is bit (x & 7) of byte (x >> 3), least significant bit
// first (bit x & 15 of 16-bit word x >> 4); bits beyond the width are 0.
#pragma once

#include <cstdint>

#include "velm/platform.h"

struct CollisionMask {
  uint32_t headerSize;  // kCollisionMaskHeaderSize
  int32_t width;
  int32_t height;
  int32_t bytesPerRow;
  uint32_t reserved[7];
};
VELM_LAYOUT_OFFSET(CollisionMask, width, 4);
VELM_LAYOUT_OFFSET(CollisionMask, bytesPerRow, 12);
VELM_LAYOUT_OFFSET(CollisionMask, reserved, 16);
VELM_LAYOUT_SIZE(CollisionMask, 44);

enum : int { kCollisionMaskHeaderSize = 44 };

// Flag of BuildCollisionMask: only the top six opaque pixels of each column
// (the surface that platforms stand on).
enum : int { kPlatformMask = 1, kPlatformMaskDepth = 6 };

namespace velm {

// Bytes per mask row of a width: whole 16-bit words.
inline int64_t CollisionMaskRowBytes(int64_t width) { return ((width + 15) & ~int64_t{15}) / 8; }
// Bytes of a whole mask: header and rows.
inline int64_t CollisionMaskSize(int64_t width, int64_t height) {
  return kCollisionMaskHeaderSize + height * CollisionMaskRowBytes(width);
}

}  // namespace velm
