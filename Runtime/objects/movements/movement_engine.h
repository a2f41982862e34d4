// The machinery that all movements share: the MovementType codes, the
// MovementHandlerTable of seven operations per type, the start and free
// tables, starting and freeing an object's movement (plug-in movements
// included), the random start direction, the step that moves an object by its
// speed along one of 32 directions with a playfield-border check after each
// step of at most 8 pixels, the obstacle test with its border outcodes, the
// search for a free position between two points, the escape from an obstacle,
// and the services that plug-ins call for movements.
#pragma once

#include <cstdint>

#include "ground/records/app_state.h"
#include "objects/movements/movement_data.h"
#include "objects/records/object_kinds.h"
#include "velm/movement_plugin.h"

namespace velm {

// MovementType.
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

// The movements that read their player's controls each pass: the players'
// own, and a plug-in's, which may read them from the run frame directly.
inline bool MovementReadsPlayerControls(int32_t type) {
  return type == kMoveRaceCar || type == kMoveEightDirections || type == kMovePlatform || type == kMoveExtension;
}

// Directions 0 to 31 counter-clockwise from +x: cosines and sines (y grows
// downwards) in 1/256 units.
extern const int32_t DirCos[32];
extern const int32_t DirSin[32];
// Outcode (1 left, 2 right, 4 top, 8 bottom) to the sides that count: none
// for an outcode outside on two opposite sides.
extern const uint32_t BorderOutcodeTable[16];
// The trial offsets out of an obstacle for each direction octant, each list
// ended by (0, 0).
struct EscapeOffset {
  int8_t dx, dy;
};
extern const EscapeOffset EscapeOffsets[8][9];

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
// Runs a row of the table for the object's movement type (nothing for an
// object without movements or with a type outside the table).
void RunMovementRow(ObjectRecord* object, int row, int32_t value = 0);

// Start routines per MovementType 0 to 13 (null: none), given the movement
// data and its size.
using MovementStart = void (*)(ObjectRecord* object, const uint8_t* data, uint32_t size);
extern MovementStart MovementStartTable[kMoveExtension];
// What a movement owns, released per MovementType (null: nothing); the
// plug-in column releases the plug-in's instance.
using MovementFree = void (*)(ObjectRecord* object);
extern MovementFree MovementFreeTable[kMovementTypes];
// How a movement follows its object moved elsewhere by dx, dy (a path moves
// its origin and nodes; null: nothing beyond x and y).
using MovementShift = void (*)(ObjectRecord* object, int32_t dx, int32_t dy);
extern MovementShift MovementShiftTable[kMovementTypes];

// Starts movement `index` of the object's definition (creation: index 0;
// -1: the shot movement, without a shooter, as a position file restores a
// shot). `info` (or null) gives the start direction.
void StartObjectMovement(int32_t index, ObjectRecord* object, const uint8_t* defData, const CreationInfo* info);
// Starts the shot movement of a shot fired by `shooter` (null: none), whose
// shooter is recorded first: a shot that waits for its shooter is noted, so
// that it is attached when the shooter goes first.
void StartShotObjectMovement(ObjectRecord* object, const ObjectRecord* shooter);
void StartNoMovement(ObjectRecord* object);
uint32_t NoMovementPass(ObjectRecord* object);
// True when the object's movement routine is the still one with no border
// check pending: its pass does nothing but the animation routine.
bool MovementAtRest(const ObjectRecord* object);
uint32_t PluginMovementPass(ObjectRecord* object);
// Releases what the current movement owns.
void FreeObjectMovement(ObjectRecord* object);
// The object's plug-in movement instance, or null.
PluginMovementInstance* ObjectPluginMovement(const ObjectRecord* object);

// A direction drawn among the set bits of a mask with one draw of the frame's
// random generator (0, and no draw, for an empty mask).
int32_t ChooseRandomDirection(uint32_t mask);
// Moves an object with a movement part by speed / 8 pixels in a direction,
// checking the borders after each step of at most 8 pixels: the interruption
// code (0 when the move completed).
int32_t MoveObjectInDirection(ObjectRecord* object, int32_t speed, int32_t direction);
// Moves the object to (x, y) through its movement: MoveInterrupted -1, Moved.
void SetObjectPosition(ObjectRecord* object, int32_t x, int32_t y);

// The sides (mapped through BorderOutcodeTable) on which the object placed at
// (x, y) reaches out of the playfield.
uint32_t ObjectOutcode(const ObjectRecord* object, int32_t x, int32_t y);
// 1 when the object fits at (x, y), 0 when blocked by a border, a backdrop or
// another object its definition stops at; `a` and `b` go to the backdrop test
// (foot height, plane).
int IsPositionFree(ObjectRecord* object, int32_t x, int32_t y, int ignoreOwnKind);
int32_t TestPositionObstacle(ObjectRecord* object, int32_t x, int32_t y, int32_t a, int32_t b, int32_t ignoreOwnKind);
// The bisection from (x1, y1), taken as blocked, to (x2, y2), taken as free:
// 1 found, 0 not; the point in *x, *y.
int FindFreePositionBetween(ObjectRecord* object, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t a, int32_t b,
                            int32_t* x, int32_t* y);
// Moves an object that the condition being evaluated stopped back to a free
// place; StepAwayFromObstacle without the bisection unless searchFirst.
void BackOutOfObstacle(ObjectRecord* object, int ignoreOwnKind);
void StepAwayFromObstacle(ObjectRecord* object, int searchFirst);
// The player's input byte of this pass (players 1 to 4; 0 otherwise).
uint8_t GetPlayerInputByte(ObjectRecord* object, int32_t player);

// What movements ask of the animations, which come after them: whether
// animation n of the object's definition is defined, and the start of the
// object's animation part (empty entries: none, nothing).
struct MovementAnimationCalls {
  int (*HasAnimation)(const ObjectRecord* object, int32_t n);
  void (*InitAnimation)(ObjectRecord* object);
};
extern MovementAnimationCalls MovementAnimations;

// What the built-in movements share.
// The start every built-in movement makes: its pass as MoveRoutine, the
// player from the data, the position fractions cleared, Moved, and a fresh
// StoppedSpeed and own fields; true when the data asks it to stay stopped
// (its moves-at-start byte is 0).
bool BeginMovement(ObjectRecord* object, const uint8_t* data, uint32_t size, ObjectRoutine pass);
// Runs the animation routine of the pass.
inline void AnimateForPass(ObjectRecord* object) {
  if (ObjectRoutine animate = object->HeldMotion()->AnimateRoutine) animate(object);
}
// The position as 64-bit fixed point (pixels in the high 32 bits).
int64_t FixedX(const ObjectRecord* object);
int64_t FixedY(const ObjectRecord* object);
void SetFixedPosition(ObjectRecord* object, int64_t x, int64_t y);
// The pixel position one 8-pixel step along direction d from the object's
// exact position, as a move would put it.
void StepPosition(const ObjectRecord* object, int32_t d, int32_t* x, int32_t* y);
// 1 when the object fits one 8-pixel step along d (no own-kind exclusion).
int IsStepFree(ObjectRecord* object, int32_t d);
// 1 when a stop or bounce comes from a collision found while this very
// object was being moved (its MoveStamp is the frame's MoveCounter).
int DuringOwnMove(const ObjectRecord* object);
// A per-pass amount, scaled by the pass's time factor when movements are
// timer-based.
int32_t PerPass(const ObjectRecord* object, int32_t amount);
inline bool TimerBasedMoves(const RunFrame* run) {
  return run && run->App && (run->App->Header.flags1 & kFlags1TimerMovements);
}
// The direction 0..31 of the vector (dx, dy), y growing downwards, by the
// ratio table of the look and shoot actions; `dyInRatio` is |dy| as the
// ratio divides by it (the mouse counts a dy of 0 as 1).
int32_t DirectionFromDelta(int32_t dx, int32_t dy);
int32_t DirectionFromRatio(int32_t dx, int32_t dy, int32_t dyInRatio);
// The turning speed of a race car (0..100) or a plug-in movement's.
void SetRotationSpeed(ObjectRecord* object, int32_t value);

// The run-object services of movements (their words of the run frame's
// RunObjectServices): 237 and 238 stdcall, 248 to 255 cdecl (252 is
// TestPositionObstacle above).
intptr_t VELM_STDCALL CallMovementPluginService(ObjectRecord* object, intptr_t a, intptr_t b);
intptr_t VELM_STDCALL SetObjectPositionService(ObjectRecord* object, intptr_t x, intptr_t y);
int32_t PickRandomDirection(ObjectRecord* ignored, uint32_t mask);
// Any object by its own speed and direction: none without a motion area; one
// without a movement part keeps no stamp and no step of it is interrupted.
int32_t MoveObjectBySpeed(ObjectRecord* object);
int32_t ApproachPosition(ObjectRecord* object, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t a, int32_t b,
                         int32_t* x, int32_t* y);
// A player's input byte for a plug-in; the object's frame reads the players'
// controls from then on if its start found no reader of them.
int32_t GetPlayerInput(ObjectRecord* object, int32_t player);
int32_t IsRectangleFree(ObjectRecord* object, int32_t x, int32_t y, int32_t width, int32_t height);
int32_t IsPointFree(ObjectRecord* object, int32_t x, int32_t y);

}  // namespace velm
