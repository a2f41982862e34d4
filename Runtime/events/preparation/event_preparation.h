// The preparation of the current frame's event program at frame start (and
// again after the fade-in, a position load or a restart), its arrays in the
// run frame, and the lookups over them that the evaluation and the condition
// and action routines use: references, qualifier members, the event list of
// a condition, named events.
#pragma once

#include <cstdint>

#include "ground/records/app_state.h"

namespace velm {

// Prepares the current frame's program: 0 when the events are ready;
// otherwise the frame's events-ready flag is 0, the run frame's failure word
// 1, and the result is kErrMemory when memory ran out or kErrFile when the
// program is damaged.
int PrepareEventProgram();
// Frees the prepared arrays of the current frame (before each preparation,
// at frame end and on failure) and clears the events-ready flag.
void FreeEventProgramArrays();
// Frees everything of the event engine that a run frame owns (its arrays,
// loop registry and selection-save stack); the run frame's end calls it.
void FreeEventRunState(RunFrame* run);

// A RunObjectInfo index or 0x8000 | a qualifier's position for a definition
// handle (or a qualifier code, bit 15 set) of a type; anything else for a
// handle the frame does not know (it selects nothing).
uint16_t ResolveObjectReference(uint16_t handle, int16_t type);
// True when the first RunObjectInfo of the type draws through a sprite, or
// when there is none.
bool DefinitionUsesSprite(int16_t type);
// The RunObjectInfo of a plain reference, null for a qualifier or none.
RunObjectInfo* ObjectInfoOf(RunFrame* run, uint16_t reference);
// The members of a reference: a plain index once, a qualifier's member
// indexes in order; 0xFFFF at the end. Two cursors (0 and 1), the second for
// walks nested in one of the first.
uint16_t FirstQualifierMember(uint16_t reference, int cursor = 0);
uint16_t NextQualifierMember(int cursor = 0);
// True when the definition handle is a member of the reference.
bool ReferenceHolds(uint16_t reference, uint16_t handle);

// The event list of a condition of a system type, or of an object's
// definition; null when no event begins with it.
EventListEntry* SystemEventListOf(uint32_t code);
EventListEntry* ObjectEventListOf(ObjectRecord* object, uint32_t code);
// The slot a named event of that name is indexed in (44 to 79, its condition
// number + 1), or 0 when the name has none (its condition keeps number 40).
uint16_t NamedEventSlotOf(const wchar_t* name);

}  // namespace velm
