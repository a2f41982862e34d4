#include "application/transitions/object_transitions.h"

#include "application/reader/byte_source.h"
#include "application/reader/object_def_data.h"
#include "application/reader/transition_record.h"
#include "application/records/current_app.h"
#include "application/records/player_memory.h"
#include "application/transitions/transition_libraries.h"
#include "objects/records/object_hooks.h"
#include "objects/records/object_kinds.h"
#include "velm/bank.h"
#include "velm/display_window.h"
#include "velm/sprite.h"
#include "velm/surface_handle.h"

namespace velm {

namespace {

bool IsDirect3D() { return Host.DisplayFlags & 0x10; }

cSurfaceHandle* NewSurfaceLike(cSurfaceHandle* image) {
  cSurfaceHandle* surface = NewSurfaceHandle();
  if (!surface) return nullptr;
  surface->Create(image->GetWidth(), image->GetHeight(), image);
  if (surface->IsValid()) return surface;
  DeleteSurfaceHandle(surface);
  return nullptr;
}

void DeleteSurface(cSurfaceHandle*& surface) {
  if (surface) DeleteSurfaceHandle(surface);
  surface = nullptr;
}

// The image the fade works on: a plug-in object's own surface, else a new
// surface of the object's current image (null when there is none).
cSurfaceHandle* ObjectImage(ObjectRecord* object, bool* owned) {
  *owned = false;
  if (!(object->ObjectFlags & kObjAnimations)) {
    intptr_t surface = 0;
    if (ObjectCalls.CallExtension && ObjectCalls.CallExtension(object, ExtensionRole::GetSurface, 0, &surface))
      return reinterpret_cast<cSurfaceHandle*>(surface);
    return nullptr;
  }
  const RunFrame* run = object->Frame;
  cSurfaceHandle* image = NewSurfaceHandle();
  if (!image || !run || !CreateSurfaceFromImage(run->Media, object->Motion()->Image, image, 0) || !image->IsValid()) {
    if (image) DeleteSurfaceHandle(image);
    return nullptr;
  }
  *owned = true;
  return image;
}

int IsCompleted(void* transition) {
  auto* t = static_cast<ObjectTransition*>(transition);
  return !t || !t->Transition || t->Transition->IsCompleted();
}

void EndAndFree(void* transition) {
  auto* t = static_cast<ObjectTransition*>(transition);
  if (t && t->Transition) t->Transition->End();
  FreeObjectTransition(t);
}

intptr_t StepHook(ObjectRecord* object, void* transition, int code, SpriteRec* sprite) {
  return StepObjectTransition(object, static_cast<ObjectTransition*>(transition), code, sprite);
}

}  // namespace

ObjectTransition* SetupObjectTransition(const uint8_t* record, uint32_t size, bool wideName, int disappearing,
                                        int transparent, cSurfaceHandle* image) {
  TransitionRecordView view;
  if (!image || !ReadTransitionRecord(record, size, wideName, &view)) return nullptr;
  void* block = nullptr;
  if (!TryCalloc(sizeof(ObjectTransition), &block)) return nullptr;
  auto* t = static_cast<ObjectTransition*>(block);
  t->Transition = CreateTransitionFromRecord(record, size, wideName);
  if (!t->Transition) {
    FreeBlock(t);
    return nullptr;
  }
  t->Disappearing = disappearing ? 1 : 0;
  const bool direct3D = IsDirect3D();
  t->Hardware = direct3D && t->Transition->GetVersion() >= kTransitionVersion &&
                t->Transition->Query(kTransitionQueryHardware, 1);
  bool ok = (t->Source = NewSurfaceLike(image)) && (t->Destination = NewSurfaceLike(image));
  if (ok && !t->Hardware) ok = (t->Work = NewSurfaceLike(image)) != nullptr;
  if (ok && !direct3D) ok = (t->Background = NewSurfaceLike(image)) != nullptr;
  if (!ok) {
    FreeObjectTransition(t);
    return nullptr;
  }
  if (t->Work) t->Work->Fill(0);
  cSurfaceHandle* shown = disappearing ? t->Source : t->Destination;
  cSurfaceHandle* other = disappearing ? t->Destination : t->Source;
  image->CopyTo(shown);
  if (disappearing && t->Work) image->CopyTo(t->Work);
  // The other side is the record's colour (filled whole, transparent objects
  // too), or the background under the object.
  if (view.Flags & kTransitionColourGiven) {
    other->Fill(view.Colour);
  } else {
    other->Fill(0);
    (disappearing ? t->DestinationIsBackground : t->SourceIsBackground) = 1;
  }
  (void)transparent;
  return t;
}

int StartObjectTransition(ObjectRecord* object, int disappearing) {
  if (!object || !(object->ObjectFlags & kObjMotionArea)) return 0;
  uint32_t size = 0;
  const uint8_t* data = ObjectDefinitionData(object, &size);
  const uint32_t word = disappearing ? kDefDisappearTransition : kDefAppearTransition;
  if (!data || size < word + 4) return 0;
  const uint32_t at = ReadU32(data + word);
  if (!at || at >= size) return 0;
  const PlayerApp* app = object->Frame ? object->Frame->App : CurrentApp();
  const bool wide = app && app->WideData;
  const SpritePart* part = object->Sprite();
  const int transparent = part && (part->InkEffect & kSpriteTransparent) ? 1 : 0;
  bool owned = false;
  cSurfaceHandle* image = ObjectImage(object, &owned);
  if (!image) return 0;
  ObjectTransition* t = SetupObjectTransition(data + at, size - at, wide, disappearing, transparent, image);
  if (owned) DeleteSurfaceHandle(image);
  if (!t) return 0;
  TransitionRecordView view;
  ReadTransitionRecord(data + at, size - at, wide, &view);
  t->Transition->Start(view.DurationMs);
  MotionArea* motion = object->Motion();
  (disappearing ? motion->DisappearTransition : motion->AppearTransition) = t;
  return 1;
}

intptr_t StepObjectTransition(ObjectRecord* object, ObjectTransition* t, int code, SpriteRec* sprite) {
  RunFrame* run = object ? object->Frame : nullptr;
  DisplayWindow* display = run ? run->Display : nullptr;
  cSurfaceHandle* window = display ? GetWindowSurface(display, 0) : nullptr;
  if (!window || !t || !t->Transition) return 0;
  if (code == 3) return 1;
  const bool direct3D = IsDirect3D();
  RECT rect = {};
  GetSpriteRect(display, sprite, &rect);
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  switch (code) {
    case 0: {
      const SpritePart* part = object->Sprite();
      const uint32_t ink = part ? part->InkEffect : 0;
      const uintptr_t inkParam = part ? part->InkParam : 0;
      const int transparent = (ink & kSpriteTransparent) ? 1 : 0;
      int flags = t->Disappearing ? kTransitionOut : kTransitionIn;
      if (transparent) flags |= kTransitionTransparent;
      const bool marked = t->Disappearing ? t->DestinationIsBackground : t->SourceIsBackground;
      if (marked) flags |= kTransitionBackground;
      if (!t->Hardware && !direct3D && marked) {
        // The side that stands for the background takes the window's area.
        cSurfaceHandle* side = t->Disappearing ? t->Destination : t->Source;
        if (t->Transition->GetMode() & kTransitionModeBackground)
          window->BlitRect(side, 0, 0, rect.left, rect.top, width, height, 0, 0, 0, 0);
        else if (t->Background)
          t->Background->CopyTo(side);
      }
      RECT* changed = nullptr;
      if (t->Hardware) {
        t->Transition->StepEx(window, rect.left, rect.top, t->Source, t->Destination, flags, nullptr, transparent,
                              static_cast<int>(ink & 0xFFFF), inkParam, 0);
      } else {
        t->Work->BeginRendering((t->Transition->GetMode() & kTransitionModeClear) ? 1 : 0, 0);
        t->Transition->Step(t->Work, t->Source, t->Destination, flags, &changed);
        t->Work->EndRendering();
        t->Work->Blit(window, rect.left, rect.top, transparent, static_cast<int>(ink & 0xFFFF), inkParam, 0);
      }
      UpdateWindowRect(display, rect.left, rect.top, rect.right, rect.bottom);
      return 0;
    }
    case 1:
      if (!direct3D && t->BackgroundSaved && t->Background) {
        t->Background->BlitRect(window, t->Saved[0], t->Saved[1], 0, 0, t->Saved[2], t->Saved[3], 0, 0, 0, 0);
        t->BackgroundSaved = 0;
        UpdateWindowRect(display, t->Saved[0], t->Saved[1], t->Saved[0] + t->Saved[2], t->Saved[1] + t->Saved[3]);
      }
      return 0;
    case 2:
      if (!direct3D && t->Background) {
        window->BlitRect(t->Background, 0, 0, rect.left, rect.top, width, height, 0, 0, 0, 0);
        t->Saved[0] = rect.left;
        t->Saved[1] = rect.top;
        t->Saved[2] = width;
        t->Saved[3] = height;
        t->BackgroundSaved = 1;
      }
      return 0;
    default:
      return 0;
  }
}

void FreeObjectTransition(ObjectTransition* t) {
  if (!t) return;
  DeleteSurface(t->Destination);
  DeleteSurface(t->Source);
  DeleteSurface(t->Work);
  DeleteSurface(t->Background);
  if (t->Transition) t->Transition->Delete();
  FreeBlock(t);
}

void FreeAllObjectTransitions(RunFrame* run) {
  if (!run || !run->ObjectTable) return;
  for (uint32_t i = 0; i < run->MaxObjects; ++i) {
    ObjectRecord* object = run->ObjectTable[i].object;
    if (!object || !(object->ObjectFlags & kObjMotionArea)) continue;
    MotionArea* motion = object->Motion();
    FreeObjectTransition(static_cast<ObjectTransition*>(motion->AppearTransition));
    FreeObjectTransition(static_cast<ObjectTransition*>(motion->DisappearTransition));
    motion->AppearTransition = motion->DisappearTransition = nullptr;
  }
}

void InstallObjectTransitions() {
  ObjectCalls.StartObjectTransition = StartObjectTransition;
  ObjectCalls.StepObjectTransition = StepHook;
  ObjectCalls.IsObjectTransitionCompleted = IsCompleted;
  ObjectCalls.EndObjectTransition = EndAndFree;
}

}  // namespace velm
