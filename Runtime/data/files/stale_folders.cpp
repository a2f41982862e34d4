#include "data/files/stale_folders.h"

#include <cwchar>
#include <string>

#include "ground/records/app_state.h"

namespace velm {
namespace {

constexpr int32_t kStaleAfterDays = 3;
const wchar_t* const kExtractedPatterns[] = {L"Mid*.mid", L"*.vlx", L"*.mvx", L"*.dll", L"*.ift", L"*.sft"};

StaleFolderClock g_clock = nullptr;

void DeleteMatching(const std::wstring& folder, const wchar_t* pattern) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((folder + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((folder + found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

bool IsDots(const wchar_t* name) { return !std::wcscmp(name, L".") || !std::wcscmp(name, L".."); }

// True when the folder holds nothing but "." and "..".
bool IsEmptyFolder(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((folder + L"*.*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return true;
  bool empty = true;
  do {
    if (!IsDots(found.cFileName)) empty = false;
  } while (empty && FindNextFileW(search, &found));
  FindClose(search);
  return empty;
}

// The last element of the running player's extraction folder, or "".
std::wstring OwnFolderName() {
  if (!ExtractionFolder || !*ExtractionFolder) return {};
  std::wstring own = ExtractionFolder;
  while (!own.empty() && own.back() == L'\\') own.pop_back();
  const size_t slash = own.find_last_of(L'\\');
  return slash == std::wstring::npos ? own : own.substr(slash + 1);
}

}  // namespace

int32_t StaleDayCount(const SYSTEMTIME& date) {
  static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int32_t days = date.wYear * 365 + date.wDay;
  const int month = date.wMonth > 12 ? 12 : date.wMonth;
  for (int m = 1; m < month; ++m) days += kMonthDays[m - 1];
  return days;
}

void SetStaleFolderClock(StaleFolderClock clock) { g_clock = clock; }

namespace {

// True when a folder or file created at `created` (UTC) is of a day more
// than three days before `today` (its creation day counted in local time).
bool IsStale(const FILETIME& created, int32_t today) {
  FILETIME local;
  SYSTEMTIME day;
  if (!FileTimeToLocalFileTime(&created, &local) || !FileTimeToSystemTime(&local, &day)) return false;
  return StaleDayCount(day) < today - kStaleAfterDays;
}

// Deletes the extracted files of `folder` (a path without its trailing
// backslash) and removes it when nothing else is left in it; true when it
// went.
bool SweepFolder(const std::wstring& folder) {
  const std::wstring inside = folder + L"\\";
  for (const wchar_t* pattern : kExtractedPatterns) DeleteMatching(inside, pattern);
  return IsEmptyFolder(inside) && RemoveDirectoryW(folder.c_str());
}

// The folders that runs put in the sequencer's fallback folder, each named by
// its record in the system temporary folder `root`: a folder goes by the
// rule of the folders of `root` (its age and its files), and with it its
// record; a record whose folder is gone goes. A folder of the fallback folder
// that no record of `root` names is not this user's and stays.
void DeleteStaleFallbackFolders(const std::wstring& root, int32_t today) {
  wchar_t fallback[MAX_PATH];
  if (!SequencerFallbackFolder(fallback)) return;
  const size_t suffix = std::wcslen(kFallbackRecordSuffix);
  WIN32_FIND_DATAW found;
  const HANDLE search =
      FindFirstFileW((root + kTempFolderPrefix + L"*.tmp" + kFallbackRecordSuffix).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name.size() <= suffix) continue;
    if (!IsStale(found.ftCreationTime, today)) continue;
    const std::wstring record = root + name;
    const std::wstring folder = fallback + name.substr(0, name.size() - suffix);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(folder.c_str(), GetFileExInfoStandard, &data)) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) DeleteFileW(record.c_str());
      continue;
    }
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !IsStale(data.ftCreationTime, today)) continue;
    if (SweepFolder(folder)) DeleteFileW(record.c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

void DeleteStaleTempFolders() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (!length || length > MAX_PATH) return;
  std::wstring root(temp);
  if (root.back() != L'\\') root += L'\\';
  const std::wstring own = OwnFolderName();
  SYSTEMTIME now;
  if (g_clock)
    g_clock(&now);
  else
    GetSystemTime(&now);
  const int32_t today = StaleDayCount(now);

  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((root + kTempFolderPrefix + L"*.tmp").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || IsDots(found.cFileName)) continue;
      if (!own.empty() && _wcsicmp(own.c_str(), found.cFileName) == 0) continue;
      if (IsStale(found.ftCreationTime, today)) SweepFolder(root + found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  DeleteStaleFallbackFolders(root, today);
}

}  // namespace velm
