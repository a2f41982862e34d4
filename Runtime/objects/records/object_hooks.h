// What the objects ask of areas built after them: the event engine (border
// and collision checks, raising an object's events), the collision tests
// against the background and other objects, object fades of the transitions
// binding and the routines of object plug-ins. Each
// area installs its own entries; an empty entry means that nothing happens: no
// border is checked, no event is raised or dropped, nothing is an obstacle,
// no fade starts and a plug-in has no such routine.
#pragma once

#include <cstdint>

#include "velm/collision.h"
#include "velm/object_record.h"

namespace velm {

// The routines of an object plug-in that the objects call, by role.
enum class ExtensionRole {
  Display,             // DisplayRunObject(object)
  GetSurface,          // GetRunObjectSurface(object) -> cSurfaceHandle* or null
  Pause,               // PauseRunObject(object)
  Continue,            // ContinueRunObject(object)
  SaveBackground,      // SaveBackground(object)
  RestoreBackground,   // RestoreBackground(object)
  KillBackground,      // KillBackground(object)
  GetZoneInfo,         // GetZoneInfo(object)
  GetCollisionMask,    // GetRunObjectCollisionMask(object, argument) -> mask or null
};

struct ObjectHooks {
  // Events: the border and collision check run after every step of a move
  // (and once for an object without movement), and raising an object's
  // event code with the object as trigger.
  void (*CheckPlayfieldBorders)(ObjectRecord* object);
  void (*RaiseObjectEvent)(ObjectRecord* object, uint32_t code);
  // Run-object service 251: a new move stamp, then the check.
  void (*TestObjectCollisions)(ObjectRecord* object);
  // An object going: the events queued for it are dropped, since they would
  // run after its record is freed.
  void (*DropQueuedEvents)(ObjectRecord* object);

  // Obstacles. The object shown with `image` at playfield (x, y) touching the
  // background: 0 or the event code of the background-collision condition
  // (foot > 0 tests only the bottom rows, plane 1 platforms too).
  uint32_t (*TestBackdropCollision)(ObjectRecord* object, uint32_t image, int32_t x, int32_t y, float angle,
                                    float scaleX, float scaleY, int32_t foot, int32_t plane);
  // The objects that the object shown with `image` at (x, y) overlaps: at
  // most `capacity` pairs {sprite (1 for a box test), object} written from
  // `pairs`, then an entry whose sprite is null; the number written.
  uint32_t (*TestSpriteCollision)(ObjectRecord* object, uint32_t image, int32_t x, int32_t y, float angle,
                                  float scaleX, float scaleY, CollidingSprite* pairs, uint32_t capacity);
  // The definition handles an object's movement stops at (its partners of
  // the event program), ended by a negative entry; null for none.
  const int16_t* (*ObstacleList)(const ObjectRecord* object);
  // Obstacles of the background at a point or a rectangle in window
  // coordinates (layer -1: every layer; plane 0 obstacles, 1 platforms).
  int (*TestBackgroundPoint)(int32_t x, int32_t y, int32_t layer, int32_t plane);
  int (*TestBackgroundRect)(int32_t x, int32_t y, int32_t width, int32_t height, int32_t layer, int32_t plane);
  // Nonzero when a ladder zone of the layer lies at the point (window
  // coordinates, as the layers keep their zones).
  int (*LadderZoneAt)(int32_t layer, int32_t x, int32_t y);

  // Object fades: start the appearing or disappearing transition (1 started,
  // the record in the motion area's appear or disappear word); one owner-draw
  // step of the transition's sprite (1 at completion); whether it completed;
  // end it and free the record.
  int (*StartObjectTransition)(ObjectRecord* object, int disappearing);
  intptr_t (*StepObjectTransition)(ObjectRecord* object, void* transition, int code, SpriteRec* sprite);
  int (*IsObjectTransitionCompleted)(void* transition);
  void (*EndObjectTransition)(void* transition);

  // Calls the object plug-in's routine of a role: 1 with *result set when the
  // plug-in has it, 0 when it has not.
  int (*CallExtension)(ObjectRecord* object, ExtensionRole role, intptr_t argument, intptr_t* result);
};
extern ObjectHooks ObjectCalls;

}  // namespace velm
