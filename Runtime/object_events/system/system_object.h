// The system object's conditions and actions: always and never, comparisons
// of values and of the global values and strings, the event restrictions
// (every, repeat, once, not while true, once per group activation), groups of
// events switched on and off, the menu, random chance, global values and
// strings, external programs, the clipboard and the embedded files. The named
// loops are named_loops.h's; the block routines (restore selection, run
// block) belong to the evaluation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "velm/events.h"

namespace velm {

struct RunFrame;
struct EventGroup;

// Starts a program (ShellExecuteExW "open" with the program as the file and
// the parameters apart, so that nothing in them changes what is run). With
// flag 1 the frame pauses until the program ends, with flags 3 the player's
// windows are also hidden meanwhile. 0 on success, 1 when it cannot start.
uint32_t RunExternalProgram(const wchar_t* program, const wchar_t* parameters, uint32_t flags);
// The same from a program block: u16 flags, the program in 260 wide
// characters from byte 2 and its parameters in 108 from byte 522 (each field
// read up to its end when it has no terminator).
constexpr size_t kProgramBlockSize = 2 + 2 * (260 + 108);
uint32_t RunProgramBlock(const uint8_t* block);

// Puts a text on the clipboard as Unicode text (an empty text only empties
// the clipboard); false when the clipboard cannot be opened.
bool SetClipboardText(const wchar_t* text);

// The group-start marker event that a group parameter (code 39) designates,
// or null when its offset does not land on a group-start marker of the
// running frame's program.
EventGroup* GroupOfParam(RunFrame* run, EventParam* param);
// Activates or deactivates the events of a group-start marker's group
// (nested groups as their flags say); return the event after the group's end
// marker, or the program's end.
EventGroup* ActivateGroup(RunFrame* run, EventGroup* group);
EventGroup* DeactivateGroup(RunFrame* run, EventGroup* group);

// Registers the conditions and actions in the system object's tables.
void RegisterSystemObject();

}  // namespace velm
