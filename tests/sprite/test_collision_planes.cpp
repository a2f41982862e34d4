// Collision planes: their geometry from margins and rectangles, the options
// that make one shared plane or two, fills, masks OR-ed in and removed, the
// platform band, the clip rectangle, scrolling and the point, rectangle and
// sprite tests.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "sprite/sprite_images.h"
#include "sprite/test_masks.h"
#include "velm/collision.h"
#include "window/display_window.h"
#include "window/sprite_pool.h"

namespace {

using velmtest::TestMask;

class PlanesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.reset(new DisplayWindow{});
    window_->playfieldWidth = 640;
    window_->playfieldHeight = 480;
    window_->planes.obstacleOffset = window_->planes.platformOffset = -1;
  }
  void TearDown() override { FreeCollisionPlanes(w()); }
  DisplayWindow* w() { return window_.get(); }
  CollisionPlanes& p() { return window_->planes; }
  // The bit of a plane at a playfield point, read from the block itself.
  bool Bit(int32_t offset, int x, int y) {
    const uint8_t* plane = p().block + offset;
    const int cx = x - p().allocatedLeft, cy = y - p().allocatedTop;
    return (plane[cy * p().bytesPerRow + cx / 8] >> (cx & 7)) & 1;
  }
  int CountSet(int32_t offset) {
    int n = 0;
    for (int i = 0; i < p().planeSize; ++i) n += __builtin_popcount(p().block[offset + i]);
    return n;
  }
  std::unique_ptr<DisplayWindow> window_;
};

TEST_F(PlanesTest, GeometryFromMarginsAndRectangles) {
  struct Case {
    bool inRect;
    int a, b, c, d;
    int left, right, top, bottom, bytesPerRow;
  };
  const Case cases[] = {
      {false, 0, 0, 0, 0, 0, 655, 0, 479, 82},
      {false, 20, 10, 0, 0, -32, 687, -10, 489, 90},
      {false, 16, 0, 0, 0, -16, 671, 0, 479, 86},
      {true, 5, -3, 100, 100, 16, 639, -3, 479, 78},
      {true, -1, 0, 700, 500, -16, 703, 0, 499, 90},
      {true, -16, 0, 0, 0, -32, 639, 0, 479, 84},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << "," << c.b << "," << c.c << "," << c.d);
    const int result = c.inRect ? CreateCollisionPlanesInRect(w(), c.a, c.b, c.c, c.d, 3)
                                : CreateCollisionPlanes(w(), c.a, c.b, 3);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(p().allocatedLeft, c.left);
    EXPECT_EQ(p().allocatedRight, c.right);
    EXPECT_EQ(p().allocatedTop, c.top);
    EXPECT_EQ(p().allocatedBottom, c.bottom);
    EXPECT_EQ(p().bytesPerRow, c.bytesPerRow);
    EXPECT_EQ(p().planeSize, c.bytesPerRow * (c.bottom - c.top + 1));
    EXPECT_EQ(p().activeLeft, c.left);
    EXPECT_EQ(p().activeBottom, c.bottom);
    EXPECT_EQ(p().obstacleOffset, 0);
    EXPECT_EQ(p().platformOffset, p().planeSize);
  }
}

TEST_F(PlanesTest, OptionsMakeSharedSeparateOrNoPlanes) {
  ASSERT_EQ(CreateCollisionPlanes(w(), 0, 0, kPlanesObstacle), 1);
  EXPECT_EQ(p().obstacleOffset, 0);
  EXPECT_EQ(p().platformOffset, 0);
  // One plane serves both: a platform test reads the obstacle plane.
  TestMask dot(1, 1);
  dot.Set(0, 0);
  PutMaskInCollisionPlanes(w(), dot.header(), 10, 10, 1, 1);
  EXPECT_EQ(TestCollisionPlanePoint(w(), 10, 10, kPlaneTestPlatform), 1);

  ASSERT_EQ(CreateCollisionPlanes(w(), 0, 0, kPlanesPlatform), 1);
  EXPECT_EQ(p().obstacleOffset, -1);
  EXPECT_EQ(p().platformOffset, 0);
  FillCollisionPlanes(w(), 3);
  EXPECT_EQ(TestCollisionPlanePoint(w(), 1, 1, 0), 0);
  EXPECT_EQ(TestCollisionPlanePoint(w(), 1, 1, kPlaneTestPlatform), 1);

  ASSERT_EQ(CreateCollisionPlanes(w(), 0, 0, 0), 1);
  EXPECT_EQ(p().block, nullptr);
  EXPECT_EQ(FillCollisionPlanesRect(w(), 0, 0, 10, 10, 3), 0);
  EXPECT_EQ(TestCollisionPlanePoint(w(), 1, 1, 0), 0);

  FreeCollisionPlanes(w());
  EXPECT_EQ(p().obstacleOffset, -1);
  EXPECT_EQ(p().platformOffset, -1);
  // No window, or an area no plane can hold.
  EXPECT_EQ(CreateCollisionPlanes(nullptr, 0, 0, 3), 0);
  window_->playfieldWidth = -100;
  EXPECT_EQ(CreateCollisionPlanes(w(), 0, 0, 3), 0);
  EXPECT_EQ(p().block, nullptr);
}

TEST_F(PlanesTest, FillsOfWholePlanesAndRectangles) {
  ASSERT_EQ(CreateCollisionPlanes(w(), 0, 0, 3), 1);
  FillCollisionPlanes(w(), 3);
  EXPECT_EQ(CountSet(p().obstacleOffset), p().planeSize * 8);
  EXPECT_EQ(CountSet(p().platformOffset), p().planeSize * 8);
  FillCollisionPlanes(w(), 2);
  EXPECT_EQ(CountSet(p().obstacleOffset), 0);

  // A rectangle with partial words at both ends, moved by the origin.
  SetCollisionPlanesOrigin(w(), 3, 2);
  ASSERT_EQ(FillCollisionPlanesRect(w(), 10, 20, 40, 22, 1), 1);
  EXPECT_EQ(CountSet(p().obstacleOffset), 31 * 3);
  EXPECT_TRUE(Bit(p().obstacleOffset, 13, 22));
  EXPECT_TRUE(Bit(p().obstacleOffset, 43, 24));
  EXPECT_FALSE(Bit(p().obstacleOffset, 12, 22));
  EXPECT_FALSE(Bit(p().obstacleOffset, 44, 22));
  // The platform plane is cleared in the same rectangle.
  EXPECT_FALSE(Bit(p().platformOffset, 20, 22));
  EXPECT_TRUE(Bit(p().platformOffset, 20, 30));
  // Nothing left after clipping.
  EXPECT_EQ(FillCollisionPlanesRect(w(), 700, 0, 800, 10, 1), 0);
  EXPECT_EQ(FillCollisionPlanesRect(w(), 10, 10, 5, 20, 1), 0);
}

// Fills of every start and end across three bytes, set on a clear plane and
// cleared on a full one, change exactly their own pixels of their rows.
TEST_F(PlanesTest, FillsChangeExactlyTheirPixels) {
  ASSERT_EQ(CreateCollisionPlanes(w(), 0, 0, 3), 1);
  for (int value : {1, 0}) {
    for (int left = 0; left < 24; ++left) {
      for (int right = left; right < 40; ++right) {
        SCOPED_TRACE(testing::Message() << value << ": " << left << ".." << right);
        FillCollisionPlanes(w(), value ? 0 : 3);
        ASSERT_EQ(FillCollisionPlanesRect(w(), left, 5, right, 6, value), 1);
        for (int y = 4; y <= 7; ++y)
          for (int x = 0; x < 48; ++x) {
            const bool inside = y >= 5 && y <= 6 && x >= left && x <= right;
            ASSERT_EQ(inside == (value == 1), Bit(p().obstacleOffset, x, y)) << x << "," << y;
          }
      }
    }
  }
}

TEST_F(PlanesTest, SharedPlaneTakesThePlatformFillLast) {
  ASSERT_EQ(CreateCollisionPlanes(w(), 0, 0, kPlanesObstacle), 1);
  FillCollisionPlanes(w(), 1);
  EXPECT_EQ(CountSet(0), 0);
  FillCollisionPlanes(w(), 3);
  EXPECT_EQ(CountSet(0), p().planeSize * 8);
  FillCollisionPlanesRect(w(), 0, 0, 15, 0, 1);
  EXPECT_EQ(TestCollisionPlanePoint(w(), 5, 0, 0), 0);
}

TEST_F(PlanesTest, ClipIsKeptInsideTheAllocation) {
  ASSERT_EQ(CreateCollisionPlanes(w(), 0, 0, 3), 1);
  const RECT huge = {-100000, -100000, 100000, 100000};
  SetCollisionPlanesClip(w(), &huge);
  EXPECT_EQ(p().activeLeft, p().allocatedLeft);
  EXPECT_EQ(p().activeTop, p().allocatedTop);
  EXPECT_EQ(p().activeRight, p().allocatedRight);
  EXPECT_EQ(p().activeBottom, p().allocatedBottom);
  // Writes through that clip stay in the block: the spare bytes after the
  // planes stay 0.
  ASSERT_EQ(FillCollisionPlanesRect(w(), -5000, -5000, 5000, 5000, 3), 1);
  TestMask mask(64, 64);
  mask.Fill(0, 0, 64, 64);
  PutMaskInCollisionPlanes(w(), mask.header(), 620, 460, 3, 3);
  PutPlatformInPlane(w(), mask.header(), 620, -3);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p().block[2 * p().planeSize + i], 0) << i;

  // A smaller clip limits writes and point tests; null restores the allocation.
  FillCollisionPlanes(w(), 3);
  const RECT small = {100, 100, 199, 149};
  SetCollisionPlanesClip(w(), &small);
  EXPECT_EQ(TestCollisionPlanePoint(w(), 99, 120, 0), 0);
  EXPECT_EQ(TestCollisionPlanePoint(w(), 100, 120, 0), 1);
  EXPECT_EQ(TestCollisionPlanePoint(w(), 199, 149, 0), 1);
  EXPECT_EQ(TestCollisionPlanePoint(w(), 200, 120, 0), 0);
  // Rectangle tests read the whole allocated plane.
  EXPECT_EQ(TestCollisionPlaneRect(w(), 10, 10, 2, 2, 0), 1);
  FillCollisionPlanesRect(w(), 0, 0, 639, 479, 0);
  EXPECT_TRUE(Bit(p().obstacleOffset, 99, 120));
  EXPECT_FALSE(Bit(p().obstacleOffset, 100, 120));
  SetCollisionPlanesClip(w(), nullptr);
  EXPECT_EQ(p().activeRight, 655);
  EXPECT_EQ(TestCollisionPlanePoint(w(), 99, 120, 0), 1);
}

TEST_F(PlanesTest, MasksAreOredInAndRemoved) {
  ASSERT_EQ(CreateCollisionPlanes(w(), 16, 0, 3), 1);
  std::mt19937 rng(7);
  TestMask mask(37, 11);
  mask.Randomise(rng, 500);
  struct Case {
    int x, y, planes, value;
  };
  // Placements on and off 16-pixel boundaries, partly outside the planes.
  const Case cases[] = {{13, 5, 1, 1}, {-20, 0, 3, 3}, {640, 470, 2, 2}, {32, 40, 3, 1}, {100, -5, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " planes " << c.planes << " value " << c.value);
    for (int start : {0, 3}) {
      FillCollisionPlanes(w(), start);
      PutMaskInCollisionPlanes(w(), mask.header(), c.x, c.y, c.planes, c.value);
      for (int which = 0; which < 2; ++which) {
        const int32_t offset = which ? p().platformOffset : p().obstacleOffset;
        const bool selected = (c.planes >> which) & 1;
        const bool setting = which ? (c.value >> 1) != 0 : (c.value & 1) != 0;
        int wrong = 0;
        for (int y = p().allocatedTop; y <= p().allocatedBottom; ++y)
          for (int x = p().allocatedLeft; x <= p().allocatedRight; ++x) {
            const int mx = x - c.x, my = y - c.y;
            const bool inMask = selected && mx >= 0 && my >= 0 && mx < mask.width() && my < mask.height() &&
                                mask.Get(mx, my);
            const bool expected = inMask ? setting : start != 0;
            wrong += Bit(offset, x, y) != expected;
          }
        EXPECT_EQ(wrong, 0) << "plane " << which << " start " << start;
      }
    }
  }
}

TEST_F(PlanesTest, SharedPlaneAppliesTheSecondOperationLast) {
  ASSERT_EQ(CreateCollisionPlanes(w(), 0, 0, kPlanesObstacle), 1);
  TestMask mask(8, 8);
  mask.Fill(0, 0, 8, 8);
  PutMaskInCollisionPlanes(w(), mask.header(), 0, 0, 3, 1);  // OR, then removed again
  EXPECT_EQ(TestCollisionPlanePoint(w(), 3, 3, 0), 0);
  PutMaskInCollisionPlanes(w(), mask.header(), 0, 0, 3, 2);
  EXPECT_EQ(TestCollisionPlanePoint(w(), 3, 3, 0), 1);
}

TEST_F(PlanesTest, PlatformBandIsSixRowsFromEachColumnsTop) {
  ASSERT_EQ(CreateCollisionPlanes(w(), 0, 0, 3), 1);
  // A solid 10-pixel block: rows 0-5 of each column, nothing below cleared.
  TestMask block(20, 10);
  block.Fill(0, 0, 20, 10);
  FillCollisionPlanesRect(w(), 0, 108, 639, 108, 2);
  PutPlatformInPlane(w(), block.header(), 100, 100);
  for (int y = 98; y < 112; ++y) {
    const bool expected = (y >= 100 && y <= 105) || y == 108;
    EXPECT_EQ(TestCollisionPlanePoint(w(), 110, y, kPlaneTestPlatform), expected) << y;
  }
  EXPECT_EQ(TestCollisionPlanePoint(w(), 99, 100, kPlaneTestPlatform), 0);
  EXPECT_EQ(TestCollisionPlanePoint(w(), 120, 100, kPlaneTestPlatform), 0);
  EXPECT_EQ(TestCollisionPlanePoint(w(), 110, 100, 0), 0);

  // A column starting at row 8 writes rows 8-13, clearing its holes.
  FillCollisionPlanes(w(), 2);
  TestMask column(4, 20);
  column.Fill(1, 8, 1, 12);
  column.Set(1, 10, false);
  PutPlatformInPlane(w(), column.header(), 200, 200);
  for (int y = 200; y < 220; ++y) {
    const bool expected = y != 210;
    EXPECT_EQ(TestCollisionPlanePoint(w(), 201, y, kPlaneTestPlatform), expected) << y;
  }

  // Rows above the active top count toward the six.
  FillCollisionPlanes(w(), 0);
  const RECT clip = {0, 203, 655, 479};
  SetCollisionPlanesClip(w(), &clip);
  PutPlatformInPlane(w(), block.header(), 300, 200);
  for (int y = 200; y < 210; ++y)
    EXPECT_EQ(TestCollisionPlanePoint(w(), 305, y, kPlaneTestPlatform), y >= 203 && y <= 205) << y;
}

// With two planes each moves once; one plane shared by obstacles and
// platforms moves once too.
TEST_F(PlanesTest, ScrollMovesWholeBytesAndRows) {
  for (int options : {3, 1}) {
    SCOPED_TRACE(options);
    ASSERT_EQ(CreateCollisionPlanes(w(), 0, 0, options), 1);
    RECT columns, rows;
    // Less than a byte: only the origin changes.
    EXPECT_EQ(ScrollCollisionPlanes(w(), -3, 0, &columns, &rows), 0);
    EXPECT_EQ(p().originX, 3);
    // No RECTs: the origin is stored as given.
    EXPECT_EQ(ScrollCollisionPlanes(w(), 5, 7, nullptr, nullptr), 0);
    EXPECT_EQ(p().originX, 5);
    EXPECT_EQ(p().originY, 7);
    SetCollisionPlanesOrigin(w(), 0, 0);

    FillCollisionPlanesRect(w(), 64, 100, 64, 100, 3);
    EXPECT_EQ(ScrollCollisionPlanes(w(), 19, 4, &columns, &rows), 1);
    // origin - dx = -19: e = -3, remainder 5: the bits move 3 bytes right.
    EXPECT_EQ(p().originX, 5);
    SetCollisionPlanesOrigin(w(), 0, 0);
    EXPECT_EQ(TestCollisionPlanePoint(w(), 88, 104, 0), 1);
    EXPECT_EQ(TestCollisionPlanePoint(w(), 88, 104, kPlaneTestPlatform), 1);
    EXPECT_EQ(CountSet(p().obstacleOffset), 1);
    EXPECT_EQ(CountSet(p().platformOffset), 1);
    EXPECT_EQ(columns.left, 0);
    EXPECT_EQ(columns.right, 0 + 8 * 4 + 15);
    EXPECT_EQ(rows.top, 0);
    EXPECT_EQ(rows.bottom, 3);

    // Up and to the left.
    EXPECT_EQ(ScrollCollisionPlanes(w(), -16, -2, &columns, &rows), 1);
    EXPECT_EQ(p().originX, 0);
    EXPECT_EQ(TestCollisionPlanePoint(w(), 72, 102, 0), 1);
    EXPECT_EQ(TestCollisionPlanePoint(w(), 72, 102, kPlaneTestPlatform), 1);
    EXPECT_EQ(columns.left, 655 - 16 - 7);
    EXPECT_EQ(columns.right, 655);
    EXPECT_EQ(rows.top, 477);
    EXPECT_EQ(rows.bottom, 479);
    FreeCollisionPlanes(w());
  }
}

TEST_F(PlanesTest, ScrollLargerThanThePlanesMovesNothing) {
  ASSERT_EQ(CreateCollisionPlanes(w(), 0, 0, 3), 1);
  FillCollisionPlanesRect(w(), 64, 100, 64, 100, 3);
  RECT columns, rows;
  const struct {
    int dx, dy;
  } cases[] = {{-1000000, 0}, {1000000, 0}, {0, 100000}, {0, -100000}, {-656, 0}, {0, 480}, {INT_MIN, INT_MIN}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    SetCollisionPlanesOrigin(w(), 0, 0);
    EXPECT_EQ(ScrollCollisionPlanes(w(), c.dx, c.dy, &columns, &rows), 1);
    EXPECT_EQ(CountSet(p().obstacleOffset), 1);
    for (const RECT& r : {columns, rows}) {
      EXPECT_GE(r.left, p().allocatedLeft);
      EXPECT_LE(r.right, p().allocatedRight);
      EXPECT_GE(r.top, p().allocatedTop);
      EXPECT_LE(r.bottom, p().allocatedBottom);
    }
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p().block[2 * p().planeSize + i], 0);
}

TEST_F(PlanesTest, PointAndRectangleTests) {
  ASSERT_EQ(CreateCollisionPlanes(w(), 16, 8, 3), 1);
  FillCollisionPlanesRect(w(), 100, 50, 100, 50, 1);
  EXPECT_EQ(TestCollisionPlanePoint(w(), 100, 50, 0), 1);
  EXPECT_EQ(TestCollisionPlanePoint(w(), 100, 50, kPlaneTestPlatform), 0);
  EXPECT_EQ(TestCollisionPlanePoint(w(), -17, 0, 0), 0);
  const struct {
    int x, y, w, h, hit;
  } cases[] = {{90, 40, 11, 11, 1}, {90, 40, 10, 11, 0}, {101, 50, 5, 5, 0}, {100, 50, 1, 1, 1},
               {-1000, -1000, 5000, 5000, 1}, {100, 50, 0, 5, 0}, {INT_MAX - 2, 50, 10, 10, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(TestCollisionPlaneRect(w(), c.x, c.y, c.w, c.h, 0), c.hit) << c.x << "," << c.y << " " << c.w;
  // The origin moves every coordinate.
  SetCollisionPlanesOrigin(w(), 10, 0);
  EXPECT_EQ(TestCollisionPlanePoint(w(), 90, 50, 0), 1);
  EXPECT_EQ(TestCollisionPlaneRect(w(), 90, 50, 1, 1, 0), 1);
}

// Sprite tests against the planes: an owner-drawn sprite gives its mask.
const CollisionMask* g_routineMask = nullptr;
intptr_t MaskRoutine(SpriteRec*, int message, intptr_t) {
  return message == kSpriteMessageMask ? reinterpret_cast<intptr_t>(g_routineMask) : 0;
}

TEST_F(PlanesTest, SpriteMasksAgainstThePlane) {
  ASSERT_EQ(CreateCollisionPlanes(w(), 16, 16, 3), 1);
  // One solid pixel of the plane at (200, 100).
  FillCollisionPlanesRect(w(), 200, 100, 200, 100, 1);
  // A 10x10 mask, solid only in its bottom-right pixel, hot spot (5, 5).
  TestMask mask(10, 10, 5, 5);
  mask.Set(9, 9);
  g_routineMask = mask.header();
  SpriteRec sprite = velmtest::MakeSprite(SPR_OWNER_DRAW | SPR_COLLIDE, 1, 0, 0, 5, 5, 10, 10);
  sprite.drawnImage = reinterpret_cast<uintptr_t>(&MaskRoutine);

  // The box: the drawn rectangle moved to (x, y) covers the pixel.
  EXPECT_EQ(TestCollisionPlaneMask(w(), &sprite, 0, 200, 100, 0, 1, 1, 0, 0), 1);
  EXPECT_EQ(TestCollisionPlaneMask(w(), &sprite, 0, 191, 100, 0, 1, 1, 0, 0), 0);
  // A band of 2 rows keeps only the box's bottom rows.
  EXPECT_EQ(TestCollisionPlaneMask(w(), &sprite, 0, 200, 100, 0, 1, 1, 2, 0), 0);
  EXPECT_EQ(TestCollisionPlaneMask(w(), &sprite, 0, 200, 97, 0, 1, 1, 2, 0), 1);

  // Fine: only the mask's solid pixel counts.
  SetFineCollision(w(), 1);
  EXPECT_EQ(TestCollisionPlaneMask(w(), &sprite, 0, 200, 100, 0, 1, 1, 0, 0), 0);
  EXPECT_EQ(TestCollisionPlaneMask(w(), &sprite, 0, 196, 96, 0, 1, 1, 0, 0), 1);
  EXPECT_EQ(TestCollisionPlaneMask(w(), &sprite, 0, 196, 96, 0, 1, 1, 1, 0), 1);
  EXPECT_EQ(TestCollisionPlaneMask(w(), &sprite, 0, 196, 96, 0, 1, 1, 0, kPlaneTestPlatform), 0);
  // Scaled by 2: pixel (9, 9) covers (18..19, 18..19) from the scaled hot spot (10, 10).
  EXPECT_EQ(TestCollisionPlaneMask(w(), &sprite, 0, 192, 92, 0, 2, 2, 0, 0), 1);
  EXPECT_EQ(TestCollisionPlaneMask(w(), &sprite, 0, 190, 90, 0, 2, 2, 0, 0), 0);
  EXPECT_EQ(TestCollisionPlaneMask(w(), &sprite, 0, 196, 96, 0, 0, 0, 0, 0), 0);
  // Turned by 180 degrees about the hot spot: pixel (9, 9) lies at (-4, -4).
  EXPECT_EQ(TestCollisionPlaneMask(w(), &sprite, 0, 204, 104, 180, 1, 1, 0, 0), 1);
  EXPECT_EQ(TestCollisionPlaneMask(w(), &sprite, 0, 196, 96, 180, 1, 1, 0, 0), 0);
  // Far outside, with coordinates near the ends of the integers.
  EXPECT_EQ(TestCollisionPlaneMask(w(), &sprite, 0, INT_MAX, INT_MIN, 0, 1, 1, 0, 0), 0);
  EXPECT_EQ(TestCollisionPlaneMask(w(), &sprite, 0, INT_MIN, INT_MAX, 0, 3, 3, 0, 0), 0);
  // A box sprite stays with its box.
  sprite.flags |= SPR_BOX_COLLISION;
  EXPECT_EQ(TestCollisionPlaneMask(w(), &sprite, 0, 200, 100, 0, 1, 1, 0, 0), 1);
  // No routine mask: the box.
  sprite.flags &= ~SPR_BOX_COLLISION;
  g_routineMask = nullptr;
  EXPECT_EQ(TestCollisionPlaneMask(w(), &sprite, 0, 200, 100, 0, 1, 1, 0, 0), 1);
  EXPECT_EQ(TestCollisionPlaneMask(w(), nullptr, 0, 200, 100, 0, 1, 1, 0, 0), 0);
}

}  // namespace

namespace {

// Image 5 of the bank: 4 x 3, hot spot (1, 1), solid except its top-left pixel.
TestMask* g_image = nullptr;
bool Image5(MediaContext*, uint32_t image, int, velm::SpriteImage* out) {
  if (image != 5) return false;
  // The collision code reads only the geometry; the surface is a marker.
  *out = velm::SpriteImage{reinterpret_cast<cSurfaceImplementation*>(1), 4, 3, 1, 1};
  return true;
}
CollisionMask* ImageMask5(MediaContext*, uint32_t image, int) {
  return image == 5 ? g_image->header() : nullptr;
}

TEST_F(PlanesTest, ImagesOfTheBank) {
  TestMask image(4, 3, 1, 1);
  image.Fill(0, 0, 4, 3);
  image.Set(0, 0, false);
  g_image = &image;
  const velmtest::ImageLookups lookups(Image5, ImageMask5);
  ASSERT_EQ(CreateCollisionPlanes(w(), 0, 0, 3), 1);
  FillCollisionPlanes(w(), 2);
  // Into both planes with value 1: OR-ed into the obstacle plane, removed
  // from the platform plane; no hot spot is applied.
  PutImageInCollisionPlanes(w(), 5, 20, 30, 1);
  EXPECT_EQ(TestCollisionPlanePoint(w(), 20, 30, 0), 0);
  EXPECT_EQ(TestCollisionPlanePoint(w(), 23, 32, 0), 1);
  EXPECT_EQ(TestCollisionPlanePoint(w(), 20, 30, kPlaneTestPlatform), 1);
  EXPECT_EQ(TestCollisionPlanePoint(w(), 21, 30, kPlaneTestPlatform), 0);
  // An unknown image puts nothing.
  PutImageInCollisionPlanes(w(), 9, 100, 100, 1);
  EXPECT_EQ(TestCollisionPlaneRect(w(), 0, 0, 640, 480, 0), 1);
  EXPECT_EQ(TestCollisionPlaneRect(w(), 90, 90, 50, 50, 0), 0);
  // The platform band of the image: its columns from their first solid pixel.
  FillCollisionPlanes(w(), 0);
  PutImagePlatformInPlane(w(), 5, 50, 50);
  EXPECT_EQ(TestCollisionPlanePoint(w(), 50, 50, kPlaneTestPlatform), 0);
  EXPECT_EQ(TestCollisionPlanePoint(w(), 50, 51, kPlaneTestPlatform), 1);
  EXPECT_EQ(TestCollisionPlanePoint(w(), 51, 50, kPlaneTestPlatform), 1);

  // The box of another image than the sprite's: at (x, y) minus its hot spot.
  SpriteRec sprite = velmtest::MakeSprite(SPR_COLLIDE, 1, 0, 0, 0, 0, 100, 100);
  sprite.drawnImage = 2;
  FillCollisionPlanes(w(), 0);
  FillCollisionPlanesRect(w(), 200, 200, 200, 200, 1);
  EXPECT_EQ(TestCollisionPlaneMask(w(), &sprite, 5, 198, 199, 0, 1, 1, 0, 0), 1);
  EXPECT_EQ(TestCollisionPlaneMask(w(), &sprite, 5, 197, 199, 0, 1, 1, 0, 0), 0);
  EXPECT_EQ(TestCollisionPlaneMask(w(), &sprite, 0, 201, 200, 0, 1, 1, 0, 0), 0);
  EXPECT_EQ(TestCollisionPlaneMask(w(), &sprite, 0, 150, 150, 0, 1, 1, 0, 0), 1);
  // Fine: the image's mask, placed by its hot spot.
  SetFineCollision(w(), 1);
  EXPECT_EQ(TestCollisionPlaneMask(w(), &sprite, 5, 198, 199, 0, 1, 1, 0, 0), 1);
  EXPECT_EQ(TestCollisionPlaneMask(w(), &sprite, 5, 201, 201, 0, 1, 1, 0, 0), 0);
}

}  // namespace
