#include "application/records/current_app.h"

#include "shell/core/input_seams.h"
#include "shell/core/media_seams.h"

namespace velm {

PlayerApp* CurrentApp() { return Host.CurrentApp; }
FrameData* CurrentFrame() { return Host.CurrentFrame; }
RunFrame* CurrentRunFrame() { return Host.CurrentRunFrame; }

PlayerApp* SetCurrentApp(PlayerApp* app) {
  PlayerApp* previous = Host.CurrentApp;
  if (app == previous) return app;
  FrameData* frame = app ? app->frame : nullptr;
  if (Host.CurrentFrame != frame) {
    Host.CurrentRunFrame = frame ? frame->run : nullptr;
    Host.CurrentFrame = frame;
  }
  Host.CurrentApp = app;
  Host.FrameWindow = app ? app->frameWindow : nullptr;
  Host.FrameDisplayWindow = app ? app->displayWindow : nullptr;
  Media.CallWindowSurfaceOp75(Host.FrameDisplayWindow);
  return previous;
}

void ClearCurrentApp() { Host.CurrentApp = nullptr; }

uint32_t GetAppTickCount() {
  const PlayerApp* app = Host.CurrentApp;
  if (!app) return 0;
  const PlayerApp* top = app;
  while (top->parent) top = top->parent;
  const uint32_t elapsed = Platform().clockMs() - app->startTime;
  // In 64 bits: elapsed x rate passes 2^32 after less than a day at 50 frames
  // a second, and the tick count must keep counting.
  return static_cast<uint32_t>((static_cast<uint64_t>(elapsed) * top->frameRate + 500) / 1000);
}

}  // namespace velm
