/*
 * Turns a stored transition record into a view whose name and parameters point into the caller's
 * block, which must therefore outlive the view.
 */
#include "data/reader/transition_record.h"

#include <cstring>

#include "data/reader/byte_source.h"

namespace velm {

bool ReadTransitionRecord(const uint8_t* record, uint32_t size, bool wideName, TransitionRecordView* out) {
  if (!record || size < kTransitionRecordHeader) return false;
  TransitionRecordView v = {};
  v.Identifier = ReadU32(record + 4);
  v.DurationMs = ReadU32(record + 8);
  // The wide bit may also come from the stored flags, even when wideName is false.
  v.Flags = ReadU32(record + 12) | (wideName ? static_cast<uint32_t>(kTransitionWideName) : 0u);
  v.Colour = ReadU32(record + 16);
  const uint32_t name = ReadU32(record + 20), params = ReadU32(record + 24);
  v.ParamsSize = ReadU32(record + 28);
  // Refusing name == size keeps room at least 1.
  if (name >= size || !Inside(params, v.ParamsSize, size)) return false;
  v.Name = record + name;
  const uint32_t room = size - name;
  if (v.Flags & kTransitionWideName) {
    while (2 * v.NameUnits + 1 < room && ReadU16(v.Name + 2 * v.NameUnits)) ++v.NameUnits;
    // The two-byte terminator must fit too: room 4 with two non-zero units gives 5 >= 4 and fails.
    if (2 * v.NameUnits + 1 >= room) return false;
  } else {
    const void* end = std::memchr(v.Name, 0, room);
    if (!end) return false;
    v.NameUnits = static_cast<uint32_t>(static_cast<const uint8_t*>(end) - v.Name);
  }
  v.Params = record + params;
  *out = v;
  return true;
}

}  // namespace velm
