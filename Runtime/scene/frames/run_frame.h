// The run frame of the running frame: its allocation with the object table,
// the RunObjectInfo array, the value buffer and the destroy set; the per-run
// values set at every start; its release; the reset of the event program and
// the frame's queue of draw tasks.
#pragma once

#include <cstdint>

#include "ground/records/app_state.h"

namespace velm {

// 0, or -1 when memory runs out (after one retry of the large blocks).
int AllocRunFrame();
// (Re)sets the per-run fields; at each frame start (twice) and in-place restart.
void InitFrameRun();
// Frees the current frame's run frame and what it owns (the input recording
// written first).
void FreeRunFrame();
// The active zone (HandleRect) of the scroll position: 64 pixels beside the
// window and 16 above and below it, out to the activity rectangle on a side
// where the window meets the frame's edge.
void SetHandleRect(RunFrame* run);
// Fine collisions on, every object-table entry empty.
int ClearObjectTable();
// Resets the event groups and builds the RunObjectInfo records of the
// definitions the frame uses.
int ResetEventProgram();

// The value buffer's half size S for a frame's maximum object count.
uint32_t ValueBufferHalfSize(uint32_t maxObjects);

// Draw tasks: queued by actions and run by the next display update.
DrawTask* QueueDrawTask(DrawTaskRoutine routine, intptr_t a1 = 0, intptr_t a2 = 0, intptr_t a3 = 0, intptr_t a4 = 0,
                        intptr_t a5 = 0, intptr_t a6 = 0);
void RunDrawTasks();
void DiscardDrawTasks();

}  // namespace velm
