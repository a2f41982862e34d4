// Small builders of event programs for the event engine's tests: conditions
// and actions by object type and number with their definition handle, item
// flags and negation, events with their flags, object and expression
// parameters and expression tokens.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "events/records/event_records.h"
#include "support/event_program_builder.h"

namespace velmtest {

inline void Set16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A condition n (stored as ~n) or action n of an object type.
inline Bytes Cnd(int type, int n, uint16_t handle = 0, const std::vector<Bytes>& params = {}, uint8_t flags = 0,
                 uint8_t negate = 0) {
  Bytes item = Item(true, velm::ConditionCode(type, n), params, negate);
  Set16(item, 6, handle);
  item[10] = flags;
  return item;
}
inline Bytes Act(int type, int n, uint16_t handle = 0, const std::vector<Bytes>& params = {}) {
  Bytes item = Item(false, velm::ActionCode(type, n), params);
  Set16(item, 6, handle);
  return item;
}
inline Bytes Ev(const std::vector<Bytes>& conditions, const std::vector<Bytes>& actions, uint16_t flags = 0) {
  Bytes event = Event(conditions, actions);
  Set16(event, 4, flags);
  return event;
}

// An object parameter (code 1): resolved index, handle, type.
inline Bytes ObjectParam(uint16_t handle, int16_t type) {
  Bytes d;
  Put16(d, 0);
  Put16(d, handle);
  Put16(d, type);
  return Param(velm::kParamObject, d);
}
// A short parameter (side masks and the like).
inline Bytes ShortParam(int code, int16_t value) {
  Bytes d;
  Put16(d, value);
  return Param(code, d);
}
// An object list (code 69): two words, {handle, index} pairs, the end.
inline Bytes ObjectListParam(const std::vector<uint16_t>& handles) {
  Bytes d;
  Put16(d, 0);
  Put16(d, 0);
  for (uint16_t h : handles) {
    Put16(d, h);
    Put16(d, 0);
  }
  Put16(d, 0xFFFF);
  Put16(d, 0);
  return Param(velm::kParamObjectList, d);
}

// Expression tokens.
inline Bytes IntToken(int32_t v) {
  Bytes t;
  Put32(t, 0x0000FFFF);
  Put16(t, 10);
  Put32(t, static_cast<uint32_t>(v));
  return t;
}
inline Bytes DoubleToken(double v) {
  Bytes t;
  Put32(t, 0x0017FFFF);
  Put16(t, 14);
  uint8_t bytes[8];
  std::memcpy(bytes, &v, 8);
  t.insert(t.end(), bytes, bytes + 8);
  return t;
}
inline Bytes StringToken(const std::u16string& text) {
  Bytes t;
  Put32(t, 0x0003FFFF);
  Put16(t, static_cast<int>(6 + 2 * (text.size() + 1)));
  for (char16_t c : text) Put16(t, c);
  Put16(t, 0);
  return t;
}
// An operator (2 add ... 18 XOR, the number of the code 0x20000 ... 0x120000);
// also the parenthesis tokens: 0x22 opens, 0x24 closes.
inline Bytes OperatorToken(int number) {
  Bytes t;
  Put32(t, static_cast<uint32_t>(number) << 16);
  Put16(t, 6);
  return t;
}
inline Bytes Open() { return OperatorToken(0x22); }
inline Bytes Close() { return OperatorToken(0x24); }
enum : int { kAdd = 2, kSub = 4, kMul = 6, kDiv = 8, kMod = 10, kPow = 12, kAnd = 14, kOr = 16, kXor = 18 };
// An object expression of a type and number on a definition.
inline Bytes ObjectToken(int type, int n, uint16_t handle) {
  Bytes t;
  Put32(t, static_cast<uint16_t>(type) | static_cast<uint32_t>(n) << 16);
  Put16(t, 10);
  Put16(t, handle);
  Put16(t, 0);
  return t;
}
// An expression parameter: its leading word, the tokens, the end token.
inline Bytes ExpressionParam(int code, int16_t word, const std::vector<Bytes>& tokens) {
  Bytes d;
  Put16(d, word);
  for (const Bytes& t : tokens) d.insert(d.end(), t.begin(), t.end());
  Put32(d, 0);
  Put16(d, 0);
  return Param(code, d);
}
inline Bytes NameParam(const std::u16string& name) {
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
  const Bytes offset(4, 0);  // the block's list offset, written by preparation
  return {
      Program({
          Ev({Cnd(kType, 13, 10, {ObjectParam(11, kType)}), Cnd(-1, 23), Cnd(kType, 81, 0x8001)},
             {Act(kType, 4, 10), Act(-1, 14, 0, {NameParam(u"walk"), ExpressionParam(22, 0, {IntToken(3)})})}),
          Ev({Cnd(-1, 15, 0, {NameParam(u"walk")})},
             {Act(kType, 81, 11,
                  {ExpressionParam(22, 0, {ObjectToken(kType, 81, 10), OperatorToken(kAdd), DoubleToken(2.5)})})}),
          Ev({Cnd(kType, 40, 10, {NameParam(u"named")})}, {Act(kType, 80, 0x8001)}),
          Ev({Cnd(kType, 81, 10, {}, velm::kItemAlways)},
             {Act(-1, 43, 0, {Param(2, offset), ObjectListParam({10, 11})})}, velm::kEvgBlockOpen),
          Ev({Cnd(kType, 80, 11, {}, velm::kItemAlways), Cnd(-1, 42, 0, {ObjectListParam({11})})}, {},
             velm::kEvgInBlock),
          Ev({Cnd(-1, 41)}, {}, velm::kEvgInBlock),
      }),
      Program({Ev({Cnd(-6, 6, 0, {ShortParam(3, 0), ObjectParam(10, kType)}), Cnd(kType, 12, 11)},
                  {Act(kType, 9, 11), Act(kType, 25, 10)}),
               Ev({Cnd(kType, 11, 10, {ShortParam(3, 5)})}, {Act(kType, 8, 10)})}),
  };
}

}  // namespace velmtest
