// The stored description of a frame's or an object's fade: {u32 (not read),
// u32 transition identifier, u32 duration in ms, u32 flags (0x1 a colour is
// given, 0x2 the module name is UTF-16, else ANSI), u32 colour, u32 offset
// of the module name, u32 offset of the parameter block, u32 its size},
// offsets from the record's start. Portable: no Windows calls.
#pragma once

#include <cstdint>

namespace velm {

enum : uint32_t {
  kTransitionRecordHeader = 32,
  kTransitionColourGiven = 0x1,
  kTransitionWideName = 0x2,
};

struct TransitionRecordView {
  uint32_t Identifier;
  uint32_t DurationMs;
  uint32_t Flags;
  uint32_t Colour;           // 0x00BBGGRR
  const uint8_t* Name;       // NUL-ended inside the record, UTF-16 (Flags & 0x2) or ANSI
  uint32_t NameUnits;        // characters before the terminator
  const uint8_t* Params;
  uint32_t ParamsSize;
};

// Reads the record of `size` bytes; `wideName` marks the name as UTF-16
// whatever the flags say. False when the record is shorter than its header,
// its name does not end inside it or its parameter block lies outside it.
bool ReadTransitionRecord(const uint8_t* record, uint32_t size, bool wideName, TransitionRecordView* out);

}  // namespace velm
