// Pictures of the image bank turned into what a caller can hold: a packed DIB,
// pixels stretched into the caller's buffer, and the test whether a picture
// shows anything at all.
#include <cstdint>

#include "bank/image_surface.h"
#include "media/media_context.h"
#include "surface/memory_surfaces.h"
#include "velm/bank.h"
#include "velm/display_window.h"
#include "velm/media.h"
#include "velm/surface_handle.h"

namespace {

// The mode a picture is written in as a DIB: the caller's mode when it has a
// depth, else from the picture's own mode 8 bits (palette) or 24 bits; 0 when
// there is none.
int DIBModeOf(const ImageHeader* image, int mode) {
  if (mode) return velm::ModeDepth(mode) ? mode : 0;
  switch (image->mode) {
    case kModePalette:
      return kModePalette;
    case kModeRGB24:
    case kModeRGB15:
    case kModeRGB16:
    case kModeRGB32:
      return kModeRGB24;
    default:
      return 0;
  }
}

}  // namespace

extern "C" int CopyImageToDIB(MediaContext* context, uint32_t picture, int mode, BITMAPINFOHEADER* out) {
  ImageHeader* image = context ? velm::FindImage(context, picture) : nullptr;
  if (!image) return 0;
  const int dibMode = DIBModeOf(image, mode);
  if (!dibMode) return 0;
  // The size is that of the DIB written below (15-, 16- and 32-bit modes are
  // written at 24 bits), so that a buffer of that size always holds it.
  const int size = BuildModeDIBHeader(context, dibMode, image->width, image->height, nullptr);
  if (!out || !size) return size;
  BuildModeDIBHeader(context, dibMode, image->width, image->height, out);
  cDIBSurface target;
  if (!target.InitFromBitmapInfo(out, nullptr, 1)) return 0;
  cImageSurface source;
  if (!source.InitOverImage(context, image)) return 0;
  return source.Blit(&target, 0, 0, 0, 0, image->width, image->height, 0, 0, 0, 0);
}

extern "C" int IsImageTransparent(MediaContext* context, uint32_t picture) {
  cSurfaceHandle shown;
  if (!CreateSurfaceFromImage(context, picture, &shown, 1) || !shown.Impl()) return 0;
  const int transparent = shown.Impl()->IsTransparent();
  shown.Reset();
  return transparent;
}

extern "C" int StretchImageToBuffer(MediaContext* context, uint32_t picture, int width, int height, void* buffer) {
  ImageHeader* image = context ? velm::FindImage(context, picture) : nullptr;
  if (!image) return 0;
  if (!buffer || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return 0;
  cImageSurface target;
  if (!target.InitForOwner(context)) return 0;
  // A 16-bit context takes its buffers as 15-bit pixels.
  if ((context->modeWord & kModeCodeMask) == kModeRGB16 && !target.SetFormatAndPalette(15, nullptr)) return 0;
  target.AttachBuffer(width, height, image->transparentColor, static_cast<uint8_t*>(buffer), nullptr, 0);
  cImageSurface source;
  if (!source.InitOverImage(context, image)) return 0;
  return source.Stretch(&target, 0, 0, width, height, 0, 0, image->width, image->height, 0, 0, 0, 0);
}
