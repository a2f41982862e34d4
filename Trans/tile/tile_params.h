// The parameters of mosaic, cell and zigzag: their stored block's fields in
// order, with their defaults and ranges, and the tile grid that mosaic and
// zigzag cut from their tile size. Without Windows calls (the blocks come from
// the application data).
#pragma once

#include <cstdint>

#include "common/param_block.h"

namespace velm::wipe {

// The tile grid of mosaic and zigzag for a picture of W x H and a tile size
// of `percent`: a side of at least 1, and the columns and rows that cover the
// picture.
struct TileGrid {
  int64_t side = 0, columns = 0, rows = 0;
  static TileGrid For(int64_t width, int64_t height, uint32_t percent) {
    TileGrid grid;
    grid.side = (height * percent / 100 + width * percent / 100) / 2;
    if (grid.side < 1) grid.side = 1;
    grid.columns = (width + grid.side - 1) / grid.side;
    grid.rows = (height + grid.side - 1) / grid.side;
    return grid;
  }
};

struct MosaicParams {
  uint32_t percent = 4;  // tile size; any value gives a side of at least 1
  void Fields(ParamBlock& block) { block.U32(percent); }
  void Clamp() {}
};

struct CellParams {
  uint32_t columns = 4, rows = 4;
  void Fields(ParamBlock& block) {
    block.U32(columns);
    block.U32(rows);
  }
  // Stored counts of 0 would divide by zero.
  void Clamp() {
    columns = ClampU32(columns, 1, 30);
    rows = ClampU32(rows, 1, 30);
  }
};

struct ZigZagParams {
  // Start positions: the four corners, then the centre.
  enum : uint16_t { kTopLeft = 0, kTopRight = 1, kBottomLeft = 2, kBottomRight = 3, kCentre = 4 };
  uint32_t percent = 15;
  uint16_t start = 0;
  uint16_t direction = 0;  // 0 horizontal, 1 vertical
  void Fields(ParamBlock& block) {
    block.U32(percent);
    block.U16(start);
    block.U16(direction);
  }
  // A start above 4 would leave the path without a rule.
  void Clamp() { start = static_cast<uint16_t>(ClampU32(start, kTopLeft, kCentre)); }
};

}  // namespace velm::wipe
