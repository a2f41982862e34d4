// Splitting the application file's path.
#include "data/files/app_path_parts.h"

#include <cwchar>
#include <string>

#include "ground/records/app_state.h"
#include "ground/records/current_app.h"

namespace velm {
namespace {

// Drive, folder, name and extension, as the standard path-splitting routine
// gives them.
struct PathParts {
  // The folder keeps its closing slash, so drive + folder + name joins without separators. The
  // extension is dropped.
  std::wstring drive, folder, name;
};
PathParts SplitPath(const std::wstring& path) {
  PathParts parts;
  size_t at = 0;
  if (path.size() >= 2 && path[1] == L':') {
    parts.drive = path.substr(0, 2);
    at = 2;
  }
  const size_t slash = path.find_last_of(L"\\/");
  // For "C:\Games\demo.exe" the last slash is at 8 and `at` is 2, so the folder is the 7
  // characters "\Games\" and the name starts at 9.
  if (slash != std::wstring::npos && slash >= at) {
    parts.folder = path.substr(at, slash + 1 - at);
    at = slash + 1;
  }
  const std::wstring file = path.substr(at);
  // The dot is looked for in the file name alone, so one in a folder name cannot cut the path.
  const size_t dot = file.find_last_of(L'.');
  parts.name = dot == std::wstring::npos ? file : file.substr(0, dot);
  return parts;
}

}  // namespace

void GetAppPathPart(int part, wchar_t* out) {
  if (!out) return;
  std::wstring result;
  if (part == 5) {
    if (ExtractionFolder) result = ExtractionFolder;
    // A null or empty extraction folder gives a lone backslash.
    if (result.empty() || result.back() != L'\\') result += L'\\';
  } else if (CurrentApp() && CurrentApp()->FileName) {
    const PathParts parts = SplitPath(CurrentApp()->FileName);
    if (part == 1) result = parts.drive;
    else if (part == 2) result = parts.folder;
    else if (part == 3) result = parts.drive + parts.folder;
    else if (part == 4) result = parts.name;
    else result = CurrentApp()->FileName;
  }
  // At most 259 characters stay, leaving room for the terminator copied below. Without an
  // application or file name, parts other than 5 give an empty string.
  if (result.size() >= static_cast<size_t>(kAppPathUnits)) result.resize(kAppPathUnits - 1);
  std::wmemcpy(out, result.c_str(), result.size() + 1);
}

}  // namespace velm
