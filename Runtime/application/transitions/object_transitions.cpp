/*
 * Fades single objects in and out. Starting a fade takes the object's present image, builds two
 * equally large end images from it, and keeps the result in the object's motion area. The step
 * routine then works by code: 2 saves the window area under the sprite, 0 draws the mixed image, 1
 * puts the saved area back. Saving and restoring happen only without Direct3D. The other modules
 * reach all this through the ObjectCalls table, so the install routine must run before a fade can
 * start that way.
 */
#include "application/transitions/object_transitions.h"

#include <algorithm>
#include <cmath>

#include "application/transitions/transition_libraries.h"
#include "data/reader/byte_source.h"
#include "data/reader/object_def_data.h"
#include "data/reader/transition_record.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "objects/records/object_hooks.h"
#include "objects/records/object_kinds.h"
#include "shell/startup/display_mode.h"
#include "velm/bank.h"
#include "velm/display_window.h"
#include "velm/sprite.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace velm {

namespace {

bool IsDirect3D() { return Host.DisplayFlags & 0x10; }

// The prototype of the fade's surfaces: the image's own, or on Direct3D the
// display module's type-5 surfaces at the image's depth.
cSurfaceHandle* FadePrototype(cSurfaceHandle* image) {
  if (!IsDirect3D()) return image;
  cSurfaceHandle* prototype = nullptr;
  GetSurfacePrototype(&prototype, image->GetDepth(), SURF_TYPE_MODULE5, DisplayModuleDriver());
  // Without a module prototype the image itself serves, so callers get a usable prototype either
  // way.
  return prototype ? prototype : image;
}

// Gives a valid surface or null: validity is asked of the surface itself, and one that failed to
// be created is deleted here. The caller owns the result.
cSurfaceHandle* NewSurface(int width, int height, cSurfaceHandle* prototype) {
  cSurfaceHandle* surface = NewSurfaceHandle();
  if (!surface) return nullptr;
  surface->Create(width, height, prototype);
  if (surface->IsValid()) return surface;
  DeleteSurfaceHandle(surface);
  return nullptr;
}

// Takes the pointer by reference and clears it, so a second call on the same field does nothing.
void DeleteSurface(cSurfaceHandle*& surface) {
  if (surface) DeleteSurfaceHandle(surface);
  surface = nullptr;
}

// The current image of an object drawn rotated or scaled, as its sprite shows
// it: a surface of the sprite's rectangle. Without Direct3D (or when
// `software`) the image is stretched by the scales, with the sprite's
// smoothing, then turned by the angle (a quarter turn exactly, other angles
// anti-aliased when the sprite asks); on Direct3D one blit around the centre
// does both in a rendering pass. Null when a surface cannot be made.
cSurfaceHandle* TransformedImage(cSurfaceHandle* image, const MotionArea* motion, DisplayWindow* display,
                                 bool software) {
  RECT rect = {};
  GetSpriteRect(display, motion->Sprite, &rect);
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  // An empty sprite rectangle has no image to show; the caller then gets null and starts no fade.
  if (width < 1 || height < 1) return nullptr;
  const uint32_t spriteFlags = GetSpriteFlags(display, motion->Sprite);
  const uint32_t transparent = image->GetTransparentColor();
  const int imageWidth = image->GetWidth(), imageHeight = image->GetHeight();
  if (!software) {
    cSurfaceHandle* made = NewSurface(width, height, FadePrototype(image));
    if (!made) return nullptr;
    made->BeginRendering(1, 0);
    // The image's centre is the hot spot and lands on the middle of the new surface, so turning
    // and scaling spread evenly to all sides of the sprite's rectangle.
    const POINT centre = {imageWidth / 2, imageHeight / 2};
    image->BlitFloat(made, width / 2.0f, height / 2.0f, 0, 0, imageWidth, imageHeight, &centre, motion->ScaleX,
                     motion->ScaleY, motion->Angle, 0, 0, 0, (spriteFlags & (SPR_RESAMPLE | SPR_ANTIALIAS)) ? 1 : 0);
    made->EndRendering();
    return made;
  }
  // `current` is the image the next stage reads: the original, or the stretched copy once there is
  // one. Only the copy is this function's to delete.
  cSurfaceHandle* stretched = nullptr;
  cSurfaceHandle* current = image;
  const float scaleX = std::fabs(motion->ScaleX), scaleY = std::fabs(motion->ScaleY);
  if (scaleX != 1.0f || scaleY != 1.0f) {
    // At least one pixel is kept: a width of 10 at scale 0.01 rounds to 0 and becomes 1, since a
    // surface needs a size.
    const int w = std::max(1, static_cast<int>(std::lround(imageWidth * scaleX)));
    const int h = std::max(1, static_cast<int>(std::lround(imageHeight * scaleY)));
    if (!(stretched = NewSurface(w, h, image))) return nullptr;
    // The colour is set and filled in before drawing, so that pixels the drawing leaves untouched
    // count as transparent.
    stretched->SetTransparentColor(transparent);
    stretched->Fill(transparent);
    image->Stretch(stretched, 0, 0, w, h, 0, 0, 0,
                   ((spriteFlags & SPR_RESAMPLE) ? kStretchResample : 0) | (image->HasAlpha() ? kStretchAlphaPlane : 0));
    current = stretched;
  }
  // fmod keeps the sign of its first operand, so negative angles are moved up into 0 to 360: -90
  // becomes 270 and takes the exact quarter-turn path, and 360 becomes 0 and needs no turning.
  double angle = std::fmod(static_cast<double>(motion->Angle), 360.0);
  if (angle < 0) angle += 360.0;
  cSurfaceHandle* made = NewSurface(width, height, image);
  if (made) {
    made->SetTransparentColor(transparent);
    made->Fill(transparent);
    if (angle == 0.0) {
      // Centres the image in the sprite's rectangle: 80 pixels in a width of 100 start at 10. A
      // larger image gets a negative start.
      current->Blit(made, (width - current->GetWidth()) / 2, (height - current->GetHeight()) / 2, 0, 0, 0,
                    kBlitAlphaPlane);
    } else {
      int w = current->GetWidth(), h = current->GetHeight();
      // The size goes in as the unturned one and comes back as the turned one, which both the
      // surface and the centring below use.
      GetRotatedSize(&w, &h, static_cast<float>(angle));
      cSurfaceHandle* turned = w > 0 && h > 0 ? NewSurface(w, h, image) : nullptr;
      if (turned) {
        turned->SetTransparentColor(transparent);
        turned->Fill(transparent);
        if (angle == 90.0 || angle == 270.0)
          current->Rotate90(turned, angle == 270.0 ? 1 : 0);
        else
          current->RotateAngle(turned, angle, (spriteFlags & SPR_ANTIALIAS) ? 1 : 0, transparent, 1);
        turned->Blit(made, (width - w) / 2, (height - h) / 2, 0, 0, 0, kBlitAlphaPlane);
        DeleteSurfaceHandle(turned);
      } else {
        // Clearing `made` makes the function return null, while the stretched copy is still freed
        // below.
        DeleteSurface(made);
      }
    }
  }
  if (stretched) DeleteSurfaceHandle(stretched);
  return made;
}

// Compares exactly: an angle of 360 counts as transformed, although the software path then turns
// nothing.
bool Transformed(const MotionArea* motion) {
  return motion->Angle != 0.0f || motion->ScaleX != 1.0f || motion->ScaleY != 1.0f;
}

// The image the fade works on: a plug-in object's own surface, else the
// object's current image, turned and scaled as its sprite shows it (null
// when there is none). `software`: a transformed image is made without the
// display module's help.
cSurfaceHandle* ObjectImage(ObjectRecord* object, bool software, bool* owned) {
  *owned = false;
  // An object without animations answers with a surface that stays its own: `owned` remains false,
  // and the caller must not delete it.
  if (!(object->ObjectFlags & kObjAnimations)) {
    intptr_t surface = 0;
    if (ObjectCalls.CallExtension && ObjectCalls.CallExtension(object, ExtensionRole::GetSurface, 0, &surface))
      return reinterpret_cast<cSurfaceHandle*>(surface);
    return nullptr;
  }
  const RunFrame* run = object->Frame;
  const MotionArea* motion = object->Motion();
  cSurfaceHandle* image = NewSurfaceHandle();
  if (!image || !run || !CreateSurfaceFromImage(run->Media, motion->Image, image, 0) || !image->IsValid()) {
    if (image) DeleteSurfaceHandle(image);
    return nullptr;
  }
  *owned = true;
  if (motion->Sprite && run->Display && Transformed(motion)) {
    cSurfaceHandle* made = TransformedImage(image, motion, run->Display, software);
    // The plain image is finished with whether or not the transformed one was made. `owned` is
    // already true and now applies to `made`; when that is null the caller has nothing to delete.
    DeleteSurfaceHandle(image);
    return made;
  }
  return image;
}

// The side of a transparent object's disappearing fade that is the record's
// colour: the object's shape in the colour, transparent around it (its alpha
// kept, or its transparent colour where the image has it).
void FillShape(cSurfaceHandle* image, cSurfaceHandle* side, uint32_t colour) {
  // The copy comes first because it brings the shape along, either as alpha or as transparent
  // pixels; the colour then goes over it.
  image->CopyTo(side);
  if (image->HasAlpha()) {
    side->Fill(colour);
    return;
  }
  // Only the low 24 bits are compared, so a pixel 0xFF112233 matches the transparent colour
  // 0x112233 whatever its top byte holds.
  const uint32_t transparent = image->GetTransparentColor() & 0xFFFFFF;
  side->SetTransparentColor(transparent);
  for (int y = 0; y < image->GetHeight(); ++y)
    for (int x = 0; x < image->GetWidth(); ++x) {
      uint32_t pixel = 0;
      image->GetPixel(x, y, &pixel);
      if ((pixel & 0xFFFFFF) != transparent) side->SetPixel(x, y, colour);
    }
}

// A missing fade counts as completed, so code waiting for the end does not wait for one that does
// not exist.
int IsCompleted(void* transition) {
  auto* t = static_cast<ObjectTransition*>(transition);
  return !t || !t->Transition || t->Transition->IsCompleted();
}

// End must come before the freeing, which only deletes the transition object. The motion area's
// pointer is not cleared here, so the caller must drop it.
void EndAndFree(void* transition) {
  auto* t = static_cast<ObjectTransition*>(transition);
  if (t && t->Transition) t->Transition->End();
  FreeObjectTransition(t);
}

intptr_t StepHook(ObjectRecord* object, void* transition, int code, SpriteRec* sprite) {
  return StepObjectTransition(object, static_cast<ObjectTransition*>(transition), code, sprite);
}

}  // namespace

// Builds a fade that is not yet started, or returns null with everything made so far freed. The
// image is only read and copied, and stays the caller's.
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
  // Hardware stepping needs all three: Direct3D, a transition of a recent enough version, and its
  // own consent to the query.
  t->Hardware = direct3D && t->Transition->GetVersion() >= kTransitionVersion &&
                t->Transition->Query(kTransitionQueryHardware, 1);
  const int width = image->GetWidth(), height = image->GetHeight();
  cSurfaceHandle* prototype = FadePrototype(image);
  // The surfaces depend on the path: two for hardware stepping, a third to work in for Direct3D
  // without it, and a fourth for the saved background without Direct3D. A failure stops the chain,
  // and the fields not reached stay null for the freeing.
  bool ok = (t->Source = NewSurface(width, height, prototype)) && (t->Destination = NewSurface(width, height, prototype));
  if (ok && !t->Hardware) ok = (t->Work = NewSurface(width, height, prototype)) != nullptr;
  if (ok && !direct3D) ok = (t->Background = NewSurface(width, height, prototype)) != nullptr;
  if (!ok) {
    FreeObjectTransition(t);
    return nullptr;
  }
  if (t->Work) {
    // The empty pass is there for its clearing: on Direct3D the work surface is cleared to 0 by
    // beginning to render, elsewhere by a fill.
    if (direct3D) {
      t->Work->BeginRendering(1, 0);
      t->Work->EndRendering();
    } else {
      t->Work->Fill(0);
    }
  }
  // A fade runs from source to destination, so the object's image is the source when it disappears
  // and the destination when it appears.
  cSurfaceHandle* shown = disappearing ? t->Source : t->Destination;
  cSurfaceHandle* other = disappearing ? t->Destination : t->Source;
  image->CopyTo(shown);
  // A disappearing object begins fully visible, so the work surface begins with its image; for an
  // appearing one it stays at 0.
  if (disappearing && t->Work) image->CopyTo(t->Work);
  // The other side is the record's colour (a transparent object disappears
  // into its own shape in that colour), or the background under the object.
  if (!(view.Flags & kTransitionColourGiven)) {
    // The fill is only a placeholder. The mark tells each step that this side stands for the
    // background, which without Direct3D is copied in before the step.
    other->Fill(0);
    (disappearing ? t->DestinationIsBackground : t->SourceIsBackground) = 1;
  } else if (disappearing && transparent) {
    FillShape(image, other, view.Colour);
  } else {
    other->Fill(view.Colour);
  }
  return t;
}

// Returns 1 only when a fade was started and stored in the motion area. On 0 the motion area is
// left as it was.
int StartObjectTransition(ObjectRecord* object, int disappearing) {
  if (!object || !object->Motion()) return 0;
  uint32_t size = 0;
  const uint8_t* data = ObjectDefinitionData(object, &size);
  const uint32_t word = disappearing ? kDefDisappearTransition : kDefAppearTransition;
  // The offset word must lie whole inside the data before it is read; an offset of 0 means that
  // the object has no such fade.
  if (!data || size < word + 4) return 0;
  const uint32_t at = ReadU32(data + word);
  if (!at || at >= size) return 0;
  // The object's own application decides whether names are wide, since another one may be current
  // while applications are nested.
  const PlayerApp* app = object->Frame ? object->Frame->App : CurrentApp();
  const bool wide = app && app->WideData;
  const SpritePart* part = object->Sprite();
  const int transparent = part && (part->InkEffect & kSpriteTransparent) ? 1 : 0;
  TransitionRecordView view;
  if (!ReadTransitionRecord(data + at, size - at, wide, &view)) return 0;
  bool owned = false;
  // A transparent object fading with a given colour gets its transformed image made in software
  // even on Direct3D, because FillShape may have to read it pixel by pixel.
  cSurfaceHandle* image =
      ObjectImage(object, !IsDirect3D() || (transparent && (view.Flags & kTransitionColourGiven)), &owned);
  if (!image) return 0;
  ObjectTransition* t = SetupObjectTransition(data + at, size - at, wide, disappearing, transparent, image);
  // The fade holds its own copies by now, so a borrowed surface is left alone and an owned one
  // goes, also when the setup failed.
  if (owned) DeleteSurfaceHandle(image);
  if (!t) return 0;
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
  // Code 3 only asks whether there is a fade to step: 1 with a window and a transition, 0 from the
  // check above otherwise.
  if (code == 3) return 1;
  const bool direct3D = IsDirect3D();
  RECT rect = {};
  // The rectangle is read anew at each call, so the fade follows an object that moves.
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
        // A transition whose mode asks for the background gets the window's present pixels; for
        // others the copy saved under code 2 is used.
        if (t->Transition->GetMode() & kTransitionModeBackground)
          window->BlitRect(side, 0, 0, rect.left, rect.top, width, height, 0, 0, 0, 0);
        else if (t->Background)
          t->Background->CopyTo(side);
      }
      RECT* changed = nullptr;
      // Hardware stepping draws straight into the window and applies the ink effect itself.
      // Otherwise the step mixes plain images on the work surface, and the blit to the window adds
      // the ink.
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
      // The area goes back to where it was saved, not to the sprite's present place: saved at 10,
      // 20 with size 32 by 16, it covers 10, 20 to 42, 36 even if the object has moved. Clearing
      // the mark prevents restoring it twice.
      if (!direct3D && t->BackgroundSaved && t->Background) {
        t->Background->BlitRect(window, t->Saved[0], t->Saved[1], 0, 0, t->Saved[2], t->Saved[3], 0, 0, 0, 0);
        t->BackgroundSaved = 0;
        UpdateWindowRect(display, t->Saved[0], t->Saved[1], t->Saved[0] + t->Saved[2], t->Saved[1] + t->Saved[3]);
      }
      return 0;
    case 2:
      if (!direct3D && t->Background) {
        // This must run before the object is drawn, or the saved area would hold the object too.
        // The rectangle is kept with it because the sprite may move before code 1.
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

// Takes null and half-built fades, as the setup relies on. It does not call End, and pointers to
// the fade elsewhere are left for the caller to clear.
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
    // A table slot may be empty and an object may have no motion area; both are passed over.
    ObjectRecord* object = run->ObjectTable[i].object;
    MotionArea* motion = object ? object->Motion() : nullptr;
    if (!motion) continue;
    FreeObjectTransition(static_cast<ObjectTransition*>(motion->AppearTransition));
    FreeObjectTransition(static_cast<ObjectTransition*>(motion->DisappearTransition));
    // The objects live on after this, so their pointers are cleared to keep later steps off the
    // freed fades.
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
