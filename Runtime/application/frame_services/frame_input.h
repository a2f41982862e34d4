// The frame runtime's input steps: the recorder at frame start and end, the
// input of one frame-loop pass, and joystick calibration.
#pragma once

#include <cstdint>

#include "application/records/app_state.h"

namespace velm {

// Frame start: no recorder; a frame flagged for recording starts one.
void InitFrameRun(FrameData* frame);
// One pass: counts it, then records it, plays it back or reads the devices.
void UpdateFrame();
// Frame end: the recorder goes away, writing its file when it recorded.
void FreeFrameRunData(FrameData* frame);

// Reads the axis ranges of a player's joystick (0-3); a joystick that does not
// answer turns the player into a keyboard player.
void CalibrateJoystick(int player, int joystick);

}  // namespace velm
