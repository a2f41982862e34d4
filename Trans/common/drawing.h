// The drawing calls of the transitions, through velmkit's surface object.
// Positions and sizes are computed in 64 bits (parameter blocks come from
// application data and may hold any value) and brought into the surface
// library's range here; a rectangle with a width or height of 0 or less draws
// nothing.
#pragma once

#include <cstdint>

class cSurfaceHandle;

namespace velm::wipe {

// Blit flags of the copies and stretches (alpha plane taken along).
enum : int { kCopyFlags = 2, kStretchFlags = 4 };

// Width or height of a surface that may be null (0 then).
int64_t WidthOf(cSurfaceHandle* surface);
int64_t HeightOf(cSurfaceHandle* surface);

// The rectangle (sourceX, sourceY, width, height) of `source` to (x, y) of
// `destination`: opaque, no effect, the given blit flags.
void CopyRect(cSurfaceHandle* source, cSurfaceHandle* destination, int64_t x, int64_t y, int64_t sourceX,
              int64_t sourceY, int64_t width, int64_t height, int flags = kCopyFlags);
// The same rectangle of `source` to the same place of `destination`.
inline void CopySamePlace(cSurfaceHandle* source, cSurfaceHandle* destination, int64_t x, int64_t y, int64_t width,
                          int64_t height) {
  CopyRect(source, destination, x, y, x, y, width, height);
}
// The source rectangle stretched into (x, y, width, height); nothing when a
// size of either rectangle is 0 or less.
void StretchRect(cSurfaceHandle* source, cSurfaceHandle* destination, int64_t x, int64_t y, int64_t width,
                 int64_t height, int64_t sourceX, int64_t sourceY, int64_t sourceWidth, int64_t sourceHeight,
                 int mode = 0, int flags = kStretchFlags);
// The whole source stretched into (x, y, width, height).
void StretchWhole(cSurfaceHandle* source, cSurfaceHandle* destination, int64_t x, int64_t y, int64_t width,
                  int64_t height, int mode = 0, int flags = kStretchFlags);
// The whole source at (x, y): opaque, no effect.
void BlitWhole(cSurfaceHandle* source, cSurfaceHandle* destination, int64_t x, int64_t y, int flags);
// The whole source copied to the destination's origin; 1, the result of a
// step that shows it.
int ShowWhole(cSurfaceHandle* source, cSurfaceHandle* destination);

}  // namespace velm::wipe
