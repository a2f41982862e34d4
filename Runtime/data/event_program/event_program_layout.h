// The layout of an event program in memory, read with bounds: every event, item,
// parameter and expression token is checked to lie inside the program before it
// is used.
//
// An event: i16 size stored negative (0 ends the program), u8 number of
// conditions, u8 number of actions, 12 more header bytes, then its items. An item:
// i16 size, i32 code, ..., the signed 8-bit parameter count at byte 12; its
// parameters start 16 bytes in for a condition and 14 for an action. A parameter:
// i16 size, i16 code, data from byte 4. An expression token: i32 code (0 ends the
// expression), i16 size, operand from byte 6.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velm {
namespace events {

constexpr size_t kEventHeader = 16;
constexpr size_t kConditionHeader = 16;
constexpr size_t kActionHeader = 14;
constexpr size_t kItemParamCount = 12;
constexpr size_t kItemNegateByte = 11;
constexpr size_t kParamHeader = 4;
constexpr size_t kTokenHeader = 6;
constexpr int32_t kStringToken = 0x3FFFF;

// Parameter codes read by the shell.
enum : int {
  kParamSample = 6,
  kParamMusic = 7,
  kParamText = 10,
  kParamProgram = 33,
  kParamSample2 = 35,
  kParamMusic2 = 36,
  kParamGroup = 38,
  kParamGroupPointer = 39,
  kParamFile = 40,
  kParamObstacleType = 43,
  kParamName = 57,
  kParamFile2 = 63,
  kParamString = 64,
};

inline bool IsExpressionCode(int code) {
  switch (code) {
    case 15: case 22: case 23: case 27: case 28: case 45: case 46:
    case 52: case 53: case 54: case 59: case 62:
      return true;
    default:
      return false;
  }
}

inline int16_t LoadI16(const uint8_t* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline int32_t LoadI32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void StoreI16(uint8_t* p, int16_t v) { std::memcpy(p, &v, 2); }
inline void StoreI32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

struct EventSpan {
  size_t offset;
  size_t length;
  int conditions;
  int actions;
};
struct ItemSpan {
  size_t offset;
  size_t length;
  size_t header;  // 16 for a condition, 14 for an action
  int params;
};
struct ParamSpan {
  size_t offset;
  size_t length;
  int code;
};

enum class Step { kNext, kEnd, kDamaged };

// The event at `at`; kEnd at the closing 0 word.
inline Step ReadEvent(const uint8_t* program, size_t size, size_t at, EventSpan* event) {
  if (at > size || size - at < 2) return Step::kDamaged;
  const int16_t stored = LoadI16(program + at);
  if (stored == 0) return Step::kEnd;
  if (stored > 0) return Step::kDamaged;
  const size_t length = static_cast<size_t>(-static_cast<int32_t>(stored));
  if (length < kEventHeader || length > size - at) return Step::kDamaged;
  *event = {at, length, program[at + 2], program[at + 3]};
  return Step::kNext;
}

// The item at `at`, which must end by `end`.
inline bool ReadItem(const uint8_t* program, size_t end, size_t at, bool condition, ItemSpan* item) {
  const size_t header = condition ? kConditionHeader : kActionHeader;
  if (at > end || end - at < header) return false;
  const int16_t length = LoadI16(program + at);
  const int8_t params = static_cast<int8_t>(program[at + kItemParamCount]);
  if (length < static_cast<int16_t>(header) || static_cast<size_t>(length) > end - at || params < 0) return false;
  *item = {at, static_cast<size_t>(length), header, params};
  return true;
}

// The parameter at `at`, which must end by `end`.
inline bool ReadParam(const uint8_t* program, size_t end, size_t at, ParamSpan* param) {
  if (at > end || end - at < kParamHeader) return false;
  const int16_t length = LoadI16(program + at);
  if (length < static_cast<int16_t>(kParamHeader) || static_cast<size_t>(length) > end - at) return false;
  *param = {at, static_cast<size_t>(length), LoadI16(program + at + 2)};
  return true;
}

struct TokenSpan {
  size_t offset;
  size_t length;  // 4 for the end token
  int32_t code;
};

// The expression token at `at`, which must end by `end`; the end token (code
// 0) needs only its code.
inline bool ReadToken(const uint8_t* program, size_t end, size_t at, TokenSpan* token) {
  if (at > end || end - at < 4) return false;
  const int32_t code = LoadI32(program + at);
  if (code == 0) {
    *token = {at, 4, 0};
    return true;
  }
  if (end - at < kTokenHeader) return false;
  const int16_t length = LoadI16(program + at + 4);
  if (length < static_cast<int16_t>(kTokenHeader) || static_cast<size_t>(length) > end - at) return false;
  *token = {at, static_cast<size_t>(length), code};
  return true;
}

// Calls visit(event, item, param) for every parameter of every item of the
// program, in order. True when the program ends with its 0 word inside `size`;
// false (visits so far made) when it is damaged.
template <typename Visit>
bool ForEachEventParam(const uint8_t* program, size_t size, Visit visit) {
  if (!program) return false;
  size_t at = 0;
  for (;;) {
    EventSpan event;
    const Step step = ReadEvent(program, size, at, &event);
    if (step == Step::kEnd) return true;
    if (step == Step::kDamaged) return false;
    const size_t eventEnd = event.offset + event.length;
    size_t itemAt = event.offset + kEventHeader;
    for (int i = 0; i < event.conditions + event.actions; ++i) {
      ItemSpan item;
      if (!ReadItem(program, eventEnd, itemAt, i < event.conditions, &item)) return false;
      const size_t itemEnd = item.offset + item.length;
      size_t paramAt = item.offset + item.header;
      for (int p = 0; p < item.params; ++p) {
        ParamSpan param;
        if (!ReadParam(program, itemEnd, paramAt, &param)) return false;
        visit(event, item, param);
        paramAt += param.length;
      }
      itemAt = itemEnd;
    }
    at = eventEnd;
  }
}

}  // namespace events
}  // namespace velm
