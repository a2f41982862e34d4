// The movement engine on the pass harness: steps of at most 8 pixels with a
// border check after each, interrupted moves, fractions, time-based moves,
// the random start direction, speed conversion, starting movements of every
// kind (none, unknown types, plug-ins, the shot), the obstacle test with its
// collision buffer, the search for a free position, backing out of
// obstacles, and the run-object services of movements.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/reader/object_def_data.h"
#include "ground/records/current_app.h"
#include "objects/movements/movement_engine.h"
#include "scene/frames/layer_backdrops.h"
#include "plugins/tmvt/tmvt.h"
#include "support/object_pass.h"
#include "support/runtime_plugins.h"

namespace {

namespace aw = velm::appwriter;
using velm::ObjectRecord;

// A definition with a 1 x 1 image (hot spot at its top-left corner) and the
// given movements.
aw::ObjectData Moving(uint16_t image, std::vector<aw::Movement> movements) {
  return velmtest::MovingDefinition(image, std::move(movements));
}

aw::Movement Still() { return aw::Movement{}; }

aw::Movement OfType(uint16_t type, size_t ownBytes = 0) {
  aw::Movement m;
  m.type = type;
  m.typeData.assign(ownBytes, 0);
  return m;
}

class Movements : public ::testing::Test {
 protected:
  void SetUp() override { image = static_cast<uint16_t>(pass.AddImage(1, 1, 0, 0)); }
  velmtest::ObjectPass pass;
  uint16_t image = 0;
};

// One move at a speed: its distance cut into 8-pixel steps, a border check
// after each, the fraction kept.
TEST_F(Movements, StepsAndBorderChecks) {
  const uint16_t def = pass.AddDefinition(Moving(image, {Still()}));
  pass.Start();
  struct Case {
    const char* what;
    int32_t speed, direction;
    int32_t dx, dy;
    uint32_t xFraction;
    int checks;
  };
  const Case cases[] = {
      {"speed 100 right: 12.5 pixels", 100, 0, 12, 0, 0x80000000u, 2},
      {"speed 64 right: one full step", 64, 0, 8, 0, 0, 1},
      {"speed 200 right: 25 pixels in four steps", 200, 0, 25, 0, 0, 4},
      {"speed 100 up", 100, 8, 0, -13, 0, 2},
      {"speed 0: only the border check", 0, 0, 0, 0, 0, 1},
      {"direction beyond 31 turns round", 100, 32, 12, 0, 0x80000000u, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectRecord* object = pass.Create(def, 100, 100);
    ASSERT_NE(nullptr, object);
    object->Motion()->Moved = 0;
    pass.borderChecks = 0;
    EXPECT_EQ(0, velm::MoveObjectInDirection(object, c.speed, c.direction));
    EXPECT_EQ(100 + c.dx, object->X);
    EXPECT_EQ(100 + c.dy, object->Y);
    EXPECT_EQ(c.xFraction, object->XFraction);
    EXPECT_EQ(c.checks, pass.borderChecks);
    EXPECT_EQ(c.speed ? 1 : 0, object->Motion()->Moved);
  }
}

// A stop found by the border check after the first step keeps the object
// where that step put it; the rest of the distance is not moved.
TEST_F(Movements, StopDuringTheFirstStep) {
  const uint16_t def = pass.AddDefinition(Moving(image, {aw::Movement::BouncingBall(100, 1)}));
  pass.Start();
  ObjectRecord* object = pass.Create(def, 100, 100);
  ASSERT_NE(nullptr, object);
  ASSERT_EQ(velm::kMoveBall, object->Motion()->MoveType);
  pass.onBorderCheck = [](ObjectRecord* o) { velm::RunMovementRow(o, velm::kRowStop); };
  pass.borderChecks = 0;
  pass.Run()->MovePassActive = 1;
  EXPECT_EQ(-1, velm::MoveObjectInDirection(object, 100, 0));
  EXPECT_EQ(108, object->X);
  EXPECT_EQ(0u, object->XFraction);
  EXPECT_EQ(1, pass.borderChecks);
  EXPECT_EQ(1u, pass.Run()->MovePassActive) << "an interrupted move leaves the pass word";
  EXPECT_EQ(0, object->Motion()->Speed);
  // The service form answers 1 for an interrupted step.
  object->Motion()->Speed = 100;
  object->Movement()->StoppedSpeed = 0;
  using Service = int32_t (*)(ObjectRecord*);
  auto bySpeed = reinterpret_cast<Service>(pass.Run()->RunObjectServices[249 - 215]);
  EXPECT_EQ(1, bySpeed(object));
  pass.onBorderCheck = nullptr;
  object->Motion()->Speed = 100;
  object->Movement()->StoppedSpeed = 0;
  pass.Run()->MovePassActive = 1;
  EXPECT_EQ(0, bySpeed(object));
  EXPECT_EQ(0u, pass.Run()->MovePassActive) << "a completed move clears the pass word";
}

// Passes of the bouncing ball: slow speeds accumulate in the fraction, and a
// diagonal keeps its direction over many passes.
TEST_F(Movements, PassesAccumulate) {
  const uint16_t slow = pass.AddDefinition(Moving(image, {aw::Movement::BouncingBall(1, 1u << 0)}));
  const uint16_t fast = pass.AddDefinition(Moving(image, {aw::Movement::BouncingBall(100, 1u << 2)}));
  pass.Start();
  ObjectRecord* a = pass.Create(slow, 100, 100);
  ASSERT_NE(nullptr, a);
  pass.Pass(7);
  EXPECT_EQ(100, a->X) << "7/8 of a pixel";
  pass.Pass();
  EXPECT_EQ(101, a->X);
  EXPECT_EQ(0u, a->XFraction);
  ObjectRecord* b = pass.Create(fast, 100, 300, 32);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(2, b->Motion()->Direction);
  pass.Pass(20);
  EXPECT_EQ(330, b->X);
  EXPECT_EQ(205, b->Y);
}

// Time-based moves scale the distance by the pass's time factor.
TEST_F(Movements, TimeFactor) {
  const uint16_t def = pass.AddDefinition(Moving(image, {Still()}));
  pass.SetTimerBased(true);
  pass.Start();
  ObjectRecord* object = pass.Create(def, 100, 100);
  ASSERT_NE(nullptr, object);
  pass.Run()->TimeFactor = 2.0;
  velm::MoveObjectInDirection(object, 100, 0);
  EXPECT_EQ(125, object->X);
  pass.Run()->TimeFactor = 0.5;
  velm::MoveObjectInDirection(object, 100, 0);
  EXPECT_EQ(131, object->X);
  EXPECT_EQ(0x40000000u, object->XFraction);
}

// The random start direction: one draw among the set bits, none for an empty
// mask.
TEST_F(Movements, RandomDirection) {
  pass.Start();
  struct Case {
    uint32_t mask;
    uint16_t seed;
    int32_t direction;
    bool draws;
  };
  const Case cases[] = {
      {0x101, 0, 0, true},
      {0x101, 0x8000, 8, true},
      {0x80000000u, 1234, 31, true},
      {0, 77, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    pass.SetSeed(c.seed);
    EXPECT_EQ(c.direction, velm::ChooseRandomDirection(c.mask));
    EXPECT_EQ(c.draws, pass.Run()->RandomSeed != c.seed);
  }
}

TEST_F(Movements, ConvertSpeed) {
  const struct {
    int32_t v, converted;
  } cases[] = {{81, 6544}, {82, 4914}, {101, 25856}, {-1, 2}, {INT32_MIN, 2}, {0, 2}, {100, 25600}};
  for (const auto& c : cases) EXPECT_EQ(c.converted, velm::ConvertSpeed(c.v)) << c.v;
}

// Starting movements: types without a movement of their own stay still with
// their type, a missing movement gives none, a plug-in movement without
// plug-in behaves as none with type 14, index -1 is the shot.
TEST_F(Movements, StartingMovements) {
  const uint16_t type7 = pass.AddDefinition(Moving(image, {OfType(7)}));
  const uint16_t plugin = pass.AddDefinition(Moving(image, {OfType(14, 8)}));
  const uint16_t none = pass.AddDefinition(Moving(image, {}));
  pass.Start();
  struct Case {
    const char* what;
    uint16_t def;
    int32_t index;
    int32_t type;
    int32_t movementIndex;
  };
  const Case cases[] = {
      {"type 7", type7, 0, 7, 0},
      {"plug-in movement without its plug-in", plugin, 0, 14, 0},
      {"index beyond the movements: nothing started", type7, 1, -1, 0},
      {"a definition without movements", none, 0, -1, 0},
      {"the shot", type7, -1, 13, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectRecord* object = pass.Create(c.def, 100, 100, 9);
    ASSERT_NE(nullptr, object);
    velm::StartObjectMovement(c.index, object, object->DefData, nullptr);
    EXPECT_EQ(c.type, object->Motion()->MoveType);
    EXPECT_EQ(0, object->Motion()->Speed);
    EXPECT_EQ(c.type == -1 ? 0 : 9, object->Motion()->Direction);
    EXPECT_EQ(c.movementIndex, object->Movement()->MovementIndex);
    // Every row does nothing and the passes leave it in place.
    for (int row = 0; row < velm::kRows; ++row) velm::RunMovementRow(object, row, 50);
    pass.Pass(3);
    EXPECT_EQ(100, object->X);
    EXPECT_EQ(100, object->Y);
    EXPECT_EQ(0, object->Motion()->Speed);
  }
}

// A movement plug-in built from the binary contract moves its object through
// the published record layout and answers the service word with what it
// reads there: position, flags and values.
TEST_F(Movements, PluginMovement) {
  HMODULE module = LoadLibraryW(velmtest::TestPluginPath(L"tmvt.mvx").c_str());
  ASSERT_NE(nullptr, module);
  auto create = velmtest::PluginEntry<velm::CreateMvtRoutine>(module, "CreateMvt");
  auto state = velmtest::PluginEntry<TmvtStateFn>(module, "TmvtGetState");
  ASSERT_TRUE(create && state);
  TmvtState s;
  state(&s, 1);
  aw::ObjectData data = Moving(image, {OfType(14, 14)});
  data.values = {3, 0, 42};
  const uint16_t def = pass.AddDefinition(data);
  pass.Start();
  // The definition's movement holds its MovementPlugin, as the loader leaves it.
  velm::MovementPlugin* movement = create(0);
  ASSERT_NE(nullptr, movement);
  uint32_t size = 0;
  uint8_t* movementData = const_cast<uint8_t*>(velm::DefMovementData(pass.Definition(def), 0, &size, nullptr));
  velm::SetMovementPluginSlot(movementData, size, movement);
  ASSERT_EQ(movement, velm::MovementPluginSlot(movementData, size));

  ObjectRecord* object = pass.Create(def, 100, 50, 40);
  ASSERT_NE(nullptr, object);
  EXPECT_EQ(velm::kMoveExtension, object->Motion()->MoveType);
  EXPECT_EQ(0, object->Motion()->Direction);
  ASSERT_NE(nullptr, velm::ObjectPluginMovement(object));
  pass.Pass(2);
  EXPECT_EQ(106, object->X) << "value 0 added to x on each move";
  using Service = intptr_t(VELM_STDCALL*)(ObjectRecord*, intptr_t, intptr_t);
  auto service = reinterpret_cast<Service>(pass.Run()->RunObjectServices[237 - 215]);
  EXPECT_EQ(106, service(object, 1, 0));
  EXPECT_EQ(50, service(object, 2, 0));
  EXPECT_EQ(static_cast<intptr_t>(object->ObjectFlags), service(object, 3, 0));
  EXPECT_EQ(42, service(object, 4, 2));
  EXPECT_EQ(26, service(object, 5, 0));
  // Stop and bounce tell whether they come from this object's own move.
  velm::RunMovementRow(object, velm::kRowStop);
  state(&s, 0);
  EXPECT_EQ(1, s.Stops);
  EXPECT_EQ(0, s.LastStopOwnMove);
  object->Movement()->MoveStamp = static_cast<int16_t>(pass.Run()->MoveCounter);
  velm::RunMovementRow(object, velm::kRowStop);
  state(&s, 0);
  EXPECT_EQ(2, s.Stops);
  EXPECT_EQ(1, s.LastStopOwnMove);
  velm::RunMovementRow(object, velm::kRowSetSpeed, 77);
  state(&s, 0);
  EXPECT_EQ(77, s.Speed);
  // The position service goes through the movement.
  auto position = reinterpret_cast<Service>(pass.Run()->RunObjectServices[238 - 215]);
  EXPECT_EQ(0, position(object, 10, 20));
  EXPECT_EQ(10, object->X);
  EXPECT_EQ(20, object->Y);
  EXPECT_EQ(-1, object->Movement()->MoveInterrupted);
  // Freeing the movement releases the instance once.
  velm::FreeObjectMovement(object);
  EXPECT_EQ(nullptr, object->Motion()->PluginMovement);
  velm::FreeObjectMovement(object);
  state(&s, 1);
  EXPECT_EQ(1, s.Instances);
  EXPECT_EQ(1, s.Attached);
  EXPECT_EQ(1, s.Released);
  velm::SetMovementPluginSlot(movementData, size, nullptr);
  movement->Release();
  FreeLibrary(module);
}

// The obstacle test: sides, backdrops and objects of the listed definitions.
TEST_F(Movements, ObstacleTest) {
  const uint16_t def = pass.AddDefinition(Moving(image, {Still()}));
  const uint16_t wall = pass.AddDefinition(Moving(image, {Still()}));
  pass.Start();
  ObjectRecord* object = pass.Create(def, 100, 100);
  ObjectRecord* other = pass.Create(wall, 200, 100);
  ObjectRecord* twin = pass.Create(def, 300, 100);
  ASSERT_TRUE(object && other && twin);
  pass.AddBackdropObstacle(400, 0, 410, 480);
  velm::RunObjectInfo* info = pass.Info(def);
  struct Case {
    const char* what;
    uint16_t interest;
    std::vector<int16_t> list;
    int32_t x, y;
    int ignoreOwnKind;
    int free;
  };
  const Case cases[] = {
      {"left side", 0x1, {}, -1, 100, 0, 0},
      {"left side not asked", 0x2, {}, -1, 100, 0, 1},
      {"right side", 0x2, {}, 640, 100, 0, 0},
      {"inside", 0xF, {}, 639, 479, 0, 1},
      {"backdrop", 0x10, {}, 405, 100, 0, 0},
      {"backdrop not asked", 0x0, {}, 405, 100, 0, 1},
      {"a listed object", 0x0, {static_cast<int16_t>(wall)}, 200, 100, 0, 0},
      {"an object not listed", 0x0, {static_cast<int16_t>(wall)}, 300, 100, 0, 1},
      {"its own kind", 0x0, {static_cast<int16_t>(def)}, 300, 100, 0, 0},
      {"its own kind ignored", 0x0, {static_cast<int16_t>(def)}, 300, 100, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    info->InterestFlags = c.interest;
    info->PartnerListIndex = 0xFFFF;
    if (!c.list.empty()) pass.SetObstacleList(def, c.list);
    EXPECT_EQ(c.free, velm::IsPositionFree(object, c.x, c.y, c.ignoreOwnKind));
  }
  // An object wider than the playfield is outside on both sides at once:
  // that counts as inside.
  object->Width = 700;
  info->InterestFlags = 0x3;
  info->PartnerListIndex = 0xFFFF;
  EXPECT_EQ(1, velm::IsPositionFree(object, -10, 100, 0));
}

// With the object table full, the collision buffer still holds every object:
// a free place stays free.
TEST(MovementsFullTable, CollisionBufferHoldsTheTable) {
  velmtest::ObjectPass::Options options;
  options.maxObjects = 6;
  velmtest::ObjectPass pass(options);
  const uint16_t image = static_cast<uint16_t>(pass.AddImage(1, 1, 0, 0));
  const uint16_t def = pass.AddDefinition(Moving(image, {Still()}));
  pass.Start();
  std::vector<ObjectRecord*> objects;
  for (int i = 0; i < 2000; ++i) {
    ObjectRecord* object = pass.Create(def, (i % 100) * 5, (i / 100) * 5);
    if (!object) break;
    objects.push_back(object);
  }
  ASSERT_GE(objects.size(), 6u);
  EXPECT_EQ(pass.Run()->MaxObjects, pass.Run()->ObjectCount);
  pass.SetObstacleList(def, {static_cast<int16_t>(def)});
  EXPECT_EQ(1, velm::IsPositionFree(objects[0], 600, 400, 0));
  EXPECT_EQ(0, velm::IsPositionFree(objects[0], 5, 0, 0));
}

// The bisection between a blocked and a free point, with its end rules.
TEST_F(Movements, FreePositionBetween) {
  const uint16_t def = pass.AddDefinition(Moving(image, {Still()}));
  pass.Start();
  ObjectRecord* object = pass.Create(def, 0, 0);
  ASSERT_NE(nullptr, object);
  pass.Info(def)->InterestFlags = 0x10;
  pass.AddBackdropObstacle(50, 0, 100, 10);
  struct Case {
    const char* what;
    int32_t x1, y1, x2, y2;
    int found;
    int32_t x, y;
  };
  const Case cases[] = {
      {"from the wall to a free point", 60, 0, 0, 0, 1, 49, 0},
      {"from a free start: the start itself", 30, 0, 0, 0, 1, 30, 0},
      {"towards a blocked end", 60, 0, 70, 0, 0, 69, 0},
      {"one point", 60, 0, 60, 0, 0, 60, 0},
      {"from the left", -20, 5, 55, 5, 1, -20, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t x = -999, y = -999;
    EXPECT_EQ(c.found, velm::FindFreePositionBetween(object, c.x1, c.y1, c.x2, c.y2, 0, 0, &x, &y));
    EXPECT_EQ(c.x, x);
    EXPECT_EQ(c.y, y);
  }
  // The service form works relative to the scroll origin.
  pass.Run()->ScrollX = 10;
  using Approach = int32_t (*)(ObjectRecord*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t*,
                               int32_t*);
  auto approach = reinterpret_cast<Approach>(pass.Run()->RunObjectServices[250 - 215]);
  int32_t x = 0, y = 0;
  EXPECT_EQ(1, approach(object, 70, 0, 10, 0, 0, 0, &x, &y));
  EXPECT_EQ(59, x);
}

// Backing out of an obstacle, by the condition being evaluated.
TEST_F(Movements, BackOutOfObstacle) {
  const uint16_t def = pass.AddDefinition(Moving(image, {Still()}));
  pass.Start();
  ObjectRecord* object = pass.Create(def, 0, 0);
  ASSERT_NE(nullptr, object);
  pass.Info(def)->InterestFlags = 0x10;
  pass.AddBackdropObstacle(50, 0, 100, 40);
  auto code = [](int condition) { return static_cast<uint32_t>(-(condition + 1)) << 16 | 2u; };
  struct Case {
    const char* what;
    uint32_t eventCode;
    int32_t x, y, previousX, previousY;
    int32_t direction;
    int searchFirst;  // -1: BackOutOfObstacle
    int32_t endX, endY;
  };
  const Case cases[] = {
      {"backdrop: back towards the previous place", code(12), 60, 5, 20, 5, 0, -1, 49, 5},
      {"object: the same", code(13), 60, 5, 20, 5, 0, -1, 49, 5},
      {"leaves the playfield on the right", code(11), 700, 5, 20, 5, 0, -1, 639, 5},
      {"leaves the playfield at the top", code(11), 10, -30, 20, 5, 0, -1, 10, 0},
      {"any other condition", code(14), 60, 5, 20, 5, 0, -1, 60, 5},
      {"previous place blocked too: an escape offset", code(12), 52, 38, 60, 38, 0, -1, 52, 40},
      {"nothing free: the previous state", code(12), 60, 20, 70, 20, 16, -1, 70, 20},
      {"step away: free already", code(12), 20, 5, 10, 5, 0, 0, 20, 5},
      {"step away: escape", code(12), 52, 38, 10, 5, 0, 0, 52, 40},
      {"step away with the search", code(12), 60, 5, 20, 5, 0, 1, 49, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pass.Run()->EventCode = c.eventCode;
    object->X = c.x;
    object->Y = c.y;
    object->Motion()->PreviousX = c.previousX;
    object->Motion()->PreviousY = c.previousY;
    object->Motion()->Direction = c.direction;
    if (c.searchFirst < 0)
      velm::BackOutOfObstacle(object, 0);
    else
      velm::StepAwayFromObstacle(object, c.searchFirst);
    EXPECT_EQ(c.endX, object->X);
    EXPECT_EQ(c.endY, object->Y);
  }
}

// The players' input, points and rectangles of the background, and the
// random direction as services.
TEST_F(Movements, Services) {
  const uint16_t def = pass.AddDefinition(Moving(image, {Still()}));
  pass.Start();
  ObjectRecord* object = pass.Create(def, 0, 0);
  ASSERT_NE(nullptr, object);
  pass.AddBackdropObstacle(50, 50, 60, 60);
  pass.SetInput(2, 0x15);
  pass.Pass();
  void** words = pass.Run()->RunObjectServices;
  auto input = reinterpret_cast<int32_t (*)(ObjectRecord*, int32_t)>(words[253 - 215]);
  EXPECT_EQ(0x15, input(object, 2));
  EXPECT_EQ(0, input(object, 1));
  EXPECT_EQ(0, input(object, 5));
  pass.Run()->ScrollX = 5;
  auto rect = reinterpret_cast<int32_t (*)(ObjectRecord*, int32_t, int32_t, int32_t, int32_t)>(words[254 - 215]);
  auto point = reinterpret_cast<int32_t (*)(ObjectRecord*, int32_t, int32_t)>(words[255 - 215]);
  EXPECT_EQ(0, point(object, 55, 55));
  EXPECT_EQ(1, point(object, 62, 55));
  EXPECT_EQ(0, rect(object, 55, 45, 10, 10));
  EXPECT_EQ(1, rect(object, 70, 45, 10, 10));
  auto random = reinterpret_cast<int32_t (*)(ObjectRecord*, uint32_t)>(words[248 - 215]);
  pass.SetSeed(0x8000);
  EXPECT_EQ(8, random(nullptr, 0x101));
}

// Objects waiting beside a 640 x 480 playfield (enemies meant to fly in) stay
// active and move: at the frame's edges the active zone reaches out to the
// activity rectangle (-480, -300, 1120, 780). Scrolled away from an edge the
// zone keeps 64 pixels beside the window and 16 above and below it.
TEST_F(Movements, TheActiveZoneReachesTheActivityRectangleAtTheEdges) {
  const uint16_t def = pass.AddDefinition(Moving(image, {aw::Movement::BouncingBall(80, 1)}));
  pass.Start();
  velm::RunFrame* run = pass.Run();
  EXPECT_EQ((std::vector<int32_t>{-480, -300, 1120, 780}), std::vector<int32_t>(run->HandleRect, run->HandleRect + 4));
  const struct {
    const char* where;
    int32_t x, y;
  } places[] = {{"left", -300, 200}, {"right", 1000, 200}, {"above", 300, -250}, {"below", 300, 700}};
  std::vector<ObjectRecord*> objects;
  for (const auto& p : places) objects.push_back(pass.Create(def, p.x, p.y));
  pass.Pass(3);
  for (size_t i = 0; i < objects.size(); ++i) {
    SCOPED_TRACE(places[i].where);
    ASSERT_NE(nullptr, objects[i]);
    EXPECT_FALSE(objects[i]->Sprite()->State & velm::kSpriteDeactivated);
    EXPECT_EQ(places[i].x + 30, objects[i]->X) << "three passes of 10 pixels";
  }
  // A wider frame scrolled to its middle, then to its right edge.
  run->VirtualWidth = 2000;
  run->ActivityRect[2] = 2480;
  const struct {
    int32_t scrollX;
    std::vector<int32_t> zone;
  } scrolls[] = {{500, {436, -300, 1204, 780}}, {1360, {1296, -300, 2480, 780}}};
  for (const auto& s : scrolls) {
    SCOPED_TRACE(s.scrollX);
    velm::ScrollObjects(s.scrollX, 0);
    EXPECT_EQ(s.zone, std::vector<int32_t>(run->HandleRect, run->HandleRect + 4));
  }
}

}  // namespace
