// Helpers shared by the surface operations that move pixels between surfaces
// or transform them: clipping of a blit rectangle, scoped locks, 8-bit views
// of alpha planes, colour reading and the edge-smoothing routines of the
// smoothing pass.
#pragma once

#include <cstdint>

#include "pixel/pixel_internal.h"
#include "velm/surface.h"

namespace velm {
namespace blit {

// Surfaces of display modules report class codes above this; the library's
// own classes make their compatible surfaces with their own format and key.
constexpr int kLastLibraryClassCode = 20;

// A blit rectangle: destination position, source position and size.
struct BlitRect {
  int x, y, sourceX, sourceY, width, height;
};

// Clips a blit rectangle the way every blit does: a negative source position
// moves the destination by the same amount and shortens the rectangle; the
// size is cut to what the source holds from the source position; then the
// destination rectangle is cut to the destination's clip rectangle, the source
// position following the left and top cuts. The source's clip rectangle plays
// no part. False when nothing is left.
bool ClipBlit(const PixelDescriptor* source, const PixelDescriptor* destination, BlitRect* rect);

// Locks a surface for the length of a scope. A lock that succeeds without
// making pixels addressable counts as failed (and is undone).
class SurfaceLock {
 public:
  explicit SurfaceLock(cSurfaceImplementation* surface) : surface_(surface) {
    locked_ = surface->Lock() != 0;
    if (locked_ && !surface->bits) {
      surface->Unlock();
      locked_ = false;
    }
  }
  ~SurfaceLock() {
    if (locked_) surface_->Unlock();
  }
  SurfaceLock(const SurfaceLock&) = delete;
  SurfaceLock& operator=(const SurfaceLock&) = delete;
  bool ok() const { return locked_; }

 private:
  cSurfaceImplementation* surface_;
  bool locked_;
};

// True when the surface's pixels are plain rows of its format (not the
// run-compressed form, whose op row is the blit-only one).
inline bool HasPlainRows(const PixelDescriptor* d) {
  return d->depthRow >= 0 && d->depthRow < PXD_COUNT && d->opRow == &pixel::PixelOpTable[d->depthRow];
}

// The alpha plane of a surface as an 8-bit surface of the same size and clip
// rectangle, with transparent value 0 and no palette.
inline PixelDescriptor AlphaView(const PixelDescriptor* d) {
  PixelDescriptor view{};
  view.width = d->width;
  view.height = d->height;
  view.clipLeft = d->clipLeft;
  view.clipTop = d->clipTop;
  view.clipRight = d->clipRight;
  view.clipBottom = d->clipBottom;
  view.depth = 8;
  view.depthRow = PXD_8;
  view.bits = d->alphaBits;
  view.bitsBlock = d->alphaBlock;
  view.pitch = d->alphaPitch;
  view.rowStep = d->alphaRowStep;
  view.bytesPerPixel = 1;
  view.opRow = &pixel::PixelOpTable[PXD_8];
  return view;
}

// Copies the alpha bytes of a rectangle from one plane to the other (both
// planes exist; the rectangle lies inside both surfaces).
void CopyAlphaRect(PixelDescriptor* destination, int x, int y, const PixelDescriptor* source, int sourceX,
                   int sourceY, int width, int height);

// The colour (COLORREF) of a native value of a format: 8-bit values are read
// in the palette (black without one).
inline uint32_t ValueToColor(const PixelDescriptor* d, uint32_t value) {
  switch (d->depthRow) {
    case PXD_8: return d->palette ? pixel::EntryColor(d->palette, value) : 0;
    case PXD_15: return pixel::ColorFrom555(value);
    case PXD_16: return pixel::ColorFrom565(value);
    default: return pixel::ColorFromRgb(value & 0xFFFFFF);
  }
}

// A colour as the native value a surface stores for it (8-bit: the nearest
// index of the palette; 32-bit: fourth byte 0).
inline uint32_t ColorToValue(const PixelDescriptor* d, uint32_t colour) {
  switch (d->depthRow) {
    case PXD_8: return static_cast<uint32_t>(GetNearestPaletteIndexCached(d->palette, colour & 0xFFFFFF));
    case PXD_15: return pixel::ColorTo555(colour);
    case PXD_16: return pixel::ColorTo565(colour);
    default: return pixel::ColorToRgb(colour) & 0xFFFFFF;
  }
}

// The edge-smoothing routines of the smoothing pass, called with 3 x 3
// blocks: the destination's colours first, the source's second.
// SmoothTransparentEdge: `user` is the source's transparent colour; a centre
// whose source pixel is transparent while neither both vertical nor both
// horizontal neighbours are becomes the weighted average of the block.
uint32_t SmoothTransparentEdge(const uint32_t* colours, const uint32_t* sourceColours, intptr_t transparentColour);
// SmoothMaskedEdge: `user` is a key colour that replaces black colours of the
// block when nonzero; the source block serves as a mask (0 = outside).
uint32_t SmoothMaskedEdge(const uint32_t* colours, const uint32_t* mask, intptr_t keyColour);

}  // namespace blit
}  // namespace velm
