/*
 * Runs three player-driven movements on an object: one follows the mouse displacement inside a
 * box, one steers and drives like a car, and one goes straight to the pressed direction. A start
 * routine hands its pass to BeginMovement and fills the own fields; each later pass turns input
 * into speed and direction and moves the object. The car and eight-direction passes keep speed in
 * Speed88, with 8 fractional bits, and derive motion->Speed from it. Their moves can end in a
 * bounce: the bounce routine only sets a flag or count, and the pass sees it after the move and
 * travels back until the speed is used up.
 */
#include "objects/movements/player_movements.h"

#include <cstdlib>

#include "ground/records/app_state.h"
#include "objects/movements/movement_engine.h"
#include "objects/records/object_hooks.h"

namespace velm {

// Directions count in 32 steps with 0 right, 8 up, 16 left and 24 down. Opposite keys cancel: up,
// down and left together (index 7) give 16, while left with right alone (index 12) gives -1. Up
// with right is index 9 and gives the diagonal 4.
const int8_t EightDirInput[16] = {-1, 8, 24, -1, 16, 12, 20, 16, 0, 4, 28, 0, -1, 8, 24, -1};

namespace {

enum : uint8_t { kUp = 1, kDown = 2, kLeft = 4, kRight = 8 };

// Views the movement part's raw own area as one movement's fields. The three movements overlay the
// same bytes, so the caller must know which movement the object has; the setters that can be
// reached with another movement test MoveType first.
template <typename Fields>
Fields* Own(ObjectRecord* object) {
  return reinterpret_cast<Fields*>(object->HeldMovement()->Own);
}

uint8_t Input(ObjectRecord* object) {
  return GetPlayerInputByte(object, static_cast<int32_t>(object->HeldMotion()->Player));
}

int32_t Clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : v; }

// Acceleration and deceleration with their steps, as the data gave them.
void SetRates(ObjectRecord* object, const MovementRates& rates) {
  MovementPart* move = object->HeldMovement();
  move->Acceleration = rates.Acceleration;
  move->Deceleration = rates.Deceleration;
  move->AccelerationStep = rates.AccelerationStep;
  move->DecelerationStep = rates.DecelerationStep;
}

// Speed88 raised by the acceleration step, up to the maximum speed.
int32_t Accelerate(ObjectRecord* object, int32_t speed88) {
  // The limit is in the same 1/256 units: a maximum speed of 50 gives 12800. A speed already above
  // the limit comes back cut to it.
  const int32_t limit = object->HeldMotion()->MaxSpeed << 8;
  const int32_t next = speed88 + PerPass(object, object->HeldMovement()->AccelerationStep);
  return next > limit ? limit : next;
}

// Speed88 lowered by the deceleration step, not below 0.
int32_t Brake(ObjectRecord* object, int32_t speed88) {
  const int32_t next = speed88 - PerPass(object, object->HeldMovement()->DecelerationStep);
  return next < 0 ? 0 : next;
}

}  // namespace

// ---- Mouse ----

void StartMouseMovement(ObjectRecord* object, const uint8_t* data, uint32_t size) {
  const bool stopped = BeginMovement(object, data, size, MouseMovementPass);
  MotionArea* motion = object->HeldMotion();
  MouseMovement* mouse = Own<MouseMovement>(object);
  const MouseData box = ReadMouseData(data, size);
  // The stored box is relative to the start position and is made absolute once here. With X 100,
  // Left -50 and Right 50 the object may range from 50 to 150, wherever it goes later.
  mouse->BoxLeft = object->X + box.Left;
  mouse->BoxRight = object->X + box.Right;
  mouse->BoxTop = object->Y + box.Top;
  mouse->BoxBottom = object->Y + box.Bottom;
  mouse->Options = ReadMovementHeader(data, size).Options;
  motion->Speed = 0;
  motion->MinSpeed = 0;
  motion->MaxSpeed = 250;
  // Comes last because MouseStop reads the Options set above.
  if (stopped) MouseStop(object);
}

// Moves the object by the mouse displacement itself, without MoveObjectInDirection. A stopped
// object, or one whose player has no mouse bit, keeps its position but still animates, gets a new
// move stamp and has its borders checked.
uint32_t MouseMovementPass(ObjectRecord* object) {
  MotionArea* motion = object->HeldMotion();
  MovementPart* move = object->HeldMovement();
  MouseMovement* mouse = Own<MouseMovement>(object);
  RunFrame* run = object->Frame;
  int32_t x = object->X, y = object->Y;
  const uint32_t player = motion->Player;
  motion->Speed = 0;
  // The range test must come before the shift, since player 0 would shift by a huge count. Player
  // 1 uses bit 0 and player 8 uses bit 7.
  if (!move->StoppedSpeed && player >= 1 && player <= 8 && (run->MousePlayers & (1u << (player - 1)))) {
    x = Clamp(object->X + run->MouseX, mouse->BoxLeft, mouse->BoxRight);
    y = Clamp(object->Y + run->MouseY, mouse->BoxTop, mouse->BoxBottom);
    const int32_t dx = x - object->X, dy = y - object->Y;
    // The speed is four times the sum of both displacements, capped at 250: 3 across and 2 up give
    // 20, and 63 or more in total give 250. It serves animation and readers of Speed; the position
    // comes from x and y.
    const int64_t distance = (std::llabs(dx) + std::llabs(dy)) * 4;
    motion->Speed = distance > 250 ? 250 : static_cast<int32_t>(distance);
    if (motion->Speed) motion->Direction = DirectionFromRatio(dx, dy, dy ? dy : 1);
  }
  // The walking speed lasts 10 still passes after the last move; the 11th
  // stops it.
  if (motion->Speed) {
    mouse->LastMouseSpeed = motion->Speed;
    mouse->StillPasses = 0;
  } else if (mouse->StillPasses < 11) {
    ++mouse->StillPasses;
  }
  // The first branch is also taken right after a real move, where it writes back the speed just
  // saved.
  if (mouse->StillPasses < 11) {
    motion->Speed = mouse->LastMouseSpeed;
  } else {
    motion->Speed = 0;
    mouse->LastMouseSpeed = 0;
  }
  AnimateForPass(object);
  object->X = x;
  object->Y = y;
  motion->Moved = 1;
  move->MoveStamp = static_cast<int16_t>(++run->MoveCounter);
  // The new position and stamp are stored first, so the border check works on where the object is
  // now.
  if (ObjectCalls.CheckPlayfieldBorders) ObjectCalls.CheckPlayfieldBorders(object);
  return 0;
}

void MouseResume(ObjectRecord* object) {
  object->HeldMovement()->StoppedSpeed = 0;
  object->HeldMovement()->MoveInterrupted = -1;
}

// Clears only the current speed. StoppedSpeed, which holds the pass still and which MouseResume
// clears, is not touched here.
void MouseStop(ObjectRecord* object) {
  if (DuringOwnMove(object)) StepAwayFromObstacle(object, Own<MouseMovement>(object)->Options & 1);
  object->HeldMotion()->Speed = 0;
}

// ---- Race car ----

void StartRaceCarMovement(ObjectRecord* object, const uint8_t* data, uint32_t size) {
  const bool stopped = BeginMovement(object, data, size, RaceCarPass);
  MotionArea* motion = object->HeldMotion();
  RaceCarMovement* car = Own<RaceCarMovement>(object);
  const RaceCarData stored = ReadRaceCarData(data, size);
  motion->MaxSpeed = stored.MaxSpeed;
  motion->MinSpeed = 0;
  SetRates(object, stored.Rates);
  car->RotationStep = stored.RotationStep;
  car->DirectionsMask = stored.DirectionsMask;
  car->ReverseAllowed = stored.ReverseAllowed;
  // The steering angle starts from the direction the object already has, so the car's first turn
  // continues from there.
  car->Angle32 = motion->Direction & 31;
  // No loop count is recorded yet.
  car->LastBounceLoop = -1;
  car->Options = ReadMovementHeader(data, size).Options;
  motion->Speed = 0;
  if (stopped) RaceCarStop(object);
}

// Either drives from the input or, while BounceBack is set, skips steering and goes straight to
// the loop at the end. A bounce raised during the normal move enters that loop in the same pass.
uint32_t RaceCarPass(ObjectRecord* object) {
  MotionArea* motion = object->HeldMotion();
  RaceCarMovement* car = Own<RaceCarMovement>(object);
  RunFrame* run = object->Frame;
  run->MovePassActive = 1;
  if (!car->BounceBack) {
    car->Bounced = 0;
    const uint8_t input = Input(object);
    // Left wins when both are held. A left turn raises the angle, as directions run from right (0)
    // to up (8).
    const int32_t turn = (input & kLeft) ? 1 : (input & kRight) ? -1 : 0;
    if (turn) {
      car->RotationAccumulator += PerPass(object, car->RotationStep);
      // A turn of one step needs the accumulator above 100, not at it. Adding 50 a pass gives 50,
      // 100, then 150, which turns once and leaves 50. The remainder is kept when the key is
      // released.
      while (car->RotationAccumulator > 100) {
        car->RotationAccumulator -= 100;
        car->Angle32 = (car->Angle32 + turn) & 31;
      }
      // Angle32 keeps the fine angle while the object takes the coarser masked one. With mask -4
      // an angle of 13 gives direction 12, and turning goes on from 13, so slow steering is not
      // lost to rounding.
      motion->Direction = car->Angle32 & car->DirectionsMask;
    }
    // Forwards up drives and down brakes; backwards the other way round;
    // down wins when both are held.
    const bool down = (input & kDown) != 0, up = (input & kUp) != 0;
    bool accelerate = false, brake = false;
    if (!car->Backwards) {
      brake = down;
      accelerate = up && !down;
    } else {
      accelerate = down;
      brake = up && !down;
    }
    if (brake) {
      if (car->Speed88) {
        car->Speed88 = Brake(object, car->Speed88);
      } else if (car->ReverseAllowed && !(car->LastInput & (kUp | kDown))) {
        // A fresh press at rest turns the drive round.
        car->Backwards ^= 1;
        accelerate = true;
      }
    }
    if (accelerate) car->Speed88 = Accelerate(object, car->Speed88);
    car->LastInput = input & 15;
    motion->Speed = car->Speed88 >> 8;
    motion->WantedAnimation = 1;
    AnimateForPass(object);
    // Driving backwards keeps the direction the car faces and moves it half a circle away: facing
    // 24, it travels towards 8.
    const int32_t travel = car->Backwards ? (motion->Direction + 16) & 31 : motion->Direction;
    // BounceBack was 0 on the way in, so a value here was set during this pass.
    if (!MoveObjectInDirection(object, motion->Speed, travel) || !car->BounceBack || run->MovePassActive != 1)
      return 0;
  }
  // Bouncing back, against the way the car was going, until the speed runs out.
  for (;;) {
    // Takes the plain step without PerPass, once for each move of the loop, and several moves can
    // happen in one pass.
    car->Speed88 -= object->HeldMovement()->DecelerationStep;
    if (car->Speed88 <= 0) {
      car->Speed88 = 0;
      car->BounceBack = 0;
      return 0;
    }
    motion->Speed = car->Speed88 >> 8;
    // A car that was backing up (2) bounces towards the way it faces; one that drove forwards (1)
    // bounces the opposite way.
    const int32_t away = car->BounceBack == 2 ? motion->Direction : (motion->Direction + 16) & 31;
    if (!MoveObjectInDirection(object, motion->Speed, away) || !car->BounceBack || !run->MovePassActive) return 0;
  }
}

void RaceCarResume(ObjectRecord* object) {
  object->HeldMovement()->StoppedSpeed = 0;
  object->HeldMovement()->MoveInterrupted = -1;
}

void RaceCarSetMaxSpeed(ObjectRecord* object, int32_t value) {
  RaceCarMovement* car = Own<RaceCarMovement>(object);
  object->HeldMotion()->MaxSpeed = value;
  object->HeldMovement()->MoveInterrupted = -1;
  // Only Speed88 is cut here; motion->Speed follows when the next pass derives it again.
  if (car->Speed88 > value << 8) car->Speed88 = value << 8;
}

void RaceCarSetSpeed(ObjectRecord* object, int32_t value) {
  const int32_t max = object->HeldMotion()->MaxSpeed;
  Own<RaceCarMovement>(object)->Speed88 = (value < max ? value : max) << 8;
  object->HeldMovement()->MoveInterrupted = -1;
}

void RaceCarStop(ObjectRecord* object) {
  RaceCarMovement* car = Own<RaceCarMovement>(object);
  car->BounceBack = 0;
  car->Speed88 = 0;
  car->Backwards = 0;
  if (DuringOwnMove(object)) {
    StepAwayFromObstacle(object, car->Options & 1);
    object->HeldMovement()->MoveInterrupted = -1;
  }
}

void RaceCarBounce(ObjectRecord* object) {
  RaceCarMovement* car = Own<RaceCarMovement>(object);
  if (DuringOwnMove(object)) StepAwayFromObstacle(object, car->Options & 1);
  // Must be read before Backwards is cleared: 0 becomes 1 and 1 becomes 2, which tells the pass
  // which way to send the car. After the bounce the car is in forward drive.
  car->BounceBack = car->Backwards + 1;
  car->Backwards = 0;
  car->Bounced = 1;
  object->HeldMovement()->MoveInterrupted = -1;
}

void RaceCarSetDirection(ObjectRecord* object, int32_t value) {
  RaceCarMovement* car = Own<RaceCarMovement>(object);
  car->Angle32 = value & 31;
  // The angle keeps the full value and the direction the masked one: 45 with mask -8 gives angle
  // 13 and direction 8.
  object->HeldMotion()->Direction = value & car->DirectionsMask & 31;
}

void RaceCarReverse(ObjectRecord* object) {
  if (object->HeldMovement()->StoppedSpeed) return;
  RaceCarMovement* car = Own<RaceCarMovement>(object);
  object->HeldMovement()->MoveInterrupted = -1;
  // Half a circle in either sense, wrapped by the mask: 5 becomes 21 and 20 becomes 4. Speed88 and
  // Backwards stay as they are.
  car->Angle32 = (car->Angle32 - 16) & 31;
  object->HeldMotion()->Direction = car->Angle32 & car->DirectionsMask;
}

void SetRotationSpeed(ObjectRecord* object, int32_t value) {
  // Objects without movements are left alone before their motion and movement parts are read. The
  // built-in car gets the value clamped to 0..100, a plug-in movement gets it unchanged.
  if (!(object->ObjectFlags & kObjMovements)) return;
  const int32_t type = object->HeldMotion()->MoveType;
  if (type == kMoveRaceCar) Own<RaceCarMovement>(object)->RotationStep = Clamp(value, 0, 100);
  if (PluginMovementInstance* instance = ObjectPluginMovement(object)) instance->SetRotatingSpeed(object, value);
}

// ---- Eight directions ----

void StartEightDirMovement(ObjectRecord* object, const uint8_t* data, uint32_t size) {
  BeginMovement(object, data, size, EightDirPass);
  MotionArea* motion = object->HeldMotion();
  EightDirMovement* eight = Own<EightDirMovement>(object);
  const EightDirData stored = ReadEightDirData(data, size);
  SetRates(object, stored.Rates);
  motion->MaxSpeed = stored.MaxSpeed;
  motion->MinSpeed = 0;
  eight->AllowedMask = stored.AllowedMask;
  eight->Options = ReadMovementHeader(data, size).Options;
  // With -1 the first bounce is not mistaken for a repeat when the loop count is still 0.
  eight->LastBounceLoop = -1;
  motion->Speed = 0;
}

uint32_t EightDirPass(ObjectRecord* object) {
  MotionArea* motion = object->HeldMotion();
  EightDirMovement* eight = Own<EightDirMovement>(object);
  RunFrame* run = object->Frame;
  run->MovePassActive = 1;
  // Saved before the input changes Direction, as the retry below needs the old course.
  motion->PreviousDirection = motion->Direction;
  if (!eight->BounceCount) {
    eight->Bounced = 0;
    const int32_t d = EightDirInput[Input(object) & 15];
    // The sign test guards the shift. A direction missing from the mask counts as no input, so the
    // object brakes on its old course.
    if (d >= 0 && (eight->AllowedMask & (1u << d))) {
      // The step is skipped once the whole speed has reached the maximum.
      if ((eight->Speed88 >> 8) < motion->MaxSpeed) eight->Speed88 = Accelerate(object, eight->Speed88);
      motion->Direction = d;
    } else {
      eight->Speed88 = Brake(object, eight->Speed88);
    }
    motion->Speed = eight->Speed88 >> 8;
    motion->WantedAnimation = 1;
    AnimateForPass(object);
    if (!MoveObjectInDirection(object, motion->Speed, motion->Direction)) return 0;
    if (motion->Speed == 0) {
      // Stopped by a turn into an obstacle: go on the way it came.
      if (eight->Speed88 && motion->Direction != motion->PreviousDirection) {
        motion->Speed = eight->Speed88 >> 8;
        motion->Direction = motion->PreviousDirection;
        MoveObjectInDirection(object, motion->Speed, motion->Direction);
      }
      return 0;
    }
    if (!eight->BounceCount || run->MovePassActive != 1) return 0;
  }
  // Bouncing back until the speed runs out.
  for (;;) {
    eight->Speed88 -= object->HeldMovement()->DecelerationStep;
    if (eight->Speed88 <= 0) {
      eight->Speed88 = 0;
      motion->Speed = 0;
      eight->BounceCount = 0;
      return 0;
    }
    motion->Speed = eight->Speed88 >> 8;
    if (!MoveObjectInDirection(object, motion->Speed, (motion->Direction + 16) & 31) || !eight->BounceCount ||
        !run->MovePassActive)
      return 0;
  }
}

void EightDirResume(ObjectRecord* object) {
  object->HeldMovement()->MoveInterrupted = -1;
  object->HeldMovement()->StoppedSpeed = 0;
}

void EightDirSetMaxSpeed(ObjectRecord* object, int32_t value) {
  MotionArea* motion = object->HeldMotion();
  motion->MaxSpeed = value;
  // Compares the whole speed, then sets both forms together so that the next pass does not restore
  // the old one.
  if (motion->Speed > value) {
    motion->Speed = value;
    Own<EightDirMovement>(object)->Speed88 = value << 8;
  }
  object->HeldMovement()->MoveInterrupted = -1;
}

void EightDirSetSpeed(ObjectRecord* object, int32_t value) {
  MotionArea* motion = object->HeldMotion();
  motion->Speed = value < motion->MaxSpeed ? value : motion->MaxSpeed;
  Own<EightDirMovement>(object)->Speed88 = motion->Speed << 8;
  object->HeldMovement()->MoveInterrupted = -1;
}

void EightDirStop(ObjectRecord* object) {
  EightDirMovement* eight = Own<EightDirMovement>(object);
  object->HeldMotion()->Speed = 0;
  eight->BounceCount = 0;
  eight->Speed88 = 0;
  object->HeldMovement()->MoveInterrupted = -1;
  if (DuringOwnMove(object)) StepAwayFromObstacle(object, eight->Options & 1);
}

// Counts at most one bounce per loop count, though stepping away from the obstacle happens on each
// call made during the object's own move. The count returns to 0 when the pass runs out of speed,
// so the limit of twelve applies to bounces within one run-out.
void EightDirBounce(ObjectRecord* object) {
  EightDirMovement* eight = Own<EightDirMovement>(object);
  const int own = DuringOwnMove(object);
  if (own) StepAwayFromObstacle(object, eight->Options & 1);
  const int32_t loop = static_cast<int32_t>(object->Frame->LoopCount);
  if (eight->LastBounceLoop == loop) return;
  eight->LastBounceLoop = loop;
  ++eight->BounceCount;
  object->HeldMovement()->MoveInterrupted = -1;
  if (eight->BounceCount < 12) {
    eight->Bounced = 1;
    return;
  }
  // Twelve bounces in a row: it gives up and stops.
  object->HeldMotion()->Speed = 0;
  eight->BounceCount = 0;
  eight->Speed88 = 0;
  if (own) StepAwayFromObstacle(object, eight->Options & 1);
}

// Bit n of the mask allows direction n, so 0x01010101 leaves right, up, left and down (0, 8, 16,
// 24). The pass reads it at its next input.
void SetEightDirDirections(ObjectRecord* object, uint32_t mask) {
  if (!(object->ObjectFlags & kObjMovements)) return;
  if (object->HeldMotion()->MoveType == kMoveEightDirections) Own<EightDirMovement>(object)->AllowedMask = mask;
  if (PluginMovementInstance* instance = ObjectPluginMovement(object)) instance->SetDirections(object, mask);
}

}  // namespace velm
