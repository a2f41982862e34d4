// The player's dialog font: a normal-weight copy of a dialog's font, made once
// and given to every control of the player's dialogs.
#pragma once

#include <windows.h>

namespace velm {
// A new copy of the dialog's font with another weight; null when it has none.
HFONT CopyDialogFont(HWND dialog, int weight);
// Makes the font from the dialog's own on first use, then sends it to every
// child window of the dialog.
void ApplyDialogFont(HWND dialog);
// The font, null before the first dialog.
HFONT DialogFont();
// Deletes the font at shut-down.
void FreeDialogFont();
}  // namespace velm
