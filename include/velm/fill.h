// Fill descriptions: how to paint a rectangle of a surface. CFillFlat paints
// one colour, CFillDir a two-colour gradient of solid bands (left to right or
// top to bottom), CFillMosaic repeats a tile picture. The player builds them
// for backdrops and shapes and hands them to a surface handle.
//
// Coordinates given to the operations are the handle's own coordinates (the
// handle's origin is subtracted on the way to the surface, as every handle
// method does). A rectangle is (left, top, right, bottom), right and bottom
// excluded.
//
// The order of the virtual operations is a binary interface: callers keep
// their own copy of the table and call the operations by slot. Never reorder,
// insert or remove one. Slot 0 is DeleteThis(flags) instead of a C++ virtual
// destructor.
//
// Colour 0 (pure black, the usual transparent colour of images) is stored as
// 0x000008 by the constructors, so a fill does not write transparent pixels.
#pragma once

#include <cstdint>

#include "velm/platform.h"

class cSurfaceHandle;

// A width or height that stands for the surface's own (FillSurface,
// FillSurfaceEx).
enum : int { kFillWholeSurface = 0x7FFFFFFF };

class CFillData {
 public:
  // The special members copy the fields unchanged; they are defined in the
  // library so that callers link against them.
  CFillData();
  CFillData(const CFillData& other);
  CFillData& operator=(const CFillData& other);
  ~CFillData();

  // ---- Virtual operations, in slot order ----
  /* 0 */ virtual void DeleteThis(int flags);
  // Stores a phase offset; returns (y << 16) | (x & 0xFFFF). The base keeps
  // nothing and returns 0.
  /* 1 */ virtual int SetOffset(int x, int y);
  // Fills (0, 0, width, height); a width or height of kFillWholeSurface is
  // the surface's own. Nonzero on success.
  /* 2 */ virtual int FillSurface(cSurfaceHandle* handle, int width, int height, int avoidBlack);
  /* 3 */ virtual int FillRect(cSurfaceHandle* handle, int left, int top, int right, int bottom,
                               int avoidBlack) = 0;
  // As FillSurface, drawn with a blit mode and a parameter (ARGB
  // coefficients, or an alpha in the top byte; -1 = none).
  /* 4 */ virtual int FillSurfaceEx(cSurfaceHandle* handle, int width, int height, int mode, uintptr_t parameter,
                                    int avoidBlack);
  /* 5 */ virtual int FillRectEx(cSurfaceHandle* handle, int left, int top, int right, int bottom, int mode,
                                 uintptr_t parameter, int avoidBlack) = 0;
};
VELM_LAYOUT_SIZE(CFillData, 4);

// One colour.
class CFillFlat : public CFillData {
 public:
  explicit CFillFlat(uint32_t colour);
  CFillFlat(const CFillFlat& other);
  CFillFlat& operator=(const CFillFlat& other);
  ~CFillFlat();

  void DeleteThis(int flags) override;
  // The handle's FillRect with the colour (8 for 0 when avoidBlack is set).
  int FillRect(cSurfaceHandle* handle, int left, int top, int right, int bottom, int avoidBlack) override;
  // The handle's FillRectTinted with the colour, `mode` as its ignored value
  // and `parameter` as the ARGB coefficients.
  int FillRectEx(cSurfaceHandle* handle, int left, int top, int right, int bottom, int mode, uintptr_t parameter,
                 int avoidBlack) override;

  // Stores the colour as given (0 stays 0); returns it.
  uint32_t SetColor(uint32_t value);

  uint32_t colour;
};

// A gradient from the first colour to the second in solid bands, one band per
// colour step; the number of steps is the largest channel difference (at
// least 1). FillSurface shifts the bands by the offset along the gradient and
// repeats the steps, so a scrolled backdrop stays continuous; FillRect has no
// offset. Library surfaces draw through their device context (a surface
// without one is refused); display-module surfaces get a four-corner colour
// record and draw the gradient themselves.
class CFillDir : public CFillData {
 public:
  CFillDir(uint32_t first, uint32_t second, int vertical, int x, int y);
  CFillDir(const CFillDir& other);
  CFillDir& operator=(const CFillDir& other);
  ~CFillDir();

  void DeleteThis(int flags) override;
  int SetOffset(int x, int y) override;
  int FillSurface(cSurfaceHandle* handle, int width, int height, int avoidBlack) override;
  int FillRect(cSurfaceHandle* handle, int left, int top, int right, int bottom, int avoidBlack) override;
  // With the Direct3D 11 driver the module draws with mode and parameter;
  // otherwise FillSurface / FillRect, mode and parameter ignored.
  int FillSurfaceEx(cSurfaceHandle* handle, int width, int height, int mode, uintptr_t parameter,
                    int avoidBlack) override;
  int FillRectEx(cSurfaceHandle* handle, int left, int top, int right, int bottom, int mode, uintptr_t parameter,
                 int avoidBlack) override;

  // Store the values as given; return the last one.
  uint32_t SetColors(uint32_t first, uint32_t second);
  int SetVertical(int value);

  // The four corner colours (top-left, top-right, bottom-right, bottom-left)
  // handed to display modules.
  void GetCornerColors(uint32_t corners[4]) const;

  int32_t offsetX;
  int32_t offsetY;
  uint32_t firstColour;
  uint32_t secondColour;
  int32_t vertical;  // nonzero: top to bottom; 0: left to right
};

// A tile picture repeated over the rectangle. The tile's (0, 0) lies at
// (-x offset, -y offset) of the handle, repeated every tile width and height
// in both directions (negative offsets included). No tile, or a tile without
// pixels, is refused (returns 0).
class CFillMosaic : public CFillData {
 public:
  CFillMosaic(cSurfaceHandle* tile, int x, int y);
  CFillMosaic(const CFillMosaic& other);
  CFillMosaic& operator=(const CFillMosaic& other);
  ~CFillMosaic();

  void DeleteThis(int flags) override;
  int SetOffset(int x, int y) override;
  // Pieces drawn with blit mode 0 and no effect.
  int FillRect(cSurfaceHandle* handle, int left, int top, int right, int bottom, int avoidBlack) override;
  // Pieces drawn with `mode`; the parameter's top byte is the alpha unless the
  // parameter is -1.
  int FillRectEx(cSurfaceHandle* handle, int left, int top, int right, int bottom, int mode, uintptr_t parameter,
                 int avoidBlack) override;

  // Stores the tile (not owned); returns it.
  cSurfaceHandle* SetTile(cSurfaceHandle* value);

  cSurfaceHandle* tile;  // not owned
  int32_t offsetX;
  int32_t offsetY;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
VELM_LAYOUT_OFFSET(CFillFlat, colour, 4);
VELM_LAYOUT_SIZE(CFillFlat, 8);
VELM_LAYOUT_OFFSET(CFillDir, offsetX, 4);
VELM_LAYOUT_OFFSET(CFillDir, offsetY, 8);
VELM_LAYOUT_OFFSET(CFillDir, firstColour, 12);
VELM_LAYOUT_OFFSET(CFillDir, secondColour, 16);
VELM_LAYOUT_OFFSET(CFillDir, vertical, 20);
VELM_LAYOUT_SIZE(CFillDir, 24);
VELM_LAYOUT_OFFSET(CFillMosaic, tile, 4);
VELM_LAYOUT_OFFSET(CFillMosaic, offsetX, 8);
VELM_LAYOUT_OFFSET(CFillMosaic, offsetY, 12);
VELM_LAYOUT_SIZE(CFillMosaic, 16);
#pragma GCC diagnostic pop

// Replaces a colour 0 in *colour by 0x000008; returns `colour`.
extern "C" VELMKIT_API uint32_t* NormalizeFillColor(uint32_t* colour);
