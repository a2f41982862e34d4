// Runs a packed player the way a user would and reports what it does: that it
// extracted its pack into its "Qzt" folder, opened its main window (its title,
// what it says, the size of its frame window and how many of the frame's pixels
// change in a second while the application runs), and, after the Quit command
// (menu command 1008), ended with its temporary folder removed. The Xvfb display of the Wine environment is not
// seen by anyone, so the driver quits the player after a few seconds.
//
//   velm_player_driver PROGRAM [--seconds N] [PLAYER ARGUMENTS...]
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "support/player_process.h"

namespace {

std::wstring TempFolder() {
  wchar_t path[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, path);
  std::wstring folder = path;
  if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return folder;
}

std::vector<std::wstring> NewNames(const std::vector<std::wstring>& before, const std::vector<std::wstring>& after) {
  std::vector<std::wstring> added;
  for (const auto& name : after) {
    bool seen = false;
    for (const auto& old : before) seen = seen || old == name;
    if (!seen) added.push_back(name);
  }
  return added;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: velm_player_driver PROGRAM [--seconds N] [PLAYER ARGUMENTS...]\n");
    return 2;
  }
  const std::wstring program = argv[1];
  int seconds = 3;
  std::wstring arguments;
  for (int i = 2; i < argc; ++i) {
    if (std::wcscmp(argv[i], L"--seconds") == 0 && i + 1 < argc) {
      seconds = _wtoi(argv[++i]);
      continue;
    }
    arguments += (arguments.empty() ? L"" : L" ") + std::wstring(argv[i]);
  }
  const std::wstring temp = TempFolder();
  const auto before = velmtest::FindNames(temp, L"Qzt*.tmp");

  velmtest::PlayerProcess player;
  if (!player.Start(program, arguments, temp)) {
    std::printf("velm_player_driver: cannot start %ls\n", program.c_str());
    return 1;
  }
  HWND window = player.WaitForWindow(L"VrxMainClassTh", 30000);
  DWORD code = 0;
  if (!window) {
    const bool ended = player.WaitForExit(0, &code);
    std::printf("velm_player_driver: the player %s without opening its main window (exit code %lu)\n",
                ended ? "ended" : "is still running", code);
    return 1;
  }
  const auto folders = NewNames(before, velmtest::FindNames(temp, L"Qzt*.tmp"));
  for (const auto& folder : folders) {
    std::printf("velm_player_driver: the player extracted its pack into %ls:", folder.c_str());
    for (const auto& name : velmtest::FindNames(temp + L"\\" + folder, L"*"))
      if (name != L"." && name != L"..") std::printf(" %ls", name.c_str());
    std::printf("\n");
  }
  // The title comes with the application, once its frame window shows.
  HWND frame = nullptr;
  for (int tries = 0; tries < 200 && !frame; ++tries) {
    frame = FindWindowExW(window, nullptr, L"VrxEditClassTh", nullptr);
    if (!frame || !IsWindowVisible(frame)) frame = nullptr, Sleep(25);
  }
  wchar_t title[256] = {};
  GetWindowTextW(window, title, 256);
  std::printf("velm_player_driver: main window \"%ls\" is open (class VrxMainClassTh)\n", title);
  if (frame) {
    RECT client;
    GetClientRect(frame, &client);
    const int width = client.right, height = client.bottom;
    const auto before = velmtest::Screenshot(frame, width, height);
    Sleep(1000);
    const auto after = velmtest::Screenshot(frame, width, height);
    size_t changed = 0;
    for (size_t i = 0; i < before.size() && i < after.size(); ++i) changed += before[i] != after[i];
    std::printf("velm_player_driver: frame window %d x %d; %zu of its pixels changed in one second\n", width,
                height, changed);
    seconds = seconds > 1 ? seconds - 1 : 0;
  } else {
    std::printf("velm_player_driver: no frame window is shown\n");
  }
  std::fflush(stdout);
  Sleep(seconds * 1000);
  std::printf("velm_player_driver: sending the Quit command (1008)\n");
  PostMessageW(window, WM_COMMAND, 1008, 0);
  if (!player.WaitForExit(30000, &code)) {
    std::printf("velm_player_driver: the player did not end\n");
    return 1;
  }
  const bool clean = NewNames(before, velmtest::FindNames(temp, L"Qzt*.tmp")).empty();
  std::printf("velm_player_driver: the player ended with code %lu; its temporary folder is %s\n", code,
              clean ? "removed" : "still there");
  return code == 0 && clean && !folders.empty() ? 0 : 1;
}
