/*
 * Decodes a shape record from a definition's raw data: ten fixed bytes, then a tail whose layout
 * depends on the fill, with the room for each tail checked before it is read.
 */
#include "scene/frames/shape_record.h"

#include "data/reader/object_def_data.h"

namespace velm {

bool ReadShapeRecord(const ObjectDef* def, uint32_t offset, ShapeRecord* out) {
  *out = {};
  // Testing offset against DataSize first keeps the unsigned subtraction from wrapping; with
  // DataSize 20 and offset 12, the 8 bytes left are fewer than the 10 fixed ones.
  if (!def || !def->Data || offset > def->DataSize || def->DataSize - offset < 10) return false;
  out->thickness = DefU16(def, offset);
  out->borderColour = DefU32(def, offset + 2);
  out->shape = DefU16(def, offset + 6);
  out->fill = DefU16(def, offset + 8);
  const uint32_t room = def->DataSize - offset - 10;
  const uint32_t at = offset + 10;
  switch (out->fill) {
    case kShapeFillNone:
      if (out->shape == kShapeLine) {
        if (room < 4) return false;
        out->lineFlags = DefU32(def, at);
      }
      return true;
    case kShapeFillSolid:
      if (room < 4) return false;
      out->colour = DefU32(def, at);
      return true;
    case kShapeFillGradient:
      if (room < 12) return false;
      out->colour = DefU32(def, at);
      out->secondColour = DefU32(def, at + 4);
      out->gradientFlags = DefU32(def, at + 8);
      return true;
    case kShapeFillMotif:
      if (room < 2) return false;
      out->motif = DefU16(def, at);
      return true;
    default:
      return true;  // draws nothing
  }
}

}  // namespace velm
