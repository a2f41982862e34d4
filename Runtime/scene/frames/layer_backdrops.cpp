#include "scene/frames/layer_backdrops.h"

#include <algorithm>

#include "data/effects/ink_effects.h"
#include "data/reader/frame_reader.h"
#include "data/reader/object_def_data.h"
#include "display/rendering/frame_rendering.h"
#include "display/windows/frame_placement.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "ground/records/resting_objects.h"
#include "objects/movements/movement_engine.h"
#include "objects/records/object_hooks.h"
#include "objects/records/object_kinds.h"
#include "objects/records/object_sprites.h"
#include "scene/frames/ladder_zones.h"
#include "scene/frames/object_defs.h"
#include "scene/frames/run_frame.h"
#include "scene/frames/shape_backdrops.h"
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

// A pass of the player's own that writes layer 0's obstacles into the planes
// and draws nothing (the planes rebuilt after a scroll that could not move
// them).
constexpr uint32_t kUpdPlanesOnly = 0x80000000u;

// Order values of run-time backdrops: in front of the frame's own.
constexpr int32_t kRuntimeOrderBase = 0x10000000;

bool IsDirect3D() { return Host.DisplayFlags & 0x10; }

void DeleteBackdropSprite(DisplayWindow* display, void*& sprite, uint32_t flags) {
  if (!sprite) return;
  DeleteSprite(display, static_cast<SpriteRec*>(sprite));
  if (flags & kUpdFreeSprites) FreeSprite(display, static_cast<SpriteRec*>(sprite));
  sprite = nullptr;
}

struct LayerPass {
  RunFrame* run;
  FrameData* frame;
  PlayerApp* app;
  DisplayWindow* display;
  cSurfaceHandle* surface;
  uint32_t flags;
  int32_t width, height;
  bool direct3D;
  bool rebuildPlanes;
  bool planesClean;
  bool planesOnly;
  RECT clip;  // the window surface's clip rectangle (right and bottom exclusive)
  // With a strip of the planes to redraw: the rectangle (inclusive) out of
  // which no backdrop's writes reach the strip.
  bool planeStrip;
  RECT planeReach;
  // A platform's top band was written from a mask (velmkit writes such a
  // band up to 16 pixels past a narrow clip at the planes' left edge).
  bool platformMasks;
};

// How far a backdrop's plane writes can land from its rectangle: the planes'
// origin keeps up to 7 pixels of a horizontal scroll, and a platform's writes
// near the planes' left edge reach 16 pixels past the clip's right.
constexpr LONG kPlaneReachLeft = 8, kPlaneReachRight = 16, kPlaneReachRows = 8;
// A planes' clip whose right lies at most this far from the planes' left edge
// lets a platform's band from a mask reach 16 pixels past it.
constexpr LONG kNarrowPlaneClip = 120;

bool ReachesPlaneStrip(const LayerPass& pass, const BackdropRect& r) {
  const RECT& a = pass.planeReach;
  return !pass.planeStrip || (r.right > a.left && r.left <= a.right && r.bottom > a.top && r.top <= a.bottom);
}

RECT SurfaceClip(cSurfaceHandle* surface) {
  int x = 0, y = 0, w = 0, h = 0;
  surface->GetClipRect(&x, &y, &w, &h);
  return RECT{x, y, static_cast<LONG>(static_cast<int64_t>(x) + w), static_cast<LONG>(static_cast<int64_t>(y) + h)};
}

// One backdrop as the update sees it: a placement (with its definition or
// its running object) or a run-time backdrop.
struct Backdrop {
  int type;                   // ObjectType; run-time backdrops are images
  ObjectDef* def;             // placements of types 0 and 1, and objects
  ObjectRecord* object;       // objects drawn with the backdrops
  uint16_t obstacle;
  bool box;                   // box collision in the planes
  bool boxSprite;             // SPR_BOX_COLLISION on its sprites
  bool runtime;               // a run-time backdrop: planes through its image
  uint32_t image;
  uint32_t ink;
  uintptr_t param;
  void** sprites;
  int layerNumber;            // the sprite layer
  int32_t order;              // order value of copy 0
  uintptr_t user;             // the sprites' user value
  const CollisionMask* mask;  // fetched on first need
  bool maskFetched;
};

const CollisionMask* BackdropMask(LayerPass& pass, Backdrop& b) {
  if (!b.maskFetched) {
    b.maskFetched = true;
    if (b.box || b.runtime) {
    } else if (b.object) {
      // A plug-in object gives its own mask.
      intptr_t mask = 0;
      if (ObjectCalls.CallExtension &&
          ObjectCalls.CallExtension(b.object, ExtensionRole::GetCollisionMask, 0, &mask))
        b.mask = reinterpret_cast<const CollisionMask*>(mask);
    } else if (b.image) {
      b.mask = static_cast<const CollisionMask*>(GetImageMask(pass.app->Media, b.image, 0));
    }
  }
  return b.mask;
}

// Layer 0's obstacles in the collision planes.
void WritePlanes(LayerPass& pass, Backdrop& b, BackdropRect r, int32_t lx, int32_t ly, bool& planesClean) {
  if (pass.frame->Header.Flags & kFramePlaneCoordinates) {
    r.left += lx;
    r.right += lx;
    r.top += ly;
    r.bottom += ly;
  }
  DisplayWindow* display = pass.display;
  const bool fine = !b.box && (b.runtime ? b.image != 0 : BackdropMask(pass, b) != nullptr);
  const int value = b.obstacle == kObstSolid ? 3 : 0;
  if (b.obstacle == kObstSolid || !planesClean) {
    planesClean = false;
    if (fine && b.runtime)
      PutImageInCollisionPlanes(display, b.image, r.left, r.top, value);
    else if (fine)
      PutMaskInCollisionPlanes(display, b.mask, r.left, r.top, 3, value);
    else
      FillCollisionPlanesRect(display, r.left, r.top, r.right - 1, r.bottom - 1, value);
  }
  if (b.obstacle == kObstPlatform) {
    planesClean = false;
    pass.platformMasks |= fine;
    if (fine && b.runtime)
      PutImagePlatformInPlane(display, b.image, r.left, r.top);
    else if (fine)
      PutPlatformInPlane(display, b.mask, r.left, r.top);
    else
      FillCollisionPlanesRect(display, r.left, r.top, r.right - 1, (r.bottom < r.top + 6 ? r.bottom : r.top + 6) - 1,
                              2);
  }
}

// Every sprite and object drawn again, after the background, and presented;
// the draw tasks queued meanwhile are dropped.
void ClosingRedraw(RunFrame* run) {
  RunDrawTasks();
  CommitSprites(run->Display);
  SaveChainBackgrounds(run);
  DrawSprites(run->Display);
  DrawChainObjects(run);
  EndFrameRendering();
  PresentWindow(run->Display);
  DiscardDrawTasks();
}

void RemoveCopy(LayerPass& pass, Backdrop& b, int copy) {
  if (b.layerNumber > 0 || pass.direct3D) DeleteBackdropSprite(pass.display, b.sprites[copy], pass.flags);
}

void DrawInWindow(LayerPass& pass, Backdrop& b, const BackdropRect& r) {
  if (b.type == kTypeShapeBackdrop) {
    ShapeRecord shape;
    if (!ReadShapeRecord(b.def, kBackdropImage, &shape)) return;
    DrawShapeBackdrop(pass.app->Media, pass.surface, shape, r.left, r.top, r.right - r.left, r.bottom - r.top,
                      InkTransparent(b.ink), b.ink & 0xFFFF, b.param, InkBlitFlag(b.ink));
    RECT area = {r.left, r.top, r.right, r.bottom};
    UpdateWindowArea(pass.display, &area);
  } else if (b.type == kTypeImageBackdrop) {
    DrawImageInWindow(pass.display, b.image, r.left, r.top, 0, b.ink, b.param);
  } else if (b.object) {
    DrawObject(b.object);
  }
}

void UpdateSprite(LayerPass& pass, FrameLayer& layer, Backdrop& b, int copy, const BackdropRect& r) {
  void*& sprite = b.sprites[copy];
  DisplayWindow* display = pass.display;
  if (!sprite) {
    uint32_t flags = kSprStatic | kSprBack | kSprNoHotSpot;
    if (layer.Flags & kLayerNoSave) flags |= kSprNoSave;
    if (b.obstacle == kObstSolid) flags |= kSprCollide | kSprObstacle;
    if (b.obstacle == kObstPlatform) flags |= kSprCollide | kSprPlatform;
    if (b.boxSprite) flags |= kSprBoxCollision;
    const int32_t order = b.order + copy;
    if (b.type == kTypeImageBackdrop) {
      sprite = CreateSprite(display, r.left, r.top, b.image, b.layerNumber, order, 0, flags, b.user);
      if (sprite) SetSpriteEffect(display, static_cast<SpriteRec*>(sprite), b.ink, b.param);
    } else {
      sprite = CreateOwnerDrawSprite(display, r.left, r.top, r.right, r.bottom, b.layerNumber, order, 0,
                                     flags | kSprBoxCollision, b.user,
                                     b.type == kTypeShapeBackdrop ? DrawShapeBackdropSprite : DrawObjectBackdropSprite);
    }
    return;
  }
  SpriteRec* s = static_cast<SpriteRec*>(sprite);
  if (b.type == kTypeImageBackdrop) {
    ModifySprite(display, s, r.left, r.top, b.image);
  } else if (b.type == kTypeShapeBackdrop) {
    RECT now = {};
    GetSpriteRect(display, s, &now);
    if (now.left != r.left || now.top != r.top || now.right != r.right || now.bottom != r.bottom)
      SetOwnerDrawSpriteRect(display, s, r.left, r.top, r.right, r.bottom);
  } else {
    SetOwnerDrawSpriteRect(display, s, r.left, r.top, r.right, r.bottom);
  }
}

// Layer 0's obstacles of a copy in the planes: written when the planes are
// rebuilt and the copy can reach what is rebuilt of them.
void PlanesOfCopy(LayerPass& pass, int32_t index, Backdrop& b, const BackdropRect& r, int32_t lx, int32_t ly,
                  bool& planesClean) {
  if (index != 0 || !pass.rebuildPlanes || b.obstacle == kObstTransparent ||
      !((pass.frame->Header.Flags & kFramePlaneCoordinates) || (r.right >= -96 && r.bottom >= -16)))
    return;
  if (ReachesPlaneStrip(pass, r))
    WritePlanes(pass, b, r, lx, ly, planesClean);
  else if (b.obstacle == kObstSolid || b.obstacle == kObstPlatform)
    planesClean = false;  // as its writes, all clipped away, would leave it
}

// True when layer 0's copy, drawn into the window, meets the window surface's
// clip (the strips of a scroll step).
bool PaintsInClip(const LayerPass& pass, const BackdropRect& r, bool collisionsOnly) {
  const RECT& clip = pass.clip;
  return !collisionsOnly && r.left <= pass.width - 1 && r.top <= pass.height - 1 && r.right >= 0 && r.bottom >= 0 &&
         r.right > clip.left && r.left < clip.right && r.bottom > clip.top && r.top < clip.bottom;
}

// One copy of a backdrop at its window rectangle.
void ProcessCopy(LayerPass& pass, FrameLayer& layer, int32_t index, Backdrop& b, int copy, const BackdropRect& r,
                 int32_t lx, int32_t ly, bool collisionsOnly, bool& planesClean) {
  if (!pass.planesOnly && b.obstacle == kObstLadder) AddZoneToLayer(&layer, r.left, r.top, r.right, r.bottom);
  PlanesOfCopy(pass, index, b, r, lx, ly, planesClean);
  if (pass.planesOnly) return;
  if (r.left > pass.width - 1 || r.top > pass.height - 1 || r.right < 0 || r.bottom < 0) {
    RemoveCopy(pass, b, copy);
    return;
  }
  if (index == 0 && !pass.direct3D) {
    if (PaintsInClip(pass, r, collisionsOnly)) DrawInWindow(pass, b, r);
    return;
  }
  if (collisionsOnly) return;
  UpdateSprite(pass, layer, b, copy, r);
}

// A backdrop's copies: copy 0 decides which wrap copies it needs, the others
// lose their sprites, then each copy starts again from the own rectangle.
void ProcessCopies(LayerPass& pass, FrameLayer& layer, int32_t index, Backdrop& b, const BackdropRect& own,
                   int32_t lx, int32_t ly, bool collisionsOnly, bool& planesClean) {
  const WrapCopies copies = PlanWrapCopies(pass.frame, layer.Flags, own);
  if (!pass.planesOnly) {
    for (int c = 1; c < 4; ++c) {
      bool pending = false;
      for (int i = 0; i < copies.count; ++i) pending |= copies.order[i] == c;
      if (!pending) RemoveCopy(pass, b, c);
    }
  }
  for (int i = 0; i < copies.count; ++i) {
    BackdropRect r = own;
    ShiftWrapCopy(pass.frame, layer.Flags, copies.order[i], &r);
    ProcessCopy(pass, layer, index, b, copies.order[i], r, lx, ly, collisionsOnly, planesClean);
  }
}

int32_t SaturatedEdge(int32_t start, int32_t size) {
  const int64_t edge = static_cast<int64_t>(start) + size;
  return edge > INT32_MAX ? INT32_MAX : edge < INT32_MIN ? INT32_MIN : static_cast<int32_t>(edge);
}

void RemovePlacement(LayerPass& pass, Backdrop& b) {
  if (pass.planesOnly) return;
  for (int c = 0; c < 4; ++c) RemoveCopy(pass, b, c);
}

void ProcessPlacement(LayerPass& pass, int32_t index, FramePlacement& p, FrameLayer& layer, int32_t lx, int32_t ly,
                      bool collisionsOnly) {
  Backdrop b = {};
  b.sprites = p.BackdropSprites;
  b.layerNumber = p.Layer;
  b.order = 4 * (static_cast<int32_t>(&p - pass.frame->Placements) - layer.FirstPlacement);
  b.user = reinterpret_cast<uintptr_t>(&p);
  b.type = p.ObjectType;
  b.def = PlacementDef(pass.app, p);
  if (!b.def || !b.def->Data) return RemovePlacement(pass, b);
  // The image handles in the data are the library's once its items are loaded.
  if (!(b.def->State & kDefBankItemsLoaded)) LoadObjectDefBankItemsOnCreate(b.def);
  BackdropRect r;
  const bool wraps = layer.Flags & (kLayerWrapX | kLayerWrapY);
  if (b.type <= kTypeImageBackdrop) {
    r.left = p.X - lx;
    r.top = p.Y - ly;
  } else {
    if (!(DefObjectFlags(b.def) & 0x2)) return RemovePlacement(pass, b);
    b.object = PlacementObject(pass.run, p);
    if (!b.object) return RemovePlacement(pass, b);
    r.left = b.object->X - b.object->HotX - pass.frame->FrameScroll[0];
    r.top = b.object->Y - b.object->HotY - pass.frame->FrameScroll[1];
  }
  // Far away: beyond the planes' margins (their last row is height + 15, where
  // a backdrop that begins there still writes).
  if (!(pass.frame->Header.Flags & kFramePlaneCoordinates) && !wraps &&
      (r.left >= pass.width - 1 + 96 || r.top > pass.height - 1 + 16))
    return RemovePlacement(pass, b);
  int32_t width, height;
  if (b.type <= kTypeImageBackdrop) {
    width = static_cast<int32_t>(DefU32(b.def, kBackdropWidth));
    height = static_cast<int32_t>(DefU32(b.def, kBackdropHeight));
    b.obstacle = DefU16(b.def, kBackdropObstacle);
    const bool boxMode = DefU16(b.def, kBackdropCollisionMode) != 0;
    // A shape has no image to take a mask from: its box serves.
    b.box = boxMode || b.type == kTypeShapeBackdrop;
    b.boxSprite = boxMode;
    b.image = b.type == kTypeImageBackdrop ? DefU16(b.def, kBackdropImage) : 0;
  } else {
    width = b.object->Width;
    height = b.object->Height;
    const uint16_t options = DefU16(b.def, kDefOptions);
    b.obstacle = (options >> 4) & 3;
    // Built-in kinds collide by their box; a plug-in object by its mask
    // unless its options ask for the box (or it gives no mask).
    b.box = b.type < kTypeFirstExtension || (options & kDefOptionBoxCollision);
    b.boxSprite = true;
  }
  if (b.obstacle == kObstLadder) b.box = true;
  // A stored size reaching past the coordinates' end ends there: the far
  // edge never wraps round to the other side of the backdrop.
  r.right = SaturatedEdge(r.left, width);
  r.bottom = SaturatedEdge(r.top, height);
  // A backdrop of layer 0 drawn into the window, without wrap copies or a
  // ladder zone, that paints nothing in the clip has only its planes to see
  // to (most of them, in the strips of a scroll step).
  if (index == 0 && !pass.direct3D && b.layerNumber == 0 && !wraps && b.obstacle != kObstLadder &&
      !PaintsInClip(pass, r, collisionsOnly || pass.planesOnly)) {
    PlanesOfCopy(pass, index, b, r, lx, ly, pass.planesClean);
    return;
  }
  b.param = GetDefinitionInkParam(b.def);
  b.ink = b.def->InkEffect;
  ProcessCopies(pass, layer, index, b, r, lx, ly, collisionsOnly, pass.planesClean);
}

// Entry i of a layer's run-time backdrops.
void ProcessRuntimeBackdrop(LayerPass& pass, FrameLayer& layer, int32_t index, int32_t i, int32_t lx, int32_t ly,
                            bool suppressed, bool& planesClean) {
  RuntimeBackdrop& item = static_cast<RuntimeBackdrop*>(layer.Backdrops)[i];
  Backdrop b = {};
  b.type = kTypeImageBackdrop;
  b.runtime = true;
  b.obstacle = item.Obstacle;
  b.box = !item.FineCollision || item.Obstacle == kObstLadder;
  b.image = item.Image;
  b.ink = item.InkEffect;
  b.param = item.InkParam;
  b.sprites = item.Sprites;
  b.layerNumber = item.Layer;
  b.order = kRuntimeOrderBase + 4 * i;
  b.user = reinterpret_cast<uintptr_t>(&item);
  ImageInfo info = {};
  int32_t width = 1, height = 1;
  if (GetImageInfo(pass.app->Media, item.Image, &info)) {
    width = info.width;
    height = info.height;
  }
  const BackdropRect r = {item.X - lx, item.Y - ly, item.X - lx + width, item.Y - ly + height};
  ProcessCopies(pass, layer, index, b, r, lx, ly, suppressed, planesClean);
}

}  // namespace

void LayerOrigin(const FrameData* frame, const FrameLayer* layer, int32_t* x, int32_t* y) {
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

WrapCopies PlanWrapCopies(const FrameData* frame, uint32_t layerFlags, const BackdropRect& r) {
  WrapCopies copies = {{0, 0, 0, 0}, 1};
  const bool needX = (layerFlags & kLayerWrapX) && frame->Header.Width > 0 &&
                     (r.left < 0 || r.right > frame->Header.Width);
  const bool needY = (layerFlags & kLayerWrapY) && frame->Header.Height > 0 &&
                     (r.top < 0 || r.bottom > frame->Header.Height);
  if (needX && needY) {
    copies = {{0, 3, 2, 1}, 4};
  } else if (needX) {
    copies = {{0, 1, 0, 0}, 2};
  } else if (needY) {
    copies = {{0, 2, 0, 0}, 2};
  }
  return copies;
}

void ShiftWrapCopy(const FrameData* frame, uint32_t layerFlags, int copy, BackdropRect* r) {
  const int32_t fw = frame->Header.Width, fh = frame->Header.Height;
  if ((copy == 1 || copy == 3) && (layerFlags & kLayerWrapX)) {
    if (r->left < 0) {
      r->left += fw;
      r->right += fw;
    } else if (r->right > fw) {
      r->left -= fw;
      r->right -= fw;
    }
  }
  if ((copy == 2 || copy == 3) && (layerFlags & kLayerWrapY)) {
    if (r->top < 0) {
      r->top += fh;
      r->bottom += fh;
    } else if (r->bottom > fh) {
      r->top -= fh;
      r->bottom -= fh;
    }
  }
}

ObjectRecord* PlacementObject(const RunFrame* run, const FramePlacement& placement) {
  if (!run || !run->ObjectTable) return nullptr;
  for (uint32_t i = 0; i < run->MaxObjects; ++i) {
    ObjectRecord* object = run->ObjectTable[i].object;
    if (object && object->PlacementIndex == placement.Handle) return object;
  }
  return nullptr;
}

namespace {

// UpdateRuntimeBackdrops: true when a platform's top band was written from
// its image's mask.
bool RuntimeBackdropsOfLayer(FrameLayer* layer, int32_t index, uint32_t flags, int32_t lastX, int32_t lastY,
                             bool planesClean) {
  RunFrame* run = CurrentRunFrame();
  FrameData* frame = CurrentFrame();
  PlayerApp* app = CurrentApp();
  if (!run || !frame || !app || !layer->Backdrops) return false;
  LayerPass pass = {run,       frame,      app,        run->Display, GetWindowSurface(run->Display, 0),
                    flags,     lastX + 1,  lastY + 1,  IsDirect3D(), false,
                    false,     (flags & kUpdPlanesOnly) != 0, RECT{}, false, RECT{}, false};
  pass.rebuildPlanes = index == 0 && !(flags & kUpdKeepPlanes);
  if (pass.surface) pass.clip = SurfaceClip(pass.surface);
  int32_t lx = 0, ly = 0;
  LayerOrigin(frame, layer, &lx, &ly);
  bool suppressed = index == 0 && !(layer->Flags & kLayerVisible);
  RuntimeBackdrop* items = static_cast<RuntimeBackdrop*>(layer->Backdrops);
  if (layer->Flags & kLayerHideRequest) {
    if (index > 0 || pass.direct3D)
      for (int32_t i = 0; i < layer->BackdropCount; ++i)
        for (void*& sprite : items[i].Sprites) DeleteBackdropSprite(run->Display, sprite, flags);
    if (index > 0) return false;
    suppressed = true;
  }
  for (int32_t i = 0; i < layer->BackdropCount; ++i)
    ProcessRuntimeBackdrop(pass, *layer, index, i, lx, ly, suppressed, planesClean);
  return pass.platformMasks;
}

}  // namespace

void UpdateRuntimeBackdrops(FrameLayer* layer, int32_t index, uint32_t flags, int32_t lastX, int32_t lastY,
                            bool planesClean) {
  RuntimeBackdropsOfLayer(layer, index, flags, lastX, lastY, planesClean);
}

void ShowRuntimeBackdrop(FrameLayer* layer, int32_t index, int32_t entry) {
  RunFrame* run = CurrentRunFrame();
  FrameData* frame = CurrentFrame();
  PlayerApp* app = CurrentApp();
  if (!run || !frame || !app || !layer->Backdrops || entry < 0 || entry >= layer->BackdropCount) return;
  if (!(layer->Flags & kLayerVisible) || (layer->Flags & kLayerHideRequest)) return;
  cSurfaceHandle* surface = GetWindowSurface(run->Display, 0);
  // Without a window surface the application's window size stands for it.
  const int32_t width = surface ? surface->GetWidth() : app->Header.windowWidth;
  const int32_t height = surface ? surface->GetHeight() : app->Header.windowHeight;
  LayerPass pass = {run,   frame, app,   run->Display, surface, kUpdKeepPlanes, width, height, IsDirect3D(),
                    false, false, false, RECT{}, false, RECT{}, false};
  if (surface) pass.clip = SurfaceClip(surface);
  int32_t lx = 0, ly = 0;
  LayerOrigin(frame, layer, &lx, &ly);
  bool planesClean = true;
  ProcessRuntimeBackdrop(pass, *layer, index, entry, lx, ly, false, planesClean);
}

namespace {

// The update of the layers' backdrops; with `planeStrip` (the planes' clip,
// in the planes' coordinates) only the backdrops that can reach that strip
// write the planes. True when a platform's top band was written from a mask.
bool UpdateLayers(uint32_t flags, const RECT* planeStrip) {
  RunFrame* run = CurrentRunFrame();
  FrameData* frame = CurrentFrame();
  PlayerApp* app = CurrentApp();
  if (!run || !frame || !app) return false;
  cSurfaceHandle* surface = GetWindowSurface(run->Display, 0);
  if (!surface) return false;
  const bool planesOnly = flags & kUpdPlanesOnly;
  LayerPass pass = {run,   frame, app,   run->Display, surface,   flags, 0,
                    0,     IsDirect3D(), false,        false,     planesOnly, RECT{}, false, RECT{}, false};
  if (planeStrip) {
    pass.planeStrip = true;
    pass.planeReach = RECT{planeStrip->left - kPlaneReachLeft, planeStrip->top - kPlaneReachRows,
                           planeStrip->right + kPlaneReachRight, planeStrip->bottom + kPlaneReachRows};
  }
  const bool renderPass = !planesOnly && (flags & (kUpdCaptureBackground | kUpdRenderPass));
  if (renderPass) BeginFrameRendering(1);
  pass.width = surface->GetWidth();
  pass.height = surface->GetHeight();
  pass.clip = SurfaceClip(surface);
  if (flags & (kUpdFullRedraw | kUpdCaptureBackground | kUpdRenderPass)) {
    for (int32_t i = 0; i < frame->LayerCount; ++i) {
      if (frame->Layers[i].Flags & kLayerShowRequest) ShowLayerObjects(i, 1);
      if (frame->Layers[i].Flags & kLayerHideRequest) ShowLayerObjects(i, 0);
    }
  }
  int32_t first = 0;
  if ((flags & kUpdSkipFirstLayer) ||
      ((flags & kUpdChangedOnly) && frame->LayerCount > 0 && !(frame->Layers[0].Flags & kLayerChanged)))
    first = 1;
  auto placementsOf = [&](const FrameLayer& layer, int32_t* begin, int32_t* end) {
    *begin = layer.FirstPlacement < 0 ? 0 : layer.FirstPlacement;
    const int64_t last = static_cast<int64_t>(layer.FirstPlacement) + layer.PlacementCount;
    *end = static_cast<int32_t>(last < frame->PlacementCount ? last : frame->PlacementCount);
  };
  for (int32_t i = pass.direct3D ? 0 : 1; !planesOnly && i < frame->LayerCount; ++i) {
    FrameLayer& layer = frame->Layers[i];
    if (!(layer.Flags & kLayerHideRequest)) continue;
    int32_t begin, end;
    placementsOf(layer, &begin, &end);
    for (int32_t p = begin; p < end; ++p)
      for (void*& sprite : frame->Placements[p].BackdropSprites) DeleteBackdropSprite(run->Display, sprite, flags);
  }
  if (flags & kUpdFullRedraw) {
    if (flags & kUpdChangedOnly) ChangeSpriteState(run->Display, nullptr, 1);
    ScrollObjects(frame->FrameScroll[0], frame->FrameScroll[1]);
    flags |= kUpdFreeSprites;
    pass.flags = flags;
    ChangeSpriteState(run->Display, nullptr, 1);
  }
  if (first == 0 && !planesOnly) {
    if (frame->Header.Flags & kFrameScreenBackground) {
      if (flags & kUpdCaptureBackground) CaptureScreenBehindWindow();
    } else if (!pass.direct3D && !(frame->Header.Flags & kFrameNoBackgroundFill)) {
      const FrameLayer* layer0 = frame->LayerCount ? &frame->Layers[0] : nullptr;
      const int32_t sx = frame->FrameScroll[0], sy = frame->FrameScroll[1];
      const bool wrapX = layer0 && (layer0->Flags & kLayerWrapX), wrapY = layer0 && (layer0->Flags & kLayerWrapY);
      if ((wrapX || (pass.width + sx >= 0 && sx < frame->VirtualRect[2])) &&
          (wrapY || (pass.height + sy >= 0 && sy < frame->VirtualRect[3])))
        FillWindowRect(run->Display, 0, 0, pass.width - 1, pass.height - 1,
                       frame->Header.BackgroundColour | 0x02000000);
    }
  }
  if (!(flags & kUpdKeepPlanes) && first == 0) {
    if (frame->Header.Flags & kFramePlaneCoordinates) SetCollisionPlanesOrigin(run->Display, 0, 0);
    if (flags & kUpdClearPlanesRect)
      FillCollisionPlanesRect(run->Display, -32767, -32767, 32767, 32767, 0);
    else
      FillCollisionPlanes(run->Display, 0);
    pass.planesClean = true;
    pass.rebuildPlanes = true;
  }
  const int32_t last = planesOnly ? (frame->LayerCount ? 0 : -1) : frame->LayerCount - 1;
  for (int32_t i = first; i <= last; ++i) {
    FrameLayer& layer = frame->Layers[i];
    if (!planesOnly) {
      layer.OffsetX += layer.PendingOffsetX;
      layer.OffsetY += layer.PendingOffsetY;
      layer.PendingOffsetX = layer.PendingOffsetY = 0;
      if (layer.Flags & kLayerShowRequest) layer.Flags |= kLayerVisible;
    }
    bool collisionsOnly = planesOnly;
    if (!(layer.Flags & kLayerVisible)) {
      if (i != 0 || !pass.rebuildPlanes) continue;
      collisionsOnly = true;
    }
    if ((flags & kUpdChangedOnly) && !(layer.Flags & kLayerChanged)) continue;
    int32_t lx = 0, ly = 0;
    LayerOrigin(frame, &layer, &lx, &ly);
    const bool hide = layer.Flags & kLayerHideRequest;
    if (!planesOnly) {
      layer.Flags &= ~kLayerChanged;
      FreeZonesOfLayer(&layer);
      if (hide) collisionsOnly = true;
      layer.Flags &= ~kLayerShowRequest;
    }
    if (!hide || i == 0) {
      int32_t begin, end;
      placementsOf(layer, &begin, &end);
      for (int32_t p = begin; p < end; ++p)
        ProcessPlacement(pass, i, frame->Placements[p], layer, lx, ly, collisionsOnly);
    }
    if (layer.Backdrops && layer.BackdropCount > 0)
      pass.platformMasks |=
          RuntimeBackdropsOfLayer(&layer, i, pass.flags, pass.width - 1, pass.height - 1, pass.planesClean);
    if (hide && !planesOnly) layer.Flags &= ~(kLayerHideRequest | kLayerVisible);
  }
  if ((frame->Header.Flags & kFramePlaneCoordinates) && frame->LayerCount) {
    const FrameLayer& layer0 = frame->Layers[0];
    int64_t x = frame->FrameScroll[0], y = frame->FrameScroll[1];
    if (layer0.Flags & kLayerXCoef) x = static_cast<int64_t>(static_cast<double>(x) * layer0.CoefX);
    if (layer0.Flags & kLayerYCoef) y = static_cast<int64_t>(static_cast<double>(y) * layer0.CoefY);
    SetCollisionPlanesOrigin(run->Display, static_cast<int32_t>(x + layer0.OffsetX),
                             static_cast<int32_t>(y + layer0.OffsetY));
  }
  if (planesOnly) return pass.platformMasks;
  if (renderPass) EndFrameRendering();
  if (!(flags & kUpdNoPresent)) PresentWindow(run->Display);
  if (flags & kUpdFullRedraw) ClosingRedraw(run);
  return pass.platformMasks;
}

}  // namespace

void UpdateLayerBackdrops(uint32_t flags) { UpdateLayers(flags, nullptr); }

intptr_t DrawObjectBackdropSprite(SpriteRec* sprite, int message, intptr_t) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return 0;
  const FramePlacement* p = reinterpret_cast<const FramePlacement*>(GetSpriteUserData(run->Display, sprite));
  bool found = false;
  for (int c = 0; p && c < 4; ++c) found |= p->BackdropSprites[c] == sprite;
  if (!found) return 0;
  if (message != 0) return 1;
  ObjectRecord* object = PlacementObject(run, *p);
  if (!object) return 1;
  DrawObject(object);
  return 1;
}

void ScrollFrameDisplay() {
  RunFrame* run = CurrentRunFrame();
  FrameData* frame = CurrentFrame();
  if (!run || !frame) return;
  DisplayWindow* display = run->Display;
  RECT playfield = {};
  GetPlayfieldRect(display, &playfield);
  const int32_t pw = playfield.right - playfield.left, ph = playfield.bottom - playfield.top;
  const FrameLayer* layer0 = frame->LayerCount ? &frame->Layers[0] : nullptr;
  const float cx = layer0 && (layer0->Flags & kLayerXCoef) ? layer0->CoefX : 1.0f;
  const float cy = layer0 && (layer0->Flags & kLayerYCoef) ? layer0->CoefY : 1.0f;
  auto distances = [](int32_t old, int32_t now, float coef, int32_t* back, int32_t* ahead) {
    if (coef != 1.0f) {
      old = static_cast<int32_t>(static_cast<double>(old) * coef);
      now = static_cast<int32_t>(static_cast<double>(now) * coef);
    }
    const int64_t d = static_cast<int64_t>(now) - old;
    *back = d < 0 ? static_cast<int32_t>(-d) : 0;
    *ahead = d > 0 ? static_cast<int32_t>(d) : 0;
  };
  int32_t left, right, up, down;
  distances(frame->FrameScroll[2], run->PendingScrollX, cx, &left, &right);
  distances(frame->FrameScroll[3], run->PendingScrollY, cy, &up, &down);
  if (left || right) frame->FrameScroll[2] = run->PendingScrollX;
  if (up || down) frame->FrameScroll[3] = run->PendingScrollY;
  const int64_t keepW = static_cast<int64_t>(pw) - left - right, keepH = static_cast<int64_t>(ph) - up - down;
  frame->FrameScroll[0] = run->PendingScrollX;
  frame->FrameScroll[1] = run->PendingScrollY;
  ChangeSpriteState(display, nullptr, 1);
  for (int32_t i = 0; i < frame->LayerCount; ++i) {
    if (frame->Layers[i].Flags & kLayerShowRequest) ShowLayerObjects(i, 1);
    if (frame->Layers[i].Flags & kLayerHideRequest) ShowLayerObjects(i, 0);
  }
  ScrollObjects(run->PendingScrollX, run->PendingScrollY);
  bool full = !(keepW > pw / 4 && keepH > ph / 4);
  if (!full) {
    bool planesScrolled = false, planesStale = false, stripDrawn = false;
    RECT stripX = {}, stripY = {};
    if (keepW == pw && keepH == ph) {
      planesScrolled = true;
    } else if (!CopyWindowSurfaceBlock(display, right, down, left, up, static_cast<int>(keepW),
                                       static_cast<int>(keepH))) {
      full = true;
    } else if (!(frame->Header.Flags & kFramePlaneCoordinates)) {
      planesScrolled = ScrollCollisionPlanes(display, left - right, up - down, &stripX, &stripY) != 0;
      // A horizontal step within a byte only moves the planes' origin; planes
      // that did not follow a vertical step are rebuilt whole once the strips
      // are drawn.
      planesStale = !planesScrolled && (up || down);
    }
    if (!full) {
      // `atLeftEdge`: the strip begins at the planes' left edge.
      auto strip = [&](const RECT& planeStrip, bool atLeftEdge) {
        UpdateWindowArea(display, nullptr);
        stripDrawn = true;
        if (!planesScrolled) {
          UpdateLayerBackdrops(0x212);
          return;
        }
        SetCollisionPlanesClip(display, &planeStrip);
        if (!UpdateLayers(0x222, &planeStrip) || !atLeftEdge || planeStrip.right - planeStrip.left > kNarrowPlaneClip)
          return;
        // The clip is narrow at the planes' left edge: a platform's band
        // taken from its mask went up to 16 pixels past it, over planes the
        // step kept. The columns after the strip are rebuilt from the
        // backdrops that reach them, far enough that their own clip is not
        // narrow.
        const RECT past = {planeStrip.right + 1, planeStrip.top,
                           std::max<LONG>(planeStrip.left + kNarrowPlaneClip + 1, planeStrip.right + 16),
                           planeStrip.bottom};
        SetCollisionPlanesClip(display, &past);
        UpdateLayers(kUpdPlanesOnly | kUpdClearPlanesRect, &past);
      };
      if (right > 0) {
        SetWindowClipRect(display, static_cast<int>(keepW) - 1, 0, 32767, 32767);
        strip(stripX, false);
      } else if (left > 0) {
        SetWindowClipRect(display, 0, 0, left, 32767);
        strip(stripX, true);
      }
      if (down > 0) {
        SetWindowClipRect(display, 0, static_cast<int>(keepH) - 1, 32767, 32767);
        strip(stripY, false);
      } else if (up > 0) {
        SetWindowClipRect(display, 0, 0, 32767, up);
        strip(stripY, false);
      }
      SetWindowClipRect(display, 0, 0, 32767, 32767);
      SetCollisionPlanesClip(display, nullptr);
      if (planesStale) UpdateLayerBackdrops(kUpdPlanesOnly);
      if (!stripDrawn && frame->LayerCount)
        UpdateLayerBackdrops((frame->Layers[0].Flags & kLayerChanged) ? 0x212 : 0x252);
    }
  }
  if (full) UpdateLayerBackdrops(0x202);
  ClosingRedraw(run);
}

void ScrollObjects(int32_t x, int32_t y) {
  RunFrame* run = CurrentRunFrame();
  FrameData* frame = CurrentFrame();
  if (!run || !frame) return;
  WakeAllObjects(run);  // every object may move
  BeginFrameRendering(1);
  run->ScrollDeltaX = x - run->ScrollX;
  run->ScrollDeltaY = y - run->ScrollY;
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
  SetHandleRect(run);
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
    if (object->ObjectFlags & 0x0800) {
      nx += run->ScrollDeltaX;
      ny += run->ScrollDeltaY;
    } else if (object->Layer >= 0 && object->Layer < frame->LayerCount) {
      const FrameLayer& layer = frame->Layers[object->Layer];
      const double cx = (layer.Flags & kLayerXCoef) ? layer.CoefX : 1.0;
      const double cy = (layer.Flags & kLayerYCoef) ? layer.CoefY : 1.0;
      nx = static_cast<int32_t>(nx + run->ScrollDeltaX + static_cast<int64_t>(oldX * cx) - static_cast<int64_t>(x * cx) -
                                layer.OffsetX);
      ny = static_cast<int32_t>(ny + run->ScrollDeltaY + static_cast<int64_t>(oldY * cy) - static_cast<int64_t>(y * cy) -
                                layer.OffsetY);
    }
    // A movement follows the move (a path's origin shifts with the object).
    if (object->ObjectFlags & kObjMovements) {
      SetObjectPosition(object, nx, ny);
    } else {
      object->X = nx;
      object->Y = ny;
    }
    if (!(object->ObjectFlags & kObjBackground) && object->MoveDisplayRoutine) object->MoveDisplayRoutine(object);
  }
  run->ScrollState = 0;
  EraseSprites(run->Display);
  RestoreChainBackgrounds(run);
}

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
      if (objectLayer) objectLayer->Flags = (kept & ~0x60000u) | kLayerVisible;
      ShowObject(object);
      if (objectLayer) objectLayer->Flags = kept;
    }
    part->FlashInterval = 0;
  }
}

}  // namespace velm
