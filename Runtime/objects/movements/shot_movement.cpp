/*
 * Launches shots and ties them, with other objects, to the frame's physics engine object.
 * StartShotMovement hides a new shot and leaves it pending; ShotPass then holds it until its
 * shooter's shooting animation ends and calls AttachShotToEngine, which shows it and asks the
 * engine for a body when the shooter has engine data. From then on ShotPass copies the body's
 * position each pass, or moves the shot straight when there is no body. The frame's pending list
 * lets AttachPendingShots find one shooter's waiting shots without walking the object table. The
 * engine object is cached in the frame, and shooters are remembered by number and creation number,
 * not by pointer.
 */
#include "objects/movements/shot_movement.h"

#include <algorithm>
#include <cstring>

#include "data/reader/byte_source.h"
#include "data/reader/object_def_data.h"
#include "ground/records/app_state.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "objects/movements/movement_engine.h"
#include "objects/records/object_kinds.h"
#include "objects/records/object_sprites.h"

namespace velm {

namespace {

// The shooting animation, during which a shot waits.
constexpr int32_t kAnimShooting = 6;
constexpr uint32_t kNoShooter = 0xFFFF;

// The result has meaning just for an object whose current movement is a shot, because Own is the
// movement part's shared storage. Code that walks arbitrary objects must test WaitingShot first.
ShotMovement* Shot(ObjectRecord* object) { return reinterpret_cast<ShotMovement*>(object->HeldMovement()->Own); }

// The shooter while it lives, null once it is gone.
ObjectRecord* Shooter(ObjectRecord* shot) {
  const ShotMovement* s = Shot(shot);
  const RunFrame* run = shot->Frame;
  if (!run || s->ShooterNumber >= run->MaxObjects) return nullptr;
  ObjectRecord* shooter = run->ObjectTable[s->ShooterNumber].object;
  // A slot can be reused after the shooter goes, so the number alone is not enough: the creation
  // number must match too, and 0 counts as no object.
  return shooter && shooter->CreationNumber && shooter->CreationNumber == s->ShooterCreation ? shooter : nullptr;
}

void SetSpriteCollisions(ObjectRecord* object, int on) {
  const MotionArea* motion = object->Motion();
  if (motion && motion->Sprite && object->Frame) EnableSpriteCollisions(object->Frame->Display, motion->Sprite, on);
}

EngineObjectRecord* Engine(ObjectRecord* object) { return reinterpret_cast<EngineObjectRecord*>(object); }

}  // namespace

// The searched flag is set before the scan and a null result is kept as well, so a frame without
// an engine object pays for one walk of the table, not one per call.
ObjectRecord* FindEngineObject() {
  RunFrame* run = CurrentRunFrame();
  if (!run) return nullptr;
  if (!run->EngineSearched) {
    run->EngineSearched = 1;
    run->EngineObject = nullptr;
    for (uint32_t i = 0; i < run->MaxObjects && !run->EngineObject; ++i) {
      ObjectRecord* object = run->ObjectTable[i].object;
      if (!object || object->ObjectType < 32 || !object->CreationNumber) continue;
      uint32_t size = 0;
      // The size bounds the read: four bytes at offset 46 need at least 50 bytes of definition
      // data.
      const uint8_t* data = ObjectDefinitionData(object, &size);
      // The identifier lies inside the definition's data, or it is not there.
      if (data && size >= kEngineIdOffset + 4 && ReadU32(data + kEngineIdOffset) == kEngineObjectId)
        run->EngineObject = object;
    }
  }
  return static_cast<ObjectRecord*>(run->EngineObject);
}

// Both fields are reset together; clearing the pointer alone would leave the search marked as
// done, and FindEngineObject would go on returning null.
void ForgetEngineObject(RunFrame* run, const ObjectRecord* object) {
  if (run->EngineObject == object) {
    run->EngineObject = nullptr;
    run->EngineSearched = 0;
  }
}

void DestroyEngineStaticBody(uint32_t body) {
  ObjectRecord* engine = body ? FindEngineObject() : nullptr;
  // The routine is read only from an engine record that holds it.
  if (!engine || engine->Size < offsetof(EngineObjectRecord, DestroyStaticBody) + sizeof(EngineDestroyStaticBody))
    return;
  if (EngineDestroyStaticBody destroy = Engine(engine)->DestroyStaticBody) destroy(engine, body);
}

// The flag is tested before the motion part is read. kMoveExtension covers plug-in movements in
// general, so the movement's entry in the object's definition is looked up and its identifier
// decides.
bool HasEngineMovement(const ObjectRecord* object) {
  if (!(object->ObjectFlags & kObjMovements) || object->HeldMotion()->MoveType != kMoveExtension) return false;
  const RunFrame* run = object->Frame;
  const ObjectDef* def = run && run->App ? FindObjectDef(run->App, object->DefHandle) : nullptr;
  MovementEntry entry{};
  return def && DefMovementEntry(def, static_cast<uint32_t>(object->HeldMovement()->MovementIndex), &entry) &&
         IsEngineMovementId(entry.Parameter);
}

uintptr_t GetEngineMovementData(const ObjectRecord* object) {
  // An object being destroyed counts as having no engine data. A shooter's waiting shots can
  // therefore get bodies only if they are attached before kRunDestroying is set on it.
  if ((object->RunFlags & kRunDestroying) || !HasEngineMovement(object)) return 0;
  const PluginMovementInstance* instance = ObjectPluginMovement(object);
  return instance ? reinterpret_cast<const uintptr_t*>(instance)[1] : 0;
}

intptr_t EngineMovementService(ObjectRecord* object, int32_t code, intptr_t value) {
  // Unlike GetEngineMovementData, this does not test kRunDestroying, so a service call still
  // reaches the movement of an object being destroyed.
  PluginMovementInstance* instance = HasEngineMovement(object) ? ObjectPluginMovement(object) : nullptr;
  return instance ? instance->Service(object, code, value) : 0;
}

void SetEngineBodyAngle(ObjectRecord* object, float degrees) {
  if (const uintptr_t data = GetEngineMovementData(object)) reinterpret_cast<EngineBody*>(data)->SetAngle(degrees);
}

bool GetEngineBodyAngle(const ObjectRecord* object, float* degrees) {
  const uintptr_t data = GetEngineMovementData(object);
  if (!data) return false;
  const float angle = reinterpret_cast<EngineBody*>(data)->GetAngle();
  // kNoEngineAngle is a marker, compared exactly; on this path, as without engine data, *degrees
  // is left untouched.
  if (angle == kNoEngineAngle) return false;
  *degrees = angle;
  return true;
}

int32_t GetObjectDirection(const ObjectRecord* object) {
  const MotionArea* motion = object->Motion();
  if (!motion) return 0;
  // HasEngineMovement is not asked here, so a plug-in movement of another kind can report its
  // direction too.
  PluginMovementInstance* instance = ObjectPluginMovement(object);
  if (!instance || instance->GetVersion() < 2) return motion->Direction;
  return instance->GetDirection(const_cast<ObjectRecord*>(object));
}

void EngineMovementOperation(ObjectRecord* object, int slot) {
  if (!HasEngineMovement(object)) return;
  if (PluginMovementInstance* instance = ObjectPluginMovement(object)) {
    if (slot == 31) instance->EngineOperation31(object);
    if (slot == 32) instance->EngineOperation32(object);
  }
}

// An object takes one of the two routes: one with an engine movement is attached through its own
// instance and is not passed to AddObject as well.
void AttachNewObjectToEngine(ObjectRecord* object) {
  if (HasEngineMovement(object)) {
    EngineMovementOperation(object, 31);
    return;
  }
  ObjectRecord* engine = FindEngineObject();
  if (engine && Engine(engine)->AddObject) Engine(engine)->AddObject(engine, object);
}

namespace {

// The start routine of an engine companion's record, or of the engine
// object; null for any other object, or a record too small to hold it.
EngineStart CompanionStart(ObjectRecord* object, ObjectRecord* engine) {
  if (object == engine) return Engine(engine)->Start;
  if (object->ObjectType < kTypeFirstExtension) return nullptr;
  // Offset 0 stands for "no identifier matched"; otherwise the offset picks which field of the
  // companion record holds the routine.
  size_t at = 0;
  for (uint32_t id : kEngineCompanionIds)
    if (object->Identifier == id) at = offsetof(EngineCompanionRecord, Start);
  for (uint32_t id : kEngineCompanionLateIds)
    if (object->Identifier == id) at = offsetof(EngineCompanionRecord, LateStart);
  // The record must reach past the chosen field before it is read. The routine found may still be
  // null, which the caller tests.
  if (!at || object->Size < at + sizeof(EngineStart)) return nullptr;
  EngineStart start;
  std::memcpy(&start, reinterpret_cast<const uint8_t*>(object) + at, sizeof start);
  return start;
}

}  // namespace

void StartEngineMovements() {
  RunFrame* run = CurrentRunFrame();
  ObjectRecord* engine = FindEngineObject();
  if (!run || !engine) return;
  // The three loops must stay separate. With an engine movement in slot 0 and a companion in slot
  // 5, a single loop would attach the movement before the companion had started.
  for (uint32_t i = 0; i < run->MaxObjects; ++i)
    if (ObjectRecord* object = run->ObjectTable[i].object)
      if (EngineStart start = CompanionStart(object, engine)) start(object);
  for (uint32_t i = 0; i < run->MaxObjects; ++i) {
    ObjectRecord* object = run->ObjectTable[i].object;
    if (!object) continue;
    if (HasEngineMovement(object))
      EngineMovementOperation(object, 31);
    else if (object->ObjectType == 2 && Engine(engine)->AddObject)
      Engine(engine)->AddObject(engine, object);
  }
  // No test is needed here, since EngineMovementOperation ignores objects without an engine
  // movement.
  for (uint32_t i = 0; i < run->MaxObjects; ++i)
    if (ObjectRecord* object = run->ObjectTable[i].object) EngineMovementOperation(object, 32);
}

// Words 5 to 7, 13 to 16 and 21 to 24 are not written, so the caller should pass a zeroed block.
// AttachShotToEngine does, then fills words 13 and 3 itself.
void InitAttachBlock(uintptr_t* block, uintptr_t context, const ObjectRecord* object) {
  block[0] = context;
  block[1] = 0;
  block[2] = reinterpret_cast<uintptr_t>(object);
  block[3] = 0;
  block[4] = 0;
  block[8] = 9;
  for (int i = 9; i <= 12; ++i) block[i] = 0;
  for (int i = 17; i <= 20; ++i) block[i] = 0;
  block[25] = 0;
  // The creation number goes in the high 16 bits and the object number in the low ones: creation
  // 3, number 5 gives 0x30005.
  block[26] = object ? static_cast<uintptr_t>(static_cast<uint32_t>(object->CreationNumber) << 16 | object->Number)
                     : static_cast<uintptr_t>(-1);
}

void SetShotShooter(ObjectRecord* shot, const ObjectRecord* shooter) {
  Shot(shot)->ShooterNumber = shooter ? shooter->Number : kNoShooter;
  Shot(shot)->ShooterCreation = shooter ? shooter->CreationNumber : 0;
}

void StartShotMovement(ObjectRecord* object, const uint8_t* data, uint32_t) {
  MotionArea* motion = object->HeldMotion();
  ShotMovement* shot = Shot(object);
  // The result is dropped; the call just fills the frame's cached engine object.
  FindEngineObject();
  motion->MoveRoutine = ShotPass;
  // While it waits, the shot neither collides nor shows; AttachShotToEngine undoes both.
  SetSpriteCollisions(object, 0);
  if (SpritePart* sprite = object->Sprite()) {
    sprite->State &= static_cast<uint16_t>(~kSpriteMeantShown);
    HideObject(object);
  }
  // The shoot action records the shooter first; a shot started from a
  // definition's movement data has none.
  if (data) SetShotShooter(object, nullptr);
  shot->Body = 0;
  shot->AttachBlock = nullptr;
  shot->AttachPending = 1;
  // This must follow the recording of the shooter, because the note is filed under ShooterNumber
  // and is skipped when there is none.
  NotePendingShot(object);
  object->XFraction = object->YFraction = 0;
  motion->MaxSpeed = motion->MinSpeed = motion->Speed;
  if (object->Animation() && MovementAnimations.InitAnimation) MovementAnimations.InitAnimation(object);
  motion->Moved = 1;
}

void AttachShotToEngine(ObjectRecord* object) {
  ShotMovement* shot = Shot(object);
  SetSpriteCollisions(object, 1);
  if (SpritePart* sprite = object->Sprite()) {
    sprite->State |= kSpriteMeantShown;
    ShowObject(object);
  }
  ObjectRecord* engine = FindEngineObject();
  ObjectRecord* shooter = Shooter(object);
  // Engine data is asked for only when both the engine object and the shooter still exist;
  // otherwise the shot stays without a body and flies straight.
  const uintptr_t data = engine && shooter ? GetEngineMovementData(shooter) : 0;
  if (data && Engine(engine)->CreateBody) {
    auto* block = static_cast<uintptr_t*>(AllocZeroBlock(kAttachBlockWords * sizeof(uintptr_t)));
    if (block) {
      InitAttachBlock(block, Engine(engine)->Context, object);
      block[13] = reinterpret_cast<uintptr_t>(engine);
      // This amounts to a fifth of the speed: speed 100 gives 20.
      const float factor = static_cast<float>(object->HeldMotion()->Speed / 250.0 * 50.0);
      const uintptr_t body = Engine(engine)->CreateBody(engine, reinterpret_cast<const uintptr_t*>(data)[1], factor,
                                                         block);
      shot->Body = body;
      // The body is known only after the call, so its word is filled in afterwards. The shot keeps
      // the block when a body was made; otherwise it is freed at once.
      block[3] = body;
      if (body)
        shot->AttachBlock = block;
      else
        FreeBlock(block);
    }
  }
  // Cleared whether or not a body was made, so attaching is tried once and ShotPass does not come
  // back here.
  shot->AttachPending = 0;
}

uint32_t ShotPass(ObjectRecord* object) {
  ShotMovement* shot = Shot(object);
  MotionArea* motion = object->HeldMotion();
  RunFrame* run = object->Frame;
  if (shot->AttachPending) {
    // A shot waits, hidden, while its shooter plays its shooting animation.
    const ObjectRecord* shooter = Shooter(object);
    const AnimationPart* animation = shooter ? shooter->Animation() : nullptr;
    // Returning here skips movement and the border test, and the shot is looked at again on the
    // next pass.
    if (animation && animation->CurrentAnimation == kAnimShooting) return 0;
    AttachShotToEngine(object);
  }
  ObjectRecord* engine = shot->Body ? FindEngineObject() : nullptr;
  // A shot whose engine object has gone falls back to straight flight, even though Body is still
  // set.
  if (!engine || !Engine(engine)->BodyPosition) {
    run->MovePassActive = 1;
    AnimateForPass(object);
    MoveObjectInDirection(object, motion->Speed, motion->Direction);
  } else {
    AnimateForPass(object);
    // The current values are passed in, so whatever the engine leaves unwritten stays as it was.
    int32_t x = object->X, y = object->Y;
    float angle = motion->Angle;
    Engine(engine)->BodyPosition(engine, shot->Body, &x, &y, &angle);
    object->X = x;
    object->Y = y;
    motion->Angle = angle;
    motion->Direction = 0;
    motion->Moved = 1;
  }
  // The margin is 64 pixels and inclusive: with a width of 640, X 704 stays and 705 goes, as -64
  // stays and -65 goes.
  if (object->X < -64 || object->X > run->VirtualWidth + 64 || object->Y < -64 || object->Y > run->VirtualHeight + 64) {
    run->ObjectTable[object->Number].handler = nullptr;
    // Marking just sets a bit in the frame's destroy set, so the record is still valid when this
    // pass returns.
    MarkObjectForDestruction(run, object->Number);
  }
  return 0;
}

// The block was handed to the engine with the body, so it is freed after the body is destroyed.
// Zeroing Body keeps a second call from destroying it again.
void ReleaseShotBody(ObjectRecord* object) {
  ShotMovement* shot = Shot(object);
  if (shot->Body) {
    ObjectRecord* engine = FindEngineObject();
    if (engine && Engine(engine)->DestroyBody) Engine(engine)->DestroyBody(engine, shot->Body);
    shot->Body = 0;
  }
  FreeAndClear(shot->AttachBlock);
}

namespace {

bool WaitingShot(ObjectRecord* object) {
  // The movement type is tested before Shot is read, since another movement keeps its own fields
  // in the same storage.
  return object->Movement() && object->Motion()->MoveType == kMoveShot &&
         Shot(object)->AttachPending;
}
bool ShotOf(ObjectRecord* object, const ObjectRecord* shooter) {
  // Callers check first that the object is a waiting shot; this reads the shot fields without
  // testing.
  const ShotMovement* shot = Shot(object);
  return object != shooter && shot->ShooterNumber == shooter->Number && shot->ShooterCreation == shooter->CreationNumber;
}

// The shooter's waiting shots attached in the order of their numbers, by a
// walk of the object table (when the noted list is not complete).
void AttachShotsInTable(RunFrame* run, const ObjectRecord* shooter) {
  for (uint32_t i = 0; i < run->MaxObjects; ++i) {
    ObjectRecord* object = run->ObjectTable[i].object;
    if (object && WaitingShot(object) && ShotOf(object, shooter)) AttachShotToEngine(object);
  }
}

// A noted shot: its shooter's number (kNoShooter once it was taken), its
// own number and creation number.
constexpr uint32_t kEntryWords = 3;

// The shot an entry notes while it still waits, or null.
ObjectRecord* NotedShot(RunFrame* run, const uint32_t* entry) {
  // The creation number rejects an entry whose slot now holds a different object.
  if (entry[0] == kNoShooter || entry[1] >= run->MaxObjects) return nullptr;
  ObjectRecord* object = run->ObjectTable[entry[1]].object;
  return object && object->CreationNumber == entry[2] && WaitingShot(object) ? object : nullptr;
}

// Drops the entries of shots no longer waiting (attached, gone or taken);
// the entries left keep their order.
void DropAttachedShots(RunFrame* run) {
  // Compacts in place: of five entries with the second and fourth done, the first, third and fifth
  // move to places 0, 1 and 2. Shooter bits are not cleared, so a set bit means "perhaps", not
  // "certainly".
  PendingShotList& list = run->PendingShots;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < list.Count; ++i) {
    const uint32_t* entry = list.Entries + kEntryWords * i;
    if (!NotedShot(run, entry)) continue;
    std::memmove(list.Entries + kEntryWords * kept++, entry, kEntryWords * sizeof(uint32_t));
  }
  list.Count = kept;
}

}  // namespace

void NotePendingShot(ObjectRecord* shot) {
  RunFrame* run = shot->Frame;
  const uint32_t shooter = Shot(shot)->ShooterNumber;
  if (!run || shooter >= run->MaxObjects) return;  // no shooter: nothing will look for it
  PendingShotList& list = run->PendingShots;
  // Once an entry could not be stored the list is incomplete, so nothing more is noted and
  // AttachPendingShots walks the table instead.
  if (list.Lost) return;
  if (!list.Shooters) {
    // One bit per possible shooter, rounded up to whole words: 100 objects need 4 words.
    list.Shooters = static_cast<uint32_t*>(AllocZeroBlock((run->MaxObjects + 31) / 32 * sizeof(uint32_t)));
    if (!list.Shooters) {
      list.Lost = 1;
      return;
    }
    list.ShooterBits = run->MaxObjects;
  }
  if (shooter >= list.ShooterBits) return;
  // Finished entries are dropped before growing, so the list grows only when it is full of shots
  // still waiting.
  if (list.Count == list.Capacity) DropAttachedShots(run);
  if (list.Count == list.Capacity) {
    const uint32_t capacity = list.Capacity ? list.Capacity * 2 : 16;
    void* block = list.Entries;
    // The cap keeps the byte count within 32 bits: 0x1000000 entries of 12 bytes are 0xC000000.
    // The local pointer leaves Entries unchanged if the reallocation fails.
    if (capacity > 0x1000000 || !TryRealloc(capacity * kEntryWords * sizeof(uint32_t), &block)) {
      list.Lost = 1;
      return;
    }
    list.Entries = static_cast<uint32_t*>(block);
    list.Capacity = capacity;
  }
  uint32_t* entry = list.Entries + kEntryWords * list.Count++;
  entry[0] = shooter;
  entry[1] = shot->Number;
  entry[2] = shot->CreationNumber;
  // Shooter 37 sets bit 5 of word 1.
  list.Shooters[shooter / 32] |= 1u << (shooter % 32);
}

void AttachPendingShots(const ObjectRecord* shooter) {
  RunFrame* run = shooter->Frame;
  if (!run) return;
  PendingShotList& list = run->PendingShots;
  if (list.Lost) {
    AttachShotsInTable(run, shooter);
    return;
  }
  const uint32_t n = shooter->Number;
  // The usual quick way out: a clear bit means no shot was noted for this number, and the list is
  // not read.
  if (!list.Shooters || n >= list.ShooterBits || !(list.Shooters[n / 32] & (1u << (n % 32)))) return;
  // The bit can go because the loop below takes every entry of this number; a later shot sets it
  // again.
  list.Shooters[n / 32] &= ~(1u << (n % 32));
  // The shooter's shots are taken from the list and attached in the order of
  // their numbers, as a walk of the object table meets them.
  uint32_t local[32], count = 0;
  // An upper bound, since it also counts entries whose shot has stopped waiting; the second loop
  // counts the real ones.
  for (uint32_t i = 0; i < list.Count; ++i) count += list.Entries[kEntryWords * i] == n;
  if (!count) return;
  uint32_t* numbers = count <= 32 ? local : static_cast<uint32_t*>(AllocBlock(count * sizeof(uint32_t)));
  if (!numbers) {
    // The entries stay listed, but their shots no longer wait after the walk, so DropAttachedShots
    // removes them later.
    AttachShotsInTable(run, shooter);
    return;
  }
  count = 0;
  for (uint32_t i = 0; i < list.Count; ++i) {
    uint32_t* entry = list.Entries + kEntryWords * i;
    if (entry[0] != n) continue;
    // The entry must be resolved before it is marked as taken, because NotedShot refuses an entry
    // holding kNoShooter. Numbers are gathered first so that no pointer into the list is held
    // while engine routines run.
    ObjectRecord* object = NotedShot(run, entry);
    if (object && ShotOf(object, shooter)) numbers[count++] = entry[1];
    entry[0] = kNoShooter;
  }
  // Entries stand in the order they were noted, which differs from slot order when, say, slot 40
  // was filled before slot 12.
  std::sort(numbers, numbers + count);
  for (uint32_t i = 0; i < count; ++i) {
    ObjectRecord* object = run->ObjectTable[numbers[i]].object;
    // Tested again because attaching an earlier shot calls the engine, and because a shot noted
    // twice must be attached once.
    if (object && WaitingShot(object) && ShotOf(object, shooter)) AttachShotToEngine(object);
  }
  if (numbers != local) FreeBlock(numbers);
}

}  // namespace velm
