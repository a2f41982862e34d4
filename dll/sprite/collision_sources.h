// Where the collision code takes images and masks from: the sprite engine's
// image lookup (an image's hot spot and size, its collision masks) and its
// GetSpriteMask for the masks of sprites.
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

// The hot spot and size of an image of the window's context; false when
// there is no such image.
bool CollisionImageGeometry(DisplayWindow* window, uint32_t image, ImageGeometry* out);
// The image's collision mask: its platform mask with option bit 0, built on
// demand with the low 12 bits of the options; null when there is none.
const CollisionMask* CollisionImageMask(DisplayWindow* window, uint32_t image, int options);

// Mask options: platform mask; asked for a test against a rectangle or a sprite.
enum : int { kMaskPlatform = 1, kMaskForShapes = 0x1000 };

// The collision mask of a sprite (GetSpriteMask): an owner-drawn sprite's
// routine gives it; otherwise the mask of `image`, or of the drawn image when
// `image` is 0.
const CollisionMask* CollisionSpriteMask(DisplayWindow* window, SpriteRec* sprite, uint32_t image, int options);

}  // namespace velm
