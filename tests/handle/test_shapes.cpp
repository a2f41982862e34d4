// Lines, rectangles, GDI shapes and rotated copies of the surface object.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/seams.h"
#include "support/surface_library.h"
#include "surface/memory_surfaces.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace {

// Draws through a cSurfaceHandle and compares the result, pixel by pixel or at chosen probes, with
// values worked out separately. Drawing calls take coordinates shifted by the handle's origin,
// while Pixel reads plain surface coordinates, so tests that set an origin add it to what they
// draw but not to what they read. A clip has to be reset before reading back. Random lines are
// checked against ReferenceLine, GDI shapes also run on a LendingSurface whose own DC is read with
// At, and the rotation tests start from the position-coded picture that Numbered paints.
constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0x0000FF, kBlue = 0xFF0000;

class ShapesTest : public velmtest::SurfaceLibraryTest {};

using velmtest::MakeSurface;
using velmtest::Pixel;

// Textbook Bresenham over the whole, unclipped line, as a list of pixels.
std::vector<POINT> ReferenceLine(int x1, int y1, int x2, int y2) {
  std::vector<POINT> out;
  const int dx = x2 - x1, dy = y2 - y1;
  // The comparison is strict, so an exact diagonal counts as y-major. There minor equals major,
  // error stays at major, and both coordinates advance on every step.
  const bool xMajor = std::abs(dx) > std::abs(dy);
  const int major = xMajor ? std::abs(dx) : std::abs(dy), minor = xMajor ? std::abs(dy) : std::abs(dx);
  const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  // From (0,0) to (4,2), major is 4, minor is 2 and error starts at 0. The pixels are (0,0),
  // (1,1), (2,1), (3,2), (4,2): an error of exactly 0 already takes the minor step, and that tie
  // rule must agree with the library's.
  int x = x1, y = y1, error = 2 * minor - major;
  // The bound is inclusive, so a line has major + 1 pixels and both end points belong to it. Equal
  // end points give major 0 and still yield one pixel.
  for (int i = 0; i <= major; ++i) {
    out.push_back(POINT{x, y});
    if (error >= 0) {
      if (xMajor) y += sy; else x += sx;
      error -= 2 * major;
    }
    error += 2 * minor;
    if (xMajor) x += sx; else y += sy;
  }
  return out;
}

TEST_F(ShapesTest, RandomLinesMatchReferenceBresenhamWithinClip) {
  struct Case {
    const char* name;
    int depth;
    int spread;  // end points within [-spread, 40 + spread]
    bool clipped;
    int originX, originY;
  };
  const Case cases[] = {
      {"32-bit, half off the surface", 32, 40, false, 0, 0},
      {"24-bit, clipped, with an origin", 24, 40, true, 5, -6},
      {"8-bit", 8, 40, false, 0, 0},
      {"far end points", 32, 20000, true, 0, 0},
  };
  // The fixed seed gives the same lines on each run with a given standard library, so a failure
  // can be repeated.
  std::mt19937 random(99);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 60; ++round) {
      cSurfaceHandle surface;
      MakeSurface(&surface, c.depth, 40, 30);
      surface.Fill(kBlack);
      int cx = 0, cy = 0, cw = 40, ch = 30;
      if (c.clipped) {
        // The clip goes straight to the implementation, before any origin is set, so it is in
        // surface coordinates: columns 4 to 32 and rows 3 to 23. That is why the bounds test on
        // the reference pixels leaves the origin out.
        cx = 4, cy = 3, cw = 29, ch = 21;
        surface.implementation->SetClipRect(cx, cy, cw, ch);
      }
      surface.SetOrigin(c.originX, c.originY);
      std::uniform_int_distribution<int> coord(-c.spread, 40 + c.spread);
      // Separate declarators are initialised left to right, which fixes the order of the random
      // draws. Passing the draws directly as function arguments would leave that order open.
      const int x1 = coord(random), y1 = coord(random), x2 = coord(random), y2 = coord(random);
      // Adding the origin should cancel it out: with origin (5, -6), surface pixel (0, 0) is
      // addressed as (5, -6). The reference line can then use the unshifted end points.
      ASSERT_EQ(1, surface.Line(x1 + c.originX, y1 + c.originY, x2 + c.originX, y2 + c.originY, 1, kWhite));
      std::vector<bool> want(40 * 30, false);
      // The bounds test must come before the index p.y * 40 + p.x, since far end points give
      // pixels well outside the 40 by 30 table. Without a clip, the bounds are the whole surface.
      for (POINT p : ReferenceLine(x1, y1, x2, y2))
        if (p.x >= cx && p.y >= cy && p.x < cx + cw && p.y < cy + ch) want[p.y * 40 + p.x] = true;
      surface.implementation->ResetClipRect();  // pixel reads honour the clip
      int wrong = 0;
      for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
          if ((Pixel(&surface, x, y) == kWhite) != want[y * 40 + x]) ++wrong;
      EXPECT_EQ(0, wrong) << "line " << x1 << "," << y1 << " to " << x2 << "," << y2;
    }
  }
}

TEST_F(ShapesTest, LineEdgeCases) {
  cSurfaceHandle surface;
  MakeSurface(&surface, 32, 10, 10);
  surface.Fill(kBlack);
  // Equal end points must set exactly one pixel, so the whole surface is counted as well as
  // probing (5, 5).
  EXPECT_EQ(1, surface.Line(5, 5, 5, 5, 1, kWhite));
  int set = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) set += Pixel(&surface, x, y) == kWhite;
  EXPECT_EQ(1, set);
  EXPECT_EQ(kWhite, Pixel(&surface, 5, 5));

  // Wholly outside, including end points far beyond the int range of a step count.
  EXPECT_EQ(1, surface.Line(-2000000000, -5, 2000000000, -5, 1, kRed));
  EXPECT_EQ(1, surface.Line(20, 0, 20, 9, 1, kRed));
  // Through the surface from far away: terminates and draws the visible row.
  EXPECT_EQ(1, surface.Line(-2000000000, 2, 2000000000, 2, 1, kRed));
  for (int x = 0; x < 10; ++x) EXPECT_EQ(kRed, Pixel(&surface, x, 2)) << x;
  EXPECT_EQ(kBlack, Pixel(&surface, 0, 0));
}

TEST_F(ShapesTest, ThickLineNeedsDC) {
  cSurfaceHandle memory;
  MakeSurface(&memory, 32, 10, 10);
  // A width of 3 fails on the default memory surface, while width 1 works there. The same width
  // succeeds below on a DIB section.
  EXPECT_EQ(0, memory.Line(0, 0, 9, 9, 3, kWhite));
  EXPECT_EQ(ERR_SURFACE_NO_DC, memory.GetLastError());

  cSurfaceHandle dib;
  MakeSurface(&dib, 32, 20, 20, SURF_TYPE_DIBSECTION);
  dib.Fill(kBlack);
  EXPECT_EQ(1, dib.Line(0, 10, 19, 10, 3, kWhite));
  EXPECT_EQ(kWhite, Pixel(&dib, 10, 10));
  // A width of 3 spreads to both sides of row 10, so row 9 is painted too, while row 5 is well
  // clear of the line.
  EXPECT_EQ(kWhite, Pixel(&dib, 10, 9));
  EXPECT_EQ(kBlack, Pixel(&dib, 10, 5));
}

TEST_F(ShapesTest, RectangleBandsAndInterior) {
  struct Case {
    const char* name;
    int x1, y1, x2, y2, border, fill;
    const char* rows;  // 8x6 picture: '.' untouched, 'b' border, 'f' fill
  };
  // Right and bottom edges are exclusive: 1,1,7,5 covers columns 1 to 6 and rows 1 to 4. In the
  // last case a border of 3 on a 4 by 3 box leaves no interior, so no fill colour may show.
  const Case cases[] = {
      {"border and fill", 1, 1, 7, 5, 1, 1,
       "........"
       ".bbbbbb."
       ".bffffb."
       ".bffffb."
       ".bbbbbb."
       "........"},
      {"corners reversed, outline only", 7, 5, 1, 1, 1, 0,
       "........"
       ".bbbbbb."
       ".b....b."
       ".b....b."
       ".bbbbbb."
       "........"},
      {"no border", 2, 2, 5, 4, 0, 1,
       "........"
       "........"
       "..fff..."
       "..fff..."
       "........"
       "........"},
      {"border wider than half the box", 0, 0, 4, 3, 3, 1,
       "bbbb...."
       "bbbb...."
       "bbbb...."
       "........"
       "........"
       "........"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cSurfaceHandle surface;
    MakeSurface(&surface, 32, 8, 6);
    surface.Fill(kBlack);
    surface.SetOrigin(10, 20);
    EXPECT_EQ(1, surface.Rectangle(c.x1 + 10, c.y1 + 20, c.x2 + 10, c.y2 + 20, kRed, c.border, kBlue, c.fill));
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        // The adjacent literals join into one string of 48 characters, so row y starts at y * 8.
        // Each picture row must stay exactly 8 characters long.
        const char want = c.rows[y * 8 + x];
        EXPECT_EQ(want == 'b' ? kBlue : want == 'f' ? kRed : kBlack, Pixel(&surface, x, y)) << x << "," << y;
      }
  }
}

TEST_F(ShapesTest, OutlinesOfWidthZeroDrawNothing) {
  cSurfaceHandle surface;
  MakeSurface(&surface, 32, 8, 8, SURF_TYPE_DIBSECTION);
  surface.Fill(kBlack);
  // A GDI pen of width 0 still draws a line one pixel wide, so passing the width through unchanged
  // would leave marks here.
  surface.DrawEllipseOutline(0, 0, 8, 8, 0, kWhite);
  surface.DrawRectangleOutline(0, 0, 8, 8, 0, kWhite);
  const POINT points[3] = {{0, 0}, {7, 0}, {0, 7}};
  surface.DrawPolygonOutline(points, 3, 0, kWhite);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(kBlack, Pixel(&surface, x, y));
}

TEST_F(ShapesTest, GdiShapesUseOriginAndClip) {
  cSurfaceHandle memory;
  MakeSurface(&memory, 32, 10, 10);
  EXPECT_EQ(0, memory.DrawEllipse(0, 0, 9, 9, kRed, 0, 0, 1));
  EXPECT_EQ(ERR_SURFACE_NO_DC, memory.GetLastError());

  cSurfaceHandle surface;
  MakeSurface(&surface, 32, 40, 40, SURF_TYPE_DIBSECTION);
  surface.Fill(kBlack);
  surface.SetOrigin(100, 100);
  surface.SetClipRect(100, 100, 40, 20);  // top half only
  // The corners are given in reverse order. In surface coordinates the ellipse has centre (20, 20)
  // and radius 20, so (20, 30) is inside the shape and only the clip, rows 0 to 19, keeps it
  // black.
  EXPECT_EQ(1, surface.DrawEllipse(140, 140, 100, 100, kRed, 0, 0, 1));
  surface.ResetClipRect();  // pixel reads honour the clip
  EXPECT_EQ(kRed, Pixel(&surface, 20, 10));
  EXPECT_EQ(kBlack, Pixel(&surface, 1, 1)) << "outside the ellipse";
  EXPECT_EQ(kBlack, Pixel(&surface, 20, 30)) << "outside the clip";

  // With the origin removed the corners are (0,0), (39,0) and (0,39), so the long edge is x + y =
  // 39. Pixel (5,5) lies inside it and (35,35) far beyond it.
  const POINT triangle[3] = {{100, 100}, {139, 100}, {100, 139}};
  EXPECT_EQ(1, surface.DrawPolygon(triangle, 3, kBlue, 0, 0, 1));
  EXPECT_EQ(kBlue, Pixel(&surface, 5, 5));
  EXPECT_EQ(kBlack, Pixel(&surface, 35, 35));

}

// A memory surface that lends a device context of its own without being a DC
// surface (HasDC 0): its DC draws in surface coordinates, so the handle takes
// the origin off the shapes' coordinates itself. What is drawn is read from
// the DC.
class LendingSurface : public cBufferSurface {
 public:
  // The object holds two separate pixel stores: the buffer allocated by the base class and the DIB
  // section behind dc_. GDI drawing reaches only the DIB section.
  LendingSurface(int w, int h) {
    ChangeDepth(32);
    Reallocate(w, h);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    // A negative height makes the DIB section top-down, with row 0 first in memory.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* pixels = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    dc_ = CreateCompatibleDC(nullptr);
    old_ = SelectObject(dc_, bitmap_);
    RECT all{0, 0, w, h};
    ::FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }
  ~LendingSurface() {
    // The original bitmap goes back into the DC first, because a bitmap should not be deleted
    // while it is selected.
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    DeleteObject(bitmap_);
  }
  // The destructor runs in either case. Bit 0 of flags decides whether the memory is freed too.
  void DeleteThis(int flags) override {
    this->~LendingSurface();
    if (flags & 1) ::operator delete(this);
  }
  // Each call lends the same DC, which the object owns until it is destroyed, so ReleaseDC has
  // nothing to give back.
  HDC GetDC() override { return dc_; }
  void ReleaseDC(HDC) override {}
  // The coordinates must lie inside the bitmap. Outside it GetPixel returns CLR_INVALID, which the
  // mask turns into 0xFFFFFF, the same value as kWhite.
  uint32_t At(int x, int y) const { return ::GetPixel(dc_, x, y) & 0xFFFFFF; }

 private:
  HBITMAP bitmap_ = nullptr;
  HDC dc_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

TEST_F(ShapesTest, GdiShapesOnASurfaceThatLendsItsDC) {
  cSurfaceHandle handle;
  auto* lending = new LendingSurface(40, 40);
  ReplaceSurfaceImplementation(&handle, lending);
  // Guards the premise of the test: if HasDC were non-zero, the handle could take another path for
  // the origin.
  ASSERT_EQ(lending->HasDC(), 0);
  handle.SetOrigin(100, 50);
  const POINT triangle[3] = {{100, 50}, {139, 50}, {100, 89}};
  EXPECT_EQ(handle.DrawPolygon(triangle, 3, kBlue, 0, 0, 1), 1);
  EXPECT_EQ(lending->At(5, 5), kBlue);
  EXPECT_EQ(lending->At(35, 35), kBlack);
  EXPECT_EQ(handle.DrawEllipse(120, 70, 140, 90, kRed, 0, 0, 1), 1);
  EXPECT_EQ(lending->At(30, 30), kRed);
  // The ellipse has centre (30,30) and radius 10, and 9² + 9² = 162 exceeds 100. The point is also
  // outside the earlier triangle, as 21 + 21 is more than 39, so black is the right background.
  EXPECT_EQ(lending->At(21, 21), kBlack) << "outside the ellipse";
  EXPECT_EQ(handle.Line(100, 87, 139, 87, 3, kWhite), 1);
  EXPECT_EQ(lending->At(10, 37), kWhite);
  EXPECT_EQ(lending->At(10, 33), kBlack);

  // The moved copy of the points cannot be made: nothing is drawn and the
  // handle records the memory failure.
  const POINT square[4] = {{130, 50}, {139, 50}, {139, 59}, {130, 59}};
  velm::InjectAllocFailures(0, 2);
  EXPECT_EQ(handle.DrawPolygon(square, 4, kWhite, 0, 0, 1), 0);
  velm::ClearAllocFailures();
  EXPECT_EQ(handle.GetLastError(), ERR_NO_MEMORY);
  // The square would cover columns 30 to 39 and rows 0 to 9 of the surface. Pixel (35,5) is inside
  // it but just beyond the blue triangle, as 35 + 5 = 40.
  EXPECT_EQ(lending->At(35, 5), kBlack);

  // Without an origin the points are used as they are: no copy is needed.
  handle.SetOrigin(0, 0);
  velm::InjectAllocFailures(0, 2);
  // With origin (0, 0) the square lies right of the 40-pixel bitmap, so only the return value can
  // show success.
  EXPECT_EQ(handle.DrawPolygon(square, 4, kWhite, 0, 0, 1), 1);
  velm::ClearAllocFailures();
}

// A surface whose pixel (x, y) has a colour unique to its position.
void Numbered(cSurfaceHandle* surface, int w, int h) {
  // RGB keeps one byte per channel, so colours stay unique only while x and y are at most 51. The
  // 40 by 10 source reaches 195 and 45.
  MakeSurface(surface, 32, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) surface->implementation->SetPixel(x, y, RGB(x * 5, y * 5, 7));
}

TEST_F(ShapesTest, QuarterTurnsAndNegativeAngles) {
  cSurfaceHandle source;
  Numbered(&source, 40, 10);
  struct Case {
    int degrees;
    int same;  // the angle it must behave as
  };
  const Case cases[] = {{-90, 270}, {450, 90}, {-180, 180}, {-270, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    // A quarter turn swaps width and height, so the 40 by 10 source needs a 10 by 40 target. A
    // half turn keeps the size.
    const int w = (c.same == 180) ? 40 : 10, h = (c.same == 180) ? 10 : 40;
    cSurfaceHandle a, b;
    MakeSurface(&a, 32, w, h);
    MakeSurface(&b, 32, w, h);
    source.RotateDegrees(&a, c.degrees, 0, 0, 0);
    source.RotateDegrees(&b, c.same, 0, 0, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(Pixel(&b, x, y), Pixel(&a, x, y)) << x << "," << y;
    cSurfaceHandle d;
    MakeSurface(&d, 32, w, h);
    // The floating-point entry gets the original angle, such as -90 or 450, and must match the
    // same reference b, so both entries have to normalise alike.
    source.RotateAngle(&d, static_cast<double>(c.degrees), 0, 0, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(Pixel(&b, x, y), Pixel(&d, x, y)) << x << "," << y;
  }
  // 180 is both mirrors.
  cSurfaceHandle half;
  MakeSurface(&half, 32, 40, 10);
  source.RotateDegrees(&half, 180, 0, 0, 0);
  EXPECT_EQ(Pixel(&source, 0, 0), Pixel(&half, 39, 9));
  // A half turn sends (x, y) to (39 - x, 9 - y), so (3, 2) lands on (36, 7).
  EXPECT_EQ(Pixel(&source, 3, 2), Pixel(&half, 36, 7));
}

TEST_F(ShapesTest, CreateRotatedSizes) {
  cSurfaceHandle source;
  Numbered(&source, 40, 10);
  struct Case {
    int degrees;
    int width, height;
  };
  const Case cases[] = {{90, 10, 40}, {270, 10, 40}, {180, 40, 10}, {-90, 10, 40}, {0, 40, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    cSurfaceHandle made;
    // The target handle starts without a surface of its own, and its size afterwards must be the
    // rotated size.
    RotatedCopyRequest request{&made, c.degrees, 0, kBlack};
    EXPECT_EQ(1, source.CreateRotatedDegrees(&request));
    EXPECT_EQ(c.width, made.GetWidth());
    EXPECT_EQ(c.height, made.GetHeight());
    cSurfaceHandle madeToo;
    RotatedCopyAngleRequest angleRequest{&madeToo, static_cast<double>(c.degrees), 0, kBlack};
    EXPECT_EQ(1, source.CreateRotatedAngle(&angleRequest));
    EXPECT_EQ(c.width, madeToo.GetWidth());
    EXPECT_EQ(c.height, madeToo.GetHeight());
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) ASSERT_EQ(Pixel(&made, x, y), Pixel(&madeToo, x, y));
  }
  cSurfaceHandle empty, made;
  RotatedCopyRequest request{&made, 45, 0, kBlack};
  EXPECT_EQ(0, empty.CreateRotatedDegrees(&request)) << "empty rotated size";
}

TEST_F(ShapesTest, RotatedSize) {
  struct Case {
    float angle;
    int width, height;
  };
  // At 45 degrees both sides come to (40 + 10) * 0.7071 = 35.36, expected as 35. Quarter turns
  // must come out exact, with no extra pixel from rounding the sine or cosine.
  const Case cases[] = {{90.0f, 10, 40}, {270.0f, 10, 40}, {180.0f, 40, 10}, {0.0f, 40, 10}, {45.0f, 35, 35}};
  for (const Case& c : cases) {
    // GetRotatedSize overwrites both values, so they are set afresh for each case.
    int w = 40, h = 10;
    GetRotatedSize(&w, &h, c.angle);
    EXPECT_EQ(c.width, w) << c.angle;
    EXPECT_EQ(c.height, h) << c.angle;
  }
}

}  // namespace
