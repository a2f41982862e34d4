#include "objects/records/object_sprites.h"

#include "application/records/current_app.h"
#include "application/records/player_memory.h"
#include "application/reader/object_def_data.h"
#include "velm/display_window.h"
#include "velm/sprite.h"

namespace velm {

ObjectTransitionStarter StartObjectTransitionRoutine = nullptr;

namespace {

constexpr uint16_t kChainNone = 0x8000;

// Sprite flags used by the object parts.
enum : uint32_t {
  kSprCollide = 0x1,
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

const FrameLayer* LayerOf(const ObjectRecord* object) {
  const FrameData* frame = object->Frame ? object->Frame->Frame : nullptr;
  if (!frame || object->Layer < 0 || object->Layer >= frame->LayerCount) return nullptr;
  return &frame->Layers[object->Layer];
}

// The object's box in window coordinates.
void ComputeRect(ObjectRecord* object) {
  const RunFrame* run = object->Frame;
  object->Rect[0] = object->X - (run ? run->ScrollX : 0) - object->HotX;
  object->Rect[1] = object->Y - (run ? run->ScrollY : 0) - object->HotY;
  object->Rect[2] = object->Rect[0] + object->Width;
  object->Rect[3] = object->Rect[1] + object->Height;
}

bool Overlaps(int32_t left, int32_t top, int32_t right, int32_t bottom, const int32_t* zone) {
  return right >= zone[0] && left <= zone[2] && bottom >= zone[1] && top <= zone[3];
}

KindRoutine KindEntry(KindRoutine (&table)[kBuiltInKinds], int type) {
  return type >= 0 && type < kBuiltInKinds ? table[type] : nullptr;
}

void CallKindDisplay(ObjectRecord* object) {
  if (KindRoutine display = KindEntry(KindRoutines.Display, object->ObjectType)) display(object);
}

void FreeSpriteNow(ObjectRecord* object, MotionArea* motion, bool fast) {
  DisplayWindow* display = DisplayOf(object);
  if (fast)
    FreeSprite(display, motion->Sprite);
  else
    DeleteSprite(display, motion->Sprite);
  motion->Sprite = nullptr;
  object->RunFlags &= ~kRunHasSprite;
}

}  // namespace

void FreeKeptObject(RunFrame* run, ObjectRecord* object) {
  if (run && object->Number < run->MaxObjects && run->ObjectTable[object->Number].object == object) {
    run->ObjectTable[object->Number].object = nullptr;
    run->ObjectTable[object->Number].handler = nullptr;
    if (run->ObjectCount) --run->ObjectCount;
  }
  FreeBlock(object);
}

void InitObjectSpritePart(ObjectRecord* object, CreationInfo* info) {
  SpritePart* part = object->Sprite();
  const RunObjectInfo* objectInfo = object->ObjectInfo;
  part->Layer = static_cast<uint32_t>(info->Layer);
  part->Order = info->Order;
  uint32_t flags = (object->ListFlags & 0x100) ? static_cast<uint32_t>(kSprCollide) : 0u;
  part->BackgroundColour = 0;
  const uint16_t display = objectInfo ? objectInfo->DisplayFlags : 0;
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
    part->State = kSpriteHidden;
    if (object->ObjectType == kTypeText) object->RunFlags |= kRunTextCreatedHidden;
  } else {
    part->State |= kSpriteMeantShown;
  }
  part->InkEffect = objectInfo ? objectInfo->InkEffect : 0;
  part->InkParam = objectInfo ? objectInfo->InkParam : 0;
  // A shader effect needs an effect instance, which the effects area makes;
  // without one the object is drawn without effect.
  if ((part->InkEffect & 0xFFFF) == 13) {
    part->InkEffect &= ~0xFFFFu;
    part->InkParam = 0;
  }
  if ((object->ObjectFlags & kObjMotionArea) && object->Motion()->MoveType == 0) {
    part->State |= kSpriteStatic;
    flags |= kSprStatic;
  }
  part->SpriteFlags = flags;
  part->FirstFlags = static_cast<uint16_t>(flags);
}

SpriteRec* CreateObjectSprite(ObjectRecord* object, SpriteRec* behind) {
  SpritePart* part = object->Sprite();
  MotionArea* motion = object->Motion();
  RunFrame* run = object->Frame;
  DisplayWindow* display = DisplayOf(object);
  if (!part || !run) return nullptr;
  if (object->ObjectFlags & kObjAnimations) {
    SpriteRec* sprite =
        CreateSprite(display, object->X - run->ScrollX, object->Y - run->ScrollY, motion->Image,
                     static_cast<int>(part->Layer & 0xFFFF), part->Order, part->BackgroundColour, part->SpriteFlags,
                     reinterpret_cast<uintptr_t>(object));
    if (!sprite) return nullptr;
    object->RunFlags |= kRunHasSprite;
    motion->Sprite = sprite;
    SetSpriteEffect(display, sprite, part->InkEffect, part->InkParam);
    if (behind) LowerSpriteBelow(display, sprite, behind);
    object->MoveDisplayRoutine = object->DisplayRoutine = MoveObjectSprite;
    return sprite;
  }
  if (!(object->ObjectFlags & kObjQuickDisplay)) {
    part->SpriteFlags |= kSprOwnerDraw | kSprStatic;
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
  object->ChainLink = (part->SpriteFlags & kSprHidden) ? kChainHidden : kChainNotIn;
  return reinterpret_cast<SpriteRec*>(1);
}

SpriteRec* StartObjectFade(ObjectRecord* object, int disappearing) {
  object->RunFlags &= ~(kRunAppearing | kRunDisappearing);
  const uint32_t offset =
      object->DefData ? ReadU32(object->DefData + (disappearing ? kDefDisappearTransition : kDefAppearTransition)) : 0;
  if (!offset || !StartObjectTransitionRoutine) return nullptr;
  return StartObjectTransitionRoutine(object, disappearing);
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
  ModifySpriteEx(DisplayOf(object), motion->Sprite, object->X - run->ScrollX, object->Y - run->ScrollY,
                 motion->Image, motion->ScaleX, motion->ScaleY, (state & kSpriteResample) ? 1 : 0, motion->Angle,
                 (state & kSpriteAntialias) ? 1 : 0);
  return 0;
}

void UpdateObjectZone(ObjectRecord* object) {
  if (KindRoutine zone = KindEntry(KindRoutines.Zone, object->ObjectType)) zone(object);
  ComputeRect(object);
}

uint32_t UpdateOwnerDrawnRect(ObjectRecord* object) {
  UpdateObjectZone(object);
  MotionArea* motion = object->Motion();
  if (motion->Sprite)
    SetOwnerDrawSpriteRect(DisplayOf(object), motion->Sprite, object->Rect[0], object->Rect[1], object->Rect[2],
                           object->Rect[3]);
  // An object of kind 0x4232EFFA follows the scroll in its handle routine.
  if (object->Frame && object->Frame->ScrollState && object->DefData &&
      ReadU32(object->DefData + kDefIdentifier) == 0x4232EFFAu && object->HandleRoutine)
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
  if (!run || object->ChainLink != kChainNotIn) return 0;
  if (run->BackgroundChainHead == kChainNone) {
    run->BackgroundChainHead = object->Number;
  } else if (run->BackgroundChainTail < run->MaxObjects) {
    if (ObjectRecord* tail = run->ObjectTable[run->BackgroundChainTail].object) tail->ChainLink = static_cast<int16_t>(object->Number);
  }
  run->BackgroundChainTail = object->Number;
  object->ChainLink = kChainEnd;
  return 0;
}

intptr_t ObjectSpriteRoutine(SpriteRec* sprite, int code, intptr_t parameter) {
  if (!CurrentFrame() || !CurrentRunFrame()) return 0;
  DisplayWindow* display = CurrentRunFrame()->Display;
  ObjectRecord* object = reinterpret_cast<ObjectRecord*>(GetSpriteUserData(display, sprite));
  if (!object) return 0;
  if (GetSpriteFlags(display, sprite) & kSprTransition) {
    // The fade transitions step their own sprite (transitions binding).
    if (code != 3) return 0;
  }
  switch (code) {
    case 0:
      CallKindDisplay(object);
      return 0;
    case 1:
      if (KindRoutine restore = KindEntry(KindRoutines.RestoreBackground, object->ObjectType)) restore(object);
      return 0;
    case 2:
      if (KindRoutine save = KindEntry(KindRoutines.SaveBackground, object->ObjectType)) save(object);
      return 0;
    case 3:
      if (KindRoutine kill = KindEntry(KindRoutines.KillBackground, object->ObjectType)) kill(object);
      if (!(GetSpriteFlags(display, sprite) & 0x4) && object->CreationNumber == 0) FreeKeptObject(object->Frame, object);
      return 0;
    default:
      return 0;
  }
  (void)parameter;
}

uint32_t UpdateObjectVisibility(ObjectRecord* object) {
  RunFrame* run = object->Frame;
  SpritePart* part = object->Sprite();
  MotionArea* motion = object->Motion();
  const int32_t left = object->X - object->HotX, top = object->Y - object->HotY;
  const int32_t right = left + object->Width, bottom = top + object->Height;
  if (part && (part->State & kSpriteDeactivated)) {
    if (Overlaps(left, top, right, bottom, run->HandleRect)) {
      part->State &= ~kSpriteDeactivated;
      ShowCreatedObject(object);
    }
    return 0;
  }
  if (object->RunFlags & kRunAppearing) {
    // The transitions binding ends the appearing transition and gives the
    // object its own sprite; without it there is nothing to wait for.
    object->RunFlags &= ~kRunAppearing;
    if (motion->Sprite) FreeSpriteNow(object, motion, true);
    if (part) part->SpriteFlags = (part->SpriteFlags & ~0xFFFFu) | part->FirstFlags;
    CreateObjectSprite(object, nullptr);
    return 0;
  }
  if (object->RunFlags & kRunDisappearing) {
    MarkObjectForDestruction(run, object->Number);
    return 0;
  }
  if (part && part->FlashInterval) {
    part->FlashCountdown -= static_cast<int32_t>(run->FrameDurationMs);
    if (part->FlashCountdown < 0) {
      part->FlashCountdown = part->FlashInterval;
      if (!(part->State & kSpriteMeantShown)) {
        part->State |= kSpriteMeantShown;
        ShowObject(object);
      } else {
        part->State &= ~kSpriteMeantShown;
        HideObject(object);
      }
    }
  }
  if (motion->MoveRoutine) motion->MoveRoutine(object);
  if (motion->Player) return 0;
  if (object->ObjectFlags & kObjNeverDeactivated) {
    if (!(object->ObjectFlags & kObjNeverLeaves) && (ExtendedOption(run->App, 0) & 0x4000000u) &&
        !Overlaps(left, top, right, bottom, run->ActivityRect))
      MarkObjectForDestruction(run, object->Number);
    return 0;
  }
  if (Overlaps(left, top, right, bottom, run->HandleRect)) return 0;
  if (Overlaps(left, top, right, bottom, run->ActivityRect)) {
    if (part) {
      part->State |= kSpriteDeactivated;
      if (motion->Sprite)
        FreeSpriteNow(object, motion, true);
      else
        KillObjectBackground(object);
    }
    return 0;
  }
  if (!(object->ObjectFlags & kObjNeverLeaves)) MarkObjectForDestruction(run, object->Number);
  return 0;
}

void HideObject(ObjectRecord* object) {
  SpritePart* part = object->Sprite();
  if (!part || (part->State & kSpriteHidden)) return;
  part->SpriteFlags |= kSprHidden;
  part->FirstFlags |= kSprHidden;
  part->State |= kSpriteHidden;
  object->Motion()->Moved = 1;
  if (SpriteRec* sprite = object->Motion()->Sprite)
    ShowSprite(DisplayOf(object), sprite, 0);
  else if (object->ObjectFlags & kObjQuickDisplay)
    AddToBackgroundChain(object);
}

void ShowObject(ObjectRecord* object) {
  SpritePart* part = object->Sprite();
  if (!part || !(part->State & kSpriteHidden)) return;
  const FrameLayer* layer = LayerOf(object);
  if (layer && (!(layer->Flags & kLayerVisible) || (layer->Flags & kLayerHideRequest))) return;
  part->SpriteFlags &= ~kSprHidden;
  part->FirstFlags &= ~kSprHidden;
  part->State &= ~kSpriteHidden;
  object->RunFlags &= ~kRunTextCreatedHidden;
  object->Motion()->Moved = 1;
  if (SpriteRec* sprite = object->Motion()->Sprite) {
    ShowSprite(DisplayOf(object), sprite, 1);
  } else if (object->ObjectFlags & kObjQuickDisplay) {
    if (object->ChainLink == kChainHidden) object->ChainLink = kChainNotIn;
    AddToBackgroundChain(object);
  }
}

void FreeObjectSprite(ObjectRecord* object, int fast) {
  MotionArea* motion = object->Motion();
  if (!motion->Sprite) return;
  FreeSpriteNow(object, motion, fast != 0);
}

void KillObjectBackground(ObjectRecord* object) {
  if (!(object->ObjectFlags & kObjOwnBackground)) {
    FreeSavedArea(&object->Background);
  } else if (KindRoutine kill = KindEntry(KindRoutines.KillBackground, object->ObjectType)) {
    kill(object);
  }
}

void ReleaseObjectSprite(ObjectRecord* object) {
  MotionArea* motion = object->Motion();
  if (motion->Sprite) {
    FreeSpriteNow(object, motion, true);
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
  if (object->DisplayRoutine) object->DisplayRoutine(object);
}

void RemoveFromBackgroundChain(ObjectRecord* object) {
  RunFrame* run = object->Frame;
  if (!run) return;
  uint16_t previous = kChainNone;
  for (uint16_t at = run->BackgroundChainHead; at != kChainNone && at < run->MaxObjects;) {
    ObjectRecord* current = run->ObjectTable[at].object;
    if (!current) break;
    const uint16_t next = current->ChainLink >= 0 ? static_cast<uint16_t>(current->ChainLink) : kChainNone;
    if (current == object) {
      if (previous == kChainNone)
        run->BackgroundChainHead = next;
      else
        run->ObjectTable[previous].object->ChainLink = current->ChainLink;
      if (run->BackgroundChainTail == at) run->BackgroundChainTail = previous;
      object->ChainLink = kChainNotIn;
      return;
    }
    previous = at;
    at = next;
  }
}

void RestoreChainBackgrounds(RunFrame* run) {
  uint16_t previous = kChainNone;
  for (uint16_t at = run->BackgroundChainHead; at != kChainNone && at < run->MaxObjects;) {
    ObjectRecord* object = run->ObjectTable[at].object;
    if (!object) break;
    const uint16_t next = object->ChainLink >= 0 ? static_cast<uint16_t>(object->ChainLink) : kChainNone;
    if (object->ObjectFlags & kObjSavesBackground) {
      if (!(object->ObjectFlags & kObjOwnBackground))
        RestoreSavedArea(run->Display, &object->Background);
      else if (KindRoutine restore = KindEntry(KindRoutines.RestoreBackground, object->ObjectType))
        restore(object);
    } else if (const SpritePart* part = object->Sprite()) {
      if (part->SpriteFlags & kSprRedrawBackground)
        FillWindowRect(run->Display, object->Rect[0], object->Rect[1], object->Rect[2], object->Rect[3],
                       part->BackgroundColour);
    }
    if (object->CreationNumber == 0) {
      if (previous == kChainNone)
        run->BackgroundChainHead = next;
      else
        run->ObjectTable[previous].object->ChainLink = object->ChainLink;
      if (run->BackgroundChainTail == at) run->BackgroundChainTail = previous;
      KillObjectBackground(object);
      FreeKeptObject(run, object);
    } else {
      previous = at;
    }
    at = next;
  }
}

void SaveChainBackgrounds(RunFrame* run) {
  for (uint16_t at = run->BackgroundChainHead; at != kChainNone && at < run->MaxObjects;) {
    ObjectRecord* object = run->ObjectTable[at].object;
    if (!object) break;
    const SpritePart* part = object->Sprite();
    const uint16_t state = part ? part->State : 0;
    if (!(state & (kSpriteHidden | kSpriteDeactivated))) {
      UpdateObjectZone(object);
      if (object->ObjectFlags & kObjSavesBackground) {
        if (!(object->ObjectFlags & kObjOwnBackground)) {
          if (object->Rect[2] > object->Rect[0] && object->Rect[3] > object->Rect[1])
            SaveWindowArea(run->Display, &object->Background, object->Rect[0], object->Rect[1], object->Rect[2],
                           object->Rect[3]);
        } else if (KindRoutine save = KindEntry(KindRoutines.SaveBackground, object->ObjectType)) {
          save(object);
        }
      }
    }
    at = object->ChainLink >= 0 ? static_cast<uint16_t>(object->ChainLink) : kChainNone;
  }
}

void DrawChainObjects(RunFrame* run) {
  for (uint16_t at = run->BackgroundChainHead; at != kChainNone && at < run->MaxObjects;) {
    ObjectRecord* object = run->ObjectTable[at].object;
    if (!object) break;
    const uint16_t next = object->ChainLink >= 0 ? static_cast<uint16_t>(object->ChainLink) : kChainNone;
    const SpritePart* part = object->Sprite();
    const uint16_t state = part ? part->State : 0;
    if (state & (kSpriteHidden | kSpriteDeactivated)) {
      object->ChainLink = kChainHidden;
    } else {
      CallKindDisplay(object);
      object->ChainLink = kChainNotIn;
    }
    at = next;
  }
  run->BackgroundChainHead = run->BackgroundChainTail = kChainNone;
}

}  // namespace velm
