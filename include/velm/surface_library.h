// Process-wide services of the surface classes: the library lock with
// per-thread start counts, the operating-system and processor probe, the
// prototype surfaces from which every new surface is cloned, the prototype
// lookup for a (depth, surface type, driver) triple, the system-colour cache
// and a device-context copy helper.
//
// Every thread that draws calls InitSurfaceLibrary / FreeSurfaceLibrary in
// pairs. The first start of the process builds the prototypes, the last end
// frees them. GetSurfacePrototype takes no lock: the prototypes are stable
// between the first start and the last end.
#pragma once

#include <windows.h>

#include <cstdint>

#include "velm/platform.h"

class cSurfaceHandle;

extern "C" {
VELMKIT_API void InitSurfaceLibrary();
VELMKIT_API void FreeSurfaceLibrary();
// Stores the prototype handle for (depth, SURF_TYPE, SURF_DRIVER) through
// `out`; nonzero when the depth asked for is exactly the prototype's depth.
VELMKIT_API int GetSurfacePrototype(cSurfaceHandle** out, int depth, int type, int driver);
// Fills the system-colour cache; the result of releasing the screen DC (0
// without one).
VELMKIT_API int ReadSystemColors();
VELMKIT_API COLORREF GetSystemColor(int index);
VELMKIT_API void RefreshSystemColors();
// Copies width x height from (sourceX, sourceY) of the source DC to
// (destinationX, destinationY) of the destination at (fitWidth, fitHeight),
// or, with `fit`, at the largest size of the same aspect ratio inside it.
// With `pump` the thread's waiting messages are dispatched first. Nonzero on
// success.
VELMKIT_API int CopyDCToDC(HDC source, HDC destination, int sourceX, int sourceY, int destinationX,
                           int destinationY, int width, int height, int fitWidth, int fitHeight, int pump, int fit);
}
