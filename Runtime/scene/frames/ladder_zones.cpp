/*
 * Keeps a growable array of ladder rectangles on each layer record, and searches or thins it.
 * LayerOf turns a layer number into a record of the current frame or null, and the record versions
 * serve callers that already hold one. Zones, ZoneCount and ZoneCapacity must stay in step,
 * because the searches trust the count.
 */
#include "scene/frames/ladder_zones.h"

#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"

namespace velm {

namespace {

constexpr int32_t kZoneGrowth = 16;

FrameLayer* LayerOf(int32_t layer) {
  FrameData* frame = CurrentFrame();
  if (!frame || !frame->Layers || layer < 0 || layer >= frame->LayerCount) return nullptr;
  return &frame->Layers[layer];
}

LayerZone* ZonesOf(FrameLayer* layer) { return static_cast<LayerZone*>(layer->Zones); }

LayerZone Ordered(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return LayerZone{x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1};
}

const LayerZone* FindIn(FrameLayer* layer, int32_t x, int32_t y) {
  const LayerZone* zones = ZonesOf(layer);
  for (int32_t i = 0; zones && i < layer->ZoneCount; ++i) {
    const LayerZone& z = zones[i];
    if (x >= z.Left && x < z.Right && y >= z.Top && y < z.Bottom) return &z;
  }
  return nullptr;
}

// Whether two rectangles share a pixel (right and bottom exclusive; an empty
// one shares none).
bool Meet(const LayerZone& a, const LayerZone& b) {
  return a.Left < a.Right && a.Top < a.Bottom && b.Left < b.Right && b.Top < b.Bottom && a.Left < b.Right &&
         b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

}  // namespace

void AddZoneToLayer(FrameLayer* layer, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (layer->ZoneCount < 0 || layer->ZoneCapacity < 0) return;
  if (layer->ZoneCount >= layer->ZoneCapacity) {
    // Keeps the grown array's byte size within INT32_MAX: at 16 bytes a zone, a capacity above
    // 134217711 is refused.
    if (layer->ZoneCapacity > INT32_MAX / static_cast<int32_t>(sizeof(LayerZone)) - kZoneGrowth) return;
    void* block = layer->Zones;
    if (!TryRealloc(static_cast<size_t>(layer->ZoneCapacity + kZoneGrowth) * sizeof(LayerZone), &block)) return;
    layer->Zones = block;
    layer->ZoneCapacity += kZoneGrowth;
  }
  // Corners (30, 5) and (10, 20) are stored as 10, 5, 30, 20. A zone without width or height still
  // takes an entry, though no search or removal ever matches it.
  ZonesOf(layer)[layer->ZoneCount++] = Ordered(x1, y1, x2, y2);
}

void FreeZonesOfLayer(FrameLayer* layer) {
  FreeAndClear(layer->Zones);
  layer->ZoneCount = layer->ZoneCapacity = 0;
}

void AddLayerZone(int32_t layer, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (FrameLayer* l = LayerOf(layer)) AddZoneToLayer(l, x1, y1, x2, y2);
}

// The result points into the layer's array, so use it before zones are added, removed or freed.
const LayerZone* FindLayerZoneAt(int32_t layer, int32_t x, int32_t y) {
  if (layer != -1) {
    FrameLayer* l = LayerOf(layer);
    return l ? FindIn(l, x, y) : nullptr;
  }
  const FrameData* frame = CurrentFrame();
  for (int32_t i = 0; frame && frame->Layers && i < frame->LayerCount; ++i)
    if (const LayerZone* z = FindIn(&frame->Layers[i], x, y)) return z;
  return nullptr;
}

void RemoveLayerZones(int32_t layer, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  FrameLayer* l = LayerOf(layer);
  LayerZone* zones = l ? ZonesOf(l) : nullptr;
  if (!zones) return;
  const LayerZone area = Ordered(x1, y1, x2, y2);
  int32_t kept = 0;
  // Compacts in place: kept never passes i, so no unread zone is overwritten. If the second of
  // three goes, the third moves to index 1 and the capacity stays.
  for (int32_t i = 0; i < l->ZoneCount; ++i)
    if (!Meet(zones[i], area)) zones[kept++] = zones[i];
  l->ZoneCount = kept;
}

void FreeLayerZones(int32_t layer) {
  if (FrameLayer* l = LayerOf(layer)) FreeZonesOfLayer(l);
}

}  // namespace velm
