/*
 * Carries parameter values between unsigned integers and dialog controls, with a setter and a
 * getter for each kind. Trackbar positions and numbers are clamped before they are shown. The
 * radio and number getters take the current value and hand it back when the controls give no
 * answer, so a caller can assign the result unconditionally.
 */
#include "dialogs/dialog_controls.h"

#include <commctrl.h>

#include <cwchar>

#include "common/param_block.h"
#include "common/seams.h"
#include "dialogs/resource_ids.h"

namespace velm::wipe {

void SetRadio(HWND dialog, int first, int count, uint32_t index) {
  for (int i = 0; i < count; ++i)
    CheckDlgButton(dialog, first + i, static_cast<uint32_t>(i) == index ? BST_CHECKED : BST_UNCHECKED);
}

uint32_t GetRadio(HWND dialog, int first, int count, uint32_t current) {
  for (int i = 0; i < count; ++i)
    if (IsDlgButtonChecked(dialog, first + i) == BST_CHECKED) return static_cast<uint32_t>(i);
  return current;
}

void SetupTrackbar(HWND dialog, int id, int low, int high, uint32_t position) {
  // The range goes first because the trackbar confines a position to the range it has. Both limits
  // travel in 16-bit words, and FALSE leaves the redraw to the next message.
  SendDlgItemMessageW(dialog, id, TBM_SETRANGE, FALSE, MAKELPARAM(low, high));
  // The limits are compared as unsigned numbers, so neither may be negative.
  SendDlgItemMessageW(dialog, id, TBM_SETPOS, TRUE, static_cast<LPARAM>(ClampU32(position, low, high)));
}

uint32_t GetTrackbar(HWND dialog, int id) {
  return static_cast<uint32_t>(SendDlgItemMessageW(dialog, id, TBM_GETPOS, 0, 0));
}

void SetCheck(HWND dialog, int id, uint32_t on) { CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); }

uint32_t GetCheck(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED ? 1 : 0; }

void SetupNumber(HWND dialog, int edit, int spin, int low, int high, uint32_t value) {
  SendDlgItemMessageW(dialog, spin, UDM_SETRANGE32, low, high);
  SetDlgItemInt(dialog, edit, ClampU32(value, low, high), FALSE);
}

uint32_t GetNumber(HWND dialog, int edit, int low, int high, uint32_t current) {
  BOOL ok = FALSE;
  const UINT value = GetDlgItemInt(dialog, edit, &ok, FALSE);
  // With limits 1 and 100, an edit holding 250 gives 100; an empty edit leaves ok FALSE and gives
  // current.
  return ok ? ClampU32(value, low, high) : current;
}

void ShowSpotWidth(HWND dialog, int label, uint32_t percent) {
  wchar_t format[64];
  // When the string cannot be loaded, the label keeps its text.
  if (LoadStringW(ResourceModule(), IDS_SPOT_WIDTH, format, 64) <= 0) return;
  wchar_t text[96];
  std::swprintf(text, 96, format, static_cast<int>(percent));
  SetDlgItemTextW(dialog, label, text);
}

}  // namespace velm::wipe
