// Backdrops added while the frame runs: an object pasted into the background
// or added as a backdrop, a plug-in's surface added as an image and a
// backdrop, their deletion at a point, and the draw task that paints a pasted
// image into the first layer and its collision planes at the next display
// update. Obstacles and platforms get a static body of the frame's physics
// engine object when there is one.
#pragma once

#include <cstdint>

#include "ground/records/app_state.h"

class cSurfaceHandle;

namespace velm {

// Adds the record to its layer's run-time backdrops, or refreshes (and moves
// to the end of the list) an entry of the same place, layer and image without
// ink effect. A layer holds fewer entries than the frame's maximum object
// count; a layer index beyond the frame's does nothing.
void AddRuntimeBackdrop(const RuntimeBackdrop& record);
// Pastes the object's image into the background (asBackdrop 0) or adds it as
// a run-time backdrop.
void PasteObjectToBackground(ObjectRecord* object, int32_t obstacle, int32_t asBackdrop);
// Adds the surface's picture as a new (shared) image and as a run-time
// backdrop of the layer at (x, y).
void AddImageFromSurface(cSurfaceHandle* surface, int32_t x, int32_t y, uint32_t inkEffect, uintptr_t inkParam,
                         int32_t obstacle, int32_t layer);
// Deletes the run-time backdrops of the layer under the point (window
// coordinates); with fineTest, only where a fine-collision backdrop's mask
// is set.
void DeleteBackdropAt(int32_t layer, int32_t x, int32_t y, bool fineTest);
// The draw task of a pasted image: (image, x, y at the hot spot, obstacle
// type, ink effect, ink parameter).
void RuntimeImageCallback(DrawTask* task);

// The static body the frame's physics engine object makes for an image whose
// hot spot lies at (x, y): 0 without an engine object (or one whose record
// does not hold the routine) or for obstacle types other than solid and
// platform.
uint32_t CreateBackdropBody(uint32_t image, int32_t x, int32_t y, int32_t obstacle);

}  // namespace velm
