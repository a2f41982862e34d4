/*
 * Holds the main window's input and resize guards, and finds an application's top-level window,
 * with Host.MainWindow as the fallback.
 */
#include "shell/windows/window_state.h"

namespace velm {

uint32_t InputBlocked = 0;
uint8_t MaximizeGuard = 0;
uint8_t MenuHeightGuard = 0;
int32_t SavedMenuShown = -1;

PlayerApp* TopAppOf(PlayerApp* app) {
  while (app && app->Parent) app = app->Parent;
  return app;
}

HWND MainWindowOf(PlayerApp* app) {
  const PlayerApp* top = TopAppOf(app);
  return top && top->mainWindow ? top->mainWindow : Host.MainWindow;
}

}  // namespace velm
