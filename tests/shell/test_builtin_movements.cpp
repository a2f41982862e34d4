// The movements a player drives (mouse, race car, eight directions) and the
// bouncing ball's bounces, on the pass harness.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "object_events/common_objects/common_seams.h"
#include "objects/movements/ball_movement.h"
#include "objects/movements/movement_engine.h"
#include "objects/movements/player_movements.h"
#include "support/object_pass.h"

namespace {

namespace aw = velm::appwriter;
using velm::ObjectRecord;

enum : uint8_t { kUp = 1, kDown = 2, kLeft = 4, kRight = 8 };

class PlayerMovements : public ::testing::Test {
 protected:
  void SetUp() override { image = static_cast<uint16_t>(pass.AddImage(1, 1, 0, 0)); }
  uint16_t Define(aw::Movement movement) { return pass.AddDefinition(velmtest::MovingDefinition(image, {movement})); }
  // A bounce asked by the event program now (not during the object's own move).
  void Bounce(ObjectRecord* object) {
    ++pass.Run()->LoopCount;
    ++pass.Run()->MoveCounter;
    velm::RunMovementRow(object, velm::kRowBounce);
  }
  velmtest::ObjectPass pass;
  uint16_t image = 0;
};

// Every input of the stick: the direction it gives (none: the direction stays).
TEST_F(PlayerMovements, EightDirectionInputs) {
  const uint16_t def = Define(aw::Movement::EightDirections(50, 100, 100, 0xFFFFFFFF));
  pass.Start();
  const int32_t expected[16] = {31, 8, 24, 31, 16, 12, 20, 16, 0, 4, 28, 0, 31, 8, 24, 31};
  for (uint8_t input = 0; input < 16; ++input) {
    SCOPED_TRACE(input);
    ObjectRecord* object = pass.Create(def, 300, 200, 31);
    ASSERT_NE(nullptr, object);
    pass.SetInput(1, input);
    pass.Handlers();
    EXPECT_EQ(expected[input], object->Motion()->Direction);
    EXPECT_EQ(expected[input] == 31 ? 0 : 1, object->Motion()->Speed > 0 ? 1 : 0);
  }
}

// An object that hits something at every move bounces back once a pass and
// gives up after twelve bounces.
TEST_F(PlayerMovements, EightDirectionsStopAfterTwelveBounces) {
  const uint16_t def = Define(aw::Movement::EightDirections(100, 100, 0));
  pass.Start();
  ObjectRecord* object = pass.Create(def, 300, 200);
  ASSERT_NE(nullptr, object);
  pass.SetInput(1, kRight);
  pass.Pass(3);
  ASSERT_GT(object->Motion()->Speed, 0);
  pass.SetInput(1, 0);
  pass.onBorderCheck = [](ObjectRecord* o) { velm::RunMovementRow(o, velm::kRowBounce); };
  for (int i = 1; i <= 12; ++i) {
    SCOPED_TRACE(i);
    pass.Pass();
    EXPECT_EQ(i < 12 ? i : 0, reinterpret_cast<velm::EightDirMovement*>(object->Movement()->Own)->BounceCount);
    EXPECT_EQ(i < 12, object->Motion()->Speed > 0);
  }
}

// The ball's new direction by the blocked corners: an 8-angle ball reflects
// only into multiples of 4, whatever the corners and the incoming direction.
TEST_F(PlayerMovements, EightAngleBallKeepsItsAngles) {
  const uint16_t def = Define(aw::Movement::BouncingBall(50, 1, 0, 0, 4));
  pass.Start();
  pass.Info(def)->InterestFlags = 0x10;
  static const int kCorner[4][2] = {{-8, -8}, {8, -8}, {8, 8}, {-8, 8}};
  for (uint32_t mask = 0; mask < 16; ++mask) {
    const int32_t x = 40 + 70 * static_cast<int32_t>(mask % 8), y = 100 + 200 * static_cast<int32_t>(mask / 8);
    for (int i = 0; i < 4; ++i)
      if (mask & (1u << i)) pass.AddBackdropObstacle(x + kCorner[i][0], y + kCorner[i][1], x + kCorner[i][0] + 1,
                                                     y + kCorner[i][1] + 1);
  }
  for (uint32_t mask = 0; mask < 16; ++mask) {
    const int32_t x = 40 + 70 * static_cast<int32_t>(mask % 8), y = 100 + 200 * static_cast<int32_t>(mask / 8);
    ObjectRecord* ball = pass.Create(def, x, y);
    ASSERT_NE(nullptr, ball);
    for (int32_t d = 0; d < 32; ++d) {
      SCOPED_TRACE(testing::Message() << "mask " << mask << " direction " << d);
      ball->X = x;
      ball->Y = y;
      ball->Motion()->Direction = d;
      Bounce(ball);
      EXPECT_EQ(0, ball->Motion()->Direction % 4);
    }
  }
}

// A 32-angle ball without randomness takes the table's direction when the
// step that way is free.
TEST_F(PlayerMovements, BallBouncesByTheTable) {
  const uint16_t def = Define(aw::Movement::BouncingBall(50, 1, 0, 2, 4));
  pass.Start();
  pass.Info(def)->InterestFlags = 0x10;
  // A ceiling over the first ball; three blocked corners round the second.
  pass.AddBackdropObstacle(0, 0, 300, 95);
  pass.AddBackdropObstacle(392, 292, 393, 293);
  pass.AddBackdropObstacle(408, 292, 409, 293);
  pass.AddBackdropObstacle(392, 308, 393, 309);
  struct Case {
    const char* what;
    int32_t x, y, in, out;
  };
  const Case cases[] = {
      {"under a ceiling, up-right turns down-right", 100, 100, 4, 28},
      {"under a ceiling, up-left turns down-left", 100, 100, 12, 20},
      {"under a ceiling, straight up turns straight down", 100, 100, 8, 24},
      {"open only down-right", 400, 300, 22, 25},
      {"nothing blocked", 500, 100, 13, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectRecord* ball = pass.Create(def, c.x, c.y, c.in);
    ASSERT_NE(nullptr, ball);
    Bounce(ball);
    EXPECT_EQ(c.out, ball->Motion()->Direction);
    EXPECT_EQ(-1, ball->Movement()->MoveInterrupted);
    // One bounce a pass: a second one in the same pass changes nothing.
    velm::RunMovementRow(ball, velm::kRowBounce);
    EXPECT_EQ(c.out, ball->Motion()->Direction);
  }
}

// The nudge off an axis, on one ball bouncing on a floor again and again
// (sent down after each bounce): security s lets (100 - s) / 8 axis bounces
// through between nudges, and security 4 and below never nudges.
TEST_F(PlayerMovements, BallSecurityNudge) {
  struct Case {
    uint16_t security;
    std::vector<int> nudges;  // the bounces (1-based) that turn off the axis
  } cases[] = {
      {100, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
             29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40}},
      {60, {6, 12, 18, 24, 30, 36}},
      {20, {11, 22, 33}},
      {4, {}},
      {0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.security);
    velmtest::ObjectPass local;
    const uint16_t localImage = static_cast<uint16_t>(local.AddImage(1, 1, 0, 0));
    const uint16_t def =
        local.AddDefinition(velmtest::MovingDefinition(localImage, {aw::Movement::BouncingBall(50, 1, 0, 2, c.security)}));
    local.Start();
    local.Info(def)->InterestFlags = 0x10;
    local.AddBackdropObstacle(0, 105, 640, 480);  // a floor
    ObjectRecord* ball = local.Create(def, 100, 100, 24);
    ASSERT_NE(nullptr, ball);
    std::vector<int> nudges;
    for (int bounce = 1; bounce <= 40; ++bounce) {
      ball->Motion()->Direction = 24;
      ++local.Run()->LoopCount;
      ++local.Run()->MoveCounter;
      velm::RunMovementRow(ball, velm::kRowBounce);
      const int32_t d = ball->Motion()->Direction;
      if (d != 8) {
        EXPECT_TRUE(d == 7 || d == 9) << d;
        nudges.push_back(bounce);
      }
    }
    EXPECT_EQ(c.nudges, nudges);
  }
}

// The race car at rest turns to backwards on a fresh press of down, not
// while down stays held after braking to a stop.
TEST_F(PlayerMovements, RaceCarReversesOnAFreshPress) {
  const uint16_t def = Define(aw::Movement::RaceCar(50, 100, 100, 50));
  pass.Start();
  ObjectRecord* car = pass.Create(def, 300, 200);
  ASSERT_NE(nullptr, car);
  auto fields = reinterpret_cast<velm::RaceCarMovement*>(car->Movement()->Own);
  pass.SetInput(1, kUp);
  pass.Pass(2);
  EXPECT_GT(fields->Speed88, 0);
  EXPECT_GT(car->X, 300);
  pass.SetInput(1, kDown);
  pass.Pass(20);
  EXPECT_EQ(0, fields->Speed88) << "braked to a stop";
  EXPECT_EQ(0, fields->Backwards) << "down held since it was moving";
  pass.SetInput(1, 0);
  pass.Pass();
  const int32_t x = car->X;
  pass.SetInput(1, kDown);
  pass.Pass();
  EXPECT_EQ(1, fields->Backwards);
  EXPECT_EQ(1, velm::CommonSeams.IsMovingBackwards(car));
  EXPECT_LT(car->X, x);
  pass.Pass(2);
  EXPECT_EQ(1, fields->Backwards) << "held down keeps driving backwards";
}

// A bounce drives the car back against the way it was going, forwards or
// backwards.
TEST_F(PlayerMovements, RaceCarBouncesAwayFromTheWall) {
  const uint16_t def = Define(aw::Movement::RaceCar(100, 100, 10, 50));
  pass.Start();
  struct Case {
    const char* what;
    uint8_t pedal;
    int32_t wallX;  // hitting x below (backwards) or above (forwards) it
  };
  for (const Case& c : {Case{"forwards into a wall on the right", kUp, 320},
                        Case{"backwards into a wall on the left", kDown, 280}}) {
    SCOPED_TRACE(c.what);
    ObjectRecord* car = pass.Create(def, 300, 200);
    ASSERT_NE(nullptr, car);
    const bool backwards = c.pedal == kDown;
    static int32_t wall;
    static bool back;
    wall = c.wallX;
    back = backwards;
    pass.onBorderCheck = [](ObjectRecord* o) {
      if (back ? o->X < wall : o->X > wall) velm::RunMovementRow(o, velm::kRowBounce);
    };
    pass.SetInput(1, c.pedal);
    int guard = 0;
    auto fields = reinterpret_cast<velm::RaceCarMovement*>(car->Movement()->Own);
    while (!fields->Bounced && ++guard < 50) pass.Pass();
    ASSERT_EQ(1, fields->Bounced);
    EXPECT_EQ(1, velm::CommonSeams.HasBounced(car));
    EXPECT_EQ(0, velm::CommonSeams.IsMovingBackwards(car)) << "a bounce ends the backward drive";
    const int32_t hit = car->X;
    pass.SetInput(1, 0);
    pass.onBorderCheck = nullptr;
    pass.Pass();
    if (backwards)
      EXPECT_GT(car->X, hit) << "away from the wall behind it";
    else
      EXPECT_LT(car->X, hit);
    velm::RunMovementRow(car, velm::kRowStop);
  }
}

// The mouse keeps its walking speed for 10 still passes and stops on the
// 11th; its moves stay inside its box.
TEST_F(PlayerMovements, MouseWalksTenStillPasses) {
  const uint16_t def = Define(aw::Movement::Mouse(-20, 20, -10, 10));
  pass.Start();
  ObjectRecord* object = pass.Create(def, 300, 200);
  ASSERT_NE(nullptr, object);
  pass.Run()->MousePlayers = 1;
  pass.Run()->MouseX = 5;
  pass.Pass();
  EXPECT_EQ(305, object->X);
  EXPECT_EQ(20, object->Motion()->Speed);
  EXPECT_EQ(31, object->Motion()->Direction) << "a dy of 0 counts as 1";
  pass.Run()->MouseX = 0;
  for (int still = 1; still <= 11; ++still) {
    SCOPED_TRACE(still);
    pass.Pass();
    EXPECT_EQ(still <= 10 ? 20 : 0, object->Motion()->Speed);
  }
  pass.Run()->MouseX = 100;
  pass.Run()->MouseY = -100;
  pass.Pass();
  EXPECT_EQ(320, object->X);
  EXPECT_EQ(190, object->Y);
  EXPECT_EQ(100, object->Motion()->Speed);
  EXPECT_EQ(3, object->Motion()->Direction);
}

}  // namespace
