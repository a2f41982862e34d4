// Nested pause and resume of the current application's running frame, with
// the frame's clocks stopped while it lasts, and the show and hide of the
// mouse cursor over the frame.
#pragma once

namespace velm {

void EnterFramePause();
void LeaveFramePause();
void ShowMouseCursor();
void HideMouseCursor();

}  // namespace velm
