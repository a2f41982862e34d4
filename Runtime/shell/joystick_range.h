// Calibrated ranges of the four joysticks, filled when a joystick is chosen
// for a player and read when its position is turned into directions.
#pragma once

#include <cstdint>

namespace velm {

// Minimum and maximum X and Y of one joystick, and room for four more values.
struct JoystickRangeRecord {
  uint32_t minX, maxX, minY, maxY;
  uint32_t more[4];
};
extern JoystickRangeRecord JoystickRange[4];

}  // namespace velm
