// Mapping of stored paths to the running application's folder.
#include "application/files/app_paths.h"

#include <cwchar>
#include <string>

#include "application/records/app_state.h"
#include "application/records/current_app.h"

namespace velm {
namespace {

constexpr size_t kPathUnits = 260;
constexpr uint16_t kFilesInExtractionFolder = 0x0040;

// Length of the folder part of `path`: up to and including its last backslash.
size_t FolderPartLength(const wchar_t* path) {
  const wchar_t* slash = path ? std::wcsrchr(path, L'\\') : nullptr;
  return slash ? static_cast<size_t>(slash - path) + 1 : 0;
}

// The tail of `path` after the folder part of `stored`, when the path is longer
// than that folder part and begins with it (letter case ignored).
bool TailInAuthorFolder(const wchar_t* stored, const wchar_t* path, const wchar_t** tail) {
  const size_t folder = FolderPartLength(stored);
  if (folder == 0 || path[0] == 0 || std::wcslen(path) <= folder) return false;
  if (CompareStringOrdinal(stored, static_cast<int>(folder), path, static_cast<int>(folder), TRUE) != CSTR_EQUAL)
    return false;
  *tail = path + folder;
  return true;
}

}  // namespace

void RelocateAppPath(void*, wchar_t* path) {
  const PlayerApp* app = CurrentApp();
  if (!app || !path || std::wmemchr(path, 0, kPathUnits) == nullptr) return;
  const wchar_t* tail = nullptr;
  if (!TailInAuthorFolder(app->BuildPath, path, &tail) && !TailInAuthorFolder(app->EditorPath, path, &tail)) return;

  std::wstring base;
  if (app->Header.flags3 & kFilesInExtractionFolder) {
    if (!ExtractionFolder) return;
    base = ExtractionFolder;
    if (base.empty() || base.back() != L'\\') base += L'\\';
  } else {
    if (!app->FileName) return;
    base.assign(app->FileName, FolderPartLength(app->FileName));
  }
  const std::wstring mapped = base + tail;
  if (mapped.size() >= kPathUnits) return;  // would not fit: keep the stored path
  std::wmemcpy(path, mapped.c_str(), mapped.size() + 1);
}

}  // namespace velm
