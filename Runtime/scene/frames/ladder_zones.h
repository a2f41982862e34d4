// The ladder zones of a frame's layers: rectangles in window coordinates
// (right and bottom exclusive) that the layers' update fills with the ladders
// it meets, and that the border tests, the platform movement and the
// frame-control conditions search. Layer numbers are those of the current
// frame; a number outside its layers does nothing and finds nothing.
#pragma once

#include <cstdint>

#include "ground/records/app_state.h"

namespace velm {

struct LayerZone {
  int32_t Left, Top, Right, Bottom;
};

// Appends the rectangle, corners put in order; when the array cannot grow
// (by 16 rectangles) the zone is not added.
void AddLayerZone(int32_t layer, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The first zone holding (x, y): layer -1 searches every layer from the
// first. Null when none does.
const LayerZone* FindLayerZoneAt(int32_t layer, int32_t x, int32_t y);
// Removes the zones of the layer that meet the rectangle (corners put in
// order); the others keep their order.
void RemoveLayerZones(int32_t layer, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Frees the layer's zones.
void FreeLayerZones(int32_t layer);

// The same on a layer record.
void AddZoneToLayer(FrameLayer* layer, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void FreeZonesOfLayer(FrameLayer* layer);

}  // namespace velm
