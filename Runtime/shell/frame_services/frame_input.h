// The joystick calibration of the players' controls, and the mouse of the
// frame loop's pass.
#pragma once

#include "ground/records/app_state.h"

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

// The players' controls step of a pass that is not recording or playing back
// input. Asking the system for the players' keys costs a round trip to the
// server for each key under Wine, so a frame that nothing in it can read
// them (`PlayerControlsUnread`, decided at frame start: no movement that
// reads its player's controls, no condition testing them anywhere in the
// event program, no plug-in object or movement plug-in) asks nothing and
// leaves the player bytes at 0, as a frame without input focus has them; a
// frame that reads them fills them as the system answers.
void PassPlayerControls(RunFrame* run);
// The last part of the step, for every pass: the fire bits of the players
// the mouse drives are its buttons (`MouseButtons`), then the players'
// and the controls' masks apply.
void MaskPlayerBytes(RunFrame* run);
// A reader the frame start did not foresee (a plug-in without objects in the
// frame asking the host for a player's controls): the frame reads them from
// now on, at once when it is the running frame, so that the reader sees
// them in the pass that brought it.
void ReadPlayerControlsFromNowOn(RunFrame* run);

}  // namespace velm
