// Back, push, open and square.
#include "common/drawing.h"
#include "dialogs/dialog_controls.h"
#include "velm/surface_handle.h"
#include "wipe_slide/wipe_slide.h"

namespace velm::wipe {

// ---- Back ----

void CBack::WriteControls(HWND dialog) { SetRadio(dialog, IDC_FIRST_OPTION, 8, style); }
void CBack::ReadControls(HWND dialog) { style = GetRadio(dialog, IDC_FIRST_OPTION, 8, style); }

int CBack::Step(cSurfaceHandle* destination, cSurfaceHandle* source1, cSurfaceHandle* source2, int, RECT**) {
  StepTime t;
  if (!BeginStep(destination, source1, source2, source2, &t)) return 0;
  source2->CopyTo(destination);
  if (t.Whole()) return 1;
  const int64_t W = runWidth, H = runHeight;
  const int64_t u = t.Part(W), v = t.Part(H);
  // The quarters and halves of source 1: left and top w2 and h2, right and
  // bottom the rest.
  const int64_t w2 = W / 2, h2 = H / 2, rw = W - w2, bh = H - h2;
  const int64_t uw = t.Part(w2), vh = t.Part(h2);
  auto copy = [&](int64_t x, int64_t y, int64_t sx, int64_t sy, int64_t w, int64_t h) {
    CopyRect(source1, destination, x, y, sx, sy, w, h, 0);
  };
  switch (style) {
    case 0: {  // the quarters shrink into their corners
      const int64_t qw = w2 - uw, qh = h2 - vh;
      StretchRect(source1, destination, 0, 0, qw, qh, 0, 0, w2, h2, 0, 0);
      StretchRect(source1, destination, w2 + uw, 0, qw, qh, w2, 0, rw, h2, 0, 0);
      StretchRect(source1, destination, 0, h2 + vh, qw, qh, 0, h2, w2, bh, 0, 0);
      StretchRect(source1, destination, w2 + uw, h2 + vh, qw, qh, w2, h2, rw, bh, 0, 0);
      break;
    }
    case 1: copy(0, 0, u, v, W - u, H - v); break;  // slides to the top left
    case 2: copy(u, 0, 0, v, W - u, H - v); break;  // to the top right
    case 3: copy(0, v, u, 0, W - u, H - v); break;  // to the bottom left
    case 4: copy(u, v, 0, 0, W - u, H - v); break;  // to the bottom right
    case 5:  // the quarters slide to the corners
      copy(-uw, -vh, 0, 0, w2, h2);
      copy(w2 + uw, -vh, w2, 0, rw, h2);
      copy(-uw, h2 + vh, 0, h2, w2, bh);
      copy(w2 + uw, h2 + vh, w2, h2, rw, bh);
      break;
    case 6:  // the halves part vertically
      copy(0, -vh, 0, 0, W, h2);
      copy(0, h2 + vh, 0, h2, W, bh);
      break;
    case 7:  // the halves part horizontally
      copy(-uw, 0, 0, 0, w2, H);
      copy(w2 + uw, 0, w2, 0, rw, H);
      break;
    default:
      break;
  }
  return 1;
}

// ---- Push ----

void CPush::WriteControls(HWND dialog) { SetRadio(dialog, IDC_FIRST_OPTION, 4, corner); }
void CPush::ReadControls(HWND dialog) { corner = GetRadio(dialog, IDC_FIRST_OPTION, 4, corner); }

int CPush::Step(cSurfaceHandle* destination, cSurfaceHandle* source1, cSurfaceHandle* source2, int, RECT**) {
  StepTime t;
  const StepStart begun = BeginStep(destination, source1, source2, source2, &t);
  if (begun == kCannotDraw) return 0;
  if (begun == kFirstStep) halfDone_ = false;
  if (t.Whole()) return ShowWhole(source2, destination);
  if (corner > 3) return 1;
  const int64_t W = runWidth, H = runHeight, h2 = H / 2;
  // Corners 0 and 1 bring the bottom half of source 2 into the top half;
  // corners 2 and 3 its top half into the bottom half.
  const bool intoTop = corner < 2;
  if (2 * t.e <= t.d) {
    const int64_t w = 2 * t.Part(W);
    const int64_t sourceY = intoTop ? h2 : 0, y = intoTop ? 0 : h2;
    if (corner % 2 == 0)
      CopyRect(source2, destination, 0, y, W - w, sourceY, w, h2);  // from the left
    else
      CopyRect(source2, destination, W - w, y, 0, sourceY, w, h2);  // from the right
    return 1;
  }
  if (!halfDone_) {
    halfDone_ = true;
    CopyRect(source2, destination, 0, intoTop ? 0 : h2, 0, intoTop ? h2 : 0, W, h2);
  }
  const double half = static_cast<double>(t.d) * 0.5;
  const int64_t p = static_cast<int64_t>((static_cast<double>(t.e) - half) / half * 1000);
  const int64_t v = p * h2 / 1000;
  if (intoTop) {
    // The new picture is pushed down into place.
    StretchRect(source2, destination, 0, v, W, h2, 0, h2, W, h2);
    StretchRect(source2, destination, 0, 0, W, v, 0, h2 - v, W, v);
  } else {
    StretchRect(source2, destination, 0, h2 - v, W, h2, 0, 0, W, h2);
    StretchRect(source2, destination, 0, H - v, W, v, 0, h2, W, v);
  }
  return 1;
}

// ---- Open ----

int COpen::Step(cSurfaceHandle* destination, cSurfaceHandle* source1, cSurfaceHandle* source2, int, RECT**) {
  StepTime t;
  if (!BeginStep(destination, source1, source2, source2, &t)) return 0;
  if (t.Whole()) return ShowWhole(source2, destination);
  const int64_t W = runWidth, H = runHeight;
  if (static_cast<double>(t.e) / static_cast<double>(t.d) < 0.3) {
    // A cross grows from the centre.
    const int64_t across = t.Part(W * 2) * 2, down = t.Part(H * 2) * 2;
    CopySamePlace(source2, destination, W / 2 - across / 2, H / 2 - H / 14, across, H / 7);
    CopySamePlace(source2, destination, W / 2 - W / 14, H / 2 - down / 2, W / 7, down);
    return 1;
  }
  // The quarters open outwards from the centre lines.
  const int64_t columns = t.Part(W) - W / 2, rows = t.Part(H) - H / 2;
  CopySamePlace(source2, destination, W / 2, 0, columns, H / 2);              // top right
  CopySamePlace(source2, destination, W / 2, H / 2, W - W / 2, rows);         // bottom right
  CopySamePlace(source2, destination, W / 2 - columns, H / 2, columns, H - H / 2);  // bottom left
  CopySamePlace(source2, destination, 0, H / 2 - rows, W / 2, rows);          // top left
  return 1;
}

// ---- Square ----

void CSquare::WriteControls(HWND dialog) {
  SetRadio(dialog, IDC_CHOICE0, 2, choice);
  SetupTrackbar(dialog, IDC_SLIDER, 20, 80, size);
  SetCheck(dialog, IDC_CHECK, stretch);
}
void CSquare::ReadControls(HWND dialog) {
  choice = GetRadio(dialog, IDC_CHOICE0, 2, choice);
  size = GetTrackbar(dialog, IDC_SLIDER);
  stretch = GetCheck(dialog, IDC_CHECK);
}

int CSquare::Step(cSurfaceHandle* destination, cSurfaceHandle* source1, cSurfaceHandle* source2, int, RECT**) {
  StepTime t;
  if (!BeginStep(destination, source1, source2, source2, &t)) return 0;
  if (t.Whole()) return ShowWhole(source2, destination);
  const int64_t W = runWidth, H = runHeight, s = size;
  // The centre rectangle grows to s percent of the picture.
  const int64_t fullWidth = s * W / 100, fullHeight = s * H / 100;
  const int64_t f = t.Part(fullWidth), g = t.Part(fullHeight);
  const int64_t x = W / 2 - f / 2, y = H / 2 - g / 2;
  if (stretch)
    StretchRect(source2, destination, x, y, f, g, W / 2 - fullWidth / 2, H / 2 - fullHeight / 2, fullWidth,
                fullHeight);
  else
    CopySamePlace(source2, destination, x, y, f, g);
  // The borders close in from the edges.
  const int64_t r = t.Part(H * (100 - s) / 200), l = t.Part(W * (100 - s) / 200);
  CopySamePlace(source2, destination, 0, 0, W, r);
  CopySamePlace(source2, destination, 0, H - r, W, r);
  CopySamePlace(source2, destination, 0, 0, l, H);
  CopySamePlace(source2, destination, W - l, 0, l, H);
  return 1;
}

}  // namespace velm::wipe
