/*
 * Redraws the layers' backdrops after a scroll or layer change and keeps the collision planes,
 * ladder zones and objects in step with them. UpdateLayerBackdrops drives the work: it handles
 * show and hide requests, has ScrollObjects move the objects on a full redraw, clears the
 * background and planes, then passes each due layer's placements to ProcessPlacement. Layer 0 is
 * painted straight into the window surface unless Direct3D is on; other layers use sprites. The
 * request and change flags in each layer record carry the pending work and are cleared as it is
 * done.
 */
#include "application/frames/layer_backdrops.h"

#include "application/frames/run_frame.h"
#include "application/reader/frame_reader.h"
#include "application/reader/object_def_data.h"
#include "application/records/current_app.h"
#include "application/records/player_memory.h"
#include "application/records/runtime_hooks.h"
#include "objects/records/object_sprites.h"
#include "velm/bank.h"
#include "velm/collision.h"
#include "velm/display_window.h"
#include "velm/sprite.h"
#include "velm/surface_handle.h"

namespace velm {

namespace {

// Sprite flags of backdrop sprites.
enum : uint32_t {
  kSprCollide = 0x1,
  kSprStatic = 0x8,
  kSprBoxCollision = 0x100,
  kSprNoSave = 0x200,
  kSprObstacle = 0x10000,
  kSprPlatform = 0x20000,
  kSprBack = 0x80000,
  kSprNoHotSpot = 0x400000,
};

bool IsDirect3D() { return Host.DisplayFlags & 0x10; }

void DeleteBackdropSprite(DisplayWindow* display, void*& sprite, uint32_t flags) {
  if (!sprite) return;
  DeleteSprite(display, static_cast<SpriteRec*>(sprite));
  if (flags & kUpdFreeSprites) FreeSprite(display, static_cast<SpriteRec*>(sprite));
  // The caller's slot is cleared through the reference, so ProcessPlacement creates a new sprite
  // when the backdrop comes back.
  sprite = nullptr;
}

// Room grows by 16 zones at a time; when memory runs out the zone is dropped and the list stays as
// it was. Corners are stored in order, so (50, 10, 20, 40) becomes (20, 10, 50, 40).
void AddLadderZone(FrameLayer* layer, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (layer->ZoneCount >= layer->ZoneCapacity) {
    void* block = layer->Zones;
    if (!TryRealloc(static_cast<size_t>(layer->ZoneCapacity + 16) * 4 * sizeof(int32_t), &block)) return;
    layer->Zones = block;
    layer->ZoneCapacity += 16;
  }
  int32_t* zone = static_cast<int32_t*>(layer->Zones) + 4 * layer->ZoneCount++;
  zone[0] = left < right ? left : right;
  zone[1] = top < bottom ? top : bottom;
  zone[2] = left < right ? right : left;
  zone[3] = top < bottom ? bottom : top;
}

struct LayerPass {
  RunFrame* run;
  FrameData* frame;
  PlayerApp* app;
  DisplayWindow* display;
  uint32_t flags;
  int32_t width, height;
  bool direct3D;
  // Set once the planes were cleared in this update; only then does layer 0 write its obstacles
  // into them.
  bool rebuildPlanes;
  // True while the planes hold nothing but the cleared value, so that writing zeros can be
  // skipped.
  bool planesClean;
};

// One backdrop placement of a layer (its own copy; the wrap copies belong to
// the layers' scrolling).
void ProcessPlacement(LayerPass& pass, int32_t index, FramePlacement& p, FrameLayer& layer, int32_t lx, int32_t ly,
                      bool collisionsOnly) {
  void*& sprite = p.BackdropSprites[0];
  // A painted layer 0 has no sprites of its own, so the removal below does nothing for it.
  const bool spriteLayer = index > 0 || pass.direct3D;
  auto remove = [&] {
    if (spriteLayer) DeleteBackdropSprite(pass.display, sprite, pass.flags);
  };
  if (p.ObjectType > kTypeImageBackdrop) return;  // objects drawn with the backdrops: the layers' area
  const ObjectDef* def = PlacementDef(pass.app, p);
  if (!def || !def->Data) {
    remove();
    return;
  }
  const int32_t x = p.X - lx, y = p.Y - ly;
  const bool wraps = layer.Flags & (kLayerWrapX | kLayerWrapY);
  // The margin of 96 columns and 16 rows keeps obstacles just outside the window in the planes:
  // with a width of 640, a placement is dropped from x = 735 on. Wrapped layers and planes in
  // frame coordinates need the far placements too and skip this test.
  if (!(pass.frame->Header.Flags & kFramePlaneCoordinates) && !wraps &&
      (x >= pass.width - 1 + 96 || y >= pass.height - 1 + 16)) {
    remove();
    return;
  }
  const int32_t w = static_cast<int32_t>(DefU32(def, kBackdropWidth)), h = static_cast<int32_t>(DefU32(def, kBackdropHeight));
  const uint16_t obstacle = DefU16(def, kBackdropObstacle);
  // A box obstacle fills its whole rectangle in the planes; otherwise the image's mask gives the
  // shape. Ladders and shape backdrops are boxes whatever their collision mode says.
  const bool box = DefU16(def, kBackdropCollisionMode) != 0 || obstacle == kObstLadder || def->Type == kTypeShapeBackdrop;
  const uint32_t image = def->Type == kTypeImageBackdrop ? DefU16(def, kBackdropImage) : 0;
  const int32_t right = x + w, bottom = y + h;
  // Recorded before the window test below, so a ladder just outside the window still has its zone.
  if (obstacle == kObstLadder) AddLadderZone(&layer, x, y, right, bottom);
  if (index == 0 && pass.rebuildPlanes && obstacle != kObstTransparent &&
      ((pass.frame->Header.Flags & kFramePlaneCoordinates) || (right >= -96 && bottom >= -16))) {
    // Adding the layer origin back undoes the subtraction above, so x + dx is p.X again and the
    // planes hold frame positions.
    const int32_t dx = (pass.frame->Header.Flags & kFramePlaneCoordinates) ? lx : 0;
    const int32_t dy = (pass.frame->Header.Flags & kFramePlaneCoordinates) ? ly : 0;
    const CollisionMask* mask =
        box || !image ? nullptr : static_cast<const CollisionMask*>(GetImageMask(pass.app->Media, image, 0));
    const int value = obstacle == kObstSolid ? 3 : 0;
    // Placements are written in order, so a later one that is not solid erases with 0 what lies
    // beneath it. While the planes are clean there is nothing to erase and the write is saved.
    if (obstacle == kObstSolid || !pass.planesClean) {
      pass.planesClean = false;
      if (mask)
        PutMaskInCollisionPlanes(pass.display, mask, x + dx, y + dy, 3, value);
      else
        FillCollisionPlanesRect(pass.display, x + dx, y + dy, right + dx - 1, bottom + dy - 1, value);
    }
    // Only the top edge of a platform counts, at most six rows: at y = 100 a box 32 high fills
    // rows 100 to 105, one 4 high rows 100 to 103.
    if (obstacle == kObstPlatform) {
      pass.planesClean = false;
      if (mask)
        PutPlatformInPlane(pass.display, mask, x + dx, y + dy);
      else
        FillCollisionPlanesRect(pass.display, x + dx, y + dy, right + dx - 1, (bottom < y + 6 ? bottom : y + 6) + dy - 1, 2);
    }
  }
  // This test must follow the plane writes, because a backdrop that cannot be seen may still be an
  // obstacle in the margin.
  if (x > pass.width - 1 || y > pass.height - 1 || right < 0 || bottom < 0) {
    remove();
    return;
  }
  if (!spriteLayer) {
    // Painted into the window surface; shape backdrops are drawn by the shape
    // area.
    if (!collisionsOnly && image) DrawImageInWindow(pass.display, image, x, y, 0, def->InkEffect, def->InkEffectParam);
    return;
  }
  if (!image) return;
  uint32_t flags = kSprStatic | kSprBack | kSprNoHotSpot;
  if (layer.Flags & kLayerNoSave) flags |= kSprNoSave;
  if (obstacle == kObstSolid) flags |= kSprCollide | kSprObstacle;
  if (obstacle == kObstPlatform) flags |= kSprCollide | kSprPlatform;
  if (DefU16(def, kBackdropCollisionMode)) flags |= kSprBoxCollision;
  if (!sprite) {
    const int32_t placementIndex = static_cast<int32_t>(&p - pass.frame->Placements);
    // The order follows the placement's position within its layer in steps of 4, so the third
    // placement gets 8.
    const int32_t order = 4 * (placementIndex - layer.FirstPlacement);
    sprite = CreateSprite(pass.display, x, y, image, p.Layer, order, 0, flags, reinterpret_cast<uintptr_t>(&p));
    if (sprite) SetSpriteEffect(pass.display, static_cast<SpriteRec*>(sprite), def->InkEffect, def->InkEffectParam);
  } else {
    // A kept sprite receives only its position and image; the flags, order and ink effect set at
    // its creation are not renewed here.
    ModifySprite(pass.display, static_cast<SpriteRec*>(sprite), x, y, image);
  }
}

}  // namespace

void LayerOrigin(const FrameData* frame, const FrameLayer* layer, int32_t* x, int32_t* y) {
  // Scroll 300 with a coefficient of 0.5 and an offset of 20 gives 170, and a wrap over a width of
  // 100 leaves 70. The remainder keeps its sign, so -30 stays -30 and the origin can be negative.
  int64_t ox = frame->FrameScroll[0], oy = frame->FrameScroll[1];
  if (layer->Flags & kLayerXCoef) ox = static_cast<int64_t>(static_cast<double>(ox) * layer->CoefX);
  if (layer->Flags & kLayerYCoef) oy = static_cast<int64_t>(static_cast<double>(oy) * layer->CoefY);
  ox += layer->OffsetX;
  oy += layer->OffsetY;
  // An empty period has no wrap.
  if ((layer->Flags & kLayerWrapX) && frame->Header.Width > 0) ox %= frame->Header.Width;
  if ((layer->Flags & kLayerWrapY) && frame->Header.Height > 0) oy %= frame->Header.Height;
  *x = static_cast<int32_t>(ox);
  *y = static_cast<int32_t>(oy);
}

void UpdateLayerBackdrops(uint32_t flags) {
  RunFrame* run = CurrentRunFrame();
  FrameData* frame = CurrentFrame();
  PlayerApp* app = CurrentApp();
  if (!run || !frame || !app) return;
  cSurfaceHandle* surface = GetWindowSurface(run->Display, 0);
  if (!surface) return;
  LayerPass pass = {run, frame, app, run->Display, flags, surface->GetWidth(), surface->GetHeight(), IsDirect3D(),
                    false, false};
  if ((flags & (kUpdCaptureBackground | kUpdRenderPass)) && Hooks.BeginFrameRendering) Hooks.BeginFrameRendering(1);
  // Objects follow the requests first, since the layer loop further down clears the request flags.
  if (flags & (kUpdFullRedraw | kUpdCaptureBackground | kUpdRenderPass)) {
    for (int32_t i = 0; i < frame->LayerCount; ++i) {
      if (frame->Layers[i].Flags & kLayerShowRequest) ShowLayerObjects(i, 1);
      if (frame->Layers[i].Flags & kLayerHideRequest) ShowLayerObjects(i, 0);
    }
  }
  int32_t first = 0;
  // Starting at 1 leaves layer 0 out entirely: its background is not filled, the planes keep their
  // content and its pending offset waits.
  if ((flags & kUpdSkipFirstLayer) ||
      ((flags & kUpdChangedOnly) && frame->LayerCount > 0 && !(frame->Layers[0].Flags & kLayerChanged)))
    first = 1;
  // Layers about to be hidden lose the sprites in all slots of their placements, the wrap copies
  // included. Layer 0 has such sprites only under Direct3D.
  for (int32_t i = pass.direct3D ? 0 : 1; i < frame->LayerCount; ++i) {
    FrameLayer& layer = frame->Layers[i];
    if (!(layer.Flags & kLayerHideRequest)) continue;
    for (int32_t p = layer.FirstPlacement; p < layer.FirstPlacement + layer.PlacementCount; ++p)
      for (void*& sprite : frame->Placements[p].BackdropSprites) DeleteBackdropSprite(run->Display, sprite, flags);
  }
  if (flags & kUpdFullRedraw) {
    if (flags & kUpdChangedOnly) ChangeSpriteState(run->Display, nullptr, 1);
    // Objects move before the layers are drawn, as this call also erases the sprites and restores
    // the backgrounds under the chain objects.
    ScrollObjects(frame->FrameScroll[0], frame->FrameScroll[1]);
    flags |= kUpdFreeSprites;
    // ProcessPlacement reads the flags from the pass, so its copy must follow the change.
    pass.flags = flags;
    ChangeSpriteState(run->Display, nullptr, 1);
  }
  if (first == 0) {
    if (frame->Header.Flags & kFrameScreenBackground) {
      // The screen behind the window is captured by the shell at frame start.
    } else if (!pass.direct3D && !(frame->Header.Flags & kFrameNoBackgroundFill)) {
      const FrameLayer* layer0 = frame->LayerCount ? &frame->Layers[0] : nullptr;
      const int32_t sx = frame->FrameScroll[0], sy = frame->FrameScroll[1];
      const bool wrapX = layer0 && (layer0->Flags & kLayerWrapX), wrapY = layer0 && (layer0->Flags & kLayerWrapY);
      // No fill when the window lies wholly outside the virtual rectangle: width 640 with scroll
      // -700 gives -60. An axis that wraps always passes.
      if ((wrapX || (pass.width + sx >= 0 && sx < frame->VirtualRect[2])) &&
          (wrapY || (pass.height + sy >= 0 && sy < frame->VirtualRect[3])))
        FillWindowRect(run->Display, 0, 0, pass.width - 1, pass.height - 1,
                       frame->Header.BackgroundColour | 0x02000000);
    }
  }
  if (!(flags & kUpdKeepPlanes) && first == 0) {
    // ProcessPlacement writes frame positions in this mode, so the origin is zero while it works;
    // the scrolled origin is set after the layer loop.
    if (frame->Header.Flags & kFramePlaneCoordinates) SetCollisionPlanesOrigin(run->Display, 0, 0);
    if (flags & kUpdClearPlanesRect)
      FillCollisionPlanesRect(run->Display, -32767, -32767, 32767, 32767, 0);
    else
      FillCollisionPlanes(run->Display, 0);
    // Both marks are set only here, so obstacles are never added to planes that were not cleared
    // first.
    pass.planesClean = true;
    pass.rebuildPlanes = true;
  }
  for (int32_t i = first; i < frame->LayerCount; ++i) {
    FrameLayer& layer = frame->Layers[i];
    // Pending moves are taken over before the tests below, so an invisible layer also gets its new
    // offset.
    layer.OffsetX += layer.PendingOffsetX;
    layer.OffsetY += layer.PendingOffsetY;
    layer.PendingOffsetX = layer.PendingOffsetY = 0;
    if (layer.Flags & kLayerShowRequest) layer.Flags |= kLayerVisible;
    bool collisionsOnly = false;
    if (!(layer.Flags & kLayerVisible)) {
      // An invisible layer 0 still supplies the obstacles when the planes are rebuilt; other
      // invisible layers have nothing to do.
      if (i != 0 || !pass.rebuildPlanes) continue;
      collisionsOnly = true;
    }
    if ((flags & kUpdChangedOnly) && !(layer.Flags & kLayerChanged)) continue;
    layer.Flags &= ~kLayerChanged;
    int32_t lx = 0, ly = 0;
    LayerOrigin(frame, &layer, &lx, &ly);
    // The pass collects the ladders afresh; without the reset they would pile up with each update.
    layer.ZoneCount = 0;
    const bool hide = layer.Flags & kLayerHideRequest;
    if (hide) collisionsOnly = true;
    layer.Flags &= ~kLayerShowRequest;
    // A layer being hidden needs no placements drawn, but layer 0 goes through them for its
    // collisions.
    if (!hide || i == 0) {
      for (int32_t p = layer.FirstPlacement; p < layer.FirstPlacement + layer.PlacementCount; ++p)
        ProcessPlacement(pass, i, frame->Placements[p], layer, lx, ly, collisionsOnly);
    }
    if (hide) layer.Flags &= ~(kLayerHideRequest | kLayerVisible);
  }
  if ((frame->Header.Flags & kFramePlaneCoordinates) && frame->LayerCount) {
    const FrameLayer& layer0 = frame->Layers[0];
    int32_t x = frame->FrameScroll[0], y = frame->FrameScroll[1];
    if (layer0.Flags & kLayerXCoef) x = static_cast<int32_t>(x * layer0.CoefX);
    if (layer0.Flags & kLayerYCoef) y = static_cast<int32_t>(y * layer0.CoefY);
    SetCollisionPlanesOrigin(run->Display, x + layer0.OffsetX, y + layer0.OffsetY);
  }
  if ((flags & (kUpdCaptureBackground | kUpdRenderPass)) && Hooks.EndFrameRendering) Hooks.EndFrameRendering();
  if (!(flags & kUpdNoPresent)) PresentWindow(run->Display);
  if (flags & kUpdFullRedraw) {
    // The backgrounds under the chain objects are saved before sprites and objects are drawn over
    // them, so the next ScrollObjects can restore them.
    RunDrawTasks();
    CommitSprites(run->Display);
    SaveChainBackgrounds(run);
    DrawSprites(run->Display);
    DrawChainObjects(run);
    // Closes the rendering that ScrollObjects began and left open.
    if (Hooks.EndFrameRendering) Hooks.EndFrameRendering();
    PresentWindow(run->Display);
    DiscardDrawTasks();
  }
}

void ScrollObjects(int32_t x, int32_t y) {
  RunFrame* run = CurrentRunFrame();
  FrameData* frame = CurrentFrame();
  if (!run || !frame) return;
  if (Hooks.BeginFrameRendering) Hooks.BeginFrameRendering(1);
  run->ScrollDeltaX = x - run->ScrollX;
  run->ScrollDeltaY = y - run->ScrollY;
  // The state is 2 for a move on both axes, 1 for one axis and 0 for none. A layer offset raises 0
  // to 1, because objects of that layer may have to move without any scroll.
  if (run->ScrollDeltaX && run->ScrollDeltaY) {
    run->ScrollState = 2;
  } else if (run->ScrollDeltaX || run->ScrollDeltaY) {
    run->ScrollState = 1;
  } else {
    run->ScrollState = 0;
    for (int32_t i = 0; i < frame->LayerCount; ++i)
      if (frame->Layers[i].OffsetX || frame->Layers[i].OffsetY) run->ScrollState = 1;
  }
  const int32_t oldX = run->ScrollX, oldY = run->ScrollY;
  run->ScrollX = x;
  run->ScrollY = y;
  int32_t* r = run->HandleRect;
  const int32_t* a = run->ActivityRect;
  // The window plus a margin of 64 columns and 16 rows, cut to ActivityRect: scroll x 100 and
  // window width 640 give 36 to 804 before the cut.
  r[0] = x - 64 < a[0] ? a[0] : x - 64;
  r[1] = y - 16 < a[1] ? a[1] : y - 16;
  r[2] = x + 64 + run->WindowWidth > a[2] ? a[2] : x + 64 + run->WindowWidth;
  r[3] = y + 16 + run->WindowHeight > a[3] ? a[3] : y + 16 + run->WindowHeight;
  // The chain is emptied before the display routines run. Objects marked hidden keep their mark,
  // the others count as not in the chain.
  run->BackgroundChainHead = run->BackgroundChainTail = 0x8000;
  for (uint32_t i = 0; i < run->MaxObjects; ++i) {
    ObjectRecord* object = run->ObjectTable[i].object;
    if (!object) continue;
    if (object->ChainLink != kChainHidden) object->ChainLink = kChainNotIn;
    if (run->ScrollState == 0) {
      if (!(object->ObjectFlags & kObjBackground) && object->DisplayRoutine) object->DisplayRoutine(object);
      continue;
    }
    int32_t nx = object->X, ny = object->Y;
    // These objects take the full scroll delta, so they keep their place in the window.
    if (object->ObjectFlags & 0x0800) {
      nx += run->ScrollDeltaX;
      ny += run->ScrollDeltaY;
    } else if (object->Layer >= 0 && object->Layer < frame->LayerCount) {
      const FrameLayer& layer = frame->Layers[object->Layer];
      const double cx = (layer.Flags & kLayerXCoef) ? layer.CoefX : 1.0;
      const double cy = (layer.Flags & kLayerYCoef) ? layer.CoefY : 1.0;
      // With a coefficient of 1 the scroll terms cancel; with 0.5 and a scroll from 0 to 100 the
      // object moves 100 - 50 = 50. Each product is cut to an integer by itself, so rounding does
      // not add up over many small scrolls.
      nx = static_cast<int32_t>(nx + run->ScrollDeltaX + static_cast<int64_t>(oldX * cx) - static_cast<int64_t>(x * cx) -
                                layer.OffsetX);
      ny = static_cast<int32_t>(ny + run->ScrollDeltaY + static_cast<int64_t>(oldY * cy) - static_cast<int64_t>(y * cy) -
                                layer.OffsetY);
    }
    object->X = nx;
    object->Y = ny;
    if (!(object->ObjectFlags & kObjBackground) && object->MoveDisplayRoutine) object->MoveDisplayRoutine(object);
  }
  // The state is meant for the display routines called above and is reset once they have run.
  run->ScrollState = 0;
  EraseSprites(run->Display);
  RestoreChainBackgrounds(run);
}

// A layer of -1 takes the sprite objects of all layers. Showing affects only those whose own state
// asks to be shown, so an object hidden for itself stays hidden.
void ShowLayerObjects(int32_t layer, int show) {
  RunFrame* run = CurrentRunFrame();
  FrameData* frame = CurrentFrame();
  if (!run || !frame) return;
  for (uint32_t i = 0; i < run->MaxObjects; ++i) {
    ObjectRecord* object = run->ObjectTable[i].object;
    if (!object || !(object->ObjectFlags & kObjSprite) || (layer != -1 && object->Layer != layer)) continue;
    SpritePart* part = object->Sprite();
    if (object->Motion()->Sprite) ChangeSpriteState(run->Display, object->Motion()->Sprite, 1);
    if (!show) {
      HideObject(object);
    } else if (part->State & kSpriteMeantShown) {
      FrameLayer* objectLayer =
          object->Layer >= 0 && object->Layer < frame->LayerCount ? &frame->Layers[object->Layer] : nullptr;
      const uint32_t kept = objectLayer ? objectLayer->Flags : 0;
      // ShowObject runs with the layer marked visible for the moment. The old flags are put back
      // afterwards, so a show request still reaches the layer loop of UpdateLayerBackdrops.
      if (objectLayer) objectLayer->Flags = (kept & ~0x60000u) | kLayerVisible;
      ShowObject(object);
      if (objectLayer) objectLayer->Flags = kept;
    }
    part->FlashInterval = 0;
  }
}

}  // namespace velm
