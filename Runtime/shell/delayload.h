// Binding of velmkit: the player imports its ordinals with a delayed import, so
// the first call loads the library through this hook.
#pragma once

#include <string>

namespace velm {
// Folder from which velmkit.dll is loaded; empty means the program's own folder.
void SetLibraryFolder(const std::wstring& folder);
// Installs the delayed-import hook; call before the first call into velmkit.
void InstallLibraryLoadHook();
// Full path of the velmkit.dll that the hook loads.
std::wstring LibraryPath();
}  // namespace velm
