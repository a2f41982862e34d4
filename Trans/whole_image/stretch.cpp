// Stretch and stretch 2.
#include <algorithm>

#include "common/drawing.h"
#include "dialogs/dialog_controls.h"
#include "velm/surface_handle.h"
#include "whole_image/whole_image.h"

namespace velm::wipe {

namespace {

// A target rectangle in destination pixels. Step fills these per anchor value, and in CStretch2 a
// width or height can come out as 0 or negative.
struct Box {
  int64_t x, y, w, h;
};

}  // namespace

// The 10 choices must match cases 0 to 9 of the switch in Step; any other anchor draws nothing
// there until the run is whole.
void CStretch::WriteControls(HWND dialog) { SetRadio(dialog, IDC_FIRST_OPTION, 10, anchor); }
void CStretch::ReadControls(HWND dialog) { anchor = GetRadio(dialog, IDC_FIRST_OPTION, 10, anchor); }

int CStretch::Step(cSurfaceHandle* destination, cSurfaceHandle* source1, cSurfaceHandle* source2, int, RECT**) {
  StepTime t;
  const StepStart begun = BeginStep(destination, source1, source2, source2, &t);
  if (begun == kCannotDraw) return 0;
  if (begun == kFirstStep) {
    // The top-left quarter is read at half the old picture's size.
    sourceHalfWidth_ = WidthOf(source1) / 2;
    sourceHalfHeight_ = HeightOf(source1) / 2;
  }
  // Past this line d is above 0. A step with e equal to d is not Whole and still goes through the
  // switch, where the parts reach the full W and H.
  if (t.Whole()) return ShowWhole(source2, destination);
  const int64_t W = runWidth, H = runHeight;
  const int64_t tw = t.Part(W), th = t.Part(H);
  auto whole = [&](Box b) { StretchWhole(source2, destination, b.x, b.y, b.w, b.h); };
  // The four quarters of source 2 into the four given boxes.
  auto quarters = [&](Box topLeft, Box topRight, Box bottomLeft, Box bottomRight) {
    const int64_t hw = W / 2, hh = H / 2;
    StretchRect(source2, destination, topLeft.x, topLeft.y, topLeft.w, topLeft.h, 0, 0, sourceHalfWidth_,
                sourceHalfHeight_);
    StretchRect(source2, destination, topRight.x, topRight.y, topRight.w, topRight.h, hw, 0, hw, hh);
    StretchRect(source2, destination, bottomLeft.x, bottomLeft.y, bottomLeft.w, bottomLeft.h, 0, hh, hw, hh);
    StretchRect(source2, destination, bottomRight.x, bottomRight.y, bottomRight.w, bottomRight.h, hw, hh, hw, hh);
  };
  // The top quarters are kept at least 5 high: with H = 480 at 1% of the run, qh is 2 and qh5 is
  // 5. The bottom quarters may still be 0 high.
  const int64_t qw = t.Part(W / 2), qh = t.Part(H / 2), qh5 = std::max<int64_t>(qh, 5);
  switch (anchor) {
    case 0: whole({0, 0, tw, th}); break;
    case 1: whole({W - tw, 0, tw, th}); break;
    case 2: whole({0, H - th, tw, th}); break;
    case 3: whole({W - tw, H - th, tw, th}); break;
    // The quarters grow inwards from the four corners. For 640 x 480 at half time, qw = 160 and qh
    // = 120, so the right ones start at x = 480 and the bottom ones at y = 360.
    case 4:
      quarters({0, 0, qw, qh5}, {W - qw, 0, qw, qh5}, {0, H - qh, qw, qh}, {W - qw, H - qh, qw, qh});
      break;
    // Here the quarters keep touching at the picture's centre and grow outwards.
    case 5:
      quarters({W / 2 - qw, H / 2 - qh5, qw, qh5}, {W / 2, H / 2 - qh5, qw, qh5}, {W / 2 - qw, H / 2, qw, qh},
               {W / 2, H / 2, qw, qh});
      break;
    case 6: whole({0, 0, W, th}); break;
    case 7: whole({0, 0, tw, H}); break;
    case 8: whole({W - tw, 0, tw, H}); break;
    case 9: whole({0, H - th, W, th}); break;
    default: break;
  }
  return 1;
}

// The 11 choices must match cases 0 to 10 of both switches in Step.
void CStretch2::WriteControls(HWND dialog) { SetRadio(dialog, IDC_FIRST_OPTION, 11, anchor); }
void CStretch2::ReadControls(HWND dialog) { anchor = GetRadio(dialog, IDC_FIRST_OPTION, 11, anchor); }

int CStretch2::Step(cSurfaceHandle* destination, cSurfaceHandle* source1, cSurfaceHandle* source2, int, RECT**) {
  StepTime t;
  const StepStart begun = BeginStep(destination, source1, source2, source2, &t);
  if (begun == kCannotDraw) return 0;
  if (begun == kFirstStep) secondPhase_ = false;
  if (t.Whole()) return ShowWhole(source2, destination);
  const int64_t W = runWidth, H = runHeight;
  // The parts run to twice the size, so each phase gets half the duration. With W = 640, a quarter
  // of the run gives a = 320 and sw = 320; three quarters gives a = 960 and gw = 320.
  const int64_t a = t.Part(2 * W), b = t.Part(2 * H);
  if (!secondPhase_) {
    // Source 1 shrinks to (sw, sh); at half the duration the sizes reach 0
    // and below, where nothing is drawn.
    const int64_t sw = W - a, sh = H - b;
    Box box;
    switch (anchor) {
      case 0: box = {0, 0, sw, sh}; break;
      case 1: box = {0, 0, W, sh}; break;
      // Starting at a keeps the right edge fixed, since a + sw = W; the cases that start at b hold
      // the bottom edge likewise.
      case 2: box = {a, 0, sw, sh}; break;
      case 3: box = {0, 0, sw, H}; break;
      case 4: box = {(W - sw) / 2, 0, sw, H}; break;
      case 5: box = {0, (H - sh) / 2, W, sh}; break;
      case 6: box = {(W - sw) / 2, (H - sh) / 2, sw, sh}; break;
      case 7: box = {a, 0, sw, H}; break;
      case 8: box = {0, b, sw, sh}; break;
      case 9: box = {0, b, W, sh}; break;
      case 10: box = {a, b, sw, sh}; break;
      default: box = {0, 0, 0, 0}; break;
    }
    StretchWhole(source1, destination, box.x, box.y, box.w, box.h);
    // The flag is set after drawing, so source 2 first appears on the next step, when gw and gh
    // are no longer negative if time has not gone back.
    if (2 * t.e >= t.d) secondPhase_ = true;
  } else {
    // Source 2 grows to (gw, gh) from the side opposite the anchor.
    const int64_t gw = a - W, gh = b - H;
    Box box;
    switch (anchor) {
      case 0: box = {0, 0, gw, gh}; break;
      case 1: box = {0, 0, W, gh}; break;
      // 2 * W - a equals W - gw, so the right edge stays at W, the same edge that was fixed while
      // source 1 shrank.
      case 2: box = {2 * W - a, 0, gw, gh}; break;
      case 3: box = {0, 0, gw, H}; break;
      case 4: box = {(W - gw) / 2, 0, gw, H}; break;
      case 5: box = {0, (H - gh) / 2, W, gh}; break;
      case 6: box = {(W - gw) / 2, (H - gh) / 2, gw, gh}; break;
      case 7: box = {W - gw, 0, gw, H}; break;
      case 8: box = {0, 2 * H - b, gw, gh}; break;
      case 9: box = {0, 2 * H - b, W, gh}; break;
      case 10: box = {W - gw, H - gh, gw, gh}; break;
      default: box = {0, 0, 0, 0}; break;
    }
    StretchWhole(source2, destination, box.x, box.y, box.w, box.h);
  }
  return 1;
}

}  // namespace velm::wipe
