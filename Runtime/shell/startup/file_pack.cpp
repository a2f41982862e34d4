#include "shell/startup/file_pack.h"

#include <cwchar>

#include "data/files/temp_files.h"
#include "ground/process/shell_state.h"
#include "shell/resources/resource_translator.h"
#include "shell/startup/library_preload.h"
#include "velm/compress.h"
#include "velm/stream.h"

namespace velm {

PackHeader LoadedPack = {};
uint32_t PackOffset = 0;

namespace {

// The second signature word is read from here, so the two signature words never
// stand side by side in the player's own code or data: the search would find
// the player itself.
volatile uint32_t g_secondSignature = 0x12478749;
constexpr DWORD kCopyBlock = 32768;
constexpr DWORD kSearchPiece = 256 * 1024;
DWORD g_retryWait = 1000;
// velmkit's inflate has been called once, so the library is loaded and bound.
bool g_inflateBound = false;
// The player's file and the file being written while the pack is extracted:
// a clean-up that comes in the middle (the delayed load of velmkit failing
// inside an inflate ends the program from there) closes them first, since an
// open file can be neither deleted nor its folder removed.
HANDLE g_packFile = INVALID_HANDLE_VALUE;
HANDLE g_outputFile = INVALID_HANDLE_VALUE;

void CloseExtractionFiles() {
  for (HANDLE* file : {&g_outputFile, &g_packFile}) {
    if (*file != INVALID_HANDLE_VALUE) CloseHandle(*file);
    *file = INVALID_HANDLE_VALUE;
  }
}

// The extracted files: zero-terminated full paths one after another, ended by
// an empty string. The block grows with the paths, whatever their length.
wchar_t* g_list = nullptr;
size_t g_listUsed = 0;  // characters before the final empty string
size_t g_listCapacity = 0;

bool ListAppend(const wchar_t* folder, const wchar_t* name, size_t nameLength) {
  const size_t folderLength = std::wcslen(folder);
  const size_t need = g_listUsed + folderLength + nameLength + 2;
  if (need > g_listCapacity) {
    size_t capacity = g_listCapacity;
    while (capacity < need) capacity *= 2;
    wchar_t* grown = static_cast<wchar_t*>(ShellAlloc(capacity * sizeof(wchar_t)));
    if (!grown) return false;
    if (g_list) std::wmemcpy(grown, g_list, g_listUsed + 1);
    ShellFree(g_list);
    g_list = grown;
    g_listCapacity = capacity;
  }
  wchar_t* at = g_list + g_listUsed;
  std::wmemcpy(at, folder, folderLength);
  std::wmemcpy(at + folderLength, name, nameLength);
  at[folderLength + nameLength] = 0;
  g_listUsed += folderLength + nameLength + 1;
  g_list[g_listUsed] = 0;
  return true;
}

// The empty list, ready for the first path.
bool ListReserve() {
  if (g_list) return true;
  g_list = static_cast<wchar_t*>(ShellAlloc(1024 * sizeof(wchar_t)));
  if (!g_list) return false;
  g_listCapacity = 1024;
  g_listUsed = 0;
  return true;
}

void FreeList() {
  ShellFree(g_list);
  g_list = nullptr;
  g_listUsed = g_listCapacity = 0;
}

int ReadWord(HANDLE file, uint32_t* value) {
  uint8_t bytes[4];
  const int result = ReadExact(file, bytes, 4);
  if (result == 0) *value = PackWord(bytes);
  return result;
}

bool Seek(HANDLE file, uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) != 0;
}

uint64_t Position(HANDLE file) {
  LARGE_INTEGER zero = {}, at = {};
  SetFilePointerEx(file, zero, &at, FILE_CURRENT);
  return static_cast<uint64_t>(at.QuadPart);
}

bool EndsWithNoCase(const wchar_t* name, size_t length, const wchar_t* tail) {
  const size_t n = std::wcslen(tail);
  return length >= n && _wcsnicmp(name + length - n, tail, n) == 0;
}

// Finds the pack signature in the search window; 0 or kPackDamaged. The
// window is read piece by piece and searched as it comes, so the search stops
// reading at the pack (a read error ends the reading: what was not read stays
// zero).
int FindPack(HANDLE file) {
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file, &size) || size.QuadPart <= kPackSearchStart) return kPackDamaged;
  const uint64_t rest = static_cast<uint64_t>(size.QuadPart) - kPackSearchStart;
  const DWORD length = rest < kPackSearchLength ? static_cast<DWORD>(rest) : kPackSearchLength;
  uint8_t* window = static_cast<uint8_t*>(ShellAlloc(length + 8));
  if (!window) return kPackDamaged;
  const uint32_t second = g_secondSignature;
  int result = kPackDamaged;
  DWORD have = 0;
  size_t searched = 0;  // positions below this are not the signature
  bool reading = Seek(file, kPackSearchStart);
  while (reading && have < length) {
    const DWORD want = length - have < kSearchPiece ? length - have : kSearchPiece;
    DWORD got = 0;
    reading = ReadFile(file, window + have, want, &got, nullptr) && got > 0;
    have += got;
    // A signature needs its 8 bytes read.
    if (have < 8 || have - 8 < searched) continue;
    const int64_t at = FindPackSignature(window, searched, have - 8, second);
    if (at >= 0) {
      PackOffset = kPackSearchStart + static_cast<uint32_t>(at);
      result = 0;
      break;
    }
    searched = have - 7;
  }
  ShellFree(window);
  return result;
}

int ReadHeader(HANDLE file) {
  uint8_t bytes[kPackHeaderSize];
  if (!Seek(file, PackOffset)) return ERR_READ;
  const int result = ReadExact(file, bytes, kPackHeaderSize);
  if (result) return result;
  uint32_t* fields[] = {&LoadedPack.Signature1, &LoadedPack.Signature2, &LoadedPack.HeaderSize,
                        &LoadedPack.AppDataPosition, &LoadedPack.FilterFlags, &LoadedPack.Reserved1,
                        &LoadedPack.Reserved2, &LoadedPack.FileCount};
  for (int i = 0; i < 8; ++i) *fields[i] = PackWord(bytes + 4 * i);
  if (LoadedPack.AppDataPosition) LoadedPack.AppDataPosition = PackOffset - kPackHeaderSize + LoadedPack.AppDataPosition;
  return 0;
}

// Copies `length` raw bytes from the pack to the output.
int CopyRaw(HANDLE pack, HANDLE output, uint32_t length) {
  uint8_t* buffer = static_cast<uint8_t*>(ShellAlloc(kCopyBlock));
  // Without the buffer the bytes could be neither copied nor skipped, and the
  // rest of the pack would be read from the wrong place.
  if (!buffer) return ERR_NO_MEMORY;
  int result = 0;
  while (length > 0 && result == 0) {
    const DWORD n = length < kCopyBlock ? length : kCopyBlock;
    result = ReadExact(pack, buffer, n);
    if (result == 0) result = WriteExact(output, buffer, n);
    length -= n;
  }
  ShellFree(buffer);
  return result;
}

// Checksum of the whole output file, compared with the stored one.
int CheckExtension(HANDLE output, uint32_t stored) {
  if (!Seek(output, 0)) return ERR_READ;
  LARGE_INTEGER size = {};
  GetFileSizeEx(output, &size);
  uint8_t* buffer = static_cast<uint8_t*>(ShellAlloc(kCopyBlock));
  if (!buffer) return ERR_NO_MEMORY;
  uint64_t left = static_cast<uint64_t>(size.QuadPart);
  uint32_t sum = 0;
  while (left > 0) {
    const DWORD n = left < kCopyBlock ? static_cast<DWORD>(left) : kCopyBlock;
    DWORD got = 0;
    if (!ReadFile(output, buffer, n, &got, nullptr) || got == 0) break;
    sum = ExtensionChecksum(sum, buffer, got);
    left -= got;
  }
  SecureZeroMemory(buffer, kCopyBlock);
  ShellFree(buffer);
  LARGE_INTEGER zero = {};
  SetFilePointerEx(output, zero, nullptr, FILE_END);
  return sum == stored ? 0 : kPackDamaged;
}

// One packed file; the pack is positioned at its name length.
int ExtractOne(HANDLE pack) {
  uint8_t lengthBytes[2];
  int result = ReadExact(pack, lengthBytes, 2);
  if (result) return result;
  const size_t length = lengthBytes[0] | lengthBytes[1] << 8;
  if (length == 0 || length >= kPackNameLimit) return kPackDamaged;
  wchar_t name[kPackNameLimit] = {};
  uint8_t raw[2 * kPackNameLimit];
  result = ReadExact(pack, raw, static_cast<DWORD>(2 * length));
  if (result) return result;
  for (size_t i = 0; i < length; ++i) name[i] = static_cast<wchar_t>(raw[2 * i] | raw[2 * i + 1] << 8);
  // A name that would lead out of the folder is damage, not a file to write.
  if (!IsSafePackName(name, length)) return kPackDamaged;
  // Listed before anything is written, so clean-up also removes a partial file.
  if (!ListAppend(TempFolderPath, name, length)) return kPackNoListMemory;
  const wchar_t* path = g_list + g_listUsed - (std::wcslen(TempFolderPath) + length + 1);

  uint32_t checksum = 0;
  result = ReadWord(pack, &checksum);
  if (result) return result;
  const int folders = MakePathFolders(path);
  if (folders) return folders < 0 ? static_cast<int>(ERR_NO_MEMORY) : static_cast<int>(kPackNoFolder);
  HANDLE output = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  if (output == INVALID_HANDLE_VALUE) return kPackCannotCreate;
  g_outputFile = output;

  uint32_t size = 0;
  result = ReadWord(pack, &size);
  if (result == 0 && length == 11 && _wcsicmp(name, L"velmkit.dll") == 0) {
    result = CopyRaw(pack, output, size);
  } else if (result == 0) {
    if (size > 0x7FFFFFFFu) {
      result = kPackDamaged;
    } else {
      const uint64_t start = Position(pack);
      // The libraries the window classes and the main window need load beside
      // a large inflate, once velmkit no longer has to be loaded for it.
      const bool watched = g_inflateBound && size >= kPreloadBesideStreamSize && StartPreloadBeside(output);
      result = InflateFileToFile(output, pack, static_cast<int>(size));
      g_inflateBound = true;
      if (watched) PreloadInflateReturned(result);
      if (result == 0 && !Seek(pack, start + size)) result = ERR_READ;
    }
  }
  if (result == 0 && EndsWithNoCase(name, length, L".vlx")) result = CheckExtension(output, checksum);
  CloseHandle(output);
  g_outputFile = INVALID_HANDLE_VALUE;
  return result;
}

}  // namespace

int ReadExact(HANDLE file, void* buffer, DWORD count) {
  DWORD got = 0;
  if (!ReadFile(file, buffer, count, &got, nullptr)) {
    return GetLastError() == ERROR_HANDLE_EOF ? ERR_EOF : ERR_READ;
  }
  if (got == static_cast<DWORD>(-1)) return ERR_READ;
  return got == count ? 0 : ERR_EOF;
}

int WriteExact(HANDLE file, const void* buffer, DWORD count) {
  DWORD put = 0;
  if (!WriteFile(file, buffer, count, &put, nullptr)) {
    return GetLastError() == ERROR_DISK_FULL ? ERR_DISK_FULL : ERR_WRITE;
  }
  return put == count ? 0 : ERR_DISK_FULL;
}

int MakePathFolders(const wchar_t* path) {
  wchar_t* folder = ShellCopy(path);
  if (!folder) return -1;
  wchar_t* last = std::wcsrchr(folder, L'\\');
  if (!last) {
    ShellFree(folder);
    return 0;
  }
  last[1] = 0;
  // Skip the root: the server and share of a UNC path, or the drive.
  wchar_t* walk = folder;
  if (folder[0] == L'\\' && folder[1] == L'\\') {
    walk = std::wcschr(folder + 2, L'\\');
    if (walk) walk = std::wcschr(walk + 1, L'\\');
    if (!walk) walk = folder + std::wcslen(folder);
  } else if (folder[0] && folder[1] == L':' && folder[2] == L'\\') {
    walk = folder + 2;
  }
  int result = 0;
  for (wchar_t* at = std::wcschr(walk + 1, L'\\'); at; at = std::wcschr(at + 1, L'\\')) {
    *at = 0;
    if (GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES && !CreateDirectoryW(folder, nullptr) &&
        GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES) {
      result = 1;
      break;
    }
    *at = L'\\';
  }
  ShellFree(folder);
  return result;
}

int ExtractFilePack() {
  LoadedPack = {};
  PackOffset = 0;
  if (!ExePath || !TempFolderPath) return kPackNoPlayerFile;
  HANDLE pack = CreateFileW(ExePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (pack == INVALID_HANDLE_VALUE) return kPackNoPlayerFile;
  g_packFile = pack;
  int result = FindPack(pack);
  if (result == 0) result = ReadHeader(pack);
  if (result == 0 && !ListReserve()) result = kPackNoListMemory;
  for (uint32_t i = 0; result == 0 && i < LoadedPack.FileCount; ++i) result = ExtractOne(pack);
  // Whatever the result, no load runs on beyond the extraction.
  JoinPreload();
  CloseExtractionFiles();
  return result;
}

int ExtractedFileCount() {
  int count = 0;
  for (const wchar_t* at = g_list; at && *at; at += std::wcslen(at) + 1) ++count;
  return count;
}

const wchar_t* ExtractedFilePath(int index) {
  for (const wchar_t* at = g_list; at && *at; at += std::wcslen(at) + 1) {
    if (index-- == 0) return at;
  }
  return nullptr;
}

void SetDeleteRetryWait(DWORD milliseconds) { g_retryWait = milliseconds; }

namespace {
// Tries an operation up to 10 times, waiting between failures that waiting
// can cure (the object is in use); true when the object is gone. Any other
// failure (a name no file can have, say) gives up at once.
template <typename Op>
bool TryRemove(Op op) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (op()) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION && error != ERROR_ACCESS_DENIED &&
        error != ERROR_DIR_NOT_EMPTY)
      return false;
    Sleep(g_retryWait);
  }
  return false;
}

// Removes an extracted path: a file, or a folder when a failed extraction
// left one under that name.
bool RemoveExtracted(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return RemoveDirectoryW(path) != 0;
  return TryRemove([path] { return DeleteFileW(path) != 0; });
}
}  // namespace

void RemoveTempFiles() {
  // The files of an extraction cut short are still open.
  JoinPreload();
  CloseExtractionFiles();
  if (KitModule) {
    // The library's translation goes before the library does. Shut-down has
    // already freed TranslationFolder, so this does not depend on it (a module
    // without a translation is not known to the translator).
    ResourceTranslator.ReleaseModule(KitModule);
    FreeLibrary(KitModule);
    KitModule = nullptr;
  }
  if (ExePath) {
    wchar_t folder[MAX_PATH + 1] = {};
    std::wcsncpy(folder, ExePath, MAX_PATH);
    if (wchar_t* last = std::wcsrchr(folder, L'\\')) last[last - folder < 3 ? 1 : 0] = 0;
    SetCurrentDirectoryW(folder);
  }
  for (const wchar_t* at = g_list; at && *at; at += std::wcslen(at) + 1) {
    RemoveExtracted(at);
    wchar_t holder[2 * kPackNameLimit + MAX_PATH];
    std::wcsncpy(holder, at, sizeof holder / sizeof holder[0] - 1);
    holder[sizeof holder / sizeof holder[0] - 1] = 0;
    // Each folder of the file's path that is now empty goes too, up to the
    // temporary folder (a file in "a\\b" alone leaves "a" empty), also when
    // the file itself could not be removed or never was made.
    const size_t base = TempFolderPath ? std::wcslen(TempFolderPath) : 0;
    for (wchar_t* last = std::wcsrchr(holder, L'\\'); last && static_cast<size_t>(last - holder) >= base;
         last = std::wcsrchr(holder, L'\\')) {
      *last = 0;
      if (!RemoveDirectoryW(holder)) break;
    }
  }
  FreeList();
  // The files the application listed (attached files among them).
  DeleteRegisteredTempFiles();
  if (TempFolderPath && TempFolderPath[0]) {
    wchar_t folder[MAX_PATH + 1] = {};
    std::wcsncpy(folder, TempFolderPath, MAX_PATH);
    const size_t n = std::wcslen(folder);
    if (n >= 4 && folder[n - 1] == L'\\') folder[n - 1] = 0;
    TryRemove([&folder] { return RemoveDirectoryW(folder) != 0; });
  }
  ShellFree(TempFolderPath);
  TempFolderPath = nullptr;
  ShellFree(ExePath);
  ExePath = nullptr;
}

}  // namespace velm
