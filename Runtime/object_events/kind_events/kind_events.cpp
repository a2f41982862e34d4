/*
 * Carries out the actions, conditions and expressions of text, question and counter objects, which
 * the last function writes into the dispatch tables. Most actions get their object from
 * ActionObject and change its kind data; an expression gets its object from the current token and
 * writes into the value slot of the current level. Paragraph changes pass through SelectParagraph,
 * and CurrentParagraph tells which stored paragraph the buffer came from, -1 meaning none. A new
 * counter value passes first through PrepareCounterForValue, which may turn the counter into a
 * double, and then through SetCounterValue, which applies the limits.
 */
#include "object_events/kind_events/kind_events.h"

#include <cwchar>

#include "events/dispatch/event_dispatch.h"
#include "events/records/event_records.h"
#include "events/selection/object_selection.h"
#include "events/values/expression_evaluator.h"
#include "events/values/run_values.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "object_events/common_objects/common_actions.h"
#include "object_events/common_objects/object_filters.h"
#include "objects/instances/object_instances.h"
#include "objects/records/kind_data.h"
#include "objects/records/object_kinds.h"
#include "objects/records/object_sprites.h"
#include "scene/kinds/counter_objects.h"
#include "scene/kinds/text_objects.h"

namespace velm {

KindEventSeams KindEventCalls{};

namespace {

// These numbers serve both as the ObjectType the accessors test and as the index into
// EventRoutines.Kinds at registration, so the two uses must stay equal.
constexpr int16_t kText = 3, kQuestion = 4, kCounter = 7;
// The item's byte that holds the question's placement, when the item holds
// it: where a creation parameter first in the action holds its placement.
constexpr uint32_t kQuestionPlacementAt = events::kActionHeader + events::kParamHeader + kCreatePlacementAt;

// Gives null for a null object as well as for one of another kind, so callers need a single test.
// The kind is checked before KindData, because the cast has no check of its own here.
TextObjectData* TextOf(ObjectRecord* o) { return o && o->ObjectType == kText ? KindData<TextObjectData>(o) : nullptr; }
CounterData* CounterOf(ObjectRecord* o) { return o && o->ObjectType == kCounter ? KindData<CounterData>(o) : nullptr; }

// An object without a sprite part counts as shown. The object itself must not be null.
bool Hidden(ObjectRecord* o) {
  const SpritePart* part = o->Sprite();
  return part && (part->State & kSpriteHidden);
}

// The action preamble: empty selections respected, the object of this pass.
ObjectRecord* ActionObject(EventItem* item) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return nullptr;
  // Has to be set before the lookup below, which depends on it, and it is still set when this
  // returns.
  run->Events.RespectEmptySelection = 0xFF;
  return GetActionObjectForItem(item);
}

// Reads the stored 16-bit value as it stands and does not look at the parameter's code, so an
// expression is not evaluated here. ActSetParagraph, which accepts both forms, tests the code
// before calling this.
int32_t ShortOf(EventParam* param) { return param ? ReadI16At(ParamData(param)) : 0; }
// A stored constant of its code, or the value of its expression.
int32_t IntOf(EventParam* param, int constantCode) {
  if (!param) return 0;
  if (ParamCode(param) == constantCode) return static_cast<int32_t>(ReadU32At(ParamData(param)));
  return EvaluateParameterInt(param);
}

void CallDisplay(ObjectRecord* o) {
  if (KindRoutine display = KindEntry(KindRoutines.Display, o->ObjectType)) display(o);
}

// ---- Expressions: the token's object, then the value of the current level.
ObjectRecord* TokenObject(RunFrame* run) {
  // The object reference is the 16-bit value at byte 8 of the token, so this has to run while
  // TokenPointer still stands on the expression's own token.
  return GetExpressionObject(ReadU16At(static_cast<const uint8_t*>(run->TokenPointer) + 8));
}
RunValue* Result(RunFrame* run) { return CurrentLevelValue(run); }

// Calls f even when the token names no object or one of another kind; text is null then, and f
// must still store a result.
template <typename F>
void TextExpression(F f) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return;
  ObjectRecord* o = TokenObject(run);
  TextObjectData* text = TextOf(o);
  f(run, o, text);
}

const wchar_t* BufferOf(const TextObjectData* text) {
  return text && text->TextBuffer ? text->TextBuffer : L"";
}

// ---- Text actions.

void ActDestroyText(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  TextObjectData* text = TextOf(o);
  if (!text) return;
  if (!IsPlacedText(o)) {
    // The object is not freed here: it is flagged and queued by its number, so the record can
    // still be reached until the queue is handled.
    o->RunFlags |= kRunDestroying;
    MarkObjectForDestruction(o->Frame, o->Number);
    return;
  }
  // Hidden until a display action shows it again.
  HideObjectUntilShown(o);
  // ShowDefinitionText clears this flag when it finds the object at the requested place and shows
  // it again.
  o->RunFlags |= kRunTextCreatedHidden;
}

}  // namespace

bool IsPlacedText(ObjectRecord* object) {
  const TextObjectData* text = TextOf(object);
  return text && (text->CreationFlags & kCreatePlacedText);
}

namespace {

void ActDisplayText(EventItem* item) { ShowTextAt(item, ShortOf(ItemParam(item, 1))); }

void ActDisplayTextFlashing(EventItem* item) {
  // Comes before the flash values are written, because showing an existing text sets its
  // FlashInterval to 0. A qualifier gives 0xFFFF and a failure -1; neither names a single object,
  // so no interval is set in those cases.
  const int32_t number = ShowTextAt(item, ShortOf(ItemParam(item, 1)));
  RunFrame* run = CurrentRunFrame();
  ObjectRecord* o = number >= 0 && number != 0xFFFF && run ? ObjectNumbered(run, number) : nullptr;
  SpritePart* part = o ? o->Sprite() : nullptr;
  if (!part) return;
  part->FlashInterval = part->FlashCountdown = IntOf(ItemParam(item, 2), kParamLong);
}

void ActSetTextColour(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  TextObjectData* text = TextOf(o);
  if (!text) return;
  text->TextColour = static_cast<uint32_t>(IntOf(FirstParam(item), kParamColour));
  text->TextChanged = 1;
  // The display routine runs once here without a redisplay request and again inside
  // RedisplayObject, which sets Moved around its own call.
  CallDisplay(o);
  RedisplayObject(o);
}

void SelectAndRedisplay(ObjectRecord* o, int32_t n) {
  // SelectParagraph returns false when the paragraph is unchanged or the text is hidden, and
  // nothing is redrawn in either case.
  if (SelectParagraph(o, n)) RedisplayObject(o);
}

void ActSetParagraph(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  if (!TextOf(o)) return;
  EventParam* param = FirstParam(item);
  // A stored paragraph counts from 0, an expression from 1.
  const int32_t n = param && ParamCode(param) == kParamParagraph ? ShortOf(param) : EvaluateParameterInt(param) - 1;
  SelectAndRedisplay(o, n);
}

// Stops at the first paragraph instead of falling to -1: from 2 it goes to 1, and from 0 or the
// detached -1 it goes to 0.
void ActPreviousParagraph(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  if (TextObjectData* text = TextOf(o))
    SelectAndRedisplay(o, text->CurrentParagraph - 1 > 0 ? text->CurrentParagraph - 1 : 0);
}

void ActNextParagraph(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  // A detached text (-1) moves to paragraph 0. At the end SelectParagraph limits the step: with 3
  // paragraphs and index 2, the 3 asked for becomes 2 again, which counts as no change.
  if (TextObjectData* text = TextOf(o)) SelectAndRedisplay(o, text->CurrentParagraph + 1);
}

// Cuts the tie between the buffer and the stored paragraphs but keeps the buffer's text. A text
// that is already detached is neither marked nor redrawn.
void DetachParagraph(ObjectRecord* o, TextObjectData* text) {
  if (text->CurrentParagraph == -1) return;
  text->CurrentParagraph = -1;
  text->TextChanged = 1;
  if (!Hidden(o)) RedisplayObject(o);
}

void ActDetachParagraph(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  if (TextObjectData* text = TextOf(o)) DetachParagraph(o, text);
}

void ActSetText(EventItem* item) {
  ObjectRecord* o = ActionObject(item);
  TextObjectData* text = TextOf(o);
  if (!text) return;
  const wchar_t* string = EvaluateParameterString(FirstParam(item));
  // An equal string is not copied again and does not set TextChanged. The copy comes before the
  // detaching because that step may redraw, and it has to find the new text in the buffer.
  if (!text->TextBuffer || std::wcscmp(text->TextBuffer, string) != 0) SetTextBuffer(o, string);
  DetachParagraph(o, text);
}

// ---- Text expressions.

void ExpParagraphNumber() {
  TextExpression([](RunFrame* run, ObjectRecord*, TextObjectData* text) {
    // Turns the index from 0 into a number from 1, so the detached state -1 reads as 0, the same
    // as no text object.
    SetInt(Result(run), text ? text->CurrentParagraph + 1 : 0);
  });
}

void ExpText() {
  TextExpression([](RunFrame* run, ObjectRecord*, TextObjectData* text) { SetString(Result(run), BufferOf(text)); });
}

void ExpParagraphText() {
  RunFrame* run = CurrentRunFrame();
  if (!run) return;
  // The object must be found before AdvanceToken, which moves TokenPointer off the token that
  // names it.
  ObjectRecord* o = TokenObject(run);
  // The argument follows the token, up to the closing token.
  const int32_t level = run->ValueStackIndex;
  AdvanceToken(run);
  const int32_t p = ValueAsInt(*EvaluateExpression());
  // Evaluating the argument may leave the index on another level. It is put back so that Result
  // below writes to this expression's own slot and not to the argument's.
  run->ValueStackIndex = level;
  TextObjectData* text = TextOf(o);
  const wchar_t* result = L"";
  // The argument is used as an index from 0, unlike the number ExpParagraphNumber gives. With 3
  // paragraphs, 0 gives the first and 7 is limited to index 2. A negative argument, an empty block
  // or a failed read gives the buffer's current text.
  if (text && p >= 0) {
    const TextBlockView block = ReadTextBlock(o);
    TextParagraph paragraph{};
    if (block.Count && ReadParagraph(o, block, static_cast<uint32_t>(p) < block.Count ? p : block.Count - 1, &paragraph))
      result = paragraph.Text;
    else
      result = BufferOf(text);
  } else {
    result = BufferOf(text);
  }
  SetString(Result(run), result);
}

void ExpTextValue() {
  TextExpression([](RunFrame* run, ObjectRecord*, TextObjectData* text) {
    // Stored first so that the slot holds a defined number when there is no text, no buffer or no
    // parser; ParseNumber then writes over it.
    SetInt(Result(run), 0);
    if (text && text->TextBuffer && KindEventCalls.ParseNumber) KindEventCalls.ParseNumber(text->TextBuffer, Result(run));
  });
}

void ExpParagraphCount() {
  TextExpression([](RunFrame* run, ObjectRecord*, TextObjectData* text) {
    SetInt(Result(run), text ? text->ParagraphCount : 0);
  });
}

// ---- Question.

// The placement the item names at its byte 40, when it holds one.
uint16_t QuestionPlacement(EventItem* item) {
  const FrameData* frame = CurrentFrame();
  // The size test comes before the read, since an item may end before these two bytes. 0xFFFF
  // stands for no placement throughout.
  if (!frame || ItemSize(item) < kQuestionPlacementAt + 2) return 0xFFFF;
  const uint16_t handle = ReadU16At(ItemBytes(item) + kQuestionPlacementAt);
  // The handle indexes PlacementMap, so it must lie below the map's size, and a map entry of
  // 0xFFFF marks a handle without a placement. With a map of 10 entries, handle 12 is refused
  // before the map is read.
  if (!frame->PlacementMap || handle >= static_cast<uint32_t>(frame->PlacementMapSize) ||
      frame->PlacementMap[handle] == 0xFFFF)
    return 0xFFFF;
  return handle;
}

// The playfield point of a position parameter; false when it cannot be read.
bool ReadPosition(EventParam* param, int32_t* x, int32_t* y) {
  PositionResult at{};
  if (!param || !ReadPositionParameter(param, 0, &at)) return false;
  *x = at.X;
  *y = at.Y;
  return true;
}

// Layers count from 0, so 3 layers give 2. Without a frame or layers the answer is 0.
int32_t TopLayer() {
  const FrameData* frame = CurrentFrame();
  return frame && frame->LayerCount > 0 ? frame->LayerCount - 1 : 0;
}

// The position and the placement are worked out once, before the loop, so the questions made for
// several definitions share the same point and placement.
void ActAskQuestion(EventItem* item) {
  RunFrame* run = CurrentRunFrame();
  int32_t x = 0, y = 0;
  if (!run || !ReadPosition(FirstParam(item), &x, &y)) return;
  const uint16_t placement = QuestionPlacement(item);
  ForEachDefinition(run, ItemReference(item), [&](RunObjectInfo* info) {
    CreateObjectInstance(placement, info->Handle, x, y, 0, 0, TopLayer(), -1);
  });
}

// The constant answers still pass through Negated, so that a negated condition comes out reversed.
int32_t FirstTrue(EventItem* item, ObjectRecord*) { return Negated(item, true); }
int32_t VariantFalse(EventItem* item, ObjectRecord*) { return Negated(item, false); }

int32_t CndAnswerNumber(EventItem* item, ObjectRecord*) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return 0;
  const RunValue* number = EvaluateParameterExpression(FirstParam(item));
  // A string never reaches ValueAsInt: it is compared as answer number 0.
  const int32_t wanted = number->Type == kValueString ? 0 : ValueAsInt(*number);
  return Negated(item, run->EventValue == wanted);
}

// ---- Counter.

RunValue CurrentCounterValue(const CounterData* counter) { return CounterValue(counter); }
// Looks at the low 16 bits of ValueType and ignores whatever the upper bits hold.
bool IsDouble(const CounterData* counter) { return (counter->ValueType & 0xFFFF) == kValueDouble; }

// Tests the selected objects one by one through FilterSelection. The parameter is evaluated anew
// for each object tested, and the counter's value is copied before that evaluation. An object that
// is not a counter fails the comparison, subject to negation.
int32_t CndCompareCounter(EventItem* item, ObjectRecord*) {
  return FilterSelection(item, [](EventItem* it, ObjectRecord* o) {
    CounterData* counter = CounterOf(o);
    if (!counter) return Negated(it, false);
    const RunValue value = CurrentCounterValue(counter);
    EventParam* param = FirstParam(it);
    const RunValue against = *EvaluateParameterExpression(param);
    return Negated(it, CompareRunValues(value, against, ParamOperator(param)));
  });
}

// Runs f with an object and counter data that are both non-null, or not at all, so the bodies
// below need no tests.
template <typename F>
void CounterAction(EventItem* item, F f) {
  ObjectRecord* o = ActionObject(item);
  if (CounterData* counter = CounterOf(o)) f(o, counter);
}

void ActSetCounter(EventItem* item) {
  CounterAction(item, [&](ObjectRecord* o, CounterData*) {
    RunValue value = *EvaluateParameterExpression(FirstParam(item));
    // Must come before SetCounterValue. Given 2.5, an integer counter is first made a double;
    // otherwise SetCounterValue would pass the value through ValueAsInt and lose the fraction.
    PrepareCounterForValue(o, &value);
    SetCounterValue(o, value);
  });
}

template <bool Subtract>
void AddToCounter(EventItem* item) {
  CounterAction(item, [&](ObjectRecord* o, CounterData* counter) {
    RunValue operand = *EvaluateParameterExpression(FirstParam(item));
    PrepareCounterForValue(o, &operand);
    // Read after PrepareCounterForValue, which may have changed the counter's type. Adding 0.5 to
    // an integer counter at 3 first makes the counter 3.0, so the sum is worked out as 3.0 + 0.5 =
    // 3.5 and then limited.
    RunValue sum = CurrentCounterValue(counter);
    if (Subtract)
      SubtractRunValue(&sum, operand);
    else
      AddRunValue(&sum, operand);
    SetCounterValue(o, sum);
  });
}
void ActAddToCounter(EventItem* item) { AddToCounter<false>(item); }
void ActSubtractFromCounter(EventItem* item) { AddToCounter<true>(item); }

template <bool Maximum>
void SetCounterLimit(EventItem* item) {
  CounterAction(item, [&](ObjectRecord* o, CounterData* counter) {
    // The limit is kept in both an integer and a double form, so it still holds if the counter
    // later changes type.
    const RunValue limit = *EvaluateParameterExpression(FirstParam(item));
    (Maximum ? counter->Maximum : counter->Minimum) = ValueAsInt(limit);
    (Maximum ? counter->MaximumDouble : counter->MinimumDouble) = ValueAsDouble(limit);
    // Storing the present value again pulls it inside the new limits: a counter at 80 whose
    // maximum becomes 50 drops to 50. A value already inside makes SetCounterValue return without
    // drawing, which is why the display routine is called separately afterwards.
    SetCounterValue(o, CurrentCounterValue(counter));
    CallDisplay(o);
  });
}
void ActSetCounterMinimum(EventItem* item) { SetCounterLimit<false>(item); }
void ActSetCounterMaximum(EventItem* item) { SetCounterLimit<true>(item); }

template <int Which>
void SetCounterColour(EventItem* item) {
  CounterAction(item, [&](ObjectRecord* o, CounterData* counter) {
    (Which == 1 ? counter->Colour1 : counter->Colour2) = static_cast<uint32_t>(IntOf(FirstParam(item), kParamColour));
    RedisplayObject(o);
  });
}
void ActSetCounterColour1(EventItem* item) { SetCounterColour<1>(item); }
void ActSetCounterColour2(EventItem* item) { SetCounterColour<2>(item); }

// Stores integer 0 when the token's object is not a counter, so f gets a valid counter and the
// slot to write to.
template <typename F>
void CounterExpression(F f) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return;
  CounterData* counter = CounterOf(TokenObject(run));
  if (!counter) {
    SetInt(Result(run), 0);
    return;
  }
  f(Result(run), counter);
}

void ExpCounterValue() {
  CounterExpression([](RunValue* out, CounterData* c) { *out = CurrentCounterValue(c); });
}
void ExpCounterMinimum() {
  CounterExpression([](RunValue* out, CounterData* c) {
    if (IsDouble(c))
      SetDouble(out, c->MinimumDouble);
    else
      SetInt(out, c->Minimum);
  });
}
void ExpCounterMaximum() {
  CounterExpression([](RunValue* out, CounterData* c) {
    if (IsDouble(c))
      SetDouble(out, c->MaximumDouble);
    else
      SetInt(out, c->Maximum);
  });
}
void ExpCounterColour1() {
  CounterExpression([](RunValue* out, CounterData* c) { SetInt(out, static_cast<int32_t>(c->Colour1)); });
}
void ExpCounterColour2() {
  CounterExpression([](RunValue* out, CounterData* c) { SetInt(out, static_cast<int32_t>(c->Colour2)); });
}

// Shows or makes the text of one definition at (x, y): its number or -1.
int32_t ShowDefinitionText(RunFrame* run, uint16_t handle, int32_t x, int32_t y, int32_t paragraph) {
  for (uint32_t i = 0; i < run->MaxObjects; ++i) {
    ObjectRecord* o = run->ObjectTable[i].object;
    TextObjectData* text = o && o->DefHandle == handle ? TextOf(o) : nullptr;
    // Only an exact match of definition and position counts as the same text; one a pixel away is
    // passed over. Visible texts match as well as hidden ones, so displaying twice at one place
    // reuses the object.
    if (!text || o->X != x || o->Y != y) continue;
    ShowObject(o);
    o->RunFlags &= static_cast<uint16_t>(~kRunTextCreatedHidden);
    // SelectParagraph limits its number to -1 or above, so -2 can never equal it. This forces the
    // paragraph's text to be copied again, even when the same paragraph was current.
    text->CurrentParagraph = -2;
    SelectParagraph(o, paragraph);
    RedisplayObject(o);
    if (SpritePart* part = o->Sprite()) {
      part->State |= kSpriteMeantShown;
      // Ends a flash left from an earlier display; ActDisplayTextFlashing sets its own interval
      // after this returns.
      part->FlashInterval = 0;
    }
    return o->Number;
  }
  // No text stood at this place, so a new one is made on the top layer without a placement. It is
  // looked up by number afterwards, and a result that is not a text object gives -1.
  const int32_t number = CreateObjectInstance(0xFFFF, handle, x, y, 0, 0, TopLayer(), -1);
  ObjectRecord* o = number >= 0 ? ObjectNumbered(run, number) : nullptr;
  TextObjectData* text = TextOf(o);
  if (!text) return -1;
  SelectParagraph(o, paragraph);
  ShowObject(o);
  return number & 0xFFFF;
}

}  // namespace

bool SetTextBuffer(ObjectRecord* object, const wchar_t* string) {
  TextObjectData* text = TextOf(object);
  if (!text || !string) return false;
  const size_t length = std::wcslen(string);
  // The size in bytes with the terminator, rounded up to an even number. With a 2-byte wchar_t,
  // "abc" takes (3 + 1) * 2 = 8, and the rounding leaves 8.
  const size_t bytes = ((length + 1) * sizeof(wchar_t) + 1) & ~size_t{1};
  if (bytes > UINT32_MAX) return false;
  if (!text->TextBuffer || text->TextBufferSize < bytes) {
    // The reallocation works on a copy of the pointer, so on failure the old buffer and its
    // recorded size still belong together. The buffer is not shrunk for a shorter string.
    void* block = text->TextBuffer;
    if (!TryRealloc(bytes, &block)) return false;
    text->TextBuffer = static_cast<wchar_t*>(block);
    text->TextBufferSize = static_cast<uint32_t>(bytes);
  }
  std::wmemcpy(text->TextBuffer, string, length + 1);
  text->TextChanged = 1;
  return true;
}

bool SelectParagraph(ObjectRecord* object, int32_t n) {
  TextObjectData* text = TextOf(object);
  if (!text) return false;
  const int32_t count = text->ParagraphCount;
  // The upper limit is applied first. With no paragraphs, count - 1 is -1, so a request for 5 ends
  // as -1 and nothing is read from the block.
  if (n > count - 1) n = count - 1;
  if (n < -1) n = -1;
  if (n == text->CurrentParagraph) return false;
  text->CurrentParagraph = n;
  if (n >= 0) {
    TextParagraph paragraph{};
    // SetTextBuffer refuses a null text, so a paragraph that yields none leaves the old buffer
    // content in place.
    ReadParagraph(object, ReadTextBlock(object), static_cast<uint32_t>(n), &paragraph);
    SetTextBuffer(object, paragraph.Text);
  }
  text->TextChanged = 1;
  return !Hidden(object);
}

int32_t ShowTextAt(EventItem* item, int32_t paragraph) {
  RunFrame* run = CurrentRunFrame();
  const uint16_t reference = ItemReference(item);
  if (!run || reference == 0xFFFF) return -1;
  int32_t x = 0, y = 0;
  if (!ReadPosition(FirstParam(item), &x, &y)) return -1;
  int32_t result = -1;
  ForEachDefinition(run, reference, [&](RunObjectInfo* info) {
    result = ShowDefinitionText(run, info->Handle, x, y, paragraph);
  });
  // A qualifier gives 0xFFFF even when no member could be shown, because one number cannot stand
  // for several objects.
  return (reference & kQualifierBit) ? 0xFFFF : result;
}

// Brings counter and value to one type before arithmetic or storing. Strings are left as they are,
// and an integer given to an integer counter changes nothing.
void PrepareCounterForValue(ObjectRecord* object, RunValue* value) {
  CounterData* counter = CounterOf(object);
  if (!counter || value->Type == kValueString) return;
  if (IsDouble(counter)) {
    if (value->Type == kValueInteger) SetDouble(value, value->Int);
    return;
  }
  if (value->Type != kValueDouble) return;
  RunValue now{};
  // The present value is taken before ValueType changes, while it can still be read in its old
  // type. A counter at integer 3 gets 3.0 here, then the new type, then 3.0 is stored back.
  SetDouble(&now, ValueAsDouble(CurrentCounterValue(counter)));
  counter->ValueType = kValueDouble;
  StoreCounterValue(counter, now);
  RedisplayObject(object);
}

void SetCounterValue(ObjectRecord* object, const RunValue& value) {
  CounterData* counter = CounterOf(object);
  if (!counter) return;
  const RunValue now = CurrentCounterValue(counter);
  RunValue next{};
  if (IsDouble(counter)) {
    double v = ValueAsDouble(value);
    // The maximum is applied last, here and in the integer branch, so it wins when the limits
    // cross: with minimum 10 and maximum 5 the result is 5.
    if (v < counter->MinimumDouble) v = counter->MinimumDouble;
    if (v > counter->MaximumDouble) v = counter->MaximumDouble;
    // An equal value ends here without storing or drawing, so setting the same number in each pass
    // costs no redisplay.
    if (now.Type == kValueDouble && v == now.Double) return;
    SetDouble(&next, v);
  } else {
    int32_t v = ValueAsInt(value);
    if (v < counter->Minimum) v = counter->Minimum;
    if (v > counter->Maximum) v = counter->Maximum;
    if (now.Type == kValueInteger && v == now.Int) return;
    counter->ValueType = kValueInteger;
    SetInt(&next, v);
  }
  StoreCounterValue(counter, next);
  RedisplayObject(object);
}

// The object must not be null. Moved is set again after the display routine, so the request stands
// even if that routine cleared it.
void RedisplayObject(ObjectRecord* object) {
  MotionArea* motion = object->Motion();
  if (motion) motion->Moved = 1;
  CallDisplay(object);
  if (motion) motion->Moved = 1;
}

void RegisterKindEventRoutines() {
  // The place in an array is the routine's number, counted from 80: ActSetText at index 8 is
  // action 88. Changing the order would make stored events call other routines.
  KindEventRoutines& text = EventRoutines.Kinds[kText];
  ActionRoutine textActions[] = {ActDestroyText,     ActDisplayText,       ActDisplayTextFlashing,
                                 ActSetTextColour,   ActSetParagraph,      ActPreviousParagraph,
                                 ActNextParagraph,   ActDetachParagraph,   ActSetText};
  for (size_t i = 0; i < sizeof textActions / sizeof *textActions; ++i) text.Actions[i] = textActions[i];
  ExpressionRoutine textExpressions[] = {ExpParagraphNumber, ExpText, ExpParagraphText, ExpTextValue,
                                         ExpParagraphCount};
  for (size_t i = 0; i < sizeof textExpressions / sizeof *textExpressions; ++i) text.Expressions[i] = textExpressions[i];

  KindEventRoutines& question = EventRoutines.Kinds[kQuestion];
  question.Actions[0] = ActAskQuestion;
  question.Conditions[0] = question.Conditions[1] = FirstTrue;
  question.ConditionVariants[0] = question.ConditionVariants[1] = VariantFalse;
  question.Conditions[2] = CndAnswerNumber;
  question.ConditionVariants[2] = VariantFalse;

  KindEventRoutines& counter = EventRoutines.Kinds[kCounter];
  SetBothConditions(counter, 0, CndCompareCounter);
  ActionRoutine counterActions[] = {ActSetCounter,        ActAddToCounter,      ActSubtractFromCounter,
                                    ActSetCounterMinimum, ActSetCounterMaximum, ActSetCounterColour1,
                                    ActSetCounterColour2};
  for (size_t i = 0; i < sizeof counterActions / sizeof *counterActions; ++i) counter.Actions[i] = counterActions[i];
  ExpressionRoutine counterExpressions[] = {ExpCounterValue, ExpCounterMinimum, ExpCounterMaximum, ExpCounterColour1,
                                            ExpCounterColour2};
  for (size_t i = 0; i < sizeof counterExpressions / sizeof *counterExpressions; ++i)
    counter.Expressions[i] = counterExpressions[i];
}

}  // namespace velm
