// Surfaces whose pixels lie in ordinary memory:
//
//   cBufferSurface       owns a block allocated by the library; the class of
//                        the memory prototypes that new surfaces are cloned
//                        from.
//   cAlphaBufferSurface  an 8-bit grey surface, either over a caller's buffer
//                        (the blits show an alpha plane as a surface this way)
//                        or owning a block made by CreateCompatible.
//   cDIBSurface          shows the pixels of a packed device-independent
//                        bitmap in place; it never frees them.
//
// Blocks that the library allocates for pixels are pitch x height + 7 bytes
// (+ 8 for the alpha class); `bits` is the block address rounded up to a
// multiple of 8, so every row starts 8-byte aligned (the pitch is a multiple
// of 4, 8 for most widths). The classes are top-down unless a caller's buffer
// or DIB says otherwise.
//
// Objects are ended through DeleteThis / Release like every surface; copying
// them is not allowed (the copy would free the same block twice).
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/platform.h"
#include "velm/surface.h"

class cBufferSurface : public cSurfaceImplementation {
 public:
  // No format and no pixels: prototypes are formatted by ChangeDepth, then
  // get pixels from CreateCompatible or Reallocate.
  cBufferSurface();
  // Frees the pixel block.
  ~cBufferSurface();
  cBufferSurface(const cBufferSurface&) = delete;
  cBufferSurface& operator=(const cBufferSurface&) = delete;

  void DeleteThis(int flags) override;
  // A new cBufferSurface of this format and the given size with a fresh
  // (uninitialised) block; null, with nothing left behind, when the object or
  // the block cannot be allocated or the size is negative or too large.
  cSurfaceImplementation* CreateCompatible(int width, int height) override;
  // Replaces the block by a new one of the given size (pixels neither copied
  // nor cleared; the alpha plane is dropped); 0 and nothing changed when the
  // block cannot be allocated.
  int Reallocate(int width, int height) override;
  // Read / write pitch x height bytes from `bits`; 1 when the whole block
  // moved.
  int ReadBits(HANDLE file) override;
  int WriteBits(HANDLE file) override;
};

class cAlphaBufferSurface : public cSurfaceImplementation {
 public:
  cAlphaBufferSurface();
  // Frees the pixel block when the surface owns it.
  ~cAlphaBufferSurface();
  cAlphaBufferSurface(const cAlphaBufferSurface&) = delete;
  cAlphaBufferSurface& operator=(const cAlphaBufferSurface&) = delete;

  // Shows a caller's 8-bit buffer: row 0 at `bits`, rows `pitch` bytes apart
  // (negative: rows run upwards in memory). The surface takes a reference of
  // the library's grey palette (entry i = grey i), made on first use. Returns
  // 1; 0 when the grey palette could not be had (the surface shows the buffer
  // all the same) or the size is negative (the surface stays empty).
  int InitOverBuffer(uint8_t* bits, int width, int height, int pitch);

  void DeleteThis(int flags) override;
  // A new owning cAlphaBufferSurface of the given size, top-down, with the
  // grey palette; null when memory runs out or the size is unusable.
  cSurfaceImplementation* CreateCompatible(int width, int height) override;
  // Alpha surfaces are never resized: returns 0.
  int Reallocate(int width, int height) override;

  // Nonzero when bitsBlock was allocated by this surface.
  int32_t ownsPixels;
};

class cDIBSurface : public cSurfaceImplementation {
 public:
  cDIBSurface();
  // Forgets the DIB's pixels; never frees them.
  ~cDIBSurface();
  cDIBSurface(const cDIBSurface&) = delete;
  cDIBSurface& operator=(const cDIBSurface&) = delete;

  // Shows the packed DIB whose header is `header`. `bits` null: the pixel
  // rows follow the header, its masks and its colour table. With `usePalette`
  // an 8-bit DIB's colour table becomes the surface's palette. A 32-bit DIB
  // whose fourth bytes are neither all 255 nor all 0 gets an alpha plane
  // filled from them.
  //
  // Accepted: header sizes 40, 52, 56, 108 and 124; BI_RGB with 8, 16
  // (5:5:5), 24 or 32 bits; BI_BITFIELDS with 16 bits and 5:5:5 or 5:6:5
  // masks or 32 bits and 8:8:8 masks; at most 256 colours used; a positive
  // width and a nonzero height whose rows fit in 2 GB. Anything else leaves
  // the surface empty (no pixels, width and height 0) and returns
  // kDIBUnreadable; a palette or alpha plane that cannot be made leaves it
  // empty as well and returns kDIBNoMemory. Returns kDIBShown otherwise.
  enum : int { kDIBShown = 1, kDIBUnreadable = 0, kDIBNoMemory = -1 };
  int InitFromBitmapInfo(const BITMAPINFOHEADER* header, void* bits, int usePalette);

  void DeleteThis(int flags) override;
  // A DIB surface cannot make pixels of its own nor change its format.
  cSurfaceImplementation* CreateCompatible(int width, int height) override;
  int ChangeDepth(int depth) override;

 private:
  // Back to the state of a new object: no format, pixels, palette or plane.
  void Clear();
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
VELM_LAYOUT_SIZE(cBufferSurface, 96);
VELM_LAYOUT_OFFSET(cAlphaBufferSurface, ownsPixels, 96);
VELM_LAYOUT_SIZE(cAlphaBufferSurface, 100);
VELM_LAYOUT_SIZE(cDIBSurface, 96);
#pragma GCC diagnostic pop
