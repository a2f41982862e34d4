// The calls into velmkit that tests stand in for: the display mode, the current
// display window, the screen capture, and sound (stops, the sound manager).
// Every other call of the player goes straight to velmkit's exports. The
// defaults are the exports.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/display_window.h"
#include "velm/media.h"

namespace velm {

struct MediaSeams {
  int (*SetDisplayMode)(MediaContext* context, int flags);             // ordinal 3: the flags applied
  void (*CallWindowSurfaceOp75)(DisplayWindow* window);                // ordinal 831
  int (*CopyScreenToWindowSurface)(DisplayWindow* window);             // ordinal 35
  int (*StopSound)(MediaContext* context, int type, uintptr_t sound);  // ordinal 191
  // A sound manager for the window, opened (ordinals 389, 593); null when the
  // library has no sound API.
  void* (*CreateSoundManager)(HWND window);
  // Stops every sound of the manager and releases it (ordinals 755, 400).
  void (*ReleaseSoundManager)(void* manager);
};

extern MediaSeams Media;
// The defaults above.
MediaSeams DefaultMediaSeams();

}  // namespace velm
