/*
 * Registers the player's main window class and answers its messages. Painting draws the current
 * notice. A close request is posted back as the quit command, and that command sets the state of
 * the application found for the window to 6; neither step destroys the window here.
 */
#include "shell/window_classes.h"

#include <cwchar>

#include "application/app_state.h"
#include "shell/command_line.h"
#include "shell/display_mode.h"
#include "shell/error_messages.h"
#include "shell/shell_state.h"

namespace velm {

const wchar_t kMainWindowClass[] = L"VrxMainClassTh";

namespace {

// Only the pointer is kept, so the text must stay valid for as long as the window can paint.
const wchar_t* g_notice = nullptr;
bool g_registered = false;

void Paint(HWND window) {
  PAINTSTRUCT paint;
  // BeginPaint and EndPaint run even without a notice, because they validate the update region;
  // otherwise Windows would keep sending WM_PAINT.
  HDC dc = BeginPaint(window, &paint);
  if (g_notice) {
    RECT area;
    GetClientRect(window, &area);
    InflateRect(&area, -16, -16);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, g_notice, -1, &area, DT_WORDBREAK | DT_NOPREFIX);
  }
  EndPaint(window, &paint);
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_CLOSE:
      // Returning 0 without DefWindowProcW keeps the window from being destroyed by the close
      // itself.
      if (!NoCloseCommand) PostMessageW(window, WM_COMMAND, kCommandQuit, 0);
      return 0;
    case WM_COMMAND:
      if (LOWORD(w) == kCommandQuit) {
        if (PlayerApp* app = FindAppByWindow(window)) app->state = 6;
        return 0;
      }
      break;
  }
  return DefWindowProcW(window, message, w, l);
}

}  // namespace

int RegisterWindowClasses() {
  if (g_registered) return 0;
  WNDCLASSEXW cls = {};
  cls.cbSize = sizeof cls;
  cls.style = CS_DBLCLKS;
  cls.lpfnWndProc = MainWindowProc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  cls.lpszClassName = kMainWindowClass;
  // A failure leaves g_registered false, so a later call tries again.
  if (!RegisterClassExW(&cls)) return kErrCannotInitApp;
  g_registered = true;
  return 0;
}

void UnregisterWindowClasses() {
  if (g_registered) UnregisterClassW(kMainWindowClass, GetModuleHandleW(nullptr));
  g_registered = false;
}

void SetMainWindowNotice(const wchar_t* text) { g_notice = text; }

}  // namespace velm
