/*
 * Sweeps the system temporary folder for player folders left over from past runs, ages each by its
 * creation day, then empties and removes the old ones. Failed deletions are passed over: a file
 * that cannot be deleted keeps its folder, which a later call meets again.
 */
#include "application/files/stale_folders.h"

#include <cwchar>
#include <string>

#include "application/records/app_state.h"

namespace velm {
namespace {

constexpr int32_t kStaleAfterDays = 3;
const wchar_t* const kExtractedPatterns[] = {L"Mid*.mid", L"*.vlx", L"*.mvx", L"*.dll", L"*.ift", L"*.sft"};

void DeleteMatching(const std::wstring& folder, const wchar_t* pattern) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((folder + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((folder + found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

bool IsRunningPlayersFolder(const std::wstring& folder) {
  // The caller's folder ends in a backslash, so this one must too before they are compared.
  if (!ExtractionFolder || !*ExtractionFolder) return false;
  std::wstring own = ExtractionFolder;
  if (own.back() != L'\\') own += L'\\';
  return _wcsicmp(own.c_str(), folder.c_str()) == 0;
}

}  // namespace

// 29 February and 1 March 2024 both give 2024 x 365 + 60, so a span over a leap day counts one day
// short and a folder is kept longer, not shorter.
int32_t StaleDayCount(const SYSTEMTIME& date) {
  static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int32_t days = date.wYear * 365 + date.wDay;
  for (int month = 1; month < date.wMonth && month <= 12; ++month) days += kMonthDays[month - 1];
  return days;
}

void DeleteStaleTempFolders() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  // A length above MAX_PATH is the size needed; temp then holds no path.
  if (!length || length > MAX_PATH) return;
  const std::wstring root(temp);
  SYSTEMTIME now;
  GetLocalTime(&now);
  const int32_t today = StaleDayCount(now);

  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((root + kTempFolderPrefix + L"*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    const std::wstring folder = root + found.cFileName + L"\\";
    if (IsRunningPlayersFolder(folder)) continue;
    FILETIME local;
    SYSTEMTIME created;
    // Creation times are UTC, while today comes from the local clock.
    if (!FileTimeToLocalFileTime(&found.ftCreationTime, &local) || !FileTimeToSystemTime(&local, &created)) continue;
    // A creation date in the future gives a negative age, so the folder stays.
    if (today - StaleDayCount(created) < kStaleAfterDays) continue;
    for (const wchar_t* pattern : kExtractedPatterns) DeleteMatching(folder, pattern);
    RemoveDirectoryW(folder.c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace velm
