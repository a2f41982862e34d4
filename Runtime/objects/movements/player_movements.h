// The movements a player drives: the mouse movement keeps an object under
// the mouse inside a box around its start position, the race car steers with
// left and right and drives with up and down, and the eight-direction
// movement goes where the joystick points. Each has a start routine, a pass
// (its MoveRoutine) and the cells of the movement handler table; the player's
// input byte has bits 1 up, 2 down, 4 left, 8 right, 16 fire 1, 32 fire 2.
#pragma once

#include <cstdint>

#include "velm/object_record.h"

namespace velm {

// Own fields of the mouse movement (MovementPart::Own).
struct MouseMovement {
  int32_t BoxLeft, BoxTop, BoxRight, BoxBottom;
  int32_t StillPasses;     // passes since the mouse last moved the object
  int32_t LastMouseSpeed;  // the speed of its last move
  int32_t Options;
};

// Own fields of the race car.
struct RaceCarMovement {
  int32_t BounceBack;           // 1 bouncing back from a forward drive, 2 from a backward one
  int32_t Backwards;
  int32_t Bounced;
  int32_t Speed88;              // speed in 1/256 units
  int32_t RotationStep;         // 0..100
  int32_t RotationAccumulator;
  int32_t Angle32;              // the steering angle
  int32_t DirectionsMask;       // -8, -4, -2, -1: 4, 8, 16 or 32 directions
  int32_t ReverseAllowed;
  int32_t LastInput;            // low 4 bits of the previous pass's input
  int32_t LastBounceLoop;
  int32_t Options;
};

// Own fields of the eight-direction movement.
struct EightDirMovement {
  int32_t BounceCount;
  int32_t Bounced;
  int32_t Speed88;
  int32_t LastBounceLoop;
  uint32_t AllowedMask;
  int32_t Options;
};

static_assert(sizeof(MouseMovement) <= sizeof(MovementPart::Own), "mouse fields fit the movement part");
static_assert(sizeof(RaceCarMovement) <= sizeof(MovementPart::Own), "race-car fields fit the movement part");
static_assert(sizeof(EightDirMovement) <= sizeof(MovementPart::Own), "eight-direction fields fit");

// Input bits & 15 to a direction (-1: none).
extern const int8_t EightDirInput[16];

void StartMouseMovement(ObjectRecord* object, const uint8_t* data, uint32_t size);
uint32_t MouseMovementPass(ObjectRecord* object);
void MouseResume(ObjectRecord* object);
void MouseStop(ObjectRecord* object);

void StartRaceCarMovement(ObjectRecord* object, const uint8_t* data, uint32_t size);
uint32_t RaceCarPass(ObjectRecord* object);
void RaceCarResume(ObjectRecord* object);
void RaceCarSetMaxSpeed(ObjectRecord* object, int32_t value);
void RaceCarSetSpeed(ObjectRecord* object, int32_t value);
void RaceCarStop(ObjectRecord* object);
void RaceCarBounce(ObjectRecord* object);
void RaceCarSetDirection(ObjectRecord* object, int32_t value);
// Turns a moving car round (nothing while it is stopped).
void RaceCarReverse(ObjectRecord* object);

void StartEightDirMovement(ObjectRecord* object, const uint8_t* data, uint32_t size);
uint32_t EightDirPass(ObjectRecord* object);
void EightDirResume(ObjectRecord* object);
void EightDirSetMaxSpeed(ObjectRecord* object, int32_t value);
void EightDirSetSpeed(ObjectRecord* object, int32_t value);
void EightDirStop(ObjectRecord* object);
void EightDirBounce(ObjectRecord* object);
// The directions the stick may choose (a plug-in movement: its slot 18).
void SetEightDirDirections(ObjectRecord* object, uint32_t mask);

}  // namespace velm
