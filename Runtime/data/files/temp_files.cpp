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

int CreateSequencerTempFolder(const wchar_t* leaf, wchar_t* path) {
  const int made = CreatePrivateTempFolder(path);
  wchar_t name[MAX_PATH];
  if (made || SequencerFileName(path, leaf, name)) return made;
  wchar_t base[MAX_PATH], other[MAX_PATH] = {};
  const UINT length = GetWindowsDirectoryW(base, MAX_PATH);
  if (!length || length + 6 >= MAX_PATH) return 0;
  AppendBackslash(base);
  std::wcscat(base, L"Temp");
  if (!GetTempFileNameW(base, kTempFolderPrefix, 0, other)) other[0] = 0;
  if (MakeFolderOfTempFile(other)) return 0;
  if (!SequencerFileName(other, leaf, name)) {
    RemoveDirectoryW(other);
    return 0;
  }
  RemoveDirectoryW(path);
  std::wcscpy(path, other);
  return 0;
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
