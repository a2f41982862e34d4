// Helpers for tests that work on real files: a private temporary folder that is
// removed with its files, whole-file reads and writes, and test data.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "support/folders.h"

namespace velmtest {

using Bytes = std::vector<uint8_t>;

// Bytes that differ from their neighbours and from a shifted copy of themselves,
// so a byte taken from the wrong offset shows.
inline Bytes Pattern(size_t n, uint32_t seed = 1) {
  Bytes out(n);
  uint32_t x = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<uint8_t>((x >> 16) ^ i);
  }
  return out;
}

inline std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }
inline std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(static_cast<char>(c));
  return out;
}

inline bool WriteWholeFile(const std::wstring& path, const Bytes& data) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = data.empty() || WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == data.size();
}

// The whole file, read through a handle that lets other handles keep writing.
inline Bytes ReadWholeFile(const std::wstring& path) {
  Bytes out;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return out;
  LARGE_INTEGER size;
  if (GetFileSizeEx(file, &size)) {
    out.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    if (!out.empty() && (!ReadFile(file, out.data(), static_cast<DWORD>(out.size()), &got, nullptr) || got != out.size()))
      out.clear();
  }
  CloseHandle(file);
  return out;
}

// A fresh folder in the system temporary folder, removed with its contents.
class TempFolder {
 public:
  // A name no earlier run left behind: an interrupted run may leave folders.
  TempFolder() {
    static int counter = 0;
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    for (;;) {
      path_ = std::wstring(base) + L"velmtest_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
              std::to_wstring(GetTickCount()) + L"_" + std::to_wstring(++counter);
      if (CreateDirectoryW(path_.c_str(), nullptr)) break;
      if (GetLastError() != ERROR_ALREADY_EXISTS) {
        ADD_FAILURE() << "cannot create a temporary folder";
        break;
      }
    }
  }
  // A run of an application makes its file's folder current, and the system
  // removes no folder that is a process's current one: the folder is left
  // for the system temporary folder first.
  ~TempFolder() {
    wchar_t current[MAX_PATH];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH, current);
    if (n && n < MAX_PATH && _wcsnicmp(current, path_.c_str(), path_.size()) == 0 &&
        (current[path_.size()] == 0 || current[path_.size()] == L'\\')) {
      wchar_t base[MAX_PATH];
      if (GetTempPathW(MAX_PATH, base)) SetCurrentDirectoryW(base);
    }
    RemoveTree(path_);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::wstring& Path() const { return path_; }
  std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }
  // Writes `data` to a new file of the folder and returns its path.
  std::wstring Make(const std::wstring& name, const Bytes& data) const {
    const std::wstring path = File(name);
    WriteWholeFile(path, data);
    return path;
  }

 private:
  std::wstring path_;
};

// Dates a file or folder `days` days back (its creation, access and write
// times); true when its creation time reads back so (a file system may keep
// no settable creation time).
inline bool SetCreationDaysAgo(const std::wstring& path, int days) {
  HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t = {{now.dwLowDateTime, now.dwHighDateTime}};
  t.QuadPart -= static_cast<ULONGLONG>(days) * 24 * 3600 * 10000000ULL;
  const FILETIME then = {t.LowPart, t.HighPart};
  const bool set = SetFileTime(file, &then, &then, &then) != 0;
  CloseHandle(file);
  std::wstring bare = path;
  while (bare.size() > 3 && bare.back() == L'\\') bare.pop_back();
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!set || !GetFileAttributesExW(bare.c_str(), GetFileExInfoStandard, &data)) return false;
  const ULARGE_INTEGER kept = {{data.ftCreationTime.dwLowDateTime, data.ftCreationTime.dwHighDateTime}};
  const ULONGLONG apart = kept.QuadPart > t.QuadPart ? kept.QuadPart - t.QuadPart : t.QuadPart - kept.QuadPart;
  return apart < 2 * 10000000ULL;
}

// An environment variable of the test run (set by ctest), empty when unset.
inline std::wstring Environment(const wchar_t* name) {
  wchar_t value[MAX_PATH * 2];
  const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH * 2);
  return n > 0 && n < MAX_PATH * 2 ? std::wstring(value, n) : std::wstring();
}

}  // namespace velmtest
