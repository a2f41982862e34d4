/*
 * Defines the process-wide window values with their start values and resolves an application to
 * its top parent and that parent's main window. The monitor size stays 0 by 0 until
 * UpdateMonitorSize runs.
 */
#include "shell/window_state.h"

namespace velm {

int MonitorWidth = 0, MonitorHeight = 0;
uint32_t IsXpOrLater = 1;
uint32_t FullScreenOn = 0;
uint32_t ShuttingDown = 0;
uint16_t NoCloseCommand = 0;
uint16_t NoFullScreen = 0;
uint32_t NoAspectModeFilter = 0;
uint32_t VsyncRequested = 0;
uint16_t DisplayFlags = 0;
uint16_t DisplayModeCode = 0;
uint32_t SoundSwitches = kSamplesOn | kMusicOn;
HWND MainWindow = nullptr;
DisplayWindow* MainDisplayWindow = nullptr;
HWND FrameWindow = nullptr;
DisplayWindow* FrameDisplayWindow = nullptr;
HPALETTE AppPalette = nullptr;
uint32_t InputBlocked = 0;
uint8_t MaximizeGuard = 0;
uint8_t MenuHeightGuard = 0;
int32_t SavedMenuShown = -1;
RunningApps RunningAppList = {};

void UpdateMonitorSize() {
  MonitorWidth = GetSystemMetrics(SM_CXSCREEN);
  MonitorHeight = GetSystemMetrics(SM_CYSCREEN);
}

// The parent links must not form a ring, or the walk never ends. A null application gives null.
PlayerApp* TopAppOf(PlayerApp* app) {
  while (app && app->parent) app = app->parent;
  return app;
}

HWND MainWindowOf(PlayerApp* app) {
  // A null application and a top application without a window both fall back to MainWindow.
  const PlayerApp* top = TopAppOf(app);
  return top && top->mainWindow ? top->mainWindow : MainWindow;
}

}  // namespace velm
