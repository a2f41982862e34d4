// The frame's layers of backdrops: the background redrawn with the backdrops
// of the first layer painted into the window surface and its obstacles in the
// collision planes, the backdrop sprites of the other layers, the objects
// moved with the scroll position and the objects of a layer shown or hidden.
#pragma once

#include <cstdint>

#include "application/records/app_state.h"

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
// The layer's scroll position: its coefficients and offset applied, wrapped
// by the frame's size when it wraps.
void LayerOrigin(const FrameData* frame, const FrameLayer* layer, int32_t* x, int32_t* y);
// Moves the display origin to (x, y), moving the objects with it.
void ScrollObjects(int32_t x, int32_t y);
// Shows or hides the objects of a layer (-1: all layers).
void ShowLayerObjects(int32_t layer, int show);

}  // namespace velm
