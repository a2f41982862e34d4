// The dialog font of the player's dialogs.
#include "shell/resources/dialog_font.h"

namespace velm {

namespace {

HFONT dialogFont = nullptr;

BOOL CALLBACK SetChildFont(HWND child, LPARAM font) {
  SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
  return TRUE;
}

}  // namespace

HFONT CopyDialogFont(HWND dialog, int weight) {
  HFONT own = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  LOGFONTW font = {};
  // WM_GETFONT answers null for a dialog that uses the system font; there is then nothing to copy.
  if (!own || !GetObjectW(own, sizeof(font), &font)) return nullptr;
  font.lfWeight = weight;
  return CreateFontIndirectW(&font);
}

void ApplyDialogFont(HWND dialog) {
  // The first dialog decides the font for all later ones until FreeDialogFont. A failed copy is
  // tried again at the next dialog.
  if (!dialogFont) dialogFont = CopyDialogFont(dialog, FW_NORMAL);
  if (dialogFont) EnumChildWindows(dialog, SetChildFont, reinterpret_cast<LPARAM>(dialogFont));
}

HFONT DialogFont() { return dialogFont; }

void FreeDialogFont() {
  // Controls hold only the handle, so no dialog may still be using it.
  if (dialogFont) DeleteObject(dialogFont);
  dialogFont = nullptr;
}

}  // namespace velm
