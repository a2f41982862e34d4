// Conditions raised when something happens instead of tested on every pass:
// a system condition's list evaluated with the system trigger, an object's own
// condition evaluated with the object as trigger (plug-ins raise theirs
// through run-object services), and the deferred queue of the run frame whose
// nodes run after the event pass.
#pragma once

#include <cstdint>

#include "velm/events.h"

namespace velm {

struct RunFrame;

// Called for a deferred node as handler(object, event code).
using DeferredHandler = void (*)(ObjectRecord* object, uint32_t code);

// A node of the deferred queue.
struct DeferredEvent {
  DeferredEvent* Next;
  uint32_t Code;        // 0 once run
  DeferredHandler Handler;
  int32_t Value;        // the event value while the handler runs
  ObjectRecord* Object;
  uint16_t Extra;       // the extra word while the handler runs
};

// The nodes that one ProcessDeferredEvents runs beyond those queued before
// it: a handler that keeps queueing leaves the rest for the next pass.
constexpr uint32_t kDeferredChainBound = 65536;

// Sets the current event code, clears the extra word (the second one to
// 0xFFFF) and evaluates the system list of the code; false when there is none
// or its first entry is the end.
bool RaiseSystemEvent(uint32_t code);
// Sets the current event code and evaluates the list of the object's
// definition for it with the object as trigger. The second entry is the
// handler of tagged queued events and of the border tests.
void RaiseObjectEvent(ObjectRecord* object, uint32_t code);
void RaiseObjectEventAlt(ObjectRecord* object, uint32_t code);

// Run-object services (the object's application made current for 216 and
// 240): the plug-in's own condition n (number 80 + n) raised at once unless
// the frame is paused. With bit 0x8000 in n, `values` points to the event
// value and the second value; otherwise it is the event value and the second
// is 0. Both are restored afterwards. 0.
uintptr_t VELM_STDCALL RaiseObjectEventNow(ObjectRecord* object, uintptr_t n, uintptr_t values);
// The same for the event code (-n << 16) | type (n without bit 0x8000).
uintptr_t VELM_STDCALL RaiseEventByCode(ObjectRecord* object, uintptr_t n, uintptr_t values);
// Queue the plug-in's condition n unless paused: handler RaiseObjectEvent and
// extra word 0, or RaiseObjectEventAlt and the definition handle. 0.
uintptr_t VELM_STDCALL QueueObjectEvent(ObjectRecord* object, uintptr_t n, uintptr_t value);
uintptr_t VELM_STDCALL QueueObjectEventTagged(ObjectRecord* object, uintptr_t n, uintptr_t value);

// Appends a node to the queue of the object's run frame (the current one
// without an object); false when memory runs out.
bool QueueDeferredEvent(DeferredHandler handler, uint32_t code, int32_t value, ObjectRecord* object, uint16_t extra);
// Drops the nodes queued for the object from the queue of its run frame (an
// object being destroyed).
void DropDeferredEventsOf(ObjectRecord* object);
// Runs the current run frame's queue in order, nodes queued meanwhile too (up
// to kDeferredChainBound of them); each node run is kept for reuse.
void ProcessDeferredEvents();
// Frees the nodes a run frame still holds, queued or kept for reuse (at
// frame end).
void FreeDeferredEvents(RunFrame* run);

}  // namespace velm
