// Full screen: switching the screen to the mode closest to the application's
// window size and depth (or, with the Direct3D 11 display, turning the main
// window into a borderless maximised window), and back.
#pragma once

#include <cstdint>
#include <vector>

#include "display/windows/window_layout.h"

namespace velm {

// Enters full screen (a nonzero flag also changes the display mode to the
// chosen depth). Nothing happens while a fade runs, in full screen already or
// with NoFullScreen.
void EnterFullScreen(int changeDepth);
void LeaveFullScreen();

// The aspect filter of the current application for the mode search.
AspectFilter ModeAspectFilter();

}  // namespace velm
