// Driving a player program from outside: start it with its own temporary
// folder, wait for its main window, send it a menu command, wait for its end,
// look at what it shows and what it left in the temporary folder. Used by the
// player's tests, its start-up benchmark and the play driver.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/folders.h"

namespace velmtest {

class PlayerProcess {
 public:
  PlayerProcess() = default;
  PlayerProcess(const PlayerProcess&) = delete;
  PlayerProcess& operator=(const PlayerProcess&) = delete;
  ~PlayerProcess() {
    if (info_.hProcess) {
      if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 99);
      CloseHandle(info_.hProcess);
      CloseHandle(info_.hThread);
    }
  }

  // Starts `program` with `arguments`; its TMP and TEMP are `tempFolder`. It
  // works in `workingFolder`, or in the caller's current folder without one.
  // `flags` are more creation flags (CREATE_NEW_PROCESS_GROUP: Ctrl-C in the
  // caller's console does not reach it).
  bool Start(const std::wstring& program, const std::wstring& arguments, const std::wstring& tempFolder,
             const std::wstring& workingFolder = std::wstring(), DWORD flags = 0) {
    std::wstring line = L"\"" + program + L"\"" + (arguments.empty() ? std::wstring() : L" " + arguments);
    std::vector<wchar_t> environment = EnvironmentWith(tempFolder);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    std::vector<wchar_t> mutableLine(line.begin(), line.end());
    mutableLine.push_back(0);
    return CreateProcessW(program.c_str(), mutableLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT | flags,
                          environment.data(), workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup,
                          &info_) != 0;
  }

  // A visible or hidden top-level window of the process with this class, within
  // `milliseconds`; null when none came.
  HWND WaitForWindow(const wchar_t* className, DWORD milliseconds) {
    const DWORD start = GetTickCount();
    do {
      if (HWND found = FindWindowOfClass(className)) return found;
      if (WaitForSingleObject(info_.hProcess, 5) != WAIT_TIMEOUT) return FindWindowOfClass(className);
    } while (GetTickCount() - start < milliseconds);
    return nullptr;
  }

  // Asked by class name: each look is one request to the window system, not
  // one per top-level window, so a driver that looks every millisecond takes
  // little of the window system's time away from the program it measures.
  HWND FindWindowOfClass(const wchar_t* className) const {
    for (HWND window = FindWindowExW(nullptr, nullptr, className, nullptr); window;
         window = FindWindowExW(nullptr, window, className, nullptr)) {
      DWORD owner = 0;
      GetWindowThreadProcessId(window, &owner);
      if (owner == info_.dwProcessId) return window;
    }
    return nullptr;
  }

  // True when the process ended within `milliseconds`; its exit code in
  // `code` (unless null).
  bool WaitForExit(DWORD milliseconds, DWORD* code) {
    if (WaitForSingleObject(info_.hProcess, milliseconds) != WAIT_OBJECT_0) return false;
    if (code) GetExitCodeProcess(info_.hProcess, code);
    return true;
  }

  // Ends the process at once (what it would remove at its end stays).
  void Terminate() {
    if (info_.hProcess) TerminateProcess(info_.hProcess, 99);
  }

  DWORD Id() const { return info_.dwProcessId; }

 private:
  static std::vector<wchar_t> EnvironmentWith(const std::wstring& tempFolder) {
    std::vector<wchar_t> out;
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* at = block; *at; at += lstrlenW(at) + 1) {
      if (_wcsnicmp(at, L"TMP=", 4) == 0 || _wcsnicmp(at, L"TEMP=", 5) == 0) continue;
      out.insert(out.end(), at, at + lstrlenW(at) + 1);
    }
    FreeEnvironmentStringsW(block);
    for (const wchar_t* name : {L"TMP=", L"TEMP="}) {
      const std::wstring entry = name + tempFolder;
      out.insert(out.end(), entry.begin(), entry.end());
      out.push_back(0);
    }
    out.push_back(0);
    return out;
  }

  PROCESS_INFORMATION info_ = {};
};

// Where a packed player's file pack starts (its signature, searched from byte
// 100,000 on as the player does); 0 when there is none.
inline size_t FindPackOffset(const std::vector<uint8_t>& program) {
  const uint8_t signature[8] = {0x77, 0x77, 0x77, 0x77, 0x49, 0x87, 0x47, 0x12};
  for (size_t i = 100000; i + 32 <= program.size(); ++i)
    if (memcmp(&program[i], signature, 8) == 0) return i;
  return 0;
}

// One file of a pack: its name and where its stored bytes lie in the program.
struct PackEntry {
  std::wstring name;
  size_t data = 0;
  uint32_t size = 0;
};

// The files of the pack starting at `pack` (FindPackOffset), in pack order;
// the list stops where the program's bytes end.
inline std::vector<PackEntry> PackEntries(const std::vector<uint8_t>& program, size_t pack) {
  auto word = [&](size_t at) {
    return static_cast<uint32_t>(program[at] | program[at + 1] << 8 | program[at + 2] << 16) |
           static_cast<uint32_t>(program[at + 3]) << 24;
  };
  std::vector<PackEntry> entries;
  if (!pack || pack + 32 > program.size()) return entries;
  const uint32_t files = word(pack + 28);
  size_t at = pack + 32;
  for (uint32_t f = 0; f < files && at + 2 <= program.size(); ++f) {
    PackEntry e;
    const size_t length = program[at] | program[at + 1] << 8;
    if (at + 2 + 2 * length + 8 > program.size()) break;
    for (size_t i = 0; i < length; ++i)
      e.name += static_cast<wchar_t>(program[at + 2 + 2 * i] | program[at + 3 + 2 * i] << 8);
    at += 2 + 2 * length + 4;  // name, then the checksum
    e.size = word(at);
    e.data = at + 4;
    at = e.data + e.size;
    if (at > program.size()) break;
    entries.push_back(e);
  }
  return entries;
}

// What the frame window shows: its client area read from the screen, one
// COLORREF per pixel, top row first.
inline std::vector<uint32_t> Screenshot(HWND window, int width, int height) {
  POINT origin = {0, 0};
  ClientToScreen(window, &origin);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
  GdiFlush();
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  const uint32_t* rows = static_cast<const uint32_t*>(bits);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint32_t bgr = rows[i];
    pixels[i] = (bgr >> 16 & 0xFF) | (bgr & 0xFF00) | (bgr & 0xFF) << 16;
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

// Whether a visible top-level window above `top` in the z-order overlaps
// `area` (screen coordinates).
inline bool CoveredByAnotherWindow(HWND top, const RECT& area) {
  for (HWND above = GetWindow(top, GW_HWNDPREV); above; above = GetWindow(above, GW_HWNDPREV)) {
    RECT r, common;
    if (IsWindowVisible(above) && GetWindowRect(above, &r) && IntersectRect(&common, &r, &area)) return true;
  }
  return false;
}

// What the frame window shows, read from the screen once no other window
// covers it (before and after the read) and the last cover has been gone
// 200 ms, long enough for the player to draw what it uncovered. Empty when
// the frame stays covered for `wait` ms. `top` is the player's main window.
inline std::vector<uint32_t> UncoveredScreenshot(HWND top, HWND window, int width, int height, DWORD wait = 10000) {
  RECT area = {0, 0, width, height};
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&area), 2);
  const DWORD start = GetTickCount();
  DWORD clearSince = start;
  while (GetTickCount() - start < wait) {
    if (CoveredByAnotherWindow(top, area)) {
      Sleep(20);
      clearSince = GetTickCount();
      continue;
    }
    if (GetTickCount() - clearSince < 200) {
      Sleep(20);
      continue;
    }
    std::vector<uint32_t> shot = Screenshot(window, width, height);
    if (!CoveredByAnotherWindow(top, area)) return shot;
    clearSince = GetTickCount();
  }
  return {};
}

}  // namespace velmtest
