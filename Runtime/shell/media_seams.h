// The calls into velmkit's media services (media context, display mode,
// display-window destruction and the current display window, filter managers,
// sound) that start-up, the display mode and shut-down make. They go through
// this table so that tests can stand in for the library; the defaults are
// velmkit's exports. Filter managers and the sound engine are not exported by
// velmkit yet: their entries are the least that lets the player run without
// them (no managers, so start-up goes on without them; nothing to stop).
#pragma once

#include <windows.h>

#include "velm/display_window.h"
#include "velm/media.h"

namespace velm {

struct MediaSeams {
  // CreateMediaContext (ordinal 2): a result of 32 or less is a failure.
  MediaContext* (*CreateMediaContext)(HINSTANCE module, HPALETTE palette);
  void (*DestroyMediaContext)(MediaContext* context);                  // ordinal 4
  int (*SetDisplayMode)(MediaContext* context, int flags);             // ordinal 3: the flags applied
  void (*DestroyDisplayWindow)(DisplayWindow* window);                 // ordinal 14
  void (*CallWindowSurfaceOp75)(DisplayWindow* window);                // ordinal 831
  void (*StopSound)(MediaContext* context, int what, int channel);     // ordinal 191
  void* (*CreateImageFilterManager)(const wchar_t* folder, DWORD flags);  // ordinals 794, 1053
  void* (*CreateSoundFilterManager)(const wchar_t* folder, DWORD flags);  // ordinals 795, 1054
  void (*ReleaseFilterManager)(void* manager);                            // UnloadAll, Release
  void* (*CreateSoundManager)(HWND window);                               // ordinals 389, 593
  void (*ReleaseSoundManager)(void* manager);                             // StopAll(1), delete
  void (*SetPremultiplyAlpha)(void* imageFilterManager, int on);          // ordinal 1128
};

extern MediaSeams Media;
// The defaults above.
MediaSeams DefaultMediaSeams();

}  // namespace velm
