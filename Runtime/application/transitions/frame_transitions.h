// A frame's fade-in and fade-out through a transition object: its images
// prepared when the fade starts, one step per step of the application,
// the changed areas shown, and the end; and the cleanup of an application's
// frame when its display must be rebuilt.
#pragma once

#include "ground/records/app_state.h"

class cSurfaceHandle;

namespace velm {

// Starts the current frame's fade-out (fadeOut 1) or fade-in from
// `previousImage` (the image before the frame, or null): 1 with the
// application in state 4 or 2; 0 when the frame has no such fade or it
// cannot start (a fade-in's delayed objects are then created at once).
int StartFrameTransition(int fadeOut, cSurfaceHandle* previousImage);
// One step: 1 while the fade goes on; 0 when it completed (and was ended),
// when a quit (state 6) or restart (state 0, end code 4) command came
// meanwhile, when the state is no fade's, or when there is no fade.
int StepFrameTransition();
// Ends and deletes the frame's fade (state 2 becomes 3, 4 becomes 5; after a
// fade-in the delayed objects are created) and its two images.
void EndFrameTransition(PlayerApp* app, int fadeOut);

// The frame's parts that the display's rebuilding loses: its effect surface,
// a fade under way, the objects' fades, the image of the previous frame; a
// sub-application drawn into its parent's image tells its window surface
// (display operation 83). The restore routine of every frame's window
// surface, through the application's FrameCleanup.
void SubAppFrameCleanup(PlayerApp* app);

// Joins the fades to the main-loop states, the frame start and the objects.
void InstallTransitions();

}  // namespace velm
