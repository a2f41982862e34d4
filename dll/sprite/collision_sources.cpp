// The images that collision tests read. The image bank is not part of the
// library yet: until it is, a window's images have no masks and no geometry,
// so sprites without an owner routine collide by their boxes.
#include "sprite/collision_sources.h"

#include "window/sprite_pool.h"

namespace velm {
namespace {

bool NoGeometry(DisplayWindow*, uint32_t, ImageGeometry*) { return false; }
const CollisionMask* NoMask(DisplayWindow*, uint32_t, int) { return nullptr; }

const CollisionSources kLibrarySources = {NoGeometry, NoMask};
const CollisionSources* g_sources = &kLibrarySources;

}  // namespace

void SetCollisionSourcesForTest(const CollisionSources* sources) {
  g_sources = sources ? sources : &kLibrarySources;
}

bool CollisionImageGeometry(DisplayWindow* window, uint32_t image, ImageGeometry* out) {
  return image != 0 && g_sources->imageGeometry(window, image, out);
}

const CollisionMask* CollisionImageMask(DisplayWindow* window, uint32_t image, int options) {
  return image ? g_sources->imageMask(window, image, options) : nullptr;
}

const CollisionMask* CollisionSpriteMask(DisplayWindow* window, SpriteRec* sprite, uint32_t image, int options) {
  if (!sprite) return nullptr;
  if (sprite->flags & SPR_OWNER_DRAW) {
    const auto routine = reinterpret_cast<SpriteRoutine>(sprite->drawnImage);
    return routine ? reinterpret_cast<const CollisionMask*>(routine(sprite, kSpriteMessageMask, options)) : nullptr;
  }
  return CollisionImageMask(window, image ? image : static_cast<uint32_t>(sprite->drawnImage), options);
}

}  // namespace velm
