// Tests on collision masks: the fixed edge cases, the outline of two placed
// rectangles, and a differential test of every mask test against a
// pixel-by-pixel reference with the same truncation rules over random masks,
// places, scales, angles and bands.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "sprite/collision_internal.h"
#include "sprite/test_masks.h"
#include "velm/collision.h"

namespace {

using velmtest::TestMask;

TEST(MaskTests, PixelAndRectangleEdges) {
  TestMask m(20, 5);
  m.Set(19, 4);
  m.Set(0, 0);
  const struct {
    int x, y, hit;
  } pixels[] = {{19, 4, 1}, {0, 0, 1}, {1, 0, 0}, {19, 5, 0}, {20, 4, 0}, {-1, 0, 0}, {0, -1, 0}};
  for (const auto& c : pixels) EXPECT_EQ(TestMaskPixel(m.bits(), c.x, c.y, 20, 5), c.hit) << c.x << "," << c.y;
  EXPECT_EQ(TestMaskPixel(nullptr, 0, 0, 20, 5), 0);

  const struct {
    int x, y, w, h, hit;
  } rects[] = {{1, 0, 18, 5, 0}, {1, 0, 19, 5, 1}, {15, 4, 100, 100, 1}, {-5, -5, 6, 6, 1},
               {-5, -5, 5, 5, 0}, {19, 4, 0, 1, 0}, {20, 0, 5, 5, 0},    {INT_MAX, 0, INT_MAX, 1, 0}};
  for (const auto& c : rects)
    EXPECT_EQ(TestMaskRect(m.bits(), 20, 5, c.x, c.y, c.w, c.h), c.hit) << c.x << "," << c.y << " " << c.w;
}

TEST(MaskTests, OverlapOfTouchingAndEqualMasks) {
  TestMask a(16, 16), b(16, 16), empty(16, 16);
  a.Fill(0, 0, 16, 16);
  b.Fill(0, 0, 16, 16);
  // Edge to edge: no common pixel.
  EXPECT_EQ(MasksOverlap(a.bits(), b.bits(), 0, 0, 16, 16, 16, 0, 16, 16), 0);
  EXPECT_EQ(MasksOverlap(a.bits(), b.bits(), 0, 0, 16, 16, 0, 16, 16, 16), 0);
  EXPECT_EQ(MasksOverlap(a.bits(), b.bits(), 0, 0, 16, 16, 15, 15, 16, 16), 1);
  // The same mask at the same place, with and without set pixels.
  EXPECT_EQ(MasksOverlap(a.bits(), a.bits(), 3, 3, 16, 16, 3, 3, 16, 16), 1);
  EXPECT_EQ(MasksOverlap(empty.bits(), empty.bits(), 3, 3, 16, 16, 3, 3, 16, 16), 0);
  // A size of 0 and a scale of 0 meet nothing.
  EXPECT_EQ(MasksOverlap(a.bits(), b.bits(), 0, 0, 0, 16, 0, 0, 16, 16), 0);
  EXPECT_EQ(MasksOverlapScaled(a.bits(), b.bits(), 0, 0, 16, 16, 0, 0, 16, 16, 0.0f, 1.0f), 0);
  EXPECT_EQ(MasksOverlapRotatedScaled(a.bits(), b.bits(), 0, 0, 16, 16, 0, 0, 0, 0, 16, 16, 1.0f, 0.0f, 30.0f, 0), 0);
  EXPECT_EQ(MaskMeetsRotatedRect(a.bits(), 0, 0, 16, 16, 0, 0, 0, 0, 16, 16, 0.0f, 1.0f, 30.0f, 0), 0);
}

// Wide masks (rows of more than one 64-bit word) side by side: one common
// pixel in any common column is found, and a neighbouring one is not taken
// for it, whatever B's offset within a word.
TEST(MaskTests, EveryCommonColumnOfWideMasksCounts) {
  const struct {
    int aw, bw, offset;
  } cases[] = {{70, 70, 0}, {100, 90, 3}, {200, 150, 8}, {130, 40, 13}, {160, 200, 60}, {90, 100, 71}};
  for (const auto& c : cases) {
    const int common = std::min(c.aw, c.offset + c.bw) - c.offset;
    for (int column = c.offset; column < c.offset + common; ++column) {
      SCOPED_TRACE(testing::Message() << c.aw << " and " << c.bw << " at " << c.offset << ", column " << column);
      TestMask a(c.aw, 3), b(c.bw, 3);
      a.Set(column, 1);
      b.Set(column - c.offset, 1);
      EXPECT_EQ(MasksOverlap(a.bits(), b.bits(), 0, 0, c.aw, 3, c.offset, 0, c.bw, 3), 1);
      EXPECT_EQ(MasksOverlap(b.bits(), a.bits(), c.offset, 5, c.bw, 3, 0, 5, c.aw, 3), 1) << "B given first";
      b.Set(column - c.offset, 1, false);
      if (column - c.offset + 1 < c.bw) b.Set(column - c.offset + 1, 1);
      EXPECT_EQ(MasksOverlap(a.bits(), b.bits(), 0, 0, c.aw, 3, c.offset, 0, c.bw, 3), 0);
    }
  }
}

TEST(MaskTests, QuarterTurnHitsOnlyWhereTheTurnedMaskIsSolid) {
  // B: 10 x 4, hot spot (0, 0), solid only in column 9 of row 0. Turned by
  // 90 degrees counter-clockwise about (50, 50) it covers x 50..53, y 40..50;
  // its pixel (9, 0) lies at (50, 41).
  TestMask b(10, 4), a(1, 1);
  b.Set(9, 0);
  a.Set(0, 0);
  for (int y = 38; y < 52; ++y)
    for (int x = 48; x < 56; ++x) {
      const int expected = x == 50 && y == 41;
      EXPECT_EQ(MasksOverlapRotated(a.bits(), b.bits(), x, y, 1, 1, 50, 50, 0, 0, 10, 4, 90.0f, 0), expected)
          << x << "," << y;
    }
}

TEST(MaskTests, TransformedRectangleAgainstAMask) {
  TestMask m(10, 10, 5, 5);
  m.Set(9, 9);
  // The mask's hot spot at (100, 100): pixel (9, 9) is the playfield's (104, 104).
  const struct {
    RECT r;
    float sx, sy, angle;
    int hit;
  } cases[] = {
      {{104, 104, 105, 105}, 1, 1, 0, 1},    {{103, 103, 104, 104}, 1, 1, 0, 0},
      {{0, 0, 104, 104}, 1, 1, 0, 0},        {{0, 0, 105, 105}, 1, 1, 0, 1},
      {{108, 108, 109, 109}, 2, 2, 0, 1},    {{104, 104, 105, 105}, 0, 1, 0, 0},
      {{95, 95, 97, 97}, 1, 1, 180, 1},      {{95, 95, 96, 96}, 1, 1, 180, 0},
      {{104, 104, 104, 104}, 1, 1, 0, 1},    {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 1, 1, 0, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TestMaskRectTransformed(&c.r, m.header(), 100, 100, c.sx, c.sy, c.angle), c.hit)
        << c.r.left << "," << c.r.top << " scale " << c.sx << " angle " << c.angle;
  EXPECT_EQ(TestMaskRectTransformed(nullptr, m.header(), 0, 0, 1, 1, 0), 0);
  // A header whose rows do not match its width is refused.
  m.header()->bytesPerRow = 1;
  const RECT all = {0, 0, 1000, 1000};
  EXPECT_EQ(TestMaskRectTransformed(&all, m.header(), 100, 100, 1, 1, 0), 0);
}

TEST(MaskTests, OutlineOfPlacedRectangles) {
  const PlacedRect a{0, 0, 0, 0, 100, 100, 0};
  RECT box;
  int32_t points[2 * kOverlapPoints];
  // Apart, touching edge to edge.
  PlacedRect b{100, 0, 0, 0, 10, 10, 0};
  EXPECT_EQ(RectOverlap(&box, points, &a, &b), 0);
  // B inside A: its box.
  b = PlacedRect{50, 50, 5, 5, 10, 10, 0};
  ASSERT_EQ(RectOverlap(&box, points, &a, &b), 4);
  EXPECT_EQ(box.left, 45);
  EXPECT_EQ(box.top, 45);
  EXPECT_EQ(box.right, 56);
  EXPECT_EQ(box.bottom, 56);
  // A inside B (B much larger, turned): A's corners.
  b = PlacedRect{50, 50, 500, 500, 1000, 1000, 30};
  ASSERT_EQ(RectOverlap(&box, points, &a, &b), 4);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 101);
  // A square turned by 45 degrees whose box meets A's corner but not A.
  b = PlacedRect{110, 110, 5, 5, 10, 10, 45};
  EXPECT_EQ(RectOverlap(&box, points, &a, &b), 0);
  // Crossing A's right edge: the box is cut at A's edge.
  b = PlacedRect{100, 50, 10, 10, 20, 20, 45};
  const int n = RectOverlap(&box, points, &a, &b);
  EXPECT_GT(n, 0);
  EXPECT_LE(n, kOverlapPoints);
  EXPECT_EQ(box.right, 101);
  EXPECT_LT(box.left, 100);
  EXPECT_EQ(RectOverlap(nullptr, nullptr, &a, &b), n);
  // Both turned: B seen from A's frame.
  const PlacedRect ta{0, 0, 50, 50, 100, 100, 45}, tb{0, 0, 50, 50, 100, 100, 45};
  EXPECT_EQ(RotatedRectsOverlap(&box, points, &ta, &tb), 4);
  const PlacedRect distant{300, 0, 50, 50, 100, 100, 10};
  EXPECT_EQ(RotatedRectsOverlap(&box, points, &ta, &distant), 0);
}

// ---- The pixel-by-pixel reference ----

int64_t Trunc(double v) { return velm::maskbits::Trunc(v); }

bool RefOverlap(TestMask& a, TestMask& b, int ax, int ay, int bx, int by) {
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const int u = ax + x - bx, v = ay + y - by;
      if (a.Get(x, y) && u >= 0 && v >= 0 && u < b.width() && v < b.height() && b.Get(u, v)) return true;
    }
  return false;
}

bool RefScaled(TestMask& a, TestMask& b, int ax, int ay, int bx, int by, float sx, float sy) {
  if (!(sx > 0) || !(sy > 0)) return false;
  const int64_t cw = Trunc(b.width() * double(sx)), ch = Trunc(b.height() * double(sy));
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const int64_t X = ax + x, Y = ay + y;
      if (!a.Get(x, y) || X < bx || Y < by || X >= bx + cw || Y >= by + ch) continue;
      const int64_t u = Trunc((X - bx) / double(sx)), v = Trunc((Y - by) / double(sy));
      if (u < b.width() && v < b.height() && b.Get(int(u), int(v))) return true;
    }
  return false;
}

// Cosine and sine of the reference, independent of the library's: quarter
// turns from a table of exact values, other angles from the turning
// convention's degrees to radians.
void ReferenceCosSin(float angle, double* c, double* s) {
  const struct {
    float angle;
    double c, s;
  } quarters[] = {{0.0f, 1, 0}, {90.0f, 0, 1}, {180.0f, -1, 0}, {270.0f, 0, -1}};
  for (const auto& q : quarters) {
    if (angle == q.angle) {
      *c = q.c;
      *s = q.s;
      return;
    }
  }
  const double radians = double(angle) * 3.141592653589 / 180;
  *c = std::cos(radians);
  *s = std::sin(radians);
}

// B a mask, or a solid rectangle of solidW x solidH when b is null.
bool RefTurned(TestMask& a, TestMask* b, int solidW, int solidH, int ax, int ay, int bx, int by, int hx, int hy,
               float sx, float sy, float angle, int band) {
  const int bw = b ? b->width() : solidW, bh = b ? b->height() : solidH;
  if (!(sx > 0) || !(sy > 0) || bw <= 0 || bh <= 0) return false;
  const PlacedRect ra{double(ax), double(ay), 0, 0, double(a.width()), double(a.height()), 0};
  const PlacedRect rb{double(bx), double(by), hx * double(sx), hy * double(sy), bw * double(sx), bh * double(sy),
                      double(angle)};
  RECT box;
  if (!RectOverlap(&box, nullptr, &ra, &rb)) return false;
  int64_t firstRow = box.top;
  if (band > 0) {
    double c, s;
    ReferenceCosSin(angle, &c, &s);
    double top = 1e300, bottom = -1e300;
    for (double px : {-rb.hotX, rb.width - rb.hotX})
      for (double py : {-rb.hotY, rb.height - rb.hotY}) {
        const double y = rb.y - px * s + py * c;
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    firstRow = std::max<int64_t>(firstRow, std::max(Trunc(top), Trunc(bottom) - (band - 1)));
  }
  double c, s;
  ReferenceCosSin(angle, &c, &s);
  for (int64_t Y = std::max<int64_t>(firstRow, ay); Y < std::min<int64_t>(box.bottom, ay + a.height()); ++Y)
    for (int64_t X = std::max<int64_t>(box.left, ax); X < std::min<int64_t>(box.right, ax + a.width()); ++X) {
      if (!a.Get(int(X - ax), int(Y - ay))) continue;
      const double dx = double(X) - bx, dy = double(Y) - by;
      const int64_t u = Trunc((dx * c - dy * s) / sx) + hx, v = Trunc((dx * s + dy * c) / sy) + hy;
      if (u < 0 || v < 0 || u >= bw || v >= bh) continue;
      if (!b || b->Get(int(u), int(v))) return true;
    }
  return false;
}

TEST(MaskTests, AgreeWithThePixelReference) {
  std::mt19937 rng(20261214);
  auto range = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
  const float scales[] = {1.0f, 0.5f, 2.0f, 1.5f, 0.75f, 3.0f, 0.3f, 0.0f};
  const float angles[] = {0.0f, 90.0f, 180.0f, 270.0f, 45.0f, 30.0f, 333.5f, 1.0f, 359.0f, 120.0f};
  int hits[6] = {}, runs = 0;
  for (int round = 0; round < 6000; ++round) {
    TestMask a(range(1, 90), range(1, 40)), b(range(1, 70), range(1, 40), 0, 0);
    const int density = range(1, 60) * (round % 3 == 0 ? 1 : 10);
    a.Randomise(rng, density);
    b.Randomise(rng, density);
    const int ax = range(-40, 40), ay = range(-40, 40), bx = range(-60, 60), by = range(-60, 60);
    const int hx = range(-5, b.width() + 5), hy = range(-5, b.height() + 5);
    const float sx = scales[rng() % 8], sy = (rng() % 2) ? sx : scales[rng() % 8];
    const float angle = angles[rng() % 10];
    const int band = (rng() % 3) ? 0 : range(1, 12);
    const int rx = range(-10, 100), ry = range(-10, 50), rw = range(0, 30), rh = range(0, 30);
    SCOPED_TRACE(testing::Message() << "round " << round << " A " << a.width() << "x" << a.height() << " at " << ax
                                    << "," << ay << " B " << b.width() << "x" << b.height() << " at " << bx << ","
                                    << by << " hot " << hx << "," << hy << " scale " << sx << "," << sy << " angle "
                                    << angle << " band " << band);
    ++runs;
    // Rectangle test.
    bool expected = false;
    for (int y = std::max(ry, 0); y < std::min(ry + rh, a.height()); ++y)
      for (int x = std::max(rx, 0); x < std::min(rx + rw, a.width()); ++x) expected = expected || a.Get(x, y);
    ASSERT_EQ(TestMaskRect(a.bits(), a.width(), a.height(), rx, ry, rw, rh), expected);
    hits[0] += expected;
    // Unturned, unscaled.
    expected = RefOverlap(a, b, ax, ay, bx, by);
    ASSERT_EQ(MasksOverlap(a.bits(), b.bits(), ax, ay, a.width(), a.height(), bx, by, b.width(), b.height()),
              expected);
    hits[1] += expected;
    // Scaled.
    expected = RefScaled(a, b, ax, ay, bx, by, sx, sy);
    ASSERT_EQ(MasksOverlapScaled(a.bits(), b.bits(), ax, ay, a.width(), a.height(), bx, by, b.width(), b.height(),
                                 sx, sy),
              expected);
    hits[2] += expected;
    // Turned, then turned and scaled.
    expected = RefTurned(a, &b, 0, 0, ax, ay, bx, by, hx, hy, 1.0f, 1.0f, angle, band);
    ASSERT_EQ(MasksOverlapRotated(a.bits(), b.bits(), ax, ay, a.width(), a.height(), bx, by, hx, hy, b.width(),
                                  b.height(), angle, band),
              expected);
    hits[3] += expected;
    expected = RefTurned(a, &b, 0, 0, ax, ay, bx, by, hx, hy, sx, sy, angle, band);
    ASSERT_EQ(MasksOverlapRotatedScaled(a.bits(), b.bits(), ax, ay, a.width(), a.height(), bx, by, hx, hy,
                                        b.width(), b.height(), sx, sy, angle, band),
              expected);
    hits[4] += expected;
    // A turned solid rectangle.
    expected = RefTurned(a, nullptr, rw, rh, ax, ay, bx, by, hx, hy, sx, sy, angle, band);
    ASSERT_EQ(
        MaskMeetsRotatedRect(a.bits(), ax, ay, a.width(), a.height(), bx, by, hx, hy, rw, rh, sx, sy, angle, band),
        expected);
    hits[5] += expected;
  }
  // Both answers occur often enough for the comparison to mean something.
  for (int h : hits) {
    EXPECT_GT(h, runs / 20);
    EXPECT_LT(h, runs - runs / 20);
  }
}

}  // namespace
