// The resource hooks: per-slot entry points with the exact signatures of the
// functions they replace, and the hook bodies behind them.
#include "shell/resources/resource_hooks.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>

#include "shell/resources/import_patch.h"
#include "shell/resources/resource_templates.h"
#include "shell/resources/resource_translator.h"

namespace velm {

namespace {

// Positions of the hooked functions: in the hook table and in the saved
// addresses of CModuleResources. The first five come from Kernel32.
enum HookIndex : int {
  kFindResourceA,
  kFindResourceW,
  kLoadResource,
  kSizeofResource,
  kLockResource,
  kLoadMenuA,
  kLoadMenuW,
  kLoadStringA,
  kLoadStringW,
  kDialogBoxParamA,
  kDialogBoxParamW,
  kCreateDialogParamA,
  kCreateDialogParamW,
};
constexpr int kKernelFunctionCount = 5;

const char* const kHookedNames[kHookedFunctionCount] = {
    "FindResourceA", "FindResourceW",  "LoadResource",    "SizeofResource",     "LockResource",
    "LoadMenuA",     "LoadMenuW",      "LoadStringA",     "LoadStringW",        "DialogBoxParamA",
    "DialogBoxParamW", "CreateDialogParamA", "CreateDialogParamW"};

// ---- Entry points: one per function and slot ----

template <int S>
HRSRC WINAPI EntryFindResourceA(HMODULE m, LPCSTR n, LPCSTR t) { return HookFindResourceA(S, m, n, t); }
template <int S>
HRSRC WINAPI EntryFindResourceW(HMODULE m, LPCWSTR n, LPCWSTR t) { return HookFindResourceW(S, m, n, t); }
template <int S>
HGLOBAL WINAPI EntryLoadResource(HMODULE m, HRSRC i) { return HookLoadResource(S, m, i); }
template <int S>
DWORD WINAPI EntrySizeofResource(HMODULE m, HRSRC i) { return HookSizeofResource(S, m, i); }
template <int S>
LPVOID WINAPI EntryLockResource(HGLOBAL l) { return HookLockResource(S, l); }
template <int S>
HMENU WINAPI EntryLoadMenuA(HINSTANCE m, LPCSTR n) { return HookLoadMenuA(S, m, n); }
template <int S>
HMENU WINAPI EntryLoadMenuW(HINSTANCE m, LPCWSTR n) { return HookLoadMenuW(S, m, n); }
template <int S>
int WINAPI EntryLoadStringA(HINSTANCE m, UINT i, LPSTR b, int s) { return HookLoadStringA(S, m, i, b, s); }
template <int S>
int WINAPI EntryLoadStringW(HINSTANCE m, UINT i, LPWSTR b, int s) { return HookLoadStringW(S, m, i, b, s); }
template <int S>
INT_PTR WINAPI EntryDialogBoxParamA(HINSTANCE m, LPCSTR n, HWND w, DLGPROC p, LPARAM l) {
  return HookDialogBoxParamA(S, m, n, w, p, l);
}
template <int S>
INT_PTR WINAPI EntryDialogBoxParamW(HINSTANCE m, LPCWSTR n, HWND w, DLGPROC p, LPARAM l) {
  return HookDialogBoxParamW(S, m, n, w, p, l);
}
template <int S>
HWND WINAPI EntryCreateDialogParamA(HINSTANCE m, LPCSTR n, HWND w, DLGPROC p, LPARAM l) {
  return HookCreateDialogParamA(S, m, n, w, p, l);
}
template <int S>
HWND WINAPI EntryCreateDialogParamW(HINSTANCE m, LPCWSTR n, HWND w, DLGPROC p, LPARAM l) {
  return HookCreateDialogParamW(S, m, n, w, p, l);
}

// The table of entry points, kHookedSlotCount per function, in slot order.
struct EntryTable {
  void* entries[kHookedFunctionCount][kHookedSlotCount];

  template <size_t... S>
  void Fill(std::index_sequence<S...>) {
    ((entries[kFindResourceA][S] = reinterpret_cast<void*>(&EntryFindResourceA<S>)), ...);
    ((entries[kFindResourceW][S] = reinterpret_cast<void*>(&EntryFindResourceW<S>)), ...);
    ((entries[kLoadResource][S] = reinterpret_cast<void*>(&EntryLoadResource<S>)), ...);
    ((entries[kSizeofResource][S] = reinterpret_cast<void*>(&EntrySizeofResource<S>)), ...);
    ((entries[kLockResource][S] = reinterpret_cast<void*>(&EntryLockResource<S>)), ...);
    ((entries[kLoadMenuA][S] = reinterpret_cast<void*>(&EntryLoadMenuA<S>)), ...);
    ((entries[kLoadMenuW][S] = reinterpret_cast<void*>(&EntryLoadMenuW<S>)), ...);
    ((entries[kLoadStringA][S] = reinterpret_cast<void*>(&EntryLoadStringA<S>)), ...);
    ((entries[kLoadStringW][S] = reinterpret_cast<void*>(&EntryLoadStringW<S>)), ...);
    ((entries[kDialogBoxParamA][S] = reinterpret_cast<void*>(&EntryDialogBoxParamA<S>)), ...);
    ((entries[kDialogBoxParamW][S] = reinterpret_cast<void*>(&EntryDialogBoxParamW<S>)), ...);
    ((entries[kCreateDialogParamA][S] = reinterpret_cast<void*>(&EntryCreateDialogParamA<S>)), ...);
    ((entries[kCreateDialogParamW][S] = reinterpret_cast<void*>(&EntryCreateDialogParamW<S>)), ...);
  }
  EntryTable() { Fill(std::make_index_sequence<kHookedSlotCount>()); }
};

const EntryTable& Entries() {
  static const EntryTable table;
  return table;
}

// The system's own function, looked up by name in its DLL: used when a module
// did not import a function that another hook needs.
void* SystemFunction(int index) {
  static void* functions[kHookedFunctionCount];
  if (!functions[index]) {
    HMODULE dll = GetModuleHandleW(index < kKernelFunctionCount ? L"kernel32.dll" : L"user32.dll");
    functions[index] = dll ? reinterpret_cast<void*>(GetProcAddress(dll, kHookedNames[index])) : nullptr;
  }
  return functions[index];
}

bool IsEntryPoint(int index, const void* address) {
  if (!address) return false;
  for (void* entry : Entries().entries[index]) {
    if (entry == address) return true;
  }
  return false;
}

// The function that the slot's module imported before the hooks.
template <typename F>
F Original(const CModuleResources* record, int index) {
  void* saved = record ? record->saved[index] : nullptr;
  return reinterpret_cast<F>(saved ? saved : SystemFunction(index));
}

CModuleResources* SlotRecord(int slot) {
  CResourceTranslatorImpl* impl = CurrentTranslatorImpl();
  return impl && slot >= 0 && slot < kHookedSlotCount ? impl->Slot(slot) : nullptr;
}

// The record of the module a call names (null names the program).
CModuleResources* ModuleRecord(HMODULE module) {
  CResourceTranslatorImpl* impl = CurrentTranslatorImpl();
  if (!impl) return nullptr;
  return impl->FindModule(module ? module : GetModuleHandleW(nullptr));
}

void RecordFound(HMODULE module, ULONG_PTR name, ULONG_PTR type, HRSRC found) {
  if (!found || (type >> 16) != 0) return;
  if (type != kResourceMenu && type != kResourceDialog && type != kResourceStringTable) return;
  CModuleResources* record = ModuleRecord(module);
  if (!record || record->FindByInfo(found)) return;
  record->AddResourceData((name >> 16) == 0 ? static_cast<uint32_t>(name) : 0, static_cast<uint32_t>(type), found);
}

// Builds the copy of a recorded resource from its locked data.
void BuildCopy(CResourceData& data, CModuleResources& owner, const void* locked, const CModuleResources* sizer) {
  const DWORD size = Original<decltype(&SizeofResource)>(sizer, kSizeofResource)(owner.module, data.info);
  if (size) TranslateResource(data, owner, locked, size);
}

// Finds, loads and locks a resource through the hooks of the slot, so that a
// recorded one comes back translated.
const void* LockThroughHooks(int slot, HMODULE module, HRSRC info) {
  if (!info) return nullptr;
  HGLOBAL loaded = HookLoadResource(slot, module, info);
  return loaded ? HookLockResource(slot, loaded) : nullptr;
}
const void* FindAndLock(int slot, HMODULE module, LPCSTR name, uint32_t type) {
  return LockThroughHooks(slot, module, HookFindResourceA(slot, module, name, MAKEINTRESOURCEA(type)));
}
const void* FindAndLock(int slot, HMODULE module, LPCWSTR name, uint32_t type) {
  return LockThroughHooks(slot, module, HookFindResourceW(slot, module, name, MAKEINTRESOURCEW(type)));
}

// Copies `text` with its terminator into an ANSI buffer of `size` bytes in the
// code page; the count of bytes stored before the terminator. A text that does
// not fit gives 0 and leaves the buffer as it was; -1 when it cannot be
// converted.
int StoreAnsi(const wchar_t* text, UINT codePage, LPSTR buffer, int size) {
  const int needed = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return -1;
  if (needed > size) return 0;
  char* converted = static_cast<char*>(std::malloc(static_cast<size_t>(needed)));
  if (!converted) return -1;
  const bool done = WideCharToMultiByte(codePage, 0, text, -1, converted, needed, nullptr, nullptr) == needed;
  if (done) std::memcpy(buffer, converted, static_cast<size_t>(needed));
  std::free(converted);
  return done ? needed - 1 : -1;
}

}  // namespace

void ReferenceHookedFunctions() {
  // Never true at run time: the references keep every hooked function in the
  // program's import table, where the program's own translation redirects them.
  static volatile int never = 0;
  if (never) {
    [[maybe_unused]] static void* volatile sink[kHookedFunctionCount];
    sink[kFindResourceA] = reinterpret_cast<void*>(&::FindResourceA);
    sink[kFindResourceW] = reinterpret_cast<void*>(&::FindResourceW);
    sink[kLoadResource] = reinterpret_cast<void*>(&::LoadResource);
    sink[kSizeofResource] = reinterpret_cast<void*>(&::SizeofResource);
    sink[kLockResource] = reinterpret_cast<void*>(&::LockResource);
    sink[kLoadMenuA] = reinterpret_cast<void*>(&::LoadMenuA);
    sink[kLoadMenuW] = reinterpret_cast<void*>(&::LoadMenuW);
    sink[kLoadStringA] = reinterpret_cast<void*>(&::LoadStringA);
    sink[kLoadStringW] = reinterpret_cast<void*>(&::LoadStringW);
    sink[kDialogBoxParamA] = reinterpret_cast<void*>(&::DialogBoxParamA);
    sink[kDialogBoxParamW] = reinterpret_cast<void*>(&::DialogBoxParamW);
    sink[kCreateDialogParamA] = reinterpret_cast<void*>(&::CreateDialogParamA);
    sink[kCreateDialogParamW] = reinterpret_cast<void*>(&::CreateDialogParamW);
  }
}

void InstallResourceHooks(int slot) {
  CModuleResources* record = SlotRecord(slot);
  if (!record || record->hooked) return;
  ImportRedirect table[kHookedFunctionCount];
  for (int i = 0; i < kHookedFunctionCount; ++i) table[i] = {kHookedNames[i], Entries().entries[i][slot]};
  PatchImportTable(record->module, "Kernel32.dll", kKernelFunctionCount, table, record->saved, nullptr);
  PatchImportTable(record->module, "User32.dll", kHookedFunctionCount - kKernelFunctionCount,
                   table + kKernelFunctionCount, record->saved + kKernelFunctionCount, nullptr);
  // A module that is still loaded from an earlier translation already points
  // at entry points: calling those as the originals would never end, so its
  // originals are the system's functions.
  for (int i = 0; i < kHookedFunctionCount; ++i) {
    if (IsEntryPoint(i, record->saved[i])) record->saved[i] = SystemFunction(i);
  }
  record->hooked = 1;
}

HRSRC HookFindResourceA(int slot, HMODULE module, LPCSTR name, LPCSTR type) {
  CModuleResources* self = SlotRecord(slot);
  if (!self) return nullptr;
  HRSRC found = Original<decltype(&FindResourceA)>(self, kFindResourceA)(module, name, type);
  RecordFound(module, reinterpret_cast<ULONG_PTR>(name), reinterpret_cast<ULONG_PTR>(type), found);
  return found;
}

HRSRC HookFindResourceW(int slot, HMODULE module, LPCWSTR name, LPCWSTR type) {
  CModuleResources* self = SlotRecord(slot);
  if (!self) return nullptr;
  HRSRC found = Original<decltype(&FindResourceW)>(self, kFindResourceW)(module, name, type);
  RecordFound(module, reinterpret_cast<ULONG_PTR>(name), reinterpret_cast<ULONG_PTR>(type), found);
  return found;
}

HGLOBAL HookLoadResource(int slot, HMODULE module, HRSRC info) {
  CModuleResources* self = SlotRecord(slot);
  if (!self) return nullptr;
  HGLOBAL loaded = Original<decltype(&LoadResource)>(self, kLoadResource)(module, info);
  if (CModuleResources* record = ModuleRecord(module)) {
    if (CResourceData* data = record->FindByInfo(info)) data->loaded = loaded;
  }
  return loaded;
}

LPVOID HookLockResource(int slot, HGLOBAL loaded) {
  CModuleResources* self = SlotRecord(slot);
  if (!self) return nullptr;
  LPVOID locked = Original<decltype(&LockResource)>(self, kLockResource)(loaded);
  if (!locked) return nullptr;
  CResourceTranslatorImpl* impl = CurrentTranslatorImpl();
  for (int i = 0; i < impl->SlotCount(); ++i) {
    CModuleResources* record = impl->Slot(i);
    CResourceData* data = record ? record->FindByLoaded(loaded) : nullptr;
    if (!data) continue;
    if (!data->copy) BuildCopy(*data, *record, locked, self);
    return data->copy ? data->copy : locked;
  }
  return locked;
}

DWORD HookSizeofResource(int slot, HMODULE module, HRSRC info) {
  CModuleResources* self = SlotRecord(slot);
  if (!self) return 0;
  const auto sizeOf = Original<decltype(&SizeofResource)>(self, kSizeofResource);
  CModuleResources* record = ModuleRecord(module);
  CResourceData* data = record ? record->FindByInfo(info) : nullptr;
  if (!data) return sizeOf(module, info);
  if (!data->copy) {
    HGLOBAL loaded = Original<decltype(&LoadResource)>(self, kLoadResource)(module, info);
    const void* locked = loaded ? Original<decltype(&LockResource)>(self, kLockResource)(loaded) : nullptr;
    if (loaded && !data->loaded) data->loaded = loaded;
    if (locked) BuildCopy(*data, *record, locked, self);
  }
  // A resource whose copy could not be built is handed out untranslated, with
  // its own size.
  return data->copy ? data->copySize : sizeOf(module, info);
}

HMENU HookLoadMenuA(int slot, HINSTANCE module, LPCSTR name) {
  CModuleResources* self = SlotRecord(slot);
  if (!self) return nullptr;
  if (const void* menu = FindAndLock(slot, module, name, kResourceMenu)) {
    if (HMENU built = LoadMenuIndirectW(menu)) return built;
  }
  return Original<decltype(&LoadMenuA)>(self, kLoadMenuA)(module, name);
}

HMENU HookLoadMenuW(int slot, HINSTANCE module, LPCWSTR name) {
  CModuleResources* self = SlotRecord(slot);
  if (!self) return nullptr;
  if (const void* menu = FindAndLock(slot, module, name, kResourceMenu)) {
    if (HMENU built = LoadMenuIndirectW(menu)) return built;
  }
  return Original<decltype(&LoadMenuW)>(self, kLoadMenuW)(module, name);
}

int HookLoadStringW(int slot, HINSTANCE module, UINT id, LPWSTR buffer, int size) {
  CModuleResources* self = SlotRecord(slot);
  if (!self) return 0;
  const auto loadString = Original<decltype(&LoadStringW)>(self, kLoadStringW);
  const int count = loadString(module, id, buffer, size);
  CModuleResources* record = ModuleRecord(module);
  if (count <= 0 || !buffer || size < 0 || !record) return count;
  // The whole resource text (the buffer may hold it cut short).
  const wchar_t* resource = nullptr;
  const int length = loadString(module, id, reinterpret_cast<LPWSTR>(&resource), 0);
  if (length <= 0 || !resource) return count;
  std::wstring original(resource, static_cast<size_t>(length));
  // Loaded strings are translated as texts of no particular resource.
  wchar_t* translated = record->TranslateText(original.c_str(), 0, 0);
  if (!translated) return count;
  int result = count;
  if (size == 0) {
    // The caller asked for a pointer to the text: give it the translation,
    // kept with the module's translation.
    if (const wchar_t* kept = record->KeepText(id, translated)) {
      *reinterpret_cast<const wchar_t**>(buffer) = kept;
      result = static_cast<int>(std::wcslen(kept));
    }
  } else if (std::wcslen(translated) < static_cast<size_t>(size)) {
    const size_t length = std::wcslen(translated);
    std::memcpy(buffer, translated, (length + 1) * sizeof(wchar_t));
    result = static_cast<int>(length);
  } else {
    // A translation that does not fit gives 0; the buffer keeps the
    // untranslated text.
    result = 0;
  }
  std::free(translated);
  return result;
}

int HookLoadStringA(int slot, HINSTANCE module, UINT id, LPSTR buffer, int size) {
  CModuleResources* self = SlotRecord(slot);
  if (!self) return 0;
  const int count = Original<decltype(&LoadStringA)>(self, kLoadStringA)(module, id, buffer, size);
  CModuleResources* record = ModuleRecord(module);
  if (count <= 0 || !buffer || size <= 0 || !buffer[0] || !record) return count;
  // The whole resource text, from the wide loader of the module.
  const wchar_t* resource = nullptr;
  const int length =
      Original<decltype(&LoadStringW)>(self, kLoadStringW)(module, id, reinterpret_cast<LPWSTR>(&resource), 0);
  if (length <= 0 || !resource) return count;
  std::wstring original(resource, static_cast<size_t>(length));
  wchar_t* translated = record->TranslateText(original.c_str(), 0, 0);
  if (!translated || original == translated) {
    // Untranslated: the system's own conversion stays in the buffer.
    std::free(translated);
    return count;
  }
  const int stored = StoreAnsi(translated, CurrentTranslatorImpl()->GetCodePage(), buffer, size);
  std::free(translated);
  return stored >= 0 ? stored : count;
}

INT_PTR HookDialogBoxParamA(int slot, HINSTANCE module, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  CModuleResources* self = SlotRecord(slot);
  if (!self) return 0;
  if (const void* dialog = FindAndLock(slot, module, name, kResourceDialog)) {
    return DialogBoxIndirectParamA(module, static_cast<LPCDLGTEMPLATEA>(dialog), parent, proc, param);
  }
  return Original<decltype(&DialogBoxParamA)>(self, kDialogBoxParamA)(module, name, parent, proc, param);
}

INT_PTR HookDialogBoxParamW(int slot, HINSTANCE module, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  CModuleResources* self = SlotRecord(slot);
  if (!self) return 0;
  if (const void* dialog = FindAndLock(slot, module, name, kResourceDialog)) {
    return DialogBoxIndirectParamW(module, static_cast<LPCDLGTEMPLATEW>(dialog), parent, proc, param);
  }
  return Original<decltype(&DialogBoxParamW)>(self, kDialogBoxParamW)(module, name, parent, proc, param);
}

HWND HookCreateDialogParamA(int slot, HINSTANCE module, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  CModuleResources* self = SlotRecord(slot);
  if (!self) return nullptr;
  if (const void* dialog = FindAndLock(slot, module, name, kResourceDialog)) {
    return CreateDialogIndirectParamA(module, static_cast<LPCDLGTEMPLATEA>(dialog), parent, proc, param);
  }
  return Original<decltype(&CreateDialogParamA)>(self, kCreateDialogParamA)(module, name, parent, proc, param);
}

HWND HookCreateDialogParamW(int slot, HINSTANCE module, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  CModuleResources* self = SlotRecord(slot);
  if (!self) return nullptr;
  if (const void* dialog = FindAndLock(slot, module, name, kResourceDialog)) {
    return CreateDialogIndirectParamW(module, static_cast<LPCDLGTEMPLATEW>(dialog), parent, proc, param);
  }
  return Original<decltype(&CreateDialogParamW)>(self, kCreateDialogParamW)(module, name, parent, proc, param);
}

}  // namespace velm
