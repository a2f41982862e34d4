// One pass of the frame loop: the clocks and the pacing (with machine-
// independent speed, up to three logic passes per display), the players'
// controls, the mouse and the input recording, every object's handler, the
// event program's per-pass lists, timers and deferred events, the objects
// marked for destruction, the display update; then the end request acted on.
#pragma once

#include <cstdint>

#include "ground/records/app_state.h"

namespace velm {

// 0 while the frame goes on, else the end code. A pass stepped from inside a
// window message (InWindowStep) acts on no end request: it returns the one
// it made and leaves it to the next ordinary step.
int32_t RunFramePass();
// Whether such a pass left an end request in the current frame: the end code
// the state machine kept of it.
bool EndRequestWaits();
// Whether a pass's requests wait: that end code, or the end request or the
// position save of a pass still running (one whose wait for its time holds
// the window's step).
bool PassRequestsWait();
// Carries it out at the ordinary step, as that pass would have (a quit asked
// for since replaces it, as during a pass's wait): 0 while the frame goes on,
// else the end code. The frame's "end of frame" event is raised once, by
// whichever pass or step first announced the frame's end.
int32_t CarryOutEndRequest();
// One update of the frame; the end request (0 none).
int16_t UpdateFrame();
void UpdateDisplay();
// The objects' part of a pass: every object's handler in table order (objects
// created during a handler in a later entry are handled in the same pass);
// then the redisplay of the objects that moved.
void RunObjectHandlers(RunFrame* run);
void RedisplayMovedObjects(RunFrame* run);
// The redraw of the frame's objects around the sprite engine: sprites erased,
// the background chain restored, the draw tasks run, the chain's backgrounds
// saved, the sprites committed, the chain and the sprites drawn.
void RedrawFrameObjects(RunFrame* run);
void ProcessDestroySet();
void RunEngineStartup();
// For every object: each {mask, routine} pair whose mask meets its flags
// (table ended by mask 0xFFFF); then, with a kind table (kKindTableSize
// entries), a built-in kind's routine of the table, or for a plug-in object
// its plug-in's run-object routine of `slot` (the routine words in their
// lookup order) when the plug-in has one.
struct ObjectFlagRoutine {
  uint32_t Mask;
  void (*Routine)(ObjectRecord* object, int argument);
};
constexpr int kKindTableSize = 10;
void ForEachObject(const ObjectFlagRoutine* maskTable, void (*const* kindTable)(ObjectRecord*), int slot);
// Every plug-in object's run-object routine of `slot` (the pause and resume
// of the frame tell them through it).
void CallPluginObjects(int slot);
void ShowMouseCursor();
void HideMouseCursor();

}  // namespace velm
