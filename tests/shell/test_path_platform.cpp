// The path and platform movements on the pass harness: slices, pauses,
// reversing, path events, named nodes, damaged paths; gravity, jumps,
// turning, landing on the floor and riding on another object.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/seams.h"
#include "objects/instances/object_instances.h"
#include "objects/movements/movement_engine.h"
#include "objects/movements/path_movement.h"
#include "objects/movements/platform_movement.h"
#include "scene/frames/layer_backdrops.h"
#include "support/object_pass.h"

namespace {

namespace aw = velm::appwriter;
using velm::ObjectRecord;

enum : uint8_t { kUp = 1, kDown = 2, kLeft = 4, kRight = 8, kFire1 = 16 };

uint32_t ConditionCode(int condition) { return static_cast<uint32_t>(-(condition + 1)) << 16 | 2u; }

aw::PathNode Node(int16_t dx, int16_t dy, uint8_t speed, int16_t pause = 0, std::u16string name = u"") {
  aw::PathNode node;
  node.dx = dx;
  node.dy = dy;
  node.speed = speed;
  node.pause = pause;
  node.name = std::move(name);
  return node;
}

aw::Movement PathOf(std::vector<aw::PathNode> nodes, uint8_t loop = 0, uint8_t reverse = 0) {
  aw::PathMovement path;
  path.nodes = std::move(nodes);
  path.loop = loop;
  path.reverseAtEnd = reverse;
  return aw::Movement::Path(path);
}

class PathPlatform : public ::testing::Test {
 protected:
  void SetUp() override { image = static_cast<uint16_t>(pass.AddImage(1, 1, 0, 0)); }
  uint16_t Define(aw::Movement movement, uint16_t withImage = 0) {
    return pass.AddDefinition(velmtest::MovingDefinition(withImage ? withImage : image, {movement}));
  }
  int Raised(int condition) const {
    int n = 0;
    for (const auto& e : pass.events) n += e.code == ConditionCode(condition);
    return n;
  }
  static velm::PathMovement* Path(ObjectRecord* o) {
    return reinterpret_cast<velm::PathMovement*>(o->Movement()->Own);
  }
  static velm::PlatformMovement* Platform(ObjectRecord* o) {
    return reinterpret_cast<velm::PlatformMovement*>(o->Movement()->Own);
  }
  velmtest::ObjectPass pass;
  uint16_t image = 0;
};

// A node of length 100 at speed 80 takes 10 passes, 10 pixels a pass; at
// speed 250 no slice moves more than 8 pixels.
TEST_F(PathPlatform, PathSpeedsAndSlices) {
  const uint16_t slow = Define(PathOf({Node(100, 0, 80)}));
  const uint16_t fast = Define(PathOf({Node(200, 0, 250)}));
  pass.Start();
  ObjectRecord* object = pass.Create(slow, 100, 100);
  ASSERT_NE(nullptr, object);
  pass.Pass();
  EXPECT_EQ(110, object->X);
  pass.Pass(8);
  EXPECT_LT(object->X, 200);
  pass.Pass();
  EXPECT_EQ(200, object->X) << "the tenth pass ends the node";
  ObjectRecord* quick = pass.Create(fast, 100, 200);
  ASSERT_NE(nullptr, quick);
  static int32_t last, longest;
  last = quick->X;
  longest = 0;
  pass.onBorderCheck = [](ObjectRecord* o) {
    if (o->Y != 200) return;
    if (o->X - last > longest) longest = o->X - last;
    last = o->X;
  };
  pass.Pass(3);
  EXPECT_EQ(194, quick->X) << "31.25 pixels a pass, and the time of the cut slices rounds down";
  EXPECT_LE(longest, 8);
  EXPECT_GT(longest, 0);
}

// Where each slice of two passes puts the object (seen by the border check):
// the speeds at the ends of the slices' table and the speed whose step is
// exactly 8 pixels, node ends met on a cut slice or on the last one (the
// overshoot's time going on along the next node, at its own speed), and
// timer-based passes of half and twice a pass's time.
TEST_F(PathPlatform, SlicesOfAPass) {
  struct Case {
    const char* what;
    std::vector<aw::PathNode> nodes;
    double timeFactor;  // 0: not timer-based
    std::vector<int32_t> first, second;
  };
  const Case cases[] = {
      {"speed 1", {Node(1000, 0, 1)}, 0, {100}, {100}},
      {"speed 64: one step of 8", {Node(1000, 0, 64)}, 0, {108}, {116}},
      {"speed 100", {Node(1000, 0, 100)}, 0, {108, 112}, {120, 125}},
      {"speed 250", {Node(1000, 0, 250)}, 0, {108, 116, 124, 131}, {139, 147, 155, 162}},
      {"speed 255", {Node(1000, 0, 255)}, 0, {108, 116, 124, 131}, {139, 147, 155, 163}},
      {"end on the last slice", {Node(10, 0, 100), Node(100, 0, 100)}, 0, {108, 110, 112}, {120, 125}},
      {"end on a cut slice", {Node(5, 0, 100), Node(100, 0, 100)}, 0, {105, 112}, {120, 125}},
      {"the next node's speed", {Node(5, 0, 100), Node(100, 0, 50)}, 0, {105, 108}, {115}},
      {"end on the third of four", {Node(20, 0, 250), Node(100, 0, 250)}, 0, {108, 116, 120, 128, 131},
       {139, 147, 155, 162}},
      {"half a pass's time", {Node(1000, 0, 100)}, 0.5, {106}, {112}},
      {"twice a pass's time", {Node(1000, 0, 100)}, 2.0, {108, 116, 124, 125}, {133, 141, 149, 150}},
  };
  std::vector<uint16_t> defs;
  for (const Case& c : cases) defs.push_back(Define(PathOf(c.nodes)));
  pass.Start();
  static std::vector<int32_t> seen;
  pass.onBorderCheck = [](ObjectRecord* o) { seen.push_back(o->X); };
  for (size_t i = 0; i < defs.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    pass.SetTimerBased(c.timeFactor != 0);
    pass.SetTimeFactor(c.timeFactor);
    ObjectRecord* object = pass.Create(defs[i], 100, 100);
    ASSERT_NE(nullptr, object);
    seen.clear();
    pass.Pass();
    EXPECT_EQ(c.first, seen);
    seen.clear();
    pass.Pass();
    EXPECT_EQ(c.second, seen);
    velm::DestroyObjectInstance(object->Number, 1);
  }
  pass.onBorderCheck = nullptr;
}

// A pause of 5 holds the object for 100 ms of pass time, then it goes on at
// the node's speed.
TEST_F(PathPlatform, PathPauses) {
  const uint16_t def = Define(PathOf({Node(100, 0, 64, 5)}));
  pass.Start();
  struct Case {
    uint32_t durationMs;
    int stillPasses;
  };
  for (const Case& c : {Case{20, 4}, Case{50, 1}, Case{100, 0}}) {
    SCOPED_TRACE(c.durationMs);
    ObjectRecord* object = pass.Create(def, 100, 100);
    ASSERT_NE(nullptr, object);
    pass.SetFrameDuration(c.durationMs);
    pass.Pass(c.stillPasses);
    EXPECT_EQ(100, object->X);
    EXPECT_EQ(0, object->Motion()->Speed);
    pass.Pass();
    EXPECT_EQ(108, object->X);
    velm::RunMovementRow(object, velm::kRowStop);
  }
}

// Reversing in the middle of a node of 100 after 30 pixels: 70 become
// travelled and it comes back along the 30; at the path's start it stops
// and raises the end event once.
TEST_F(PathPlatform, PathReversesMidNode) {
  const uint16_t def = Define(PathOf({Node(100, 0, 40)}));
  pass.Start();
  ObjectRecord* object = pass.Create(def, 100, 100);
  ASSERT_NE(nullptr, object);
  pass.Pass(6);
  ASSERT_EQ(130, object->X);
  velm::RunMovementRow(object, velm::kRowReverse);
  EXPECT_EQ(70u, Path(object)->NodeProgress >> 16);
  EXPECT_EQ(16, object->Motion()->Direction);
  pass.Pass(6);
  EXPECT_EQ(100, object->X);
  pass.Pass(3);
  EXPECT_EQ(100, object->X);
  EXPECT_EQ(1, Raised(20));
}

// A path that neither loops nor reverses stops at its end and raises the end
// event once; looping and reversing ones go on.
TEST_F(PathPlatform, PathEnds) {
  const uint16_t once = Define(PathOf({Node(8, 0, 64), Node(8, 0, 64)}));
  const uint16_t looping = Define(PathOf({Node(8, 0, 64), Node(8, 0, 64)}, 1));
  const uint16_t reversing = Define(PathOf({Node(8, 0, 64), Node(8, 0, 64)}, 0, 1));
  pass.Start();
  ObjectRecord* a = pass.Create(once, 100, 100);
  pass.Pass(6);
  EXPECT_EQ(116, a->X);
  EXPECT_EQ(1, Raised(20));
  EXPECT_EQ(2, Raised(19)) << "one node event a node";
  pass.events.clear();
  ObjectRecord* b = pass.Create(looping, 100, 200);
  ObjectRecord* c = pass.Create(reversing, 100, 300);
  pass.Pass(3);
  EXPECT_EQ(124, b->X) << "the loop starts again from the end point";
  EXPECT_EQ(108, c->X) << "coming back";
  EXPECT_EQ(2, Raised(20));
}

// Travelling to a named node: to the current node at its start nothing
// happens; to a later node the object stops there.
TEST_F(PathPlatform, TravelToNamedNode) {
  const uint16_t def = Define(PathOf({Node(8, 0, 64, 0, u"start"), Node(8, 0, 64, 0, u"middle"), Node(8, 0, 64)}, 1));
  pass.Start();
  ObjectRecord* object = pass.Create(def, 100, 100);
  ASSERT_NE(nullptr, object);
  velm::TravelToNamedPathNode(object, L"START");
  EXPECT_EQ(nullptr, Path(object)->TargetNodeName);
  velm::TravelToNamedPathNode(object, L"nowhere");
  EXPECT_EQ(nullptr, Path(object)->TargetNodeName);
  velm::TravelToNamedPathNode(object, L"Middle");
  pass.Pass(4);
  EXPECT_EQ(108, object->X);
  EXPECT_EQ(0, object->Motion()->Speed);
  wchar_t name[16];
  velm::PathLastNodeName(object, name, 16);
  EXPECT_STREQ(L"middle", name);
  EXPECT_EQ(1, Raised(34));
  // Travelling back to the first node.
  velm::RunMovementRow(object, velm::kRowSetSpeed, 64);
  velm::TravelToNamedPathNode(object, L"start");
  pass.Pass();
  EXPECT_EQ(100, object->X) << "back to the start";
}

// Paths whose nodes leave the movement's data are refused: the object stays
// still. Read from data that ends at a guard page.
TEST_F(PathPlatform, DamagedPathsRefused) {
  const uint16_t def = Define(PathOf({Node(100, 0, 64)}));
  pass.Start();
  ObjectRecord* object = pass.Create(def, 100, 100);
  ASSERT_NE(nullptr, object);
  aw::PathMovement good;
  good.nodes = {Node(100, 0, 64, 0, u"a"), Node(50, 0, 64)};
  const std::vector<uint8_t> path = good.Encode(aw::TextForm::Wide);
  std::vector<uint8_t> data(12, 0);
  data[2] = 5;
  data[4] = 1;
  data.insert(data.end(), path.begin(), path.end());
  const size_t nodes = 12 + 10, second = nodes + data[nodes + 1];
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    size_t cut;  // bytes dropped from the end
  };
  const Case cases[] = {
      {"a node size of 0", nodes + 1, 0, 0},
      {"a node size past the data", second + 1, 200, 0},
      {"a count of 0", 12, 0, 0},
      {"a count beyond the nodes", 12, 3, 0},
      {"a node smaller than its fields", nodes + 1, 10, 0},
      {"a name without its end", 0, 0, 2},
      {"a negative length", nodes + 13, 0x80, 0},
  };
  velm::SetGuardPageMode(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = data;
    if (c.at) bytes[c.at] = c.value;
    bytes.resize(bytes.size() - c.cut);
    if (c.cut) bytes[second + 1] = static_cast<uint8_t>(bytes.size() - second);
    auto* copy = static_cast<uint8_t*>(velm::GuardAlloc(bytes.size(), 1));
    std::memcpy(copy, bytes.data(), bytes.size());
    object->X = 100;
    velm::StartPathMovement(object, copy, static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(nullptr, Path(object)->PathData);
    pass.Pass(3);
    EXPECT_EQ(100, object->X);
    velm::RunMovementRow(object, velm::kRowReverse);
    velm::TravelToNamedPathNode(object, L"a");
    velm::GuardFree(copy);
  }
  velm::SetGuardPageMode(false);
}

// Nodes without length: a node of speed 0 divides by nothing, and a looping
// lap of them ends the pass.
TEST_F(PathPlatform, PathsWithoutLength) {
  const uint16_t zeros = Define(PathOf({Node(0, 0, 50), Node(0, 0, 50)}, 1));
  const uint16_t stopping = Define(PathOf({Node(0, 0, 50), Node(0, 0, 0), Node(10, 0, 50)}));
  pass.Start();
  ObjectRecord* a = pass.Create(zeros, 100, 100);
  ObjectRecord* b = pass.Create(stopping, 100, 200);
  ASSERT_TRUE(a && b);
  pass.Pass(3);
  EXPECT_EQ(100, a->X);
  EXPECT_EQ(100, b->X);
}

// A speed no node or action gives, as a damaged position file can hold,
// still spends the pass's time: slices of at most 8 pixels, then the pass
// ends.
TEST_F(PathPlatform, SpeedsNoNodeGives) {
  const uint16_t def = Define(PathOf({Node(30000, 0, 100)}));
  pass.Start();
  static int32_t last, longest;
  pass.onBorderCheck = [](ObjectRecord* o) {
    longest = std::max(longest, o->X - last);
    last = o->X;
  };
  for (int32_t speed : {16384, 16385, 100000, 0x7FFFFFFF}) {
    SCOPED_TRACE(speed);
    ObjectRecord* object = pass.Create(def, 0, 100);
    ASSERT_NE(nullptr, object);
    Path(object)->PathSpeed = speed;
    last = 0;
    longest = 0;
    const int checks = pass.borderChecks;
    pass.Pass();
    EXPECT_LE(pass.borderChecks - checks, 256);
    EXPECT_EQ(8, longest);
    velm::DestroyObjectInstance(object->Number, 1);
  }
  pass.onBorderCheck = nullptr;
}

// Gravity 250 adds 8000 a pass to the vertical speed, up to 64000.
TEST_F(PathPlatform, PlatformGravity) {
  velmtest::ObjectPass::Options options;
  options.height = 4000;
  velmtest::ObjectPass tall(options);
  const uint16_t img = static_cast<uint16_t>(tall.AddImage(10, 10, 0, 0));
  const uint16_t def = tall.AddDefinition(velmtest::MovingDefinition(img, {aw::Movement::Platform(50, 50, 50, 1, 250, 50)}));
  tall.Start();
  ObjectRecord* object = tall.Create(def, 100, 0);
  ASSERT_NE(nullptr, object);
  tall.Pass();
  EXPECT_EQ(velm::kPlatformFalling, Platform(object)->PlatformState);
  for (int i = 1; i <= 10; ++i) {
    tall.Pass();
    EXPECT_EQ(i < 8 ? 8000 * i : 64000, Platform(object)->VSpeed88);
  }
  EXPECT_EQ(250, object->Motion()->Speed);
}

// On a floor: jump control 5 acts as 1 (up with a side jumps), right while
// moving left turns at once, and a fall ends resting on the floor.
TEST_F(PathPlatform, PlatformOnAFloor) {
  const uint16_t box = static_cast<uint16_t>(pass.AddImage(10, 10, 0, 0));
  const uint16_t def = Define(aw::Movement::Platform(50, 50, 10, 5, 100, 40), box);
  pass.Start();
  pass.Info(def)->InterestFlags = 0x10;
  pass.AddBackdropObstacle(0, 300, 640, 480);
  pass.onBorderCheck = [](ObjectRecord* o) {
    if (velm::IsPositionFree(o, o->X, o->Y, 0)) return;
    o->Frame->EventCode = ConditionCode(12);
    velm::RunMovementRow(o, velm::kRowStop);
    o->Frame->EventCode = 0;
  };
  ObjectRecord* object = pass.Create(def, 100, 200);
  ASSERT_NE(nullptr, object);
  pass.Pass(30);
  EXPECT_EQ(velm::kPlatformGround, Platform(object)->PlatformState);
  EXPECT_EQ(290, object->Y) << "resting on the floor";
  EXPECT_EQ(1, velm::IsPositionFree(object, object->X, object->Y, 0));
  EXPECT_EQ(0, velm::IsPositionFree(object, object->X, object->Y + 1, 0));
  EXPECT_EQ(1, Platform(object)->JumpControl);
  pass.SetInput(1, kLeft);
  pass.Pass(5);
  const int32_t leftward = Platform(object)->HSpeed88;
  ASSERT_LT(leftward, 0);
  pass.SetInput(1, kRight);
  pass.Pass();
  EXPECT_GT(Platform(object)->HSpeed88, 0) << "turned at once";
  EXPECT_GE(Platform(object)->HSpeed88, -leftward - object->Movement()->DecelerationStep);
  pass.SetInput(1, kUp | kRight);
  pass.Pass();
  EXPECT_EQ(velm::kPlatformJumping, Platform(object)->PlatformState);
  EXPECT_EQ(-40 * 256, Platform(object)->VSpeed88);
  pass.Pass();
  EXPECT_LT(object->Y, 290);
  pass.SetInput(1, 0);
  pass.Pass(40);
  EXPECT_EQ(velm::kPlatformGround, Platform(object)->PlatformState);
  EXPECT_EQ(290, object->Y);
}

// Ladders of the object's layer: up at a ladder climbs it, and a side
// press steps off it.
TEST_F(PathPlatform, PlatformClimbsALadder) {
  const uint16_t box = static_cast<uint16_t>(pass.AddImage(10, 10, 0, 0));
  const uint16_t def = Define(aw::Movement::Platform(50, 100, 100, 0, 100, 40), box);
  pass.Start();
  pass.Info(def)->InterestFlags = 0x10;
  pass.AddBackdropObstacle(0, 300, 640, 480);
  pass.AddLadder(0, 100, 200, 120, 300);
  pass.AddLadder(1, 300, 200, 320, 300);
  ObjectRecord* climber = pass.Create(def, 105, 290);
  ObjectRecord* elsewhere = pass.Create(def, 305, 290);
  ASSERT_TRUE(climber && elsewhere);
  pass.Pass(2);
  pass.SetInput(1, kUp);
  pass.Pass(3);
  EXPECT_EQ(velm::kPlatformLadder, Platform(climber)->PlatformState);
  EXPECT_EQ(8, climber->Motion()->Direction);
  EXPECT_LT(climber->Y, 290);
  EXPECT_EQ(velm::kPlatformGround, Platform(elsewhere)->PlatformState) << "a ladder of another layer";
  pass.SetInput(1, kRight);
  pass.Pass();
  EXPECT_EQ(velm::kPlatformGround, Platform(climber)->PlatformState);
}

// A ladder hanging in the air: climbing off either end stops the object at
// that end (its vertical speed 0), still on the ladder; it neither falls to
// the floor below nor rises into the air above.
TEST_F(PathPlatform, PlatformStopsAtTheLadderEnds) {
  struct Case {
    const char* what;
    uint8_t input;
    int32_t lowest, highest;  // where the object's top may end
  } cases[] = {
      {"down off the foot of the ladder", kDown, 285, 300},
      {"up off the top of the ladder", kUp, 185, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    velmtest::ObjectPass local;
    const uint16_t box = static_cast<uint16_t>(local.AddImage(10, 10, 0, 0));
    const uint16_t def =
        local.AddDefinition(velmtest::MovingDefinition(box, {aw::Movement::Platform(50, 100, 100, 0, 100, 40)}));
    local.Start();
    local.Info(def)->InterestFlags = 0x10;
    local.AddBackdropObstacle(0, 400, 640, 480);
    local.AddLadder(0, 100, 200, 120, 300);
    ObjectRecord* climber = local.Create(def, 105, 240);
    ASSERT_NE(nullptr, climber);
    local.Pass(2);
    local.SetInput(1, c.input);
    local.Pass(40);
    EXPECT_EQ(velm::kPlatformLadder, Platform(climber)->PlatformState);
    const int32_t y = climber->Y;
    EXPECT_GE(y, c.lowest);
    EXPECT_LE(y, c.highest);
    local.Pass(5);
    EXPECT_EQ(y, climber->Y) << "still moving";
    EXPECT_EQ(0, Platform(climber)->VSpeed88);
  }
}

// Down on the ground crouches when the definition has a crouching animation
// (10); letting go stands up through the standing-up animation (11) when
// there is one, at its end back on the ground, or at once without it.
TEST_F(PathPlatform, PlatformCrouchesAndStandsUp) {
  const uint16_t box = static_cast<uint16_t>(pass.AddImage(10, 10, 0, 0));
  auto animation = [&](std::vector<uint16_t> frames, int16_t repeat) {
    aw::AnimationDirection d;
    d.minSpeed = d.maxSpeed = 100;
    d.repeat = repeat;
    d.frames = std::move(frames);
    aw::Animation a;
    a.directions[0] = d;
    return a;
  };
  auto define = [&](bool crouch, bool standUp) {
    aw::ObjectData data = velmtest::MovingDefinition(box, {aw::Movement::Platform(50, 50, 50, 1, 100, 40)});
    data.animations.resize(12);
    if (crouch) data.animations[10] = animation({box}, 0);
    if (standUp) data.animations[11] = animation({box, box, box}, 1);
    return pass.AddDefinition(data);
  };
  const uint16_t full = define(true, true), noStandUp = define(true, false), noCrouch = define(false, false);
  pass.Start();
  for (uint16_t def : {full, noStandUp, noCrouch}) pass.Info(def)->InterestFlags = 0x10;
  pass.AddBackdropObstacle(0, 300, 640, 480);
  ObjectRecord* a = pass.Create(full, 100, 290);
  ObjectRecord* b = pass.Create(noStandUp, 200, 290);
  ObjectRecord* c = pass.Create(noCrouch, 300, 290);
  ASSERT_TRUE(a && b && c);
  pass.Pass(2);
  pass.SetInput(1, kDown);
  pass.Pass();
  EXPECT_EQ(velm::kPlatformCrouching, Platform(a)->PlatformState);
  EXPECT_EQ(velm::kPlatformCrouching, Platform(b)->PlatformState);
  EXPECT_EQ(velm::kPlatformGround, Platform(c)->PlatformState);
  pass.SetInput(1, 0);
  pass.Pass();
  EXPECT_EQ(velm::kPlatformStandingUp, Platform(a)->PlatformState);
  EXPECT_EQ(velm::kPlatformGround, Platform(b)->PlatformState);
  pass.Pass(10);
  EXPECT_EQ(velm::kPlatformGround, Platform(a)->PlatformState) << "the standing-up animation ended";
  EXPECT_EQ(290, a->Y);
}

// Leaving the playfield puts the object back inside on the side it left: at
// the left or right it loses its horizontal speed and may not jump, through
// the top its jump becomes a fall.
TEST_F(PathPlatform, PlatformStaysInThePlayfield) {
  const uint16_t box = static_cast<uint16_t>(pass.AddImage(10, 10, 0, 0));
  const uint16_t walker = Define(aw::Movement::Platform(50, 100, 100, 1, 100, 60), box);
  const uint16_t jumper = Define(aw::Movement::Platform(50, 100, 100, 2, 100, 60), box);  // fire 1 jumps
  pass.Start();
  for (uint16_t def : {walker, jumper}) pass.Info(def)->InterestFlags = 0x10;
  pass.AddBackdropObstacle(0, 300, 640, 480);
  pass.AddBackdropObstacle(280, 22, 340, 30);
  // The object as the first stop at the border left it.
  struct Stop {
    bool seen;
    int32_t x, y, hSpeed, vSpeed, state, noJump;
  };
  static Stop first;
  pass.onBorderCheck = [](ObjectRecord* o) {
    if (first.seen || !velm::ObjectOutcode(o, o->X, o->Y)) return;
    o->Frame->EventCode = ConditionCode(11);
    velm::RunMovementRow(o, velm::kRowStop);
    o->Frame->EventCode = 0;
    const velm::PlatformMovement* p = Platform(o);
    first = Stop{true, o->X, o->Y, p->HSpeed88, p->VSpeed88, p->PlatformState, p->NoJump};
  };
  struct Case {
    const char* what;
    uint16_t def;
    int32_t x, y;
    uint8_t input;
    Stop expected;
  };
  const Case cases[] = {
      {"left", walker, 3, 290, kLeft, {true, 0, 290, 0, 0, velm::kPlatformGround, 1}},
      {"right", walker, 627, 290, kRight, {true, 630, 290, 0, 0, velm::kPlatformGround, 1}},
      {"top", jumper, 300, 12, kFire1, {true, 300, 0, 0, 0, velm::kPlatformFalling, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectRecord* o = pass.Create(c.def, c.x, c.y);
    ASSERT_NE(nullptr, o);
    pass.SetInput(1, 0);
    pass.Pass(2);
    first = Stop{};
    pass.SetInput(1, c.input);
    pass.Pass(8);
    ASSERT_TRUE(first.seen);
    EXPECT_EQ(c.expected.x, first.x);
    EXPECT_EQ(c.expected.y, first.y);
    EXPECT_EQ(0, c.input == kFire1 ? first.vSpeed : first.hSpeed);
    EXPECT_EQ(c.expected.state, first.state);
    EXPECT_EQ(c.expected.noJump, first.noJump);
    velm::DestroyObjectInstance(o->Number, 1);
  }
}

// An object standing on another moves with it.
TEST_F(PathPlatform, PlatformRidesItsCarrier) {
  const uint16_t box = static_cast<uint16_t>(pass.AddImage(10, 10, 0, 0));
  const uint16_t plank = static_cast<uint16_t>(pass.AddImage(40, 10, 0, 0));
  const uint16_t rider = Define(aw::Movement::Platform(50, 50, 50, 1, 100, 40), box);
  const uint16_t carrier = pass.AddDefinition(velmtest::MovingDefinition(plank, {aw::Movement{}}));
  pass.Start();
  pass.SetObstacleList(rider, {static_cast<int16_t>(carrier)});
  ObjectRecord* under = pass.Create(carrier, 90, 300);
  ObjectRecord* object = pass.Create(rider, 100, 289);
  ASSERT_TRUE(under && object);
  pass.Pass(2);
  ASSERT_EQ(velm::kPlatformGround, Platform(object)->PlatformState);
  ASSERT_EQ(289, object->Y);
  for (int i = 1; i <= 3; ++i) {
    under->X += 5;
    pass.Pass();
    EXPECT_EQ(100 + 5 * i, object->X);
  }
}

// An object kept at its window position (flag 0x0800) moves with a scroll of
// the frame, and its path moves with it: it goes on from where the scroll put
// it rather than from where the path had it.
TEST_F(PathPlatform, AScrollMovesThePathWithItsObject) {
  aw::ObjectData data = velmtest::MovingDefinition(image, {PathOf({Node(200, 0, 80)})});
  data.flags |= 0x0800;
  const uint16_t def = pass.AddDefinition(data);
  pass.Start();
  ObjectRecord* object = pass.Create(def, 100, 100);
  ASSERT_NE(nullptr, object);
  pass.Pass();
  ASSERT_EQ(110, object->X);
  velm::ScrollObjects(50, 20);
  EXPECT_EQ(160, object->X);
  EXPECT_EQ(120, object->Y);
  pass.Pass();
  EXPECT_EQ(170, object->X);
  EXPECT_EQ(120, object->Y);
}

}  // namespace
