// The current application, its frame and the frame's run record. They are
// always switched together: making an application current also makes its
// loaded frame and that frame's run record current.
#pragma once

#include <cstdint>

#include "application/app_state.h"

namespace velm {

PlayerApp* CurrentApp();
FrameData* CurrentFrame();
RunFrame* CurrentRunFrame();
void SetCurrentApp(PlayerApp* app);

// Elapsed time of the current application in ticks of the top application's
// frame rate, rounded to the nearest tick; 0 without a current application.
uint32_t GetAppTickCount();

}  // namespace velm
