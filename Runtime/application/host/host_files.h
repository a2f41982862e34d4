// Files that plug-ins open through the host: an embedded file of the application
// or a file on disk.
#pragma once

#include <windows.h>

namespace velm {

// A handle positioned at the start of the named file, its size in *size; -1
// (INVALID_HANDLE_VALUE) on failure or for a null name. The third argument is
// not used.
HANDLE HostOpenFileW(const wchar_t* name, DWORD* size, DWORD unused);
// Closes a handle of HostOpenFileW; -1 and the application's own file are
// left alone.
void HostCloseFile(HANDLE file);

}  // namespace velm
