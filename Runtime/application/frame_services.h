// Services of the application runtime that the main and frame windows call
// besides the frame's pause: the frame's effect surface,
// clicks meant for a sub-application, and one step of an application while a
// modal move or size loop holds the thread. The runtime that drives frames is
// not built yet: these are the least that the windows need of it.
#pragma once

#include <windows.h>

#include "application/app_state.h"
#include "application/frame_pause.h"

namespace velm {

// Frees the frame's effect surface so that it is made again at the new size.
void FreeFrameEffectSurface(FrameData* frame);

// Creates or refreshes the frame's effect surface (after the menu is attached).
void UpdateFrameEffectSurface(FrameData* frame);

// Passes a button message to the sub-application object under the point of
// the frame window; nonzero when one took it.
int RouteClickToSubApp(UINT message, POINT point);

// One step of the application's state machine; 0 once it has quit. The
// runtime replaces the step; without one the application only counts the
// steps it was given.
using AppStepRoutine = int (*)(PlayerApp* app, int stopAfterStart);
void SetAppStepRoutine(AppStepRoutine routine);
int StepAppRun(PlayerApp* app, int stopAfterStart);

}  // namespace velm
