// The display window record and the library-internal window operations.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/display_window.h"
#include "window/sprite_pool.h"

class cSurfaceImplementation;
class cSurfaceHandle;
struct MediaContext;

struct SharedPalette;

// Selects the palette's GDI palette into the window's DC (unless a full-screen
// window keeps palettes out) and sets the palette on the main surface.
void SetWindowPalette(DisplayWindow* window, SharedPalette* palette);

namespace velm {
// Sets the window's own hooks in the media context (done when a window is
// first made).
void RegisterWindowHooks();
// Copies the window rectangle into a DC surface over the window DC and blits.
void CopySurfaceToWindow(DisplayWindow* window, int x, int y, int width, int height);
// Frees everything the record owns and the record itself.
void FreeDisplayWindowRecord(DisplayWindow* window);
// Fills a rectangle of the main surface (used by the sprite engine).
int FillPlayfieldRect(DisplayWindow* window, int left, int top, int right, int bottom, COLORREF colour);
// The record whose window the calling thread is creating, handed to the
// window's WM_CREATE once (null when there is none).
DisplayWindow* TakeCreatingWindow();
// True for the class codes of display-module surfaces (9 to 27).
inline bool IsModuleClass(int code) { return code >= 9 && code <= 27; }
// Number of monitors of the system (1 when it does not say).
int GetMonitorCount();
// The process-wide full-screen window, or null.
DisplayWindow* FullScreenWindow();
}  // namespace velm
