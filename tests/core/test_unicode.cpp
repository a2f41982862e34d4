// The wide/ANSI compatibility layer, in both modes: with the Unicode flag set the
// wide system calls are used, with it clear the ANSI fallback converts.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/seams.h"
#include "core/unicode_layer.h"
#include "support/files.h"
#include "velm/memory.h"
#include "velm/unicode.h"

namespace {

// Runs each test with the Unicode flag set (1) and clear (0).
class UnicodeModes : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    previousFlag_ = velm::SetUnicodeFlagForTest(GetParam());
    previousCodePage_ = SetConversionCodePage(CP_ACP);
  }
  void TearDown() override {
    velm::SetUnicodeFlagForTest(previousFlag_);
    SetConversionCodePage(previousCodePage_);
  }
  bool Ansi() const { return GetParam() == 0; }

 private:
  int previousFlag_ = 0;
  int previousCodePage_ = 0;
};

// The ANSI fallback alone.
class AnsiFallback : public ::testing::Test {
 protected:
  void SetUp() override { previousFlag_ = velm::SetUnicodeFlagForTest(0); }
  void TearDown() override {
    velm::SetUnicodeFlagForTest(previousFlag_);
    SetConversionCodePage(CP_ACP);
  }

 private:
  int previousFlag_ = 0;
};

void Touch(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
}

// A top-level window with an edit control of id 100, for the text wrappers.
struct TextWindows {
  HWND parent = nullptr;
  HWND edit = nullptr;
  TextWindows() {
    parent = CreateWindowExW(0, L"STATIC", L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD, 0, 0, 100, 20, parent, reinterpret_cast<HMENU>(100),
                           GetModuleHandleW(nullptr), nullptr);
  }
  ~TextWindows() { DestroyWindow(parent); }
  std::wstring ParentText() const {
    wchar_t text[64] = {};
    GetWindowTextW(parent, text, 64);
    return text;
  }
};

}  // namespace

TEST(Unicode, InitSetsTheFlagFromTheSystem) {
  const int previous = velm::SetUnicodeFlagForTest(0);
  EXPECT_EQ(InitUnicodeLayer(), 1);  // GetVersionExW answers on every system this runs on
  EXPECT_EQ(velm::UnicodeFlag(), 1);
  ExitUnicodeLayer();
  velm::SetUnicodeFlagForTest(previous);
}

TEST(Unicode, ConvertersSizeTheirBuffersAndHandleNull) {
  EXPECT_EQ(WideToAnsiAlloc(nullptr, -1), nullptr);
  EXPECT_EQ(AnsiToWideAlloc(nullptr, -1), nullptr);
  struct Case {
    const wchar_t* text;
    size_t bytes;
  } cases[] = {{L"", 3}, {L"a", 6}, {L"hello", 18}};
  for (const Case& c : cases) {
    char* ansi = WideToAnsiAlloc(c.text, -1);
    ASSERT_NE(ansi, nullptr);
    EXPECT_EQ(MemSize(ansi), c.bytes) << c.bytes;
    for (size_t i = wcslen(c.text); i < c.bytes; ++i) EXPECT_EQ(ansi[i], 0);  // zero-filled, always ended
    wchar_t* wide = AnsiToWideAlloc(ansi, -1);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(MemSize(wide), (strlen(ansi) + 1) * sizeof(wchar_t));
    EXPECT_STREQ(wide, c.text);
    FreeConvertedString(ansi);
    FreeConvertedString(wide);
  }
  FreeConvertedString(nullptr);
}

TEST(Unicode, CodePageMinusOneIsTheConversionCodePage) {
  const int previous = SetConversionCodePage(1251);
  EXPECT_EQ(GetConversionCodePage(), 1251);
  char* ansi = WideToAnsiAlloc(L"\x0416", -1);  // Cyrillic Zhe is 0xC6 in code page 1251
  ASSERT_NE(ansi, nullptr);
  EXPECT_EQ(static_cast<unsigned char>(ansi[0]), 0xC6);
  FreeConvertedString(ansi);
  ansi = WideToAnsiAlloc(L"\x00E9", 1252);  // an explicit code page wins
  EXPECT_EQ(static_cast<unsigned char>(ansi[0]), 0xE9);
  wchar_t* wide = AnsiToWideAlloc("\xC6", -1);
  EXPECT_STREQ(wide, L"\x0416");
  FreeConvertedString(ansi);
  FreeConvertedString(wide);
  char utf8Source[] = "\xD0\x96";
  wide = AnsiToWideAlloc(utf8Source, CP_UTF8);
  EXPECT_STREQ(wide, L"\x0416");
  ansi = WideToAnsiAlloc(L"\x0416\x4E2D", CP_UTF8);  // 3 x 2 + 3 bytes hold both
  EXPECT_STREQ(ansi, "\xD0\x96\xE4\xB8\xAD");
  FreeConvertedString(ansi);
  FreeConvertedString(wide);
  EXPECT_EQ(SetConversionCodePage(previous), 1251);
}

TEST(Unicode, LogFontConversionsCopyEveryField) {
  LOGFONTW wide = {};
  wide.lfHeight = -13;
  wide.lfWidth = 7;
  wide.lfEscapement = 900;
  wide.lfOrientation = 450;
  wide.lfWeight = FW_BOLD;
  wide.lfItalic = 1;
  wide.lfUnderline = 1;
  wide.lfStrikeOut = 1;
  wide.lfCharSet = 204;
  wide.lfOutPrecision = 3;
  wide.lfClipPrecision = 2;
  wide.lfQuality = 5;
  wide.lfPitchAndFamily = 0x22;
  wcscpy(wide.lfFaceName, L"Arial");
  LOGFONTA ansi;
  std::memset(&ansi, 0x55, sizeof(ansi));
  ConvertLogFontWToA(&wide, &ansi);
  EXPECT_STREQ(ansi.lfFaceName, "Arial");
  for (size_t i = strlen("Arial"); i < LF_FACESIZE; ++i) EXPECT_EQ(ansi.lfFaceName[i], 0);  // cleared
  LOGFONTW back;
  std::memset(&back, 0x55, sizeof(back));
  ConvertLogFontAToW(&ansi, &back);
  EXPECT_EQ(std::memcmp(&back, &wide, offsetof(LOGFONTW, lfFaceName)), 0);
  EXPECT_STREQ(back.lfFaceName, L"Arial");
  // A face name of 32 characters without a terminator stays within the field.
  std::memset(ansi.lfFaceName, 'x', LF_FACESIZE);
  ConvertLogFontAToW(&ansi, &back);
  EXPECT_EQ(wcslen(back.lfFaceName), static_cast<size_t>(LF_FACESIZE - 1));
}

TEST_P(UnicodeModes, CreateFontIndirectUniMakesTheFont) {
  LOGFONTW wide = {};
  wide.lfHeight = -20;
  wcscpy(wide.lfFaceName, L"Tahoma");
  HFONT font = CreateFontIndirectUni(&wide);
  ASSERT_NE(font, nullptr);
  LOGFONTW made = {};
  ASSERT_NE(GetObjectW(font, sizeof(made), &made), 0);
  EXPECT_EQ(made.lfHeight, -20);
  EXPECT_STREQ(made.lfFaceName, L"Tahoma");
  DeleteObject(font);
}

TEST_P(UnicodeModes, FindFilesReturnsNamesAndAttributes) {
  velmtest::TempFolder temp;
  const std::wstring folder = temp.Path();
  const std::wstring name = L"caf\x00E9 one.txt";
  Touch(folder + L"\\" + name);
  WIN32_FIND_DATAW data;
  std::memset(&data, 0x55, sizeof(data));
  HANDLE find = FindFirstFileUni((folder + L"\\*.txt").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(data.cFileName, name.c_str());
  EXPECT_EQ(data.nFileSizeLow, 0u);
  EXPECT_FALSE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(FindNextFileUni(find, &data));
  FindClose(find);
}

// A name found through the ANSI fallback converts back with the code page it was
// searched with, so it names the same file when passed back to the layer.
TEST_F(AnsiFallback, FoundNamesRoundTripWithTheConversionCodePage) {
  if (GetACP() != 1252) GTEST_SKIP() << "needs Windows-1252 as the ANSI code page";
  velmtest::TempFolder temp;
  const std::wstring folder = temp.Path();
  // 0xC6 is AE in the system's code page and Zhe in code page 1251.
  Touch(folder + L"\\\x00C6.txt");
  SetConversionCodePage(1251);
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileUni((folder + L"\\\x0416.txt").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(data.cFileName, L"\x0416.txt");
  FindClose(find);
  find = FindFirstFileUni((folder + L"\\" + data.cFileName).c_str(), &data);
  EXPECT_NE(find, INVALID_HANDLE_VALUE);
  FindClose(find);
  SetConversionCodePage(CP_ACP);
}

TEST_P(UnicodeModes, LoadLibraryAndStrings) {
  HMODULE module = LoadLibraryUni(L"kernel32.dll");
  EXPECT_EQ(module, GetModuleHandleW(L"kernel32.dll"));
  EXPECT_EQ(LoadLibraryUni(L"velm-no-such-module.dll"), nullptr);

  HINSTANCE self = GetModuleHandleW(nullptr);
  wchar_t text[64];
  std::memset(text, 0x55, sizeof(text));
  EXPECT_EQ(LoadStringUni(self, 101, text, 64), 10);
  EXPECT_STREQ(text, L"Hello wide");
  EXPECT_EQ(LoadStringUni(self, 102, text, 64), 4);
  EXPECT_STREQ(text, L"caf\x00E9");
  // A short buffer holds capacity - 1 characters and stays ended; the result
  // counts the characters stored.
  std::memset(text, 0x55, sizeof(text));
  EXPECT_EQ(LoadStringUni(self, 101, text, 6), 5);
  EXPECT_STREQ(text, L"Hello");
  // A missing string loads nothing; the fallback empties the buffer first.
  EXPECT_EQ(LoadStringUni(self, 999, text, 64), 0);
  if (Ansi()) {
    EXPECT_STREQ(text, L"");
  }
}

TEST_P(UnicodeModes, WindowAndDialogTexts) {
  TextWindows windows;
  ASSERT_NE(windows.edit, nullptr);
  EXPECT_TRUE(SetWindowTextUni(windows.parent, L"title \x00E9"));
  EXPECT_EQ(windows.ParentText(), L"title \x00E9");
  EXPECT_TRUE(SetDlgItemTextUni(windows.parent, 100, L"na\x00EFve"));
  wchar_t text[32];
  std::memset(text, 0x55, sizeof(text));
  EXPECT_EQ(GetDlgItemTextUni(windows.parent, 100, text, 32), 5u);
  EXPECT_STREQ(text, L"na\x00EFve");
  // Capacity 3 keeps two characters.
  GetDlgItemTextUni(windows.parent, 100, text, 3);
  EXPECT_STREQ(text, L"na");
  SetDlgItemTextUni(windows.parent, 100, L"");
  std::memset(text, 0x55, sizeof(text));
  EXPECT_EQ(GetDlgItemTextUni(windows.parent, 100, text, 32), 0u);
  EXPECT_STREQ(text, L"");
}

TEST_F(AnsiFallback, NullTextIsRefusedWithoutCallingTheSystem) {
  TextWindows windows;
  SetWindowTextW(windows.parent, L"keep");
  EXPECT_FALSE(SetWindowTextUni(windows.parent, nullptr));
  EXPECT_EQ(windows.ParentText(), L"keep");
  EXPECT_FALSE(SetDlgItemTextUni(windows.parent, 100, nullptr));
}

// When a conversion buffer cannot be allocated the fallback fails the call
// instead of handing the ANSI function a null string.
TEST_F(AnsiFallback, AllocationFailureFailsTheCall) {
  TextWindows windows;
  SetWindowTextW(windows.parent, L"keep");
  WIN32_FIND_DATAW data;
  wchar_t text[16] = L"x";
  velm::InjectAllocFailures(0, 2);
  HANDLE find = FindFirstFileUni(L"C:\\*", &data);
  EXPECT_EQ(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  velm::InjectAllocFailures(0, 2);
  EXPECT_EQ(LoadLibraryUni(L"kernel32.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  velm::InjectAllocFailures(0, 2);
  EXPECT_FALSE(SetWindowTextUni(windows.parent, L"changed"));
  EXPECT_EQ(windows.ParentText(), L"keep");
  velm::InjectAllocFailures(0, 2);
  EXPECT_EQ(LoadStringUni(GetModuleHandleW(nullptr), 101, text, 16), 0);
  velm::InjectAllocFailures(0, 2);
  EXPECT_EQ(GetDlgItemTextUni(windows.parent, 100, text, 16), 0u);
  velm::InjectAllocFailures(0, 2);
  EXPECT_EQ(WideToAnsiAlloc(L"abc", -1), nullptr);
  velm::ClearAllocFailures();
}

namespace {
// Closes every window of the thread: ends the dialog (and any message box it
// shows) if accepting it did not.
BOOL CALLBACK CloseWindow(HWND window, LPARAM) {
  PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

void CALLBACK CloseEverything(HWND, UINT, UINT_PTR, DWORD) { EnumThreadWindows(GetCurrentThreadId(), CloseWindow, 0); }

// Accepts the file dialog as soon as it is shown.
UINT_PTR CALLBACK AcceptAtOnce(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_INITDIALOG) SetTimer(nullptr, 0, 10000, CloseEverything);
  if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == CDN_INITDONE)
    PostMessageW(GetParent(dialog), WM_COMMAND, IDOK, 0);
  return 0;
}
}  // namespace

// The file dialog: the chosen path and title come back in the caller's wide
// buffers, with the offsets of the name and the extension.
TEST_P(UnicodeModes, FileDialogReturnsPathAndOffsets) {
  velmtest::TempFolder temp;
  const std::wstring folder = temp.Path();
  const std::wstring name = L"\x00E9t\x00E9 report.txt";
  Touch(folder + L"\\" + name);
  wchar_t file[MAX_PATH];
  wcscpy(file, name.c_str());
  wchar_t title[MAX_PATH] = {};
  OPENFILENAMEW ofn = {};
  ofn.lStructSize = sizeof(ofn);
  ofn.lpstrFilter = L"Text\0*.txt\0All\0*.*\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrFileTitle = title;
  ofn.nMaxFileTitle = MAX_PATH;
  ofn.lpstrInitialDir = folder.c_str();
  ofn.lpstrTitle = L"Pick";
  ofn.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_NOCHANGEDIR;
  ofn.lpfnHook = AcceptAtOnce;
  const BOOL chosen = GetOpenFileNameUni(&ofn);
  ASSERT_TRUE(chosen) << CommDlgExtendedError();
  const std::wstring path = file;
  ASSERT_GE(path.size(), name.size());
  EXPECT_EQ(path.substr(0, folder.size()), folder);
  EXPECT_EQ(path.substr(ofn.nFileOffset), name);
  EXPECT_EQ(path.substr(ofn.nFileExtension), L"txt");
  EXPECT_STREQ(title, name.c_str());
  EXPECT_EQ(ofn.nFilterIndex, 1u);
}

// The ANSI dialog counts its offsets in bytes; the caller's buffer counts
// characters, which differ as soon as a character takes two bytes.
TEST(Unicode, DialogOffsetsConvertFromBytesToCharacters) {
  const char* path = "C:\\\xC3\xA9t\xC3\xA9\\r\xC3\xA9sum\xC3\xA9.txt";  // UTF-8
  struct Case {
    WORD bytes;
    WORD characters;
  } cases[] = {{0, 0}, {3, 3}, {10, 8}, {19, 15}, {23, 19}};
  for (const Case& c : cases) EXPECT_EQ(velm::AnsiOffsetToWide(path, c.bytes, CP_UTF8), c.characters) << c.bytes;
}

INSTANTIATE_TEST_SUITE_P(BothModes, UnicodeModes, ::testing::Values(1, 0), [](const auto& info) {
  return info.param ? std::string("Wide") : std::string("Ansi");
});
