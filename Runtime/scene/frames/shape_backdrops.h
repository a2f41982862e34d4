// Shape backdrops: a line, a rectangle or an ellipse with a border and a fill
// (none, one colour, a two-colour gradient or a tiled image, the motif), drawn
// into any surface through the library's drawing operations; the owner-drawn
// sprite routine of the shape backdrops of layers drawn with sprites.
#pragma once

#include <cstdint>
#include <vector>

#include "ground/records/app_state.h"
#include "scene/frames/shape_record.h"

namespace velm {

// Drawing options of a definition's ink-effect word.
inline int InkTransparent(uint32_t ink) { return (ink >> 28) & 1; }
inline int InkBlitFlag(uint32_t ink) { return (ink >> 29) & 1; }

// Draws the shape into the target at (x, y) with the size given; the motif
// comes from the context's image bank. The caller updates the window area.
void DrawShapeBackdrop(MediaContext* context, cSurfaceHandle* target, const ShapeRecord& shape, int x, int y,
                       int width, int height, int transparent, int effect, uintptr_t effectParam, int blitFlag);

// The owner-drawn sprite routine of shape backdrop sprites (user value: the
// placement).
intptr_t DrawShapeBackdropSprite(SpriteRec* sprite, int message, intptr_t param);

// One blit of a motif tiling: the motif's (0, 0, width, height) to (x, y), or
// with `stretch` the whole motif stretched over (x, y, width, height).
struct MotifBlit {
  int x, y, width, height;
  bool stretch;
};
// The blits that tile a motif of iw x ih over (x, y, width, height) clipped
// by (cx, cy, cw, ch): tile by tile on library surfaces; on display-module
// surfaces one stretch over the whole tiles, then each tile of the cut column
// and row once.
std::vector<MotifBlit> PlanMotifTiles(int x, int y, int width, int height, int cx, int cy, int cw, int ch, int iw,
                                      int ih, bool module);

}  // namespace velm
