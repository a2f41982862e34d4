// Process-wide values of the main and frame windows: the monitor size, the
// full-screen state, the command-line switches the windows obey, the display
// flags, the sound switches, the running applications, and the re-entry guards
// of the main window's size handling.
#pragma once

#include <windows.h>

#include <cstdint>

#include "application/app_state.h"

namespace velm {

extern int MonitorWidth, MonitorHeight;
extern uint32_t IsXpOrLater;         // Windows XP or later
extern uint32_t FullScreenOn;        // the player shows the full screen
extern uint32_t ShuttingDown;        // set while the player shuts down

// Switches of the command line as the windows read them.
extern uint16_t NoCloseCommand;      // NOX: the close box does nothing
extern uint16_t NoFullScreen;        // NOF: no full screen
extern uint32_t NoAspectModeFilter;  // NOK: no aspect filter for screen modes
extern uint32_t VsyncRequested;      // wait for the vertical blank

// The display: mode code in the low 4 bits; 0x10 display module, 0x40
// Direct3D 11, 0x80 Direct3D 8.
extern uint16_t DisplayFlags;
extern uint16_t DisplayModeCode;
constexpr uint16_t kDisplayModule = 0x10;
constexpr uint16_t kDisplayD3D11 = 0x40;
constexpr int kModePalette = 3;

// Sound-enable bits: 0x8000 samples, 0x4000 music.
extern uint32_t SoundSwitches;
constexpr uint32_t kSamplesOn = 0x8000;
constexpr uint32_t kMusicOn = 0x4000;

// The main window and its display window (of the top application).
extern HWND MainWindow;
extern DisplayWindow* MainDisplayWindow;
// The frame window and display window of the current application.
extern HWND FrameWindow;
extern DisplayWindow* FrameDisplayWindow;
extern HPALETTE AppPalette;

// While nonzero (a modal sub-application runs) the main window swallows input.
extern uint32_t InputBlocked;
// Re-entry guards of the main window's WM_SIZE, and the menu state remembered
// when it was maximised (-1: nothing remembered).
extern uint8_t MaximizeGuard;
extern uint8_t MenuHeightGuard;
extern int32_t SavedMenuShown;

// The running applications in the order they were made.
struct RunningApps {
  uint32_t count;
  uint32_t capacity;
  PlayerApp** apps;
};
extern RunningApps RunningAppList;

// Reads the size of the primary monitor into MonitorWidth and MonitorHeight.
void UpdateMonitorSize();

// The application at the top of `app`'s parents (`app` itself for the top one).
PlayerApp* TopAppOf(PlayerApp* app);
// The main window of `app`'s top application (MainWindow without one).
HWND MainWindowOf(PlayerApp* app);

}  // namespace velm
