// Named loops: the run frame's loop registry (one entry per loop name, with
// its stop flag and index) and the loop records that the preparation builds
// from the program (per loop name, the events that begin with the on-loop
// condition). Names compare without regard to the case of the letters A to Z
// only, so two names that differ in the case of any other letter are two
// loops.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ground/records/event_run_state.h"
#include "ground/records/wide_text.h"
#include "velm/events.h"

namespace velm {

// True when the two names are the same loop name (`bLength` units of b,
// which need not be terminated). Either may lie at any byte offset.
bool SameLoopName(const WideChar* a, const WideChar* b, size_t bLength);
// The name of a loop parameter when it is one string constant: where it lies
// in the program (at any byte offset: read it with ReadU16At) and its length.
bool ConstantLoopName(EventParam* param, const WideChar** name, size_t* length);

// The registry entry of the name (`length` units), appended when missing;
// *position receives its position. Null when memory runs out (the registry
// is then left as it was).
EventLoop* FindOrAddLoop(EventRunState* state, const WideChar* name, size_t length, int32_t* position);
// The first entry of that name, or null.
EventLoop* FindLoop(EventRunState* state, const WideChar* name, size_t length);
// Frees the registry.
void FreeLoopRegistry(EventRunState* state);

// The loop record of the name, made when missing: its position, or -1 when
// memory runs out.
int32_t FindOrAddNamedLoop(PreparedEvents* prepared, const WideChar* name, size_t length);
// Appends {event offset, flag} to a record; false when memory runs out.
bool AppendNamedLoopEvent(NamedLoopRecord* record, uint32_t event, uint32_t hasOr);
void FreeNamedLoops(PreparedEvents* prepared);

}  // namespace velm
