// The drawing cycle: the window surface after every cycle equals a render
// from scratch, only the sprites a change touches are drawn again, update
// rectangles, transformed images, saved areas and images drawn outside the
// list.
#include <cstring>
#include <random>

#include "sprite_fixture.h"
#include "surface/memory_surfaces.h"
#include "velm/bank.h"
#include "velm/ink_effects.h"

namespace velmtest {
namespace {

class SpriteCycleTest : public SpriteTest {
 protected:
  SpriteRec* Make(int x, int y, uint32_t image, int order, uint32_t flags = SPR_RETAINED) {
    return CreateSprite(&window_, x, y, image, 1, order, 0, flags, 0);
  }
  int RenderDifferences() {
    cSurfaceImplementation* expected = Render();
    const int count = Differences(expected);
    expected->Release();
    return count;
  }
};

// Overlapping sprites with transparent pixels that both move: no pixel of
// either is left where they were (the front one's saved background must not
// bring back the back one's old pixels).
TEST_F(SpriteCycleTest, OverlappingSpritesThatMoveLeaveNoStalePixels) {
  AddImage(1, 16, 16, 0xFF0000);
  AddImage(2, 16, 16, 0x00FF00);
  SpriteRec* back = Make(20, 20, 1, 1);
  SpriteRec* front = Make(26, 26, 2, 2);
  Cycle();
  ASSERT_EQ(RenderDifferences(), 0);
  ModifySprite(&window_, back, 60, 50, 1);
  ModifySprite(&window_, front, 90, 20, 2);
  Cycle();
  EXPECT_EQ(RenderDifferences(), 0);
}

TEST_F(SpriteCycleTest, RandomScriptMatchesARenderFromScratchAfterEveryCycle) {
  AddImage(1, 16, 16, 0xFF0000, 8, 8);
  AddImage(2, 12, 20, 0x00FF00, 0, 0);
  AddImage(3, 24, 10, 0x0000FF, 12, 5);
  AddImage(4, 9, 9, 0xFFFF00, 4, 4);
  std::mt19937 random(1234);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const uint32_t effects[][2] = {{kSpriteTransparent, 0}, {0u, 0}, {kSpriteTransparent | 1, 64},
                                 {kSpriteTransparent | 9, 0}, {kSpriteTransparent | 4, 0}};
  std::vector<SpriteRec*> live;
  for (int i = 0; i < 24; ++i)
    live.push_back(Make(pick(kWidth), pick(kHeight), 1 + pick(4), pick(5), (i % 6) ? SPR_RETAINED : 0u));
  Cycle();
  ASSERT_EQ(RenderDifferences(), 0);
  for (int frame = 0; frame < 150; ++frame) {
    const int operations = 1 + pick(5);
    for (int n = 0; n < operations && !live.empty(); ++n) {
      const int index = pick(static_cast<int>(live.size()));
      SpriteRec* s = live[index];
      SpriteRec* other = live[pick(static_cast<int>(live.size()))];
      switch (pick(12)) {
        case 0: case 1: case 2:
          ModifySprite(&window_, s, s->fresh.x + pick(21) - 10, s->fresh.y + pick(21) - 10, s->newImage);
          break;
        case 3: ModifySprite(&window_, s, s->fresh.x, s->fresh.y, 1 + pick(5)); break;  // 5 is missing
        case 4: {
          const float angles[] = {0.0f, 90.0f, 270.0f, 30.0f, 180.0f};
          const float scales[] = {1.0f, 0.5f, 2.0f, 1.5f};
          ModifySpriteEx(&window_, s, s->fresh.x, s->fresh.y, s->newImage, scales[pick(4)], scales[pick(4)], pick(2),
                         angles[pick(5)], 0);
          break;
        }
        case 5: {
          const auto& e = effects[pick(5)];
          SetSpriteEffect(&window_, s, e[0], e[1]);
          break;
        }
        case 6: MoveSpriteToFront(&window_, s); break;
        case 7: PutSpriteBelow(&window_, s, other); break;
        case 8:
          // Swapping marks nothing by itself: the caller redraws both.
          SwapSprites(&window_, s, other);
          ChangeSpriteState(&window_, s, 1);
          ChangeSpriteState(&window_, other, 1);
          break;
        case 9: ShowSprite(&window_, s, (s->flags & (SPR_HIDDEN | SPR_HIDING)) ? 1 : 0); break;
        case 10:
          DeleteSprite(&window_, s);
          live.erase(live.begin() + index);
          break;
        case 11:
          if (SpriteRec* made = Make(pick(kWidth), pick(kHeight), 1 + pick(4), pick(5), pick(4) ? SPR_RETAINED : 0u))
            live.push_back(made);
          break;
      }
    }
    Cycle();
    ASSERT_EQ(RenderDifferences(), 0) << "frame " << frame;
  }
}

// Ways of writing a rectangle of a surface in one colour, as the player's
// drawing between the erase and the draw of a cycle, or a plug-in, may do.
// What a writer needs is made before the cycle starts: the colour's stored
// value and a patch of the rectangle's size in that colour.
struct RectWrite {
  RECT rect;
  uint32_t colour;
  uint32_t value;
  cSurfaceImplementation* patch;
};
using RectWriter = void (*)(cSurfaceImplementation* surface, const RectWrite& w);

void WriteByFill(cSurfaceImplementation* surface, const RectWrite& w) {
  surface->FillRect(w.rect.left, w.rect.top, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top, w.colour);
}

void WriteByBlit(cSurfaceImplementation* surface, const RectWrite& w) {
  w.patch->Blit(surface, w.rect.left, w.rect.top, 0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top, 0, 0,
                0, 0);
}

// 32-bit pixels stored through the pointer that a lock hands out.
void WriteUnderLock(cSurfaceImplementation* surface, const RectWrite& w) {
  ASSERT_TRUE(surface->Lock());
  for (int y = w.rect.top; y < w.rect.bottom; ++y)
    for (int x = w.rect.left; x < w.rect.right; ++x)
      reinterpret_cast<uint32_t*>(surface->bits + static_cast<intptr_t>(y) * surface->rowStep)[x] = w.value;
  surface->Unlock();
}

// The same, the lock being taken before the erase (the test does that).
void WriteUnderHeldLock(cSurfaceImplementation* surface, const RectWrite& w) {
  for (int y = w.rect.top; y < w.rect.bottom; ++y)
    for (int x = w.rect.left; x < w.rect.right; ++x)
      reinterpret_cast<uint32_t*>(surface->bits + static_cast<intptr_t>(y) * surface->rowStep)[x] = w.value;
}

void WriteByFastPixels(cSurfaceImplementation* surface, const RectWrite& w) {
  for (int y = w.rect.top; y < w.rect.bottom; ++y)
    for (int x = w.rect.left; x < w.rect.right; ++x) surface->SetPixelFast(x, y, w.colour);
}

void WriteThroughTheDC(cSurfaceImplementation* surface, const RectWrite& w) {
  HDC dc = surface->GetDC();
  ASSERT_NE(dc, nullptr);
  HBRUSH brush = CreateSolidBrush(w.colour);
  ::FillRect(dc, &w.rect, brush);
  DeleteObject(brush);
  surface->ReleaseDC(dc);
}

struct WriteCase {
  const char* name;
  RectWriter write;
  int surfaceType;       // of the window surface: SURF_TYPE_MEMORY or SURF_TYPE_DIBSECTION
  bool saveSurface;      // the save surface is written instead of the window surface
  bool lockAcrossErase;  // the window surface is locked before the erase and unlocked after the write
};
void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

class SpriteCycleWriteTest : public SpriteCycleTest, public ::testing::WithParamInterface<WriteCase> {};

// A sprite moves a little over a still one, which is redrawn in place: its
// save after the erase would copy what the erase has just put back, unless
// something wrote either surface in between. Whatever was written there is
// kept as a redraw from scratch over the written background shows it, at
// that cycle and at the next ones, where the still sprite is restored from
// what its save kept.
TEST_P(SpriteCycleWriteTest, WritesBetweenEraseAndDrawAreKept) {
  const WriteCase& c = GetParam();
  if (c.surfaceType != SURF_TYPE_MEMORY) {
    cSurfaceHandle* prototype = nullptr;
    ASSERT_NE(GetSurfacePrototype(&prototype, 32, c.surfaceType, SURF_DRIVER_NONE), 0);
    cSurfaceImplementation* surface = prototype->Impl()->CreateCompatible(kWidth, kHeight);
    ASSERT_NE(surface, nullptr);
    window_.mainSurface->implementation->Release();
    window_.mainSurface->implementation = surface;
    background_->Blit(surface, 0, 0, 0, 0, kWidth, kHeight, 0, 0, 0, 0);
  }
  AddImage(1, 16, 16, 0xFF0000);
  AddImage(2, 16, 16, 0x00FF00);
  Make(40, 40, 1, 1);
  SpriteRec* mover = Make(34, 34, 2, 2);
  Cycle();
  ASSERT_EQ(RenderDifferences(), 0);
  ModifySprite(&window_, mover, 33, 33, 2);
  RectWrite w{{30, 30, 60, 58}, 0x3060A0, 0, MakeSurface(30, 28)};
  w.patch->FillRect(0, 0, 30, 28, w.colour);
  ASSERT_TRUE(w.patch->Lock());
  w.value = *reinterpret_cast<const uint32_t*>(w.patch->bits);
  w.patch->Unlock();
  if (c.lockAcrossErase) {
    ASSERT_TRUE(Main()->Lock());
  }
  EraseSprites(&window_);
  ASSERT_NE(window_.secondaryImpl, nullptr);
  c.write(c.saveSurface ? window_.secondaryImpl : Main(), w);
  if (c.lockAcrossErase) Main()->Unlock();
  CommitSprites(&window_);
  DrawSprites(&window_);
  w.patch->Release();
  if (!c.saveSurface) WriteByFill(background_, w);  // what a redraw from scratch shows
  EXPECT_EQ(RenderDifferences(), 0) << "after the write";
  ModifySprite(&window_, mover, 32, 32, 2);
  Cycle();
  EXPECT_EQ(RenderDifferences(), 0) << "the still sprite redrawn over what its save kept";
  ModifySprite(&window_, mover, 100, 80, 2);
  Cycle();
  EXPECT_EQ(RenderDifferences(), 0) << "the mover gone";
}

INSTANTIATE_TEST_SUITE_P(
    Writers, SpriteCycleWriteTest,
    ::testing::Values(WriteCase{"Fill", WriteByFill, SURF_TYPE_MEMORY, false, false},
                      WriteCase{"Blit", WriteByBlit, SURF_TYPE_MEMORY, false, false},
                      WriteCase{"Lock", WriteUnderLock, SURF_TYPE_MEMORY, false, false},
                      WriteCase{"LockHeldAcrossTheErase", WriteUnderHeldLock, SURF_TYPE_MEMORY, false, true},
                      WriteCase{"FastPixels", WriteByFastPixels, SURF_TYPE_MEMORY, false, false},
                      WriteCase{"GDI", WriteThroughTheDC, SURF_TYPE_DIBSECTION, false, false},
                      WriteCase{"SaveSurfaceFill", WriteByFill, SURF_TYPE_MEMORY, true, false},
                      WriteCase{"SaveSurfaceLock", WriteUnderLock, SURF_TYPE_MEMORY, true, false}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// A sprite whose erase, save or end writes the window surface itself (a
// colour erase, or an owner-drawn sprite's routine painting a colour for a
// message), between sprites whose restores and saves are copies between the
// window and save surfaces: every write lands in list order, so that the
// window after the erase shows the writer's colour where it was drawn last,
// and each plain sprite saves what the window holds as the draw begins
// (neither a copy skipped over the writer's pixels nor one run before it).
struct Painter {
  cSurfaceImplementation* target;
  uint32_t colours[4];  // by routine message; 0 paints nothing
};

intptr_t PaintingRoutine(SpriteRec* s, int message, intptr_t) {
  const auto* painter = reinterpret_cast<const Painter*>(s->userValue);
  if (message >= 0 && message < 4 && painter->colours[message])
    painter->target->FillRect(s->drawn.left, s->drawn.top, s->drawn.right - s->drawn.left,
                              s->drawn.bottom - s->drawn.top, painter->colours[message]);
  return 0;
}

struct WriterCase {
  const char* name;
  bool ownerDrawn;       // else a sprite erased with the colour 0x00FF00
  uint32_t flags;
  uint32_t colours[4];   // the owner routine's, by message
  bool deleted;          // the writer is deleted before the checked cycle
  POINT firstMovesTo;    // the first sprite's new place
  uint32_t erasedColour; // at (27, 27) after the erase, where the first sprite and the writer were; 0: not checked
};
void PrintTo(const WriterCase& c, std::ostream* out) { *out << c.name; }

class SpriteCycleOrderTest : public SpriteCycleTest, public ::testing::WithParamInterface<WriterCase> {};

TEST_P(SpriteCycleOrderTest, WritesOfOtherSpritesLandInListOrder) {
  const WriterCase& c = GetParam();
  AddImage(1, 16, 16, 0xFF0000);
  SpriteRec* first = Make(20, 20, 1, 1);
  Painter painter{Main(), {c.colours[0], c.colours[1], c.colours[2], c.colours[3]}};
  SpriteRec* writer = c.ownerDrawn ? CreateOwnerDrawSprite(&window_, 26, 26, 42, 42, 1, 2, 0, c.flags,
                                                           reinterpret_cast<uintptr_t>(&painter), PaintingRoutine)
                                   : CreateSprite(&window_, 26, 26, 1, 1, 2, 0x00FF00, c.flags, 0);
  ASSERT_NE(writer, nullptr);
  SpriteRec* last = Make(34, 34, 1, 3);
  Cycle();
  // The surfaces are read from their memory rows between the erase and the
  // draw: a lock, a pixel read or a copy would count as a write, after which
  // the cycle copies every area anyway. The erased colour's stored value is
  // taken from a pixel of it, made first.
  cSurfaceImplementation* dot = MakeSurface(1, 1);
  dot->SetPixel(0, 0, c.erasedColour);
  ASSERT_TRUE(dot->Lock());
  const uint32_t erasedValue = *reinterpret_cast<const uint32_t*>(dot->bits);
  dot->Unlock();
  dot->Release();
  auto stored = [](cSurfaceImplementation* surface, int x, int y) {
    return reinterpret_cast<const uint32_t*>(surface->bits + static_cast<intptr_t>(y) * surface->rowStep)[x];
  };
  ModifySprite(&window_, first, c.firstMovesTo.x, c.firstMovesTo.y, 1);
  ModifySprite(&window_, last, 100, 70, 1);
  if (c.deleted) DeleteSprite(&window_, writer);
  ASSERT_NE(Main()->bits, nullptr);
  EraseSprites(&window_);
  if (c.erasedColour) {
    EXPECT_EQ(stored(Main(), 27, 27), erasedValue);
  }
  CommitSprites(&window_);
  // What the save step must copy: the window surface as the draw begins.
  std::vector<uint32_t> before(static_cast<size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) before[static_cast<size_t>(y) * kWidth + x] = stored(Main(), x, y);
  DrawSprites(&window_);
  cSurfaceImplementation* save = window_.secondaryImpl;
  for (SpriteRec* s : {first, last}) {
    ASSERT_TRUE(velm::HasSavedRect(s));
    int wrong = 0;
    for (int y = s->saved[1]; y < s->saved[3]; ++y)
      for (int x = s->saved[0]; x < s->saved[2]; ++x)
        if (stored(save, x, y) != before[static_cast<size_t>(y) * kWidth + x]) ++wrong;
    EXPECT_EQ(wrong, 0) << "saved pixels of the sprite at " << s->drawn.left << ", " << s->drawn.top;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Writers, SpriteCycleOrderTest,
    ::testing::Values(
        WriterCase{"ColourErase", false, SPR_RETAINED | SPR_REDRAW_BACKGROUND, {}, false, {80, 20}, 0x00FF00},
        WriterCase{"OwnerRestore", true, SPR_RETAINED | SPR_OWNER_SAVE, {0x0000FF, 0x3060A0, 0, 0}, false, {80, 20},
                   0x3060A0},
        WriterCase{"OwnerEnd", true, SPR_RETAINED, {0x0000FF, 0, 0, 0x3060A0}, true, {80, 20}, 0x3060A0},
        // The first sprite stays and is redrawn in place (the last one leaves
        // it): its save must not be skipped as equal to what its erase put
        // back, since the writer wrote there after.
        WriterCase{"ColourEraseOverAStillSprite", false, SPR_RETAINED | SPR_REDRAW_BACKGROUND, {}, false, {20, 20},
                   0x00FF00},
        WriterCase{"OwnerRestoreOverAStillSprite", true, SPR_RETAINED | SPR_OWNER_SAVE, {0x0000FF, 0x3060A0, 0, 0},
                   false, {20, 20}, 0x3060A0},
        WriterCase{"OwnerEndOverAStillSprite", true, SPR_RETAINED, {0x0000FF, 0, 0, 0x3060A0}, true, {20, 20},
                   0x3060A0},
        WriterCase{"OwnerSave", true, SPR_RETAINED | SPR_OWNER_SAVE, {0x0000FF, 0, 0x3060A0, 0}, false, {24, 24},
                   0}),
    [](const ::testing::TestParamInfo<WriterCase>& info) { return std::string(info.param.name); });

// After a cycle in which every sprite moves, each saved area holds the
// background, whatever the move (each way, by a pixel or past its own size,
// across the window's edges, or none: redrawn in place) and whatever sprite
// stands beside it in the list (one later whose old place lies under the new
// place, one earlier, one later whose smoothed edge reaches a pixel out of its
// rectangle): the cycle may leave out copies of what its erase has just made
// equal on both surfaces, never more. The window equals a render from
// scratch, also once both have left (what they saved is put back). The
// smoothed sprite's saved area is a pixel wider than its rectangle, and its
// restore puts that pixel back too: a colour written there between two
// cycles (beside it, where the moving sprite arrives) goes.
struct MoveCase {
  const char* name;
  POINT from, to;  // of a 16 x 16 sprite
  bool other;
  int otherOrder;  // 0: before the sprite in the list, 2: after it
  POINT otherFrom, otherTo;
  uint32_t otherEffect;
};
void PrintTo(const MoveCase& c, std::ostream* out) { *out << c.name; }

class SpriteCycleMoveTest : public SpriteCycleTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(SpriteCycleMoveTest, SavedAreasHoldTheBackground) {
  const MoveCase& c = GetParam();
  AddImage(1, 16, 16, 0xFF0000);
  AddImage(2, 16, 16, 0x00FF00);
  SpriteRec* sprite = Make(c.from.x, c.from.y, 1, 1);
  SpriteRec* other = c.other ? Make(c.otherFrom.x, c.otherFrom.y, 2, c.otherOrder) : nullptr;
  if (other) SetSpriteEffect(&window_, other, c.otherEffect, 0);
  Cycle();
  Cycle();
  const bool smoothed = (c.otherEffect & kSpriteSmoothEdge) != 0;
  if (smoothed) Main()->FillRect(c.otherFrom.x - 1, c.otherFrom.y, 1, 16, 0x3060A0);
  if (c.from.x == c.to.x && c.from.y == c.to.y) ChangeSpriteState(&window_, sprite, 1);
  else ModifySprite(&window_, sprite, c.to.x, c.to.y, 1);
  if (other) ModifySprite(&window_, other, c.otherTo.x, c.otherTo.y, 2);
  Cycle();
  auto stored = [](cSurfaceImplementation* surface, int x, int y) {
    EXPECT_TRUE(surface->Lock());
    const uint32_t value =
        reinterpret_cast<const uint32_t*>(surface->bits + static_cast<intptr_t>(y) * surface->rowStep)[x];
    surface->Unlock();
    return value;
  };
  for (SpriteRec* s : {sprite, other}) {
    if (!s) continue;
    ASSERT_TRUE(velm::HasSavedRect(s));
    int wrong = 0;
    for (int y = s->saved[1]; y < s->saved[3]; ++y)
      for (int x = s->saved[0]; x < s->saved[2]; ++x)
        if (stored(window_.secondaryImpl, x, y) != stored(background_, x, y)) ++wrong;
    EXPECT_EQ(wrong, 0) << "saved area of the sprite at " << s->drawn.left << ", " << s->drawn.top;
  }
  // The from-scratch render draws no smoothed edges.
  if (!smoothed) {
    EXPECT_EQ(RenderDifferences(), 0);
  }
  ModifySprite(&window_, sprite, 120, 90, 1);
  if (other) ModifySprite(&window_, other, 130, 10, 2);
  Cycle();
  if (!smoothed) {
    EXPECT_EQ(RenderDifferences(), 0) << "once both have left";
  }
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < 100; ++x)
      if (stored(Main(), x, y) != stored(background_, x, y)) ++wrong;
  EXPECT_EQ(wrong, 0) << "the window left of both sprites' last places";
}

INSTANTIATE_TEST_SUITE_P(
    Moves, SpriteCycleMoveTest,
    ::testing::Values(
        MoveCase{"DownRight", {20, 20}, {21, 21}, false, 0, {}, {}, 0},
        MoveCase{"UpLeft", {20, 20}, {19, 19}, false, 0, {}, {}, 0},
        MoveCase{"Left", {20, 20}, {19, 20}, false, 0, {}, {}, 0},
        MoveCase{"Right", {20, 20}, {21, 20}, false, 0, {}, {}, 0},
        MoveCase{"Up", {20, 20}, {20, 19}, false, 0, {}, {}, 0},
        MoveCase{"Down", {20, 20}, {20, 21}, false, 0, {}, {}, 0},
        MoveCase{"LeftAndDownByThree", {20, 20}, {17, 23}, false, 0, {}, {}, 0},
        MoveCase{"PastItsSize", {20, 20}, {40, 45}, false, 0, {}, {}, 0},
        MoveCase{"InPlace", {20, 20}, {20, 20}, false, 0, {}, {}, 0},
        MoveCase{"OutAtTheTopLeft", {-5, -5}, {-3, -7}, false, 0, {}, {}, 0},
        MoveCase{"OutAtTheBottomRight", {150, 110}, {152, 108}, false, 0, {}, {}, 0},
        MoveCase{"OntoALaterOnesOldPlace", {20, 20}, {30, 22}, true, 2, {40, 24}, {70, 60}, kSpriteTransparent},
        MoveCase{"OntoAnEarlierOnesOldPlace", {20, 20}, {30, 22}, true, 0, {40, 24}, {70, 60},
                  kSpriteTransparent},
        MoveCase{"BesideALaterSmoothedOne", {20, 20}, {24, 20}, true, 2, {40, 20}, {70, 60},
                  kSpriteTransparent | kSpriteSmoothEdge}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

TEST_F(SpriteCycleTest, OneMoverAmongAHundredRedrawsOnlyWhatItTouches) {
  AddImage(1, 12, 12, 0xFF0000);
  ASSERT_EQ(ControlDisplayWindow(&window_, 1, 128), 1);
  std::vector<SpriteRec*> grid;
  for (int row = 0; row < 10; ++row)
    for (int column = 0; column < 10; ++column) grid.push_back(Make(column * 16, row * 12, 1, 1));
  SpriteRec* mover = Make(10, 8, 1, 2);
  Cycle();
  uint64_t before = velm::SpriteBlitCount();
  Cycle();
  EXPECT_EQ(velm::SpriteBlitCount() - before, 0u) << "a static scene draws nothing";
  // A step of a few pixels: the sprites under the mover's old and new
  // places are drawn again, no other.
  RECT oldPlace, newPlace;
  GetSpriteDrawnRect(&window_, mover, &oldPlace);
  ModifySprite(&window_, mover, 14, 11, 1);
  GetSpriteRect(&window_, mover, &newPlace);
  const RECT swept = velm::UniteRects(oldPlace, newPlace);
  uint64_t touched = 1;
  for (SpriteRec* s : grid) {
    RECT r;
    GetSpriteDrawnRect(&window_, s, &r);
    if (velm::RectsMeet(r, swept)) ++touched;
  }
  before = velm::SpriteBlitCount();
  Cycle();
  EXPECT_EQ(velm::SpriteBlitCount() - before, touched);
  EXPECT_EQ(touched, 5u);
  EXPECT_EQ(RenderDifferences(), 0);
}

// A sprite whose image cannot be had at drawing time (an LZ4 image that
// could not be unpacked for lack of memory) keeps its redraw bits and is drawn
// at the next cycle.
TEST_F(SpriteCycleTest, ASpriteWhoseImageLookupFailsIsDrawnAtTheNextCycle) {
  AddImage(5, 12, 12, 0x00FF00);
  SpriteRec* s = Make(30, 30, 5, 1);
  const TestImage image = Images()[5];
  Images().erase(5);
  Cycle();
  EXPECT_TRUE(s->flags & SPR_CHANGED) << "the redraw bits stay";
  EXPECT_EQ(Pixel(Main(), 31, 31), Pixel(background_, 31, 31));
  Images()[5] = image;
  Cycle();
  EXPECT_FALSE(s->flags & (SPR_CHANGED | SPR_OVERLAP_REDRAW));
  EXPECT_EQ(Pixel(Main(), 31, 31), 0x00FF00u);
  EXPECT_EQ(RenderDifferences(), 0);
}

TEST_F(SpriteCycleTest, MovingALoneSpriteUpdatesItsOldAndNewRectangles) {
  AddImage(1, 10, 10, 0xFF0000);
  SpriteRec* s = Make(10, 10, 1, 1);
  Cycle();
  updates_.count = 0;
  ModifySprite(&window_, s, 100, 80, 1);
  Cycle();
  ASSERT_EQ(updates_.count, 2);
  const RECT old{10, 10, 20, 20}, fresh{100, 80, 111, 91};
  EXPECT_TRUE(EqualRect(&updates_.rects[0], &old));
  EXPECT_TRUE(EqualRect(&updates_.rects[1], &fresh));
  // With the smoothing bit the saved and updated areas grow by one pixel
  // (the update not below 0 at the edge).
  SetSpriteEffect(&window_, s, kSpriteTransparent | kSpriteSmoothEdge, 0);
  ModifySprite(&window_, s, 0, 0, 1);
  updates_.count = 0;
  Cycle();
  EXPECT_EQ(s->saved[0], 0);
  EXPECT_EQ(s->saved[2], 11);
  const RECT grown{0, 0, 12, 12};
  ASSERT_EQ(updates_.count, 2);
  EXPECT_TRUE(EqualRect(&updates_.rects[1], &grown));
}

TEST_F(SpriteCycleTest, UnretainedSpritesAreDrawnEveryFrameAndHalfBlendIsNeverDrawn) {
  AddImage(1, 10, 10, 0xFF0000);
  Make(10, 10, 1, 1, 0);
  SpriteRec* invisible = Make(40, 10, 1, 1, 0);
  SetSpriteEffect(&window_, invisible, kSpriteTransparent | 1, 128);
  Cycle();
  for (int i = 0; i < 3; ++i) {
    const uint64_t before = velm::SpriteBlitCount();
    Cycle();
    EXPECT_EQ(velm::SpriteBlitCount() - before, 1u);
  }
  EXPECT_EQ(invisible->saved[0], -1);
  ChangeSpriteState(&window_, nullptr, 2);
  EXPECT_EQ(RenderDifferences(), 0);
}

TEST_F(SpriteCycleTest, CommitRebuildsTransformedImagesAndLeavesUnchangedStatesAlone) {
  AddImage(1, 10, 6, 0xFF0000);
  SpriteRec* s = Make(50, 50, 1, 1);
  Cycle();
  SetSpriteAngle(&window_, s, 90.0f, 0);
  Cycle();
  ASSERT_NE(s->transformed, nullptr);
  EXPECT_EQ(s->transformed->GetWidth(), 6);
  EXPECT_EQ(s->transformed->GetHeight(), 10);
  EXPECT_EQ(RenderDifferences(), 0);
  // SPR_REBUILD without SPR_CHANGED: the drawn state stays, the image is made.
  SetSpriteScale(&window_, s, 2.0f, 1.0f, 0);
  s->flags &= ~SPR_CHANGED;
  const SpriteState drawn = s->drawn;
  CommitSprites(&window_);
  EXPECT_EQ(s->drawn.scaleX, drawn.scaleX);
  EXPECT_EQ(s->transformed->GetHeight(), 20);
  // Back to no transform: the image is drawn directly again.
  ModifySpriteEx(&window_, s, 50, 50, 1, 1.0f, 1.0f, 0, 0.0f, 0);
  CommitSprites(&window_);
  EXPECT_EQ(s->transformed, nullptr);
}

// A sprite turned a little every frame keeps its turned image surface and
// rebuilds it in place, growing and shrinking with the angle: no pixel of an
// earlier angle may remain in it.
TEST_F(SpriteCycleTest, TurningEveryFrameRebuildsTheTurnedImageInPlace) {
  AddImage(1, 20, 6, 0xFF0000, 10, 3);
  SpriteRec* s = Make(60, 60, 1, 1);
  Make(66, 62, 1, 2);
  Cycle();
  for (float angle = 7.0f; angle < 200.0f; angle += 23.0f) {
    SetSpriteAngle(&window_, s, angle, 0);
    Cycle();
    ASSERT_NE(s->transformed, nullptr);
    EXPECT_EQ(s->transformed->GetWidth(), s->drawn.right - s->drawn.left);
    EXPECT_EQ(s->transformed->GetHeight(), s->drawn.bottom - s->drawn.top);
    EXPECT_EQ(RenderDifferences(), 0) << angle;
  }
}

// A turned image rebuilt over an earlier one (the same surface when the size
// stays) holds, byte for byte, what a rotation into a surface of transparent
// pixels gives: the corners are transparent, nothing of the earlier image is
// left, and the smoothing rotation (which keeps the fourth byte of 32-bit
// pixels) finds that byte cleared over the whole row.
TEST_F(SpriteCycleTest, ARebuiltTurnedImageHoldsExactlyTheRotation) {
  AddImage(1, 16, 16, 0xFF0000, 8, 8);
  AddImage(2, 20, 6, 0x00FF00, 10, 3);
  const struct {
    uint32_t image;
    float before, angle;
    int smooth;
  } cases[] = {{1, 150.0f, 30.0f, 0}, {1, 30.0f, 150.0f, 1}, {2, 270.0f, 90.0f, 0}, {2, 90.0f, 270.0f, 1},
               {1, 45.0f, 180.0f, 0}, {2, 30.0f, 200.0f, 1}, {2, 10.0f, 180.0f, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "image " << c.image << " from " << c.before << " to " << c.angle
                                    << (c.smooth ? " smoothed" : ""));
    SpriteRec* s = Make(60, 60, c.image, 1);
    SetSpriteAngle(&window_, s, c.before, c.smooth);
    Cycle();
    // Every byte of the earlier image is made something no rebuild writes.
    ASSERT_NE(s->transformed, nullptr);
    for (int y = 0; y < s->transformed->GetHeight(); ++y)
      std::memset(s->transformed->bits + y * s->transformed->rowStep, 0xA5,
                  static_cast<size_t>(s->transformed->GetWidth()) * 4);
    SetSpriteAngle(&window_, s, c.angle, c.smooth);
    Cycle();
    cSurfaceImplementation* turned = s->transformed;
    ASSERT_NE(turned, nullptr);
    cSurfaceImplementation* source = Images()[c.image].surface;
    cSurfaceImplementation* expected = MakeSurface(turned->GetWidth(), turned->GetHeight());
    expected->SetTransparentColor(0);
    for (int y = 0; y < expected->GetHeight(); ++y)
      std::memset(expected->bits + y * expected->rowStep, 0, static_cast<size_t>(expected->GetWidth()) * 4);
    if (c.angle == 90.0f || c.angle == 270.0f) {
      source->Rotate90(expected, c.angle == 90.0f ? 0 : 1);
    } else {
      const RotationRequest request{expected, c.angle, c.smooth, 0, 1};
      source->RotateBlit(&request);
    }
    for (int y = 0; y < turned->GetHeight(); ++y)
      ASSERT_EQ(std::memcmp(turned->bits + y * turned->rowStep, expected->bits + y * expected->rowStep,
                            static_cast<size_t>(turned->GetWidth()) * 4),
                0)
          << "row " << y;
    expected->Release();
    FreeSprite(&window_, s);
  }
}

TEST_F(SpriteCycleTest, HiddenAndDeletedSpritesAreErased) {
  AddImage(1, 10, 10, 0xFF0000);
  SpriteRec* hidden = Make(10, 10, 1, 1);
  SpriteRec* deleted = Make(40, 10, 1, 2);
  Cycle();
  ShowSprite(&window_, hidden, 0);
  EXPECT_TRUE(hidden->flags & SPR_HIDING);
  DeleteSprite(&window_, deleted);
  Cycle();
  EXPECT_TRUE(hidden->flags & SPR_HIDDEN);
  EXPECT_EQ(List().size(), 1u);
  EXPECT_EQ(RenderDifferences(), 0);
  ShowSprite(&window_, hidden, 1);
  Cycle();
  EXPECT_EQ(RenderDifferences(), 0);
}

TEST_F(SpriteCycleTest, OwnSaveSurfacesWhenTheWindowHasNoSharedOne) {
  window_.spriteOptions = 0x10;
  AddImage(1, 10, 10, 0xFF0000);
  SpriteRec* s = Make(10, 10, 1, 1);
  Cycle();
  EXPECT_EQ(window_.secondaryImpl, nullptr);
  ASSERT_NE(s->saveSurface, nullptr);
  ModifySprite(&window_, s, 70, 30, 1);
  Cycle();
  EXPECT_EQ(RenderDifferences(), 0);
}

TEST_F(SpriteCycleTest, SavedAreaRoundTrip) {
  SavedArea area{};
  EXPECT_EQ(SaveWindowArea(&window_, &area, 500, 500, 600, 600), -1);
  EXPECT_EQ(area.surface, nullptr);
  ASSERT_EQ(SaveWindowArea(&window_, &area, -5, 10, 19, 29), 0);
  EXPECT_EQ(area.rect.left, 0);
  EXPECT_EQ(area.rect.right, 20);
  EXPECT_EQ(area.rect.bottom, 30);
  Main()->FillRect(0, 0, kWidth, kHeight, 0x123456);  // a colour word 0x00BBGGRR
  updates_.count = 0;
  RestoreSavedArea(&window_, &area);
  EXPECT_EQ(updates_.count, 1);
  EXPECT_EQ(Pixel(Main(), 5, 15), Pixel(background_, 5, 15));
  EXPECT_EQ(Pixel(Main(), 25, 15), 0x123456u);
  FreeSavedArea(&area);
  EXPECT_EQ(area.surface, nullptr);
}

TEST_F(SpriteCycleTest, DrawImageInWindowUsesTheHotSpotAndUpdatesTheArea) {
  AddImage(1, 8, 8, 0xFF0000, 4, 4);
  updates_.count = 0;
  EXPECT_NE(DrawImageInWindowSimple(&window_, 1, 20, 20, 1), 0);
  EXPECT_EQ(Pixel(Main(), 16, 16), 0xFF0000u);
  EXPECT_EQ(Pixel(Main(), 15, 15), Pixel(background_, 15, 15));
  ASSERT_EQ(updates_.count, 1);
  const RECT area{16, 16, 24, 24};
  EXPECT_TRUE(EqualRect(&updates_.rects[0], &area));
  EXPECT_EQ(DrawImageInWindowSimple(&window_, 9, 20, 20, 1), 0);
}

// What an owner-drawn sprite's routine hears, in order.
std::vector<int>& Messages() {
  static std::vector<int> messages;
  return messages;
}

intptr_t OwnerRoutine(SpriteRec*, int message, intptr_t parameter) {
  Messages().push_back(message);
  static CollisionMask* const kMask = reinterpret_cast<CollisionMask*>(0x1234);
  return message == kSpriteMessageMask && parameter == 0x1001 ? reinterpret_cast<intptr_t>(kMask) : 0;
}

TEST_F(SpriteCycleTest, OwnerDrawnSpritesSaveRestoreDrawAndHearTheirEnd) {
  Messages().clear();
  SpriteRec* s = CreateOwnerDrawSprite(&window_, 10, 10, 30, 20, 1, 1, 0, SPR_RETAINED | SPR_OWNER_SAVE, 0,
                                       OwnerRoutine);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->flags & SPR_OWNER_DRAW);
  Cycle();
  EXPECT_EQ(Messages(), (std::vector<int>{kSpriteMessageSave, kSpriteMessageDraw}));
  Messages().clear();
  SetOwnerDrawSpriteRect(&window_, s, 40, 40, 60, 50);
  updates_.count = 0;
  Cycle();
  EXPECT_EQ(Messages(), (std::vector<int>{kSpriteMessageRestore, kSpriteMessageSave, kSpriteMessageDraw}));
  EXPECT_EQ(updates_.count, 1) << "the routine restores: only the drawn area is updated";
  Messages().clear();
  EXPECT_EQ(GetSpriteMask(&window_, s, 0, 0x1001), reinterpret_cast<CollisionMask*>(0x1234));
  FreeSprite(&window_, s);
  EXPECT_EQ(Messages(), (std::vector<int>{kSpriteMessageMask, kSpriteMessageDestroy}));
}

// The update list as an owner-drawn sprite's routine finds it, at each
// message it hears during a cycle.
UpdateList* gListSeen = nullptr;
std::vector<std::pair<int, std::vector<RECT>>>& ListsSeen() {
  static std::vector<std::pair<int, std::vector<RECT>>> seen;
  return seen;
}
intptr_t ListReadingRoutine(SpriteRec*, int message, intptr_t) {
  ListsSeen().emplace_back(message, std::vector<RECT>(gListSeen->rects, gListSeen->rects + gListSeen->count));
  return 0;
}

// The cycle puts its marks on the update list together, and an owner's
// routine, which may read or write the list, finds there every area marked
// before it in the walk: plain sprites before and after an owner-drawn one,
// all moving, then the owner-drawn one deleted.
TEST_F(SpriteCycleTest, OwnerRoutinesFindTheAreasMarkedBeforeThem) {
  AddImage(1, 10, 10, 0xFF0000);
  SpriteRec* before = Make(0, 0, 1, 1);
  SpriteRec* owner = CreateOwnerDrawSprite(&window_, 50, 50, 60, 60, 1, 2, 0, SPR_RETAINED | SPR_OWNER_SAVE, 0,
                                           ListReadingRoutine);
  ASSERT_NE(owner, nullptr);
  SpriteRec* after = Make(0, 100, 1, 3);
  gListSeen = &updates_;
  Cycle();
  ListsSeen().clear();
  updates_.count = 0;
  ModifySprite(&window_, before, 100, 0, 1);
  SetOwnerDrawSpriteRect(&window_, owner, 70, 50, 80, 60);
  ModifySprite(&window_, after, 100, 100, 1);
  Cycle();
  const RECT beforeOld{0, 0, 10, 10}, afterOld{0, 100, 10, 110}, beforeNew{100, 0, 111, 11};
  using Seen = std::vector<std::pair<int, std::vector<RECT>>>;
  auto same = [](const Seen& a, const Seen& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].first != b[i].first || a[i].second.size() != b[i].second.size()) return false;
      for (size_t j = 0; j < a[i].second.size(); ++j)
        if (!EqualRect(&a[i].second[j], &b[i].second[j])) return false;
    }
    return true;
  };
  EXPECT_TRUE(same(ListsSeen(), Seen{{kSpriteMessageRestore, {beforeOld}},
                                     {kSpriteMessageSave, {beforeOld, afterOld}},
                                     {kSpriteMessageDraw, {beforeOld, afterOld, beforeNew}}}));
  ListsSeen().clear();
  updates_.count = 0;
  // Restored by the cycle this time, the owner-drawn sprite hears its end
  // after its own area is marked.
  ModifySprite(&window_, before, 0, 0, 1);
  SetSpriteFlags(&window_, owner, GetSpriteFlags(&window_, owner) & ~SPR_OWNER_SAVE);
  DeleteSprite(&window_, owner);
  Cycle();
  const RECT beforeNow{100, 0, 110, 10}, ownerNow{70, 50, 80, 60};
  EXPECT_TRUE(same(ListsSeen(), Seen{{kSpriteMessageDestroy, {beforeNow, ownerNow}}}));
  gListSeen = nullptr;
}

TEST_F(SpriteCycleTest, BackgroundSpritesEraseWithTheirColour) {
  AddImage(1, 10, 10, 0xFF0000);
  SpriteRec* s = CreateSprite(&window_, 10, 10, 1, 1, 1, 0x00FF00, SPR_RETAINED | SPR_REDRAW_BACKGROUND, 0);
  Cycle();
  EXPECT_EQ(Pixel(Main(), 12, 12), 0xFF0000u);
  ModifySprite(&window_, s, 50, 50, 1);
  Cycle();
  EXPECT_EQ(Pixel(Main(), 12, 12), 0x00FF00u);
  EXPECT_EQ(Pixel(Main(), 52, 52), 0xFF0000u);
}

// A memory surface that reports the class code of a display-module surface.
class ModuleClassSurface : public cBufferSurface {
 public:
  int GetClassCode() override { return 10; }
};

// The window's main surface becomes one of a display module's class.
bool UseModuleSurface(DisplayWindow* window, int width, int height) {
  auto* surface = new ModuleClassSurface;
  surface->ChangeDepth(32);
  if (!surface->Reallocate(width, height)) {
    surface->Release();
    return false;
  }
  window->mainSurface->implementation->Release();
  window->mainSurface->implementation = surface;
  return true;
}

// Sprites and images drawn with a shader effect ask for a display surface of
// the image's own, outside the atlases; others for the cached one.
TEST_F(SpriteCycleTest, ShaderEffectsDrawFromADisplaySurfaceOutsideTheAtlases) {
  ASSERT_TRUE(UseModuleSurface(&window_, kWidth, kHeight));
  AddImage(1, 10, 10, 0xFF0000);
  SpriteRec* shaded = CreateSprite(&window_, 10, 10, 1, 0, 1, 0, SPR_RETAINED, 0);
  SpriteRec* plain = CreateSprite(&window_, 40, 10, 1, 0, 2, 0, SPR_RETAINED, 0);
  SetSpriteEffect(&window_, shaded, kSpriteTransparent | INK_SHADER, 0);
  SetSpriteEffect(&window_, plain, kSpriteTransparent | INK_BLEND, 64);
  LookupCacheFlags().clear();
  Cycle();
  EXPECT_EQ(LookupCacheFlags(), std::vector<int>({kCacheOutsideAtlas, 0}));
  LookupCacheFlags().clear();
  DrawImageInWindow(&window_, 1, 5, 5, 0, INK_SHADER, 0);
  DrawImageInWindow(&window_, 1, 5, 5, 0, INK_BLEND, 64);
  EXPECT_EQ(LookupCacheFlags(), std::vector<int>({kCacheOutsideAtlas, 0}));
}

TEST_F(SpriteCycleTest, DisplayModuleSurfacesRedrawEverySpriteEachFrameLayerByLayer) {
  ASSERT_TRUE(UseModuleSurface(&window_, kWidth, kHeight));
  AddImage(1, 10, 10, 0xFF0000);
  CreateSprite(&window_, 10, 10, 1, 0, 1, 0, SPR_RETAINED, 0);
  CreateSprite(&window_, 30, 10, 1, 1, 1, 0, SPR_RETAINED, 0);
  SpriteRec* hiding = CreateSprite(&window_, 50, 10, 1, 1, 2, 0, SPR_RETAINED, 0);
  SpriteRec* outside = CreateSprite(&window_, 500, 10, 1, 1, 3, 0, SPR_RETAINED, 0);
  const uint32_t frames = context_->drawnFrames;
  for (int i = 0; i < 2; ++i) {
    const uint64_t before = velm::SpriteBlitCount();
    Cycle();
    EXPECT_EQ(velm::SpriteBlitCount() - before, 3u) << "every visible sprite inside the clip, every frame";
  }
  EXPECT_EQ(context_->drawnFrames, frames + 2);
  EXPECT_EQ(outside->saved[0], -1);
  hiding->saved[0] = hiding->saved[1] = 0;  // as if drawn once on a library surface
  ShowSprite(&window_, hiding, 0);
  DeleteSprite(&window_, outside);
  Cycle();
  EXPECT_TRUE(hiding->flags & SPR_HIDDEN);
  EXPECT_EQ(List().size(), 3u);
  // A layer record of half blend skips the layer's sprites; one whose flags
  // say "draw directly" draws them.
  SetLayerParamCount(&window_, 2);
  SetLayerParams(&window_, 1, INK_BLEND, 128, 0);
  uint64_t before = velm::SpriteBlitCount();
  Cycle();
  EXPECT_EQ(velm::SpriteBlitCount() - before, 1u);
  SetLayerParams(&window_, 1, INK_BLEND, 128, 1);
  before = velm::SpriteBlitCount();
  Cycle();
  EXPECT_EQ(velm::SpriteBlitCount() - before, 2u);
  SetLayerParamCount(&window_, 0);
}

}  // namespace
}  // namespace velmtest
