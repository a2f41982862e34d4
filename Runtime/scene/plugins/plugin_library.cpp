/*
 * Turns a library name into a path inside the extraction folder and loads a library from a path,
 * reporting a failure to the user. ExtractionFolderPath checks the name before it joins anything
 * and leaves an empty path whenever it answers false, so its result has to be tested before the
 * path goes to LoadPluginLibrary. PathFileName shortens the path for the messages.
 */
#include "scene/plugins/plugin_library.h"

#include <cwchar>

#include "data/files/app_paths.h"
#include "ground/records/app_state.h"
#include "shell/startup/error_messages.h"

namespace velm {

namespace {

// A name that stays inside the folder it is joined to.
bool IsPlainName(const wchar_t* name) {
  if (!name || !name[0] || name[0] == L'\\') return false;
  if (std::wcspbrk(name, L":/")) return false;
  // Each part between backslashes is tested by itself: "a\..\b" fails on its second part, while
  // "a..b" is one part of four characters and passes.
  for (const wchar_t* part = name; part;) {
    const wchar_t* end = std::wcschr(part, L'\\');
    const size_t length = end ? static_cast<size_t>(end - part) : std::wcslen(part);
    if (length == 2 && part[0] == L'.' && part[1] == L'.') return false;
    part = end ? end + 1 : nullptr;
  }
  return true;
}

}  // namespace

bool ExtractionFolderPath(const wchar_t* name, const wchar_t* extension, wchar_t* path) {
  path[0] = 0;
  if (!ExtractionFolder || !ExtractionFolder[0] || !IsPlainName(name)) return false;
  const size_t folder = std::wcslen(ExtractionFolder);
  const bool slash = ExtractionFolder[folder - 1] == L'\\';
  // Room for the extension appended whole, the worst case.
  if (folder + (slash ? 0 : 1) + std::wcslen(name) + std::wcslen(extension) >= static_cast<size_t>(kPathUnits))
    return false;
  std::wcscpy(path, ExtractionFolder);
  if (!slash) std::wcscat(path, L"\\");
  std::wcscat(path, name);
  SetPathExtension(path, extension);
  return true;
}

const wchar_t* PathFileName(const wchar_t* path) {
  const wchar_t* slash = std::wcsrchr(path, L'\\');
  return slash ? slash + 1 : path;
}

HMODULE LoadPluginLibrary(const wchar_t* path) {
  const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryW(path);
  // The error mode belongs to the whole process, so the old one goes back before either outcome is
  // handled.
  SetErrorMode(mode);
  if (module) return module;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    ShowCannotLoadMessage(PathFileName(path));
  } else {
    ShowCannotFindMessage(PathFileName(path));
  }
  return nullptr;
}

}  // namespace velm
