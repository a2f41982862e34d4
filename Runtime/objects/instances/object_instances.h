// Running objects of a frame: creation takes a slot of the object table,
// builds the record with its parts in their order, links it into its
// definition's instances and lets its kind initialise its own data;
// destruction undoes it, at the end of the pass for objects marked during it.
// Also the frame handlers of the objects and the choice among them.
#pragma once

#include <cstdint>

#include "ground/records/app_state.h"

namespace velm {

// The new object's number, or -1. x or y 0x80000000 take the placement's
// coordinate; layer -1 the placement's layer; slot -1 the first free entry;
// placementHandle 0xFFFF: no placement.
int32_t CreateObjectInstance(uint16_t placementHandle, uint16_t definitionHandle, int32_t x, int32_t y,
                             int32_t creationValue, uint16_t flags, int32_t layer, int32_t slot);
// fast 1 frees everything at once; fast 0 lets the sprite and background code
// finish first.
void DestroyObjectInstance(int32_t number, int32_t fast);
// Picks the frame handler of the object's table entry from its flags and
// handle routine.
void RechooseObjectHandler(ObjectRecord* object);
// The display routine of background objects.
uint32_t RequestLayerRedraw(ObjectRecord* object);
// The first live object created from a placement, or null.
ObjectRecord* FindObjectByPlacement(uint32_t handle);
void ClearObjectTableEntries();

// The five frame handlers.
void HandleMovingObject(ObjectRecord* object);
void HandleAnimatedObject(ObjectRecord* object);
void HandleSpriteObject(ObjectRecord* object);
void HandlePlainObject(ObjectRecord* object);
void HandleInertObject(ObjectRecord* object);

// The RunObjectInfo of a definition handle in the run frame, or null.
RunObjectInfo* FindObjectInfo(RunFrame* run, uint32_t handle);

}  // namespace velm
