// The joysticks' calibrated ranges.
#include "shell/joystick_range.h"

namespace velm {
JoystickRangeRecord JoystickRange[4];
}  // namespace velm
