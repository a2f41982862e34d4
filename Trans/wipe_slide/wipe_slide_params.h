// The parameters of bands, door, scrolling, advanced scrolling, back, push,
// open, square, line, zigzag 2 and weft: their stored block's fields in
// order, with their defaults and ranges. Without Windows calls (the blocks
// come from the application data).
#pragma once

#include <cstdint>

#include "common/param_block.h"

namespace velm::wipe {

struct BandsParams {
  uint16_t count = 1, direction = 0;  // a count of 0 draws one band
  void Fields(ParamBlock& block) {
    block.U16(count);
    block.U16(direction);
  }
  void Clamp() {}
};

struct DoorParams {
  uint16_t direction = 0;
  void Fields(ParamBlock& block) { block.U16(direction); }
  void Clamp() {}
};

struct ScrollingParams {
  uint32_t direction = 0;
  void Fields(ParamBlock& block) { block.U32(direction); }
  void Clamp() {}
};

struct AdvancedScrollingParams {
  // The style that chooses at random.
  static constexpr uint32_t kRandomStyle = 8;
  uint32_t style = 0;
  void Fields(ParamBlock& block) { block.U32(style); }
  void Clamp() {}
};

struct BackParams {
  uint32_t style = 0;
  void Fields(ParamBlock& block) { block.U32(style); }
  void Clamp() {}
};

struct PushParams {
  uint32_t corner = 0;
  void Fields(ParamBlock& block) { block.U32(corner); }
  void Clamp() {}
};

struct OpenParams {
  uint32_t unused = 0;  // stored, no effect on drawing
  void Fields(ParamBlock& block) { block.U32(unused); }
  void Clamp() {}
};

struct SquareParams {
  uint32_t choice = 0;  // shown by the dialog, no effect on drawing
  uint32_t size = 50;   // percent of the picture the centre rectangle reaches
  uint32_t stretch = 0;
  void Fields(ParamBlock& block) {
    block.U32(choice);
    block.U32(size);
    block.U32(stretch);
  }
  void Clamp() {}
};

struct LineParams {
  uint32_t lines = 2, vertical = 0, scrolling = 0;
  void Fields(ParamBlock& block) {
    block.U32(lines);
    block.U32(vertical);
    block.U32(scrolling);
  }
  // A stored count of 0 would divide by zero.
  void Clamp() { lines = ClampU32(lines, 1, 20); }
};

struct ZigZag2Params {
  uint32_t vertical = 0, lines = 4;
  void Fields(ParamBlock& block) {
    block.U32(vertical);
    block.U32(lines);
  }
  // A stored count below 2 would divide by zero.
  void Clamp() { lines = ClampU32(lines, 2, 30); }
};

struct TrameParams {
  uint32_t kind = 2;  // 0..2; others draw nothing until the end
  void Fields(ParamBlock& block) { block.U32(kind); }
  void Clamp() {}
};

}  // namespace velm::wipe
