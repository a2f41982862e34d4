// Object records and their sprites on the pass harness: the sprite part as
// creation fills it, the visibility step with the active and destroy zones,
// the background chain of quick-display objects, releasing and recreating
// sprites in their place, appearing and disappearing transitions, flashing,
// and each destroyed record freed exactly once by whichever path frees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "application/frame_loop/frame_pass.h"
#include "ground/records/kept_blocks.h"
#include "ground/records/player_memory.h"
#include "objects/instances/object_instances.h"
#include "objects/records/object_hooks.h"
#include "objects/records/object_kinds.h"
#include "objects/records/object_sprites.h"
#include "scene/frames/frame_start.h"
#include "scene/frames/run_frame.h"
#include "support/guard.h"
#include "support/object_pass.h"
#include "velm/sprite.h"

namespace {

namespace aw = velm::appwriter;
using velm::ObjectRecord;

// A definition of type 2 with one image in direction 0 of its stopped
// animation (when it has animations), the given object flags and options.
aw::ObjectData Animated(uint16_t image, uint32_t flags = 0x0320, uint8_t options = 0x08) {
  aw::ObjectData data;
  data.flags = flags;
  data.options = options;
  if (flags & velm::kObjAnimations) {
    aw::AnimationDirection still;
    still.frames = {image};
    aw::Animation stopped;
    stopped.directions[0] = still;
    data.animations = {stopped};
  }
  return data;
}

// The kinds' routines a test installs, put back afterwards.
class KindRoutinesKept {
 public:
  KindRoutinesKept() : kept_(velm::KindRoutines) {}
  ~KindRoutinesKept() { velm::KindRoutines = kept_; }

 private:
  velm::KindRoutineTable kept_;
};

std::vector<ObjectRecord*> g_drawn;
uint32_t LogDisplay(ObjectRecord* object) {
  g_drawn.push_back(object);
  return 0;
}
int g_handled = 0;
uint32_t CountHandle(ObjectRecord*) {
  ++g_handled;
  return 0;
}

class ObjectRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    g_drawn.clear();
    g_handled = 0;
  }
  SpriteRec* SpriteOf(ObjectRecord* object) { return object->Motion()->Sprite; }
  // The application's extended options: their first word.
  void SetExtendedOptions(uint32_t word) {
    velm::PlayerApp* app = pass.App();
    velm::FreeAndClear(app->ExtendedOptions);
    app->ExtendedOptions = static_cast<uint8_t*>(velm::AllocZeroBlock(4));
    app->ExtendedOptionsSize = 4;
    std::memcpy(app->ExtendedOptions, &word, 4);
  }
  // The order of the sprites in the drawing list.
  bool Behind(ObjectRecord* a, ObjectRecord* b) {
    return IsSpriteBehind(pass.Display(), SpriteOf(a), SpriteOf(b)) != 0;
  }

  KindRoutinesKept kinds;
  velmtest::ObjectPass pass;
};

// The sprite part as creation fills it, case by case.
TEST_F(ObjectRecords, SpritePartFromCreation) {
  const uint16_t image = static_cast<uint16_t>(pass.AddImage(16, 16, 8, 8));
  aw::ObjectData still = Animated(image, 0x0334);
  still.movements.push_back(aw::Movement{});  // type 0: stays still
  struct Case {
    const char* what;
    uint16_t def;
    uint16_t displayFlags;
    uint32_t spriteFlags;   // expected
    uint16_t state;         // expected
    uint32_t objectFlags4;  // expected object flag 0x4
    uint16_t textHidden;    // expected run flag 0x2000
    uint32_t inkEffect;     // expected low 16 bits of the ink word
  };
  const uint16_t shown = pass.AddDefinition(Animated(image, 0x0324));
  const uint16_t hidden = pass.AddDefinition(Animated(image, 0x0324, 0x00));
  const uint16_t noSave = pass.AddDefinition(Animated(image, 0x0324));
  const uint16_t redraw = pass.AddDefinition(Animated(image, 0x0320));
  const uint16_t staticOne = pass.AddDefinition(still);
  const uint16_t shader = pass.AddDefinition(Animated(image, 0x0320), 2, 13, 7);
  const uint16_t blend = pass.AddDefinition(Animated(image, 0x0320), 2, 1, 0x40);
  const uint16_t text = pass.AddDefinition(Animated(image, 0x0200, 0x00), 3);
  velm::KindRoutines.Size[3] = velm::AnimatedObjectSize;
  pass.Start();
  pass.Info(noSave)->DisplayFlags = 0x1;
  pass.Info(redraw)->DisplayFlags = 0x2 | 0x4;
  pass.Info(redraw)->BackgroundColour = 0x123456;
  pass.Info(shown)->ListFlags = 0x100;
  const Case cases[] = {
      {"shown, collisions", shown, 0, 0x1, 0x20, 0x4, 0, 0},
      {"created hidden", hidden, 0, 0x80, 0x1, 0x4, 0, 0},
      {"display flag 0x1: no saved background", noSave, 0x1, 0x200, 0x20, 0, 0, 0},
      {"redraw colour and box collision", redraw, 0x6, 0x200 | 0x400 | 0x100, 0x20, 0, 0, 0},
      {"movement type 0: static", staticOne, 0, 0x8, 0x22, 0x4, 0, 0},
      {"shader effect without data: no effect", shader, 0, 0x200, 0x20, 0, 0, 0},
      {"blend", blend, 0, 0x200, 0x20, 0, 0, 1},
      {"a text created hidden", text, 0, 0x80 | 0x200 | 0x2000 | 0x8 | 0x800000, 0x1 | 0x2, 0, 0x2000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectRecord* object = pass.Create(c.def, 100, 100);
    ASSERT_NE(nullptr, object);
    const velm::SpritePart* part = object->Sprite();
    ASSERT_NE(nullptr, part);
    EXPECT_EQ(c.spriteFlags, part->SpriteFlags);
    EXPECT_EQ(c.state, part->State);
    EXPECT_EQ(c.objectFlags4, object->ObjectFlags & 0x4);
    EXPECT_EQ(c.textHidden, object->RunFlags & velm::kRunTextCreatedHidden);
    EXPECT_EQ(c.inkEffect, part->InkEffect & 0xFFFF);
    if (c.def == redraw) {
      EXPECT_EQ(0x123456u, part->BackgroundColour);
    }
    ASSERT_NE(nullptr, SpriteOf(object));
    EXPECT_EQ(c.spriteFlags & 0x80, GetSpriteFlags(pass.Display(), SpriteOf(object)) & 0x80);
  }
}

// Hiding and showing: a shown layer shows the object again, a hidden layer
// leaves it hidden.
TEST_F(ObjectRecords, ShowingFollowsTheLayer) {
  const uint16_t image = static_cast<uint16_t>(pass.AddImage(16, 16, 8, 8));
  const uint16_t def = pass.AddDefinition(Animated(image));
  pass.Start();
  ObjectRecord* object = pass.Create(def, 100, 100);
  velm::HideObject(object);
  EXPECT_EQ(velm::kSpriteHidden, object->Sprite()->State & velm::kSpriteHidden);
  EXPECT_TRUE(GetSpriteFlags(pass.Display(), SpriteOf(object)) & SPR_HIDDEN);
  pass.Frame()->Layers[0].Flags = 0;
  velm::ShowObject(object);
  EXPECT_EQ(velm::kSpriteHidden, object->Sprite()->State & velm::kSpriteHidden) << "the layer is hidden";
  pass.Frame()->Layers[0].Flags = velm::kLayerVisible;
  velm::ShowObject(object);
  EXPECT_EQ(0, object->Sprite()->State & velm::kSpriteHidden);
  EXPECT_FALSE(GetSpriteFlags(pass.Display(), SpriteOf(object)) & SPR_HIDDEN);
  EXPECT_EQ(0u, object->Sprite()->SpriteFlags & 0x80);
}

// Between the active and the destroy zone an object loses its sprite and
// gets it back at its place in the layer; beyond both it is destroyed unless
// it never leaves; one never deactivated goes only with the application's
// option; a player's object never goes.
TEST_F(ObjectRecords, VisibilityWithTheZones) {
  const uint16_t image = static_cast<uint16_t>(pass.AddImage(16, 16, 8, 8));
  const uint16_t plain = pass.AddDefinition(Animated(image));
  const uint16_t stays = pass.AddDefinition(Animated(image, 0x0320 | velm::kObjNeverLeaves));
  const uint16_t active =
      pass.AddDefinition(Animated(image, 0x0320 | velm::kObjNeverDeactivated | velm::kObjKeepDeactivationFlag));
  pass.Start();
  // A frame a little wider than the window, so that the active zone stops
  // short of its right edge (at the frame's edges it reaches the destroy
  // zone): it ends 64 pixels right of the window (704), the destroy zone 480
  // pixels beyond the frame (1184).
  velm::RunFrame* run = pass.Run();
  run->VirtualWidth = 704;
  run->ActivityRect[2] = 704 + 480;
  velm::SetHandleRect(run);
  ObjectRecord* a = pass.Create(plain, 100, 100);
  ObjectRecord* b = pass.Create(plain, 200, 100);
  ObjectRecord* c = pass.Create(plain, 300, 100);
  ObjectRecord* d = pass.Create(plain, 400, 100);
  ASSERT_TRUE(Behind(a, b) && Behind(b, c) && Behind(c, d));
  MoveSpriteToFront(pass.Display(), SpriteOf(b));
  ASSERT_TRUE(Behind(a, c) && Behind(c, d) && Behind(d, b));
  // Between the zones.
  b->X = 900;
  pass.Pass();
  EXPECT_EQ(velm::kSpriteDeactivated, b->Sprite()->State & velm::kSpriteDeactivated);
  EXPECT_EQ(nullptr, SpriteOf(b));
  b->X = 200;
  pass.Pass();
  EXPECT_EQ(0, b->Sprite()->State & velm::kSpriteDeactivated);
  ASSERT_NE(nullptr, SpriteOf(b));
  EXPECT_TRUE(Behind(a, c) && Behind(c, d) && Behind(d, b)) << "the sprite comes back at its order value";

  struct Case {
    const char* what;
    uint16_t def;
    uint32_t option;  // extended option word 0
    bool player;
    bool destroyed;
  };
  const Case cases[] = {
      {"plain", plain, 0, false, true},
      {"never leaves", stays, 0, false, false},
      {"never deactivated, without the option", active, 0, false, false},
      {"never deactivated, with option 0x4000000", active, 0x4000000, false, true},
      {"a player's object", plain, 0, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SetExtendedOptions(k.option);
    ObjectRecord* object = pass.Create(k.def, 100, 100);
    ASSERT_NE(nullptr, object);
    const uint16_t number = object->Number;
    if (k.player) object->Motion()->Player = 1;
    object->X = 1200;  // beyond the destroy zone
    pass.Pass();
    EXPECT_EQ(k.destroyed, pass.Object(number) == nullptr);
    if (!k.destroyed) {
      if (k.def == active) {
        // Never deactivated: between the zones it keeps its sprite too.
        object->X = 900;
        pass.Pass();
        EXPECT_NE(nullptr, SpriteOf(object));
      }
      velm::DestroyObjectInstance(number, 1);
    }
  }
}

// Objects moving out of the zones, at several speeds and in several
// directions, are deactivated or marked for destruction in the pass whose
// movement takes their box outside, not one movement later: pass by pass,
// the state and the mark follow the box where the movement left it, with the
// hot spot of the image its animation took in the same move.
TEST_F(ObjectRecords, LeavingTheZonesAtTheFirstPositionOutside) {
  const uint16_t image = static_cast<uint16_t>(pass.AddImage(16, 16, 8, 8));
  // Two frames whose boxes lie on either side of the hot spot.
  const uint16_t hotLeft = static_cast<uint16_t>(pass.AddImage(16, 16, 0, 8));
  const uint16_t hotRight = static_cast<uint16_t>(pass.AddImage(16, 16, 16, 8));
  // kScrolled: the frame scrolled by (100, 100), so that the active zone
  // stops short of the destroy zone on the left (at 36) and at the top (84).
  enum Zones { kAtTheFrameEdge, kActiveZoneShort, kScrolled };
  struct Case {
    const char* what;
    uint16_t speed;
    int32_t direction;
    Zones zones;
    bool neverDeactivated;
    uint32_t option;     // extended option word 0
    bool changingImage;  // the animation changes the image, and the hot spot, every pass
    int32_t x, y;        // start
    uint16_t def;
  };
  Case cases[] = {
      {"speed 8 out of the active zone", 8, 0, kActiveZoneShort, false, 0, false, 690, 100, 0},
      {"speed 50 out of the active zone", 50, 0, kActiveZoneShort, false, 0, false, 690, 100, 0},
      {"speed 100 out of the active zone", 100, 0, kActiveZoneShort, false, 0, false, 690, 100, 0},
      {"speed 200 out of the active zone", 200, 0, kActiveZoneShort, false, 0, false, 690, 100, 0},
      {"speed 8 out of the active zone, changing image", 8, 0, kActiveZoneShort, false, 0, true, 690, 100, 0},
      {"speed 8 out of the frame to the right", 8, 0, kAtTheFrameEdge, false, 0, false, 1100, 100, 0},
      {"speed 100 out of the frame to the right", 100, 0, kAtTheFrameEdge, false, 0, false, 1100, 100, 0},
      {"speed 50 out of the frame to the left", 50, 16, kAtTheFrameEdge, false, 0, false, -460, 100, 0},
      {"speed 100 out of the frame downwards", 100, 24, kAtTheFrameEdge, false, 0, false, 300, 760, 0},
      // One pixel a pass: the box's right or bottom edge lies on the zone's
      // left or top edge in one pass, still inside, and leaves it in the next.
      {"speed 8 out of the frame to the left", 8, 16, kAtTheFrameEdge, false, 0, false, -460, 100, 0},
      {"speed 8 out of the frame upwards", 8, 8, kAtTheFrameEdge, false, 0, false, 300, -280, 0},
      {"speed 8 out of the active zone to the left", 8, 16, kScrolled, false, 0, false, 60, 200, 0},
      {"speed 8 out of the active zone upwards", 8, 8, kScrolled, false, 0, false, 300, 110, 0},
      {"never deactivated, speed 100, with option 0x4000000", 100, 0, kActiveZoneShort, true, 0x4000000, false, 690,
       100, 0},
      {"never deactivated, speed 50, with option 0x4000000", 50, 0, kActiveZoneShort, true, 0x4000000, false, 1150,
       100, 0},
  };
  for (Case& c : cases) {
    aw::ObjectData data = velmtest::MovingDefinition(image, {aw::Movement::BouncingBall(c.speed, 1u << c.direction)});
    if (c.neverDeactivated) data.flags |= velm::kObjNeverDeactivated | velm::kObjKeepDeactivationFlag;
    if (c.changingImage) {
      aw::AnimationDirection frames;
      frames.minSpeed = frames.maxSpeed = 100;
      frames.frames = {hotLeft, hotRight};
      aw::Animation both;
      both.directions[0] = frames;
      data.animations = {both, both};  // stopped and walking
    }
    c.def = pass.AddDefinition(data);
  }
  pass.Start();
  velm::RunFrame* run = pass.Run();
  auto meets = [](int32_t left, int32_t top, int32_t right, int32_t bottom, const int32_t* zone) {
    return right >= zone[0] && left <= zone[2] && bottom >= zone[1] && top <= zone[3];
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // At the frame's edges the active zone reaches the destroy zone; in a
    // frame a little wider than the window it ends at 704, 480 pixels short
    // of the destroy zone's right edge (1184).
    run->VirtualWidth = c.zones == kAtTheFrameEdge ? 640 : 704;
    run->ActivityRect[2] = run->VirtualWidth + 480;
    run->ScrollX = run->ScrollY = c.zones == kScrolled ? 100 : 0;
    velm::SetHandleRect(run);
    SetExtendedOptions(c.option);

    ObjectRecord* object = pass.Create(c.def, c.x, c.y, c.direction);
    ASSERT_NE(nullptr, object);
    const uint16_t number = object->Number;
    bool ended = false;
    std::vector<int32_t> hotSpots;
    for (int i = 0; i < 400 && !ended; ++i) {
      SCOPED_TRACE(testing::Message() << "pass " << i + 1);
      pass.Handlers();
      if (std::find(hotSpots.begin(), hotSpots.end(), object->HotX) == hotSpots.end())
        hotSpots.push_back(object->HotX);
      const int32_t left = object->X - object->HotX, top = object->Y - object->HotY;
      const int32_t right = left + object->Width, bottom = top + object->Height;
      const bool outsideActive = !meets(left, top, right, bottom, run->HandleRect);
      const bool outsideDestroy = !meets(left, top, right, bottom, run->ActivityRect);
      const bool deactivated = (object->Sprite()->State & velm::kSpriteDeactivated) != 0;
      const bool marked = (run->DestroySet[number / 32] >> (number % 32)) & 1;
      EXPECT_EQ(!c.neverDeactivated && outsideActive && !outsideDestroy, deactivated)
          << "box " << left << ".." << right << " x " << top << ".." << bottom;
      EXPECT_EQ(deactivated, SpriteOf(object) == nullptr);
      EXPECT_EQ(outsideDestroy, marked) << "box " << left << ".." << right << " x " << top << ".." << bottom;
      pass.Redisplay();
      EXPECT_EQ(marked, pass.Object(number) == nullptr) << "gone at the end of the pass";
      ended = deactivated || marked;
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(c.changingImage ? 2u : 1u, hotSpots.size());
    if (pass.Object(number)) velm::DestroyObjectInstance(number, 1);
  }
}

// Quick-display objects are drawn in the order they asked; hidden ones are
// not drawn and stay out of the chain until shown again.
TEST_F(ObjectRecords, BackgroundChainDrawsInRequestOrder) {
  velm::KindRoutines.Display[2] = LogDisplay;
  const uint16_t def = pass.AddDefinition(Animated(0, 0x1200));
  pass.Start();
  ObjectRecord* a = pass.Create(def, 10, 10);
  ObjectRecord* b = pass.Create(def, 20, 10);
  ObjectRecord* c = pass.Create(def, 30, 10);
  velm::RunFrame* run = pass.Run();
  pass.Draw();  // the requests of creation
  g_drawn.clear();
  for (ObjectRecord* o : {b, a, c}) o->DisplayRoutine(o);
  EXPECT_EQ(b->Number, run->BackgroundChainHead);
  EXPECT_EQ(c->Number, run->BackgroundChainTail);
  EXPECT_EQ(velm::kChainEnd, c->ChainLink);
  EXPECT_EQ(static_cast<int16_t>(a->Number), b->ChainLink);
  pass.Draw();
  EXPECT_EQ((std::vector<ObjectRecord*>{b, a, c}), g_drawn);
  for (ObjectRecord* o : {a, b, c}) EXPECT_EQ(velm::kChainNotIn, o->ChainLink);
  EXPECT_EQ(0x8000, run->BackgroundChainHead);
  EXPECT_EQ(0x8000, run->BackgroundChainTail);
  // Hidden: erased at the next redraw, then out of the chain.
  g_drawn.clear();
  velm::HideObject(a);
  pass.Draw();
  EXPECT_TRUE(g_drawn.empty());
  EXPECT_EQ(velm::kChainHidden, a->ChainLink);
  a->DisplayRoutine(a);
  EXPECT_EQ(0x8000, run->BackgroundChainHead) << "a hidden object asks in vain";
  velm::ShowObject(a);
  pass.Draw();
  EXPECT_EQ(std::vector<ObjectRecord*>{a}, g_drawn);
  EXPECT_EQ(velm::kChainNotIn, a->ChainLink);
}

// The redisplay of moved objects reaches each moved object wherever its slot
// lies: after free slots, in the table's last slot, and in a slot a
// redisplay fills on the way; objects that did not move are left alone.
ObjectRecord* g_madeLater = nullptr;
velmtest::ObjectPass* g_pass = nullptr;
uint16_t g_def = 0;

uint32_t MakeAMovedObject(ObjectRecord* object) {
  LogDisplay(object);
  g_madeLater = g_pass->Create(g_def, 30, 30);
  if (g_madeLater) {
    g_madeLater->MoveDisplayRoutine = LogDisplay;
    g_madeLater->Motion()->Moved = 1;
  }
  return 0;
}

TEST_F(ObjectRecords, RedisplayReachesMovedObjectsInEverySlot) {
  const uint16_t image = static_cast<uint16_t>(pass.AddImage(16, 16, 8, 8));
  const uint16_t def = pass.AddDefinition(Animated(image, 0x0320));
  pass.Start();
  velm::RunFrame* run = pass.Run();
  const uint32_t last = run->MaxObjects - 1;
  for (uint32_t i = 0; i <= last; ++i) ASSERT_NE(nullptr, pass.Create(def, 10, 10));
  const std::vector<uint32_t> kept = {0, 1, 2, 3, 4, 5, 6, 7, 9, 150, last};
  for (uint32_t i = 0; i <= last; ++i)
    if (std::find(kept.begin(), kept.end(), i) == kept.end()) velm::DestroyObjectInstance(static_cast<int32_t>(i), 0);
  pass.Draw();
  ASSERT_EQ(kept.size(), run->ObjectCount);
  for (uint32_t i : kept) {
    ObjectRecord* o = pass.Object(i);
    ASSERT_NE(nullptr, o);
    o->MoveDisplayRoutine = i == 7 ? MakeAMovedObject : LogDisplay;
    o->Motion()->Moved = i == 0 || (i >= 7 && i != 9);  // 1 to 6 and 9 did not move
  }
  g_pass = &pass;
  g_def = def;
  g_madeLater = nullptr;
  g_drawn.clear();
  velm::RedisplayMovedObjects(run);
  ASSERT_NE(nullptr, g_madeLater);
  EXPECT_EQ(8, g_madeLater->Number);  // the first free slot, after the one being redisplayed
  EXPECT_EQ((std::vector<ObjectRecord*>{pass.Object(0), pass.Object(7), g_madeLater, pass.Object(150),
                                        pass.Object(last)}),
            g_drawn);
  for (uint32_t i = 0; i <= last; ++i) {
    if (ObjectRecord* o = pass.Object(i)) {
      EXPECT_EQ(0, o->Motion()->Moved) << i;
    }
  }
}

// A destroyed record goes exactly once, whichever path frees it: at once, by
// the chain once its background is back, by its owner-drawn sprite's
// destruction at the next erase, or by the frame's end before that erase.
TEST_F(ObjectRecords, EachRecordFreedOnce) {
  velm::KindRoutines.Display[2] = LogDisplay;
  const uint16_t image = static_cast<uint16_t>(pass.AddImage(16, 16, 8, 8));
  const uint16_t sprite = pass.AddDefinition(Animated(image, 0x0320));
  const uint16_t quick = pass.AddDefinition(Animated(0, 0x1204));
  const uint16_t owner = pass.AddDefinition(Animated(0, 0x0200));
  pass.Start();
  const size_t before = velm::LiveBlockCount();
  struct Case {
    const char* what;
    uint16_t def;
    bool keptUntilDraw;
  };
  const Case cases[] = {{"animated sprite", sprite, false}, {"quick display", quick, true}, {"owner-drawn", owner, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectRecord* object = pass.Create(c.def, 50, 50);
    ASSERT_NE(nullptr, object);
    pass.Draw();
    const uint16_t number = object->Number;
    velm::DestroyObjectInstance(number, 0);
    EXPECT_EQ(c.keptUntilDraw, pass.Object(number) != nullptr);
    pass.Draw();
    EXPECT_EQ(nullptr, pass.Object(number));
    EXPECT_EQ(before, velm::LiveBlockCount());
  }
  // Kept until the next erase, but the frame ends first.
  for (uint16_t def : {quick, owner}) {
    ObjectRecord* object = pass.Create(def, 50, 50);
    pass.Draw();
    const uint16_t number = object->Number;
    velm::DestroyObjectInstance(number, 0);
    velm::DestroyAllObjects();
    EXPECT_EQ(nullptr, pass.Object(number));
    pass.Draw();
    EXPECT_EQ(before, velm::LiveBlockCount());
  }
  EXPECT_EQ(0u, pass.Run()->ObjectCount);
}

// Sprites released around a fade-in come back at their places.
TEST_F(ObjectRecords, ReleasedSpritesComeBackInOrder) {
  const uint16_t image = static_cast<uint16_t>(pass.AddImage(16, 16, 8, 8));
  const uint16_t def = pass.AddDefinition(Animated(image));
  pass.Start();
  ObjectRecord* objects[3];
  for (int i = 0; i < 3; ++i) objects[i] = pass.Create(def, 50 + 20 * i, 50);
  MoveSpriteToFront(pass.Display(), SpriteOf(objects[0]));
  for (ObjectRecord* o : objects) velm::ReleaseObjectSprite(o);
  for (ObjectRecord* o : objects) EXPECT_EQ(nullptr, SpriteOf(o));
  for (int i = 2; i >= 0; --i) velm::RecreateObjectSprite(objects[i]);
  EXPECT_TRUE(Behind(objects[1], objects[2]) && Behind(objects[2], objects[0]));
}

// An appearing transition draws through an owner-drawn sprite marked as the
// transition's until it completes; then the object's own sprite takes its
// place and the replaced one frees nothing. A completed disappearing one
// destroys the object.
TEST_F(ObjectRecords, FadesReplaceTheSprite) {
  const uint16_t image = static_cast<uint16_t>(pass.AddImage(16, 16, 8, 8));
  aw::ObjectData data = Animated(image);
  data.appear = aw::TransitionRecord{};
  data.disappear = aw::TransitionRecord{};
  const uint16_t def = pass.AddDefinition(data);
  const uint16_t plain = pass.AddDefinition(Animated(image));
  pass.Start();
  static int transition = 0, ended = 0, steps = 0;
  static bool completed = false;
  velm::ObjectCalls.StartObjectTransition = [](ObjectRecord* object, int disappearing) {
    (disappearing ? object->Motion()->DisappearTransition : object->Motion()->AppearTransition) = &transition;
    return 1;
  };
  velm::ObjectCalls.IsObjectTransitionCompleted = [](void*) { return completed ? 1 : 0; };
  velm::ObjectCalls.EndObjectTransition = [](void*) { ++ended; };
  velm::ObjectCalls.StepObjectTransition = [](ObjectRecord*, void*, int, SpriteRec*) -> intptr_t {
    ++steps;
    return 0;
  };
  ObjectRecord* before = pass.Create(plain, 40, 50);
  ObjectRecord* object = pass.Create(def, 50, 50);
  ObjectRecord* after = pass.Create(plain, 60, 50);
  ASSERT_NE(nullptr, object);
  EXPECT_EQ(velm::kRunAppearing, object->RunFlags & velm::kRunAppearing);
  SpriteRec* fade = SpriteOf(object);
  ASSERT_NE(nullptr, fade);
  EXPECT_TRUE(GetSpriteFlags(pass.Display(), fade) & 0x8000);
  EXPECT_TRUE(GetSpriteFlags(pass.Display(), fade) & SPR_OWNER_DRAW);
  pass.Draw();
  EXPECT_GT(steps, 0) << "the transition draws its sprite";
  pass.Pass();
  EXPECT_EQ(fade, SpriteOf(object)) << "not completed yet";
  completed = true;
  const size_t live = velm::LiveBlockCount();
  pass.Pass();
  EXPECT_EQ(1, ended);
  EXPECT_EQ(0, object->RunFlags & velm::kRunAppearing);
  ASSERT_NE(nullptr, SpriteOf(object));
  EXPECT_NE(fade, SpriteOf(object));
  EXPECT_EQ(0u, GetSpriteFlags(pass.Display(), SpriteOf(object)) & (0x8000 | SPR_OWNER_DRAW));
  EXPECT_EQ(object->Sprite()->FirstFlags, object->Sprite()->SpriteFlags & 0xFFFF);
  pass.Draw();  // the replaced sprite goes
  EXPECT_EQ(live, velm::LiveBlockCount());
  EXPECT_EQ(object, pass.Object(object->Number));
  EXPECT_TRUE(Behind(before, object) && Behind(object, after));
  // Disappearing.
  completed = false;
  ASSERT_NE(nullptr, velm::StartObjectFade(object, 1));
  const uint16_t number = object->Number;
  pass.Pass();
  EXPECT_EQ(object, pass.Object(number));
  EXPECT_NE(0, object->CreationNumber) << "not completed yet: the object lives on";
  EXPECT_EQ(1, ended);
  completed = true;
  pass.Pass();
  EXPECT_EQ(0, object->CreationNumber) << "destroyed, kept for its owner-drawn sprite";
  pass.Draw();
  EXPECT_EQ(nullptr, pass.Object(number));
}

// Flashing toggles the shown state when its countdown runs out.
TEST_F(ObjectRecords, Flashing) {
  const uint16_t image = static_cast<uint16_t>(pass.AddImage(16, 16, 8, 8));
  const uint16_t def = pass.AddDefinition(Animated(image));
  pass.Start();
  ObjectRecord* object = pass.Create(def, 50, 50);
  object->Sprite()->FlashInterval = 100;
  object->Sprite()->FlashCountdown = 100;
  pass.SetFrameDuration(40);
  std::vector<int> hidden;
  for (int i = 0; i < 8; ++i) {
    pass.Pass();
    hidden.push_back(object->Sprite()->State & velm::kSpriteHidden);
  }
  EXPECT_EQ((std::vector<int>{0, 0, 1, 1, 1, 0, 0, 0}), hidden);
}

// While the frame scrolls, an object of kind 0x4232EFFA is handled once more
// when its owner-drawn sprite follows.
TEST_F(ObjectRecords, ScrollingCallsTheHandleOfOneKind) {
  velm::KindRoutines.Handle[2] = CountHandle;
  aw::ObjectData data = Animated(0, 0x0200);
  data.identifier = 0x4232EFFA;
  const uint16_t special = pass.AddDefinition(data);
  const uint16_t other = pass.AddDefinition(Animated(0, 0x0200));
  pass.Start();
  ObjectRecord* a = pass.Create(special, 50, 50);
  ObjectRecord* b = pass.Create(other, 50, 50);
  for (uint16_t scrolling : {0, 1}) {
    pass.Run()->ScrollState = scrolling;
    g_handled = 0;
    a->MoveDisplayRoutine(a);
    b->MoveDisplayRoutine(b);
    EXPECT_EQ(scrolling, g_handled);
  }
  pass.Run()->ScrollState = 0;
}

}  // namespace

namespace velmtest {
namespace {

// The player's freed blocks are kept only while it keeps them: then a block
// of up to 2 KB comes back for the next allocation of its 16-byte class, with
// the new size, zero-filled when asked, 2 MB together at most; a failed
// allocation or turning it off frees them.
TEST(PlayerMemory, FreedBlocksComeBackForTheirClassWhileKept) {
  struct Case {
    size_t first, second;
    bool same;
  };
  const Case cases[] = {
      {12, 16, true},     // one class
      {1, 9, true},       // the smallest sizes
      {16, 17, false},    // the next class
      {2048, 2041, true}, // the last class
      {2049, 2049, false},// above it: freed
  };
  velm::KeepFreedBlocks(true);
  const size_t live = velm::LiveBlockCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    void* block = velm::AllocBlock(c.first);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xAB, c.first);
    velm::FreeBlock(block);
    const size_t kept = c.first <= 2048 ? (c.first + 15) / 16 * 16 : 0u;
    EXPECT_EQ(velm::KeptFreedBytes(), kept);
    EXPECT_EQ(velm::LiveBlockCount(), live);
    void* again = velm::AllocZeroBlock(c.second);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(velm::LiveBlockCount(), live + 1);
    if (c.same) {
      EXPECT_EQ(again, block);
    }
    EXPECT_EQ(velm::KeptFreedBytes(), c.same ? 0u : kept);
    EXPECT_EQ(velm::BlockSize(again), c.second);
    const auto* bytes = static_cast<const unsigned char*>(again);
    EXPECT_TRUE(bytes[0] == 0 && bytes[c.second - 1] == 0) << "zero-filled";
    velm::FreeBlock(again);
    velm::KeepFreedBlocks(false);
    EXPECT_EQ(velm::KeptFreedBytes(), 0u);
    velm::KeepFreedBlocks(true);
  }
  EXPECT_EQ(velm::LiveBlockCount(), live);
  // They hold 2 MB together at most.
  std::vector<void*> blocks(1025);
  for (void*& b : blocks) ASSERT_NE(b = velm::AllocBlock(2048), nullptr);
  for (void* b : blocks) velm::FreeBlock(b);
  EXPECT_EQ(velm::KeptFreedBytes(), 2048u * 1024u);
  // An allocation that fails once gives them back before trying again.
  FailOperatorNew(true);
  EXPECT_EQ(velm::AllocBlock(100), nullptr);
  FailOperatorNew(false);
  EXPECT_EQ(velm::KeptFreedBytes(), 0u);
  // Off, a freed block is not kept.
  velm::KeepFreedBlocks(false);
  velm::FreeBlock(velm::AllocBlock(64));
  EXPECT_EQ(velm::KeptFreedBytes(), 0u);
  // Blocks kept, taken again, freed beyond the bound and given back are
  // counted as given out only while they are.
  EXPECT_EQ(velm::LiveBlockCount(), live);
}

// The lists are the keeping thread's: another thread's freed block is not
// kept, and its allocation does not take a kept one; the blocks it holds
// count as given out.
TEST(PlayerMemory, AnotherThreadNeitherKeepsNorTakesBlocks) {
  velm::KeepFreedBlocks(true);
  const size_t live = velm::LiveBlockCount();
  void* mine = velm::AllocBlock(64);
  ASSERT_NE(mine, nullptr);
  velm::FreeBlock(mine);
  ASSERT_EQ(velm::KeptFreedBytes(), 64u);
  void* theirs = nullptr;
  std::thread([&] { theirs = velm::AllocBlock(60); }).join();
  ASSERT_NE(theirs, nullptr);
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(velm::KeptFreedBytes(), 64u);
  EXPECT_EQ(velm::LiveBlockCount(), live + 1);
  std::thread([&] { velm::FreeBlock(theirs); }).join();
  EXPECT_EQ(velm::KeptFreedBytes(), 64u);
  EXPECT_EQ(velm::LiveBlockCount(), live);
  // This thread's next block of the class is the kept one.
  void* again = velm::AllocBlock(50);
  EXPECT_EQ(again, mine);
  velm::FreeBlock(again);
  velm::KeepFreedBlocks(false);
  EXPECT_EQ(velm::KeptFreedBytes(), 0u);
  EXPECT_EQ(velm::LiveBlockCount(), live);
}

}  // namespace
}  // namespace velmtest
