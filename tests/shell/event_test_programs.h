// Small builders of event programs for the event engine's tests, on the
// application-file writer's records (tools/appwriter/events.h): conditions
// and actions by object type and number with their definition handle, item
// flags and negation, events with their flags, object and expression
// parameters and expression tokens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "events.h"
#include "events/records/event_records.h"
#include "support/event_program_builder.h"

namespace velmtest {

inline void Set16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A condition n (stored as ~n) or action n of an object type.
inline aw::EventItem Cnd(int type, int n, uint16_t handle = 0, std::vector<aw::EventParam> params = {},
                         uint8_t flags = 0, uint8_t negate = 0) {
  aw::EventItem item = aw::Condition(static_cast<int16_t>(type), static_cast<int16_t>(n), handle, std::move(params));
  item.flags = flags;
  item.modifiers = negate;
  return item;
}
inline aw::EventItem Act(int type, int n, uint16_t handle = 0, std::vector<aw::EventParam> params = {}) {
  return aw::Action(static_cast<int16_t>(type), static_cast<int16_t>(n), handle, std::move(params));
}
// An event; its flags as the writer computes them from its items (OR
// markers, a nested block's opening and inside), or as given.
inline aw::EventGroup Ev(std::vector<aw::EventItem> conditions, std::vector<aw::EventItem> actions,
                         std::optional<uint16_t> flags = std::nullopt) {
  aw::EventGroup event = aw::Event(std::move(conditions), std::move(actions));
  event.flags = flags;
  return event;
}

// Parameters: an object (code 1: resolved index, handle, type), a short
// value, an object list (code 69: two words, {handle, index} pairs, the end).
using aw::ObjectListParam;
using aw::ObjectParam;
using aw::ShortParam;

// Expression tokens.
using aw::DoubleToken;
using aw::IntToken;
using aw::StringToken;
// An operator (2 add ... 18 XOR, the number of the code 0x20000 ... 0x120000);
// also the parenthesis tokens: 0x22 opens, 0x24 closes.
inline aw::ExprToken OperatorToken(int number) { return aw::OperatorToken(number << 16); }
inline aw::ExprToken Open() { return aw::OperatorToken(aw::evt::kOpenParenthesis); }
inline aw::ExprToken Close() { return aw::OperatorToken(aw::evt::kCloseParenthesis); }
enum : int { kAdd = 2, kSub = 4, kMul = 6, kDiv = 8, kMod = 10, kPow = 12, kAnd = 14, kOr = 16, kXor = 18 };
// An expression of a type and number: an object's carries its definition.
inline aw::ExprToken ObjectToken(int type, int n, uint16_t handle) {
  return aw::OperandToken(static_cast<int16_t>(type), static_cast<int16_t>(n), handle);
}
// An expression parameter: its leading word, the tokens, the end token.
inline aw::EventParam ExpressionParam(int code, int16_t word, std::vector<aw::ExprToken> tokens) {
  return aw::ExpressionParam(static_cast<int16_t>(code), std::move(tokens), static_cast<uint16_t>(word));
}
// A name given as a string expression of one constant.
inline aw::EventParam NameParam(const std::u16string& name) {
  return ExpressionParam(velm::kParamStringExpression, 0, {StringToken(name)});
}

// Two programs that touch every part of the preparation, on definitions 10
// and 11 of type 2 and qualifier 0x8001: a collision, OR markers, a qualifier,
// a named loop with its on-loop event, object expressions, a named event, a
// nested block with its restore condition, a keyboard-and-mouse condition
// with an object parameter, backdrop and border conditions with stop, bounce,
// wrap and scratch actions. Without their end word.
inline std::vector<Bytes> PreparationSamples() {
  constexpr int kType = 2;
  return {
      Program({
          Ev({Cnd(kType, 13, 10, {ObjectParam(11, kType)}), Cnd(-1, 23), Cnd(kType, 81, 0x8001)},
             {Act(kType, 4, 10), Act(-1, 14, 0, {NameParam(u"walk"), ExpressionParam(22, 0, {IntToken(3)})})}),
          Ev({Cnd(-1, 15, 0, {NameParam(u"walk")})},
             {Act(kType, 81, 11,
                  {ExpressionParam(22, 0, {ObjectToken(kType, 81, 10), OperatorToken(kAdd), DoubleToken(2.5)})})}),
          Ev({Cnd(kType, 40, 10, {NameParam(u"named")})}, {Act(kType, 80, 0x8001)}),
          Ev({Cnd(kType, 81, 10, {}, velm::kItemAlways)}, {Act(-1, 43, 0, {ObjectListParam({10, 11})})}),
          Ev({Cnd(kType, 80, 11, {}, velm::kItemAlways), Cnd(-1, 42, 0, {ObjectListParam({11})})}, {}),
          Ev({Cnd(-1, 41)}, {}),
      }),
      Program({Ev({Cnd(-6, 6, 0, {ShortParam(3, 0), ObjectParam(10, kType)}), Cnd(kType, 12, 11)},
                  {Act(kType, 9, 11), Act(kType, 25, 10)}),
               Ev({Cnd(kType, 11, 10, {ShortParam(3, 5)})}, {Act(kType, 8, 10)})}),
  };
}

}  // namespace velmtest
