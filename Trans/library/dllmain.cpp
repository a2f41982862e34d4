// The entry point of velmwipe.dll: remembers the module whose resources hold
// the names and the setup dialogs.
#include <windows.h>

#include "common/seams.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) velm::wipe::SetResourceModule(module);
  return TRUE;
}
