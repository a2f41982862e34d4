#include "shell/media_seams.h"

namespace velm {

namespace {

// Until velmkit exports its sound engine: no sound manager is made and there
// is no sound to stop.
void NoSoundToStop(MediaContext*, int, int) {}
void* NoSoundManager(HWND) { return nullptr; }
void NoSoundManagerToRelease(void*) {}

}  // namespace

MediaSeams DefaultMediaSeams() {
  return {::SetDisplayMode, ::CallWindowSurfaceOp75, ::CopyScreenToWindowSurface, NoSoundToStop, NoSoundManager,
          NoSoundManagerToRelease};
}

MediaSeams Media = DefaultMediaSeams();

}  // namespace velm
