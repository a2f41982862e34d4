// The player's main window class "VrxMainClassTh", in the least form the player
// needs until its full window procedures exist: it shows what the player
// cannot run yet and ends the application on menu command 1008 (Quit) or when
// it is closed.
#pragma once

#include <windows.h>

namespace velm {

constexpr UINT kCommandQuit = 1008;
extern const wchar_t kMainWindowClass[];

// Registers the classes; 0, or the error code to show (8 or 23).
int RegisterWindowClasses();
void UnregisterWindowClasses();
// The text the main window shows (null: none).
void SetMainWindowNotice(const wchar_t* text);

}  // namespace velm
