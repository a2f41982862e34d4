// Single pixels of one surface copied to the same place of another, with the
// result of 1 x 1 opaque BlitRect calls (the weft transition copies thousands
// a step). When both are plain library surfaces of one format (15 bits and
// deeper, pixels readable one by one, no alpha plane on the source), the
// pixels are moved straight between the locked buffers, within the
// destination's clip rectangle; otherwise each pixel is a BlitRect.
#pragma once

#include <cstdint>

class cSurfaceHandle;

namespace velm::wipe {

class PixelCopier {
 public:
  // Locks both surfaces for the copier's life.
  PixelCopier(cSurfaceHandle* source, cSurfaceHandle* destination);
  ~PixelCopier();
  PixelCopier(const PixelCopier&) = delete;
  PixelCopier& operator=(const PixelCopier&) = delete;

  // The pixel at (x, y) (handle coordinates of both surfaces).
  void Copy(int64_t x, int64_t y);

 private:
  cSurfaceHandle* source_;
  cSurfaceHandle* destination_;
  uint8_t* sourceBits_ = nullptr;
  uint8_t* destinationBits_ = nullptr;
  bool direct_ = false;
  int bytes_ = 0;  // per pixel
  int64_t sourcePitch_ = 0, destinationPitch_ = 0;
  int64_t sourceX_ = 0, sourceY_ = 0, sourceWidth_ = 0, sourceHeight_ = 0;  // origin and size
  int64_t destinationX_ = 0, destinationY_ = 0, destinationWidth_ = 0, destinationHeight_ = 0;
  int64_t clipLeft_ = 0, clipTop_ = 0, clipRight_ = 0, clipBottom_ = 0;  // handle coordinates
};

}  // namespace velm::wipe
