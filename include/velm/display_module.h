// Display modules: separate files beside velmkit ("velmd3d9.dll",
// "velmd3d8.dll", "velmd3d11.dll") that provide hardware-drawn surface
// implementations. The library loads a module when a prototype of its driver
// is first asked for, takes the module's prototypes of the surface types 4..7
// (and 8 for Direct3D 11) into the driver's prototype handles, and from then
// on the module's surfaces are used through cSurfaceHandle and
// cSurfaceImplementation like any other.
//
// A module exports, by name:
//   int  SEInitialize(void)                nonzero = usable; called once after loading
//   void SEFree(void)                      optional; called before unloading
//   cSurfaceImplementation* SEGetSIPrototype(int type)   the module-owned prototype of a type, or 0
//   void SEFunction(int function, int32_t* values)       optional; function 0 only
// A module without SEInitialize or SEGetSIPrototype, or whose SEInitialize
// returns 0, makes its driver unavailable until UnloadDisplayModules.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/platform.h"

class cSurfaceImplementation;
struct MediaContext;

typedef int (*SEInitializeFn)();
typedef void (*SEFreeFn)();
typedef cSurfaceImplementation* (*SEGetSIPrototypeFn)(int type);
typedef void (*SEFunctionFn)(int function, int32_t* values);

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

extern "C" {
// Empties every module prototype handle (without releasing: the modules own
// their prototypes) and unloads the three modules.
VELMKIT_API void UnloadDisplayModules();
// SEFunction(0, {b, c, a, d}) of the Direct3D 11 module when the context's
// mode word says Direct3D 11 is in use and the module exports SEFunction.
VELMKIT_API void CallDisplayModuleFunction(MediaContext* context, int a, int b, int c, int d);
}
