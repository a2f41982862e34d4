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

}  // namespace

MediaSeams DefaultMediaSeams() {
  return {::CreateMediaContext,   ::DestroyMediaContext, ::SetDisplayMode,          ::DestroyDisplayWindow,
          ::CallWindowSurfaceOp75, NoSoundToStop,       NoFilterManager,           NoFilterManager,
          NoFilterManagerToRelease, NoSoundManager,     NoSoundManagerToRelease,   NoPremultiply};
}

MediaSeams Media = DefaultMediaSeams();

}  // namespace velm
