// The actions common to all objects (numbers 0 to 79), run once per object
// selected for the action's object, and the routines other actions share:
// the position parameter, the direction picked from a mask (the direction
// of a vector is the movements' DirectionFromDelta), the shot creation, and the each-object loops run after the
// event's actions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "object_events/common_objects/loop_names.h"
#include "velm/events.h"

namespace velm {

// The per-call contract of an action routine: the empty selections
// respected, the item's no-object and repeat bits set; the object to act on
// in this call, or null.
ObjectRecord* ActionObjectOf(EventItem* item);

// Options of ReadPositionParameter.
enum : uint32_t { kPositionDirection = 0x01, kPositionInActivity = 0x02, kPositionShoot = 0x10 };
struct PositionResult {
  int32_t X, Y;
  int32_t Direction;  // -1: none
  int32_t Layer;
  bool MoreParents;   // during actions: further objects of the parent follow
};
// Reads a position record (parameter codes 9, 16, 17, 18, 21): absolute, or
// relative to the current object of its parent (by offset, by distance and
// angle from the parent's direction, or from its action point). False when
// the parameter is shorter than a position's fields (kPositionFieldsSize),
// the parent has no object or (option 0x02) the point lies outside the
// activity rectangle.
bool ReadPositionParameter(EventParam* param, uint32_t options, PositionResult* out);
// A direction of a mask: a random one for no bit or all 32, the one bit, or
// a random one of the set bits.
int32_t PickDirectionFromMask(uint32_t mask);
// Creates the shot of a shoot parameter at (x, y) on the shooter's layer,
// moving in `direction`; the shot becomes its definition's selection, and the
// event's later actions act on it (with several shooters, on each new shot).
void CreateShot(EventItem* item, EventParam* shoot, ObjectRecord* shooter, int32_t x, int32_t y, int32_t direction);
// Appends an object to the each-object loop of that name and reference
// (made when missing); false when memory runs out.
bool AddObjectToLoop(LoopNameText name, ObjectRecord* object, uint16_t reference);
// Runs the loops the event's actions started, each with its pair, through
// the loop condition the program numbered for their name.
void RunEachObjectLoops();

void RegisterCommonActions();

}  // namespace velm
