// The libraries of plug-ins and transitions that the player loads from its
// extraction folder by the name the application data gives.
#pragma once

#include <windows.h>

namespace velm {

// The path of `name` in the extraction folder with its extension set to
// `extension` (the part from the name's last "." replaced, or the extension
// appended when a "\" follows that "."), into `path` (260 characters).
// False without an extraction folder, for an empty name, a name that could
// lead out of the folder (a ":", a "/", a leading "\" or a ".." part) and a
// path that would not fit.
bool ExtractionFolderPath(const wchar_t* name, const wchar_t* extension, wchar_t* path);

// The file-name part of a path (after its last "\").
const wchar_t* PathFileName(const wchar_t* path);

// Loads the library at `path` with the system's critical-error and
// open-file boxes off. On failure, unless error messages are off, shows
// "Cannot load ..." with the file-name part when the file exists, else
// "Cannot find ...!"; null then.
HMODULE LoadPluginLibrary(const wchar_t* path);

}  // namespace velm
