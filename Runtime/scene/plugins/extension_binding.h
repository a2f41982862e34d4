// Object plug-ins (".vlx" files of the extraction folder): loading the ones an
// application lists, binding their entry points and run-object routines by
// name, unloading them, and telling every loaded plug-in when the
// application and each frame start and end.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ground/records/app_state.h"

namespace velm {

// The application's plug-in arrays for `count` slots, zeroed (plug-ins of an
// earlier list unloaded first): 0, or 8 when memory runs out.
int PrepareExtensionSlots(PlayerApp* app, uint32_t count);

// Loads the plug-in `name` ("<name>.vlx", or the name with its extension
// replaced, in the extraction folder) into `slot`, calls its "Initialize",
// binds its entry points and lets it fill its information block (the host's
// subtitle word holding `subtitle` meanwhile). 0 when loaded, when the slot
// holds a plug-in already or the name is empty; 13 for a slot outside the
// list; 8 when memory runs out; -1 when the plug-in cannot be found or
// loaded, refuses, or gives no information (the first two with their message
// unless error messages are off). Names that could leave the extraction
// folder (a drive, "..", a leading "\" or a "/") are not looked for.
int LoadExtension(PlayerApp* app, uint32_t slot, const wchar_t* name, const wchar_t* subtitle);

// Calls the plug-in's "Free", detaches its translation, unloads it and
// clears its slot.
void UnloadExtension(PlayerApp* app, uint32_t slot);
// Every slot, then the arrays; the application has no plug-in afterwards.
void UnloadAllExtensions(PlayerApp* app);

// The plug-in's "Initialize"(host, 0) and "Free"(host): their result, 0 when
// the plug-in lacks the entry point.
int CallExtensionInitialize(HMODULE module);
int CallExtensionFree(HMODULE module);

// The broadcasts, to every loaded plug-in in slot order that has the entry
// point: the application's start (state 0) and end, and each frame's start
// and end with its index.
void BroadcastStartApp(PlayerApp* app);
void BroadcastEndApp(PlayerApp* app);
void BroadcastStartFrame(PlayerApp* app, int frame);
void BroadcastEndFrame(PlayerApp* app, int frame);

}  // namespace velm
