#include "events/preparation/program_preparation.h"

#include <cstring>

#include "application/records/player_memory.h"
#include "events/program/event_program_layout.h"
#include "events/records/event_loops.h"
#include "events/records/event_records.h"

namespace velm {

namespace {

using events::EventSpan;
using events::ItemSpan;
using events::ParamSpan;
using events::TokenSpan;

// A growing array of plain values in the player's allocator; a failed growth
// leaves it as it was.
template <typename T>
struct Growing {
  T* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;

  bool Reserve(size_t n) {
    if (n <= capacity) return true;
    if (n > SIZE_MAX / sizeof(T) / 2) return false;
    void* block = data;
    if (!TryRealloc(n * sizeof(T), &block)) return false;
    data = static_cast<T*>(block);
    capacity = n;
    return true;
  }
  bool Push(const T& value) {
    if (size == capacity && !Reserve(capacity ? capacity * 2 : 16)) return false;
    data[size++] = value;
    return true;
  }
  void Free() {
    FreeAndClear(data);
    size = capacity = 0;
  }
};

// Condition numbers of the object types that preparation reads.
constexpr int kCndOverlapping = 3;
constexpr int kCndEnterPlayfield = 10;
constexpr int kCndLeavePlayfield = 11;
constexpr int kCndBackdropCollision = 12;
constexpr int kCndObjectCollision = 13;
constexpr int kActStop = 4;
constexpr int kActWrap = 8;
constexpr int kActBounce = 9;
constexpr int kActScratch = 25;
constexpr uint32_t kCodeClickObject = ConditionCode(kObjTypeKeyboard, 3);
constexpr uint32_t kCodeObjectClicked = ConditionCode(kObjTypeKeyboard, 6);
constexpr uint32_t kCodeTimer2 = ConditionCode(kObjTypeTimer, 2);

constexpr int kMaxNamedEvents = 36;
constexpr uint16_t kFirstNamedEventSlot = 44;
// Object kinds have 81 slots of common conditions before their own.
constexpr uint32_t kCommonSlots = 81;

// Pair buffer: 1000 bytes at first, 400 more at each growth.
constexpr size_t kPairsFirst = 1000 / 4;
constexpr size_t kPairsStep = 400 / 4;

// Item and parameter offsets.
constexpr size_t kItemNumberField = 4;
constexpr size_t kItemReference = 8;
constexpr size_t kItemFlagsByte = 10;
constexpr size_t kTokenHandle = 6;
constexpr size_t kTokenReference = 8;

uint16_t LoadU16(const uint8_t* p) { return ReadU16At(p); }

// ---------------------------------------------------------------------------
// The program's structure, checked once before anything is written.

bool CheckExpression(const uint8_t* program, const ParamSpan& param) {
  if (param.length < events::kParamHeader + 2) return false;
  const size_t end = param.offset + param.length;
  size_t at = param.offset + events::kParamHeader + 2;
  for (;;) {
    TokenSpan token;
    if (!events::ReadToken(program, end, at, &token)) return false;
    if (token.code == 0) return true;
    const int16_t type = static_cast<int16_t>(token.code & 0xFFFF);
    if (type >= 1 && token.length < kTokenReference + 2) return false;
    if (token.code == kTokenIntConstant && token.length < events::kTokenHeader + 4) return false;
    if (token.code == kTokenDoubleConstant && token.length < events::kTokenHeader + 8) return false;
    if (token.code == kTokenStringConstant) {
      // The text must end inside its token.
      bool ended = false;
      for (size_t c = token.offset + events::kTokenHeader; c + 2 <= token.offset + token.length; c += 2)
        if (LoadU16(program + c) == 0) {
          ended = true;
          break;
        }
      if (!ended) return false;
    }
    at += token.length;
  }
}

// Walks the whole program: every event, item, parameter and expression
// token inside the program and inside what holds it; conditions first with a
// negative number field, then actions with a non-negative one; the end word
// inside the program. Collects the events' offsets.
enum class Checked { kWhole, kDamaged, kNoMemory };
Checked CheckProgram(const uint8_t* program, size_t size, Growing<uint32_t>* events) {
  if (size > 0x7FFFFFF0u) return Checked::kDamaged;
  size_t at = 0;
  for (;;) {
    EventSpan event;
    const events::Step step = events::ReadEvent(program, size, at, &event);
    if (step == events::Step::kEnd) return Checked::kWhole;
    if (step == events::Step::kDamaged) return Checked::kDamaged;
    const size_t eventEnd = event.offset + event.length;
    size_t itemAt = event.offset + events::kEventHeader;
    for (int i = 0; i < event.conditions + event.actions; ++i) {
      const bool condition = i < event.conditions;
      ItemSpan item;
      if (!events::ReadItem(program, eventEnd, itemAt, condition, &item)) return Checked::kDamaged;
      const int16_t number = ReadI16At(program + item.offset + kItemNumberField);
      if ((number < 0) != condition) return Checked::kDamaged;
      const size_t itemEnd = item.offset + item.length;
      size_t paramAt = item.offset + item.header;
      for (int p = 0; p < item.params; ++p) {
        ParamSpan param;
        if (!events::ReadParam(program, itemEnd, paramAt, &param)) return Checked::kDamaged;
        if (events::IsExpressionCode(param.code) && !CheckExpression(program, param)) return Checked::kDamaged;
        paramAt += param.length;
      }
      itemAt = itemEnd;
    }
    if (!events->Push(static_cast<uint32_t>(event.offset))) return Checked::kNoMemory;
    at = eventEnd;
  }
}

// ---------------------------------------------------------------------------

struct RememberedLoop {
  uint8_t* word;          // the loop-start parameter's first data word
  const WideChar* name;   // inside the program
  size_t length;
};

struct OpenBlock {
  uint8_t* offsetWord;    // the action-43 parameter's 32-bit data, or null
  size_t firstEntry;      // its entries in the block entries
};

class Preparer {
 public:
  Preparer(const PreparationInput& input, EventRunState* state)
      : in_(input), state_(state), out_(state->Prepared), spare_(input.SpareListArea) {}

  PrepareResult Run();

 private:
  // ---- references
  // Handles below kHandleTable resolve through byHandle_ (built once; the
  // unused ones hold the array's end, as ResolveReference gives).
  uint16_t Resolve(uint16_t handle, int16_t type) const {
    if (!(handle & kQualifierBit) && handle < kHandleTable && byHandle_) return byHandle_[handle];
    return ResolveReference(out_, in_.Infos, in_.Qualifiers, handle, type);
  }
  bool BuildHandleTable() {
    byHandle_ = static_cast<uint16_t*>(AllocBlock(kHandleTable * sizeof(uint16_t)));
    if (!byHandle_) return false;
    const uint16_t none = static_cast<uint16_t>(used_ < kNoReference ? used_ : kNoReference);
    for (uint32_t h = 0; h < kHandleTable; ++h) byHandle_[h] = none;
    // The first entry of a handle wins, as the search finds it.
    for (uint32_t i = used_; i-- > 0;)
      if (in_.Infos[i].Handle < kHandleTable) byHandle_[in_.Infos[i].Handle] = static_cast<uint16_t>(i);
    return true;
  }
  // Calls f(info index) for each definition of a reference.
  template <typename F>
  void ForMembers(uint16_t reference, F&& f) const {
    if (reference & kQualifierBit) {
      const uint16_t* pair = QualifierMemberList(out_, reference);
      for (; pair && pair[0] != 0xFFFF; pair += 2) f(pair[1]);
    } else if (reference < used_) {
      f(reference);
    }
  }
  bool HasMember(uint16_t reference, uint32_t info) const {
    bool found = false;
    ForMembers(reference, [&](uint32_t i) { found = found || i == info; });
    return found;
  }
  bool UsesSprite(int16_t type) const {
    for (uint32_t i = 0; i < used_; ++i)
      if (in_.Infos[i].ObjectType == type) return (in_.Infos[i].DefinitionFlags & 0x1200) == 0x200;
    return true;
  }
  uint32_t OwnSlots(int16_t type) const {
    if (type >= 0 && type <= 9) return in_.HeaderCounts ? in_.HeaderCounts[type + 7] : 0;
    if (type >= 32 && static_cast<uint32_t>(type - 32) < in_.PluginCount && in_.PluginConditionCounts)
      return in_.PluginConditionCounts[type - 32];
    return 0;
  }

  // The reference an object parameter (code 1) holds, or kNoReference.
  static uint16_t ObjectParamReference(EventParam* param) {
    if (!param || ParamCode(param) != kParamObject || ParamSize(param) < 6) return kNoReference;
    return ReadU16At(ParamData(param));
  }
  static int16_t ObjectParamType(EventParam* param) {
    if (!param || ParamCode(param) != kParamObject || ParamSize(param) < 10) return -1;
    return ReadI16At(ParamData(param) + 4);
  }

  bool BuildQualifierMembers();
  bool ResolveEvent(EventGroup* event);
  void ResolveParam(EventItem* item, EventParam* param);
  bool FlagEvent(EventGroup* event);
  void AddPair(uint16_t handle, uint16_t value);
  bool Register(uint32_t info, uint32_t partner);
  bool NameEvents();
  void MarkTests(EventGroup* event);
  template <typename F>
  void ForTestSlots(EventItem* condition, F&& f);
  bool Count();
  bool Fill();
  bool FillEvent(EventGroup* event);
  bool CloseBlock();
  bool BuildPartnerLists();
  bool CompactRegistrations();
  bool AllocateEvaluation();

  uint32_t EventOffset(EventGroup* event) const { return static_cast<uint32_t>(EventBytes(event) - in_.Program); }
  uint32_t ItemOffset(EventItem* item) const { return static_cast<uint32_t>(ItemBytes(item) - in_.Program); }
  EventGroup* EventAt(size_t i) const { return reinterpret_cast<EventGroup*>(in_.Program + events_.data[i]); }

  // Index of a slot of a system type or a definition.
  uint32_t* SystemSlot(int16_t type, int32_t slot) {
    const int t = -type - 1;
    if (t < 0 || t >= kSystemTypes || slot < 0 || static_cast<uint32_t>(slot) >= out_.SystemSlotCount[t]) return nullptr;
    return &out_.IndexTable[out_.SystemFirstSlot[t] + slot];
  }
  uint32_t* InfoSlot(uint32_t info, int32_t slot) {
    if (info >= used_ || slot < 0 || static_cast<uint32_t>(slot) >= out_.InfoSlotCounts[info]) return nullptr;
    return &out_.IndexTable[in_.Infos[info].IndexTableOffset / 4 + slot];
  }

  const PreparationInput& in_;
  EventRunState* state_;
  PreparedEvents& out_;
  uint32_t used_ = 0;
  Growing<uint32_t> events_;
  Growing<uint32_t> pairs_;              // {handle, value} in a word
  Growing<uint32_t>* registrations_ = nullptr;  // per info: {partner index, partner handle}
  Growing<RememberedLoop> loopStarts_;
  static constexpr uint32_t kHandleTable = 4096;
  uint16_t* byHandle_ = nullptr;         // RunObjectInfo index by definition handle
  uint32_t* seen_ = nullptr;             // per info: the stamp of the condition that last listed it
  uint32_t stamp_ = 0;
  // Counting.
  uint32_t* maxSlot_ = nullptr;          // per info
  uint32_t systemMaxSlot_[kSystemTypes] = {};
  uint32_t alwaysProper_ = 0;
  uint32_t alwaysRegion_ = 0;
  // Filling.
  uint32_t* cursors_ = nullptr;          // per slot: where its next entry goes
  uint32_t alwaysCursor_ = 0;
  uint32_t nestedCursor_ = 0;
  Growing<EventListEntry> blockEntries_;
  Growing<OpenBlock> blocks_;
  uint8_t* spare_;                       // the list area given to reuse, until taken
};

// ---------------------------------------------------------------------------

bool Preparer::BuildQualifierMembers() {
  out_.QualifierCount = in_.QualifierCount;
  if (!in_.QualifierCount) return true;
  out_.QualifierStarts = static_cast<uint32_t*>(AllocZeroBlock(in_.QualifierCount * sizeof(uint32_t)));
  if (!out_.QualifierStarts) return false;
  Growing<uint16_t> members;
  for (uint32_t q = 0; q < in_.QualifierCount; ++q) {
    out_.QualifierStarts[q] = static_cast<uint32_t>(members.size / 2);
    const EventQualifier& entry = in_.Qualifiers[q];
    for (uint32_t i = 0; i < used_; ++i) {
      const RunObjectInfo& info = in_.Infos[i];
      if (info.ObjectType != static_cast<int16_t>(entry.objectType)) continue;
      bool member = false;
      for (uint16_t code : info.Qualifiers) {
        if (code == 0xFFFF) break;
        if ((code & 0x7FFF) == (entry.code & 0x7FFF)) member = true;
      }
      if (member && !(members.Push(info.Handle) && members.Push(static_cast<uint16_t>(i)))) {
        members.Free();
        return false;
      }
    }
    if (!(members.Push(0xFFFF) && members.Push(0xFFFF))) {
      members.Free();
      return false;
    }
  }
  out_.QualifierMembers = members.data;
  return true;
}

void Preparer::ResolveParam(EventItem* item, EventParam* param) {
  const size_t size = static_cast<size_t>(ParamSize(param));
  const size_t dataSize = size - events::kParamHeader;
  uint8_t* data = ParamData(param);
  switch (ParamCode(param)) {
    case kParamObject:
      if (dataSize >= 6) WriteU16At(data, Resolve(ReadU16At(data + 2), ReadI16At(data + 4)));
      return;
    case kParamSystemCreate: {
      if (dataSize >= 24) {
        uint16_t placement = 0xFFFF;
        const uint16_t handle = ItemHandle(item);
        if (!(handle & kQualifierBit)) {
          for (int32_t p = 0; p < in_.PlacementCount; ++p) {
            const FramePlacement& placed = in_.Placements[p];
            if (placed.ObjectType >= 2 && placed.DefHandle == handle) {
              placement = placed.Handle;
              break;
            }
          }
        }
        WriteU16At(data + 22, placement);
      }
    }
      [[fallthrough]];
    case kParamCreate:
    case kParamPosition:
    case kParamShoot:
      if (dataSize >= 20 && ReadU16At(data) != 0xFFFF)
        WriteU16At(data + 18, Resolve(ReadU16At(data), ReadI16At(data + 16)));
      return;
    case kParamCounterState:
      if (dataSize >= 4) {
        WriteU16At(data, 0);
        WriteU16At(data + 2, 0);
      }
      return;
    case kParamObjectList:
      // Two words, then {handle, index} pairs up to the handle 0xFFFF.
      for (size_t at = 4; at + 4 <= dataSize; at += 4) {
        const uint16_t handle = ReadU16At(data + at);
        if (handle == 0xFFFF) break;
        WriteU16At(data + at + 2, Resolve(handle, 2));
      }
      return;
    default:
      if (events::IsExpressionCode(ParamCode(param))) {
        for (uint8_t* token = FirstToken(param); TokenCode(token) != 0; token += TokenSize(token)) {
          const int16_t type = static_cast<int16_t>(TokenCode(token) & 0xFFFF);
          if (type >= 1) WriteU16At(token + kTokenReference, Resolve(ReadU16At(token + kTokenHandle), type));
        }
      }
      return;
  }
}

// The name of a loop parameter when it is one string constant.
bool ConstantName(EventParam* param, const WideChar** name, size_t* length) {
  if (!param || !events::IsExpressionCode(ParamCode(param))) return false;
  uint8_t* token = FirstToken(param);
  if (TokenCode(token) != kTokenStringConstant) return false;
  uint8_t* next = token + TokenSize(token);
  if (TokenCode(next) != 0) return false;
  const WideChar* text = reinterpret_cast<const WideChar*>(token + events::kTokenHeader);
  size_t n = 0;
  while (ReadU16At(text + n)) ++n;
  *name = text;
  *length = n;
  return true;
}

bool Preparer::ResolveEvent(EventGroup* event) {
  EventItem* item = FirstEventItem(event);
  const int items = EventConditionCount(event) + EventActionCount(event);
  for (int i = 0; i < items; ++i, item = NextItem(item)) {
    uint8_t* bytes = ItemBytes(item);
    bytes[kItemFlagsByte] &= static_cast<uint8_t>(~kItemNever);
    if (ItemType(item) >= 0) WriteU16At(bytes + kItemReference, Resolve(ItemHandle(item), ItemType(item)));
    EventParam* first = FirstParam(item);
    const uint32_t code = ItemCode(item);
    if (code == kCodeStartLoop && first) {
      if (ParamSize(first) >= 6) WriteU16At(ParamData(first), 0);
      const WideChar* name;
      size_t length;
      if (ParamSize(first) >= 6 && ConstantName(first, &name, &length)) {
        if (!loopStarts_.Push({ParamData(first), name, length})) return false;
        if (!FindOrAddLoop(state_, name, length, nullptr)) return false;
      }
    } else if (code == kCodeStopLoop || code == kCodeSetLoopIndex) {
      const WideChar* name;
      size_t length;
      if (ConstantName(first, &name, &length) && !FindOrAddLoop(state_, name, length, nullptr)) return false;
    } else if (code == kCodeRunBlock && first && ParamSize(first) >= 8) {
      // Only offsets this preparation writes are run.
      WriteU32At(ParamData(first), 0);
    }
    EventParam* param = first;
    for (int p = 0; p < ItemParamCount(item); ++p, param = NextParam(param)) ResolveParam(item, param);
  }
  return true;
}

void Preparer::AddPair(uint16_t handle, uint16_t value) {
  const uint32_t pair = handle | static_cast<uint32_t>(value) << 16;
  for (size_t i = 0; i < pairs_.size; ++i)
    if (pairs_.data[i] == pair) return;
  // A buffer that cannot grow keeps what it has.
  if (pairs_.size == pairs_.capacity && !pairs_.Reserve(pairs_.capacity + kPairsStep)) return;
  pairs_.data[pairs_.size++] = pair;
}

bool Preparer::Register(uint32_t info, uint32_t partner) {
  Growing<uint32_t>& list = registrations_[info];
  const uint32_t entry = partner | static_cast<uint32_t>(in_.Infos[partner].Handle) << 16;
  for (size_t i = 0; i < list.size; ++i)
    if (list.data[i] == entry) return true;
  if (list.size == list.capacity && !list.Reserve(list.capacity + 10)) return false;
  list.data[list.size++] = entry;
  return true;
}

bool Preparer::FlagEvent(EventGroup* event) {
  uint16_t clear = 0x081F;
  uint16_t set = 0;
  const int conditions = EventConditionCount(event);
  EventItem* item = FirstEventItem(event);
  const int items = conditions + EventActionCount(event);
  for (int i = 0; i < items; ++i, item = NextItem(item)) {
    const uint32_t code = ItemCode(item);
    const int16_t type = ItemType(item);
    const int16_t number = ItemNumber(item);
    EventParam* first = FirstParam(item);
    if (type < 2) {
      if (code == kCodeOnce) clear &= static_cast<uint16_t>(~kEvgOnce);
      if (code == kCodeClickObject || code == kCodeObjectClicked) {
        EventParam* param = code == kCodeClickObject ? first : ItemParam(item, 1);
        ForMembers(ObjectParamReference(param), [&](uint32_t d) { in_.Infos[d].InterestFlags |= 0x0100; });
      }
      continue;
    }
    const uint16_t own = ItemReference(item);
    if (number == ~kCndOverlapping || number == ~kCndObjectCollision) {
      const bool collision = number == ~kCndObjectCollision;
      const uint16_t base = collision ? 0x0180 : 0x0100;
      const uint16_t other = ObjectParamReference(first);
      const uint16_t ownFlags = base | (UsesSprite(ObjectParamType(first)) ? 0 : 0x1000);
      const uint16_t otherFlags = base | (UsesSprite(type) ? 0 : 0x1000);
      ForMembers(own, [&](uint32_t d) { in_.Infos[d].InterestFlags |= ownFlags; });
      ForMembers(other, [&](uint32_t d) { in_.Infos[d].InterestFlags |= otherFlags; });
      if (collision && !in_.StartDeferred) {
        bool ok = true;
        ForMembers(own, [&](uint32_t a) {
          ForMembers(other, [&](uint32_t b) { ok = ok && Register(a, b) && Register(b, a); });
        });
        if (!ok) return false;
      }
    } else if (number == ~kCndBackdropCollision) {
      ForMembers(own, [&](uint32_t d) { in_.Infos[d].InterestFlags |= 0x0200; });
    } else if (number == ~kCndEnterPlayfield || number == ~kCndLeavePlayfield) {
      ForMembers(own, [&](uint32_t d) { in_.Infos[d].InterestFlags |= 0x0400; });
    } else if (number == kActStop || number == kActBounce) {
      set |= kEvgStopBounce;
      ForMembers(own, [&](uint32_t d) {
        const uint16_t handle = in_.Infos[d].Handle;
        EventItem* condition = FirstEventItem(event);
        for (int c = 0; c < conditions; ++c, condition = NextItem(condition)) {
          if (ItemType(condition) < 2 || !HasMember(ItemReference(condition), d)) continue;
          const int16_t n = ItemNumber(condition);
          EventParam* param = FirstParam(condition);
          if (n == ~kCndObjectCollision) {
            ForMembers(ObjectParamReference(param), [&](uint32_t p) { AddPair(handle, in_.Infos[p].Handle); });
          } else if (n == ~kCndBackdropCollision) {
            AddPair(handle, 0x8010);
          } else if (n == ~kCndLeavePlayfield) {
            const uint16_t sides = param && ParamSize(param) >= 6 ? ReadU16At(ParamData(param)) : 0;
            AddPair(handle, static_cast<uint16_t>(0x8000 + sides));
          }
        }
      });
    } else if (number == kActScratch) {
      set |= kEvgScratch;
    }
  }
  SetEventFlags(event, static_cast<uint16_t>((EventFlags(event) & ~clear) | set));
  return true;
}

// ---------------------------------------------------------------------------
// Named events.

struct NameCount {
  WideChar* name;
  uint32_t count;
};

int CompareNames(const WideChar* a, const WideChar* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (!*a) return 0;
  }
}

bool Preparer::NameEvents() {
  if (!in_.NamedEvents) return true;
  NamedEventTable* table = *in_.NamedEvents;
  if (!table) {
    table = static_cast<NamedEventTable*>(AllocZeroBlock(sizeof(NamedEventTable)));
    if (!table) return false;
    *in_.NamedEvents = table;
  }
  if (table->State != NamedEventTable::kEmpty) return true;
  // Count each lowercased name, in name order.
  Growing<NameCount> names;
  bool ok = true, constant = true;
  auto release = [&]() {
    for (size_t i = 0; i < names.size; ++i) FreeBlock(names.data[i].name);
    names.Free();
  };
  for (size_t e = 0; ok && constant && e < events_.size; ++e) {
    EventGroup* event = EventAt(e);
    EventItem* item = FirstEventItem(event);
    for (int c = 0; c < EventConditionCount(event); ++c, item = NextItem(item)) {
      if (ItemType(item) < 2 || (ItemCode(item) & 0xFFFF0000) != kNamedEventNumberField) continue;
      const WideChar* text;
      size_t length;
      if (!ConstantName(FirstParam(item), &text, &length)) {
        constant = false;
        break;
      }
      WideChar* lower = static_cast<WideChar*>(AllocBlock((length + 1) * sizeof(WideChar)));
      if (!lower) {
        ok = false;
        break;
      }
      for (size_t k = 0; k < length; ++k) lower[k] = LowerNameChar(static_cast<WideChar>(ReadU16At(text + k)));
      lower[length] = 0;
      size_t at = 0;
      int order = 1;
      while (at < names.size && (order = CompareNames(names.data[at].name, lower)) < 0) ++at;
      if (at < names.size && order == 0) {
        ++names.data[at].count;
        FreeBlock(lower);
        continue;
      }
      if (!names.Push({nullptr, 0})) {
        FreeBlock(lower);
        ok = false;
        break;
      }
      std::memmove(names.data + at + 1, names.data + at, (names.size - 1 - at) * sizeof(NameCount));
      names.data[at] = {lower, 1};
    }
  }
  if (!ok) {
    release();
    return false;
  }
  if (!constant) {
    release();
    table->State = NamedEventTable::kDeleted;
    return true;
  }
  // The least used names go while more than 36 remain.
  while (names.size > kMaxNamedEvents) {
    size_t least = 0;
    for (size_t i = 1; i < names.size; ++i)
      if (names.data[i].count < names.data[least].count) least = i;
    FreeBlock(names.data[least].name);
    std::memmove(names.data + least, names.data + least + 1, (names.size - least - 1) * sizeof(NameCount));
    --names.size;
  }
  if (names.size) {
    table->Entries = static_cast<NamedEventTable::Entry*>(AllocBlock(names.size * sizeof(NamedEventTable::Entry)));
    if (!table->Entries) {
      release();
      return false;
    }
    for (size_t i = 0; i < names.size; ++i)
      table->Entries[i] = {names.data[i].name, static_cast<uint16_t>(kFirstNamedEventSlot + i)};
    table->Count = static_cast<uint32_t>(names.size);
    table->State = NamedEventTable::kBuilt;
  }
  names.Free();
  return true;
}

// ---------------------------------------------------------------------------
// Which conditions start a test, the event flags they give, the renumbered
// named events and the unified OR markers.

void Preparer::MarkTests(EventGroup* event) {
  uint16_t flags = static_cast<uint16_t>(EventFlags(event) & ~kEvgOr);
  const NamedEventTable* names = in_.NamedEvents ? *in_.NamedEvents : nullptr;
  uint32_t marker = 0;
  EventItem* item = FirstEventItem(event);
  for (int c = 0; c < EventConditionCount(event); ++c, item = NextItem(item)) {
    uint32_t code = ItemCode(item);
    if (names && names->State == NamedEventTable::kBuilt && ItemType(item) >= 2 &&
        (code & 0xFFFF0000) == kNamedEventNumberField) {
      const WideChar* text;
      size_t length;
      if (ConstantName(FirstParam(item), &text, &length)) {
        if (const uint16_t slot = NamedEventSlot(names, text, length)) {
          WriteU16At(ItemBytes(item) + kItemNumberField, static_cast<uint16_t>(-static_cast<int32_t>(slot)));
          code = ItemCode(item);
        }
      }
    }
    if (code == kCodeOrMarker || code == kCodeLogicalOrMarker) {
      flags |= kEvgOr;
      if (!marker) marker = code;
      if (code != marker) WriteU32At(ItemBytes(item) + 2, marker);
      if (marker == kCodeLogicalOrMarker) flags |= kEvgLogicalOr;
    }
    if (code == kCodeBlockEnd) flags |= kEvgSkip;
  }
  SetEventFlags(event, flags);
}

// Calls f(condition, starts-a-test) for the event's conditions: the first
// starts a test, and so does each that follows an OR marker.
template <typename F>
void ForEachTest(EventGroup* event, F&& f) {
  bool starts = true;
  EventItem* item = FirstEventItem(event);
  for (int c = 0; c < EventConditionCount(event); ++c, item = NextItem(item)) {
    f(item, starts);
    const uint32_t code = ItemCode(item);
    starts = code == kCodeOrMarker || code == kCodeLogicalOrMarker;
  }
}

// Calls f(system type index or -1, info index, slot) for each slot a
// test-starting condition is listed in: its system type's, or each of its
// definitions' and, for an object collision, each partner definition's not
// listed yet (a qualifier holding the other definition lists it once).
template <typename F>
void Preparer::ForTestSlots(EventItem* condition, F&& f) {
  const int16_t type = ItemType(condition);
  const int32_t slot = ConditionSlot(ItemCode(condition));
  if (type < 0) {
    if (-1 - type < kSystemTypes) f(-1 - type, 0u, slot);
    return;
  }
  ++stamp_;
  auto list = [&](uint32_t info) {
    if (seen_[info] == stamp_) return;
    seen_[info] = stamp_;
    f(-1, info, slot);
  };
  ForMembers(ItemReference(condition), list);
  if (ItemNumber(condition) == ~kCndObjectCollision) ForMembers(ObjectParamReference(FirstParam(condition)), list);
}

bool Preparer::Count() {
  // The slots each type and definition needs: the header's (or the
  // plug-in's) count, widened to every slot the program uses.
  maxSlot_ = static_cast<uint32_t*>(AllocZeroBlock((used_ + 1) * sizeof(uint32_t)));
  seen_ = static_cast<uint32_t*>(AllocZeroBlock((used_ + 1) * sizeof(uint32_t)));
  if (!maxSlot_ || !seen_) return false;
  uint32_t openings = 0;
  for (size_t e = 0; e < events_.size; ++e) {
    EventGroup* event = EventAt(e);
    MarkTests(event);
    if (EventFlags(event) & kEvgBlockOpen) ++openings;
    ForEachTest(event, [&](EventItem* condition, bool starts) {
      const uint32_t code = ItemCode(condition);
      if (code == kCodeBlockEnd) ++alwaysRegion_;
      if (!starts || code == kCodeBlockEnd) return;
      if (ItemFlags(condition) & kItemAlways) {
        ++alwaysRegion_;
        if (!(EventFlags(event) & kEvgInBlock)) ++alwaysProper_;
      }
      ForTestSlots(condition, [&](int system, uint32_t info, int32_t slot) {
        uint32_t& top = system >= 0 ? systemMaxSlot_[system] : maxSlot_[info];
        if (static_cast<uint32_t>(slot) + 1 > top) top = static_cast<uint32_t>(slot) + 1;
      });
    });
  }
  // The index table: the system types -7 to -1, then every definition.
  uint64_t slots = 0;
  for (int t = kSystemTypes - 1; t >= 0; --t) {
    const uint32_t header = in_.HeaderCounts ? in_.HeaderCounts[kSystemTypes - 1 - t] : 0;
    out_.SystemFirstSlot[t] = static_cast<uint32_t>(slots);
    out_.SystemSlotCount[t] = systemMaxSlot_[t] > header ? systemMaxSlot_[t] : header;
    slots += out_.SystemSlotCount[t];
  }
  out_.InfoSlotCounts = static_cast<uint32_t*>(AllocZeroBlock((used_ + 1) * sizeof(uint32_t)));
  if (!out_.InfoSlotCounts) return false;
  out_.InfoCount = used_;
  for (uint32_t i = 0; i < used_; ++i) {
    const uint32_t own = kCommonSlots + OwnSlots(in_.Infos[i].ObjectType);
    out_.InfoSlotCounts[i] = maxSlot_[i] > own ? maxSlot_[i] : own;
    in_.Infos[i].IndexTableOffset = static_cast<uint32_t>(slots * 4);
    in_.Infos[i].ListOffset = in_.Infos[i].IndexTableOffset;
    slots += out_.InfoSlotCounts[i];
  }
  if (slots > 0x3FFFFFFF) return false;
  out_.SlotCount = static_cast<uint32_t>(slots);
  out_.IndexTable = static_cast<uint32_t*>(AllocZeroBlock((slots + 1) * sizeof(uint32_t)));
  if (!out_.IndexTable) return false;
  // Entries per slot, counted in the slots themselves.
  for (size_t e = 0; e < events_.size; ++e) {
    EventGroup* event = EventAt(e);
    ForEachTest(event, [&](EventItem* condition, bool starts) {
      if (!starts || ItemCode(condition) == kCodeBlockEnd) return;
      ForTestSlots(condition, [&](int system, uint32_t info, int32_t slot) {
        if (uint32_t* s = system >= 0 ? SystemSlot(static_cast<int16_t>(-1 - system), slot) : InfoSlot(info, slot))
          ++*s;
      });
    });
  }
  // Offsets: the always-list region first (with room for the end entry of
  // every nested block), then each listed slot's list.
  uint64_t offset = 8ull * (alwaysRegion_ + openings) + 8;
  cursors_ = static_cast<uint32_t*>(AllocBlock((slots + 1) * sizeof(uint32_t)));
  if (!cursors_) return false;
  for (uint32_t s = 0; s < slots; ++s) {
    const uint32_t count = out_.IndexTable[s];
    if (!count) {
      cursors_[s] = 0;
      continue;
    }
    out_.IndexTable[s] = static_cast<uint32_t>(offset);
    cursors_[s] = static_cast<uint32_t>(offset);
    offset += 8ull * count + 8;
    if (offset > 0x7FFFFFF0) return false;
  }
  out_.ListAreaSize = static_cast<uint32_t>(offset);
  if (spare_ && BlockSize(spare_) >= out_.ListAreaSize) {
    out_.ListArea = spare_;
    spare_ = nullptr;
  } else {
    out_.ListArea = static_cast<uint8_t*>(AllocBlock(out_.ListAreaSize));
  }
  if (!out_.ListArea) return false;
  std::memset(out_.ListArea, 0xFF, out_.ListAreaSize);
  nestedCursor_ = 8 * alwaysProper_ + 8;
  return true;
}

bool Preparer::CloseBlock() {
  OpenBlock block = blocks_.data[--blocks_.size];
  const size_t count = blockEntries_.size - block.firstEntry;
  if (block.offsetWord) WriteU32At(block.offsetWord, nestedCursor_);
  auto* list = reinterpret_cast<EventListEntry*>(out_.ListArea + nestedCursor_);
  if (count) std::memcpy(list, blockEntries_.data + block.firstEntry, count * sizeof(EventListEntry));
  list[count] = {kEventListEnd, kEventListEnd};
  nestedCursor_ += static_cast<uint32_t>(8 * count + 8);
  blockEntries_.size = block.firstEntry;
  return true;
}

bool Preparer::FillEvent(EventGroup* event) {
  const uint32_t eventOffset = EventOffset(event);
  bool ok = true;
  ForEachTest(event, [&](EventItem* condition, bool starts) {
    if (!ok) return;
    const uint32_t code = ItemCode(condition);
    if (starts && code != kCodeBlockEnd) {
      const EventListEntry entry = {eventOffset, ItemOffset(condition)};
      if (ItemFlags(condition) & kItemAlways) {
        if (EventFlags(event) & kEvgInBlock) {
          if (blocks_.size && !blockEntries_.Push(entry)) ok = false;
        } else {
          std::memcpy(out_.ListArea + alwaysCursor_, &entry, sizeof entry);
          alwaysCursor_ += 8;
        }
      }
      ForTestSlots(condition, [&](int system, uint32_t info, int32_t slot) {
        uint32_t* s = system >= 0 ? SystemSlot(static_cast<int16_t>(-1 - system), slot) : InfoSlot(info, slot);
        if (!s || !*s) return;
        uint32_t& cursor = cursors_[s - out_.IndexTable];
        std::memcpy(out_.ListArea + cursor, &entry, sizeof entry);
        cursor += 8;
      });
      if (code == kCodeOnLoop) {
        const WideChar* name;
        size_t length;
        if (!ConstantName(FirstParam(condition), &name, &length)) {
          state_->DynamicLoopNames = 1;
        } else {
          if (!FindOrAddLoop(state_, name, length, nullptr)) {
            ok = false;
            return;
          }
          for (size_t l = 0; l < loopStarts_.size; ++l) {
            const RememberedLoop& start = loopStarts_.data[l];
            if (start.length != length || !SameLoopName(start.name, name, length)) continue;
            const int32_t record = FindOrAddNamedLoop(&out_, name, length);
            const uint32_t hasOr = (EventFlags(event) & kEvgOr) ? 1 : 0;
            if (record < 0 || !AppendNamedLoopEvent(&out_.NamedLoops[record], eventOffset, hasOr)) {
              ok = false;
              return;
            }
            WriteU16At(start.word, static_cast<uint16_t>(record + 1));
            break;
          }
        }
      }
    }
    if (code == kCodeBlockEnd && blocks_.size) ok = CloseBlock();
  });
  if (!ok) return false;
  if (EventFlags(event) & kEvgBlockOpen) {
    uint8_t* word = nullptr;
    EventItem* action = FirstEventAction(event);
    for (int a = 0; a < EventActionCount(event); ++a, action = NextItem(action)) {
      if (ItemCode(action) != kCodeRunBlock) continue;
      EventParam* param = FirstParam(action);
      if (param && ParamSize(param) >= 8) word = ParamData(param);
      break;
    }
    if (!blocks_.Push({word, blockEntries_.size})) return false;
  }
  return true;
}

bool Preparer::Fill() {
  for (size_t e = 0; e < events_.size; ++e)
    if (!FillEvent(EventAt(e))) return false;
  // A block the program never closes ends with the program.
  while (blocks_.size) CloseBlock();
  if (alwaysProper_) out_.AlwaysList = reinterpret_cast<EventListEntry*>(out_.ListArea);
  reinterpret_cast<EventListEntry*>(out_.ListArea + alwaysCursor_)[0] = {kEventListEnd, kEventListEnd};
  out_.TimerList2 = SystemEventList(out_, kCodeTimer2);
  return true;
}

bool Preparer::BuildPartnerLists() {
  const size_t units = pairs_.size + 2ull * used_ + 1;
  out_.PartnerLists = static_cast<uint16_t*>(AllocBlock(units * sizeof(uint16_t)));
  if (!out_.PartnerLists) return false;
  uint32_t at = 0;
  for (uint32_t i = 0; i < used_; ++i) {
    RunObjectInfo& info = in_.Infos[i];
    if (!(info.DefinitionFlags & 0x10)) continue;
    // Wrap sides: the leave-playfield events that also wrap an object of the type.
    if (EventListEntry* list = DefinitionEventList(out_, in_.Infos, i, ConditionCode(info.ObjectType, kCndLeavePlayfield))) {
      for (; list->Event != kEventListEnd; ++list) {
        auto* event = reinterpret_cast<EventGroup*>(in_.Program + list->Event);
        auto* condition = reinterpret_cast<EventItem*>(in_.Program + list->Condition);
        if (ItemNumber(condition) != ~kCndLeavePlayfield) continue;
        bool wraps = false;
        EventItem* action = FirstEventAction(event);
        for (int a = 0; a < EventActionCount(event); ++a, action = NextItem(action))
          if (ItemNumber(action) == kActWrap && ItemType(action) == info.ObjectType) wraps = true;
        EventParam* sides = FirstParam(condition);
        if (wraps && sides && ParamSize(sides) >= 6) info.WrapSides |= static_cast<int8_t>(ReadU16At(ParamData(sides)));
      }
    }
    const uint32_t start = at;
    for (size_t p = 0; p < pairs_.size; ++p) {
      if ((pairs_.data[p] & 0xFFFF) != info.Handle) continue;
      const uint16_t value = static_cast<uint16_t>(pairs_.data[p] >> 16);
      if (value & 0x8000) {
        info.InterestFlags |= value;
        continue;
      }
      bool listed = false;
      for (uint32_t k = start; k < at; ++k) listed = listed || out_.PartnerLists[k] == value;
      if (!listed) out_.PartnerLists[at++] = value;
    }
    if (at != start) {
      out_.PartnerLists[at++] = 0xFFFF;
      info.PartnerListIndex = static_cast<uint16_t>(start > 0xFFFE ? 0xFFFF : start);
    }
  }
  out_.PartnerListUnits = at;
  return true;
}

bool Preparer::CompactRegistrations() {
  if (!registrations_) return true;
  for (uint32_t i = 0; i < used_; ++i) {
    const Growing<uint32_t>& list = registrations_[i];
    if (!list.size) continue;
    // u32 count, {u16 partner index, u16 partner handle} entries, two 0xFFFF words.
    auto* block = static_cast<uint16_t*>(AllocBlock(4 + 4 * list.size + 4));
    if (!block) return false;
    WriteU32At(block, static_cast<uint32_t>(list.size));
    for (size_t k = 0; k < list.size; ++k) {
      block[2 + 2 * k] = static_cast<uint16_t>(list.data[k] & 0xFFFF);
      block[3 + 2 * k] = static_cast<uint16_t>(list.data[k] >> 16);
    }
    block[2 + 2 * list.size] = block[3 + 2 * list.size] = 0xFFFF;
    in_.Infos[i].PartnerRegistrations = block;
  }
  return true;
}

bool Preparer::AllocateEvaluation() {
  state_->SaveCapacity = used_ + 1;
  state_->SaveArea = static_cast<RunObjectInfo**>(AllocZeroBlock(state_->SaveCapacity * sizeof(RunObjectInfo*)));
  if (!state_->SaveArea) return false;
  if (in_.QualifierCount) {
    state_->QualifierIterations =
        static_cast<QualifierIteration*>(AllocZeroBlock(in_.QualifierCount * sizeof(QualifierIteration)));
    if (!state_->QualifierIterations) return false;
  }
  return true;
}

PrepareResult Preparer::Run() {
  out_ = PreparedEvents{};
  out_.Program = in_.Program;
  out_.ProgramSize = static_cast<uint32_t>(in_.ProgramSize);
  state_->ActionRunCounter = 0;
  state_->DynamicLoopNames = 0;
  while (used_ < in_.InfoCount && in_.Infos[used_].Handle != 0xFFFF) ++used_;
  for (uint32_t i = 0; i < used_; ++i) {
    RunObjectInfo& info = in_.Infos[i];
    info.InterestFlags = 0;
    info.ActionStamp = 0xFFFFFFFF;
    info.PartnerListIndex = 0xFFFF;
    info.WrapSides = 0;
  }
  out_.InfoCount = used_;
  PrepareResult result = PrepareResult::kNoMemory;
  auto work = [&]() -> bool {
    if (in_.Program) {
      const Checked checked = CheckProgram(in_.Program, in_.ProgramSize, &events_);
      if (checked != Checked::kWhole) {
        if (checked == Checked::kDamaged) result = PrepareResult::kDamaged;
        return false;
      }
    }
    if (!pairs_.Reserve(kPairsFirst)) return false;
    if (!BuildHandleTable() || !BuildQualifierMembers()) return false;
    registrations_ = static_cast<Growing<uint32_t>*>(AllocZeroBlock((used_ + 1) * sizeof(Growing<uint32_t>)));
    if (!registrations_) return false;
    for (size_t e = 0; e < events_.size; ++e)
      if (!ResolveEvent(EventAt(e)) || !FlagEvent(EventAt(e))) return false;
    return NameEvents() && Count() && Fill() && BuildPartnerLists() && CompactRegistrations() &&
           AllocateEvaluation();
  };
  const bool ready = work();
  // The temporaries.
  if (registrations_) {
    for (uint32_t i = 0; i <= used_; ++i) registrations_[i].Free();
    FreeAndClear(registrations_);
  }
  pairs_.Free();
  events_.Free();
  loopStarts_.Free();
  blockEntries_.Free();
  blocks_.Free();
  FreeAndClear(byHandle_);
  FreeAndClear(seen_);
  FreeAndClear(maxSlot_);
  FreeAndClear(cursors_);
  FreeAndClear(spare_);
  for (uint32_t i = 0; i < used_; ++i) in_.Infos[i].ListFlags = in_.Infos[i].InterestFlags;
  if (ready) return PrepareResult::kReady;
  FreePreparedEvents(state_, in_.Infos, in_.InfoCount);
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------

WideChar LowerNameChar(WideChar c) {
  const uint32_t u = static_cast<uint16_t>(c);
  // Basic Latin and Latin-1, Greek and Cyrillic capitals.
  if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7)) return static_cast<WideChar>(u + 0x20);
  if (u >= 0x391 && u <= 0x3AB && u != 0x3A2) return static_cast<WideChar>(u + 0x20);
  if (u >= 0x410 && u <= 0x42F) return static_cast<WideChar>(u + 0x20);
  if (u >= 0x400 && u <= 0x40F) return static_cast<WideChar>(u + 0x50);
  return c;
}

void FreeNamedEventTable(NamedEventTable* table) {
  if (!table) return;
  for (uint32_t i = 0; i < table->Count; ++i) FreeBlock(table->Entries[i].Name);
  FreeBlock(table->Entries);
  FreeBlock(table);
}

uint16_t NamedEventSlot(const NamedEventTable* table, const WideChar* name, size_t length) {
  if (!table || table->State != NamedEventTable::kBuilt || !name) return 0;
  for (uint32_t i = 0; i < table->Count; ++i) {
    const WideChar* entry = table->Entries[i].Name;
    size_t k = 0;
    while (k < length && entry[k] && entry[k] == LowerNameChar(static_cast<WideChar>(ReadU16At(name + k)))) ++k;
    if (k == length && !entry[k]) return table->Entries[i].Slot;
  }
  return 0;
}

uint16_t ResolveReference(const PreparedEvents& prepared, const RunObjectInfo* infos, const EventQualifier* qualifiers,
                          uint16_t handle, int16_t type) {
  if (handle & kQualifierBit) {
    for (uint32_t q = 0; q < prepared.QualifierCount; ++q)
      if ((qualifiers[q].code & 0x7FFF) == (handle & 0x7FFF) && static_cast<int16_t>(qualifiers[q].objectType) == type)
        return static_cast<uint16_t>(kQualifierBit | q);
    return kQualifierBit | kNoReference;
  }
  // Unknown handles resolve to the array's end: a reference that selects nothing.
  uint32_t i = 0;
  for (; i < prepared.InfoCount; ++i)
    if (infos[i].Handle == handle) break;
  return static_cast<uint16_t>(i < kNoReference ? i : kNoReference);
}

const uint16_t* QualifierMemberList(const PreparedEvents& prepared, uint16_t reference) {
  if (!(reference & kQualifierBit)) return nullptr;
  const uint32_t q = reference & 0x7FFF;
  if (q >= prepared.QualifierCount || !prepared.QualifierMembers) return nullptr;
  return prepared.QualifierMembers + 2 * static_cast<size_t>(prepared.QualifierStarts[q]);
}

EventListEntry* ListAt(const PreparedEvents& prepared, uint32_t offset) {
  if (!prepared.ListArea || !offset || (offset & 7) || offset > prepared.ListAreaSize - 8) return nullptr;
  return reinterpret_cast<EventListEntry*>(prepared.ListArea + offset);
}

EventListEntry* SystemEventList(const PreparedEvents& prepared, uint32_t code) {
  const int16_t type = CodeType(code);
  const int32_t slot = ConditionSlot(code);
  const int t = -type - 1;
  if (!prepared.IndexTable || t < 0 || t >= kSystemTypes || slot < 0 ||
      static_cast<uint32_t>(slot) >= prepared.SystemSlotCount[t])
    return nullptr;
  return ListAt(prepared, prepared.IndexTable[prepared.SystemFirstSlot[t] + slot]);
}

EventListEntry* DefinitionEventList(const PreparedEvents& prepared, const RunObjectInfo* infos, uint32_t infoIndex,
                                    uint32_t code) {
  const int32_t slot = ConditionSlot(code);
  if (!prepared.IndexTable || infoIndex >= prepared.InfoCount || slot < 0 ||
      static_cast<uint32_t>(slot) >= prepared.InfoSlotCounts[infoIndex])
    return nullptr;
  return ListAt(prepared, prepared.IndexTable[infos[infoIndex].IndexTableOffset / 4 + slot]);
}

bool CheckEventProgram(const uint8_t* program, size_t size) {
  Growing<uint32_t> events;
  const bool whole = program && CheckProgram(program, size, &events) == Checked::kWhole;
  events.Free();
  return whole;
}

PrepareResult PrepareProgram(const PreparationInput& input, EventRunState* state) {
  Preparer preparer(input, state);
  return preparer.Run();
}

void FreePreparedEvents(EventRunState* state, RunObjectInfo* infos, uint32_t infoCount) {
  FreeAndClear(state->KeyStamps);
  state->KeyStampCount = 0;
  PreparedEvents& prepared = state->Prepared;
  FreeBlock(prepared.IndexTable);
  FreeBlock(prepared.InfoSlotCounts);
  FreeBlock(prepared.ListArea);
  FreeBlock(prepared.PartnerLists);
  FreeBlock(prepared.QualifierMembers);
  FreeBlock(prepared.QualifierStarts);
  FreeNamedLoops(&prepared);
  prepared = PreparedEvents{};
  for (uint32_t i = 0; infos && i < infoCount && infos[i].Handle != 0xFFFF; ++i) FreeAndClear(infos[i].PartnerRegistrations);
  FreeAndClear(state->SaveArea);
  state->SaveCursor = nullptr;
  state->SaveCapacity = 0;
  FreeAndClear(state->QualifierIterations);
}

}  // namespace velm
