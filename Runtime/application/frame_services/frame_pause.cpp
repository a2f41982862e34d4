// The frame's pause counter: modal dialogs and menu commands pause the running
// frame around themselves, possibly nested.
#include "application/frame_services/frame_pause.h"

#include "application/records/current_app.h"

namespace velm {

void EnterFramePause() {
  if (RunFrame* run = CurrentRunFrame()) ++run->pauseCounter;
}

void LeaveFramePause() {
  RunFrame* run = CurrentRunFrame();
  if (run && run->pauseCounter > 0) --run->pauseCounter;
}

}  // namespace velm
