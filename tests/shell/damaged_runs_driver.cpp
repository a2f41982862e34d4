// Runs packed players from outside, one after the other, and judges each:
//   velm_damaged_driver PLAYER_EXE LIMIT_MS RUN_MS PROGRAM...
// Each program starts with a temporary folder of its own. Message boxes and
// dialogs it shows are read and closed: one whose texts are not among the
// player's own strings (PLAYER_EXE's string table, with its format fields
// matching anything) is a foreign message. Once its main window is open it
// runs RUN_MS, then gets the Quit command (1008). A program that has neither
// ended nor opened its main window within LIMIT_MS, or has not ended LIMIT_MS
// after Quit, hangs (and is ended); one that ends with a code other than 0
// crashed; one that leaves anything in its temporary folder leaves leftovers.
// One line per program: "ok PROGRAM ..." or "FAULT PROGRAM: what"; the exit
// code is the number of faulty programs (at most 100).
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "support/player_messages.h"
#include "support/player_process.h"

namespace {

velmtest::PlayerMessages g_messages;

std::wstring MakeTempFolder(const std::wstring& base, int n) {
  const std::wstring folder = base + L"\\velmdmg" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(n);
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

// One program: an empty string when it passed, else what went wrong.
std::wstring RunOne(const std::wstring& program, const std::wstring& temp, DWORD limit, DWORD runMs,
                    std::wstring* info) {
  velmtest::PlayerProcess player;
  if (!player.Start(program, L"", temp)) return L"cannot start";
  std::wstring fault;
  const DWORD start = GetTickCount();
  DWORD windowAt = 0, quitAt = 0, code = 0;
  HWND window = nullptr;
  std::vector<HWND> closed;
  for (;;) {
    const bool ended = player.WaitForExit(10, &code);
    for (HWND dialog : velmtest::DialogsOf(player.Id())) {
      bool seen = false;
      for (HWND c : closed) seen = seen || c == dialog;
      if (seen) continue;
      closed.push_back(dialog);
      std::wstring texts;
      bool foreign = false;
      for (const std::wstring& text : velmtest::DialogTexts(dialog)) {
        texts += (texts.empty() ? L"" : L" | ") + text;
        foreign = foreign || !g_messages.Own(text);
      }
      *info += L" message \"" + texts + L"\"";
      if (foreign && fault.empty()) fault = L"foreign message \"" + texts + L"\"";
      PostMessageW(dialog, WM_CLOSE, 0, 0);
    }
    if (ended) break;
    const DWORD now = GetTickCount();
    if (!window && (window = player.FindWindowOfClass(L"VrxMainClassTh"))) windowAt = now;
    if (window && !quitAt && now - windowAt >= runMs) {
      PostMessageW(window, WM_COMMAND, 1008, 0);
      quitAt = now;
    }
    if ((!quitAt && !window && now - start > limit) || (quitAt && now - quitAt > limit)) {
      fault = quitAt ? L"hang: still running " + std::to_wstring(limit) + L" ms after Quit"
                     : L"hang: no window and no end within " + std::to_wstring(limit) + L" ms";
      return fault;  // the process is ended as `player` goes
    }
    if (window && !IsWindow(window) && !quitAt) quitAt = now;
  }
  const DWORD end = GetTickCount();
  *info += L" window " + (windowAt ? std::to_wstring(windowAt - start) + L" ms" : std::wstring(L"none"));
  if (quitAt) *info += L", ended " + std::to_wstring(end - quitAt) + L" ms after Quit";
  if (!fault.empty()) return fault;
  if (code != 0) {
    wchar_t text[32];
    std::swprintf(text, 32, L"crash: exit code 0x%08lX", code);
    return text;
  }
  // Wine deletes what the process left a moment after its end.
  for (int tries = 0; tries < 20; ++tries) {
    bool empty = true;
    for (const std::wstring& name : velmtest::FindNames(temp, L"*")) empty = empty && (name == L"." || name == L"..");
    if (empty) return L"";
    Sleep(50);
  }
  std::wstring left = L"leftovers:";
  for (const std::wstring& name : velmtest::FindNames(temp, L"*"))
    if (name != L"." && name != L"..") left += L" " + name;
  return left;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: velm_damaged_driver PLAYER_EXE LIMIT_MS RUN_MS PROGRAM...\n");
    return 200;
  }
  if (!g_messages.Load(argv[1])) {
    std::fprintf(stderr, "velm_damaged_driver: no strings in %ls\n", argv[1]);
    return 200;
  }
  const DWORD limit = static_cast<DWORD>(_wtoi(argv[2])), runMs = static_cast<DWORD>(_wtoi(argv[3]));
  wchar_t base[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, base);
  std::wstring tempBase = base;
  if (!tempBase.empty() && tempBase.back() == L'\\') tempBase.pop_back();
  int faults = 0;
  for (int i = 4; i < argc; ++i) {
    const std::wstring temp = MakeTempFolder(tempBase, i);
    std::wstring info;
    const std::wstring fault = RunOne(argv[i], temp, limit, runMs, &info);
    if (fault.empty()) {
      std::printf("ok %ls:%ls\n", argv[i], info.c_str());
    } else {
      ++faults;
      std::printf("FAULT %ls: %ls;%ls\n", argv[i], fault.c_str(), info.c_str());
    }
    std::fflush(stdout);
    velmtest::RemoveTree(temp);
  }
  return faults < 100 ? faults : 100;
}
