// Evaluation of event lists: for each listed event, its conditions are tested
// (through the type tables), the selections they make are kept, and when they
// hold its actions run once per selected object, with the event's
// restrictions (not while true, repeat count, every), repeat passes, a nested
// block run after them with its selections saved, and the after-actions
// routine. OR events test each alternative and run their actions on the union
// of what the alternatives selected. Also the per-pass evaluation of the
// frame loop and the system object's block routines.
#pragma once

#include <cstdint>

#include "ground/records/app_state.h"

namespace velm {

// A raised condition's list: the first condition of each event (or OR
// alternative) through the first-condition table with the trigger (an
// object, or SystemTrigger()).
void EvaluateEventList(EventListEntry* list, ObjectRecord* trigger);
// A list tested without trigger (always-list, timers, start of frame, nested
// blocks): every condition through the variant table.
void EvaluateLoopEventList(EventListEntry* list);
// Runs the current event's actions from its first action.
void RunEventActions(EventItem* firstAction);
// The per-pass lists: timer condition 2, the start of frame (once), timer
// conditions 1 and 0; only the start of frame while the start is deferred.
void EvaluateLoopEvents();
// The always-list.
void EvaluateAlwaysList();
// Evaluates the list of a system condition with the system trigger; false
// when no event begins with it or the events are not ready.
bool RaiseSystemList(uint32_t code);

// Evaluations nest: an action starts a loop, an each-object loop or a nested
// block, or raises an event, and the events evaluated then may do the same.
// A program that starts itself without end would nest until the thread's
// stack runs out (nested applications run on the same thread): a
// NestedEvaluation counts the evaluations in progress and refuses one past
// kDeepestEvaluation. A refusal cuts the chain it belongs to: until the start
// made from the outermost evaluation has returned, no evaluation begins, the
// loops in progress end after the round they are in and the lists in
// progress stop, so that the chain winds down at once instead of trying the
// refused start again from every level; the rest of the pass runs as usual.
// A level takes at most about 340 bytes of stack on x86_64 (a named loop
// started from its own event; less on i686): 2,500 levels stay within half
// of the player's 2 MiB, and every way of starting a loop nests 1,000 starts
// (a loop named by an expression and an each-object loop take two levels a
// start).
constexpr int32_t kDeepestEvaluation = 2500;
class NestedEvaluation {
 public:
  NestedEvaluation();
  ~NestedEvaluation();
  NestedEvaluation(const NestedEvaluation&) = delete;
  NestedEvaluation& operator=(const NestedEvaluation&) = delete;
  // False when the evaluation must not begin.
  bool Entered() const { return entered_; }

 private:
  bool entered_;
};
// The evaluations in progress, one inside another, on the player's thread,
// and whether a refused one has cut the chain in progress.
struct EvaluationNesting {
  int32_t depth;
  bool cut;
};
extern EvaluationNesting Nesting;
// True while a cut chain winds down.
inline bool EvaluationChainCut() { return Nesting.cut; }

// The system object's block routines: condition 42 restores the selections a
// running nested block saved; action 43 asks for its block to be run after
// the event's actions.
int32_t CndRestoreSelection(EventItem* item, ObjectRecord* trigger);
void ActRunBlock(EventItem* item);
// Registers the markers, condition 42 and action 43 in the system tables.
void RegisterEvaluationRoutines();

}  // namespace velm
