// The platform movement: a player-driven object with gravity, jumps, ladders
// (the zones of its layer) and crouching, which stands on the ground it
// finds below its feet and rides on the object it stands on.
#pragma once

#include <cstdint>

#include "velm/object_record.h"

namespace velm {

// Platform states.
enum : int32_t {
  kPlatformGround = 0,
  kPlatformLadder = 1,
  kPlatformJumping = 2,
  kPlatformFalling = 3,
  kPlatformCrouching = 4,
  kPlatformStandingUp = 5,
};

// Own fields of the platform movement (MovementPart::Own).
struct PlatformMovement {
  int32_t PlatformState;
  int32_t HSpeed88, VSpeed88;   // 1/256 units; negative VSpeed88 is up
  int32_t Gravity;              // 0..250
  int32_t JumpStrength;
  int32_t JumpControl;          // 0 none, 1 up with left or right, 2 fire 1, 3 fire 2
  int32_t FootX, FootY;         // from the object's position to its foot in window coordinates
  int32_t StepHeight;
  int32_t HControlFrozen;
  int32_t NoJump;
  int32_t Hit;
  // The object it rides on: its number and creation number (0: none) and
  // its position at the last pass.
  uint32_t RiddenNumber, RiddenCreation;
  int32_t RiddenX, RiddenY;
};
static_assert(sizeof(PlatformMovement) <= sizeof(MovementPart::Own), "platform fields fit the movement part");

void StartPlatformMovement(ObjectRecord* object, const uint8_t* data, uint32_t size);
uint32_t PlatformPass(ObjectRecord* object);
void PlatformStop(ObjectRecord* object);
void PlatformSetMaxSpeed(ObjectRecord* object, int32_t value);
void PlatformSetSpeed(ObjectRecord* object, int32_t value);
void PlatformSetDirection(ObjectRecord* object, int32_t value);
// Gravity 0..250 (a plug-in movement: its slot 19).
void SetPlatformGravity(ObjectRecord* object, int32_t value);
// FootX, FootY and StepHeight from the object's current box.
void ComputeObjectImageBox(ObjectRecord* object);

}  // namespace velm
