// Stretching: the nearest-pixel stretch through the row stretchers (plain,
// clipped and keyed), the resampling stretch through the resampling filter,
// and the composition through a stretched copy for other depths, the
// transparent mode and ink effects; alpha planes go along.
#include "surface/resample.h"
#include "surface/resample_plan.h"
#include "surface/blit_internal.h"
#include "velm/memory.h"

using velm::blit::AlphaView;
using velm::blit::HasPlainRows;
using velm::blit::SurfaceLock;
using velm::resample::kStretchLimit;
using velm::resample::Plane;
using velm::resample::SmoothPixels;
using velm::resample::SmoothPlane;

// ---- Stretch ----

int cSurfaceImplementation::Stretch(cSurfaceImplementation* destination, int x, int y, int w, int h, int sourceX,
                                    int sourceY, int sourceWidth, int sourceHeight, int mode, int effect,
                                    uintptr_t parameter, int stretchFlags) {
  const int alphaFlag = (stretchFlags & kStretchAlphaPlane) ? kBlitAlphaPlane : 0;
  if (w == sourceWidth && h == sourceHeight)
    return Blit(destination, x, y, sourceX, sourceY, sourceWidth, sourceHeight, mode, effect, parameter, alphaFlag);
  if (static_cast<unsigned>(mode) > 1 || (effect & kEffectCodeMask) > INK_SHADER || !destination || destination->IsDCOnly()) return 0;
  if (sourceX < 0 || sourceY < 0 || sourceWidth < 1 || sourceHeight < 1 ||
      static_cast<int64_t>(sourceX) + sourceWidth > width || static_cast<int64_t>(sourceY) + sourceHeight > height)
    return 0;
  // Every size stays below 65536 so that the 16.16 steps cannot overflow.
  if (w < 1 || h < 1 || w >= kStretchLimit || h >= kStretchLimit || sourceWidth >= kStretchLimit ||
      sourceHeight >= kStretchLimit)
    return 0;

  const int64_t left = x > destination->clipLeft ? x : destination->clipLeft;
  const int64_t top = y > destination->clipTop ? y : destination->clipTop;
  const int64_t right = static_cast<int64_t>(x) + w < destination->clipRight ? static_cast<int64_t>(x) + w
                                                                             : destination->clipRight;
  const int64_t bottom = static_cast<int64_t>(y) + h < destination->clipBottom ? static_cast<int64_t>(y) + h
                                                                               : destination->clipBottom;
  if (right <= left || bottom <= top) return 0;
  const bool cut = left != x || top != y || right != static_cast<int64_t>(x) + w || bottom != static_cast<int64_t>(y) + h;

  if (destination->DisplayOp91())
    return destination->DisplayOp92(this, x, y, w, h, sourceX, sourceY, sourceWidth, sourceHeight, mode, effect,
                                    parameter, stretchFlags);
  int code = effect;
  uintptr_t value = parameter;
  const int normalised = NormalizeEffect(&code, &value);
  if (normalised == kEffectRefused) return 0;
  if (normalised == kEffectNothingToDraw) return 1;

  if (IsCompressed()) {
    // The row stretchers and the resampler read plain rows: expand the
    // source rectangle first (its alpha plane with it).
    cSurfaceImplementation* copy = CreateCompatible(sourceWidth, sourceHeight);
    if (!copy) return 0;
    int result = Blit(copy, 0, 0, sourceX, sourceY, sourceWidth, sourceHeight, 0, 0, 0, kBlitAlphaPlane);
    if (result)
      result = copy->Stretch(destination, x, y, w, h, 0, 0, sourceWidth, sourceHeight, mode, code, value,
                             stretchFlags);
    copy->Release();
    return result;
  }

  const bool resample = (stretchFlags & (kStretchResample | kStretchResampleKeyed)) != 0;
  if (resample || (destination->depthRow == depthRow && mode == 0 && code == INK_NONE)) {
    SurfaceLock sourceLock(this);
    if (!sourceLock.ok()) return 0;
    SurfaceLock destinationLock(destination);
    if (!destinationLock.ok()) return 0;
    if (resample) {
      const bool transparency = alphaBits != nullptr || (stretchFlags & kStretchResampleKeyed);
      // When the scaled surface would only be copied onto the destination,
      // or (24 and 32 bits, no alpha plane) drawn keyed by the transparent
      // value it takes from this library surface, the passes write the
      // destination's visible part in place.
      const bool sameFormat = destination->depthRow == depthRow && depthRow != PXD_8 && destination != this &&
                              HasPlainRows(destination) && !destination->DisplayOp89() && code == INK_NONE;
      const bool keyedInPlace = mode == 1 && !alphaBits && (depthRow == PXD_24 || depthRow == PXD_32) &&
                                GetClassCode() <= velm::blit::kLastLibraryClassCode;
      if (sameFormat && ((mode == 0 && !(alphaBits && (stretchFlags & kStretchAlphaPlane))) || keyedInPlace)) {
        Plane window = Plane::Window(destination, x, y);
        window.keyed = mode == 1;
        window.keyValue = transparentValue;
        return SmoothPixels(this, sourceX, sourceY, sourceWidth, sourceHeight, window, destination, w, h,
                            transparency, transparentColor)
                   ? 1
                   : 0;
      }
      cSurfaceImplementation* scaled = CreateCompatible(w, h);
      if (!scaled) return 0;
      bool done = SmoothPixels(this, sourceX, sourceY, sourceWidth, sourceHeight, Plane::Pixels(scaled), scaled, w, h,
                               transparency, transparentColor);
      if (done && alphaBits && (mode == 1 || (stretchFlags & kStretchAlphaPlane))) {
        done = scaled->CreateAlphaPlane() != nullptr &&
               SmoothPlane(Plane::Alpha(this), sourceX, sourceY, sourceWidth, sourceHeight, Plane::Alpha(scaled), w, h);
      }
      const int result = done ? scaled->Blit(destination, x, y, 0, 0, w, h, mode, code, value, alphaFlag) : 0;
      scaled->Release();
      return result;
    }
    const bool withAlpha = (stretchFlags & kStretchAlphaPlane) && alphaBits;
    if (withAlpha && !destination->alphaBits && !destination->CreateAlphaPlane()) return 0;
    auto stretch = cut ? velm::pixel::StretchPixelsClipped : velm::pixel::StretchPixels;
    stretch(destination, x, y, this, sourceX, sourceY, w, h, sourceWidth, sourceHeight);
    if (withAlpha) {
      PixelDescriptor to = AlphaView(destination);
      const PixelDescriptor from = AlphaView(this);
      stretch(&to, x, y, &from, sourceX, sourceY, w, h, sourceWidth, sourceHeight);
    }
    return 1;
  }

  // The transparent mode between library surfaces of one format, without
  // alpha plane or effect: the keyed blit of each stretched row straight onto
  // the destination, as the blit of a stretched copy would draw it.
  if (mode == 1 && code == INK_NONE && destination->depthRow == depthRow && destination != this && !alphaBits &&
      HasPlainRows(this) && HasPlainRows(destination) && GetClassCode() <= velm::blit::kLastLibraryClassCode &&
      !destination->DisplayOp89()) {
    SurfaceLock sourceLock(this);
    if (!sourceLock.ok()) return 0;
    SurfaceLock destinationLock(destination);
    if (!destinationLock.ok()) return 0;
    if (velm::pixel::StretchPixelsKeyed(destination, x, y, this, sourceX, sourceY, w, h, sourceWidth, sourceHeight))
      return 1;
  }

  // Other depths, the transparent mode or an effect: stretch the visible part
  // into a surface of this format, then blit that.
  const int visibleWidth = static_cast<int>(right - left), visibleHeight = static_cast<int>(bottom - top);
  cSurfaceImplementation* scaled = CreateCompatible(visibleWidth, visibleHeight);
  if (!scaled) return 0;
  if (depthRow == PXD_8)
    scaled->FillRectRaw(0, 0, visibleWidth, visibleHeight, transparentValue);
  else
    scaled->FillRect(0, 0, visibleWidth, visibleHeight, transparentColor);
  int result = Stretch(scaled, static_cast<int>(x - left), static_cast<int>(y - top), w, h, sourceX, sourceY,
                       sourceWidth, sourceHeight, 0, 0, 0, (mode == 1 || (stretchFlags & kStretchAlphaPlane)) ? kStretchAlphaPlane : 0);
  if (result)
    result = scaled->Blit(destination, static_cast<int>(left), static_cast<int>(top), 0, 0, visibleWidth,
                          visibleHeight, mode, code, value, alphaFlag);
  scaled->Release();
  return result;
}
