/*
 * Loads plug-in libraries into an application's numbered slots and calls them through entry points
 * looked up by name. Two arrays run in parallel, one of records and one of run-object routines,
 * and the slot number indexes both. PrepareExtensionSlots must make them before LoadExtension can
 * fill a slot; the broadcasts then walk the filled slots until UnloadExtension or
 * UnloadAllExtensions empties them. Host is handed to the plug-ins as their view of the player.
 */
#include "scene/plugins/extension_binding.h"

#include <cwchar>
#include <new>

#include "ground/process/shell_state.h"
#include "ground/records/player_memory.h"
#include "scene/plugins/plugin_library.h"
#include "shell/resources/resource_translator.h"
#include "shell/startup/error_messages.h"

namespace velm {

namespace {

using InitializeEntry = int(VELM_STDCALL*)(HostInfo* host, int reserved);
using FreeEntry = int(VELM_STDCALL*)(HostInfo* host);

template <typename Entry>
void Bind(HMODULE module, const char* name, Entry& entry) {
  // A missing export gives null, which callers test before calling. The pointer is good only while
  // the module stays loaded.
  entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

ExtensionRoutines* SlotRoutines(PlayerApp* app, uint32_t slot) {
  // Does no checks: the table must exist and the slot must be in range.
  return static_cast<ExtensionRoutines*>(app->ExtensionRoutineTable) + slot;
}

// The general entry points in their lookup order.
void BindGeneralEntries(HMODULE module, ExtensionRecord* record) {
  // A plug-in may lack some of these. LoadExtension insists only on GetRunObjectInfos.
  Bind(module, "GetInfos", record->GetInfos);
  Bind(module, "LoadObject", record->LoadObject);
  Bind(module, "UnloadObject", record->UnloadObject);
  Bind(module, "UpdateFileNames", record->UpdateFileNames);
  Bind(module, "GetRunObjectInfos", record->GetRunObjectInfos);
  Bind(module, "WindowProc", record->WindowProc);
  Bind(module, "EnumElts", record->EnumElts);
  Bind(module, "StartApp", record->StartApp);
  Bind(module, "EndApp", record->EndApp);
  Bind(module, "StartFrame", record->StartFrame);
  Bind(module, "EndFrame", record->EndFrame);
  Bind(module, "UpdateEditStructure", record->UpdateEditStructure);
}

// The plug-in's translation file: "<translation folder>\<file name>" with the
// part from its last "." replaced by ".txt"; false when there is none to
// look for.
bool TranslationPath(const wchar_t* pluginPath, wchar_t* path) {
  if (!TranslationFolder || !TranslationFolder[0]) return false;
  const wchar_t* file = PathFileName(pluginPath);
  const wchar_t* dot = std::wcsrchr(file, L'.');
  if (!dot) return false;
  const size_t folder = std::wcslen(TranslationFolder), stem = static_cast<size_t>(dot - file);
  // The sum counts the separator and the four characters of ".txt" but not the closing null, so
  // 259 characters fit in MAX_PATH (260) and 260 are refused.
  if (folder + 1 + stem + 4 >= MAX_PATH) return false;
  std::wmemcpy(path, TranslationFolder, folder);
  path[folder] = L'\\';
  std::wmemcpy(path + folder + 1, file, stem);
  std::wcscpy(path + folder + 1 + stem, L".txt");
  return true;
}

void ReleaseTranslation(HMODULE module) {
  // Without a translation folder no translation was attached, so there is nothing to release.
  if (TranslationFolder) ResourceTranslator.ReleaseModule(module);
}

wchar_t* CopyOrNull(const wchar_t* text) {
  if (!text || !text[0]) return nullptr;
  return AllocTextCopy(text, std::wcslen(text));
}

}  // namespace

int PrepareExtensionSlots(PlayerApp* app, uint32_t count) {
  UnloadAllExtensions(app);
  if (count == 0) return 0;
  void *records = nullptr, *routines = nullptr;
  // The application gets its arrays only when both allocations succeed. After a failure its count
  // is still 0, and LoadExtension turns down every slot.
  if (!TryCalloc(count * sizeof(ExtensionRecord*), &records) ||
      !TryCalloc(count * sizeof(ExtensionRoutines), &routines)) {
    FreeBlock(records);
    return kErrMemory;
  }
  app->Extensions = static_cast<ExtensionRecord**>(records);
  app->ExtensionRoutineTable = routines;
  app->ExtensionCount = count;
  return 0;
}

int CallExtensionInitialize(HMODULE module) {
  InitializeEntry initialize = nullptr;
  Bind(module, "Initialize", initialize);
  // A plug-in without the entry point counts as willing, since LoadExtension takes only a nonzero
  // result as a refusal.
  return initialize ? initialize(&Host, 0) : 0;
}

int CallExtensionFree(HMODULE module) {
  FreeEntry free = nullptr;
  Bind(module, "Free", free);
  return free ? free(&Host) : 0;
}

int LoadExtension(PlayerApp* app, uint32_t slot, const wchar_t* name, const wchar_t* subtitle) {
  if (slot >= app->ExtensionCount || !app->Extensions) {
    // The list names a slot it does not have: the entry's name, when it has
    // one, says which plug-in cannot be found; else the data is at fault.
    if (!name || !name[0]) return kErrFile;
    ShowCannotFindMessage(name);
    return -1;
  }
  // A filled slot is left as it is, whatever name is given, and its plug-in is not initialized
  // again.
  if (app->Extensions[slot]) return 0;
  if (!name || !name[0]) return 0;
  wchar_t path[MAX_PATH];
  if (!ExtractionFolderPath(name, L".vlx", path)) {
    ShowCannotFindMessage(name);
    return -1;
  }
  HMODULE module = LoadPluginLibrary(path);
  if (!module) return -1;
  wchar_t translation[MAX_PATH];
  // The result is not checked, so a plug-in without a translation still loads.
  if (TranslationPath(path, translation)) ResourceTranslator.LoadTranslation(module, translation, 0);
  // After a refusal "Free" is not called; only the translation and the library are undone.
  if (CallExtensionInitialize(module)) {
    ShowCannotLoadMessage(PathFileName(path));
    ReleaseTranslation(module);
    FreeLibrary(module);
    return -1;
  }
  ExtensionRecord* record = new (std::nothrow) ExtensionRecord{};
  if (!record) {
    // Initialize has succeeded by now, so this exit must pair it with "Free" while the library is
    // still loaded.
    CallExtensionFree(module);
    ReleaseTranslation(module);
    FreeLibrary(module);
    return kErrMemory;
  }
  record->Module = module;
  record->Name = CopyOrNull(name);
  record->Subtitle = CopyOrNull(subtitle);
  // From here the slot owns the module and the texts. The -1 results below leave the record in
  // place, and UnloadExtension releases it.
  app->Extensions[slot] = record;
  BindGeneralEntries(module, record);
  ExtensionRoutines* routines = SlotRoutines(app, slot);
  *routines = ExtensionRoutines{};
  void** words = RunObjectRoutineWords(routines);
  // Routines are stored by position, so the name table must keep the order of the fields in
  // ExtensionRoutines. A name the plug-in lacks leaves null.
  for (int i = 0; i < kRunObjectRoutineCount; ++i)
    words[i] = reinterpret_cast<void*>(GetProcAddress(module, kRunObjectRoutineNames[i]));
  if (record->GetInfos) record->WideStrings = static_cast<uint32_t>(record->GetInfos(kInfoWideStrings));
  if (!record->GetRunObjectInfos) return -1;
  // Set before the call so that the plug-in can read its subtitle through the host while it fills
  // its information block.
  Host.Subtitle = record->Subtitle;
  // Only the low 16 bits decide: 0x10000 counts as no information, 0x10001 as success.
  return (record->GetRunObjectInfos(&Host, &routines->Info) & 0xFFFF) ? 0 : -1;
}

void UnloadExtension(PlayerApp* app, uint32_t slot) {
  if (!app->Extensions || slot >= app->ExtensionCount || !app->Extensions[slot]) return;
  ExtensionRecord* record = app->Extensions[slot];
  if (record->Module) {
    // "Free" is code inside the library and the translation is released by module handle, so both
    // must come before FreeLibrary.
    CallExtensionFree(record->Module);
    ReleaseTranslation(record->Module);
    FreeLibrary(record->Module);
  }
  // The host's subtitle word must not keep a freed text.
  if (Host.Subtitle && Host.Subtitle == record->Subtitle) Host.Subtitle = nullptr;
  FreeBlock(record->Name);
  FreeBlock(record->Subtitle);
  delete record;
  app->Extensions[slot] = nullptr;
  // Clears routine pointers that would otherwise lead into the unloaded library.
  if (app->ExtensionRoutineTable) *SlotRoutines(app, slot) = ExtensionRoutines{};
}

void UnloadAllExtensions(PlayerApp* app) {
  // Runs before the arrays are freed, because UnloadExtension reads the records through them and
  // the count.
  for (uint32_t slot = 0; slot < app->ExtensionCount; ++slot) UnloadExtension(app, slot);
  FreeAndClear(app->Extensions);
  FreeAndClear(app->ExtensionRoutineTable);
  app->ExtensionCount = 0;
}

namespace {

template <typename Call>
void Broadcast(PlayerApp* app, Call call) {
  // The application, array and count are tested again on each pass, so a null application or
  // missing array simply ends the loop. Empty slots are skipped.
  for (uint32_t slot = 0; app && app->Extensions && slot < app->ExtensionCount; ++slot)
    if (const ExtensionRecord* record = app->Extensions[slot]) call(*record);
}

}  // namespace

void BroadcastStartApp(PlayerApp* app) {
  Broadcast(app, [app](const ExtensionRecord& r) {
    // Each broadcast tests its own entry point, as a loaded plug-in may lack it, and ignores what
    // the call returns.
    if (r.StartApp) r.StartApp(&Host, app);
  });
}

void BroadcastEndApp(PlayerApp* app) {
  Broadcast(app, [app](const ExtensionRecord& r) {
    if (r.EndApp) r.EndApp(&Host, app);
  });
}

void BroadcastStartFrame(PlayerApp* app, int frame) {
  Broadcast(app, [app, frame](const ExtensionRecord& r) {
    if (r.StartFrame) r.StartFrame(&Host, app, frame);
  });
}

void BroadcastEndFrame(PlayerApp* app, int frame) {
  Broadcast(app, [app, frame](const ExtensionRecord& r) {
    if (r.EndFrame) r.EndFrame(&Host, app, frame);
  });
}

}  // namespace velm
