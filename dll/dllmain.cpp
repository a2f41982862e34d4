// Entry point of velmkit.dll: the loader's notifications go to the library
// attach code of the media area, which keeps them free of display work.
#include <windows.h>

#include "media/media_context.h"
#include "palette/palettes.h"
#include "velm/palette.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  // At process exit the other threads are gone, possibly holding the
  // library's locks: nothing is freed then, the system takes it all back.
  if (reason == DLL_PROCESS_DETACH && reserved) return TRUE;
  velm::LibraryAttach(module, reason);
  return TRUE;
}
