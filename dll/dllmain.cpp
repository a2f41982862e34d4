// Entry point of velmkit.dll: the loader's notifications go to the library
// attach code of the media area, which keeps them free of display work.
#include <windows.h>

#include "media/media_context.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  velm::LibraryAttach(module, reason);
  return TRUE;
}
