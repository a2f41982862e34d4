// Small GDI drawing routines used by the shape drawing of the surface object.
// Each creates its own pen and brush, selects them, draws, puts the DC's
// previous objects back and deletes its own.
#include "surface/gdi_surfaces.h"

namespace {

// Pen and brush selected into a DC for the lifetime of the object.
class ShapeTools {
 public:
  ShapeTools(HDC dc, int penWidth, COLORREF penColour, bool usePen, bool fill, COLORREF fillColour) : dc_(dc) {
    pen_ = usePen ? CreatePen(PS_SOLID, penWidth, penColour) : nullptr;
    brush_ = fill ? CreateSolidBrush(fillColour) : nullptr;
    oldPen_ = SelectObject(dc, pen_ ? static_cast<HGDIOBJ>(pen_) : GetStockObject(NULL_PEN));
    oldBrush_ = SelectObject(dc, brush_ ? static_cast<HGDIOBJ>(brush_) : GetStockObject(NULL_BRUSH));
  }
  ~ShapeTools() {
    if (oldPen_ && oldPen_ != HGDI_ERROR) SelectObject(dc_, oldPen_);
    if (oldBrush_ && oldBrush_ != HGDI_ERROR) SelectObject(dc_, oldBrush_);
    if (pen_) DeleteObject(pen_);
    if (brush_) DeleteObject(brush_);
  }
  ShapeTools(const ShapeTools&) = delete;
  ShapeTools& operator=(const ShapeTools&) = delete;

 private:
  HDC dc_;
  HPEN pen_;
  HBRUSH brush_;
  HGDIOBJ oldPen_;
  HGDIOBJ oldBrush_;
};

// The box of an outlined shape, inset by half the pen width so that the pen
// stays inside the caller's box.
RECT InsetBox(int left, int top, int right, int bottom, int penWidth) {
  return RECT{left + penWidth / 2, top + penWidth / 2, right - (penWidth - 1) / 2, bottom - (penWidth - 1) / 2};
}

}  // namespace

int DrawEllipseGDI(HDC dc, int left, int top, int right, int bottom, COLORREF fillColour, int penWidth,
                   COLORREF penColour, int fill) {
  if (!dc) return 0;
  const bool usePen = !(fill && penWidth == 0);
  const RECT box = usePen ? InsetBox(left, top, right, bottom, penWidth) : RECT{left, top, right, bottom};
  ShapeTools tools(dc, penWidth, penColour, usePen, fill != 0, fillColour);
  return Ellipse(dc, box.left, box.top, box.right, box.bottom) ? 1 : 0;
}

int DrawRectangleGDI(HDC dc, int left, int top, int right, int bottom, COLORREF fillColour, int penWidth,
                     COLORREF penColour, int fill) {
  if (!dc) return 0;
  const bool usePen = !(fill && penWidth == 0);
  const RECT box = usePen ? InsetBox(left, top, right, bottom, penWidth) : RECT{left, top, right, bottom};
  ShapeTools tools(dc, penWidth, penColour, usePen, fill != 0, fillColour);
  return Rectangle(dc, box.left, box.top, box.right, box.bottom) ? 1 : 0;
}

int DrawPolygonGDI(HDC dc, const POINT* points, int count, COLORREF fillColour, int penWidth, COLORREF penColour,
                   int fill) {
  if (!dc || !points || count < 2) return 0;
  const bool usePen = !(fill && penWidth == 0);
  ShapeTools tools(dc, penWidth, penColour, usePen, fill != 0, fillColour);
  return Polygon(dc, points, count) ? 1 : 0;
}

int DrawLineGDI(HDC dc, int x1, int y1, int x2, int y2, int width, COLORREF colour) {
  if (!dc) return 0;
  ShapeTools tools(dc, width, colour, true, false, 0);
  MoveToEx(dc, x1, y1, nullptr);
  return LineTo(dc, x2, y2) ? 1 : 0;
}

int FillRectWithColor(HDC dc, const RECT* rect, COLORREF colour) {
  if (!dc || !rect) return 0;
  HBRUSH brush = CreateSolidBrush(colour);
  if (!brush) return 0;
  const int result = ::FillRect(dc, rect, brush);
  DeleteObject(brush);
  return result ? 1 : 0;
}

int SetDCBkMode(HDC dc, int mode) { return dc ? SetBkMode(dc, mode) : 0; }
