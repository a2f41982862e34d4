// The player's dialogs. Their templates and strings are resources of the
// program (dialogs.rc), loaded through the program's own imports so that
// a translation of the program applies to them.
#include "shell/resources/dialogs.h"

#include <windowsx.h>

#include <cstring>
#include <cwchar>
#include <utility>

#include "data/files/app_paths.h"
#include "ground/process/input_seams.h"
#include "ground/records/current_app.h"
#include "shell/frame_services/frame_input.h"
#include "shell/frame_services/frame_pause.h"
#include "shell/input/input_devices.h"
#include "shell/input/key_capture.h"
#include "shell/resources/dialog_font.h"
#include "shell/resources/dialog_ids.h"

namespace velm {

namespace {

// Size in characters of every key-name buffer, terminator included; GetKeyName relies on its
// caller's buffer being this large.
constexpr int kKeyNameSize = 64;
constexpr UINT_PTR kHelpTimer = 5;
// The exit code GetExitCodeProcess reports for a process that is still running.
constexpr DWORD kStillActive = 259;

// Key names of the string table, by virtual key.
const struct {
  uint8_t key;
  uint16_t stringId;
} kKeyNames[] = {{0x08, 102}, {0x09, 103}, {0x0C, 104}, {0x0D, 105}, {0x10, 106}, {0x11, 107}, {0x20, 108},
                 {0x21, 109}, {0x22, 110}, {0x23, 111}, {0x24, 112}, {0x25, 113}, {0x26, 114}, {0x27, 115},
                 {0x28, 116}, {0x29, 117}, {0x2B, 118}, {0x2D, 119}, {0x2E, 120}, {0x1B, 121}};

// Keys that the keyboard setup does not assign.
const int kUnassignableKeys[] = {VK_MENU, VK_SNAPSHOT, VK_CAPITAL, VK_ESCAPE, VK_HELP, VK_PAUSE, VK_SCROLL, VK_NUMLOCK};

// Non-null exactly while the keyboard setup awaits a key. The dialog procedure tests it to tell a
// capture from ordinary input, so every path that ends a capture must clear it.
HHOOK keyCaptureHook = nullptr;
// Bold copy of the About box's font, kept between openings until FreeAboutFont.
HFONT aboutFont = nullptr;
// Owned handle of the help program started last, kept so that a second one is not started while it
// runs.
HANDLE helpProcess = nullptr;

int SystemMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  return MessageBoxW(owner, text, caption, type);
}
BOOL SystemShellExecuteEx(SHELLEXECUTEINFOW* info) { return ShellExecuteExW(info); }

DialogSystem dialogSystem = {SystemMessageBox, SystemShellExecuteEx};

HINSTANCE PlayerModule() { return GetModuleHandleW(nullptr); }

// Writes `format` into `out` (size units, terminated) with its first "%d"
// replaced by `number`; any other "%" is copied as it is. The format may come
// from a translation file, so it is never handed to a printf-style routine.
void FormatNumber(wchar_t* out, size_t size, const wchar_t* format, int number) {
  wchar_t digits[16];
  std::swprintf(digits, 16, L"%d", number);
  size_t n = 0;
  bool replaced = false;
  // The bound n + 1 < size keeps one place for the terminator, so a long text is cut instead of
  // overrunning. "Key %d" with 7 gives "Key 7".
  for (const wchar_t* p = format; *p && n + 1 < size; ++p) {
    if (!replaced && p[0] == L'%' && p[1] == L'd') {
      for (const wchar_t* d = digits; *d && n + 1 < size; ++d) out[n++] = *d;
      replaced = true;
      // Steps onto the "d"; the loop's own increment then passes it.
      ++p;
    } else {
      out[n++] = *p;
    }
  }
  out[n] = 0;
}

// WM_INITDIALOG of every dialog here: its working record, the dialog font,
// then the right-to-left styles.
void InitPlayerDialog(HWND dialog, LPARAM record) {
  // The record is stored first, since DialogRecord reads it from here on each later message. Until
  // then the slot holds 0, so messages that come before WM_INITDIALOG see a null record.
  SetWindowLongPtrW(dialog, DWLP_USER, record);
  ApplyDialogFont(dialog);
  ApplyRightToLeftStyles(dialog);
}

// OK and Cancel end a dialog with their id.
bool EndOnOkOrCancel(HWND dialog, WPARAM wParam) {
  const int id = LOWORD(wParam);
  if (id != IDOK && id != IDCANCEL) return false;
  EndDialog(dialog, id);
  return true;
}

template <typename T>
T* DialogRecord(HWND dialog) {
  // T must be the type whose address was passed to DialogBoxParamW; nothing checks it.
  return reinterpret_cast<T*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

bool IsAssignable(int key) {
  for (int unassignable : kUnassignableKeys) {
    if (key == unassignable) return false;
  }
  return true;
}

void ShowKeyLabels(HWND dialog, int show) {
  for (int id = IDC_KEY_NAME_FIRST; id <= IDC_KEY_NAME_LAST; ++id) ShowWindow(GetDlgItem(dialog, id), show);
}

// Ends a running capture with the key (VK_ESCAPE keeps the old one).
void FinishKeyCapture(HWND dialog, KeyboardSetupRecord* record, int key) {
  // A key of 0 or one from the unassignable list changes nothing, so the old assignment stays. The
  // index check keeps the write inside the eight keys.
  if (key != 0 && IsAssignable(key) && record->captureIndex < 8) record->keys[record->captureIndex] = static_cast<uint16_t>(key);
  keyCaptureHook = nullptr;
  // The new key is already stored, so the label that EndKeyCapture refreshes shows it.
  if (RemoveKeyCaptureHook()) EndKeyCapture(dialog, record);
}

// A joystick that answers gets its range calibrated; one that does not is
// refused with a message.
bool SelectJoystick(HWND dialog, int player, int joystick) {
  JOYINFOEX info = {};
  // joyGetPosEx needs the structure's size set before the call.
  info.dwSize = sizeof(info);
  info.dwFlags = JOY_RETURNX | JOY_RETURNY | JOY_RETURNBUTTONS;
  if (Platform().joyGetPosEx(static_cast<UINT>(joystick), &info) != JOYERR_NOERROR) {
    wchar_t text[256] = {};
    LoadStringW(PlayerModule(), IDS_JOYSTICK_NOT_CONNECTED, text, 256);
    PlayerApp* app = CurrentApp();
    dialogSystem.messageBox(dialog, text, app ? app->Name : nullptr, MB_ICONEXCLAMATION);
    return false;
  }
  // Reached only once the joystick has answered.
  CalibrateJoystick(player, joystick);
  return true;
}

// Opens the application's help file, whatever its type and folder: the
// application data may start programs anyway, so the path is opened as the
// data gives it, relocated like every stored path.
void LaunchHelpFile() {
  PlayerApp* app = CurrentApp();
  // The text is copied into a buffer of MAX_PATH characters, so at most 259 and the terminator are
  // accepted.
  if (!app || !app->Text2230 || std::wcslen(app->Text2230) >= MAX_PATH) return;
  wchar_t path[MAX_PATH];
  std::wcscpy(path, app->Text2230);
  // Works on the local copy, so the application's stored path stays as it was.
  RelocateAppPath(nullptr, path);
  if (helpProcess) {
    DWORD code = 0;
    // The help opened earlier is still running, so no second one is started. Once it has ended,
    // its handle is closed before a new one takes its place.
    if (GetExitCodeProcess(helpProcess, &code) && code == kStillActive) return;
    CloseHandle(helpProcess);
    helpProcess = nullptr;
  }
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  // The first flag asks for the process handle that helpProcess keeps; the second stops the shell
  // from showing its own error box.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = path;
  info.nShow = SW_SHOWNORMAL;
  // The handle may be null even on success, when the document was handed to a program already
  // running. The next call then launches again.
  if (dialogSystem.shellExecuteEx(&info)) helpProcess = info.hProcess;
}

void CentreOnOwner(HWND dialog) {
  HWND owner = GetWindow(dialog, GW_OWNER);
  RECT outer, own;
  if (!owner || !GetWindowRect(owner, &outer) || !GetWindowRect(dialog, &own)) return;
  // Half the difference in width is added to the owner's left edge: an owner at 100 and 800 wide
  // with a dialog 300 wide gives 100 + 250 = 350. A dialog wider than its owner sticks out equally
  // on both sides.
  const int x = outer.left + ((outer.right - outer.left) - (own.right - own.left)) / 2;
  const int y = outer.top + ((outer.bottom - outer.top) - (own.bottom - own.top)) / 2;
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

// Returned by reference, so an assignment through it replaces the calls that this file makes.
DialogSystem& DialogSystemFunctions() { return dialogSystem; }

void ResetDialogSystemFunctions() {
  dialogSystem = {SystemMessageBox, SystemShellExecuteEx};
}

// ---- Helpers ----

void GetKeyName(wchar_t* out, int key) {
  // The empty text marks that no name has been found yet; the fallback at the end depends on it.
  out[0] = 0;
  if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9) {
    wchar_t format[kKeyNameSize] = {};
    LoadStringW(PlayerModule(), IDS_NUMPAD_KEY, format, kKeyNameSize);
    // The digit is put into the translated text: VK_NUMPAD3 passes 3.
    FormatNumber(out, kKeyNameSize, format, key - VK_NUMPAD0);
  } else if (key >= VK_F1 && key <= VK_F24) {
    std::swprintf(out, kKeyNameSize, L"F%d", key - VK_F1 + 1);
  } else {
    for (const auto& name : kKeyNames) {
      if (name.key == key) {
        LoadStringW(PlayerModule(), name.stringId, out, kKeyNameSize);
        break;
      }
    }
  }
  // Reached for keys outside the table and also when a string could not be loaded. The key is then
  // shown as the character it types, so 0x41 gives "A".
  if (!out[0]) {
    // The mask drops the top bit, with which MapVirtualKeyW marks a dead key. A key that types no
    // character gives 0, and so an empty name.
    const UINT character = MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_CHAR) & 0xFFFF;
    out[0] = static_cast<wchar_t>(character);
    out[1] = 0;
  }
}

void ShowKeyName(HWND dialog, const KeyboardSetupRecord* record, int index) {
  wchar_t name[kKeyNameSize];
  GetKeyName(name, record->keys[index]);
  // Labels follow the order of the keys: index 2 goes to control 112. The index must be 0 to 7.
  SetDlgItemTextW(dialog, IDC_KEY_NAME_FIRST + index, name);
}

void EndKeyCapture(HWND dialog, const KeyboardSetupRecord* record) {
  ShowWindow(GetDlgItem(dialog, IDC_KEY_PROMPT), SW_HIDE);
  ShowWindow(GetDlgItem(dialog, IDC_KEY_PROMPT_EXTRA), SW_HIDE);
  // The label is rewritten while still hidden, then all eight are shown again, undoing what the
  // start of the capture hid.
  if (record->captureIndex < 8) ShowKeyName(dialog, record, record->captureIndex);
  ShowKeyLabels(dialog, SW_SHOW);
}

void ApplyRightToLeftStyles(HWND dialog) {
  PlayerApp* app = CurrentApp();
  if (!app || !app->ExtendedOptions) return;
  const uint32_t options = ExtendedOption(app, 0);
  LONG_PTR style = GetWindowLongPtrW(dialog, GWL_EXSTYLE);
  // Styles are only added: a clear bit leaves whatever the dialog's template asked for.
  if (options & 0x20) style |= WS_EX_RTLREADING;
  if (options & 0x80) style |= WS_EX_LAYOUTRTL;
  SetWindowLongPtrW(dialog, GWL_EXSTYLE, style);
}

void PauseFrameIfRunning() {
  // Without a running frame there is nothing to pause. ResumeFrameIfRunning makes the same test,
  // so calls around a dialog can be paired without asking first.
  if (CurrentRunFrame()) EnterFramePause();
}

void ResumeFrameIfRunning() {
  if (CurrentRunFrame()) LeaveFramePause();
}

void FlushInputMessages() {
  PlayerApp* app = CurrentApp();
  // While the application's window is busy the queue is left alone, as in a pump without
  // kPumpWhileBusy.
  if (app && app->windowBusy) return;
  MSG message;
  // GetInputState only looks for waiting key or mouse-button messages and removes none, so the
  // loop ends when no such input is left. What PeekMessageW takes is dropped, neither translated
  // nor dispatched.
  while (GetInputState() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
}

RECT PlayerControlsGridRect(HWND dialog) {
  RECT grid = {};
  HWND area = GetDlgItem(dialog, IDC_CONTROLS_GRID);
  // Without the control the rectangle stays empty, and PlayerControlsCellAt finds no cell in it.
  if (!area) return grid;
  GetClientRect(area, &grid);
  MapWindowPoints(area, dialog, reinterpret_cast<POINT*>(&grid), 2);
  // Mapping into a mirrored, right-to-left dialog can turn the two sides round; the cell
  // arithmetic needs left before right.
  if (grid.left > grid.right) std::swap(grid.left, grid.right);
  return grid;
}

bool PlayerControlsCellAt(const RECT& grid, int x, int y, int* player, int* kind) {
  const int w = grid.right - grid.left;
  const int h = grid.bottom - grid.top;
  // The right and bottom edges lie outside, and an empty grid is refused here, before the
  // divisions by w and h.
  if (w <= 0 || h <= 0 || x < grid.left || x >= grid.right || y < grid.top || y >= grid.bottom) return false;
  // The inverse of the cells that DrawPlayerControlsGrid draws, kept inside the
  // four players and five kinds whatever the grid's size.
  // Cell p spans [w * p / 4, w * (p + 1) / 4) (rounded down), so the cell of
  // an offset d is the last p with w * p / 4 <= d: (4 d + 3) / w.
  const int column = static_cast<int>((static_cast<long long>(x - grid.left) * 4 + 3) / w);
  // The same inverse for five rows. With h = 103, row 1 starts at 103 / 5 = 20: offset 19 gives
  // (95 + 4) / 103 = 0 and offset 20 gives (100 + 4) / 103 = 1.
  const int row = static_cast<int>((static_cast<long long>(y - grid.top) * 5 + 4) / h);
  *player = column < 0 ? 0 : column > 3 ? 3 : column;
  *kind = (row < 0 ? 0 : row > 4 ? 4 : row) + 1;
  return true;
}

void DrawPlayerControlsGrid(HWND dialog, HDC dc, const PlayerControls* controls) {
  // A null `dc` draws straight onto the dialog with a context taken here, which must be released
  // at the end. A caller's own context is never released.
  HDC target = dc ? dc : GetDC(dialog);
  if (!target) return;
  const RECT grid = PlayerControlsGridRect(dialog);
  const int w = grid.right - grid.left;
  const int h = grid.bottom - grid.top;
  HPEN cross = CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
  for (int kind = 1; kind <= 5; ++kind) {
    for (int player = 0; player < 4; ++player) {
      // Both edges come from the same formula, so neighbouring cells meet without gaps even when
      // the width does not divide by 4: a width of 10 gives edges at 0, 2, 5, 7 and 10.
      const int left = grid.left + w * player / 4;
      const int right = grid.left + w * (player + 1) / 4;
      const int top = grid.top + h * (kind - 1) / 5;
      const int bottom = grid.top + h * kind / 5;
      // Also fills the cell with the context's brush, which wipes a cross drawn there before.
      Rectangle(target, left, top, right, bottom);
      if (controls && controls->kind[player] == kind && cross) {
        HGDIOBJ old = SelectObject(target, cross);
        MoveToEx(target, left + 4, top + 4, nullptr);
        LineTo(target, right - 4, bottom - 4);
        MoveToEx(target, right - 4, top + 4, nullptr);
        LineTo(target, left + 4, bottom - 4);
        // The pen must be out of the context before DeleteObject below can free it.
        SelectObject(target, old);
      }
    }
  }
  if (cross) DeleteObject(cross);
  if (!dc) ReleaseDC(dialog, target);
}

void FreeAboutFont() {
  // Only for when no About box is open, since its name control uses this font.
  if (aboutFont) DeleteObject(aboutFont);
  aboutFont = nullptr;
}

// ---- Running the dialogs ----

INT_PTR RunPlayerControls(HWND parent, PlayerControls* controls) {
  // The dialog works on this copy, including the key lists that the nested keyboard setup changes,
  // so Cancel discards everything done in it.
  PlayerControls copy = *controls;
  const INT_PTR result = DialogBoxParamW(PlayerModule(), MAKEINTRESOURCEW(IDD_PLAYER_CONTROLS), parent,
                                         PlayerControlsProc, reinterpret_cast<LPARAM>(&copy));
  if (result == IDOK) *controls = copy;
  return result;
}

INT_PTR RunKeyboardSetup(HWND parent, uint16_t* keys) {
  // captureIndex starts at 0, and the keys are edited in this record; the caller's array changes
  // only on OK. `keys` must have room for the whole of record.keys.
  KeyboardSetupRecord record = {};
  std::memcpy(record.keys, keys, sizeof(record.keys));
  const INT_PTR result = DialogBoxParamW(PlayerModule(), MAKEINTRESOURCEW(IDD_KEYBOARD_SETUP), parent,
                                         KeyboardSetupProc, reinterpret_cast<LPARAM>(&record));
  if (result == IDOK) std::memcpy(keys, record.keys, sizeof(record.keys));
  return result;
}

INT_PTR RunPauseDialog(HWND parent) {
  // Gives 1 when the dialog was closed by a command. DialogBoxParamW itself returns 0 or -1 when
  // the dialog could not be run.
  return DialogBoxParamW(PlayerModule(), MAKEINTRESOURCEW(IDD_PAUSED), parent, PausedDialogProc, 0);
}

INT_PTR RunHelpPauseDialog(HWND parent) {
  return DialogBoxParamW(PlayerModule(), MAKEINTRESOURCEW(IDD_PAUSED), parent, HelpPauseDialogProc, 0);
}

INT_PTR RunPasswordDialog(HWND parent, wchar_t* buffer) {
  // `buffer` must hold kPasswordBufferSize characters. It is written only on OK, so Cancel leaves
  // its contents alone.
  return DialogBoxParamW(PlayerModule(), MAKEINTRESOURCEW(IDD_PASSWORD), parent, PasswordDialogProc,
                         reinterpret_cast<LPARAM>(buffer));
}

INT_PTR RunAboutDialog(HWND parent) {
  return DialogBoxParamW(PlayerModule(), MAKEINTRESOURCEW(IDD_ABOUT), parent, AboutDialogProc, 0);
}

// ---- Dialog procedures ----

INT_PTR CALLBACK PausedDialogProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      InitPlayerDialog(dialog, 0);
      return TRUE;
    case WM_COMMAND:
      // Any command closes the dialog, Enter and Escape included, as the dialog manager turns them
      // into IDOK and IDCANCEL commands.
      EndDialog(dialog, 1);
      return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK HelpPauseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // The pause dialog's behaviour, and the help file launched at the first tick.
  if (message == WM_INITDIALOG) SetTimer(dialog, kHelpTimer, 100, nullptr);
  if (message == WM_TIMER && wParam == kHelpTimer) {
    // Stopped before the launch, so the help is opened once for each dialog even if starting it
    // takes longer than the 100 ms interval.
    KillTimer(dialog, kHelpTimer);
    LaunchHelpFile();
    return TRUE;
  }
  // WM_INITDIALOG comes through here too after setting the timer, so the font and styles are still
  // applied.
  return PausedDialogProc(dialog, message, wParam, lParam);
}

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      InitPlayerDialog(dialog, lParam);
      // Limits typing to what the buffer read on OK has room for.
      SendDlgItemMessageW(dialog, IDC_PASSWORD_EDIT, EM_LIMITTEXT, kPasswordMaxLength, 0);
      return TRUE;
    case WM_COMMAND:
      // OK is handled apart from Cancel because the text has to be read before the dialog ends.
      if (LOWORD(wParam) == IDOK) {
        // Room for every character the edit takes, and the terminator.
        if (wchar_t* buffer = DialogRecord<wchar_t>(dialog))
          GetDlgItemTextW(dialog, IDC_PASSWORD_EDIT, buffer, kPasswordBufferSize);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (EndOnOkOrCancel(dialog, wParam)) return TRUE;
      break;
  }
  return FALSE;
}

INT_PTR CALLBACK KeyboardSetupProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  KeyboardSetupRecord* record = DialogRecord<KeyboardSetupRecord>(dialog);
  switch (message) {
    case WM_INITDIALOG:
      InitPlayerDialog(dialog, lParam);
      // The record read at the top was fetched before InitPlayerDialog stored it, so for this
      // message it must come from lParam.
      record = reinterpret_cast<KeyboardSetupRecord*>(lParam);
      for (int i = 0; i < 8; ++i) ShowKeyName(dialog, record, i);
      return TRUE;
    case WM_COMMAND: {
      if (!record) break;
      const int id = LOWORD(wParam);
      if (keyCaptureHook) {
        // Any command while a key is awaited cancels the capture.
        keyCaptureHook = nullptr;
        if (RemoveKeyCaptureHook()) EndKeyCapture(dialog, record);
        // The command does nothing else: OK pressed during a capture leaves the dialog open, and a
        // key button does not start a new capture.
        return TRUE;
      }
      if (EndOnOkOrCancel(dialog, wParam)) return TRUE;
      if (id >= IDC_KEY_FIRST && id <= IDC_KEY_LAST) {
        // Button 103 gives index 2, the key that FinishKeyCapture will replace.
        record->captureIndex = static_cast<uint16_t>(id - IDC_KEY_FIRST);
        keyCaptureHook = InstallKeyCaptureHook();
        // Without a hook no key would ever arrive, so the labels stay visible and no prompt is
        // shown.
        if (!keyCaptureHook) return TRUE;
        ShowKeyLabels(dialog, SW_HIDE);
        ShowWindow(GetDlgItem(dialog, IDC_KEY_PROMPT), SW_SHOW);
        ShowWindow(GetDlgItem(dialog, IDC_KEY_PROMPT_EXTRA), SW_SHOW);
        return TRUE;
      }
      break;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      if (keyCaptureHook && record) {
        // VK_ESCAPE cannot be assigned, so a click ends the capture and keeps the old key.
        FinishKeyCapture(dialog, record, VK_ESCAPE);
        return TRUE;
      }
      break;
    case kCapturedKeyMessage:
      if (keyCaptureHook && record) {
        // wParam carries the virtual key. A message that arrives after the capture has ended fails
        // the test above and is ignored.
        FinishKeyCapture(dialog, record, static_cast<int>(wParam));
        return TRUE;
      }
      break;
    case WM_DESTROY:
      // A dialog that goes while a key is awaited takes its hook with it.
      if (keyCaptureHook) {
        keyCaptureHook = nullptr;
        // The result is not needed: the labels go away with the dialog, so there is nothing to
        // restore.
        RemoveKeyCaptureHook();
      }
      break;
  }
  return FALSE;
}

INT_PTR CALLBACK PlayerControlsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  PlayerControls* controls = DialogRecord<PlayerControls>(dialog);
  switch (message) {
    case WM_INITDIALOG:
      InitPlayerDialog(dialog, lParam);
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(dialog, &paint);
      // `controls` may still be null, in which case the grid is drawn without crosses.
      DrawPlayerControlsGrid(dialog, dc, controls);
      EndPaint(dialog, &paint);
      return TRUE;
    }
    case WM_LBUTTONDOWN: {
      int player = 0, kind = 0;
      if (!controls ||
          !PlayerControlsCellAt(PlayerControlsGridRect(dialog), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), &player, &kind))
        break;
      // Kinds 1 to 4 are joysticks 0 to 3. One that does not answer leaves the player's former
      // choice and the drawing as they were.
      if (kind <= 4 && !SelectJoystick(dialog, player, kind - 1)) return TRUE;
      controls->kind[player] = static_cast<uint16_t>(kind);
      // Asked for before the keyboard setup opens, whose message loop can then paint the new cross
      // behind it.
      InvalidateRect(dialog, nullptr, TRUE);
      // Kind 5 is the keyboard. Cancelling its setup keeps the old keys, but the player stays
      // switched to the keyboard.
      if (kind == 5) RunKeyboardSetup(dialog, controls->keys[player]);
      return TRUE;
    }
    case WM_COMMAND:
      if (EndOnOkOrCancel(dialog, wParam)) return TRUE;
      break;
  }
  return FALSE;
}

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      InitPlayerDialog(dialog, 0);
      PlayerApp* app = CurrentApp();
      if (app && app->Name) {
        // Made once, from the dialog's own font, and used again at later openings. If it cannot be
        // made, the name keeps the normal font.
        if (!aboutFont) aboutFont = CopyDialogFont(dialog, FW_BOLD);
        SetDlgItemTextW(dialog, IDC_ABOUT_NAME, app->Name);
        // Has to follow InitPlayerDialog, which sends the normal font to every control and would
        // undo the bold one.
        if (aboutFont) SendDlgItemMessageW(dialog, IDC_ABOUT_NAME, WM_SETFONT, reinterpret_cast<WPARAM>(aboutFont), TRUE);
      }
      if (app && app->aboutText1) SetDlgItemTextW(dialog, IDC_ABOUT_TEXT1, app->aboutText1);
      if (app && app->aboutText2) SetDlgItemTextW(dialog, IDC_ABOUT_TEXT2, app->aboutText2);
      // Without an owner window the dialog stays where the system put it.
      CentreOnOwner(dialog);
      return TRUE;
    }
    case WM_COMMAND:
      if (EndOnOkOrCancel(dialog, wParam)) return TRUE;
      break;
  }
  return FALSE;
}

}  // namespace velm
