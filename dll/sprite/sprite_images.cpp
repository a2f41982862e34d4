// The sprite engine's image lookups.
#include "sprite/sprite_images.h"

namespace {
velm::SpriteImageLookup gImages = nullptr;
velm::SpriteMaskLookup gMasks = nullptr;
}  // namespace

namespace velm {

SpriteImageLookup SetSpriteImageLookup(SpriteImageLookup images, SpriteMaskLookup masks) {
  SpriteImageLookup previous = gImages;
  gImages = images;
  gMasks = masks;
  return previous;
}

bool FindSpriteImage(MediaContext* context, uint32_t image, SpriteImage* out) {
  if (!image || !gImages) return false;
  SpriteImage found = {};
  if (!gImages(context, image, &found) || !found.surface) return false;
  *out = found;
  return true;
}

CollisionMask* FindSpriteImageMask(MediaContext* context, uint32_t image, int options) {
  return image && gMasks ? gMasks(context, image, options) : nullptr;
}

}  // namespace velm
