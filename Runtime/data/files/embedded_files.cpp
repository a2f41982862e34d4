/*
 * Keeps the files packed into the application file as a list of records and hands their contents
 * out in two ways: as a handle on the application file positioned at the data, or as the path of a
 * temporary copy. AddEmbeddedFile takes ownership of each record, and lookups search the list of
 * the current application. A copy is made on the first GetRealPathOfFile, shared by later
 * requests, and deleted once the releases match the requests or the list is freed.
 */
#include "data/files/embedded_files.h"

#include <cwchar>

#include "data/files/app_paths.h"
#include "data/files/temp_files.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "velm/stream.h"

namespace velm {

namespace {

constexpr uint16_t kFilesInExtractionFolder = 0x0040;

void DeleteCopy(EmbeddedFile* file) {
  if (!file->TempPath) return;
  DeleteFileW(file->TempPath);
  FreeAndClear(file->TempPath);
}

// Copies the file's data to a new temporary file; its path, or null (with
// nothing left behind).
wchar_t* Extract(const PlayerApp* app, const EmbeddedFile* file) {
  wchar_t* path = static_cast<wchar_t*>(AllocZeroBlock(kPathUnits * sizeof(wchar_t)));
  if (!path) return nullptr;
  if (!MakeTempFileName(L"tmp", path) || !path[0]) {
    FreeBlock(path);
    return nullptr;
  }
  // rc holds the code of the step about to be tried, so a handle that does not open leaves it
  // nonzero and leads to the clean-up below.
  int rc = ERR_CREATE;
  HANDLE target = CreateFileHandleW(path);
  if (target != INVALID_HANDLE_VALUE) {
    HANDLE source = app->FileName ? OpenFileHandleW(app->FileName, 0) : INVALID_HANDLE_VALUE;
    rc = ERR_OPEN;
    if (source != INVALID_HANDLE_VALUE) {
      rc = SeekFileHandle(source, static_cast<int>(file->Offset)) == static_cast<int>(file->Offset)
               ? CopyFileRegion(target, source, file->Size)
               : ERR_READ;
      CloseFileHandle(source);
    }
    CloseFileHandle(target);
  }
  // MakeTempFileName has already put a file on disk, so it is deleted even when nothing was
  // copied. Both handles are closed by now, as an open one can keep DeleteFileW from removing it.
  if (rc) {
    DeleteFileW(path);
    FreeBlock(path);
    return nullptr;
  }
  return path;
}

}  // namespace

int AddEmbeddedFile(PlayerApp* app, EmbeddedFile* file) {
  // Stored names map to the application's folder even when its other files
  // went to the extraction folder.
  const uint16_t flags3 = app->Header.flags3;
  app->Header.flags3 = static_cast<uint16_t>(flags3 & ~kFilesInExtractionFolder);
  // RelocateAppPath works on the current application, so `app` is made current for the call.
  // `previous` stays null when `app` was current already and nothing has to be put back.
  PlayerApp* previous = CurrentApp() == app ? nullptr : SetCurrentApp(app);
  RelocateAppPath(nullptr, file->Name);
  if (previous) SetCurrentApp(previous);
  app->Header.flags3 = flags3;
  void* list = app->EmbeddedFiles;
  if (!TryRealloc((app->EmbeddedFileCount + 1) * sizeof(EmbeddedFile*), &list)) {
    FreeBlock(file);
    return kErrMemory;
  }
  app->EmbeddedFiles = static_cast<EmbeddedFile**>(list);
  app->EmbeddedFiles[app->EmbeddedFileCount++] = file;
  return 0;
}

void FreeEmbeddedFiles(PlayerApp* app) {
  for (uint32_t i = 0; i < app->EmbeddedFileCount; ++i) {
    // The copy goes first because its path belongs to the record. The use count is not looked at:
    // a copy still in use is deleted as well.
    DeleteCopy(app->EmbeddedFiles[i]);
    FreeBlock(app->EmbeddedFiles[i]);
  }
  FreeAndClear(app->EmbeddedFiles);
  app->EmbeddedFileCount = 0;
}

EmbeddedFile* FindEmbeddedFile(const wchar_t* name) {
  const PlayerApp* app = CurrentApp();
  if (!app || !name || !name[0]) return nullptr;
  for (uint32_t i = 0; i < app->EmbeddedFileCount; ++i) {
    EmbeddedFile* file = app->EmbeddedFiles[i];
    if (CompareStringOrdinal(file->Name, -1, name, -1, TRUE) == CSTR_EQUAL) return file;
  }
  return nullptr;
}

HANDLE OpenAppOrEmbeddedFile(const wchar_t* name, DWORD* size) {
  if (!name || !name[0]) return INVALID_HANDLE_VALUE;
  const PlayerApp* app = CurrentApp();
  if (const EmbeddedFile* file = FindEmbeddedFile(name)) {
    HANDLE handle = app->FileName ? OpenFileHandleW(app->FileName, 0) : INVALID_HANDLE_VALUE;
    if (handle == INVALID_HANDLE_VALUE) return handle;
    if (SeekFileHandle(handle, static_cast<int>(file->Offset)) != static_cast<int>(file->Offset)) {
      CloseFileHandle(handle);
      return INVALID_HANDLE_VALUE;
    }
    if (size) *size = file->Size;
    // The handle runs on into the rest of the application file, so the caller must stop after
    // *size bytes.
    return handle;
  }
  HANDLE handle = OpenFileHandleW(name, 0);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  const int length = GetFileHandleSize(handle);
  if (length < 0) {
    CloseFileHandle(handle);
    return INVALID_HANDLE_VALUE;
  }
  if (size) *size = static_cast<DWORD>(length);
  return handle;
}

void CloseAppOrEmbeddedFile(HANDLE file) {
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return;
  // The application's own file stays open for the application.
  const PlayerApp* app = CurrentApp();
  if (app && file == app->File) return;
  CloseFileHandle(file);
}

int GetRealPathOfFile(const wchar_t* name, wchar_t* path) {
  if (!path) return 0;
  if (!name || !name[0]) {
    path[0] = 0;
    return 0;
  }
  EmbeddedFile* file = FindEmbeddedFile(name);
  if (!file) {
    lstrcpynW(path, name, kPathUnits);
    return 1;
  }
  if (file->Size == 0) return 0;
  if (!file->TempPath) {
    file->TempPath = Extract(CurrentApp(), file);
    if (!file->TempPath) return 0;
    file->UseCount = 0;
  }
  // Two requests extract once and leave a count of 2; the first release lowers it to 1 and the
  // second deletes the copy.
  ++file->UseCount;
  lstrcpynW(path, file->TempPath, kPathUnits);
  return 1;
}

void ReleaseRealPathOfFile(const wchar_t* name) {
  EmbeddedFile* file = FindEmbeddedFile(name);
  // A name that is not embedded has no copy, so releasing it does nothing.
  if (!file || !file->TempPath) return;
  if (file->UseCount) --file->UseCount;
  if (!file->UseCount) DeleteCopy(file);
}

}  // namespace velm
