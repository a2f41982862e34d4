#include "events/preparation/program_preparation.h"

#include <cstring>

#include "data/event_program/event_program_layout.h"
#include "events/records/event_loops.h"
#include "events/records/event_records.h"
#include "ground/records/player_memory.h"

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
  // Takes over a block of the player's allocator (or null) as the array.
  void Adopt(void* block) {
    data = static_cast<T*>(block);
    capacity = block ? BlockSize(block) / sizeof(T) : 0;
    size = 0;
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

// Offsets into a program fit 31 bits.
constexpr size_t kLargestProgram = 0x7FFFFFF0u;

// ---------------------------------------------------------------------------
// The program's structure. Each part is checked to lie inside what holds it
// before it is read: the preparation does its work on an event's parts as
// the walk passes them.

// An expression's tokens lie inside its parameter and end with the end
// token; object tokens hold their reference and constants their value, a
// string constant ends inside its token. onToken(offset, type) sees each
// token of type 1 or more.
template <typename OnToken>
bool WalkExpression(const uint8_t* program, const ParamSpan& param, OnToken&& onToken) {
  if (param.length < events::kParamHeader + 2) return false;
  const size_t end = param.offset + param.length;
  size_t at = param.offset + events::kParamHeader + 2;
  for (;;) {
    TokenSpan token;
    if (!events::ReadToken(program, end, at, &token)) return false;
    if (token.code == 0) return true;
    const int16_t type = static_cast<int16_t>(token.code & 0xFFFF);
    if (type >= 1) {
      if (token.length < kTokenReference + 2) return false;
      onToken(token.offset, type);
    } else if (token.code == kTokenIntConstant) {
      if (token.length < events::kTokenHeader + 4) return false;
    } else if (token.code == kTokenDoubleConstant) {
      if (token.length < events::kTokenHeader + 8) return false;
    } else if (token.code == kTokenStringConstant) {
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

// Walks an event: its items lie inside it, conditions first with a negative
// number field, then actions with a non-negative one; their parameters lie
// inside them, and expressions are whole (WalkExpression). onParam(item
// offset, parameter) sees each parameter, then onItem(item, condition) the
// item; a visitor answering false stops the walk.
enum class Walked { kWhole, kDamaged, kStopped };
template <typename OnToken, typename OnParam, typename OnItem>
Walked WalkEvent(const uint8_t* program, const EventSpan& event, OnToken&& onToken, OnParam&& onParam,
                 OnItem&& onItem) {
  const size_t eventEnd = event.offset + event.length;
  const int items = event.conditions + event.actions;
  size_t itemAt = event.offset + events::kEventHeader;
  for (int i = 0; i < items; ++i) {
    const bool condition = i < event.conditions;
    ItemSpan item;
    if (!events::ReadItem(program, eventEnd, itemAt, condition, &item)) return Walked::kDamaged;
    const int16_t number = ReadI16At(program + item.offset + kItemNumberField);
    if ((number < 0) != condition) return Walked::kDamaged;
    const size_t itemEnd = item.offset + item.length;
    size_t paramAt = item.offset + item.header;
    for (int p = 0; p < item.params; ++p) {
      ParamSpan param;
      if (!events::ReadParam(program, itemEnd, paramAt, &param)) return Walked::kDamaged;
      if (events::IsExpressionCode(param.code) && !WalkExpression(program, param, onToken)) return Walked::kDamaged;
      onParam(item.offset, param);
      paramAt += param.length;
    }
    if (!onItem(item.offset, condition)) return Walked::kStopped;
    itemAt = itemEnd;
  }
  return Walked::kWhole;
}

// The program is whole: every event is, and the end word lies inside it.
bool CheckProgram(const uint8_t* program, size_t size) {
  if (size > kLargestProgram) return false;
  size_t at = 0;
  for (;;) {
    EventSpan event;
    const events::Step step = events::ReadEvent(program, size, at, &event);
    if (step != events::Step::kNext) return step == events::Step::kEnd;
    const Walked walked = WalkEvent(
        program, event, [](size_t, int16_t) {}, [](size_t, const ParamSpan&) {},
        [](size_t, bool) { return true; });
    if (walked != Walked::kWhole) return false;
    at = event.offset + event.length;
  }
}

// ---------------------------------------------------------------------------

// Values known to be in a list already: the last value noted at each of 256
// places, so that a list's duplicate check scans the list only for a value
// met for the first time.
struct KnownValues {
  uint32_t values[256];
  KnownValues() { std::memset(values, 0xFF, sizeof values); }
  static size_t Place(uint32_t v) { return (v * 0x9E3779B1u) >> 24; }
  bool Has(uint32_t v) const { return values[Place(v)] == v; }
  void Note(uint32_t v) { values[Place(v)] = v; }
};

// The constant name of a loop action, registered once the program is found
// whole.
struct RememberedLoop {
  uint8_t* word;          // a loop start's first parameter word, null for the other loop actions
  const WideChar* name;   // inside the program
  size_t length;
};

// What the walk over the program leaves for the counting and the filling of
// the lists, in program order: an entry {event, condition} for a slot, for
// the always-list or a block's list, and where blocks open and close and
// on-loop events stand.
struct Listing {
  uint32_t event;         // event offset
  uint32_t condition;     // condition offset; for a block opening, its offset word's offset (kNoWord: none)
  uint32_t target;        // a RunObjectInfo index, kListSystem | a system type's index, or a kind below
  uint32_t slot;          // the condition's slot, then the slot's position in the index table;
                          // for kListAlways, 1 in a block
};
constexpr uint32_t kListSystem = 0x10000;
constexpr uint32_t kListAlways = 0xFFFFFFF0;
constexpr uint32_t kListOnLoop = 0xFFFFFFF1;
constexpr uint32_t kListBlockEnd = 0xFFFFFFF2;
constexpr uint32_t kListBlockOpen = 0xFFFFFFF3;
constexpr uint32_t kListNowhere = 0xFFFFFFF4;
constexpr uint32_t kNoWord = 0xFFFFFFFF;

// An event's tests while its conditions are walked.
struct EventTests {
  uint32_t event = 0;    // its offset
  uint32_t inBlock = 0;  // 1 when it lies in a block
  bool starts = true;    // the next condition starts a test
  uint32_t marker = 0;   // its first OR marker's code
  uint16_t flags = 0;    // the OR, logical-OR and skip bits
};

struct OpenBlock {
  uint8_t* offsetWord;    // the action-43 parameter's 32-bit data, or null
  size_t firstEntry;      // its entries in the block entries
};

class Preparer {
 public:
  Preparer(const PreparationInput& input, EventRunState* state)
      : in_(input), state_(state), out_(state->Prepared), spare_(input.SpareListArea) {
    listings_.Adopt(input.SpareListings);
  }

  PrepareResult Run();

 private:
  // What the preparation gives each used RunObjectInfo, cleared.
  void ResetInfos() {
    for (uint32_t i = 0; i < used_; ++i) {
      RunObjectInfo& info = in_.Infos[i];
      info.InterestFlags = 0;
      info.ListFlags = 0;
      info.ActionStamp = 0xFFFFFFFF;
      info.PartnerListIndex = 0xFFFF;
      info.WrapSides = 0;
    }
  }

  // ---- references
  // Handles below kHandleTable resolve through byHandle_ (built once, up to
  // the largest handle of a definition; the unused ones, and those beyond,
  // give the array's end, as ResolveReference does).
  uint16_t Resolve(uint16_t handle, int16_t type) const {
    if (!(handle & kQualifierBit) && handle < kHandleTable) {
      if (handle < handles_) return byHandle_[handle];
      if (byHandle_) return noInfo_;
    }
    return ResolveReference(out_, in_.Infos, in_.Qualifiers, handle, type);
  }
  bool BuildHandleTable() {
    uint32_t largest = 0;
    for (uint32_t i = 0; i < used_; ++i)
      if (in_.Infos[i].Handle < kHandleTable && in_.Infos[i].Handle >= largest) largest = in_.Infos[i].Handle + 1u;
    byHandle_ = static_cast<uint16_t*>(AllocBlock((largest + 1) * sizeof(uint16_t)));
    if (!byHandle_) return false;
    noInfo_ = static_cast<uint16_t>(used_ < kNoReference ? used_ : kNoReference);
    for (uint32_t h = 0; h < largest; ++h) byHandle_[h] = noInfo_;
    // The first entry of a handle wins, as the search finds it.
    for (uint32_t i = used_; i-- > 0;)
      if (in_.Infos[i].Handle < kHandleTable) byHandle_[in_.Infos[i].Handle] = static_cast<uint16_t>(i);
    handles_ = largest;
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
  // Whether the first definition of a type draws through a sprite (true
  // when the frame has none of the type).
  bool UsesSprite(int16_t type) {
    SpriteUse& memo = spriteUse_[static_cast<uint16_t>(type) & 15];
    if (memo.known && memo.type == type) return memo.uses;
    bool uses = true;
    for (uint32_t i = 0; i < used_; ++i)
      if (in_.Infos[i].ObjectType == type) {
        uses = (in_.Infos[i].DefinitionFlags & 0x1200) == 0x200;
        break;
      }
    memo = {type, true, uses};
    return uses;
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
  bool Walk();
  Walked PrepareEvent(const EventSpan& span);
  bool ResolveItem(EventItem* item);
  void ResolveParam(EventItem* item, EventParam* param);
  bool FlagItem(EventGroup* event, EventItem* item, uint16_t* clear, uint16_t* set);
  void AddPair(uint16_t handle, uint16_t value);
  bool Register(uint32_t info, uint32_t partner);
  bool RegisterLoopNames();
  bool NameEvents();
  void Renumber(EventItem* condition) const;
  template <typename F>
  void ForTestSlots(EventItem* condition, F&& f);
  bool ListCondition(EventItem* item, EventTests* tests);
  bool Count();
  bool Fill();
  bool FillLoopEvent(const Listing& listing);
  bool CloseBlock();
  bool BuildPartnerLists();
  bool CompactRegistrations();
  bool AllocateEvaluation();

  uint32_t EventOffset(EventGroup* event) const { return static_cast<uint32_t>(EventBytes(event) - in_.Program); }
  uint32_t ItemOffset(EventItem* item) const { return static_cast<uint32_t>(ItemBytes(item) - in_.Program); }
  EventItem* ConditionAt(uint32_t offset) const { return reinterpret_cast<EventItem*>(in_.Program + offset); }

  const PreparationInput& in_;
  EventRunState* state_;
  PreparedEvents& out_;
  uint32_t used_ = 0;
  bool damaged_ = false;
  Growing<uint32_t> pairs_;              // {handle, value} in a word
  KnownValues pairsKnown_;
  KnownValues registeredKnown_;          // {reference, partner reference} pairs registered
  Growing<uint32_t>* registrations_ = nullptr;  // per info: {partner index, partner handle}
  Growing<RememberedLoop> loopNames_;    // in program order
  Growing<Listing> listings_;
  // Named events: renumbered as they are met when the frame's table was
  // built before, else gathered until the table is built.
  bool namesBuilt_ = false;
  bool namesToBuild_ = false;
  bool renumbered_ = false;              // named events renumbered after they were listed
  Growing<EventItem*> namedEvents_;
  static constexpr uint32_t kHandleTable = 4096;
  uint16_t* byHandle_ = nullptr;         // RunObjectInfo index by definition handle
  uint32_t handles_ = 0;                 // its length
  uint16_t noInfo_ = kNoReference;       // the reference of a handle no definition has
  // What UsesSprite answered for each type met, by its low bits.
  struct SpriteUse {
    int16_t type;
    bool known, uses;
  };
  SpriteUse spriteUse_[16] = {};
  uint32_t* seen_ = nullptr;             // per info: the stamp of the condition that last listed it
  uint32_t stamp_ = 0;
  // Counting.
  uint32_t* maxSlot_ = nullptr;          // per info: its highest slot listed + 1, then its first slot
  uint32_t systemMaxSlot_[kSystemTypes] = {};
  uint32_t alwaysProper_ = 0;
  uint32_t alwaysRegion_ = 0;
  uint32_t openings_ = 0;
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
  // A loop start's and a block call's first parameter lead with what the
  // filling writes (the loop record's number, the block list's offset): those
  // words are cleared before the parameter is read, so that a parameter of
  // any kind there reads the same words at every preparation.
  const uint32_t code = ItemCode(item);
  if ((code == kCodeStartLoop || code == kCodeRunBlock) && param == FirstParam(item)) {
    if (code == kCodeStartLoop && dataSize >= 2) WriteU16At(data, 0);
    if (code == kCodeRunBlock && dataSize >= 4) WriteU32At(data, 0);
  }
  switch (ParamFormCode(param)) {
    case kParamObject:
      if (dataSize >= 6) WriteU16At(data, Resolve(ReadU16At(data + 2), ReadI16At(data + 4)));
      return;
    case kParamSystemCreate: {
      if (dataSize >= kCreatePlacementAt + 2) {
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
        WriteU16At(data + kCreatePlacementAt, placement);
      }
    }
      [[fallthrough]];
    case kParamCreate:
    case kParamPosition:
    case kParamShoot:
      if (dataSize >= kPositionFieldsSize && ReadU16At(data) != 0xFFFF)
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
      // Expressions' object tokens are resolved as the walk checks them.
      return;
  }
}

// The walk over the program: each event is prepared as it is checked, its
// parts while they are at hand: references, parameters, flags, tests and
// the slots it is listed in.
bool Preparer::Walk() {
  if (!in_.Program) return true;
  if (in_.ProgramSize > kLargestProgram) {
    damaged_ = true;
    return false;
  }
  size_t at = 0;
  for (;;) {
    EventSpan span;
    const events::Step step = events::ReadEvent(in_.Program, in_.ProgramSize, at, &span);
    if (step == events::Step::kEnd) return true;
    const Walked walked = step == events::Step::kDamaged ? Walked::kDamaged : PrepareEvent(span);
    if (walked != Walked::kWhole) {
      damaged_ = walked == Walked::kDamaged;
      return false;
    }
    at = span.offset + span.length;
  }
}

Walked Preparer::PrepareEvent(const EventSpan& span) {
  uint8_t* const program = in_.Program;
  auto* event = reinterpret_cast<EventGroup*>(program + span.offset);
  EventTests tests;
  tests.event = static_cast<uint32_t>(span.offset);
  tests.inBlock = (EventFlags(event) & kEvgInBlock) ? 1 : 0;
  uint16_t clear = 0x081F;
  uint16_t set = 0;
  const Walked walked = WalkEvent(
      program, span,
      [&](size_t token, int16_t type) {
        WriteU16At(program + token + kTokenReference, Resolve(ReadU16At(program + token + kTokenHandle), type));
      },
      [&](size_t item, const ParamSpan& param) {
        ResolveParam(reinterpret_cast<EventItem*>(program + item), reinterpret_cast<EventParam*>(program + param.offset));
      },
      [&](size_t at, bool condition) {
        auto* item = reinterpret_cast<EventItem*>(program + at);
        return ResolveItem(item) && FlagItem(event, item, &clear, &set) && (!condition || ListCondition(item, &tests));
      });
  if (walked != Walked::kWhole) return walked;
  const uint16_t flags = static_cast<uint16_t>((EventFlags(event) & ~clear) | set);
  SetEventFlags(event, static_cast<uint16_t>((flags & ~kEvgOr) | tests.flags));
  if (flags & kEvgBlockOpen) {
    ++openings_;
    // The block's list offset goes into the first run-block action's parameter.
    uint32_t word = kNoWord;
    EventItem* action = FirstEventAction(event);
    for (int a = 0; a < EventActionCount(event); ++a, action = NextItem(action)) {
      if (ItemCode(action) != kCodeRunBlock) continue;
      EventParam* param = FirstParam(action);
      if (param && ParamSize(param) >= 8) word = static_cast<uint32_t>(ParamData(param) - program);
      break;
    }
    if (!listings_.Push({tests.event, word, kListBlockOpen, 0})) return Walked::kStopped;
  }
  return Walked::kWhole;
}

// An item's reference and its loop name; a run-block action's list offset
// cleared again once its parameters are resolved (an object parameter writes
// its reference there; only offsets this preparation writes are run).
bool Preparer::ResolveItem(EventItem* item) {
  uint8_t* bytes = ItemBytes(item);
  bytes[kItemFlagsByte] &= static_cast<uint8_t>(~kItemNever);
  const int16_t type = ItemType(item);
  if (type >= 0) {
    // Loop and block actions are the system's (type -1).
    WriteU16At(bytes + kItemReference, Resolve(ItemHandle(item), type));
    return true;
  }
  const uint32_t code = ItemCode(item);
  if (code == kCodeStartLoop) {
    EventParam* first = FirstParam(item);
    if (!first || ParamSize(first) < 6) return true;
    const WideChar* name;
    size_t length;
    return !ConstantLoopName(first, &name, &length) || loopNames_.Push({ParamData(first), name, length});
  }
  if (code == kCodeStopLoop || code == kCodeSetLoopIndex) {
    const WideChar* name;
    size_t length;
    return !ConstantLoopName(FirstParam(item), &name, &length) || loopNames_.Push({nullptr, name, length});
  }
  if (code == kCodeRunBlock) {
    EventParam* first = FirstParam(item);
    if (first && ParamSize(first) >= 8) WriteU32At(ParamData(first), 0);
  }
  return true;
}

// The loop actions' names join the run frame's loop registry in program order.
bool Preparer::RegisterLoopNames() {
  for (size_t i = 0; i < loopNames_.size; ++i)
    if (!FindOrAddLoop(state_, loopNames_.data[i].name, loopNames_.data[i].length, nullptr)) return false;
  return true;
}

void Preparer::AddPair(uint16_t handle, uint16_t value) {
  const uint32_t pair = handle | static_cast<uint32_t>(value) << 16;
  if (pairsKnown_.Has(pair)) return;
  for (size_t i = 0; i < pairs_.size; ++i)
    if (pairs_.data[i] == pair) {
      pairsKnown_.Note(pair);
      return;
    }
  // A buffer that cannot grow keeps what it has.
  if (pairs_.size == pairs_.capacity && !pairs_.Reserve(pairs_.capacity + kPairsStep)) return;
  pairs_.data[pairs_.size++] = pair;
  pairsKnown_.Note(pair);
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

// An item's part of its event's flags (the bits it clears and sets), the
// interest flags of the definitions it concerns, their partner
// registrations and the stop and bounce pairs. The event's conditions before
// the item are resolved already.
bool Preparer::FlagItem(EventGroup* event, EventItem* item, uint16_t* clear, uint16_t* set) {
  const uint32_t code = ItemCode(item);
  const int16_t type = ItemType(item);
  const int16_t number = ItemNumber(item);
  if (type < 2) {
    if (code == kCodeOnce) *clear &= static_cast<uint16_t>(~kEvgOnce);
    if (code == kCodeClickObject || code == kCodeObjectClicked) {
      EventParam* param = code == kCodeClickObject ? FirstParam(item) : ItemParam(item, 1);
      ForMembers(ObjectParamReference(param), [&](uint32_t d) { in_.Infos[d].InterestFlags |= 0x0100; });
    }
    return true;
  }
  const uint16_t own = ItemReference(item);
  switch (number) {
    case ~kCndOverlapping:
    case ~kCndObjectCollision: {
      const bool collision = number == ~kCndObjectCollision;
      const uint16_t base = collision ? 0x0180 : 0x0100;
      EventParam* first = FirstParam(item);
      const uint16_t other = ObjectParamReference(first);
      const uint16_t ownFlags = base | (UsesSprite(ObjectParamType(first)) ? 0 : 0x1000);
      const uint16_t otherFlags = base | (UsesSprite(type) ? 0 : 0x1000);
      ForMembers(own, [&](uint32_t d) { in_.Infos[d].InterestFlags |= ownFlags; });
      ForMembers(other, [&](uint32_t d) { in_.Infos[d].InterestFlags |= otherFlags; });
      // Each pair of references registers its members once.
      const uint32_t references = static_cast<uint32_t>(own) << 16 | other;
      if (collision && !in_.StartDeferred && !registeredKnown_.Has(references)) {
        bool ok = true;
        ForMembers(own, [&](uint32_t a) {
          ForMembers(other, [&](uint32_t b) { ok = ok && Register(a, b) && Register(b, a); });
        });
        if (!ok) return false;
        registeredKnown_.Note(references);
      }
      break;
    }
    case ~kCndBackdropCollision:
      ForMembers(own, [&](uint32_t d) { in_.Infos[d].InterestFlags |= 0x0200; });
      break;
    case ~kCndEnterPlayfield:
    case ~kCndLeavePlayfield:
      ForMembers(own, [&](uint32_t d) { in_.Infos[d].InterestFlags |= 0x0400; });
      break;
    case kActStop:
    case kActBounce: {
      *set |= kEvgStopBounce;
      const int conditions = EventConditionCount(event);
      ForMembers(own, [&](uint32_t d) {
        const uint16_t handle = in_.Infos[d].Handle;
        EventItem* condition = FirstEventItem(event);
        for (int c = 0; c < conditions; ++c, condition = NextItem(condition)) {
          if (ItemType(condition) < 2) continue;
          // Only collisions and leaving the playfield pair with the action.
          const int16_t n = ItemNumber(condition);
          if (n != ~kCndObjectCollision && n != ~kCndBackdropCollision && n != ~kCndLeavePlayfield) continue;
          if (!HasMember(ItemReference(condition), d)) continue;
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
      break;
    }
    case kActScratch:
      *set |= kEvgScratch;
      break;
    default:
      break;
  }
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
  for (size_t e = 0; e < namedEvents_.size; ++e) {
    const WideChar* text;
    size_t length;
    if (!ConstantLoopName(FirstParam(namedEvents_.data[e]), &text, &length)) {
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
    // The conditions were listed under their old number: the counting reads
    // their slots again.
    for (size_t e = 0; e < namedEvents_.size; ++e) Renumber(namedEvents_.data[e]);
    renumbered_ = true;
  }
  names.Free();
  return true;
}

// A named event whose name is in the frame's table takes the number of its
// name's slot.
void Preparer::Renumber(EventItem* condition) const {
  const WideChar* text;
  size_t length;
  if (!ConstantLoopName(FirstParam(condition), &text, &length)) return;
  if (const uint16_t slot = NamedEventSlot(*in_.NamedEvents, text, length))
    WriteU16At(ItemBytes(condition) + kItemNumberField, static_cast<uint16_t>(-static_cast<int32_t>(slot)));
}

// ---------------------------------------------------------------------------
// Which conditions start a test, the event flags they give, the renumbered
// named events and the unified OR markers.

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
  const uint16_t own = ItemReference(condition);
  const bool collision = ItemNumber(condition) == ~kCndObjectCollision;
  const uint16_t other = collision ? ObjectParamReference(FirstParam(condition)) : kNoReference;
  if (!((own | other) & kQualifierBit)) {
    // Two definitions at most: no need to note which are listed.
    if (own < used_) f(-1, own, slot);
    if (collision && other != own && other < used_) f(-1, other, slot);
    return;
  }
  ++stamp_;
  auto list = [&](uint32_t info) {
    if (seen_[info] == stamp_) return;
    seen_[info] = stamp_;
    f(-1, info, slot);
  };
  ForMembers(own, list);
  if (collision) ForMembers(other, list);
}

// A condition of an event, in order: its named event renumbered, its OR
// marker made of the event's first kind, and what it adds to the lists: the
// first condition and each that follows an OR marker start a test, listed in
// their slots (the slot counts widened to cover them) and, when tested every
// pass, in the always-list or a block's list; on-loop conditions and block
// ends are noted for the filling.
bool Preparer::ListCondition(EventItem* item, EventTests* tests) {
  uint32_t code = ItemCode(item);
  if (ItemType(item) >= 2 && (code & 0xFFFF0000) == kNamedEventNumberField) {
    if (namesBuilt_) {
      Renumber(item);
      code = ItemCode(item);
    } else if (namesToBuild_ && !namedEvents_.Push(item)) {
      return false;
    }
  }
  const bool starts = tests->starts;
  tests->starts = code == kCodeOrMarker || code == kCodeLogicalOrMarker;
  if (tests->starts) {
    tests->flags |= kEvgOr;
    if (!tests->marker) tests->marker = code;
    if (code != tests->marker) WriteU32At(ItemBytes(item) + 2, tests->marker);
    if (tests->marker == kCodeLogicalOrMarker) tests->flags |= kEvgLogicalOr;
  }
  const uint32_t at = ItemOffset(item);
  if (code == kCodeBlockEnd) {
    tests->flags |= kEvgSkip;
    ++alwaysRegion_;
    return listings_.Push({tests->event, at, kListBlockEnd, 0});
  }
  if (!starts) return true;
  bool ok = true;
  if (ItemFlags(item) & kItemAlways) {
    ++alwaysRegion_;
    if (!tests->inBlock) ++alwaysProper_;
    ok = listings_.Push({tests->event, at, kListAlways, tests->inBlock});
  }
  ForTestSlots(item, [&](int system, uint32_t info, int32_t slot) {
    uint32_t& top = system >= 0 ? systemMaxSlot_[system] : maxSlot_[info];
    if (static_cast<uint32_t>(slot) + 1 > top) top = static_cast<uint32_t>(slot) + 1;
    const uint32_t target = system >= 0 ? kListSystem | static_cast<uint32_t>(system) : info;
    ok = ok && listings_.Push({tests->event, at, target, static_cast<uint32_t>(slot)});
  });
  if (code == kCodeOnLoop) ok = ok && listings_.Push({tests->event, at, kListOnLoop, 0});
  return ok;
}

bool Preparer::Count() {
  // The index table: the system types -7 to -1, then every definition; each
  // type's and definition's slots are the header's (or the plug-in's) count,
  // widened to every slot the program uses.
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
  // maxSlot_ holds each definition's first slot in the table from here on.
  for (uint32_t i = 0; i < used_; ++i) {
    const uint32_t own = kCommonSlots + OwnSlots(in_.Infos[i].ObjectType);
    out_.InfoSlotCounts[i] = maxSlot_[i] > own ? maxSlot_[i] : own;
    in_.Infos[i].IndexTableOffset = static_cast<uint32_t>(slots * 4);
    in_.Infos[i].ListOffset = in_.Infos[i].IndexTableOffset;
    maxSlot_[i] = static_cast<uint32_t>(slots);
    slots += out_.InfoSlotCounts[i];
  }
  if (slots > 0x3FFFFFFF) return false;
  out_.SlotCount = static_cast<uint32_t>(slots);
  out_.IndexTable = static_cast<uint32_t*>(AllocZeroBlock((slots + 1) * sizeof(uint32_t)));
  if (!out_.IndexTable) return false;
  // Entries per slot, counted in the slots themselves; each listing keeps
  // its slot's position.
  for (size_t i = 0; i < listings_.size; ++i) {
    Listing& listing = listings_.data[i];
    if (listing.target >= kListAlways) continue;
    if (renumbered_) listing.slot = static_cast<uint32_t>(ConditionSlot(ItemCode(ConditionAt(listing.condition))));
    // Targets are the walk's own: a system type's index or a used definition.
    const bool system = (listing.target & kListSystem) != 0;
    const uint32_t count = system ? out_.SystemSlotCount[listing.target & 0xFF] : out_.InfoSlotCounts[listing.target];
    if (listing.slot >= count) {
      listing.target = kListNowhere;
      continue;
    }
    listing.slot += system ? out_.SystemFirstSlot[listing.target & 0xFF] : maxSlot_[listing.target];
    ++out_.IndexTable[listing.slot];
  }
  // Offsets: the always-list region first (with room for the end entry of
  // every nested block), then each listed slot's list.
  uint64_t offset = 8ull * (alwaysRegion_ + openings_) + 8;
  const uint64_t firstList = offset;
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
  // The always-list region keeps 0xFF where its nested block lists leave
  // room; each slot's list is written whole by the filling, its end entry
  // included.
  std::memset(out_.ListArea, 0xFF, static_cast<size_t>(firstList));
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

// An on-loop event with a constant name: the name joins the loop registry
// and, when a loop start of that name exists, the event joins the name's
// loop record, whose number + 1 goes into the first such start.
bool Preparer::FillLoopEvent(const Listing& listing) {
  const WideChar* name;
  size_t length;
  if (!ConstantLoopName(FirstParam(ConditionAt(listing.condition)), &name, &length)) {
    state_->DynamicLoopNames = 1;
    return true;
  }
  if (!FindOrAddLoop(state_, name, length, nullptr)) return false;
  for (size_t l = 0; l < loopNames_.size; ++l) {
    const RememberedLoop& start = loopNames_.data[l];
    if (!start.word || start.length != length || !SameLoopName(start.name, name, length)) continue;
    const int32_t record = FindOrAddNamedLoop(&out_, name, length);
    auto* event = reinterpret_cast<EventGroup*>(in_.Program + listing.event);
    const uint32_t hasOr = (EventFlags(event) & kEvgOr) ? 1 : 0;
    if (record < 0 || !AppendNamedLoopEvent(&out_.NamedLoops[record], listing.event, hasOr)) return false;
    WriteU16At(start.word, static_cast<uint16_t>(record + 1));
    break;
  }
  return true;
}

// The lists, in program order: an always-tested condition of an event in a
// block goes to the innermost open block's list (dropped when none is open),
// one of any other event to the always-list; every entry goes to its slots'
// lists; a block's list is copied after the always-list when it closes.
bool Preparer::Fill() {
  for (size_t i = 0; i < listings_.size; ++i) {
    const Listing& listing = listings_.data[i];
    const EventListEntry entry = {listing.event, listing.condition};
    if (listing.target < kListAlways) {
      // Most entries go to a slot's list.
      uint32_t& cursor = cursors_[listing.slot];
      std::memcpy(out_.ListArea + cursor, &entry, sizeof entry);
      cursor += 8;
      continue;
    }
    switch (listing.target) {
      case kListAlways:
        if (listing.slot) {
          if (blocks_.size && !blockEntries_.Push(entry)) return false;
        } else {
          std::memcpy(out_.ListArea + alwaysCursor_, &entry, sizeof entry);
          alwaysCursor_ += 8;
        }
        break;
      case kListOnLoop:
        if (!FillLoopEvent(listing)) return false;
        break;
      case kListBlockEnd:
        if (blocks_.size) CloseBlock();
        break;
      case kListBlockOpen:
        if (!blocks_.Push({listing.condition == kNoWord ? nullptr : in_.Program + listing.condition,
                           blockEntries_.size}))
          return false;
        break;
      default:  // kListNowhere
        break;
    }
  }
  // A block the program never closes ends with the program.
  while (blocks_.size) CloseBlock();
  // Each slot's list ends where its cursor stands.
  const EventListEntry end = {kEventListEnd, kEventListEnd};
  for (uint32_t s = 0; s < out_.SlotCount; ++s)
    if (out_.IndexTable[s]) std::memcpy(out_.ListArea + cursors_[s], &end, sizeof end);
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
  ResetInfos();
  out_.InfoCount = used_;
  PrepareResult result = PrepareResult::kNoMemory;
  auto work = [&]() -> bool {
    if (!pairs_.Reserve(kPairsFirst)) return false;
    if (!BuildHandleTable() || !BuildQualifierMembers()) return false;
    registrations_ = static_cast<Growing<uint32_t>*>(AllocZeroBlock((used_ + 1) * sizeof(Growing<uint32_t>)));
    maxSlot_ = static_cast<uint32_t*>(AllocZeroBlock((used_ + 1) * sizeof(uint32_t)));
    seen_ = static_cast<uint32_t*>(AllocZeroBlock((used_ + 1) * sizeof(uint32_t)));
    if (!registrations_ || !maxSlot_ || !seen_) return false;
    if (in_.NamedEvents) {
      const NamedEventTable* table = *in_.NamedEvents;
      namesBuilt_ = table && table->State == NamedEventTable::kBuilt;
      namesToBuild_ = !table || table->State == NamedEventTable::kEmpty;
    }
    if (!Walk()) {
      if (damaged_) result = PrepareResult::kDamaged;
      return false;
    }
    return RegisterLoopNames() && NameEvents() && Count() && Fill() && BuildPartnerLists() &&
           CompactRegistrations() && AllocateEvaluation();
  };
  const bool ready = work();
  // The temporaries.
  if (registrations_) {
    for (uint32_t i = 0; i <= used_; ++i) registrations_[i].Free();
    FreeAndClear(registrations_);
  }
  pairs_.Free();
  loopNames_.Free();
  // The working records stay for the next preparation.
  if (ready) {
    out_.Listings = listings_.data;
    listings_ = Growing<Listing>{};
  }
  listings_.Free();
  namedEvents_.Free();
  blockEntries_.Free();
  blocks_.Free();
  FreeAndClear(byHandle_);
  FreeAndClear(seen_);
  FreeAndClear(maxSlot_);
  FreeAndClear(cursors_);
  FreeAndClear(spare_);
  for (uint32_t i = 0; i < used_; ++i) in_.Infos[i].ListFlags = in_.Infos[i].InterestFlags;
  if (ready) return PrepareResult::kReady;
  // A refused program leaves nothing of what its events gave the definitions.
  ResetInfos();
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

bool CheckEventProgram(const uint8_t* program, size_t size) { return program && CheckProgram(program, size); }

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
  FreeBlock(prepared.Listings);
  prepared = PreparedEvents{};
  for (uint32_t i = 0; infos && i < infoCount && infos[i].Handle != 0xFFFF; ++i) FreeAndClear(infos[i].PartnerRegistrations);
  FreeAndClear(state->SaveArea);
  state->SaveCursor = nullptr;
  state->SaveCapacity = 0;
  FreeAndClear(state->QualifierIterations);
}

}  // namespace velm
