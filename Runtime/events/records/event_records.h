// The records of a frame's event program as the event engine reads them: the
// event (a 16-byte header, then its conditions and its actions), the
// condition or action (EventItem) with its 32-bit event code, the parameter
// and expression-token forms, the event and item flags, the special codes
// that structure a program, and the per-type slot of a condition. Every field
// is read and written with memcpy: the layout is a stored one. The bounded
// walk of a stored program is data/event_program/event_program_layout.h; what is
// read here lies in a program that preparation has walked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "data/event_program/event_program_layout.h"
#include "ground/records/event_run_state.h"
#include "velm/events.h"

namespace velm {

// Event flags (u16 at byte 4 of the event).
enum : uint16_t {
  kEvgOnce = 0x0001,
  kEvgNotWhileTrue = 0x0002,
  kEvgRepeatCount = 0x0004,
  kEvgEvery = 0x0008,
  kEvgScratch = 0x0010,
  kEvgBlockOpen = 0x0040,
  kEvgOr = 0x0400,
  kEvgStopBounce = 0x0800,
  kEvgLogicalOr = 0x1000,
  kEvgSkip = 0x4000,
  kEvgInBlock = 0x8000,
};

// Item flags (u8 at byte 10 of an item).
enum : uint8_t {
  kItemRepeat = 0x01,      // action: runs again in the next repeat pass
  kItemSkipStart = 0x08,   // action: skipped by this run of the start-of-frame list
  kItemNoObject = 0x10,    // action: found no object in its last run
  kItemAlways = 0x20,      // condition: tested on every pass
  kItemNever = 0x80,       // action: never run
};

// System object types.
enum : int16_t {
  kObjTypePlayers = -7,
  kObjTypeKeyboard = -6,
  kObjTypeCreation = -5,
  kObjTypeTimer = -4,
  kObjTypeFrame = -3,
  kObjTypeSound = -2,
  kObjTypeSystem = -1,
};

// Event codes: (u16)type | number << 16, a condition's number stored as ~n.
constexpr uint32_t ConditionCode(int type, int n) {
  return static_cast<uint16_t>(type) | static_cast<uint32_t>(~n) << 16;
}
constexpr uint32_t ActionCode(int type, int n) { return static_cast<uint16_t>(type) | static_cast<uint32_t>(n) << 16; }
constexpr int16_t CodeType(uint32_t code) { return static_cast<int16_t>(code & 0xFFFF); }
constexpr int16_t CodeNumber(uint32_t code) { return static_cast<int16_t>(code >> 16); }
// The slot of a condition in its type's index slots: -(number field) = n + 1.
constexpr int32_t ConditionSlot(uint32_t code) { return -static_cast<int32_t>(CodeNumber(code)); }

// The codes that structure a program (all of the system object).
constexpr uint32_t kCodeOrMarker = ConditionCode(-1, 23);
constexpr uint32_t kCodeLogicalOrMarker = ConditionCode(-1, 24);
constexpr uint32_t kCodeGroupStart = ConditionCode(-1, 9);
constexpr uint32_t kCodeGroupEnd = ConditionCode(-1, 10);
constexpr uint32_t kCodeBlockEnd = ConditionCode(-1, 41);
constexpr uint32_t kCodeRestoreSelection = ConditionCode(-1, 42);
constexpr uint32_t kCodeOnce = ConditionCode(-1, 5);
constexpr uint32_t kCodeOnLoop = ConditionCode(-1, 15);
constexpr uint32_t kCodeGroupActivation = ConditionCode(-1, 22);
constexpr uint32_t kCodeRunBlock = ActionCode(-1, 43);
constexpr uint32_t kCodeStartLoop = ActionCode(-1, 14);
constexpr uint32_t kCodeStopLoop = ActionCode(-1, 15);
constexpr uint32_t kCodeSetLoopIndex = ActionCode(-1, 16);
constexpr uint32_t kCodeStartOfFrame = ConditionCode(kObjTypeFrame, 0);
// Common condition 40 of object types: a named event.
constexpr uint32_t kNamedEventNumberField = 0xFFD70000;

// Parameter codes the engine and the objects' routines read, one name a code.
enum : int16_t {
  kParamObject = 1,
  kParamLong = 2,              // an i32 constant
  kParamShort = 3,             // an i16 constant
  kParamCreate = 9,
  kParamAnimation = 10,        // an animation's number, then its name
  kParamEvery = 13,            // a repeating counter: {initial value, current value}
  kParamPosition = 16,
  kParamShortOrShoot = 17,     // an i16, a position or a shoot parameter (ParamFormCode)
  kParamShoot = 18,
  kParamSystemCreate = 21,
  kParamExpression = 22,
  kParamComparison = 23,
  kParamColour = 24,           // an i32 colour
  kParamCounterState = 25,
  kParamFrame = 26,            // a frame's number
  kParamDirections = 29,       // an i32 mask of directions
  kParamParagraph = 31,
  kParamProgramBlock = 33,     // flags, program and parameters
  kParamGroupPointer = 39,     // the offset of a group's parameter
  kParamFileName = 40,
  kParamNumberComparison = 42,
  kParamStringExpression = 45,
  kParamStringComparison = 46,
  kParamGlobalValueNumber = 52,   // expressions of a global value's,
  kParamValueIndex = 53,          // an alterable value's,
  kParamGlobalStringNumber = 59,  // a global string's
  kParamStringIndex = 62,         // and an alterable string's number
  kParamFileName2 = 63,
  kParamShortValue = 67,       // an i16 value in place of an expression
  kParamValueFilter = 68,
  kParamObjectList = 69,
};

// A position record (parameter codes 9, 16, 17, 18, 21): u16 parent, u16
// flags, i16 x, y, distance and angle step, u32 directions, i16 the layer or
// the parent's type, the parent's resolved index, a word. The creation
// parameters (9, 21) and the shoot parameter (18, or 17) go on with the
// placement word and the definition handle of the object to make, the shoot
// parameter then with the shot's speed (i16).
constexpr size_t kPositionRecordSize = 22;
// The fields a position is read from end with the parent's resolved index: a
// parameter with less data holds no position.
constexpr size_t kPositionFieldsSize = 20;
constexpr size_t kCreatePlacementAt = kPositionRecordSize;
constexpr size_t kCreateDefinitionAt = kPositionRecordSize + 2;
constexpr size_t kShotSpeedAt = kPositionRecordSize + 4;
constexpr size_t kShootFormSize = kShotSpeedAt + 2;

// Expression tokens of the system object that the engine itself knows.
constexpr int32_t kTokenIntConstant = 0x0000FFFF;
constexpr int32_t kTokenStringConstant = 0x0003FFFF;
constexpr int32_t kTokenDoubleConstant = 0x0017FFFF;
constexpr int32_t kTokenOpenParenthesis = 0x220000;
constexpr int32_t kTokenCloseParenthesis = 0x240000;

// Fields at any byte offset, through the layout's loads and stores.
inline int16_t ReadI16At(const void* p) { return events::LoadI16(static_cast<const uint8_t*>(p)); }
inline uint16_t ReadU16At(const void* p) { return static_cast<uint16_t>(ReadI16At(p)); }
inline uint32_t ReadU32At(const void* p) {
  return static_cast<uint32_t>(events::LoadI32(static_cast<const uint8_t*>(p)));
}
inline void WriteU16At(void* p, uint16_t v) { events::StoreI16(static_cast<uint8_t*>(p), static_cast<int16_t>(v)); }
inline void WriteU32At(void* p, uint32_t v) { events::StoreI32(static_cast<uint8_t*>(p), static_cast<int32_t>(v)); }

// ---- An event: i16 negated size, u8 conditions, u8 actions, u16 flags,
// u16 unread, u32 run-time words A and B, then its items.
inline uint8_t* EventBytes(EventGroup* event) { return reinterpret_cast<uint8_t*>(event); }
inline const uint8_t* EventBytes(const EventGroup* event) { return reinterpret_cast<const uint8_t*>(event); }
inline uint32_t EventSize(const EventGroup* event) {
  return static_cast<uint32_t>(-static_cast<int32_t>(ReadI16At(EventBytes(event))));
}
inline int EventConditionCount(const EventGroup* event) { return EventBytes(event)[2]; }
inline int EventActionCount(const EventGroup* event) { return EventBytes(event)[3]; }
inline uint16_t EventFlags(const EventGroup* event) { return ReadU16At(EventBytes(event) + 4); }
inline void SetEventFlags(EventGroup* event, uint16_t flags) { WriteU16At(EventBytes(event) + 4, flags); }
inline uint32_t EventWordA(const EventGroup* event) { return ReadU32At(EventBytes(event) + 8); }
inline uint32_t EventWordB(const EventGroup* event) { return ReadU32At(EventBytes(event) + 12); }
inline void SetEventWordA(EventGroup* event, uint32_t v) { WriteU32At(EventBytes(event) + 8, v); }
inline void SetEventWordB(EventGroup* event, uint32_t v) { WriteU32At(EventBytes(event) + 12, v); }
inline EventItem* FirstEventItem(EventGroup* event) {
  return reinterpret_cast<EventItem*>(EventBytes(event) + events::kEventHeader);
}
// The first action: after the event's conditions.
inline EventItem* FirstEventAction(EventGroup* event);

// ---- An item: u16 size, i16 type, i16 number, u16 handle or qualifier,
// i16 resolved reference, u8 flags, u8 modifiers, u8 parameter count, u8
// unread, a condition's u16 identifier, then the parameters.
inline uint8_t* ItemBytes(EventItem* item) { return reinterpret_cast<uint8_t*>(item); }
inline const uint8_t* ItemBytes(const EventItem* item) { return reinterpret_cast<const uint8_t*>(item); }
inline uint16_t ItemSize(const EventItem* item) { return ReadU16At(ItemBytes(item)); }
inline uint32_t ItemCode(const EventItem* item) { return ReadU32At(ItemBytes(item) + 2); }
inline int16_t ItemType(const EventItem* item) { return ReadI16At(ItemBytes(item) + 2); }
inline int16_t ItemNumber(const EventItem* item) { return ReadI16At(ItemBytes(item) + 4); }
inline bool IsConditionItem(const EventItem* item) { return ItemNumber(item) < 0; }
// A condition's own number n (its number field is ~n).
inline int ConditionNumber(const EventItem* item) { return ~ItemNumber(item); }
inline uint16_t ItemHandle(const EventItem* item) { return ReadU16At(ItemBytes(item) + 6); }
inline uint16_t ItemReference(const EventItem* item) { return ReadU16At(ItemBytes(item) + 8); }
inline uint8_t ItemFlags(const EventItem* item) { return ItemBytes(item)[10]; }
inline void SetItemFlags(EventItem* item, uint8_t flags) { ItemBytes(item)[10] = flags; }
inline bool ItemNegated(const EventItem* item) { return ItemBytes(item)[11] & 1; }
inline int ItemParamCount(const EventItem* item) { return ItemBytes(item)[12]; }
inline uint16_t ItemIdentifier(const EventItem* item) { return ReadU16At(ItemBytes(item) + 14); }
inline EventItem* NextItem(EventItem* item) { return reinterpret_cast<EventItem*>(ItemBytes(item) + ItemSize(item)); }
inline EventItem* FirstEventAction(EventGroup* event) {
  EventItem* item = FirstEventItem(event);
  for (int i = EventConditionCount(event); i > 0; --i) item = NextItem(item);
  return item;
}
// The first parameter: 16 bytes in for a condition, 14 for an action; null
// when the item has none.
inline EventParam* FirstParam(EventItem* item) {
  if (!ItemParamCount(item)) return nullptr;
  return reinterpret_cast<EventParam*>(ItemBytes(item) +
                                       (IsConditionItem(item) ? events::kConditionHeader : events::kActionHeader));
}

// ---- A parameter: i16 size, i16 code, data.
inline uint8_t* ParamBytes(EventParam* param) { return reinterpret_cast<uint8_t*>(param); }
inline int16_t ParamSize(const EventParam* param) { return ReadI16At(param); }
inline int16_t ParamCode(const EventParam* param) { return ReadI16At(reinterpret_cast<const uint8_t*>(param) + 2); }
inline uint8_t* ParamData(EventParam* param) { return ParamBytes(param) + events::kParamHeader; }
inline EventParam* NextParam(EventParam* param) {
  return reinterpret_cast<EventParam*>(ParamBytes(param) + ParamSize(param));
}
// The code whose data form a parameter holds. Code 17 is an i16, but stored
// programs also keep position records under it: a code-17 parameter with the
// fields of a position (its parent resolved by preparation, decoded for
// plug-ins) is read as a position (16), one as long as the shoot form as a
// shoot parameter (18, given to plug-ins as its address). A shorter one, the
// two-byte i16 or a damaged record of 3 to 19 data bytes, keeps code 17: only
// its first word is read, as an i16, and neither preparation nor the position
// readers touch it. Every routine that tells 16, 17 or 18 by its code asks
// this.
inline int16_t ParamFormCode(const EventParam* param) {
  const int16_t code = ParamCode(param);
  if (code != kParamShortOrShoot) return code;
  const int16_t size = ParamSize(param);
  if (size >= static_cast<int16_t>(events::kParamHeader + kShootFormSize)) return kParamShoot;
  if (size >= static_cast<int16_t>(events::kParamHeader + kPositionFieldsSize)) return kParamPosition;
  return code;
}
// The n-th parameter (0-based), or null past the last.
inline EventParam* ItemParam(EventItem* item, int n) {
  if (n >= ItemParamCount(item)) return nullptr;
  EventParam* param = FirstParam(item);
  for (int i = 0; i < n; ++i) param = NextParam(param);
  return param;
}

// ---- An expression token: i32 code, i16 size, operand data.
inline int32_t TokenCode(const uint8_t* token) { return static_cast<int32_t>(ReadU32At(token)); }
inline int16_t TokenSize(const uint8_t* token) { return ReadI16At(token + 4); }
// The first token of an expression parameter (after its leading word).
inline uint8_t* FirstToken(EventParam* param) { return ParamData(param) + 2; }

}  // namespace velm
