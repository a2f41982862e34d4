// The stack of the calling thread: how far down it may grow. Recursion that a
// program can drive without end (evaluations nested in evaluations) measures
// the stack left against this limit instead of counting levels, since a level
// may hold a plug-in's routine with a frame of any size.
#pragma once

#include <cstdint>

namespace velm {

// The lowest address of the calling thread's stack reservation (the thread
// cannot grow its stack below it; the system's guard pages lie just above
// it). Read from the system the first time a thread asks, then kept for that
// thread: the first call costs a system call at most, the next ones a load.
uintptr_t ThreadStackLowLimit();

// The address of the calling routine's frame, which the limit is compared
// with: a compiler built-in, so that no local need live in memory for it.
#define VELM_STACK_POSITION() reinterpret_cast<uintptr_t>(__builtin_frame_address(0))

}  // namespace velm
