// Entry point of velmkit.dll: the loader's notifications go to the library
// attach code of the media area, which keeps them free of display work.
#include <windows.h>

#include "media/media_context.h"
#include "palette/palettes.h"
#include "sound/ds_sound.h"
#include "sprite/sprite_images.h"
#include "velm/palette.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  // At process exit the other threads are gone, possibly holding the
  // library's locks: nothing is freed then, the system takes it all back.
  if (reason == DLL_PROCESS_DETACH && reserved) return TRUE;
  // The sound API that the first sound-filter load brings up is DirectSound's.
  if (reason == DLL_PROCESS_ATTACH) velm::InstallDirectSoundApi();
  if (reason == DLL_THREAD_DETACH || reason == DLL_PROCESS_DETACH) velm::ReleaseThreadSpriteImage();
  velm::LibraryAttach(module, reason);
  return TRUE;
}
