// Paths that the authoring tool stored, mapped to where the application runs,
// and the small path edits the player makes on 260-character buffers.
#pragma once

#include "velm/platform.h"

namespace velm {

constexpr int kPathUnits = 260;

// Rewrites in place (260 characters) a path that lies in one of the author's
// folders of the current application (the folder of its build path, else of
// its editor path) so that it points into the application's folder, or into
// the extraction folder when the application's files were put there (third
// header flag 0x0040). Other paths are left as they are, and so is a path
// whose mapped form would not fit. The first argument is not used.
void RelocateAppPath(void* unused, wchar_t* path);
// The same for an ANSI path (at most 260 bytes): converted with the ANSI code
// page, mapped, and converted back when the result fits.
void RelocateAppPathA(void* unused, char* path);
// The two forms as plug-ins receive them (their calling convention).
void VELM_STDCALL RelocateAppPathCallback(void* unused, wchar_t* path);
void VELM_STDCALL RelocateAppPathCallbackA(void* unused, char* path);

// 1 when `path` is longer than the folder part of `folderPath` (the text up
// to and including its last backslash) and begins with it, letter case
// ignored; *tail then points into `path` after that folder part. 0 for an
// empty or null argument or a folder path without backslash.
int PathInAuthorFolder(const wchar_t* folderPath, const wchar_t* path, const wchar_t** tail);

// Appends "\" to a non-empty path that does not end with one (within 260
// characters).
void AppendBackslash(wchar_t* path);
// Removes a final "\" from a path longer than 3 characters.
void StripTrailingBackslash(wchar_t* path);
// Replaces the part of the path from its last "." by `extension` when no "\"
// follows that "."; otherwise appends `extension` (within 260 characters).
void SetPathExtension(wchar_t* path, const wchar_t* extension);

}  // namespace velm
