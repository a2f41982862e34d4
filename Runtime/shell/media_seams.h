// The calls into velmkit's media services (media context, display windows,
// filter managers, sound) that start-up, the display mode and shut-down make.
// They go through this table so that the library's exports can be bound in one
// place and tests can stand in for the library. Until the media exports exist
// the defaults are the least that lets the player start: a context that only
// starts the surface library, the software display at the screen's depth (every
// display module refused), a plain window for a display window, and no filter
// or sound managers (start-up goes on without them).
#pragma once

#include <windows.h>

struct MediaContext;

namespace velm {

struct MediaSeams {
  // CreateMediaContext (ordinal 2): a result of 32 or less is a failure.
  MediaContext* (*CreateMediaContext)(HINSTANCE module, int flags);
  void (*DestroyMediaContext)(MediaContext* context);                  // ordinal 4
  int (*SetDisplayMode)(MediaContext* context, int flags);             // ordinal 3: the flags applied
  // CreateDisplayWindowW: a display window showing the context in a new window
  // of the class; the window's handle through `window`.
  void* (*CreateDisplayWindow)(MediaContext* context, const wchar_t* className, const wchar_t* title, DWORD style,
                               int width, int height, HWND* window);
  void (*DestroyDisplayWindow)(void* displayWindow);                   // ordinal 14
  void (*SetCurrentDisplayWindow)(void* displayWindow);                // ordinal 831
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
