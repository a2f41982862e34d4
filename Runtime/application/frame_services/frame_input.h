// The joystick calibration of the players' controls, and the mouse of the
// frame loop's pass.
#pragma once

#include "application/records/app_state.h"

namespace velm {

// Reads the axis ranges of a player's joystick (0-3); a joystick that does not
// answer turns the player into a keyboard player.
void CalibrateJoystick(int player, int joystick);

// The current run frame's mouse now: MouseWinX, MouseWinY the recorded point
// while an input recording plays back, else the cursor in the frame window's
// client coordinates; MouseX, MouseY that point in the playfield (scaled to
// the playfield in a stretched window, plus the scroll position).
void UpdateMousePosition();

// The mouse step of a pass (the mouse not captured). Asking the system for the
// cursor can cost more than the whole rest of a pass (under Wine a round trip
// to the display server), so a frame whose code reads the mouse words only
// through ReadMousePosition leaves them to their first reader, in the pass or
// after it, who fills them with the cursor then and the scroll position of
// this step. Frames holding code that reads them from the record directly
// (`MouseWordsReadDirectly`, set at frame start) and a playback, which asks
// the system nothing, have them filled here.
void PassMousePosition(RunFrame* run);
// Fills the mouse words a pass left to their reader; every reader of the
// player's own calls it before it reads them.
void ReadMousePosition(RunFrame* run);

}  // namespace velm
