/*
 * Finds the top application and its main window, and keeps a change count by which callers can
 * tell whether what they learned about windows still holds.
 */
#include "display/windows/window_state.h"

namespace velm {

uint32_t InputBlocked = 0;
uint8_t MaximizeGuard = 0;
uint8_t MenuHeightGuard = 0;
int32_t SavedMenuShown = -1;

namespace {

uint32_t windowChanges = 1;
bool windowsWatched = false;

uint32_t NewWindowCount() {
  // Skips 0 when the count wraps round.
  if (++windowChanges == 0) windowChanges = 1;
  return windowChanges;
}

}  // namespace

PlayerApp* TopAppOf(PlayerApp* app) {
  while (app && app->Parent) app = app->Parent;
  return app;
}

HWND MainWindowOf(PlayerApp* app) {
  const PlayerApp* top = TopAppOf(app);
  return top && top->mainWindow ? top->mainWindow : Host.MainWindow;
}

uint32_t WindowChangeCount() { return windowsWatched ? windowChanges : NewWindowCount(); }

void WatchWindowChanges(bool on) {
  windowsWatched = on;
  // Switching either way gives a new count, so counts noted earlier no longer match.
  NewWindowCount();
}

void NoteWindowMessage(UINT message) {
  switch (message) {
    case WM_CREATE:
    case WM_DESTROY:
    case WM_SHOWWINDOW:
    case WM_WINDOWPOSCHANGED:
    case WM_MOVE:
    case WM_SIZE:
    case WM_STYLECHANGED:
      NewWindowCount();
      break;
  }
}

}  // namespace velm
