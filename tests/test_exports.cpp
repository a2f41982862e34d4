// velmkit.dll exports its whole interface by ordinal only: every ordinal of the
// export table resolves, and the export directory holds no names.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Each entry of the include expands to `n,`, so the table itself is the vector's initializer and a
// new entry is covered without a change here. The vector is built once, on the first call.
const std::vector<int>& TableOrdinals() {
  static const std::vector<int> ordinals = {
#define VELM_EXPORT_ORDINAL(n) n,
#include "velmkit_ordinals.inc"
#undef VELM_EXPORT_ORDINAL
  };
  return ordinals;
}

// A module handle is the address of the mapped image, so offsets in its headers are added straight
// to it. Returns null when the export directory has size 0, which callers assert against before
// reading it.
const IMAGE_EXPORT_DIRECTORY* Exports(HMODULE module) {
  auto* base = reinterpret_cast<const BYTE*>(module);
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  return dir.Size ? reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress) : nullptr;
}

}  // namespace

TEST(Exports, EveryOrdinalOfTheTableResolves) {
  HMODULE module = LoadLibraryW(L"velmkit.dll");
  ASSERT_NE(module, nullptr);
  ASSERT_FALSE(TableOrdinals().empty());
  for (int ordinal : TableOrdinals())
    EXPECT_NE(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)), nullptr) << "ordinal " << ordinal;
  const IMAGE_EXPORT_DIRECTORY* exports = Exports(module);
  ASSERT_NE(exports, nullptr);
  // Exactly the table's ordinals, and nothing else, are exported.
  int exported = 0;
  auto* functions = reinterpret_cast<const DWORD*>(reinterpret_cast<const BYTE*>(module) + exports->AddressOfFunctions);
  // Unused ordinals between used ones are zero entries and are not counted: with only ordinals 3
  // and 5 exported the array has three entries and the count is 2. An ordinal listed twice in the
  // table would raise its size but not this count.
  for (DWORD i = 0; i < exports->NumberOfFunctions; ++i)
    if (functions[i]) ++exported;
  EXPECT_EQ(exported, static_cast<int>(TableOrdinals().size()));
  FreeLibrary(module);
}

TEST(Exports, NoExportIsReachableByName) {
  HMODULE module = LoadLibraryW(L"velmkit.dll");
  ASSERT_NE(module, nullptr);
  const IMAGE_EXPORT_DIRECTORY* exports = Exports(module);
  ASSERT_NE(exports, nullptr);
  EXPECT_EQ(exports->NumberOfNames, 0u);
  for (const char* name : {"MemAlloc", "InitUnicodeLayer", "GrowPtrBuffer", "DllMain", "OpenFileHandleW", "inflate", "deflateInit_"})
    EXPECT_EQ(GetProcAddress(module, name), nullptr) << name;
  FreeLibrary(module);
}
