// The shot movement (objects launched by the shoot actions) and the engine
// movements: a shot flies straight at its speed, or becomes a body of the
// frame's physics engine object when its shooter moves by an engine
// movement. The engine object is an object plug-in whose definition data
// holds "GE2B" at byte 46; its record publishes, after the common header, a
// context word, four further words and three routines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "velm/object_record.h"

namespace velm {

// The physics engine object's record as the player reads it.
struct EngineObjectRecord;
using EngineCreateBody = uintptr_t (*)(ObjectRecord* engine, uintptr_t engineData, float speedFactor,
                                       uintptr_t* attachBlock);
using EngineBodyPosition = void (*)(ObjectRecord* engine, uintptr_t body, int32_t* x, int32_t* y, float* angle);
using EngineDestroyBody = void (*)(ObjectRecord* engine, uintptr_t body);
// The engine object starts as its companions do, with the object itself.
using EngineStart = CompanionStartRoutine;
using EngineAddObject = void (*)(ObjectRecord* engine, ObjectRecord* object);
// Static bodies of obstacle and platform backdrops: made for an image whose
// hot spot lies at (x, y) of the playfield, and destroyed.
using EngineCreateStaticBody = uint32_t (*)(ObjectRecord* engine, int32_t x, int32_t y, uint32_t image,
                                            int32_t obstacle);
using EngineDestroyStaticBody = void (*)(ObjectRecord* engine, uint32_t body);
struct EngineObjectRecord {
  ObjectRecordHeader Header;
  uintptr_t Context;
  EngineStart Start;             // run at the frame's first pass
  uintptr_t Words[3];
  EngineCreateBody CreateBody;
  EngineBodyPosition BodyPosition;
  EngineDestroyBody DestroyBody;
  uintptr_t Reserved[21];
  EngineAddObject AddObject;     // given each animated object at the first pass
  uintptr_t Reserved2[17];
  EngineCreateStaticBody CreateStaticBody;
  EngineDestroyStaticBody DestroyStaticBody;
};
VELM_LAYOUT_OFFSET(EngineObjectRecord, Context, 184);
VELM_LAYOUT_OFFSET(EngineObjectRecord, Start, 188);
VELM_LAYOUT_OFFSET(EngineObjectRecord, CreateBody, 204);
VELM_LAYOUT_OFFSET(EngineObjectRecord, DestroyBody, 212);
VELM_LAYOUT_OFFSET(EngineObjectRecord, AddObject, 300);
VELM_LAYOUT_OFFSET(EngineObjectRecord, CreateStaticBody, 372);
VELM_LAYOUT_OFFSET(EngineObjectRecord, DestroyStaticBody, 376);
// "GE2B" in memory order, at this byte of the engine object's definition data.
constexpr uint32_t kEngineObjectId = 0x42324547;
constexpr uint32_t kEngineIdOffset = 46;
// The attach block handed to the engine with a new body: 27 words.
constexpr int kAttachBlockWords = 27;

// Own fields of the shot movement (MovementPart::Own).
struct ShotMovement {
  int32_t AttachPending;
  // The shooter: its number and creation number (a shooter gone since counts
  // as done); 0xFFFF: none.
  uint32_t ShooterNumber, ShooterCreation;
  uintptr_t Body;
  uintptr_t* AttachBlock;  // owned
};
static_assert(sizeof(ShotMovement) <= sizeof(MovementPart::Own), "shot fields fit the movement part");

void StartShotMovement(ObjectRecord* object, const uint8_t* data, uint32_t size);
uint32_t ShotPass(ObjectRecord* object);
void AttachShotToEngine(ObjectRecord* object);
void ReleaseShotBody(ObjectRecord* object);
// Records the object that fired the shot.
void SetShotShooter(ObjectRecord* shot, const ObjectRecord* shooter);
// Notes a shot whose AttachPending was just set, for AttachPendingShots.
void NotePendingShot(ObjectRecord* shot);
// Attaches every shot of the shooter still waiting (its shooter goes), in the
// order of their object numbers.
void AttachPendingShots(const ObjectRecord* shooter);
// The attach block's words for an engine context and a shot (null: word 26
// is -1).
void InitAttachBlock(uintptr_t* block, uintptr_t context, const ObjectRecord* object);

// The frame's engine object, looked for once per frame; null: none.
ObjectRecord* FindEngineObject();
// An object of the run frame being destroyed: when it is the frame's engine
// object, the frame forgets it and looks for one again when next asked.
void ForgetEngineObject(RunFrame* run, const ObjectRecord* object);
// Destroys a backdrop's static body through the frame's engine object (0, no
// engine object, or an engine record too small to hold the routine: nothing).
void DestroyEngineStaticBody(uint32_t body);
// True when the object's current movement is an engine movement.
bool HasEngineMovement(const ObjectRecord* object);
// The engine data of an object moving by an engine movement (its instance's
// second word), 0 otherwise.
uintptr_t GetEngineMovementData(const ObjectRecord* object);
// Slot 21 of an engine movement's instance with a service code and its value
// (0 for other objects).
intptr_t EngineMovementService(ObjectRecord* object, int32_t code, intptr_t value);
// The angle, in degrees, of the engine body of an object with engine data:
// set; read (false without engine data or when the engine keeps no angle).
void SetEngineBodyAngle(ObjectRecord* object, float degrees);
bool GetEngineBodyAngle(const ObjectRecord* object, float* degrees);
// The direction a plug-in movement reports (version 2 or more), else Direction.
int32_t GetObjectDirection(const ObjectRecord* object);
// Instance slot 31 (attach) and 32 of an object's engine movement.
void EngineMovementOperation(ObjectRecord* object, int slot);
// A new object joins the physics engine: its engine movement attached (slot
// 31), or else the object given to the frame's engine object.
void AttachNewObjectToEngine(ObjectRecord* object);
// The frame's first pass: the start routines of the engine's companion
// plug-in objects and of the engine object, in table order; then every
// engine movement's slot 31 and every other animated object given to the
// engine; then every engine movement's slot 32. Nothing without an engine
// object.
void StartEngineMovements();

// The companion plug-in objects of the physics engine, by the identifier of
// their definition (four characters in memory order): the first group's
// records keep their start routine in EngineCompanionRecord::Start, the
// second group's in EngineCompanionRecord::LateStart.
constexpr uint32_t kEngineCompanionIds[] = {0x42324641 /* "AF2B" */, 0x4232544D /* "MT2B" */, 0x42369856};
constexpr uint32_t kEngineCompanionLateIds[] = {0x42326AF3, 0x4232EFFA};

}  // namespace velm
