#include "common/pixel_copy.h"

#include <cstring>

#include "common/drawing.h"
#include "velm/surface_handle.h"

namespace velm::wipe {

namespace {

// True when the surface's pixels can be read one by one (not the
// run-compressed form, which only blits, nor a surface without pixels),
// tried at the corner of its clip rectangle.
bool ReadsPixels(cSurfaceHandle* surface) {
  int x = 0, y = 0, width = 0, height = 0;
  surface->GetClipRect(&x, &y, &width, &height);
  uint32_t colour = 0;
  return width > 0 && height > 0 && surface->GetPixel(x, y, &colour) != 0;
}

}  // namespace

PixelCopier::PixelCopier(cSurfaceHandle* source, cSurfaceHandle* destination)
    : source_(source), destination_(destination) {
  destinationBits_ = destination->LockBuffer();
  sourceBits_ = source->LockBuffer();
  const int depth = source->GetDepth();
  int sox = 0, soy = 0, dox = 0, doy = 0;
  source->GetOrigin(&sox, &soy);
  destination->GetOrigin(&dox, &doy);
  direct_ = sourceBits_ && destinationBits_ && depth >= 15 && depth == destination->GetDepth() &&
            source->GetDriver() == SURF_DRIVER_NONE && destination->GetDriver() == SURF_DRIVER_NONE &&
            !source->HasAlpha() && ReadsPixels(source) && ReadsPixels(destination);
  if (!direct_) return;
  bytes_ = (depth + 7) / 8;
  sourcePitch_ = source->GetPitch();
  destinationPitch_ = destination->GetPitch();
  sourceX_ = sox, sourceY_ = soy, sourceWidth_ = source->GetWidth(), sourceHeight_ = source->GetHeight();
  destinationX_ = dox, destinationY_ = doy;
  destinationWidth_ = destination->GetWidth(), destinationHeight_ = destination->GetHeight();
  int cx = 0, cy = 0, cw = 0, ch = 0;
  destination->GetClipRect(&cx, &cy, &cw, &ch);
  clipLeft_ = cx, clipTop_ = cy, clipRight_ = int64_t{cx} + cw, clipBottom_ = int64_t{cy} + ch;
}

PixelCopier::~PixelCopier() {
  source_->UnlockBuffer();
  destination_->UnlockBuffer();
}

void PixelCopier::Copy(int64_t x, int64_t y) {
  if (!direct_) {
    CopySamePlace(source_, destination_, x, y, 1, 1);
    return;
  }
  if (x < clipLeft_ || y < clipTop_ || x >= clipRight_ || y >= clipBottom_) return;
  const int64_t sx = x - sourceX_, sy = y - sourceY_, dx = x - destinationX_, dy = y - destinationY_;
  if (sx < 0 || sy < 0 || sx >= sourceWidth_ || sy >= sourceHeight_) return;
  if (dx < 0 || dy < 0 || dx >= destinationWidth_ || dy >= destinationHeight_) return;
  std::memcpy(destinationBits_ + dy * destinationPitch_ + dx * bytes_, sourceBits_ + sy * sourcePitch_ + sx * bytes_,
              static_cast<size_t>(bytes_));
}

}  // namespace velm::wipe
