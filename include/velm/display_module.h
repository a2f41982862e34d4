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
//   void SEFunction(int function, intptr_t* values)      optional; function 0 only
//        (pointer-sized values: one of them may be an address)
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
typedef void (*SEFunctionFn)(int function, intptr_t* values);

extern "C" {
// Empties every module prototype handle (without releasing: the modules own
// their prototypes) and unloads the three modules.
VELMKIT_API void UnloadDisplayModules();
// SEFunction(0, {b, c, a, d}) of the Direct3D 11 module when the context's
// mode word says Direct3D 11 is in use and the module exports SEFunction.
// b is pointer-sized: callers hand a block over by its address.
VELMKIT_API void CallDisplayModuleFunction(MediaContext* context, int a, intptr_t b, int c, int d);
}
