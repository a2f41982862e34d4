// Limiting a device context to a rectangle for one drawing call.
#pragma once

#include <windows.h>

namespace velm {

// Saves the DC's clip region, then limits the DC to the rectangle (in the
// coordinates the DC draws in). Returns the saved region for
// cSurfaceHandle::RestoreDCClip: null when the DC had none (or it could not be
// read) and for a null DC, which is left alone.
HRGN SaveAndIntersectDCClip(HDC dc, int x, int y, int width, int height);

}  // namespace velm
