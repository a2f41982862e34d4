// The transitions that cut the picture into tiles: mosaic (tiles in random
// order), cell (every cell opens from its centre at once) and zigzag (tiles
// along a back-and-forth path or a square spiral from the centre).
#pragma once

#include <memory>

#include "dialogs/resource_ids.h"
#include "object/transition_impl.h"
#include "tile/tile_params.h"
#include "velm/transition.h"

namespace velm::wipe {

class CMosaic : public TransitionClass<CMosaic>, public MosaicParams {
 public:
  static constexpr uint32_t kId = TransitionCode("MOSA"), kMode = 3, kNameId = IDS_MOSAIC, kTemplateId = IDD_MOSAIC;
  VELM_TRANSITION_CONTROLS;
  void ShowValues(HWND dialog);
  VELM_TRANSITION_STEP;

 private:
  // Marks a clear tile near `index` (the tile itself when clear); its index,
  // or -1 when every tile is marked.
  int64_t TakeTile(int64_t index);
  void Mark(int64_t tile);
  // The first clear bit in [from, to) (`from` a multiple of 8), or -1.
  int64_t FirstClear(int64_t from, int64_t to) const;

  TileGrid grid_;
  int64_t tiles_ = 0, shown_ = 0;
  std::unique_ptr<uint8_t[]> uncovered_;  // one bit per tile, bit 0 first
  std::unique_ptr<uint64_t[]> fullWords_;  // one bit per 64-bit word of uncovered_ that is full
};

class CCell : public TransitionClass<CCell>, public CellParams {
 public:
  static constexpr uint32_t kId = TransitionCode("SE12"), kMode = 3, kNameId = IDS_CELL, kTemplateId = IDD_CELL;
  VELM_TRANSITION_CONTROLS;
  VELM_TRANSITION_STEP;
};

class CZigZag : public TransitionClass<CZigZag>, public ZigZagParams {
 public:
  static constexpr uint32_t kId = TransitionCode("ZIGZ"), kMode = 3, kNameId = IDS_ZIGZAG, kTemplateId = IDD_ZIGZAG;
  VELM_TRANSITION_CONTROLS;
  void ShowValues(HWND dialog);
  VELM_TRANSITION_STEP;

 private:
  // Moves the current position to the next tile of the path.
  void Advance();

  TileGrid grid_;
  int64_t tiles_ = 0, shown_ = 0;
  int64_t x_ = 0, y_ = 0;
  int state_ = 0;
  int64_t left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;  // bounds of the centre spiral
};

}  // namespace velm::wipe
