// Zoom and zoom 2.
#include "common/drawing.h"
#include "dialogs/dialog_controls.h"
#include "velm/surface_handle.h"
#include "whole_image/whole_image.h"

namespace velm::wipe {

int CZoom::Step(cSurfaceHandle* destination, cSurfaceHandle* source1, cSurfaceHandle* source2, int flags, RECT**) {
  StepTime t;
  if (!BeginStep(destination, source1, source2, source1, &t)) return 0;
  // Both directions end on source 2, whichever image was being scaled.
  if (t.Whole()) return ShowWhole(source2, destination);
  const int mode = (flags & kTransitionTransparent) ? 1 : 0;
  const int64_t w = t.Part(runWidth), h = t.Part(runHeight);
  if (flags & kTransitionOut) {
    // Source 1 shrinks into the centre of source 2.
    source2->CopyTo(destination);
    // The margin is half of what the image has lost: with runWidth 640 and w 160, source 1 is 480
    // wide and starts at 80.
    StretchWhole(source1, destination, w / 2, h / 2, runWidth - w, runHeight - h, mode);
  } else {
    // Source 2 grows from the centre of source 1.
    source1->CopyTo(destination);
    // Here w is the size itself, so 160 of 640 starts at 240. The copy of source 1 must come
    // first, or it would cover the grown image.
    StretchWhole(source2, destination, (runWidth - w) / 2, (runHeight - h) / 2, w, h, mode);
  }
  return 1;
}

void CZoom2::WriteControls(HWND dialog) { SetRadio(dialog, IDC_FIRST_OPTION, 2, direction); }
void CZoom2::ReadControls(HWND dialog) { direction = GetRadio(dialog, IDC_FIRST_OPTION, 2, direction); }

int CZoom2::Step(cSurfaceHandle* destination, cSurfaceHandle* source1, cSurfaceHandle* source2, int flags, RECT**) {
  // Only this one image is drawn, so without kTransitionIn the run also ends on source 1.
  cSurfaceHandle* image = (flags & kTransitionIn) ? source2 : source1;
  StepTime t;
  if (!BeginStep(destination, source1, source2, image, &t)) return 0;
  if (t.Whole()) return ShowWhole(image, destination);
  const int64_t w = t.Part(runWidth), h = t.Part(runHeight);
  int64_t partWidth, partHeight;
  if (direction == 0) {
    partWidth = w;  // from the centre out to the whole image
    partHeight = h;
  } else if (direction == 1) {
    // With runWidth 640 and w 160 the part is 480 wide, starts at 320 - 240 = 80 and is stretched
    // back over 640.
    partWidth = runWidth - w;  // further into the centre
    partHeight = runHeight - h;
  } else {
    // The step still counts as done, and the last one shows the whole image through the check
    // above.
    return 1;
  }
  StretchRect(image, destination, 0, 0, runWidth, runHeight, runWidth / 2 - partWidth / 2,
              runHeight / 2 - partHeight / 2, partWidth, partHeight);
  return 1;
}

}  // namespace velm::wipe
