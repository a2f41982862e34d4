// The player's own modal dialogs: pause (also while the help file is
// launched), keyboard setup, frame password, players' controls and about box,
// with the helpers they share.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstdint>

#include "ground/records/app_state.h"

namespace velm {

// Longest frame password the prompt takes, and the buffer it needs.
constexpr int kPasswordMaxLength = 9;
constexpr int kPasswordBufferSize = kPasswordMaxLength + 1;

// The keyboard setup's working record: one player's eight keys, a spare word
// and the index (0-7) of the key being captured.
struct KeyboardSetupRecord {
  uint16_t keys[8];
  uint16_t spare;
  uint16_t captureIndex;
};

// Display name of a virtual key into `out` (at least 64 units).
void GetKeyName(wchar_t* out, int key);

// Runs dialog 704 on a copy of the record; copies it back on OK. Returns the
// dialog result.
INT_PTR RunPlayerControls(HWND parent, PlayerControls* controls);
// Runs dialog 701 on a copy of the eight keys; copies them back on OK.
INT_PTR RunKeyboardSetup(HWND parent, uint16_t* keys);
// Dialog 700: the pause, or the pause that launches the help file.
INT_PTR RunPauseDialog(HWND parent);
INT_PTR RunHelpPauseDialog(HWND parent);
// Dialog 703 into `buffer` of kPasswordBufferSize units.
INT_PTR RunPasswordDialog(HWND parent, wchar_t* buffer);
INT_PTR RunAboutDialog(HWND parent);

INT_PTR CALLBACK PausedDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK HelpPauseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK KeyboardSetupProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PlayerControlsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

void ShowKeyName(HWND dialog, const KeyboardSetupRecord* record, int index);
void EndKeyCapture(HWND dialog, const KeyboardSetupRecord* record);
// Right-to-left reading order and layout as the application's options ask.
void ApplyRightToLeftStyles(HWND dialog);
void PauseFrameIfRunning();
void ResumeFrameIfRunning();
// Drops pending input messages unless the application re-places its windows.
void FlushInputMessages();

// The grid of the players' controls in the dialog's client coordinates, and
// the cell (player 0-3, kind 1-5) under a point of it; false outside.
RECT PlayerControlsGridRect(HWND dialog);
bool PlayerControlsCellAt(const RECT& grid, int x, int y, int* player, int* kind);
void DrawPlayerControlsGrid(HWND dialog, HDC dc, const PlayerControls* controls);

// Deletes the about box's bold font at shut-down.
void FreeAboutFont();

// Functions of the system that the dialogs reach through these seams (tests).
// (The joysticks are read through the input devices' platform entries.)
struct DialogSystem {
  int (*messageBox)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
  BOOL (*shellExecuteEx)(SHELLEXECUTEINFOW* info);
};
DialogSystem& DialogSystemFunctions();
void ResetDialogSystemFunctions();

}  // namespace velm
