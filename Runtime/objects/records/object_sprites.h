// The display machinery of objects: an object's sprite (made, moved, hidden,
// shown, deactivated outside the active zone and freed, replaced by the
// owner-drawn sprite of its appearing or disappearing transition), the owner
// routine of owner-drawn object sprites, the per-pass visibility step, and the
// background chain of quick-display objects drawn without sprites.
#pragma once

#include <cstdint>

#include "ground/records/app_state.h"
#include "objects/records/object_kinds.h"

namespace velm {

// Fills the sprite part after object creation placed it.
void InitObjectSpritePart(ObjectRecord* object, CreationInfo* info);
// Makes the object's sprite (1 for a chained object, null when it fails);
// `behind`, when given, is the sprite the new one goes directly behind.
SpriteRec* CreateObjectSprite(ObjectRecord* object, SpriteRec* behind);
// The appearing transition, or the sprite; nonzero when no sprite was made.
int ShowCreatedObject(ObjectRecord* object);
// Starts the appearing or disappearing transition of the object; null when the
// definition names none or it does not start.
SpriteRec* StartObjectFade(ObjectRecord* object, int disappearing);
// The per-pass first step of an object's handling: always 0.
uint32_t UpdateObjectVisibility(ObjectRecord* object);
// True when the visibility step, apart from the movement routine it calls,
// would change nothing for the object as it stands: shown or hidden for good
// (not deactivated, appearing, disappearing or flashing) and staying where
// the zones leave it.
bool VisibilityAtRest(const ObjectRecord* object);
void HideObject(ObjectRecord* object);
void ShowObject(ObjectRecord* object);
// Hides the object until an action shows it again: its shown-wanted bit is
// cleared and its flashing stopped, so that neither a layer shown again nor
// the flash step brings it back. Nothing for an object without sprite part.
void HideObjectUntilShown(ObjectRecord* object);
void UpdateObjectZone(ObjectRecord* object);
// The destroy routine of the sprite part.
void FreeObjectSprite(ObjectRecord* object, int fast);
void ReleaseObjectSprite(ObjectRecord* object);
void RecreateObjectSprite(ObjectRecord* object);

// Display routines installed in the header.
uint32_t MoveObjectSprite(ObjectRecord* object);
uint32_t UpdateOwnerDrawnRect(ObjectRecord* object);
uint32_t RedrawOwnerDrawnSprite(ObjectRecord* object);
uint32_t AddToBackgroundChain(ObjectRecord* object);

// Draws a plug-in object through the surface its GetRunObjectSurface gives
// (blitted at the object's rectangle with its sprite part's ink), else
// through its DisplayRunObject; always 0.
uint32_t DrawExtensionSurface(ObjectRecord* object);
// The display of an object by its kind's routine or its plug-in's.
void DrawObject(ObjectRecord* object);

// The owner routine of owner-drawn object sprites.
intptr_t ObjectSpriteRoutine(SpriteRec* sprite, int code, intptr_t parameter);

// The background chain around the sprite engine's redraw.
void RestoreChainBackgrounds(RunFrame* run);
void SaveChainBackgrounds(RunFrame* run);
void DrawChainObjects(RunFrame* run);
void RemoveFromBackgroundChain(ObjectRecord* object);
void KillObjectBackground(ObjectRecord* object);

// Frees a record that the sprite or chain code keeps after its destruction
// (or any record being freed): its table entry is emptied, the chain and any
// sprite still owned by it let go of it first.
void FreeKeptObject(RunFrame* run, ObjectRecord* object);
// Releases the object's shader-effect instance (ink effect 13) and forgets it.
void ReleaseObjectEffect(ObjectRecord* object);

}  // namespace velm
