// Turn and turn 2: positions on a spiral, from the angle in radians.
#include <cmath>

#include "common/drawing.h"
#include "dialogs/dialog_controls.h"
#include "velm/surface_handle.h"
#include "whole_image/whole_image.h"

namespace velm::wipe {

namespace {

// One full turn, as the transitions count it.
constexpr double kTurn = 6.28318;

}  // namespace

void CTurn::WriteControls(HWND dialog) {
  SetupTrackbar(dialog, IDC_SLIDER, 1, 7, rotations);
  SetCheck(dialog, IDC_CHECK, fullImage);
  SetCheck(dialog, IDC_CHECK2, inverse);
}
void CTurn::ReadControls(HWND dialog) {
  rotations = GetTrackbar(dialog, IDC_SLIDER);
  fullImage = GetCheck(dialog, IDC_CHECK);
  inverse = GetCheck(dialog, IDC_CHECK2);
}

// Everything is worked out from the share e/d of the run, so this method keeps no position of its
// own between steps.
int CTurn::Step(cSurfaceHandle* destination, cSurfaceHandle* source1, cSurfaceHandle* source2, int, RECT**) {
  StepTime t;
  if (!BeginStep(destination, source1, source2, source2, &t)) return 0;
  if (t.Whole()) return ShowWhole(source2, destination);
  const int64_t W = runWidth, H = runHeight;
  // With rotations 2 and e/d at 1/4 the angle is 2 * 6.28318 / 4 = 3.14159, half a turn, which
  // puts the centre left of the middle.
  double angle = rotations * kTurn * static_cast<double>(t.e) / static_cast<double>(t.d);
  // The cosine stays the same and the sine changes sign, so the path is mirrored top to bottom.
  if (inverse) angle = kTurn - angle;
  // Source 1 has to go down first: it covers the source 2 image left at the previous step's
  // position.
  StretchWhole(source1, destination, 0, 0, W, H);
  const int64_t w = t.Part(W), h = t.Part(H);
  const int64_t r = W / 2 - t.Part(W / 2);
  const int64_t cx = static_cast<int64_t>(std::cos(angle) * static_cast<double>(r) + static_cast<double>(W / 2));
  const int64_t cy = static_cast<int64_t>(std::sin(angle) * static_cast<double>(r) + static_cast<double>(H / 2));
  // Either all of source 2 is scaled to w by h, or a piece of that size is copied unscaled from
  // its bottom right corner. With W 640 and w 160 the piece starts at source column 480.
  if (fullImage)
    StretchWhole(source2, destination, cx - w / 2, cy - h / 2, w, h);
  else
    CopyRect(source2, destination, cx - w / 2, cy - h / 2, W - w, H - h, w, h);
  return 1;
}

void CTurn2::WriteControls(HWND dialog) {
  SetupTrackbar(dialog, IDC_SLIDER, 1, 10, rotations);
  SetCheck(dialog, IDC_CHECK, inverse);
}
void CTurn2::ReadControls(HWND dialog) {
  rotations = GetTrackbar(dialog, IDC_SLIDER);
  inverse = GetCheck(dialog, IDC_CHECK);
}

int CTurn2::Step(cSurfaceHandle* destination, cSurfaceHandle* source1, cSurfaceHandle* source2, int, RECT**) {
  StepTime t;
  const StepStart begun = BeginStep(destination, source1, source2, source2, &t);
  if (begun == kCannotDraw) return 0;
  // The count belongs to one run; a leftover value would shift the angle of the next.
  if (begun == kFirstStep) turns_ = 0;
  if (t.Whole()) return ShowWhole(source2, destination);
  const int64_t W = runWidth, H = runHeight;
  // Completed turns are taken off, so the angle can be tested against a single turn below.
  const double turned = rotations * kTurn * static_cast<double>(t.e) / static_cast<double>(t.d) - turns_ * kTurn;
  const double angle = inverse ? kTurn - turned : turned;
  source2->CopyTo(destination);
  const double r = static_cast<double>(t.Part(W));
  // W / 2 is added before the cast so that truncation acts on the position in the picture: with W
  // 640, an offset of -10.5 gives 309 - 320 = -11, not -10.
  const int64_t x = static_cast<int64_t>(std::cos(angle) * r + static_cast<double>(W / 2)) - W / 2;
  const int64_t y = static_cast<int64_t>(std::sin(angle) * r + static_cast<double>(H / 2)) - H / 2;
  BlitWhole(source1, destination, x, y, kCopyFlags);
  // A turn is complete once the angle has gone round (down to 0 or below
  // when inverse).
  if (inverse ? angle <= 0 : angle >= kTurn) ++turns_;
  return 1;
}

}  // namespace velm::wipe
