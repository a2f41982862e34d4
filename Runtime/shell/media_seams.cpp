#include "shell/media_seams.h"

namespace velm {

namespace {

// Until velmkit exports its sound engine and filter managers: no manager is
// made and there is no sound to stop.
void NoSoundToStop(MediaContext*, int, int) {}
void* NoFilterManager(const wchar_t*, DWORD) { return nullptr; }
void NoFilterManagerToRelease(void*) {}
void* NoSoundManager(HWND) { return nullptr; }
void NoSoundManagerToRelease(void*) {}
void NoPremultiply(void*, int) {}
void NoBankToFree(MediaContext*, int) {}

}  // namespace

MediaSeams DefaultMediaSeams() {
  return {::SetDisplayMode,   ::CallWindowSurfaceOp75,  ::CopyScreenToWindowSurface, NoSoundToStop,
          NoFilterManager,    NoFilterManager,          NoFilterManagerToRelease,    NoSoundManager,
          NoSoundManagerToRelease, NoPremultiply,        NoBankToFree};
}

MediaSeams Media = DefaultMediaSeams();

}  // namespace velm
