// What tests need to work with the test display module (testmodule.cpp): the
// folder it is built into, its behaviour switch and its call log.
#pragma once

#include <windows.h>

#include <string>

namespace velmtest {

// <folder of the running test program>\testmodule, where velmd3d9.dll,
// velmd3d8.dll and velmd3d11.dll of the test module are built.
inline std::wstring TestModuleFolder() {
  wchar_t path[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  std::wstring own(path, length <= MAX_PATH ? length : 0);
  return own.substr(0, own.rfind(L'\\') + 1) + L"testmodule";
}

// L"" normal, L"fail-init", L"no-type4", L"fail-type5",
// L"fail-type5-after-resize" (no type-5 surface once a window was resized),
// L"depth0", L"fault-free", L"fault-init", L"fault-detach", L"busy-end",
// L"quiet" (no log after the module's initialisation); read by the module
// when it is initialised.
inline void SetTestModuleBehaviour(const wchar_t* behaviour) {
  SetEnvironmentVariableW(L"VELM_TESTMODULE", behaviour && *behaviour ? behaviour : nullptr);
}
// Depth of the module's prototypes (0: the default 32).
inline void SetTestModuleDepth(int depth) {
  SetEnvironmentVariableW(L"VELM_TESTMODULE_DEPTH", depth ? std::to_wstring(depth).c_str() : nullptr);
}

// "<module>:<event>;" for each call, e.g. "d3d9:attach;d3d9:init;d3d9:proto4;".
inline std::string TestModuleLog() {
  char text[4096] = "";
  const DWORD length = GetEnvironmentVariableA("VELM_TESTMODULE_LOG", text, sizeof(text));
  return length < sizeof(text) ? std::string(text, length) : std::string();
}
inline void ClearTestModuleLog() { SetEnvironmentVariableW(L"VELM_TESTMODULE_LOG", nullptr); }

// Calls the restore routines registered on the surfaces of the loaded module
// file (L"velmd3d9.dll" ...) as a lost device would: the number called, -1
// when the module is not loaded.
inline int RestoreTestModuleSurfaces(const wchar_t* file, int flag) {
  HMODULE module = GetModuleHandleW(file);
  auto restore = module ? reinterpret_cast<int (*)(int)>(reinterpret_cast<void*>(GetProcAddress(module, "TestModuleRestore")))
                        : nullptr;
  return restore ? restore(flag) : -1;
}

}  // namespace velmtest
