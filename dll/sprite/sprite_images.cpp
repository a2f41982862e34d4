// The sprite engine's image lookups. Unless a caller installs others, they are
// the image bank's: the pixels of an image come through a cImageSurface over
// the image on library surfaces and through the image's cached display surface
// when the context draws through a display module; masks come from banks 2
// and 3, built on first use.
#include "sprite/sprite_images.h"

#include <new>

#include "bank/image_surface.h"
#include "velm/bank.h"
#include "velm/media.h"
#include "media/media_context.h"

namespace {

// The surface that shows a bank image on library surfaces. One per thread,
// attached anew at each lookup: what a lookup returns is valid until the
// thread's next lookup, which is as long as the engine holds it.
// The surface that shows a bank image to the sprite engine, one per thread.
// A thread-local object with a destructor would pin the library until its
// thread ends (the runtime keeps a reference for the destructor), so that a
// program could not unload it: the slot is a plain pointer, released when its
// thread or the library detaches (ReleaseThreadSpriteImage).
thread_local cImageSurface* t_imageSlot = nullptr;

bool BankSpriteImage(MediaContext* context, uint32_t handle, int cacheFlags, velm::SpriteImage* out) {
  ImageHeader* image = context ? velm::FindImage(context, handle) : nullptr;
  if (!image) return false;
  cSurfaceImplementation* shown = nullptr;
  if (context->modeWord & kModeDisplayModule) {
    shown = GetCachedImageSurface(context, handle, cacheFlags);
  } else {
    if (!t_imageSlot) t_imageSlot = new (std::nothrow) cImageSurface();
    if (t_imageSlot && t_imageSlot->InitOverImage(context, image)) shown = t_imageSlot;
  }
  if (!shown) return false;
  out->surface = shown;
  out->width = image->width;
  out->height = image->height;
  out->hotX = image->hotX;
  out->hotY = image->hotY;
  return true;
}

CollisionMask* BankSpriteMask(MediaContext* context, uint32_t handle, int options) {
  // Bit 0 picks the platform mask; a mask built here takes the low 12 bits.
  return context ? static_cast<CollisionMask*>(GetImageMask(context, handle, options & 0xFFF)) : nullptr;
}

velm::SpriteImageLookup gImages = BankSpriteImage;
velm::SpriteMaskLookup gMasks = BankSpriteMask;

}  // namespace

namespace velm {

void ReleaseThreadSpriteImage() {
  if (t_imageSlot) t_imageSlot->Release();
  t_imageSlot = nullptr;
}

SpriteImageLookup SetSpriteImageLookup(SpriteImageLookup images, SpriteMaskLookup masks) {
  SpriteImageLookup previous = gImages;
  gImages = images;
  gMasks = masks;
  return previous;
}

void UseBankSpriteImages() { SetSpriteImageLookup(BankSpriteImage, BankSpriteMask); }

bool FindSpriteImage(MediaContext* context, uint32_t image, int cacheFlags, SpriteImage* out) {
  if (!image || !gImages) return false;
  SpriteImage found = {};
  if (!gImages(context, image, cacheFlags, &found) || !found.surface) return false;
  *out = found;
  return true;
}

CollisionMask* FindSpriteImageMask(MediaContext* context, uint32_t image, int options) {
  return image && gMasks ? gMasks(context, image, options) : nullptr;
}

}  // namespace velm
