// The play command's demo: a 640 x 480 window titled "Demo", a patterned
// backdrop, and four balls gliding to the right in four horizontal lanes.
#pragma once

#include <vector>

#include "app.h"
#include "images.h"

namespace velm::appwriter {

struct DemoLane {
  int top, bottom;  // the rows a ball of this lane covers, with a margin
  int x, y;         // where the ball starts (its hot spot, the ball's centre)
  uint16_t speed;   // ball speed: speed / 8 pixels per pass, to the right
  uint32_t colour;  // COLORREF of the ball
};

struct Demo {
  Application app;
  Picture backdrop;  // the frame as it shows outside the lanes
  std::vector<DemoLane> lanes;
};

Demo MakeDemo();

}  // namespace velm::appwriter
