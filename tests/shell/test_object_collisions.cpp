// Contacts of objects: entering and leaving the playfield, wrapping, object
// collisions by boxes (subject and partner, edges, coordinates beyond 16
// bits, a scratch area too small), the background collisions (platforms,
// ladders, rising), and on real sprites of a display window the sprite
// search with and without partners and the mask test of a turned
// box-collision sprite.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "events/dispatch/event_dispatch.h"
#include "events/records/event_records.h"
#include "ground/records/player_memory.h"
#include "object_events/collisions/object_collisions.h"
#include "objects/instances/object_instances.h"
#include "objects/movements/movement_engine.h"
#include "objects/records/object_hooks.h"
#include "scene/frames/frame_start.h"
#include "shell/event_test_programs.h"
#include "support/event_frame.h"
#include "support/guard.h"
#include "support/object_pass.h"
#include "velm/bank.h"
#include "velm/collision.h"

namespace {

using namespace velm;
using namespace velmtest;

// A contact condition seen with its trigger: the trigger's number, the event
// code, the event value and the second extra word.
struct Contact {
  int32_t object;
  uint32_t code;
  int32_t value;
  int32_t extra;
  bool operator==(const Contact& o) const {
    return object == o.object && code == o.code && value == o.value && extra == o.extra;
  }
};
std::vector<Contact> g_contacts;

// Records the contact; an object collision only for the partner its object
// parameter names, as the condition does.
int32_t SeeContact(EventItem* item, ObjectRecord* trigger) {
  RunFrame* run = trigger->Frame;
  if (ConditionNumber(item) == 13 && ReadU16At(ParamData(FirstParam(item)) + 2) != run->EventValue) return 0;
  g_contacts.push_back({trigger->Number, run->EventCode, run->EventValue, run->EventExtra2});
  return 1;
}

// The same for the conditions of the trigger's own definition only: an event
// of a collision between two definitions is listed under both.
int32_t SeeOwnContact(EventItem* item, ObjectRecord* trigger) {
  return ItemHandle(item) == trigger->DefHandle ? SeeContact(item, trigger) : 0;
}

constexpr uint16_t kActive = 1, kCounter = 2, kOther = 3;

class Contacts : public ::testing::Test {
 protected:
  void SetUp() override {
    g_contacts.clear();
    for (int n = 10; n <= 13; ++n) {
      real_[n - 10] = EventRoutines.Common.Conditions[n];
      EventRoutines.Common.Conditions[n] = SeeContact;
    }
    f_.AddDefinition(kActive, 2, kObjMovements);
    f_.AddDefinition(kCounter, 7);
    f_.AddDefinition(kOther, 2, kObjMovements);
    f_.Run()->VirtualWidth = 640;
    f_.Run()->VirtualHeight = 480;
  }
  void TearDown() override {
    RealConditions();
    ObjectCalls = savedCalls_;
    CollisionCalls = CollisionSeams{};
  }

  // An object of a definition with a box of w x h from (x, y) (hot spot 0),
  // a motion area and, for movement definitions, a movement part.
  ObjectRecord* Add(uint16_t handle, int32_t x, int32_t y, int32_t w = 20, int32_t h = 20) {
    ObjectRecord* o = f_.AddObject(handle, x, y);
    o->ObjectFlags = handle == kCounter ? kObjSprite : kObjMovements;
    o->Width = w;
    o->Height = h;
    o->Motion()->MoveType = handle == kCounter ? -1 : kMoveNone;
    o->Motion()->ScaleX = o->Motion()->ScaleY = 1.0f;
    Remember(o);
    return o;
  }
  static void Remember(ObjectRecord* o) {
    int32_t* r = o->Motion()->PreviousRect;
    r[0] = o->X - o->HotX;
    r[1] = o->Y - o->HotY;
    r[2] = r[0] + o->Width;
    r[3] = r[1] + o->Height;
  }
  // One step: the box before it is remembered, then the move and the check.
  static void Step(ObjectRecord* o, int32_t x, int32_t y) {
    Remember(o);
    o->X = x;
    o->Y = y;
    CheckPlayfieldBorders(o);
  }
  void Prepare(const std::vector<aw::EventGroup>& events) {
    f_.SetProgram(Program(events));
    ASSERT_EQ(0, f_.Prepare());
  }

  // The objects of the partner definitions, in this order, each in its
  // chain's order, whose box meets the object's box (edges included).
  std::vector<ObjectRecord*> Touching(const ObjectRecord* o, const std::vector<uint16_t>& partners) {
    std::vector<ObjectRecord*> touching;
    for (uint16_t handle : partners)
      for (ObjectRecord* c : f_.Instances(handle))
        if (c != o && c->X - c->HotX <= o->X - o->HotX + o->Width && c->X - c->HotX + c->Width >= o->X - o->HotX &&
            c->Y - c->HotY <= o->Y - o->HotY + o->Height && c->Y - c->HotY + c->Height >= o->Y - o->HotY)
          touching.push_back(c);
    return touching;
  }

  // The contact conditions themselves instead of the probe.
  void RealConditions() {
    for (int n = 10; n <= 13; ++n) EventRoutines.Common.Conditions[n] = real_[n - 10];
  }

  EventFrame f_{300, 32};
  ObjectHooks savedCalls_ = ObjectCalls;
  ConditionRoutine real_[4] = {};
};

uint32_t Code(int16_t type, uint32_t condition) { return condition | static_cast<uint16_t>(type); }

TEST_F(Contacts, EnteringRaisesOnceWithTheSidesItCameFrom) {
  ObjectRecord* o = Add(kActive, -30, 100);
  Prepare({Ev({Cnd(2, 10, kActive)}, {})});
  Step(o, -5, 100);
  EXPECT_EQ((std::vector<Contact>{{o->Number, Code(2, kCodeEntersPlayfield), 1, 0}}), g_contacts);
  EXPECT_EQ(1, o->Movement()->BorderEvents);
  Step(o, 0, 100);
  Step(o, 10, 100);
  EXPECT_EQ(1u, g_contacts.size());
  EXPECT_EQ(0, o->Movement()->BorderEvents);
  // The event value is the event's own for the time of the raise.
  EXPECT_EQ(0, f_.Run()->EventValue);
}

TEST_F(Contacts, LeavingRaisesForNewlyCrossedSidesOnly) {
  ObjectRecord* o = Add(kActive, 600, 100);
  Prepare({Ev({Cnd(2, 11, kActive)}, {})});
  // Edges lying on the playfield's borders are inside it.
  Step(o, 620, 460);
  Step(o, 0, 0);
  EXPECT_TRUE(g_contacts.empty());
  Step(o, 600, 100);
  struct {
    int32_t x, y;
    size_t contacts;  // after the step
    int32_t value;    // of the last one
  } const steps[] = {
      {630, 100, 1, 2},  // pokes out at the right
      {632, 100, 1, 2},  // still out: nothing new
      {632, 470, 2, 8},  // now also out at the bottom: that side alone
      {600, 100, 2, 8},  // wholly inside
      {630, 100, 3, 2},  // out again
  };
  for (const auto& s : steps) {
    Step(o, s.x, s.y);
    ASSERT_EQ(s.contacts, g_contacts.size()) << s.x << "," << s.y;
    EXPECT_EQ(Code(2, kCodeLeavesPlayfield), g_contacts.back().code);
    EXPECT_EQ(s.value, g_contacts.back().value);
  }
  EXPECT_EQ(2, o->Movement()->BorderEvents);
}

TEST_F(Contacts, WrappingMovesByThePlayfieldAndTheLeaveTestSeesTheNewPlace) {
  ObjectRecord* o = Add(kActive, 600, 100);
  Prepare({Ev({Cnd(2, 11, kActive)}, {})});
  o->Movement()->WrapSides = 1 | 2;
  Step(o, 645, 100);
  EXPECT_EQ(5, o->X);
  EXPECT_TRUE(g_contacts.empty());
  Step(o, -25, 100);  // entirely left
  EXPECT_EQ(615, o->X);
  EXPECT_TRUE(g_contacts.empty());
  // Without the top and bottom sides, leaving at the bottom stays a leave.
  Step(o, 615, 490);
  EXPECT_EQ(490, o->Y);
  EXPECT_EQ((std::vector<Contact>{{o->Number, Code(2, kCodeLeavesPlayfield), 8, 0}}), g_contacts);
}

TEST_F(Contacts, WrappingAPathMovesItsNodesAndInterruptsTheStep) {
  static int32_t shiftedX, shiftedY;
  shiftedX = shiftedY = 0;
  const MovementShift saved = MovementShiftTable[kMovePath];
  MovementShiftTable[kMovePath] = [](ObjectRecord*, int32_t dx, int32_t dy) {
    shiftedX += dx;
    shiftedY += dy;
  };
  ObjectRecord* o = Add(kActive, 100, 500);
  o->Motion()->MoveType = kMovePath;
  WrapObjectY(o, 20);
  WrapObjectX(o, 740);
  MovementShiftTable[kMovePath] = saved;
  EXPECT_EQ(740, o->X);
  EXPECT_EQ(20, o->Y);
  EXPECT_EQ(640, shiftedX);
  EXPECT_EQ(-480, shiftedY);
  EXPECT_EQ(-1, o->Movement()->MoveInterrupted);
  EXPECT_EQ(1, o->Motion()->Moved);
}

TEST_F(Contacts, ObjectCollisionsRaiseOnTheObjectOfSmallerType) {
  ObjectRecord* a = Add(kActive, 100, 100);
  ObjectRecord* c = Add(kCounter, 110, 105);
  ObjectRecord* b = Add(kOther, 300, 300);
  ObjectRecord* b2 = Add(kOther, 305, 300);
  Prepare({Ev({Cnd(2, 13, kActive, {ObjectParam(kCounter, 7)})}, {}),
           Ev({Cnd(2, 13, kActive, {ObjectParam(kOther, 2)})}, {}),
           Ev({Cnd(2, 13, kOther, {ObjectParam(kActive, 2)})}, {})});
  const uint32_t hits = Code(2, kCodeHitsObject);
  // The counter under test: the event is the active object's.
  CheckPlayfieldBorders(c);
  EXPECT_EQ((std::vector<Contact>{{a->Number, hits, kCounter, c->Number}}), g_contacts);
  g_contacts.clear();
  CheckPlayfieldBorders(a);
  EXPECT_EQ((std::vector<Contact>{{a->Number, hits, kCounter, c->Number}}), g_contacts);
  // Equal types: the object under test is the subject.
  g_contacts.clear();
  a->X = 295;
  a->Y = 300;
  CheckPlayfieldBorders(b);
  EXPECT_EQ((std::vector<Contact>{{b->Number, hits, kActive, a->Number}}), g_contacts);
  // The pairs stay reserved in the scratch area for the rest of the pass.
  EXPECT_NE(nullptr, f_.Run()->ValueBufferPos);
  // A partner being destroyed raises nothing.
  g_contacts.clear();
  a->RunFlags |= kRunDestroying;
  CheckPlayfieldBorders(b);
  EXPECT_TRUE(g_contacts.empty());
  (void)b2;
}

// With the contact conditions: the event of a collision runs for the pair,
// once while the contact lasts, and again after the objects parted.
TEST_F(Contacts, CollisionEventsRunOncePerContact) {
  RealConditions();
  ObjectRecord* a = Add(kActive, 100, 100);
  ObjectRecord* c = Add(kCounter, 110, 105);
  Prepare({Ev({Cnd(2, 13, kActive, {ObjectParam(kCounter, 7)})}, {Act(kProbeKind, 80, kActive)})});
  const std::vector<ProbeEntry> once = {{a->Number, 0, 0}};
  f_.Pass();
  CheckPlayfieldBorders(c);
  CheckPlayfieldBorders(a);
  EXPECT_EQ(once, f_.Log());
  f_.Pass();
  CheckPlayfieldBorders(a);
  EXPECT_EQ(once, f_.Log());
  c->X = 300;
  f_.Pass();
  CheckPlayfieldBorders(a);
  f_.Pass();
  c->X = 110;
  CheckPlayfieldBorders(c);
  EXPECT_EQ((std::vector<ProbeEntry>{{a->Number, 0, 0}, {a->Number, 0, 0}}), f_.Log());
}

// With two movers and two instances: a contact is recorded for both
// objects of the pair, each with its partner, so that the partner's own check
// in the next pass does not run the event again while a contact with another
// instance is new; a border contact selects its object alone.
TEST_F(Contacts, ContactsAreRecordedForBothPartnersAndSelectTheirObject) {
  RealConditions();
  ObjectRecord* a = Add(kActive, 100, 100);
  ObjectRecord* b1 = Add(kOther, 110, 105);
  ObjectRecord* b2 = Add(kOther, 300, 300);
  ObjectRecord* a2 = Add(kActive, 200, 100);
  Prepare({Ev({Cnd(2, 13, kActive, {ObjectParam(kOther, 2)})}, {Act(kProbeKind, 80, kOther)}),
           Ev({Cnd(2, 11, kActive, {ShortParam(3, 15)})}, {Act(kProbeKind, 80, kActive)})});
  auto numbers = [&] {
    std::vector<int32_t> n;
    for (const ProbeEntry& e : f_.Log()) n.push_back(e.object);
    f_.ClearLog();
    return n;
  };
  f_.Pass();
  CheckPlayfieldBorders(a);
  EXPECT_EQ((std::vector<int32_t>{b1->Number}), numbers()) << "a moved onto b1";
  f_.Pass();
  CheckPlayfieldBorders(b1);
  EXPECT_TRUE(numbers().empty()) << "b1 moved within the same contact";
  b2->X = 105;  // b2 joins: a new pair, b1's contact goes on
  b2->Y = 110;
  f_.Pass();
  CheckPlayfieldBorders(b2);
  CheckPlayfieldBorders(b1);
  CheckPlayfieldBorders(a);
  EXPECT_EQ((std::vector<int32_t>{b2->Number}), numbers());
  // a2 leaves the playfield at the right: the event acts on a2 alone.
  f_.Pass();
  Step(a2, 630, 100);
  EXPECT_EQ((std::vector<int32_t>{a2->Number}), numbers());
}

TEST_F(Contacts, BoxesMeetWithEdgesIncludedInThirtyTwoBits) {
  // Two 20 x 20 boxes: a at (ax, ay), the counter at (bx, by).
  struct {
    int32_t ax, ay, bx, by;
    bool meet;
  } const cases[] = {
      {0, 0, 20, 0, true},          // right edge on left edge
      {0, 0, 21, 0, false},
      {21, 0, 0, 0, false},         // to the right
      {20, 0, 0, 0, true},
      {0, 0, 0, 20, true},          // bottom edge on top edge
      {0, 0, 0, 21, false},
      {0, 21, 0, 0, false},         // below
      {0, 20, 0, 0, true},
      {0, 0, 21, 21, false},        // apart on both axes
      {0, 0, 20, 20, true},         // corner on corner
      {40000, 0, 40010, 0, true},   // beyond 16 bits
      {40000, 0, -25536, 0, false}, // the same 16 low bits
      {-25536, 0, 40000, 0, false},
      {0, 40000, 0, -25536, false},
      {0, -40000, 0, -40019, true},
      {2147483000, 0, 2147483010, 0, true},
  };
  ObjectRecord* a = Add(kActive, 0, 0);
  ObjectRecord* c = Add(kCounter, 0, 0);
  Prepare({Ev({Cnd(2, 13, kActive, {ObjectParam(kCounter, 7)})}, {})});
  for (const auto& k : cases) {
    g_contacts.clear();
    a->X = k.ax;
    a->Y = k.ay;
    c->X = k.bx;
    c->Y = k.by;
    f_.Pass();
    CheckPlayfieldBorders(a);
    EXPECT_EQ(k.meet ? 1u : 0u, g_contacts.size()) << k.ax << "," << k.ay << " " << k.bx << "," << k.by;
  }
}

// The box test keeps each definition's instances listed between tests: after
// every change of the instance chains (creations, destructions, a destroyed
// object's number taken by a new one, with the chain's first instance and
// count as before) and every move, its pairs are those of a plain walk of the
// chain, in the chain's order.
TEST_F(Contacts, BoxPairsFollowEveryChangeOfTheInstanceChains) {
  ObjectRecord* a = Add(kActive, 100, 100);
  ObjectRecord* self = Add(kOther, 400, 400);
  Prepare({Ev({Cnd(2, 13, kActive, {ObjectParam(kCounter, 7)})}, {}),
           Ev({Cnd(2, 13, kOther, {ObjectParam(kActive, 2)})}, {}),
           Ev({Cnd(2, 13, kOther, {ObjectParam(kOther, 2)})}, {})});
  // The pairs the test writes, and those of a walk of the partners' chains.
  auto found = [&](ObjectRecord* o) {
    std::vector<CollidingSprite> pairs(f_.Run()->MaxObjects + 1);
    CollidingSprite* end = nullptr;
    const uint32_t n = TestSpriteCollision(o, 0, o->X, o->Y, 0.0f, 1.0f, 1.0f, pairs.data(), pairs.size(),
                                           o->ObjectInfo->PartnerRegistrations, &end);
    std::vector<int32_t> numbers;
    for (uint32_t i = 0; i < n; ++i) numbers.push_back(reinterpret_cast<ObjectRecord*>(pairs[i].userValue)->Number);
    return numbers;
  };
  auto walked = [&](ObjectRecord* o, const std::vector<uint16_t>& partners) {
    std::vector<int32_t> numbers;
    for (ObjectRecord* c : Touching(o, partners)) numbers.push_back(c->Number);
    return numbers;
  };
  enum Op { kCreate, kDestroy, kReplace, kMove };
  struct {
    Op op;
    uint16_t handle;  // of the object created or replaced
    int index;        // of the object destroyed or moved, in the order below
    int32_t x, y;
  } const changes[] = {
      {kCreate, kOther, 0, 110, 100},   {kCreate, kOther, 0, 500, 500},    {kCreate, kOther, 0, 90, 110},
      {kCreate, kCounter, 0, 100, 100}, {kMove, 0, 2, 300, 300},           {kReplace, kOther, 0, 400, 410},
      {kReplace, kCounter, 0, 95, 95},  {kDestroy, 0, 1, 0, 0},            {kCreate, kOther, 0, 120, 120},
      {kMove, 0, 0, 405, 405},          {kDestroy, 0, 1, 0, 0},            {kCreate, kCounter, 0, 100, 105},
      {kReplace, kOther, 0, 110, 110},
  };
  std::vector<ObjectRecord*> made = {self};
  std::vector<std::unique_ptr<void, void (*)(void*)>> fillers;
  for (const auto& change : changes) {
    SCOPED_TRACE(&change - changes);
    switch (change.op) {
      case kCreate:
        made.push_back(Add(change.handle, change.x, change.y));
        break;
      case kDestroy:
        DestroyObjectInstance(made[change.index]->Number, 1);
        made.erase(made.begin() + change.index);
        break;
      case kReplace: {
        // The first instance goes and a new object takes its number: the
        // chain starts and counts as before. The old record's memory is
        // taken first, so that the new record lies elsewhere.
        ObjectRecord* first = f_.Instances(change.handle).front();
        const int32_t number = first->Number;
        const uint32_t size = first->Size;
        made.erase(std::find(made.begin(), made.end(), first));
        DestroyObjectInstance(number, 1);
        fillers.emplace_back(AllocZeroBlock(size), FreeBlock);
        made.push_back(Add(change.handle, change.x, change.y));
        ASSERT_EQ(number, made.back()->Number);
        break;
      }
      case kMove:
        made[change.index]->X = change.x;
        made[change.index]->Y = change.y;
        break;
    }
    for (ObjectRecord* o : made) o->ListFlags |= kInterestOverlap;
    EXPECT_EQ(walked(a, {kCounter, kOther}), found(a));
    for (ObjectRecord* o : f_.Instances(kOther)) EXPECT_EQ(walked(o, {kActive, kOther}), found(o)) << o->Number;
  }
}

// A scene of many objects of random places, sizes and hot spots, checked
// object by object: the collision events are those of every touching pair,
// in the order of the partner definitions and of their chains, on the object
// of smaller type.
TEST_F(Contacts, CollisionEventsOfARandomSceneFollowEveryTouchingPair) {
  uint32_t seed = 43;
  auto random = [&](int32_t n) {
    seed = seed * 1103515245 + 12345;
    return static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(n));
  };
  // Counts of each definition that are not multiples of four, and a second
  // round far beyond 16 bits.
  std::vector<ObjectRecord*> objects;
  for (const uint16_t handle : {kActive, kCounter, kOther})
    for (int i = 0; i < (handle == kCounter ? 9 : 23); ++i) objects.push_back(Add(handle, 0, 0));
  Prepare({Ev({Cnd(2, 13, kActive, {ObjectParam(kCounter, 7)})}, {}),
           Ev({Cnd(2, 13, kActive, {ObjectParam(kOther, 2)})}, {}),
           Ev({Cnd(2, 13, kOther, {ObjectParam(kActive, 2)})}, {}),
           Ev({Cnd(2, 13, kOther, {ObjectParam(kOther, 2)})}, {})});
  const std::vector<uint16_t> partners[] = {{}, {kCounter, kOther}, {kActive}, {kActive, kOther}};
  EventRoutines.Common.Conditions[13] = SeeOwnContact;
  for (const int32_t offset : {0, 70000}) {
    SCOPED_TRACE(offset);
    for (ObjectRecord* o : objects) {
      o->X = offset + random(240);
      o->Y = offset + random(240);
      o->Width = 1 + random(40);
      o->Height = 1 + random(40);
      o->HotX = random(21) - 10;
      o->HotY = random(21) - 10;
      o->ListFlags |= kInterestOverlap;
    }
    size_t pairs = 0;
    for (ObjectRecord* o : objects) {
      std::vector<Contact> expected;
      for (ObjectRecord* c : Touching(o, partners[o->DefHandle])) {
        ObjectRecord* subject = c->ObjectType < o->ObjectType ? c : o;
        ObjectRecord* partner = subject == o ? c : o;
        expected.push_back({subject->Number, Code(subject->ObjectType, kCodeHitsObject), partner->DefHandle,
                            partner->Number});
      }
      pairs += expected.size();
      g_contacts.clear();
      f_.Pass();
      CheckPlayfieldBorders(o);
      EXPECT_EQ(expected, g_contacts) << o->Number;
    }
    EXPECT_GT(pairs, 50u);
  }
}

// A scratch area whose end is a guard page.
class GuardedScratch {
 public:
  GuardedScratch() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
    base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &old);
  }
  ~GuardedScratch() { VirtualFree(base_, 0, MEM_RELEASE); }
  // The last `bytes` before the guard page.
  void Give(RunFrame* run, size_t bytes) {
    run->ValueBufferPos = base_ + page_ - bytes;
    run->ValueBufferLimit = base_ + page_;
  }
  CollidingSprite* Last(size_t pairs) {
    return reinterpret_cast<CollidingSprite*>(base_ + page_) - pairs;
  }

 private:
  size_t page_ = 0;
  uint8_t* base_ = nullptr;
};

TEST_F(Contacts, ScratchAreaBoundsEveryPair) {
  ObjectRecord* a = Add(kActive, 100, 100);
  std::vector<ObjectRecord*> counters;
  for (int i = 0; i < 12; ++i) counters.push_back(Add(kCounter, 100 + i, 100));
  Prepare({Ev({Cnd(2, 13, kActive, {ObjectParam(kCounter, 7)})}, {})});
  GuardedScratch scratch;
  // No room for one pair per object: nothing is tested.
  scratch.Give(f_.Run(), sizeof(CollidingSprite) * f_.Run()->ObjectCount);
  CheckPlayfieldBorders(a);
  EXPECT_TRUE(g_contacts.empty());
  // Enough room: every pair.
  scratch.Give(f_.Run(), sizeof(CollidingSprite) * (f_.Run()->ObjectCount + 1));
  CheckPlayfieldBorders(a);
  EXPECT_EQ(12u, g_contacts.size());
  // The test itself never writes past the room it is given.
  CollidingSprite* end = nullptr;
  CollidingSprite* pairs = scratch.Last(4);
  EXPECT_EQ(3u, TestSpriteCollision(a, 0, a->X, a->Y, 0.0f, 1.0f, 1.0f, pairs, 4,
                                    a->ObjectInfo->PartnerRegistrations, &end));
  EXPECT_EQ(nullptr, pairs[3].sprite);
  EXPECT_EQ(pairs + 4, end);
  EXPECT_TRUE(IsInaccessible(end));
  EXPECT_EQ(0u, TestSpriteCollision(a, 0, a->X, a->Y, 0.0f, 1.0f, 1.0f, pairs, 0, nullptr, &end));
}

// The background as rectangles on the obstacle plane (0) or the platform
// plane only (1); the check's questions of the layers' ladder zones.
std::vector<std::array<int32_t, 5>> g_rects;
bool g_ladder = false, g_rising = false;
std::vector<std::array<int32_t, 3>> g_ladderQuestions;

TEST_F(Contacts, BackdropCollisionsOfPlatformsRespectLaddersAndRising) {
  ObjectRecord* o = Add(kActive, 100, 100, 20, 40);
  Prepare({Ev({Cnd(2, 12, kActive)}, {})});
  ObjectCalls.TestBackgroundRect = [](int32_t x, int32_t y, int32_t w, int32_t h, int32_t, int32_t plane) -> int {
    for (const auto& r : g_rects)
      if ((plane == 1 || !r[4]) && x < r[2] && x + w > r[0] && y < r[3] && y + h > r[1]) return 1;
    return 0;
  };
  CollisionCalls.UpdatePlatformFoot = [](ObjectRecord*, PlatformFoot* foot) { foot->rising = g_rising ? 1 : 0; };
  CollisionCalls.LadderZoneAt = [](int32_t layer, int32_t x, int32_t y) -> int {
    g_ladderQuestions.push_back({layer, x, y});
    return g_ladder ? 1 : 0;
  };
  struct {
    const char* name;
    int32_t moveType;
    std::array<int32_t, 5> rect;  // left, top, right, bottom, platform only
    bool ladder, rising, raises;
  } const cases[] = {
      {"obstacle", kMoveNone, {110, 110, 120, 120, 0}, false, false, true},
      {"nothing", kMoveNone, {200, 110, 220, 120, 0}, false, false, false},
      {"platform under a plain object", kMoveNone, {100, 100, 120, 110, 1}, false, false, true},
      {"platform at the foot", kMovePlatform, {100, 139, 120, 140, 1}, false, false, true},
      {"platform above the step", kMovePlatform, {100, 100, 120, 110, 1}, false, false, false},
      {"platform while rising", kMovePlatform, {100, 139, 120, 140, 1}, false, true, false},
      {"obstacle while rising", kMovePlatform, {100, 100, 120, 110, 0}, false, true, true},
      {"obstacle in a ladder", kMovePlatform, {100, 100, 120, 110, 0}, true, false, false},
  };
  for (const auto& k : cases) {
    g_rects = {k.rect};
    g_ladder = k.ladder;
    g_rising = k.rising;
    g_ladderQuestions.clear();
    g_contacts.clear();
    o->Motion()->MoveType = k.moveType;
    CheckPlayfieldBorders(o);
    EXPECT_EQ(k.raises ? 1u : 0u, g_contacts.size()) << k.name;
    if (k.raises && !g_contacts.empty()) {
      EXPECT_EQ(Code(2, kCodeHitsBackdrop), g_contacts[0].code) << k.name;
    }
    // A platform asks for a ladder at its foot: under the hot spot, at the
    // bottom edge.
    EXPECT_EQ(k.moveType == kMovePlatform ? 1u : 0u, g_ladderQuestions.size()) << k.name;
    if (!g_ladderQuestions.empty()) {
      EXPECT_EQ((std::array<int32_t, 3>{0, 100, 140}), g_ladderQuestions[0]) << k.name;
    }
  }
}

namespace aw = velm::appwriter;

// On real sprites of a display window: objects of 20 x 20 images whose top
// left quarter is empty.
class SpriteContacts : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<uint32_t> pixels(20 * 20, 0x0000FF);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) pixels[y * 20 + x] = 0;
    image_ = ::AddImage(pass_.Context(), 20, 20, 0, 0, 0, 0, 0, 0, pixels.data(), nullptr);
    aw::ObjectData data;
    data.flags = 0x0330;
    aw::AnimationDirection still;
    still.frames = {static_cast<uint16_t>(image_)};
    aw::Animation stopped;
    stopped.directions[0] = still;
    data.animations = {stopped};
    data.movements = {aw::Movement{}};
    for (uint16_t& def : defs_) def = pass_.AddDefinition(data);
    pass_.Start();
    for (uint16_t def : defs_) pass_.Info(def)->ListFlags = kInterestObjectCollision | kInterestOverlap;
    saved_ = ObjectCalls;
    InstallObjectCollisions();
    SetFineCollision(pass_.Display(), 1);
  }
  void TearDown() override {
    FreeCollisionPlanes(pass_.Display());
    ObjectCalls = saved_;
  }
  // The partner registrations of one definition.
  std::vector<uint16_t> Partners(uint16_t def) {
    const uint16_t index = static_cast<uint16_t>(pass_.Info(def) - pass_.Run()->ObjectInfos);
    return {1, 0, index, def, 0xFFFF, 0xFFFF};
  }
  std::vector<ObjectRecord*> Found(ObjectRecord* o, const void* partners) {
    CollidingSprite pairs[16];
    CollidingSprite* end = nullptr;
    const uint32_t n = TestSpriteCollision(o, o->Motion()->Image, o->X, o->Y, 0.0f, 1.0f, 1.0f, pairs, 16, partners,
                                           &end);
    std::vector<ObjectRecord*> found;
    for (uint32_t i = 0; i < n; ++i) found.push_back(reinterpret_cast<ObjectRecord*>(pairs[i].userValue));
    EXPECT_EQ(pairs + n + 1, end);
    return found;
  }

  ObjectPass pass_;
  uint32_t image_ = 0;
  uint16_t defs_[2] = {};
  ObjectHooks saved_{};
};

TEST_F(SpriteContacts, SpriteSearchWithAndWithoutPartners) {
  ObjectRecord* a = pass_.Create(defs_[0], 100, 100);
  ObjectRecord* b = pass_.Create(defs_[1], 105, 105);
  ObjectRecord* c = pass_.Create(defs_[0], 115, 100);
  ObjectRecord* distant = pass_.Create(defs_[1], 300, 300);
  ASSERT_TRUE(a && b && c && distant);
  pass_.Draw();
  ASSERT_NE(nullptr, a->Motion()->Sprite);
  // All sprites: both near ones; the partners: those of the definition only.
  const std::vector<ObjectRecord*> all = Found(a, nullptr);
  EXPECT_EQ(2u, all.size());
  EXPECT_NE(all.end(), std::find(all.begin(), all.end(), b));
  EXPECT_NE(all.end(), std::find(all.begin(), all.end(), c));
  const std::vector<uint16_t> partners = Partners(defs_[1]);
  EXPECT_EQ((std::vector<ObjectRecord*>{b}), Found(a, partners.data()));
  // b's masked corner is empty: a at its top left misses it.
  b->X = 119;
  b->Y = 119;
  b->Motion()->Moved = 1;
  pass_.Redisplay();
  pass_.Draw();
  EXPECT_TRUE(Found(a, partners.data()).empty());
}

TEST_F(SpriteContacts, ABoxCollisionSpriteTurnedUsesItsMask) {
  // The object asks for box collisions; its sprite tests its mask when asked
  // to.
  ObjectRecord* o = pass_.Create(defs_[0], 100, 100);
  ASSERT_NE(nullptr, o);
  pass_.Draw();
  o->Sprite()->SpriteFlags |= SPR_BOX_COLLISION;
  ASSERT_NE(0, CreateCollisionPlanes(pass_.Display(), 0, 0, kPlanesObstacle | kPlanesPlatform));
  FillCollisionPlanesRect(pass_.Display(), 102, 102, 106, 106, 1);
  const uint32_t hit = Code(2, kCodeHitsBackdrop);
  struct {
    float angle, scale;
    uint32_t expected;
  } const cases[] = {
      {0.0f, 1.0f, hit},  // the box reaches the obstacle in the empty corner
      {1.0f, 1.0f, 0},    // turned: the mask, whose corner is empty
      {0.0f, 1.5f, 0},    // scaled likewise
  };
  for (const auto& k : cases)
    EXPECT_EQ(k.expected, TestBackdropCollision(o, image_, 100, 100, k.angle, k.scale, k.scale, 0, 0)) << k.angle;
  // Without the box flag the mask is used even untransformed.
  o->Sprite()->SpriteFlags &= ~static_cast<uint32_t>(SPR_BOX_COLLISION);
  EXPECT_EQ(0u, TestBackdropCollision(o, image_, 100, 100, 0.0f, 1.0f, 1.0f, 0, 0));
  EXPECT_EQ(hit, TestBackdropCollision(o, image_, 95, 95, 0.0f, 1.0f, 1.0f, 0, 0));
  // A sprite flag without a sprite: no hit.
  SpriteRec* sprite = o->Motion()->Sprite;
  o->Motion()->Sprite = nullptr;
  EXPECT_EQ(0u, TestBackdropCollision(o, image_, 95, 95, 0.0f, 1.0f, 1.0f, 0, 0));
  o->Motion()->Sprite = sprite;
}

}  // namespace
