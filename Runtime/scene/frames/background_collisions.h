// Collisions with the background: whether a point, a rectangle or an object's
// image touches the obstacles (plane 0) or the platforms (plane 1) of the
// frame's layers, answered by the display's collision planes (layer 0), the
// library's search over the backdrop sprites (the other layers) or, when
// obstacles count over the whole playfield (frame flag 0x20), by the player's
// own scan of a layer's backdrops with a grid of 512 x 512 zones narrowing it
// on large frames. Coordinates are window coordinates.
#pragma once

#include <cstdint>

#include "ground/records/app_state.h"
#include "velm/containers.h"

namespace velm {

// layer: an index, or -1 for all layers; plane: 0 obstacles, 1 platforms.
bool TestBackgroundPoint(int32_t x, int32_t y, int32_t layer, int plane);
bool TestBackgroundRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t layer, int plane);
// The image (0: the sprite's own) as the sprite would show it at (x, y),
// turned and scaled, against the obstacles of the sprite's layer; a foot
// height above 0 tests only that many rows at the bottom of its box.
bool TestBackgroundMask(SpriteRec* sprite, uint32_t image, int32_t x, int32_t y, float angle, float scaleX,
                        float scaleY, int32_t foot, int plane);

// The scan of the layers' backdrops (layer -1: layers 1 to the last).
bool TestScrolledLayersAt(int32_t x, int32_t y, int32_t layer, int plane);
bool TestScrolledLayersRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t layer, int plane);
bool TestScrolledLayersMask(SpriteRec* sprite, uint32_t image, int32_t x, int32_t y, float angle, float scaleX,
                            float scaleY, int32_t foot, int plane);

// A layer's zone grid: (GW + 2) x (GH + 2) cells for a frame of FW x FH
// (GW = ceil(FW / 512), GH alike), row 0 and column 0 above and left of the
// playfield, the last ones below and right of it; each cell a list of global
// placement indices or null. Beside each list, the playfield rectangle,
// obstacle type and mask image of each of its backdrops at the build, so that
// a test reads no definition (an object drawn with the backdrops is read).
struct ZoneBounds {
  int32_t left, top, right, bottom;  // left > right: an object drawn with the backdrops, read when tested
  uint16_t obstacle;
  uint16_t image;                    // of an image backdrop tested by its mask, 0 box
};
// Each cell's list holds its objects first, then its backdrops by their left
// edge, so that a test looks only at those whose left edge lies less than the
// cell's widest backdrop before the tested area.
// A point test starts from the cell's band of 32 pixels that holds the
// tested left edge instead of bisecting the whole list.
constexpr int kZoneBands = 16;
struct ZoneCell {
  int32_t objects;                   // entries of objects at the list's start
  int32_t widest;                    // largest width of its backdrops
  // Per band of the cell's column: the first backdrop whose left edge lies
  // after the band's start less the widest (a test from inside the band
  // starts at or before the first it must look at).
  int32_t bandStart[kZoneBands];
};
// Which blocks of the playfield (squares of 1 << blockShift pixels, rows of
// `blockColumns` bits) a backdrop of the grid's lists covers with its
// rectangle: a test whose area meets no covered block needs none of them
// (objects and run-time backdrops are not entered).
struct ZoneBlocks {
  uint8_t* bits;                     // null: none kept
  int32_t blockShift, blockColumns, blockRows;
};
struct LayerZoneGrid {
  PtrArray cells;
  ZoneBounds** cellBounds;           // per cell, as many as its list holds
  ZoneCell* cellInfo;
  int32_t columns, rows;
  ZoneBlocks blocks;
  int32_t objects;                   // entries of objects in all the cells
};
// Built once, on first use, for a layer that does not wrap on a frame larger
// than 1023 in either direction; null otherwise.
LayerZoneGrid* BuildLayerZoneGrid(int32_t layerIndex);
// Frees a layer's grid (at frame end and when the frame's size changes).
void FreeLayerZoneLists(FrameLayer* layer);
// The grid's width and height in cells for the current frame.
void LayerZoneGridSize(const FrameData* frame, int32_t* columns, int32_t* rows);
// The band (row or column) of a coordinate: 0 before the playfield, then one
// per 512 pixels, the last one for everything beyond.
int32_t ZoneBand(int64_t v, int32_t last);

}  // namespace velm
