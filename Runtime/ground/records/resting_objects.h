// Objects at rest. An object whose handler, run again, would change nothing
// (a still animated object: no movement step, no animation step, no
// flashing, no fade, inside the active zone, no redisplay request and no
// condition records of this pass or the last) is marked in the run frame's
// resting set by its handler. The frame loop's object pass and its redisplay
// step then skip it without reading its record, which with many still
// objects is most of a pass.
//
// The mark holds only while nothing from outside changes the object: what
// acts on an object outside its own handler wakes it first (actions through
// their action object, conditions recorded for it, the plug-in services that
// move, animate, redisplay or re-handle it, fades, showing and hiding,
// destruction), a new object starts awake, and scrolling, a new active zone
// and frame start wake every object. The redisplay request is the one word
// the pass still reads of every object: plug-ins write it into the record
// directly, and the redisplay step wakes the object it finds it set on.
#pragma once

#include <cstdint>
#include <cstring>

#include "ground/records/app_state.h"

namespace velm {

inline bool IsObjectResting(const RunFrame* run, uint32_t number) {
  return run->RestingObjects && number < run->MaxObjects && (run->RestingObjects[number >> 5] >> (number & 31) & 1);
}

inline void PutObjectToRest(ObjectRecord* object) {
  RunFrame* run = object->Frame;
  if (run && run->RestingObjects && object->Number < run->MaxObjects)
    run->RestingObjects[object->Number >> 5] |= 1u << (object->Number & 31);
}

inline void WakeObjectNumber(RunFrame* run, uint32_t number) {
  if (run && run->RestingObjects && number < run->MaxObjects)
    run->RestingObjects[number >> 5] &= ~(1u << (number & 31));
}

inline void WakeObject(ObjectRecord* object) {
  if (object) WakeObjectNumber(object->Frame, object->Number);
}

inline void WakeAllObjects(RunFrame* run) {
  if (run && run->RestingObjects) std::memset(run->RestingObjects, 0, 4 * ((run->MaxObjects + 31) / 32));
}

// The number of resting entries from `number` on, at most to the end of its
// word of the set (0 when that entry is awake).
inline uint32_t RestingRunFrom(const RunFrame* run, uint32_t number) {
  if (!run->RestingObjects) return 0;
  const uint32_t awake = ~(run->RestingObjects[number >> 5] >> (number & 31));
  return awake ? static_cast<uint32_t>(__builtin_ctz(awake)) : 32;
}

}  // namespace velm
