// The keyboard-and-mouse object (type -6) and the timer object (type -4).
#include <windows.h>

#include <cstring>
#include <cwchar>

#include "events/dispatch/event_dispatch.h"
#include "events/preparation/event_preparation.h"
#include "events/preparation/program_preparation.h"
#include "events/records/event_loops.h"
#include "events/records/event_records.h"
#include "events/selection/object_selection.h"
#include "events/triggers/input_events.h"
#include "events/values/expression_evaluator.h"
#include "events/values/run_values.h"
#include "ground/records/app_state.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "object_events/common_objects/object_filters.h"
#include "object_events/system/system_expressions.h"
#include "object_events/system_objects/system_objects.h"
#include "shell/frame_services/frame_input.h"
#include "shell/frame_services/frame_pause.h"
#include "velm/collision.h"
#include "velm/sprite.h"

namespace velm {

namespace {

// The once flag of timer condition 2 in the item's flags.
constexpr uint8_t kItemTimerOnce = 0x02;
// Run flags of objects that the mouse never points at.
constexpr uint16_t kRunNotPointable = 0x2001;
// The precise test of one sprite.
constexpr int kPreciseSprite = 64;

// Every early exit in the conditions below goes through here, so Holds(item, false) means "not
// met" rather than "return 0". On a negated item a missing frame, a missing parameter or a failed
// test therefore answers true.
bool Holds(EventItem* item, bool truth) { return truth != ItemNegated(item); }

// `at` counts bytes from the start of the parameter's data, with the header excluded. A null
// parameter, or one that ends before the two bytes, reads as 0, so callers can't tell it from a
// stored 0.
int16_t ShortOf(EventParam* param, size_t at = 0) {
  return param && static_cast<size_t>(ParamSize(param)) >= events::kParamHeader + at + 2 ? ReadI16At(ParamData(param) + at)
                                                                                         : 0;
}

// A time: an expression (code 22) or a constant u32.
uint32_t TimeOf(EventParam* param) {
  // A missing parameter, or a constant one that is too short, counts as time 0, which every
  // elapsed time has already reached.
  if (!param) return 0;
  if (ParamCode(param) == kParamExpression) return static_cast<uint32_t>(EvaluateParameterInt(param));
  return ParamSize(param) >= 8 ? ReadU32At(ParamData(param)) : 0;
}
// The 32-bit word `at` bytes into a parameter's data, or null past its end.
uint8_t* WordOf(EventParam* param, size_t at) {
  // The pointer leads into the parameter itself, not to a copy. The timer conditions write their
  // countdowns and stamps back through it, which is how that state lasts from one test to the
  // next.
  return param && static_cast<size_t>(ParamSize(param)) >= events::kParamHeader + at + 4 ? ParamData(param) + at
                                                                                         : nullptr;
}

// ---- The key stamps of "key pressed": one per condition, kept apart from
// the event's own words, which the restrictions of the same event use.
uint32_t* KeyStamp(RunFrame* run, EventItem* item) {
  EventRunState& state = run->Events;
  const uint8_t* program = state.Prepared.Program;
  const uint8_t* at = ItemBytes(item);
  // The table is keyed by the item's byte offset in the prepared program. An item that lies
  // outside the program has no offset and so gets no stamp.
  if (!program || at < program || at >= program + state.Prepared.ProgramSize) return nullptr;
  const uint32_t offset = static_cast<uint32_t>(at - program);
  for (uint32_t i = 0; i < state.KeyStampCount; ++i)
    if (state.KeyStamps[2 * i] == offset) return &state.KeyStamps[2 * i + 1];
  void* block = state.KeyStamps;
  // The table grows by one {offset, stamp} pair for each new condition. Growth works on a local
  // copy of the pointer, and the table pointer and count change only after it succeeds. Because
  // the block may move, a returned stamp address must not be kept across another call.
  if (!TryRealloc((static_cast<size_t>(state.KeyStampCount) + 1) * 2 * sizeof(uint32_t), &block)) return nullptr;
  state.KeyStamps = static_cast<uint32_t*>(block);
  uint32_t* entry = &state.KeyStamps[2 * state.KeyStampCount++];
  // LoopCount - 2 is the nearest past value that CndKeyPressed accepts as a fresh press, being
  // neither this loop nor the one before. It also works at loop 0 or 1, since the unsigned
  // subtraction wraps.
  entry[0] = offset;
  // Never seen down.
  entry[1] = run->LoopCount - 2;
  return &entry[1];
}

// ---- Keyboard and mouse conditions.

int32_t CndKeyPressed(EventItem* item, ObjectRecord*) {
  // Fires on the press and not while the key is held, by stamping the loop at each test that finds
  // the key down. If the key goes down in loop 10, the stamp moves from 8 to 10 and the condition
  // fires. In loop 11 the old stamp is 10, the loop before, so it doesn't. A loop in which the
  // condition isn't tested counts like a release: held from 10 and next tested in 12, it fires
  // again.
  RunFrame* run = CurrentRunFrame();
  if (!run || !KeyIsDown(ShortOf(FirstParam(item)))) return Holds(item, false);
  uint32_t* stamp = KeyStamp(run, item);
  if (!stamp) return Holds(item, false);
  const uint32_t old = *stamp;
  *stamp = run->LoopCount;
  return Holds(item, old != run->LoopCount && old != run->LoopCount - 1);
}

int32_t CndKeyDown(EventItem* item, ObjectRecord*) { return Holds(item, KeyIsDown(ShortOf(FirstParam(item)))); }

// The rectangle {x1, y1, x2, y2} of i16 at `at` in the parameter.
bool MouseInRect(RunFrame* run, EventParam* param, size_t at) {
  // The position is refreshed first, then cut to 16 bits to match the stored corners. It is in
  // frame coordinates, as MouseOverObjects has to take the scroll off it to get window
  // coordinates. The left and top edges belong to the zone and the right and bottom ones don't, so
  // a zone with x1 = 10 and x2 = 20 covers 10 to 19.
  ReadMousePosition(run);
  const int16_t x = static_cast<int16_t>(run->MouseX), y = static_cast<int16_t>(run->MouseY);
  return ShortOf(param, at) <= x && x < ShortOf(param, at + 4) && ShortOf(param, at + 2) <= y &&
         y < ShortOf(param, at + 6);
}

int32_t CndMouseInZone(EventItem* item, ObjectRecord*) {
  RunFrame* run = CurrentRunFrame();
  return Holds(item, run && MouseInRect(run, FirstParam(item), 0));
}

// Holds is left out because negation here isn't a plain flip. MouseOverObjects takes the negate
// bit itself and uses a different search for it, one that leaves the selection alone.
int32_t CndMouseOverObject(EventItem* item, ObjectRecord*) {
  return MouseOverObjects(ObjectParamReference(FirstParam(item)), ItemNegated(item)) ? 1 : 0;
}

uint16_t ClickOf(EventItem* item) { return static_cast<uint16_t>(ShortOf(FirstParam(item))); }

// The button comes from the value of the event being raised. The variant below, used when the
// condition is tested in the pass, has no such event to read and goes by LastMouseButton.
int32_t CndClick(EventItem* item, ObjectRecord*) {
  RunFrame* run = CurrentRunFrame();
  return Holds(item, run && static_cast<uint16_t>(run->EventValue) == ClickOf(item));
}
int32_t CndClickVariant(EventItem* item, ObjectRecord*) {
  RunFrame* run = CurrentRunFrame();
  return Holds(item, run && run->LastMouseButton == ClickOf(item));
}
int32_t CndClickInZone(EventItem* item, ObjectRecord*) {
  RunFrame* run = CurrentRunFrame();
  return Holds(item, run && static_cast<uint16_t>(run->EventValue) == ClickOf(item) &&
                         MouseInRect(run, ItemParam(item, 1), 0));
}
int32_t CndClickInZoneVariant(EventItem* item, ObjectRecord*) {
  RunFrame* run = CurrentRunFrame();
  return Holds(item, run && run->LastMouseButton == ClickOf(item) && MouseInRect(run, ItemParam(item, 1), 0));
}

int32_t CndClickOnObject(EventItem* item, ObjectRecord*) {
  RunFrame* run = CurrentRunFrame();
  const uint16_t reference = ObjectParamReference(ItemParam(item, 1));
  if (!run || static_cast<uint16_t>(run->EventValue) != ClickOf(item)) return Holds(item, false);
  ObjectRecord* clicked = run->ClickedObject;
  // EventValue2 must fit the reference that the condition names. For a qualifier, the member list
  // holds pairs of 16-bit words ending at 0xFFFF, and the second word of each pair is an index
  // into ObjectInfos, checked against InfoCount before use.
  if (!clicked || !ReferenceHolds(reference, static_cast<uint16_t>(run->EventValue2))) return Holds(item, false);
  // Of a qualifier only the clicked object stays selected.
  if (reference & kQualifierBit)
    for (const uint16_t* m = QualifierMemberList(run->Events.Prepared, reference); m && m[0] != 0xFFFF; m += 2)
      if (m[1] < run->Events.Prepared.InfoCount) EmptySelection(run, &run->ObjectInfos[m[1]]);
  // This has to come after the qualifier's selections are emptied, or the clicked object would be
  // dropped along with the others.
  AddObjectToSelection(clicked);
  return Holds(item, true);
}
int32_t CndClickOnObjectVariant(EventItem* item, ObjectRecord*) {
  RunFrame* run = CurrentRunFrame();
  // The two exits treat negation differently. With another button the negated condition is simply
  // true, while with the right button it is true only if no selected object lies under the mouse.
  if (!run || run->LastMouseButton != ClickOf(item)) return Holds(item, false);
  return MouseOverObjects(ObjectParamReference(ItemParam(item, 1)), ItemNegated(item)) ? 1 : 0;
}

int32_t CndCursorVisible(EventItem* item, ObjectRecord*) {
  RunFrame* run = CurrentRunFrame();
  // Zero and above means visible, the same sign rule as the display count of Win32 ShowCursor.
  return Holds(item, run && run->CursorState >= 0);
}

template <bool Up>
int32_t CndWheelVariant(EventItem* item, ObjectRecord*) {
  RunFrame* run = CurrentRunFrame();
  // The wheel counts only in the loop right after the one recorded in WheelPass: a value of 41 can
  // hold in loop 42 and in no other.
  if (!run || run->WheelPass + 1 != run->LoopCount) return Holds(item, false);
  // The low 16 bits are read as signed, so 0xFF88 becomes -120 and counts as down. A delta of 0 is
  // neither up nor down.
  const int16_t delta = static_cast<int16_t>(run->WheelDelta);
  return Holds(item, Up ? delta >= 1 : delta < 0);
}

// ---- Keyboard and mouse actions and expressions.

void ActHideCursor(EventItem*) {
  RunFrame* run = CurrentRunFrame();
  // Repeated hides don't reach HideMouseCursor while CursorState is already negative. Nothing
  // happens in a frame with MousePlayers set. ActShowCursor mirrors both tests.
  if (run && !run->MousePlayers && run->CursorState >= 0) HideMouseCursor();
}
void ActShowCursor(EventItem*) {
  RunFrame* run = CurrentRunFrame();
  if (run && !run->MousePlayers && run->CursorState < 0) ShowMouseCursor();
}

void ExpMouseX() {
  RunFrame* run = CurrentRunFrame();
  // The position must be refreshed before MouseX is read. With MousePlayers set the result is 0
  // whatever the position. The expression routines use the current frame unchecked, so one must
  // exist when they run.
  ReadMousePosition(run);
  SetInt(ResultValue(run), run->MousePlayers ? 0 : run->MouseX);
}
void ExpMouseY() {
  RunFrame* run = CurrentRunFrame();
  ReadMousePosition(run);
  SetInt(ResultValue(run), run->MousePlayers ? 0 : run->MouseY);
}
void ExpWheelDelta() {
  RunFrame* run = CurrentRunFrame();
  SetInt(ResultValue(run), static_cast<int16_t>(run->WheelDelta));
}

// ---- Timer conditions.

uint32_t Elapsed() {
  RunFrame* run = CurrentRunFrame();
  return run ? run->ElapsedMs : 0;
}

int32_t CndTimerAbove(EventItem* item, ObjectRecord*) { return Holds(item, Elapsed() > TimeOf(FirstParam(item))); }
// The exact complement of CndTimerAbove: when the elapsed time equals the limit, this one holds
// and the other doesn't.
int32_t CndTimerBelow(EventItem* item, ObjectRecord*) { return Holds(item, Elapsed() <= TimeOf(FirstParam(item))); }

int32_t CndTimerReaches(EventItem* item, ObjectRecord*) {
  // The once flag keeps the condition from firing in every later test, as the elapsed time stays
  // past the limit. SetTimer clears it again when the timer is set back before that limit.
  if (ItemFlags(item) & kItemTimerOnce) return Holds(item, false);
  if (Elapsed() < TimeOf(FirstParam(item))) return Holds(item, false);
  SetItemFlags(item, ItemFlags(item) | kItemTimerOnce);
  return Holds(item, true);
}

int32_t CndEveryTimer(EventItem* item, ObjectRecord*) {
  RunFrame* run = CurrentRunFrame();
  EventParam* param = FirstParam(item);
  // The parameter holds two words, the constant interval and then the running countdown, which is
  // rewritten in place.
  uint8_t* interval = WordOf(param, 0);
  uint8_t* countdown = WordOf(param, 4);
  if (!run || !interval || !countdown) return Holds(item, false);
  // The countdown moves only when the condition is tested. With an interval of 100, 10 left and a
  // 16 ms frame, rest is -6, so it fires and 94 is stored. After a 250 ms frame, rest is -240 and
  // -140 is stored, so the next tests fire too until the lost time is caught up, once per test.
  int32_t rest = static_cast<int32_t>(ReadU32At(countdown) - run->FrameDurationMs);
  const bool fires = rest <= 0;
  // The overshoot is carried into the next interval.
  if (fires) rest += static_cast<int32_t>(ReadU32At(interval));
  WriteU32At(countdown, static_cast<uint32_t>(rest));
  return Holds(item, fires);
}

int32_t CndMouseIdle(EventItem* item, ObjectRecord*) {
  RunFrame* run = CurrentRunFrame();
  return Holds(item, run && static_cast<uint32_t>(run->MouseIdleMs) > TimeOf(FirstParam(item)));
}

// The name of the timer event being raised: the frame loop gives the name's
// address as the event value, which keeps only its low 32 bits; the record
// whose name it is gives it back whole.
const wchar_t* RaisedTimerName(RunFrame* run) {
  // The value compared is the address of the name copy that AddTimer made, cut to 32 bits on both
  // sides, so the full pointer comes from the record and is never rebuilt from the event value.
  for (TimerRecord* timer = run->Timers; timer; timer = timer->Next)
    if (timer->Value &&
        static_cast<int32_t>(reinterpret_cast<intptr_t>(timer->Value)) == run->EventValue)
      return static_cast<const wchar_t*>(timer->Value);
  return nullptr;
}

int32_t CndOnTimerEvent(EventItem* item, ObjectRecord*) {
  RunFrame* run = CurrentRunFrame();
  const wchar_t* raised = run ? RaisedTimerName(run) : nullptr;
  // The name expression is evaluated only once a raised timer is found. The comparison is by text,
  // so separate timers with the same name all meet the condition.
  if (!raised) return Holds(item, false);
  const wchar_t* name = EvaluateParameterString(FirstParam(item));
  return Holds(item, SameLoopName(reinterpret_cast<const WideChar*>(raised), reinterpret_cast<const WideChar*>(name),
                                  std::wcslen(name)));
}

int32_t CndTimerReachedOnce(EventItem* item, ObjectRecord*) {
  RunFrame* run = CurrentRunFrame();
  uint8_t* stamp = WordOf(ItemParam(item, 1), 0);
  if (!run || !stamp || run->ElapsedMs < TimeOf(FirstParam(item))) return Holds(item, false);
  const uint32_t old = ReadU32At(stamp);
  // The stamp names the next loop, so a test there finds old equal to LoopCount and stays quiet.
  // First met in loop 10, it stores 11 and fires; in loop 11 it stores 12 and doesn't. A loop that
  // is skipped, or spent below the limit, breaks the chain and lets it fire again.
  WriteU32At(stamp, run->LoopCount + 1);
  return Holds(item, old != run->LoopCount);
}

int32_t CndEveryTimer2(EventItem* item, ObjectRecord*) {
  RunFrame* run = CurrentRunFrame();
  uint8_t* state = WordOf(ItemParam(item, 1), 0);
  if (!run || !state) return Holds(item, false);
  const uint32_t interval = TimeOf(FirstParam(item));
  const uint32_t word = ReadU32At(state);
  // The first test only arms the countdown and never fires. An interval of 100 is stored as 201,
  // which is 200 with bit 0 set.
  if (!(word & 1)) {
    WriteU32At(state, interval * 2 | 1);
    return Holds(item, false);
  }
  // Twice the remaining milliseconds above the initialised bit.
  const int32_t rest = static_cast<int32_t>((word & ~1u) - 2 * run->FrameDurationMs);
  if (rest >= 1) {
    WriteU32At(state, static_cast<uint32_t>(rest) | 1);
    return Holds(item, false);
  }
  // The overshoot shortens the next interval: with 10 ms left and a 16 ms frame, rest is 20 - 32 =
  // -12, and -12 + 200 = 188 is stored as 189, meaning 94 ms. The interval is evaluated at each
  // test, but a changed value takes effect only here.
  WriteU32At(state, (static_cast<uint32_t>(rest) + interval * 2) | 1);
  return Holds(item, true);
}

// ---- Timer actions and expressions.

void ActSetTimer(EventItem* item) { SetTimer(TimeOf(FirstParam(item))); }

// Appends a timer record; nothing when memory runs out.
void AddTimer(RunFrame* run, uint32_t kind, const wchar_t* name, uint32_t delay, uint32_t interval, uint32_t count) {
  const size_t length = std::wcslen(name);
  auto* copy = static_cast<wchar_t*>(AllocBlock((length + 1) * sizeof(wchar_t)));
  auto* timer = static_cast<TimerRecord*>(AllocBlock(sizeof(TimerRecord)));
  if (!copy || !timer) {
    FreeBlock(copy);
    FreeBlock(timer);
    return;
  }
  // The record owns this copy, terminator included. It is due at the elapsed time plus the delay,
  // so 200 ms asked for at 5000 gives 5200. The walk to the last link keeps the list in order of
  // creation and handles an empty list without a special case.
  std::memcpy(copy, name, (length + 1) * sizeof(wchar_t));
  *timer = {nullptr, kind, copy, run->ElapsedMs + delay, interval, 0, count, 0, 0};
  TimerRecord** link = &run->Timers;
  while (*link) link = &(*link)->Next;
  *link = timer;
}

void ActTimerEventOnce(EventItem* item) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return;
  const uint32_t delay = TimeOf(ItemParam(item, 0));
  AddTimer(run, 0, EvaluateParameterString(ItemParam(item, 1)), delay, 0, 0);
}
void ActTimerEventRepeat(EventItem* item) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return;
  // The parameters come as delay, count, interval, name, which is not the order AddTimer takes
  // them in.
  const uint32_t delay = TimeOf(ItemParam(item, 0));
  const uint32_t count = static_cast<uint32_t>(EvaluateParameterInt(ItemParam(item, 1)));
  const uint32_t interval = TimeOf(ItemParam(item, 2));
  AddTimer(run, 1, EvaluateParameterString(ItemParam(item, 3)), delay, interval, count);
}

template <uint32_t Divisor, uint32_t Modulo>
void ExpTimerPart() {
  RunFrame* run = CurrentRunFrame();
  // Modulo 0 means the value isn't wrapped. At 83456 ms, <10, 100> gives 45 hundredths, <1000, 60>
  // gives 23 seconds and <60000, 60> gives 1 minute.
  const uint32_t v = run->ElapsedMs / Divisor;
  SetInt(ResultValue(run), static_cast<int32_t>(Modulo ? v % Modulo : v));
}
void ExpTimerEventIndex() {
  RunFrame* run = CurrentRunFrame();
  SetInt(ResultValue(run), run->EventValue2);
}

// Whether the point, in window coordinates, lies in the object: in the place
// where its sprite was last drawn (its rectangle and its pixels), or, without
// a sprite, in its box, which is in frame coordinates as its position is.
bool UnderPoint(RunFrame* run, ObjectRecord* object, int32_t x, int32_t y) {
  // Both bits must be set to rule the object out; one alone leaves it pointable.
  if ((object->RunFlags & kRunNotPointable) == kRunNotPointable) return false;
  SpriteRec* sprite = (object->RunFlags & kRunHasSprite) ? SpriteOf(object) : nullptr;
  if (sprite && run->Display) {
    // The rectangle starts empty, so if it isn't filled in, no point lies inside and the pixel
    // test is skipped.
    RECT drawn = {};
    GetSpriteDrawnRect(run->Display, sprite, &drawn);
    // The test of one sprite answers 1 or 0, not the sprite.
    return x >= drawn.left && x < drawn.right && y >= drawn.top && y < drawn.bottom &&
           FindSpriteAtPoint(run->Display, sprite, 0, x, y, kPreciseSprite) != 0;
  }
  // The point is moved to frame coordinates by adding the scroll, in 64 bits so that the sums
  // can't overflow. The hot spot is taken off the position to find the corner: X = 100, HotX = 16
  // and Width = 32 cover 84 to 115.
  const int64_t fx = int64_t{x} + run->ScrollX, fy = int64_t{y} + run->ScrollY;
  const int64_t left = static_cast<int64_t>(object->X) - object->HotX;
  const int64_t top = static_cast<int64_t>(object->Y) - object->HotY;
  return fx >= left && fx < left + object->Width && fy >= top && fy < top + object->Height;
}

}  // namespace

// Codes reach this as signed shorts from event parameters, so negative ones are possible. Anything
// outside 0 to 255 reads as up.
bool KeyIsDown(int key) { return key >= 0 && key < 256 && KeyDownCondition(key); }

bool MouseOverObjects(uint16_t reference, bool negated) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return negated;
  ReadMousePosition(run);
  // Scroll is taken off here because UnderPoint wants window coordinates, and it adds the scroll
  // back for objects tested by their box.
  const int32_t x = run->MouseX - run->ScrollX, y = run->MouseY - run->ScrollY;
  uint32_t count = 0;
  ObjectRecord* object = FirstSelected(reference, &count);
  // Negated, the question is whether no selected object lies under the mouse. The selection is
  // kept as it is, and an empty one answers true.
  if (negated) {
    for (; object; object = NextSelected())
      if (UnderPoint(run, object, x, y)) return false;
    return true;
  }
  // The loop goes on after a hit because every object that misses must still be dropped, so that
  // later steps act only on those under the mouse. If none is hit, the selection ends up empty.
  bool any = false;
  for (; object; object = NextSelected()) {
    if (UnderPoint(run, object, x, y))
      any = true;
    else
      DropSelected();
  }
  return any;
}

void SetTimer(uint32_t ms) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return;
  run->ElapsedMs = ms;
  // The start moves along with the elapsed time so that the two agree: at clock 50000, setting
  // 2000 puts the start at 48000.
  run->FrameStartMs = GetElapsedMilliseconds() - ms;
  const PreparedEvents& prepared = run->Events.Prepared;
  if (!prepared.TimerList2) return;
  for (EventListEntry* entry = prepared.TimerList2; entry->Event != kEventListEnd; ++entry) {
    if (entry->Event >= prepared.ProgramSize) continue;
    auto* event = reinterpret_cast<EventGroup*>(prepared.Program + entry->Event);
    EventItem* first = FirstEventItem(event);
    uint8_t flags = ItemFlags(first) | kItemTimerOnce;
    // Limits not yet reached are re-armed and the rest are marked as done. Set to 2000, a
    // condition at 3000 can fire again, while those at 1500 and at exactly 2000 stay quiet.
    if (TimeOf(FirstParam(first)) > ms) flags &= static_cast<uint8_t>(~kItemTimerOnce);
    SetItemFlags(first, flags);
  }
}

// Conditions that only a raised event makes true: true as the first
// condition of the raised event, false when tested in the pass; both answer
// through the negate bit like every other condition.
template <bool Truth>
int32_t CndRaisedOnly(EventItem* item, ObjectRecord*) {
  return Holds(item, Truth);
}

void RegisterKeyboardAndTimer() {
  // Conditions holds the routine for the first condition of a raised event, and ConditionVariants
  // the one for a test in the pass. SetBothConditions is for those that answer the same way in
  // both.
  SystemEventRoutines& k = SystemRoutinesOf(kObjTypeKeyboard);
  SetBothConditions(k, 0, CndKeyPressed);
  SetBothConditions(k, 1, CndKeyDown);
  SetBothConditions(k, 2, CndMouseInZone);
  SetBothConditions(k, 3, CndMouseOverObject);
  k.Conditions[4] = CndClick;
  k.ConditionVariants[4] = CndClickVariant;
  k.Conditions[5] = CndClickInZone;
  k.ConditionVariants[5] = CndClickInZoneVariant;
  k.Conditions[6] = CndClickOnObject;
  k.ConditionVariants[6] = CndClickOnObjectVariant;
  SetBothConditions(k, 7, CndKeyDown);
  k.Conditions[8] = CndRaisedOnly<true>;
  k.ConditionVariants[8] = CndRaisedOnly<false>;
  SetBothConditions(k, 9, CndCursorVisible);
  k.Conditions[10] = k.Conditions[11] = CndRaisedOnly<true>;
  k.ConditionVariants[10] = CndWheelVariant<true>;
  k.ConditionVariants[11] = CndWheelVariant<false>;
  k.Actions[0] = ActHideCursor;
  k.Actions[1] = ActShowCursor;
  k.Expressions[0] = ExpMouseX;
  k.Expressions[1] = ExpMouseY;
  k.Expressions[2] = ExpWheelDelta;

  SystemEventRoutines& t = SystemRoutinesOf(kObjTypeTimer);
  SetBothConditions(t, 0, CndTimerAbove);
  SetBothConditions(t, 1, CndTimerBelow);
  t.Conditions[2] = CndTimerReaches;
  // The once flag is thus set only through the raised event, and a test of this condition in the
  // pass never uses it up.
  t.ConditionVariants[2] = CndRaisedOnly<false>;
  SetBothConditions(t, 3, CndEveryTimer);
  SetBothConditions(t, 4, CndMouseIdle);
  SetBothConditions(t, 5, CndOnTimerEvent);
  SetBothConditions(t, 6, CndTimerReachedOnce);
  SetBothConditions(t, 7, CndEveryTimer2);
  t.Actions[0] = ActSetTimer;
  t.Actions[1] = ActTimerEventOnce;
  t.Actions[2] = ActTimerEventRepeat;
  t.Expressions[0] = ExpTimerPart<1, 0>;
  t.Expressions[1] = ExpTimerPart<10, 100>;
  t.Expressions[2] = ExpTimerPart<1000, 60>;
  t.Expressions[3] = ExpTimerPart<3600000, 0>;
  t.Expressions[4] = ExpTimerPart<60000, 60>;
  t.Expressions[5] = ExpTimerEventIndex;
}

}  // namespace velm
