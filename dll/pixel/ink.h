// Ink effects: how a source pixel is combined with the destination pixel it
// lands on. The ink blits of the pixel engine pick the four routines of an
// effect for the destination's pixel layout from the ink routine table, fill
// the caller's fields of an InkContext, call the setup routine once and then
// the pixel or row routines.
//
// What the effects compute, per channel with s the source and d the
// destination channel and k the weight (0 source only .. 128 destination
// only):
//   1 blend          (s (128 - k) + d k) >> 7
//   2 invert         the source with every bit of its width inverted (32-bit:
//                    the three colour bytes)
//   3, 4, 5, 8       XOR, AND, OR, destination AND NOT source, on native values
//                    (8-bit: on indexes)
//   6 blend colour   the blend, where destination pixels equal to the source's
//                    transparent value (8-bit: index 0) count as a colour
//   9 add            min(s + d, channel maximum)
//   10 mono          the source's grey (5 R + 9 G + 2 B) >> 4 in every channel
//   11 sub           max(d - s, 0)
//   12 keyed blend   destination pixels of the key colour stay, others blend
// 8-bit colour effects read source indexes in the source's palette and
// destination indexes in the destination's, and store the destination
// palette's nearest index of the result. 15- and 16-bit pixels are widened to
// 8-bit channels with low bits 0 and narrowed by dropping low bits (add and
// subtract work on the fields). At 32 bits the colour effects store 0 in the
// fourth byte, except the MMX blend, which keeps the source's.
#pragma once

#include <cstdint>

#include "velm/ink_effects.h"
#include "velm/platform.h"

struct SharedPalette;

// Codes 0..12 index the ink routine table.
enum : int { INK_CODE_COUNT = INK_SHADER };

// Pixel layouts of the ink routine table.
enum InkLayout : int { INK_LAYOUT_8 = 0, INK_LAYOUT_555 = 1, INK_LAYOUT_565 = 2, INK_LAYOUT_24 = 3, INK_LAYOUT_32 = 4,
                       INK_LAYOUT_COUNT = 5 };

// The record one blit call builds and passes to every routine it calls. The
// caller fills the first five fields (zero the rest); the setup routine derives
// the others.
//
// Weights: k (destinationWeight) runs from 0 (source only) to 128 (destination
// only); setup limits larger parameters to 128 instead of letting the weights
// wrap. The MMX blend keeps k in each of the three low bytes.
//
// effectColor holds the effect's colour as the layout's routines combine
// colours: INK_BLEND_COLOR: the parameter's colour (a COLORREF at every depth)
// as a channel triple of the layout (8, 15 and 16 bits: red in the low byte;
// 24 and 32 bits: blue in the low byte); INK_BLEND_KEYED: the key as a native
// value of the destination (8 bits: the COLORREF itself).
struct InkContext {
  SharedPalette* palette;           // destination palette (8-bit destinations)
  uint32_t parameter;               // the effect parameter as the blit received it
  uint32_t sourceTransparentColor;  // COLORREF
  uint32_t sourceTransparentValue;  // native value
  SharedPalette* sourcePalette;     // source palette (8-bit); null: source indexes are read in `palette`
  uint32_t destinationWeight;       // k
  uint32_t sourceWeight;            // 128 - k
  const void* paletteEntries;       // the 256 entries of palette (8-bit)
  uint8_t* paletteCache;            // its 32768-byte nearest-index cache (8-bit), or null
  const void* sourcePaletteEntries; // the 256 entries in which source indexes are read (8-bit)
  uint32_t effectColor;
  uint32_t work[8];                 // working values of the routines
};

// The four routine kinds. Positions are passed by address and left advanced by
// count pixels; count is at least 1.
typedef void (*InkSetupFn)(InkContext* context);
typedef uint32_t (*InkPixelFn)(InkContext* context, uint32_t source, uint32_t destination);
typedef void (*InkRowFn)(InkContext* context, const uint8_t** source, uint8_t** destination, int count);
typedef void (*InkRowConstantFn)(InkContext* context, uint8_t** destination, int count);

struct InkRoutines {
  InkSetupFn setup;
  InkPixelFn pixel;
  InkRowFn row;
  InkRowConstantFn rowConstant;
};

// One routine set: per layout, per effect code.
struct InkRoutineSet {
  InkRoutines byCode[INK_LAYOUT_COUNT][INK_CODE_COUNT];
};

namespace velm {
namespace ink {

// The plain set and the MMX set (equal but for INK_BLEND).
extern const InkRoutineSet InkRoutineTable[2];

// The routines of an effect for a layout, or null when the code has none (0, 7,
// 13 and anything outside 1..12) or the layout is outside the table.
const InkRoutines* FindInkRoutines(int layout, bool mmx, int effect);

// Test seam: replaces the table that FindInkRoutines reads (null restores the
// library's own). Internal, never exported.
void SetInkTableForTest(const InkRoutineSet* plain, const InkRoutineSet* mmx);

}  // namespace ink
}  // namespace velm
