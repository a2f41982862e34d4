/*
 * Keeps one replaceable step routine in a file-wide pointer. StepAppRun returns 0 for a null
 * application and 1 while no routine is set.
 */
#include "application/frame_services.h"

namespace velm {
namespace {
AppStepRoutine stepRoutine = nullptr;
}  // namespace

void FreeFrameEffectSurface(FrameData*) {}
void UpdateFrameEffectSurface(FrameData*) {}

int RouteClickToSubApp(UINT, POINT) { return 0; }

void SetAppStepRoutine(AppStepRoutine routine) { stepRoutine = routine; }

int StepAppRun(PlayerApp* app, int stopAfterStart) {
  if (!app) return 0;
  return stepRoutine ? stepRoutine(app, stopAfterStart) : 1;
}

}  // namespace velm
