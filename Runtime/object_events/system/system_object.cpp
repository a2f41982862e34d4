/*
 * Supplies the routines behind the system object's conditions and actions and enters them in
 * dispatch tables under their numbers. A condition tests its parameters and answers through Holds,
 * which applies the item's negation; an action changes the frame, the application, the menu or
 * Windows. Part of the state lives in the event program itself: the restrictions write an event's
 * flags and two words, and group switching walks the program and keeps the kEvgSkip flags in step
 * with the group words. RegisterSystemObject has to fill the tables before an item of this object
 * can be dispatched.
 */
#include "object_events/system/system_object.h"

#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <cwchar>

#include "data/files/embedded_files.h"
#include "display/windows/app_menu.h"
#include "events/dispatch/event_dispatch.h"
#include "events/preparation/event_groups.h"
#include "events/records/event_records.h"
#include "events/values/expression_evaluator.h"
#include "events/values/run_values.h"
#include "ground/records/app_state.h"
#include "ground/records/current_app.h"
#include "object_events/system/named_loops.h"
#include "scene/frames/run_globals.h"
#include "shell/frame_services/frame_pause.h"
#include "shell/frame_services/modal_waits.h"
#include "shell/input/message_pump.h"

namespace velm {

namespace {

// A global string index that names none.
constexpr int32_t kNoGlobalString = -1000001;

// A negated item turns the result round, so a negated condition also holds when its test was
// refused for a missing parameter.
bool Holds(EventItem* item, bool truth) { return truth != ItemNegated(item); }

// ---- Parameters.

// A time, interval or index: an expression (code 22) or a constant i32.
int32_t ExpressionOrConstant(EventParam* param) {
  if (!param) return 0;
  if (ParamCode(param) == kParamExpression) return EvaluateParameterInt(param);
  // The size includes the parameter's header, so fewer than 8 bytes would leave no room for a
  // whole i32; such a parameter gives 0, as a missing one does.
  return ParamSize(param) >= 8 ? static_cast<int32_t>(ReadU32At(ParamData(param))) : 0;
}

// The 0-based index of a global value (string): a short index, or the 1-based
// number of an expression of code 52 (59).
int32_t GlobalIndex(EventParam* param, int16_t numberCode) {
  if (!param) return -1;
  if (ParamCode(param) == numberCode) {
    // Widened before the subtraction, because INT32_MIN - 1 does not fit in 32 bits. Number 1
    // gives index 0, number 0 gives -1, and INT32_MIN gives -1 as well.
    const int64_t index = static_cast<int64_t>(EvaluateParameterInt(param)) - 1;
    return index < INT32_MIN ? -1 : static_cast<int32_t>(index);
  }
  return ReadI16At(ParamData(param));
}

// The constant a prepared form reads from the first token of an expression
// parameter; another token is evaluated.
RunValue ConstantOf(EventParam* param) {
  RunValue value{};
  SetInt(&value, 0);
  if (!param || !events::IsExpressionCode(ParamCode(param))) return value;
  const uint8_t* token = FirstToken(param);
  const int32_t code = TokenCode(token);
  // 10 and 14 bytes are the 6-byte token header with a 4-byte integer or an 8-byte double behind
  // it. A shorter token goes to the evaluator instead.
  if (code == kTokenIntConstant && TokenSize(token) >= 10) {
    SetInt(&value, static_cast<int32_t>(ReadU32At(token + events::kTokenHeader)));
  } else if (code == kTokenDoubleConstant && TokenSize(token) >= 14) {
    double d;
    std::memcpy(&d, token + events::kTokenHeader, 8);
    SetDouble(&value, d);
  } else {
    value = *EvaluateParameterExpression(param);
  }
  return value;
}

// The comparison operator of a comparison parameter.
int OperatorOf(EventParam* param) { return param ? ReadI16At(ParamData(param)) : -1; }

// ---- Conditions.

int32_t CndAlways(EventItem* item, ObjectRecord*) { return Holds(item, true); }
int32_t CndNever(EventItem* item, ObjectRecord*) { return Holds(item, false); }

int32_t CndCompareValues(EventItem* item, ObjectRecord*) {
  EventParam* first = ItemParam(item, 0);
  EventParam* second = ItemParam(item, 1);
  if (!first || !second) return Holds(item, false);
  RunValue a{};
  // The first value is taken out of the evaluator before the second is evaluated, since that
  // evaluation may write to the same level.
  CopyRunValue(&a, *EvaluateParameterExpression(first));
  const RunValue b = *EvaluateParameterExpression(second);
  return Holds(item, CompareRunValues(a, b, OperatorOf(second)));
}

// The restrictions configure the event under evaluation the first time they
// are reached; the actions' runner applies them.
EventGroup* EventUnderTest() {
  RunFrame* run = CurrentRunFrame();
  return run ? run->Events.CurrentEvent : nullptr;
}

// The first call stores the interval and sets kEvgEvery. Later calls see the flag and hold without
// evaluating the parameter again, so an interval given by an expression keeps its first value.
int32_t CndEvery(EventItem* item, ObjectRecord*) {
  EventGroup* event = EventUnderTest();
  if (!event) return Holds(item, false);
  const uint16_t flags = EventFlags(event);
  if (flags & kEvgEvery) return Holds(item, true);
  // This restriction takes both event words, while not-while-true uses word A and the repeat count
  // word B. An event already set up by one of those is refused, as its word would be overwritten.
  if (flags & (kEvgNotWhileTrue | kEvgRepeatCount)) return Holds(item, false);
  // Stored in units of 10: a parameter of 1500 becomes 150, and 9 becomes 0.
  SetEventWordA(event, static_cast<uint32_t>(ExpressionOrConstant(FirstParam(item)) / 10));
  SetEventWordB(event, 0);
  SetEventFlags(event, flags | kEvgEvery);
  return Holds(item, true);
}

int32_t CndRepeat(EventItem* item, ObjectRecord*) {
  EventGroup* event = EventUnderTest();
  if (!event) return Holds(item, false);
  const uint16_t flags = EventFlags(event);
  if (flags & kEvgRepeatCount) return Holds(item, true);
  // The every restriction uses word B too, so the two cannot share an event. Not-while-true keeps
  // to word A and is no obstacle.
  if (flags & kEvgEvery) return Holds(item, false);
  SetEventWordB(event, static_cast<uint32_t>(EvaluateParameterInt(FirstParam(item))));
  SetEventFlags(event, flags | kEvgRepeatCount);
  return Holds(item, true);
}

// Once, and once per activation of the event's group.
int32_t CndOnce(EventItem* item, ObjectRecord*) {
  EventGroup* event = EventUnderTest();
  // Holds on the first call and fails afterwards, because the flag stays set. ActivateGroup clears
  // it on events whose first code is kCodeGroupActivation, which lets them hold once more. A
  // negated item gives false first, then true.
  if (!event || (EventFlags(event) & kEvgOnce)) return Holds(item, false);
  SetEventFlags(event, EventFlags(event) | kEvgOnce);
  return Holds(item, true);
}

int32_t CndNotWhileTrue(EventItem* item, ObjectRecord*) {
  EventGroup* event = EventUnderTest();
  if (!event) return Holds(item, false);
  const uint16_t flags = EventFlags(event);
  if (flags & kEvgNotWhileTrue) return Holds(item, true);
  if (flags & kEvgEvery) return Holds(item, false);
  SetEventWordA(event, 0xFFFFFFFE);
  SetEventFlags(event, flags | kEvgNotWhileTrue);
  return Holds(item, true);
}

int32_t CndCompareGlobalValue(EventItem* item, ObjectRecord*) {
  EventParam* comparison = ItemParam(item, 1);
  if (!comparison) return Holds(item, false);
  RunValue global{};
  CopyRunValue(&global, *GetGlobalValue(CurrentApp(), GlobalIndex(FirstParam(item), kParamGlobalValueNumber)));
  const RunValue value = *EvaluateParameterExpression(comparison);
  return Holds(item, CompareRunValues(global, value, OperatorOf(comparison)));
}

// Prepared forms 27 to 38: a constant index and a constant, the operator by
// the number.
int32_t CndCompareGlobalConstant(EventItem* item, ObjectRecord*) {
  const int n = ConditionNumber(item);
  // The operator repeats after six numbers: 27 to 32 and 33 to 38 both run through 0 to 5.
  // Condition 35 gives (35 - 27) % 6 = 2, like 29.
  const int op = (n - 27) % 6;
  EventParam* index = FirstParam(item);
  if (!index) return Holds(item, false);
  const RunValue global = *GetGlobalValue(CurrentApp(), ReadI16At(ParamData(index)));
  const RunValue constant = ConstantOf(ItemParam(item, 1));
  if (global.Type == kValueInteger && n <= 32 && constant.Type == kValueInteger)
    return Holds(item, CompareInts(global.Int, constant.Int, op));
  if (global.Type != kValueInteger && global.Type != kValueDouble) return Holds(item, false);
  RunValue a, b;
  SetDouble(&a, ValueAsDouble(global));
  SetDouble(&b, ValueAsDouble(constant));
  return Holds(item, CompareRunValues(a, b, op));
}

// ---- Groups.

uint16_t GroupFlags(EventGroup* event) {
  const uint8_t* word = GroupWord(event);
  return word ? ReadU16At(word) : 0;
}
void SetGroupFlags(EventGroup* event, uint16_t flags) {
  if (uint8_t* word = GroupWord(event)) WriteU16At(word, flags);
}
void AddFlags(EventGroup* event, uint16_t flags) { SetEventFlags(event, EventFlags(event) | flags); }
void ClearFlags(EventGroup* event, uint16_t flags) {
  SetEventFlags(event, static_cast<uint16_t>(EventFlags(event) & ~flags));
}

// The walks stop at the program's end word and never pass the program.
struct ProgramBounds {
  explicit ProgramBounds(RunFrame* run)
      : begin(run->Events.Prepared.Program), end(begin + run->Events.Prepared.ProgramSize) {}
  bool Inside(EventGroup* event) const {
    const uint8_t* at = EventBytes(event);
    // The order of the tests matters: the header must lie wholly before the end before its first
    // word is read. A first word of 0 is the end word.
    return at >= begin && at + events::kEventHeader <= end && ReadI16At(at) != 0;
  }
  // Must stay declared before `end`: members are initialized in the order of declaration, and
  // `end` is computed from this one.
  const uint8_t* begin;
  const uint8_t* end;
};

int32_t CndGroupActive(EventItem* item, ObjectRecord*) {
  RunFrame* run = CurrentRunFrame();
  EventGroup* group = run ? GroupOfParam(run, FirstParam(item)) : nullptr;
  // The answer comes from the marker's kEvgSkip flag and not from the group's own inactive flag,
  // so a group switched on inside an inactive one counts as inactive.
  return Holds(item, group && !(EventFlags(group) & kEvgSkip));
}

// ---- Menus: the current application's, else its top application's.

HMENU AppMenu() {
  PlayerApp* app = CurrentApp();
  if (!app) return nullptr;
  if (app->menu) return app->menu;
  while (app->Parent) app = app->Parent;
  return app->menu;
}
UINT MenuItemState(EventItem* item) {
  HMENU menu = AppMenu();
  EventParam* param = FirstParam(item);
  if (!menu || !param) return 0;
  const UINT state = GetMenuState(menu, ReadU32At(ParamData(param)), MF_BYCOMMAND);
  // GetMenuState returns -1 for a command the menu does not have, and with all bits set that would
  // read as checked and grayed. As 0, an absent item counts as unchecked and enabled.
  return state == static_cast<UINT>(-1) ? 0 : state;
}
uint32_t CommandOf(EventItem* item) {
  EventParam* param = FirstParam(item);
  return param ? ReadU32At(ParamData(param)) : 0;
}

int32_t CndMenuItemSelected(EventItem* item, ObjectRecord*) {
  RunFrame* run = CurrentRunFrame();
  if (!run || static_cast<uint32_t>(run->EventValue) != CommandOf(item)) return Holds(item, false);
  // Set on a match before the negation is applied: a negated item marks the event handled and
  // still returns false.
  run->EventHandled = 1;
  return Holds(item, true);
}
int32_t CndMenuItemSelectedVariant(EventItem* item, ObjectRecord*) {
  RunFrame* run = CurrentRunFrame();
  // The test for a nonzero MenuCommand keeps a missing parameter, which CommandOf reads as 0, from
  // matching when no command is recorded.
  return Holds(item, run && run->MenuCommand && run->MenuCommand == CommandOf(item));
}
int32_t CndMenuItemChecked(EventItem* item, ObjectRecord*) { return Holds(item, MenuItemState(item) & MF_CHECKED); }
int32_t CndMenuItemEnabled(EventItem* item, ObjectRecord*) {
  return Holds(item, !(MenuItemState(item) & MF_GRAYED));
}
int32_t CndMenuVisible(EventItem* item, ObjectRecord*) {
  RunFrame* run = CurrentRunFrame();
  return Holds(item, run && run->MainWindow && GetMenu(run->MainWindow));
}

int32_t CndFilesDroppedVariant(EventItem* item, ObjectRecord*) {
  RunFrame* run = CurrentRunFrame();
  return Holds(item, run && run->FilesDropped);
}

int32_t CndCompareGlobalString(EventItem* item, ObjectRecord*) {
  EventParam* comparison = ItemParam(item, 1);
  if (!comparison) return Holds(item, false);
  RunValue global{};
  SetString(&global, GetGlobalString(CurrentApp(), GlobalIndex(FirstParam(item), kParamGlobalStringNumber)));
  const RunValue value = *EvaluateParameterExpression(comparison);
  return Holds(item, CompareRunValues(global, value, OperatorOf(comparison)));
}

int32_t CndCloseClicked(EventItem* item, ObjectRecord*) {
  if (RunFrame* run = CurrentRunFrame()) run->EventHandled = 1;
  return Holds(item, true);
}
int32_t CndCloseClickedVariant(EventItem* item, ObjectRecord*) {
  RunFrame* run = CurrentRunFrame();
  // Compares the recorded pass with the present one, so the answer turns false by itself once
  // LoopCount moves on; no flag has to be reset.
  return Holds(item, run && run->CloseBoxPass == run->LoopCount);
}

int32_t CndClipboardHasText(EventItem* item, ObjectRecord*) {
  return Holds(item, IsClipboardFormatAvailable(CF_UNICODETEXT));
}

int32_t CndRandomChance(EventItem* item, ObjectRecord*) {
  const int32_t chances = EvaluateParameterInt(ItemParam(item, 0));
  const int32_t outOf = EvaluateParameterInt(ItemParam(item, 1));
  // Tested first, so 5 in 3 holds, and so does 0 in 0. The next line refuses the remaining counts
  // below 1, and neither case makes a draw. Otherwise 1 in 4 holds when the draw falls below 1.
  if (chances >= outOf) return Holds(item, true);
  if (outOf < 1 || chances < 1) return Holds(item, false);
  return Holds(item, RandomInRange(static_cast<uint32_t>(outOf)) < chances);
}

int32_t CndIsZero(EventItem* item, ObjectRecord*) {
  EventParam* param = FirstParam(item);
  if (!param) return Holds(item, false);
  const int32_t v = ParamCode(param) == kParamShortValue ? ReadI16At(ParamData(param)) : EvaluateParameterInt(param);
  return Holds(item, v == 0);
}

// ---- Actions.

void ActSetGlobalValue(EventItem* item) {
  const int32_t index = GlobalIndex(FirstParam(item), kParamGlobalValueNumber);
  if (index < 0) return;
  const RunValue value = *EvaluateParameterExpression(ItemParam(item, 1));
  PlayerApp* app = CurrentApp();
  // The table is made long enough before the write. The call takes a count, so index 7 asks for 8
  // values.
  if (!app || !GrowGlobalValues(app, static_cast<uint32_t>(index) + 1)) return;
  // A global value holds numbers: a string (which lives only for the pass)
  // is stored as the integer 0.
  RunValue stored{};
  if (value.Type == kValueDouble)
    SetDouble(&stored, value.Double);
  else
    SetInt(&stored, value.Type == kValueInteger ? value.Int : 0);
  SetGlobalValue(app, index, stored);
}

template <bool Add>
void ActChangeGlobalValue(EventItem* item) {
  const int32_t index = GlobalIndex(FirstParam(item), kParamGlobalValueNumber);
  const RunValue value = *EvaluateParameterExpression(ItemParam(item, 1));
  if (index < 0 || value.Type == kValueString) return;
  RunValue* global = GetGlobalValue(CurrentApp(), index);
  if (global->Type == kValueString) return;
  RunValue result = *global;
  if (Add)
    AddRunValue(&result, value);
  else
    SubtractRunValue(&result, value);
  SetGlobalValue(CurrentApp(), index, result);
}

// Prepared forms 27 to 38 of actions 3 to 5.
void ActGlobalValueConstant(EventItem* item) {
  // The number encodes three choices. 27 to 30 set, 31 to 34 add and 35 to 38 subtract; in each
  // four the last two take a double constant; and the even numbers name the target by a 1-based
  // expression instead of a short index. Action 34 thus adds a double to the global value whose
  // number is evaluated.
  const int n = ItemNumber(item);
  const bool byNumber = (n - 27) % 2 == 1;
  const bool doubleConstant = n == 29 || n == 30 || n == 33 || n == 34 || n == 37 || n == 38;
  EventParam* target = FirstParam(item);
  if (!target) return;
  int32_t index;
  if (byNumber) {
    const int64_t number = static_cast<int64_t>(EvaluateParameterInt(target)) - 1;
    index = number < 0 ? -1 : static_cast<int32_t>(number);
  } else {
    index = ReadI16At(ParamData(target));
  }
  if (index < 0) return;
  const RunValue constant = ConstantOf(ItemParam(item, 1));
  PlayerApp* app = CurrentApp();
  if (!app || !GrowGlobalValues(app, static_cast<uint32_t>(index) + 1)) return;
  RunValue result = *GetGlobalValue(app, index);
  if (n <= 30) {
    if (doubleConstant)
      SetDouble(&result, ValueAsDouble(constant));
    else
      SetInt(&result, ValueAsInt(constant));
  } else {
    if (result.Type != kValueInteger && result.Type != kValueDouble) return;
    const double sign = n <= 34 ? 1.0 : -1.0;
    if (result.Type == kValueInteger && !doubleConstant) {
      // Unsigned arithmetic makes an overflow wrap instead of being undefined: 2147483647 plus 1
      // is stored as -2147483648.
      const uint32_t c = static_cast<uint32_t>(ValueAsInt(constant));
      result.Int = static_cast<int32_t>(n <= 34 ? static_cast<uint32_t>(result.Int) + c
                                                : static_cast<uint32_t>(result.Int) - c);
    } else {
      // A double on either side turns the stored value into a double: integer 3 plus 0.5 leaves
      // 3.5.
      SetDouble(&result, ValueAsDouble(result) + sign * ValueAsDouble(constant));
    }
  }
  SetGlobalValue(app, index, result);
}

void ActActivateGroup(EventItem* item) {
  RunFrame* run = CurrentRunFrame();
  EventGroup* group = run ? GroupOfParam(run, FirstParam(item)) : nullptr;
  if (!group) return;
  const uint16_t flags = GroupFlags(group);
  SetGroupFlags(group, flags & ~kGroupInactive);
  // The walk runs just when the group's own flag was set, so activating a group that is already on
  // does not rearm its once conditions. Inside an inactive outer group the flag is cleared, but
  // ActivateGroup leaves the events skipped until the outer group is activated.
  if (flags & kGroupInactive) ActivateGroup(run, group);
}

void ActDeactivateGroup(EventItem* item) {
  RunFrame* run = CurrentRunFrame();
  EventGroup* group = run ? GroupOfParam(run, FirstParam(item)) : nullptr;
  if (!group) return;
  const uint16_t flags = GroupFlags(group);
  SetGroupFlags(group, flags | kGroupInactive);
  // With either flag already set the events carry kEvgSkip, and recording the group's own flag is
  // enough.
  if (!(flags & (kGroupInactive | kGroupOuterInactive))) DeactivateGroup(run, group);
}

void ActEnableMenuItem(EventItem* item) {
  if (HMENU menu = AppMenu()) EnableMenuItem(menu, CommandOf(item), MF_BYCOMMAND | MF_ENABLED);
}
void ActDisableMenuItem(EventItem* item) {
  if (HMENU menu = AppMenu()) EnableMenuItem(menu, CommandOf(item), MF_BYCOMMAND | MF_GRAYED);
}
void ActCheckMenuItem(EventItem* item) {
  if (HMENU menu = AppMenu()) CheckMenuItem(menu, CommandOf(item), MF_BYCOMMAND | MF_CHECKED);
}
void ActUncheckMenuItem(EventItem* item) {
  if (HMENU menu = AppMenu()) CheckMenuItem(menu, CommandOf(item), MF_BYCOMMAND | MF_UNCHECKED);
}
void ActShowMenu(EventItem*) { ShowAppMenu(); }
void ActHideMenu(EventItem*) { HideAppMenu(); }
void ActRunMenuCommand(EventItem* item) {
  RunFrame* run = CurrentRunFrame();
  // Posted, not sent: the action returns at once, and the command arrives later through the
  // message queue.
  if (run && run->MainWindow) PostMessageW(run->MainWindow, WM_COMMAND, CommandOf(item), 0);
}

void ActSetRandomSeed(EventItem* item) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return;
  const RunValue seed = *EvaluateParameterExpression(FirstParam(item));
  // The seed is 16 bits wide, so 65537 seeds like 1.
  run->RandomSeed = static_cast<uint16_t>(ValueAsInt(seed));
}

void ActSetGlobalString(EventItem* item) {
  const int32_t index = GlobalIndex(FirstParam(item), kParamGlobalStringNumber);
  if (index == kNoGlobalString) return;
  const RunValue text = *EvaluateParameterExpression(ItemParam(item, 1));
  SetGlobalString(CurrentApp(), index, ValueAsString(text));
}

void ActSetClipboardText(EventItem* item) { SetClipboardText(EvaluateParameterString(FirstParam(item))); }
// A null text relies on SetClipboardText emptying the clipboard before it looks at the text.
void ActClearClipboard(EventItem*) { SetClipboardText(nullptr); }

void ActRunProgram(EventItem* item) {
  EventParam* param = FirstParam(item);
  // RunProgramBlock reads a fixed 738 bytes (2 + 2 * 368) and is given no length, so the whole
  // block has to lie inside the parameter, behind its header.
  if (!param || ParamCode(param) != kParamProgramBlock ||
      ParamSize(param) < static_cast<int16_t>(events::kParamHeader + kProgramBlockSize))
    return;
  RunProgramBlock(ParamData(param));
}
void ActRunProgramExpr(EventItem* item) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return;
  // Both texts are kept: evaluating the second may reuse the first's level.
  const wchar_t* program = EvaluateParameterString(ItemParam(item, 0));
  wchar_t* kept = NewTempString(program, static_cast<uint32_t>(std::wcslen(program)));
  const wchar_t* parameters = EvaluateParameterString(ItemParam(item, 1));
  EventParam* flags = ItemParam(item, 2);
  RunExternalProgram(kept ? kept : program, parameters, flags ? ReadU16At(ParamData(flags)) : 0);
}

void ActExtractEmbeddedFile(EventItem* item) {
  wchar_t path[MAX_PATH];
  GetRealPathOfFile(EvaluateParameterString(FirstParam(item)), path);
}
void ActReleaseEmbeddedFile(EventItem* item) {
  const wchar_t* name = EvaluateParameterString(FirstParam(item));
  if (*name) ReleaseRealPathOfFile(name);
}

void ActEvaluate(EventItem* item) { EvaluateParameterExpression(FirstParam(item)); }

}  // namespace

// ---- Groups.

EventGroup* GroupOfParam(RunFrame* run, EventParam* param) {
  if (!run || !param || ParamCode(param) != kParamGroupPointer || ParamSize(param) < 8) return nullptr;
  const ProgramBounds bounds(run);
  if (!bounds.begin) return nullptr;
  // The offset counts from the parameter itself, not from the program's start: a parameter at byte
  // 200 with offset -120 designates the event at byte 80. The sum is 64 bits wide, so a large
  // offset cannot wrap back into the program.
  const int64_t target = (ParamBytes(param) - bounds.begin) + static_cast<int32_t>(ReadU32At(ParamData(param)));
  if (target < 0 || target >= bounds.end - bounds.begin) return nullptr;
  // Only the start of an event that is a group-start marker.
  for (auto* event = reinterpret_cast<EventGroup*>(const_cast<uint8_t*>(bounds.begin)); bounds.Inside(event);
       event = NextEvent(event)) {
    // Events are stepped over from the start instead of jumping to the target, because a target in
    // the middle of an event would make unrelated bytes pass for a header.
    const int64_t at = EventBytes(event) - bounds.begin;
    if (at == target) return FirstCode(event) == kCodeGroupStart ? event : nullptr;
    if (at > target) break;
  }
  return nullptr;
}

EventGroup* ActivateGroup(RunFrame* run, EventGroup* group) {
  const ProgramBounds bounds(run);
  EventGroup* event = NextEvent(group);
  int depth = 1;
  if (GroupFlags(group) & kGroupOuterInactive) {
    // Its enclosing group is inactive: its events stay so.
    for (; bounds.Inside(event); event = NextEvent(event)) {
      const uint32_t code = FirstCode(event);
      if (code == kCodeGroupStart) {
        ++depth;
      } else if (code == kCodeGroupEnd) {
        if (depth == 1) return NextEvent(event);
        --depth;
      } else if (code == kCodeBlockEnd) {
        AddFlags(event, kEvgSkip);
      }
    }
    return event;
  }
  ClearFlags(group, kEvgSkip);
  // Nested groups left deactivated are walked over from the depth where they
  // begin (`frozen`); the others are activated with their parent.
  int frozen = 0;
  for (; bounds.Inside(event); event = NextEvent(event)) {
    const uint32_t code = FirstCode(event);
    if (code == kCodeGroupStart) {
      ++depth;
      if (frozen) continue;
      const uint16_t flags = GroupFlags(event);
      SetGroupFlags(event, flags & ~kGroupOuterInactive);
      if (flags & kGroupInactive)
        frozen = depth;
      else
        ClearFlags(event, kEvgSkip);
    } else if (code == kCodeGroupEnd) {
      // Tested before `frozen` is reset below, so the end marker of a group left inactive keeps
      // its skip flag.
      if (!frozen) ClearFlags(event, kEvgSkip);
      if (depth == 1) return NextEvent(event);
      // With group A holding an inactive B that holds C, B's marker sets frozen to 2 and C is
      // passed over at depth 3. C's end lowers the depth to 2, B's end matches and resets frozen,
      // and the rest of A is activated again.
      if (depth == frozen) frozen = 0;
      --depth;
    } else if (code == kCodeBlockEnd) {
      AddFlags(event, kEvgSkip);
    } else if (!frozen) {
      // Events that begin with kCodeGroupActivation also lose kEvgOnce, which rearms CndOnce for
      // them.
      ClearFlags(event, code == kCodeGroupActivation ? (kEvgSkip | kEvgOnce) : kEvgSkip);
    }
  }
  return event;
}

EventGroup* DeactivateGroup(RunFrame* run, EventGroup* group) {
  const ProgramBounds bounds(run);
  AddFlags(group, kEvgSkip);
  EventGroup* event = NextEvent(group);
  int depth = 1, frozen = 0;
  for (; bounds.Inside(event); event = NextEvent(event)) {
    const uint32_t code = FirstCode(event);
    if (code == kCodeGroupStart) {
      ++depth;
      if (frozen) continue;
      AddFlags(event, kEvgSkip);
      // Read before the outer flag is added, since the test below must see the state from before
      // this call. With the new flag included, each nested group would look inactive already and
      // its events would miss kEvgSkip.
      const uint16_t flags = GroupFlags(event);
      SetGroupFlags(event, flags | kGroupOuterInactive);
      // One already inactive keeps its events as they are.
      if (flags & (kGroupOuterInactive | kGroupInactive)) frozen = depth;
    } else if (code == kCodeGroupEnd) {
      if (!frozen) AddFlags(event, kEvgSkip);
      if (depth == 1) return NextEvent(event);
      if (depth == frozen) frozen = 0;
      --depth;
    } else if (!frozen) {
      AddFlags(event, kEvgSkip);
    }
  }
  return event;
}

// ---- External programs and the clipboard.

uint32_t RunProgramBlock(const uint8_t* block) {
  constexpr size_t kPathUnits = 260, kLineUnits = 108;
  // A text of `units` characters, terminated in `out`.
  auto copy = [](const uint8_t* at, size_t units, wchar_t* out) {
    std::memcpy(out, at, units * sizeof(wchar_t));
    out[units] = 0;
  };
  // One unit more than each field, because a field filled to its end brings no terminator; `copy`
  // writes one behind it.
  wchar_t path[kPathUnits + 1], line[kLineUnits + 1];
  copy(block + 2, kPathUnits, path);
  copy(block + 2 + 2 * kPathUnits, kLineUnits, line);
  return RunExternalProgram(path, line, ReadU16At(block));
}

uint32_t RunExternalProgram(const wchar_t* program, const wchar_t* parameters, uint32_t flags) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // The first flag makes Windows hand back the process handle, which the wait needs and which has
  // to be closed at the end. The second suppresses the error box, so a failure shows in the return
  // value.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.hwnd = nullptr;
  info.lpVerb = L"open";
  info.lpFile = program;
  info.lpParameters = parameters && *parameters ? parameters : nullptr;
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOW;
  if (!program || !*program || !ShellExecuteExW(&info)) return 1;
  // A successful start can come without a process handle, for instance when a running program
  // takes over the document; there is then nothing to wait for. Flag 2 is looked at inside this
  // branch, so by itself it hides nothing.
  if ((flags & 1) && info.hProcess) {
    RunFrame* run = CurrentRunFrame();
    EnterFramePause();
    HWND hidden[2] = {};
    if ((flags & 2) && run) {
      hidden[0] = run->MainWindow;
      hidden[1] = run->TopWindow != run->MainWindow ? run->TopWindow : nullptr;
      for (HWND window : hidden)
        if (window) ShowWindow(window, SW_HIDE);
    }
    // Until the process ends (its exit code cannot tell, since a program may
    // end with the code that means "still running", 259), or the waiting
    // application or one above it is asked to end its frame or quit, or is
    // stopped, meanwhile: the program then goes on by itself.
    ModalWait wait;
    BeginModalWait(&wait, CurrentApp());
    while (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) {
      MSG msg;
      PumpMessages(&msg, 0);
      if (ModalWaitEnded(wait)) break;
      // Sleeps until the process ends or a message arrives, and for 200 ms at the longest, so
      // ModalWaitEnded is asked about five times a second even without input.
      MsgWaitForMultipleObjects(1, &info.hProcess, FALSE, 200, QS_ALLINPUT);
    }
    EndModalWait(&wait);
    // Runs after either way out of the loop, so the windows come back even when the wait was
    // broken off.
    for (HWND window : hidden)
      if (window) ShowWindow(window, SW_SHOW);
    LeaveFramePause();
  }
  if (info.hProcess) CloseHandle(info.hProcess);
  return 0;
}

bool SetClipboardText(const wchar_t* text) {
  RunFrame* run = CurrentRunFrame();
  if (!OpenClipboard(run ? run->MainWindow : nullptr)) return false;
  // Must precede SetClipboardData: it clears the former contents and makes the window given to
  // OpenClipboard the owner.
  EmptyClipboard();
  if (text && *text) {
    // The terminator is copied along, as CF_UNICODETEXT requires: a text of 3 units takes 8 bytes.
    const size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes)) {
      if (void* at = GlobalLock(block)) {
        std::memcpy(at, text, bytes);
        GlobalUnlock(block);
        // On success the block belongs to the system and must not be freed here; on failure it is
        // still ours.
        if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
      } else {
        GlobalFree(block);
      }
    }
  }
  CloseClipboard();
  return true;
}

void RegisterSystemObject() {
  SystemEventRoutines& s = SystemRoutinesOf(kObjTypeSystem);
  SetBothConditions(s, 0, CndAlways);
  SetBothConditions(s, 1, CndNever);
  SetBothConditions(s, 2, CndCompareValues);
  SetBothConditions(s, 3, CndEvery);
  SetBothConditions(s, 4, CndRepeat);
  SetBothConditions(s, 5, CndOnce);
  SetBothConditions(s, 6, CndNotWhileTrue);
  SetBothConditions(s, 7, CndCompareGlobalValue);
  SetBothConditions(s, 8, CndNever);
  SetBothConditions(s, 11, CndGroupActive);
  SetBothConditions(s, 12, CndNever);
  // Where a number has two different routines, the variant looks at state the frame keeps
  // (MenuCommand, FilesDropped, CloseBoxPass) instead of relying on the event being raised.
  s.Conditions[13] = CndMenuItemSelected;
  s.ConditionVariants[13] = CndMenuItemSelectedVariant;
  s.Conditions[14] = CndAlways;
  s.ConditionVariants[14] = CndFilesDroppedVariant;
  SetBothConditions(s, 16, CndMenuItemChecked);
  SetBothConditions(s, 17, CndMenuItemEnabled);
  SetBothConditions(s, 18, CndMenuVisible);
  SetBothConditions(s, 19, CndCompareGlobalString);
  s.Conditions[20] = CndCloseClicked;
  s.ConditionVariants[20] = CndCloseClickedVariant;
  SetBothConditions(s, 21, CndClipboardHasText);
  SetBothConditions(s, 22, CndOnce);
  SetBothConditions(s, 25, CndRandomChance);
  SetBothConditions(s, 26, CndNever);
  // CndCompareGlobalConstant computes its operator from the item's number, so these twelve slots
  // cannot be shifted without changing what each one compares. The actions 27 to 38 depend on
  // their numbers likewise.
  for (int n = 27; n <= 38; ++n) SetBothConditions(s, n, CndCompareGlobalConstant);
  SetBothConditions(s, 39, CndIsZero);
  SetBothConditions(s, 40, CndNever);

  s.Actions[2] = ActRunProgram;
  s.Actions[3] = ActSetGlobalValue;
  s.Actions[4] = ActChangeGlobalValue<false>;
  s.Actions[5] = ActChangeGlobalValue<true>;
  s.Actions[6] = ActActivateGroup;
  s.Actions[7] = ActDeactivateGroup;
  s.Actions[8] = ActEnableMenuItem;
  s.Actions[9] = ActDisableMenuItem;
  s.Actions[10] = ActCheckMenuItem;
  s.Actions[11] = ActUncheckMenuItem;
  s.Actions[12] = ActShowMenu;
  s.Actions[13] = ActHideMenu;
  s.Actions[17] = ActSetRandomSeed;
  s.Actions[18] = ActRunMenuCommand;
  s.Actions[19] = ActSetGlobalString;
  s.Actions[20] = ActSetClipboardText;
  s.Actions[21] = ActClearClipboard;
  s.Actions[22] = ActRunProgramExpr;
  s.Actions[25] = ActExtractEmbeddedFile;
  s.Actions[26] = ActReleaseEmbeddedFile;
  for (int n = 27; n <= 38; ++n) s.Actions[n] = ActGlobalValueConstant;
  s.Actions[42] = ActEvaluate;
  RegisterNamedLoops();
}

}  // namespace velm
