// The application object's life as the shell drives it: creation (reading the
// application data, the plug-ins, the menus, the main window and the frame
// window), the run's start, the main-loop steps (frame start, fades, the
// frame loop, frame end) and end, pause and resume, and destruction.
#pragma once

#include <windows.h>

#include "ground/records/app_state.h"

namespace velm {

// fileName null: the program's own file with the application data appended.
// The top application passes (name or null, 0, null, null, 0x42000000, 4); a
// sub-application its file, start frame, parent, its object's options word
// and window styles. Shows its own error message and returns null on failure.
PlayerApp* CreatePlayerApp(const wchar_t* fileName, int startFrameIndex, PlayerApp* parent,
                           const uint32_t* subAppRecord, DWORD frameStyle, DWORD frameExStyle);
void DestroyPlayerApp(PlayerApp* app);
// Fills in the routines that the areas call across each other (the object
// kinds, the event engine, plug-in objects, transitions, sub-applications and
// the application's own steps), as each application's creation does first.
void InstallAppRoutines();
// 0 when creation did not finish; else the run is prepared (state START).
int StartAppRun(PlayerApp* app);
// One step of the application; 0 once the application has quit.
int StepAppRun(PlayerApp* app, int stopAfterStart);
void EndAppRun(PlayerApp* app);
// Pause and resume of the top application, nested by its pause count.
void PauseApplication();
void ResumeApplication();
// The call-window-procedure hook of the player's thread while the top
// application runs: menus, moves, sizes and scroll bars pause it; the input
// focus test hears of the messages that change the active window.
LRESULT CALLBACK AppCallWndProcHook(int code, WPARAM wParam, LPARAM lParam);
// The system timer resolution for a frame rate: 50 ms up to 10 frames a
// second, 1000 / (2 x rate) above, 1 ms from 50 on.
UINT TimerResolutionFor(uint32_t frameRate);

}  // namespace velm
