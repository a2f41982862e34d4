// The system object's named loops: the loop actions (start 14, stop 15, set
// the index 16) and the on-loop condition (15) that picks a loop's events by
// the loop's name. Their conditions and actions make no Windows call, so
// that they are also built natively (the string expressions fuzz target).
#pragma once

#include "velm/events.h"

namespace velm {

// Action 14: runs the events of a named loop `count` rounds (a negative count
// until the loop is stopped).
void RunNamedLoop(EventItem* item);

// Registers the loop conditions and actions in the system object's tables.
void RegisterNamedLoops();

}  // namespace velm
