// Animations: which animation, direction and frame of its definition an
// object shows on every pass and after every change, the frame stepped by the
// animation speed, the animation-finished event, the filling of undefined
// directions and animations at frame start, and the appearing and
// disappearing sequences that frame an object's life. Every offset and count
// read from the definition's animations block is bounded by the data.
#pragma once

#include <cstdint>

#include "objects/animations/animation_data.h"
#include "velm/object_record.h"

namespace velm {

// Animation numbers with a meaning of their own.
enum : int32_t {
  kAnimStopped = 0,
  kAnimWalking = 1,
  kAnimRunning = 2,
  kAnimAppearing = 3,
  kAnimDisappearing = 4,
  kAnimShooting = 6,
};

// Chooses animation, direction and frame and updates the object's image and
// box; with advance 1 (the per-pass call) the frame steps.
void AnimateObject(ObjectRecord* object, int advance);
// The animation part reset (walking wanted, nothing chosen yet), then the
// first choice.
void InitObjectAnimation(ObjectRecord* object);
// The per-pass animation routine: the state before the move kept in the
// previous-state fields, then AnimateObject with advance 1.
uint32_t RefreshObjectAnimation(ObjectRecord* object);
// The animation routine of objects without animations: the same fields kept.
uint32_t UpdateObjectRect(ObjectRecord* object);
// True when the object's animation routine, run now, would change nothing:
// the previous-state fields already hold the present state and the
// animation neither changes nor steps.
bool AnimationAtRest(const ObjectRecord* object);
// Creation: the animation part set up, the appearing animation started (or,
// for an object with only a disappearing animation, that one).
void StartObjectAppear(ObjectRecord* object);
// 1 when animation n of the object's definition is defined.
int HasAnimation(const ObjectRecord* object, int32_t n);
// The animation routine while appearing; the movement routine while
// disappearing.
uint32_t OnObjectAppearDone(ObjectRecord* object);
uint32_t OnObjectDisappearDone(ObjectRecord* object);
// Destroys the object at the end of its disappearing animation or fade, or
// at once when it has neither.
void StartObjectDisappear(ObjectRecord* object);
// RunObjectServices word 247 (cdecl): the wanted animation set, then the
// object's animation routine.
int32_t SetAnimationArgAndAnimate(ObjectRecord* object, int32_t value);

}  // namespace velm
