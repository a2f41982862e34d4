/*
 * Connects the condition, action and expression tables of the engine to the routines of plug-in
 * object types and of types 8 and 9. Numbers below kFirstKindNumber go to the common routines, and
 * the rest index the type's own tables. Before a call, a dispatcher records the routine number on
 * the object, and for items also the item and its first parameter, from which the readers in
 * param_services continue. Up to two parameters are evaluated in advance and passed as plain
 * words. Results come back as raw words too, and are read according to the comparison value or the
 * object's result flags.
 */
#include "events/plugins/plugin_calls.h"

#include <windows.h>

#include "events/dispatch/event_dispatch.h"
#include "events/preparation/event_preparation.h"
#include "events/records/event_records.h"
#include "events/selection/object_selection.h"
#include "events/values/expression_evaluator.h"
#include "events/values/run_values.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "velm/extension.h"

namespace velm {

// Optional hook. While it is null, a position parameter is passed as the parameter's own address.
PositionDecoder DecodePositionForPlugin = nullptr;

namespace {

constexpr int kFirstPluginType = 32;
constexpr int kLastPluginType = 127;
constexpr int kRichTextType = 8;
constexpr int kSubApplicationType = 9;
// A plug-in's action and expression tables carry no length: they end with a
// null entry.
constexpr uint32_t kUntilNull = 0xFFFFFFFF;

// The defaults describe a type without routines: RoutineAt then gives null for each number asked.
struct RoutineTables {
  const PluginConditionRoutine* conditions = nullptr;
  uint32_t conditionCount = 0;
  const PluginActionRoutine* actions = nullptr;
  uint32_t actionCount = 0;
  const PluginExpressionRoutine* expressions = nullptr;
  uint32_t expressionCount = 0;
};

RoutineTables TablesOf(int16_t type) {
  RoutineTables tables;
  if (type == kRichTextType || type == kSubApplicationType) {
    // Types 8 and 9 have entries 0 and 1, and all three of their tables share one fixed length.
    PluginKindEventRoutines& kind = EventRoutines.PluginKinds[type - kRichTextType];
    tables = {kind.Conditions, kKindRoutineCount, kind.Actions, kKindRoutineCount, kind.Expressions,
              kKindRoutineCount};
    return tables;
  }
  RunFrame* run = CurrentRunFrame();
  // The running frame's application comes first, because a type number is an index into that
  // application's own extension table.
  const PlayerApp* app = run ? run->App : CurrentApp();
  if (!app || type < kFirstPluginType || !app->ExtensionRoutineTable) return tables;
  // Type 35 gives slot 3, which needs an ExtensionCount of at least 4. Types below 32 were turned
  // away above, so the subtraction cannot go negative.
  const uint32_t slot = static_cast<uint32_t>(type - kFirstPluginType);
  if (slot >= app->ExtensionCount) return tables;
  const ExtensionInfoBlock& info = static_cast<const ExtensionRoutines*>(app->ExtensionRoutineTable)[slot].Info;
  tables.conditions = static_cast<const PluginConditionRoutine*>(info.Conditions);
  tables.conditionCount = info.ConditionCount;
  tables.actions = static_cast<const PluginActionRoutine*>(info.Actions);
  tables.actionCount = kUntilNull;
  tables.expressions = static_cast<const PluginExpressionRoutine*>(info.Expressions);
  tables.expressionCount = kUntilNull;
  return tables;
}

// The routine of a number - 80, or null past the table (its count, or its
// first null entry).
template <typename T>
T RoutineAt(const T* table, uint32_t count, int index) {
  if (!table || index < 0 || static_cast<uint32_t>(index) >= count) return nullptr;
  // An entry is read only after those before it proved non-null, so the walk cannot pass the
  // terminator. With five routines and a null at index 5, asking for 7 stops there, and asking for
  // 5 returns that null.
  if (count == kUntilNull)
    for (int i = 0; i < index; ++i)
      if (!table[i]) return nullptr;
  return table[index];
}

// The text at the start of a parameter's data when it ends inside the
// parameter; the empty string otherwise.
const wchar_t* ParamText(EventParam* param) {
  // Counts whole 16-bit units, so an odd last byte is ignored.
  const size_t units = (static_cast<size_t>(ParamSize(param)) - events::kParamHeader) / 2;
  const uint8_t* data = ParamData(param);
  for (size_t i = 0; i < units; ++i)
    if (ReadU16At(data + 2 * i) == 0) return reinterpret_cast<const wchar_t*>(data);
  return kEmptyText;
}

// Wide text is passed by its own pointer, while the narrow form is a converted copy on the
// temporary string list.
uintptr_t StringForPlugin(const wchar_t* text, bool wide) {
  if (wide) return reinterpret_cast<uintptr_t>(text);
  return reinterpret_cast<uintptr_t>(TempAnsiString(text));
}

// Calls a plug-in condition routine for one object; its result, or its
// comparison with the comparison parameter.
bool CallCondition(RunFrame* run, EventItem* item, ObjectRecord* object, PluginConditionRoutine routine) {
  const int16_t type = ItemType(item);
  // Stays on the first parameter although up to two are evaluated below, so a routine that uses
  // the readers starts from the first one again.
  object->CurrentParam = FirstParam(item);
  run->Events.PluginItem = item;
  object->CurrentRoutine = ConditionNumber(item) - kFirstKindNumber;
  object->RunFlags |= kRunPluginCondition;
  uintptr_t values[2] = {0, 0};
  int comparand = -1, op = 0;
  EventParam* param = FirstParam(item);
  for (int k = 0; k < 2 && k < ItemParamCount(item); ++k, param = NextParam(param)) {
    uint32_t valueType = 0;
    int comparison = 0, found = 1;
    values[k] = EvaluateParamForPlugin(param, item, k, &valueType, &comparison, &found, type);
    // The comparison is the operator plus one, so that 0 can mean none. If both parameters carried
    // one, the second would be used.
    if (comparison) {
      comparand = k;
      op = comparison - 1;
    }
  }
  const uintptr_t result = routine(object, values[0], values[1]);
  object->RunFlags &= ~kRunPluginCondition;
  // Without a comparison the low 32 bits are a plain true or false.
  if (comparand < 0) return static_cast<uint32_t>(result) != 0;
  // The comparison value's type decides how the raw result is read: as float bits, as a text
  // pointer or as an integer. With a stored integer 5, a result of 7 is compared as 7 against 5.
  const RunValue& stored = run->PluginValues[comparand];
  RunValue value{};
  if (stored.Type == kValueDouble) {
    SetValueFromRaw(&value, kValueDouble, result);
  } else if (stored.Type == kValueString) {
    const wchar_t* text = TakesWideStrings(type) ? reinterpret_cast<const wchar_t*>(result)
                                                 : TempWideString(reinterpret_cast<const char*>(result));
    SetString(&value, text ? text : kEmptyText);
  } else {
    SetInt(&value, static_cast<int32_t>(result));
  }
  return CompareRunValues(value, stored, op);
}

// The system trigger stands for no object, so PluginCondition answers 0 for it.
ObjectRecord* RealObject(ObjectRecord* trigger) { return trigger == SystemTrigger() ? nullptr : trigger; }

}  // namespace

bool TakesWideStrings(int16_t objectType) {
  if (objectType < kFirstPluginType) return true;
  RunFrame* run = CurrentRunFrame();
  const PlayerApp* app = run ? run->App : CurrentApp();
  const uint32_t slot = static_cast<uint32_t>(objectType - kFirstPluginType);
  // Wide text is also the answer when nothing is known about the extension.
  if (!app || !app->Extensions || slot >= app->ExtensionCount || !app->Extensions[slot]) return true;
  return app->Extensions[slot]->WideStrings != 0;
}

char* TempAnsiString(const wchar_t* text) {
  if (!text) text = kEmptyText;
  const unsigned codePage = AppCodePage(CurrentApp());
  // The length -1 makes the count include the terminating zero, so no extra unit is needed for it
  // in the second call.
  const int length = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return nullptr;
  char* ansi = static_cast<char*>(AllocZeroBlock(static_cast<size_t>(length) + 4));
  if (!ansi) return nullptr;
  WideCharToMultiByte(codePage, 0, text, -1, ansi, length, nullptr, nullptr);
  // The list takes wide pointers, hence the cast; the bytes remain narrow text. Callers do not
  // free the block themselves.
  return reinterpret_cast<char*>(AddTempString(reinterpret_cast<wchar_t*>(ansi)));
}

wchar_t* TempWideString(const char* text) {
  // Null stays null here, unlike in TempAnsiString, and the callers in this file put the empty
  // text in its place.
  if (!text) return nullptr;
  const unsigned codePage = AppCodePage(CurrentApp());
  const int length = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
  if (length <= 0) return nullptr;
  auto* wide = static_cast<wchar_t*>(AllocZeroBlock((static_cast<size_t>(length) + 1) * sizeof(wchar_t)));
  if (!wide) return nullptr;
  MultiByteToWideChar(codePage, 0, text, -1, wide, length);
  return AddTempString(wide);
}

uintptr_t EvaluateParamForPlugin(EventParam* param, EventItem* item, int slot, uint32_t* valueType, int* comparison,
                                 int* found, int16_t objectType) {
  *valueType = kValueInteger;
  *comparison = 0;
  *found = 1;
  RunFrame* run = CurrentRunFrame();
  if (!run || !param) return 0;
  const int16_t code = ParamFormCode(param);
  const size_t dataSize = static_cast<size_t>(ParamSize(param)) - events::kParamHeader;
  uint8_t* data = ParamData(param);
  const bool wide = TakesWideStrings(objectType);
  // Only slots 0 and 1 keep their value for later comparison. Any other slot, such as the -1 of
  // ReadParamForPlugin, leaves PluginValues as they are.
  RunValue* stored = slot == 0 || slot == 1 ? &run->PluginValues[slot] : nullptr;
  switch (code) {
    case kParamObject:
      // The same parameter means two things: while actions run it becomes the object to act on,
      // otherwise its own address is passed. A missing object clears found, which makes
      // PluginAction give up the call.
      if (run->Events.ActionsRunning) {
        ObjectRecord* object = GetActionObjectForItem(item);
        if (!object) *found = 0;
        return reinterpret_cast<uintptr_t>(object);
      }
      return reinterpret_cast<uintptr_t>(param);
    case 2:
    case 24:
    case 29:
      return dataSize >= 4 ? ReadU32At(data) : 0;
    case 3: case 4: case 5: case 10: case 12: case 14: case 17: case 26: case 32: case 34:
      // Widened with its sign, so a stored -1 is still -1 in a pointer-sized word.
      return dataSize >= 2 ? static_cast<uintptr_t>(static_cast<intptr_t>(ReadI16At(data))) : 0;
    case kParamPosition:
      return DecodePositionForPlugin ? DecodePositionForPlugin(param) : reinterpret_cast<uintptr_t>(param);
    // Code 15 is stored as an integer expression, as 22 is: its leading
    // word is no value.
    case 15:
    case kParamExpression:
    case kParamComparison: {
      // The leading word holds the operator counted from 0. A stored 2 is reported as 3, and
      // CallCondition turns it back into 2.
      if (code == kParamComparison) *comparison = ReadI16At(data) + 1;
      const RunValue value = *EvaluateParameterExpression(param);
      // With a slot, the routine gets an integer, while the full value, say 2.75, stays in
      // PluginValues for the comparison and for GetStoredValueAsFloat. Without one, the value is
      // returned in its own form and valueType tells which.
      if (stored) {
        *stored = value;
        return static_cast<uint32_t>(ValueAsInt(value));
      }
      *valueType = value.Type;
      if (value.Type == kValueString) return StringForPlugin(ValueAsString(value), wide);
      return value.Type == kValueDouble ? ValueAsFloatBits(value) : static_cast<uint32_t>(value.Int);
    }
    case 40:
    case 63:
    case 64:
      *valueType = kValueString;
      return StringForPlugin(ParamText(param), wide);
    case kParamNumberComparison: {
      const int32_t v = dataSize >= 4 ? static_cast<int32_t>(ReadU32At(data)) : 0;
      if (stored) SetInt(stored, v);
      // The operator lies at offset 8 of the data, so shorter data gives the number but no
      // comparison.
      if (dataSize >= 10) *comparison = ReadI16At(data + 8) + 1;
      return static_cast<uint32_t>(v);
    }
    case kParamStringExpression:
    case kParamStringComparison: {
      const wchar_t* text = ValueAsString(*EvaluateParameterExpression(param));
      *valueType = kValueString;
      if (code == kParamStringComparison) {
        *comparison = ReadI16At(data) + 1;
        // Only a comparison stores its text; a plain string expression leaves the slot's earlier
        // value in place.
        if (stored) SetString(stored, text);
      }
      return StringForPlugin(text, wide);
    }
    case 55:
      // Here the routine gets the address of the data, not of the parameter with its header as in
      // the default case.
      return reinterpret_cast<uintptr_t>(data);
    default:
      return reinterpret_cast<uintptr_t>(param);
  }
}

uintptr_t ReadParamForPlugin(EventParam* param, EventItem* item, uint32_t* valueType, int16_t objectType) {
  int comparison = 0, found = 1;
  return EvaluateParamForPlugin(param, item, -1, valueType, &comparison, &found, objectType);
}

int32_t PluginCondition(EventItem* item, ObjectRecord* trigger) {
  const int n = ConditionNumber(item);
  if (n < kFirstKindNumber) return CommonCondition(item, trigger);
  const RoutineTables tables = TablesOf(ItemType(item));
  PluginConditionRoutine routine = RoutineAt(tables.conditions, tables.conditionCount, n - kFirstKindNumber);
  RunFrame* run = CurrentRunFrame();
  ObjectRecord* object = RealObject(trigger);
  if (!routine || !object || !run) return 0;
  // The first condition answers for the trigger, without its negation.
  if (!CallCondition(run, item, object, routine)) return 0;
  // Selected only after the routine agreed, so a failing trigger does not enter the selection that
  // later conditions and the actions work on.
  AddObjectToSelection(object);
  return 1;
}

int32_t PluginConditionVariant(EventItem* item) {
  const int n = ConditionNumber(item);
  if (n < kFirstKindNumber) return CommonConditionVariant(item);
  const RoutineTables tables = TablesOf(ItemType(item));
  PluginConditionRoutine routine = RoutineAt(tables.conditions, tables.conditionCount, n - kFirstKindNumber);
  RunFrame* run = CurrentRunFrame();
  if (!routine || !run) return 0;
  // Each selected object answers; those for which the (negated) condition
  // fails leave the selection.
  const bool negated = ItemNegated(item);
  const uint16_t reference = ItemReference(item);
  bool remain = false;
  for (uint32_t member = 0;; ++member) {
    const uint16_t index = member == 0 ? FirstQualifierMember(reference, 1) : NextQualifierMember(1);
    if (index == 0xFFFF) break;
    RunObjectInfo* info = &run->ObjectInfos[index];
    // The selection is brought up to date before its first number is read.
    MakeSelectionValid(run, info);
    int32_t previous = -1;
    uint32_t steps = 0;
    // The step count bounds the walk by the size of the object table, in case the chain does not
    // end.
    for (int32_t number = info->FirstSelected; number >= 0 && steps++ < run->MaxObjects;) {
      ObjectRecord* object = ObjectNumbered(run, number);
      if (!object) break;
      // Read before the routine is called, so the walk continues from the link as it was then.
      const int32_t next = object->NextSelected;
      // An answer equal to the negation means the condition failed, and the object is unlinked. In
      // a chain 3, 5, 8 where only 5 fails, object 3 is linked to 8 and the count goes from 3 to
      // 2. Objects being destroyed are not asked and stay linked, but they do not make the
      // condition true.
      if (!BeingDestroyed(object) && CallCondition(run, item, object, routine) == negated) {
        if (previous < 0)
          info->FirstSelected = static_cast<int16_t>(next);
        else
          ObjectNumbered(run, previous)->NextSelected = static_cast<int16_t>(next);
        if (info->SelectedCount) --info->SelectedCount;
      } else {
        if (!BeingDestroyed(object)) remain = true;
        previous = number;
      }
      number = next;
    }
  }
  return remain;
}

void PluginAction(EventItem* item) {
  const int n = ItemNumber(item);
  if (n < kFirstKindNumber) return CommonAction(item);
  const RoutineTables tables = TablesOf(ItemType(item));
  PluginActionRoutine routine = RoutineAt(tables.actions, tables.actionCount, n - kFirstKindNumber);
  if (!routine) return;
  // Cleared before the object is looked up, so an old mark does not outlive this attempt.
  // RunStartOfFrame reads the flag to choose what to run again.
  SetItemFlags(item, ItemFlags(item) & ~kItemNoObject);
  ObjectRecord* object = GetActionObjectForItem(item);
  if (!object) return;
  object->CurrentParam = FirstParam(item);
  CurrentRunFrame()->Events.PluginItem = item;
  uintptr_t values[2] = {0, 0};
  const int params = ItemParamCount(item);
  // With three or more parameters none is evaluated here and both values stay 0. The routine then
  // reads them all through CurrentParam.
  if (params == 1 || params == 2) {
    EventParam* param = FirstParam(item);
    for (int k = 0; k < params; ++k, param = NextParam(param)) {
      uint32_t valueType = 0;
      int comparison = 0, found = 1;
      values[k] = EvaluateParamForPlugin(param, item, k, &valueType, &comparison, &found, ItemType(item));
      if (!found) return;
    }
  }
  // Set after the parameters, because evaluating them can run an expression of the same object,
  // which writes this field too.
  object->CurrentRoutine = n - kFirstKindNumber;
  routine(object, values[0], values[1]);
}

void PluginExpression() {
  RunFrame* run = CurrentRunFrame();
  if (!run || !run->TokenPointer) return ExpressionZero();
  const uint8_t* token = static_cast<const uint8_t*>(run->TokenPointer);
  const uint32_t code = static_cast<uint32_t>(TokenCode(token));
  const int n = CodeNumber(code);
  if (n < kFirstKindNumber) return CommonExpression();
  const int16_t type = CodeType(code);
  const RoutineTables tables = TablesOf(type);
  PluginExpressionRoutine routine = RoutineAt(tables.expressions, tables.expressionCount, n - kFirstKindNumber);
  // The routine may evaluate arguments of its own, so the stack level is noted here and put back
  // afterwards. The result then lands in the level this expression was asked for.
  const int32_t level = run->ValueStackIndex;
  ObjectRecord* object = routine ? GetExpressionObject(ReadU16At(token + 8)) : nullptr;
  if (!object) return ExpressionZero();
  object->CurrentRoutine = n - kFirstKindNumber;
  // The routine reports its result type through these flags, so leftovers have to go first. With
  // neither set, the result is an integer.
  object->RunFlags &= ~(kRunResultDouble | kRunResultString);
  // The address of the token pointer is passed, so the routine can move the reading position.
  const uintptr_t result = routine(object, &run->TokenPointer);
  run->ValueStackIndex = level;
  RunValue* value = CurrentLevelValue(run);
  // The string flag is tested first and wins if both are set.
  if (object->RunFlags & kRunResultString) {
    const wchar_t* text = TakesWideStrings(type) ? reinterpret_cast<const wchar_t*>(result)
                                                 : TempWideString(reinterpret_cast<const char*>(result));
    SetString(value, text ? text : kEmptyText);
  } else if (object->RunFlags & kRunResultDouble) {
    SetValueFromRaw(value, kValueDouble, result);
  } else {
    SetInt(value, static_cast<int32_t>(result));
  }
  object->RunFlags &= ~(kRunResultDouble | kRunResultString);
}

void RegisterPluginDispatchers() {
  auto set = [](int type) {
    const int entry = TypeEntry(type);
    TypeTables.Conditions[entry] = PluginCondition;
    TypeTables.ConditionVariants[entry] = PluginConditionVariant;
    TypeTables.Actions[entry] = PluginAction;
    TypeTables.Expressions[entry] = PluginExpression;
  };
  set(kRichTextType);
  set(kSubApplicationType);
  // The whole range is registered whether or not an extension is loaded. For a missing one
  // TablesOf gives empty tables, so conditions are false, actions do nothing and expressions give
  // zero.
  for (int type = kFirstPluginType; type <= kLastPluginType; ++type) set(type);
}

}  // namespace velm
