// The shape record of a shape backdrop's definition data, read without the
// platform: the drawing in shape_backdrops.cpp and the layers' backdrops take
// it from here.
#pragma once

#include <cstdint>

#include "ground/records/stored_app.h"

namespace velm {

// The shape record of a shape backdrop's definition data (after obstacle
// type, collision mode, width and height).
enum : uint16_t { kShapeLine = 1, kShapeRectangle = 2, kShapeEllipse = 3 };
enum : uint16_t { kShapeFillNone = 0, kShapeFillSolid = 1, kShapeFillGradient = 2, kShapeFillMotif = 3 };
struct ShapeRecord {
  uint16_t thickness;       // border thickness, 0 none
  uint32_t borderColour;
  uint16_t shape;
  uint16_t fill;
  uint32_t colour;          // solid fill, or the gradient's first colour
  uint32_t secondColour;    // gradient
  uint32_t gradientFlags;   // bit 0 vertical
  uint16_t motif;           // image handle of a motif fill
  uint32_t lineFlags;       // line without fill: bit 0 right to left, bit 1 bottom to top
};

// Reads the record at `offset` of a definition's data; false when the data
// does not hold the fields its fill uses.
bool ReadShapeRecord(const ObjectDef* def, uint32_t offset, ShapeRecord* out);

}  // namespace velm
