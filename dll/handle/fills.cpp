// Fill descriptions: flat colour, banded gradient and tiled picture, and the
// two surface-handle methods that paint with one.
#include "velm/fill.h"

#include <windows.h>

#include <cstdint>
#include <new>

#include "surface/gdi_surfaces.h"
#include "velm/ink_effects.h"
#include "velm/surface_handle.h"

namespace {

constexpr uint32_t kNotBlack = 0x000008;

uint32_t NotZero(uint32_t colour) { return colour == 0 ? kNotBlack : colour; }

int PackOffset(int x, int y) {
  return static_cast<int>((static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFFu));
}

// The whole-surface rule of FillSurface: kFillWholeSurface is the surface's
// own extent.
void ResolveSize(cSurfaceHandle* handle, int* width, int* height) {
  if (*width == kFillWholeSurface) *width = handle->GetWidth();
  if (*height == kFillWholeSurface) *height = handle->GetHeight();
}

bool IsModuleDriver(int driver) {
  return driver == SURF_DRIVER_D3D9 || driver == SURF_DRIVER_D3D8 || driver == SURF_DRIVER_D3D11;
}

// Remainder with the sign of the divisor: a phase in [0, divisor) for any
// offset, negative (scrolled) ones included.
int64_t FloorMod(int64_t value, int64_t divisor) {
  const int64_t r = value % divisor;
  return r < 0 ? r + divisor : r;
}

// Quotient rounded toward minus infinity (the divisor is positive).
int64_t FloorDiv(int64_t value, int64_t divisor) {
  const int64_t q = value / divisor;
  return q * divisor > value ? q - 1 : q;
}

// ---- Gradient steps ----

// Where band j of a gradient of n bands over `extent` pixels ends when the
// bands are shifted back by `offset` pixels: the integer part of
// (j + 1) x extent / n - offset, computed exactly. Adding up a band size in
// floating point instead can stop just short of the area's end after the last
// band.
int64_t BandEnd(int64_t j, int64_t extent, int n, int64_t offset) {
  return FloorDiv((j + 1) * extent - offset * n, n);
}

struct Gradient {
  int first[3];     // red, green, blue of the first colour
  int diff[3];      // second minus first, per channel
  int steps;        // largest absolute channel difference, at least 1

  Gradient(uint32_t a, uint32_t b) {
    const uint32_t colours[2] = {a, b};
    int channels[2][3];
    for (int c = 0; c < 2; ++c) {
      channels[c][0] = GetRValue(colours[c]);
      channels[c][1] = GetGValue(colours[c]);
      channels[c][2] = GetBValue(colours[c]);
    }
    steps = 1;
    for (int i = 0; i < 3; ++i) {
      first[i] = channels[0][i];
      diff[i] = channels[1][i] - channels[0][i];
      const int magnitude = diff[i] < 0 ? -diff[i] : diff[i];
      if (magnitude > steps) steps = magnitude;
    }
  }

  // The colour of step k (0 <= k < steps): each channel first + k * diff /
  // steps, truncated. The value lies between the two colours, so the exact
  // integer floor is taken instead of a floating-point product that could
  // land just under a whole number.
  uint32_t Colour(int k, int avoidBlack) const {
    int rgb[3];
    for (int i = 0; i < 3; ++i) {
      const int64_t numerator = static_cast<int64_t>(first[i]) * steps + static_cast<int64_t>(k) * diff[i];
      rgb[i] = static_cast<int>(numerator / steps);
    }
    if (avoidBlack && rgb[0] <= 7 && rgb[1] <= 7 && rgb[2] <= 7) {
      // Raise the strictly largest channel (blue, then green), else red.
      if (rgb[2] > rgb[1] && rgb[2] > rgb[0])
        rgb[2] = 8;
      else if (rgb[1] > rgb[0] && rgb[1] > rgb[2])
        rgb[1] = 8;
      else
        rgb[0] = 8;
    }
    return RGB(rgb[0], rgb[1], rgb[2]);
  }
};

// The device context of a library surface draws in the handle's coordinates
// (its window origin is the handle's origin). Its pixels lie in
// [origin, origin + size) on each axis.
struct DCArea {
  int64_t left, top, right, bottom;
  explicit DCArea(cSurfaceHandle* handle)
      : left(handle->originX),
        top(handle->originY),
        right(left + handle->GetWidth()),
        bottom(top + handle->GetHeight()) {}
};

int ClampTo(int64_t value, int64_t low, int64_t high) {
  return static_cast<int>(value < low - 1 ? low - 1 : value > high + 1 ? high + 1 : value);
}

// One band from `from` to `to` along the gradient, across [acrossFrom,
// acrossTo). Coordinates far outside the surface are brought to its edges so
// that they fit GDI's 32-bit rectangle.
void PaintBand(HDC dc, const DCArea& area, bool vertical, int64_t from, int64_t to, int64_t acrossFrom,
               int64_t acrossTo, uint32_t colour) {
  const int64_t x0 = vertical ? acrossFrom : from, x1 = vertical ? acrossTo : to;
  const int64_t y0 = vertical ? from : acrossFrom, y1 = vertical ? to : acrossTo;
  RECT band{ClampTo(x0, area.left, area.right), ClampTo(y0, area.top, area.bottom),
            ClampTo(x1, area.left, area.right), ClampTo(y1, area.top, area.bottom)};
  if (band.left < band.right && band.top < band.bottom) FillRectWithColor(dc, &band, colour);
}

}  // namespace

extern "C" uint32_t* NormalizeFillColor(uint32_t* colour) {
  if (colour && *colour == 0) *colour = kNotBlack;
  return colour;
}

// ---- CFillData ----

CFillData::CFillData() = default;
CFillData::CFillData(const CFillData&) = default;
CFillData& CFillData::operator=(const CFillData&) = default;
CFillData::~CFillData() = default;

void CFillData::DeleteThis(int flags) {
  this->~CFillData();
  if (flags & kDeleteFree) ::operator delete(this);
}

int CFillData::SetOffset(int, int) { return 0; }

int CFillData::FillSurface(cSurfaceHandle* handle, int width, int height, int avoidBlack) {
  if (!handle) return 0;
  ResolveSize(handle, &width, &height);
  return FillRect(handle, 0, 0, width, height, avoidBlack);
}

int CFillData::FillSurfaceEx(cSurfaceHandle* handle, int width, int height, int mode, uintptr_t parameter,
                             int avoidBlack) {
  if (!handle) return 0;
  ResolveSize(handle, &width, &height);
  return FillRectEx(handle, 0, 0, width, height, mode, parameter, avoidBlack);
}

// ---- CFillFlat ----

CFillFlat::CFillFlat(uint32_t value) : colour(NotZero(value)) {}

CFillFlat::CFillFlat(const CFillFlat&) = default;
CFillFlat& CFillFlat::operator=(const CFillFlat&) = default;
CFillFlat::~CFillFlat() = default;

void CFillFlat::DeleteThis(int flags) {
  // The exact class is known here, so its destructor runs, then the memory of
  // a fill made with new is given back when asked.
  this->~CFillFlat();
  if (flags & kDeleteFree) ::operator delete(this);
}

uint32_t CFillFlat::SetColor(uint32_t value) { return colour = value; }

int CFillFlat::FillRect(cSurfaceHandle* handle, int left, int top, int right, int bottom, int avoidBlack) {
  if (!handle) return 0;
  const uint32_t value = avoidBlack ? NotZero(colour) : colour;
  return handle->FillRect(left, top, right - left, bottom - top, value);
}

int CFillFlat::FillRectEx(cSurfaceHandle* handle, int left, int top, int right, int bottom, int mode,
                          uintptr_t parameter, int avoidBlack) {
  if (!handle) return 0;
  const uint32_t value = avoidBlack ? NotZero(colour) : colour;
  return handle->FillRectTinted(left, top, right - left, bottom - top, value, mode,
                                static_cast<uint32_t>(parameter));
}

// ---- CFillDir ----

CFillDir::CFillDir(uint32_t first, uint32_t second, int isVertical, int x, int y)
    : offsetX(x), offsetY(y), firstColour(NotZero(first)), secondColour(NotZero(second)), vertical(isVertical) {}

CFillDir::CFillDir(const CFillDir&) = default;
CFillDir& CFillDir::operator=(const CFillDir&) = default;
CFillDir::~CFillDir() = default;

void CFillDir::DeleteThis(int flags) {
  // The exact class is known here, so its destructor runs, then the memory of
  // a fill made with new is given back when asked.
  this->~CFillDir();
  if (flags & kDeleteFree) ::operator delete(this);
}

int CFillDir::SetOffset(int x, int y) {
  offsetX = x;
  offsetY = y;
  return PackOffset(x, y);
}

uint32_t CFillDir::SetColors(uint32_t first, uint32_t second) {
  firstColour = first;
  return secondColour = second;
}

int CFillDir::SetVertical(int value) { return vertical = value; }

void CFillDir::GetCornerColors(uint32_t corners[4]) const {
  corners[0] = firstColour;
  corners[2] = secondColour;
  if (vertical) {
    corners[1] = firstColour;
    corners[3] = secondColour;
  } else {
    corners[1] = secondColour;
    corners[3] = firstColour;
  }
}

int CFillDir::FillSurface(cSurfaceHandle* handle, int width, int height, int avoidBlack) {
  if (!handle) return 0;
  ResolveSize(handle, &width, &height);
  if (IsModuleDriver(handle->GetDriver())) {
    uint32_t corners[4];
    GetCornerColors(corners);
    return handle->FillGradient(0, 0, width, height, corners, 0);
  }
  HDC dc = handle->GetDC();
  if (!dc) return 0;

  const bool isVertical = vertical != 0;
  const Gradient gradient(firstColour, secondColour);
  const int n = gradient.steps;
  const DCArea area(handle);
  const int extent = isVertical ? height : width;
  const int64_t start = 0;
  const int64_t acrossFrom = 0;
  const int64_t acrossTo = isVertical ? width : height;

  if (extent > 0 && acrossTo > acrossFrom) {
    // The band under pixel 0 is the one whose span holds the offset; it takes
    // the colour step of its number, and the steps past the last band keep the
    // second colour (before the first, the first colour).
    const int64_t offset = isVertical ? offsetY : offsetX;
    int64_t band = FloorDiv(offset * n, extent);
    for (int64_t from = 0; from < extent; ++band) {
      const int64_t end = BandEnd(band, extent, n, offset);
      const int64_t to = end < extent ? end : extent;
      const int step = static_cast<int>(band < 0 ? 0 : band > n ? n : band);
      if (from != to)
        PaintBand(dc, area, isVertical, start + from, start + to, acrossFrom, acrossTo,
                  gradient.Colour(step, avoidBlack));
      from = to;
    }
  }
  GdiFlush();
  handle->ReleaseDC(dc);
  return 1;
}

int CFillDir::FillRect(cSurfaceHandle* handle, int left, int top, int right, int bottom, int avoidBlack) {
  if (!handle) return 0;
  if (IsModuleDriver(handle->GetDriver())) {
    uint32_t corners[4];
    GetCornerColors(corners);
    return handle->FillGradient(left, top, right - left, bottom - top, corners, 0);
  }
  HDC dc = handle->GetDC();
  if (!dc) return 0;

  const bool isVertical = vertical != 0;
  const Gradient gradient(firstColour, secondColour);
  const int n = gradient.steps;
  const DCArea area(handle);
  const int64_t l = left, t = top, r = right, b = bottom;
  const int64_t start = isVertical ? t : l;
  const int64_t extent = isVertical ? b - t : r - l;
  const int64_t acrossFrom = isVertical ? l : t;
  const int64_t acrossTo = isVertical ? r : b;
  if (extent > 0 && acrossTo > acrossFrom) {
    for (int i = 0; i < n; ++i) {
      const int64_t from = start + (i == 0 ? 0 : BandEnd(i - 1, extent, n, 0));
      const int64_t to = start + BandEnd(i, extent, n, 0);
      if (from == to) continue;
      PaintBand(dc, area, isVertical, from, to, acrossFrom, acrossTo, gradient.Colour(i, avoidBlack));
    }
  }
  GdiFlush();
  handle->ReleaseDC(dc);
  return 1;
}

int CFillDir::FillSurfaceEx(cSurfaceHandle* handle, int width, int height, int mode, uintptr_t parameter,
                            int avoidBlack) {
  if (!handle) return 0;
  if (handle->GetDriver() != SURF_DRIVER_D3D11) return FillSurface(handle, width, height, avoidBlack);
  ResolveSize(handle, &width, &height);
  uint32_t corners[4];
  GetCornerColors(corners);
  return handle->FillGradientEx(0, 0, width, height, corners, 0, mode, parameter);
}

int CFillDir::FillRectEx(cSurfaceHandle* handle, int left, int top, int right, int bottom, int mode,
                         uintptr_t parameter, int avoidBlack) {
  if (!handle) return 0;
  if (handle->GetDriver() != SURF_DRIVER_D3D11) return FillRect(handle, left, top, right, bottom, avoidBlack);
  uint32_t corners[4];
  GetCornerColors(corners);
  return handle->FillGradientEx(left, top, right - left, bottom - top, corners, 0, mode, parameter);
}

// ---- CFillMosaic ----

namespace {

// Tiles the rectangle with pieces of the tile, each cut at the rectangle's
// right and bottom edges; the tile's (0, 0) falls on (-offsetX, -offsetY)
// modulo the tile size.
int Tile(cSurfaceHandle* tile, int offsetX, int offsetY, cSurfaceHandle* target, int left, int top, int right,
         int bottom, int mode, int effect, uintptr_t parameter) {
  if (!tile || !target) return 0;
  const int tw = tile->GetWidth();
  const int th = tile->GetHeight();
  if (tw <= 0 || th <= 0) return 0;
  // Only the target's own pixels can change: keep to them, so that a huge
  // rectangle with a small tile does not turn into billions of empty blits.
  // The phase is taken at the kept corner, which leaves the pattern in place.
  const int64_t surfaceLeft = target->originX;
  const int64_t surfaceTop = target->originY;
  const int64_t surfaceRight = surfaceLeft + target->GetWidth();
  const int64_t surfaceBottom = surfaceTop + target->GetHeight();
  const int64_t l = left > surfaceLeft ? left : surfaceLeft;
  const int64_t t = top > surfaceTop ? top : surfaceTop;
  const int64_t r = right < surfaceRight ? right : surfaceRight;
  const int64_t b = bottom < surfaceBottom ? bottom : surfaceBottom;
  if (l >= r || t >= b) return 1;
  const int64_t sx = FloorMod(l + offsetX, tw);
  const int64_t sy = FloorMod(t + offsetY, th);
  for (int64_t y = t, pieceTop = sy; y < b; y += th - pieceTop, pieceTop = 0) {
    const int64_t h = b - y < th - pieceTop ? b - y : th - pieceTop;
    for (int64_t x = l, pieceLeft = sx; x < r; x += tw - pieceLeft, pieceLeft = 0) {
      const int64_t w = r - x < tw - pieceLeft ? r - x : tw - pieceLeft;
      tile->BlitRect(target, static_cast<int>(x), static_cast<int>(y), static_cast<int>(pieceLeft),
                     static_cast<int>(pieceTop), static_cast<int>(w), static_cast<int>(h), mode, effect, parameter,
                     0);
    }
  }
  return 1;
}

}  // namespace

CFillMosaic::CFillMosaic(cSurfaceHandle* picture, int x, int y) : tile(picture), offsetX(x), offsetY(y) {}

CFillMosaic::CFillMosaic(const CFillMosaic&) = default;
CFillMosaic& CFillMosaic::operator=(const CFillMosaic&) = default;
CFillMosaic::~CFillMosaic() = default;

void CFillMosaic::DeleteThis(int flags) {
  // The exact class is known here, so its destructor runs, then the memory of
  // a fill made with new is given back when asked.
  this->~CFillMosaic();
  if (flags & kDeleteFree) ::operator delete(this);
}

int CFillMosaic::SetOffset(int x, int y) {
  offsetX = x;
  offsetY = y;
  return PackOffset(x, y);
}

cSurfaceHandle* CFillMosaic::SetTile(cSurfaceHandle* value) { return tile = value; }

int CFillMosaic::FillRect(cSurfaceHandle* handle, int left, int top, int right, int bottom, int) {
  return Tile(tile, offsetX, offsetY, handle, left, top, right, bottom, 0, 0, 0);
}

int CFillMosaic::FillRectEx(cSurfaceHandle* handle, int left, int top, int right, int bottom, int mode,
                            uintptr_t parameter, int) {
  const int effect = parameter != static_cast<uintptr_t>(-1) ? kEffectAlphaCoefficient : 0;
  return Tile(tile, offsetX, offsetY, handle, left, top, right, bottom, mode, effect, parameter);
}

// ---- The handle methods that take a fill ----

int cSurfaceHandle::FillRectWith(int x, int y, int width, int height, CFillData* fill) {
  if (!fill) return 0;
  // The fill draws through this handle, which subtracts the origin itself.
  const int64_t right = static_cast<int64_t>(x) + width;
  const int64_t bottom = static_cast<int64_t>(y) + height;
  if (right > INT32_MAX || bottom > INT32_MAX || right < INT32_MIN || bottom < INT32_MIN) return 0;
  return fill->FillRect(this, x, y, static_cast<int>(right), static_cast<int>(bottom), 0);
}

int cSurfaceHandle::FillWith(CFillData* fill) {
  if (!fill) return 0;
  return fill->FillSurface(this, kFillWholeSurface, kFillWholeSurface, 0);
}
