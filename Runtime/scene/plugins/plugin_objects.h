// The run-object routines of plug-in objects that the object records call by
// role (display, surface, pause, backgrounds, zone, collision mask), through
// the objects' hook.
#pragma once

#include <cstdint>

#include "objects/records/object_hooks.h"

namespace velm {

// Calls the routine of the role of the object's plug-in: 1 with *result set
// when the plug-in has it, 0 when it has not (or the object is no plug-in's).
int CallPluginObjectRoutine(ObjectRecord* object, ExtensionRole role, intptr_t argument, intptr_t* result);

// Fills the objects' hook with it.
void InstallPluginObjectCalls();

}  // namespace velm
