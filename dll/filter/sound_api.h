// What the sound filter manager shares with the sound engine: the lock around
// the sound API singleton, the count of sound-filter loads and the singleton
// itself. The singleton's creation and release are the one seam to the sound
// engine: until it installs them, loading sound filters brings up no sound API.
#pragma once

#include <windows.h>

#include "velm/filter.h"

namespace velm {

// The library's one critical section for the sound engine (re-entrant).
CRITICAL_SECTION* SoundLock();

// Number of sound-filter loads not yet undone by UnloadAll (under SoundLock).
int SoundFilterMgrCount();

// The sound API singleton, or null.
void* SoundApiSingleton();

// Installs the sound API's "CreateFilter" (called with the sound filter manager)
// and the routine that releases a singleton it made. Null: no sound API.
void SetSoundApiHooks(FilterCreateProc create, void (*release)(void* api));

// Called by CSoundFilterMgr under SoundLock: count one more load, bringing up the
// singleton on the first; count one load less, releasing it on the last.
void AddSoundFilterLoad(CSoundFilterMgr* manager);
void RemoveSoundFilterLoad();

}  // namespace velm
