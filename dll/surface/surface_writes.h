// A count of the writes to surface pixels, in every surface of the library.
//
// Every operation of the library's surface classes that writes pixels, or
// that hands out what writes them (a lock, the pixel pointers, a device
// context), counts one step before it returns, and again when the pointers or
// the context are given back; so do the making, resizing and reformatting of
// a surface. Code that reads the count twice and finds it unchanged knows that
// no surface of the library was written in between through the library, nor
// through pixels or a context handed out and given back in between. (What
// keeps a pointer or a context from before and writes through it later
// cannot be seen.) The sprite cycle uses it to skip saving areas that its own
// erase has just made equal on the window surface and the save surface.
//
// The step is a plain load and store, not a locked increment: it runs in
// every pixel call. Two threads stepping at the same instant may lose a
// step, but the count is only compared by the thread that runs a drawing
// cycle, and a write by another thread at the same instant as that cycle's
// own copies is unordered with them whatever the count says.
#pragma once

#include <atomic>
#include <cstdint>

namespace velm {

extern std::atomic<uint32_t> gSurfaceWrites;

inline void NoteSurfaceWrite() {
  gSurfaceWrites.store(gSurfaceWrites.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
inline uint32_t SurfaceWriteCount() { return gSurfaceWrites.load(std::memory_order_relaxed); }

}  // namespace velm
