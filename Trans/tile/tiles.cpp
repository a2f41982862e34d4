// Mosaic, cell and zigzag.
#include <cstring>

#include "common/drawing.h"
#include "common/seams.h"
#include "dialogs/dialog_controls.h"
#include "tile/tile.h"
#include "velm/surface_handle.h"

namespace velm::wipe {

// ---- Mosaic ----

void CMosaic::WriteControls(HWND dialog) {
  SetupTrackbar(dialog, IDC_SLIDER, 1, 100, percent);
  ShowValues(dialog);
}
void CMosaic::ReadControls(HWND dialog) { percent = GetTrackbar(dialog, IDC_SLIDER); }
void CMosaic::ShowValues(HWND dialog) { ShowSpotWidth(dialog, IDC_SPOT_LABEL, percent); }

void CMosaic::Mark(int64_t tile) {
  uint8_t* set = uncovered_.get();
  set[tile / 8] |= static_cast<uint8_t>(1u << (tile & 7));
  // A word of 64 marked tiles is noted in the summary.
  const int64_t word = tile / 64;
  uint64_t bits;
  std::memcpy(&bits, set + word * 8, sizeof(bits));
  if (bits == ~uint64_t{0}) fullWords_[word / 64] |= uint64_t{1} << (word & 63);
}

int64_t CMosaic::FirstClear(int64_t from, int64_t to) const {
  const uint8_t* set = uncovered_.get();
  // The first clear bit of a byte at `at`, or -1 past `to`.
  auto inByte = [&](int64_t at) {
    const int64_t bit = at + __builtin_ctz(~static_cast<unsigned>(set[at / 8]));
    return bit < to ? bit : int64_t{-1};
  };
  int64_t i = from;
  for (; i < to && (i & 63); i += 8)
    if (set[i / 8] != 0xFF) return inByte(i);
  // Whole words: the next one not full, found through the summary.
  while (i + 64 <= to) {
    const int64_t word = i / 64;
    const uint64_t open = ~fullWords_[word / 64] >> (word & 63);
    if (!open) {
      i = (word / 64 + 1) * 64 * 64;
      continue;
    }
    i = (word + __builtin_ctzll(open)) * 64;
    if (i + 64 > to) break;
    uint64_t bits;
    std::memcpy(&bits, set + i / 8, sizeof(bits));
    return i + __builtin_ctzll(~bits);
  }
  for (; i < to; i += 8)
    if (set[i / 8] != 0xFF) return inByte(i);
  return -1;
}

int64_t CMosaic::TakeTile(int64_t index) {
  if (!(uncovered_[index / 8] & (1u << (index & 7)))) {
    Mark(index);
    return index;
  }
  // Taken already: the first clear tile from the start of its byte to the
  // end, then from the start up to that byte.
  const int64_t byteStart = index & ~int64_t{7};
  int64_t found = FirstClear(byteStart, tiles_);
  if (found < 0) found = FirstClear(0, byteStart);
  if (found >= 0) Mark(found);
  return found;
}

int CMosaic::Step(cSurfaceHandle* destination, cSurfaceHandle* source1, cSurfaceHandle* source2, int, RECT**) {
  StepTime t;
  const StepStart begun = BeginStep(destination, source1, source2, source1, &t);
  if (begun == kCannotDraw) return 0;
  if (begun == kFirstStep) {
    grid_ = TileGrid::For(runWidth, runHeight, percent);
    tiles_ = grid_.columns * grid_.rows;
    // Whole 64-bit words (and 2 spare bytes), so that the search reads words.
    const int64_t words = (tiles_ + 63) / 64;
    uncovered_.reset(new (std::nothrow) uint8_t[words * 8 + 2]());
    fullWords_.reset(new (std::nothrow) uint64_t[(words + 63) / 64]());
    if (!fullWords_) uncovered_.reset();
    shown_ = 0;
  }
  if (!uncovered_ || grid_.columns <= 1 || grid_.rows <= 1 || t.Whole()) return ShowWhole(source2, destination);
  const int64_t target =
      static_cast<int64_t>(static_cast<double>(tiles_) * static_cast<double>(t.e) / static_cast<double>(t.d));
  const int64_t s = grid_.side;
  for (int64_t n = shown_; n < target; ++n) {
    const int64_t x = RandomDraw() * grid_.columns >> 15;
    const int64_t y = RandomDraw() * grid_.rows >> 15;
    const int64_t tile = TakeTile(x + grid_.columns * y);
    if (tile < 0) continue;
    CopySamePlace(source2, destination, tile % grid_.columns * s, tile / grid_.columns * s, s, s);
  }
  if (target > shown_) shown_ = target;
  return 1;
}

// ---- Cell ----

void CCell::WriteControls(HWND dialog) {
  SetupTrackbar(dialog, IDC_SLIDER, 1, 30, columns);
  SetupTrackbar(dialog, IDC_SLIDER2, 1, 30, rows);
}
void CCell::ReadControls(HWND dialog) {
  columns = ClampU32(GetTrackbar(dialog, IDC_SLIDER), 1, 30);
  rows = ClampU32(GetTrackbar(dialog, IDC_SLIDER2), 1, 30);
}

int CCell::Step(cSurfaceHandle* destination, cSurfaceHandle* source1, cSurfaceHandle* source2, int, RECT**) {
  StepTime t;
  if (!BeginStep(destination, source1, source2, source2, &t)) return 0;
  if (t.Whole()) return ShowWhole(source2, destination);
  const int64_t W = runWidth, H = runHeight, n = columns, m = rows;
  const int64_t cw = W / n, ch = H / m, w = t.Part(cw), h = t.Part(ch);
  // Every cell opens from its centre at the same time.
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < m; ++j) {
      const int64_t x = i * W / n + (cw - w) / 2, y = j * H / m + (ch - h) / 2;
      StretchRect(source2, destination, x, y, w, h, x, y, w, h);
    }
  return 1;
}

// ---- Zigzag ----

void CZigZag::WriteControls(HWND dialog) {
  SetRadio(dialog, IDC_CHOICE0, 2, direction);
  SetRadio(dialog, IDC_CORNER0, 5, start);
  SetupTrackbar(dialog, IDC_SLIDER, 1, 100, percent);
  ShowValues(dialog);
}
void CZigZag::ReadControls(HWND dialog) {
  direction = static_cast<uint16_t>(GetRadio(dialog, IDC_CHOICE0, 2, direction));
  start = static_cast<uint16_t>(GetRadio(dialog, IDC_CORNER0, 5, start));
  percent = GetTrackbar(dialog, IDC_SLIDER);
}
void CZigZag::ShowValues(HWND dialog) { ShowSpotWidth(dialog, IDC_SPOT_LABEL, percent); }

void CZigZag::Advance() {
  const int64_t s = grid_.side;
  if (start == kCentre) {
    // A square spiral, clockwise: the right and bottom bounds are reached by
    // a tile's far edge, the left and top bounds by its position; each turn
    // pushes the bound it met out by one tile.
    switch (state_) {
      case 0:  // right
        if (x_ + s < right_) {
          x_ += s;
        } else {
          y_ += s;
          right_ += s;
          state_ = 1;
        }
        break;
      case 1:  // down
        if (y_ + s < bottom_) {
          y_ += s;
        } else {
          x_ -= s;
          bottom_ += s;
          state_ = 3;
        }
        break;
      case 3:  // left
        if (x_ > left_) {
          x_ -= s;
        } else {
          y_ -= s;
          left_ -= s;
          state_ = 2;
        }
        break;
      default:  // up
        if (y_ > top_) {
          y_ -= s;
        } else {
          x_ += s;
          top_ -= s;
          state_ = 0;
        }
        break;
    }
    return;
  }
  // Back and forth from a corner: states 0 and 2 move forwards (right, or
  // down when vertical), 1 and 3 backwards; at the end of a row (column) the
  // path steps one tile across, down (right) from the top corners and up
  // (left) from the bottom ones.
  const bool vertical = direction != 0;
  const int64_t extent = vertical ? runHeight : runWidth;
  int64_t& along = vertical ? y_ : x_;
  int64_t& across = vertical ? x_ : y_;
  // Horizontal: states 0/1 go down a row, 2/3 up; vertical: 0/2 go right a
  // column, 1/3 left.
  const int acrossSign = vertical ? (state_ % 2 == 0 ? 1 : -1) : (state_ < 2 ? 1 : -1);
  const bool forwards = vertical ? state_ < 2 : state_ % 2 == 0;
  const bool atEnd = forwards ? along + s >= extent : along <= 0;
  if (!atEnd) {
    along += forwards ? s : -s;
    return;
  }
  across += acrossSign * s;
  // Turn round: the other state of the same pair.
  state_ = vertical ? state_ ^ 2 : state_ ^ 1;
}

int CZigZag::Step(cSurfaceHandle* destination, cSurfaceHandle* source1, cSurfaceHandle* source2, int, RECT**) {
  StepTime t;
  const StepStart begun = BeginStep(destination, source1, source2, source1, &t);
  if (begun == kCannotDraw) return 0;
  if (begun == kFirstStep) {
    const int64_t W = runWidth, H = runHeight;
    grid_ = TileGrid::For(W, H, percent);
    const int64_t s = grid_.side;
    if (start == kCentre) {
      x_ = W / 2 - s, y_ = H / 2 - s;
      left_ = W / 2 - 2 * s, top_ = H / 2 - 2 * s, right_ = W / 2 + s, bottom_ = H / 2 + s;
      state_ = direction != 0 ? 1 : 0;
      // Enough tiles for the spiral to cover the picture.
      grid_.columns = (W - 2) / s + 2;
      grid_.rows = (H - 2) / s + 2;
    } else {
      x_ = (start == kTopRight || start == kBottomRight) ? W - s : 0;
      y_ = (start == kBottomLeft || start == kBottomRight) ? H - s : 0;
      state_ = start;
    }
    tiles_ = grid_.columns * grid_.rows;
    shown_ = 0;
  }
  const int64_t s = grid_.side;
  if (!(s < runWidth && s < runHeight) || t.Whole()) return ShowWhole(source2, destination);
  const int64_t target =
      static_cast<int64_t>(static_cast<double>(tiles_) * static_cast<double>(t.e) / static_cast<double>(t.d));
  for (int64_t n = shown_; n < target; ++n) {
    CopySamePlace(source2, destination, x_, y_, s, s);
    Advance();
  }
  if (target > shown_) shown_ = target;
  // The spiral's tile count leaves the far parts of a picture much wider than
  // high (or the other way round, or the off-centre vertical spiral) uncovered:
  // its end shows the whole new picture.
  if (start == kCentre && target >= tiles_) source2->CopyTo(destination);
  return 1;
}

}  // namespace velm::wipe
