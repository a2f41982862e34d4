// cImageSurface: a surface over the pixels of an image of the image bank, or
// over a caller's buffer, in the image data layout (rows top-down):
//
//   depth 8 (and below)  (width + 1) rounded down to even bytes per row
//   15, 16               2 x width
//   24                   ((width + 1) >> 1) x 6
//   32                   4 x width
//
// followed, when the image has one, by an alpha plane of (width + 3) & ~3
// bytes per row. LZ4-packed images are unpacked into a block the surface
// owns; run-compressed images get the blit-only op row and can only be
// blitted from.
//
// Everything read from an image is checked before use: sizes are computed in
// 64 bits, the data must hold the rows (or the unpacked size must equal
// them), and a run-compressed block is validated before any blit reads it. A
// damaged image leaves the surface without pixels.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/bank.h"
#include "velm/image_data.h"
#include "velm/platform.h"
#include "velm/surface.h"

struct MediaContext;
struct SharedPalette;

class cImageSurface : public cSurfaceImplementation {
 public:
  cImageSurface();
  // Frees an owned block.
  ~cImageSurface();
  cImageSurface(const cImageSurface&) = delete;
  cImageSurface& operator=(const cImageSurface&) = delete;

  void DeleteThis(int flags) override;
  // A new owning cImageSurface of this format with the full op row (also
  // when this one is run-compressed) and library-pitch rows; null on failure.
  cSurfaceImplementation* CreateCompatible(int width, int height) override;
  // The format is the context's: returns 0.
  int ChangeDepth(int depth) override;
  // Nonzero when the op row is the blit-only one.
  int IsCompressed() override;

  // The context's format (depth of its mode code, its palette at 8 bits and
  // below), no pixels. 0 when the mode code has no pixel depth.
  int InitForOwner(MediaContext* context);
  // InitForOwner, then AttachBuffer (plain rows). 1, or 0.
  int InitOverBuffer(MediaContext* context, int width, int height, COLORREF transparent, uint8_t* bits,
                     uint8_t* alphaBits);
  // InitForOwner, then AttachImage. 1, or 0.
  int InitOverImage(MediaContext* context, ImageHeader* image);
  // Shows a buffer in the image layout (null bits: nothing happens). The
  // caller vouches for its size.
  void AttachBuffer(int width, int height, COLORREF transparent, uint8_t* bits, uint8_t* alphaBits, int compressed);
  // Shows an image (unpacking an LZ4 image into an owned block). 1, or 0 when
  // the image is damaged or memory runs out: the surface then has no pixels.
  int AttachImage(ImageHeader* image);
  // Depth and palette (a reference of it at 8 bits and below); the op row is
  // set by the AttachBuffer that follows. 0 for a depth outside 1..32.
  int SetFormatAndPalette(int depth, SharedPalette* palette);

  int32_t ownsBlock;  // nonzero when bitsBlock was allocated by this surface

 private:
  void FreeOwnedBlock();
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
VELM_LAYOUT_OFFSET(cImageSurface, ownsBlock, 96);
VELM_LAYOUT_SIZE(cImageSurface, 100);
#pragma GCC diagnostic pop

namespace velm {

// The image under a handle of bank 0, or null.
inline ImageHeader* FindImage(MediaContext* context, uint32_t handle) {
  auto* image = reinterpret_cast<ImageHeader*>(GetBankItem(context, BANK_IMAGES, handle));
  return image && image->head.headerSize >= sizeof(ImageHeader) ? image : nullptr;
}

// The row sizes of the layout above and of the alpha plane are those of
// velm/image_data.h (ImageRowBytes, ComputeImageDataSize, ImageAlphaBytes).

// Prepares 32-bit pixels whose fourth byte is alpha. Without `plane`: pixels
// with alpha 0 become the transparent colour, the others get red and blue
// exchanged with `swap`; every fourth byte becomes 0. With `plane`: the alpha
// bytes move into a plane right after the width x height pixels, the fourth
// bytes are cleared and red and blue exchanged with `swap`.
void SplitImageAlpha(uint8_t* pixels, int width, int height, int plane, int swap, COLORREF transparent);

// Pixel data of any surface in the image layout: the rows from bitsBlock,
// then the alpha plane. Size; copy (byte count, 0 without buffer or pixels);
// pixel-run packed size and packing over rows and plane together.
uint64_t GetPixelDataSize(cSurfaceImplementation* surface);
uint64_t CopyPixelData(cSurfaceImplementation* surface, uint8_t* buffer);
uint64_t GetPackedPixelDataSize(cSurfaceImplementation* surface, int option);
uint64_t PackPixelData(cSurfaceImplementation* surface, uint8_t* buffer, int option);

}  // namespace velm
