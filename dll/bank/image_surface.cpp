// cImageSurface and the pixel-data helpers of the image bank.
#include "bank/image_surface.h"

#include <cstring>
#include <new>

#include "bank/pixel_runs.h"
#include "media/media_context.h"
#include "pixel/runs.h"
#include "surface/surface_writes.h"
#include "velm/compress.h"
#include "velm/memory.h"
#include "velm/result_codes.h"
#include "velm/palette.h"

using velm::pixel::BlitOnlyOpTable;
using velm::pixel::DepthRow;
using velm::pixel::PixelOpTable;

namespace velm {

// Works in place on 32-bit pixels and leaves their fourth byte 0. With a plane, the alpha goes
// right behind the last pixel, so the buffer needs room there for height alpha rows. Without one,
// fully transparent pixels take the transparent colour and other alpha values are lost. With swap
// and no plane, bytes 10 20 30 255 become 30 20 10 0.
void SplitImageAlpha(uint8_t* pixels, int width, int height, int plane, int swap, COLORREF transparent) {
  if (!pixels || width <= 0 || height <= 0) return;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (!plane) {
    // The transparent colour in the native 0x00RRGGBB form.
    const uint32_t key = pixel::ColorToRgb(transparent);
    for (size_t i = 0; i < count; ++i) {
      uint8_t* p = pixels + 4 * i;
      if (p[3] == 0) {
        std::memcpy(p, &key, 4);
        p[3] = 0;
        // The key is already in native byte order, so it must not go through the swap below.
        continue;
      }
      if (swap) {
        const uint8_t t = p[0];
        p[0] = p[2];
        p[2] = t;
      }
      p[3] = 0;
    }
    return;
  }
  const size_t alphaPitch = static_cast<size_t>(ImageAlphaRowBytes(width));
  uint8_t* alpha = pixels + 4 * count;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = pixels + 4 * static_cast<size_t>(y) * width;
    uint8_t* out = alpha + alphaPitch * y;
    for (int x = 0; x < width; ++x) {
      uint8_t* p = row + 4 * x;
      out[x] = p[3];
      p[3] = 0;
      if (swap) {
        const uint8_t t = p[0];
        p[0] = p[2];
        p[2] = t;
      }
    }
  }
}

// GatherCopy allocates this many bytes and Gather fills them, so the two have to agree on row
// sizes and on when an alpha plane is counted.
uint64_t GetPixelDataSize(cSurfaceImplementation* surface) {
  if (!surface) return 0;
  uint64_t size = ComputeImageDataSize(surface->width, surface->height, surface->depth);
  if (surface->alphaBits) size += ImageAlphaBytes(surface->width, surface->height);
  return size;
}

namespace {

// The rows of a surface in the image layout and its alpha plane, gathered into
// `buffer`; the byte count.
uint64_t Gather(cSurfaceImplementation* s, uint8_t* buffer) {
  const uint64_t rowBytes = ImageRowBytes(s->width, s->depth);
  // Never reads past the surface's pitch: with 12 image bytes to a row and a pitch of 10, 10 bytes
  // are copied and 2 are zeroed.
  const uint64_t copied = rowBytes < static_cast<uint64_t>(s->pitch) ? rowBytes : static_cast<uint64_t>(s->pitch);
  uint8_t* out = buffer;
  const uint8_t* row = static_cast<const uint8_t*>(s->bits);
  // The source moves by rowStep, not by the pitch, while the output rows lie end to end.
  for (int y = 0; y < s->height; ++y, row += s->rowStep) {
    std::memcpy(out, row, copied);
    if (copied < rowBytes) std::memset(out + copied, 0, rowBytes - copied);
    out += rowBytes;
  }
  // The alpha plane follows the last pixel row, with its own row size and the same zero filling.
  if (s->alphaBits) {
    const size_t alphaRow = static_cast<size_t>(ImageAlphaRowBytes(s->width));
    const uint8_t* a = s->alphaBits;
    for (int y = 0; y < s->height; ++y, a += s->alphaRowStep) {
      const size_t n = alphaRow < static_cast<size_t>(s->alphaPitch) ? alphaRow : s->alphaPitch;
      std::memcpy(out, a, n);
      if (n < alphaRow) std::memset(out + n, 0, alphaRow - n);
      out += alphaRow;
    }
  }
  return static_cast<uint64_t>(out - buffer);
}

// A gathered copy of the surface's data in a library block (null on failure).
uint8_t* GatherCopy(cSurfaceImplementation* s, uint64_t* size) {
  *size = GetPixelDataSize(s);
  // Run-compressed pixels have no fixed rows to gather. The size limit keeps the block below 2 GB.
  if (!s->bits || *size == 0 || *size > 0x7FFFFFF0 || s->IsCompressed()) return nullptr;
  void* block = nullptr;
  if (!MemAlloc(static_cast<size_t>(*size), &block)) return nullptr;
  Gather(s, static_cast<uint8_t*>(block));
  return static_cast<uint8_t*>(block);
}

}  // namespace

// No capacity is passed, so the buffer must hold GetPixelDataSize bytes. A return of 0 means
// nothing was written.
uint64_t CopyPixelData(cSurfaceImplementation* surface, uint8_t* buffer) {
  if (!surface || !buffer || !surface->bits || surface->IsCompressed()) return 0;
  return Gather(surface, buffer);
}

// Gathers a temporary copy just to measure it. The size fits a later PackPixelData only if the
// option is the same and the surface has not changed in between.
uint64_t GetPackedPixelDataSize(cSurfaceImplementation* surface, int option) {
  uint64_t size = 0;
  uint8_t* data = surface ? GatherCopy(surface, &size) : nullptr;
  if (!data) return 0;
  const uint64_t packed = GetPixelRunsSize(data, static_cast<size_t>(size), option);
  MemFree(reinterpret_cast<void**>(&data));
  return packed;
}

// The buffer's capacity is not checked here; the caller sizes it beforehand. Returns 0 if the
// surface is refused or the temporary copy cannot be allocated.
uint64_t PackPixelData(cSurfaceImplementation* surface, uint8_t* buffer, int option) {
  uint64_t size = 0;
  uint8_t* data = surface && buffer ? GatherCopy(surface, &size) : nullptr;
  if (!data) return 0;
  const uint64_t packed = PackPixelRuns(buffer, data, static_cast<size_t>(size), option);
  MemFree(reinterpret_cast<void**>(&data));
  return packed;
}

}  // namespace velm

using velm::ComputeImageDataSize;
using velm::ImageAlphaBytes;
using velm::ImageAlphaRowBytes;
using velm::ImageRowBytes;

// A null opRow means no format yet, which IsCompressed reports as not compressed.
cImageSurface::cImageSurface() : cSurfaceImplementation(), ownsBlock(0) { opRow = nullptr; }

cImageSurface::~cImageSurface() { FreeOwnedBlock(); }

// Frees only a block this surface allocated; borrowed pixels are left alone. It does not reset
// bits, so a surface that lives on must do that itself, as AttachImage does.
void cImageSurface::FreeOwnedBlock() {
  velm::NoteSurfaceWrite();
  if (ownsBlock && bitsBlock) MemFree(reinterpret_cast<void**>(&bitsBlock));
  ownsBlock = 0;
}

// Destruction and freeing are separate, so an object whose storage was not allocated by itself can
// be destroyed without the free flag.
void cImageSurface::DeleteThis(int deleteFlags) {
  this->~cImageSurface();
  if (deleteFlags & kDeleteFree) ::operator delete(this);
}

int cImageSurface::ChangeDepth(int) { return 0; }

// The operation table tells the form: AttachBuffer points run-compressed pixels at BlitOnlyOpTable
// and plain ones at PixelOpTable.
int cImageSurface::IsCompressed() {
  const int row = DepthRow(depth);
  return opRow && row >= 0 && opRow != &PixelOpTable[row];
}

// The new surface owns its block and shares the format, but no pixels are copied, so the caller
// has to fill it.
cSurfaceImplementation* cImageSurface::CreateCompatible(int w, int h) {
  const int row = DepthRow(depth);
  if (row < 0 || w <= 0 || h <= 0) return nullptr;
  const int newPitch = LibraryPitch(w, depth);
  // Multiplied in 64 bits so the product cannot wrap: a pitch of 131072 with 16384 rows gives
  // 0x80000000 and is refused.
  if (newPitch <= 0 || static_cast<uint64_t>(newPitch) * static_cast<uint64_t>(h) > 0x7FFFFFF0) return nullptr;
  void* block = nullptr;
  if (!MemAlloc(static_cast<size_t>(newPitch) * h, &block)) return nullptr;
  cImageSurface* surface = new (std::nothrow) cImageSurface();
  if (!surface) {
    // No surface owns the block yet, so it has to be freed here.
    MemFree(&block);
    return nullptr;
  }
  surface->CopyFormat(this, w, h, newPitch);
  surface->bottomUp = 0;
  surface->rowStep = newPitch;
  // Plain operations even when this surface is run-compressed; CreateSurfaceFromImage relies on
  // that for its writable copy.
  surface->opRow = &PixelOpTable[row];
  surface->bitsBlock = static_cast<uint8_t*>(block);
  surface->bits = static_cast<uint8_t*>(block);
  surface->ownsBlock = 1;
  return surface;
}

// Has to succeed before anything is attached, because the attach methods refuse a surface without
// a valid depthRow.
int cImageSurface::InitForOwner(MediaContext* context) {
  if (!context) return 0;
  const int newDepth = velm::ModeDepth(context->modeWord & kModeCodeMask);
  // Mode codes without a pixel depth give a surface without a format.
  if (newDepth <= 0) return 0;
  if (!SetFormatAndPalette(newDepth, context->palette)) return 0;
  opRow = &PixelOpTable[depthRow];
  return 1;
}

int cImageSurface::InitOverBuffer(MediaContext* context, int w, int h, COLORREF transparent, uint8_t* pixels,
                                  uint8_t* alpha) {
  if (!InitForOwner(context)) return 0;
  AttachBuffer(w, h, transparent, pixels, alpha, 0);
  // AttachBuffer returns nothing when it refuses its arguments, so success is read from bits. The
  // pixels remain the caller's and must outlive their use here.
  return bits != nullptr;
}

int cImageSurface::InitOverImage(MediaContext* context, ImageHeader* image) {
  if (!InitForOwner(context)) return 0;
  return AttachImage(image);
}

// An unknown depth changes nothing. Above 8 bits the palette is replaced by none.
int cImageSurface::SetFormatAndPalette(int newDepth, SharedPalette* newPalette) {
  const int row = DepthRow(newDepth);
  if (newDepth <= 0 || row < 0) return 0;
  depth = newDepth;
  depthRow = row;
  bytesPerPixel = velm::pixel::StorageBits(row) / 8;
  bottomUp = 0;
  ReplacePalette(newDepth <= 8 ? newPalette : nullptr);
  return 1;
}

// Borrows the pixels and alpha and never sets ownsBlock. It overwrites bitsBlock without freeing
// it, so a block already owned has to be freed first.
void cImageSurface::AttachBuffer(int w, int h, COLORREF transparent, uint8_t* pixels, uint8_t* alpha,
                                 int compressed) {
  velm::NoteSurfaceWrite();
  if (!pixels || depthRow < 0 || depthRow >= PXD_COUNT || w <= 0 || h <= 0) return;
  FreeAlphaPlane();
  width = w;
  height = h;
  pitch = static_cast<int>(ImageRowBytes(w, depth));
  rowStep = pitch;
  bitsBlock = pixels;
  bits = pixels;
  clipLeft = clipTop = 0;
  clipRight = w;
  clipBottom = h;
  flags = 0;
  if (alpha) AttachAlphaPlane(alpha, static_cast<int>(ImageAlphaRowBytes(w)));
  // At 8 bits or less the transparent colour is set only when there is a palette.
  if (depth > 8 || palette) SetTransparentColor(transparent);
  opRow = compressed ? &BlitOnlyOpTable[depthRow] : &PixelOpTable[depthRow];
}

// Lets go of the old pixels first, so a refused image leaves the surface empty. LZ4 images are
// unpacked into an owned block; run-compressed and plain ones are shown from the image's own
// memory, which must stay in place meanwhile.
int cImageSurface::AttachImage(ImageHeader* image) {
  velm::NoteSurfaceWrite();
  FreeOwnedBlock();
  FreeAlphaPlane();
  bitsBlock = bits = nullptr;
  width = height = 0;
  clipRight = clipBottom = 0;
  if (!image || depthRow < 0 || depthRow >= PXD_COUNT) return 0;
  const int w = image->width, h = image->height;
  // Besides the size range, the header must be complete, since the data is located by its
  // headerSize.
  if (w < 1 || w > 0xFFFF || h < 1 || h > 0xFFFF || image->head.headerSize < sizeof(ImageHeader)) return 0;
  uint8_t* data = reinterpret_cast<uint8_t*>(image) + image->head.headerSize;
  const uint64_t dataSize = image->head.dataSize;
  const uint32_t form = image->flags;
  const uint64_t rows = ComputeImageDataSize(w, h, depth);
  const uint64_t alphaBytes = (form & kImageAlpha) ? ImageAlphaBytes(w, h) : 0;

  if (form & kImageLZ4) {
    const bool split = (form & (kImageAlphaSwapped | kImageAlphaPacked)) != 0;
    // Split pixels are 32-bit whatever the image says; only a 32-bit surface
    // can show them.
    if (split && depth != 32) return 0;
    if (dataSize < 4) return 0;
    uint32_t unpacked;
    std::memcpy(&unpacked, data, 4);
    // A split image carries its alpha inside the 32-bit pixels, so its plane is not part of the
    // packed data: 10 by 10 pixels unpack to 400 bytes, with or without kImageAlpha.
    const uint64_t expected = rows + (split ? 0 : alphaBytes);
    if (unpacked != expected || dataSize - 4 > 0x7FFFFFFF) return 0;
    // Room for the plane is reserved even for a split image, because SplitImageAlpha writes it
    // behind the pixels.
    const uint64_t blockBytes = rows + alphaBytes;
    if (blockBytes > 0x7FFFFFF0) return 0;
    // The padding bytes of a split alpha plane's rows are not written: the
    // block starts zeroed so that they read as 0.
    void* block = nullptr;
    if (!(split ? MemAllocZero : MemAlloc)(static_cast<size_t>(blockBytes), &block)) return 0;
    if (DecompressLZ4(block, data + 4, static_cast<int>(unpacked), static_cast<int>(dataSize - 4)) != FILE_OK) {
      MemFree(&block);
      return 0;
    }
    auto* pixels = static_cast<uint8_t*>(block);
    if (split)
      velm::SplitImageAlpha(pixels, w, h, (form & kImageAlpha) != 0, (form & kImageAlphaSwapped) != 0,
                            image->transparentColor);
    AttachBuffer(w, h, image->transparentColor, pixels, alphaBytes ? pixels + rows : nullptr, 0);
    // Set after attaching, so that FreeOwnedBlock later frees the unpacked block.
    ownsBlock = 1;
    return 1;
  }
  if (form & kImageRuns) {
    // Checked before the subtraction, which is unsigned and would wrap to a huge size. The alpha
    // plane is stored unpacked behind the runs.
    if (dataSize < alphaBytes) return 0;
    const uint64_t blockBytes = dataSize - alphaBytes;
    // Malformed runs are refused before the surface points at them.
    if (velm::pixel::ValidateRunCompressed(data, static_cast<size_t>(blockBytes), w, h, depth) != FILE_OK) return 0;
    AttachBuffer(w, h, image->transparentColor, data, alphaBytes ? data + blockBytes : nullptr, 1);
    return 1;
  }
  if (dataSize < rows + alphaBytes) return 0;
  // The plane is found from the end of the data, so extra bytes may lie between: with 400 bytes of
  // rows, 120 of alpha and 530 in all, it starts at 410.
  AttachBuffer(w, h, image->transparentColor, data, alphaBytes ? data + (dataSize - alphaBytes) : nullptr, 0);
  return 1;
}
