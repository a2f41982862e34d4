// The sprite store: the pool's capacity, the sorted drawing list, angles and
// scales, redraw propagation, hiding and the reordering family.
#include <algorithm>
#include <random>
#include <string>

#include "sprite/sprite_index.h"
#include "sprite_fixture.h"
#include "support/guard.h"

namespace velmtest {
namespace {

class SpriteEngineTest : public SpriteTest {
 protected:
  SpriteRec* Make(int x, int y, int layer, int order, uint32_t flags = SPR_RETAINED, uint32_t image = 1) {
    return CreateSprite(&window_, x, y, image, layer, order, 0, flags, 0);
  }
  // Names of the sprites in list order, from their user values.
  std::string Names() {
    std::string names;
    for (SpriteRec* s : List()) names += static_cast<char>(s->userValue);
    return names;
  }
  // Marks every sprite clean, as after a drawing cycle.
  void Settle() {
    for (SpriteRec* s : List()) s->flags &= ~(SPR_CHANGED | SPR_OVERLAP_REDRAW);
  }
};

TEST_F(SpriteEngineTest, PoolOfThreeHoldsTwoAndTakesOneAgainAfterAFree) {
  ASSERT_EQ(ControlDisplayWindow(&window_, 1, 3), 1);
  SpriteRec* a = Make(0, 0, 1, 1);
  SpriteRec* b = Make(0, 0, 1, 2);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Make(0, 0, 1, 3), nullptr);
  FreeSprite(&window_, a);
  EXPECT_NE(Make(0, 0, 1, 3), nullptr);
  EXPECT_EQ(Make(0, 0, 1, 4), nullptr);
}

TEST_F(SpriteEngineTest, ListSortsByKeyThenOrderKeepingTiesInCreationOrder) {
  AddImage(1, 8, 8, 0xFF0000);
  Make(0, 0, 1, 5)->userValue = 'a';
  Make(0, 0, 1, 5)->userValue = 'b';
  Make(0, 0, 1, 1)->userValue = '1';
  EXPECT_EQ(Names(), "1ab");
  // Layer 2: a back sprite sits after layer 1 and before layer 2's front.
  Make(0, 0, 2, 0)->userValue = 'F';
  SpriteRec* back = Make(0, 0, 2, 9, SPR_RETAINED | SPR_BACK);
  back->userValue = 'B';
  Make(0, 0, 0, 9)->userValue = '0';
  EXPECT_EQ(Names(), "01abBF");
  EXPECT_EQ(GetSpriteLayer(&window_, back), 2);
  EXPECT_EQ(GetSpriteLayer(&window_, GetLastSprite(&window_, -1, 0)), 2);
  EXPECT_EQ(GetFirstSprite(&window_, 2, 1), back);
  EXPECT_EQ(GetFirstSprite(&window_, 3, 0), nullptr);
  EXPECT_EQ(GetLastSprite(&window_, 1, 0)->userValue, 'b');
  // Stepping by kind: from '1' the next back sprite skips the front ones,
  // and staying in the key finds none.
  SpriteRec* one = GetFirstSprite(&window_, 1, 0);
  EXPECT_EQ(GetNextSprite(&window_, one, 1), back);
  EXPECT_EQ(GetNextSprite(&window_, one, 3), nullptr);
  EXPECT_EQ(GetNextSprite(&window_, one, 2)->userValue, 'a');
  EXPECT_EQ(GetPreviousSprite(&window_, back, 0)->userValue, 'b');
}

TEST_F(SpriteEngineTest, AnglesAreReducedAndNegativeScalesBecomeZero) {
  AddImage(1, 8, 8, 0xFF0000);
  SpriteRec* s = Make(20, 20, 1, 1);
  const struct { float given, stored; } angles[] = {{-90.0f, 270.0f}, {720.0f, 0.0f},   {450.0f, 90.0f},
                                                    {-360.0f, 0.0f},  {360.0f, 0.0f},   {359.5f, 359.5f},
                                                    {0.0f, 0.0f},     {-1e-6f, 0.0f}};
  for (const auto& c : angles) {
    SetSpriteAngle(&window_, s, c.given, 0);
    EXPECT_EQ(GetSpriteNewAngle(&window_, s, nullptr), c.stored) << c.given;
  }
  SetSpriteScale(&window_, s, -1.0f, 2.0f, 1);
  float x = 5, y = 5;
  int resample = 0;
  GetSpriteNewScale(&window_, s, &x, &y, &resample);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 2.0f);
  EXPECT_EQ(resample, 1);
  GetSpriteScale(&window_, nullptr, &x, &y, nullptr);
  EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(y, 1.0f);
}

TEST_F(SpriteEngineTest, BoundsFollowHotSpotScaleAndQuarterTurns) {
  AddImage(1, 10, 6, 0xFF0000, 2, 1);
  SpriteRec* s = Make(50, 40, 1, 1);
  RECT r;
  GetSpriteRect(&window_, s, &r);
  EXPECT_EQ(r.left, 48);
  EXPECT_EQ(r.top, 39);
  EXPECT_EQ(r.right, 58);
  EXPECT_EQ(r.bottom, 45);
  SetSpriteScale(&window_, s, 2.0f, 2.0f, 0);
  GetSpriteRect(&window_, s, &r);
  EXPECT_EQ(r.right - r.left, 20);
  EXPECT_EQ(r.left, 46);
  SetSpriteAngle(&window_, s, 90.0f, 0);
  GetSpriteRect(&window_, s, &r);
  EXPECT_EQ(r.right - r.left, 12);
  EXPECT_EQ(r.bottom - r.top, 20);
  // A missing image gives a 1 x 1 sprite.
  SpriteRec* missing = Make(5, 5, 1, 1, SPR_RETAINED, 99);
  GetSpriteRect(&window_, missing, &r);
  EXPECT_EQ(r.right - r.left, 1);
  EXPECT_EQ(r.bottom - r.top, 1);
}

TEST_F(SpriteEngineTest, MovingMarksTheCleanSpritesItTouchesAndTheirNeighboursOnly) {
  AddImage(1, 10, 10, 0xFF0000);
  SpriteRec* mover = Make(0, 0, 1, 1);
  SpriteRec* underOld = Make(5, 5, 1, 2);     // touches the old place
  SpriteRec* chained = Make(12, 12, 1, 3);    // touches only underOld
  SpriteRec* underNew = Make(65, 65, 1, 4);   // touches the new place
  SpriteRec* apart = Make(100, 5, 1, 5);      // touches nothing
  SpriteRec* frozen = Make(60, 55, 1, 6, SPR_RETAINED | SPR_FROZEN);
  Settle();
  ModifySprite(&window_, mover, 60, 60, 1);
  EXPECT_TRUE(mover->flags & SPR_CHANGED);
  EXPECT_TRUE(underOld->flags & SPR_OVERLAP_REDRAW);
  EXPECT_TRUE(chained->flags & SPR_OVERLAP_REDRAW);
  EXPECT_TRUE(underNew->flags & SPR_OVERLAP_REDRAW);
  EXPECT_FALSE(apart->flags & SPR_OVERLAP_REDRAW);
  EXPECT_FALSE(frozen->flags & SPR_OVERLAP_REDRAW);
  // Overlap lists are symmetric and drop sprites left behind once drawn.
  EXPECT_GE(underNew->overlaps.GetCount(), 1);
  CommitSprites(&window_);
  Settle();
  ModifySprite(&window_, mover, 120, 100, 1);
  CommitSprites(&window_);
  ModifySprite(&window_, mover, 121, 100, 1);
  EXPECT_EQ(underOld->overlaps.GetCount(), 1);  // only chained is left
  EXPECT_EQ(mover->overlaps.GetCount(), 0);
}

// The overlap-list mark belongs to the engine: a caller that passes it must
// not make a list believe it holds a sprite it does not (which would leave a
// freed sprite in another's list).
TEST_F(SpriteEngineTest, CallersCannotSetTheOverlapMark) {
  AddImage(1, 10, 10, 0xFF0000);
  SpriteRec* marked = Make(10, 10, 1, 1, SPR_RETAINED | SPR_MARK);
  SpriteRec* other = Make(60, 60, 1, 2);
  SpriteRec* flagged = Make(90, 10, 1, 3);
  SetSpriteFlags(&window_, flagged, flagged->flags | SPR_MARK);
  EnableSpriteCollisions(&window_, other, SPR_MARK | SPR_COLLIDE);
  for (SpriteRec* s : {marked, other, flagged}) EXPECT_FALSE(s->flags & SPR_MARK);
  ModifySprite(&window_, other, 12, 12, 1);
  EXPECT_EQ(marked->overlaps.GetCount(), 1);
  CommitSprites(&window_);
  ModifySprite(&window_, other, 92, 12, 1);
  EXPECT_EQ(marked->overlaps.GetCount(), 1);
  EXPECT_EQ(flagged->overlaps.GetCount(), 1);
  FreeSprite(&window_, other);
  EXPECT_EQ(marked->overlaps.GetCount(), 0);
  EXPECT_EQ(flagged->overlaps.GetCount(), 0);
}

TEST_F(SpriteEngineTest, HidingANeverDrawnSpriteHidesItAtOnceAndMarksNothing) {
  AddImage(1, 10, 10, 0xFF0000);
  SpriteRec* s = Make(10, 10, 1, 1);
  SpriteRec* other = Make(12, 12, 1, 2);
  Settle();
  ShowSprite(&window_, s, 0);
  EXPECT_TRUE(s->flags & SPR_HIDDEN);
  EXPECT_FALSE(s->flags & SPR_HIDING);
  EXPECT_FALSE(other->flags & SPR_OVERLAP_REDRAW);
}

TEST_F(SpriteEngineTest, ChangeStateForAllSprites) {
  AddImage(1, 10, 10, 0xFF0000);
  SpriteRec* a = Make(10, 10, 1, 1);
  SpriteRec* b = Make(40, 10, 1, 2, SPR_RETAINED | SPR_BACK);
  SpriteRec* hidden = Make(70, 10, 1, 3, SPR_RETAINED | SPR_HIDDEN);
  ChangeSpriteState(&window_, nullptr, 2);
  for (SpriteRec* s : {a, b, hidden}) EXPECT_FALSE(s->flags & SPR_RETAINED);
  Settle();
  ChangeSpriteState(&window_, nullptr, 17);
  EXPECT_TRUE(a->flags & SPR_CHANGED);
  EXPECT_FALSE(b->flags & SPR_CHANGED);
  EXPECT_FALSE(hidden->flags & SPR_CHANGED);
  ChangeSpriteState(&window_, nullptr, 0);
  for (SpriteRec* s : {a, b, hidden}) EXPECT_TRUE(s->flags & SPR_RETAINED);
  EXPECT_FALSE(hidden->flags & SPR_CHANGED);
  // Code 32 marks the clean sprites that a rectangle meets.
  Settle();
  RECT area{45, 15, 35, 12};  // not normalised
  ChangeSpriteState(&window_, reinterpret_cast<SpriteRec*>(&area), 32);
  EXPECT_TRUE(b->flags & SPR_OVERLAP_REDRAW);
  EXPECT_FALSE(a->flags & SPR_OVERLAP_REDRAW);
}

// The codes of ChangeSpriteState for one sprite: the flags before and after.
TEST_F(SpriteEngineTest, ChangeStateOfOneSprite) {
  AddImage(1, 10, 10, 0xFF0000);
  const struct {
    int code;
    uint32_t before, after;
  } cases[] = {
      {0, 0, SPR_RETAINED | SPR_CHANGED},
      {1, SPR_RETAINED, SPR_RETAINED | SPR_CHANGED},
      {2, SPR_RETAINED | SPR_COLLIDE, SPR_COLLIDE},
      {4, SPR_RETAINED | SPR_FROZEN, SPR_RETAINED},
      {8, SPR_RETAINED, SPR_RETAINED | SPR_FROZEN},
      {3, SPR_RETAINED, SPR_RETAINED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    FreeAllWindowSprites(&window_);
    SpriteRec* s = Make(10, 10, 1, 1, c.before);
    s->flags = c.before;
    ChangeSpriteState(&window_, s, c.code);
    EXPECT_EQ(s->flags, c.after);
  }
}

// A deleted sprite leaves the collision searches at once: DeleteSprite clears
// its collide flag as well.
TEST_F(SpriteEngineTest, DeletingASpriteClearsItsCollideFlag) {
  AddImage(1, 10, 10, 0xFF0000);
  SpriteRec* s = Make(10, 10, 1, 1, SPR_RETAINED | SPR_COLLIDE);
  Settle();
  DeleteSprite(&window_, s);
  EXPECT_EQ(s->flags & (SPR_COLLIDE | SPR_DELETING | SPR_CHANGED), SPR_DELETING | SPR_CHANGED);
}

TEST_F(SpriteEngineTest, FrontAndBehindOfASpriteItself) {
  AddImage(1, 10, 10, 0xFF0000);
  SpriteRec* s = Make(10, 10, 1, 1);
  SpriteRec* tie = Make(10, 10, 1, 1);
  EXPECT_EQ(IsSpriteInFront(&window_, s, s), 1);
  EXPECT_EQ(IsSpriteBehind(&window_, s, s), 0);
  EXPECT_EQ(IsSpriteBehind(&window_, s, tie), 1);
  EXPECT_EQ(IsSpriteInFront(&window_, tie, s), 1);
  EXPECT_EQ(IsSpriteInFront(&window_, s, tie), 0);
}

TEST_F(SpriteEngineTest, SetLayerMovesTheSpriteToTheEndOfItsNewKey) {
  AddImage(1, 10, 10, 0xFF0000);
  const char* names = "abcde";
  const int layers[] = {1, 1, 2, 2, 3};
  SpriteRec* s[5];
  for (int i = 0; i < 5; ++i) {
    s[i] = Make(10, 10, layers[i], 10 * (i + 1));
    s[i]->userValue = names[i];
  }
  SetSpriteLayer(&window_, s[0], 2);
  EXPECT_EQ(Names(), "bcdae");
  EXPECT_EQ(s[0]->order, 41);
  SetSpriteLayer(&window_, s[4], 0);
  EXPECT_EQ(Names(), "ebcda");
  EXPECT_EQ(s[4]->order, 1);
}

// Five sprites a..e of one key with orders 10..50, one operation, then the
// list and its orders.
TEST_F(SpriteEngineTest, ReorderingFamily) {
  AddImage(1, 10, 10, 0xFF0000);
  enum Op { ToBack, ToFront, Raise, Lower, PutAbove, PutBelow, RunToBack, RunToFront, Swap };
  const struct {
    Op op;
    char a, b;
    const char* list;
    int orders[5];
  } cases[] = {
      {ToBack, 'd', 0, "dabce", {10, 20, 30, 40, 50}},
      {ToBack, 'a', 0, "abcde", {10, 20, 30, 40, 50}},
      {ToFront, 'b', 0, "acdeb", {10, 20, 30, 40, 50}},
      {Raise, 'b', 'd', "acdbe", {10, 20, 30, 40, 50}},
      {Raise, 'd', 'b', "abcde", {10, 20, 30, 40, 50}},
      {Lower, 'd', 'b', "adbce", {10, 20, 30, 40, 50}},
      {PutAbove, 'd', 'a', "adbce", {10, 20, 30, 40, 50}},
      {PutAbove, 'b', 'd', "acdbe", {10, 20, 30, 40, 50}},
      {PutAbove, 'c', 'b', "abcde", {10, 20, 30, 40, 50}},
      {PutBelow, 'b', 'e', "acdbe", {10, 20, 30, 40, 50}},
      {PutBelow, 'e', 'b', "aebcd", {10, 20, 30, 40, 50}},
      {RunToBack, 'c', 'd', "cdabe", {37, 38, 39, 40, 50}},
      {RunToFront, 'b', 'c', "adebc", {10, 20, 21, 22, 23}},
      {Swap, 'a', 'd', "dbcae", {10, 20, 30, 40, 50}},
      {Swap, 'b', 'c', "acbde", {10, 20, 30, 40, 50}},
  };
  for (const auto& c : cases) {
    FreeAllWindowSprites(&window_);
    SpriteRec* byName[5];
    for (int i = 0; i < 5; ++i) {
      byName[i] = Make(10, 10, 1, 10 * (i + 1));
      byName[i]->userValue = 'a' + i;
    }
    Settle();
    SpriteRec* a = byName[c.a - 'a'];
    SpriteRec* b = c.b ? byName[c.b - 'a'] : nullptr;
    switch (c.op) {
      case ToBack: MoveSpriteToBack(&window_, a); break;
      case ToFront: MoveSpriteToFront(&window_, a); break;
      case Raise: RaiseSpriteAbove(&window_, a, b); break;
      case Lower: LowerSpriteBelow(&window_, a, b); break;
      case PutAbove: PutSpriteAbove(&window_, a, b); break;
      case PutBelow: PutSpriteBelow(&window_, a, b); break;
      case RunToBack: MoveSpritesToBack(&window_, a, b); break;
      case RunToFront: MoveSpritesToFront(&window_, a, b); break;
      case Swap: SwapSprites(&window_, a, b); break;
    }
    SCOPED_TRACE(std::string("op ") + std::to_string(c.op) + " " + c.a + (c.b ? c.b : ' '));
    EXPECT_EQ(Names(), c.list);
    const std::vector<SpriteRec*> list = List();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(list[i]->order, c.orders[i]) << i;
    // The links agree in both directions.
    SpriteRec* previous = nullptr;
    for (SpriteRec* s : list) {
      EXPECT_EQ(velm::PreviousSprite(s), previous);
      previous = s;
    }
    const bool unchanged = std::string(c.list) == "abcde";
    if (c.op != Swap) {
      EXPECT_EQ((a->flags & SPR_CHANGED) != 0, !unchanged);
    }
    // A run that moves is redrawn whole.
    if (c.op == RunToBack || c.op == RunToFront) {
      for (SpriteRec* s = a;; s = velm::NextSprite(s)) {
        EXPECT_TRUE(s->flags & SPR_CHANGED) << static_cast<char>(s->userValue);
        if (s == b) break;
      }
    }
  }
}

// SwapSprites exchanges places across layers, so the list need not be sorted
// afterwards: the walks of the reordering family end at the first sprite of
// another key or at the list's end, and the sprite still lands beside the
// other one.
TEST_F(SpriteEngineTest, ReorderingAfterASwapAcrossLayersStaysInTheList) {
  AddImage(1, 10, 10, 0xFF0000);
  enum Op { Raise, Lower, PutAbove, PutBelow };
  const struct {
    Op op;
    char s, t;
    bool after;  // s lands right after t, else right before it
  } cases[] = {
      {Raise, 'a', 'b', true}, {Lower, 'c', 'a', false}, {PutAbove, 'b', 'a', true}, {PutBelow, 'a', 'c', false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("op ") + std::to_string(c.op) + " " + c.s + c.t);
    FreeAllWindowSprites(&window_);
    // Layer 1: a, b, c; layer 2: x. After the swap of a and x the list is
    // x, b, c, a, with a (layer 1) holding x's order 10.
    const char* names = "abcx";
    const int layers[] = {1, 1, 1, 2}, orders[] = {10, 20, 30, 10};
    SpriteRec* byName[4];
    for (int i = 0; i < 4; ++i) {
      byName[i] = Make(10, 10, layers[i], orders[i]);
      byName[i]->userValue = names[i];
    }
    SwapSprites(&window_, byName[0], byName[3]);
    ASSERT_EQ(Names(), "xbca");
    SpriteRec* s = byName[c.s - 'a'];
    SpriteRec* t = byName[c.t - 'a'];
    switch (c.op) {
      case Raise: RaiseSpriteAbove(&window_, s, t); break;
      case Lower: LowerSpriteBelow(&window_, s, t); break;
      case PutAbove: PutSpriteAbove(&window_, s, t); break;
      case PutBelow: PutSpriteBelow(&window_, s, t); break;
    }
    const std::vector<SpriteRec*> list = List();
    EXPECT_EQ(list.size(), 4u);
    SpriteRec* previous = nullptr;
    for (SpriteRec* sprite : list) {
      EXPECT_EQ(velm::PreviousSprite(sprite), previous);
      previous = sprite;
    }
    EXPECT_EQ(c.after ? velm::PreviousSprite(s) : velm::NextSprite(s), t) << Names();
  }
}

// The sprite calls allocate nothing that can fail them: with every heap
// request failing, creation, changes, reordering and a redraw that reaches 300
// sprites at once (more than the propagation's stack holds) throw nothing and
// leave the engine consistent.
TEST_F(SpriteEngineTest, SpriteCallsWorkWhenOperatorNewFails) {
  ASSERT_EQ(ControlDisplayWindow(&window_, 1, 400), 1);
  AddImage(1, 10, 10, 0xFF0000);
  std::vector<SpriteRec*> sprites;
  for (int i = 0; i < 300; ++i) sprites.push_back(Make(20 + i % 7, 20 + i % 5, 1, i));
  Cycle();
  bool threw = false;
  SpriteRec* made = nullptr;
  velmtest::FailOperatorNew(true);
  try {
    ModifySprite(&window_, sprites[0], 22, 21, 1);
    made = Make(24, 24, 1, 1000);
    MoveSpriteToBack(&window_, sprites[5]);
    RaiseSpriteAbove(&window_, sprites[6], sprites[200]);
    PutSpriteBelow(&window_, sprites[250], sprites[7]);
    MoveSpritesToFront(&window_, sprites[10], sprites[20]);
    ChangeSpriteState(&window_, sprites[30], 1);
    SetSpriteScale(&window_, sprites[40], 2.0f, 2.0f, 0);
  } catch (...) {
    threw = true;
  }
  velmtest::FailOperatorNew(false);
  EXPECT_FALSE(threw) << "an exception left a sprite call";
  EXPECT_NE(made, nullptr);
  for (SpriteRec* s : List()) {
    EXPECT_TRUE(s->flags & (SPR_CHANGED | SPR_OVERLAP_REDRAW)) << "every sprite under the moved one is redrawn";
    EXPECT_FALSE(s->flags & SPR_MARK);
  }
  Cycle();
  cSurfaceImplementation* expected = Render();
  EXPECT_EQ(Differences(expected), 0);
  expected->Release();
}

// The overlap lists found through the window's grid of buckets equal, entry
// for entry and in order, those of a whole-list walk, through a random script
// that moves sprites across buckets and far outside the window, gives them
// empty and inverted rectangles, reorders them, and frees and deletes them so
// that their blocks are used again.
// The overlap lists kept through the index equal those of a walk through the
// whole list, entry for entry. A third window makes its new sprites' lists
// later while its flag 0x0008 (many objects at once) is set: its sprites'
// flags and drawing order equal the others' after every step, and its lists,
// in any order, once the flag is cleared.
TEST_F(SpriteEngineTest, IndexedOverlapListsEqualAWalkOfTheWholeList) {
  AddImage(1, 16, 16, 0xFF0000, 8, 8);
  AddImage(2, 70, 12, 0x00FF00, 0, 0);  // wider than a bucket
  AddImage(3, 6, 40, 0x0000FF, 3, 20);
  DisplayWindow walked = window_, held = window_;
  for (DisplayWindow* w : {&walked, &held}) {
    w->sprites = velm::MakeSpritePool(64);
    w->secondarySurface = nullptr;
    w->secondaryImpl = nullptr;
    ASSERT_NE(w->sprites, nullptr);
  }
  DisplayWindow* windows[3] = {&window_, &walked, &held};
  std::vector<SpriteRec*> live[3];
  const bool previous = velm::UseSpriteIndex(true);
  std::mt19937 random(77);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto position = [&]() { return pick(8) ? pick(kWidth + 40) - 20 : pick(4000) - 2000; };
  // Each step draws its random values once and applies them to every window.
  auto step = [&](int what, int index, int other, int x, int y, int extra) {
    for (int w = 0; w < 3; ++w) {
      velm::UseSpriteIndex(w != 1);
      DisplayWindow* window = windows[w];
      std::vector<SpriteRec*>& sprites = live[w];
      SpriteRec* s = sprites.empty() ? nullptr : sprites[static_cast<size_t>(index) % sprites.size()];
      SpriteRec* t = sprites.empty() ? nullptr : sprites[static_cast<size_t>(other) % sprites.size()];
      switch (what) {
        case 0:
          sprites.push_back(CreateSprite(window, x, y, 1 + static_cast<uint32_t>(extra % 3), 1 + extra % 2, extra,
                                         0, extra % 5 ? 0u : static_cast<uint32_t>(SPR_RETAINED), 0));
          break;
        case 1: ModifySprite(window, s, x, y, s->newImage); break;
        case 2: ModifySprite(window, s, s->fresh.x + x % 40 - 20, s->fresh.y + y % 40 - 20, s->newImage); break;
        case 3: {
          const float scales[] = {0.0f, 0.5f, 1.0f, 3.0f};
          ModifySpriteEx(window, s, s->fresh.x, s->fresh.y, s->newImage, scales[extra % 4], scales[x % 4], 0,
                         static_cast<float>(y % 360), 0);
          break;
        }
        case 4: sprites.push_back(CreateOwnerDrawSprite(window, x, y, x + extra % 90 - 30, y + extra % 70 - 20, 1,
                                                        extra, 0, SPR_RETAINED, 0, nullptr));
          break;
        case 5:
          if (s->flags & SPR_OWNER_DRAW) SetOwnerDrawSpriteRect(window, s, x, y, x - extra % 30, y + extra % 50);
          break;
        case 6: PutSpriteAbove(window, s, t); break;
        case 7: SetSpriteLayer(window, s, extra % 3); break;
        case 8:
          FreeSprite(window, s);
          sprites.erase(sprites.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(index) % sprites.size()));
          break;
        case 9:
          DeleteSprite(window, s);
          sprites.erase(sprites.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(index) % sprites.size()));
          break;
        case 10:
          EraseSprites(window);
          CommitSprites(window);
          DrawSprites(window);
          break;
        case 11:
          if (w == 2) SetWindowFlags(window, GetWindowFlags(window) ^ kWindowDefaultPaint);
          break;
        case 12: {
          // Redraw marks passed on, and changes that can leave a sprite clean.
          const int states[] = {0, 1, 2, 4, 8};
          ChangeSpriteState(window, extra % 7 ? s : nullptr, states[x % 5]);
          break;
        }
        case 13: SetSpriteEffect(window, s, static_cast<uint32_t>(extra % 3), 0); break;
        case 14: ShowSprite(window, s, extra % 2); break;
        case 15: SetSpriteFlags(window, s, GetSpriteFlags(window, s) ^ (extra % 2 ? SPR_RETAINED : SPR_FROZEN)); break;
        case 16: EnableSpriteCollisions(window, s, extra % 2 ? static_cast<int>(SPR_RETAINED) : static_cast<int>(SPR_COLLIDE)); break;
      }
      if (!sprites.empty() && !sprites.back()) sprites.pop_back();  // a full pool
    }
  };
  // Lists as positions in the live arrays, so that the windows compare.
  auto lists = [&](int w, bool sorted) {
    std::vector<std::vector<int>> all;
    for (SpriteRec* s : live[w]) {
      std::vector<int> entries;
      for (int i = 0; i < s->overlaps.GetCount(); ++i) {
        const auto found = std::find(live[w].begin(), live[w].end(), reinterpret_cast<SpriteRec*>(s->overlaps.GetAt(i)));
        entries.push_back(found == live[w].end() ? -1 : static_cast<int>(found - live[w].begin()));
      }
      if (sorted) std::sort(entries.begin(), entries.end());
      all.push_back(entries);
    }
    return all;
  };
  // Flags and drawing order as positions in the live arrays.
  auto state = [&](int w) {
    std::vector<int64_t> all;
    for (SpriteRec* s : live[w]) all.push_back(s->flags);
    for (SpriteRec* s = velm::FirstSprite(windows[w]); s; s = velm::NextSprite(s))
      all.push_back(std::find(live[w].begin(), live[w].end(), s) - live[w].begin());
    return all;
  };
  for (int n = 0; n < 5000; ++n) {
    // In the second half drawing cycles, which leave sprites clean, come
    // seldom enough for the third window to hold sprites for long stretches.
    int what = live[0].size() < 6 ? pick(2) * 4 : live[0].size() > 50 ? 1 + pick(16) : pick(17);
    if (n >= 2500 && what == 10 && pick(4)) what = 2;
    step(what, pick(1000), pick(1000), position(), position(), pick(1000));
    ASSERT_EQ(live[0].size(), live[1].size());
    ASSERT_EQ(live[0].size(), live[2].size());
    ASSERT_EQ(lists(0, false), lists(1, false)) << "step " << n << ", operation " << what;
    ASSERT_EQ(state(0), state(2)) << "step " << n << ", operation " << what;
    if (!(GetWindowFlags(&held) & kWindowDefaultPaint)) {
      ASSERT_EQ(lists(0, true), lists(2, true)) << "step " << n << ", operation " << what;
    }
  }
  velm::UseSpriteIndex(previous);
  velm::FreeSpritePool(&walked.sprites);
  velm::FreeSpritePool(&held.sprites);
  if (walked.secondarySurface) DeleteSurfaceHandle(walked.secondarySurface);
  if (held.secondarySurface) DeleteSurfaceHandle(held.secondarySurface);
}

// A window whose flag 0x0008 (many objects at once) is set makes its new
// sprites' overlap lists later. Each script runs in such a window and in one
// without the flag: after every step the sprites' flags are the same, and
// once the flag is cleared so are the lists (in any order).
TEST_F(SpriteEngineTest, SpritesMadeWhileManyObjectsComeEndAsIfMadeOneByOne) {
  AddImage(1, 16, 16, 0xFF0000);
  enum Kind { kMake, kMakeRetained, kMove, kCycle, kCommit, kDraw, kMany, kFew, kFreeze, kThaw, kFlagsRetained,
              kCollisionsRetained, kEffect, kFree };
  struct Op {
    Kind kind;
    int sprite, x, y;
  };
  struct Script {
    const char* name;
    std::vector<Op> ops;
  };
  const Script scripts[] = {
      {"made where another was drawn before it moved, then committed",
       {{kMake, 0, 10, 10}, {kCycle, 0, 0, 0}, {kMove, 0, 100, 80}, {kMany, 0, 0, 0}, {kMake, 0, 12, 12},
        {kCommit, 0, 0, 0}, {kFew, 0, 0, 0}}},
      {"a frozen sprite thawed while new ones wait",
       {{kMakeRetained, 0, 10, 10}, {kCycle, 0, 0, 0}, {kFreeze, 0, 0, 0}, {kMany, 0, 0, 0}, {kMake, 0, 12, 12},
        {kThaw, 0, 0, 0}, {kEffect, 1, 0, 0}, {kFew, 0, 0, 0}}},
      {"flags set from outside leave a sprite clean",
       {{kMake, 0, 10, 10}, {kCycle, 0, 0, 0}, {kMany, 0, 0, 0}, {kMake, 0, 12, 12}, {kFlagsRetained, 0, 0, 0},
        {kEffect, 1, 0, 0}, {kFew, 0, 0, 0}}},
      {"collision flags leave a sprite clean",
       {{kMake, 0, 10, 10}, {kCycle, 0, 0, 0}, {kMany, 0, 0, 0}, {kMake, 0, 12, 12},
        {kCollisionsRetained, 0, 0, 0}, {kEffect, 1, 0, 0}, {kFew, 0, 0, 0}}},
      {"drawn while new ones wait, then more made",
       {{kMany, 0, 0, 0}, {kMakeRetained, 0, 10, 10}, {kMake, 0, 12, 12}, {kDraw, 0, 0, 0}, {kEffect, 1, 0, 0},
        {kMake, 0, 14, 14}, {kEffect, 2, 0, 0}, {kFew, 0, 0, 0}}},
      {"released while it waits",
       {{kMany, 0, 0, 0}, {kMake, 0, 10, 10}, {kMake, 0, 12, 12}, {kFree, 1, 0, 0}, {kFew, 0, 0, 0}}},
      {"moved while it waits",
       {{kMany, 0, 0, 0}, {kMake, 0, 10, 10}, {kMake, 0, 14, 14}, {kMove, 0, 100, 80}, {kMake, 0, 104, 84},
        {kFew, 0, 0, 0}}},
      {"most released at once, then the rest moved and more made",
       {{kMake, 0, 10, 10}, {kMake, 0, 20, 12}, {kMake, 0, 30, 14}, {kMake, 0, 40, 16}, {kMake, 0, 50, 18},
        {kCycle, 0, 0, 0}, {kMany, 0, 0, 0}, {kFree, 1, 0, 0}, {kFree, 1, 0, 0}, {kFree, 1, 0, 0}, {kFew, 0, 0, 0},
        {kMove, 1, 12, 12}, {kMake, 0, 30, 14}, {kMake, 0, 44, 16}}},
      {"one released among many, then one moved while many go",
       {{kMake, 0, 10, 10}, {kMake, 0, 20, 12}, {kMake, 0, 30, 14}, {kMake, 0, 40, 16}, {kMake, 0, 50, 18},
        {kMany, 0, 0, 0}, {kFree, 2, 0, 0}, {kMove, 1, 28, 14}, {kFree, 0, 0, 0}, {kMake, 0, 12, 12},
        {kFew, 0, 0, 0}, {kMove, 0, 30, 10}}},
      {"a clean sprite in the window: nothing waits",
       {{kMakeRetained, 0, 10, 10}, {kCycle, 0, 0, 0}, {kMany, 0, 0, 0}, {kMake, 0, 12, 12}, {kEffect, 1, 0, 0},
        {kFew, 0, 0, 0}}},
  };
  const bool previous = velm::UseSpriteIndex(true);
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.name);
    DisplayWindow windows[2] = {window_, window_};
    std::vector<SpriteRec*> live[2];
    for (DisplayWindow& w : windows) {
      w.sprites = velm::MakeSpritePool(16);
      w.secondarySurface = nullptr;
      w.secondaryImpl = nullptr;
      ASSERT_NE(w.sprites, nullptr);
    }
    for (size_t n = 0; n < script.ops.size(); ++n) {
      const Op& op = script.ops[n];
      for (int w = 0; w < 2; ++w) {
        DisplayWindow* window = &windows[w];
        std::vector<SpriteRec*>& sprites = live[w];
        SpriteRec* s = static_cast<size_t>(op.sprite) < sprites.size() ? sprites[static_cast<size_t>(op.sprite)] : nullptr;
        switch (op.kind) {
          case kMake: sprites.push_back(CreateSprite(window, op.x, op.y, 1, 1, 0, 0, 0, 0)); break;
          case kMakeRetained: sprites.push_back(CreateSprite(window, op.x, op.y, 1, 1, 0, 0, SPR_RETAINED, 0)); break;
          case kMove: ModifySprite(window, s, op.x, op.y, 1); break;
          case kCycle:
            EraseSprites(window);
            CommitSprites(window);
            DrawSprites(window);
            break;
          case kCommit: CommitSprites(window); break;
          case kDraw: DrawSprites(window); break;
          case kMany: if (w == 1) SetWindowFlags(window, GetWindowFlags(window) | kWindowDefaultPaint); break;
          case kFew: SetWindowFlags(window, GetWindowFlags(window) & ~static_cast<int>(kWindowDefaultPaint)); break;
          case kFreeze: ChangeSpriteState(window, s, 8); break;
          case kThaw: ChangeSpriteState(window, s, 4); break;
          case kFlagsRetained: SetSpriteFlags(window, s, GetSpriteFlags(window, s) | SPR_RETAINED); break;
          case kCollisionsRetained: EnableSpriteCollisions(window, s, static_cast<int>(SPR_RETAINED)); break;
          case kEffect: SetSpriteEffect(window, s, 1, 0); break;
          case kFree:
            FreeSprite(window, s);
            sprites.erase(sprites.begin() + op.sprite);
            break;
        }
      }
      for (size_t i = 0; i < live[0].size(); ++i) ASSERT_EQ(live[0][i]->flags, live[1][i]->flags) << "step " << n;
    }
    for (size_t i = 0; i < live[0].size(); ++i) {
      std::vector<int> lists[2];
      for (int w = 0; w < 2; ++w) {
        for (int k = 0; k < live[w][i]->overlaps.GetCount(); ++k)
          lists[w].push_back(static_cast<int>(
              std::find(live[w].begin(), live[w].end(), reinterpret_cast<SpriteRec*>(live[w][i]->overlaps.GetAt(k))) -
              live[w].begin()));
        std::sort(lists[w].begin(), lists[w].end());
      }
      EXPECT_EQ(lists[0], lists[1]) << "sprite " << i;
    }
    for (DisplayWindow& w : windows) velm::FreeSpritePool(&w.sprites);
  }
  velm::UseSpriteIndex(previous);
}

}  // namespace
}  // namespace velmtest

namespace velmtest {
namespace {

// Assigned lists own their entries: changing or freeing one leaves the other
// as it was.
TEST(SpriteOverlapListTest, AssignmentCopiesTheEntries) {
  SpriteOverlapList source;
  for (intptr_t v : {11, 22, 33}) EXPECT_GE(source.Append(v), 0);
  {
    SpriteOverlapList copy;
    copy = source;
    SpriteOverlapList fromBase;
    fromBase = static_cast<const PtrArray&>(source);
    source.Store(0, 99);
    source.RemoveRange(1, 1);
    for (SpriteOverlapList* list : {&copy, &fromBase}) {
      ASSERT_EQ(list->GetCount(), 3);
      EXPECT_NE(list->data, source.data);
      EXPECT_EQ(list->At(0), 11);
      EXPECT_EQ(list->At(2), 33);
    }
  }
  EXPECT_EQ(source.At(0), 99);
  EXPECT_EQ(source.At(1), 33);
}

TEST(SpriteOverlapListTest, RemoveFindAndStore) {
  const struct { int index, n, count, first, last; } cases[] = {
      {1, 2, 3, 10, 50},   // entries after the removed ones move down
      {3, 9, 3, 10, 30},   // n is cut at the end
      {5, 1, 5, 10, 50},   // at the count: nothing
      {-1, 1, 5, 10, 50},  // compared unsigned: nothing
  };
  for (const auto& c : cases) {
    SpriteOverlapList list;
    for (intptr_t v : {10, 20, 30, 40, 50}) list.Append(v);
    EXPECT_EQ(list.RemoveRange(c.index, c.n), c.count) << c.index;
    EXPECT_EQ(list.At(0), c.first);
    EXPECT_EQ(list.At(c.count - 1), c.last);
    if (c.count < 5) {
      EXPECT_EQ(list.data[c.count], 0);  // the freed tail is zeroed
    }
  }
  SpriteOverlapList list;
  list.Append(7);
  list.Append(8);
  EXPECT_EQ(list.Find(8), 1);
  EXPECT_EQ(list.Find(9), -1);
  list.Store(2, 5);
  list.Store(-1, 5);
  EXPECT_EQ(list.GetCount(), 2);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.data, nullptr);
}

}  // namespace
}  // namespace velmtest
