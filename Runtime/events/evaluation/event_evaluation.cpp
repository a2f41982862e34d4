/*
 * Runs prepared event lists: EvaluateList walks the entries, tests each event's conditions as a
 * plain or an OR event, and hands an event that holds to RunEventActions. The event in progress
 * travels through the run frame's Events state, not through parameters, so CurrentEvent must be
 * set before the actions run. An action may start another evaluation, so each level passes a stack
 * check and puts back the shared words it changed. A block action only leaves a request, which
 * RunEventActions serves after the event's actions and the after-actions routine. The loop
 * functions near the end choose which lists a pass evaluates.
 */
#include "events/evaluation/event_evaluation.h"

#include "events/dispatch/event_dispatch.h"
#include "events/preparation/event_preparation.h"
#include "events/preparation/program_preparation.h"
#include "events/records/event_records.h"
#include "events/selection/object_selection.h"
#include "ground/process/thread_stack.h"
#include "ground/records/current_app.h"

namespace velm {

namespace {

// Action numbers that StopOnlyPass looks for. They count only for items of type 2 or above, since
// the same number under a lower type is another action.
constexpr int kActStop = 4;
constexpr int kActBounce = 9;
constexpr uint32_t kCodeTimer0 = ConditionCode(kObjTypeTimer, 0);
constexpr uint32_t kCodeTimer1 = ConditionCode(kObjTypeTimer, 1);

// EventOf and ItemOf add an offset to Program without checking it, so this test has to pass before
// either is used.
bool Ready(RunFrame* run) {
  FrameData* frame = run ? run->Frame : nullptr;
  return frame && frame->EventsPrepared && run->Events.Prepared.Program;
}

EventGroup* EventOf(RunFrame* run, uint32_t offset) {
  return reinterpret_cast<EventGroup*>(run->Events.Prepared.Program + offset);
}
EventItem* ItemOf(RunFrame* run, uint32_t offset) {
  return reinterpret_cast<EventItem*>(run->Events.Prepared.Program + offset);
}

// Either marker ends an alternative. Which kind of OR applies is read from the event's flags in
// EvaluateOr, not from the marker.
bool IsOrMarker(const EventItem* item) {
  const uint32_t code = ItemCode(item);
  return code == kCodeOrMarker || code == kCodeLogicalOrMarker;
}

// The words that one evaluation changes and another, raised inside it, must
// give back.
struct SavedEvaluation {
  // Copies the words on entry, and the destructor writes them back on whichever path leaves the
  // scope. EventStop is not among them, so the value an inner evaluation leaves there is what the
  // outer one sees.
  explicit SavedEvaluation(RunFrame* run)
      : run_(run),
        event_(run->Events.CurrentEvent),
        action_(run->Events.CurrentAction),
        running_(run->Events.ActionsRunning),
        repeat_(run->Events.RepeatNeeded),
        pass_(run->Events.RepeatPassCounter),
        failed_(run->Events.Failed),
        cursor_(run->Events.SaveCursor) {}
  ~SavedEvaluation() {
    EventRunState& state = run_->Events;
    state.CurrentEvent = event_;
    state.CurrentAction = action_;
    state.ActionsRunning = running_;
    state.RepeatNeeded = repeat_;
    state.RepeatPassCounter = pass_;
    state.Failed = failed_;
    state.SaveCursor = cursor_;
  }
  RunFrame* run_;
  EventGroup* event_;
  EventItem* action_;
  uint8_t running_, repeat_;
  uint32_t pass_;
  uint8_t failed_;
  RunObjectInfo** cursor_;
};

// Stop or bounce actions of the event on the trigger's definition, once each.
void StopOnlyPass(RunFrame* run, EventGroup* event, ObjectRecord* trigger) {
  EventRunState& state = run->Events;
  ++run->EventCounter;
  // The system trigger is a marker and not an object, so it has no definition to compare. The
  // counters below still advance, but the loop then dispatches nothing.
  const bool object = trigger && trigger != SystemTrigger();
  if (object) AddObjectToSelection(trigger);
  ++state.ActionRunCounter;
  state.RepeatNeeded = 0;
  state.RepeatPassCounter = 0;
  state.ActionsRunning = 1;
  EventItem* action = FirstEventAction(event);
  for (int a = 0; object && a < EventActionCount(event); ++a, action = NextItem(action)) {
    const int n = ItemNumber(action);
    if (ItemType(action) < 2 || (n != kActStop && n != kActBounce)) continue;
    const uint16_t handle = ItemHandle(action);
    // A qualifier handle names a group, so the action concerns the trigger when its definition
    // belongs to that group. A plain handle has to be equal.
    const bool concerns = (handle & kQualifierBit) ? ReferenceHolds(ItemReference(action), trigger->DefHandle)
                                                   : handle == trigger->DefHandle;
    if (!concerns) continue;
    state.CurrentAction = action;
    DispatchAction(action);
  }
  state.ActionsRunning = 0;
}

// Only a first condition outside a loop list receives the trigger. The variant routines work from
// the current selection instead.
bool TestCondition(EventItem* condition, ObjectRecord* trigger, bool first, bool loop) {
  return (first && !loop) ? DispatchCondition(condition, trigger) != 0 : DispatchConditionVariant(condition) != 0;
}

void EvaluatePlain(RunFrame* run, EventGroup* event, ObjectRecord* trigger, bool loop) {
  EventRunState& state = run->Events;
  ++run->EventCounter;
  state.Failed = 0;
  EventItem* condition = FirstEventItem(event);
  const int conditions = EventConditionCount(event);
  // An event without conditions counts as false, so its actions do not run from here.
  bool holds = conditions > 0 && TestCondition(condition, trigger, true, loop);
  for (int c = 1; holds && c < conditions; ++c) {
    condition = NextItem(condition);
    holds = DispatchConditionVariant(condition) != 0;
  }
  if (!holds) return;
  // A condition can set EventStop while it is tested. EvaluateList clears it once per list, not
  // once per event. When it is set, the full actions are replaced by the stop-only pass, and in a
  // loop list by nothing.
  if (run->EventStop) {
    if (!loop) StopOnlyPass(run, event, trigger);
    return;
  }
  RunEventActions(FirstEventAction(event));
}

// The alternatives of an OR event that begin in this list, from `entry`;
// returns the last entry of the event.
EventListEntry* EvaluateOr(RunFrame* run, EventGroup* event, EventListEntry* entry, ObjectRecord* trigger, bool loop) {
  EventRunState& state = run->Events;
  ++state.OrGroupCounter;
  // With this flag an alternative counts only when it holds as a whole. Without it, each
  // alternative is tested to its end and marked even when a condition fails. Take alternatives A
  // (true, false) and B (true, true): with the flag only B is marked, without it both are. The
  // actions run once in either case, because B holds.
  const bool logical = EventFlags(event) & kEvgLogicalOr;
  EventItem* firstAction = FirstEventAction(event);
  bool any = false;
  for (;; ++entry) {
    ++run->EventCounter;
    state.SaveCursor = state.SaveArea;
    state.Failed = 0;
    EventItem* condition = ItemOf(run, entry->Condition);
    bool holds = TestCondition(condition, trigger, true, loop);
    if (!holds) state.Failed = 1;
    // An alternative has no stored length: it ends at the next OR marker or, for the last one,
    // where the actions begin.
    for (condition = NextItem(condition); condition < firstAction && !IsOrMarker(condition);
         condition = NextItem(condition)) {
      if (logical && !holds) break;
      if (!DispatchConditionVariant(condition)) {
        holds = false;
        state.Failed = 1;
      }
    }
    if (!logical || holds) MarkAlternative(run);
    if (logical ? holds : !state.Failed) any = true;
    // Entries of one event are adjacent and the list closes with an end entry, so looking one
    // ahead is enough. Returning the last entry lets the caller's own increment land on the next
    // event.
    if (entry[1].Event != entry->Event) break;
  }
  state.Failed = 0;
  if (any) {
    // The union is rebuilt under a new event count, apart from those the alternatives were tested
    // with, and with no save cursor set.
    ++run->EventCounter;
    state.SaveCursor = nullptr;
    RebuildOrSelections(run);
    RunEventActions(firstAction);
  }
  state.SaveCursor = nullptr;
  return entry;
}

void EvaluateList(EventListEntry* list, ObjectRecord* trigger, bool loop) {
  RunFrame* run = CurrentRunFrame();
  if (!list || !Ready(run)) return;
  // Declared before the saved words, so it is destroyed after them: the state is back in place
  // before the depth drops. A refused evaluation returns with the state untouched.
  NestedEvaluation nested;
  if (!nested.Entered()) return;
  SavedEvaluation saved(run);
  EventRunState& state = run->Events;
  run->EventStop = 0;
  // The cut is tested again for each entry, so a refusal further down stops this list once the
  // current event returns.
  for (EventListEntry* entry = list; entry->Event != kEventListEnd && !Nesting.cut; ++entry) {
    EventGroup* event = EventOf(run, entry->Event);
    // The entries of a skipped OR event have to go together. With events 40, 40, 72, the inner
    // loop stops on the second 40 and the increment moves to 72.
    if (EventFlags(event) & kEvgSkip) {
      while (entry[1].Event == entry->Event) ++entry;
      continue;
    }
    state.CurrentEvent = event;
    state.TypesTaken[0] = state.TypesTaken[1] = state.TypesTaken[2] = state.TypesTaken[3] = 0;
    if (EventFlags(event) & kEvgOr)
      entry = EvaluateOr(run, event, entry, trigger, loop);
    else
      EvaluatePlain(run, event, trigger, loop);
  }
}

// The nested block of an action 43, after the event's actions.
void RunBlock(RunFrame* run, EventItem* action) {
  EventParam* offset = FirstParam(action);
  // The size is checked before the four-byte list offset is read from the parameter's data.
  if (!offset || ParamSize(offset) < 8) return;
  // Only lists the preparation wrote are run.
  EventListEntry* list = ListAt(run->Events.Prepared, ReadU32At(ParamData(offset)));
  if (!list) return;
  EventParam* objects = nullptr;
  EventParam* param = offset;
  // The first object-list parameter names the selections to save. Without one, a null pointer goes
  // to PushSelectionFrame.
  for (int p = 0; p < ItemParamCount(action); ++p, param = NextParam(param))
    if (ParamCode(param) == kParamObjectList) {
      objects = param;
      break;
    }
  // A stack that cannot grow skips the block.
  if (!PushSelectionFrame(run, objects)) return;
  // This returns even when the nested evaluation is refused, so the frame pushed above is popped
  // in each case.
  EvaluateLoopEventList(list);
  PopSelectionFrame(run);
}

// The start-of-frame list, taken from its slot so that it runs once.
void RunStartOfFrame(RunFrame* run) {
  EventRunState& state = run->Events;
  const PreparedEvents& prepared = state.Prepared;
  // Turns a negative system type into a table index: -1 gives 0 and -3 gives 2.
  const int t = -kObjTypeFrame - 1;
  const int32_t slot = ConditionSlot(kCodeStartOfFrame);
  // The unsigned cast lets one comparison reject a negative slot as well as one past the end.
  if (!prepared.IndexTable || static_cast<uint32_t>(slot) >= prepared.SystemSlotCount[t]) return;
  uint32_t& entry = prepared.IndexTable[prepared.SystemFirstSlot[t] + slot];
  EventListEntry* list = ListAt(prepared, entry);
  if (!list) return;
  // Cleared through the reference, in the table itself, and before the evaluation, so a start of
  // frame reached again from inside does not find the list. Another run needs the slot filled
  // again.
  entry = 0;
  if (run->RunFrameFlags & kRunFrameFadeInPending) {
    EvaluateLoopEventList(list);
    state.DeferredStartMarker = 1;
    return;
  }
  // Run again after a deferred start: only the actions that found no object.
  const bool again = state.DeferredStartMarker;
  // Marks the actions whose kItemNoObject flag is clear, and RunEventActions passes over marked
  // ones. An OR event with several entries is visited several times, which is harmless because
  // setting or clearing a bit twice changes nothing.
  auto mark = [&](bool on) {
    for (EventListEntry* e = list; e->Event != kEventListEnd; ++e) {
      EventGroup* event = EventOf(run, e->Event);
      EventItem* action = FirstEventAction(event);
      for (int a = 0; a < EventActionCount(event); ++a, action = NextItem(action)) {
        if (ItemFlags(action) & kItemNoObject) continue;
        SetItemFlags(action, on ? (ItemFlags(action) | kItemSkipStart) : (ItemFlags(action) & ~kItemSkipStart));
      }
    }
  };
  if (again) mark(true);
  EvaluateLoopEventList(list);
  if (again) {
    mark(false);
    state.DeferredStartMarker = 0;
  }
}

}  // namespace

EvaluationNesting Nesting = {};

NestedEvaluation::NestedEvaluation() {
  // The stack grows downward, so a position at or above the floor still has the margin left below
  // it.
  const uintptr_t here = VELM_STACK_POSITION();
  // Evaluations nest on one thread: the outermost one reads its limit.
  if (Nesting.depth == 0) Nesting.floor = ThreadStackLowLimit(here) + kEvaluationStackMargin;
  entered_ = !Nesting.cut && here >= Nesting.floor;
  if (entered_)
    ++Nesting.depth;
  else if (Nesting.depth > 1)
    // A start made from the outermost evaluation returns at once: only one
    // made deeper has a chain to wind down.
    Nesting.cut = true;
}

// Only an evaluation that entered lowers the depth. If a start is refused at depth 3, the cut
// stays while depth falls to 2 and is lifted when it reaches 1, so the outermost list goes on with
// its next event.
NestedEvaluation::~NestedEvaluation() {
  // Back in the outermost evaluation: the chain has wound down.
  if (entered_ && --Nesting.depth <= 1) Nesting.cut = false;
}

void EvaluateEventList(EventListEntry* list, ObjectRecord* trigger) { EvaluateList(list, trigger, false); }

void EvaluateLoopEventList(EventListEntry* list) { EvaluateList(list, nullptr, true); }

// Works on state.CurrentEvent, which the caller must have set. The restrictions are tested in the
// order below and each can end the call, so a later one is not updated when an earlier one
// refuses. EventWordA and EventWordB mean something different under each flag.
void RunEventActions(EventItem* firstAction) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return;
  EventRunState& state = run->Events;
  EventGroup* event = state.CurrentEvent;
  state.PendingBlockCall = nullptr;
  const uint16_t flags = EventFlags(event);
  // The restrictions.
  if (flags & kEvgScratch) ClaimScratchBlock(run);
  // Word A keeps the last pass in which the conditions held, and is written even when the event is
  // refused. Conditions true in passes 10, 11, 12 and 20 therefore run the actions in 10 and 20
  // only.
  if (flags & kEvgNotWhileTrue) {
    const uint32_t old = EventWordA(event);
    SetEventWordA(event, run->LoopCount);
    if (old == run->LoopCount || old == run->LoopCount - 1) return;
  }
  // Word B counts the runs left: a stored 3 allows three runs, and then 0 refuses for good.
  if (flags & kEvgRepeatCount) {
    if (!EventWordB(event)) return;
    SetEventWordB(event, EventWordB(event) - 1);
  }
  // Times are in hundredths of a second, and a zero word B runs at once. With word A 50 and 1234
  // ms elapsed, now is 123 and the next run is due at 173, or 1730 ms. The interval counts from
  // the actual run, so a late one shifts those after it.
  if (flags & kEvgEvery) {
    const uint32_t now = run->ElapsedMs / 10;
    if (EventWordB(event) && now < EventWordB(event)) return;
    SetEventWordB(event, EventWordA(event) + now);
  }
  ++state.ActionRunCounter;
  state.RepeatNeeded = 0;
  state.ActionsRunning = 1;
  state.RepeatPassCounter = 0;
  EventItem* const savedAction = state.CurrentAction;
  const int actions = EventActionCount(event);
  EventItem* action = firstAction;
  for (int a = 0; a < actions; ++a, action = NextItem(action)) {
    if (ItemFlags(action) & (kItemSkipStart | kItemNever)) continue;
    state.CurrentAction = action;
    // Cleared before the dispatch, so a repeat flag found afterwards was set by this dispatch.
    SetItemFlags(action, ItemFlags(action) & ~kItemRepeat);
    DispatchAction(action);
  }
  // Repeat passes while an action's definition has further objects (no chain
  // is longer than the object table).
  for (uint32_t passes = 0; state.RepeatNeeded && passes <= run->MaxObjects; ++passes) {
    // The request is reset before the pass, so another pass follows only if an action asks anew.
    // An action that asks twice is dispatched three times: once above, and here with the counter
    // at 1 and 2.
    ++state.RepeatPassCounter;
    state.RepeatNeeded = 0;
    action = firstAction;
    for (int a = 0; a < actions; ++a, action = NextItem(action)) {
      const uint8_t itemFlags = ItemFlags(action);
      if ((itemFlags & kItemNever) || !(itemFlags & kItemRepeat)) continue;
      SetItemFlags(action, itemFlags & ~kItemRepeat);
      state.CurrentAction = action;
      DispatchAction(action);
    }
  }
  // Taken into a local because the after-actions routine and the block can both lead to another
  // RunEventActions, which clears the field.
  EventItem* block = state.PendingBlockCall;
  state.PendingBlockCall = nullptr;
  state.ActionsRunning = 0;
  if (void (*after)() = state.AfterActions) {
    // Cleared before the call, so the routine runs once and may install a successor.
    state.AfterActions = nullptr;
    after();
  }
  state.CurrentAction = savedAction;
  if (block) RunBlock(run, block);
}

void EvaluateLoopEvents() {
  RunFrame* run = CurrentRunFrame();
  if (!Ready(run)) return;
  const PreparedEvents& prepared = run->Events.Prepared;
  if (run->RunFrameFlags & kRunFrameFadeInPending) {
    RunStartOfFrame(run);
    return;
  }
  // This list goes through the first-condition table with the system trigger, unlike the other
  // timer lists, which are evaluated as loop lists.
  if (prepared.TimerList2) EvaluateEventList(prepared.TimerList2, SystemTrigger());
  RunStartOfFrame(run);
  EvaluateLoopEventList(SystemEventList(run->Events.Prepared, kCodeTimer1));
  EvaluateLoopEventList(SystemEventList(run->Events.Prepared, kCodeTimer0));
}

void EvaluateAlwaysList() {
  RunFrame* run = CurrentRunFrame();
  if (Ready(run) && run->Events.Prepared.AlwaysList) EvaluateLoopEventList(run->Events.Prepared.AlwaysList);
}

// True means that a list was found and handed over, not that its conditions held. A refused
// evaluation gives true as well.
bool RaiseSystemList(uint32_t code) {
  RunFrame* run = CurrentRunFrame();
  if (!Ready(run)) return false;
  EventListEntry* list = SystemEventList(run->Events.Prepared, code);
  if (!list) return false;
  EvaluateEventList(list, SystemTrigger());
  return true;
}

// Gives 1 even when nothing could be restored, so the conditions that follow decide whether the
// event holds.
int32_t CndRestoreSelection(EventItem* item, ObjectRecord*) {
  RunFrame* run = CurrentRunFrame();
  EventParam* list = FirstParam(item);
  if (run && list && ParamCode(list) == kParamObjectList) RestoreSelections(run, list);
  return 1;
}

// Only one request is kept: if two block actions run in the same event, the later one replaces the
// earlier.
void ActRunBlock(EventItem* item) {
  if (RunFrame* run = CurrentRunFrame()) run->Events.PendingBlockCall = item;
}

void RegisterEvaluationRoutines() {
  SystemEventRoutines& system = SystemRoutinesOf(kObjTypeSystem);
  // The markers are never true; the evaluation treats them as markers.
  for (uint32_t code : {kCodeGroupStart, kCodeGroupEnd, kCodeOrMarker, kCodeLogicalOrMarker, kCodeBlockEnd}) {
    // Condition numbers are negative, and the complement turns them into indexes: -1 becomes 0 and
    // -43 becomes 42. Action numbers index their table directly.
    system.Conditions[~CodeNumber(code)] = ConditionFalse;
    system.ConditionVariants[~CodeNumber(code)] = ConditionFalse;
  }
  system.Conditions[~CodeNumber(kCodeRestoreSelection)] = CndRestoreSelection;
  system.ConditionVariants[~CodeNumber(kCodeRestoreSelection)] = CndRestoreSelection;
  system.Actions[CodeNumber(kCodeRunBlock)] = ActRunBlock;
}

}  // namespace velm
