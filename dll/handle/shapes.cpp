// cSurfaceHandle: shapes in plain colours, one-pixel and thick lines, and
// copies rotated by any angle.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "handle/dc_clip.h"
#include "surface/gdi_surfaces.h"
#include "velm/memory.h"
#include "velm/surface_handle.h"

namespace {

struct Box {
  int left, top, right, bottom;
};

Box Normalise(int x1, int y1, int x2, int y2) {
  return Box{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// Minor-axis offset of pixel k of a Bresenham walk whose error term starts at
// 2|minor| - |major| and moves the minor axis when it was not negative.
inline int64_t MinorOffset(int64_t k, int64_t minor, int64_t major) {
  return (2 * minor * k + major) / (2 * major);
}

// Limits the DC to the surface clip rectangle in the coordinates the DC draws
// in. A class with a DC of its own carries the handle's origin as the DC's
// window origin, so the rectangle is moved by the origin; a DC lent by any
// other class draws in surface coordinates (the shapes take the origin off
// their own coordinates), so the rectangle stays where it is.
HRGN SelectShapeClip(cSurfaceHandle* handle, HDC dc) {
  if (handle->implementation->HasDC()) return handle->SelectClipToDC(dc);
  int x = 0, y = 0, width = 0, height = 0;
  handle->implementation->GetClipRect(&x, &y, &width, &height);
  return velm::SaveAndIntersectDCClip(dc, x, y, width, height);
}

}  // namespace

// ---- Plain-colour shapes ----

int cSurfaceHandle::DrawEllipse(int x1, int y1, int x2, int y2, uint32_t fillColour, int borderWidth,
                                uint32_t borderColour, int fill) {
  HDC dc = implementation->GetDC();
  if (!dc) {
    lastError = ERR_SURFACE_NO_DC;
    return 0;
  }
  HRGN saved = SelectShapeClip(this, dc);
  Box box = Normalise(x1, y1, x2, y2);
  if (!implementation->HasDC()) box = Box{box.left - originX, box.top - originY, box.right - originX, box.bottom - originY};
  DrawEllipseGDI(dc, box.left, box.top, box.right, box.bottom, fillColour, borderWidth, borderColour, fill);
  RestoreDCClip(dc, saved);
  implementation->ReleaseDC(dc);
  return 1;
}

void cSurfaceHandle::DrawEllipseOutline(int x1, int y1, int x2, int y2, int borderWidth, uint32_t borderColour) {
  if (borderWidth == 0) return;
  DrawEllipse(x1, y1, x2, y2, 0, borderWidth, borderColour, 0);
}

int cSurfaceHandle::DrawPolygon(const POINT* points, int count, uint32_t fillColour, int borderWidth,
                                uint32_t borderColour, int fill) {
  HDC dc = implementation->GetDC();
  if (!dc) {
    lastError = ERR_SURFACE_NO_DC;
    return 0;
  }
  HRGN saved = SelectShapeClip(this, dc);
  POINT* moved = nullptr;
  const POINT* drawn = points;
  if (points && count > 0 && !implementation->HasDC() && (originX || originY)) {
    if (velm::MemAllocT(static_cast<size_t>(count), &moved) && moved) {
      for (int i = 0; i < count; ++i) moved[i] = POINT{points[i].x - originX, points[i].y - originY};
      drawn = moved;
    } else {
      drawn = nullptr;
      lastError = ERR_NO_MEMORY;
    }
  }
  if (drawn) DrawPolygonGDI(dc, drawn, count, fillColour, borderWidth, borderColour, fill);
  if (moved) velm::MemFreeT(&moved);
  RestoreDCClip(dc, saved);
  implementation->ReleaseDC(dc);
  // Without the moved copy of the points nothing was drawn: not a success.
  return drawn ? 1 : 0;
}

void cSurfaceHandle::DrawPolygonOutline(const POINT* points, int count, int borderWidth, uint32_t borderColour) {
  if (borderWidth == 0) return;
  DrawPolygon(points, count, 0, borderWidth, borderColour, 0);
}

int cSurfaceHandle::Rectangle(int x1, int y1, int x2, int y2, uint32_t fillColour, int borderWidth,
                              uint32_t borderColour, int fill) {
  const Box b = Normalise(x1, y1, x2, y2);
  const int w = borderWidth;
  const int width = b.right - b.left, height = b.bottom - b.top;
  // Bands and interiors that come out empty (a border wider than half the
  // box) are skipped rather than handed on with a negative size.
  auto band = [&](int x, int y, int bw, int bh, uint32_t colour) {
    if (bw > 0 && bh > 0) FillRect(x, y, bw, bh, colour);
  };
  if (fill) band(b.left + w, b.top + w, width - 2 * w, height - 2 * w, fillColour);
  if (w > 0) {
    band(b.left, b.top, width, w, borderColour);
    band(b.left, b.top, w, height, borderColour);
    band(b.left, b.bottom - w, width, w, borderColour);
    band(b.right - w, b.top, w, height, borderColour);
  }
  return 1;
}

void cSurfaceHandle::DrawRectangleOutline(int x1, int y1, int x2, int y2, int borderWidth, uint32_t borderColour) {
  if (borderWidth == 0) return;
  Rectangle(x1, y1, x2, y2, 0, borderWidth, borderColour, 0);
}

// ---- Lines ----

int cSurfaceHandle::Line(int x1, int y1, int x2, int y2, int thickness, uint32_t colour) {
  cSurfaceImplementation* impl = implementation;
  if (impl->HasShapeDrawing()) return impl->DrawShape(x1, y1, x2, y2, thickness, colour);
  if (thickness != 1) {
    HDC dc = impl->GetDC();
    if (!dc) {
      lastError = ERR_SURFACE_NO_DC;
      return 0;
    }
    HRGN saved = SelectShapeClip(this, dc);
    int ox = 0, oy = 0;
    if (!impl->HasDC()) {
      ox = originX;
      oy = originY;
    }
    DrawLineGDI(dc, x1 - ox, y1 - oy, x2 - ox, y2 - oy, thickness, colour);
    RestoreDCClip(dc, saved);
    impl->ReleaseDC(dc);
    return 1;
  }

  // One pixel wide: step the whole line with Bresenham's algorithm, but only
  // over the part that crosses the clip rectangle. The clipped part is found
  // on the unclipped line's own pixel sequence, so clipping never moves a
  // pixel (re-stepping from clipped end points would change the slope's
  // rounding) and a line far outside costs nothing.
  int cx = 0, cy = 0, cw = 0, ch = 0;
  impl->GetClipRect(&cx, &cy, &cw, &ch);
  if (cw <= 0 || ch <= 0) return 1;
  const int64_t ax = static_cast<int64_t>(x1) - originX, ay = static_cast<int64_t>(y1) - originY;
  const int64_t bx = static_cast<int64_t>(x2) - originX, by = static_cast<int64_t>(y2) - originY;
  const int64_t dx = bx - ax, dy = by - ay;
  const bool xMajor = std::llabs(dx) > std::llabs(dy);
  const int64_t major = xMajor ? std::llabs(dx) : std::llabs(dy);
  const int64_t minor = xMajor ? std::llabs(dy) : std::llabs(dx);
  const int64_t majorStart = xMajor ? ax : ay, minorStart = xMajor ? ay : ax;
  const int64_t majorStep = (xMajor ? dx : dy) < 0 ? -1 : 1, minorStep = (xMajor ? dy : dx) < 0 ? -1 : 1;
  const int64_t majorLo = xMajor ? cx : cy, majorHi = (xMajor ? cx + cw : cy + ch) - 1;
  const int64_t minorLo = xMajor ? cy : cx, minorHi = (xMajor ? cy + ch : cx + cw) - 1;

  // Range of steps k whose major coordinate is inside the clip.
  int64_t kFirst = 0, kLast = major;
  if (majorStep > 0) {
    kFirst = std::max<int64_t>(kFirst, majorLo - majorStart);
    kLast = std::min<int64_t>(kLast, majorHi - majorStart);
  } else {
    kFirst = std::max<int64_t>(kFirst, majorStart - majorHi);
    kLast = std::min<int64_t>(kLast, majorStart - majorLo);
  }
  if (kFirst > kLast) return 1;
  // The minor coordinate moves monotonically with k: narrow the range to the
  // steps whose minor coordinate is inside too.
  auto minorAt = [&](int64_t k) {
    return minorStart + minorStep * (major ? MinorOffset(k, minor, major) : 0);
  };
  auto inside = [&](int64_t k) {
    const int64_t m = minorAt(k);
    return m >= minorLo && m <= minorHi;
  };
  auto beforeRange = [&](int64_t k) {  // minor coordinate not yet reached the clip
    const int64_t m = minorAt(k);
    return minorStep > 0 ? m < minorLo : m > minorHi;
  };
  {
    int64_t lo = kFirst, hi = kLast + 1;  // first k not before the range
    while (lo < hi) {
      const int64_t mid = lo + (hi - lo) / 2;
      if (beforeRange(mid)) lo = mid + 1; else hi = mid;
    }
    kFirst = lo;
  }
  if (kFirst > kLast || !inside(kFirst)) return 1;
  {
    int64_t lo = kFirst, hi = kLast;  // last k still inside
    while (lo < hi) {
      const int64_t mid = lo + (hi - lo + 1) / 2;
      if (inside(mid)) lo = mid; else hi = mid - 1;
    }
    kLast = lo;
  }

  const bool paletted = impl->GetDepth() == 8;
  const uint32_t index = paletted ? static_cast<uint32_t>(impl->GetNearestIndex(colour)) : 0;
  int64_t m = minorAt(kFirst);
  int64_t error = 2 * minor - major + 2 * minor * kFirst - 2 * major * (major ? MinorOffset(kFirst, minor, major) : 0);
  for (int64_t k = kFirst; k <= kLast; ++k) {
    const int64_t a = majorStart + majorStep * k;
    const int px = static_cast<int>(xMajor ? a : m), py = static_cast<int>(xMajor ? m : a);
    if (paletted)
      impl->SetPixelRaw(px, py, index);
    else
      impl->SetPixel(px, py, colour);
    if (error >= 0) {
      m += minorStep;
      error -= 2 * major;
    }
    error += 2 * minor;
  }
  return 1;
}

// ---- Rotations ----

int cSurfaceHandle::RotateDegrees(cSurfaceHandle* destination, int angle, int quality, uint32_t fillColour,
                                  int flag) {
  if (!destination) return 0;
  int a = angle % 360;
  if (a < 0) a += 360;
  cSurfaceImplementation* target = destination->implementation;
  switch (a) {
    case 90:
      return implementation->Rotate90(target, 0);
    case 270:
      return implementation->Rotate90(target, 1);
    case 180: {
      const int result = CopyTo(destination);
      target->MirrorX(0, 0, target->GetWidth(), target->GetHeight());
      target->MirrorY(0, 0, target->GetWidth(), target->GetHeight());
      return result;
    }
    default: {
      RotationRequest request{target, static_cast<float>(a), quality, fillColour, flag};
      return implementation->RotateBlit(&request);
    }
  }
}

int cSurfaceHandle::RotateAngle(cSurfaceHandle* destination, double angle, int quality, uint32_t fillColour,
                                int flag) {
  if (!destination) return 0;
  double a = std::fmod(angle, 360.0);
  if (a < 0) a += 360.0;
  cSurfaceImplementation* target = destination->implementation;
  if (a == 90.0) return implementation->Rotate90(target, 0);
  if (a == 270.0) return implementation->Rotate90(target, 1);
  if (a == 180.0) {
    const int result = CopyTo(destination);
    target->MirrorX(0, 0, target->GetWidth(), target->GetHeight());
    target->MirrorY(0, 0, target->GetWidth(), target->GetHeight());
    return result;
  }
  RotationRequest request{target, static_cast<float>(a), quality, fillColour, flag};
  return implementation->RotateBlit(&request);
}

namespace {

// Shared body of the two CreateRotated forms; `right` is the angle reduced to
// 0..360 and compared exactly with the quarter turns.
template <typename Angle, typename Draw>
int CreateRotated(cSurfaceHandle* self, cSurfaceHandle* destination, Angle reduced, uint32_t fillColour, Draw draw) {
  if (!destination) return 0;
  const int w = self->GetWidth(), h = self->GetHeight();
  if (reduced == 90 || reduced == 270) {
    if (!destination->Create(h, w, self)) return 0;
    return self->Rotate90(destination, reduced == 90 ? 0 : 1) ? 1 : 0;
  }
  if (reduced == 180) {
    if (!destination->Create(w, h, self)) return 0;
    cSurfaceImplementation* target = destination->implementation;
    self->implementation->Blit(target, 0, 0, 0, 0, w, h, 0, 0, 0, kBlitAlphaPlane);
    target->MirrorX(0, 0, w, h);
    target->MirrorY(0, 0, w, h);
    return 1;
  }
  int rw = w, rh = h;
  GetRotatedSize(&rw, &rh, static_cast<float>(reduced));
  if (rw <= 0 || rh <= 0) return 0;
  if (!destination->Create(rw, rh, self)) return 0;
  destination->implementation->FillRect(0, 0, rw, rh, fillColour);
  return draw() ? 1 : 0;
}

}  // namespace

int cSurfaceHandle::CreateRotatedDegrees(const RotatedCopyRequest* request) {
  if (!request) return 0;
  int a = request->angle % 360;
  if (a < 0) a += 360;
  return CreateRotated(this, request->destination, a, request->fillColour, [&] {
    return RotateDegrees(request->destination, request->angle, request->quality, request->fillColour, 1);
  });
}

int cSurfaceHandle::CreateRotatedAngle(const RotatedCopyAngleRequest* request) {
  if (!request) return 0;
  double a = std::fmod(request->angle, 360.0);
  if (a < 0) a += 360.0;
  return CreateRotated(this, request->destination, a, request->fillColour, [&] {
    return RotateAngle(request->destination, request->angle, request->quality, request->fillColour, 1);
  });
}

extern "C" void GetRotatedSize(int* width, int* height, float angle) {
  if (!width || !height) return;
  if (angle == 90.0f || angle == 270.0f) {
    std::swap(*width, *height);
    return;
  }
  if (angle == 180.0f) return;
  RECT rect{0, 0, *width, *height};
  GetRotatedBounds(&rect, nullptr, nullptr, angle);
  *width = rect.right;
  *height = rect.bottom;
}
