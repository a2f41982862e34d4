// The current application pointer.
#include "shell/current_app.h"

namespace velm {

namespace {
PlayerApp* currentApp = nullptr;
}

PlayerApp* GetCurrentApp() { return currentApp; }

PlayerApp* SetCurrentApp(PlayerApp* app) {
  PlayerApp* previous = currentApp;
  currentApp = app;
  return previous;
}

}  // namespace velm
