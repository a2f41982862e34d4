// The calls into velmkit that tests stand in for (the display mode, the
// current display window, the screen capture, sound), and those that velmkit
// does not export yet (the sound manager and sound stops). Every other call of
// the player goes straight to velmkit's exports. The defaults are the exports;
// for the missing ones the least that lets the player run without them: no
// sound manager (start-up goes on without it), nothing to stop.
#pragma once

#include <windows.h>

#include "velm/display_window.h"
#include "velm/media.h"

namespace velm {

struct MediaSeams {
  int (*SetDisplayMode)(MediaContext* context, int flags);             // ordinal 3: the flags applied
  void (*CallWindowSurfaceOp75)(DisplayWindow* window);                // ordinal 831
  int (*CopyScreenToWindowSurface)(DisplayWindow* window);             // ordinal 35
  void (*StopSound)(MediaContext* context, int what, int channel);     // ordinal 191
  void* (*CreateSoundManager)(HWND window);                               // ordinals 389, 593
  void (*ReleaseSoundManager)(void* manager);                             // StopAll(1), delete
};

extern MediaSeams Media;
// The defaults above.
MediaSeams DefaultMediaSeams();

}  // namespace velm
