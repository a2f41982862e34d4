// The frame start's reset of an event program's run state: event flags
// masked to what outlives a run, the groups that start inactive made
// inactive, the run-time words of events and items cleared. Free of Windows
// calls; a program that is not whole is left as it is (its preparation
// refuses it).
#pragma once

#include <cstddef>
#include <cstdint>

namespace velm {

void ResetEventGroups(uint8_t* program, size_t size);

}  // namespace velm
