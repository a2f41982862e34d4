// Binding of velmkit: the player imports its ordinals with a delayed import, so
// the first call loads the library through this hook, from the private
// temporary folder into which the file pack extracted it.
#pragma once

#include <string>

namespace velm {
// Installs the delayed-import hooks; call before the first call into velmkit.
void InstallLibraryLoadHook();
// Full path of the velmkit.dll that the hook loads: in TempFolderPath, or
// "velmkit.dll" by the normal search order when there is no folder.
std::wstring LibraryPath();
}  // namespace velm
