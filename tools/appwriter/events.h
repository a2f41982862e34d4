// A frame's event blocks: "ER>>" (counts and qualifiers), "ERes" (the program's
// size), "ERev" (program bytes) and "<<ER", and the smallest record builders
// for events, conditions, actions and parameters.
#pragma once

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "bytes.h"

namespace velm::appwriter {

struct EventProgram {
  uint16_t maxObjects = 300;
  std::optional<uint16_t> objectInfoCount;  // default: the frame's definitions of type 2 and above, plus one
  uint16_t playerCount = 1;
  std::array<uint16_t, 17> conditionCounts{};  // per object type -7 to 9
  std::vector<std::pair<uint16_t, uint16_t>> qualifiers;  // {qualifier, object type}
  std::vector<Bytes> events;  // stored events, back to back in the program
  size_t eventsPerBlock = 0;  // events per "ERev" block (0: all in one)
  std::optional<uint32_t> reservedSize;  // the "ERes" size (default: the program's size)

  // "ER>>" ... "<<ER"; an empty program has "ERes" 0 and no "ERev".
  Bytes Encode(uint16_t defaultObjectInfoCount) const;
};

// An event parameter: i16 size, i16 code, the data.
Bytes EventParam(int16_t code, const Bytes& data);

// A condition or action: u16 size, i16 object type, i16 number (a condition's
// is stored as ~n), u16 definition handle or qualifier, i16 0, u8 flags, u8
// modifiers (bit 0 negated), u8 parameter count, u8 0, a condition's u16
// identifier, then the parameters.
Bytes EventCondition(int16_t type, int16_t number, uint16_t handle, const std::vector<Bytes>& params = {},
                     uint8_t flags = 0, uint8_t modifiers = 0, uint16_t identifier = 0);
Bytes EventAction(int16_t type, int16_t number, uint16_t handle, const std::vector<Bytes>& params = {},
                  uint8_t flags = 0);

// An event: i16 minus its size, u8 condition count, u8 action count, u16 flags,
// u16 0, two u32 run-time words 0, then its conditions and actions.
Bytes Event(const std::vector<Bytes>& conditions, const std::vector<Bytes>& actions, uint16_t flags = 0);

}  // namespace velm::appwriter
