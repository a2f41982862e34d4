// The frame start's reset of an event program's run state: event flags
// masked to what outlives a run, the groups that start inactive made
// inactive, the run-time words of events and items cleared. Free of Windows
// calls; a program that is not whole is left as it is (its preparation
// refuses it). Also the reading of group markers that the group actions
// share, and whether a program tests the players' controls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "events/records/event_records.h"

namespace velm {

// Group flags of a group-start marker's parameter: inactive at the start, set
// while an enclosing group is inactive, set while an action has deactivated
// the group.
constexpr uint16_t kGroupDeactivatedAtStart = 0x0001;
constexpr uint16_t kGroupOuterInactive = 0x0004;
constexpr uint16_t kGroupInactive = 0x0008;

inline EventGroup* NextEvent(EventGroup* event) {
  return reinterpret_cast<EventGroup*>(EventBytes(event) + EventSize(event));
}
// The code of the event's first condition, 0 without one.
inline uint32_t FirstCode(EventGroup* event) {
  return EventConditionCount(event) ? ItemCode(FirstEventItem(event)) : 0;
}
// The group flags word of a group-start marker, or null.
inline uint8_t* GroupWord(EventGroup* event) {
  if (FirstCode(event) != kCodeGroupStart) return nullptr;
  EventParam* param = FirstParam(FirstEventItem(event));
  return param && ParamSize(param) >= 6 ? ParamData(param) : nullptr;
}

void ResetEventGroups(uint8_t* program, size_t size);

// True when a condition anywhere in the program tests the players' controls
// (the players' "control pressed" and "control down", negated or not),
// whatever group holds it and wherever it stands in its event: preparation
// lists only the conditions that begin events, the others are tested all the
// same. Also true for a damaged program (what it holds is unknown); false
// for none.
bool ProgramTestsPlayerControls(const uint8_t* program, size_t size);

}  // namespace velm
