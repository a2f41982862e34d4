// Text files in seven encodings and zlib blocks unpacked into memory.
#include "shell/resources/text_files.h"

#include <climits>
#include <cstring>

#include "data/files/embedded_files.h"
#include "ground/records/app_state.h"
#include "ground/records/current_app.h"
#include "velm/compress.h"
#include "velm/memory.h"
#include "velm/stream.h"

namespace velm {
namespace {

constexpr uint8_t kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
constexpr uint8_t kUtf16LeMark[] = {0xFF, 0xFE};
constexpr uint8_t kUtf16BeMark[] = {0xFE, 0xFF};
// Largest block that UnpackSizedBlock inflates.
constexpr int kMaxUnpackedBlock = 0x7FFFFFF;

// -1 becomes the application's default; anything outside 0-6 is refused (-1).
int ResolveEncoding(int encoding, bool reading) {
  const PlayerApp* app = CurrentApp();
  if (encoding == kTextDefault)
    encoding = app ? static_cast<int>(reading ? app->LoadTextEncoding : app->SaveTextEncoding) : static_cast<int>(kTextAnsi);
  return encoding >= kTextAnsi && encoding <= kTextUtf16Be ? encoding : -1;
}

UINT CodePageOf(int encoding) { return encoding == kTextAnsi ? CP_ACP : CP_UTF8; }

void SwapUnits(uint8_t* bytes, size_t units) {
  for (size_t i = 0; i < units; ++i) {
    const uint8_t low = bytes[2 * i];
    bytes[2 * i] = bytes[2 * i + 1];
    bytes[2 * i + 1] = low;
  }
}

// An open file with its size, closed by the way it was opened.
struct TextSource {
  HANDLE file = INVALID_HANDLE_VALUE;
  bool host = false;
  int size = -1;

  TextSource(const wchar_t* path, bool useApplicationFiles) : host(useApplicationFiles) {
    if (host) {
      DWORD length = 0;
      file = OpenAppOrEmbeddedFile(path, &length);
      size = static_cast<int>(length);
      if (size < 0) size = -1;
    } else {
      file = OpenFileHandleW(path, 0);
      if (file != INVALID_HANDLE_VALUE) size = GetFileHandleSize(file);
    }
  }
  ~TextSource() {
    if (file == INVALID_HANDLE_VALUE) return;
    if (host)
      CloseAppOrEmbeddedFile(file);
    else
      CloseFileHandle(file);
  }
  bool ok() const { return file != INVALID_HANDLE_VALUE && size >= 0; }
};

// The zero-terminated `bytes` widened into a new terminated block. The length
// is given and the terminator written here: a text that ends inside a
// multi-byte sequence can take the converter's terminator with it.
wchar_t* WidenBytes(const uint8_t* bytes, UINT codePage) {
  const char* narrow = reinterpret_cast<const char*>(bytes);
  const size_t length = std::strlen(narrow);
  if (length > static_cast<size_t>(INT_MAX)) return nullptr;
  int units = 0;
  if (length > 0) {
    units = MultiByteToWideChar(codePage, 0, narrow, static_cast<int>(length), nullptr, 0);
    if (units <= 0) return nullptr;
  }
  wchar_t* text = nullptr;
  if (!MemAllocT(static_cast<size_t>(units) + 1, &text)) return nullptr;
  if (units > 0 && MultiByteToWideChar(codePage, 0, narrow, static_cast<int>(length), text, units) != units) {
    MemFreeT(&text);
    return nullptr;
  }
  text[units] = 0;
  return text;
}

// UTF-16 units of `bytes` (a whole number of units), swapped for big-endian,
// in a new block with a terminating unit.
wchar_t* CopyUnits(const uint8_t* bytes, size_t count, bool swap) {
  const size_t units = count / 2;
  wchar_t* text = nullptr;
  if (!MemAllocZeroT(units + 1, &text)) return nullptr;
  std::memcpy(text, bytes, units * 2);
  if (swap) SwapUnits(reinterpret_cast<uint8_t*>(text), units);
  return text;
}

// The bytes of a text in an encoding, without a terminator: the mark, then the
// text. Null when memory runs out or the text cannot be converted.
uint8_t* EncodeText(const wchar_t* text, int encoding, size_t* size) {
  const uint8_t* mark = nullptr;
  size_t markSize = 0;
  if (encoding == kTextUtf8Mark) mark = kUtf8Mark, markSize = sizeof(kUtf8Mark);
  if (encoding == kTextUtf16LeMark) mark = kUtf16LeMark, markSize = sizeof(kUtf16LeMark);
  if (encoding == kTextUtf16BeMark) mark = kUtf16BeMark, markSize = sizeof(kUtf16BeMark);

  size_t bodySize = 0;
  const bool narrow = encoding <= kTextUtf8;
  const size_t units = wcslen(text);
  if (narrow) {
    if (units > 0) {
      const int bytes = WideCharToMultiByte(CodePageOf(encoding), 0, text, static_cast<int>(units), nullptr, 0,
                                            nullptr, nullptr);
      if (bytes <= 0) return nullptr;
      bodySize = static_cast<size_t>(bytes);
    }
  } else {
    bodySize = units * 2;
  }
  uint8_t* out = nullptr;
  if (!MemAllocT(markSize + bodySize + 1, &out)) return nullptr;
  if (markSize) std::memcpy(out, mark, markSize);
  uint8_t* body = out + markSize;
  if (narrow) {
    if (bodySize && WideCharToMultiByte(CodePageOf(encoding), 0, text, static_cast<int>(units),
                                        reinterpret_cast<char*>(body), static_cast<int>(bodySize), nullptr,
                                        nullptr) != static_cast<int>(bodySize)) {
      MemFreeT(&out);
      return nullptr;
    }
  } else {
    std::memcpy(body, text, bodySize);
    if (encoding >= kTextUtf16BeMark) SwapUnits(body, units);
  }
  *size = markSize + bodySize;
  return out;
}

}  // namespace

wchar_t* LoadTextFile(const wchar_t* path, int encoding, int useApplicationFiles) {
  if (!path) return nullptr;
  encoding = ResolveEncoding(encoding, true);
  if (encoding < 0) return nullptr;
  TextSource source(path, useApplicationFiles != 0);
  if (!source.ok()) return nullptr;
  const size_t n = static_cast<size_t>(source.size);
  uint8_t* bytes = nullptr;
  if (!MemAllocZeroT(n + 2, &bytes)) return nullptr;
  if (n > 0 && ReadFileHandleExact(source.file, bytes, static_cast<int>(n)) != FILE_OK) {
    MemFreeT(&bytes);
    return nullptr;
  }

  bool marked = false;
  if (n >= 2 && std::memcmp(bytes, kUtf16LeMark, 2) == 0) {
    encoding = kTextUtf16LeMark, marked = true;
  } else if (n >= 2 && std::memcmp(bytes, kUtf16BeMark, 2) == 0) {
    encoding = kTextUtf16BeMark, marked = true;
  } else if (n >= 3 && std::memcmp(bytes, kUtf8Mark, 3) == 0) {
    encoding = kTextUtf8Mark, marked = true;
  }
  // A code that expects a mark reads a file without one as its unmarked form.
  if (!marked && (encoding == kTextUtf8Mark || encoding == kTextUtf16LeMark || encoding == kTextUtf16BeMark))
    ++encoding;

  wchar_t* text = nullptr;
  if (encoding >= kTextUtf16LeMark) {
    const size_t skip = marked ? 2 : 0;
    // A dangling last byte is not a character: only whole units are kept.
    text = CopyUnits(bytes + skip, n - skip, encoding >= kTextUtf16BeMark);
  } else {
    text = WidenBytes(bytes + (marked ? 3 : 0), CodePageOf(encoding));
  }
  MemFreeT(&bytes);
  return text;
}

int SaveTextFile(const wchar_t* path, const wchar_t* text, int encoding) {
  if (!path || !text) return 0;
  encoding = ResolveEncoding(encoding, false);
  if (encoding < 0) return 0;
  // Everything is converted before the file is touched, so that a conversion
  // that fails leaves the old file whole.
  size_t size = 0;
  uint8_t* bytes = EncodeText(text, encoding, &size);
  if (!bytes) return 0;

  // The file is then written in place (another program may hold it open, and
  // its hard links keep seeing it).
  int result = 0;
  HANDLE file = CreateFileHandleW(path);
  if (file != INVALID_HANDLE_VALUE) {
    result = size == 0 || WriteFileHandle(file, bytes, static_cast<int>(size)) == FILE_OK;
    CloseFileHandle(file);
  }
  MemFreeT(&bytes);
  return result;
}

int UnpackSizedBlock(void* destination, HANDLE file) {
  uint8_t packed[4];
  const int error = ReadFileHandleExact(file, packed, 4);
  if (error != FILE_OK) return error;
  const uint32_t size = packed[0] | packed[1] << 8 | packed[2] << 16 | static_cast<uint32_t>(packed[3]) << 24;
  if (size > static_cast<uint32_t>(kMaxUnpackedBlock)) return ERR_BAD_DATA;
  // velmkit bounds the output by the block's own size (a MemAlloc block), so
  // data larger than the block stops at its end with ERR_MEM_FULL.
  return InflateFileToMemory(destination, file, static_cast<int>(size));
}

int InflateMemoryBlock(void* destination, int capacity, const void* source, int sourceSize) {
  return InflateBuffer(destination, source, capacity, sourceSize);
}

}  // namespace velm
