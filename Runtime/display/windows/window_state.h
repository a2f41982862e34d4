// Process-wide values of the main and frame windows beyond those of start-up
// (shell_state.h, command_line.h, display_mode.h) and the HostInfo words (the
// main and frame windows and display windows, the display flags, the sound
// switches): the input block of modal sub-applications and the re-entry
// guards of the main window's size handling.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ground/process/shell_state.h"
#include "ground/records/app_state.h"
#include "shell/startup/command_line.h"
#include "shell/startup/display_mode.h"
#include "velm/display_window.h"
#include "velm/media.h"

namespace velm {

// A window flag of the player's own (the low 16 bits of a description's flags
// become the window's flags): the frame display window is built over the MDI
// client of the main window.
constexpr unsigned kDisplayBuiltOverMdi = 0x0400;
// Option word of a display window (ControlDisplayWindow codes 9 read, 10 set).
constexpr int kReadWindowOptions = 9;
constexpr int kSetWindowOptions = 10;

// Bits of an application's first header flags word (`Header.flags1`).
constexpr uint16_t kHeaderNoHeading = 0x0002;
constexpr uint16_t kHeaderKeepAspect = 0x0004;
constexpr uint16_t kHeaderStretch = 0x0010;
constexpr uint16_t kHeaderMenuCanHide = 0x0100;
constexpr uint16_t kHeaderFullScreenAllowed = 0x1000;
// Bits of the second header flags word (`Header.flags2`).
constexpr uint16_t kNoMinimize = 0x0010;
constexpr uint16_t kNoMaximize = 0x0020;
constexpr uint16_t kNoSizing = 0x0040;
constexpr uint16_t kNoCentring = 0x0080;
constexpr uint16_t kNoCloseItem = 0x0200;
constexpr uint16_t kMdiApplication = 0x4000;

// Sound-enable bits: 0x8000 samples, 0x4000 music.
constexpr uint32_t kSamplesOn = 0x8000;
constexpr uint32_t kMusicOn = 0x4000;

// While nonzero (a modal sub-application runs) the main window swallows input.
extern uint32_t InputBlocked;
// Re-entry guards of the main window's WM_SIZE, and the menu state remembered
// when it was maximised (-1: nothing remembered).
extern uint8_t MaximizeGuard;
extern uint8_t MenuHeightGuard;
extern int32_t SavedMenuShown;

// The application at the top of `app`'s parents (`app` itself for the top one).
PlayerApp* TopAppOf(PlayerApp* app);
// The main window of `app`'s top application (the HostInfo main window without
// one).
HWND MainWindowOf(PlayerApp* app);

// Changes of the thread's windows. While the thread's message hook watches
// (`WatchWindowChanges`), each message sent when one of its windows is made,
// shown, hidden, moved, sized, minimised, restyled or destroyed raises a
// count; what a caller found out from the windows stays true while
// `WindowChangeCount` gives the count it noted before asking them. Without
// the hook every call gives a new count (never 0), so nothing is kept.
uint32_t WindowChangeCount();
void WatchWindowChanges(bool on);
void NoteWindowMessage(UINT message);

}  // namespace velm
