// Where the collision code takes images from: an image's hot spot and size
// and its collision masks (bank 2, platform masks bank 3). The image bank of
// the window's context answers; tests put their own images in its place.
#pragma once

#include <cstdint>

#include "velm/mask.h"

struct DisplayWindow;
struct SpriteRec;

namespace velm {

struct ImageGeometry {
  int hotX, hotY;
  int width, height;
};

struct CollisionSources {
  // The hot spot and size of an image; false when there is no such image.
  bool (*imageGeometry)(DisplayWindow* window, uint32_t image, ImageGeometry* out);
  // The image's collision mask: its platform mask with option bit 0, built on
  // demand with the low 12 bits of the options; null when there is none.
  const CollisionMask* (*imageMask)(DisplayWindow* window, uint32_t image, int options);
};

// Test seam: replaces the image sources (null puts the library's back).
void SetCollisionSourcesForTest(const CollisionSources* sources);

bool CollisionImageGeometry(DisplayWindow* window, uint32_t image, ImageGeometry* out);
const CollisionMask* CollisionImageMask(DisplayWindow* window, uint32_t image, int options);

// Mask options: platform mask; asked for a test against a rectangle or a sprite.
enum : int { kMaskPlatform = 1, kMaskForShapes = 0x1000 };

// The collision mask of a sprite: an owner-drawn sprite's routine gives it
// (message 4 with the options); otherwise the mask of `image`, or of the
// drawn image when `image` is 0.
const CollisionMask* CollisionSpriteMask(DisplayWindow* window, SpriteRec* sprite, uint32_t image, int options);

}  // namespace velm
