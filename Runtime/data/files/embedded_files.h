// Files carried inside the application data: found by the name the author
// gave them, opened in place in the application file, or extracted to a
// temporary copy while callers need a real path (with a use count).
#pragma once

#include <windows.h>

#include <cstdint>

#include "ground/records/app_state.h"

namespace velm {

// Appends a file read from chunk 0x2238 to the application's list (taking
// it), its name mapped with RelocateAppPath to the application's own folder
// (whatever the third header flag 0x0040 says): 0 or 8 (the file is freed).
int AddEmbeddedFile(PlayerApp* app, EmbeddedFile* file);
// Deletes every extracted copy and frees the list.
void FreeEmbeddedFiles(PlayerApp* app);

// The first file of the current application whose name equals `name`, letter
// case ignored; null for a null or empty name.
EmbeddedFile* FindEmbeddedFile(const wchar_t* name);
// An embedded file: the application file opened again and positioned at its
// data, *size its size. Another name: the file on disk, *size its size. -1
// (INVALID_HANDLE_VALUE) for an empty name or a file that cannot be opened.
// `size` may be null.
HANDLE OpenAppOrEmbeddedFile(const wchar_t* name, DWORD* size);
// Closes a handle of OpenAppOrEmbeddedFile; -1, null and the current
// application's own file handle are left alone.
void CloseAppOrEmbeddedFile(HANDLE file);
// A real path (260 characters) for `name`: a name that is not embedded is
// copied (1); an embedded file is extracted on the first request and its use
// count raised (1); 0 for a null or empty name (path emptied), an embedded
// file of size 0, or a failed extraction (which leaves no file behind).
int GetRealPathOfFile(const wchar_t* name, wchar_t* path);
// Gives back a real path: at the last release the extracted copy is deleted.
void ReleaseRealPathOfFile(const wchar_t* name);

}  // namespace velm
