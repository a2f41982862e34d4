#include "events/raising/raised_events.h"

#include <initializer_list>

#include "events/evaluation/event_evaluation.h"
#include "events/preparation/event_preparation.h"
#include "events/records/event_records.h"
#include "ground/records/app_holds.h"
#include "ground/records/app_state.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"

namespace velm {

namespace {

constexpr uintptr_t kTwoValues = 0x8000;

RunFrame* QueueOwner(ObjectRecord* object) { return object && object->Frame ? object->Frame : CurrentRunFrame(); }

// The plug-in's condition n: number 80 + n, stored complemented.
uint32_t PluginConditionCode(const ObjectRecord* object, uintptr_t n) {
  return (static_cast<uint32_t>(-81 - static_cast<int32_t>(n)) << 16) | static_cast<uint16_t>(object->ObjectType);
}

// Raises `code` for the object with the given event values, its application
// current, the previous values restored.
void RaiseWithValues(ObjectRecord* object, uint32_t code, int32_t value, int32_t value2) {
  RunFrame* run = object->Frame;
  // The events run the object's application's code (a plug-in's window may
  // raise them from its own message): it is held meanwhile.
  AppHold hold(run->App);
  PlayerApp* previous = SetCurrentApp(run->App);
  if (run->PauseCount == 0) {
    const int32_t savedValue = run->EventValue, savedValue2 = run->EventValue2;
    run->EventValue = value;
    run->EventValue2 = value2;
    RaiseObjectEvent(object, code);
    run->EventValue = savedValue;
    run->EventValue2 = savedValue2;
  }
  SetCurrentApp(previous);
}

uintptr_t Queue(ObjectRecord* object, uintptr_t n, uintptr_t value, bool tagged) {
  if (!object || !object->Frame || object->Frame->PauseCount) return 0;
  QueueDeferredEvent(tagged ? RaiseObjectEventAlt : RaiseObjectEvent, PluginConditionCode(object, n),
                     static_cast<int32_t>(value), object, tagged ? object->DefHandle : 0);
  return 0;
}

}  // namespace

bool RaiseSystemEvent(uint32_t code) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return false;
  run->EventCode = code;
  run->EventExtra = 0;
  run->EventExtra2 = 0xFFFF;
  return RaiseSystemList(code);
}

void RaiseObjectEvent(ObjectRecord* object, uint32_t code) {
  RunFrame* run = object ? object->Frame : nullptr;
  if (!run) return;
  run->EventCode = code;
  if (EventListEntry* list = ObjectEventListOf(object, code)) EvaluateEventList(list, object);
}

void RaiseObjectEventAlt(ObjectRecord* object, uint32_t code) { RaiseObjectEvent(object, code); }

namespace {

// A plug-in's raise with the number n: the event value is `values` itself,
// or with bit 0x8000 in n the two words it points to.
void RaiseWithPluginValues(ObjectRecord* object, uint32_t code, uintptr_t n, uintptr_t values) {
  if (n & kTwoValues) {
    const auto* pair = reinterpret_cast<const int32_t*>(values);
    RaiseWithValues(object, code, pair ? pair[0] : 0, pair ? pair[1] : 0);
  } else {
    RaiseWithValues(object, code, static_cast<int32_t>(values), 0);
  }
}

}  // namespace

uintptr_t VELM_STDCALL RaiseObjectEventNow(ObjectRecord* object, uintptr_t n, uintptr_t values) {
  if (!object || !object->Frame) return 0;
  RaiseWithPluginValues(object, PluginConditionCode(object, n & 0x7FFF), n, values);
  return 0;
}

uintptr_t VELM_STDCALL RaiseEventByCode(ObjectRecord* object, uintptr_t n, uintptr_t values) {
  if (!object || !object->Frame) return 0;
  const int32_t number = static_cast<int32_t>(n & 0x7FFF);
  RaiseWithPluginValues(object, (static_cast<uint32_t>(-number) << 16) | static_cast<uint16_t>(object->ObjectType), n,
                        values);
  return 0;
}

uintptr_t VELM_STDCALL QueueObjectEvent(ObjectRecord* object, uintptr_t n, uintptr_t value) {
  return Queue(object, n, value, false);
}

uintptr_t VELM_STDCALL QueueObjectEventTagged(ObjectRecord* object, uintptr_t n, uintptr_t value) {
  return Queue(object, n, value, true);
}

bool QueueDeferredEvent(DeferredHandler handler, uint32_t code, int32_t value, ObjectRecord* object, uint16_t extra) {
  RunFrame* run = QueueOwner(object);
  if (!run) return false;
  // Nodes already run are used again: a frame that queues many events each
  // pass allocates only as many as it ever held at once.
  auto* node = static_cast<DeferredEvent*>(run->DeferredSpareNodes);
  if (node)
    run->DeferredSpareNodes = node->Next;
  else
    node = static_cast<DeferredEvent*>(AllocBlock(sizeof(DeferredEvent)));
  if (!node) return false;
  *node = {nullptr, code, handler, value, object, extra};
  // Appended at the tail: the tail is only trusted while the queue has nodes.
  if (run->DeferredQueue)
    static_cast<DeferredEvent*>(run->DeferredQueueTail)->Next = node;
  else
    run->DeferredQueue = node;
  run->DeferredQueueTail = node;
  return true;
}

void DropDeferredEventsOf(ObjectRecord* object) {
  RunFrame* run = object ? QueueOwner(object) : nullptr;
  if (!run) return;
  DeferredEvent* previous = nullptr;
  for (auto* node = static_cast<DeferredEvent*>(run->DeferredQueue); node;) {
    DeferredEvent* next = node->Next;
    if (node->Object != object) {
      previous = node;
    } else {
      if (previous)
        previous->Next = next;
      else
        run->DeferredQueue = next;
      if (run->DeferredQueueTail == node) run->DeferredQueueTail = previous;
      node->Next = static_cast<DeferredEvent*>(run->DeferredSpareNodes);
      run->DeferredSpareNodes = node;
    }
    node = next;
  }
}

void ProcessDeferredEvents() {
  RunFrame* run = CurrentRunFrame();
  if (!run) return;
  uint32_t waiting = 0;
  for (auto* node = static_cast<DeferredEvent*>(run->DeferredQueue); node; node = node->Next) ++waiting;
  const uint64_t bound = static_cast<uint64_t>(waiting) + kDeferredChainBound;
  for (uint64_t ran = 0; run->DeferredQueue && ran < bound; ++ran) {
    // Unlinked first, so that a handler's own queueing or processing never
    // meets a node being run.
    auto* node = static_cast<DeferredEvent*>(run->DeferredQueue);
    run->DeferredQueue = node->Next;
    if (!node->Next) run->DeferredQueueTail = nullptr;
    if (node->Code != 0) {
      const uint32_t code = node->Code;
      node->Code = 0;
      const int32_t saved = run->EventValue;
      run->EventValue = node->Value;
      run->EventExtra = node->Extra;
      if (node->Handler) node->Handler(node->Object, code);
      run->EventValue = saved;
    }
    node->Next = static_cast<DeferredEvent*>(run->DeferredSpareNodes);
    run->DeferredSpareNodes = node;
  }
}

void FreeDeferredEvents(RunFrame* run) {
  if (!run) return;
  for (void** list : {&run->DeferredQueue, &run->DeferredSpareNodes}) {
    while (auto* node = static_cast<DeferredEvent*>(*list)) {
      *list = node->Next;
      FreeBlock(node);
    }
  }
  run->DeferredQueueTail = nullptr;
}

}  // namespace velm
