// Shapes and lines painted with fill objects.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/seams.h"
#include "support/surface_library.h"
#include "surface/memory_surfaces.h"
#include "velm/fill.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace {

// Paints rectangles, ellipses, polygons and lines with fill objects and checks both the resulting
// pixels and the calls the fills receive. Most tests start from a grey surface, so an untouched
// pixel differs from both a painted one and a black one. ColumnFill shows where a pattern is
// anchored and whether a fill was called at all, while RecordingFill logs the exact rectangles,
// mode and parameter passed to it. D3D11Surface makes the handle report another driver, so that
// the rectangle calls for that driver can be compared as text.
constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0x0000FF, kBlue = 0xFF0000, kGrey = 0x404040;

class ShapesFillTest : public velmtest::SurfaceLibraryTest {};

// A 32-bit memory surface of the size given, filled with grey.
void MakeGreySurface(cSurfaceHandle* handle, int width, int height) {
  // The ASSERT macros return from the enclosing function, which must therefore return void. A
  // failure here leaves the helper before Fill but does not by itself stop the calling test.
  ASSERT_NO_FATAL_FAILURE(velmtest::MakeSurface(handle, 32, width, height));
  handle->Fill(kGrey);
}

using velmtest::Pixel;

// A pattern of columns anchored at the fill's offset: column u of the shape's
// box is black when u % 4 == 3, else a red shade that tells the column apart.
uint32_t PatternAt(int u) { return (u % 4 == 3) ? kBlack : static_cast<uint32_t>(0x40 + 0x30 * (u % 4)); }

class ColumnFill : public CFillData {
 public:
  int SetOffset(int x, int y) override {
    ox = x;
    oy = y;
    // Together with fills, the log lets a test prove that the fill object was not touched at all.
    log += "offset " + std::to_string(x) + "," + std::to_string(y) + ";";
    return 0;
  }
  int FillRect(cSurfaceHandle* handle, int left, int top, int right, int bottom, int) override {
    ++fills;
    // The fill's right and bottom are exclusive, whereas the handle's FillRect takes a width and a
    // height. Adding ox turns a target column into a pattern column, so the picture depends on the
    // offset set beforehand.
    for (int x = left; x < right; ++x) handle->FillRect(x, top, 1, bottom - top, PatternAt(x + ox));
    return 1;
  }
  int FillRectEx(cSurfaceHandle* handle, int left, int top, int right, int bottom, int, uintptr_t, int a) override {
    // Both entry points end in FillRect, so fills counts a call whichever one the library uses.
    // Mode and parameter are dropped.
    return FillRect(handle, left, top, right, bottom, a);
  }
  int ox = 0, oy = 0, fills = 0;
  std::string log;
};

TEST_F(ShapesFillTest, RectangleBorderAndInteriorComeFromTheirFills) {
  cSurfaceHandle target;
  MakeGreySurface(&target, 20, 12);
  target.SetOrigin(100, 50);
  CFillFlat interior(kRed), border(kBlue);
  // Without the origin the box covers columns 2 to 11 and rows 1 to 10. A border of 2 leaves
  // columns 4 to 9 and rows 3 to 8 for the interior, and the probes sit on both sides of these
  // edges.
  EXPECT_NE(0, target.DrawRectangleWith(102, 51, 112, 61, &interior, 2, &border, 0, 0, 0, 0, 1));
  struct Probe {
    int x, y;
    uint32_t colour;
  };
  const Probe probes[] = {
      {2, 1, kBlue},  {11, 10, kBlue}, {3, 6, kBlue}, {7, 2, kBlue},  // border band
      {4, 3, kRed},   {9, 8, kRed},    {7, 6, kRed},                    // interior
      {1, 1, kGrey},  {12, 6, kGrey},  {7, 11, kGrey}, {7, 0, kGrey},   // outside
  };
  for (const Probe& p : probes) EXPECT_EQ(p.colour, Pixel(&target, p.x, p.y)) << p.x << "," << p.y;
}

// The border pass must start from a cleared mask: leftovers of the interior
// pass would be ANDed with the border's colour and drawn over the interior.
TEST_F(ShapesFillTest, EachPassStartsFromAClearedMask) {
  const uint32_t interiorColour = 0x0000FF, borderColour = 0x00FFF0;  // AND gives 0x0000F0
  // Has the same corners as the box given to the ellipse and the rectangle, so one row of probes
  // suits all three shapes.
  const POINT square[4] = {{2, 2}, {30, 2}, {30, 22}, {2, 22}};
  for (int shape = 0; shape < 3; ++shape) {
    SCOPED_TRACE(shape);
    cSurfaceHandle target;
    MakeGreySurface(&target, 32, 24);
    CFillFlat interior(interiorColour), border(borderColour);
    if (shape == 0) target.DrawEllipseWith(2, 2, 30, 22, &interior, 2, &border, 0, 0, 0, 0, 1);
    if (shape == 1) target.DrawRectangleWith(2, 2, 30, 22, &interior, 2, &border, 0, 0, 0, 0, 1);
    if (shape == 2) target.DrawPolygonWith(square, 4, &interior, 2, &border, 0, 0, 0, 0, 1);
    // Row 12 crosses the middle of each shape, and columns 8 to 23 stay clear of the two-pixel
    // border even on the ellipse.
    for (int x = 8; x < 24; ++x) EXPECT_EQ(interiorColour, Pixel(&target, x, 12)) << x;
  }
}

TEST_F(ShapesFillTest, PatternStaysAnchoredAtTheBoxAndBlackIsTransparent) {
  struct Case {
    const char* name;
    int shape;  // 0 rectangle without border, 1 ellipse, 2 polygon
  };
  const Case cases[] = {{"rectangle", 0}, {"ellipse", 1}, {"polygon", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cSurfaceHandle target;
    MakeGreySurface(&target, 30, 20);
    // Columns 4 to 7 of the box are hidden. A pattern that started at the first visible column
    // would be out of step with the expected one only if the cut were not a whole period, so the
    // offset value is checked too.
    target.SetClipRect(8, 0, 30, 20);  // cuts off the left of the box
    ColumnFill fill;
    // Box from x 4 to 24, y 2 to 18.
    const POINT square[4] = {{4, 2}, {24, 2}, {24, 18}, {4, 18}};
    int result = 0;
    if (c.shape == 0) result = target.DrawRectangleWith(4, 2, 24, 18, &fill, 0, nullptr, 0, 0, 0, 0, 1);
    if (c.shape == 1) result = target.DrawEllipseWith(4, 2, 24, 18, &fill, 0, nullptr, 0, 0, 0, 0, 1);
    if (c.shape == 2) result = target.DrawPolygonWith(square, 4, &fill, 0, nullptr, 0, 0, 0, 0, 1);
    EXPECT_NE(0, result);
    target.ResetClipRect();
    // Middle row: inside every one of the shapes from x 9 to 19.
    for (int x = 9; x < 20; ++x) {
      // The box starts at column 4, so column 9 is pattern column 5 and shows 0x70. Column 11 is
      // pattern column 7, which is black, and the grey background must show there.
      const uint32_t pattern = PatternAt(x - 4);
      EXPECT_EQ(pattern == kBlack ? kGrey : pattern, Pixel(&target, x, 10)) << x;
    }
    for (int x = 0; x < 8; ++x) EXPECT_EQ(kGrey, Pixel(&target, x, 10)) << "clipped " << x;
    EXPECT_EQ(kGrey, Pixel(&target, 27, 10));
    if (c.shape != 2) {
      // The offset starts at 0, so a 0 here means that a change made while drawing was undone.
      EXPECT_EQ(0, fill.ox) << "offset restored";
    }
  }
}

TEST_F(ShapesFillTest, LibraryFillOffsetIsRestored) {
  cSurfaceHandle target;
  MakeGreySurface(&target, 20, 20);
  CFillDir gradient(kRed, kBlue, 0, 0, 0);
  // Both offsets are non-zero, so resetting them to 0 instead of restoring the caller's values
  // would fail the test.
  gradient.SetOffset(-3, 7);
  target.SetClipRect(5, 5, 10, 10);
  target.FillEllipseWith(0, 0, 20, 20, &gradient, 0, 0, 0, 0);
  EXPECT_EQ(-3, gradient.offsetX);
  EXPECT_EQ(7, gradient.offsetY);
}

TEST_F(ShapesFillTest, NothingToDrawAllocatesNothing) {
  cSurfaceHandle target;
  MakeGreySurface(&target, 20, 20);
  target.SetClipRect(0, 0, 10, 10);
  ColumnFill fill;
  // Failing allocations would reveal a temporary made too early: each call below must find that it
  // has nothing to draw before it asks for memory.
  velm::InjectAllocFailures(0, 1000);
  EXPECT_EQ(0, target.DrawEllipseWith(12, 12, 19, 19, &fill, 2, &fill, 0, 0, 0, 0, 1)) << "outside the clip";
  EXPECT_EQ(0, target.DrawRectangleWith(-9, 12, -1, 19, &fill, 2, &fill, 0, 0, 0, 0, 1)) << "outside the clip";
  EXPECT_EQ(0, target.DrawRectangleWith(0, 0, 9, 9, nullptr, 0, nullptr, 0, 0, 0, 0, 1)) << "no pass";
  target.DrawEllipseOutlineWith(0, 0, 9, 9, 0, &fill, 0, 0, 0, 0);
  target.FillPolygonWith(nullptr, 3, &fill, 0, 0, 0, 0);
  // Having nothing to draw is not an error: the calls return 0 or nothing, and the last error
  // stays clear.
  EXPECT_EQ(0, target.GetLastError());
  EXPECT_EQ(0, fill.fills);
  EXPECT_EQ("", fill.log);
}

TEST_F(ShapesFillTest, OversizedTemporariesAreRefused) {
  cSurfaceHandle target;
  MakeGreySurface(&target, 20, 20);
  CFillFlat flat(kRed);
  // The corners are 4,000,000,000 columns apart, more than an int can hold, so computing the width
  // of the temporary in int would overflow.
  const POINT spread[3] = {{0, 0}, {2000000000, 5}, {-2000000000, 9}};
  struct Case {
    const char* name;
    std::function<int()> draw;
  };
  const Case cases[] = {
      {"line", [&] { return target.LineWith(-2000000000, 3, 2000000000, 3, 1, &flat, 0, 0, 0, 0); }},
      {"thick line", [&] { return target.LineWith(0, 3, 2000000000, 3, 4, &flat, 0, 0, 0, 0); }},
      {"polygon", [&] { return target.DrawPolygonWith(spread, 3, &flat, 2, &flat, 0, 0, 0, 0, 1); }},
  };
  for (const Case& c : cases) {
    // The last error is cleared for each case, so that a case cannot pass on the error left by the
    // one before.
    target.lastError = 0;
    EXPECT_EQ(0, c.draw()) << c.name;
    EXPECT_EQ(ERR_NO_MEMORY, target.GetLastError()) << c.name;
  }
  // Pixel (4, 3) lies on both refused lines and would be red if part of one had been drawn. The
  // plain Line differs: it draws the visible part of such a line.
  EXPECT_EQ(kGrey, Pixel(&target, 4, 3));
}

TEST_F(ShapesFillTest, LineWithMatchesPlainLine) {
  // A shallow line, one drawn backwards, a single point and an exact diagonal cover the different
  // stepping cases.
  const int lines[][4] = {{1, 1, 18, 7}, {18, 15, 2, 3}, {5, 5, 5, 5}, {0, 19, 19, 0}};
  for (const auto& l : lines) {
    cSurfaceHandle plain, filled;
    MakeGreySurface(&plain, 20, 20);
    MakeGreySurface(&filled, 20, 20);
    filled.SetOrigin(-4, 9);
    CFillFlat flat(kRed);
    plain.Line(l[0], l[1], l[2], l[3], 1, kRed);
    // Only the filled surface has an origin, so its end points are shifted by (-4, 9): (1, 1) is
    // passed as (-3, 10) and must land on the same pixel as in the plain line.
    EXPECT_EQ(1, filled.LineWith(l[0] - 4, l[1] + 9, l[2] - 4, l[3] + 9, 1, &flat, 0, 0, 0, 0));
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) ASSERT_EQ(Pixel(&plain, x, y), Pixel(&filled, x, y)) << x << "," << y;
  }
  cSurfaceHandle target;
  MakeGreySurface(&target, 20, 20);
  CFillFlat flat(kWhite);
  // Unlike the plain Line, which needs a DC for this width, a line drawn with a fill works on a
  // memory surface.
  EXPECT_EQ(1, target.LineWith(0, 10, 19, 10, 3, &flat, 0, 0, 0, 0));
  EXPECT_EQ(kWhite, Pixel(&target, 10, 10));
  EXPECT_EQ(kWhite, Pixel(&target, 10, 11));
  EXPECT_EQ(kGrey, Pixel(&target, 10, 14));
}

// A memory surface that reports the class code of a Direct3D 11 surface.
class D3D11Surface : public cBufferSurface {
 public:
  int GetClassCode() override { return 21; }
  int BeginRendering(int a, int b) override {
    // The expected render log is empty in every case, so one begin or end during the rectangle
    // calls fails the test.
    log += "begin " + std::to_string(a) + "," + std::to_string(b) + ";";
    return 1;
  }
  int EndRendering() override {
    log += "end;";
    return 1;
  }
  std::string log;
};

// Records the rectangles that a fill is asked to paint.
class RecordingFill : public CFillFlat {
 public:
  explicit RecordingFill(uint32_t colour) : CFillFlat(colour) {}
  int FillRectEx(cSurfaceHandle* handle, int left, int top, int right, int bottom, int mode, uintptr_t parameter,
                 int avoidBlack) override {
    // The parameter is printed as signed, so an all-ones value reads as -1. The expected text
    // 2147483648 for 0x80000000 relies on a 64-bit intptr_t.
    log += std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(right) + "," +
           std::to_string(bottom) + " m" + std::to_string(mode) + " p" +
           std::to_string(static_cast<intptr_t>(parameter)) + ";";
    return CFillFlat::FillRect(handle, left, top, right, bottom, avoidBlack);
  }
  std::string log;
};

TEST_F(ShapesFillTest, RectanglesOnDirect3D11Targets) {
  struct Case {
    const char* name;
    int mode, effect;
    uintptr_t parameter;
    const char* interiorLog;
    const char* borderLog;
    const char* renderLog;
  };
  // The box is 2,2 to 12,10. Top and bottom bands span the full width and the side bands fill only
  // the rows between them, so no pixel is painted twice. In the ink case each coordinate is
  // reduced by 3, giving -1 for the left edge, and the interior fills the whole 9 by 7 temporary
  // before the border is painted.
  const Case cases[] = {
      {"no effect: straight onto the target", 3, 0, 0x80000000u, "4,4,10,8 m3 p-1;",
       "2,2,12,4 m3 p-1;2,8,12,10 m3 p-1;2,4,4,8 m3 p-1;10,4,12,8 m3 p-1;", ""},
      {"alpha parameter passed on", 3, 0x1000, 0x80000000u, "4,4,10,8 m3 p2147483648;",
       "2,2,12,4 m3 p2147483648;2,8,12,10 m3 p2147483648;2,4,4,8 m3 p2147483648;10,4,12,8 m3 p2147483648;", ""},
      // The clip cuts off column 2 and row 2: the temporary starts at (3, 3).
      {"ink effect: through a temporary", 0, 2, 0, "0,0,9,7 m0 p-1;",
       "-1,-1,9,1 m0 p-1;-1,5,9,7 m0 p-1;-1,1,1,5 m0 p-1;7,1,9,5 m0 p-1;", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* surface = new D3D11Surface;
    ASSERT_EQ(1, surface->ChangeDepth(32));
    ASSERT_EQ(1, surface->Reallocate(16, 12));
    cSurfaceHandle target;
    ReplaceSurfaceImplementation(&target, surface);
    ASSERT_EQ(SURF_DRIVER_D3D11, target.GetDriver());
    target.Fill(kGrey);
    target.SetClipRect(3, 3, 13, 9);
    RecordingFill interior(kRed), border(kBlue);
    // The corners are passed in reverse, yet the logged rectangles must come out in order.
    EXPECT_EQ(1, target.DrawRectangleWith(12, 10, 2, 2, &interior, 2, &border, 0, c.mode, c.effect, c.parameter, 1));
    // Only the low 12 bits pick the path through a temporary. The value 0x1000 has none of them
    // set, so that case draws directly and keeps its parameter.
    if (c.effect & 0xFFF) {
      EXPECT_EQ(c.interiorLog, interior.log);
      EXPECT_EQ(c.borderLog, border.log);
      target.ResetClipRect();
      // The effect mixes the paint with the target, so the test asks only for a change from grey
      // and not for an exact colour.
      EXPECT_NE(kGrey, Pixel(&target, 6, 6)) << "temporary blitted with the effect";
      EXPECT_EQ(kGrey, Pixel(&target, 2, 2)) << "outside the clip";
    } else {
      EXPECT_EQ(c.interiorLog, interior.log);
      EXPECT_EQ(c.borderLog, border.log);
    }
    EXPECT_EQ(c.renderLog, surface->log);
  }
}

}  // namespace
