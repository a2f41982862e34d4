// Transition libraries (velmwipe and others of the extraction folder), loaded
// by module name at the first transition that names them and kept until the
// player exits, and transition objects made from stored fade records.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/transition.h"

namespace velm {

struct TransitionLibRecord {
  HMODULE Module;
  wchar_t* Name;                          // the file name with its extension (owned)
  CreateTransitionProc CreateTransition;  // the library's "CreateTransition"
};

// The library of `name` ("<name>.dll", or the name with its extension
// replaced): one already loaded under that file name (letter case ignored),
// else loaded from the extraction folder. Null for a null or empty name, a
// name that could leave the folder, a library that cannot be found or
// loaded (with its message unless error messages are off) or that lacks
// "CreateTransition".
TransitionLibRecord* GetTransitionLibrary(const wchar_t* name);
// The libraries loaded so far.
uint32_t TransitionLibraryCount();
// Unloads every library (at the player's exit).
void FreeTransitionLibraries();

// A transition object of the record's library, identifier and parameters;
// `wideName` reads the module name as UTF-16 whatever the record's flags say
// (an ANSI name is the current application's text, in its code page).
// Null for a damaged record, a library that cannot be had or an identifier
// the library does not offer.
CTransition* CreateTransitionFromRecord(const uint8_t* record, uint32_t size, bool wideName);

}  // namespace velm
