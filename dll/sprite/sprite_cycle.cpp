// The sprite drawing cycle of a display window: erase (restore the
// backgrounds of sprites to redraw, finish hides and deletions), commit (the
// new state becomes the drawn state, transformed images are rebuilt) and draw
// (save the backgrounds, draw in list order); the path of display-module
// surfaces that redraws every sprite each frame, layer by layer; and the
// helpers that save and restore a window area and draw an image straight
// into the window.
#include <windows.h>
#include <mmsystem.h>

#include <algorithm>

#include "media/media_context.h"
#include "sprite/sprite_engine.h"
#include "sprite/sprite_images.h"
#include "sprite/sprite_index.h"
#include "surface/blit_internal.h"
#include "surface/surface_writes.h"
#include "velm/ink_effects.h"
#include "velm/bank.h"
#include "velm/effect.h"
#include "velm/media.h"
#include "velm/surface.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"
#include "window/update_list.h"

namespace velm {
namespace {

cSurfaceImplementation* MainImpl(DisplayWindow* window) {
  return window->mainSurface ? window->mainSurface->Impl() : nullptr;
}

bool IsModuleSurface(cSurfaceImplementation* surface) { return surface && IsModuleClass(surface->GetClassCode()); }

SpriteRoutine RoutineOf(const SpriteRec* sprite) { return reinterpret_cast<SpriteRoutine>(sprite->drawnImage); }

RECT ClipOf(cSurfaceImplementation* surface) {
  int x, y, width, height;
  surface->GetClipRect(&x, &y, &width, &height);
  return RECT{x, y, x + width, y + height};
}

// One pixel wider on each side (not below 0) with the smoothing bit of the
// effect.
void WidenForSmoothEdge(RECT* r, uint32_t effect) {
  if (!(effect & kSpriteSmoothEdge)) return;
  r->left = r->left > 0 ? r->left - 1 : 0;
  r->top = r->top > 0 ? r->top - 1 : 0;
  r->right += 1;
  r->bottom += 1;
}

// A drawn rectangle as the update list gets it.
void UpdateDrawnArea(UpdateRun& updates, const SpriteRec* sprite, int extra) {
  RECT r = DrawnRect(sprite);
  r.right += extra;
  r.bottom += extra;
  WidenForSmoothEdge(&r, sprite->effect);
  updates.Mark(r);
}

bool RetainedUnchanged(uint32_t flags) { return (flags & (SPR_RETAINED | SPR_CHANGED)) == SPR_RETAINED; }

// ---- Areas the erase made equal on the window and save surfaces ----
//
// The erase puts a sprite's saved area back from the shared save surface;
// right after, both surfaces hold the same pixels there. When the save step
// finds a sprite's area inside the area its erase restored, and no surface
// has been written since the cycle's own last copy (the surface write count
// is unchanged: the player draws between erase and draw, plug-ins may write
// either surface), the copy back into the save surface would change nothing
// and is skipped. A sprite redrawn in place, because a moving one touches it,
// saves that way without copying.

CycleMarks& MarksOf(DisplayWindow* window) { return PoolExtra(window->sprites)->marks; }

// Every restored area recorded so far stops holding.
void DropRestoredAreas(DisplayWindow* window) {
  CycleMarks& marks = MarksOf(window);
  if (++marks.cycle != 0) return;
  // After 2^32 cycles an old entry could carry the new number.
  for (int i = 0; i < PoolExtra(window->sprites)->capacity; ++i) marks.areas[i].cycle = 0;
  marks.cycle = 1;
}

// The library's classes whose pixels lie in memory (class codes 1, 3 and 4:
// memory surfaces and DIB sections): every write to them passes through the
// write count.
bool CountsItsWrites(cSurfaceImplementation* surface) {
  const int code = surface->GetClassCode();
  return (code == 1 || code == 3 || code == 4) && !surface->IsDCOnly();
}

// A plain copy between the two surfaces moves the stored pixels unchanged
// both ways: such surfaces of plain rows, of one depth, and at 8 bits of one
// palette.
bool CopiesPixelsUnchanged(cSurfaceImplementation* main, cSurfaceImplementation* save) {
  if (!main || !save || !CountsItsWrites(main) || !CountsItsWrites(save)) return false;
  if (!blit::HasPlainRows(main) || !blit::HasPlainRows(save) || main->depth != save->depth) return false;
  return main->depth > 8 || main->palette == save->palette;
}

// The erase's restores are about to start: areas are recorded from here on
// when the surfaces allow it.
void BeginRestoredAreas(DisplayWindow* window, cSurfaceImplementation* main) {
  DropRestoredAreas(window);
  CycleMarks& marks = MarksOf(window);
  marks.main = main;
  marks.save = CopiesPixelsUnchanged(main, window->secondaryImpl) ? window->secondaryImpl : nullptr;
  marks.writes = SurfaceWriteCount();
}

// A copy between the two surfaces of this cycle is about to run: whatever
// else wrote a surface since the cycle's last own copy may have changed any
// recorded area.
void BeforeOwnCopy(DisplayWindow* window) {
  if (SurfaceWriteCount() != MarksOf(window).writes) DropRestoredAreas(window);
}
void AfterOwnCopy(DisplayWindow* window) { MarksOf(window).writes = SurfaceWriteCount(); }

void FinishHide(SpriteRec* sprite) {
  if (sprite->saveSurface) sprite->saveSurface->Release();
  sprite->saveSurface = nullptr;
  ClearSavedRect(sprite);
  sprite->flags = (sprite->flags & ~SPR_HIDING) | SPR_HIDDEN;
}

// Puts back what lay under the sprite when it was saved.
void RestoreBackground(DisplayWindow* window, cSurfaceImplementation* main, SpriteRec* sprite, UpdateRun& updates) {
  const int left = sprite->saved[0], top = sprite->saved[1];
  const int width = sprite->saved[2] - left, height = sprite->saved[3] - top;
  if (sprite->flags & SPR_REDRAW_BACKGROUND) {
    FillPlayfieldRect(window, sprite->drawn.left, sprite->drawn.top, sprite->drawn.right, sprite->drawn.bottom,
                      sprite->background);
  } else if (sprite->flags & SPR_OWNER_SAVE) {
    updates.Flush();
    if (SpriteRoutine routine = RoutineOf(sprite)) routine(sprite, kSpriteMessageRestore, 0);
    return;
  } else if (cSurfaceImplementation* save = window->secondaryImpl) {
    BeforeOwnCopy(window);
    const int copied = save->Blit(main, left, top, left, top, width, height, 0, 0, 0, 0);
    CycleMarks& marks = MarksOf(window);
    if (copied && marks.main == main && marks.save == save) {
      // What the blit wrote: the area within the save surface and the window
      // surface's clip rectangle, read from the fields as the blit's
      // clipping reads them.
      RestoredArea& area = marks.areas[PoolSlotOf(window->sprites, sprite)];
      area.cycle = marks.cycle;
      area.left = std::max({left, main->clipLeft, 0});
      area.top = std::max({top, main->clipTop, 0});
      area.right = std::min({left + width, main->clipRight, save->width});
      area.bottom = std::min({top + height, main->clipBottom, save->height});
    }
    AfterOwnCopy(window);
  } else if (sprite->saveSurface) {
    sprite->saveSurface->Blit(main, left, top, 0, 0, width, height, 0, 0, 0, 0);
  }
  if (!RetainedUnchanged(sprite->flags)) UpdateDrawnArea(updates, sprite, 0);
}

// Marks clean sprites that touch a visible sprite redrawn every frame.
void MarkNeighboursOfRedrawn(DisplayWindow* window, cSurfaceImplementation* main) {
  // Only a sprite that is neither retained nor hidden marks its neighbours:
  // without one, the walk through every list would find nothing.
  bool anyRedrawnEveryFrame = false;
  for (SpriteRec* s = FirstSprite(window); s && !anyRedrawnEveryFrame; s = NextSpriteAhead(s))
    anyRedrawnEveryFrame = !(s->flags & (SPR_RETAINED | SPR_HIDDEN));
  if (!anyRedrawnEveryFrame) return;
  const int width = main ? main->GetWidth() : window->playfieldWidth;
  const int height = main ? main->GetHeight() : window->playfieldHeight;
  for (SpriteRec* s = FirstSprite(window); s; s = NextSpriteAhead(s)) {
    if (!IsCleanSprite(s->flags)) continue;
    const RECT area = UniteRects(DrawnRect(s), NewRect(s));
    if (area.right <= 0 || area.bottom <= 0 || area.left >= width || area.top >= height) continue;
    for (int i = 0; i < OverlapCount(s); ++i) {
      const SpriteRec* other = OverlapAt(s, i);
      if (other->flags & (SPR_RETAINED | SPR_HIDDEN)) continue;
      if (!RectsMeet(DrawnRect(other), area) && !RectsMeet(NewRect(other), area)) continue;
      s->flags |= SPR_OVERLAP_REDRAW;
      PropagateSpriteRedraw(s);
      break;
    }
  }
}

void DropTransformedImage(SpriteRec* sprite) {
  if (sprite->transformed) sprite->transformed->Release();
  sprite->transformed = nullptr;
}

// Gives every pixel of a surface the transparent value. FillRectRaw counts
// bytes (it is the 8-bit fill at every depth), so surfaces above 8 bits are
// filled with the transparent colour, which their fill turns into the same
// value.
void FillTransparent(cSurfaceImplementation* surface) {
  const int width = surface->GetWidth(), height = surface->GetHeight();
  if (surface->GetDepth() <= 8) surface->FillRectRaw(0, 0, width, height, surface->GetTransparentValue());
  else surface->FillRect(0, 0, width, height, surface->GetTransparentColor());
}

// The scaled and turned image of a sprite, made from its new state.
void RebuildSpriteImage(DisplayWindow* window, SpriteRec* sprite) {
  const SpriteState& state = sprite->fresh;
  SpriteImage image;
  if ((state.angle == 0.0f && state.scaleX == 1.0f && state.scaleY == 1.0f) ||
      !FindSpriteImage(window->context, sprite->newImage, &image)) {
    DropTransformedImage(sprite);
    return;
  }
  cSurfaceImplementation* base = window->context->backBuffer ? window->context->backBuffer : MainImpl(window);
  cSurfaceImplementation* source = image.surface;
  const uint32_t transparent = source->GetTransparentColor();
  const int sourceWidth = source->GetWidth(), sourceHeight = source->GetHeight();
  cSurfaceImplementation* plain = nullptr;
  if (source->IsCompressed()) {
    // Run-compressed pixels can only be blitted: they are first copied into
    // a plain surface that the stretch and rotation routines can read.
    plain = source->CreateCompatible(sourceWidth, sourceHeight);
    if (!plain && base) plain = base->CreateCompatible(sourceWidth, sourceHeight);
    if (!plain) {
      // The previous turned image is stale: the sprite shows its plain image.
      DropTransformedImage(sprite);
      return;
    }
    plain->SetTransparentColor(transparent);
    FillTransparent(plain);
    source->Blit(plain, 0, 0, 0, 0, sourceWidth, sourceHeight, 1, 0, 0, 0);
    source = plain;
  }
  const int width = state.right - state.left, height = state.bottom - state.top;
  if (width <= 0 || height <= 0 || !base) {
    DropTransformedImage(sprite);
    if (plain) plain->Release();
    return;
  }
  if (sprite->transformed && (sprite->transformed->GetWidth() != width || sprite->transformed->GetHeight() != height) &&
      !sprite->transformed->Reallocate(width, height)) {
    sprite->transformed->Release();
    sprite->transformed = nullptr;
  }
  if (!sprite->transformed) sprite->transformed = base->CreateCompatible(width, height);
  cSurfaceImplementation* target = sprite->transformed;
  if (!target) {
    if (plain) plain->Release();
    return;
  }
  target->SetTransparentColor(transparent);
  const bool resample = (sprite->flags & SPR_RESAMPLE) != 0;
  const int stretchFlags = resample && (sprite->effect & kSpriteTransparent) ? 7 : 4 | (resample ? 1 : 0);
  if (state.angle == 0.0f) {
    FillTransparent(target);
    source->Stretch(target, 0, 0, width, height, 0, 0, sourceWidth, sourceHeight, 0, 0, 0, stretchFlags);
  } else {
    cSurfaceImplementation* scaled = nullptr;
    cSurfaceImplementation* turned = source;
    if (state.scaleX != 1.0f || state.scaleY != 1.0f) {
      const int scaledWidth = static_cast<int>(static_cast<float>(sourceWidth) * state.scaleX);
      const int scaledHeight = static_cast<int>(static_cast<float>(sourceHeight) * state.scaleY);
      scaled = scaledWidth > 0 && scaledHeight > 0 ? target->CreateCompatible(scaledWidth, scaledHeight) : nullptr;
      if (scaled) {
        scaled->SetTransparentColor(transparent);
        FillTransparent(scaled);
        source->Stretch(scaled, 0, 0, scaledWidth, scaledHeight, 0, 0, sourceWidth, sourceHeight, 0, 0, 0,
                        stretchFlags);
        turned = scaled;
      } else {
        turned = nullptr;
      }
    }
    // The rotations write every pixel of the target (the corners with the
    // transparent colour), so the target is filled only when none ran. The
    // smoothing rotation writes three bytes of a 32-bit pixel and keeps the
    // fourth: its target is filled first, so that the fourth byte is known.
    const bool smooth = (sprite->flags & SPR_ANTIALIAS) != 0;
    if (smooth) FillTransparent(target);
    int written = 0;
    if (turned) {
      if (state.angle == 90.0f) {
        written = turned->Rotate90(target, 0);
      } else if (state.angle == 270.0f) {
        written = turned->Rotate90(target, 1);
      } else {
        const RotationRequest request{target, state.angle, smooth ? 1 : 0, transparent, 1};
        written = turned->RotateBlit(&request);
      }
    }
    if (!written && !smooth) FillTransparent(target);
    if (scaled) scaled->Release();
  }
  if (plain) plain->Release();
}

bool MakeSharedSaveSurface(DisplayWindow* window) {
  cSurfaceHandle* handle = NewSurfaceHandle();
  if (!handle) return false;
  if (!handle->Create(window->mainSurface->GetWidth(), window->mainSurface->GetHeight(), window->mainSurface)) {
    DeleteSurfaceHandle(handle);
    return false;
  }
  window->secondarySurface = handle;
  window->secondaryImpl = handle->Impl();
  return true;
}

// A sprite's own save surface of at least width x height, or null.
cSurfaceImplementation* OwnSaveSurface(cSurfaceImplementation* main, SpriteRec* sprite, int width, int height) {
  cSurfaceImplementation*& surface = sprite->saveSurface;
  if (surface && (surface->GetWidth() < width || surface->GetHeight() < height) &&
      !surface->Reallocate(width, height)) {
    surface->Release();
    surface = nullptr;
  }
  if (!surface) surface = main->CreateCompatible(width, height);
  return surface;
}

void SaveSpriteBackgrounds(DisplayWindow* window) {
  cSurfaceImplementation* main = MainImpl(window);
  if (!main || IsModuleSurface(main)) return;
  if (!window->secondaryImpl && !(window->spriteOptions & 0x10) && !MakeSharedSaveSurface(window)) return;
  const RECT clip = ClipOf(main);
  CycleMarks& marks = MarksOf(window);
  if (marks.main != main || marks.save != window->secondaryImpl ||
      !CopiesPixelsUnchanged(main, window->secondaryImpl))
    DropRestoredAreas(window);
  for (SpriteRec* s = FirstSprite(window); s; s = NextSpriteAhead(s)) {
    if ((s->flags & (SPR_HIDDEN | SPR_FROZEN)) || IsCleanSprite(s->flags)) continue;
    if ((s->flags & (SPR_NO_SAVE | SPR_REDRAW_BACKGROUND)) == SPR_NO_SAVE) continue;
    RECT r = DrawnRect(s);
    if (!RectsMeet(r, clip) || ((s->effect & kSpriteEffectMask) == INK_BLEND && s->effectParam == 128)) {
      ClearSavedRect(s);
      continue;
    }
    if (s->effect & kSpriteSmoothEdge) InflateRect(&r, 1, 1);
    IntersectRect(&r, &r, &clip);
    s->saved[0] = r.left;
    s->saved[1] = r.top;
    s->saved[2] = r.right;
    s->saved[3] = r.bottom;
    if (s->flags & SPR_REDRAW_BACKGROUND) continue;
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (s->flags & SPR_OWNER_SAVE) {
      if (SpriteRoutine routine = RoutineOf(s)) routine(s, kSpriteMessageSave, 0);
    } else if (window->secondaryImpl) {
      BeforeOwnCopy(window);
      const RestoredArea& equal = marks.areas[PoolSlotOf(window->sprites, s)];
      if (equal.cycle != marks.cycle || r.left < equal.left || r.top < equal.top || r.right > equal.right ||
          r.bottom > equal.bottom) {
        main->Blit(window->secondaryImpl, r.left, r.top, r.left, r.top, width, height, 0, 0, 0, 0);
        AfterOwnCopy(window);
      }
    } else if (cSurfaceImplementation* own = OwnSaveSurface(main, s, width, height)) {
      main->Blit(own, 0, 0, r.left, r.top, width, height, 0, 0, 0, 0);
    } else {
      ClearSavedRect(s);
    }
  }
  // The areas hold only until the sprites are drawn.
  DropRestoredAreas(window);
}

int BlitModeOf(uint32_t effect) { return (effect & kSpriteTransparent) ? 1 : 0; }
// Shader effects draw from a display surface of the image's own, outside the
// atlases.
int CacheFlagsOf(uint32_t effect) { return (effect & kSpriteEffectMask) == INK_SHADER ? kCacheOutsideAtlas : 0; }
int BlitFlagsOf(uint32_t effect) { return (effect & kSpriteSmoothEdge) ? 1 : 0; }

void DrawOnSurface(DisplayWindow* window, cSurfaceImplementation* main) {
  UpdateRun updates(window);
  bool locked = false;
  for (SpriteRec* s = FirstSprite(window); s; s = NextSpriteAhead(s)) {
    if ((s->flags & (SPR_HIDDEN | SPR_FROZEN)) || IsCleanSprite(s->flags)) continue;
    if (!HasSavedRect(s) && !(s->flags & SPR_NO_SAVE)) continue;
    if (s->flags & SPR_OWNER_DRAW) {
      if (locked) main->Unlock();
      locked = false;
      updates.Flush();
      if (SpriteRoutine routine = RoutineOf(s)) routine(s, kSpriteMessageDraw, 0);
    } else {
      cSurfaceImplementation* source = s->transformed;
      SpriteImage image;
      if (!source && FindSpriteImage(window->context, static_cast<uint32_t>(s->drawnImage), &image))
        source = image.surface;
      // Without its image the sprite keeps its redraw bits: an image added
      // later, or one that could not be unpacked this time, is drawn at the
      // next cycle.
      if (!source) continue;
      if (!locked && !main->Lock()) continue;
      locked = true;
      source->Blit(main, s->drawn.left, s->drawn.top, 0, 0, source->GetWidth(), source->GetHeight(),
                   BlitModeOf(s->effect), static_cast<int>(s->effect & kSpriteEffectMask), s->effectParam,
                   BlitFlagsOf(s->effect));
      CountSpriteBlit();
    }
    if (!RetainedUnchanged(s->flags)) UpdateDrawnArea(updates, s, 1);
    s->flags &= ~(SPR_CHANGED | SPR_OVERLAP_REDRAW);
  }
  if (locked) main->Unlock();
}

// Ends a layer composed through the composition surface: it is laid over the
// whole main surface with the layer's effect.
void FinishComposition(DisplayWindow* window, const LayerParams* layer) {
  cSurfaceHandle* composition = window->extraSurface;
  composition->Impl()->EndRendering();
  composition->BlitRect(window->mainSurface, 0, 0, 0, 0, composition->GetWidth(), composition->GetHeight(), 1,
                        layer->effect, layer->parameter, 0);
}

bool MakeCompositionSurface(DisplayWindow* window) {
  if (window->extraSurface) return true;
  const uint16_t mode = window->context->modeWord;
  const int driver = (mode & kModeDirect3D11) ? SURF_DRIVER_D3D11 : (mode & kModeDirect3D8) ? SURF_DRIVER_D3D8
                                                                                              : SURF_DRIVER_D3D9;
  cSurfaceHandle* prototype = nullptr;
  if (!GetSurfacePrototype(&prototype, window->mainSurface->GetDepth(), SURF_TYPE_MODULE4, driver) || !prototype)
    return false;
  cSurfaceHandle* handle = NewSurfaceHandle();
  if (!handle) return false;
  if (!handle->Create(window->mainSurface->GetWidth(), window->mainSurface->GetHeight(), prototype)) {
    DeleteSurfaceHandle(handle);
    return false;
  }
  window->extraSurface = handle;
  return true;
}

// How the module path treats a layer.
enum LayerDrawing { kLayerDirect, kLayerSkip, kLayerComposed };

LayerDrawing LayerDrawingOf(DisplayWindow* window, const LayerParams* layer) {
  if (!layer) return kLayerDirect;
  const uint32_t effect = static_cast<uint32_t>(layer->effect);
  const uintptr_t parameter = layer->parameter;
  if ((effect & kEffectCodeMask) == INK_BLEND && !(effect & kEffectAlphaCoefficient) && parameter == 128) return kLayerSkip;
  if ((effect & kEffectCodeMask) == INK_SHADER && parameter &&
      (static_cast<uint32_t>(reinterpret_cast<CEffectEx*>(parameter)->GetIndex()) >> 24) == 0)
    return kLayerSkip;
  if ((effect & kEffectAlphaCoefficient) && (parameter >> 24) == 0) return kLayerSkip;
  if (effect == 0 || (effect == kEffectAlphaCoefficient && parameter == 0xFFFFFFFFu)) return kLayerDirect;
  return MakeCompositionSurface(window) ? kLayerComposed : kLayerDirect;
}

void DrawThroughModule(DisplayWindow* window, cSurfaceImplementation* main) {
  const RECT clip = ClipOf(main);
  int currentLayer = -1;
  const LayerParams* composing = nullptr;
  LayerDrawing drawing = kLayerDirect;
  for (SpriteRec* s = FirstSprite(window); s; s = NextSpriteAhead(s)) {
    if ((s->flags & SPR_HIDDEN) || !RectsMeet(DrawnRect(s), clip)) continue;
    const int layerNumber = s->layerKey / 2;
    if (layerNumber != currentLayer) {
      currentLayer = layerNumber;
      const LayerParams* layer =
          window->layers && layerNumber < window->layerCount ? &window->layers[layerNumber] : nullptr;
      if (layer && (layer->flags & 1)) {
        drawing = kLayerDirect;
      } else {
        if (composing) FinishComposition(window, composing);
        composing = nullptr;
        drawing = LayerDrawingOf(window, layer);
        if (drawing == kLayerComposed) {
          window->extraSurface->Impl()->BeginRendering(1, 0);
          composing = layer;
        }
      }
    }
    if (drawing == kLayerSkip) continue;
    cSurfaceImplementation* target = drawing == kLayerComposed ? window->extraSurface->Impl() : main;
    if (s->flags & SPR_OWNER_DRAW) {
      if (SpriteRoutine routine = RoutineOf(s)) routine(s, kSpriteMessageDraw, 0);
    } else {
      const int mode = BlitModeOf(s->effect), code = static_cast<int>(s->effect & kSpriteEffectMask);
      cSurfaceImplementation* source = s->transformed;
      SpriteImage image;
      if (source) {
        source->Blit(target, s->drawn.left, s->drawn.top, 0, 0, source->GetWidth(), source->GetHeight(), mode, code,
                     s->effectParam, 0x10 | BlitFlagsOf(s->effect));
      } else if (FindSpriteImage(window->context, static_cast<uint32_t>(s->drawnImage), CacheFlagsOf(s->effect),
                                 &image)) {
        source = image.surface;
        if (s->drawn.angle == 0.0f && s->drawn.scaleX == 1.0f && s->drawn.scaleY == 1.0f) {
          source->Blit(target, s->drawn.left, s->drawn.top, 0, 0, source->GetWidth(), source->GetHeight(), mode, code,
                       s->effectParam, 0x10 | BlitFlagsOf(s->effect));
        } else {
          const POINT hot{s->drawn.hotX, s->drawn.hotY};
          const int smooth = (s->flags & SPR_RESAMPLE) ? 1 : (s->flags & SPR_ANTIALIAS) ? 1 : 0;
          source->BlitFloat(target, static_cast<float>(s->drawn.x), static_cast<float>(s->drawn.y), 0, 0,
                            source->GetWidth(), source->GetHeight(), &hot, s->drawn.scaleX, s->drawn.scaleY,
                            s->drawn.angle, mode, code, s->effectParam, smooth);
        }
      } else {
        continue;  // no image: the redraw bits stay
      }
      CountSpriteBlit();
    }
    s->flags &= ~(SPR_CHANGED | SPR_OVERLAP_REDRAW);
  }
  if (composing) FinishComposition(window, composing);
}

}  // namespace
}  // namespace velm

using namespace velm;

extern "C" void EraseSprites(DisplayWindow* window) {
  if (!window || !window->sprites) return;
  cSurfaceImplementation* main = MainImpl(window);
  if (IsModuleSurface(main)) {
    for (SpriteRec* s = FirstSprite(window), *next; s; s = next) {
      next = NextSprite(s);
      if (s->flags & SPR_HIDING) FinishHide(s);
      if (s->flags & SPR_DELETING) DestroySprite(window, s);
    }
    return;
  }
  MarkNeighboursOfRedrawn(window, main);
  BeginRestoredAreas(window, main);
  UpdateRun updates(window);
  // List order is safe: every background is saved after the whole erase
  // pass, so overlapping saved areas hold the same pixels and the order in
  // which they are put back leaves no old sprite pixels behind.
  for (SpriteRec* s = FirstSprite(window), *next; s; s = next) {
    next = NextSpriteAhead(s);
    if (main && !IsCleanSprite(s->flags) && !(s->flags & SPR_FROZEN) &&
        HasSavedRect(s))
      RestoreBackground(window, main, s, updates);
    if (s->flags & SPR_HIDING) FinishHide(s);
    if (s->flags & SPR_DELETING) {
      // An owner-drawn sprite's routine hears its end.
      updates.Flush();
      DestroySprite(window, s);
    }
  }
}

extern "C" void CommitSprites(DisplayWindow* window) {
  if (!window) return;
  SpritesMayTurnClean();
  SpriteIndex* index = WindowSpriteIndex(window);
  for (SpriteRec* s = FirstSprite(window); s; s = NextSpriteAhead(s)) {
    if (s->flags & SPR_CHANGED) {
      s->drawn = s->fresh;
      TrackSprite(index, s);
      if (!(s->flags & SPR_OWNER_DRAW)) s->drawnImage = s->newImage;
    }
    if (s->flags & SPR_REBUILD) {
      s->flags &= ~SPR_REBUILD;
      if (!(s->flags & (SPR_OWNER_DRAW | SPR_DIRECT))) RebuildSpriteImage(window, s);
    }
  }
}

extern "C" void DrawSprites(DisplayWindow* window) {
  if (!window || !window->sprites) return;
  SpritesMayTurnClean();
  SaveSpriteBackgrounds(window);
  if (!FirstSprite(window)) return;
  if (MediaContext* context = window->context) {
    ++context->drawnFrames;
    context->lastDrawTime = timeGetTime();
  }
  cSurfaceImplementation* main = MainImpl(window);
  if (!main) return;
  if (IsModuleSurface(main)) DrawThroughModule(window, main);
  else DrawOnSurface(window, main);
}

// ---- Saved areas and images drawn outside the list ----

extern "C" int SaveWindowArea(DisplayWindow* window, SavedArea* area, int left, int top, int right, int bottom) {
  if (!window || !area) return -1;
  cSurfaceImplementation* main = MainImpl(window);
  RECT r{left, top, right + 1, bottom + 1};
  const RECT clip = main ? ClipOf(main) : RECT{};
  if (!main || !IntersectRect(&r, &r, &clip)) {
    FreeSavedArea(area);
    return -1;
  }
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (area->surface &&
      (area->rect.right - area->rect.left < width || area->rect.bottom - area->rect.top < height))
    FreeSavedArea(area);
  if (!area->surface) {
    cSurfaceHandle* prototype = nullptr;
    if (!GetSurfacePrototype(&prototype, main->GetDepth(), SURF_TYPE_MEMORY, SURF_DRIVER_NONE) || !prototype ||
        !prototype->Impl() || !(area->surface = prototype->Impl()->CreateCompatible(width, height)))
      return -1;
    if (SharedPalette* palette = main->GetPalette()) area->surface->SetPalette(palette, 0);
  }
  main->Blit(area->surface, 0, 0, r.left, r.top, width, height, 0, 0, 0, 0);
  area->rect = r;
  return 0;
}

extern "C" void RestoreSavedArea(DisplayWindow* window, SavedArea* area) {
  if (!window || !area || !area->surface) return;
  cSurfaceImplementation* main = MainImpl(window);
  if (!main) return;
  UpdateWindowArea(window, &area->rect);
  area->surface->Blit(main, area->rect.left, area->rect.top, 0, 0, area->rect.right - area->rect.left,
                      area->rect.bottom - area->rect.top, 0, 0, 0, 0);
}

extern "C" void FreeSavedArea(SavedArea* area) {
  if (!area) return;
  if (area->surface) area->surface->Release();
  area->surface = nullptr;
}

extern "C" int DrawImageInWindow(DisplayWindow* window, uint32_t image, int x, int y, int options, uint32_t effect,
                                 uintptr_t parameter) {
  if (!window || !window->mainSurface) return 0;
  SpriteImage found;
  if (!FindSpriteImage(window->context, image, CacheFlagsOf(effect), &found)) return 0;
  if (options & 1) {
    x -= found.hotX;
    y -= found.hotY;
  }
  x -= window->mainSurface->originX;
  y -= window->mainSurface->originY;
  cSurfaceImplementation* main = MainImpl(window);
  const int code = static_cast<int>(effect & kSpriteEffectMask);
  if (IsModuleSurface(main))
    return found.surface->Blit(main, x, y, 0, 0, found.width, found.height, BlitModeOf(effect), code, parameter,
                               0x10 | BlitFlagsOf(effect));
  const int result = found.surface->Blit(main, x, y, 0, 0, found.width, found.height, BlitModeOf(effect), code,
                                         parameter, BlitFlagsOf(effect));
  RECT r{x, y, x + found.width, y + found.height};
  WidenForSmoothEdge(&r, effect);
  UpdateWindowArea(window, &r);
  return result;
}

extern "C" int DrawImageInWindowSimple(DisplayWindow* window, uint32_t image, int x, int y, int options) {
  return DrawImageInWindow(window, image, x, y, options, (options & 2) ? 0u : kSpriteTransparent, 0);
}
