// The images that collision tests read, through the sprite engine's lookups.
#include "sprite/collision_sources.h"

#include "sprite/sprite_images.h"
#include "velm/sprite.h"
#include "window/display_window.h"

namespace velm {

// Image 0 and a null window are refused before the lookup. `*out` is written only when the image
// is found, so PrepareTested can keep the drawn hot spot and size on false.
bool CollisionImageGeometry(DisplayWindow* window, uint32_t image, ImageGeometry* out) {
  SpriteImage found;
  if (!window || !image || !FindSpriteImage(window->context, image, &found)) return false;
  *out = ImageGeometry{found.hotX, found.hotY, found.width, found.height};
  return true;
}

const CollisionMask* CollisionImageMask(DisplayWindow* window, uint32_t image, int options) {
  return window && image ? FindSpriteImageMask(window->context, image, options) : nullptr;
}

// Unlike CollisionImageMask, this passes image 0 on, because here it stands for the drawn image.
const CollisionMask* CollisionSpriteMask(DisplayWindow* window, SpriteRec* sprite, uint32_t image, int options) {
  return GetSpriteMask(window, sprite, image, options);
}

}  // namespace velm
