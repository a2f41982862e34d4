#include "object_events/system/named_loops.h"

#include "events/dispatch/event_dispatch.h"
#include "events/evaluation/event_evaluation.h"
#include "events/preparation/program_preparation.h"
#include "events/records/event_loops.h"
#include "events/records/event_records.h"
#include "events/values/expression_evaluator.h"
#include "ground/records/app_state.h"
#include "ground/records/current_app.h"
#include "object_events/common_objects/loop_names.h"

namespace velm {

namespace {

// Loop flags.
constexpr uint16_t kLoopStop = 0x0001;

// The registry entry of the loop that a parameter names, or null.
EventLoop* LoopNamed(RunFrame* run, EventParam* param) {
  const LoopNameText name = LoopName(param);
  return FindLoop(&run->Events, name.text, name.length);
}

// Condition 15, as the first condition of an on-loop event: the running
// loop's name is the parameter's.
int32_t CndOnLoop(EventItem* item, ObjectRecord*) {
  RunFrame* run = CurrentRunFrame();
  EventParam* param = FirstParam(item);
  // Only an expression's tokens are whole (preparation checks them): a name
  // of another code is no name.
  bool holds = run && param && events::IsExpressionCode(ParamCode(param)) && run->Events.CurrentLoopName;
  if (holds) {
    // A constant name is compared where it lies.
    const LoopNameText name = LoopName(param);
    holds = SameLoopName(run->Events.CurrentLoopName, name.text, name.length);
  }
  if (holds) run->Events.RespectEmptySelection = 0;
  return holds != ItemNegated(item);
}

// Anywhere else in an event the on-loop condition never holds.
int32_t CndOnLoopVariant(EventItem* item, ObjectRecord*) { return ItemNegated(item); }

void ActStopLoop(EventItem* item) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return;
  if (EventLoop* loop = LoopNamed(run, FirstParam(item))) loop->Flags |= kLoopStop;
}

void ActSetLoopIndex(EventItem* item) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return;
  EventLoop* loop = LoopNamed(run, FirstParam(item));
  if (!loop) return;
  // The registry only grows, but it may move while the index is evaluated.
  const ptrdiff_t position = loop - run->Events.Loops;
  const uint32_t index = static_cast<uint32_t>(EvaluateParameterInt(ItemParam(item, 1)));
  run->Events.Loops[position].Index = index;
}

// One round of a prepared loop: its on-loop events, the first condition
// (the loop's name) already known to hold.
void RunPreparedRound(RunFrame* run, const NamedLoopRecord& record) {
  EventRunState& state = run->Events;
  for (uint32_t i = 0; i < record.Count && !EvaluationChainCut(); ++i) {
    const uint32_t offset = record.Events[2 * i];
    if (offset >= state.Prepared.ProgramSize) continue;
    auto* event = reinterpret_cast<EventGroup*>(state.Prepared.Program + offset);
    if (EventFlags(event) & kEvgSkip) continue;
    ++run->EventCounter;
    state.CurrentEvent = event;
    state.TypesTaken[0] = state.TypesTaken[1] = state.TypesTaken[2] = state.TypesTaken[3] = 0;
    state.Failed = 0;
    EventItem* condition = FirstEventItem(event);
    bool holds = true;
    for (int c = 1; holds && c < EventConditionCount(event); ++c) {
      condition = NextItem(condition);
      holds = DispatchConditionVariant(condition) != 0;
    }
    if (holds) RunEventActions(FirstEventAction(event));
  }
}

}  // namespace

void RunNamedLoop(EventItem* item) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return;
  EventRunState& state = run->Events;
  EventParam* nameParam = FirstParam(item);
  if (!nameParam) return;
  // A start too deep inside other evaluations is not run (and ends its
  // chain); the loop's rounds are one evaluation inside the event that
  // started it.
  NestedEvaluation nested;
  if (!nested.Entered()) return;
  // The prepared path: the loop record preparation numbered in the name's
  // leading word.
  const NamedLoopRecord* record = nullptr;
  const uint16_t number = ParamSize(nameParam) >= 6 ? ReadU16At(ParamData(nameParam)) : 0;
  if (number >= 1 && number <= state.Prepared.NamedLoopCount && !state.DynamicLoopNames) {
    record = &state.Prepared.NamedLoops[number - 1];
    if (record->OrFlags) record = nullptr;
  }
  int32_t position = -1;
  if (record) {
    position = record->RegistryIndex;
    const size_t length = WideLength(record->Name);
    if (position < 0 || position >= state.LoopCount || !SameLoopName(state.Loops[position].Name, record->Name, length)) {
      if (!FindOrAddLoop(&state, record->Name, length, &position)) return;
      state.Prepared.NamedLoops[number - 1].RegistryIndex = position;
    }
  } else {
    const LoopNameText name = LoopName(nameParam);
    if (!FindOrAddLoop(&state, name.text, name.length, &position)) return;
  }
  const int32_t count = EvaluateParameterInt(ItemParam(item, 1));
  state.Loops[position].Flags &= static_cast<uint16_t>(~kLoopStop);
  state.Loops[position].Index = 0;
  if (count == 0) return;

  const uint8_t running = state.ActionsRunning;
  EventItem* const action = state.CurrentAction;
  EventGroup* const event = state.CurrentEvent;
  const uint8_t repeat = state.RepeatNeeded;
  const uint32_t pass = state.RepeatPassCounter;
  const WideChar* const loopName = state.CurrentLoopName;
  EventListEntry* const list = record ? nullptr : SystemEventList(state.Prepared, kCodeOnLoop);
  for (;;) {
    // The registry can grow during a round: the entry is found by position.
    state.CurrentLoopName = state.Loops[position].Name;
    state.RespectEmptySelection = 0;
    if (record)
      RunPreparedRound(run, *record);
    else if (list)
      EvaluateEventList(list, SystemTrigger());
    EventLoop& loop = state.Loops[position];
    if ((loop.Flags & kLoopStop) || EvaluationChainCut()) break;
    ++loop.Index;
    if (count > 0 && loop.Index >= static_cast<uint32_t>(count)) break;
  }
  state.ActionsRunning = running;
  state.CurrentAction = action;
  state.CurrentEvent = event;
  state.RepeatNeeded = repeat;
  state.RepeatPassCounter = pass;
  state.CurrentLoopName = loopName;
  state.RespectEmptySelection = 1;
}

void RegisterNamedLoops() {
  SystemEventRoutines& s = SystemRoutinesOf(kObjTypeSystem);
  s.Conditions[15] = CndOnLoop;
  s.ConditionVariants[15] = CndOnLoopVariant;
  s.Actions[14] = RunNamedLoop;
  s.Actions[15] = ActStopLoop;
  s.Actions[16] = ActSetLoopIndex;
}

}  // namespace velm
