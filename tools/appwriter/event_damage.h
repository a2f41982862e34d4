// Damaged forms of an event program, for the tests of the program's reader,
// preparation and evaluator, which must refuse them without an overrun, a
// hang or a write beyond a parameter, and for fuzzing seed corpora.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "events.h"

namespace velm::appwriter {

struct EventVariant {
  std::string name;
  EventProgram program;
};

// A catalogue of damaged forms of the program, each named by what it breaks:
// sizes of events, items, parameters and tokens (zero, below their header,
// beyond their container, negative), counts beyond the items, expressions
// without their end, texts without their terminator; object types without
// dispatcher and numbers beyond every table, for items and tokens; unknown
// parameter codes; group-pointer and block-list offsets outside the program;
// parameters too small for what preparation writes into them (loop numbers,
// block offsets, resolved indexes, placements, pairs); blocks left open,
// closed twice, flagged without their action; deep nesting of parentheses,
// unary minus, function calls, blocks and groups; references to unknown
// definitions and qualifiers; header counts of zero and of 0xFFFF. Parts the
// program lacks are added to an event of its own, so every kind is there.
std::vector<EventVariant> DamagedEventPrograms(const EventProgram& program);

// The program with one to three of its stored fields changed at random
// (sizes, counts, numbers, types, codes, flags, the end of an expression),
// the same for the same seed.
EventProgram RandomlyDamaged(const EventProgram& program, uint32_t seed);

}  // namespace velm::appwriter
