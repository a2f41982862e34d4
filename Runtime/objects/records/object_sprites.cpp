/*
 * Puts objects on the screen and takes them off again, in one of three ways that
 * CreateObjectSprite chooses: an image sprite, a sprite that calls back to be drawn, or a link in
 * the frame's background chain. InitObjectSpritePart has to fill the sprite part first, because
 * creation reads the layer, order, ink and flags from it. The two routine pointers set at creation
 * then carry moves and redraws, while UpdateObjectVisibility decides from the object's box whether
 * it stays, sleeps or goes. Chain objects are handled together for a frame: restore backgrounds,
 * save backgrounds, draw, in that order, since saving recomputes the box that restoring still
 * needs and drawing empties the chain.
 */
#include "objects/records/object_sprites.h"

#include "data/effects/ink_effects.h"
#include "data/reader/byte_source.h"
#include "data/reader/object_def_data.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "ground/records/resting_objects.h"
#include "objects/records/object_hooks.h"
#include "velm/display_window.h"
#include "velm/effect.h"
#include "velm/sprite.h"
#include "velm/surface_handle.h"

namespace velm {

namespace {

// Stands for "no object" in the 16-bit head, tail and next indices. ChainLink itself is signed, so
// a negative link of whatever meaning becomes this value in ChainNext, and the object numbers a
// link can carry end at 0x7FFF.
constexpr uint16_t kChainNone = 0x8000;

// Sprite flags used by the object parts.
enum : uint32_t {
  // All of these except kSprOwnerMask lie in the low 16 bits. FirstFlags keeps just that half, and
  // the end of an appearing fade relies on it to bring the original flags back.
  kSprCollide = 0x1,
  kSprReplaced = 0x4,  // the sprite was replaced while its object lives on
  kSprStatic = 0x8,
  kSprHidden = 0x80,
  kSprBoxCollision = 0x100,
  kSprNoSave = 0x200,
  kSprRedrawBackground = 0x400,
  kSprOwnerDraw = 0x2000,
  kSprOwnerSaves = 0x4000,
  kSprTransition = 0x8000,
  kSprOwnerMask = 0x800000,
};

DisplayWindow* DisplayOf(const ObjectRecord* object) { return object->Frame ? object->Frame->Display : nullptr; }

bool IsExtension(const ObjectRecord* object) { return object->ObjectType >= kTypeFirstExtension; }

// A plug-in object's routine of a role: true when the plug-in has it.
bool CallExtension(ObjectRecord* object, ExtensionRole role, intptr_t argument = 0, intptr_t* result = nullptr) {
  // Gives the plug-in a valid place for its result even when the caller wants none.
  intptr_t ignored = 0;
  return IsExtension(object) && ObjectCalls.CallExtension &&
         ObjectCalls.CallExtension(object, role, argument, result ? result : &ignored);
}

// The background routines of built-in kinds (their tables) or of plug-ins.
void KindBackground(ObjectRecord* object, KindRoutine (&table)[kBuiltInKinds], ExtensionRole role) {
  if (IsExtension(object)) {
    CallExtension(object, role);
  } else if (KindRoutine routine = KindEntry(table, object->ObjectType)) {
    routine(object);
  }
}

// Without frame data, or with a layer number outside the frame's range, the layer counts as shown,
// so a missing layer does not block ShowObject.
bool LayerShown(const ObjectRecord* object) {
  const FrameData* frame = object->Frame ? object->Frame->Frame : nullptr;
  if (!frame || object->Layer < 0 || object->Layer >= frame->LayerCount) return true;
  const uint32_t flags = frame->Layers[object->Layer].Flags;
  return (flags & kLayerVisible) && !(flags & kLayerHideRequest);
}

// The object's box in window coordinates, kept in the header.
void ComputeRect(ObjectRecord* object) {
  // Subtracts scroll and hot spot. With X 100, ScrollX 30, HotX 10 and Width 32 the box runs from
  // 60 to 92. Without a frame the scroll counts as 0.
  const RunFrame* run = object->Frame;
  object->Rect[0] = object->X - (run ? run->ScrollX : 0) - object->HotX;
  object->Rect[1] = object->Y - (run ? run->ScrollY : 0) - object->HotY;
  object->Rect[2] = object->Rect[0] + object->Width;
  object->Rect[3] = object->Rect[1] + object->Height;
}

// Edges are inclusive: a box whose right side is 122 still meets a zone that begins at 122. Zones
// are ordered left, top, right, bottom.
bool Overlaps(int32_t left, int32_t top, int32_t right, int32_t bottom, const int32_t* zone) {
  return right >= zone[0] && left <= zone[2] && bottom >= zone[1] && top <= zone[3];
}

// Lets go of the object's sprite, keeping its order value so that a new sprite
// takes the same place in its layer: at once (fast) or at the next erase.
SpriteRec* DropSprite(ObjectRecord* object, bool fast) {
  MotionArea* motion = object->Motion();
  SpriteRec* sprite = motion->Sprite;
  if (!sprite) return nullptr;
  // The order has to be read while the sprite still exists. The next sprite is created with
  // part->Order, so skipping this would lose the object's place in its layer.
  if (SpritePart* part = object->Sprite()) part->Order = SpriteOrderOf(sprite);
  motion->Sprite = nullptr;
  object->RunFlags &= ~kRunHasSprite;
  if (fast)
    FreeSprite(DisplayOf(object), sprite);
  else
    DeleteSprite(DisplayOf(object), sprite);
  // After a fast drop this pointer is good only as a sign that there was a sprite. After a slow
  // one the sprite remains until the next erase, so a successor can still be placed relative to
  // it.
  return sprite;
}

void ApplyInkEffect(ObjectRecord* object, SpriteRec* sprite) {
  const SpritePart* part = object->Sprite();
  SetSpriteEffect(DisplayOf(object), sprite, part->InkEffect, part->InkParam);
}

// InkParam has two meanings: with a shader ink it holds the address of an effect instance,
// otherwise a plain number. The ink has to be tested before the cast.
CEffectEx* EffectInstance(const SpritePart* part) {
  return IsShaderInk(part->InkEffect) ? reinterpret_cast<CEffectEx*>(part->InkParam) : nullptr;
}

// The transition record of the object's fade that is running.
void*& RunningTransition(ObjectRecord* object) {
  MotionArea* motion = object->Motion();
  return (object->RunFlags & kRunDisappearing) ? motion->DisappearTransition : motion->AppearTransition;
}

void EndTransition(void*& transition) {
  if (transition && ObjectCalls.EndObjectTransition) ObjectCalls.EndObjectTransition(transition);
  transition = nullptr;
}

// Without the hook a transition counts as completed, so an object cannot wait forever in its fade.
bool TransitionCompleted(void* transition) {
  return !ObjectCalls.IsObjectTransitionCompleted || ObjectCalls.IsObjectTransitionCompleted(transition);
}

}  // namespace

// Draws a plug-in object through the surface it gives, else its own routine.
uint32_t DrawExtensionSurface(ObjectRecord* object) {
  // The plug-in may answer the call and still leave the surface at 0; both cases go on to its
  // Display routine. The blit uses Rect as it stands, so UpdateObjectZone or ComputeRect must have
  // run since the last move.
  intptr_t surface = 0;
  if (CallExtension(object, ExtensionRole::GetSurface, 0, &surface) && surface) {
    cSurfaceHandle* window = GetWindowSurface(DisplayOf(object), 0);
    const SpritePart* part = object->Sprite();
    // The low 16 bits of the ink select the operation, while the transparent and smooth-edge flags
    // are passed to the blit separately. An object without a sprite part is copied with ink 0.
    const uint32_t ink = part ? part->InkEffect : 0;
    if (window)
      reinterpret_cast<cSurfaceHandle*>(surface)->Blit(window, object->Rect[0], object->Rect[1],
                                                       (ink & kSpriteTransparent) ? 1 : 0,
                                                       static_cast<int>(ink & 0xFFFF), part ? part->InkParam : 0,
                                                       (ink & kSpriteSmoothEdge) ? 1 : 0);
    return 0;
  }
  CallExtension(object, ExtensionRole::Display);
  return 0;
}

void DrawObject(ObjectRecord* object) {
  if (IsExtension(object)) {
    DrawExtensionSurface(object);
  } else if (KindRoutine display = KindEntry(KindRoutines.Display, object->ObjectType)) {
    display(object);
  }
}

namespace {

uint16_t ChainNext(const ObjectRecord* object) {
  return object->ChainLink >= 0 ? static_cast<uint16_t>(object->ChainLink) : kChainNone;
}

// Takes the object at `at` out of the chain, `previous` being the one before
// it (kChainNone for the head).
void UnlinkFromChain(RunFrame* run, uint16_t previous, uint16_t at, ObjectRecord* object) {
  // Must run while the object's own link is intact, because that link is handed to the
  // predecessor. In the chain 3, 7, 9, taking out 7 makes 3 point to 9; taking out 9 next makes 3
  // the tail and gives it the end mark.
  if (previous == kChainNone)
    run->BackgroundChainHead = ChainNext(object);
  else
    run->ObjectTable[previous].object->ChainLink = object->ChainLink;
  if (run->BackgroundChainTail == at) run->BackgroundChainTail = previous;
}

// The objects of the chain, in order; `visit` returns false to stop.
template <typename Visit>
void WalkChain(RunFrame* run, Visit visit) {
  uint16_t previous = kChainNone;
  // The index test keeps a stale number from reaching beyond the object table, and an empty table
  // slot ends the walk.
  for (uint16_t at = run->BackgroundChainHead; at != kChainNone && at < run->MaxObjects;) {
    ObjectRecord* object = run->ObjectTable[at].object;
    if (!object) break;
    // Read before the visit, because a visitor may reset the link or free the record.
    const uint16_t next = ChainNext(object);
    // A false result means that the visitor took the object out, so `previous` stays at the last
    // one still linked. The walk itself then goes on with the next object, which lets one pass
    // remove several.
    if (visit(previous, at, object)) previous = at;
    at = next;
  }
}

// The sprites whose owner is a record about to be freed, freed first with
// the replaced mark so that their destruction notice leaves the record alone.
void FreeOwnedSprites(RunFrame* run, ObjectRecord* object) {
  DisplayWindow* display = run->Display;
  if (!display) return;
  SpriteRec* first = GetFirstSprite(display, -1, 0);
  for (int back = 0; back < 2; ++back) {
    for (SpriteRec* sprite = first; sprite;) {
      SpriteRec* next = GetNextSprite(display, sprite, back);
      const bool isBack = (GetSpriteFlags(display, sprite) & SPR_BACK) != 0;
      if (isBack == (back != 0) && GetSpriteUserData(display, sprite) == reinterpret_cast<uintptr_t>(object)) {
        SetSpriteFlags(display, sprite, GetSpriteFlags(display, sprite) | kSprReplaced);
        FreeSprite(display, sprite);
      }
      sprite = next;
    }
  }
}

}  // namespace

void FreeKeptObject(RunFrame* run, ObjectRecord* object) {
  if (run) {
    // Only an object that is really linked has to be taken out; the two marks say that it is in no
    // chain. Freeing a linked record would leave its neighbour pointing to an emptied slot.
    if ((object->ObjectFlags & kObjQuickDisplay) && object->ChainLink != kChainNotIn &&
        object->ChainLink != kChainHidden)
      RemoveFromBackgroundChain(object);
    // A destroyed object kept for its owner-drawn sprite may still own that
    // sprite, whose deletion waits for the next erase.
    const SpritePart* part = object->Sprite();
    // A deactivated object is left out because LeaveActiveZone has already dropped its sprite at
    // once, with nothing waiting for an erase.
    if (part && object->CreationNumber == 0 && (part->SpriteFlags & kSprOwnerDraw) &&
        !(part->State & kSpriteDeactivated))
      FreeOwnedSprites(run, object);
    // The slot is cleared and the count lowered only while the slot still holds this very record,
    // so another object that has taken the number stays untouched.
    if (object->Number < run->MaxObjects && run->ObjectTable[object->Number].object == object) {
      run->ObjectTable[object->Number].object = nullptr;
      run->ObjectTable[object->Number].handler = nullptr;
      if (run->ObjectCount) --run->ObjectCount;
    }
  }
  FreeBlock(object);
}

// Deletes the effect instance that InitObjectSpritePart made and clears InkParam, so the old
// address is not used again. An InkParam that is a plain number is kept.
void ReleaseObjectEffect(ObjectRecord* object) {
  SpritePart* part = object->Sprite();
  if (!part) return;
  DeleteEffect(EffectInstance(part));
  if (IsShaderInk(part->InkEffect)) part->InkParam = 0;
}

void InitObjectSpritePart(ObjectRecord* object, CreationInfo* info) {
  SpritePart* part = object->Sprite();
  if (!part) return;
  const RunObjectInfo* objectInfo = object->ObjectInfo;
  part->Layer = static_cast<uint32_t>(info->Layer);
  part->Order = info->Order;
  uint32_t flags = (object->ListFlags & 0x100) ? static_cast<uint32_t>(kSprCollide) : 0u;
  part->BackgroundColour = 0;
  const uint16_t display = objectInfo ? objectInfo->DisplayFlags : 0;
  // Clears the object flag as well as setting the sprite flag: SaveChainBackgrounds and
  // RestoreChainBackgrounds look at the object flag, the sprite at its own. With DisplayFlags 0x3
  // both this branch and the next apply, which adds 0x200 and 0x400 to the sprite flags.
  if (!(object->ObjectFlags & kObjSavesBackground) || (display & 0x1)) {
    object->ObjectFlags &= ~kObjSavesBackground;
    flags |= kSprNoSave;
  }
  if (display & 0x2) {
    flags |= kSprRedrawBackground;
    part->BackgroundColour = objectInfo->BackgroundColour;
  }
  if (object->ObjectFlags & kObjOwnBackground) flags |= kSprOwnerSaves;
  if (display & 0x4) flags |= kSprBoxCollision;
  if (info->Flags & kCreateHidden) {
    flags |= kSprHidden;
    // A hidden object starts without kSpriteMeantShown, so if it flashes, its first flash step
    // shows it.
    part->State = kSpriteHidden;
    if (object->ObjectType == kTypeText) object->RunFlags |= kRunTextCreatedHidden;
  } else {
    part->State |= kSpriteMeantShown;
  }
  part->InkEffect = objectInfo ? objectInfo->InkEffect : 0;
  part->InkParam = objectInfo ? objectInfo->InkParam : 0;
  if (IsShaderInk(part->InkEffect)) {
    // A shader effect needs its own instance, made from the definition's
    // effect data; without one the object is drawn without effect.
    const ObjectDef* def = object->Frame && object->Frame->App ? FindObjectDef(object->Frame->App, object->DefHandle)
                                                               : nullptr;
    part->InkParam = reinterpret_cast<uintptr_t>(CreateDefinitionEffect(def));
    // Clears just the operation in the low half; the upper bits of the ink stay. IsShaderInk is
    // asked again wherever InkParam is used as an address, so the ink must not go on naming a
    // shader with no instance behind it.
    if (!part->InkParam) part->InkEffect &= ~0xFFFFu;
  }
  if (object->Motion() && object->Motion()->MoveType == 0) {
    part->State |= kSpriteStatic;
    flags |= kSprStatic;
  }
  part->SpriteFlags = flags;
  // The flags as first computed, before a fade or owner drawing adds its own. HideObject and
  // ShowObject change the hidden bit here too, so that a change made during a fade survives it.
  part->FirstFlags = static_cast<uint16_t>(flags);
}

// Chooses the kind of display by object flags: animations give an image sprite, otherwise a
// missing quick-display flag gives an owner-drawn sprite, and the rest go to the background chain.
// `behind` is an earlier sprite whose place the new one takes, or null. Null is returned when
// there is no sprite part or frame, or when the sprite cannot be made.
SpriteRec* CreateObjectSprite(ObjectRecord* object, SpriteRec* behind) {
  SpritePart* part = object->Sprite();
  RunFrame* run = object->Frame;
  if (!part || !run) return nullptr;
  MotionArea* motion = object->Motion();
  DisplayWindow* display = run->Display;
  if (object->ObjectFlags & kObjAnimations) {
    SpriteRec* sprite =
        CreateSprite(display, object->X - run->ScrollX, object->Y - run->ScrollY, motion->Image,
                     static_cast<int>(part->Layer & 0xFFFF), part->Order, part->BackgroundColour, part->SpriteFlags,
                     reinterpret_cast<uintptr_t>(object));
    if (!sprite) return nullptr;
    object->RunFlags |= kRunHasSprite;
    motion->Sprite = sprite;
    ApplyInkEffect(object, sprite);
    if (behind) LowerSpriteBelow(display, sprite, behind);
    object->MoveDisplayRoutine = object->DisplayRoutine = MoveObjectSprite;
    return sprite;
  }
  if (!(object->ObjectFlags & kObjQuickDisplay)) {
    part->SpriteFlags |= kSprOwnerDraw | kSprStatic;
    // Unless the object collides as a box, the sprite is flagged for a mask from its owner;
    // ObjectSpriteRoutine answers the mask message through the plug-in.
    if (!(part->SpriteFlags & kSprBoxCollision)) part->SpriteFlags |= kSprOwnerMask;
    part->State |= kSpriteStatic;
    object->RunFlags |= kRunOwnerDrawn;
    ComputeRect(object);
    SpriteRec* sprite = CreateOwnerDrawSprite(display, object->Rect[0], object->Rect[1], object->Rect[2],
                                              object->Rect[3], static_cast<int>(part->Layer & 0xFFFF), part->Order,
                                              part->BackgroundColour, part->SpriteFlags,
                                              reinterpret_cast<uintptr_t>(object), ObjectSpriteRoutine);
    if (!sprite) return nullptr;
    object->RunFlags |= kRunHasSprite;
    motion->Sprite = sprite;
    if (behind) LowerSpriteBelow(display, sprite, behind);
    object->MoveDisplayRoutine = UpdateOwnerDrawnRect;
    object->DisplayRoutine = RedrawOwnerDrawnSprite;
    return sprite;
  }
  object->MoveDisplayRoutine = object->DisplayRoutine = AddToBackgroundChain;
  // AddToBackgroundChain accepts only kChainNotIn, so an object created hidden stays out of the
  // chain until ShowObject changes its mark.
  object->ChainLink = (part->SpriteFlags & kSprHidden) ? kChainHidden : kChainNotIn;
  // Not a sprite but a sign of success, because null means failure here. The value must not be
  // dereferenced, and motion->Sprite stays unset for these objects.
  return reinterpret_cast<SpriteRec*>(1);
}

// Replaces the object's sprite by an owner-drawn one that shows its transition. Null means that no
// fade runs, for want of a transition in the definition, of the hook or of a sprite;
// ShowCreatedObject and RecreateObjectSprite then make the ordinary sprite.
SpriteRec* StartObjectFade(ObjectRecord* object, int disappearing) {
  WakeObject(object);
  object->RunFlags &= ~(kRunAppearing | kRunDisappearing);
  SpritePart* part = object->Sprite();
  uint32_t size = 0;
  const uint8_t* data = ObjectDefinitionData(object, &size);
  const uint32_t at = disappearing ? kDefDisappearTransition : kDefAppearTransition;
  // The size test comes before the read, so that a short definition is not read beyond its end. A
  // stored value of 0 means that the object has no such transition.
  if (!part || !data || size < at + 4 || !ReadU32(data + at)) return nullptr;
  const uint16_t flag = disappearing ? kRunDisappearing : kRunAppearing;
  // Set before the hook is called, so that the state already names the direction of the fade, and
  // taken back if the hook declines.
  object->RunFlags |= flag;
  if (!ObjectCalls.StartObjectTransition || !ObjectCalls.StartObjectTransition(object, disappearing)) {
    object->RunFlags &= ~flag;
    return nullptr;
  }
  MotionArea* motion = object->Motion();
  DisplayWindow* display = DisplayOf(object);
  SpriteRec* old = motion->Sprite;
  if (old) {
    RECT rect;
    // The old sprite's own rectangle is used, not the box from position and size, so the fade
    // covers what is on the screen now.
    GetSpriteRect(display, old, &rect);
    object->Rect[0] = rect.left;
    object->Rect[1] = rect.top;
    object->Rect[2] = rect.right;
    object->Rect[3] = rect.bottom;
    DropSprite(object, false);
  } else {
    ComputeRect(object);
  }
  const uint32_t kept = part->SpriteFlags;
  // Changes the flags only for the fade. Flags of 0x1 become 0x6000 here, and when an appearing
  // fade ends FirstFlags makes them 0x1 again.
  part->SpriteFlags = (part->SpriteFlags & ~(kSprCollide | kSprStatic)) | kSprOwnerDraw | kSprOwnerSaves;
  SpriteRec* sprite = CreateOwnerDrawSprite(display, object->Rect[0], object->Rect[1], object->Rect[2],
                                            object->Rect[3], static_cast<int>(part->Layer & 0xFFFF), part->Order,
                                            part->BackgroundColour, part->SpriteFlags,
                                            reinterpret_cast<uintptr_t>(object), ObjectSpriteRoutine);
  if (!sprite) {
    // The object's own sprite is made again later with the flags it had.
    part->SpriteFlags = kept;
    object->RunFlags &= ~(kRunAppearing | kRunDisappearing);
    return nullptr;
  }
  SetSpriteFlags(display, sprite, GetSpriteFlags(display, sprite) | kSprTransition);
  object->RunFlags |= kRunHasSprite;
  motion->Sprite = sprite;
  ApplyInkEffect(object, sprite);
  // The slow drop above leaves the old sprite in place until the next erase, so it can still serve
  // as the reference for the order.
  if (old) LowerSpriteBelow(display, sprite, old);
  object->MoveDisplayRoutine = UpdateOwnerDrawnRect;
  object->DisplayRoutine = RedrawOwnerDrawnSprite;
  CallExtension(object, ExtensionRole::Pause);
  part->State &= ~kSpriteDeactivated;
  return sprite;
}

int ShowCreatedObject(ObjectRecord* object) {
  if (StartObjectFade(object, 0)) return 0;
  return CreateObjectSprite(object, nullptr) ? 0 : 1;
}

uint32_t MoveObjectSprite(ObjectRecord* object) {
  MotionArea* motion = object->Motion();
  if (!motion->Sprite) return 0;
  const RunFrame* run = object->Frame;
  const SpritePart* part = object->Sprite();
  const uint16_t state = part ? part->State : 0;
  // Passes the object's own point less the scroll. The hot spot is not subtracted here, unlike in
  // ComputeRect for the owner-drawn box.
  ModifySpriteEx(DisplayOf(object), motion->Sprite, object->X - run->ScrollX, object->Y - run->ScrollY,
                 motion->Image, motion->ScaleX, motion->ScaleY, (state & kSpriteResample) ? 1 : 0, motion->Angle,
                 (state & kSpriteAntialias) ? 1 : 0);
  return 0;
}

// The kind's own routine runs first, so that any size or hot spot it changes goes into the box
// computed after it.
void UpdateObjectZone(ObjectRecord* object) {
  if (IsExtension(object))
    CallExtension(object, ExtensionRole::GetZoneInfo);
  else if (KindRoutine zone = KindEntry(KindRoutines.Zone, object->ObjectType))
    zone(object);
  ComputeRect(object);
}

uint32_t UpdateOwnerDrawnRect(ObjectRecord* object) {
  UpdateObjectZone(object);
  MotionArea* motion = object->Motion();
  if (motion->Sprite)
    SetOwnerDrawSpriteRect(DisplayOf(object), motion->Sprite, object->Rect[0], object->Rect[1], object->Rect[2],
                           object->Rect[3]);
  // An object of kind 0x4232EFFA follows a scroll in its handle routine.
  uint32_t size = 0;
  const uint8_t* data = ObjectDefinitionData(object, &size);
  if (object->Frame && object->Frame->ScrollState && data && size >= kDefIdentifier + 4 &&
      ReadU32(data + kDefIdentifier) == 0x4232EFFAu && object->HandleRoutine)
    object->HandleRoutine(object);
  return 0;
}

uint32_t RedrawOwnerDrawnSprite(ObjectRecord* object) {
  MotionArea* motion = object->Motion();
  if (motion->Sprite) ChangeSpriteState(DisplayOf(object), motion->Sprite, 1);
  return 0;
}

uint32_t AddToBackgroundChain(ObjectRecord* object) {
  RunFrame* run = object->Frame;
  // Refuses an object that is already linked or marked hidden. Linking one twice would overwrite
  // its link and could close the chain into a loop.
  if (!run || object->ChainLink != kChainNotIn) return 0;
  if (run->BackgroundChainHead == kChainNone) {
    run->BackgroundChainHead = object->Number;
  } else if (run->BackgroundChainTail < run->MaxObjects) {
    if (ObjectRecord* tail = run->ObjectTable[run->BackgroundChainTail].object)
      tail->ChainLink = static_cast<int16_t>(object->Number);
  }
  // New objects go to the end, so the chain is drawn in the order of adding. After adding 4 and
  // then 9, the head is 4, 4 links to 9, and 9 is the tail with the end mark.
  run->BackgroundChainTail = object->Number;
  object->ChainLink = kChainEnd;
  return 0;
}

// Answers the messages of owner-drawn sprites, with the object record as the sprite's user data.
// It works on the current run frame, and without one, or without an owner, it returns 0 and does
// nothing.
intptr_t ObjectSpriteRoutine(SpriteRec* sprite, int code, intptr_t parameter) {
  RunFrame* run = CurrentRunFrame();
  if (!CurrentFrame() || !run) return 0;
  DisplayWindow* display = run->Display;
  ObjectRecord* object = reinterpret_cast<ObjectRecord*>(GetSpriteUserData(display, sprite));
  if (!object) return 0;
  const uint32_t spriteFlags = GetSpriteFlags(display, sprite);
  if (spriteFlags & kSprTransition) {
    void*& transition = RunningTransition(object);
    // While a fade runs the transition gets the messages, and those other than destroy stop here,
    // so the object's own drawing does not cover it. A true result ends the transition at once.
    if (transition && ObjectCalls.StepObjectTransition &&
        ObjectCalls.StepObjectTransition(object, transition, code, sprite))
      EndTransition(transition);
    if (code != kSpriteMessageDestroy) return 0;
    // The sprite goes, and its transition with it.
    EndTransition(transition);
  }
  switch (code) {
    case kSpriteMessageDraw:
      DrawObject(object);
      return 0;
    case kSpriteMessageRestore:
      KindBackground(object, KindRoutines.RestoreBackground, ExtensionRole::RestoreBackground);
      return 0;
    case kSpriteMessageSave:
      KindBackground(object, KindRoutines.SaveBackground, ExtensionRole::SaveBackground);
      return 0;
    case kSpriteMessageDestroy:
      KindBackground(object, KindRoutines.KillBackground, ExtensionRole::KillBackground);
      // A zero CreationNumber marks an object already destroyed, whose record was kept only for
      // this sprite, so the record goes with it. The replaced mark prevents this when the sprite
      // alone is exchanged or FreeKeptObject is about to free the record itself.
      if (!(spriteFlags & kSprReplaced) && object->CreationNumber == 0) {
        if (object->Number < run->MaxObjects && run->ObjectTable[object->Number].object == object) {
          run->ObjectTable[object->Number].object = nullptr;
          run->ObjectTable[object->Number].handler = nullptr;
          if (run->ObjectCount) --run->ObjectCount;
        }
        FreeBlock(object);
      }
      return 0;
    case kSpriteMessageMask: {
      // Stays 0, meaning no mask, when the object is not a plug-in's or the plug-in does not
      // answer.
      intptr_t mask = 0;
      CallExtension(object, ExtensionRole::GetCollisionMask, parameter, &mask);
      return mask;
    }
    default:
      return 0;
  }
}

namespace {

// The object's box (x - hot spot x, y - hot spot y, plus width and height).
struct Box {
  int32_t left, top, right, bottom;
  bool Meets(const int32_t* zone) const { return Overlaps(left, top, right, bottom, zone); }
};

// The box as the object's position, hot spot and size stand now.
Box BoxOf(const ObjectRecord* object) {
  const int32_t left = object->X - object->HotX, top = object->Y - object->HotY;
  return {left, top, left + object->Width, top + object->Height};
}

// Steps 1 to 3 of the visibility update, for the few objects that are
// deactivated, appearing or disappearing: true when the update ends there.
[[gnu::noinline]] bool UpdateChangingVisibility(ObjectRecord* object, const Box& box) {
  RunFrame* run = object->Frame;
  SpritePart* part = object->Sprite();
  MotionArea* motion = object->Motion();
  DisplayWindow* display = run->Display;
  // 1. Deactivated: back when the box meets the active zone again.
  if (part->State & kSpriteDeactivated) {
    if (box.Meets(run->HandleRect)) {
      part->State &= ~kSpriteDeactivated;
      ShowCreatedObject(object);
    }
    // Ends the update even when the object has just come back, so it does not move before the next
    // pass.
    return true;
  }
  // 2. Appearing: once its transition completed, the object gets its own
  // sprite in place of the transition's.
  if (object->RunFlags & kRunAppearing) {
    if (motion->AppearTransition) {
      if (!TransitionCompleted(motion->AppearTransition)) return true;
      EndTransition(motion->AppearTransition);
    }
    object->RunFlags &= ~kRunAppearing;
    SpriteRec* old = motion->Sprite;
    if (old) {
      part->Order = SpriteOrderOf(old);
      DeleteSprite(display, old);
      // Deletion waits for the next erase, so the old sprite can still be marked here and passed
      // on as `behind`. The mark tells its destroy message to leave the record alone.
      SetSpriteFlags(display, old, GetSpriteFlags(display, old) | kSprReplaced);
      motion->Sprite = nullptr;
      object->RunFlags &= ~kRunHasSprite;
    }
    // The upper half is kept and the lower half comes from FirstFlags, which removes the
    // owner-drawn bits of the fade but keeps a hide or show made while it ran.
    part->SpriteFlags = (part->SpriteFlags & ~0xFFFFu) | part->FirstFlags;
    CreateObjectSprite(object, old);
    CallExtension(object, ExtensionRole::Continue);
    return true;
  }
  // 3. Disappearing: destroyed at the end of the pass once completed. The
  // transition ends with its sprite: it holds the background that the sprite
  // covered, which the sprite's deletion puts back.
  if ((object->RunFlags & kRunDisappearing) &&
      (!motion->DisappearTransition || TransitionCompleted(motion->DisappearTransition))) {
    MarkObjectForDestruction(run, object->Number);
    return true;
  }
  return false;
}

// Step 4: flashing.
[[gnu::noinline]] void StepFlashing(ObjectRecord* object) {
  SpritePart* part = object->Sprite();
  part->FlashCountdown -= static_cast<int32_t>(object->Frame->FrameDurationMs);
  if (part->FlashCountdown >= 0) return;
  // Starts a full interval again and does not carry over the time beyond zero. With an interval of
  // 100 and passes of 20 ms, the countdown goes 80, 60, 40, 20, 0, -20 and the object flips on the
  // sixth pass.
  part->FlashCountdown = part->FlashInterval;
  if (!(part->State & kSpriteMeantShown)) {
    // The intention is kept apart from kSpriteHidden because ShowObject may refuse while the layer
    // is hidden. The rhythm goes on all the same.
    part->State |= kSpriteMeantShown;
    ShowObject(object);
  } else {
    part->State &= ~kSpriteMeantShown;
    HideObject(object);
  }
}

// Steps 7 and 8 for an object outside the active zone or never deactivated.
[[gnu::noinline]] void LeaveActiveZone(ObjectRecord* object, const Box& box) {
  RunFrame* run = object->Frame;
  // 7. Never deactivated: destroyed beyond the destroy zone only when the
  // application asks for it.
  if (object->ObjectFlags & kObjNeverDeactivated) {
    if (!(object->ObjectFlags & kObjNeverLeaves) && (ExtendedOption(run->App, 0) & 0x4000000u) &&
        !box.Meets(run->ActivityRect))
      MarkObjectForDestruction(run, object->Number);
    return;
  }
  // 8. Outside the active zone.
  if (box.Meets(run->ActivityRect)) {
    object->Sprite()->State |= kSpriteDeactivated;
    if (object->Motion()->Sprite)
      DropSprite(object, true);
    else
      KillObjectBackground(object);
    return;
  }
  if (!(object->ObjectFlags & kObjNeverLeaves)) MarkObjectForDestruction(run, object->Number);
}

}  // namespace

// Every object runs it every pass: the common path (shown, inside the active
// zone) stays short and the other states have routines of their own.
uint32_t UpdateObjectVisibility(ObjectRecord* object) {
  RunFrame* run = object->Frame;
  SpritePart* part = object->Sprite();
  MotionArea* motion = object->Motion();
  if (!run || !part) {
    // Without a sprite part there are no zones to follow; without a motion
    // area, no movement either.
    if (run && motion && motion->MoveRoutine) motion->MoveRoutine(object);
    return 0;
  }
  if (((part->State & kSpriteDeactivated) || (object->RunFlags & (kRunAppearing | kRunDisappearing))) &&
      UpdateChangingVisibility(object, BoxOf(object)))
    return 0;
  if (part->FlashInterval) StepFlashing(object);
  // 5. The movement.
  if (motion->MoveRoutine) motion->MoveRoutine(object);
  // 6. A player's object never leaves.
  if (motion->Player) return 0;
  // 7, 8. The zones, against the box where the movement left the object (and
  // with the image its animation chose), so that the object stops or goes at
  // the first position outside, not one movement later.
  const Box box = BoxOf(object);
  // A never-deactivated object goes on even from inside the active zone, since its only test is
  // the one against the destroy zone in LeaveActiveZone.
  if (!(object->ObjectFlags & kObjNeverDeactivated) && box.Meets(run->HandleRect)) return 0;
  LeaveActiveZone(object, box);
  return 0;
}

// Asks, without changing anything, whether UpdateObjectVisibility would leave the object's state
// alone if it stood still. The conditions repeat those of the update and of LeaveActiveZone, so a
// change there has to be made here too.
bool VisibilityAtRest(const ObjectRecord* object) {
  const RunFrame* run = object->Frame;
  const SpritePart* part = object->Sprite();
  if (!run || !part || (part->State & kSpriteDeactivated) || (object->RunFlags & (kRunAppearing | kRunDisappearing)) ||
      part->FlashInterval)
    return false;
  if (object->Motion()->Player) return true;
  const Box box = BoxOf(object);
  if (object->ObjectFlags & kObjNeverDeactivated)
    return (object->ObjectFlags & kObjNeverLeaves) || !(ExtendedOption(run->App, 0) & 0x4000000u) ||
           box.Meets(run->ActivityRect);
  return box.Meets(run->HandleRect);
}

void HideObject(ObjectRecord* object) {
  SpritePart* part = object->Sprite();
  if (!part || (part->State & kSpriteHidden)) return;
  WakeObject(object);
  part->SpriteFlags |= kSprHidden;
  part->FirstFlags |= kSprHidden;
  part->State |= kSpriteHidden;
  object->Motion()->Moved = 1;
  if (SpriteRec* sprite = object->Motion()->Sprite)
    ShowSprite(DisplayOf(object), sprite, 0);
  else if (object->ObjectFlags & kObjQuickDisplay)
    AddToBackgroundChain(object);
}

void HideObjectUntilShown(ObjectRecord* object) {
  SpritePart* part = object->Sprite();
  if (!part) return;
  // HideObject alone leaves the flash state, so a flashing object would come back at its next
  // step. Clearing the interval as well stops the flashing for good.
  HideObject(object);
  part->State &= ~kSpriteMeantShown;
  part->FlashInterval = part->FlashCountdown = 0;
}

void ShowObject(ObjectRecord* object) {
  SpritePart* part = object->Sprite();
  // With its layer hidden, the object keeps its hidden state and none of the flags change.
  if (!part || !(part->State & kSpriteHidden) || !LayerShown(object)) return;
  WakeObject(object);
  part->SpriteFlags &= ~kSprHidden;
  part->FirstFlags &= ~kSprHidden;
  part->State &= ~kSpriteHidden;
  object->RunFlags &= ~kRunTextCreatedHidden;
  object->Motion()->Moved = 1;
  if (SpriteRec* sprite = object->Motion()->Sprite) {
    ShowSprite(DisplayOf(object), sprite, 1);
  } else if (object->ObjectFlags & kObjQuickDisplay) {
    // Lifts the mark that keeps AddToBackgroundChain from accepting the object. An object still
    // linked from a hide in the same pass keeps its link and is drawn from there.
    if (object->ChainLink == kChainHidden) object->ChainLink = kChainNotIn;
    AddToBackgroundChain(object);
  }
}

void FreeObjectSprite(ObjectRecord* object, int fast) {
  const MotionArea* motion = object->Motion();
  if (!motion || !motion->Sprite) return;
  DropSprite(object, fast != 0);
  ReleaseObjectEffect(object);
}

void KillObjectBackground(ObjectRecord* object) {
  // An ordinary saved area is freed here; an object that manages its own background has to do it
  // in its kind's or plug-in's routine.
  if (!(object->ObjectFlags & kObjOwnBackground))
    FreeSavedArea(&object->Background);
  else
    KindBackground(object, KindRoutines.KillBackground, ExtensionRole::KillBackground);
}

void ReleaseObjectSprite(ObjectRecord* object) {
  const MotionArea* motion = object->Motion();
  if (motion && motion->Sprite) {
    DropSprite(object, true);
    // The effect is only detached, not deleted as in FreeObjectSprite, so InkParam stays valid for
    // the sprite that RecreateObjectSprite makes.
    DetachEffect(EffectInstance(object->Sprite()));
    // DropSprite has just cleared this flag, so it has to be set after the drop. Until
    // RecreateObjectSprite runs, the flag is set while motion->Sprite is null.
    object->RunFlags |= kRunHasSprite;  // remembers that it had one
  }
  KillObjectBackground(object);
  if (object->ObjectFlags & kObjQuickDisplay) RemoveFromBackgroundChain(object);
}

void RecreateObjectSprite(ObjectRecord* object) {
  object->Background.surface = nullptr;
  if (object->RunFlags & kRunHasSprite) {
    object->RunFlags &= ~kRunHasSprite;
    if (!StartObjectFade(object, 0)) CreateObjectSprite(object, nullptr);
  }
  // For a chain object this is AddToBackgroundChain, which links it again if ReleaseObjectSprite
  // left it marked as not in the chain.
  if (object->DisplayRoutine) object->DisplayRoutine(object);
}

void RemoveFromBackgroundChain(ObjectRecord* object) {
  RunFrame* run = object->Frame;
  if (!run) return;
  WalkChain(run, [&](uint16_t previous, uint16_t at, ObjectRecord* current) {
    // An object that is not found keeps its link value, so a kChainHidden mark outlives this call.
    if (current != object) return true;
    UnlinkFromChain(run, previous, at, current);
    object->ChainLink = kChainNotIn;
    return false;
  });
}

void RestoreChainBackgrounds(RunFrame* run) {
  WalkChain(run, [&](uint16_t previous, uint16_t at, ObjectRecord* object) {
    // Three ways to bring the background back: a saved area or the kind's own routine, a plug-in's
    // routine if its definition's options ask for it, or a fill with the background colour. The
    // fill uses Rect from the last drawing, so this has to run before SaveChainBackgrounds.
    if (object->ObjectFlags & kObjSavesBackground) {
      if (!(object->ObjectFlags & kObjOwnBackground))
        RestoreSavedArea(run->Display, &object->Background);
      else
        KindBackground(object, KindRoutines.RestoreBackground, ExtensionRole::RestoreBackground);
    } else if (IsExtension(object) && (object->ObjectFlags & kObjOwnBackground)) {
      uint32_t size = 0;
      const uint8_t* data = ObjectDefinitionData(object, &size);
      if (data && size > kDefOptions && (data[kDefOptions] & 0x2)) CallExtension(object, ExtensionRole::RestoreBackground);
    } else if (const SpritePart* part = object->Sprite()) {
      if (part->SpriteFlags & kSprRedrawBackground)
        FillWindowRect(run->Display, object->Rect[0], object->Rect[1], object->Rect[2], object->Rect[3],
                       part->BackgroundColour);
    }
    if (object->CreationNumber != 0) return true;
    // A destroyed object goes once its background is back.
    UnlinkFromChain(run, previous, at, object);
    // Tells FreeKeptObject that the object is already out, so it does not search the chain while
    // this walk is under way.
    object->ChainLink = kChainNotIn;
    KillObjectBackground(object);
    FreeKeptObject(run, object);
    return false;
  });
}

void SaveChainBackgrounds(RunFrame* run) {
  WalkChain(run, [&](uint16_t, uint16_t, ObjectRecord* object) {
    const SpritePart* part = object->Sprite();
    if (part && (part->State & (kSpriteHidden | kSpriteDeactivated))) return true;
    // Done even for objects that save nothing, because DrawChainObjects and the next background
    // fill need the new box.
    UpdateObjectZone(object);
    if (!(object->ObjectFlags & kObjSavesBackground)) return true;
    if (!(object->ObjectFlags & kObjOwnBackground)) {
      // An empty box, for example one of width 0, has nothing to save.
      if (object->Rect[2] > object->Rect[0] && object->Rect[3] > object->Rect[1])
        SaveWindowArea(run->Display, &object->Background, object->Rect[0], object->Rect[1], object->Rect[2],
                       object->Rect[3]);
    } else {
      KindBackground(object, KindRoutines.SaveBackground, ExtensionRole::SaveBackground);
    }
    return true;
  });
}

void DrawChainObjects(RunFrame* run) {
  WalkChain(run, [&](uint16_t, uint16_t, ObjectRecord* object) {
    const SpritePart* part = object->Sprite();
    if (part && (part->State & (kSpriteHidden | kSpriteDeactivated))) {
      // The background is back by now, so the object leaves the chain and stays out until
      // ShowObject lifts the mark.
      object->ChainLink = kChainHidden;
    } else {
      DrawObject(object);
      object->ChainLink = kChainNotIn;
    }
    return true;
  });
  // The links were reset one by one during the walk, so head and tail must be emptied as well. An
  // object has to be added again to be drawn in a later pass.
  run->BackgroundChainHead = run->BackgroundChainTail = kChainNone;
}

}  // namespace velm
