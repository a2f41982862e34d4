#include "ground/process/media_seams.h"

#include "velm/sound.h"

namespace velm {

namespace {

// The manager is opened with no window of its own: the sound API chooses.
void* OpenSoundManager(HWND window) {
  CSoundManager* manager = ::CreateSoundManager(window);
  if (manager) manager->Open(nullptr);
  return manager;
}

void ReleaseSoundManager(void* object) {
  auto* manager = static_cast<CSoundManager*>(object);
  manager->StopAll(1);
  manager->Release();
}

}  // namespace

MediaSeams DefaultMediaSeams() {
  return {::SetDisplayMode, ::CallWindowSurfaceOp75, ::CopyScreenToWindowSurface, ::StopSound, OpenSoundManager,
          ReleaseSoundManager};
}

MediaSeams Media = DefaultMediaSeams();

}  // namespace velm
