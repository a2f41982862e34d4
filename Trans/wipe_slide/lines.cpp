// Line, zigzag 2 and weft.
#include <algorithm>
#include <cmath>

#include "common/drawing.h"
#include "common/pixel_copy.h"
#include "dialogs/dialog_controls.h"
#include "velm/surface_handle.h"
#include "wipe_slide/wipe_slide.h"

namespace velm::wipe {

// ---- Line ----

void CLine::WriteControls(HWND dialog) {
  SetupTrackbar(dialog, IDC_SLIDER, 1, 20, lines);
  SetRadio(dialog, IDC_FIRST_OPTION, 2, vertical);
  SetCheck(dialog, IDC_CHECK, scrolling);
}
void CLine::ReadControls(HWND dialog) {
  lines = ClampU32(GetTrackbar(dialog, IDC_SLIDER), 1, 20);
  vertical = GetRadio(dialog, IDC_FIRST_OPTION, 2, vertical);
  scrolling = GetCheck(dialog, IDC_CHECK);
}

int CLine::Step(cSurfaceHandle* destination, cSurfaceHandle* source1, cSurfaceHandle* source2, int, RECT**) {
  StepTime t;
  if (!BeginStep(destination, source1, source2, source2, &t)) return 0;
  if (t.Whole()) return ShowWhole(source2, destination);
  const int64_t W = runWidth, H = runHeight, n = lines;
  for (int64_t i = 0; i < n; ++i) {
    const bool last = i == n - 1, even = i % 2 == 0;
    if (!vertical) {
      // Even lines open from the left, odd ones from the right; with
      // scrolling the line slides in instead.
      const int64_t w = t.Part(W), y = i * H / n, h = last ? H : H / n;
      if (even)
        CopyRect(source2, destination, 0, y, scrolling ? W - w : 0, y, w, h);
      else
        CopyRect(source2, destination, W - w, y, scrolling ? 0 : W - w, y, w, h);
    } else {
      // Even columns open from the top, odd ones from the bottom.
      const int64_t h = t.Part(H), x = i * W / n, w = last ? W : W / n;
      if (even)
        CopyRect(source2, destination, x, 0, x, scrolling ? H - h : 0, w, h);
      else
        CopyRect(source2, destination, x, H - h, x, scrolling ? 0 : H - h, w, h);
    }
  }
  return 1;
}

// ---- Zigzag 2 ----

void CZigZag2::WriteControls(HWND dialog) {
  SetupTrackbar(dialog, IDC_SLIDER, 2, 30, lines);
  SetRadio(dialog, IDC_FIRST_OPTION, 2, vertical);
}
void CZigZag2::ReadControls(HWND dialog) {
  lines = ClampU32(GetTrackbar(dialog, IDC_SLIDER), 2, 30);
  vertical = GetRadio(dialog, IDC_FIRST_OPTION, 2, vertical);
}

int CZigZag2::Step(cSurfaceHandle* destination, cSurfaceHandle* source1, cSurfaceHandle* source2, int, RECT**) {
  StepTime t;
  const StepStart begun = BeginStep(destination, source1, source2, source2, &t);
  if (begun == kCannotDraw) return 0;
  if (begun == kFirstStep) {
    pair_ = 0;
    otherSide_ = false;
  }
  if (t.Whole()) return ShowWhole(source2, destination);
  const int64_t n = lines;
  // Along the sweep (the width for horizontal lines) and across it.
  const int64_t along = vertical ? runHeight : runWidth, across = vertical ? runWidth : runHeight;
  const int64_t f = t.Part(along) * n / 2 - pair_ * along;
  const double line = static_cast<double>(across) / static_cast<double>(n);
  const int64_t o = static_cast<int64_t>(std::trunc(line) + std::trunc(static_cast<double>(pair_) * line));
  // The first group sweeps from the start when the side flag is clear, the
  // second from the other end.
  const int64_t first = otherSide_ ? along - f : 0, second = otherSide_ ? 0 : along - f;
  if (!vertical) {
    CopySamePlace(source2, destination, first, 0, f, o);
    CopySamePlace(source2, destination, second, across - o, f, o);
  } else {
    CopySamePlace(source2, destination, 0, first, o, f);
    CopySamePlace(source2, destination, across - o, second, o, f);
  }
  if (f >= along) {
    ++pair_;
    otherSide_ = !otherSide_;
  }
  return 1;
}

// ---- Weft ----

void CTrame::WriteControls(HWND dialog) { SetRadio(dialog, IDC_FIRST_OPTION, 3, kind); }
void CTrame::ReadControls(HWND dialog) { kind = GetRadio(dialog, IDC_FIRST_OPTION, 3, kind); }

int CTrame::Step(cSurfaceHandle* destination, cSurfaceHandle* source1, cSurfaceHandle* source2, int, RECT**) {
  StepTime t;
  const StepStart begun = BeginStep(destination, source1, source2, source2, &t);
  if (begun == kCannotDraw) return 0;
  if (begun == kFirstStep) {
    rowsDrawn_ = 0;
    columnsDrawn_ = 0;
  }
  if (t.Whole()) return ShowWhole(source2, destination);
  const int64_t W = runWidth, H = runHeight;
  PixelCopier copier(source2, destination);
  auto pixel = [&](int64_t x, int64_t y) { copier.Copy(x, y); };
  // Pixels of column x from row `from` up to row `to` (both inclusive) in
  // steps of `step`, and the same along row y.
  auto column = [&](int64_t x, int64_t from, int64_t to, int64_t step) {
    if (x < 0 || x >= W) return;
    for (int64_t y = std::max<int64_t>(from, 0); y <= std::min(to, H - 1); y += step) pixel(x, y);
  };
  auto row = [&](int64_t y, int64_t from, int64_t to, int64_t step) {
    if (y < 0 || y >= H) return;
    for (int64_t x = std::max<int64_t>(from, 0); x <= std::min(to, W - 1); x += step) pixel(x, y);
  };
  // The first row (column) at or after `from` in steps of 2 from `from`.
  auto aligned = [](int64_t from) { return from < 0 ? from + ((-from + 1) / 2) * 2 : from; };
  const int64_t c = t.Part(H), d = t.Part(W);
  // Even columns go down from the drawn depth, odd columns up from the
  // bottom; even rows fill from the left, odd rows from the right.
  const int64_t downFrom = rowsDrawn_, downTo = c - 1;
  const int64_t upFrom = H - c + (c % 2 == 0 ? 1 : 0), upTo = H - rowsDrawn_;
  const int64_t rightFrom = columnsDrawn_ + 1, rightTo = d;
  const int64_t leftFrom = W - d - d % 2, leftTo = W - columnsDrawn_ - 1;
  switch (kind) {
    case 0:
      for (int64_t x = 0; x < W; x += 2) {
        column(x, downFrom, downTo, 1);
        column(x + 1, upFrom, upTo, 1);
      }
      break;
    case 1:
      for (int64_t y = 0; y < H; ++y) {
        row(y, rightFrom, rightTo, 2);
        row(y, aligned(leftFrom), leftTo, 2);
      }
      break;
    case 2:
      for (int64_t x = 0; x < W; x += 2) {
        column(x, downFrom, downTo, 2);
        column(x + 1, aligned(upFrom), upTo, 2);
      }
      for (int64_t y = 0; y < H; y += 2) {
        row(y, rightFrom, rightTo, 2);
        row(y + 1, aligned(leftFrom), leftTo, 2);
      }
      break;
    default:
      break;
  }
  rowsDrawn_ = c & ~int64_t{1};
  columnsDrawn_ = d & ~int64_t{1};
  return 1;
}

}  // namespace velm::wipe
