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
// block, or raises an event, and the events evaluated then may do the same. A
// program that starts itself without end would nest until the thread's stack
// runs out (nested applications run on the same thread): a NestedEvaluation
// refuses to begin where less than kEvaluationStackMargin of the thread's stack
// is left below it. A level's size is not known in advance (a plug-in's action
// or condition in the chain holds a frame of its own), so the bound measures
// the stack itself rather than counting levels. It bounds the nesting, not one
// level: a level may begin with little more than the margin left, and what it
// runs before the next start is checked must fit there. A plug-in routine whose
// own frame, with what runs on top of it, is larger than the margin (256 KiB on
// x86_64, 128 KiB on i686) overflows the stack when its level began just above
// the margin: frames of 340 KiB did on x86_64, where frames of 200 KiB still
// nested 8 levels deep on the player's 2 MiB stack. A refusal cuts the chain it
// belongs to: until the start made from the outermost evaluation has returned,
// no evaluation begins, the loops in progress end after the round they are in
// and the lists in progress stop, so that the chain winds down at once instead
// of trying the refused start again from every level; the rest of the pass runs
// as usual.
//
// The margin is what may still run on top of the deepest evaluation that
// began: the rest of its level (the event's actions and conditions with a
// plug-in routine's own frame, the next start's frames up to its check), and
// whatever those call without nesting an evaluation: a window message
// dispatched to the player's or a plug-in's window procedure, a dialog or
// message box of a plug-in, a question's or an external program's wait with
// its message loop, drawing through a display module, and the system's own
// guard pages and exception dispatch at the bottom of the stack. The
// player's window redrawn on top of the deepest level takes between 12 and
// 24 KiB under Wine. 32 K words (256 KiB on x86_64, 128 KiB on i686) hold
// any of these many times over and leave seven eighths of the player's 2 MiB
// to the nesting: about 5,000 levels of the engine's own frames, over 200
// with 8 KiB plug-in frames.
constexpr uintptr_t kEvaluationStackMargin = 32 * 1024 * sizeof(void*);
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
// The evaluations in progress, one inside another, on the player's thread;
// whether a refused one has cut the chain in progress; and the lowest stack
// address at which one may begin, taken from the thread's stack limit when
// the outermost one begins.
struct EvaluationNesting {
  int32_t depth;
  bool cut;
  uintptr_t floor;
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
