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

namespace velm {
// The prototype handle of a display module's surface type: driver 5, 6 or 7,
// type 4..7 (and 8 for driver 7); null for anything else.
cSurfaceHandle* ModulePrototypeHandle(int driver, int type);
// Sets all of a driver's module prototype handles back to empty without
// releasing what they held (the module owns its prototypes).
void ForgetModulePrototypes(int driver);
// The DIB-with-DC prototype of a depth (what GetSurfacePrototype gives for
// (depth, SURF_TYPE_DIBDC, SURF_DRIVER_NONE)).
cSurfaceHandle* GetDIBDCPrototype(int depth);
// The library's DIB-section prototype of a depth.
cSurfaceHandle* GetDIBSectionPrototype(int depth);
// Index 0..4 of a depth in the five-handle prototype sets (8, 15, 16, 24, 32).
int DepthIndex(int depth);
// Set to 1 when the system reported the NT platform.
int IsNTPlatform();
// Number of threads that hold a start of the library, and the calling
// thread's own count (for the tests).
int SurfaceLibraryUsers();
int SurfaceLibraryThreadCount();

// Start on first use, inside the DLL only. EnableLazySurfaceLibraryStart (at
// the library's loading) turns it on; from then on
// StartSurfaceLibraryForThread starts the library once for the calling thread
// (GetSurfacePrototype and CreateMediaContext call it), and
// EndLazySurfaceLibraryStart (at the thread's end) ends that start again.
// FreeLazySurfaceLibraryStart turns it off at unloading. Without the first
// call the others do nothing, so programs that link the library's code start
// it themselves.
void EnableLazySurfaceLibraryStart();
void StartSurfaceLibraryForThread();
void EndLazySurfaceLibraryStart();
void FreeLazySurfaceLibraryStart();
}  // namespace velm
