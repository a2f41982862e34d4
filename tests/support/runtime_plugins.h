// The test plug-ins of tests/plugins as an application's object plug-ins and
// movement plug-ins: loaded from bin/testplugins beside the test program,
// their entry points and run-object routines looked up by the names the
// runtime uses, and unloaded again.
#pragma once

#include <windows.h>

#include <string>
#include <type_traits>

#include "application/records/app_state.h"
#include "application/records/player_memory.h"

namespace velmtest {

// An entry point of a module as a function pointer of its type, or null.
template <typename Function>
Function PluginEntry(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// <the test program's folder>\testplugins\<file>.
inline std::wstring TestPluginPath(const wchar_t* file) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder = path;
  folder.resize(folder.find_last_of(L'\\') + 1);
  return folder + L"testplugins\\" + file;
}

// Loads `file` as the object plug-in of `slot` (the application's arrays
// grow to hold it), binds its entry points and routines and lets it fill its
// information block; its module, or null.
inline HMODULE BindObjectPlugin(velm::PlayerApp* app, uint32_t slot, const wchar_t* file) {
  if (slot >= app->ExtensionCount) {
    void* records = app->Extensions;
    void* routines = app->ExtensionRoutineTable;
    if (!velm::TryRealloc((slot + 1) * sizeof(velm::ExtensionRecord*), &records) ||
        !velm::TryRealloc((slot + 1) * sizeof(velm::ExtensionRoutines), &routines))
      return nullptr;
    app->Extensions = static_cast<velm::ExtensionRecord**>(records);
    app->ExtensionRoutineTable = routines;
    for (uint32_t i = app->ExtensionCount; i <= slot; ++i) {
      app->Extensions[i] = nullptr;
      static_cast<velm::ExtensionRoutines*>(routines)[i] = velm::ExtensionRoutines{};
    }
    app->ExtensionCount = slot + 1;
  }
  HMODULE module = LoadLibraryW(TestPluginPath(file).c_str());
  if (!module) return nullptr;
  velm::ExtensionRecord* record = new velm::ExtensionRecord{};
  app->Extensions[slot] = record;
  velm::ExtensionRoutines& routines = static_cast<velm::ExtensionRoutines*>(app->ExtensionRoutineTable)[slot];
  routines = velm::ExtensionRoutines{};
  record->Module = module;
  auto entry = [module](const char* name, auto& field) {
    field = PluginEntry<std::remove_reference_t<decltype(field)>>(module, name);
  };
  entry("GetInfos", record->GetInfos);
  entry("LoadObject", record->LoadObject);
  entry("UnloadObject", record->UnloadObject);
  entry("UpdateFileNames", record->UpdateFileNames);
  entry("GetRunObjectInfos", record->GetRunObjectInfos);
  entry("EnumElts", record->EnumElts);
  entry("UpdateEditStructure", record->UpdateEditStructure);
  void** words = velm::RunObjectRoutineWords(&routines);
  for (int i = 0; i < velm::kRunObjectRoutineCount; ++i)
    words[i] = reinterpret_cast<void*>(GetProcAddress(module, velm::kRunObjectRoutineNames[i]));
  if (record->GetInfos) record->WideStrings = static_cast<uint32_t>(record->GetInfos(velm::kInfoWideStrings));
  if (record->GetRunObjectInfos) record->GetRunObjectInfos(&velm::Host, &routines.Info);
  return module;
}

// The routines of a bound plug-in's slot.
inline velm::ExtensionRoutines& PluginRoutines(velm::PlayerApp* app, uint32_t slot) {
  return static_cast<velm::ExtensionRoutines*>(app->ExtensionRoutineTable)[slot];
}

inline void UnbindObjectPlugins(velm::PlayerApp* app) {
  for (uint32_t i = 0; i < app->ExtensionCount; ++i) {
    if (!app->Extensions[i]) continue;
    if (app->Extensions[i]->Module) FreeLibrary(app->Extensions[i]->Module);
    delete app->Extensions[i];
  }
  velm::FreeAndClear(app->Extensions);
  velm::FreeAndClear(app->ExtensionRoutineTable);
  app->ExtensionCount = 0;
}

// Adds `file` to the application's movement plug-ins under `name`.
inline HMODULE BindMovementPlugin(velm::PlayerApp* app, const wchar_t* name, const wchar_t* file) {
  void* records = app->MovementPlugins;
  if (!velm::TryRealloc((app->MovementPluginCount + 1) * sizeof(velm::MovementPluginRecord), &records))
    return nullptr;
  app->MovementPlugins = records;
  HMODULE module = LoadLibraryW(TestPluginPath(file).c_str());
  if (!module) return nullptr;
  velm::MovementPluginRecord& record = static_cast<velm::MovementPluginRecord*>(records)[app->MovementPluginCount++];
  record.Module = module;
  record.Name = static_cast<wchar_t*>(velm::AllocZeroBlock((wcslen(name) + 1) * sizeof(wchar_t)));
  wcscpy(record.Name, name);
  record.CreateMvt = PluginEntry<velm::CreateMvtRoutine>(module, "CreateMvt");
  return module;
}

inline void UnbindMovementPlugins(velm::PlayerApp* app) {
  velm::MovementPluginRecord* records = static_cast<velm::MovementPluginRecord*>(app->MovementPlugins);
  for (uint32_t i = 0; i < app->MovementPluginCount; ++i) {
    if (records[i].Module) FreeLibrary(records[i].Module);
    velm::FreeBlock(records[i].Name);
  }
  velm::FreeBlock(app->MovementPlugins);
  app->MovementPlugins = nullptr;
  app->MovementPluginCount = 0;
}

}  // namespace velmtest
