/*
 * Lets a running plug-in routine fetch further arguments one at a time. Expression arguments come
 * from the run frame's token pointer, and parameters of an action or condition from the object's
 * CurrentParam inside the item being called. Both pointers move with each read, so the routine has
 * to ask in the order the arguments are stored. Past the end, a reader gives a zero of some kind
 * instead of failing.
 */
#include "events/plugins/param_services.h"

#include <cstring>

#include "events/plugins/plugin_calls.h"
#include "events/records/event_records.h"
#include "events/values/expression_evaluator.h"
#include "events/values/run_values.h"
#include "ground/records/app_state.h"
#include "ground/records/current_app.h"

namespace velm {

namespace {

// Single-precision float bits of a number.
uint32_t FloatBits(double v) {
  RunValue value{};
  SetDouble(&value, v);
  return ValueAsFloatBits(value);
}

// A missing object gives type 0, which TakesWideStrings answers with wide text.
int16_t TypeOf(const ObjectRecord* object) { return object ? object->ObjectType : 0; }

// Parameter forms that ReadNextEventParam may convert between integer and float bits. A form that
// yields a text pointer must stay out, because conversion would destroy the pointer.
bool GivesNumber(int code) {
  switch (code) {
    case 2: case 3: case 4: case 5: case 10: case 12: case 14: case 15: case 16: case 17: case 22: case 23:
    case 24: case 26: case 29: case 32: case 34: case 42:
      return true;
    default:
      return false;
  }
}

// An argument's value as the plug-in wants it.
uintptr_t ArgumentAs(const RunValue& value, uintptr_t wanted, int16_t type) {
  // Kinds are not converted across text and number: a number wanted as a string gives the empty
  // text, and a string wanted as a float gives 0.0. The cast to 32 bits keeps a wanted -1
  // recognisable, and it takes the integer branch.
  switch (static_cast<int32_t>(wanted)) {
    case kWantString: {
      const wchar_t* text = value.Type == kValueString ? ValueAsString(value) : kEmptyText;
      if (TakesWideStrings(type)) return reinterpret_cast<uintptr_t>(text);
      return reinterpret_cast<uintptr_t>(TempAnsiString(text));
    }
    case kWantFloat:
      return value.Type == kValueString ? FloatBits(0.0) : FloatBits(ValueAsDouble(value));
    default:
      // Going through 32 bits leaves the upper half of a wider result zero, so -1 arrives as
      // 0xFFFFFFFF.
      return static_cast<uint32_t>(ValueAsInt(value));
  }
}

uintptr_t NothingAs(uintptr_t wanted, int16_t type) {
  RunValue none{};
  SetInt(&none, 0);
  return ArgumentAs(none, wanted, type);
}

// Evaluates the argument that starts after the current token.
uintptr_t ReadArgument(ObjectRecord* object, uintptr_t wanted) {
  RunFrame* run = CurrentRunFrame();
  const uint8_t* token = run ? static_cast<const uint8_t*>(run->TokenPointer) : nullptr;
  // The end token and a closing token end the argument list: nothing to read.
  if (!token || TokenCode(token) == 0 || TokenCode(token) == kTokenCloseParenthesis)
    return NothingAs(wanted, TypeOf(object));
  // Steps over the routine's own token or the separator. At an end or closing token the code above
  // returns without moving, so further reads keep giving nothing.
  AdvanceToken(run);
  return ArgumentAs(*EvaluateExpression(), wanted, TypeOf(object));
}

// The parameter the object reads next, when it lies inside the item being
// called; the pointer moves on.
EventParam* TakeParam(ObjectRecord* object, EventItem** item) {
  RunFrame* run = CurrentRunFrame();
  if (!run || !object || !object->CurrentParam || !run->Events.PluginItem) return nullptr;
  *item = run->Events.PluginItem;
  auto* param = static_cast<EventParam*>(object->CurrentParam);
  const uint8_t* at = ParamBytes(param);
  const uint8_t* end = ItemBytes(*item) + ItemSize(*item);
  // The header is checked to lie inside the item before the size in it is read. In a 40-byte item,
  // a parameter at offset 30 with size 12 would end at 42 and is refused. A size below the header
  // is refused too, as it could not lead on to a next parameter.
  if (at < ItemBytes(*item) || at + events::kParamHeader > end || ParamSize(param) < static_cast<int16_t>(events::kParamHeader) ||
      at + ParamSize(param) > end) {
    object->CurrentParam = nullptr;
    return nullptr;
  }
  // After the last parameter this points at the item's end, which the next call rejects.
  object->CurrentParam = NextParam(param);
  return param;
}

}  // namespace

uintptr_t VELM_STDCALL ReadFirstExpressionArgument(ObjectRecord* object, uintptr_t wanted, uintptr_t) {
  return ReadArgument(object, wanted);
}

uintptr_t VELM_STDCALL ReadNextExpressionArgument(ObjectRecord* object, uintptr_t wanted, uintptr_t) {
  return ReadArgument(object, wanted);
}

uintptr_t VELM_STDCALL ReadNextEventParam(ObjectRecord* object, uintptr_t wanted, uintptr_t) {
  EventItem* item = nullptr;
  EventParam* param = TakeParam(object, &item);
  if (!param) return 0;
  uint32_t valueType = kValueInteger;
  const uintptr_t value = ReadParamForPlugin(param, item, &valueType, TypeOf(object));
  // Only numbers convert: texts and addresses stay as they are.
  const int32_t want = static_cast<int32_t>(wanted);
  if (!GivesNumber(ParamFormCode(param))) return value;
  // An integer 3 becomes 0x40400000, the bits of 3.0f.
  if (want == kWantFloat && valueType == kValueInteger) return FloatBits(static_cast<int32_t>(value));
  if (want == kWantInt && valueType == kValueDouble) {
    // The value is a float's bit pattern, so it is copied into a float before truncation: -2.7
    // gives -2.
    const uint32_t bits = static_cast<uint32_t>(value);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return static_cast<uint32_t>(TruncateToInt(f));
  }
  return value;
}

uintptr_t VELM_STDCALL ReadNextEventParamInt(ObjectRecord* object) {
  EventItem* item = nullptr;
  EventParam* param = TakeParam(object, &item);
  if (!param) return 0;
  // Expressions go straight to the integer evaluator, which avoids a detour through float bits.
  if (events::IsExpressionCode(ParamCode(param))) return static_cast<uint32_t>(EvaluateParameterInt(param));
  uint32_t valueType = kValueInteger;
  return ReadParamForPlugin(param, item, &valueType, TypeOf(object));
}

uintptr_t VELM_STDCALL GetStoredValueAsFloat(ObjectRecord*, uintptr_t which, uintptr_t) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return FloatBits(0.0);
  const RunValue& value = run->PluginValues[which == 0 ? 0 : 1];
  return value.Type == kValueString ? FloatBits(0.0) : FloatBits(ValueAsDouble(value));
}

}  // namespace velm
