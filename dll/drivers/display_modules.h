// Display modules, internal side: the loader of a driver's module, the
// guarded call into a module and the module folder switch of the tests.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/display_module.h"

// The loaded module of one driver and its entry points.
struct DisplayModuleLoader {
  HMODULE module;      // 0 when none is loaded
  int32_t tried;       // 1 after a load that failed: the driver is not loaded again
  SEInitializeFn SEInitialize;
  SEFreeFn SEFree;
  SEGetSIPrototypeFn SEGetSIPrototype;
  SEFunctionFn SEFunction;

  // Loads the module file at `path` and initialises it; on any failure the
  // module is freed again and `tried` is set.
  void Load(const wchar_t* path);
  // SEFree (when exported) and freeing the module, each guarded so that a
  // fault inside the module is swallowed; clears the module and `tried`.
  // Nonzero when a module was freed.
  int Unload();
};

// Loads the display module of driver 5, 6 or 7 when it is not loaded yet and
// was not tried in vain. Nonzero when the driver's type-4 prototype exists
// afterwards; 0 for any other driver code.
int LoadDisplayModule(int driver);
// The process-wide loader of a driver (null for other codes).
DisplayModuleLoader* GetDisplayModuleLoader(int driver);

namespace velm {
// CallDisplayModuleFunction for a mode word given directly (the context's
// display mode word).
void CallDisplayModuleFunctionForMode(unsigned modeWord, int a, intptr_t b, int c, int d);
// Runs routine(argument); a processor fault raised inside it (access
// violation, illegal instruction, division by zero and the like) is swallowed
// and the call returns false. Faults on other threads are not touched.
bool CallGuarded(void (*routine)(void*), void* argument);
// Test seam: look for display modules in `folder` instead of beside the
// library (null: beside the library again). Internal, never exported.
void SetDisplayModuleFolderForTest(const wchar_t* folder);
// The folder the seam names, or null when it is off.
const wchar_t* DisplayModuleFolderForTest();
}  // namespace velm
