// The movement machinery that all movements share: the MovementType codes,
// the MovementHandlerTable of seven operations per type, the start table,
// starting and freeing an object's movement, the random start direction, and
// the step that moves an object by its speed along one of 32 directions with
// a playfield-border check after each step of at most 8 pixels. Also the
// bouncing ball and the least animation step that gives an object its image.
#pragma once

#include <cstdint>

#include "application/records/app_state.h"
#include "objects/records/object_kinds.h"

namespace velm {

enum : int32_t {
  kMoveNone = 0,
  kMoveMouse = 1,
  kMoveRaceCar = 2,
  kMoveEightDirections = 3,
  kMoveBall = 4,
  kMovePath = 5,
  kMovePlatform = 9,
  kMoveShot = 13,
  kMoveExtension = 14,
  kMovementTypes = 15,
};

// Directions 0 to 31 counter-clockwise: cosines and sines (y grows downwards)
// in 1/256 units.
extern const int32_t DirCos[32];
extern const int32_t DirSin[32];
// Speeds 0 to 100 in 1/256 units of speed per pass.
int32_t ConvertSpeed(int32_t v);

// Rows of the MovementHandlerTable.
enum { kRowStart, kRowSetMaxSpeed, kRowSetSpeed, kRowStop, kRowReverse, kRowBounce, kRowSetDirection, kRows };
using MovementRow = void (*)(ObjectRecord* object);
using MovementRowValue = void (*)(ObjectRecord* object, int32_t value);
struct MovementHandlerTable {
  MovementRow Start[kMovementTypes];
  MovementRowValue SetMaxSpeed[kMovementTypes];
  MovementRowValue SetSpeed[kMovementTypes];
  MovementRow Stop[kMovementTypes];
  MovementRow Reverse[kMovementTypes];
  MovementRow Bounce[kMovementTypes];
  MovementRowValue SetDirection[kMovementTypes];
};
extern MovementHandlerTable MovementHandlers;
// Start routines per MovementType 0 to 13 (null: none).
using MovementStart = void (*)(ObjectRecord* object, const uint8_t* data, uint32_t size);
extern MovementStart MovementStartTable[kMovementTypes];
// Runs a row of the handler table for the object's movement type.
void RunMovementRow(ObjectRecord* object, int row, int32_t value = 0);

// Starts movement `index` of the object's definition (creation: index 0).
void StartObjectMovement(int32_t index, ObjectRecord* object, const uint8_t* defData, const CreationInfo* info);
void StartNoMovement(ObjectRecord* object);
uint32_t NoMovementPass(ObjectRecord* object);
void FreeObjectMovement(ObjectRecord* object);
// A direction drawn among the set bits of a mask (0 for an empty mask).
int32_t ChooseRandomDirection(uint32_t mask);
// Moves the object by speed / 8 pixels in a direction; the interruption code
// (0 when the move completed).
int32_t MoveObjectInDirection(ObjectRecord* object, int32_t speed, int32_t direction);

// The playfield-border and collision check run after each step: the event
// engine installs it; without it nothing is checked.
using BorderCheck = void (*)(ObjectRecord* object);
extern BorderCheck CheckPlayfieldBorders;

// The bouncing ball.
void StartBallMovement(ObjectRecord* object, const uint8_t* data, uint32_t size);
uint32_t BallPass(ObjectRecord* object);

// The animation step of an object: the image of its wanted animation in its
// direction (the nearest defined direction), with its size and hot spot.
uint32_t AnimateObjectImage(ObjectRecord* object);

}  // namespace velm
