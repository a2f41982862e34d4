// The appearing and disappearing fades of objects: the transition set up on
// the object's image, stepped at each owner draw of the object's sprite
// (software on the window surface through a work surface, or straight into
// it when the transition draws on hardware surfaces), with the background
// under the object saved and restored.
#pragma once

#include <cstdint>

#include "ground/records/app_state.h"
#include "velm/transition.h"

class cSurfaceHandle;

namespace velm {

struct ObjectTransition {
  CTransition* Transition;
  cSurfaceHandle* Background;   // the window area under the object (displays without Direct3D)
  cSurfaceHandle* Work;         // the surface stepped into (software stepping)
  cSurfaceHandle* Source;
  cSurfaceHandle* Destination;
  uint16_t Disappearing;
  uint32_t SourceIsBackground;
  uint32_t DestinationIsBackground;
  uint32_t BackgroundSaved;
  int32_t Saved[4];             // x, y, width, height
  uint32_t Hardware;            // stepped by StepEx into the window surface
};

// Starts the object's appearing or disappearing fade from its definition's
// record: 1 with the fade in the motion area's appear or disappear word, 0
// when there is none or it cannot start.
int StartObjectTransition(ObjectRecord* object, int disappearing);
// The fade of a record on `image` (its size and prototype), or null.
ObjectTransition* SetupObjectTransition(const uint8_t* record, uint32_t size, bool wideName, int disappearing,
                                        int transparent, cSurfaceHandle* image);
// The owner-draw step of the fading object's sprite (codes 0 draw, 1 restore
// the background, 2 save it, 3 end): 1 when the fade is to end.
intptr_t StepObjectTransition(ObjectRecord* object, ObjectTransition* transition, int code, SpriteRec* sprite);
void FreeObjectTransition(ObjectTransition* transition);
// Frees the fades of every object of the run frame.
void FreeAllObjectTransitions(RunFrame* run);

// Fills the objects' hooks with the fades.
void InstallObjectTransitions();

}  // namespace velm
