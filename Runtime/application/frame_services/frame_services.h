// Services of the application runtime that the main and frame windows call
// besides the frame's pause and the application's step: the frame's effect
// surface and clicks meant for a sub-application. The runtime that drives
// frames is not built yet: these are the least that the windows need of it.
#pragma once

#include <windows.h>

#include "application/frame_services/frame_pause.h"
#include "application/records/app_state.h"

namespace velm {

// Frees the frame's effect surface so that it is made again at the new size.
void FreeFrameEffectSurface(FrameData* frame);

// Creates or refreshes the frame's effect surface (after the menu is attached).
void UpdateFrameEffectSurface(FrameData* frame);

// Passes a button message to the sub-application object under the point of
// the frame window; nonzero when one took it.
int RouteClickToSubApp(UINT message, POINT point);

}  // namespace velm
