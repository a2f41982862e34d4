/*
 * Takes a condition, action or expression to its routine in two steps: the object type selects a
 * dispatcher in TypeTables, and that dispatcher selects a routine in EventRoutines by number.
 * Conditions and actions carry their item along, whereas expressions take no argument and each
 * step reads the run frame's current token again, so the token pointer must not move before the
 * routine runs. Both sets of tables are filled during static initialisation, and registered
 * routines then replace the fillers.
 */
#include "events/dispatch/event_dispatch.h"

#include "events/records/event_records.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"

namespace velm {

EventRoutineTables EventRoutines;
DispatchTypeTables TypeTables;

int32_t ConditionTrue(EventItem*, ObjectRecord*) { return 1; }
int32_t ConditionFalse(EventItem*, ObjectRecord*) { return 0; }
void ActionNothing(EventItem*) {}
uintptr_t VELM_STDCALL PluginNothing(ObjectRecord*, uintptr_t, uintptr_t) { return 0; }
uintptr_t VELM_STDCALL PluginExpressionNothing(ObjectRecord*, void*) { return 0; }

// Without a run frame or a valid level there is nowhere to put the value, and nothing is written.
void ExpressionZero() {
  RunFrame* run = CurrentRunFrame();
  if (!run) return;
  if (RunValue* value = CurrentLevelValue(run)) {
    value->Type = kValueInteger;
    value->Double = 0.0;
    value->Int = 0;
  }
}

namespace {

template <typename T, size_t N>
void FillWith(T (&table)[N], T routine) {
  for (T& entry : table) entry = routine;
}

// The table's length comes from its array type, so the check follows any change of size. Negative
// indexes are refused before the cast to size_t, which would turn them into huge values.
template <typename T, size_t N>
T Pick(T (&table)[N], int index, T filler) {
  return index >= 0 && static_cast<size_t>(index) < N ? table[index] : filler;
}

// ---- System objects: the routine table by number (n for conditions).

int32_t SystemCondition(EventItem* item, ObjectRecord* trigger) {
  const int type = ItemType(item);
  // SystemRoutinesOf does not check its index, so the range test has to come first. Type -3, for
  // example, uses System[2].
  if (type < -7 || type > -1) return 0;
  return Pick(SystemRoutinesOf(type).Conditions, ConditionNumber(item), ConditionFalse)(item, trigger);
}
int32_t SystemConditionVariant(EventItem* item) {
  const int type = ItemType(item);
  if (type < -7 || type > -1) return 0;
  return Pick(SystemRoutinesOf(type).ConditionVariants, ConditionNumber(item), ConditionFalse)(item, nullptr);
}
void SystemAction(EventItem* item) {
  const int type = ItemType(item);
  if (type < -7 || type > -1) return;
  Pick(SystemRoutinesOf(type).Actions, ItemNumber(item), ActionNothing)(item);
}
void SystemExpression() {
  RunFrame* run = CurrentRunFrame();
  // A missing token still gives a value, integer 0, so that the level does not keep an old one.
  if (!run || !run->TokenPointer) return ExpressionZero();
  const int32_t code = TokenCode(static_cast<const uint8_t*>(run->TokenPointer));
  const int type = CodeType(static_cast<uint32_t>(code));
  if (type < -7 || type > -1) return ExpressionZero();
  Pick(SystemRoutinesOf(type).Expressions, CodeNumber(static_cast<uint32_t>(code)), ExpressionZero)();
}

// ---- Object kinds 2 to 7: common routines below 80, the kind's own from 80.

KindEventRoutines* KindOf(int type) {
  // Null for a type outside the Kinds array; the callers turn that into a filler's answer.
  return type >= 0 && type < kBuiltInKindCount ? &EventRoutines.Kinds[type] : nullptr;
}

int32_t KindCondition(EventItem* item, ObjectRecord* trigger) {
  const int n = ConditionNumber(item);
  // Numbers below 80 go to the common table before the kind is looked at; this includes negative
  // ones, which Pick then answers with the filler. Number 83 becomes index 3 of the kind's own
  // table.
  if (n < kFirstKindNumber) return CommonCondition(item, trigger);
  KindEventRoutines* kind = KindOf(ItemType(item));
  return kind ? Pick(kind->Conditions, n - kFirstKindNumber, ConditionFalse)(item, trigger) : 0;
}
int32_t KindConditionVariant(EventItem* item) {
  const int n = ConditionNumber(item);
  if (n < kFirstKindNumber) return CommonConditionVariant(item);
  KindEventRoutines* kind = KindOf(ItemType(item));
  return kind ? Pick(kind->ConditionVariants, n - kFirstKindNumber, ConditionFalse)(item, nullptr) : 0;
}
void KindAction(EventItem* item) {
  const int n = ItemNumber(item);
  if (n < kFirstKindNumber) return CommonAction(item);
  if (KindEventRoutines* kind = KindOf(ItemType(item))) Pick(kind->Actions, n - kFirstKindNumber, ActionNothing)(item);
}
void KindExpression() {
  RunFrame* run = CurrentRunFrame();
  if (!run || !run->TokenPointer) return ExpressionZero();
  const uint32_t code = static_cast<uint32_t>(TokenCode(static_cast<const uint8_t*>(run->TokenPointer)));
  const int n = CodeNumber(code);
  if (n < kFirstKindNumber) return CommonExpression();
  KindEventRoutines* kind = KindOf(CodeType(code));
  if (!kind) return ExpressionZero();
  Pick(kind->Expressions, n - kFirstKindNumber, ExpressionZero)();
}

// ---- Types without a dispatcher.

int32_t NoCondition(EventItem*, ObjectRecord*) { return 0; }
int32_t NoConditionVariant(EventItem*) { return 0; }

bool IsKind(int type) { return type >= 2 && type <= 7; }

}  // namespace

// Overwrites every entry, registered routines included, so it has to run before any registration.
// Pick returns entries without a null test and relies on this filling.
void ResetEventRoutines() {
  for (SystemEventRoutines& system : EventRoutines.System) {
    FillWith(system.Conditions, &ConditionFalse);
    FillWith(system.ConditionVariants, &ConditionFalse);
    FillWith(system.Actions, &ActionNothing);
    FillWith(system.Expressions, &ExpressionZero);
  }
  CommonEventRoutines& common = EventRoutines.Common;
  FillWith(common.Conditions, &ConditionFalse);
  FillWith(common.ConditionVariants, &ConditionFalse);
  FillWith(common.Actions, &ActionNothing);
  FillWith(common.Expressions, &ExpressionZero);
  for (KindEventRoutines& kind : EventRoutines.Kinds) {
    FillWith(kind.Conditions, &ConditionFalse);
    FillWith(kind.ConditionVariants, &ConditionFalse);
    FillWith(kind.Actions, &ActionNothing);
    FillWith(kind.Expressions, &ExpressionZero);
  }
  for (PluginKindEventRoutines& kind : EventRoutines.PluginKinds) {
    FillWith(kind.Conditions, static_cast<PluginConditionRoutine>(&PluginNothing));
    FillWith(kind.Actions, static_cast<PluginActionRoutine>(&PluginNothing));
    FillWith(kind.Expressions, static_cast<PluginExpressionRoutine>(&PluginExpressionNothing));
  }
}

void ResetTypeTables() {
  for (int entry = 0; entry < kDispatchTypes; ++entry) {
    // Entry 0 stands for type -7 and entry 9 for type 2. Types 0, 1 and those from 8 up get
    // fillers here, so dispatchers installed for them have to be put in again after a reset.
    const int type = entry + kFirstDispatchType;
    const bool system = type < 0;
    TypeTables.Conditions[entry] = system ? SystemCondition : IsKind(type) ? KindCondition : NoCondition;
    TypeTables.ConditionVariants[entry] =
        system ? SystemConditionVariant : IsKind(type) ? KindConditionVariant : NoConditionVariant;
    TypeTables.Actions[entry] = system ? SystemAction : IsKind(type) ? KindAction : ActionNothing;
    TypeTables.Expressions[entry] = system ? SystemExpression : IsKind(type) ? KindExpression : ExpressionZero;
  }
}

namespace {
// The tables hold their fillers and dispatchers from the start.
struct InitialTables {
  InitialTables() {
    ResetEventRoutines();
    ResetTypeTables();
  }
};
// Stands below the definitions of both tables. A static initialiser in another source file that
// registered routines earlier would have them overwritten here.
const InitialTables initialTables;
}  // namespace

int32_t CommonCondition(EventItem* item, ObjectRecord* trigger) {
  return Pick(EventRoutines.Common.Conditions, ConditionNumber(item), ConditionFalse)(item, trigger);
}
int32_t CommonConditionVariant(EventItem* item) {
  return Pick(EventRoutines.Common.ConditionVariants, ConditionNumber(item), ConditionFalse)(item, nullptr);
}
void CommonAction(EventItem* item) { Pick(EventRoutines.Common.Actions, ItemNumber(item), ActionNothing)(item); }
// The expression table is shorter than the range of common numbers: it ends at 44, so 45 to 79
// give integer 0.
void CommonExpression() {
  RunFrame* run = CurrentRunFrame();
  if (!run || !run->TokenPointer) return ExpressionZero();
  const uint32_t code = static_cast<uint32_t>(TokenCode(static_cast<const uint8_t*>(run->TokenPointer)));
  Pick(EventRoutines.Common.Expressions, CodeNumber(code), ExpressionZero)();
}

int32_t DispatchCondition(EventItem* item, ObjectRecord* trigger) {
  // Types outside the tables give -1, which must not be used as an index; such a condition counts
  // as false.
  const int entry = TypeEntry(ItemType(item));
  return entry < 0 ? 0 : TypeTables.Conditions[entry](item, trigger);
}

int32_t DispatchConditionVariant(EventItem* item) {
  const int entry = TypeEntry(ItemType(item));
  return entry < 0 ? 0 : TypeTables.ConditionVariants[entry](item);
}

void DispatchAction(EventItem* item) {
  const int entry = TypeEntry(ItemType(item));
  if (entry >= 0) TypeTables.Actions[entry](item);
}

void DispatchExpression() {
  RunFrame* run = CurrentRunFrame();
  if (!run || !run->TokenPointer) return ExpressionZero();
  const int type = CodeType(static_cast<uint32_t>(TokenCode(static_cast<const uint8_t*>(run->TokenPointer))));
  const int entry = TypeEntry(type);
  if (entry < 0) return ExpressionZero();
  TypeTables.Expressions[entry]();
}

// Repeats the choices of KindExpression and SystemExpression without calling anything, so a change
// to either has to be made here too. Type 3 with number 85 gives Kinds[3].Expressions[5]. A result
// that is kept goes stale once the tables change.
ExpressionRoutine ExpressionRoutineOf(uint32_t code) {
  const int type = CodeType(code);
  const int entry = TypeEntry(type);
  if (entry < 0) return ExpressionZero;
  const ExpressionRoutine dispatcher = TypeTables.Expressions[entry];
  const int n = CodeNumber(code);
  // Compares the entry itself rather than the type, so a type whose dispatcher has been replaced
  // falls through to the last line and gets the replacement.
  if (dispatcher == KindExpression) {
    if (n < kFirstKindNumber) return Pick(EventRoutines.Common.Expressions, n, ExpressionZero);
    KindEventRoutines* kind = KindOf(type);
    return kind ? Pick(kind->Expressions, n - kFirstKindNumber, ExpressionZero) : ExpressionZero;
  }
  if (dispatcher == SystemExpression) {
    if (type < -7 || type > -1) return ExpressionZero;
    return Pick(SystemRoutinesOf(type).Expressions, n, ExpressionZero);
  }
  return dispatcher;
}

DispatchTableBlock* GetDispatchTables() {
  auto* block = static_cast<DispatchTableBlock*>(AllocBlock(sizeof(DispatchTableBlock)));
  if (!block) return nullptr;
  // The block points into the live tables and holds no copies: later changes to TypeTables show
  // through it, and freeing it leaves the tables alone.
  block->Conditions = TypeTables.Conditions.data();
  block->ConditionVariants = TypeTables.ConditionVariants.data();
  block->Actions = TypeTables.Actions.data();
  block->Expressions = TypeTables.Expressions.data();
  return block;
}

}  // namespace velm
