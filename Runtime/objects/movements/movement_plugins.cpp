/*
 * Keeps the application's table of movement plug-ins: it allocates the zeroed records, fills one
 * at a time by loading the named library and finding its CreateMvt export, and empties them again.
 * The table hangs off PlayerApp as an untyped pointer with its count beside it.
 * PrepareMovementPlugins has to run before LoadMovementPlugin, which refuses an index the table
 * does not hold. While a translation is active, a module's texts are loaded after the module and
 * released before it.
 */
#include "objects/movements/movement_plugins.h"

#include <windows.h>

#include <cwchar>
#include <string>

#include "ground/process/shell_state.h"
#include "ground/records/player_memory.h"
#include "shell/resources/resource_translator.h"
#include "shell/startup/error_messages.h"

namespace velm {

namespace {

MovementPluginRecord* Records(PlayerApp* app) { return static_cast<MovementPluginRecord*>(app->MovementPlugins); }

// A plain file name: no folder separators, drive or stream colons, and not
// "." or "..".
bool PlainName(const wchar_t* name) {
  if (!std::wcscmp(name, L".") || !std::wcscmp(name, L"..")) return false;
  for (const wchar_t* c = name; *c; ++c)
    if (*c == L'\\' || *c == L'/' || *c == L':') return false;
  return true;
}

bool TranslationActive() { return TranslationFolder && ResourceTranslator.GetLanguage(); }

}  // namespace

int PrepareMovementPlugins(PlayerApp* app, uint32_t count) {
  // A repeated call frees the old modules here, before their table's pointer is overwritten.
  UnloadAllMovementPlugins(app);
  if (!count) return 0;
  if (count > 0xFFFF) return 8;
  void* records = AllocZeroBlock(count * sizeof(MovementPluginRecord));
  if (!records) return 8;
  app->MovementPlugins = records;
  app->MovementPluginCount = count;
  return 0;
}

int LoadMovementPlugin(PlayerApp* app, uint32_t index, const wchar_t* name) {
  if (!name || !*name) return 0;
  if (index >= app->MovementPluginCount || !app->MovementPlugins) return 13;
  std::wstring path = ExtractionFolder ? ExtractionFolder : L"";
  path += L'\\';
  path += name;
  path += L".mvx";
  // A name that leaves the folder, or a path too long to hold ".mvx", names
  // no plug-in of the application.
  if (!PlainName(name) || path.size() >= MAX_PATH) {
    ShowCannotLoadMessage(path.c_str());
    return -1;
  }
  // 0x8001 joins SEM_FAILCRITICALERRORS and SEM_NOOPENFILEERRORBOX, so Windows shows no box of its
  // own and the messages below speak instead. The previous mode is put back at once.
  const UINT mode = SetErrorMode(0x8001);
  HMODULE module = LoadLibraryW(path.c_str());
  SetErrorMode(mode);
  if (!module) {
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
      ShowCannotFindMessage(path.c_str());
    else
      ShowCannotLoadMessage(path.c_str());
    return -1;
  }
  if (TranslationActive()) {
    std::wstring text = TranslationFolder;
    if (!text.empty() && text.back() != L'\\') text += L'\\';
    ResourceTranslator.LoadTranslation(module, (text + name + L".txt").c_str(), 0);
  }
  // The module is recorded before the steps that can still fail, so a record left without a name
  // or CreateMvt still has its library freed by UnloadMovementPlugin.
  MovementPluginRecord& record = Records(app)[index];
  record.Module = module;
  const size_t length = std::wcslen(name);
  record.Name = static_cast<wchar_t*>(AllocBlock((length + 1) * sizeof(wchar_t)));
  if (!record.Name) return 8;
  std::wmemcpy(record.Name, name, length + 1);
  record.CreateMvt = reinterpret_cast<CreateMvtRoutine>(reinterpret_cast<void*>(GetProcAddress(module, "CreateMvt")));
  return record.CreateMvt ? 0 : -1;
}

void UnloadMovementPlugin(PlayerApp* app, uint32_t index) {
  if (index >= app->MovementPluginCount || !app->MovementPlugins) return;
  MovementPluginRecord& record = Records(app)[index];
  if (record.Module) {
    if (TranslationActive()) ResourceTranslator.ReleaseModule(record.Module);
    FreeLibrary(record.Module);
  }
  FreeBlock(record.Name);
  record = MovementPluginRecord{};
}

void UnloadAllMovementPlugins(PlayerApp* app) {
  // The count must stand until the loop is done, because UnloadMovementPlugin checks each index
  // against it.
  for (uint32_t i = 0; i < app->MovementPluginCount; ++i) UnloadMovementPlugin(app, i);
  FreeAndClear(app->MovementPlugins);
  app->MovementPluginCount = 0;
}

MovementPluginRecord* FindMovementPluginRecord(PlayerApp* app, const wchar_t* name) {
  for (uint32_t i = 0; name && app->MovementPlugins && i < app->MovementPluginCount; ++i)
    if (Records(app)[i].Name && !lstrcmpiW(Records(app)[i].Name, name)) return &Records(app)[i];
  return nullptr;
}

}  // namespace velm
