// The objects of a movement plug-in (".mvx"): MovementPlugin, which the
// plug-in's CreateMvt returns for one movement of a definition, and
// PluginMovementInstance, which it creates for one running object. The player
// reaches both only through their virtual operations, by slot, on its own
// thread with the instance as the object of the call; the slot order is the
// binary interface. Slot 0 is DeleteThis(flags), never a C++ virtual
// destructor; the slots the player never calls keep their place under a
// placeholder name.
#pragma once

#include <cstdint>

#include "velm/object_record.h"
#include "velm/platform.h"

namespace velm {

class PluginMovementInstance;

// LoadParams' mode: the text form of the application data.
enum : int { kMovementParamsAnsi = 1, kMovementParamsWide = 3 };

class MovementPlugin {
 public:
  /*  0 */ virtual void DeleteThis(int flags) = 0;
  /*  1 */ virtual int Unused1() = 0;
  /*  2 */ virtual void Release() = 0;
  /*  3 */ virtual int Unused3() = 0;
  /*  4 */ virtual int Unused4() = 0;
  /*  5 */ virtual int Unused5() = 0;
  /*  6 */ virtual int Unused6() = 0;
  /*  7 */ virtual int Unused7() = 0;
  /*  8 */ virtual int Unused8() = 0;
  /*  9 */ virtual int Unused9() = 0;
  /* 10 */ virtual int Unused10() = 0;
  /* 11 */ virtual int Unused11() = 0;
  /* 12 */ virtual int Unused12() = 0;
  /* 13 */ virtual int Unused13() = 0;
  /* 14 */ virtual int Unused14() = 0;
  /* 15 */ virtual int Unused15() = 0;
  /* 16 */ virtual int Unused16() = 0;
  /* 17 */ virtual int Unused17() = 0;
  /* 18 */ virtual int Unused18() = 0;
  /* 19 */ virtual int Unused19() = 0;
  /* 20 */ virtual int Unused20() = 0;
  /* 21 */ virtual int Unused21() = 0;
  /* 22 */ virtual int Unused22() = 0;
  // The movement's stored parameters (from byte 26 of its movement data).
  /* 23 */ virtual int LoadParams(const uint8_t* data, uint32_t size, int mode) = 0;
  /* 24 */ virtual int Unused24() = 0;
  // The run-time object for one running object, or null.
  /* 25 */ virtual PluginMovementInstance* CreateInstance() = 0;

 protected:
  ~MovementPlugin() = default;
};

class PluginMovementInstance {
 public:
  /*  0 */ virtual void DeleteThis(int flags) = 0;
  /*  1 */ virtual void Attach(MovementPlugin* definition, ObjectRecord* object) = 0;
  /*  2 */ virtual void Release() = 0;
  /*  3 */ virtual int GetVersion() = 0;
  // Nonzero when the object moved.
  /*  4 */ virtual int Move(ObjectRecord* object) = 0;
  /*  5 */ virtual void SetPosition(ObjectRecord* object, int32_t x, int32_t y) = 0;
  /*  6 */ virtual void SetX(ObjectRecord* object, int32_t x) = 0;
  /*  7 */ virtual void SetY(ObjectRecord* object, int32_t y) = 0;
  // duringOwnMove: 1 when a collision found while this very object moved asks it.
  /*  8 */ virtual void Stop(ObjectRecord* object, int duringOwnMove) = 0;
  /*  9 */ virtual void Bounce(ObjectRecord* object, int duringOwnMove) = 0;
  /* 10 */ virtual void Reverse(ObjectRecord* object) = 0;
  /* 11 */ virtual void Start(ObjectRecord* object) = 0;
  /* 12 */ virtual void SetSpeed(ObjectRecord* object, int32_t value) = 0;
  /* 13 */ virtual void SetMaxSpeed(ObjectRecord* object, int32_t value) = 0;
  /* 14 */ virtual void SetDirection(ObjectRecord* object, int32_t value) = 0;
  /* 15 */ virtual void SetAcceleration(ObjectRecord* object, int32_t value) = 0;
  /* 16 */ virtual void SetDeceleration(ObjectRecord* object, int32_t value) = 0;
  /* 17 */ virtual void SetRotatingSpeed(ObjectRecord* object, int32_t value) = 0;
  /* 18 */ virtual void SetDirections(ObjectRecord* object, uint32_t mask) = 0;
  /* 19 */ virtual void SetGravity(ObjectRecord* object, int32_t value) = 0;
  /* 20 */ virtual int Unused20() = 0;
  /* 21 */ virtual intptr_t Service(ObjectRecord* object, intptr_t a, intptr_t b) = 0;
  /* 22 */ virtual int32_t GetSpeed(ObjectRecord* object) = 0;
  /* 23 */ virtual int32_t GetAcceleration(ObjectRecord* object) = 0;
  /* 24 */ virtual int32_t GetDeceleration(ObjectRecord* object) = 0;
  /* 25 */ virtual int32_t GetGravity(ObjectRecord* object) = 0;
  // Asked only when GetVersion is 2 or more.
  /* 26 */ virtual int32_t GetDirection(ObjectRecord* object) = 0;
  /* 27 */ virtual int Unused27() = 0;
  /* 28 */ virtual int Unused28() = 0;
  /* 29 */ virtual int Unused29() = 0;
  /* 30 */ virtual int Unused30() = 0;
  // The physics engine's operations on an engine movement.
  /* 31 */ virtual intptr_t EngineOperation31(ObjectRecord* object) = 0;
  /* 32 */ virtual intptr_t EngineOperation32(ObjectRecord* object) = 0;

 protected:
  ~PluginMovementInstance() = default;
};

// The engine data of an engine movement (the second word of its instance)
// is an object of the physics engine: its second word goes to the engine's
// create-body routine, and the player turns the body through two of its
// operations.
class EngineBody {
 public:
  /*  0 */ virtual void DeleteThis(int flags) = 0;
  /*  1 */ virtual int Unused1() = 0;
  /*  2 */ virtual int Unused2() = 0;
  /*  3 */ virtual int Unused3() = 0;
  /*  4 */ virtual int Unused4() = 0;
  /*  5 */ virtual int Unused5() = 0;
  /*  6 */ virtual int Unused6() = 0;
  /*  7 */ virtual int Unused7() = 0;
  /*  8 */ virtual int Unused8() = 0;
  /*  9 */ virtual int Unused9() = 0;
  /* 10 */ virtual int Unused10() = 0;
  /* 11 */ virtual int Unused11() = 0;
  /* 12 */ virtual int Unused12() = 0;
  /* 13 */ virtual int Unused13() = 0;
  /* 14 */ virtual int Unused14() = 0;
  /* 15 */ virtual int Unused15() = 0;
  /* 16 */ virtual int Unused16() = 0;
  /* 17 */ virtual int Unused17() = 0;
  /* 18 */ virtual int Unused18() = 0;
  /* 19 */ virtual int Unused19() = 0;
  /* 20 */ virtual int Unused20() = 0;
  /* 21 */ virtual int Unused21() = 0;
  /* 22 */ virtual int Unused22() = 0;
  /* 23 */ virtual int Unused23() = 0;
  /* 24 */ virtual int Unused24() = 0;
  /* 25 */ virtual int Unused25() = 0;
  /* 26 */ virtual int Unused26() = 0;
  /* 27 */ virtual int Unused27() = 0;
  /* 28 */ virtual int Unused28() = 0;
  /* 29 */ virtual int Unused29() = 0;
  /* 30 */ virtual int Unused30() = 0;
  /* 31 */ virtual int Unused31() = 0;
  /* 32 */ virtual int Unused32() = 0;
  /* 33 */ virtual int Unused33() = 0;
  /* 34 */ virtual int Unused34() = 0;
  /* 35 */ virtual int Unused35() = 0;
  /* 36 */ virtual int Unused36() = 0;
  /* 37 */ virtual int Unused37() = 0;
  /* 38 */ virtual void SetAngle(float degrees) = 0;
  // kNoEngineAngle when the engine keeps no angle for the body.
  /* 39 */ virtual float GetAngle() = 0;

 protected:
  ~EngineBody() = default;
};
constexpr float kNoEngineAngle = 123456792.0f;

// The entry point a movement plug-in exports (by name, "CreateMvt"): the
// MovementPlugin for a movement's parameter, or null.
using CreateMvtRoutine = MovementPlugin* (*)(uint32_t parameter);

}  // namespace velm
