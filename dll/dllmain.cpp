// Entry point of velmkit.dll.
#include <windows.h>

#include "velm/palette.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_THREAD_ATTACH:
      // Every new thread gets its palette list; the loading thread gets its own
      // through the surface library's start.
      InitThreadPalettes();
      break;
    case DLL_THREAD_DETACH:
      ReleaseThreadPalettes();
      break;
    case DLL_PROCESS_DETACH:
      velm::FreeAllPalettes();
      break;
    default:
      break;
  }
  return TRUE;
}
