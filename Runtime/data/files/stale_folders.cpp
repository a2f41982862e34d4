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
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || IsDots(found.cFileName)) continue;
    if (!own.empty() && _wcsicmp(own.c_str(), found.cFileName) == 0) continue;
    FILETIME local;
    SYSTEMTIME created;
    if (!FileTimeToLocalFileTime(&found.ftCreationTime, &local) || !FileTimeToSystemTime(&local, &created)) continue;
    if (StaleDayCount(created) >= today - kStaleAfterDays) continue;
    const std::wstring folder = root + found.cFileName + L"\\";
    for (const wchar_t* pattern : kExtractedPatterns) DeleteMatching(folder, pattern);
    if (IsEmptyFolder(folder)) RemoveDirectoryW((root + found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace velm
