// velm_play_stand_in [leave] [ARGUMENTS...]
// A program the play command's test runs in place of a packed player, for what
// the command and its driver do around any player: it opens a main window of
// the player's class whose title lists the arguments it received, each in
// brackets as the system split its command line, and ends with code 0 on the
// Quit command (1008). With the argument "leave" it first leaves a file in its
// temporary folder, as a player that does not clean up would.
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && LOWORD(wParam) == 1008) {
    DestroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring title;
  for (int i = 1; i < argc; ++i) {
    title += L"[" + std::wstring(argv[i]) + L"]";
    if (std::wcscmp(argv[i], L"leave") != 0) continue;
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    HANDLE file = CreateFileW((std::wstring(temp) + L"left behind.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    CloseHandle(file);
  }
  WNDCLASSW type = {};
  type.lpfnWndProc = MainProc;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = L"VrxMainClassTh";
  if (!RegisterClassW(&type)) return 4;
  HWND window = CreateWindowW(L"VrxMainClassTh", title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240,
                              nullptr, nullptr, type.hInstance, nullptr);
  if (!window) return 5;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
