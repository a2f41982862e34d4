// The calls of the main and frame windows into velmkit's display windows,
// sound and banks. They go through this one table so that the library's
// exports are bound in one place. Until the library's display windows exist the
// defaults stand in for them: a display window is the plain window the
// description asks for (or the window it adopts) with a record of its flags,
// menu and playfield size, and its procedure is the system's default procedure
// (the frame procedure of an MDI frame, the child procedure of an MDI child).
#pragma once

#include <windows.h>

#include <cstdint>

#include "application/app_state.h"

namespace velm {

// Display window flags read and set by the shell.
enum : uint32_t {
  kDisplayStretch = 0x0002,       // surface scaled to the client area
  kDisplayDefaultPaint = 0x0008,  // painting and erasing left to the default procedure
  kDisplayMdiFrame = 0x0200,      // main window with an MDI client
  kDisplayBuiltOverMdi = 0x0400,  // built over the MDI client of the main window
  kDisplayMdiChild = 0x0800,      // an MDI child
};

// The description of a window to create (the fields of the library's window
// description that the shell fills).
struct DisplayWindowDescription {
  HINSTANCE instance = nullptr;
  UINT_PTR id = 0;                 // control identifier of a child window
  HWND parent = nullptr;
  int x = 0, y = 0, width = 0, height = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  const wchar_t* title = L"";
  const wchar_t* className = nullptr;
  int playfieldWidth = 0;          // negative: the negated client size; positive: a window size
  int playfieldHeight = 0;
  HCURSOR cursor = nullptr;
  uintptr_t background = 0;        // a brush, or a colour for a drawing window (kind 1)
  int kind = 0;                    // 1 drawing window, 2 plain window
  uint32_t flags = 0;
  HWND adopt = nullptr;            // an existing window to build the display window over
};

struct DisplaySeams {
  void* (*createDisplayWindow)(const DisplayWindowDescription& desc);  // ordinal 1080
  LRESULT (*displayWindowProc)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);  // ordinal 1070
  HWND (*getWindowHandle)(void* window);                              // ordinal 18
  uint32_t (*getWindowFlags)(void* window);                           // ordinal 16
  void (*setWindowFlags)(void* window, uint32_t flags);               // ordinal 17
  HWND (*getMdiClient)(void* window);                                 // ordinal 19
  void (*setWindowMenu)(void* window, HMENU menu, int value);         // ordinal 23
  intptr_t (*controlDisplayWindow)(void* window, int code, intptr_t value);
  void (*attachWindowSurface)(void* window, cSurfaceHandle* surface);  // ordinal 32
  cSurfaceHandle* (*getWindowSurface)(void* window);                   // ordinal 34
  void (*callWindowSurfaceOp81)(void* window);                         // ordinal 832
  void (*updateWindowArea)(void* window, const RECT* rect);            // ordinal 50
  void (*copyScreenToWindowSurface)(void* window);                     // ordinal 35
  void (*getPlayfieldSize)(void* window, int* width, int* height);
  void (*setPlayfieldSize)(void* window, int width, int height);
  void (*stopSound)(int what, int channel);                                     // ordinal 191
  void (*freeBank)(int bank);                                                   // ordinal 5
  int (*setDisplayMode)(int flags);                                             // ordinal 3
};

extern DisplaySeams Display;
// The stand-ins described above.
DisplaySeams DefaultDisplaySeams();

// Option word of a display window (ControlDisplayWindow codes 9 read, 10 set);
// bit 8 waits for the vertical blank.
enum : int { kReadWindowOptions = 9, kSetWindowOptions = 10 };

}  // namespace velm
