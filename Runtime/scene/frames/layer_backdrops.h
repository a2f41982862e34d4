// The frame's layers of backdrops: the background redrawn with the backdrops
// of the first layer painted into the window surface and its obstacles in the
// collision planes, the backdrop sprites of the other layers, the wrap copies
// of wrapping layers, the ladder zones, the run-time backdrops, the scroll
// step that moves the kept part of the display and redraws the uncovered
// strips, the objects moved with the scroll position and the objects of a
// layer shown or hidden.
#pragma once

#include <cstdint>

#include "velm/platform.h"

#include "ground/records/app_state.h"

namespace velm {

// Update option flags.
enum : uint32_t {
  kUpdNoPresent = 0x002,
  kUpdFullRedraw = 0x004,
  kUpdCaptureBackground = 0x008,
  kUpdKeepPlanes = 0x010,
  kUpdClearPlanesRect = 0x020,
  kUpdSkipFirstLayer = 0x040,
  kUpdChangedOnly = 0x080,
  kUpdRenderPass = 0x100,
  kUpdFreeSprites = 0x200,
};

// Obstacle types of backdrops.
enum : uint16_t { kObstNone = 0, kObstSolid = 1, kObstPlatform = 2, kObstLadder = 3, kObstTransparent = 4 };

void UpdateLayerBackdrops(uint32_t flags);
// The same for a layer's run-time backdrops (called by UpdateLayerBackdrops
// at the end of each processed layer that has some).
void UpdateRuntimeBackdrops(FrameLayer* layer, int32_t layerIndex, uint32_t flags, int32_t lastX, int32_t lastY,
                            bool planesClean);
// One run-time backdrop (entry `entry` of the layer's list) brought to the
// display at once when the layer is visible without a hide request: its
// sprites (layers other than the first, or a display module) and its ladder
// zone; the planes are left to the draw task of a paste.
void ShowRuntimeBackdrop(FrameLayer* layer, int32_t layerIndex, int32_t entry);
// The scroll step to the run frame's pending scroll position.
void ScrollFrameDisplay();
// The owner routine of the sprites of objects drawn with the backdrops.
intptr_t DrawObjectBackdropSprite(SpriteRec* sprite, int message, intptr_t param);

// The layer's scroll position: its coefficients and offset applied, wrapped
// by the frame's size when it wraps (the remainder keeps the sign; an empty
// period does not wrap).
void LayerOrigin(const FrameData* frame, const FrameLayer* layer, int32_t* x, int32_t* y);

// A backdrop's rectangle in window coordinates (right and bottom exclusive).
struct BackdropRect {
  int32_t left, top, right, bottom;
};
// The wrap copies of a backdrop on a wrapping layer: copy 0, then 3, 2, 1 as
// the rectangle leaves the period in both directions, only 1 horizontally,
// only 2 vertically. `count` copies in `order`.
struct WrapCopies {
  int order[4];
  int count;
};
WrapCopies PlanWrapCopies(const FrameData* frame, uint32_t layerFlags, const BackdropRect& r);
// Moves a copy's rectangle by the frame's size: copy 1 horizontally, 2
// vertically, 3 both, each toward the inside of the period.
void ShiftWrapCopy(const FrameData* frame, uint32_t layerFlags, int copy, BackdropRect* r);
// The running object created from a placement, or null.
ObjectRecord* PlacementObject(const RunFrame* run, const FramePlacement& placement);
// Moves the display origin to (x, y), moving the objects with it.
void ScrollObjects(int32_t x, int32_t y);
// Shows or hides the objects of a layer (-1: all layers).
void ShowLayerObjects(int32_t layer, int show);

}  // namespace velm
