// The captured and hidden mouse of frames that run in captured-mouse mode, and
// the cursor's display counter.
#pragma once

namespace velm {

// With the current frame's mouse-capture flag set: saves the cursor position,
// captures the mouse for the frame window and hides the cursor (display counter
// exactly -1).
void BeginMouseCapture();
// With the flag set: shows the cursor (counter 0), releases the capture and puts
// the cursor back where it was.
void EndMouseCapture();
// Brings the cursor's display counter to `count` and records it in the current
// run frame.
void SetCursorShowCount(int count);

}  // namespace velm
