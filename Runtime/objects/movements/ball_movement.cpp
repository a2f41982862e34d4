/*
 * Flies an object in a straight line and picks a new direction when it is told to bounce.
 * StartBallMovement decodes the stored data into the motion area and the BallMovement kept in the
 * movement part's Own bytes; BallPass then slows and moves the object on each pass. BallBounce
 * turns the corner mask and incoming direction into a wanted direction, looks for a free one near
 * it, and adds randomness or a nudge. A StoppedSpeed other than 0 means stopped, and bounce and
 * reverse then do nothing. The handlers set MoveInterrupted to end a move in progress.
 */
#include "objects/movements/ball_movement.h"

#include "ground/records/app_state.h"
#include "ground/records/current_app.h"
#include "objects/movements/movement_engine.h"

namespace velm {

// Directions run counter-clockwise: 0 right, 8 up, 16 left, 24 down. With both upper corners
// blocked (mask 3) a ball flying up, 8, leaves at 24, and 4 becomes 28. Masks 0, 5, 10 and 15 keep
// the direction, which leaves the choice to FreeDirectionNear. Every entry lies in 0 to 31.
const int8_t BallBounceTable[16][32] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31},
    {30, 31, 0, 1, 4, 3, 2, 1, 0, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 24, 25, 26, 27, 27, 28, 28, 28, 28, 29, 29},
    {24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 16, 17, 18, 19, 19, 20, 20, 20, 20, 21, 21, 22, 23, 24, 25, 28, 27, 26, 25},
    {0, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 20, 21, 22, 22, 23, 24, 24, 24, 24, 25, 26, 27, 28, 29, 30},
    {8, 7, 6, 5, 4, 8, 9, 10, 11, 11, 12, 12, 12, 12, 13, 13, 14, 15, 16, 17, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31},
    {16, 15, 14, 13, 12, 11, 10, 9, 8, 12, 13, 14, 15, 15, 16, 16, 16, 16, 17, 17, 18, 19, 20, 21, 24, 23, 22, 21, 20, 19, 18, 17},
    {16, 17, 18, 19, 20, 21, 22, 23, 24, 23, 22, 21, 20, 19, 18, 17, 16, 17, 18, 19, 20, 21, 22, 23, 24, 23, 22, 21, 20, 19, 18, 17},
    {3, 3, 4, 4, 4, 4, 5, 5, 6, 7, 8, 9, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 31, 30, 29, 28, 0, 1, 2},
    {0, 0, 1, 1, 2, 3, 4, 5, 8, 7, 6, 5, 4, 3, 2, 1, 0, 31, 30, 29, 28, 27, 26, 25, 24, 28, 29, 30, 31, 31, 0, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31},
    {0, 31, 30, 29, 28, 27, 26, 25, 24, 25, 26, 27, 28, 29, 30, 31, 0, 31, 30, 29, 28, 27, 25, 25, 24, 25, 26, 27, 28, 29, 30, 31},
    {0, 4, 5, 6, 7, 7, 8, 8, 8, 8, 9, 9, 10, 11, 12, 13, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 7, 6, 5, 4, 3, 2, 1},
    {16, 15, 14, 13, 12, 11, 10, 9, 8, 9, 10, 11, 12, 13, 14, 15, 16, 15, 14, 13, 12, 11, 10, 9, 8, 9, 10, 11, 12, 13, 14, 15},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31},
};

namespace {

BallMovement* Ball(ObjectRecord* object) { return reinterpret_cast<BallMovement*>(object->HeldMovement()->Own); }

// The corner mask: bit 1 when the point 8 pixels up-left of the object is
// blocked, 2 up-right, 4 down-right, 8 down-left.
uint32_t CornerMask(ObjectRecord* object, int ignoreOwnKind) {
  static const int8_t kCorners[4][2] = {{-8, -8}, {8, -8}, {8, 8}, {-8, 8}};
  uint32_t mask = 0;
  for (int i = 0; i < 4; ++i)
    if (!IsPositionFree(object, object->X + kCorners[i][0], object->Y + kCorners[i][1], ignoreOwnKind))
      mask |= 1u << i;
  return mask;
}

// The first free direction among d, then d - 4k and d + 4k for k = 1 to 4;
// -1 when none is.
int32_t FreeDirectionNear(ObjectRecord* object, int32_t d) {
  // For d = 2 the order is 2, 30, 6, 26, 10, 22, 14, 18. IsStepFree does not ignore the ball's own
  // kind, even while Stuck is set.
  if (IsStepFree(object, d)) return d;
  for (int32_t k = 4; k <= 16; k += 4) {
    if (IsStepFree(object, (d - k) & 31)) return (d - k) & 31;
    if (IsStepFree(object, (d + k) & 31)) return (d + k) & 31;
  }
  return -1;
}

// The turn of a ball that keeps bouncing along an axis: two opposite turns
// per angles code (8, 16, 32 directions).
void SecurityNudge(ObjectRecord* object, BallMovement* ball) {
  MotionArea* motion = object->HeldMotion();
  if (ball->Security == 12) return;
  // A multiple of 8 is an axis direction; any other one restarts the count. With Security 3, three
  // axis bounces in a row pass, and the fourth brings the counter to -1 and nudges.
  if (motion->Direction & 7) {
    ball->SecurityCounter = ball->Security;
    return;
  }
  if (--ball->SecurityCounter >= 0) return;
  static const int32_t kTurns[3] = {4, 2, 1};
  const int32_t turn = kTurns[ball->AnglesCode >= 0 && ball->AnglesCode <= 2 ? ball->AnglesCode : 2];
  const int32_t d = (motion->Direction + (RandomInRange(2) ? turn : -turn)) & 31;
  // A blocked turn leaves the counter negative, so the next axis bounce tries again at once.
  if (IsStepFree(object, d)) {
    motion->Direction = d;
    ball->SecurityCounter = ball->Security;
  }
}

}  // namespace

void BallBounce(ObjectRecord* object) {
  MovementPart* move = object->HeldMovement();
  MotionArea* motion = object->HeldMotion();
  BallMovement* ball = Ball(object);
  const int32_t loop = static_cast<int32_t>(object->Frame->LoopCount);
  // One bounce per loop: a second contact in the same loop could turn the fresh direction round
  // again.
  if (move->StoppedSpeed || ball->LastBounceLoop == loop) return;
  ball->LastBounceLoop = loop;
  if (DuringOwnMove(object)) BackOutOfObstacle(object, ball->Stuck);
  const int32_t wanted = BallBounceTable[CornerMask(object, ball->Stuck)][motion->Direction & 31] &
                         ball->DirectionRoundMask;
  const int32_t d = FreeDirectionNear(object, wanted);
  if (d < 0) {
    // Nowhere to go: a random direction, and the next tests ignore its own kind.
    ball->Stuck = 1;
    motion->Direction = static_cast<int32_t>(RandomInRange(32)) & ball->DirectionRoundMask;
  } else {
    motion->Direction = d;
    ball->Stuck = 0;
    // One draw for the randomness: below it, an absolute direction in -12..12.
    const int32_t r = RandomInRange(100);
    if (r < ball->Randomness) {
      // For example r = 20 gives 5 - 12 = -7, rounded to -8 by the 8-direction mask -4, which is
      // direction 24.
      const int32_t random = ((r >> 2) - 12) & ball->DirectionRoundMask & 31;
      if (IsStepFree(object, random)) motion->Direction = random;
    } else {
      SecurityNudge(object, ball);
    }
  }
  ball->Bounced = 1;
  // StepInDirection works out its step vector before its loop, so without this the rest of the
  // move would follow the old direction.
  move->MoveInterrupted = -1;
}

void BallReverse(ObjectRecord* object) {
  if (object->HeldMovement()->StoppedSpeed) return;
  object->HeldMovement()->MoveInterrupted = -1;
  object->HeldMotion()->Direction = (object->HeldMotion()->Direction - 16) & 31;
}

void BallStop(ObjectRecord* object) {
  MovementPart* move = object->HeldMovement();
  if (move->StoppedSpeed) return;
  MotionArea* motion = object->HeldMotion();
  // Bit 0x8000 keeps the value from being 0 when the ball stops at speed 0; speed 50 is kept as
  // 0x8032.
  move->StoppedSpeed = static_cast<uint32_t>(motion->Speed) | 0x8000;
  motion->Speed = 0;
  Ball(object)->Speed88 = 0;
  move->MoveInterrupted = -1;
}

void BallStart(ObjectRecord* object) {
  MovementPart* move = object->HeldMovement();
  if (!move->StoppedSpeed) return;
  MotionArea* motion = object->HeldMotion();
  motion->Speed = static_cast<int32_t>(move->StoppedSpeed & 0x7FFF);
  Ball(object)->Speed88 = motion->Speed << 8;
  move->StoppedSpeed = 0;
  move->MoveInterrupted = -1;
}

void BallSetSpeed(ObjectRecord* object, int32_t v) {
  MotionArea* motion = object->HeldMotion();
  motion->Speed = v < 0 ? 0 : v > 250 ? 250 : v;
  Ball(object)->Speed88 = motion->Speed * 256;
  // Clearing this lets a stopped ball fly on at the new speed; the speed remembered by BallStop is
  // dropped.
  object->HeldMovement()->StoppedSpeed = 0;
  object->HeldMovement()->MoveInterrupted = -1;
}

void BallSetMaxSpeed(ObjectRecord* object, int32_t v) { BallSetSpeed(object, v); }

void StartBallMovement(ObjectRecord* object, const uint8_t* data, uint32_t size) {
  // BeginMovement clears the Own bytes, so the ball's fields are filled after it.
  const bool stopped = BeginMovement(object, data, size, BallPass);
  MotionArea* motion = object->HeldMotion();
  MovementPart* move = object->HeldMovement();
  BallMovement* ball = Ball(object);
  const BallData stored = ReadBallData(data, size);
  motion->Speed = motion->MaxSpeed = motion->MinSpeed = stored.Speed;
  ball->Speed88 = stored.Speed << 8;
  move->DecelerationStep = stored.DecelerationStep;
  if (stored.DecelerationStep) motion->MinSpeed = 0;
  ball->Randomness = stored.Randomness;
  ball->AnglesCode = stored.AnglesCode;
  ball->DirectionRoundMask = stored.DirectionRoundMask;
  ball->Security = stored.Security;
  ball->SecurityCounter = ball->Security;
  ball->LastBounceLoop = -1;
  ball->Stuck = 0;
  // Comes last, because BallStop saves the speed set above for BallStart.
  if (stopped) BallStop(object);
}

uint32_t BallPass(ObjectRecord* object) {
  MotionArea* motion = object->HeldMotion();
  MovementPart* move = object->HeldMovement();
  BallMovement* ball = Ball(object);
  RunFrame* run = object->Frame;
  ball->Bounced = 0;
  run->MovePassActive = 1;
  motion->WantedAnimation = 1;
  AnimateForPass(object);
  // Speed88 carries the fraction that the whole Speed cannot show: with speed 20 and a step of 48,
  // 5120 drops to 5072 and Speed reads 19. At 0 the ball stands still but does not count as
  // stopped.
  if (move->DecelerationStep && ball->Speed88 > 0) {
    ball->Speed88 -= PerPass(object, move->DecelerationStep);
    if (ball->Speed88 < 0) ball->Speed88 = 0;
    motion->Speed = ball->Speed88 >> 8;
  }
  MoveObjectInDirection(object, motion->Speed, motion->Direction);
  return 0;
}

}  // namespace velm
