// Display mode and application context: the once-per-process choice of the
// display (software drawing at a depth, or a Direct3D display module with
// fallbacks), the matching surface prototype and the list of running
// applications, and the monitor's size. The current application:
// ground/records/current_app.h.
#pragma once

#include <windows.h>

#include <cstdint>

namespace velm {

struct PlayerApp;

extern uint32_t VsyncRequested;  // wait for the vertical blank
extern uint32_t FullScreenOn;    // the player shows the full screen

// Chooses and applies the display mode for the current application unless a
// mode was already chosen; returns 0.
int ChooseDisplayMode();
// The application's bit depth and display surface prototype; 1 when found.
int SelectDisplaySurfacePrototype();
// The driver of the Direct3D display module that draws (Direct3D 11, 8 or 9
// by the display flags); asked only when a module draws.
int DisplayModuleDriver();
int IsD3D11ImageOptionSet(const PlayerApp* app);

// The running applications, in the order they were made.
struct RunningApps {
  uint32_t Count;
  uint32_t Capacity;
  PlayerApp** Apps;
};
extern RunningApps RunningAppList;
void AddRunningApp(PlayerApp* app);
void RemoveRunningApp(PlayerApp* app);
PlayerApp* FindAppByWindow(HWND window);
// Empties the list and frees its array (shut-down).
void FreeRunningAppList();

// MonitorWidth and MonitorHeight: the monitor of the main window, or the
// primary screen without one.
void UpdateMonitorSize();

}  // namespace velm
