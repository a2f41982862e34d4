// The joystick calibration of the players' controls.
#pragma once

namespace velm {

// Reads the axis ranges of a player's joystick (0-3); a joystick that does not
// answer turns the player into a keyboard player.
void CalibrateJoystick(int player, int joystick);

}  // namespace velm
