// The start and the end of a frame: the frame loaded (unless it runs again),
// the window title, the window surface of the view size, the sprite pool, the
// layers' effects, the collision planes, the run frame with the placed objects
// and the event program, the first pass before a fade-in; at the end the
// objects destroyed, the run frame freed, plug-ins told and the next frame
// chosen from the end request.
#pragma once

#include <cstdint>

#include "ground/records/app_state.h"

class cSurfaceHandle;

namespace velm {

// Starts frame NextFrame of the current application: 0, else the error code
// (the state is then quit).
int32_t BeginFrame();
// Builds the run of the loaded frame: 0 or an error code.
int32_t StartFrameRun(bool hasFadeIn);
int32_t CreatePlacedObjects(bool hasFadeIn);
int32_t CreateDelayedObjects();
// Ends the current frame; sets the application's State and NextFrame from
// the frame's end code, unless the application was already asked to quit.
void FinishFrame();
void DestroyAllObjects();
// The display window's flag set while many objects are created or destroyed
// at once (the frame's placed objects, all objects, a position's objects).
constexpr int kWindowFlagManyObjects = 8;
// The run of a frame from its start again, in place (end request 101): 0 or -2.
int32_t RestartFrameInPlace();

// A new window surface of the application's frame: the application's frame
// cleanup becomes its restore routine (a display module that must rebuild
// its surfaces calls it), and the display module gets the application's
// options (Direct3D 11's two option flags, the effects scale, the vertical
// blank of the top application).
void PrepareWindowSurface(PlayerApp* app, cSurfaceHandle* surface);

// The frame loop's pass; the frame start runs one before a fade-in (the loop
// installs it).
extern int32_t (*RunFramePassRoutine)();

}  // namespace velm
