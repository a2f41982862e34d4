// The wide/ANSI compatibility layer. With the Unicode flag set every wrapper
// calls the wide system function; otherwise it converts its strings, calls the
// ANSI function and converts the results back. Names travel to the system and
// back with the same code page, so a name found can be opened again.
#include "core/unicode_layer.h"
#include "velm/unicode.h"

#include <cstring>
#include <cwchar>

#include "core/logfont.h"
#include "core/seams.h"
#include "velm/memory.h"

namespace {

// Zero until InitUnicodeLayer runs, so a wrapper called before that takes its ANSI branch.
int g_unicodeFlag = 0;
// The page that a code page argument of -1 stands for. CP_ACP is 0, so -1 cannot be confused with
// it.
int g_conversionCodePage = CP_ACP;

UINT ResolveCodePage(int codePage) { return static_cast<UINT>(codePage == -1 ? g_conversionCodePage : codePage); }

// Converts a counted wide run into a fresh zero-filled ANSI buffer of 3 x n + 3
// bytes. Null when the buffer cannot be allocated.
char* WideRunToAnsi(const wchar_t* text, size_t length, UINT codePage) {
  char* out = nullptr;
  const size_t bytes = 3 * length + 3;
  // Three bytes per UTF-16 unit hold any UTF-8 result, since a surrogate pair needs four bytes for
  // its two units. A run of 2 gets 9 bytes, of which 8 are offered to the conversion.
  if (!MemAllocZero(bytes, reinterpret_cast<void**>(&out))) return nullptr;
  // A counted conversion writes no terminator; the zero fill supplies it. An empty run skips the
  // call, which rejects a count of 0, and yields an empty string rather than null.
  if (length) WideCharToMultiByte(codePage, 0, text, static_cast<int>(length), out, static_cast<int>(bytes - 1), nullptr, nullptr);
  return out;
}

// Length of a list of zero-ended strings up to and including its final double
// terminator, bounded by `capacity` characters (0 = unbounded).
template <typename Char>
size_t MultiStringLength(const Char* text, size_t capacity) {
  size_t i = 0;
  for (;;) {
    if (capacity && i >= capacity) return capacity;
    if (text[i] == 0) {
      // A zero in the last place has no neighbour inside the buffer, so the list ends here instead
      // of reading past it.
      if (capacity && i + 1 >= capacity) return capacity;
      // The list "a", "b" is stored as a 0 b 0 0: the zero at index 1 is followed by b, the one at
      // index 3 by another zero, so the length is 5.
      if (text[i + 1] == 0) return i + 2;
    }
    ++i;
  }
}

// Converts the ANSI text of `bytes` bytes into a wide buffer of `capacity`
// characters, always leaving it terminated.
void AnsiRunToWide(const char* text, size_t bytes, wchar_t* out, size_t capacity, UINT codePage) {
  if (!out || capacity == 0) return;
  std::memset(out, 0, capacity * sizeof(wchar_t));
  if (!bytes) return;
  // The call returns 0 when the text does not fit, which leads to the second attempt below.
  int n = MultiByteToWideChar(codePage, 0, text, static_cast<int>(bytes), out, static_cast<int>(capacity));
  if (n <= 0) {
    // Too long for the buffer: convert what fits.
    int need = MultiByteToWideChar(codePage, 0, text, static_cast<int>(bytes), nullptr, 0);
    if (need > 0) {
      wchar_t* whole = nullptr;
      if (MemAllocZero((need + 1) * sizeof(wchar_t), reinterpret_cast<void**>(&whole))) {
        MultiByteToWideChar(codePage, 0, text, static_cast<int>(bytes), whole, need);
        // The text was too long for the buffer, so the full conversion holds more than capacity -
        // 1 characters and this copy stays inside it.
        std::memcpy(out, whole, (capacity - 1) * sizeof(wchar_t));
        MemFree(reinterpret_cast<void**>(&whole));
      }
    }
  }
  // Needed even after a conversion that fits: "abcd" in a buffer of 4 fills every place, and this
  // line cuts it to "abc".
  out[capacity - 1] = 0;
}

// Overwrites the whole output structure. The name limits, MAX_PATH and 14, are the sizes of the
// arrays, so a name that fills its array without a terminator is not read past its end.
void CopyFindData(const WIN32_FIND_DATAA& in, WIN32_FIND_DATAW* out) {
  std::memset(out, 0, sizeof(*out));
  out->dwFileAttributes = in.dwFileAttributes;
  out->ftCreationTime = in.ftCreationTime;
  out->ftLastAccessTime = in.ftLastAccessTime;
  out->ftLastWriteTime = in.ftLastWriteTime;
  out->nFileSizeHigh = in.nFileSizeHigh;
  out->nFileSizeLow = in.nFileSizeLow;
  out->dwReserved0 = in.dwReserved0;
  out->dwReserved1 = in.dwReserved1;
  const UINT cp = ResolveCodePage(-1);
  AnsiRunToWide(in.cFileName, strnlen(in.cFileName, MAX_PATH), out->cFileName, MAX_PATH, cp);
  AnsiRunToWide(in.cAlternateFileName, strnlen(in.cAlternateFileName, 14), out->cAlternateFileName, 14, cp);
}

// Owns one converted string and frees it on every return path; a null text is ignored. Copying a
// filled one would free the same block twice, so pass it by reference.
struct AnsiString {
  char* text = nullptr;
  ~AnsiString() { FreeConvertedString(text); }
};

// The ANSI file dialog behind GetOpenFileNameUni / GetSaveFileNameUni.
BOOL GetFileNameUni(OPENFILENAMEW* wide, bool open) {
  // The steps are: convert the inputs, prepare buffers for the fields the dialog fills, call it,
  // then convert back. The caller's structure is written only after the dialog reports success.
  if (!wide) return FALSE;
  const UINT cp = ResolveCodePage(-1);
  AnsiString filter, title, initialDir, defExt, templ, custom, file, fileTitle;
  auto convert = [&](const wchar_t* in, AnsiString& out) {
    // An absent string counts as success and stays null, so false means only that an allocation
    // failed.
    if (!in) return true;
    out.text = WideRunToAnsi(in, wcslen(in), cp);
    return out.text != nullptr;
  };
  // A buffer of the stated capacity (+1 byte) filled from the wide buffer.
  auto buffer = [&](const wchar_t* in, DWORD capacity, AnsiString& out, bool multi) {
    // The text stays null here, and the copying back after the dialog skips the field.
    if (!in || capacity == 0) return true;
    if (!MemAllocZero(capacity + 1, reinterpret_cast<void**>(&out.text))) return false;
    size_t length = multi ? MultiStringLength(in, capacity) : wcsnlen(in, capacity);
    if (length) WideCharToMultiByte(cp, 0, in, static_cast<int>(length), out.text, static_cast<int>(capacity), nullptr, nullptr);
    out.text[capacity - 1] = 0;
    return true;
  };

  if (wide->lpstrFilter) {
    // The filter is a list of strings, so wcslen would stop after the first. "Text", "*.txt" and
    // the closing zero count 4 + 1 + 5 + 2 = 12 characters, both final zeros included.
    filter.text = WideRunToAnsi(wide->lpstrFilter, MultiStringLength(wide->lpstrFilter, 0), cp);
    if (!filter.text) return FALSE;
  }
  if (!convert(wide->lpstrTitle, title) || !convert(wide->lpstrInitialDir, initialDir) ||
      !convert(wide->lpstrDefExt, defExt))
    return FALSE;
  // A template name may be an integer resource identifier in place of a pointer. Reading that as a
  // string would fault, so it is left alone here and passed on by cast below.
  if (wide->lpTemplateName && !IS_INTRESOURCE(wide->lpTemplateName) && !convert(wide->lpTemplateName, templ))
    return FALSE;
  if (!buffer(wide->lpstrCustomFilter, wide->nMaxCustFilter, custom, true) ||
      !buffer(wide->lpstrFile, wide->nMaxFile, file, false) ||
      !buffer(wide->lpstrFileTitle, wide->nMaxFileTitle, fileTitle, false))
    return FALSE;

  OPENFILENAMEA ansi;
  std::memset(&ansi, 0, sizeof(ansi));
  // A smaller size, as callers built for an older layout pass, is kept; a larger one is limited to
  // the structure that exists here.
  ansi.lStructSize = wide->lStructSize <= sizeof(OPENFILENAMEA) ? wide->lStructSize : sizeof(OPENFILENAMEA);
  ansi.hwndOwner = wide->hwndOwner;
  ansi.hInstance = wide->hInstance;
  ansi.lpstrFilter = filter.text;
  ansi.lpstrCustomFilter = custom.text;
  ansi.nMaxCustFilter = wide->nMaxCustFilter;
  ansi.nFilterIndex = wide->nFilterIndex;
  ansi.lpstrFile = file.text;
  ansi.nMaxFile = wide->nMaxFile;
  ansi.lpstrFileTitle = fileTitle.text;
  ansi.nMaxFileTitle = wide->nMaxFileTitle;
  ansi.lpstrInitialDir = initialDir.text;
  ansi.lpstrTitle = title.text;
  ansi.Flags = wide->Flags;
  ansi.lpstrDefExt = defExt.text;
  ansi.lCustData = wide->lCustData;
  ansi.lpfnHook = wide->lpfnHook;
  ansi.lpTemplateName = templ.text ? templ.text : reinterpret_cast<LPCSTR>(wide->lpTemplateName);

  BOOL result = open ? GetOpenFileNameA(&ansi) : GetSaveFileNameA(&ansi);
  if (result) {
    if (custom.text)
      AnsiRunToWide(custom.text, MultiStringLength(custom.text, wide->nMaxCustFilter), wide->lpstrCustomFilter,
                    wide->nMaxCustFilter, cp);
    if (file.text) {
      // With multiple selection the buffer holds the directory and then each name, separated by
      // zeros, so it is measured as a list.
      AnsiRunToWide(file.text, MultiStringLength(file.text, wide->nMaxFile), wide->lpstrFile, wide->nMaxFile, cp);
      // The dialog reports offsets in bytes of the ANSI text, while the caller indexes wide
      // characters.
      wide->nFileOffset = velm::AnsiOffsetToWide(file.text, ansi.nFileOffset, cp);
      wide->nFileExtension = velm::AnsiOffsetToWide(file.text, ansi.nFileExtension, cp);
    }
    if (fileTitle.text)
      AnsiRunToWide(fileTitle.text, strnlen(fileTitle.text, wide->nMaxFileTitle) + 1, wide->lpstrFileTitle,
                    wide->nMaxFileTitle, cp);
    // The dialog also reports through these two fields: the filter the user chose and flags such
    // as the read-only box.
    wide->nFilterIndex = ansi.nFilterIndex;
    wide->Flags = ansi.Flags;
  }
  return result;
}

}  // namespace

namespace velm {
int UnicodeFlag() { return g_unicodeFlag; }

bool IsNTPlatform() {
  // Asked once and remembered. A failing version call counts as NT here, whereas InitUnicodeLayer
  // takes the same failure to mean the ANSI functions must be used.
  static const bool nt = [] {
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return !GetVersionExW(&info) || info.dwPlatformId == VER_PLATFORM_WIN32_NT;
#pragma GCC diagnostic pop
  }();
  return nt;
}

WORD AnsiOffsetToWide(const char* text, WORD bytes, UINT codePage) {
  if (!text || bytes == 0) return 0;
  // Counts the wide characters that the first `bytes` bytes become. In a double-byte code page,
  // "C:\", two double-byte characters and "\" take 3 + 4 + 1 = 8 bytes but 6 characters. Zeros
  // between names are counted like other characters. If the conversion fails, the byte offset is
  // returned unchanged.
  const int n = MultiByteToWideChar(codePage, 0, text, bytes, nullptr, 0);
  return static_cast<WORD>(n > 0 ? n : bytes);
}
int SetUnicodeFlagForTest(int flag) {
  int old = g_unicodeFlag;
  // Stored as 0 or 1, the same values InitUnicodeLayer sets; the old value lets a test restore the
  // flag.
  g_unicodeFlag = flag ? 1 : 0;
  return old;
}
}  // namespace velm

extern "C" int InitUnicodeLayer() {
  OSVERSIONINFOW info;
  std::memset(&info, 0, sizeof(info));
  info.dwOSVersionInfoSize = sizeof(info);  // 276 bytes
  // Only the success of the wide call matters; the version it reports is not looked at.
  g_unicodeFlag = GetVersionExW(&info) ? 1 : 0;
  return g_unicodeFlag;
}

// Nothing is held that needs releasing; the flag and the code page keep their values.
extern "C" void ExitUnicodeLayer() {}

extern "C" int GetConversionCodePage() { return g_conversionCodePage; }

// Affects later conversions that pass -1. The font conversions and LoadStringUni use CP_ACP
// whatever is set here. The previous page is returned so that a caller can put it back.
extern "C" int SetConversionCodePage(int codePage) {
  int old = g_conversionCodePage;
  g_conversionCodePage = codePage;
  return old;
}

// The caller owns the result and releases it with FreeConvertedString. Null comes back both for
// null text and for a failed allocation, so callers that report errors test their input to tell
// the two apart.
extern "C" char* WideToAnsiAlloc(const wchar_t* text, int codePage) {
  if (!text) return nullptr;
  return WideRunToAnsi(text, wcslen(text), ResolveCodePage(codePage));
}

extern "C" wchar_t* AnsiToWideAlloc(const char* text, int codePage) {
  if (!text) return nullptr;
  const size_t length = strlen(text);
  wchar_t* out = nullptr;
  if (!MemAllocZero((length + 1) * sizeof(wchar_t), reinterpret_cast<void**>(&out))) return nullptr;
  if (length)
    MultiByteToWideChar(ResolveCodePage(codePage), 0, text, static_cast<int>(length), out, static_cast<int>(length));
  return out;
}

extern "C" void FreeConvertedString(void* text) {
  // MemFree clears only this function's copy of the pointer; the caller's own variable still holds
  // the old address.
  if (text) MemFree(&text);
}

extern "C" void ConvertLogFontAToW(const LOGFONTA* in, LOGFONTW* out) {
  CopyFontMetrics(in, out);
  // A face name that fills all LF_FACESIZE bytes has no terminator, hence the bounded length; the
  // result is cut to leave room for one.
  AnsiRunToWide(in->lfFaceName, strnlen(in->lfFaceName, LF_FACESIZE), out->lfFaceName, LF_FACESIZE, CP_ACP);
}

extern "C" void ConvertLogFontWToA(const LOGFONTW* in, LOGFONTA* out) {
  CopyFontMetrics(in, out);
  std::memset(out->lfFaceName, 0, sizeof(out->lfFaceName));
  const size_t length = wcsnlen(in->lfFaceName, LF_FACESIZE);
  // One byte is held back from the conversion so that the zero fill above still ends the name.
  if (length)
    WideCharToMultiByte(CP_ACP, 0, in->lfFaceName, static_cast<int>(length), out->lfFaceName, LF_FACESIZE - 1, nullptr,
                        nullptr);
  out->lfFaceName[LF_FACESIZE - 1] = 0;
}

extern "C" HFONT CreateFontIndirectUni(const LOGFONTW* font) {
  if (!font) return nullptr;
  if (g_unicodeFlag) return CreateFontIndirectW(font);
  LOGFONTA ansi;
  // Sets every field of the uninitialised structure, so no clearing is needed first.
  ConvertLogFontWToA(font, &ansi);
  return CreateFontIndirectA(&ansi);
}

extern "C" HANDLE FindFirstFileUni(const wchar_t* pattern, WIN32_FIND_DATAW* data) {
  if (g_unicodeFlag) return FindFirstFileW(pattern, data);
  AnsiString ansiPattern;
  ansiPattern.text = WideToAnsiAlloc(pattern, -1);
  if (!ansiPattern.text) {
    SetLastError(pattern ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  WIN32_FIND_DATAA found;
  HANDLE handle = FindFirstFileA(ansiPattern.text, &found);
  // The caller's data is left untouched when nothing was found.
  if (handle != INVALID_HANDLE_VALUE) CopyFindData(found, data);
  return handle;
}

extern "C" BOOL FindNextFileUni(HANDLE find, WIN32_FIND_DATAW* data) {
  if (g_unicodeFlag) return FindNextFileW(find, data);
  WIN32_FIND_DATAA found;
  BOOL ok = FindNextFileA(find, &found);
  if (ok) CopyFindData(found, data);
  return ok;
}

extern "C" HMODULE LoadLibraryUni(const wchar_t* path) {
  if (g_unicodeFlag) return LoadLibraryW(path);
  AnsiString ansiPath;
  ansiPath.text = WideToAnsiAlloc(path, -1);
  if (!ansiPath.text) {
    // The conversion returns null for either reason, and the caller learns which from the last
    // error, as with a failed system call.
    SetLastError(path ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadLibraryA(ansiPath.text);
}

extern "C" int LoadStringUni(HINSTANCE module, UINT id, wchar_t* buffer, int capacity) {
  if (g_unicodeFlag) return LoadStringW(module, id, buffer, capacity);
  // LoadStringW treats a capacity of 0 as a request for a pointer to the resource itself; this
  // branch does not offer that and returns 0.
  if (!buffer || capacity <= 0) return 0;
  buffer[0] = 0;
  AnsiString ansi;
  if (!MemAllocZero(static_cast<size_t>(capacity) + 1, reinterpret_cast<void**>(&ansi.text))) return 0;
  // The extra byte takes the terminator, so up to `capacity` bytes of text arrive. For "Hello" and
  // a capacity of 4, "Hell" is loaded, the conversion cuts it to "Hel", and 3 is returned.
  int count = LoadStringA(module, id, ansi.text, capacity + 1);
  if (count <= 0) return 0;
  AnsiRunToWide(ansi.text, strnlen(ansi.text, capacity), buffer, capacity, CP_ACP);
  // Characters in the caller's buffer: a multibyte string has fewer than bytes.
  return static_cast<int>(wcslen(buffer));
}

UINT GetDlgItemTextUni(HWND dialog, int item, wchar_t* buffer, int capacity) {
  if (g_unicodeFlag) return GetDlgItemTextW(dialog, item, buffer, capacity);
  if (!buffer || capacity <= 0) return 0;
  AnsiString ansi;
  if (!MemAllocZero(static_cast<size_t>(capacity) + 1, reinterpret_cast<void**>(&ansi.text))) return 0;
  // A capacity of 1 has room only for the terminator, so the control is not asked and the buffer
  // becomes empty.
  UINT count = capacity > 1 ? GetDlgItemTextA(dialog, item, ansi.text, capacity) : 0;
  ansi.text[capacity - 1] = 0;
  if (count == 0) {
    buffer[0] = 0;
    return 0;
  }
  AnsiRunToWide(ansi.text, strnlen(ansi.text, capacity), buffer, capacity, ResolveCodePage(-1));
  // Counted again after conversion: two double-byte characters are 4 bytes to the ANSI call but 2
  // to the caller.
  return static_cast<UINT>(wcslen(buffer));
}

BOOL SetDlgItemTextUni(HWND dialog, int item, const wchar_t* text) {
  if (g_unicodeFlag) return SetDlgItemTextW(dialog, item, text);
  if (!text) return FALSE;
  AnsiString ansi;
  ansi.text = WideToAnsiAlloc(text, -1);
  if (!ansi.text) return FALSE;
  // The converted text has to live only for the call, because the control keeps its own copy.
  return SetDlgItemTextA(dialog, item, ansi.text);
}

BOOL SetWindowTextUni(HWND window, const wchar_t* text) {
  if (g_unicodeFlag) return SetWindowTextW(window, text);
  // Only the ANSI branch rejects null; with the flag set it goes to the system function as it is.
  if (!text) return FALSE;
  AnsiString ansi;
  ansi.text = WideToAnsiAlloc(text, -1);
  if (!ansi.text) return FALSE;
  return SetWindowTextA(window, ansi.text);
}

// The flag passed to the shared ANSI helper picks the dialog: true opens, false saves.
BOOL GetOpenFileNameUni(OPENFILENAMEW* ofn) { return g_unicodeFlag ? GetOpenFileNameW(ofn) : GetFileNameUni(ofn, true); }

BOOL GetSaveFileNameUni(OPENFILENAMEW* ofn) { return g_unicodeFlag ? GetSaveFileNameW(ofn) : GetFileNameUni(ofn, false); }
