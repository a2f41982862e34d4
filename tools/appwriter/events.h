// A frame's event program as the writer models it: events of conditions and
// actions, their parameters and expression tokens as plain structs that a test
// edits freely, and their encoding into the event blocks "ER>>" (counts and
// qualifiers), "ERes" (the program's size), "ERev" (program bytes) and "<<ER".
// Every stored field that the encoding computes (sizes, counts, stored numbers,
// identifiers, event flags, offsets) can be given instead, for damaged programs.
// The text form of event_text.h reads into these structs.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bytes.h"
#include "text.h"

namespace velm::appwriter {

namespace evt {

// Object types of the system objects.
constexpr int16_t kPlayers = -7, kKeyboard = -6, kCreate = -5, kTimer = -4, kFrameControl = -3, kSound = -2,
                  kSystem = -1;

// System conditions and actions that give the program its structure.
constexpr int16_t kGroupStart = 9, kGroupEnd = 10, kOnLoop = 15, kOrMarker = 23, kLogicalOrMarker = 24,
                  kBlockEnd = 41;
constexpr int16_t kStartLoop = 14, kRunBlock = 43;

// Event flags the encoding computes.
constexpr uint16_t kBlockOpen = 0x0040, kOr = 0x0400, kLogicalOr = 0x1000, kInBlock = 0x8000;
// Condition flag: tested on every pass (the event goes into the always-list).
constexpr uint8_t kEachPass = 0x20;
// Condition modifier: negated.
constexpr uint8_t kNegated = 0x01;

// Parameter codes with a data form of their own.
enum ParamCode : int16_t {
  kObject = 1,
  kInt = 2,
  kShort = 5,
  kCreate9 = 9,
  kShortText = 10,
  kEvery = 13,
  kPosition = 16,
  kShortOrShoot = 17,  // an i16 (ShortParam), or a position record (PositionParam)
  kShoot = 18,
  kCreate21 = 21,
  kExpression = 22,
  kComparison = 23,
  kColour = 24,
  kCounterState = 25,
  kProgram = 33,
  kGroup = 38,
  kGroupPointer = 39,
  kFileName = 40,
  kTimeComparison = 42,
  kStringExpression = 45,
  kStringComparison = 46,
  kRaw = 55,
  kName = 57,
  kText = 64,
  kValueFilter = 68,
  kObjectList = 69,
};

// Expression tokens: operators (type 0; the code is also the priority),
// parentheses, the argument separator, and the system object's constants.
constexpr int32_t kEnd = 0;
constexpr int32_t kAdd = 0x20000, kSubtract = 0x40000, kMultiply = 0x60000, kDivide = 0x80000, kModulo = 0xA0000,
                  kPower = 0xC0000, kAnd = 0xE0000, kOrOperator = 0x100000, kXor = 0x120000;
constexpr int32_t kOpenParenthesis = 0x220000, kCloseParenthesis = 0x240000, kSeparator = 0x260000;
constexpr int32_t kIntConstant = 0x0000FFFF, kStringConstant = 0x0003FFFF, kDoubleConstant = 0x0017FFFF;

// The 32-bit code of an item or token: (u16)type | number << 16.
constexpr int32_t Code(int16_t type, int16_t number) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(type)) |
                              static_cast<uint32_t>(static_cast<uint16_t>(number)) << 16);
}

}  // namespace evt

// A text inside a parameter or token, written in the program's text form
// (UTF-16 for "PAMU" data, one byte per character for "PAME" data).
// width 0: the text, its terminator, and a zero byte when that makes the size
// odd; width n: exactly n characters, the text cut to n and padded with zeros
// (a text of the full width has no terminator).
struct TextField {
  std::u16string text;
  uint16_t width = 0;
};

// One expression token: i32 code, i16 size, then `data` and the optional text.
struct ExprToken {
  int32_t code = evt::kEnd;
  Bytes data;
  std::optional<std::u16string> text;  // string constants: the text after `data`
  std::optional<int16_t> sizeField;
};

// One parameter: i16 size, i16 code, then head, texts, tail and tokens.
// `target` names the labelled event whose offset from this parameter the
// first four bytes of `head` receive (group pointers, code 39).
struct EventParam {
  int16_t code = 0;
  Bytes head;
  std::vector<TextField> texts;
  Bytes tail;
  std::vector<ExprToken> tokens;  // expression parameters: the end token included
  std::optional<std::string> target;
  std::optional<int16_t> sizeField;
};

// One condition or action: u16 size, i16 type, i16 number (a condition's is
// stored as ~n), u16 definition handle or qualifier (bit 15), i16 resolved
// reference, u8 flags, u8 modifiers, u8 parameter count, u8, a condition's
// u16 identifier, then the parameters.
struct EventItem {
  bool condition = false;
  int16_t type = evt::kSystem;
  int16_t number = 0;
  uint16_t handle = 0;
  int16_t resolved = 0;
  uint8_t flags = 0;
  uint8_t modifiers = 0;
  uint8_t byte13 = 0;
  std::optional<uint16_t> identifier;  // default: the condition's 1-based place among the program's conditions
  std::vector<EventParam> params;

  std::optional<uint16_t> sizeField;
  std::optional<int16_t> numberField;  // the stored number word instead of n or ~n
  std::optional<uint8_t> paramCountField;

  int32_t Code() const { return evt::Code(type, condition ? static_cast<int16_t>(~number) : number); }
};

// One event: i16 minus its size, u8 condition count, u8 action count, u16
// flags, u16, u32 run-time words A and B, then its conditions and actions.
// Flags by default: 0x0400 with OR markers (and 0x1000 when the first is a
// logical-OR marker), 0x0040 when an action runs a nested block (system
// action 43), 0x8000 inside a block (after a block-opening event, up to and
// including the block-closing marker event); `extraFlags` is added.
struct EventGroup {
  std::vector<EventItem> conditions, actions;
  std::optional<uint16_t> flags;
  uint16_t extraFlags = 0;
  uint16_t word6 = 0;
  uint32_t wordA = 0, wordB = 0;
  std::string label;  // what group pointers name

  std::optional<int16_t> sizeField;
  std::optional<uint8_t> conditionCountField, actionCountField;
};

// Where the parts of an encoded program lie, in bytes from the program's start.
struct ItemPlace {
  size_t at = 0;
  std::vector<size_t> params;
};
struct EventPlace {
  size_t at = 0;
  std::vector<ItemPlace> conditions, actions;
};

struct EventProgram {
  uint16_t maxObjects = 300;
  std::optional<uint16_t> objectInfoCount;  // default: the frame's definitions of type 2 and above, plus one
  uint16_t playerCount = 1;
  // Per object type -7 to 9: the condition counts that size the index table.
  // Default: what the program uses (a system type n + 2 for its condition n,
  // whose slot is n + 1; a kind n - 79 for its own condition n >= 80).
  std::array<std::optional<uint16_t>, 17> conditionCounts{};
  // {qualifier, object type}; default: the qualifiers the program names (bit
  // 15 kept), in the order of their first use.
  std::optional<std::vector<std::pair<uint16_t, uint16_t>>> qualifiers;
  std::vector<EventGroup> events;
  Bytes trailing;             // written after the events (the reader writes the end)
  size_t eventsPerBlock = 0;  // events per "ERev" block (0: all in one)
  std::optional<uint32_t> reservedSize;  // the "ERes" size (default: the program's size)

  // The program bytes (the events back to back), and where each part lies.
  Bytes EncodeEvents(TextForm form = TextForm::Wide, std::vector<EventPlace>* places = nullptr) const;
  // "ER>>" ... "<<ER"; an empty program has "ERes" 0 and no "ERev".
  Bytes Encode(uint16_t defaultObjectInfoCount, TextForm form = TextForm::Wide) const;

  // The defaults above, as the encoding computes them.
  uint16_t ConditionCount(int16_t type) const;
  std::vector<std::pair<uint16_t, uint16_t>> Qualifiers() const;
  uint16_t Flags(size_t event) const;
};

// Conditions and actions.
EventItem Condition(int16_t type, int16_t number, uint16_t handle = 0, std::vector<EventParam> params = {});
EventItem Action(int16_t type, int16_t number, uint16_t handle = 0, std::vector<EventParam> params = {});
EventGroup Event(std::vector<EventItem> conditions, std::vector<EventItem> actions);

// Expression tokens.
ExprToken EndToken();
ExprToken IntToken(int32_t value);        // system expression 0, the i32 at 6
ExprToken DoubleToken(double value);      // system expression 23, the double at 6
ExprToken StringToken(std::u16string s);  // system expression 3, the text at 6
ExprToken OperatorToken(int32_t code);    // type 0: operators, parentheses, the separator
// An operand (type, number); object types (1 and above) carry the definition
// handle and the resolved index (written by preparation) before `own`.
ExprToken OperandToken(int16_t type, int16_t number, uint16_t handle = 0, Bytes own = {}, uint16_t index = 0);

// Parameters, one builder per data form.
EventParam RawParam(int16_t code, Bytes data);
EventParam ObjectParam(uint16_t handle, int16_t type, uint16_t index = 0);  // code 1
EventParam IntParam(int16_t code, int32_t value);                            // 2, 24, 29
EventParam ShortParam(int16_t code, int16_t value);                          // 3, 4, 5, 12, 14, 17, 26, 32, 34
EventParam ShortTextParam(int16_t value, std::u16string text);               // 10
EventParam SoundParam(int16_t code, std::u16string name, uint16_t handle = 0, uint16_t flags = 0);  // 6, 7, 35, 36
// Position records (9, 16, 18, 21; and 17, which holds any of their layouts):
// u16 parent handle (0xFFFF: absolute), u16 flags, i16 x, i16 y, i16
// distance, i16 angle step, u32 directions, i16 the layer (absolute) or the
// parent's type, i16 the parent's resolved index, u16; then for 9 and 21 u16
// placement and u16 definition, for 17 and 18 those and i16 speed. `layout`
// writes the record in the layout of another of these codes: 16 the record
// alone (22 bytes), 9 and 21 with the placement and definition (26), 17 and
// 18 with the speed too (28). `bytes` keeps the record's first bytes only (a
// record cut short).
struct Position {
  uint16_t parent = 0xFFFF;
  int16_t parentType = 0;
  uint16_t flags = 0;
  int16_t x = 0, y = 0;
  int16_t distance = 0, angle = 0;
  uint32_t directions = 0;
  int16_t layer = 0;
  uint16_t parentIndex = 0;
  uint16_t word20 = 0;
  uint16_t placement = 0;   // 9, 17, 18, 21 (21: written by preparation)
  uint16_t definition = 0;  // 9, 17, 18, 21
  int16_t speed = 0;        // 17, 18
  int16_t layout = 0;       // the code whose layout is written (0: the parameter's own)
  uint16_t bytes = 0;       // the bytes kept (0: the whole layout)
};
// The bytes of a position record up to its parent's resolved index: a
// code-17 parameter with fewer is no position (the player reads its first
// word as an i16).
constexpr size_t kPositionFields = 20;
EventParam PositionParam(int16_t code, const Position& p);
// Expressions (15, 22, 23, 27, 28, 45, 46, 52, 53, 54, 59, 62): u16 word (the
// comparison operator of 23 and 46), then the tokens; the end token is added.
EventParam ExpressionParam(int16_t code, std::vector<ExprToken> tokens, uint16_t word = 0);
EventParam CounterStateParam(uint16_t first = 0, uint16_t second = 0);  // 25
EventParam ProgramParam(std::u16string path, std::u16string commandLine, uint16_t flags = 0);  // 33
// 38: u16 flags (0x0001 inactive at start), u16 identifier, name of 80
// characters, password of 16, u32.
EventParam GroupParam(std::u16string name, uint16_t flags = 0, uint16_t id = 0, std::u16string password = {},
                      uint32_t last = 0);
EventParam GroupPointerParam(std::string target);                 // 39: i32 offset to the labelled event
EventParam FileNameParam(int16_t code, std::u16string name);       // 40, 63: 260 characters
EventParam TimeComparisonParam(int32_t value, uint16_t op, int32_t word4 = 0);  // 42: i32, i32, i16 operator
EventParam NameParam(std::u16string name, uint16_t word = 0);      // 57: u16, 32 characters
EventParam TextParam(std::u16string text);                        // 64
// 69: u16, u16 (system action 43: the block's list offset, written by
// preparation), then {u16 handle, u16 resolved index} pairs ended by 0xFFFF.
EventParam ObjectListParam(const std::vector<uint16_t>& handles, uint32_t words = 0);

// Forms that only the routines owning them read, under the code given:
// 13: u32 interval, u32 countdown (the timer's "every" condition; frame start
// sets the countdown from the interval);
EventParam EveryParam(uint32_t interval, uint32_t countdown);
// a rectangle of four i16 x1, y1, x2, y2 (the zones of the frame-control,
// keyboard-and-mouse and creation objects);
EventParam ZoneParam(int16_t code, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
// 68: a value filter: u32 flags (0x0001 test 1 present, 0x0002 its index a
// global value, 0x0004 its value a double; 0x0010, 0x0020 test 2; 0x0100,
// 0x0200 test 3; 0x0400 tests 2 and 3 doubles; 0x1000, 0x2000, 0x4000 test 4),
// u32 flag mask, u32 flag value, then four tests {i32 index, i32 operator,
// 64-bit value: a double, or a 32-bit integer in its first half}.
struct ValueTest {
  int32_t index = 0;
  int32_t op = 0;
  uint64_t value = 0;
};
struct ValueFilter {
  uint32_t flags = 0, flagMask = 0, flagValue = 0;
  std::array<ValueTest, 4> tests{};
};
EventParam ValueFilterParam(const ValueFilter& filter);

// One parameter's bytes as a program holds them, for a program built around
// it by other means. A group pointer's offset (code 39) is measured within a
// program, so it stays as the parameter's head gives it.
Bytes EncodeParam(const EventParam& param, TextForm form = TextForm::Wide);

// What a parameter code holds, for the codes whose form is listed.
enum class ParamForm { kNone, kObject, kInt, kShort, kShortText, kSound, kPosition, kExpression, kCounterState,
                       kProgram, kGroup, kGroupPointer, kFileName, kTimeComparison, kRaw, kName, kText,
                       kObjectList };
ParamForm FormOfCode(int16_t code);
// What a parameter holds: its code's form, but a code-17 parameter with the
// fields of a position holds a position record.
ParamForm FormOfParam(const EventParam& param);

}  // namespace velm::appwriter
