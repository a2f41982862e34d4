#include "objects/movements/ball_movement.h"

#include <cstring>

#include "application/reader/byte_source.h"
#include "application/records/app_state.h"
#include "objects/movements/movement_engine.h"

namespace velm {

namespace {

BallMovement* Ball(ObjectRecord* object) { return reinterpret_cast<BallMovement*>(object->Movement()->Own); }

uint16_t DataWord(const uint8_t* data, uint32_t size, uint32_t offset) {
  return offset + 2 <= size ? ReadU16(data + offset) : 0;
}

}  // namespace

void BallStop(ObjectRecord* object) {
  MovementPart* move = object->Movement();
  if (move->StoppedSpeed) return;
  MotionArea* motion = object->Motion();
  move->StoppedSpeed = static_cast<uint32_t>(motion->Speed) | 0x8000;
  motion->Speed = 0;
  Ball(object)->Speed88 = 0;
  move->MoveInterrupted = -1;
}

void BallStart(ObjectRecord* object) {
  MovementPart* move = object->Movement();
  if (!move->StoppedSpeed) return;
  MotionArea* motion = object->Motion();
  motion->Speed = static_cast<int32_t>(move->StoppedSpeed & 0x7FFF);
  Ball(object)->Speed88 = motion->Speed << 8;
  move->StoppedSpeed = 0;
  move->MoveInterrupted = -1;
}

void BallSetSpeed(ObjectRecord* object, int32_t v) {
  MotionArea* motion = object->Motion();
  motion->Speed = v < 0 ? 0 : v > 250 ? 250 : v;
  Ball(object)->Speed88 = motion->Speed * 256;
  object->Movement()->StoppedSpeed = 0;
  object->Movement()->MoveInterrupted = -1;
}

void BallSetMaxSpeed(ObjectRecord* object, int32_t v) { BallSetSpeed(object, v); }

void StartBallMovement(ObjectRecord* object, const uint8_t* data, uint32_t size) {
  MotionArea* motion = object->Motion();
  MovementPart* move = object->Movement();
  motion->MoveRoutine = BallPass;
  motion->Player = DataWord(data, size, 0);
  object->XFraction = object->YFraction = 0;
  motion->Moved = 1;
  BallMovement* ball = Ball(object);
  std::memset(ball, 0, sizeof *ball);
  const int32_t speed = DataWord(data, size, 12);
  motion->Speed = motion->MaxSpeed = motion->MinSpeed = speed;
  ball->Speed88 = speed << 8;
  const int32_t deceleration = DataWord(data, size, 20);
  move->DecelerationStep = 0;
  if (deceleration) {
    move->DecelerationStep = ConvertSpeed(deceleration);
    motion->MinSpeed = 0;
  }
  ball->Randomness = DataWord(data, size, 14);
  ball->AnglesCode = DataWord(data, size, 16);
  ball->DirectionRoundMask = ball->AnglesCode == 0 ? -4 : ball->AnglesCode == 1 ? -2 : -1;
  ball->Security = DataWord(data, size, 18);
  ball->SecurityCounter = (100 - ball->Security) / 8;
  ball->LastBounceLoop = -1;
  ball->Stuck = 0;
  move->StoppedSpeed = 0;
  if (size > 4 && data[4] == 0) BallStop(object);
}

uint32_t BallPass(ObjectRecord* object) {
  MotionArea* motion = object->Motion();
  MovementPart* move = object->Movement();
  BallMovement* ball = Ball(object);
  RunFrame* run = object->Frame;
  ball->Bounced = 0;
  run->MovePassActive = 1;
  motion->WantedAnimation = 1;
  if (motion->AnimateRoutine) motion->AnimateRoutine(object);
  if (move->DecelerationStep && ball->Speed88 > 0) {
    ball->Speed88 -= move->DecelerationStep;
    if (ball->Speed88 < 0) ball->Speed88 = 0;
    motion->Speed = ball->Speed88 >> 8;
  }
  MoveObjectInDirection(object, motion->Speed, motion->Direction);
  return 0;
}

}  // namespace velm
