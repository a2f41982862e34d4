// Searches over a window's sprites: the layer walk and its start, the collide
// and deleting flags, the fine-collision word, background and platform
// sprites, turned sprites, the given-sprite test, the colliding-sprite lists
// and their bounds.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sprite/collision_search.h"
#include "sprite/sprite_images.h"
#include "sprite/test_masks.h"
#include "velm/collision.h"
#include "velm/surface.h"
#include "window/display_window.h"
#include "window/sprite_pool.h"

namespace {

using velmtest::TestMask;

// What an owner-drawn test sprite answers for message 4: its mask, or its
// platform mask when the options ask for one.
struct SpriteMasks {
  const CollisionMask* mask = nullptr;
  const CollisionMask* platform = nullptr;
  int lastOptions = -1;
};

intptr_t MaskRoutine(SpriteRec* sprite, int message, intptr_t options) {
  if (message != kSpriteMessageMask) return 0;
  auto* masks = reinterpret_cast<SpriteMasks*>(sprite->effectParam);
  masks->lastOptions = int(options);
  return reinterpret_cast<intptr_t>((options & 1) ? masks->platform : masks->mask);
}

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.reset(new DisplayWindow{});
    window_->playfieldWidth = 640;
    window_->playfieldHeight = 480;
    window_->sprites = velm::MakeSpritePool(32);
    ASSERT_NE(window_->sprites, nullptr);
    masks_.reserve(32);
  }
  void TearDown() override { velm::FreeSpritePool(&window_->sprites); }
  DisplayWindow* w() { return window_.get(); }
  // A sprite appended to the drawing list (tests add them in list order),
  // drawn at (x, y) with its hot spot and size; owner-drawn so that its
  // routine gives `mask` (and `platform`).
  SpriteRec* Add(int layerKey, uint32_t flags, int x, int y, int hotX, int hotY, int width, int height,
                 const CollisionMask* mask = nullptr, const CollisionMask* platform = nullptr) {
    SpriteRec* s = velm::AllocPoolSprite(w()->sprites);
    const SpriteRec made = velmtest::MakeSprite(flags | SPR_OWNER_DRAW, layerKey, x, y, hotX, hotY, width, height);
    s->flags = made.flags;
    s->layerKey = made.layerKey;
    s->drawn = s->fresh = made.drawn;
    masks_.push_back(SpriteMasks{mask, platform});
    s->drawnImage = reinterpret_cast<uintptr_t>(&MaskRoutine);
    s->effectParam = reinterpret_cast<uintptr_t>(&masks_.back());
    s->userValue = 1000 + masks_.size();
    return s;
  }
  static void Turn(SpriteRec* s, float angle, float scale = 1.0f) {
    SpriteState& d = s->drawn;
    d.angle = angle;
    d.scaleX = d.scaleY = scale;
    RECT r = {0, 0, LONG(d.width * scale), LONG(d.height * scale)};
    POINT hot = {LONG(d.hotX * scale), LONG(d.hotY * scale)};
    GetRotatedBounds(&r, &hot, nullptr, angle);
    d.left = d.x - hot.x, d.top = d.y - hot.y, d.right = d.left + r.right, d.bottom = d.top + r.bottom;
  }
  SpriteRec* At(int x, int y, int layer, int flags, SpriteRec* start = nullptr) {
    return reinterpret_cast<SpriteRec*>(FindSpriteAtPoint(w(), start, layer, x, y, flags));
  }
  std::unique_ptr<DisplayWindow> window_;
  std::vector<SpriteMasks> masks_;
};

TEST_F(SearchTest, PointSearchWalksTheWantedLayer) {
  // Layer 0 front, layer 1 back, two of layer 1 front, layer 2 front.
  SpriteRec* s0 = Add(1, SPR_COLLIDE, 10, 10, 0, 0, 10, 10);
  SpriteRec* b1 = Add(2, SPR_COLLIDE, 10, 10, 0, 0, 10, 10);
  SpriteRec* f1 = Add(3, SPR_COLLIDE, 10, 10, 0, 0, 10, 10);
  SpriteRec* g1 = Add(3, SPR_COLLIDE, 10, 10, 0, 0, 10, 10);
  SpriteRec* f2 = Add(5, SPR_COLLIDE, 10, 10, 0, 0, 10, 10);
  EXPECT_EQ(At(15, 15, 1, 0), f1);
  EXPECT_EQ(At(15, 15, 1, 0, f1), g1);
  EXPECT_EQ(At(15, 15, 1, 0, g1), nullptr);
  EXPECT_EQ(At(15, 15, -1, 0), s0);
  EXPECT_EQ(At(15, 15, -1, 0, g1), f2);
  EXPECT_EQ(At(15, 15, 1, kCollideBackground), b1);
  EXPECT_EQ(At(15, 15, -1, kCollideBackground), b1);
  EXPECT_EQ(At(15, 15, 3, 0), nullptr);
  // The bounding rectangle: left and top inside, right and bottom outside.
  EXPECT_EQ(At(10, 10, 0, 0), s0);
  EXPECT_EQ(At(20, 15, 0, 0), nullptr);
  EXPECT_EQ(At(15, 20, 0, 0), nullptr);
  // Without the collide flag only flag 0x4 finds a sprite; a deleted one never.
  s0->flags &= ~SPR_COLLIDE;
  EXPECT_EQ(At(15, 15, 0, 0), nullptr);
  EXPECT_EQ(At(15, 15, 0, kCollideAnySprite), s0);
  s0->flags |= SPR_DELETING;
  EXPECT_EQ(At(15, 15, 0, kCollideAnySprite), nullptr);
  EXPECT_EQ(FindSpriteAtPoint(nullptr, nullptr, -1, 15, 15, 0), 0);
}

TEST_F(SearchTest, FineCollisionDecidesWhetherMasksCount) {
  // A 10 x 10 sprite with hot spot (5, 5) at (100, 100), solid only at (9, 9).
  TestMask mask(10, 10, 5, 5);
  mask.Set(9, 9);
  SpriteRec* s = Add(1, SPR_COLLIDE, 100, 100, 5, 5, 10, 10, mask.header());
  EXPECT_EQ(At(95, 95, 0, 0), s);  // boxes only
  SetFineCollision(w(), 1);
  EXPECT_EQ(At(95, 95, 0, 0), nullptr);
  EXPECT_EQ(At(104, 104, 0, 0), s);
  // Background sprites are tested without the mask's hot spot.
  s->layerKey = 0;
  EXPECT_EQ(At(104, 104, 0, kCollideBackground), nullptr);
  EXPECT_EQ(At(99, 99, 0, kCollideBackground), nullptr);
  s->drawn.right = 110, s->drawn.bottom = 110;
  EXPECT_EQ(At(109, 109, 0, kCollideBackground), s);
  // A box sprite never gives its mask.
  s->layerKey = 1;
  s->flags |= SPR_BOX_COLLISION;
  EXPECT_EQ(At(95, 95, 0, 0), s);
}

TEST_F(SearchTest, QuarterTurnedSpriteHitsOnlyWhereItsMaskIsSolid) {
  // 20 x 10, hot spot (0, 0), solid in its left half. Turned by 90 degrees it
  // covers x 100..109, y 80..99; the solid half is the lower one.
  TestMask mask(20, 10);
  mask.Fill(0, 0, 10, 10);
  SpriteRec* s = Add(1, SPR_COLLIDE, 100, 100, 0, 0, 20, 10, mask.header());
  Turn(s, 90.0f);
  ASSERT_EQ(s->drawn.top, 80);
  ASSERT_EQ(s->drawn.right, 110);
  SetFineCollision(w(), 1);
  EXPECT_EQ(At(108, 98, 0, 0), s);
  EXPECT_EQ(At(108, 81, 0, 0), nullptr);
  EXPECT_EQ(At(101, 91, 0, 0), s);
  // Without a mask the turned rectangle decides.
  masks_[0].mask = nullptr;
  EXPECT_EQ(At(108, 81, 0, 0), s);
}

TEST_F(SearchTest, GivenSpriteIgnoresItsBoundingRectangle) {
  SpriteRec* s = Add(1, 0, 100, 100, 0, 0, 10, 10);
  EXPECT_EQ(FindSpriteAtPoint(w(), s, -1, 500, 500, kCollideOneSprite), 1);
  TestMask mask(10, 10);
  mask.Set(2, 3);
  masks_[0].mask = mask.header();
  // The mask is asked whatever the fine-collision word.
  EXPECT_EQ(FindSpriteAtPoint(w(), s, -1, 102, 103, kCollideOneSprite), 1);
  EXPECT_EQ(FindSpriteAtPoint(w(), s, -1, 103, 103, kCollideOneSprite), 0);
  s->flags |= SPR_DELETING;
  EXPECT_EQ(FindSpriteAtPoint(w(), s, -1, 102, 103, kCollideOneSprite), 0);
}

TEST_F(SearchTest, RectangleSearch) {
  TestMask mask(10, 10);
  mask.Set(9, 0);
  SpriteRec* s = Add(1, SPR_COLLIDE, 100, 100, 0, 0, 10, 10, mask.header());
  const struct {
    int x, y, w, h;
    bool fine, hit;
  } cases[] = {
      {110, 100, 5, 5, false, true},  // starts where the sprite ends
      {111, 100, 5, 5, false, false}, {90, 110, 5, 5, false, false}, {90, 105, 5, 5, false, false},
      {90, 90, 15, 15, false, true},  {90, 90, 15, 15, true, false}, {109, 95, 2, 6, true, true},
  };
  for (const auto& c : cases) {
    SetFineCollision(w(), c.fine);
    EXPECT_EQ(FindSpriteInRect(w(), nullptr, 0, c.x, c.y, c.w, c.h, 0) == s, c.hit)
        << c.x << "," << c.y << " " << c.w << "x" << c.h << " fine " << c.fine;
  }
  // Turned without a mask: the turned rectangle against the rectangle.
  masks_[0].mask = nullptr;
  Turn(s, 45.0f);
  SetFineCollision(w(), 0);
  EXPECT_EQ(FindSpriteInRect(w(), nullptr, 0, s->drawn.left, s->drawn.top, 2, 2, 0), nullptr);
  EXPECT_EQ(FindSpriteInRect(w(), nullptr, 0, 100, 100, 2, 2, 0), s);
}

TEST_F(SearchTest, CollidingSpritesByBoxesAndMasks) {
  TestMask solid(10, 10), corner(10, 10);
  solid.Fill(0, 0, 10, 10);
  corner.Set(9, 9);
  SpriteRec* tested = Add(3, SPR_COLLIDE, 0, 0, 0, 0, 10, 10, solid.header());
  SpriteRec* a = Add(3, SPR_COLLIDE, 100, 100, 0, 0, 10, 10, corner.header());
  SpriteRec* other = Add(5, SPR_COLLIDE, 100, 100, 0, 0, 10, 10, solid.header());
  (void)other;
  // The fine-collision word is 0: the tested sprite is a box, the candidate
  // still has its mask (solid only at 109, 109).
  EXPECT_EQ(FindCollidingSprite(w(), tested, 0, 95, 95, 0, 1, 1, 0, 0), nullptr);
  EXPECT_EQ(FindCollidingSprite(w(), tested, 0, 100, 100, 0, 1, 1, 0, 0), a);
  EXPECT_EQ(masks_[1].lastOptions, 0x1000);
  // Only the same layer; touching boxes do not collide.
  EXPECT_EQ(FindCollidingSprite(w(), tested, 0, 110, 100, 0, 1, 1, 0, 0), nullptr);
  // Scale 0 finds nothing.
  EXPECT_EQ(FindCollidingSprite(w(), tested, 0, 100, 100, 0, 0, 1, 0, 0), nullptr);
  EXPECT_EQ(GetCollidingSprites(w(), tested, nullptr, 0, 100, 100, 0, 0, 1, 0), 0);
  // Both masks: the tested sprite's one solid pixel at (9, 9) must meet a's.
  masks_[0].mask = corner.header();
  SetFineCollision(w(), 1);
  EXPECT_EQ(FindCollidingSprite(w(), tested, 0, 100, 100, 0, 1, 1, 0, 0), a);
  EXPECT_EQ(FindCollidingSprite(w(), tested, 0, 101, 100, 0, 1, 1, 0, 0), nullptr);
  // Turned by 180 degrees about its hot spot (0, 0): its pixel (9, 9) lies at
  // (x - 9, y - 9).
  EXPECT_EQ(FindCollidingSprite(w(), tested, 0, 118, 118, 180, 1, 1, 0, 0), a);
  EXPECT_EQ(FindCollidingSprite(w(), tested, 0, 117, 118, 180, 1, 1, 0, 0), nullptr);
  // Scaled by 2: pixel (9, 9) covers (18..19, 18..19).
  EXPECT_EQ(FindCollidingSprite(w(), tested, 0, 90, 90, 0, 2, 2, 0, 0), a);
  EXPECT_EQ(FindCollidingSprite(w(), tested, 0, 92, 92, 0, 2, 2, 0, 0), nullptr);
  // A turned candidate: a turned by 180 about (0, 0) has its pixel at (91, 91).
  Turn(a, 180.0f);
  EXPECT_EQ(FindCollidingSprite(w(), tested, 0, 82, 82, 0, 1, 1, 0, 0), a);
  EXPECT_EQ(FindCollidingSprite(w(), tested, 0, 83, 82, 0, 1, 1, 0, 0), nullptr);
  // A tested sprite without the collide flag finds nothing among front sprites.
  tested->flags &= ~SPR_COLLIDE;
  EXPECT_EQ(FindCollidingSprite(w(), tested, 0, 82, 82, 0, 1, 1, 0, 0), nullptr);
}

// A SPR_NO_HOTSPOT sprite places its mask by hot spot 0 whatever the mask's
// own says, against a candidate with a mask and one without alike.
TEST_F(SearchTest, NoHotSpotSpriteUsesHotSpotZeroAgainstEveryCandidate) {
  TestMask tip(10, 10, 5, 5), solid(10, 10);
  tip.Set(0, 0);
  solid.Fill(0, 0, 10, 10);
  SpriteRec* tested = Add(3, SPR_COLLIDE | SPR_NO_HOTSPOT, 0, 0, 0, 0, 10, 10, tip.header());
  SpriteRec* masked = Add(3, SPR_COLLIDE, 100, 100, 0, 0, 10, 10, solid.header());
  SpriteRec* box = Add(5, SPR_COLLIDE, 100, 100, 0, 0, 10, 10);
  SetFineCollision(w(), 1);
  for (SpriteRec* candidate : {masked, box}) {
    SCOPED_TRACE(candidate == box ? "candidate without a mask" : "candidate with a mask");
    tested->layerKey = candidate->layerKey;
    // The tip at (100, 100) meets the candidate; 5 pixels up and left of it,
    // where the mask's own hot spot would put it, it does not.
    EXPECT_EQ(FindCollidingSprite(w(), tested, 0, 100, 100, 0, 1, 1, 0, 0), candidate);
    EXPECT_EQ(FindCollidingSprite(w(), tested, 0, 99, 100, 0, 1, 1, 0, 0), nullptr);
    EXPECT_EQ(GetCollidingSprites(w(), tested, nullptr, 0, 100, 100, 0, 1, 1, 0), 1);
  }
}

TEST_F(SearchTest, BandKeepsTheBottomRows) {
  TestMask solid(10, 10), top(10, 10);
  solid.Fill(0, 0, 10, 10);
  top.Fill(0, 0, 10, 1);
  SpriteRec* tested = Add(1, SPR_COLLIDE, 0, 0, 0, 0, 10, 10, solid.header());
  SpriteRec* a = Add(1, SPR_COLLIDE, 100, 100, 0, 0, 10, 10, top.header());
  SetFineCollision(w(), 1);
  // Tested at (100, 100): its top row meets a's top row; a band of b rows
  // keeps rows 110 - b..109.
  EXPECT_EQ(FindCollidingSprite(w(), tested, 0, 100, 100, 0, 1, 1, 0, 0), a);
  EXPECT_EQ(FindCollidingSprite(w(), tested, 0, 100, 100, 0, 1, 1, 10, 0), a);
  EXPECT_EQ(FindCollidingSprite(w(), tested, 0, 100, 100, 0, 1, 1, 9, 0), nullptr);
  EXPECT_EQ(FindCollidingSprite(w(), tested, 0, 100, 100, 0, 1, 1, 0, kCollideBand), nullptr);
  EXPECT_EQ(FindCollidingSprite(w(), tested, 0, 100, 95, 0, 1, 1, 0, kCollideBand), a);
  EXPECT_EQ(GetCollidingSprites(w(), tested, nullptr, 0, 100, 100, 0, 1, 1, kCollideBand), 0);
  EXPECT_EQ(GetCollidingSprites(w(), tested, nullptr, 0, 100, 95, 0, 1, 1, kCollideBand), 1);
}

TEST_F(SearchTest, PlatformsAmongBackgroundSprites) {
  TestMask solid(10, 10), platform(10, 10);
  solid.Fill(0, 0, 10, 10);
  platform.Fill(0, 0, 10, 1);
  SpriteRec* p = Add(2, SPR_COLLIDE | SPR_PLATFORM, 100, 100, 0, 0, 10, 10, solid.header(), platform.header());
  SpriteRec* tested = Add(3, SPR_COLLIDE, 0, 0, 0, 0, 10, 10, solid.header());
  SetFineCollision(w(), 1);
  // Background flag: the tested sprite's key loses bit 0 and meets p, whose
  // platform mask is solid only in its top row.
  EXPECT_EQ(FindCollidingSprite(w(), tested, 0, 100, 91, 0, 1, 1, 0, kCollideBackground), p);
  EXPECT_EQ(masks_[0].lastOptions, 0x1001);
  EXPECT_EQ(FindCollidingSprite(w(), tested, 0, 100, 101, 0, 1, 1, 0, kCollideBackground), nullptr);
  // An obstacle test skips platforms; front searches never see them.
  EXPECT_EQ(FindCollidingSprite(w(), tested, 0, 100, 91, 0, 1, 1, 0, kCollideBackground | kCollideObstacle),
            nullptr);
  EXPECT_EQ(FindCollidingSprite(w(), tested, 0, 100, 91, 0, 1, 1, 0, 0), nullptr);
}

TEST_F(SearchTest, CollidingSpriteListsStayInsideTheirArrays) {
  SpriteRec* tested = Add(1, SPR_COLLIDE, 0, 0, 0, 0, 10, 10);
  SpriteRec* hits[3];
  for (int i = 0; i < 3; ++i) hits[i] = Add(1, SPR_COLLIDE, 100 + i, 100, 0, 0, 10, 10);
  Add(1, 0, 100, 100, 0, 0, 10, 10);  // no collide flag
  Add(1, SPR_COLLIDE | SPR_DELETING, 100, 100, 0, 0, 10, 10);
  // A null array still gives the count.
  EXPECT_EQ(GetCollidingSprites(w(), tested, nullptr, 0, 100, 100, 0, 1, 1, 0), 3);
  CollidingSprite out[6];
  const CollidingSprite guard = {reinterpret_cast<SpriteRec*>(1), 77};
  std::fill(std::begin(out), std::end(out), guard);
  EXPECT_EQ(GetCollidingSprites(w(), tested, out, 0, 100, 100, 0, 1, 1, 0), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i].sprite, hits[i]);
    EXPECT_EQ(out[i].userValue, hits[i]->userValue);
  }
  EXPECT_EQ(out[3].sprite, nullptr);
  EXPECT_EQ(out[4].sprite, guard.sprite);
  // With a capacity of 2: one hit and the end, the count of all of them.
  std::fill(std::begin(out), std::end(out), guard);
  EXPECT_EQ(velm::CollectCollidingSprites(w(), tested, out, 2, 0, 100, 100, 0, 1, 1, 0), 3);
  EXPECT_EQ(out[0].sprite, hits[0]);
  EXPECT_EQ(out[1].sprite, nullptr);
  EXPECT_EQ(out[2].sprite, guard.sprite);
  // Candidates given in the array are overwritten in place by the hits.
  CollidingSprite given[5] = {{hits[2], 0}, {tested, 0}, {hits[0], 0}, {nullptr, 0}, guard};
  EXPECT_EQ(GetCollidingSprites(w(), tested, given, 0, 100, 100, 0, 1, 1, kCollideGivenList), 2);
  EXPECT_EQ(given[0].sprite, hits[2]);
  EXPECT_EQ(given[1].sprite, hits[0]);
  EXPECT_EQ(given[2].sprite, nullptr);
  EXPECT_EQ(given[4].sprite, guard.sprite);

  // The list form: the tested sprite needs the collide flag.
  const CollidingSprite candidates[] = {{hits[1], 5}, {hits[0], 6}, {nullptr, 0}};
  EXPECT_EQ(GetCollidingSpritesInList(w(), tested, out, candidates, 0, 105, 100, 0, 1, 1, 0), 2);
  EXPECT_EQ(out[0].sprite, hits[1]);
  EXPECT_EQ(out[2].sprite, nullptr);
  EXPECT_EQ(GetCollidingSpritesInList(w(), tested, out, candidates, 0, 115, 100, 0, 1, 1, 0), 0);
  tested->flags &= ~SPR_COLLIDE;
  EXPECT_EQ(GetCollidingSpritesInList(w(), tested, out, candidates, 0, 105, 100, 0, 1, 1, 0), 0);
}

// Images of the bank: the tested sprite's geometry and mask come from the
// image it would show.
bool TestGeometry(MediaContext*, uint32_t image, int, velm::SpriteImage* out) {
  if (image != 7) return false;
  // The collision code reads only the geometry; the surface is a marker.
  *out = velm::SpriteImage{reinterpret_cast<cSurfaceImplementation*>(1), 4, 4, 2, 2};
  return true;
}
TestMask* g_imageMask = nullptr;
CollisionMask* TestImageMask(MediaContext*, uint32_t image, int) {
  return image == 7 ? g_imageMask->header() : nullptr;
}

TEST_F(SearchTest, TestedImageComesFromTheBank) {
  TestMask imageMask(4, 4, 2, 2);
  imageMask.Fill(0, 0, 4, 4);
  g_imageMask = &imageMask;
  const velmtest::ImageLookups lookups(TestGeometry, TestImageMask);
  SpriteRec* tested = velm::AllocPoolSprite(w()->sprites);
  const SpriteRec made = velmtest::MakeSprite(SPR_COLLIDE, 1, 0, 0, 0, 0, 50, 50);
  tested->flags = made.flags, tested->layerKey = made.layerKey, tested->drawn = made.drawn;
  tested->drawnImage = 3;
  SpriteRec* a = Add(1, SPR_COLLIDE, 100, 100, 0, 0, 10, 10);
  SetFineCollision(w(), 1);
  // Image 7 is 4 x 4 with hot spot (2, 2): at (99, 99) it covers 97..100.
  EXPECT_EQ(FindCollidingSprite(w(), tested, 7, 99, 99, 0, 1, 1, 0, 0), a);
  EXPECT_EQ(FindCollidingSprite(w(), tested, 7, 98, 98, 0, 1, 1, 0, 0), nullptr);
  // GetCollidingSprites keeps the drawn size unless the image differs.
  EXPECT_EQ(GetCollidingSprites(w(), tested, nullptr, 3, 60, 60, 0, 1, 1, 0), 1);
  EXPECT_EQ(GetCollidingSprites(w(), tested, nullptr, 7, 60, 60, 0, 1, 1, 0), 0);
}

}  // namespace
