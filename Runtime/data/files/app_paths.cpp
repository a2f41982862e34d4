// Mapping of stored paths to the running application's folder.
#include "data/files/app_paths.h"

#include <cstring>
#include <cwchar>
#include <string>

#include "ground/records/app_state.h"
#include "ground/records/current_app.h"

namespace velm {
namespace {

constexpr size_t kUnits = kPathUnits;
constexpr uint16_t kFilesInExtractionFolder = 0x0040;

// Length of the folder part of `path`: up to and including its last backslash.
size_t FolderPartLength(const wchar_t* path) {
  const wchar_t* slash = path ? std::wcsrchr(path, L'\\') : nullptr;
  // "C:\a\b.txt" has its last backslash at 4 and gives 5. A null path, or one without a backslash,
  // gives 0.
  return slash ? static_cast<size_t>(slash - path) + 1 : 0;
}

}  // namespace

int PathInAuthorFolder(const wchar_t* folderPath, const wchar_t* path, const wchar_t** tail) {
  if (!folderPath || !path || !folderPath[0] || !path[0]) return 0;
  const size_t folder = FolderPartLength(folderPath);
  // The path must go on past the folder, so a match leaves a tail of at least one character.
  if (folder == 0 || std::wcslen(path) <= folder) return 0;
  // The compared part includes the closing backslash, so "C:\Work\" does not match
  // "C:\Workshop\a.wav". Case is ignored.
  if (CompareStringOrdinal(folderPath, static_cast<int>(folder), path, static_cast<int>(folder), TRUE) != CSTR_EQUAL)
    return 0;
  if (tail) *tail = path + folder;
  return 1;
}

void RelocateAppPath(void*, wchar_t* path) {
  const PlayerApp* app = CurrentApp();
  // A terminator must lie within the first 260 characters before the string functions below may
  // run over the path.
  if (!app || !path || std::wmemchr(path, 0, kUnits) == nullptr) return;
  const wchar_t* tail = nullptr;
  // The build path is tried first, and the editor path only when that does not match. A path in
  // neither folder stays as stored.
  if (!PathInAuthorFolder(app->BuildPath, path, &tail) && !PathInAuthorFolder(app->EditorPath, path, &tail)) return;

  std::wstring base;
  if (app->Header.flags3 & kFilesInExtractionFolder) {
    if (!ExtractionFolder) return;
    base = ExtractionFolder;
    if (base.empty() || base.back() != L'\\') base += L'\\';
  } else {
    if (!app->FileName) return;
    base.assign(app->FileName, FolderPartLength(app->FileName));
  }
  // The tail still points into `path`, so the result is built apart before being written over it.
  // With build path "D:\dev\game.x" and application "C:\Play\game.exe", "D:\dev\snd\a.wav" becomes
  // "C:\Play\snd\a.wav".
  const std::wstring mapped = base + tail;
  if (mapped.size() >= kUnits) return;  // would not fit: keep the stored path
  std::wmemcpy(path, mapped.c_str(), mapped.size() + 1);
}

void RelocateAppPathA(void*, char* path) {
  if (!path || std::memchr(path, 0, kUnits) == nullptr) return;
  wchar_t wide[kUnits] = {};
  if (!MultiByteToWideChar(CP_ACP, 0, path, -1, wide, kUnits)) return;
  RelocateAppPath(nullptr, wide);
  char back[kUnits] = {};
  // The mapped path may take more bytes than characters in a multibyte code page. If it does not
  // fit in 260 bytes the call fails and the caller's path is left as it was.
  if (!WideCharToMultiByte(CP_ACP, 0, wide, -1, back, kUnits, nullptr, nullptr)) return;
  std::memcpy(path, back, std::strlen(back) + 1);
}

void VELM_STDCALL RelocateAppPathCallback(void* unused, wchar_t* path) { RelocateAppPath(unused, path); }
void VELM_STDCALL RelocateAppPathCallbackA(void* unused, char* path) { RelocateAppPathA(unused, path); }

void AppendBackslash(wchar_t* path) {
  if (!path || !path[0]) return;
  const size_t n = std::wcslen(path);
  // The backslash and the terminator both need room, so the longest path that can grow has 258
  // characters.
  if (path[n - 1] == L'\\' || n + 1 >= kUnits) return;
  path[n] = L'\\';
  path[n + 1] = 0;
}

void StripTrailingBackslash(wchar_t* path) {
  if (!path) return;
  const size_t n = std::wcslen(path);
  // Paths of up to three characters are kept whole, because "C:" without its backslash no longer
  // means the root of the drive.
  if (n > 3 && path[n - 1] == L'\\') path[n - 1] = 0;
}

void SetPathExtension(wchar_t* path, const wchar_t* extension) {
  if (!path || !extension) return;
  wchar_t* dot = std::wcsrchr(path, L'.');
  // A dot followed by a backslash belongs to a folder: for "C:\v1.2\game" the extension is
  // appended, not put in place of ".2\game".
  if (!dot || std::wcschr(dot, L'\\')) dot = path + std::wcslen(path);
  const size_t at = static_cast<size_t>(dot - path);
  const size_t n = std::wcslen(extension);
  // The extension is copied as given, so it brings its own dot. A result over 259 characters
  // leaves the path unchanged.
  if (at + n >= kUnits) return;
  std::wmemcpy(dot, extension, n + 1);
}

}  // namespace velm
