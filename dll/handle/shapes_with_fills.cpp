// cSurfaceHandle: ellipses, rectangles, polygons and lines painted with a fill
// object. Each shape is drawn in white on a mask surface M; the fill object
// paints a second surface F; F ANDed onto M keeps the pattern inside the
// shape and black outside; M is then blitted transparently onto the target
// with the caller's ink effect. Any surface class and any effect can receive
// a shape this way.
#include <algorithm>
#include <cstdint>

#include "drivers/surface_library_internal.h"
#include "pixel/ink.h"
#include "surface/gdi_surfaces.h"
#include "velm/fill.h"
#include "velm/memory.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace {

// At the direct-colour depths white is all ones and black all zeros, so ANDing F onto M keeps F
// under white and gives 0 under black: 0x3366CC either stays 0x3366CC or becomes 0.
constexpr COLORREF kWhite = 0xFFFFFF, kBlack = 0x000000;
// Temporaries larger than this on a side are refused before their size can
// overflow the surface arithmetic.
constexpr int64_t kMaxTemporarySide = 1 << 16;

// Clears a surface to pixel value 0: index 0 at 8 bits, else black (value 0
// at every other depth; the raw fill writes single bytes, right only for 8
// bits).
void ClearToZero(cSurfaceHandle* surface) {
  cSurfaceImplementation* s = surface->implementation;
  if (s->GetDepth() == 8)
    s->FillRectRaw(0, 0, s->GetWidth(), s->GetHeight(), 0);
  else
    s->FillRect(0, 0, s->GetWidth(), s->GetHeight(), 0);
}

// The two temporaries of one shape, made from the DIB-with-DC prototype of the
// target's depth and released on scope exit.
struct ShapeTemporaries {
  cSurfaceHandle fill;
  cSurfaceHandle mask;
  bool Make(cSurfaceHandle* target, int width, int height) {
    cSurfaceHandle* prototype = velm::GetDIBDCPrototype(target->GetDepth());
    // Create raises a side below 1 to 1, so an empty box has to be refused here or it would come
    // back as a one-pixel surface.
    if (!prototype || width <= 0 || height <= 0) return false;
    if (!fill.Create(width, height, prototype) || !mask.Create(width, height, prototype)) return false;
    // Both temporaries take the target's palette, so that an index stands for the same colour when
    // F meets M and when M meets the target.
    if (target->GetDepth() == 8) {
      fill.SetPaletteFromSurface(target, 0);
      mask.SetPaletteFromSurface(target, 0);
    }
    // The mask needs a known start: whatever drawMask leaves untouched must be 0 to count as
    // outside the shape.
    ClearToZero(&mask);
    return true;
  }
};

// Restores a fill object's phase offset when a pass ends. SetOffset reports
// the offset it stores, not the one it replaces, so the previous offset is
// read from the library's own fill classes; any other fill object goes back
// to no offset.
class OffsetScope {
 public:
  // The old offset has to be read before SetOffset replaces it. The fill must be non-null and
  // outlive the scope, because the destructor calls it again.
  OffsetScope(CFillData* fill, int x, int y) : fill_(fill) {
    if (auto* dir = dynamic_cast<CFillDir*>(fill)) {
      x_ = dir->offsetX;
      y_ = dir->offsetY;
    } else if (auto* mosaic = dynamic_cast<CFillMosaic*>(fill)) {
      x_ = mosaic->offsetX;
      y_ = mosaic->offsetY;
    }
    fill->SetOffset(x, y);
  }
  ~OffsetScope() { fill_->SetOffset(x_, y_); }

 private:
  CFillData* fill_;
  int x_ = 0, y_ = 0;
};

// Selects the GDI routine that draws the mask. Only rectangles can do without a mask, when they
// have no border or the target is Direct3D 11.
enum class Shape { Ellipse, Rectangle };

// One pass: the fill paints F, `drawMask` draws the pass's shape on M's DC,
// F is ANDed onto M and M goes onto the target at (x, y) of the target's own
// pixels.
template <typename DrawMask>
bool RunPass(cSurfaceHandle* target, ShapeTemporaries& t, CFillData* fill, int fillWidth, int fillHeight, int x,
             int y, int flags, int effect, uintptr_t parameter, DrawMask drawMask) {
  // Box shapes pass the size of the whole box here even when the temporary holds only its visible
  // part, so a clipped shape is given the pattern of the full shape and not one squeezed into what
  // shows.
  fill->FillSurface(&t.fill, fillWidth, fillHeight, 1);
  HDC dc = t.mask.GetDC();
  // Without a DC the pass ends before anything reaches the target, and the mask is still all zeros
  // for a following pass.
  if (!dc) return false;
  drawMask(dc);
  t.mask.ReleaseDC(dc);
  cSurfaceImplementation* m = t.mask.implementation;
  const int w = m->GetWidth(), h = m->GetHeight();
  // The result is left in M, the destination. Mode 0 lets F's black pixels take part as well; if
  // they were skipped, the white of the mask would show through in their place.
  t.fill.implementation->Blit(m, 0, 0, 0, 0, w, h, 0, INK_AND, 0, 0);
  // Mode 1 skips black, which leaves the target untouched outside the shape. Black pixels of the
  // pattern itself are skipped in the same way.
  m->Blit(target->implementation, x, y, 0, 0, w, h, 1, effect, parameter, flags);
  // Both passes of a bordered shape share this mask, so white left over from the first would let
  // the second fill show there too.
  ClearToZero(&t.mask);
  return true;
}

// Rectangles on Direct3D 11 targets are painted with the fills' own
// rectangle operations, which such targets render themselves: through a
// temporary when an ink effect must apply to the whole shape, else straight
// onto the target.
int RectangleOnD3D11(cSurfaceHandle* target, int left, int top, int right, int bottom, int il, int it, int iw,
                     int ih, CFillData* interior, int d, CFillData* border, int flags, int mode, int effect,
                     uintptr_t parameter) {
  const int boxW = right - left, boxH = bottom - top;
  // The strips are capped at the box size: a border of 10 on a box 6 high gives dh = 6, so the top
  // strip ends at the box's bottom edge and not 4 pixels below it.
  const int dh = std::min(d, boxH), dw = std::min(d, boxW);
  if ((effect & kEffectCodeMask) == INK_NONE) {
    // The caller's parameter reaches the fill only when the effect carries the alpha coefficient
    // flag; otherwise all bits are set, the same value the temporary's fills receive below.
    const uintptr_t value = (effect & kEffectAlphaCoefficient) ? parameter : static_cast<uintptr_t>(-1);
    // The interior is inset by d, so it does not run under the border strips. The caller passes d
    // as 0 when there is no border pass, and the interior then covers the whole box.
    if (interior) interior->FillRectEx(target, left + d, top + d, right - d, bottom - d, mode, value, 0);
    if (border && d > 0) {
      // The top and bottom strips span the full width and the side strips run between them, so
      // corners are painted once. For a box 0,0 to 100,50 with d = 5 the sides cover rows 5 to 45,
      // at columns 0 to 5 and 95 to 100.
      border->FillRectEx(target, left, top, right, top + dh, mode, value, 0);
      border->FillRectEx(target, left, bottom - dh, right, bottom, mode, value, 0);
      border->FillRectEx(target, left, top + dh, left + dw, bottom - dh, mode, value, 0);
      border->FillRectEx(target, right - dw, top + dh, right, bottom - dh, mode, value, 0);
    }
    return 1;
  }
  // A Direct3D 11 temporary is preferred; a DIB section of the target's depth stands in when the
  // module has no such prototype or it reports depth 0.
  cSurfaceHandle* prototype = velm::ModulePrototypeHandle(SURF_DRIVER_D3D11, 5);
  if (!prototype || prototype->GetDepth() == 0) prototype = velm::GetDIBSectionPrototype(target->GetDepth());
  cSurfaceHandle temporary;
  if (!prototype || !temporary.Create(iw, ih, prototype)) {
    target->lastError = ERR_NO_MEMORY;
    return 0;
  }
  // The box in the temporary's coordinates.
  const int bl = left - il, bt = top - it, br = right - il, bb = bottom - it;
  // The fills have to fall between BeginRendering and EndRendering, and the blit that reads the
  // temporary comes after the latter.
  temporary.BeginRendering(1, 0);
  if (interior) {
    OffsetScope offset(interior, il - left, it - top);
    // Here the interior covers the whole temporary and the border is painted over it, so this
    // order matters. The ink effect is applied once, by the final blit.
    interior->FillRectEx(&temporary, 0, 0, iw, ih, 0, static_cast<uintptr_t>(-1), 0);
  }
  if (border && d > 0) {
    OffsetScope offset(border, il - left, it - top);
    const uintptr_t none = static_cast<uintptr_t>(-1);
    // Strip coordinates can lie outside the temporary where the clip cuts the box: with left = 10
    // and il = 25, bl is -15, and a left strip 5 wide spans -15 to -10, which is out of view.
    border->FillRectEx(&temporary, bl, bt, br, bt + dh, 0, none, 0);
    border->FillRectEx(&temporary, bl, bb - dh, br, bb, 0, none, 0);
    border->FillRectEx(&temporary, bl, bt + dh, bl + dw, bb - dh, 0, none, 0);
    border->FillRectEx(&temporary, br - dw, bt + dh, br, bb - dh, 0, none, 0);
  }
  temporary.EndRendering();
  return temporary.implementation->Blit(target->implementation, il - target->originX, it - target->originY, 0, 0, iw,
                                        ih, mode, effect, parameter, flags)
             ? 1
             : 0;
}

// Shared body of the ellipse and rectangle methods. Corners may come in any order, and right and
// bottom are exclusive. Returns 1 when something was drawn, and 0 when there is nothing to paint,
// the box misses the clip rectangle or a surface could not be made.
int BoxShapeWith(cSurfaceHandle* target, Shape shape, int x1, int y1, int x2, int y2, CFillData* interior, int d,
                 CFillData* border, int flags, int mode, int effect, uintptr_t parameter, int interiorFlag) {
  const int left = std::min(x1, x2), top = std::min(y1, y2), right = std::max(x1, x2), bottom = std::max(y1, y2);
  // The interior needs both the flag and a fill object. A negative border width counts as no
  // border, since the border pass asks for d above 0.
  const bool interiorPass = interiorFlag && interior;
  const bool borderPass = d > 0 && border;
  if (!interiorPass && !borderPass) return 0;
  int cx, cy, cw, ch;
  // The handle's GetClipRect has the origin added, so the clip can be compared directly with the
  // caller's coordinates.
  target->GetClipRect(&cx, &cy, &cw, &ch);
  const int il = std::max(left, cx), it = std::max(top, cy);
  const int ir = std::min(right, cx + cw), ib = std::min(bottom, cy + ch);
  // Only the visible part gets temporaries. A box from 10 to 110 under a clip from 25 to 75 gives
  // iw = 50 with boxW = 100, bl = -15 and br = 85. Missing the clip altogether is no error, so
  // lastError stays as it is.
  if (il >= ir || it >= ib) return 0;
  const int iw = ir - il, ih = ib - it;
  const int boxW = right - left, boxH = bottom - top;
  // The shape's box relative to the intersection.
  const int bl = left - il, bt = top - it, br = right - il, bb = bottom - it;
  // RunPass and Blit address the implementation's own pixels, so the origin added by GetClipRect
  // is taken off again.
  const int atX = il - target->originX, atY = it - target->originY;

  ShapeTemporaries t;
  if (!t.Make(target, iw, ih)) {
    target->lastError = ERR_NO_MEMORY;
    return 0;
  }
  bool drawn = false;
  if (shape == Shape::Ellipse) {
    if (interiorPass) {
      // The offset tells the fill which pixel of the box the temporary starts at, 15 in the
      // example above, so the pattern does not shift as the clip changes.
      OffsetScope offset(interior, il - left, it - top);
      drawn |= RunPass(target, t, interior, boxW, boxH, atX, atY, flags, effect, parameter, [&](HDC dc) {
        // The black ring is one pixel thinner than the border, so the interior reaches one pixel
        // under it and no gap opens between the curves. The border pass therefore has to come
        // second.
        if (borderPass)
          DrawEllipseGDI(dc, bl, bt, br, bb, kWhite, d - 1, kBlack, 1);
        else
          DrawEllipseGDI(dc, bl, bt, br, bb, kWhite, 0, kBlack, 1);
      });
    }
    if (borderPass) {
      OffsetScope offset(border, il - left, it - top);
      drawn |= RunPass(target, t, border, boxW, boxH, atX, atY, flags, effect, parameter,
                       [&](HDC dc) { DrawEllipseGDI(dc, bl, bt, br, bb, kBlack, d, kWhite, 0); });
    }
    return drawn ? 1 : 0;
  }
  // Ellipses have returned by now, so they use the mask on Direct3D 11 targets too.
  if (target->GetDriver() == SURF_DRIVER_D3D11)
    return RectangleOnD3D11(target, left, top, right, bottom, il, it, iw, ih, interiorPass ? interior : nullptr,
                            borderPass ? d : 0, border, flags, mode, effect, parameter);
  if (!borderPass) {
    // No border: the fill goes straight onto the target, black transparent.
    OffsetScope offset(interior, il - left, it - top);
    // A borderless rectangle fills the whole temporary, so F already is the finished shape and
    // needs no AND with a mask.
    interior->FillSurface(&t.fill, boxW, boxH, 1);
    return t.fill.implementation->Blit(target->implementation, atX, atY, 0, 0, iw, ih, 1, effect, parameter, flags)
               ? 1
               : 0;
  }
  {
    // Both rectangle passes use the same width d, one whitening the ring and the other blackening
    // it, so unlike the ellipse's passes they are not made to overlap.
    OffsetScope offset(border, il - left, it - top);
    drawn |= RunPass(target, t, border, boxW, boxH, atX, atY, flags, effect, parameter,
                     [&](HDC dc) { DrawRectangleGDI(dc, bl, bt, br, bb, kBlack, d, kWhite, 0); });
  }
  if (interiorPass) {
    OffsetScope offset(interior, il - left, it - top);
    drawn |= RunPass(target, t, interior, boxW, boxH, atX, atY, flags, effect, parameter,
                     [&](HDC dc) { DrawRectangleGDI(dc, bl, bt, br, bb, kWhite, d, kBlack, 1); });
  }
  return drawn ? 1 : 0;
}

}  // namespace

int cSurfaceHandle::DrawEllipseWith(int x1, int y1, int x2, int y2, CFillData* interior, int borderWidth,
                                    CFillData* border, int flags, int /*mode*/, int effect, uintptr_t parameter,
                                    int interiorFlag) {
  return BoxShapeWith(this, Shape::Ellipse, x1, y1, x2, y2, interior, borderWidth, border, flags, 0, effect,
                      parameter, interiorFlag);
}

void cSurfaceHandle::DrawEllipseOutlineWith(int x1, int y1, int x2, int y2, int borderWidth, CFillData* border,
                                            int flags, int mode, int effect, uintptr_t parameter) {
  if (borderWidth == 0) return;
  // The null interior and zero flag rule out an interior pass, so a null border fill draws
  // nothing.
  DrawEllipseWith(x1, y1, x2, y2, nullptr, borderWidth, border, flags, mode, effect, parameter, 0);
}

void cSurfaceHandle::FillEllipseWith(int x1, int y1, int x2, int y2, CFillData* interior, int flags, int mode,
                                     int effect, uintptr_t parameter) {
  if (!interior) return;
  DrawEllipseWith(x1, y1, x2, y2, interior, 0, nullptr, flags, mode, effect, parameter, 1);
}

int cSurfaceHandle::DrawRectangleWith(int x1, int y1, int x2, int y2, CFillData* interior, int borderWidth,
                                      CFillData* border, int flags, int mode, int effect, uintptr_t parameter,
                                      int interiorFlag) {
  // The blit mode matters only on Direct3D 11 targets.
  return BoxShapeWith(this, Shape::Rectangle, x1, y1, x2, y2, interior, borderWidth, border, flags, mode, effect,
                      parameter, interiorFlag);
}

void cSurfaceHandle::DrawRectangleOutlineWith(int x1, int y1, int x2, int y2, int borderWidth, CFillData* border,
                                              int flags, int mode, int effect, uintptr_t parameter) {
  if (borderWidth == 0) return;
  DrawRectangleWith(x1, y1, x2, y2, nullptr, borderWidth, border, flags, mode, effect, parameter, 0);
}

void cSurfaceHandle::FillRectangleWith(int x1, int y1, int x2, int y2, CFillData* interior, int flags, int mode,
                                       int effect, uintptr_t parameter) {
  if (!interior) return;
  DrawRectangleWith(x1, y1, x2, y2, interior, 0, nullptr, flags, mode, effect, parameter, 1);
}

// Paints the polygon through temporaries that span all of it and not just its visible part. No
// offset is set, so the fills keep the phase they arrive with. Fewer than two points draw nothing.
int cSurfaceHandle::DrawPolygonWith(const POINT* points, int count, CFillData* interior, int borderWidth,
                                    CFillData* border, int flags, int /*mode*/, int effect, uintptr_t parameter,
                                    int interiorFlag) {
  if (!points || count < 2) return 0;
  const int d = std::max(borderWidth, 0);
  const bool borderPass = d > 0 && border;
  // Without a border pass the interior is painted even when interiorFlag is 0; the flag decides
  // only when there is a border as well.
  const bool interiorPass = interior && (interiorFlag || !borderPass);
  if (!borderPass && !interiorPass) return 0;
  // The bounds are 64-bit because the difference of two LONG coordinates can exceed 32 bits, as
  // from -2000000000 to 2000000000.
  int64_t minX = points[0].x, minY = points[0].y, maxX = minX, maxY = minY;
  for (int i = 1; i < count; ++i) {
    minX = std::min<int64_t>(minX, points[i].x);
    maxX = std::max<int64_t>(maxX, points[i].x);
    minY = std::min<int64_t>(minY, points[i].y);
    maxY = std::max<int64_t>(maxY, points[i].y);
  }
  // A margin of d on each side leaves room for a border that reaches past the points. Points from
  // x = 10 to 30 with d = 4 give w = 28, move to 4 and 24, and land at 6 less originX.
  const int64_t w = maxX - minX + 2 * static_cast<int64_t>(d), h = maxY - minY + 2 * static_cast<int64_t>(d);
  if (w <= 0 || h <= 0 || w > kMaxTemporarySide || h > kMaxTemporarySide) {
    // Only an oversized polygon is an error. A flat one without a border, such as a horizontal
    // line, has h = 0 and just returns 0.
    if (w > kMaxTemporarySide || h > kMaxTemporarySide) lastError = ERR_NO_MEMORY;
    return 0;
  }
  POINT* moved = nullptr;
  if (!velm::MemAllocT(static_cast<size_t>(count), &moved)) {
    lastError = ERR_NO_MEMORY;
    return 0;
  }
  for (int i = 0; i < count; ++i)
    moved[i] = POINT{static_cast<LONG>(points[i].x - minX + d), static_cast<LONG>(points[i].y - minY + d)};
  ShapeTemporaries t;
  int result = 0;
  if (!t.Make(this, static_cast<int>(w), static_cast<int>(h))) {
    // No early return here: the moved points still have to be freed below.
    lastError = ERR_NO_MEMORY;
  } else {
    const int atX = static_cast<int>(minX - d - originX), atY = static_cast<int>(minY - d - originY);
    const int fw = static_cast<int>(w), fh = static_cast<int>(h);
    bool drawn = false;
    if (borderPass) {
      drawn |= RunPass(this, t, border, fw, fh, atX, atY, flags, effect, parameter,
                       [&](HDC dc) { DrawPolygonGDI(dc, moved, count, kBlack, d, kWhite, 0); });
      if (interiorPass && interiorFlag)
        drawn |= RunPass(this, t, interior, fw, fh, atX, atY, flags, effect, parameter,
                         [&](HDC dc) { DrawPolygonGDI(dc, moved, count, kWhite, d, kBlack, 1); });
    } else {
      drawn |= RunPass(this, t, interior, fw, fh, atX, atY, flags, effect, parameter,
                       [&](HDC dc) { DrawPolygonGDI(dc, moved, count, kWhite, 0, kBlack, 1); });
    }
    result = drawn ? 1 : 0;
  }
  velm::MemFreeT(&moved);
  return result;
}

void cSurfaceHandle::DrawPolygonOutlineWith(const POINT* points, int count, int borderWidth, CFillData* border,
                                            int flags, int mode, int effect, uintptr_t parameter) {
  if (borderWidth == 0) return;
  DrawPolygonWith(points, count, nullptr, borderWidth, border, flags, mode, effect, parameter, 0);
}

void cSurfaceHandle::FillPolygonWith(const POINT* points, int count, CFillData* interior, int flags, int mode,
                                     int effect, uintptr_t parameter) {
  if (!interior) return;
  DrawPolygonWith(points, count, interior, 0, nullptr, flags, mode, effect, parameter, 1);
}

int cSurfaceHandle::LineWith(int x1, int y1, int x2, int y2, int thickness, CFillData* fill, int flags,
                             int /*mode*/, int effect, uintptr_t parameter) {
  if (!fill) return 0;
  // With t at least 1, both sides of the temporary are at least 2 pixels, even for a horizontal
  // line or a single point. From x = 10 to 30 with t = 3, w is 26, the ends move to 3 and 23, and
  // the blit starts at 7 less originX.
  const int t = std::max(thickness, 1);
  const int64_t left = std::min(x1, x2), top = std::min(y1, y2);
  const int64_t w = std::max(x1, x2) + 2 * static_cast<int64_t>(t) - left;
  const int64_t h = std::max(y1, y2) + 2 * static_cast<int64_t>(t) - top;
  if (w > kMaxTemporarySide || h > kMaxTemporarySide) {
    lastError = ERR_NO_MEMORY;
    return 0;
  }
  ShapeTemporaries temps;
  if (!temps.Make(this, static_cast<int>(w), static_cast<int>(h))) {
    lastError = ERR_NO_MEMORY;
    return 0;
  }
  const int atX = static_cast<int>(left - t - originX), atY = static_cast<int>(top - t - originY);
  const int l = static_cast<int>(left), tp = static_cast<int>(top);
  // One-pixel lines use the surface's own Line and need no DC. The steps match RunPass except for
  // the closing clear, as the mask is not used again.
  if (t == 1) {
    fill->FillSurface(&temps.fill, static_cast<int>(w), static_cast<int>(h), 1);
    temps.mask.Line(x1 - l + 1, y1 - tp + 1, x2 - l + 1, y2 - tp + 1, 1, kWhite);
    cSurfaceImplementation* m = temps.mask.implementation;
    temps.fill.implementation->Blit(m, 0, 0, 0, 0, m->GetWidth(), m->GetHeight(), 0, INK_AND, 0, 0);
    m->Blit(implementation, atX, atY, 0, 0, m->GetWidth(), m->GetHeight(), 1, effect, parameter, flags);
    return 1;
  }
  RunPass(this, temps, fill, static_cast<int>(w), static_cast<int>(h), atX, atY, flags, effect, parameter,
          [&](HDC dc) { DrawLineGDI(dc, x1 + t - l, y1 + t - tp, x2 + t - l, y2 + t - tp, t, kWhite); });
  return 1;
}
