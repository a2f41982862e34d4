// The conditions common to all objects (numbers 0 to 79): the first-condition
// table (the condition opens an event raised with a trigger) and the variant
// table (every other position), registered in the dispatch tables. Most are
// filters over the selected objects (object_events/common_objects/object_filters.h);
// the negate bit is applied per object by 2 to 9, 21, 22 and the variants of
// 10 to 13, and ignored by the others.
#pragma once

#include <cstdint>

#include "velm/events.h"

namespace velm {

// Whether a LoopCount stamp is of this pass or the last (0 is none).
bool IsRecentStamp(uint32_t stamp);

// The immediate conditions of contact (first table), which the border and
// collision checks raise with the object as trigger: 10 and 11 (sides mask
// against the event value), 12, and 13 (the pair of the trigger and the
// object the run frame's other-object word names).
int32_t OnBorderContact(EventItem* item, ObjectRecord* trigger);
int32_t OnBackdropContact(EventItem* item, ObjectRecord* trigger);
int32_t OnObjectContact(EventItem* item, ObjectRecord* trigger);
// Each-object loops (40 and 43 to 79): the object of the running loop of
// that name on the item's object becomes the selection.
int32_t OnEachObjectLoop(EventItem* item, ObjectRecord* trigger);

// Fills both tables of the common conditions.
void RegisterCommonConditions();

}  // namespace velm
