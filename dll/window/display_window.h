// The display window record and the library-internal window operations.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/display_window.h"
#include "window/sprite_pool.h"

class cSurfaceImplementation;
class cSurfaceHandle;
struct MediaContext;

// The collision planes of a playfield: both 1-bit planes in one block.
struct CollisionPlanes {
  uint8_t* block;          // null when there are no planes
  int32_t obstacleOffset;  // -1 = absent
  int32_t platformOffset;  // -1 = absent
  int32_t planeSize;       // bytes per row x rows
  uint16_t bytesPerRow;
  int32_t allocatedLeft, allocatedRight, allocatedTop, allocatedBottom;
  int32_t activeLeft, activeTop, activeRight, activeBottom;
  int32_t originX, originY;
  uint16_t fineCollision;
};

struct DisplayWindow {
  MediaContext* context;
  HWND window;
  HWND parent;
  HWND mdiClient;
  HDC windowDC;             // kept for a window the library created
  HPALETTE selectedPalette; // context palette selected into the window DC
  HPALETTE previousPalette; // what the first selection replaced
  uint16_t flags;
  uint16_t options;
  uint16_t modeWord;        // copy of the context's mode word
  HDC paletteDC;
  int32_t surfaceAttached;  // -1 while a main surface is attached
  HPALETTE paletteDCPrevious;
  cSurfaceHandle* mainSurface;
  cSurfaceImplementation* mainImpl;
  cSurfaceHandle* secondarySurface;
  cSurfaceImplementation* secondaryImpl;
  CollisionPlanes planes;
  UpdateList* updates;      // kind-1 windows only
  int32_t playfieldWidth, playfieldHeight;
  int32_t frameWidth, frameHeight;  // window size minus client size
  uintptr_t background;     // brush, or a palette index / colour for kind 1
  COLORREF backColour;
  COLORREF penColour;
  int16_t backIndex;
  int16_t penIndex;
  int32_t penWidth;         // pen width - 1
  int32_t bkMode;
  int32_t rop2;
  HPEN pen;
  HCURSOR cursor;
  HCURSOR savedCursor;
  int32_t waitCount;
  HMENU menu;
  int32_t menuValue;
  SpritePool* sprites;
  uint16_t spriteOptions;   // the sprite engine's option word
  uint32_t lastPresentTime;
  int32_t layerCount;
  LayerParams* layers;
  cSurfaceHandle* extraSurface;
};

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
