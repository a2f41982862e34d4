/*
 * Stores one joystick's axis limits in its JoystickRange entry, then polls the stick once to
 * settle the player's control kind.
 */
#include "application/frame_services/frame_input.h"

#include "application/records/current_app.h"
#include "shell/core/input_seams.h"
#include "shell/input/input_devices.h"

namespace velm {

void CalibrateJoystick(int player, int joystick) {
  if (player < 0 || player > 3 || joystick < 0 || joystick > 3) return;
  JoystickRangeRec& range = JoystickRange[joystick];
  JOYCAPSW caps;
  if (Platform().joyGetDevCaps(joystick, &caps, sizeof(caps)) == JOYERR_NOERROR) {
    range.minX = caps.wXmin;
    range.maxX = caps.wXmax;
    range.minY = caps.wYmin;
    range.maxY = caps.wYmax;
  } else {
    range.minX = range.minY = 0;
    range.maxX = range.maxY = 65535;
  }
  JOYINFOEX info = {};
  info.dwSize = sizeof(info);
  info.dwFlags = JOY_RETURNALL;
  PlayerApp* app = CurrentApp();
  // The poll decides here, not the range query: a stick that reports its ranges but does not
  // answer still makes the player a keyboard player.
  if (Platform().joyGetPosEx(joystick, &info) != JOYERR_NOERROR && app && app->PlayersControls)
    app->PlayersControls->kind[player] = kControlKeyboard;
}

}  // namespace velm
