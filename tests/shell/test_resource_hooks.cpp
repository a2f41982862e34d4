// Import-table patching of both image forms, and the resource hooks of a
// translated module: its strings, menus and dialogs come out translated.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "shell/resources/import_patch.h"
#include "shell/resources/resource_translator.h"
#include "support/files.h"

namespace {

using velmtest::Bytes;
using velmtest::TempFolder;

// ---- PatchImportTable over images built in memory ----

// An image with two imported DLLs; the second ("kernel32.DLL") imports Alpha,
// an ordinal entry whose number is the address of Beta's name, Beta and Gamma.
class FakeImage {
 public:
  // Lays the image out by hand in one page: DOS header at 0, NT headers at 0x80, import
  // descriptors at 0x200, the name table at 0x300, the address table at 0x400, hint/name entries
  // from 0x500 and DLL names from 0x600. The width decides the optional header's layout and
  // whether a thunk takes 4 or 8 bytes.
  explicit FakeImage(bool wide) : wide_(wide) {
    // VirtualAlloc returns zeroed pages, and the layout relies on it: the zero descriptor at 0x228
    // ends the descriptor list, and the zero fifth thunk ends the name table and the address
    // table.
    base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, 0x1000, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    base_[0] = 'M';
    base_[1] = 'Z';
    // Offset 0x3C is e_lfanew, which leads from the DOS header to the NT signature.
    Put32(0x3C, 0x80);
    Put32(0x80, IMAGE_NT_SIGNATURE);
    const size_t optional = 0x80 + 4 + sizeof(IMAGE_FILE_HEADER);
    if (wide) {
      Put16(optional, 0x20B);
      Put32(optional + offsetof(IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes), 16);
      // Directory entries are 8 bytes each, so + 8 is the RVA of entry 1, the import directory.
      // The same field sits at another offset in the 32-bit header.
      Put32(optional + offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) + 8, 0x200);
    } else {
      Put16(optional, 0x10B);
      Put32(optional + offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes), 16);
      Put32(optional + offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) + 8, 0x200);
    }
    // Descriptors: OTHER.dll (no entries), then kernel32.DLL.
    Put32(0x200 + 12, 0x600);
    // A descriptor is 20 bytes, so the second starts at 0x214. Its fields at 0, 12 and 16 are the
    // RVAs of the name table, the DLL name and the address table.
    Put32(0x214 + 0, 0x300);
    Put32(0x214 + 12, 0x610);
    Put32(0x214 + 16, 0x400);
    std::strcpy(reinterpret_cast<char*>(base_ + 0x600), "OTHER.dll");
    std::strcpy(reinterpret_cast<char*>(base_ + 0x610), "kernel32.DLL");
    // A name entry starts with a 2-byte hint, so the thunk value 0x500 leads to text at 0x502.
    std::strcpy(reinterpret_cast<char*>(base_ + 0x502), "Alpha");
    std::strcpy(reinterpret_cast<char*>(base_ + 0x522), "Beta");
    std::strcpy(reinterpret_cast<char*>(base_ + 0x542), "Gamma");
    const uint64_t ordinal = wide ? IMAGE_ORDINAL_FLAG64 : IMAGE_ORDINAL_FLAG32;
    // Entry 1 differs from entry 2 only by the ordinal flag. Code that dropped the flag without
    // testing it would read "Beta" there and patch the wrong slot.
    const uint64_t names[] = {0x500, ordinal | 0x520, 0x520, 0x540};
    for (int i = 0; i < 4; ++i) {
      PutThunk(0x300, i, names[i]);
      PutThunk(0x400, i, 0x1000 + i);  // the addresses the loader would have stored
    }
  }
  ~FakeImage() { VirtualFree(base_, 0, MEM_RELEASE); }
  HMODULE Module() const { return reinterpret_cast<HMODULE>(base_); }
  // Reads back one slot of the address table, which is where a patch shows. Starting from zero
  // keeps the upper half clear when only 4 bytes are copied.
  uint64_t Address(int index) const {
    uint64_t v = 0;
    std::memcpy(&v, base_ + 0x400 + index * (wide_ ? 8 : 4), wide_ ? 8 : 4);
    return v;
  }

 private:
  void Put16(size_t at, uint16_t v) { std::memcpy(base_ + at, &v, 2); }
  void Put32(size_t at, uint32_t v) { std::memcpy(base_ + at, &v, 4); }
  void PutThunk(size_t table, int index, uint64_t v) { std::memcpy(base_ + table + index * (wide_ ? 8 : 4), &v, wide_ ? 8 : 4); }

  bool wide_;
  uint8_t* base_;
};

TEST(PatchImportTable, ReadsBothFormsAndPatchesNamedImportsOfItsOwn) {
  int r1 = 0, r2 = 0, r3 = 0;
  // The variables only lend distinct addresses to compare with and are not called. The table's
  // order differs from the image's on purpose, and Delta is not imported at all.
  const velm::ImportRedirect table[] = {{"Beta", &r1}, {"Gamma", &r2}, {"Delta", &r3}, {"Alpha", nullptr}};
  const bool nativeWide = sizeof(void*) == 8;
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "PE32+" : "PE32");
    FakeImage image(wide);
    // The image spells the name "kernel32.DLL", so finding it here and below needs a comparison
    // that ignores case. The lookup must work in both forms, even in the one that cannot be
    // patched.
    const IMAGE_IMPORT_DESCRIPTOR* found = velm::FindImportDescriptor(image.Module(), "KERNEL32.dll");
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(0x400u, found->FirstThunk);
    EXPECT_EQ(nullptr, velm::FindImportDescriptor(image.Module(), "user32.dll"));
    // Left uninitialised, so the null checks at the end hold only if the call also writes the
    // slots of redirects it did not apply.
    void* saved[4];
    int patched = -1;
    const int ok = velm::PatchImportTable(image.Module(), "Kernel32.dll", 4, table, saved, &patched);
    if (wide != nativeWide) {
      // An image of the other form cannot hold this process's addresses.
      EXPECT_EQ(0, ok);
      // A refusal must leave the table as it was: Beta's slot still holds 0x1000 + 2.
      EXPECT_EQ(0x1002u, image.Address(2));
      continue;
    }
    ASSERT_NE(0, ok);
    EXPECT_EQ(2, patched);
    // Alpha has no replacement; the ordinal entry is not Beta even though its
    // number is the address of Beta's name.
    EXPECT_EQ(0x1000u, image.Address(0));
    EXPECT_EQ(0x1001u, image.Address(1));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&r1), image.Address(2));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&r2), image.Address(3));
    // Saved addresses follow the order of the redirect table, not of the imports: Beta is redirect
    // 0 but import 2, so saved[0] is 0x1002.
    EXPECT_EQ(reinterpret_cast<void*>(0x1002), saved[0]);
    EXPECT_EQ(reinterpret_cast<void*>(0x1003), saved[1]);
    EXPECT_EQ(nullptr, saved[2]);
    EXPECT_EQ(nullptr, saved[3]);
  }
}

TEST(PatchImportTable, RefusesBadArgumentsAndImages) {
  const velm::ImportRedirect table[] = {{"Beta", reinterpret_cast<void*>(1)}};
  // Built in the process's own form, so that the refusals below cannot come from a mismatch of
  // width.
  FakeImage image(sizeof(void*) == 8);
  struct Case {
    HMODULE module;
    const char* dll;
    int count;
  } cases[] = {{image.Module(), nullptr, 1}, {image.Module(), "kernel32.dll", 0}, {nullptr, "kernel32.dll", 1}};
  for (const Case& c : cases) {
    // Cleared for each case, so that an error code left by the previous one cannot satisfy the
    // check.
    SetLastError(0);
    EXPECT_EQ(0, velm::PatchImportTable(c.module, c.dll, c.count, table, nullptr, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  }
  // Not an image: memory without the "MZ" header.
  Bytes junk(4096, 0x41);
  EXPECT_EQ(0, velm::PatchImportTable(reinterpret_cast<HMODULE>(junk.data()), "kernel32.dll", 1, table, nullptr,
                                      nullptr));
  EXPECT_EQ(nullptr, velm::FindImportDescriptor(reinterpret_cast<HMODULE>(junk.data()), "kernel32.dll"));
  // A DLL the module does not import.
  EXPECT_EQ(0, velm::PatchImportTable(image.Module(), "gdi32.dll", 1, table, nullptr, nullptr));
}

// ---- The hooks of a translated module ----

using LoadStringWFn = int (*)(UINT, wchar_t*, int);
using LoadStringAFn = int (*)(UINT, char*, int);
using LoadMenuFn = HMENU (*)(UINT);
using CreateDialogFn = HWND (*)(UINT);
using LockFn = const void* (*)(UINT, UINT, DWORD*);

// Loads a probe DLL, whose exports make the resource calls from inside that module, and gives it a
// translation. Calls through the exports therefore meet the hooks, while the test's own calls to
// the system do not.
class HookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folderPath(path);
    // Cuts after the last backslash and keeps it, so the DLL is looked for beside the test
    // program.
    folderPath.resize(folderPath.rfind(L'\\') + 1);
    probe = LoadLibraryW((folderPath + L"shell_hook_probe.dll").c_str());
    ASSERT_NE(nullptr, probe);
    loadStringW = Export<LoadStringWFn>("ProbeLoadStringW");
    loadStringA = Export<LoadStringAFn>("ProbeLoadStringA");
    loadMenuW = Export<LoadMenuFn>("ProbeLoadMenuW");
    loadMenuA = Export<LoadMenuFn>("ProbeLoadMenuA");
    createDialogW = Export<CreateDialogFn>("ProbeCreateDialogW");
    createDialogA = Export<CreateDialogFn>("ProbeCreateDialogA");
    lockResource = Export<LockFn>("ProbeLockResource");
    // The same text is given in several sections to tell lookups apart: "Close" differs between
    // "general" and "dialog_101", "One" depends on the id within "general", and "OK" is known to
    // dialog 100 alone.
    translation = folder.Make(L"shell_hook_probe.txt", Text(R"({"lang":1036,
      "general":{"Close":"Fermer","Long":"Beaucoup plus long","One":{"0":"Un","1":"Dialogue"}},
      "dialog_0":{"One":"Dialogue"},
      "dialog_100":{"OK":"Oui"},
      "dialog_101":{"Close":"Fermer la fenetre","Setup":"Reglages"},
      "menu_200":{"Open":"Ouvrir"}})"));
    ASSERT_EQ(1, velm::ResourceTranslator.LoadTranslation(probe, translation.c_str(), 0));
  }
  void TearDown() override {
    // Must come before FreeLibrary, while the handle still stands for a loaded module.
    velm::ResourceTranslator.ReleaseModule(probe);
    FreeLibrary(probe);
  }
  template <typename F>
  F Export(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(probe, name)));
  }
  static Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
  // Joins the returned length and the buffer, so one comparison checks both: "0:Lo" is a result of
  // 0 with "Lo" left behind. The size must not exceed the 64 characters of the buffer.
  std::wstring String(UINT id, int size = 64) {
    wchar_t buffer[64] = {};
    const int n = loadStringW(id, buffer, size);
    return std::to_wstring(n) + L":" + buffer;
  }
  static std::wstring ItemText(HWND dialog, int id) {
    wchar_t text[64] = {};
    GetDlgItemTextW(dialog, id, text, 64);
    return text;
  }

  TempFolder folder;
  std::wstring translation;
  HMODULE probe = nullptr;
  LoadStringWFn loadStringW = nullptr;
  LoadStringAFn loadStringA = nullptr;
  LoadMenuFn loadMenuW = nullptr, loadMenuA = nullptr;
  CreateDialogFn createDialogW = nullptr, createDialogA = nullptr;
  LockFn lockResource = nullptr;
};

// Loaded strings are translated as texts of no particular resource (context 0,
// id 0: "general", or its member "0"). A translation that does not fit the
// buffer gives 0 and leaves the untranslated text there.
TEST_F(HookTest, StringsAreTranslatedWhenTheyFit) {
  EXPECT_EQ(L"6:Fermer", String(20));
  EXPECT_EQ(L"9:Untouched", String(21));
  EXPECT_EQ(L"2:Un", String(1));
  // The translation has 18 characters and needs 19 with its terminator. At 18 it no longer fits,
  // and the original "Long" is left; at 3 even that is cut to "Lo".
  EXPECT_EQ(L"18:Beaucoup plus long", String(22, 19));
  EXPECT_EQ(L"0:Long", String(22, 18));
  EXPECT_EQ(L"0:Lo", String(22, 3));
  // A buffer size of 0 asks for a pointer to the text: the translated one.
  const wchar_t* text = nullptr;
  // In this mode the buffer argument is really the address of a pointer. The text is compared by
  // length because LoadStringW does not promise a terminator here.
  ASSERT_EQ(6, loadStringW(20, reinterpret_cast<wchar_t*>(&text), 0));
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(0, std::wcsncmp(text, L"Fermer", 6));
  // Asking again hands out the same text, not one more copy.
  const wchar_t* again = nullptr;
  ASSERT_EQ(6, loadStringW(20, reinterpret_cast<wchar_t*>(&again), 0));
  EXPECT_EQ(text, again);
  // The same limits hold for the ANSI call: "Fermer" fits in 7 bytes but not in 6, where "Close"
  // remains, and a size of 4 leaves "Clo".
  struct AnsiCase {
    UINT id;
    int size;
    int result;
    const char* text;
  } cases[] = {
      {20, 64, 6, "Fermer"}, {20, 7, 6, "Fermer"}, {20, 6, 0, "Close"}, {20, 4, 0, "Clo"},
      {21, 64, 9, "Untouched"}, {1, 64, 2, "Un"},
  };
  for (const AnsiCase& c : cases) {
    char ansi[64] = {};
    EXPECT_EQ(c.result, loadStringA(c.id, ansi, c.size)) << c.id << " in " << c.size;
    EXPECT_STREQ(c.text, ansi) << c.id << " in " << c.size;
  }
}

TEST_F(HookTest, MenusAndDialogsComeOutTranslated) {
  for (LoadMenuFn load : {loadMenuW, loadMenuA}) {
    HMENU menu = load(200);
    ASSERT_NE(nullptr, menu);
    HMENU popup = GetSubMenu(menu, 0);
    ASSERT_NE(nullptr, popup);
    wchar_t text[64];
    GetMenuStringW(popup, 101, text, 64, MF_BYCOMMAND);
    EXPECT_STREQ(L"Ouvrir", text);
    GetMenuStringW(popup, 102, text, 64, MF_BYCOMMAND);
    // The menu's own section has no such entry, so this text comes from "general".
    EXPECT_STREQ(L"Fermer", text);
    // The entry between the two commands keeps its id of 0; a popup there would give -1.
    EXPECT_EQ(0u, GetMenuItemID(popup, 1));
    DestroyMenu(menu);
  }
  for (CreateDialogFn create : {createDialogW, createDialogA}) {
    HWND standard = create(100);
    ASSERT_NE(nullptr, standard);
    EXPECT_EQ(L"Oui", ItemText(standard, 1));
    // A text without a translation stays as it is.
    EXPECT_EQ(L"Cancel", ItemText(standard, 2));
    DestroyWindow(standard);
    HWND extended = create(101);
    ASSERT_NE(nullptr, extended);
    // The "OK" of dialog 100's section must not leak into dialog 101.
    EXPECT_EQ(L"OK", ItemText(extended, 1));
    // The dialog's own section wins over "general", which would give "Fermer".
    EXPECT_EQ(L"Fermer la fenetre", ItemText(extended, 3));
    wchar_t caption[64] = {};
    GetWindowTextW(extended, caption, 64);
    EXPECT_STREQ(L"Reglages", caption);
    DestroyWindow(extended);
  }
}

TEST_F(HookTest, LockedCopyIsBuiltOnceAndMeasured) {
  DWORD size1 = 0, size2 = 0;
  // Type 5 is RT_DIALOG, so this is the template of dialog 100.
  const void* first = lockResource(100, 5, &size1);
  const void* second = lockResource(100, 5, &size2);
  ASSERT_NE(nullptr, first);
  // The same pointer twice shows that the second call reuses the first copy.
  EXPECT_EQ(first, second);
  EXPECT_EQ(size1, size2);
  // The copy is the translated one, not the module's own data.
  HRSRC info = FindResourceW(probe, MAKEINTRESOURCEW(100), MAKEINTRESOURCEW(5));
  ASSERT_NE(nullptr, info);
  // The test makes these calls itself, outside the probe, and so gets the module's own data to
  // compare with.
  EXPECT_NE(LockResource(LoadResource(probe, info)), first);
  // The size is in bytes, and the template's texts are UTF-16, hence the division by 2.
  const std::wstring copy(static_cast<const wchar_t*>(first), size1 / 2);
  // The lengths 4 and 3 include the terminator, so only a text that ends there matches, not the
  // start of a longer one.
  EXPECT_NE(std::wstring::npos, copy.find(std::wstring(L"Oui", 4)));
  EXPECT_EQ(std::wstring::npos, copy.find(std::wstring(L"OK", 3)));
}

TEST_F(HookTest, ReleasedModuleCallsReturnNothingAndALaterLoadHooksAgain) {
  const velm::CModuleResources* first = velm::CurrentTranslatorImpl()->FindModule(probe);
  ASSERT_NE(nullptr, first);
  // Copied out before the release, because the record should not be read after it.
  std::vector<void*> originals(std::begin(first->saved), std::end(first->saved));
  velm::ResourceTranslator.ReleaseModule(probe);
  wchar_t buffer[64] = {};
  // The probe's calls still reach the entry points, which no longer find a record for the module
  // and so give 0 or null.
  EXPECT_EQ(0, loadStringW(20, buffer, 64));
  DWORD size = 0;
  EXPECT_EQ(nullptr, lockResource(100, 5, &size));
  // Loaded again while its import table still points at the entry points:
  // the originals are still the system's functions, not the entry points
  // (which would call themselves).
  ASSERT_EQ(1, velm::ResourceTranslator.LoadTranslation(probe, translation.c_str(), 0));
  const velm::CModuleResources* again = velm::CurrentTranslatorImpl()->FindModule(probe);
  ASSERT_NE(nullptr, again);
  for (int i = 0; i < velm::kHookedFunctionCount; ++i) ASSERT_EQ(originals[i], again->saved[i]) << "function " << i;
  // Equal saved addresses alone do not prove that the hooks work again, so a string and a dialog
  // are loaded through them.
  EXPECT_EQ(L"6:Fermer", String(20));
  HWND dialog = createDialogW(100);
  ASSERT_NE(nullptr, dialog);
  EXPECT_EQ(L"Oui", ItemText(dialog, 1));
  DestroyWindow(dialog);
}

}  // namespace
