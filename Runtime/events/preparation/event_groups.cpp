/*
 * Rewrites an event program in place so that a new run starts from a known state. ResetEventGroups
 * goes over it three times: the first pass works out from each group's marker whether it starts
 * inactive, the second hands inactive groups to Deactivate, and the third clears ordinary events
 * and their items. A separate scan only reads the program, looking for conditions on the players'
 * controls.
 */
#include "events/preparation/event_groups.h"

#include "events/preparation/program_preparation.h"
#include "events/records/event_records.h"

namespace velm {

namespace {

// Event flags that outlive a run: a nested block's flags and those frame start
// keeps for itself.
constexpr uint16_t kKeptFlags = 0xA140;
constexpr uint16_t kInactiveKept = 0xE140;

bool Ends(EventGroup* event) { return ReadI16At(EventBytes(event)) == 0; }

void MaskFlags(EventGroup* event) { SetEventFlags(event, EventFlags(event) & kKeptFlags); }

// Makes the events from a group-start marker to its matching end inactive,
// marking the nested groups as inside an inactive one; returns the event
// after the end.
EventGroup* Deactivate(EventGroup* start) {
  // Nested groups are counted to find the right end: start, start, end, end gives 1, 2, 1, 0 and
  // stops there.
  int depth = 0;
  EventGroup* event = start;
  for (; !Ends(event); event = NextEvent(event)) {
    const uint32_t code = FirstCode(event);
    if (event != start) MaskFlags(event);
    SetEventFlags(event, static_cast<uint16_t>((EventFlags(event) & kInactiveKept) | kEvgSkip));
    if (code == kCodeGroupStart) {
      if (event != start)
        if (uint8_t* word = GroupWord(event)) WriteU16At(word, ReadU16At(word) | kGroupOuterInactive);
      ++depth;
    } else if (code == kCodeGroupEnd && --depth == 0) {
      return NextEvent(event);
    }
  }
  return event;
}

}  // namespace

void ResetEventGroups(uint8_t* program, size_t size) {
  // The loops below follow stored sizes without bounds tests, so the program must be found whole
  // first; null is refused here too.
  if (!CheckEventProgram(program, size)) return;
  auto* first = reinterpret_cast<EventGroup*>(program);
  // The group flags: a group an action deactivated starts inactive.
  for (EventGroup* event = first; !Ends(event); event = NextEvent(event)) {
    MaskFlags(event);
    if (uint8_t* word = GroupWord(event)) {
      // Clears 0x0004 and 0x0008, then sets 0x0008 anew from 0x0001: 0x000D becomes 0x0001, then
      // 0x0009.
      uint16_t flags = ReadU16At(word) & 0xFFF3;
      if (flags & kGroupDeactivatedAtStart) flags |= kGroupInactive;
      WriteU16At(word, flags);
    }
  }
  // The body does the stepping, since Deactivate answers the event after the whole group. Groups
  // nested in it are passed over and keep the kGroupOuterInactive it gave them.
  for (EventGroup* event = first; !Ends(event);) {
    MaskFlags(event);
    uint8_t* word = GroupWord(event);
    if (word) WriteU16At(word, ReadU16At(word) & ~kGroupOuterInactive);
    event = word && (ReadU16At(word) & kGroupInactive) ? Deactivate(event) : NextEvent(event);
  }
  // The run-time words of the ordinary events and their items.
  for (EventGroup* event = first; !Ends(event); event = NextEvent(event)) {
    const uint32_t code = FirstCode(event);
    if (code == kCodeGroupStart || code == kCodeGroupEnd) continue;
    SetEventWordA(event, 0);
    SetEventWordB(event, 0);
    EventItem* item = FirstEventItem(event);
    const int conditions = EventConditionCount(event);
    for (int i = 0; i < conditions + EventActionCount(event); ++i, item = NextItem(item)) {
      SetItemFlags(item, ItemFlags(item) & (i < conditions ? 0x3D : 0xEE));
      EventParam* param = FirstParam(item);
      // Reloads the second 32-bit value from the first; 12 bytes are the 4-byte header and both
      // values.
      for (int p = 0; p < ItemParamCount(item); ++p, param = NextParam(param))
        if (ParamCode(param) == kParamEvery && ParamSize(param) >= 12)
          WriteU32At(ParamData(param) + 4, ReadU32At(ParamData(param)));
    }
  }
}

bool ProgramTestsPlayerControls(const uint8_t* program, size_t size) {
  constexpr uint32_t kControlPressed = ConditionCode(kObjTypePlayers, 3);
  constexpr uint32_t kControlDown = ConditionCode(kObjTypePlayers, 5);
  if (!program) return false;
  for (size_t at = 0;;) {
    events::EventSpan event;
    const events::Step step = events::ReadEvent(program, size, at, &event);
    if (step == events::Step::kEnd) return false;
    if (step == events::Step::kDamaged) return true;
    const size_t end = event.offset + event.length;
    size_t itemAt = event.offset + events::kEventHeader;
    for (int i = 0; i < event.conditions; ++i) {
      events::ItemSpan item;
      // Conditions must lie inside their own event; one that does not counts as damage and answers
      // true.
      if (!events::ReadItem(program, end, itemAt, true, &item)) return true;
      const uint32_t code = ReadU32At(program + item.offset + 2);
      if (code == kControlPressed || code == kControlDown) return true;
      itemAt = item.offset + item.length;
    }
    at = end;
  }
}

}  // namespace velm
