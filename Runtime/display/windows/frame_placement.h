// Where the frame window sits in the main window, the main window's size and
// style from the application header, windows docked to the main window's edges
// with the MDI client in the area they leave, and the capture of the screen
// behind the player for frame transitions. All work on the current application.
#pragma once

#include <windows.h>

#include <cstdint>

namespace velm {

// Margins of the docked windows, recomputed by every ArrangeDockedWindows.
extern int32_t DockLeft, DockTop, DockRight, DockBottom;
// The MDI client's procedure before MdiClientProc replaced it.
extern WNDPROC OldMdiClientProc;

void PlaceFrameWindow();
void CenterMainWindow();
void ApplyMainWindowStyle();
void ArrangeDockedWindows();
void CaptureScreenBehindWindow();
LRESULT CALLBACK MdiClientProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace velm
