// The calls of the main and frame windows into velmkit's display windows and
// banks. They go through this one table so that tests can stand in for the
// library; the defaults are velmkit's exports.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/display_window.h"
#include "velm/media.h"

namespace velm {

// A window flag of the player's own (the low 16 bits of a description's flags
// become the window's flags): the frame display window is built over the MDI
// client of the main window.
enum : unsigned { kDisplayBuiltOverMdi = 0x0400 };

struct DisplaySeams {
  DisplayWindow* (*createDisplayWindow)(MediaContext* context, const WindowDesc* desc);  // ordinal 1080
  WNDPROC displayWindowProc;                                                           // ordinal 1070
  HWND (*getWindowHandle)(DisplayWindow* window);                                      // ordinal 18
  int (*getWindowFlags)(DisplayWindow* window);                                        // ordinal 16
  void (*setWindowFlags)(DisplayWindow* window, int flags);                            // ordinal 17
  HWND (*getMdiClient)(DisplayWindow* window);                                         // ordinal 19
  HMENU (*setWindowMenu)(DisplayWindow* window, HMENU menu, int value);                // ordinal 23
  intptr_t (*controlDisplayWindow)(DisplayWindow* window, int code, intptr_t value);   // ordinal 31
  int (*attachWindowSurface)(DisplayWindow* window, cSurfaceHandle* surface);          // ordinal 32
  cSurfaceHandle* (*getWindowSurface)(DisplayWindow* window, int which);               // ordinal 34
  void (*callWindowSurfaceOp81)(DisplayWindow* window);                                // ordinal 832
  void (*updateWindowArea)(DisplayWindow* window, const RECT* rect);                   // ordinal 50
  int (*copyScreenToWindowSurface)(DisplayWindow* window);                             // ordinal 35
  RECT* (*getPlayfieldRect)(DisplayWindow* window, RECT* out);                         // ordinal 47
  void (*presentWindow)(DisplayWindow* window);                                        // ordinal 62
  // FreeBank (ordinal 5): not exported by velmkit yet; the default does nothing.
  void (*freeBank)(MediaContext* context, int bank);
};

extern DisplaySeams Display;
// velmkit's exports.
DisplaySeams DefaultDisplaySeams();

// Option word of a display window (ControlDisplayWindow codes 9 read, 10 set).
enum : int { kReadWindowOptions = 9, kSetWindowOptions = 10 };

}  // namespace velm
