// The resampling filter: a surface's pixels, or an alpha plane, stretched
// with weighted averages, one axis per pass.
#pragma once

#include <cstdint>

#include "surface/resample_plane.h"
#include "velm/surface.h"

namespace velm::resample {

// The resampling stretch of a surface's pixels to dw x dh at the origin of
// `destination` (a plane over `destinationSurface`).
bool SmoothPixels(cSurfaceImplementation* source, int sx, int sy, int sw, int sh, const Plane& destination,
                  cSurfaceImplementation* destinationSurface, int dw, int dh, bool transparency, uint32_t key);
// The same for alpha planes, read and written as grey bytes, without
// transparency.
bool SmoothPlane(const Plane& source, int sx, int sy, int sw, int sh, const Plane& destination, int dw, int dh);

}  // namespace velm::resample
