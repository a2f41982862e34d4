/*
 * Keeps each layer's array of run-time backdrops and paints pasted images into the first layer. An
 * object or a surface is turned into a record, and AddRuntimeBackdrop either refreshes a matching
 * entry or appends one that owns its effect clone and engine body. First-layer pastes are also
 * queued as draw tasks, whose callback later updates the collision planes and ladder zones and,
 * without Direct3D, the window. Deletion tests a window point against the entries of one layer and
 * releases what each hit entry owns.
 */
#include "scene/images/runtime_backdrops.h"

#include <cstddef>
#include <cstring>

#include "data/effects/ink_effects.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "objects/movements/shot_movement.h"
#include "scene/frames/ladder_zones.h"
#include "scene/frames/layer_backdrops.h"
#include "scene/frames/run_frame.h"
#include "scene/images/runtime_images.h"
#include "velm/bank.h"
#include "velm/collision.h"
#include "velm/display_window.h"
#include "velm/effect.h"
#include "velm/sprite.h"
#include "velm/surface_handle.h"

namespace velm {

namespace {

// Run-time backdrop lists grow by this many entries.
constexpr int32_t kListStep = 16;

bool IsDirect3D() { return Host.DisplayFlags & 0x10; }
MediaContext* Context() {
  PlayerApp* app = CurrentApp();
  return app && app->Media ? app->Media : Host.Context;
}
// The ink number sits in the low 16 bits, with flags above it. When this is true, the ink
// parameter is a pointer to an effect instance, which list entries clone and delete; otherwise it
// is a plain value.
bool ShaderInk(uint32_t ink) { return (ink & 0xFFFF) == kInkShader; }

// The first layer is shown and no hide is pending.
bool FirstLayerShown(const FrameData* frame) {
  if (!frame || frame->LayerCount < 1 || !frame->Layers) return false;
  const uint32_t flags = frame->Layers[0].Flags;
  return (flags & kLayerVisible) && !(flags & kLayerHideRequest);
}

// The defaults stand when the image lookup fails, so callers then work with a 1 x 1 box whose hot
// spot is at its corner.
struct ImageBox {
  int32_t width = 1, height = 1, hotX = 0, hotY = 0;
};
ImageBox BoxOf(uint32_t image) {
  ImageBox box;
  ImageInfo info{};
  if (GetImageInfo(Context(), image, &info)) box = {info.width, info.height, info.hotX, info.hotY};
  return box;
}

// The argument order must match the Args indices RuntimeImageCallback reads. The position is that
// of the hot spot before scrolling; the callback subtracts the scroll in force when it runs.
void QueuePaste(uint32_t image, int32_t x, int32_t y, int32_t obstacle, uint32_t ink, uintptr_t param) {
  QueueDrawTask(RuntimeImageCallback, image, x, y, obstacle, ink, static_cast<intptr_t>(param));
}

// The entry of the same place, layer and image without ink effect, which a
// new record refreshes; -1 none.
int32_t SameBackdrop(const FrameLayer& layer, const RuntimeBackdrop& record) {
  const auto* items = static_cast<const RuntimeBackdrop*>(layer.Backdrops);
  for (int32_t i = 0; items && i < layer.BackdropCount; ++i) {
    const RuntimeBackdrop& e = items[i];
    // Only the existing entry's ink is tested, so an entry with an ink effect never matches, and
    // adding the same inked record again appends a second entry.
    if (e.X == record.X && e.Y == record.Y && e.Layer == record.Layer && e.Image == record.Image &&
        (e.InkEffect & 0xFFFF) == 0)
      return i;
  }
  return -1;
}

void Refresh(FrameLayer& layer, int32_t i, const RuntimeBackdrop& record) {
  auto* items = static_cast<RuntimeBackdrop*>(layer.Backdrops);
  DisplayWindow* display = CurrentRunFrame()->Display;
  if (i != layer.BackdropCount - 1) {
    // The sprites are brought to the front in step with the entry's move to the end of the list.
    for (void* sprite : items[i].Sprites)
      if (sprite) MoveSpriteToFront(display, static_cast<SpriteRec*>(sprite));
    // The copy is needed because the memmove overwrites slot i. With 5 entries and i = 1, three
    // records slide down to slots 1 to 3 and the copy goes into slot 4.
    const RuntimeBackdrop moved = items[i];
    std::memmove(items + i, items + i + 1, sizeof(RuntimeBackdrop) * static_cast<size_t>(layer.BackdropCount - 1 - i));
    items[layer.BackdropCount - 1] = moved;
    i = layer.BackdropCount - 1;
  }
  RuntimeBackdrop& e = items[i];
  e.FineCollision = record.FineCollision;
  e.Obstacle = record.Obstacle;
  if (e.InkEffect == record.InkEffect && e.InkParam == record.InkParam) return;
  if (ShaderInk(e.InkEffect)) DeleteEffect(reinterpret_cast<CEffectEx*>(e.InkParam));
  e.InkEffect = record.InkEffect;
  // The entry gets a clone of its own, since RemoveEntry deletes a shader entry's instance; the
  // caller's stays with the caller.
  e.InkParam = ShaderInk(record.InkEffect) ? reinterpret_cast<uintptr_t>(CloneEffect(
                                                 reinterpret_cast<CEffectEx*>(record.InkParam)))
                                           : record.InkParam;
  for (void* sprite : e.Sprites)
    if (sprite) SetSpriteEffect(display, static_cast<SpriteRec*>(sprite), e.InkEffect, e.InkParam);
}

// Room for one more entry at the end of the list: its index, or -1 when the
// list is full or cannot grow.
int32_t NewEntry(FrameLayer& layer, uint32_t maxEntries) {
  if (!layer.Backdrops) {
    void* block = nullptr;
    if (!TryMalloc(sizeof(RuntimeBackdrop) * kListStep, &block)) return -1;
    layer.Backdrops = block;
    layer.BackdropCount = 0;
  }
  if (static_cast<uint32_t>(layer.BackdropCount) >= maxEntries) return -1;
  const int32_t count = layer.BackdropCount + 1;
  // The block grows when the new count reaches a multiple of 16: the 16th entry makes room for 32,
  // the 32nd for 48. The count is raised only after the growth succeeded, so a failure leaves the
  // list as it was.
  if (count % kListStep == 0) {
    void* block = layer.Backdrops;
    if (!TryRealloc(sizeof(RuntimeBackdrop) * static_cast<size_t>(count + kListStep), &block)) return -1;
    layer.Backdrops = block;
  }
  layer.BackdropCount = count;
  // The slot is returned unfilled; the caller has to assign a whole record before the list is read
  // again.
  return count - 1;
}

// Removes entry i: its sprites, its engine body, its own effect instance.
void RemoveEntry(FrameLayer& layer, int32_t i) {
  auto* items = static_cast<RuntimeBackdrop*>(layer.Backdrops);
  RuntimeBackdrop& e = items[i];
  DisplayWindow* display = CurrentRunFrame()->Display;
  // Everything the entry owns is released before the memmove, because e refers to slot i, which
  // then holds the next entry. The sprites go before the effect instance they were given.
  for (void*& sprite : e.Sprites) {
    if (sprite && display) DeleteSprite(display, static_cast<SpriteRec*>(sprite));
    sprite = nullptr;
  }
  DestroyEngineStaticBody(e.EngineBody);
  if (ShaderInk(e.InkEffect)) DeleteEffect(reinterpret_cast<CEffectEx*>(e.InkParam));
  std::memmove(items + i, items + i + 1, sizeof(RuntimeBackdrop) * static_cast<size_t>(layer.BackdropCount - 1 - i));
  --layer.BackdropCount;
}

// True when (x, y) lies on the entry, one of its wrap copies, and, for a fine
// test of a fine-collision entry, on a set pixel of its mask.
bool BackdropAt(const FrameData* frame, const FrameLayer& layer, const RuntimeBackdrop& e, int32_t lx, int32_t ly,
                int32_t x, int32_t y, bool fineTest) {
  const ImageBox box = BoxOf(e.Image);
  // Entry positions are top-left corners, so subtracting the layer origin gives the box in the
  // point's coordinates. With X 300, origin 100 and width 32 it spans 200 to 232, and x = 232 is
  // already outside.
  const BackdropRect own = {e.X - lx, e.Y - ly, e.X - lx + box.width, e.Y - ly + box.height};
  const WrapCopies copies = PlanWrapCopies(frame, layer.Flags, own);
  for (int c = 0; c < copies.count; ++c) {
    // Each copy starts again from the unshifted box, as the shift changes r in place.
    BackdropRect r = own;
    ShiftWrapCopy(frame, layer.Flags, copies.order[c], &r);
    if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) continue;
    if (!fineTest || !e.FineCollision) return true;
    // The pixel is looked up relative to this copy's corner, in the bits that follow the mask's
    // header. A missing mask or a clear pixel is no hit, and the remaining copies are still tried.
    const auto* mask = static_cast<const CollisionMask*>(GetImageMask(Context(), e.Image, 0));
    if (mask && TestMaskPixel(reinterpret_cast<const uint8_t*>(mask) + mask->headerSize, x - r.left, y - r.top,
                              mask->width, mask->height))
      return true;
  }
  return false;
}

}  // namespace

uint32_t CreateBackdropBody(uint32_t image, int32_t x, int32_t y, int32_t obstacle) {
  if (obstacle != kObstSolid && obstacle != kObstPlatform) return 0;
  ObjectRecord* engine = FindEngineObject();
  // The routine is read only from an engine record that holds it.
  if (!engine || engine->Size < offsetof(EngineObjectRecord, CreateStaticBody) + sizeof(EngineCreateStaticBody))
    return 0;
  const EngineCreateStaticBody create = reinterpret_cast<EngineObjectRecord*>(engine)->CreateStaticBody;
  // The engine's routine takes the position before the image, unlike this function.
  return create ? create(engine, x, y, image, obstacle) : 0;
}

void AddRuntimeBackdrop(const RuntimeBackdrop& record) {
  FrameData* frame = CurrentFrame();
  RunFrame* run = CurrentRunFrame();
  if (!frame || !run || !frame->Layers || record.Layer >= frame->LayerCount) return;
  FrameLayer& layer = frame->Layers[record.Layer];
  const int32_t same = SameBackdrop(layer, record);
  if (same >= 0) {
    Refresh(layer, same, record);
    return;
  }
  const int32_t i = NewEntry(layer, run->MaxObjects);
  // A full list or a failed allocation drops the record without a body, clone or sprite having
  // been made.
  if (i < 0) return;
  RuntimeBackdrop& e = static_cast<RuntimeBackdrop*>(layer.Backdrops)[i];
  e = record;
  // Sprites belong to one entry, so pointers copied from the record are cleared before the entry
  // is shown.
  for (void*& sprite : e.Sprites) sprite = nullptr;
  const ImageBox box = BoxOf(record.Image);
  // The record holds the top-left corner while the body is placed by the hot spot, so the hot spot
  // is added back.
  e.EngineBody = CreateBackdropBody(record.Image, record.X + box.hotX, record.Y + box.hotY, record.Obstacle);
  if (ShaderInk(record.InkEffect))
    e.InkParam = reinterpret_cast<uintptr_t>(CloneEffect(reinterpret_cast<CEffectEx*>(record.InkParam)));
  // Without Direct3D the first layer's picture is drawn into the window by the queued draw task,
  // so its entry is not shown here.
  if (record.Layer != 0 || IsDirect3D()) ShowRuntimeBackdrop(&layer, record.Layer, i);
}

void PasteObjectToBackground(ObjectRecord* object, int32_t obstacle, int32_t asBackdrop) {
  FrameData* frame = CurrentFrame();
  RunFrame* run = CurrentRunFrame();
  if (!object || !frame || !run || !object->Motion()) return;
  const uint32_t image = object->Motion()->Image;
  const ImageBox box = BoxOf(image);
  const SpritePart* sprite = object->Sprite();
  RuntimeBackdrop record{};
  // From the hot spot to the top-left corner: an object at X 100 with hot spot 16 gives 84.
  record.X = object->X - box.hotX;
  record.Y = object->Y - box.hotY;
  record.Image = static_cast<uint16_t>(image);
  // Pixel-exact collision is the default, also for an object without a sprite part; only the
  // box-collision flag turns it off.
  record.FineCollision = sprite && (sprite->SpriteFlags & SPR_BOX_COLLISION) ? 0 : 1;
  record.Layer = static_cast<uint16_t>(object->Layer);
  record.Obstacle = static_cast<uint16_t>(obstacle);
  record.InkEffect = sprite ? sprite->InkEffect : 0;
  record.InkParam = sprite ? sprite->InkParam : 0;
  const bool firstLayer = object->Layer == 0;
  // Painting without a record works only where the draw task draws into the window. On other
  // layers, or under Direct3D, a plain paste becomes a run-time backdrop as well.
  if (!asBackdrop && firstLayer && !IsDirect3D()) {
    if (FirstLayerShown(frame)) {
      QueuePaste(image, object->X, object->Y, obstacle, record.InkEffect, record.InkParam);
      CreateBackdropBody(image, object->X, object->Y, obstacle);
    }
  } else {
    AddRuntimeBackdrop(record);
    // The entry alone does not touch the collision planes; the queued task writes the obstacle
    // into them.
    if (firstLayer && FirstLayerShown(frame))
      QueuePaste(image, object->X, object->Y, obstacle, record.InkEffect, record.InkParam);
  }
  if (firstLayer && frame->LayerCount >= 2) ChangeSpriteState(run->Display, nullptr, 1);
}

void AddImageFromSurface(cSurfaceHandle* surface, int32_t x, int32_t y, uint32_t inkEffect, uintptr_t inkParam,
                         int32_t obstacle, int32_t layer) {
  PlayerApp* app = CurrentApp();
  FrameData* frame = CurrentFrame();
  RunFrame* run = CurrentRunFrame();
  if (!surface || !app || !frame || !run) return;
  MediaContext* context = Context();
  const bool alpha = surface->HasAlpha() != 0;
  const uint32_t flags = (Host.DisplayFlags & 0xF) | (alpha ? uint32_t{kAddAlpha} : 0u);
  // The image is added without pixels and with zero hot spots; the blit below fills it through a
  // surface made on the image.
  uint32_t image = AddImage(context, surface->GetWidth(), surface->GetHeight(), 0, 0, 0, 0,
                            surface->GetTransparentColor(), flags, nullptr, nullptr);
  if (!image) return;
  cSurfaceHandle target;
  if (!CreateSurfaceFromImage(context, image, &target, 0)) {
    ReleaseImage(context, image);
    return;
  }
  surface->Blit(&target, 0, 0, 0, 0, 0, kBlitAlphaPlane);
  // The handle may change here, because an identical image already in the bank is shared and this
  // copy's reference released. Everything below must use the returned one.
  image = ShareIdenticalImage(app, image, alpha ? 0u : uint32_t{kAddStoreRuns});
  MarkRuntimeImage(app, image, true);
  RuntimeBackdrop record{};
  record.X = x;
  record.Y = y;
  record.Image = static_cast<uint16_t>(image);
  // Only a transparent picture asks for pixel tests; an opaque one is hit anywhere in its box.
  record.FineCollision = (inkEffect & kSpriteTransparent) ? 1 : 0;
  record.Layer = static_cast<uint16_t>(layer);
  record.Obstacle = static_cast<uint16_t>(obstacle);
  record.InkEffect = inkEffect;
  record.InkParam = inkParam;
  AddRuntimeBackdrop(record);
  if (layer == 0 && FirstLayerShown(frame)) {
    QueuePaste(image, x, y, obstacle, inkEffect, inkParam);
    const ImageBox box = BoxOf(image);
    // The same window position the callback will compute, provided the scroll stays put: x 300
    // with scroll 200 and width 64 covers 100 to 164. The rectangle is passed through the sprite
    // argument.
    RECT area = {x - run->ScrollX - box.hotX, y - run->ScrollY - box.hotY, 0, 0};
    area.right = area.left + box.width;
    area.bottom = area.top + box.height;
    ChangeSpriteState(run->Display, reinterpret_cast<SpriteRec*>(&area), 32);
  }
}

void DeleteBackdropAt(int32_t layer, int32_t x, int32_t y, bool fineTest) {
  FrameData* frame = CurrentFrame();
  RunFrame* run = CurrentRunFrame();
  if (!frame || !run || !frame->Layers || layer < 0 || layer >= frame->LayerCount) return;
  FrameLayer& l = frame->Layers[layer];
  if (!l.Backdrops) return;
  int32_t lx = 0, ly = 0;
  LayerOrigin(frame, &l, &lx, &ly);
  bool deleted = false;
  // The index advances only past entries that stay. After entry 1 is removed, the old entry 2 sits
  // in slot 1 and is tested next, so overlapping backdrops all go.
  for (int32_t i = 0; i < l.BackdropCount;) {
    if (BackdropAt(frame, l, static_cast<RuntimeBackdrop*>(l.Backdrops)[i], lx, ly, x, y, fineTest)) {
      RemoveEntry(l, i);
      deleted = true;
    } else {
      ++i;
    }
  }
  // Without a deletion no change flags are set.
  if (!deleted) return;
  l.Flags |= kLayerChanged;
  run->DisplayChanges |= kDisplayBackdrops;
}

void RuntimeImageCallback(DrawTask* task) {
  RunFrame* run = CurrentRunFrame();
  if (!run || !task) return;
  DisplayWindow* display = run->Display;
  const uint32_t image = static_cast<uint32_t>(task->Args[0]);
  const ImageBox box = BoxOf(image);
  const int32_t left = static_cast<int32_t>(task->Args[1]) - run->ScrollX - box.hotX;
  const int32_t top = static_cast<int32_t>(task->Args[2]) - run->ScrollY - box.hotY;
  const int32_t right = left + box.width, bottom = top + box.height;
  // The obstacle type decides only the collision side; an unknown type leaves planes and zones
  // alone, and the picture is still drawn below.
  switch (task->Args[3]) {
    case kObstNone:
      PutImageInCollisionPlanes(display, image, left, top, 0);
      RemoveLayerZones(0, left, top, right, bottom);
      break;
    case kObstSolid:
      PutImageInCollisionPlanes(display, image, left, top, 3);
      break;
    case kObstPlatform:
      // The image is first written with 0, as for no obstacle, and the platform is put in
      // afterwards so that this write cannot undo it.
      PutImageInCollisionPlanes(display, image, left, top, 0);
      PutImagePlatformInPlane(display, image, left, top);
      break;
    case kObstLadder:
      // With left 10 and width 32 the zone's right edge is 42, while the plane fill below gets 41.
      AddLayerZone(0, left, top, right, bottom);
      // The plane fill takes its right and bottom inclusive.
      FillCollisionPlanesRect(display, left, top, right - 1, bottom - 1, 0);
      break;
    default:
      break;
  }
  // Under Direct3D the task does collision work only; the picture comes from the entry
  // AddRuntimeBackdrop has shown.
  if (!IsDirect3D())
    DrawImageInWindow(display, image, left, top, 0, static_cast<uint32_t>(task->Args[4]),
                      static_cast<uintptr_t>(task->Args[5]));
}

}  // namespace velm
