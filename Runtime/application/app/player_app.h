// The application object's life as the shell drives it: creation (reading the
// application data, the main window, the display mode), the run's start, steps
// and end, and destruction. The application runtime itself is not built yet:
// an application whose data is valid opens the main window, which says that it
// cannot be run, and the run lasts until the user quits.
#pragma once

#include <windows.h>

#include "application/records/app_state.h"

namespace velm {

// Start-up passes (name or null, 0, null, 0, 0x42000000, 4). Shows its own
// error message (ShowErrors bit 0) and returns null on failure.
PlayerApp* CreatePlayerApp(const wchar_t* fileName, int reserved1, PlayerApp* parent, int reserved2, DWORD frameStyle,
                           DWORD frameExStyle);
void DestroyPlayerApp(PlayerApp* app);
int StartAppRun(PlayerApp* app);
// One step of the application; 0 once the application has quit.
int StepAppRun(PlayerApp* app, int stopAfterStart);
void EndAppRun(PlayerApp* app);
// Files attached to the application (none yet): nonzero on success.
int ExtractAttachedFiles();

}  // namespace velm
