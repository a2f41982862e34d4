// The stack of the calling thread: how far down it may grow. Recursion that a
// program can drive without end (evaluations nested in evaluations) measures
// the stack left against this limit instead of counting levels, since a level
// may hold a plug-in's routine with a frame of any size.
#pragma once

#include <cstdint>

namespace velm {

// The address of the calling routine's frame, which the limit is compared
// with: a compiler built-in, so that no local need live in memory for it.
#define VELM_STACK_POSITION() reinterpret_cast<uintptr_t>(__builtin_frame_address(0))

// The stack of the thread that read its limits last: its reservation from
// `low` (the lowest address the thread may use; the system's guard pages lie
// just above it) up to `high`. Empty (high = low) once a thread that read
// them has ended, so that a thread whose stack takes the place of an ended
// one's reads its own.
struct ThreadStackRange {
  uintptr_t low, high;
};
extern ThreadStackRange KnownThreadStack;

// Reads the calling thread's stack limits from the system, keeps them in
// KnownThreadStack and answers the low limit.
uintptr_t ReadThreadStackLowLimit();

// The low limit of the stack holding `here` (an address of the calling
// thread's stack): read from the system the first time a thread asks and
// kept while that thread evaluates, so that asking again costs two
// comparisons.
inline uintptr_t ThreadStackLowLimit(uintptr_t here) {
  const ThreadStackRange known = KnownThreadStack;
  return here - known.low < known.high - known.low ? known.low : ReadThreadStackLowLimit();
}

}  // namespace velm
