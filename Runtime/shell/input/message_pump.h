// The player's message pump and frame pacing. The player never blocks in a
// plain message loop while a frame runs: the frame loop and every long step
// call PumpMessages, which empties the thread's queue and returns, and each pass
// of the frame loop ends with WaitForNextFrame, which pumps until the next tick
// of the application's frame rate. Every pump ends with a fresh keyboard
// snapshot.
#pragma once

#include <windows.h>

#include <cstdint>

class IndexList;

namespace velm {

// Bits of PumpMessages' mask: stop right after the first message of a kind,
// and one option.
enum : uint32_t {
  kStopAfterCommand = 1,     // WM_COMMAND
  kStopAfterLeftDown = 2,    // WM_LBUTTONDOWN
  kStopAfterLeftUp = 4,      // WM_LBUTTONUP
  kStopAfterQuit = 8,        // WM_QUIT (taken all the same: a modal loop that stops on it posts it again)
  // Pump even while the current application's window is busy (a modal loop
  // inside a pass that a window procedure runs then); without it such a pump
  // takes nothing.
  kPumpWhileBusy = 16,
};

// The thread's keyboard state after the last pump, and the result of the
// GetKeyboardState call that filled it (0: readers use GetKeyState instead).
extern BYTE KeyboardSnapshot[256];
extern int32_t KeyboardSnapshotValid;

// Windows of the modeless dialogs that plug-ins registered; null until the
// first registration.
extern IndexList* ModelessDialogList;

// Empties the queue (see above). `msg` is cleared on entry and holds the last
// message taken. A WM_QUIT is taken like any message, neither dispatched nor
// kept: the pump goes on emptying the queue.
void PumpMessages(MSG* msg, uint32_t stopMask);

// The same pump for a caller that reads no key and retrieves no message
// before it pumps again (the top application's frame fade, stepped again and
// again by the run loop): the snapshot is left to be taken at its first read,
// or before the next message is retrieved, or when the caller settles it.
// The thread's key state changes only as messages are retrieved, so the
// snapshot taken then is the one the pump would have taken, without the two
// questions to the window system that a pump nobody reads after would waste.
void PumpMessagesSnapshotLater(MSG* msg, uint32_t stopMask);

// Pumps until the time of the current frame's next tick; returns early when the
// frame's end request is set.
void WaitForNextFrame();
// The same wait without the 1 ms lead of the target and without the 2 ms option.
void WaitUntilFrameTime();

// Refreshes KeyboardSnapshot and KeyboardSnapshotValid.
void SnapshotKeyboard();
// Takes the snapshot a pump left for later, if any. Every reader of the
// snapshot calls it first.
void SettleKeyboardSnapshot();

// The menu shortcut-key matcher used for MDI applications: (main window, Alt
// flag, virtual key, shortcut-key table) -> 1 when it posted a menu command.
// The menus install it; without one no key matches.
using ShortcutKeyMatcher = int (*)(HWND window, int alt, int key, const void* table);
void SetShortcutKeyMatcher(ShortcutKeyMatcher matcher);

}  // namespace velm
