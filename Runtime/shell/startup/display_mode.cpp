/*
 * Picks how the current application is drawn and keeps the list of running applications.
 * ChooseDisplayMode takes the wish of the command line or of the application's header, tries modes
 * through Media.SetDisplayMode, and stores the outcome in Host.DisplayFlags and
 * Host.DisplayModeCode. SelectDisplaySurfacePrototype and DisplayModuleDriver read that outcome,
 * so they belong after it. The list is a growing array that is freed when its last entry goes.
 */
#include "shell/startup/display_mode.h"

#include "ground/process/media_seams.h"
#include "ground/process/shell_state.h"
#include "ground/records/app_state.h"
#include "shell/startup/command_line.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace velm {

uint32_t VsyncRequested = 0;
uint32_t FullScreenOn = 0;
RunningApps RunningAppList = {};

namespace {

// The display request of the command line or of the application's header.
int RequestedFlags(const PlayerApp& app) {
  // The command line wins even with flags 0, as after -DIB, which asks for the software display.
  if (DisplayOverride) return OverrideDisplayFlags;
  int request = 0;
  // NoFullScreen drops only the mode code taken here; the flags3 cases below replace the request
  // either way.
  if ((app.Header.flags1 & 0x0800) && !NoFullScreen) request = app.Header.modeWord & 0x0F;
  switch (app.Header.flags3 & 0xC000) {
    case 0xC000:
      // Direct3D 9 only for a definition table whose headers were not read,
      // which the reader never leaves: it makes the table from them.
      request = (!app.DefHeadersRead && app.DefTable) ? kModeDisplayModule : kModeDisplayModule | kModeDirect3D11;
      break;
    case 0x4000:
      request = kModeDisplayModule;
      break;
    case 0x8000:
      request = kModeDisplayModule | kModeDirect3D8;
      break;
  }
  return request;
}

int Apply(int flags) { return Media.SetDisplayMode(DisplayContext, flags); }

}  // namespace

int ChooseDisplayMode() {
  if (Host.DisplayFlags != 0) return 0;
  Host.Context = DisplayContext;
  PlayerApp* app = Host.CurrentApp;
  if (!app) return 0;
  const int headerCode = app->Header.modeWord & 0x0F;
  const int request = RequestedFlags(*app);
  Host.DisplayFlags = static_cast<uint16_t>(request);

  int applied;
  if (request & kModeDisplayModule) {
    // When a Direct3D 11 request comes back without the module bit, the module is tried again with
    // the flags that were returned. If that gives neither the module nor the Direct3D 8 bit, both
    // are asked for, and Apply(0) is the last resort. Other module requests skip the first retry.
    applied = Apply(request & ~0x0F);
    if ((request & kModeDirect3D11) && !(applied & kModeDisplayModule))
      applied = Apply((applied & ~0x0F) | kModeDisplayModule);
    if (!(applied & (kModeDisplayModule | kModeDirect3D8)))
      applied = Apply((applied & ~0x0F) | kModeDisplayModule | kModeDirect3D8);
    if (!(applied & kModeDisplayModule)) applied = Apply(0);
  } else {
    applied = Apply(request & 0x0F);
  }
  if (!(applied & kModeDisplayModule)) {
    // The software display: an application made for the 8-bit palette keeps
    // it in a window unless the command line chose a mode.
    const int code = applied & 0x0F;
    if (code != headerCode && !DisplayOverride && !(OverrideDisplayFlags & 0x0F) && code != kModePalette &&
        headerCode == kModePalette && !FullScreenOn)
      applied = kModePalette;
  }
  Host.DisplayFlags = static_cast<uint16_t>(Apply(applied));
  Host.DisplayModeCode = Host.DisplayFlags & 0x0F;
  if (Host.DisplayModeCode == 0 || Host.DisplayModeCode == 2 || Host.DisplayModeCode == 5) {
    Host.DisplayFlags = static_cast<uint16_t>(Apply(kModePalette));
    Host.DisplayModeCode = Host.DisplayFlags & 0x0F;
  }
  if ((app->Header.flags2 & 0x1000) || (AppOptionOverride & 1)) VsyncRequested = 1;
  return 0;
}

// Direct3D 11 is tested first and so wins if both bits are set. Direct3D 9 is also the answer when
// no module draws, so test kModeDisplayModule before asking.
int DisplayModuleDriver() {
  return (Host.DisplayFlags & kModeDirect3D11)  ? SURF_DRIVER_D3D11
         : (Host.DisplayFlags & kModeDirect3D8) ? SURF_DRIVER_D3D8
                                                : SURF_DRIVER_D3D9;
}

int SelectDisplaySurfacePrototype() {
  PlayerApp* app = Host.CurrentApp;
  if (!app) return 0;
  switch (Host.DisplayModeCode) {
    case 4: app->bitDepth = 24; break;
    case 6: app->bitDepth = 15; break;
    case 7: app->bitDepth = 16; break;
    case 8: app->bitDepth = 32; break;
    default: app->bitDepth = 8; break;
  }
  int type = SURF_TYPE_DIBDC, driver = SURF_DRIVER_NONE;
  if (Host.DisplayFlags & kModeDisplayModule) {
    type = (app->Parent && (app->SubAppOptions & kSubDrawnIntoParent)) ? SURF_TYPE_MODULE5 : SURF_TYPE_MODULE4;
    driver = DisplayModuleDriver();
  }
  GetSurfacePrototype(&app->displayPrototype, app->bitDepth, type, driver);
  return app->displayPrototype ? 1 : 0;
}

int IsD3D11ImageOptionSet(const PlayerApp* app) {
  return app && (ExtendedOption(app, 0) & 0x40000000) && (Host.DisplayFlags & kModeDirect3D11)
             ? 1
             : 0;
}

namespace {
// Heap block with one retry after compaction.
void* Reallocate(void* block, size_t size) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    // A block passed in must come from the process heap, the one HeapReAlloc is given. When
    // growing fails the old block stays valid, so the caller keeps its pointer until it has the
    // new one.
    void* grown = block ? HeapReAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, block, size) : ShellAlloc(size);
    if (grown) return grown;
    HeapCompact(GetProcessHeap(), 0);
  }
  return nullptr;
}
}  // namespace

void AddRunningApp(PlayerApp* app) {
  RunningApps& list = RunningAppList;
  if (list.Count == list.Capacity) {
    // The first entry makes room for 10, the eleventh for 20. When memory runs out the application
    // is left out and the list stays as it was.
    const uint32_t capacity = list.Capacity + 10;
    void* grown = Reallocate(list.Apps, capacity * sizeof(PlayerApp*));
    if (!grown) return;
    list.Apps = static_cast<PlayerApp**>(grown);
    list.Capacity = capacity;
  }
  list.Apps[list.Count++] = app;
}

void RemoveRunningApp(PlayerApp* app) {
  RunningApps& list = RunningAppList;
  for (uint32_t i = 0; i < list.Count; ++i) {
    if (list.Apps[i] != app) continue;
    for (uint32_t j = i + 1; j < list.Count; ++j) list.Apps[j - 1] = list.Apps[j];
    // Freeing also sets Capacity back to 0, so the next AddRunningApp allocates a new array.
    if (--list.Count == 0) FreeRunningAppList();
    return;
  }
}

PlayerApp* FindAppByWindow(HWND window) {
  // The main window stands for the outermost application, found by walking up from the current
  // one; other windows are matched by FrameWindow.
  if (window && window == Host.MainWindow) {
    PlayerApp* app = Host.CurrentApp;
    while (app && app->Parent) app = app->Parent;
    return app;
  }
  for (uint32_t i = 0; i < RunningAppList.Count; ++i) {
    if (RunningAppList.Apps[i]->FrameWindow == window) return RunningAppList.Apps[i];
  }
  return nullptr;
}

void FreeRunningAppList() {
  ShellFree(RunningAppList.Apps);
  RunningAppList = {};
}

void UpdateMonitorSize() {
  // The primary screen's size is the default and stays when the main window's monitor cannot be
  // queried.
  MonitorWidth = GetSystemMetrics(SM_CXSCREEN);
  MonitorHeight = GetSystemMetrics(SM_CYSCREEN);
  if (!Host.MainWindow) return;
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  HMONITOR monitor = MonitorFromWindow(Host.MainWindow, MONITOR_DEFAULTTONEAREST);
  if (monitor && GetMonitorInfoW(monitor, &info)) {
    // rcMonitor is in desktop coordinates: a second monitor may run from 1920 to 3840, which gives
    // a width of 1920.
    MonitorWidth = info.rcMonitor.right - info.rcMonitor.left;
    MonitorHeight = info.rcMonitor.bottom - info.rcMonitor.top;
  }
}

}  // namespace velm
