// A frame's event program: reading its stored blocks into the frame, widening an
// ANSI program to UTF-16, and walkers over the parameters it holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ground/records/app_state.h"
#include "velm/stream.h"

namespace velm {

// Reads the current frame's event-program blocks ("ER>>", "ERes", "ERev",
// "<<ER") and widens the program when the current application's data is ANSI.
// 0, a stream error, ERR_NO_MEMORY, or ERR_BAD_DATA for blocks out of order, a
// program larger than its declared size or a program that cannot be widened (the
// program is then missing: the frame's program pointer is null).
int ReadFrameEvents(CInputFile* input);
// The same for a given frame and application (null: Unicode data).
int ReadEventBlocks(FrameData* frame, const PlayerApp* app, CInputFile* input);

// Widens the current frame's ANSI program (its first `size` bytes) to UTF-16 with
// the current application's ANSI code page and makes it the frame's program.
// Returns the new size, 0 when the program is damaged or memory runs out (the
// frame's program is then left as it was).
int WidenEventProgram(int size);
// The widening itself with the system's code pages (event_program_widen.h):
// 0, ERR_BAD_DATA or ERR_NO_MEMORY; *widened is a new MemAlloc block of
// *widenedSize bytes.
int WidenProgram(const uint8_t* program, size_t size, unsigned codePage, uint8_t** widened, size_t* widenedSize);
// The system's conversion of texts (a TextWidener): MultiByteToWideChar.
int WidenWithSystem(unsigned codePage, const char* text, int bytes, uint16_t* out, int units);

// Called for every sample parameter (kind 2) and music parameter (kind 3) with
// the address of the parameter's data; the result is ignored.
using SoundRefCallback = int (*)(void* data, int kind, uintptr_t a, uintptr_t b);
int EnumEventSoundRefs(FrameData* frame, SoundRefCallback callback, uintptr_t a, uintptr_t b);

// The collision planes the program's pastes need: bit 0 when an obstacle-type
// parameter (code 43) holds 1 (obstacle), bit 1 when one holds 2 (platform).
uint32_t EventCollisionKinds(const FrameData* frame);

// Passes every stored path of the program (a MemAlloc block) to RelocateAppPath.
void RelocateEventPaths(uint8_t* program);
void RelocateFrameEventPaths();

// The result of a condition with its negate flag: ConditionHolds gives the
// inverted flag, ConditionFails the flag itself.
int ConditionHolds(const uint8_t* item);
int ConditionFails(const uint8_t* item);

}  // namespace velm
