// What the benchmarks that run the player's own code in this process share:
// a temporary file for each application the writer makes, and the player's
// display context and window classes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "application/records/app_state.h"
#include "shell/core/shell_state.h"
#include "shell/startup/display_mode.h"
#include "shell/windows/player_windows.h"
#include "velm/media.h"
#include "velm/surface_library.h"

namespace velmbench {

// `name` in the system's temporary folder.
inline std::wstring TempPath(const wchar_t* name) {
  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  return std::wstring(folder) + name;
}

inline bool WriteWholeFile(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

// The surface library, a display context without a display module, the
// window classes and the monitor's size; error boxes off. False (after
// saying so under the benchmark's name) when the player cannot start.
inline bool StartPlayerCode(const char* bench) {
  InitSurfaceLibrary();
  velm::DisplayContext = CreateMediaContext(GetModuleHandleW(nullptr), nullptr);
  velm::Host.DisplayFlags = 0;
  if (!velm::DisplayContext || velm::RegisterWindowClasses()) {
    std::printf("%s: no display context or window classes\n", bench);
    return false;
  }
  velm::UpdateMonitorSize();
  velm::ShowErrors = 0;
  return true;
}

}  // namespace velmbench
