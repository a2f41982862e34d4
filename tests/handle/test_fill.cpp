// Fill descriptions: the flat colour and its black rule, gradient steps and
// band phases (negative offsets included), the corner records handed to
// display modules, mosaic tiling phases, and the two handle methods that take
// a fill, with the handle origin applied once.
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/seams.h"
#include "support/surface_library.h"
#include "surface/memory_surfaces.h"
#include "velm/fill.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace {

// A 32-bit memory surface that reports a chosen class code (a display-module
// surface for codes 9-25) and records the fill and blit operations it receives.
class SpySurface : public cBufferSurface {
 public:
  SpySurface(int code, std::string* log) : code_(code), log_(log) {}
  int GetClassCode() override { return code_; }
  int FillGradient(int x, int y, int w, int h, const void* colours, int flags) override {
    const uint32_t* c = static_cast<const uint32_t*>(colours);
    Note("gradient " + Rect(x, y, w, h) + " " + Corners(c) + " f" + std::to_string(flags) + ";");
    return 1;
  }
  int FillGradientEx(int x, int y, int w, int h, const void* colours, int flags, int mode,
                     uintptr_t parameter) override {
    const uint32_t* c = static_cast<const uint32_t*>(colours);
    Note("gradientex " + Rect(x, y, w, h) + " " + Corners(c) + " f" + std::to_string(flags) + " m" +
         std::to_string(mode) + " p" + std::to_string(static_cast<uint32_t>(parameter)) + ";");
    return 1;
  }
  int FillRectTinted(int x, int y, int w, int h, uint32_t colour, intptr_t value, uint32_t coefficients) override {
    Note("tinted " + Rect(x, y, w, h) + " c" + std::to_string(colour) + " v" + std::to_string(value) + " k" +
         std::to_string(coefficients) + ";");
    return 1;
  }
  int Blit(cSurfaceImplementation* destination, int x, int y, int sourceX, int sourceY, int width, int height,
           int mode, int effect, uintptr_t parameter, int flags) override {
    Note("blit m" + std::to_string(mode) + " e" + std::to_string(effect) + " p" +
         std::to_string(static_cast<uint32_t>(parameter)) + ";");
    return cBufferSurface::Blit(destination, x, y, sourceX, sourceY, width, height, mode, effect, parameter, flags);
  }

 private:
  static std::string Rect(int x, int y, int w, int h) {
    return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," + std::to_string(h);
  }
  static std::string Corners(const uint32_t* c) {
    return std::to_string(c[0]) + "/" + std::to_string(c[1]) + "/" + std::to_string(c[2]) + "/" +
           std::to_string(c[3]);
  }
  void Note(const std::string& text) {
    if (log_) *log_ += text;
  }
  int code_;
  std::string* log_;
};

void MakeSpy(cSurfaceHandle* handle, int code, int width, int height, std::string* log) {
  auto* s = new SpySurface(code, log);
  ASSERT_EQ(1, s->ChangeDepth(32));
  ASSERT_EQ(1, s->Reallocate(width, height));
  ReplaceSurfaceImplementation(handle, s);
}

using velmtest::MakeSurface;
using velmtest::PixelWord;

// The pixels of one row (or column) of the implementation.
std::vector<uint32_t> Line(cSurfaceHandle* handle, bool column, int at) {
  std::vector<uint32_t> out;
  const int n = column ? handle->GetHeight() : handle->GetWidth();
  for (int i = 0; i < n; ++i) out.push_back(column ? PixelWord(handle, at, i) : PixelWord(handle, i, at));
  return out;
}

// Lengths of the runs of equal values.
std::vector<int> Runs(const std::vector<uint32_t>& values) {
  std::vector<int> runs;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i == 0 || values[i] != values[i - 1])
      runs.push_back(1);
    else
      ++runs.back();
  }
  return runs;
}

class FillTest : public velmtest::SurfaceLibraryTest {};

// ---- Flat colour ----

TEST_F(FillTest, FlatColourZeroAndTheAvoidBlackFlag) {
  struct Case {
    bool viaSetter;  // SetColor keeps 0; the constructor stores 8
    int avoidBlack;
    uint32_t expected;
  } cases[] = {
      {false, 0, 0x000008},
      {true, 0, 0x000000},
      {true, 1, 0x000008},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "setter " << c.viaSetter << " flag " << c.avoidBlack);
    cSurfaceHandle h;
    MakeSurface(&h, 32, 4, 4);
    h.Fill(RGB(1, 2, 3));
    CFillFlat fill(0);
    if (c.viaSetter) {
      EXPECT_EQ(0u, fill.SetColor(0));
    }
    EXPECT_NE(0, fill.FillRect(&h, 1, 1, 3, 3, c.avoidBlack));
    EXPECT_EQ(c.expected, PixelWord(&h, 1, 1));
    EXPECT_EQ(c.expected, PixelWord(&h, 2, 2));
    EXPECT_EQ(RGB(1, 2, 3), PixelWord(&h, 3, 3));
    EXPECT_EQ(RGB(1, 2, 3), PixelWord(&h, 0, 0));
  }
  uint32_t colour = 0;
  EXPECT_EQ(&colour, NormalizeFillColor(&colour));
  EXPECT_EQ(0x000008u, colour);
  colour = RGB(0, 0, 1);
  NormalizeFillColor(&colour);
  EXPECT_EQ(RGB(0, 0, 1), colour);
  EXPECT_EQ(nullptr, NormalizeFillColor(nullptr));
}

TEST_F(FillTest, FlatFillRectExPassesModeAndCoefficientsToTheTintedFill) {
  std::string log;
  cSurfaceHandle h;
  MakeSpy(&h, 1, 8, 8, &log);
  h.SetOrigin(2, 1);
  CFillFlat fill(RGB(10, 20, 30));
  fill.FillRectEx(&h, 3, 4, 7, 6, 5, 0x80FF00FFu, 0);
  EXPECT_EQ("tinted 1,3,4,2 c" + std::to_string(RGB(10, 20, 30)) + " v5 k" + std::to_string(0x80FF00FFu) + ";", log);
}

// ---- The handle methods and the origin ----

// With an origin, FillRectWith paints the handle's rectangle moved by the
// origin once, whatever the fill; FillWith covers the whole surface.
TEST_F(FillTest, FillRectWithAppliesTheOriginOnce) {
  cSurfaceHandle tile;
  MakeSurface(&tile, 32, 2, 2);
  tile.Fill(RGB(0, 0, 200));
  CFillFlat flat(RGB(200, 0, 0));
  CFillDir dir(RGB(200, 0, 0), RGB(200, 0, 0), 0, 0, 0);
  CFillMosaic mosaic(&tile, 0, 0);
  struct Case {
    const char* name;
    CFillData* fill;
    int type;
    uint32_t colour;
  } cases[] = {
      {"flat", &flat, SURF_TYPE_MEMORY, RGB(200, 0, 0)},
      {"gradient", &dir, SURF_TYPE_DIBSECTION, RGB(200, 0, 0)},
      {"mosaic", &mosaic, SURF_TYPE_MEMORY, RGB(0, 0, 200)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cSurfaceHandle h;
    MakeSurface(&h, 32, 12, 12, c.type);
    h.Fill(RGB(1, 1, 1));
    h.SetOrigin(3, 2);
    EXPECT_NE(0, h.FillRectWith(5, 4, 4, 3, c.fill));
    // Handle (5, 4)-(9, 7) is implementation (2, 2)-(6, 5).
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) {
        const bool inside = x >= 2 && x < 6 && y >= 2 && y < 5;
        ASSERT_EQ(inside ? c.colour : RGB(1, 1, 1), PixelWord(&h, x, y)) << x << "," << y;
      }
  }
  cSurfaceHandle h;
  MakeSurface(&h, 32, 5, 5);
  EXPECT_EQ(0, h.FillRectWith(0, 0, 5, 5, nullptr));
  EXPECT_EQ(0, h.FillWith(nullptr));
  EXPECT_EQ(0, h.FillRectWith(INT_MAX, 0, 5, 5, &flat));  // right edge beyond the integer range
}

TEST_F(FillTest, FillWithAndTheWholeSurfaceSize) {
  cSurfaceHandle h;
  MakeSurface(&h, 32, 7, 5);
  CFillFlat fill(RGB(9, 9, 9));
  EXPECT_NE(0, h.FillWith(&fill));
  EXPECT_EQ(RGB(9, 9, 9), PixelWord(&h, 0, 0));
  EXPECT_EQ(RGB(9, 9, 9), PixelWord(&h, 6, 4));
  // Only the height given: the width is the surface's own.
  h.Fill(RGB(1, 1, 1));
  CFillFlat other(RGB(4, 4, 4));
  EXPECT_NE(0, other.FillSurface(&h, kFillWholeSurface, 2, 0));
  EXPECT_EQ(RGB(4, 4, 4), PixelWord(&h, 6, 1));
  EXPECT_EQ(RGB(1, 1, 1), PixelWord(&h, 6, 2));
}

// ---- Offsets ----

TEST_F(FillTest, SetOffsetPacksTheOffsetPair) {
  struct Case {
    int x, y;
    int expected;
  } cases[] = {
      {3, 4, 0x00040003},
      {-1, 2, 0x0002FFFF},
      {0x12345, -1, static_cast<int>(0xFFFF2345u)},
  };
  cSurfaceHandle tile;
  for (const Case& c : cases) {
    CFillDir dir(1, 2, 0, 0, 0);
    CFillMosaic mosaic(&tile, 0, 0);
    EXPECT_EQ(c.expected, dir.SetOffset(c.x, c.y));
    EXPECT_EQ(c.expected, mosaic.SetOffset(c.x, c.y));
    EXPECT_EQ(c.x, dir.offsetX);
    EXPECT_EQ(c.y, mosaic.offsetY);
    CFillFlat flat(1);
    EXPECT_EQ(0, static_cast<CFillData&>(flat).SetOffset(c.x, c.y));
  }
}

// ---- Gradients ----

TEST_F(FillTest, GradientStepsFollowTheLargestChannelDifference) {
  cSurfaceHandle h;
  MakeSurface(&h, 32, 256, 2, SURF_TYPE_DIBSECTION);
  CFillDir dir(RGB(0, 0, 0), RGB(255, 255, 255), 0, 0, 0);
  dir.SetColors(0, RGB(255, 255, 255));
  ASSERT_EQ(1, dir.FillRect(&h, 0, 0, 256, 2, 0));
  const std::vector<uint32_t> row = Line(&h, false, 0);
  EXPECT_EQ(255u, Runs(row).size());
  EXPECT_EQ(0u, row.front());
  EXPECT_EQ(RGB(254, 254, 254), row.back());
  EXPECT_EQ(row, Line(&h, false, 1));

  // One unit of red apart: a single band of the first colour.
  CFillDir one(RGB(40, 50, 60), RGB(41, 50, 60), 1, 0, 0);
  ASSERT_EQ(1, one.FillRect(&h, 0, 0, 256, 2, 0));
  for (int x : {0, 100, 255}) EXPECT_EQ(RGB(40, 50, 60), PixelWord(&h, x, 1));
}

// Falling channels truncate like rising ones: the value between the colours
// is taken down, not toward the first colour.
TEST_F(FillTest, GradientStepColoursOfAFallingChannel) {
  cSurfaceHandle h;
  MakeSurface(&h, 32, 4, 1, SURF_TYPE_DIBSECTION);
  // Red 10 -> 6 (4 steps), green 10 -> 8: green steps by 0.5.
  CFillDir dir(RGB(10, 10, 0), RGB(6, 8, 0), 0, 0, 0);
  ASSERT_EQ(1, dir.FillRect(&h, 0, 0, 4, 1, 0));
  const uint32_t expected[] = {RGB(10, 10, 0), RGB(9, 9, 0), RGB(8, 9, 0), RGB(7, 8, 0)};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(expected[x], PixelWord(&h, x, 0)) << x;
}

TEST_F(FillTest, GradientBandsAreNeverBlackWithTheFlag) {
  struct Case {
    uint32_t second;  // the first colour is black
    int avoidBlack;
    uint32_t step0, step1;
  } cases[] = {
      {RGB(0, 0, 2), 0, RGB(0, 0, 0), RGB(0, 0, 1)},
      {RGB(0, 0, 2), 1, RGB(8, 0, 0), RGB(0, 0, 8)},
      {RGB(0, 2, 0), 1, RGB(8, 0, 0), RGB(0, 8, 0)},
      {RGB(2, 0, 2), 1, RGB(8, 0, 0), RGB(8, 0, 1)},  // red and blue tie: red
      {RGB(20, 0, 0), 1, RGB(8, 0, 0), RGB(8, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.second << " flag " << c.avoidBlack);
    cSurfaceHandle h;
    const int n = c.second == RGB(20, 0, 0) ? 20 : 2;
    MakeSurface(&h, 32, n, 1, SURF_TYPE_DIBSECTION);
    CFillDir dir(1, 1, 0, 0, 0);
    dir.SetColors(0, c.second);
    ASSERT_EQ(1, dir.FillRect(&h, 0, 0, n, 1, c.avoidBlack));
    EXPECT_EQ(c.step0, PixelWord(&h, 0, 0));
    EXPECT_EQ(c.step1, PixelWord(&h, 1, 0));
  }
}

// Four steps (red 100..104) over 40 pixels: bands of 10. The offset shifts the
// bands, and the band under pixel 0 takes the step of its number: offset 10
// starts one step further. Past the last band the steps stop at the second
// colour, before the first band at the first colour.
TEST_F(FillTest, GradientSurfacePhaseOfPositiveAndNegativeOffsets) {
  struct Case {
    int offset;
    int steps[8];  // red - 100 at pixels 0, 2, 3, 9, 12, 13, 29, 39
  } cases[] = {
      {0, {0, 0, 0, 0, 1, 1, 2, 3}},
      {10, {1, 1, 1, 1, 2, 2, 3, 4}},
      {3, {0, 0, 0, 1, 1, 1, 3, 4}},
      {-3, {0, 0, 0, 0, 0, 1, 2, 3}},
      {37, {3, 3, 4, 4, 4, 4, 4, 4}},
      {-40, {0, 0, 0, 0, 0, 0, 0, 0}},
      {400, {4, 4, 4, 4, 4, 4, 4, 4}},
  };
  const int at[8] = {0, 2, 3, 9, 12, 13, 29, 39};
  for (bool vertical : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "offset " << c.offset << (vertical ? " vertical" : " horizontal"));
      cSurfaceHandle h;
      MakeSurface(&h, 32, vertical ? 3 : 40, vertical ? 40 : 3, SURF_TYPE_DIBSECTION);
      CFillDir dir(RGB(100, 50, 50), RGB(104, 50, 50), vertical, vertical ? 7 : c.offset, vertical ? c.offset : 7);
      ASSERT_EQ(1, dir.FillSurface(&h, kFillWholeSurface, kFillWholeSurface, 0));
      for (int i = 0; i < 8; ++i) {
        const int x = vertical ? 2 : at[i];
        const int y = vertical ? at[i] : 2;
        EXPECT_EQ(RGB(100 + c.steps[i], 50, 50), PixelWord(&h, x, y)) << "pixel " << at[i];
      }
    }
  }
}

// The last band runs to the end of the area: no column after it falls back to
// the first colour, whatever the size and the number of steps.
TEST_F(FillTest, GradientSurfaceEndsWithTheLastStep) {
  struct Case {
    uint32_t second;  // from black
    int steps;
  } cases[] = {{RGB(255, 255, 255), 255}, {RGB(0, 100, 0), 100}, {RGB(7, 0, 0), 7}, {RGB(0, 0, 3), 3}};
  for (bool vertical : {false, true}) {
    for (int size : {256, 512, 640, 768, 800, 1024, 999}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << size << " px, " << c.steps << " steps" << (vertical ? " vertical" : ""));
        cSurfaceHandle h;
        MakeSurface(&h, 32, vertical ? 1 : size, vertical ? size : 1, SURF_TYPE_DIBSECTION);
        CFillDir dir(1, c.second, vertical, 0, 0);
        dir.SetColors(0, c.second);
        ASSERT_EQ(1, dir.FillSurface(&h, kFillWholeSurface, kFillWholeSurface, 0));
        const std::vector<uint32_t> line = Line(&h, vertical, 0);
        const int last = c.steps - 1;
        const uint32_t lastColour = RGB(GetRValue(c.second) * last / c.steps, GetGValue(c.second) * last / c.steps,
                                        GetBValue(c.second) * last / c.steps);
        EXPECT_EQ(line.back(), lastColour);
        EXPECT_EQ(Runs(line).size(), static_cast<size_t>(c.steps));
      }
    }
  }
}

TEST_F(FillTest, GradientWithoutDeviceContextOrAreaDrawsNothing) {
  cSurfaceHandle memory;
  MakeSurface(&memory, 32, 4, 4);
  memory.Fill(RGB(1, 1, 1));
  CFillDir dir(RGB(0, 0, 0), RGB(255, 0, 0), 0, 0, 0);
  EXPECT_EQ(0, dir.FillRect(&memory, 0, 0, 4, 4, 0));
  EXPECT_EQ(0, dir.FillSurface(&memory, 4, 4, 0));
  EXPECT_EQ(RGB(1, 1, 1), PixelWord(&memory, 0, 0));

  // Empty and reversed areas: nothing drawn, no division by a zero band.
  cSurfaceHandle h;
  MakeSurface(&h, 32, 4, 4, SURF_TYPE_DIBSECTION);
  h.Fill(RGB(1, 1, 1));
  EXPECT_EQ(1, dir.FillSurface(&h, 0, 4, 0));
  EXPECT_EQ(1, dir.FillRect(&h, 3, 0, 1, 4, 0));
  dir.SetOffset(-5, -5);
  EXPECT_EQ(1, dir.FillSurface(&h, 0, 0, 0));
  EXPECT_EQ(RGB(1, 1, 1), PixelWord(&h, 0, 0));
  // A rectangle far wider than the surface still draws its visible bands.
  CFillDir flatRed(RGB(90, 0, 0), RGB(90, 0, 0), 0, 0, 0);
  EXPECT_EQ(1, flatRed.FillRect(&h, INT_MIN, 1, INT_MAX, 2, 0));
  EXPECT_EQ(RGB(90, 0, 0), PixelWord(&h, 3, 1));
  EXPECT_EQ(RGB(1, 1, 1), PixelWord(&h, 3, 2));
}

// Display-module surfaces receive the four corners; only the Direct3D 11
// driver draws with mode and parameter.
TEST_F(FillTest, GradientOnDisplayModuleSurfaces) {
  const uint32_t a = RGB(1, 2, 3), b = RGB(4, 5, 6);
  const std::string ab = std::to_string(a) + "/" + std::to_string(b) + "/" + std::to_string(b) + "/" + std::to_string(a);
  const std::string aa = std::to_string(a) + "/" + std::to_string(a) + "/" + std::to_string(b) + "/" + std::to_string(b);
  struct Case {
    const char* name;
    int code;
    int vertical;
    int call;  // 0 FillRect, 1 FillSurface, 2 FillRectEx, 3 FillSurfaceEx
    std::string expected;
  } cases[] = {
      {"d3d9 rect", 9, 0, 0, "gradient 0,1,4,5 " + ab + " f0;"},
      {"d3d8 vertical rect", 13, 1, 0, "gradient 0,1,4,5 " + aa + " f0;"},
      {"d3d9 surface", 9, 0, 1, "gradient -2,-1,6,5 " + ab + " f0;"},
      {"d3d9 rect ex", 9, 0, 2, "gradient 0,1,4,5 " + ab + " f0;"},
      {"d3d11 rect ex", 21, 1, 2, "gradientex 0,1,4,5 " + aa + " f0 m3 p77;"},
      {"d3d11 surface ex", 21, 0, 3, "gradientex -2,-1,6,5 " + ab + " f0 m3 p77;"},
      {"d3d8 surface ex", 13, 0, 3, "gradient -2,-1,6,5 " + ab + " f0;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string log;
    cSurfaceHandle h;
    MakeSpy(&h, c.code, 6, 5, &log);
    h.SetOrigin(2, 1);
    CFillDir dir(a, b, c.vertical, 0, 0);
    switch (c.call) {
      case 0: dir.FillRect(&h, 2, 2, 6, 7, 0); break;
      case 1: dir.FillSurface(&h, kFillWholeSurface, kFillWholeSurface, 0); break;
      case 2: dir.FillRectEx(&h, 2, 2, 6, 7, 3, 77, 0); break;
      case 3: dir.FillSurfaceEx(&h, kFillWholeSurface, kFillWholeSurface, 3, 77, 0); break;
    }
    EXPECT_EQ(c.expected, log);
  }
}

// ---- Mosaic ----

// A tile whose pixel (x, y) is RGB(x + 1, y + 1, 9).
void MakeTile(cSurfaceHandle* tile, int width, int height) {
  MakeSurface(tile, 32, width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) tile->SetPixel(x, y, RGB(x + 1, y + 1, 9));
}

TEST_F(FillTest, MosaicPhaseOfPositiveAndNegativeOffsets) {
  cSurfaceHandle tile;
  MakeTile(&tile, 10, 10);
  struct Case {
    int ox, oy;
    std::vector<int> rowRuns;  // runs of the first row over (0, 0, 25, 10)
    int firstColumn;           // tile column at x = 0
    int firstRow;              // tile row at y = 0
  } cases[] = {
      {3, 0, {7, 10, 8}, 3, 0},
      {-3, 0, {3, 10, 10, 2}, 7, 0},  // as offset 7
      {7, 0, {3, 10, 10, 2}, 7, 0},
      {-23, -12, {3, 10, 10, 2}, 7, 8},
      {0, 25, {10, 10, 5}, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.ox << "," << c.oy);
    cSurfaceHandle h;
    MakeSurface(&h, 32, 25, 10);
    CFillMosaic fill(&tile, c.ox, c.oy);
    ASSERT_EQ(1, fill.FillRect(&h, 0, 0, 25, 10, 0));
    // Runs of the column index alone (the row is the same across a row).
    std::vector<uint32_t> columns;
    for (int x = 0; x < 25; ++x) columns.push_back(GetRValue(PixelWord(&h, x, 0)) - 1);
    std::vector<int> breaks;
    int run = 1;
    for (int x = 1; x < 25; ++x) {
      if (columns[x] != columns[x - 1] + 1) {
        breaks.push_back(run);
        run = 1;
      } else {
        ++run;
      }
    }
    breaks.push_back(run);
    EXPECT_EQ(c.rowRuns, breaks);
    EXPECT_EQ(static_cast<uint32_t>(c.firstColumn), columns[0]);
    for (int y = 0; y < 10; ++y)
      ASSERT_EQ(static_cast<uint32_t>((c.firstRow + y) % 10), GetGValue(PixelWord(&h, 0, y)) - 1u) << y;
  }
}

TEST_F(FillTest, MosaicRefusesMissingOrEmptyTiles) {
  cSurfaceHandle h;
  MakeSurface(&h, 32, 5, 5);
  h.Fill(RGB(1, 1, 1));
  cSurfaceHandle empty;
  CFillMosaic none(nullptr, 0, 0);
  CFillMosaic noPixels(&empty, 3, 3);
  EXPECT_EQ(0, none.FillRect(&h, 0, 0, 5, 5, 0));
  EXPECT_EQ(0, noPixels.FillRect(&h, 0, 0, 5, 5, 0));
  EXPECT_EQ(0, noPixels.FillRectEx(&h, 0, 0, 5, 5, 0, static_cast<uintptr_t>(-1), 0));
  EXPECT_EQ(0, h.FillWith(&noPixels));
  EXPECT_EQ(RGB(1, 1, 1), PixelWord(&h, 2, 2));
  EXPECT_EQ(&empty, none.SetTile(&empty));
}

// A one-pixel tile over the widest rectangle only visits the surface.
TEST_F(FillTest, MosaicOverAHugeRectangleTouchesOnlyTheSurface) {
  cSurfaceHandle tile;
  MakeTile(&tile, 1, 1);
  cSurfaceHandle h;
  MakeSurface(&h, 32, 30, 20);
  h.SetOrigin(-5, 4);
  CFillMosaic fill(&tile, INT_MAX, INT_MIN);
  ASSERT_EQ(1, fill.FillRect(&h, INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0));
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(RGB(1, 1, 9), PixelWord(&h, x, y));
}

TEST_F(FillTest, MosaicExBlitsWithAlphaFromTheParameter) {
  struct Case {
    uintptr_t parameter;
    std::string expected;
  } cases[] = {
      {static_cast<uintptr_t>(-1), "blit m2 e0 p4294967295;"},
      {0x80000000u, "blit m2 e4096 p2147483648;"},
  };
  for (const Case& c : cases) {
    std::string log;
    cSurfaceHandle tile;
    MakeSpy(&tile, 1, 4, 4, &log);
    cSurfaceHandle h;
    MakeSurface(&h, 32, 4, 4);
    CFillMosaic fill(&tile, 0, 0);
    ASSERT_EQ(1, fill.FillRectEx(&h, 0, 0, 4, 4, 2, c.parameter, 0));
    EXPECT_EQ(c.expected, log);
    log.clear();
    ASSERT_EQ(1, fill.FillRect(&h, 0, 0, 4, 4, 0));
    EXPECT_EQ("blit m0 e0 p0;", log);
  }
}

// Slot 0 destroys and, with the flag, frees a fill made with new; without the
// flag the memory stays for its owner. In guard-page mode every object has a
// region of its own, which is gone once it is freed.
TEST_F(FillTest, DeleteThisThroughTheBase) {
  cSurfaceHandle tile;
  velm::SetGuardPageMode(true);
  for (int flags : {static_cast<int>(kDeleteFree), 0}) {
    SCOPED_TRACE(testing::Message() << "flags " << flags);
    CFillData* fills[] = {new CFillFlat(1), new CFillDir(1, 2, 0, 0, 0), new CFillMosaic(&tile, 0, 0)};
    for (CFillData* fill : fills) {
      ASSERT_TRUE(velm::IsGuardBlock(fill));
      fill->DeleteThis(flags);
      EXPECT_EQ(velm::IsGuardBlock(fill), flags == 0);
      if (flags == 0) ::operator delete(fill);
    }
  }
  velm::SetGuardPageMode(false);
  CFillFlat copy(RGB(3, 3, 3));
  CFillFlat other(copy);
  EXPECT_EQ(RGB(3, 3, 3), other.colour);
}

}  // namespace
