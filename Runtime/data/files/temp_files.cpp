#include "data/files/temp_files.h"

#include <cwchar>

#include "data/files/app_paths.h"
#include "ground/process/shell_state.h"
#include "ground/records/app_format.h"
#include "velm/result_codes.h"
#include "velm/sound.h"
#include "velm/stream.h"

namespace velm {

namespace {

constexpr uint32_t kCopyBlock = 32 * 1024;
constexpr uint32_t kListGrowth = 10;

// The files to delete at exit, in the order they were listed.
wchar_t** g_files = nullptr;
uint32_t g_fileCount = 0;
uint32_t g_fileCapacity = 0;

}  // namespace

UINT MakeTempFileName(const wchar_t* prefix, wchar_t* path) {
  path[0] = 0;
  wchar_t* scratch = static_cast<wchar_t*>(ShellAlloc(MAX_PATH * sizeof(wchar_t)));
  if (!scratch) return 0;
  const DWORD length = GetTempPathW(MAX_PATH, scratch);
  const UINT result = length && length < MAX_PATH ? GetTempFileNameW(scratch, prefix, 0, path) : 0;
  ShellFree(scratch);
  if (!result) path[0] = 0;
  return result;
}

namespace {

// Turns the unique file `path` the system made into a folder of that name,
// with a trailing backslash: 0, or 14 (`path` empty then).
int MakeFolderOfTempFile(wchar_t* path) {
  if (!path[0]) return kErrTempDriveFull;
  DeleteFileW(path);
  if (!CreateDirectoryW(path, nullptr)) {
    path[0] = 0;
    return kErrTempDriveFull;
  }
  AppendBackslash(path);
  return 0;
}

}  // namespace

int CreatePrivateTempFolder(wchar_t* path) {
  if (!MakeTempFileName(kTempFolderPrefix, path)) return kErrTempDriveFull;
  return MakeFolderOfTempFile(path);
}

namespace {

const wchar_t* g_fallbackFolder = nullptr;

// The record of the folder `folder` (a path, with or without a trailing
// backslash) in `out`, when it lies in the fallback folder: the system
// temporary folder, the folder's name and kFallbackRecordSuffix.
bool FallbackRecordOf(const wchar_t* folder, wchar_t* out) {
  wchar_t fallback[MAX_PATH];
  if (!SequencerFallbackFolder(fallback)) return false;
  const size_t base = std::wcslen(fallback);
  size_t length = std::wcslen(folder);
  while (length && folder[length - 1] == L'\\') --length;
  if (length <= base || _wcsnicmp(folder, fallback, base) != 0) return false;
  const wchar_t* name = folder + base;
  const size_t nameLength = length - base;
  if (std::wmemchr(name, L'\\', nameLength)) return false;
  const DWORD temp = GetTempPathW(MAX_PATH, out);
  if (!temp || temp + nameLength + std::wcslen(kFallbackRecordSuffix) + 2 >= MAX_PATH) return false;
  AppendBackslash(out);
  std::wcsncat(out, name, nameLength);
  std::wcscat(out, kFallbackRecordSuffix);
  return true;
}

// Writes a new, empty record of the folder `folder` of the fallback folder.
bool WriteFallbackRecord(const wchar_t* folder) {
  wchar_t record[MAX_PATH];
  if (!FallbackRecordOf(folder, record)) return false;
  // A record left by an earlier run of this name is of a folder gone since:
  // the new one gets a creation time of its own.
  DeleteFileW(record);
  const HANDLE file = CreateFileW(record, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

}  // namespace

bool SequencerFallbackFolder(wchar_t* out) {
  if (g_fallbackFolder) {
    if (std::wcslen(g_fallbackFolder) >= MAX_PATH) return false;
    std::wcscpy(out, g_fallbackFolder);
    return true;
  }
  const UINT length = GetWindowsDirectoryW(out, MAX_PATH);
  if (!length || length + 6 >= MAX_PATH) return false;
  AppendBackslash(out);
  std::wcscat(out, L"Temp\\");
  return true;
}

void SetSequencerFallbackFolder(const wchar_t* folder) { g_fallbackFolder = folder; }

int CreateSequencerTempFolder(const wchar_t* leaf, wchar_t* path) {
  const int made = CreatePrivateTempFolder(path);
  wchar_t name[MAX_PATH];
  if (made || SequencerFileName(path, leaf, name)) return made;
  wchar_t base[MAX_PATH], other[MAX_PATH] = {};
  if (!SequencerFallbackFolder(base)) return 0;
  if (!GetTempFileNameW(base, kTempFolderPrefix, 0, other)) other[0] = 0;
  if (MakeFolderOfTempFile(other)) return 0;
  if (!SequencerFileName(other, leaf, name) || !WriteFallbackRecord(other)) {
    RemoveDirectoryW(other);
    return 0;
  }
  RemoveDirectoryW(path);
  std::wcscpy(path, other);
  return 0;
}

void RemoveSequencerTempFolder(const wchar_t* path) {
  if (!path || !path[0]) return;
  if (!RemoveDirectoryW(path) && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return;
  wchar_t record[MAX_PATH];
  if (FallbackRecordOf(path, record)) DeleteFileW(record);
}

int RegisterTempFile(const wchar_t* path) {
  if (!path) return 0;
  if (g_fileCount == g_fileCapacity) {
    const uint32_t capacity = g_fileCapacity + kListGrowth;
    wchar_t** grown = static_cast<wchar_t**>(ShellAlloc(capacity * sizeof(wchar_t*)));
    if (!grown) return kErrMemory;
    for (uint32_t i = 0; i < g_fileCount; ++i) grown[i] = g_files[i];
    ShellFree(g_files);
    g_files = grown;
    g_fileCapacity = capacity;
  }
  wchar_t* copy = ShellCopy(path);
  if (!copy) return kErrMemory;
  g_files[g_fileCount++] = copy;
  return 0;
}

void DeleteRegisteredTempFiles() {
  for (uint32_t i = 0; i < g_fileCount; ++i) {
    DeleteFileW(g_files[i]);
    ShellFree(g_files[i]);
  }
  ShellFree(g_files);
  g_files = nullptr;
  g_fileCount = g_fileCapacity = 0;
}

uint32_t RegisteredTempFileCount() { return g_fileCount; }
const wchar_t* RegisteredTempFile(uint32_t index) { return index < g_fileCount ? g_files[index] : nullptr; }

int CopyFileRegion(HANDLE destination, HANDLE source, uint32_t length) {
  if (!length) return FILE_OK;
  void* block = ShellAlloc(length < kCopyBlock ? length : kCopyBlock);
  if (!block) return ERR_NO_MEMORY;
  int rc = FILE_OK;
  while (length && rc == FILE_OK) {
    const uint32_t n = length < kCopyBlock ? length : kCopyBlock;
    rc = ReadFileHandleExact(source, block, static_cast<int>(n));
    if (rc == FILE_OK) rc = WriteFileHandle(destination, block, static_cast<int>(n));
    length -= n;
  }
  ShellFree(block);
  return rc;
}

}  // namespace velm
