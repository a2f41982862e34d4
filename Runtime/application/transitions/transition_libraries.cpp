/*
 * Keeps a table of loaded transition DLLs and turns stored fade records into transition objects. A
 * record's module name is brought to UTF-16, looked up in the table or loaded into it, and the
 * library's create function is then called with the record's identifier and parameters. A returned
 * library record points into the table, which a later load may move, so it is for immediate use
 * and not for keeping.
 */
#include "application/transitions/transition_libraries.h"

#include <cwchar>

#include "data/files/app_paths.h"
#include "data/reader/byte_source.h"
#include "data/reader/transition_record.h"
#include "ground/records/app_state.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "scene/plugins/plugin_library.h"
#include "shell/startup/error_messages.h"

namespace velm {

namespace {

TransitionLibRecord* libraries = nullptr;
uint32_t libraryCount = 0;

}  // namespace

TransitionLibRecord* GetTransitionLibrary(const wchar_t* name) {
  if (!name || !name[0]) return nullptr;
  // The extension is set on a copy: the caller's name stays as it is.
  wchar_t file[MAX_PATH];
  const size_t length = std::wcslen(name);
  // Leaves room for ".dll" and the terminator: with MAX_PATH 260 the longest name taken is 255
  // units, and 255 + 4 + 1 fills the buffer exactly.
  if (length + 4 >= MAX_PATH) return nullptr;
  std::wmemcpy(file, name, length + 1);
  SetPathExtension(file, L".dll");
  for (uint32_t i = 0; i < libraryCount; ++i)
    if (CompareStringOrdinal(libraries[i].Name, -1, file, -1, TRUE) == CSTR_EQUAL) return &libraries[i];
  wchar_t path[MAX_PATH];
  if (!ExtractionFolderPath(name, L".dll", path)) {
    ShowCannotFindMessage(PathFileName(file));
    return nullptr;
  }
  HMODULE module = LoadPluginLibrary(path);
  if (!module) return nullptr;
  auto create = reinterpret_cast<CreateTransitionProc>(reinterpret_cast<void*>(GetProcAddress(module, "CreateTransition")));
  wchar_t* copy = create ? AllocTextCopy(file, std::wcslen(file)) : nullptr;
  void* table = libraries;
  // A null copy stands for a missing export as well as for lack of memory. The table grows through
  // a local pointer, so on failure the old table and its count still hold.
  if (!copy || !TryRealloc((libraryCount + 1) * sizeof(TransitionLibRecord), &table)) {
    FreeBlock(copy);
    FreeLibrary(module);
    return nullptr;
  }
  libraries = static_cast<TransitionLibRecord*>(table);
  libraries[libraryCount] = {module, copy, create};
  return &libraries[libraryCount++];
}

uint32_t TransitionLibraryCount() { return libraryCount; }

void FreeTransitionLibraries() {
  // Transitions made by these libraries run code inside the modules, so they must be gone before
  // this call.
  for (uint32_t i = 0; i < libraryCount; ++i) {
    FreeLibrary(libraries[i].Module);
    FreeBlock(libraries[i].Name);
  }
  FreeAndClear(libraries);
  libraryCount = 0;
}

CTransition* CreateTransitionFromRecord(const uint8_t* record, uint32_t size, bool wideName) {
  TransitionRecordView view;
  if (!ReadTransitionRecord(record, size, wideName, &view)) return nullptr;
  wchar_t name[MAX_PATH];
  if (view.NameUnits >= MAX_PATH) return nullptr;
  // NameUnits leaves out the terminator. Both branches convert one unit more, so the name arrives
  // terminated; 259 units fill the 260 of the buffer.
  if (view.Flags & kTransitionWideName) {
    for (uint32_t i = 0; i <= view.NameUnits; ++i) name[i] = static_cast<wchar_t>(ReadU16(view.Name + 2 * i));
  } else if (!MultiByteToWideChar(AppCodePage(CurrentApp()), 0, reinterpret_cast<const char*>(view.Name),
                                  static_cast<int>(view.NameUnits) + 1, name, MAX_PATH)) {
    return nullptr;
  }
  TransitionLibRecord* library = GetTransitionLibrary(name);
  if (!library) return nullptr;
  return library->CreateTransition(0, view.Identifier, view.Params, view.ParamsSize);
}

}  // namespace velm
