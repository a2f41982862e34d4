// The seed flood fill of the surface object, against a breadth-first
// reference on random two-colour pictures.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "core/seams.h"
#include "support/surface_library.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace {

// Colours follow the Win32 COLORREF layout 0x00BBGGRR, so 0x0000FF is red and not blue. The random
// pictures hold black walls on white, so a red pixel can only come from the fill.
constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0x0000FF;

class FloodFillTest : public velmtest::SurfaceLibraryTest {};

using velmtest::MakeSurface;
using velmtest::Pixel;

// Half-open bounds: right and bottom lie one past the last pixel, so a region of the single pixel
// (3, 4) is {3, 4, 4, 5}. FloodFill reports its box the same way.
struct Box {
  int left, top, right, bottom;
};

// 4-connected region of the seed's value inside the clip, breadth first.
std::vector<bool> Reference(const std::vector<int>& cells, int w, int h, int sx, int sy, int cx, int cy, int cw,
                            int ch, Box* box) {
  // Both the visited set and the result, indexed y * w + x like cells. The seed has to lie inside
  // the clip, because it is marked without a check.
  std::vector<bool> in(cells.size(), false);
  std::deque<std::pair<int, int>> queue{{sx, sy}};
  // Cells are marked when queued, not when popped, so a cell reachable from several neighbours
  // enters the queue once.
  in[sy * w + sx] = true;
  *box = Box{sx, sy, sx + 1, sy + 1};
  while (!queue.empty()) {
    auto [x, y] = queue.front();
    queue.pop_front();
    box->left = std::min(box->left, x);
    box->top = std::min(box->top, y);
    box->right = std::max(box->right, x + 1);
    box->bottom = std::max(box->bottom, y + 1);
    const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
    for (auto& n : next) {
      const int nx = n[0], ny = n[1];
      // The clip test must come before the lookups below: x = -1 would otherwise read the end of
      // the previous row, or an index before the vector. This relies on the clip lying within the
      // picture.
      if (nx < cx || ny < cy || nx >= cx + cw || ny >= cy + ch) continue;
      // Comparison is with the seed's own value, so a seed that lands on a wall yields the
      // connected wall pixels.
      if (in[ny * w + nx] || cells[ny * w + nx] != cells[sy * w + sx]) continue;
      in[ny * w + nx] = true;
      queue.emplace_back(nx, ny);
    }
  }
  return in;
}

// Each round draws a random picture, fills from a random seed inside the clip, then compares the
// returned box and every pixel with what Reference computes from the same cells.
TEST_F(FloodFillTest, RandomTwoColourPicturesMatchBreadthFirstReference) {
  struct Case {
    const char* name;
    int depth, width, height;
    double density;
    bool clipped;  // a clip rectangle smaller than the surface
    int originX, originY;
    uintptr_t parameter = 0;  // nonzero: drawn through a temporary surface
    // The default cannot clash with a real colour, since RGB() leaves the top byte zero.
    uint32_t transparent = 0xFFFFFFFF;  // the surface's transparent colour, when set
  };
  const Case cases[] = {
      {"32-bit sparse walls", 32, 37, 29, 0.30, false, 0, 0},
      {"32-bit dense walls", 32, 37, 29, 0.45, false, 0, 0},
      {"24-bit", 24, 33, 21, 0.35, false, 0, 0},
      {"16-bit", 16, 33, 21, 0.35, false, 0, 0},
      {"15-bit", 15, 33, 21, 0.35, false, 0, 0},
      {"clipped, open to the clip's edges", 32, 40, 30, 0.20, true, 0, 0},
      {"clipped, with an origin", 32, 40, 30, 0.25, true, 7, -3},
      {"8-bit", 8, 33, 21, 0.35, false, 0, 0},
      {"through a temporary, clipped", 32, 40, 30, 0.25, true, 2, 5, 1},
      {"through a temporary, 8-bit", 8, 33, 21, 0.35, false, 0, 0, 1},
      {"through a temporary, magenta transparent", 32, 33, 21, 0.35, false, 0, 0, 1, RGB(255, 0, 255)},
      {"through a temporary, 16-bit white transparent", 16, 33, 21, 0.35, false, 0, 0, 1, RGB(255, 255, 255)},
  };
  // The fixed seed makes a failing round repeatable. One generator serves all cases in turn, so
  // inserting or reordering cases changes the pictures of those that follow.
  std::mt19937 random(1234);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 20; ++round) {
      cSurfaceHandle surface;
      MakeSurface(&surface, c.depth, c.width, c.height);
      // Magenta never occurs in the picture, while white is the colour of the open cells. The
      // expected result is the same in both cases: the transparent colour must not influence the
      // fill.
      if (c.transparent != 0xFFFFFFFF) surface.SetTransparentColor(c.transparent);
      std::bernoulli_distribution wall(c.density);
      std::vector<int> cells(c.width * c.height);
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
          cells[y * c.width + x] = wall(random) ? 1 : 0;
          // Written through the implementation before the clip and origin are set, so every cell
          // is stored and x, y match the indices of cells.
          surface.implementation->SetPixel(x, y, cells[y * c.width + x] ? kBlack : kWhite);
        }
      int cx = 0, cy = 0, cw = c.width, ch = c.height;
      if (c.clipped) {
        // For a 40x30 picture the clip is 28x21 and covers x 5 to 32 and y 4 to 24, leaving a
        // margin on all four sides where a leaking fill would show.
        cx = 5, cy = 4, cw = c.width - 12, ch = c.height - 9;
        surface.implementation->SetClipRect(cx, cy, cw, ch);
      }
      surface.SetOrigin(c.originX, c.originY);
      // uniform_int_distribution includes both ends, hence the - 1 to keep the seed inside the
      // clip.
      std::uniform_int_distribution<int> px(cx, cx + cw - 1), py(cy, cy + ch - 1);
      const int sx = px(random), sy = py(random);
      Box expected{};
      const std::vector<bool> region = Reference(cells, c.width, c.height, sx, sy, cx, cy, cw, ch, &expected);

      int l = -1, t = -1, r = -1, b = -1;
      // The handle takes coordinates moved by the origin: with origin (7, -3), implementation
      // pixel (10, 8) is passed as (17, 5), and the box comes back shifted likewise. The clip and
      // the reference stay in implementation coordinates.
      ASSERT_EQ(1, surface.FloodFill(sx + c.originX, sy + c.originY, &l, &t, &r, &b, kRed, 0, 0, 0, 0, c.parameter)) << round << " " << sx << "," << sy << " err " << surface.GetLastError();
      EXPECT_EQ(expected.left + c.originX, l);
      EXPECT_EQ(expected.top + c.originY, t);
      EXPECT_EQ(expected.right + c.originX, r);
      EXPECT_EQ(expected.bottom + c.originY, b);
      surface.implementation->ResetClipRect();  // pixel reads honour the clip
      // The expected picture is drawn on a surface of the same format, so
      // that colours read back the same way.
      cSurfaceHandle expectedPicture;
      MakeSurface(&expectedPicture, c.depth, c.width, c.height);
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
          expectedPicture.implementation->SetPixel(
              x, y, region[y * c.width + x] ? kRed : (cells[y * c.width + x] ? kBlack : kWhite));
      // Mismatches are counted so that a bad round gives one message instead of one per pixel.
      int wrong = 0;
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
          if (Pixel(&surface, x, y) != Pixel(&expectedPicture, x, y)) ++wrong;
      EXPECT_EQ(0, wrong) << "round " << round << " seed " << sx << "," << sy;
    }
  }
}

TEST_F(FloodFillTest, LargeAreasFillCompletely) {
  struct Case {
    const char* name;
    void (*draw)(cSurfaceImplementation* s);
  };
  const Case cases[] = {
      {"open area with split walls",
       [](cSurfaceImplementation* s) {
         // Walls start at x 100 to 250 and end at 800 to 950, so none touches a side edge and the
         // white area stays connected.
         for (int y = 100; y < 900; y += 50) s->FillRect(100 + (y % 200), y, 700, 1, kBlack);
       }},
      // Odd rows are combs of one-pixel gaps between open even rows: every
      // run leaves hundreds of pending seeds, far more than a fixed stack of
      // ten thousand entries holds.
      {"ladder of one-pixel gaps",
       [](cSurfaceImplementation* s) {
         // Black goes only where x and y are both odd. Even rows stay fully open, and the gaps at
         // even x join them, so every white pixel can be reached from the seed.
         for (int y = 1; y < 1000; y += 2)
           for (int x = 1; x < 1000; x += 2) s->SetPixel(x, y, kBlack);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cSurfaceHandle surface;
    MakeSurface(&surface, 32, 1000, 1000);
    surface.Fill(kWhite);
    c.draw(surface.implementation);
    int l, t, r, b;
    // Row 0 is white in both pictures, so the seed at (500, 0) always starts in the open area, and
    // the box must span the whole surface.
    ASSERT_EQ(1, surface.FloodFill(500, 0, &l, &t, &r, &b, kRed, 0, 0, 0, 0, 0));
    EXPECT_EQ(0, l);
    EXPECT_EQ(0, t);
    EXPECT_EQ(1000, r);
    EXPECT_EQ(1000, b);
    int left = 0;
    for (int y = 0; y < 1000; ++y)
      for (int x = 0; x < 1000; ++x)
        if (Pixel(&surface, x, y) == kWhite) ++left;
    EXPECT_EQ(0, left);
  }
}

// The limit is inclusive and applies to each channel in either direction: 0x84 against 0x80
// differs by 4 and joins at tolerance 4, 0x85 does not, and 0x7B differs by 5 and joins at 5.
TEST_F(FloodFillTest, ToleranceComparesEachChannel) {
  struct Case {
    uint32_t neighbour;
    int tolerance;
    bool joins;
  };
  const Case cases[] = {
      {0x808080, 0, true},  {0x818080, 0, false}, {0x848080, 4, true},
      {0x858080, 4, false}, {0x808580, 4, false}, {0x807B80, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.neighbour << " tol " << c.tolerance);
    cSurfaceHandle surface;
    MakeSurface(&surface, 32, 3, 1);
    surface.Fill(0x808080);
    surface.implementation->SetPixel(1, 0, c.neighbour);
    EXPECT_EQ(1, surface.FloodFill(0, 0, nullptr, nullptr, nullptr, nullptr, kRed, 0, c.tolerance, 0, 0, 0));
    EXPECT_EQ(c.joins ? kRed : c.neighbour, Pixel(&surface, 1, 0));
    // The third pixel equals the seed but can be reached only through the middle one, so it turns
    // red only if the neighbour joined.
    EXPECT_EQ(c.joins ? kRed : 0x808080u, Pixel(&surface, 2, 0));
  }
}

TEST_F(FloodFillTest, NothingFilledCases) {
  cSurfaceHandle surface;
  MakeSurface(&surface, 32, 10, 10);
  surface.Fill(kWhite);
  surface.implementation->SetClipRect(2, 2, 5, 5);
  // A marker value: a call that fills nothing must leave the caller's box variables untouched.
  int l = 77;
  EXPECT_EQ(0, surface.FloodFill(3, 3, &l, nullptr, nullptr, nullptr, kWhite, 0, 0, 0, 0, 0)) << "fill = seed";
  EXPECT_EQ(0, surface.FloodFill(0, 0, &l, nullptr, nullptr, nullptr, kRed, 0, 0, 0, 0, 0)) << "seed outside clip";
  EXPECT_EQ(0, surface.FloodFill(50, 50, &l, nullptr, nullptr, nullptr, kRed, 0, 0, 0, 0, 0)) << "outside surface";
  EXPECT_EQ(77, l);
  // Pixel reads honour the clip that is still set, so the pixel checked has to lie inside it.
  EXPECT_EQ(kWhite, Pixel(&surface, 3, 3));
}

TEST_F(FloodFillTest, OutOfMemoryIsReportedAndLeavesSurface) {
  cSurfaceHandle surface;
  MakeSurface(&surface, 32, 10, 10);
  surface.Fill(kWhite);
  // Armed only after the surface has been created and filled, so the failure falls on the flood
  // fill and not on the setup.
  velm::InjectAllocFailures(0, 2);
  EXPECT_EQ(0, surface.FloodFill(3, 3, nullptr, nullptr, nullptr, nullptr, kRed, 0, 0, 0, 0, 0));
  EXPECT_EQ(ERR_NO_MEMORY, surface.GetLastError());
  EXPECT_EQ(kWhite, Pixel(&surface, 3, 3));
}

TEST_F(FloodFillTest, RecordFormPassesEveryArgument) {
  cSurfaceHandle surface;
  MakeSurface(&surface, 32, 8, 4);
  surface.Fill(kWhite);
  // The black column at x = 4 splits the surface. A fill from (1, 1) covers x 0 to 3, giving right
  // = 4, and leaves (5, 1) white.
  surface.implementation->FillRect(4, 0, 1, 4, kBlack);
  int l = 0, t = 0, r = 0, b = 0;
  // The record's fields are given in the same order as the arguments of FloodFill, with the box
  // pointers after the seed position.
  FloodFillRequest request{1, 1, &l, &t, &r, &b, kRed, 0, 0, 0, 0, 0};
  EXPECT_EQ(1, surface.FloodFillRecord(&request));
  EXPECT_EQ(0, l);
  EXPECT_EQ(0, t);
  EXPECT_EQ(4, r);
  EXPECT_EQ(4, b);
  EXPECT_EQ(kWhite, Pixel(&surface, 5, 1));
  EXPECT_EQ(0, surface.FloodFillRecord(nullptr));
}

}  // namespace
