// Zoom and zoom 2.
#include "common/drawing.h"
#include "dialogs/dialog_controls.h"
#include "velm/surface_handle.h"
#include "whole_image/whole_image.h"

namespace velm::wipe {

int CZoom::Step(cSurfaceHandle* destination, cSurfaceHandle* source1, cSurfaceHandle* source2, int flags, RECT**) {
  if (!CanDraw(destination, source1, source2)) return 0;
  if (firstStep) {
    firstStep = 0;
    width_ = WidthOf(source1);
    height_ = HeightOf(source1);
  }
  const StepTime t{UpdateTime(), duration};
  if (t.Whole()) {
    source2->CopyTo(destination);
    return 1;
  }
  const int mode = (flags & kTransitionTransparent) ? 1 : 0;
  const int64_t w = t.Part(width_), h = t.Part(height_);
  if (flags & kTransitionOut) {
    // Source 1 shrinks into the centre of source 2.
    source2->CopyTo(destination);
    StretchWhole(source1, destination, w / 2, h / 2, width_ - w, height_ - h, mode);
  } else {
    // Source 2 grows from the centre of source 1.
    source1->CopyTo(destination);
    StretchWhole(source2, destination, (width_ - w) / 2, (height_ - h) / 2, w, h, mode);
  }
  return 1;
}

void CZoom2::WriteControls(HWND dialog) { SetRadio(dialog, IDC_FIRST_OPTION, 2, direction); }
void CZoom2::ReadControls(HWND dialog) { direction = GetRadio(dialog, IDC_FIRST_OPTION, 2, direction); }

int CZoom2::Step(cSurfaceHandle* destination, cSurfaceHandle* source1, cSurfaceHandle* source2, int flags, RECT**) {
  if (!CanDraw(destination, source1, source2)) return 0;
  cSurfaceHandle* image = (flags & kTransitionIn) ? source2 : source1;
  if (firstStep) {
    firstStep = 0;
    width_ = WidthOf(image);
    height_ = HeightOf(image);
  }
  const StepTime t{UpdateTime(), duration};
  if (t.Whole()) {
    image->CopyTo(destination);
    return 1;
  }
  const int64_t w = t.Part(width_), h = t.Part(height_);
  int64_t partWidth, partHeight;
  if (direction == 0) {
    partWidth = w;  // from the centre out to the whole image
    partHeight = h;
  } else if (direction == 1) {
    partWidth = width_ - w;  // further into the centre
    partHeight = height_ - h;
  } else {
    return 1;
  }
  StretchRect(image, destination, 0, 0, width_, height_, width_ / 2 - partWidth / 2, height_ / 2 - partHeight / 2,
              partWidth, partHeight);
  return 1;
}

}  // namespace velm::wipe
