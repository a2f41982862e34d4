// The current application, its frame and the frame's run record, kept in the
// HostInfo words that plug-ins read. They are always switched together: making
// an application current also makes its loaded frame and that frame's run
// record current, with its frame window and display window, and tells velmkit.
#pragma once

#include <cstdint>

#include "application/records/app_state.h"

namespace velm {

PlayerApp* CurrentApp();
FrameData* CurrentFrame();
RunFrame* CurrentRunFrame();
// Makes the application (or null) current; returns the previous one.
PlayerApp* SetCurrentApp(PlayerApp* app);
// Forgets the current application without touching the other values.
void ClearCurrentApp();

// Elapsed time of the current application in ticks of the top application's
// frame rate, rounded to the nearest tick; 0 without a current application.
uint32_t GetAppTickCount();

}  // namespace velm
