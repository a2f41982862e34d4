// Surface library services, internal side: the prototype sets, the platform
// check and the start counts.
#pragma once

class cSurfaceHandle;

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
