// Pixels moved straight between the locked buffers of plain library surfaces
// where that gives what the surface calls give, faster:
// - single pixels of one surface copied to the same place of another, with
//   the result of 1 x 1 opaque BlitRect calls (the weft transition copies
//   thousands a step). When both are plain library surfaces of one format (15
//   bits and deeper, pixels readable one by one, no alpha plane on the
//   source), the pixels are moved straight between the locked buffers, within
//   the destination's clip rectangle; otherwise each pixel is a BlitRect;
// - a whole picture blended over another into a third in one pass (the fade),
//   with the result of a CopyTo and a blend blit.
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

// Whether the library's blend gives a 32-bit pixel the fourth byte of the
// pixel drawn over (else 0): it follows the surfaces' processor flags. Tried
// on two 1 x 1 surfaces made like `like`; false when they cannot be made.
bool BlendKeepsFourthByte(cSurfaceHandle* like);

// Draws into `destination` what `under->CopyTo(destination)` followed by
// `over->Blit(destination, 0, 0, mode, INK_BLEND, coefficient, 0)` draws.
// When the blit is opaque (mode 0), the three are plain library surfaces of
// one size and one format of 24 or 32 bits, without origins, alpha planes or
// a clip rectangle on the destination, and the coefficient lies in 1..127,
// the pixels are blended in one pass from the two pictures
// (`keepsFourthByte`: BlendKeepsFourthByte of the destination); otherwise it
// makes those two calls.
void BlendPictures(cSurfaceHandle* destination, cSurfaceHandle* under, cSurfaceHandle* over, int mode,
                   uintptr_t coefficient, bool keepsFourthByte);

}  // namespace velm::wipe
