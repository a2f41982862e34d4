// The run-time globals of an application that live outside its frames: the
// players' controls, names, lives and scores, and the global values and
// strings, each possibly shared with the parent of a sub-application.
#pragma once

#include <cstdint>

#include "ground/records/app_state.h"

namespace velm {

// Builds the globals from the application header and the stored blocks (the
// shared ones are the parent's); at the start of the application and when a
// frame asks for unshared globals.
void InitRunGlobals(PlayerApp* app);
// Frees the globals this application owns; with `all` also the stored blocks.
void FreeRunGlobals(PlayerApp* app, bool all);

// The application whose global values (strings) are meant: the parent while
// the matching share flag is set.
PlayerApp* GetGlobalValuesOwner(PlayerApp* app);
PlayerApp* GetGlobalStringsOwner(PlayerApp* app);
// 1 when the owner's array has at least n entries (new ones integer 0).
int GrowGlobalValues(PlayerApp* app, uint32_t n);
// Grows the owner's string array to n slots (new ones empty); false when it
// cannot.
bool GrowGlobalStrings(PlayerApp* owner, uint32_t n);
// Value `index`, the array grown to index + 1 when needed; a shared integer 0
// for a null application, a negative index or a failed growth.
RunValue* GetGlobalValue(PlayerApp* app, int32_t index);
void SetGlobalValue(PlayerApp* app, int32_t index, const RunValue& value);
// String `index`, or a shared empty string.
const wchar_t* GetGlobalString(PlayerApp* app, int32_t index);
void SetGlobalString(PlayerApp* app, int32_t index, const wchar_t* text);

}  // namespace velm
