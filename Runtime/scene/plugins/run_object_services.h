// The run-object services: the routine words 215 to 255 of the run frame
// that object plug-ins call with their running object (raising and queueing
// its events, reading the parameters of the routine being called, temporary
// buffers, the frame's pause, redraws, destruction, moves, random numbers and
// obstacle tests). Plug-ins read the words at their fixed positions.
#pragma once

#include <cstdint>

#include "ground/records/app_state.h"

namespace velm {

// Word `word` (215 to 255) of a run frame's services.
inline void*& RunObjectService(RunFrame* run, int word) { return run->RunObjectServices[word - 215]; }

// Stores every service routine in its word (words 231, 233 and 244 to 246
// and the words of services not built yet are left as they are: 0 from the
// run frame's allocation). Run at every frame start and in-place restart.
void InstallRunObjectServices(RunFrame* run);

// The services built here (stdcall, the object first).
uintptr_t VELM_STDCALL RechooseObjectHandlerService(ObjectRecord* object, uintptr_t, uintptr_t);
// A buffer of size + 4 bytes freed with the pass's temporary strings; null
// when memory runs out or the size cannot be held.
uintptr_t VELM_STDCALL AllocTempBufferEx(ObjectRecord* object, uintptr_t, uintptr_t size);
uintptr_t VELM_STDCALL AllocTempBuffer(ObjectRecord* object, uintptr_t size, uintptr_t);
uintptr_t VELM_STDCALL PauseFrameRun(ObjectRecord* object, uintptr_t, uintptr_t);
uintptr_t VELM_STDCALL ResumeFrameRun(ObjectRecord* object, uintptr_t, uintptr_t);
// The next display update rebuilds the backdrops (the object's run frame, or
// the current one for a null object).
uintptr_t VELM_STDCALL RequestFullRedraw(ObjectRecord* object, uintptr_t, uintptr_t);
// A part of the application file's path into a 260-character buffer, wide
// for plug-ins taking wide strings, else ANSI.
uintptr_t VELM_STDCALL GetAppFileInfo(ObjectRecord* object, uintptr_t part, uintptr_t buffer);
uintptr_t VELM_STDCALL SubclassObjectWindowsService(ObjectRecord* object, uintptr_t id, uintptr_t callback);
uintptr_t VELM_STDCALL RedisplayObject(ObjectRecord* object, uintptr_t, uintptr_t);
uintptr_t VELM_STDCALL RequestObjectDestroy(ObjectRecord* object, uintptr_t, uintptr_t);
// 230: starts the program a program block describes (the system object's
// run-program layout), through the event engine. 0.
uintptr_t VELM_STDCALL RunProgramService(ObjectRecord* object, uintptr_t, uintptr_t block);
uintptr_t VELM_STDCALL ObjectServiceStubA(ObjectRecord* object, uintptr_t, uintptr_t);
uintptr_t VELM_STDCALL ObjectServiceStubB(ObjectRecord* object, uintptr_t, uintptr_t);
uintptr_t VELM_STDCALL GetDispatchTablesService(ObjectRecord* object, uintptr_t, uintptr_t);
uintptr_t VELM_STDCALL RandomBelow(ObjectRecord* object, uintptr_t n, uintptr_t);
uintptr_t VELM_STDCALL AddObjectToSelectionService(ObjectRecord* object, uintptr_t, uintptr_t instance);

}  // namespace velm
