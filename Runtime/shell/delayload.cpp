/*
 * Makes the delayed import of velmkit.dll load from a chosen folder. The folder and the hook both
 * have to be set before the first call into the library, because the import is bound then.
 */
#include "shell/delayload.h"

#include <windows.h>
#include <delayimp.h>

#include <cstring>

namespace velm {
namespace {

std::wstring g_folder;

std::wstring ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // A result equal to the buffer size means the path was cut, so the buffer doubles and the call
    // repeats.
    DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (n == 0) return L"";
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"" : path.substr(0, slash);
}

// Null, also after a failed load, hands the request back to the delay-load helper's default
// loading.
FARPROC WINAPI DelayLoadHook(unsigned notify, PDelayLoadInfo info) {
  if (notify == dliNotePreLoadLibrary && info && info->szDll && _stricmp(info->szDll, "velmkit.dll") == 0)
    return reinterpret_cast<FARPROC>(LoadLibraryExW(LibraryPath().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  return nullptr;
}

}  // namespace

void SetLibraryFolder(const std::wstring& folder) { g_folder = folder; }

std::wstring LibraryPath() {
  std::wstring folder = g_folder.empty() ? ProgramFolder() : g_folder;
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  return folder + L"velmkit.dll";
}

void InstallLibraryLoadHook() { __pfnDliNotifyHook2 = DelayLoadHook; }

}  // namespace velm
