/*
 * Unpacks the files attached to a program file into a temporary folder. The patched block gives
 * the position of the first chunk and their count; the chunks are then read one after another,
 * each holding a terminated UTF-16 name followed by the file's bytes. The first failure ends the
 * run, and its code is mapped to a player message and shown if errors are enabled.
 * ExtractionFolder is made once and reused by later calls.
 */
#include "shell/startup/attached_files.h"

#include <windows.h>

#include <cwchar>

#include "data/files/file_source.h"
#include "data/files/temp_files.h"
#include "data/reader/chunk_reader.h"
#include "ground/process/shell_state.h"
#include "ground/records/app_state.h"
#include "ground/records/player_memory.h"
#include "shell/startup/error_messages.h"
#include "shell/startup/file_pack.h"
#include "velm/stream.h"

namespace velm {

// Patched by the authoring tool: it finds the tag in the program file.
extern "C" __attribute__((used)) volatile const AttachedFilesBlock VelmAttachedFilesBlock = {
    {'w', 'w', 'D', 'E'}, 1, 0, 0};

namespace {

// A name that stays inside the folder as one file of it.
bool IsSafeAttachedName(const wchar_t* name, size_t length, size_t folderLength) {
  if (!IsSafePackName(name, length)) return false;
  if (std::wmemchr(name, L'\\', length) || std::wmemchr(name, L'/', length)) return false;
  for (size_t i = 0; i < length; ++i)
    if (std::wcschr(L"<>\"|?*", name[i])) return false;
  // Leaves room for the terminator in ExtractOne's path buffer: with a folder of 40 characters, a
  // name may have at most 219.
  return folderLength + length < MAX_PATH;
}

// One attached file: its chunk at the source's position, written into the
// folder; the source is left at the next chunk.
int ExtractOne(ByteSource& source, const wchar_t* folder) {
  ChunkHeader header;
  int rc = ReadChunkHeader(source, &header);
  if (rc) return rc;
  uint8_t* body = nullptr;
  uint32_t size = 0;
  rc = ReadChunkData(source, header, &body, nullptr, &size);
  if (rc) return rc;
  const wchar_t* name = reinterpret_cast<const wchar_t*>(body);
  const size_t units = size / 2;
  const size_t length = WideLengthWithin(name, units);
  const size_t folderLength = std::wcslen(folder);
  // A length equal to `units` means that no terminator was found within the body.
  if (length == units || !IsSafeAttachedName(name, length, folderLength)) {
    FreeBlock(body);
    return kErrFile;
  }
  wchar_t path[MAX_PATH];
  std::wmemcpy(path, folder, folderLength);
  std::wmemcpy(path + folderLength, name, length + 1);
  // Registered before it is created, so that a file whose writing fails is already on record.
  rc = RegisterTempFile(path);
  if (!rc) {
    HANDLE file = CreateFileHandleW(path);
    if (file == INVALID_HANDLE_VALUE) {
      rc = ERR_CREATE;
    } else {
      // The content starts after the name and its terminator: "a.txt" gives 2 * (5 + 1) = 12, so a
      // 20-byte body writes 8 bytes. The terminator lies within the body, so `at` can't exceed
      // `size`.
      const uint32_t at = 2 * static_cast<uint32_t>(length + 1);
      rc = WriteFileHandle(file, body + at, static_cast<int>(size - at));
      CloseFileHandle(file);
    }
  }
  FreeBlock(body);
  if (!rc) rc = source.Seek(header.End());
  return rc;
}

void ShowCode(int code) {
  if (code > 0 && (ShowErrors & 1)) ShowErrorMessage(nullptr, code);
}

}  // namespace

// Copies byte by byte through a volatile pointer, so that the patched values are read from memory
// and not assumed from the initializer.
AttachedFilesBlock AttachedFiles() {
  AttachedFilesBlock block;
  const volatile uint8_t* from = reinterpret_cast<const volatile uint8_t*>(&VelmAttachedFilesBlock);
  uint8_t* to = reinterpret_cast<uint8_t*>(&block);
  for (size_t i = 0; i < sizeof block; ++i) to[i] = from[i];
  return block;
}

int ExtractAttachedFiles() {
  const AttachedFilesBlock block = AttachedFiles();
  return ExtractAttachedFilesFrom(ExePath, block.Position, block.Count);
}

int ExtractAttachedFilesFrom(const wchar_t* program, uint32_t position, uint32_t count) {
  // Nothing attached counts as success, and no folder is made.
  if (!count) return 1;
  if (!ExtractionFolder) {
    wchar_t made[MAX_PATH];
    if (CreatePrivateTempFolder(made)) return 0;
    // The shell removes the folder it holds in TempFolderPath at exit.
    if (TempFolderPath && !TempFolderPath[0]) std::wmemcpy(TempFolderPath, made, std::wcslen(made) + 1);
    const size_t n = std::wcslen(made);
    // Cuts the last character only after TempFolderPath has taken the whole path; the closing
    // backslash is added again to `folder` below.
    made[n - 1] = 0;
    ExtractionFolder = ShellCopy(made);
    if (!ExtractionFolder) return 0;
  }
  HANDLE file = program ? OpenFileHandleW(program, 0) : INVALID_HANDLE_VALUE;
  if (file == INVALID_HANDLE_VALUE) {
    ShowCode(kErrOpenFile);
    return 0;
  }
  wchar_t folder[MAX_PATH];
  // At most 258 characters are copied, which leaves room for a backslash and the terminator.
  lstrcpynW(folder, ExtractionFolder, MAX_PATH - 1);
  const size_t n = std::wcslen(folder);
  if (n && folder[n - 1] != L'\\') folder[n] = L'\\', folder[n + 1] = 0;
  FileHandleSource source(file);
  int rc = source.Seek(position);
  for (uint32_t i = 0; !rc && i < count; ++i) rc = ExtractOne(source, folder);
  CloseFileHandle(file);
  // velmkit's codes as the player's messages.
  if (rc == ERR_NO_MEMORY) rc = kErrMemory;
  if (rc == ERR_DISK_FULL) rc = kErrTempDriveFull;
  // Comes after the exact matches, since it turns every code still above ERR_NO_MEMORY into the
  // general file error.
  if (rc > ERR_NO_MEMORY) rc = kErrFile;
  if (rc) {
    ShowCode(rc);
    return 0;
  }
  return 1;
}

}  // namespace velm
