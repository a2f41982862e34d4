// The media context: velmkit's per-application state (display mode and
// palette, banks, back buffer, sound channels, display windows, display-module
// atlases) and the palettes that each display mode uses. Callers hold a
// context as an opaque pointer and pass it to the library's exports.
//
// The library needs no start-up call: the first call that needs the surface
// library (a context, a surface prototype) starts it for the calling thread.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/image_data.h"
#include "velm/platform.h"

struct MediaContext;
struct SharedPalette;

// The library's version number.
enum : int { kLibraryVersion = 0x30124 };

extern "C" {
// A new context for the caller's module instance, with the HPALETTE (0: the
// library's default palette) as its palette; 0 when memory runs out.
VELMKIT_API MediaContext* CreateMediaContext(HINSTANCE instance, HPALETTE palette);
// Stops its sounds, destroys its windows, frees its banks and the record
// (null accepted; a destroy during the destroy does nothing).
VELMKIT_API void DestroyMediaContext(MediaContext* context);
// Sets the display mode from flags (low 4 bits mode code, 0 = the screen's;
// 0x10 display module, 0x40 Direct3D 11, 0x80 Direct3D 8) and returns the mode
// word in force: the flags of drivers that could not be loaded are dropped.
VELMKIT_API int SetDisplayMode(MediaContext* context, int flags);
VELMKIT_API int GetLibraryVersion();

// ---- Context and display-mode palettes ----
// The context palette becomes the HPALETTE's colours (reselected into every
// window in the 8-bit mode); 0 without a context.
VELMKIT_API int SetContextPalette(MediaContext* context, HPALETTE palette);
// The same with a shared palette when one is given; windows that showed the
// old palette show the new one.
VELMKIT_API void ChangeContextPalette(MediaContext* context, HPALETTE palette, SharedPalette* shared);
// Index of the context palette's entry nearest to black (not entry 0); 4
// without a context.
VELMKIT_API int GetBlackPaletteIndex(MediaContext* context);
// Copies the palette of a mode word (entry flags 0) into `out` when given;
// returns its entry count, 0 for the true-colour modes.
VELMKIT_API int GetModePalette(LOGPALETTE* out, int mode, MediaContext* context);
// The colour of an entry of a mode's palette; 0 out of range or without one.
VELMKIT_API COLORREF GetPaletteColor(MediaContext* context, int mode, int index);
// Palette index of a colour in a mode (0x0100iiii names index iiii itself);
// -1 for the true-colour modes.
VELMKIT_API int GetModeColorIndex(MediaContext* context, int mode, COLORREF colour);
VELMKIT_API SharedPalette* AcquirePalette(const LOGPALETTE* palette);
VELMKIT_API void FreePalette(SharedPalette* palette);
// A new GDI palette (owned by the caller) of the default palette, entries
// 10-245 taken from the 236 four-byte entries found 40 bytes into `source`
// when it is given. The library's own default palette is never changed.
VELMKIT_API HPALETTE MakeDefaultGDIPalette(const void* source);
}
