// The test plug-ins of tests/plugins as an application's object plug-ins and
// movement plug-ins: loaded from bin/testplugins beside the test program
// (object plug-ins through the player's own binding), and unloaded again.
#pragma once

#include <windows.h>

#include <string>

#include "ground/records/app_state.h"
#include "ground/records/player_memory.h"
#include "scene/plugins/extension_binding.h"

namespace velmtest {

// An entry point of a module as a function pointer of its type, or null.
template <typename Function>
Function PluginEntry(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// <the test program's folder>\testplugins.
inline std::wstring TestPluginFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder = path;
  folder.resize(folder.find_last_of(L'\\'));
  return folder + L"\\testplugins";
}

// <the test program's folder>\testplugins\<file>.
inline std::wstring TestPluginPath(const wchar_t* file) { return TestPluginFolder() + L"\\" + file; }

// The test plug-ins' folder as the extraction folder while it lives.
class TestPluginsExtracted {
 public:
  TestPluginsExtracted() : folder_(TestPluginFolder()), kept_(velm::ExtractionFolder) {
    velm::ExtractionFolder = folder_.data();
  }
  ~TestPluginsExtracted() { velm::ExtractionFolder = kept_; }
  TestPluginsExtracted(const TestPluginsExtracted&) = delete;
  TestPluginsExtracted& operator=(const TestPluginsExtracted&) = delete;

 private:
  std::wstring folder_;
  wchar_t* kept_;
};

// Loads the object plug-in `name` of the test plug-ins' folder ("tobj") into
// `slot` through the player's binding (the application's slots grow to hold
// it); its module, or null.
inline HMODULE BindObjectPlugin(velm::PlayerApp* app, uint32_t slot, const wchar_t* name) {
  if (slot >= app->ExtensionCount) {
    void* records = app->Extensions;
    void* routines = app->ExtensionRoutineTable;
    if (!velm::TryRealloc((slot + 1) * sizeof(velm::ExtensionRecord*), &records)) return nullptr;
    app->Extensions = static_cast<velm::ExtensionRecord**>(records);
    if (!velm::TryRealloc((slot + 1) * sizeof(velm::ExtensionRoutines), &routines)) return nullptr;
    app->ExtensionRoutineTable = routines;
    for (uint32_t i = app->ExtensionCount; i <= slot; ++i) {
      app->Extensions[i] = nullptr;
      static_cast<velm::ExtensionRoutines*>(routines)[i] = velm::ExtensionRoutines{};
    }
    app->ExtensionCount = slot + 1;
  }
  TestPluginsExtracted extracted;
  if (velm::LoadExtension(app, slot, name, nullptr) != 0 || !app->Extensions[slot]) return nullptr;
  return app->Extensions[slot]->Module;
}

// The routines of a bound plug-in's slot.
inline velm::ExtensionRoutines& PluginRoutines(velm::PlayerApp* app, uint32_t slot) {
  return static_cast<velm::ExtensionRoutines*>(app->ExtensionRoutineTable)[slot];
}

inline void UnbindObjectPlugins(velm::PlayerApp* app) { velm::UnloadAllExtensions(app); }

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
