// The frame's pause counter: modal dialogs and menu commands pause the running
// frame around themselves, possibly nested.
#include "application/frame_pause.h"

#include "application/app_state.h"
#include "shell/current_app.h"

namespace velm {

void EnterFramePause() {
  PlayerApp* app = GetCurrentApp();
  if (app && app->runFrame) ++app->runFrame->pauseCounter;
}

void LeaveFramePause() {
  PlayerApp* app = GetCurrentApp();
  if (app && app->runFrame && app->runFrame->pauseCounter > 0) --app->runFrame->pauseCounter;
}

}  // namespace velm
