// Dispatch by object type: how a condition, action or expression token
// reaches its routine. Four type tables of 136 entries (object types -7 to
// 128, entry = type + 7) give a dispatcher per type: a system object's indexes
// that object's routine table by number; an object kind's sends numbers below
// 80 to the routines common to all objects and numbers from 80 to the kind's
// own routines; plug-in types (32 to 127) and the rich-text and
// sub-application kinds (8, 9) use the plug-in calling convention, whose
// dispatchers the event engine's installer puts into these tables. Every
// routine table is filled with fillers (true, false, nothing, integer 0)
// where no routine is registered, and every index is checked: an item whose
// type has no dispatcher, or whose number lies beyond a table, reaches a
// filler.
//
// The areas that own routines register them by writing into EventRoutines
// (see the tables below) from their registration routine, which the event
// engine's installer (object_events/installer/) calls once.
#pragma once

#include <array>
#include <cstdint>

#include "ground/records/app_state.h"
#include "velm/events.h"

namespace velm {

// Routines of the routine tables. A condition routine answers nonzero when
// it holds; first-condition routines receive the trigger (an object, or
// SystemTrigger() for system raises), variant routines null.
using ConditionRoutine = int32_t (*)(EventItem* item, ObjectRecord* trigger);
using ActionRoutine = void (*)(EventItem* item);
// Writes the value of the current token into the current level.
using ExpressionRoutine = void (*)();

// Numbers each table holds: system objects 0 to 127 in each role; the common
// routines of all objects (conditions and actions 0 to 79, expressions
// 0 to 44); each kind's own routines from 80 on.
constexpr int kSystemRoutineCount = 128;
constexpr int kCommonConditionCount = 80;
constexpr int kCommonActionCount = 80;
constexpr int kCommonExpressionCount = 45;
constexpr int kKindRoutineCount = 64;
constexpr int kFirstKindNumber = 80;
constexpr int kBuiltInKindCount = 10;

struct SystemEventRoutines {
  ConditionRoutine Conditions[kSystemRoutineCount];         // by n: first condition of a raised event
  ConditionRoutine ConditionVariants[kSystemRoutineCount];  // by n: every other position
  ActionRoutine Actions[kSystemRoutineCount];
  ExpressionRoutine Expressions[kSystemRoutineCount];
};
struct CommonEventRoutines {
  ConditionRoutine Conditions[kCommonConditionCount];
  ConditionRoutine ConditionVariants[kCommonConditionCount];
  ActionRoutine Actions[kCommonActionCount];
  ExpressionRoutine Expressions[kCommonExpressionCount];
};
// A built-in kind's own routines, by number - 80.
struct KindEventRoutines {
  ConditionRoutine Conditions[kKindRoutineCount];
  ConditionRoutine ConditionVariants[kKindRoutineCount];
  ActionRoutine Actions[kKindRoutineCount];
  ExpressionRoutine Expressions[kKindRoutineCount];
};
// The own routines of the kinds that use the plug-in calling convention
// (rich text, sub-application), by number - 80.
struct PluginKindEventRoutines {
  PluginConditionRoutine Conditions[kKindRoutineCount];
  PluginActionRoutine Actions[kKindRoutineCount];
  PluginExpressionRoutine Expressions[kKindRoutineCount];
};

struct EventRoutineTables {
  SystemEventRoutines System[7];              // index -type - 1: the system object (-1) first
  CommonEventRoutines Common;
  KindEventRoutines Kinds[kBuiltInKindCount];  // by object type; types 2 to 7 are dispatched
  PluginKindEventRoutines PluginKinds[2];      // object types 8 and 9
};
extern EventRoutineTables EventRoutines;

// The tables of a system type (-7 to -1).
inline SystemEventRoutines& SystemRoutinesOf(int type) { return EventRoutines.System[-type - 1]; }

// A condition routine that answers alike as the first condition of a raised
// event and at every other position goes into both condition tables.
template <typename Routines>
inline void SetBothConditions(Routines& routines, int n, ConditionRoutine routine) {
  routines.Conditions[n] = routines.ConditionVariants[n] = routine;
}

// The fillers.
int32_t ConditionTrue(EventItem* item, ObjectRecord* trigger);
int32_t ConditionFalse(EventItem* item, ObjectRecord* trigger);
void ActionNothing(EventItem* item);
void ExpressionZero();
uintptr_t VELM_STDCALL PluginNothing(ObjectRecord* object, uintptr_t first, uintptr_t second);
uintptr_t VELM_STDCALL PluginExpressionNothing(ObjectRecord* object, void* tokenPointer);
// Fills every routine table with its fillers.
void ResetEventRoutines();

// The four type tables.
struct DispatchTypeTables {
  std::array<ConditionDispatcher, kDispatchTypes> Conditions;
  std::array<ConditionVariantDispatcher, kDispatchTypes> ConditionVariants;
  std::array<ActionDispatcher, kDispatchTypes> Actions;
  std::array<ExpressionDispatcher, kDispatchTypes> Expressions;
};
extern DispatchTypeTables TypeTables;
// Puts the system and kind dispatchers and the fillers back into the type
// tables (what they hold before the installer adds the others).
void ResetTypeTables();

// The entry of an object type, or -1 when it lies outside the tables.
inline int TypeEntry(int type) {
  const int entry = type - kFirstDispatchType;
  return entry >= 0 && entry < kDispatchTypes ? entry : -1;
}

// The entry points: callers give the item (or, for expressions, the run
// frame's current token).
int32_t DispatchCondition(EventItem* item, ObjectRecord* trigger);
int32_t DispatchConditionVariant(EventItem* item);
void DispatchAction(EventItem* item);
void DispatchExpression();
// The routine DispatchExpression ends in for a token code, read from the
// tables as they stand: the system and kind dispatchers' own choice is made
// here, any other dispatcher is given as it is. The evaluator calls it so
// that an operand costs one call instead of three.
ExpressionRoutine ExpressionRoutineOf(uint32_t code);

// The routines common to all object kinds (numbers below 80): the kind
// dispatchers' first half, which the plug-in calling convention shares.
int32_t CommonCondition(EventItem* item, ObjectRecord* trigger);
int32_t CommonConditionVariant(EventItem* item);
void CommonAction(EventItem* item);
void CommonExpression();

// Run-object service 239: a new DispatchTableBlock (the caller frees it with
// the runtime's allocator), or null when memory runs out.
DispatchTableBlock* GetDispatchTables();

// The RunValue of the current expression level (null outside the levels).
inline RunValue* CurrentLevelValue(RunFrame* run) {
  const int32_t level = run->ValueStackIndex;
  return level >= 0 && level < 256 ? run->ValueSlots[level] : nullptr;
}

}  // namespace velm
