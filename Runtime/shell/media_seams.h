// The calls into velmkit that tests stand in for (the display mode, the
// current display window, the screen capture, sound), and those that velmkit
// does not export yet (filter managers, the sound manager, banks). Every other
// call of the player goes straight to velmkit's exports. The defaults are the
// exports; for the missing ones the least that lets the player run without
// them: no managers (start-up goes on without them), nothing to stop or free.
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
  void* (*CreateImageFilterManager)(const wchar_t* folder, DWORD flags);  // ordinals 794, 1053
  void* (*CreateSoundFilterManager)(const wchar_t* folder, DWORD flags);  // ordinals 795, 1054
  void (*ReleaseFilterManager)(void* manager);                            // UnloadAll, Release
  void* (*CreateSoundManager)(HWND window);                               // ordinals 389, 593
  void (*ReleaseSoundManager)(void* manager);                             // StopAll(1), delete
  void (*SetPremultiplyAlpha)(void* imageFilterManager, int on);          // ordinal 1128
  void (*FreeBank)(MediaContext* context, int bank);                      // ordinal 5
};

extern MediaSeams Media;
// The defaults above.
MediaSeams DefaultMediaSeams();

}  // namespace velm
