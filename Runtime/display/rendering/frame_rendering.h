// The frame's rendering pass. On a Direct3D display every display update of
// the frame is one pass over its window surface and, when the frame needs
// it, over its effect surface: the layers and objects are drawn into the
// effect surface, which the end of the pass copies into the window surface
// with the frame's own ink effect (stretched over the frame window in full
// screen, with border-colour bands around it). The end of every pass also
// composes the docked sub-applications drawn into the frame's image, and
// mouse clicks over them go to their applications. Without Direct3D the pass
// is only that composition.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ground/records/app_state.h"

class CEffectEx;

namespace velm {

// Whether the frame draws through an effect surface: never with the frame's
// header flag 0x0800 or without a Direct3D display; always when the frame,
// the application or its options ask for it or the frame has an ink effect;
// otherwise only for a top application in full screen whose window surface
// is not the monitor's size.
bool NeedsFrameEffectSurface(const FrameData* frame);
// Makes the effect surface when it is needed and absent (no prototype or an
// invalid surface: the frame draws without one).
void UpdateFrameEffectSurface(FrameData* frame);
// Deletes the effect surface (null frame or none: nothing).
void FreeFrameEffectSurface(FrameData* frame);

// Counts the changes of what a frame is shown through: a frame window sized,
// moved, shown, hidden or needing paint, the main window sized or the display
// changed, full screen entered or left, the menu attached or detached, and an
// effect surface freed. A loop that keeps a drawing on screen while it waits
// (the question box) draws it again from the current surfaces and places
// whenever the count has moved.
extern uint32_t FrameViewChanges;
inline void NoteFrameViewChange() { ++FrameViewChanges; }

// The frame effect's shader-effect instance (ink effect 13), made on first
// use from the frame's effect record; null for other effects.
CEffectEx* GetFrameEffectInstance(FrameData* frame);
void FreeFrameEffectInstance(FrameData* frame);
// The ink parameter of the frame effect: the instance for a shader effect,
// else the record's parameter (0 without a record).
uintptr_t GetFrameEffectParam(FrameData* frame);

// Where the frame window's client area lies in the window surface: its place
// in the main window for a top application in full screen, else (0, 0).
POINT FrameOffset(const PlayerApp* app);

// The rendering pass on the current frame: `clear` clears the surface drawn
// into to the frame's background colour.
void BeginFrameRendering(int clear);
void EndFrameRendering();
// Draws the docked sub-applications listed in the frame's FrameObjectList
// into its window surface and empties the list.
void ComposeDockedSubApps(PlayerApp* app, FrameData* frame);

// Passes a mouse-button message of the frame window at a client point to
// the first sub-application object (in object-table order) drawn into the
// frame's image that is shown there; 1 when one took it.
int RouteClickToSubApp(UINT message, POINT point);

}  // namespace velm
