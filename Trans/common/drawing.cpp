/*
 * Passes the transitions' drawing requests to the surface object. Sizes are tested in 64 bits
 * first, then every coordinate and size is clamped and narrowed to int for the surface call.
 */
#include "common/drawing.h"

#include "velm/surface_handle.h"

namespace velm::wipe {

namespace {

// Far outside any surface, yet far from overflowing when the surface library
// adds a size to a position.
constexpr int64_t kReach = int64_t{1} << 28;

// Clamping comes before the cast: 3000000000 becomes 268435456, where a bare cast to a 32-bit int
// would turn it negative.
int Fit(int64_t value) { return static_cast<int>(value < -kReach ? -kReach : value > kReach ? kReach : value); }

}  // namespace

// A null surface counts as empty, so a copy sized by this result returns before it touches the
// surface.
int64_t WidthOf(cSurfaceHandle* surface) { return surface ? surface->GetWidth() : 0; }
int64_t HeightOf(cSurfaceHandle* surface) { return surface ? surface->GetHeight() : 0; }

void CopyRect(cSurfaceHandle* source, cSurfaceHandle* destination, int64_t x, int64_t y, int64_t sourceX,
              int64_t sourceY, int64_t width, int64_t height, int flags) {
  if (width <= 0 || height <= 0) return;
  source->BlitRect(destination, Fit(x), Fit(y), Fit(sourceX), Fit(sourceY), Fit(width), Fit(height), 0, 0, 0, flags);
}

void StretchRect(cSurfaceHandle* source, cSurfaceHandle* destination, int64_t x, int64_t y, int64_t width,
                 int64_t height, int64_t sourceX, int64_t sourceY, int64_t sourceWidth, int64_t sourceHeight,
                 int mode, int flags) {
  // The source size is tested too, so an empty source rectangle never reaches the stretch.
  if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return;
  source->StretchRect(destination, Fit(x), Fit(y), Fit(width), Fit(height), Fit(sourceX), Fit(sourceY),
                      Fit(sourceWidth), Fit(sourceHeight), mode, 0, 0, flags);
}

void StretchWhole(cSurfaceHandle* source, cSurfaceHandle* destination, int64_t x, int64_t y, int64_t width,
                  int64_t height, int mode, int flags) {
  if (width <= 0 || height <= 0) return;
  source->Stretch(destination, Fit(x), Fit(y), Fit(width), Fit(height), mode, 0, 0, flags);
}

// There is no size to test here, so the source must not be null.
void BlitWhole(cSurfaceHandle* source, cSurfaceHandle* destination, int64_t x, int64_t y, int flags) {
  source->Blit(destination, Fit(x), Fit(y), 0, 0, 0, flags);
}

// The result is a constant 1 and says nothing about whether the copy succeeded.
int ShowWhole(cSurfaceHandle* source, cSurfaceHandle* destination) {
  source->CopyTo(destination);
  return 1;
}

}  // namespace velm::wipe
