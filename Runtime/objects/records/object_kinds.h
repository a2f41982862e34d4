// How the runtime drives the built-in object kinds: the KindRoutineTable of
// routines per ObjectType 0 to 9 (run-data size, create, destroy, handle,
// display, zone) and the three background routine tables; an empty entry
// means the kind has no such routine. Each kind's own code fills its entries.
// Also the block that object creation hands every create routine, and the
// definition data of a running object with its size.
#pragma once

#include <cstdint>

#include "ground/records/app_state.h"

namespace velm {

// What object creation passes to every create routine.
struct CreationInfo {
  FramePlacement* Placement;       // or null
  uint16_t Word;                   // never set
  uint16_t Flags;                  // creation flags
  int32_t X, Y;
  int32_t Value;                   // the caller's creation value
  int32_t Layer;
  int32_t Order;                   // the layer's object counter after it was increased
};

// Creation flags.
enum : uint16_t {
  kCreateNoMovement = 0x0001,
  kCreateHidden = 0x0002,
  kCreatePlacedText = 0x0004,
  kCreatePlaced = 0x0008,
  // The caller makes an animated object's sprite itself, once it has set the
  // object up (a position load, which makes it with the stored settings):
  // the object is left with kRunHasSprite and no sprite. Never passed on to
  // the create routines.
  kCreateSpriteLater = 0x8000,
};

constexpr int kBuiltInKinds = 10;

using KindSizeRoutine = uint32_t (*)(const uint8_t* defData);
using KindCreateRoutine = uint16_t (*)(ObjectRecord* object, const uint8_t* defData, CreationInfo* info);
using KindDestroyRoutine = void (*)(ObjectRecord* object, int fast);
using KindRoutine = uint32_t (*)(ObjectRecord* object);

struct KindRoutineTable {
  KindSizeRoutine Size[kBuiltInKinds];
  KindCreateRoutine Create[kBuiltInKinds];
  KindDestroyRoutine Destroy[kBuiltInKinds];
  KindRoutine Handle[kBuiltInKinds];
  KindRoutine Display[kBuiltInKinds];
  KindRoutine Zone[kBuiltInKinds];
  // Background routines (kill, save, restore): empty for every built-in kind.
  KindRoutine KillBackground[kBuiltInKinds];
  KindRoutine SaveBackground[kBuiltInKinds];
  KindRoutine RestoreBackground[kBuiltInKinds];
};
extern KindRoutineTable KindRoutines;

// The entry of a kind's table, or null for types outside the built-in kinds.
template <typename Routine>
Routine KindEntry(Routine (&table)[kBuiltInKinds], int type) {
  return type >= 0 && type < kBuiltInKinds ? table[type] : nullptr;
}

// The definition data of a running object and its size (0 when the object's
// definition is not found or holds other data): every read of the data is
// bounded by it.
const uint8_t* ObjectDefinitionData(const ObjectRecord* object, uint32_t* size);

// The animated object's record size (the whole record).
uint32_t AnimatedObjectSize(const uint8_t* defData);

// Marks the object of a table slot for destruction at the end of the pass.
void MarkObjectForDestruction(RunFrame* run, uint32_t number);

}  // namespace velm
