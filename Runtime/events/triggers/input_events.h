// The input side of the event engine as far as the shell drives it: mouse-button
// messages reaching the running frame, the action that plays a recording back,
// and how the keyboard conditions read a key.
#pragma once

#include <cstdint>

namespace velm {

// Click codes of the mouse-button messages (0 when the message has none).
uint16_t ClickCodeOf(uint32_t message);

// A mouse-button message while the frame's events are ready and the frame is
// not paused. Only the six messages with a click code are taken: a recording
// frame records {6, low byte}, the input-idle time is cleared, and unless the
// mouse is locked the click raises the keyboard and mouse's click conditions
// (4, 5) and then click-on-object (6) once for each object under the point:
// those owning a sprite under it (in the display's order), then those drawn
// without a sprite whose box holds it. The event values are put back.
void OnMouseButtonEvent(uint32_t message);
// What brings the mouse position up to date before a click is raised (the
// frame loop's routine; the installer sets it).
void SetClickMouseUpdate(void (*update)());

// The players' controls changed this pass (`InputChanges` nonzero): the
// players object's control-pressed events. Without a fire button newly down
// their list is tested as a loop list; otherwise it is raised for each player
// whose controls changed, with the player as the event's extra word and the
// changed bits as its value (put back after each player).
void RaisePlayerInputEvents();

// Loads a recording into the running frame and starts playing it back, unless
// the frame already has a recorder. True when playback started.
bool StartInputPlayback(const wchar_t* fileName);

// A key as the keyboard conditions read it: from the recording while one plays
// back, else from the keyboard snapshot (or GetKeyState) with input focus.
bool KeyDownCondition(int key);

}  // namespace velm
