// Operations of cSurfaceImplementation that move pixels between surfaces: the
// main blit with its effect normalisation, depth conversion, alpha-plane copy
// and smoothing pass; the two callback blits and the pixel-block readers they
// use; the in-place move and mirrors; and the pixel-exact overlap test.
//
// Every operation clips once, locks both surfaces and then calls the op-table
// routines, which never clip. An op-table entry that a surface does not offer
// (the run-compressed form offers only the blits) makes the operation refuse.
#include <algorithm>
#include <climits>
#include <cstring>

#include "pixel/ink.h"
#include "surface/blit_internal.h"
#include "velm/effect.h"
#include "velm/memory.h"
#include "velm/palette.h"

using velm::blit::BlitRect;
using velm::blit::SurfaceLock;

namespace {
inline int64_t Min64(int64_t a, int64_t b) { return a < b ? a : b; }
// A coordinate computed in 64 bits, brought into int range; a position that
// far out lies outside every surface either way.
inline int ClampToInt(int64_t v) { return static_cast<int>(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v); }
}  // namespace

namespace velm {
namespace blit {

bool ClipBlit(const PixelDescriptor* source, const PixelDescriptor* destination, BlitRect* rect) {
  int64_t x = rect->x, y = rect->y, sx = rect->sourceX, sy = rect->sourceY;
  int64_t w = rect->width, h = rect->height;
  // Source columns left of 0 do not exist: the part of the rectangle that
  // would show them is dropped.
  if (sx < 0) {
    x -= sx;
    w += sx;
    sx = 0;
  }
  if (sy < 0) {
    y -= sy;
    h += sy;
    sy = 0;
  }
  w = Min64(w, source->width - sx);
  h = Min64(h, source->height - sy);
  if (x < destination->clipLeft) {
    const int64_t cut = destination->clipLeft - x;
    sx += cut;
    w -= cut;
    x = destination->clipLeft;
  }
  if (y < destination->clipTop) {
    const int64_t cut = destination->clipTop - y;
    sy += cut;
    h -= cut;
    y = destination->clipTop;
  }
  w = Min64(w, destination->clipRight - x);
  h = Min64(h, destination->clipBottom - y);
  if (w <= 0 || h <= 0) return false;
  rect->x = static_cast<int>(x);
  rect->y = static_cast<int>(y);
  rect->sourceX = static_cast<int>(sx);
  rect->sourceY = static_cast<int>(sy);
  rect->width = static_cast<int>(w);
  rect->height = static_cast<int>(h);
  return true;
}

void CopyAlphaRect(PixelDescriptor* destination, int x, int y, const PixelDescriptor* source, int sourceX,
                   int sourceY, int width, int height) {
  const uint8_t* s = source->alphaBits + static_cast<intptr_t>(sourceY) * source->alphaRowStep + sourceX;
  uint8_t* d = destination->alphaBits + static_cast<intptr_t>(y) * destination->alphaRowStep + x;
  pixel::CopyRows(s, d, width, height, static_cast<intptr_t>(source->alphaRowStep) - width,
                  static_cast<intptr_t>(destination->alphaRowStep) - width, pixel::kRowsForward);
}

}  // namespace blit
}  // namespace velm

namespace {

// The colour word of a shader-effect description (its index word); the top
// byte is the alpha with which the effect is drawn.
uint32_t EffectColorWord(const CEffectEx* effect) {
  return static_cast<uint32_t>(const_cast<CEffectEx*>(effect)->GetIndex());
}

int SmoothTransparentEdgesDirect(cSurfaceImplementation* source, cSurfaceImplementation* destination, int x, int y,
                                 int sourceX, int sourceY, int width, int height);

// True when the destination can take part in a memory blit.
bool UsableDestination(cSurfaceImplementation* destination) {
  return destination != nullptr && !destination->IsDCOnly();
}

// 8-bit surfaces that blend or map colours need their palette's nearest-index
// cache; surfaces of other depths need nothing.
bool PaletteCacheReady(const PixelDescriptor* d) { return d->depthRow != PXD_8 || BuildPaletteCache(d->palette); }

}  // namespace

// ---- Effect normalisation ----

int cSurfaceImplementation::NormalizeEffect(int* effect, uintptr_t* parameter) {
  int code = *effect & kEffectCodeMask;
  uintptr_t value = *parameter;
  if (code > INK_SHADER) return kEffectRefused;
  switch (code) {
    case INK_BLEND:
      if (value == 128) return kEffectNothingToDraw;
      break;
    case INK_SHADER: {
      // Memory surfaces draw a shader effect as a blend by its alpha.
      const uint32_t colour = value ? EffectColorWord(reinterpret_cast<const CEffectEx*>(value)) : 0xFFFFFFFFu;
      if (colour < 0x1000000u) return kEffectNothingToDraw;
      code = INK_BLEND;
      value = colour > 0xFEFFFFFFu ? 0 : (colour >> 25) ^ 0x7F;  // full alpha: no effect (below)
      break;
    }
    case INK_NONE:
      if (*effect & kEffectAlphaCoefficient) {
        const uint32_t alpha = static_cast<uint32_t>(value);
        if (alpha < 0x1000000u) return kEffectNothingToDraw;
        code = INK_BLEND;
        value = (alpha >> 25) ^ 0x7F;
      }
      break;
    default:
      break;
  }
  // A blend that keeps none of the destination is a plain draw.
  if (code == INK_BLEND && value == 0) code = INK_NONE;
  *effect = code;
  *parameter = value;
  return kEffectDraw;
}

// ---- Blit ----

int cSurfaceImplementation::Blit(cSurfaceImplementation* destination, int x, int y, int sourceX, int sourceY,
                                 int width, int height, int mode, int effect, uintptr_t parameter, int blitFlags) {
  if (static_cast<unsigned>(mode) > 1 || (effect & kEffectCodeMask) > INK_SHADER || !UsableDestination(destination)) return 0;
  BlitRect r{x, y, sourceX, sourceY, width, height};
  if (!velm::blit::ClipBlit(this, destination, &r)) return 0;
  if (destination->DisplayOp89())
    return destination->DisplayOp90(this, r.x, r.y, r.sourceX, r.sourceY, r.width, r.height, mode, effect, parameter,
                                    blitFlags);
  int code = effect;
  uintptr_t value = parameter;
  const int normalised = NormalizeEffect(&code, &value);
  if (normalised == kEffectRefused) return 0;
  if (normalised == kEffectNothingToDraw) return 1;
  if (destination->depthRow != depthRow)
    return BlitConvert(destination, r.x, r.y, r.sourceX, r.sourceY, r.width, r.height, mode, code, value, blitFlags);
  if (depthRow == PXD_8 && (code != INK_NONE || alphaBits) && !BuildPaletteCache(destination->palette)) return 0;

  const int op = mode == 1 ? (code ? PXOP_BLIT_TRANSPARENT_INK : PXOP_BLIT_TRANSPARENT)
                           : (code ? PXOP_COPY_INK : PXOP_COPY);
  const void* entry = PixelOpEntry(op);
  if (!entry) return 0;
  // The destination's plane is made before anything is drawn, so that a
  // failure leaves the destination as it was.
  const bool copyAlpha = mode == 0 && (blitFlags & kBlitAlphaPlane) && alphaBits;
  if (copyAlpha && !destination->alphaBits && !destination->CreateAlphaPlane()) return 0;

  SurfaceLock sourceLock(this);
  if (!sourceLock.ok()) return 0;
  SurfaceLock destinationLock(destination);
  if (!destinationLock.ok()) return 0;
  if (code)
    reinterpret_cast<PxBlitInkFn>(entry)(destination, r.x, r.y, this, r.sourceX, r.sourceY, r.width, r.height, code,
                                         static_cast<uint32_t>(value));
  else
    reinterpret_cast<PxBlitFn>(entry)(destination, r.x, r.y, this, r.sourceX, r.sourceY, r.width, r.height);
  if (copyAlpha) velm::blit::CopyAlphaRect(destination, r.x, r.y, this, r.sourceX, r.sourceY, r.width, r.height);

  if (blitFlags & kBlitSmoothEdges) {
    // Smoothing pass.
    NeighbourhoodCallback smooth = velm::blit::SmoothTransparentEdge;
    intptr_t user = static_cast<intptr_t>(transparentColor);
    if (code == INK_BLEND_COLOR && (value & 0xFFFFFF) != 0) {
      smooth = velm::blit::SmoothMaskedEdge;
      user = static_cast<intptr_t>(value & 0xFFFFFF);
    }
    cSurfaceImplementation* smoothSource = this;
    if (IsCompressed()) {
      // The pixels of the run-compressed form cannot be read one by one.
      smoothSource = CreateCompatible(this->width, this->height);
      if (!smoothSource) return 0;
      if (!Blit(smoothSource, 0, 0, 0, 0, this->width, this->height, 0, 0, 0, kBlitAlphaPlane)) {
        smoothSource->Release();
        return 0;
      }
    }
    // Over the rectangle the caller asked for, unclipped (the whole source for
    // the usual whole-image blit), so the pass lines up with what was drawn.
    int smoothed = -1;
    if (smooth == velm::blit::SmoothTransparentEdge && smoothSource == this)
      smoothed = SmoothTransparentEdgesDirect(this, destination, x, y, sourceX, sourceY, width, height);
    if (smoothed < 0)
      smoothed = smoothSource->BlitWithCallback(destination, x, y, sourceX, sourceY, width, height, 3, 3, 1, 1, 1, 1,
                                                smooth, user);
    if (smoothSource != this) smoothSource->Release();
    if (!smoothed) return 0;
  }
  return 1;
}

int cSurfaceImplementation::BlitConvert(cSurfaceImplementation* destination, int x, int y, int sourceX,
                                        int sourceY, int width, int height, int mode, int effect,
                                        uintptr_t parameter, int blitFlags) {
  if (static_cast<unsigned>(mode) > 1 || !UsableDestination(destination)) return 0;
  int code = effect;
  uintptr_t value = parameter;
  const int normalised = NormalizeEffect(&code, &value);
  if (normalised == kEffectRefused) return 0;
  if (normalised == kEffectNothingToDraw) return 1;
  // Callers pass a clipped rectangle; clipping again changes nothing then and
  // keeps a careless caller inside both surfaces.
  BlitRect r{x, y, sourceX, sourceY, width, height};
  if (!velm::blit::ClipBlit(this, destination, &r)) return 0;

  if (IsCompressed()) {
    // Expand the rectangle into a plain surface of this format first.
    cSurfaceImplementation* copy = CreateCompatible(r.width, r.height);
    if (!copy) return 0;
    int result = Blit(copy, 0, 0, r.sourceX, r.sourceY, r.width, r.height, 0, 0, 0, kBlitAlphaPlane);
    if (result)
      result = copy->BlitConvert(destination, r.x, r.y, 0, 0, r.width, r.height, mode, code, value, blitFlags);
    copy->Release();
    return result;
  }

  if (mode != 0 || code != INK_NONE || (blitFlags & kBlitSmoothEdges)) {
    // Convert into a surface of the destination's format, then draw that.
    cSurfaceImplementation* converted = destination->CreateCompatible(r.width, r.height);
    if (!converted) return 0;
    converted->SetTransparentColor(transparentColor);
    int result = BlitConvert(converted, 0, 0, r.sourceX, r.sourceY, r.width, r.height, 0, 0, 0, (blitFlags & ~kBlitSmoothEdges) | kBlitAlphaPlane);
    if (result) result = converted->Blit(destination, r.x, r.y, 0, 0, r.width, r.height, mode, code, value, blitFlags);
    converted->Release();
    return result;
  }

  const PxConvertCopyFn convert = opRow ? opRow->convertCopy : nullptr;
  if (!convert) return 0;
  if (!PaletteCacheReady(this) || !PaletteCacheReady(destination)) return 0;
  const bool copyAlpha = (blitFlags & kBlitAlphaPlane) && alphaBits;
  if (copyAlpha && !destination->alphaBits && !destination->CreateAlphaPlane()) return 0;
  SurfaceLock sourceLock(this);
  if (!sourceLock.ok()) return 0;
  SurfaceLock destinationLock(destination);
  if (!destinationLock.ok()) return 0;
  convert(destination, r.x, r.y, r.width * destination->bytesPerPixel, this, r.sourceX, r.sourceY, r.width,
          r.height);
  if (copyAlpha) velm::blit::CopyAlphaRect(destination, r.x, r.y, this, r.sourceX, r.sourceY, r.width, r.height);
  return 1;
}

// ---- Callback blits ----

int cSurfaceImplementation::BlitPixelCallback(cSurfaceImplementation* destination, int x, int y, int sourceX,
                                              int sourceY, int width, int height, int mode, PixelCallback callback,
                                              intptr_t user) {
  if (!UsableDestination(destination) || !callback || destination->depthRow != depthRow) return 0;
  if (depthRow == PXD_8 && !BuildPaletteCache(destination->palette)) return 0;
  BlitRect r{x, y, sourceX, sourceY, width, height};
  if (!velm::blit::ClipBlit(this, destination, &r)) return 0;
  if (IsCompressed()) {
    cSurfaceImplementation* copy = CreateCompatible(r.width, r.height);
    if (!copy) return 0;
    int result = Blit(copy, 0, 0, r.sourceX, r.sourceY, r.width, r.height, 0, 0, 0, 0);
    if (result) result = copy->BlitPixelCallback(destination, r.x, r.y, 0, 0, r.width, r.height, mode, callback, user);
    copy->Release();
    return result;
  }
  const PxBlitCallbackFn routine =
      opRow ? (mode == 1 ? opRow->blitCallbackKeyed : opRow->blitCallback) : nullptr;
  if (!routine) return 0;
  SurfaceLock sourceLock(this);
  if (!sourceLock.ok()) return 0;
  SurfaceLock destinationLock(destination);
  if (!destinationLock.ok()) return 0;
  routine(destination, r.x, r.y, this, r.sourceX, r.sourceY, r.width, r.height, callback, user);
  return 1;
}

namespace {

// Reads a block of colours from a locked surface; positions outside the clip
// rectangle read the nearest pixel inside it, or, keyed, give the
// transparent colour.
void ReadPixelBlock(const cSurfaceImplementation* s, int x, int y, int w, int h, uint32_t* out, bool keyed) {
  const PxGetPixelFn get = s->opRow ? s->opRow->getPixel : nullptr;
  const bool empty = s->clipRight <= s->clipLeft || s->clipBottom <= s->clipTop;
  const bool readable = get && s->bits && (s->depthRow != PXD_8 || s->palette);
  for (int j = 0; j < h; ++j) {
    const int64_t py = static_cast<int64_t>(y) + j;
    for (int i = 0; i < w; ++i, ++out) {
      const int64_t px = static_cast<int64_t>(x) + i;
      const bool inside = px >= s->clipLeft && px < s->clipRight && py >= s->clipTop && py < s->clipBottom;
      if (!inside && keyed) {
        *out = s->transparentColor;
        continue;
      }
      if (!readable || empty) {
        *out = 0;
        continue;
      }
      const int cx = static_cast<int>(px < s->clipLeft ? s->clipLeft : px >= s->clipRight ? s->clipRight - 1 : px);
      const int cy = static_cast<int>(py < s->clipTop ? s->clipTop : py >= s->clipBottom ? s->clipBottom - 1 : py);
      const uint32_t value = get(s, cx, cy);
      *out = s->depthRow == PXD_8 ? velm::pixel::EntryColor(s->palette, value) : value;
    }
  }
}

void ReadPixelBlockLocked(cSurfaceImplementation* s, int x, int y, int w, int h, uint32_t* out, bool keyed) {
  if (!out || w <= 0 || h <= 0) return;
  SurfaceLock lock(s);
  if (!lock.ok()) {
    // Nothing can be read: the block says so with the colours an empty
    // surface has.
    for (int64_t i = 0, n = static_cast<int64_t>(w) * h; i < n; ++i) out[i] = keyed ? s->transparentColor : 0;
    return;
  }
  ReadPixelBlock(s, x, y, w, h, out, keyed);
}

// The smoothing pass with SmoothTransparentEdge, giving what BlitWithCallback
// gives with it (kernel 3 x 3, centre and margins 1), between library surfaces
// of one format. There the callback returns the destination's own colour at
// every position that is not a background pixel at an edge, and storing that
// colour back changes nothing above 8 bits (15-bit pixels lose their unused
// top bit); 8-bit pixels take the nearest index of their own colour. So the
// source's background is mapped once and only the edge positions are
// computed, each row from the destination as it was: a row is stored once the
// next one is computed, in the order BlitWithCallback stores (which is the
// order the 8-bit palette's nearest-index cache fills in). -1 when this form
// does not apply (or its memory cannot be had), else the result of
// BlitWithCallback.
int SmoothTransparentEdgesDirect(cSurfaceImplementation* source, cSurfaceImplementation* destination, int x, int y,
                                 int sourceX, int sourceY, int width, int height) {
  if (!UsableDestination(destination) || destination->depthRow != source->depthRow ||
      !velm::blit::HasPlainRows(source) || !velm::blit::HasPlainRows(destination) ||
      destination->GetClassCode() > velm::blit::kLastLibraryClassCode || destination == source)
    return -1;
  const bool indexed = source->depthRow == PXD_8;
  if (indexed && (!source->palette || !destination->palette || !BuildPaletteCache(destination->palette))) return 0;
  BlitRect r{x, y, sourceX, sourceY, width, height};
  if (!velm::blit::ClipBlit(source, destination, &r)) return 0;
  const int64_t mapWidth = static_cast<int64_t>(r.width) + 4, mapHeight = static_cast<int64_t>(r.height) + 4;
  if (mapWidth * mapHeight > (int64_t{1} << 30)) return -1;
  SurfaceLock sourceLock(source);
  if (!sourceLock.ok()) return 0;
  SurfaceLock destinationLock(destination);
  if (!destinationLock.ok()) return 0;

  // Position (i, j) is destination (r.x - 1 + i, r.y - 1 + j); its source
  // block's centre is map cell (i + 1, j + 1).
  const int positionsX = r.width + 2, positionsY = r.height + 2;
  uint8_t* map = nullptr;
  uint32_t* rows = nullptr;  // two rows of results: colour, or 0x01000000 above it for an edge
  uint32_t* line = nullptr;  // one row of the source's colours, for the map
  if (!velm::MemAllocT(static_cast<size_t>(mapWidth * mapHeight), &map) ||
      !velm::MemAllocT(static_cast<size_t>(positionsX) * 4, &rows) ||
      !velm::MemAllocT(static_cast<size_t>(mapWidth), &line)) {
    velm::MemFreeT(&map);
    velm::MemFreeT(&rows);
    return -1;
  }
  // Background map of the source around the rectangle: 1 where the keyed
  // block reader gives the transparent colour (outside the source's clip
  // rectangle, or a pixel of that colour).
  const uint32_t key = source->transparentColor & 0xFFFFFF;
  const int mapX = r.sourceX - 2, mapY = r.sourceY - 2;
  for (int64_t j = 0; j < mapHeight; ++j) {
    uint8_t* m = map + j * mapWidth;
    ReadPixelBlock(source, mapX, mapY + static_cast<int>(j), static_cast<int>(mapWidth), 1, line, true);
    for (int64_t i = 0; i < mapWidth; ++i) m[i] = (line[i] & 0xFFFFFF) == key;
  }
  velm::MemFreeT(&line);
  auto atEdge = [&](int i, int j) {
    const uint8_t* c = map + static_cast<int64_t>(j + 1) * mapWidth + (i + 1);
    return c[0] && !(c[-mapWidth] && c[mapWidth]) && !(c[-1] && c[1]);
  };
  // The destination block as the work copy would give it: positions clamped
  // to the destination's pixels.
  const PxGetPixelFn get = destination->opRow->getPixel;
  auto colourAt = [&](int64_t px, int64_t py) {
    const int cx = static_cast<int>(px < 0 ? 0 : px >= destination->width ? destination->width - 1 : px);
    const int cy = static_cast<int>(py < 0 ? 0 : py >= destination->height ? destination->height - 1 : py);
    const uint32_t v = get(destination, cx, cy);
    return indexed ? velm::pixel::EntryColor(destination->palette, v) : v;
  };
  constexpr uint32_t kEdge = 0x01000000u;
  auto store = [&](int j) {
    const int64_t py = static_cast<int64_t>(r.y) - 1 + j;
    if (py < destination->clipTop || py >= destination->clipBottom) return;
    const uint32_t* results = rows + static_cast<size_t>(j & 1) * 2 * positionsX;
    for (int i = 0; i < positionsX; ++i) {
      const int64_t px = static_cast<int64_t>(r.x) - 1 + i;
      if (px < destination->clipLeft || px >= destination->clipRight) continue;
      if (results[2 * i] == kEdge) {
        destination->SetPixel(static_cast<int>(px), static_cast<int>(py), results[2 * i + 1]);
        continue;
      }
      uint8_t* p = velm::pixel::PixelAddress(destination, static_cast<int>(px), static_cast<int>(py),
                                             destination->bytesPerPixel);
      if (indexed)
        *p = static_cast<uint8_t>(
            GetNearestPaletteIndexCached(destination->palette, velm::pixel::EntryColor(destination->palette, *p)));
      else if (destination->depthRow == PXD_15)
        velm::pixel::Store16(p, velm::pixel::Load16(p) & 0x7FFF);
    }
  };
  for (int j = 0; j < positionsY; ++j) {
    uint32_t* results = rows + static_cast<size_t>(j & 1) * 2 * positionsX;
    for (int i = 0; i < positionsX; ++i) {
      results[2 * i] = 0;
      if (!atEdge(i, j)) continue;
      const int64_t px = static_cast<int64_t>(r.x) - 1 + i, py = static_cast<int64_t>(r.y) - 1 + j;
      uint32_t block[9], sourceBlock[9];
      for (int k = 0; k < 9; ++k) block[k] = colourAt(px - 1 + k % 3, py - 1 + k / 3);
      ReadPixelBlock(source, r.sourceX - 2 + i, r.sourceY - 2 + j, 3, 3, sourceBlock, true);
      results[2 * i] = kEdge;
      results[2 * i + 1] = velm::blit::SmoothTransparentEdge(block, sourceBlock, static_cast<intptr_t>(key));
    }
    // The row before is read by no later position.
    if (j > 0) store(j - 1);
  }
  store(positionsY - 1);
  velm::MemFreeT(&map);
  velm::MemFreeT(&rows);
  return 1;
}

}  // namespace

void cSurfaceImplementation::GetPixelBlockClamped(int x, int y, int w, int h, uint32_t* colours) {
  ReadPixelBlockLocked(this, x, y, w, h, colours, false);
}

void cSurfaceImplementation::GetPixelBlockKeyed(int x, int y, int w, int h, uint32_t* colours) {
  ReadPixelBlockLocked(this, x, y, w, h, colours, true);
}

int cSurfaceImplementation::BlitWithCallback(cSurfaceImplementation* destination, int x, int y, int sourceX,
                                             int sourceY, int width, int height, int kernelWidth, int kernelHeight,
                                             int centreX, int centreY, int marginX, int marginY,
                                             NeighbourhoodCallback callback, intptr_t user) {
  if (!UsableDestination(destination) || !callback || destination->depthRow != depthRow) return 0;
  if (depthRow == PXD_8 && (!palette || !destination->palette || !BuildPaletteCache(destination->palette))) return 0;
  if (kernelWidth <= 0 || kernelHeight <= 0 || marginX < 0 || marginY < 0) return 0;
  BlitRect r{x, y, sourceX, sourceY, width, height};
  if (!velm::blit::ClipBlit(this, destination, &r)) return 0;
  if (!PixelOpEntry(PXOP_GET_PIXEL) || !destination->PixelOpEntry(PXOP_SET_PIXEL)) return 0;
  const int64_t workWidth = static_cast<int64_t>(r.width) + 2 * static_cast<int64_t>(marginX) + kernelWidth;
  const int64_t workHeight = static_cast<int64_t>(r.height) + 2 * static_cast<int64_t>(marginY) + kernelHeight;
  const int64_t blockCount = static_cast<int64_t>(kernelWidth) * kernelHeight;
  if (workWidth > INT_MAX || workHeight > INT_MAX || blockCount > (INT_MAX / 8)) return 0;

  SurfaceLock sourceLock(this);
  if (!sourceLock.ok()) return 0;
  SurfaceLock destinationLock(destination);
  if (!destinationLock.ok()) return 0;

  // A copy of the destination around the rectangle, so that every block is
  // read from the destination as it was before this call.
  cSurfaceImplementation* work =
      destination->CreateCompatible(static_cast<int>(workWidth), static_cast<int>(workHeight));
  if (!work) return 0;
  const int64_t areaX = static_cast<int64_t>(r.x) - centreX - marginX;
  const int64_t areaY = static_cast<int64_t>(r.y) - centreY - marginY;
  if (areaX < INT_MIN || areaY < INT_MIN || areaX > INT_MAX || areaY > INT_MAX) {
    work->Release();
    return 0;
  }
  destination->Blit(work, 0, 0, static_cast<int>(areaX), static_cast<int>(areaY), static_cast<int>(workWidth),
                    static_cast<int>(workHeight), 0, 0, 0, 0);
  // Only the part that received destination pixels is read; blocks reaching
  // past it read its nearest pixel, as they would at the destination's edge.
  {
    const int64_t left = areaX < 0 ? -areaX : 0;
    const int64_t top = areaY < 0 ? -areaY : 0;
    const int64_t right = Min64(workWidth, destination->width - areaX);
    const int64_t bottom = Min64(workHeight, destination->height - areaY);
    if (right <= left || bottom <= top)
      work->SetClipRect(0, 0, 0, 0);
    else
      work->SetClipRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                        static_cast<int>(bottom - top));
  }

  uint32_t* destinationBlock = nullptr;
  uint32_t* sourceBlock = nullptr;
  if (!velm::MemAllocT(static_cast<size_t>(blockCount), &destinationBlock) ||
      !velm::MemAllocT(static_cast<size_t>(blockCount), &sourceBlock)) {
    velm::MemFreeT(&destinationBlock);
    velm::MemFreeT(&sourceBlock);
    work->Release();
    return 0;
  }
  const int positionsX = r.width + 2 * marginX;
  const int positionsY = r.height + 2 * marginY;
  {
    SurfaceLock workLock(work);
    for (int j = 0; j < positionsY; ++j) {
      const int64_t py = static_cast<int64_t>(r.y) - marginY + j;
      for (int i = 0; i < positionsX; ++i) {
        const int64_t px = static_cast<int64_t>(r.x) - marginX + i;
        ReadPixelBlock(work, i, j, kernelWidth, kernelHeight, destinationBlock, false);
        ReadPixelBlock(this, ClampToInt(static_cast<int64_t>(r.sourceX) - marginX + i - centreX),
                       ClampToInt(static_cast<int64_t>(r.sourceY) - marginY + j - centreY), kernelWidth, kernelHeight,
                       sourceBlock, true);
        const uint32_t colour = callback(destinationBlock, sourceBlock, user);
        if (px >= INT_MIN && px <= INT_MAX && py >= INT_MIN && py <= INT_MAX)
          destination->SetPixel(static_cast<int>(px), static_cast<int>(py), colour);
      }
    }
  }
  velm::MemFreeT(&destinationBlock);
  velm::MemFreeT(&sourceBlock);
  work->Release();
  return 1;
}

// ---- Moves and mirrors inside one surface ----

int cSurfaceImplementation::MoveRect(int destinationX, int destinationY, int sourceX, int sourceY, int w, int h) {
  if (w <= 0 || h <= 0) return 0;
  auto inside = [&](int64_t px, int64_t py) { return px >= 0 && py >= 0 && px + w <= width && py + h <= height; };
  if (!inside(destinationX, destinationY) || !inside(sourceX, sourceY)) return 0;
  if (!velm::blit::HasPlainRows(this)) return 0;
  SurfaceLock lock(this);
  if (!lock.ok()) return 0;
  velm::pixel::MoveRectOverlapped(this, destinationX, destinationY, sourceX, sourceY, w, h);
  return 1;
}

namespace {

// The part of (x, y, w, h) inside the clip rectangle; false when the
// rectangle lies wholly outside the surface or nothing of it is inside the
// clip rectangle.
bool ClipToSurface(const PixelDescriptor* d, int x, int y, int w, int h, velm::pixel::PixelRect* out) {
  const int64_t right = static_cast<int64_t>(x) + w, bottom = static_cast<int64_t>(y) + h;
  if (w <= 0 || h <= 0 || x >= d->width || y >= d->height || right <= 0 || bottom <= 0) return false;
  const int64_t l = x > d->clipLeft ? x : d->clipLeft;
  const int64_t t = y > d->clipTop ? y : d->clipTop;
  const int64_t r = right < d->clipRight ? right : d->clipRight;
  const int64_t b = bottom < d->clipBottom ? bottom : d->clipBottom;
  if (r <= l || b <= t) return false;
  *out = velm::pixel::PixelRect{static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(r),
                                static_cast<int32_t>(b)};
  return true;
}

}  // namespace

int cSurfaceImplementation::MirrorX(int x, int y, int w, int h) {
  velm::pixel::PixelRect c;
  if (!ClipToSurface(this, x, y, w, h, &c)) return 0;
  const int cw = c.right - c.left, ch = c.bottom - c.top;
  if (cw == 1) return 1;
  const PxMirrorFn mirror = opRow ? opRow->mirrorRows : nullptr;
  if (!mirror) return 0;
  SurfaceLock lock(this);
  if (!lock.ok()) return 0;
  mirror(this, c.left, c.top, rowStep, cw, ch);
  if (alphaBits) {
    PixelDescriptor plane = velm::blit::AlphaView(this);
    velm::pixel::MirrorRows8(&plane, c.left, c.top, plane.rowStep, cw, ch);
  }
  return 1;
}

int cSurfaceImplementation::MirrorY(int x, int y, int w, int h) {
  velm::pixel::PixelRect c;
  if (!ClipToSurface(this, x, y, w, h, &c)) return 0;
  const int cw = c.right - c.left, ch = c.bottom - c.top;
  if (ch == 1) return 1;
  if (!velm::blit::HasPlainRows(this)) return 0;
  SurfaceLock lock(this);
  if (!lock.ok()) return 0;
  velm::pixel::SwapRowsVertical(this, c.left, c.top, rowStep, cw, ch, cw * bytesPerPixel);
  if (alphaBits) {
    PixelDescriptor plane = velm::blit::AlphaView(this);
    velm::pixel::SwapRowsVertical(&plane, c.left, c.top, plane.rowStep, cw, ch, cw);
  }
  return 1;
}

// ---- Overlap test ----

namespace {

// 1 when some position of the w x h rectangles holds a pixel of `a` and one of
// `b` that both differ from their surface's transparent value (compared over
// the pixel's bytes).
template <int kBytes>
int AnyOpaquePair(const PixelDescriptor* a, const PixelDescriptor* b, int ax, int ay, int bx, int by, int w, int h) {
  const uint32_t mask = kBytes == 4 ? 0xFFFFFFFFu : (1u << (8 * kBytes)) - 1;
  const uint32_t keyA = a->transparentValue & mask, keyB = b->transparentValue & mask;
  for (int j = 0; j < h; ++j) {
    const uint8_t* pa = velm::pixel::PixelAddress(a, ax, ay + j, kBytes);
    const uint8_t* pb = velm::pixel::PixelAddress(b, bx, by + j, kBytes);
    for (int i = 0; i < w; ++i, pa += kBytes, pb += kBytes) {
      uint32_t va = 0, vb = 0;
      std::memcpy(&va, pa, kBytes);
      std::memcpy(&vb, pb, kBytes);
      if (va != keyA && vb != keyB) return 1;
    }
  }
  return 0;
}

}  // namespace

int cSurfaceImplementation::CollidesWith(cSurfaceImplementation* other, int otherX, int otherY, int x, int y,
                                         int w, int h) {
  if (!other) return 0;
  // Surfaces whose pixels cannot be compared one by one are taken to overlap:
  // a collision that is missed lets objects pass through each other.
  if (other->bytesPerPixel != bytesPerPixel) return 1;
  if (!velm::blit::HasPlainRows(this) || !velm::blit::HasPlainRows(other)) return 1;
  if (w <= 0 || h <= 0) return 0;
  // Positions outside either surface have no pixel to collide with.
  int64_t ax = x, ay = y, bx = otherX, by = otherY, cw = w, ch = h;
  auto cutLow = [](int64_t* a, int64_t* b, int64_t* size) {
    const int64_t low = *a < *b ? *a : *b;
    if (low < 0) {
      const int64_t cut = -low;
      *a += cut;
      *b += cut;
      *size -= cut;
    }
  };
  cutLow(&ax, &bx, &cw);
  cutLow(&ay, &by, &ch);
  cw = Min64(cw, Min64(width - ax, other->width - bx));
  ch = Min64(ch, Min64(height - ay, other->height - by));
  if (cw <= 0 || ch <= 0) return 0;
  SurfaceLock lockThis(this);
  if (!lockThis.ok()) return 1;
  SurfaceLock lockOther(other);
  if (!lockOther.ok()) return 1;

  auto compare = bytesPerPixel == 1   ? AnyOpaquePair<1>
                 : bytesPerPixel == 2 ? AnyOpaquePair<2>
                 : bytesPerPixel == 3 ? AnyOpaquePair<3>
                                      : AnyOpaquePair<4>;
  return compare(this, other, static_cast<int>(ax), static_cast<int>(ay), static_cast<int>(bx), static_cast<int>(by),
                 static_cast<int>(cw), static_cast<int>(ch));
}
