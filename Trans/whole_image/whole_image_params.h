// The parameters of fade, zoom, zoom 2, stretch, stretch 2, turn and turn 2:
// their stored block's fields in order, with their defaults. Without Windows
// calls (the blocks come from the application data).
#pragma once

#include <cstdint>

#include "common/param_block.h"

namespace velm::wipe {

// Fade and zoom keep no parameters.
struct NoParams {
  void Fields(ParamBlock&) {}
  void Clamp() {}
};

struct Zoom2Params {
  uint32_t direction = 0;  // 0 zoom out, 1 zoom in; others draw nothing
  void Fields(ParamBlock& block) { block.U32(direction); }
  void Clamp() {}
};

struct StretchParams {
  uint32_t anchor = 0;  // 0..9; others draw nothing
  void Fields(ParamBlock& block) { block.U32(anchor); }
  void Clamp() {}
};

struct Stretch2Params {
  uint32_t anchor = 0;  // 0..10; others draw nothing
  void Fields(ParamBlock& block) { block.U32(anchor); }
  void Clamp() {}
};

struct TurnParams {
  uint32_t rotations = 1, fullImage = 0, inverse = 0;
  void Fields(ParamBlock& block) {
    block.U32(rotations);
    block.U32(fullImage);
    block.U32(inverse);
  }
  void Clamp() {}
};

struct Turn2Params {
  uint32_t rotations = 2, inverse = 0;
  void Fields(ParamBlock& block) {
    block.U32(rotations);
    block.U32(inverse);
  }
  void Clamp() {}
};

}  // namespace velm::wipe
