/*
 * Creates, runs and destroys the objects of the current run frame. Creation sizes a record from
 * its definition, puts it in a free slot of the object table, links it into the definition's
 * instance chain, sets up the parts its flags ask for and lets the kind or plug-in finish or
 * refuse it. From then on the slot's handler runs the object's routines and passes their result
 * bits to AfterHandle. Destruction releases the parts, unlinks the record and either frees it or
 * keeps it in its slot, marked by a creation number of 0. The table, the instance chains and the
 * frame's counters are shared by all of these steps and have to change together.
 */
#include "objects/instances/object_instances.h"

#include <cstring>

#include "data/reader/frame_reader.h"
#include "data/reader/object_def_data.h"
#include "ground/records/current_app.h"
#include "ground/records/extensions.h"
#include "ground/records/player_memory.h"
#include "ground/records/resting_objects.h"
#include "ground/records/runtime_hooks.h"
#include "objects/animations/animations.h"
#include "objects/movements/movement_engine.h"
#include "objects/movements/shot_movement.h"
#include "objects/records/kind_data.h"
#include "objects/records/object_hooks.h"
#include "objects/records/object_kinds.h"
#include "objects/records/object_sprites.h"
#include "objects/values/object_values.h"

namespace velm {

namespace {

// Chain fields hold table numbers, and a set top bit makes them negative, so no such value is a
// table number. The head of a chain uses this too: its PreviousInstance is 0x8000 with the index
// of the definition's info, 0x8003 for index 3.
constexpr int16_t kNoInstance = static_cast<int16_t>(0x8000);

// The move routine of an object without a movement. HandlerAtRest compares against this very
// address, so another empty routine in its place would not be recognised there.
uint32_t DoNothing(ObjectRecord*) { return 0; }

// The handle routine's result: 0x1 drops the handler, 0x2 redisplays.
void AfterHandle(ObjectRecord* object, uint32_t r) {
  // Just the low 16 bits count. The two bits are independent: a result of 3 clears the handler and
  // still redisplays the object.
  r &= 0xFFFF;
  if (r & 0x1) {
    RunFrame* run = object->Frame;
    if (object->Number < run->MaxObjects) run->ObjectTable[object->Number].handler = nullptr;
  }
  if ((r & 0x2) && object->MoveDisplayRoutine) object->MoveDisplayRoutine(object);
}

// Reads and clears Moved in one step, giving the redisplay bit for AfterHandle. As the handlers
// add it to the handle routine's own result, an object that moved and also asks for a redisplay is
// displayed once.
uint32_t MovedFlag(ObjectRecord* object) {
  MotionArea* motion = object->Motion();
  if (!motion || !motion->Moved) return 0;
  motion->Moved = 0;
  return 2;
}

// The routines of an object plug-in's objects, called in the plug-ins'
// convention from the object's routine words.
const ExtensionRoutines* PluginRoutines(const ObjectRecord* object) {
  return ExtensionRoutinesOfType(CurrentApp(), object->ObjectType);
}

// A plug-in without this routine gives 0, which neither drops the handler nor redisplays.
uint32_t HandlePluginObject(ObjectRecord* object) {
  const ExtensionRoutines* routines = PluginRoutines(object);
  return routines && routines->HandleRunObject ? routines->HandleRunObject(object) : 0;
}

uint32_t DisplayPluginObject(ObjectRecord* object) {
  const ExtensionRoutines* routines = PluginRoutines(object);
  return routines && routines->DisplayRunObject ? routines->DisplayRunObject(object) : 0;
}

// Obstacle bits of the definition data's second option word.
constexpr uint32_t kObstacleBits = 0x30;

}  // namespace

// The pointer leads into the frame's own array, and CreateObjectInstance subtracts the array's
// start from it to get the index. A handle of 0xFFFF ends the list before its count does.
RunObjectInfo* FindObjectInfo(RunFrame* run, uint32_t handle) {
  if (!run || !run->ObjectInfos) return nullptr;
  for (uint32_t i = 0; i < run->ObjectInfoCount; ++i) {
    RunObjectInfo& info = run->ObjectInfos[i];
    if (info.Handle == 0xFFFF) break;
    if (info.Handle == handle) return &info;
  }
  return nullptr;
}

// The movement runs first, so the handle routine sees the new position. Moved is read after both,
// so a change made by the handle routine counts as well.
void HandleMovingObject(ObjectRecord* object) {
  MotionArea* motion = object->Motion();
  if (motion && motion->MoveRoutine) motion->MoveRoutine(object);
  uint32_t r = object->HandleRoutine ? object->HandleRoutine(object) : 0;
  AfterHandle(object, r | MovedFlag(object));
}

// The same order as for moving objects, with the animation routine in place of the movement.
void HandleAnimatedObject(ObjectRecord* object) {
  MotionArea* motion = object->Motion();
  if (motion && motion->AnimateRoutine) motion->AnimateRoutine(object);
  uint32_t r = object->HandleRoutine ? object->HandleRoutine(object) : 0;
  AfterHandle(object, r | MovedFlag(object));
}

void HandleSpriteObject(ObjectRecord* object) {
  UpdateObjectVisibility(object);
  uint32_t r = object->HandleRoutine ? object->HandleRoutine(object) : 0;
  AfterHandle(object, r | MovedFlag(object));
}

// Calls the routine without a test, which holds because RechooseObjectHandler picks this handler
// only when a handle routine is set. Whoever clears HandleRoutine must choose the handler again.
void HandlePlainObject(ObjectRecord* object) { AfterHandle(object, object->HandleRoutine(object)); }

// True when the object's handler, run again now, would change nothing. Only
// the runtime's own animated objects qualify: a plug-in may change its
// objects' records at any time without the runtime knowing.
bool HandlerAtRest(ObjectRecord* object) {
  const RunFrame* run = object->Frame;
  const MotionArea* motion = object->Motion();
  // The slot's handler is compared as well, because AfterHandle may have dropped it just before
  // this test.
  if (object->ObjectType != kTypeAnimated || object->PreviousConditions || object->CurrentConditions || !motion ||
      !run || run->ObjectTable[object->Number].handler != HandleInertObject)
    return false;
  if (motion->Moved || !VisibilityAtRest(object)) return false;
  // With DoNothing as the move routine the movement and animation tests are left out; otherwise
  // both must report rest.
  return motion->MoveRoutine == DoNothing || (MovementAtRest(object) && AnimationAtRest(object));
}

void HandleInertObject(ObjectRecord* object) {
  const uint32_t r = UpdateObjectVisibility(object);
  // Has to come before the rest test: MovedFlag clears Moved, and HandlerAtRest refuses an object
  // whose Moved is still set.
  AfterHandle(object, r | MovedFlag(object));
  if (HandlerAtRest(object)) PutObjectToRest(object);
}

// The handler is stored in the table and not worked out on each pass, so a change of the handle
// routine or the object flags takes effect through this call. The first match wins: an object with
// both a sprite and movements gets the sprite handler. The object is woken first, since its rest
// was judged under the handler it had before.
void RechooseObjectHandler(ObjectRecord* object) {
  RunFrame* run = object->Frame;
  if (!run || object->Number >= run->MaxObjects) return;
  WakeObject(object);
  ObjectHandler handler;
  if (!object->HandleRoutine)
    handler = HandleInertObject;
  else if (object->ObjectFlags & kObjSprite)
    handler = HandleSpriteObject;
  else if (object->ObjectFlags & kObjMovements)
    handler = HandleMovingObject;
  else if (object->ObjectFlags & kObjAnimations)
    handler = HandleAnimatedObject;
  else
    handler = HandlePlainObject;
  run->ObjectTable[object->Number].handler = handler;
}

// Stands in as the display routine of background objects: it draws nothing itself but marks the
// background as changed.
uint32_t RequestLayerRedraw(ObjectRecord* object) {
  RunFrame* run = object->Frame;
  if (!run) return 0;
  run->DisplayChanges |= kDisplayBackground;
  // A plug-in object that is an obstacle by its mask changes the collision
  // planes too: on layer 0 unless it is a ladder, elsewhere as an obstacle or
  // a platform.
  const ExtensionRoutines* routines =
      object->ObjectType >= kTypeFirstExtension ? PluginRoutines(object) : nullptr;
  if (routines && routines->GetRunObjectCollisionMask) {
    // The collision mask routine is tested for presence and not called; the decision rests on the
    // definition's bits. On layer 0 the values 0x00, 0x10 and 0x20 set the flag and 0x30 does not;
    // on other layers 0x10 and 0x20 do, while 0x00 and 0x30 do not.
    const uint32_t obstacle = (object->DefData ? ReadU16(object->DefData + kDefOptions) : 0) & kObstacleBits;
    if (object->Layer == 0 ? obstacle != kObstacleBits : (obstacle == 0x10 || obstacle == 0x20))
      run->DisplayChanges |= kDisplayFrameSize;
  }
  return 0;
}

// Returns the new object's table number, or -1. The tests up to the allocation come before any
// change to the table, the chains or the counters, so they can simply return; a refusal after that
// has to go through DestroyObjectInstance.
int32_t CreateObjectInstance(uint16_t placementHandle, uint16_t definitionHandle, int32_t x, int32_t y,
                             int32_t creationValue, uint16_t flags, int32_t layer, int32_t slot) {
  RunFrame* run = CurrentRunFrame();
  PlayerApp* app = CurrentApp();
  FrameData* frame = CurrentFrame();
  if (!run || !app || !frame) return -1;
  ObjectDef* def = ObjectDefByHandle(app, definitionHandle);
  if (!def || !def->Data) return -1;
  const bool isPlugin = def->Type >= kTypeFirstExtension;
  const ExtensionRoutines* plugin = isPlugin ? ExtensionRoutinesOfType(app, def->Type) : nullptr;
  if (isPlugin && (!plugin || !plugin->CreateRunObject)) return -1;
  uint32_t editSize = 0;
  uint8_t* edit = isPlugin ? DefEditData(def, &editSize) : nullptr;
  FramePlacement* placement = placementHandle != 0xFFFF ? PlacementByHandle(frame, placementHandle) : nullptr;
  if (!(DefOptionByte(def) & kDefOptionVisibleAtStart)) flags |= kCreateHidden;
  // The bit is taken out of the flags before they go into the creation block, so create routines
  // do not see it; it matters again at the end, when the sprite is shown or left for later.
  const bool spriteLater = (flags & kCreateSpriteLater) != 0;
  flags &= static_cast<uint16_t>(~kCreateSpriteLater);
  if (run->ObjectCount >= run->MaxObjects) return -1;
  uint32_t size = 0;
  if (isPlugin) {
    // Of a plug-in's answer only the low 16 bits count.
    if (!plugin->GetRunObjectDataSize) return -1;
    size = plugin->GetRunObjectDataSize(run, edit) & 0xFFFF;
  } else {
    KindSizeRoutine sizeRoutine = KindEntry(KindRoutines.Size, def->Type);
    if (!sizeRoutine) return -1;
    size = sizeRoutine(def->Data);
  }
  // Types below kTypeAnimated get no flags, and so none of the optional parts.
  const uint32_t objectFlags = def->Type >= kTypeAnimated ? DefObjectFlags(def) : 0;
  // A record too small for its header and the parts its flags ask for would
  // be written past its end.
  if (!size || size < KindDataOffset(objectFlags)) return -1;
  // The entry.
  uint32_t number = 0;
  // A negative slot takes the lowest free entry. A slot asked for by number must be free, or the
  // creation fails.
  if (slot < 0) {
    while (number < run->MaxObjects && run->ObjectTable[number].object) ++number;
  } else {
    number = static_cast<uint32_t>(slot);
  }
  if (number >= run->MaxObjects || run->ObjectTable[number].object) return -1;
  ObjectRecord* object = static_cast<ObjectRecord*>(AllocZeroBlock(size));
  if (!object) return -1;
  object->Size = size;
  ++run->ObjectCount;
  FrameObjectSlot* entry = &run->ObjectTable[number];
  entry->object = object;
  object->Identifier = DefU32(def, kDefIdentifier);
  object->ObjectFlags = objectFlags;
  bool raisedExtra = false;
  // A slot behind the one at PassEntry raises PassExtra: with PassEntry at slot 5, an object put
  // in slot 7 counts and one in slot 3 does not. The flag remembers this for a refused creation.
  if (run->PassEntry && entry > run->PassEntry) {
    ++run->PassExtra;
    raisedExtra = true;
  }
  object->Number = static_cast<uint16_t>(number);
  // Zero is skipped when the counter wraps, because a creation number of 0 marks an object as
  // destroyed.
  if (++run->CreationCounter == 0) run->CreationCounter = 1;
  object->CreationNumber = run->CreationCounter;
  object->DefHandle = definitionHandle;
  object->PlacementIndex = placement ? placement->Handle : 0xFFFF;
  object->ObjectType = static_cast<int16_t>(def->Type);
  object->Frame = run;
  object->NextSelected = -1;
  object->ChainLink = kChainNotIn;
  // The definition's instances, newest first.
  RunObjectInfo* info = FindObjectInfo(run, definitionHandle);
  object->PreviousInstance = kNoInstance;
  object->NextInstance = kNoInstance;
  if (info) {
    const uint16_t index = static_cast<uint16_t>(info - run->ObjectInfos);
    object->PreviousInstance = static_cast<int16_t>(0x8000 | index);
    object->NextInstance = info->FirstInstance;
    // The former head of the chain now has the new object before it, so its back link changes from
    // the info mark to the new number.
    if (info->FirstInstance != kNoInstance && static_cast<uint16_t>(info->FirstInstance) < run->MaxObjects) {
      if (ObjectRecord* next = run->ObjectTable[static_cast<uint16_t>(info->FirstInstance)].object)
        next->PreviousInstance = static_cast<int16_t>(number);
    }
    info->FirstInstance = static_cast<int16_t>(number);
    ++info->InstanceStamp;
    object->ObjectInfo = info;
    object->EventList = run->EventListBase ? static_cast<uint8_t*>(run->EventListBase) + info->ListOffset : nullptr;
    object->ListFlags = info->ListFlags;
    // An object created without a placement takes the first one known for its definition; an
    // object that has one supplies it when the definition has none yet.
    if (object->PlacementIndex == 0xFFFF)
      object->PlacementIndex = info->FirstPlacement;
    else if (info->FirstPlacement == 0xFFFF)
      info->FirstPlacement = object->PlacementIndex;
    ++info->InstanceCount;
  }
  object->Self = object;
  // Unless the definition fixes the flag, it is worked out afresh from the list flags. Either
  // 0x0100 or 0x0400 is enough to set it, while 0x0200 counts only in a frame with
  // kFramePlaneCoordinates.
  if (!(object->ObjectFlags & kObjKeepDeactivationFlag)) {
    object->ObjectFlags &= ~kObjNeverDeactivated;
    if (((object->ListFlags & 0x0200) && (frame->Header.Flags & kFramePlaneCoordinates)) ||
        (object->ListFlags & 0x0500))
      object->ObjectFlags |= kObjNeverDeactivated;
  }
  // Routines.
  object->HandleRoutine = isPlugin ? HandlePluginObject : KindEntry(KindRoutines.Handle, def->Type);
  // A plug-in that gives a surface is drawn by blitting it.
  KindRoutine display = !isPlugin                  ? KindEntry(KindRoutines.Display, def->Type)
                        : plugin->GetRunObjectSurface ? DrawExtensionSurface
                                                      : DisplayPluginObject;
  if (object->ObjectFlags & kObjBackground) display = RequestLayerRedraw;
  object->MoveDisplayRoutine = object->DisplayRoutine = display;
  // Needs the number, frame, flags and handle routine, so it comes after all four are set.
  RechooseObjectHandler(object);
  if ((run->RunFrameFlags & kRunFrameLoadBanksOnCreate) && Hooks.LoadDefBankItemsOnCreate)
    Hooks.LoadDefBankItemsOnCreate(def);
  // Position, layer and the creation block.
  object->DefData = def->Data;
  // 0x80000000 means that no coordinate was given: the placement's is used, or 0 without a
  // placement. X and Y are decided separately.
  object->X = x != static_cast<int32_t>(0x80000000) ? x : placement ? placement->X : 0;
  object->Y = y != static_cast<int32_t>(0x80000000) ? y : placement ? placement->Y : 0;
  // A layer of -1 likewise asks for the placement's layer; other negative numbers become 0.
  if (layer == -1) layer = placement ? placement->Layer : 0;
  if (layer < 0) layer = 0;
  object->Layer = layer;
  int32_t order = 0;
  // The layer's counter is raised before it is read, so later objects of a layer get higher
  // numbers. A layer beyond the frame's count leaves the order at 0.
  if (layer < frame->LayerCount) order = ++frame->Layers[layer].ObjectCounter;
  CreationInfo creation = {placement, 0, flags, object->X, object->Y, creationValue, layer, order};
  // The record's parts, in their order.
  uint32_t at = sizeof(ObjectRecordHeader);
  // The variable at is the byte offset of the next part and grows by each part present, so the
  // order of these blocks is the record's layout. The move and animate routines get defaults here,
  // which gives an object without movements or animations routines that can be called.
  if (object->ObjectFlags & kObjMotionArea) {
    MotionArea* motion = object->Motion();
    motion->MoveRoutine = DoNothing;
    motion->AnimateRoutine = UpdateObjectRect;
    motion->ScaleX = motion->ScaleY = 1.0f;
    motion->MoveType = -1;
    at += sizeof(MotionArea);
  }
  if (object->ObjectFlags & kObjMovements) {
    at += sizeof(MovementPart);
    // The part's room is counted even when the movement is not started, so the offsets of the
    // parts behind it stay the same.
    if (!(flags & kCreateNoMovement)) StartObjectMovement(0, object, def->Data, &creation);
  }
  if (object->ObjectFlags & kObjAnimations) {
    // The offset is stored before the call that sets up the part, as it is for the sprite and
    // values parts below.
    object->Motion()->AnimationOffset = at;
    at += sizeof(AnimationPart);
    StartObjectAppear(object);
  }
  if (object->ObjectFlags & kObjSprite) {
    object->Motion()->SpriteOffset = at;
    at += sizeof(SpritePart);
    InitObjectSpritePart(object, &creation);
  }
  if (object->ObjectFlags & kObjValues) {
    object->ValuesOffset = at;
    at += sizeof(ValuesPart);
    InitObjectValues(object, def->Data, def->DataSize);
  }
  uint32_t refused = 0;
  if (isPlugin)
    refused = plugin->CreateRunObject(object, edit, &creation) & 0xFFFF;
  else if (KindCreateRoutine create = KindEntry(KindRoutines.Create, def->Type))
    refused = create(object, def->Data, &creation);
  // Any nonzero answer refuses the object. By now it stands in the table and the instance chain,
  // so it leaves by the ordinary destruction, with fast set so that the record is not kept.
  if (refused) {
    // Only what this creation added to the pass is taken back.
    if (raisedExtra) --run->PassExtra;
    DestroyObjectInstance(static_cast<int32_t>(number), 1);
    return -1;
  }
  if (object->ObjectFlags & kObjSprite) {
    // Showing can be put off for animated objects with animations alone; others are shown at once
    // even if the caller asked for later.
    if (spriteLater && object->ObjectType == kTypeAnimated && (object->ObjectFlags & kObjAnimations))
      object->RunFlags |= kRunHasSprite;
    else
      ShowCreatedObject(object);
  }
  return static_cast<int32_t>(number);
}

// Ends with the record freed or, for some sprite objects when fast is 0, kept in its slot. An
// empty slot or a number outside the table does nothing.
void DestroyObjectInstance(int32_t number, int32_t fast) {
  RunFrame* run = CurrentRunFrame();
  if (!run || number < 0 || static_cast<uint32_t>(number) >= run->MaxObjects) return;
  FrameObjectSlot* entry = &run->ObjectTable[number];
  ObjectRecord* object = entry->object;
  if (!object) return;
  WakeObject(object);
  if (run->MarkedObject == object) run->MarkedObject = nullptr;
  // A creation number of 0 means the object was destroyed earlier and just its record was kept.
  // Its parts and links are already released, so a fast call frees the record and must not undo
  // them twice.
  if (fast && object->CreationNumber == 0) {
    FreeKeptObject(run, object);
    return;
  }
  // Its shots still waiting to be attached are attached before it goes.
  AttachPendingShots(object);
  FreeObjectMovement(object);
  FreeObjectValues(object->Values());
  // Noted before the sprite is released, because the decision to keep the record further down asks
  // what the object had at this point.
  const bool hadSprite = object->Motion() && object->Motion()->Sprite;
  if (object->ObjectFlags & kObjSprite) FreeObjectSprite(object, fast);
  if (object->ObjectType >= kTypeFirstExtension) {
    const ExtensionRoutines* routines = PluginRoutines(object);
    if (routines && routines->DestroyRunObject) routines->DestroyRunObject(object, fast);
  } else if (KindDestroyRoutine destroy = KindEntry(KindRoutines.Destroy, object->ObjectType)) {
    destroy(object, fast);
  }
  ReleaseObjectEffect(object);
  // The definition's instances.
  if (RunObjectInfo* info = object->ObjectInfo) {
    --info->InstanceCount;
    ++info->InstanceStamp;
    const int16_t next = object->NextInstance;
    ObjectRecord* nextObject =
        next != kNoInstance && static_cast<uint16_t>(next) < run->MaxObjects ? run->ObjectTable[next].object : nullptr;
    // With the chain 7, 4, 2, destroying 4 links 7 and 2 to each other. Destroying 7 makes 4 the
    // first instance, and 4 takes over the mark with the info's index that 7 held as its previous
    // instance.
    if (info->FirstInstance == number) {
      info->FirstInstance = next;
      if (nextObject) nextObject->PreviousInstance = object->PreviousInstance;
    } else {
      const int16_t previous = object->PreviousInstance;
      if (previous >= 0 && static_cast<uint16_t>(previous) < run->MaxObjects) {
        if (ObjectRecord* previousObject = run->ObjectTable[previous].object) previousObject->NextInstance = next;
      }
      if (nextObject) nextObject->PreviousInstance = previous;
    }
  }
  // Keep or free.
  bool keep = false;
  // Without fast, a quick-display object is kept, first being put in the background chain if it
  // was hidden or not in it. Other sprite objects are kept if they had a sprite, carry the 0x2000
  // sprite flag and are not deactivated.
  if ((object->ObjectFlags & kObjSprite) && !fast) {
    if (object->ObjectFlags & kObjQuickDisplay) {
      if (object->ChainLink == kChainHidden || object->ChainLink == kChainNotIn) {
        object->ChainLink = kChainNotIn;
        AddToBackgroundChain(object);
      }
      keep = true;
    } else if (hadSprite && (object->Sprite()->SpriteFlags & 0x2000) &&
               !(object->Sprite()->State & kSpriteDeactivated)) {
      keep = true;
    }
  } else if ((object->ObjectFlags & kObjSprite) && fast) {
    KillObjectBackground(object);
  }
  // Nothing queued for it runs once it is gone (its destroy routine may
  // have queued events too).
  if (ObjectCalls.DropQueuedEvents) ObjectCalls.DropQueuedEvents(object);
  // From here on the object counts as destroyed: FindObjectByPlacement passes over it, and a later
  // fast call goes straight to freeing it.
  object->CreationNumber = 0;
  // The frame's cached engine object must not outlive it.
  ForgetEngineObject(run, object);
  // A kept record still occupies its slot, so CreateObjectInstance will not use that slot; without
  // a handler it is no longer run.
  if (keep) {
    entry->handler = nullptr;
    return;
  }
  // The record leaves the chain before it is freed, or the chain would hold a pointer to freed
  // memory.
  if (object->ObjectFlags & kObjQuickDisplay) RemoveFromBackgroundChain(object);
  FreeKeptObject(run, object);
}

// Searches in table order, so the lowest slot wins when several objects share a placement, and
// skips kept records of destroyed objects. Objects created without a placement carry their
// definition's first one and can be found by it too.
ObjectRecord* FindObjectByPlacement(uint32_t handle) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return nullptr;
  for (uint32_t i = 0; i < run->MaxObjects; ++i) {
    ObjectRecord* object = run->ObjectTable[i].object;
    if (object && object->CreationNumber && object->PlacementIndex == handle) return object;
  }
  return nullptr;
}

// Clears object pointers and handlers together but frees no record, so records still in the table
// have to be released beforehand.
void ClearObjectTableEntries() {
  RunFrame* run = CurrentRunFrame();
  if (!run || !run->ObjectTable) return;
  std::memset(run->ObjectTable, 0, sizeof(FrameObjectSlot) * run->MaxObjects);
}

}  // namespace velm
