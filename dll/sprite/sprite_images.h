// How the sprite engine reaches the images it draws: one lookup from an image
// handle of a context to a surface over the image's pixels, its size and its
// hot spot, and one for the image's collision mask. They are the image bank's
// unless a caller installs others (the tests fill them with plain surfaces).
#pragma once

#include <cstdint>

struct MediaContext;
struct CollisionMask;
class cSurfaceImplementation;

namespace velm {

struct SpriteImage {
  cSurfaceImplementation* surface;  // the image's pixels, owned by the source
  int32_t width, height;
  int32_t hotX, hotY;
};

// Fills `out` and returns true when the image exists. `cacheFlags` are those
// of GetCachedImageSurface for an image drawn through a display module.
typedef bool (*SpriteImageLookup)(MediaContext* context, uint32_t image, int cacheFlags, SpriteImage* out);
// The image's collision mask for the options of GetSpriteMask, or null.
typedef CollisionMask* (*SpriteMaskLookup)(MediaContext* context, uint32_t image, int options);

// Installs the lookups (null: no images, no masks); returns the previous
// image lookup.
SpriteImageLookup SetSpriteImageLookup(SpriteImageLookup images, SpriteMaskLookup masks);
// Releases the calling thread's surface of bank images (thread and library
// detach).
void ReleaseThreadSpriteImage();
// Puts the image bank's lookups back.
void UseBankSpriteImages();

bool FindSpriteImage(MediaContext* context, uint32_t image, int cacheFlags, SpriteImage* out);
inline bool FindSpriteImage(MediaContext* context, uint32_t image, SpriteImage* out) {
  return FindSpriteImage(context, image, 0, out);
}
CollisionMask* FindSpriteImageMask(MediaContext* context, uint32_t image, int options);

}  // namespace velm
