#include "application/current_app.h"

#include "shell/input_seams.h"

namespace velm {
namespace {
PlayerApp* currentApp = nullptr;
FrameData* currentFrame = nullptr;
RunFrame* currentRunFrame = nullptr;
}  // namespace

PlayerApp* CurrentApp() { return currentApp; }
FrameData* CurrentFrame() { return currentFrame; }
RunFrame* CurrentRunFrame() { return currentRunFrame; }

void SetCurrentApp(PlayerApp* app) {
  currentApp = app;
  currentFrame = app ? app->frame : nullptr;
  currentRunFrame = currentFrame ? currentFrame->run : nullptr;
}

uint32_t GetAppTickCount() {
  const PlayerApp* app = currentApp;
  if (!app) return 0;
  const PlayerApp* top = app;
  while (top->parent) top = top->parent;
  const uint32_t elapsed = Platform().clockMs() - app->startTime;
  // In 64 bits: elapsed x rate passes 2^32 after less than a day at 50 frames
  // a second, and the tick count must keep counting.
  return static_cast<uint32_t>((static_cast<uint64_t>(elapsed) * top->frameRate + 500) / 1000);
}

}  // namespace velm
