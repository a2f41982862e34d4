// The player's two window classes and their procedures: the main window
// ("VrxMainClassTh", the top-level window with caption and menu) and the frame
// window ("VrxEditClassTh", showing the running frame inside it). Both are
// display windows of velmkit: what they do not handle goes to the library's
// display-window procedure.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ground/records/app_state.h"

namespace velm {

extern const wchar_t kMainWindowClass[];   // "VrxMainClassTh"
extern const wchar_t kFrameWindowClass[];  // "VrxEditClassTh"

// Menu commands of the player.
enum : UINT {
  kCommandQuit = 1008,
  kCommandQuit2 = 1009,
  kCommandRestart = 1010,
  kCommandPassword = 1011,
  kCommandPause = 1012,
  kCommandControls = 1013,
  kCommandSamples = 1020,
  kCommandMusic = 1021,
  kCommandMenu = 1022,
  kCommandHelp = 1023,
  kCommandAbout = 1024,
  kCommandFullScreen = 1025,
  kCommandCascade = 1026,
  kCommandTileHorizontal = 1027,
  kCommandTileVertical = 1028,
  kCommandArrangeIcons = 1029,
  kCommandNextWindow = 1030,
  kCommandPreviousWindow = 1031,
  kCommandCloseWindow = 1032,
  kCommandWindowList = 1033,
};

// The main window's timer that steps the application during modal loops.
constexpr UINT_PTR kStepTimer = 11;

// Bits a frame-window message handler returns.
enum : uint32_t {
  kHandlerHandled = 0x04,  // the procedure returns 0
  kHandlerStop = 0x08,     // no further handler is asked
  kHandlerPassOn = 0x10,   // the message goes to the display-window procedure
  kHandlerResult = 0x40,   // the procedure returns the result left in the run frame
};

// The player's modal dialogs as the menu commands run them (the player's own
// dialogs unless a test stands in for them); an entry left null skips its
// dialog.
struct PlayerDialogRoutines {
  INT_PTR (*pause)(HWND parent);                             // dialog 700
  INT_PTR (*helpPause)(HWND parent);                         // dialog 700 while the help file opens
  INT_PTR (*password)(HWND parent, wchar_t* buffer);         // dialog 703, 10 units
  INT_PTR (*controls)(HWND parent, PlayerControls* record);  // dialog 704, on a copy
  INT_PTR (*about)(HWND parent);                             // dialog 705
};
extern PlayerDialogRoutines PlayerDialogs;
PlayerDialogRoutines DefaultPlayerDialogs();

// True when a top-level window of class `a` or `b` exists (another player's
// main window, a screen saver).
bool TopLevelWindowOfClass(const wchar_t* a, const wchar_t* b);

// Registers both classes (once); 0, 8 (no memory) or 23 (a class refused).
// While no other player and no screen saver runs, the temporary folders that
// earlier runs left behind are removed first.
int RegisterWindowClasses();
// Unregisters both classes and frees what registering kept (shut-down).
void UnregisterWindowClasses();

// The main window of the top application, created with the player's window
// description; 0 or 2 (window initialisation error).
int CreateMainWindow(PlayerApp* app);

// Creates the current application's frame window; 0 or 2. Needs the two
// values of the application data's position chunk (SetFramePositionValues).
int CreateFrameWindow(HWND parent, DWORD style, DWORD exStyle);
void SetFramePositionValues(uint32_t first, uint32_t second);

LRESULT CALLBACK MainClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK FrameClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT FrameWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The frame window of a top application is hidden in a Direct3D full screen:
// the main window then takes the frame's mouse input, each client point of
// the main window mapped into the frame window's client area.
bool FrameHiddenInFullScreen(const PlayerApp* app);
LPARAM MapToFrame(HWND main, const PlayerApp* app, LPARAM lParam);
// Whether what is drawn into the application's window surface reaches the
// screen, and its frame window the user's clicks: the frame window is
// visible, or it is the top application's, hidden in full screen and shown
// through the main window. The window of a frame drawn into its parent's
// image (shown only by the parent's own display passes) and a
// sub-application's in a Direct3D full screen (not shown at all) are hidden.
bool FrameOnScreen(const PlayerApp* app);

// Offers a message to the current run frame's handlers; returns the bits of
// the last handler asked (0 without a run frame).
uint32_t DispatchFrameWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// For handler bits with 0x04 or 0x40: the procedure's result; false when the
// bits leave the message to the procedure.
bool HandlerResult(uint32_t bits, const RunFrame* run, LRESULT* result);
// Shows WM_DESTROY to the current run frame's handlers, whose answer cannot
// keep the window: true when one answered it with its own result (a handler
// passing it on does not), left in `result`.
bool OfferDestroyToHandlers(HWND window, WPARAM wParam, LPARAM lParam, LRESULT* result);

void SendToChildWindows(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Message swallowed by both procedures.
constexpr UINT kSwallowedMessage = 0x807B;

// The application fades its frame in or out (states 2 and 4).
bool AppInFade(const PlayerApp* app);
// A menu command counts as fading: a fade with a transition object runs.
bool CommandFading(const PlayerApp* app);
// The cursor counter of the current run frame, else of the top application's,
// is negative.
bool CursorHiddenNow();
// Reports a mouse move to the run frame; with the cursor hidden, clears it and
// returns true (the window then answers the move itself).
bool ReportMouseMove();
// Fills `area` with `colour`, palette-relative through the application
// palette in the palette display mode.
void FillWithAppColour(HDC dc, const RECT& area, COLORREF colour);

// Keeps the application running while a modal move or size loop holds the
// thread: one step, marked as made from inside a window message
// (InWindowStep), so that what its pass asks for waits for an ordinary step.
void StepWhileBusy(PlayerApp* app);

// The menu commands of the main window (WM_COMMAND with lParam 0).
LRESULT OnMainMenuCommand(HWND window, WPARAM wParam, LPARAM lParam);

}  // namespace velm
