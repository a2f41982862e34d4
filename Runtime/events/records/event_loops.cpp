/*
 * Keeps two arrays of loops keyed by name: the run state's Loops and the prepared program's
 * NamedLoops. Both are searched from the front with SameLoopName, and a name not found is copied
 * into a block that the entry owns until the registry is freed. The copy is made before the array
 * grows and is freed again if growing fails, so a failed insert leaves the array and its count as
 * they were. Growing can move an array, so a position stays good across inserts while a pointer to
 * an entry does not.
 */
#include "events/records/event_loops.h"

#include <cstring>

#include "events/records/event_records.h"
#include "ground/records/player_memory.h"

namespace velm {

namespace {

WideChar FoldAToZ(WideChar c) { return c >= u'a' && c <= u'z' ? static_cast<WideChar>(c - u'a' + u'A') : c; }

WideChar* CopyName(const WideChar* name, size_t length) {
  // One unit more than the name takes the closing zero, so an empty name still gets a block of its
  // own.
  WideChar* copy = static_cast<WideChar*>(AllocBlock((length + 1) * sizeof(WideChar)));
  if (!copy) return nullptr;
  if (length) std::memcpy(copy, name, length * sizeof(WideChar));
  copy[length] = 0;
  return copy;
}

}  // namespace

bool SameLoopName(const WideChar* a, const WideChar* b, size_t bLength) {
  if (!a) return bLength == 0;
  // Either name may lie in the program at any byte offset.
  size_t i = 0;
  for (; i < bLength; ++i) {
    const WideChar c = static_cast<WideChar>(ReadU16At(a + i));
    // A zero unit in a means that a is the shorter name; stopping here keeps the loop from reading
    // past its end.
    if (!c || FoldAToZ(c) != FoldAToZ(static_cast<WideChar>(ReadU16At(b + i)))) return false;
  }
  // The units of b are used up, so a must end here too: "abc" against the two units "ab" reads 'c'
  // and is refused.
  return ReadU16At(a + i) == 0;
}

bool ConstantLoopName(EventParam* param, const WideChar** name, size_t* length) {
  if (!param || !events::IsExpressionCode(ParamCode(param))) return false;
  uint8_t* token = FirstToken(param);
  if (TokenCode(token) != kTokenStringConstant) return false;
  uint8_t* next = token + TokenSize(token);
  // A code other than 0 after the constant means the expression goes on, so the name is not
  // constant.
  if (TokenCode(next) != 0) return false;
  const WideChar* text = reinterpret_cast<const WideChar*>(token + events::kTokenHeader);
  size_t n = 0;
  while (ReadU16At(text + n)) ++n;
  *name = text;
  *length = n;
  return true;
}

EventLoop* FindLoop(EventRunState* state, const WideChar* name, size_t length) {
  for (int32_t i = 0; i < state->LoopCount; ++i)
    if (SameLoopName(state->Loops[i].Name, name, length)) return &state->Loops[i];
  return nullptr;
}

EventLoop* FindOrAddLoop(EventRunState* state, const WideChar* name, size_t length, int32_t* position) {
  for (int32_t i = 0; i < state->LoopCount; ++i) {
    if (SameLoopName(state->Loops[i].Name, name, length)) {
      if (position) *position = i;
      return &state->Loops[i];
    }
  }
  WideChar* copy = CopyName(name, length);
  if (!copy) return nullptr;
  // The registry grows by one entry at a time.
  void* loops = state->Loops;
  if (!TryRealloc((static_cast<size_t>(state->LoopCount) + 1) * sizeof(EventLoop), &loops)) {
    FreeBlock(copy);
    return nullptr;
  }
  state->Loops = static_cast<EventLoop*>(loops);
  EventLoop* entry = &state->Loops[state->LoopCount];
  *entry = {copy, 0, 0};
  if (position) *position = state->LoopCount;
  // The count goes up last, once the entry is filled in.
  ++state->LoopCount;
  return entry;
}

void FreeLoopRegistry(EventRunState* state) {
  for (int32_t i = 0; i < state->LoopCount; ++i) FreeBlock(state->Loops[i].Name);
  FreeAndClear(state->Loops);
  state->LoopCount = 0;
  state->CurrentLoopName = nullptr;
}

int32_t FindOrAddNamedLoop(PreparedEvents* prepared, const WideChar* name, size_t length) {
  for (uint32_t i = 0; i < prepared->NamedLoopCount; ++i)
    if (SameLoopName(prepared->NamedLoops[i].Name, name, length)) return static_cast<int32_t>(i);
  WideChar* copy = CopyName(name, length);
  if (!copy) return -1;
  void* records = prepared->NamedLoops;
  if (!TryRealloc((prepared->NamedLoopCount + 1) * sizeof(NamedLoopRecord), &records)) {
    FreeBlock(copy);
    return -1;
  }
  prepared->NamedLoops = static_cast<NamedLoopRecord*>(records);
  NamedLoopRecord* record = &prepared->NamedLoops[prepared->NamedLoopCount];
  *record = {nullptr, 0, 0, 0, copy, -1};
  return static_cast<int32_t>(prepared->NamedLoopCount++);
}

bool AppendNamedLoopEvent(NamedLoopRecord* record, uint32_t event, uint32_t hasOr) {
  if (record->Count == record->Capacity) {
    const uint32_t capacity = record->Capacity ? record->Capacity * 2 : 4;
    void* events = record->Events;
    // Two words an event and one for the end mark: the first block, for 4 events, has 9 words, the
    // next, for 8, has 17.
    if (!TryRealloc((static_cast<size_t>(capacity) * 2 + 1) * sizeof(uint32_t), &events)) return false;
    record->Events = static_cast<uint32_t*>(events);
    record->Capacity = capacity;
  }
  record->Events[2 * record->Count] = event;
  record->Events[2 * record->Count + 1] = hasOr;
  ++record->Count;
  // The end mark moves with each append, so the list can be read at any time. After one append the
  // words are event, hasOr, 0xFFFFFFFF, and the next event overwrites the mark.
  record->Events[2 * record->Count] = 0xFFFFFFFF;
  record->OrFlags |= hasOr;
  return true;
}

void FreeNamedLoops(PreparedEvents* prepared) {
  for (uint32_t i = 0; i < prepared->NamedLoopCount; ++i) {
    FreeBlock(prepared->NamedLoops[i].Events);
    FreeBlock(prepared->NamedLoops[i].Name);
  }
  FreeAndClear(prepared->NamedLoops);
  prepared->NamedLoopCount = 0;
}

}  // namespace velm
