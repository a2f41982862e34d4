// Internals of the sound engine shared by its base classes, the DirectSound
// implementation and the channels: the sound lock, the API singleton, and the
// seam through which a sound's stream is opened by the sound filters.
#pragma once

#include <windows.h>

#include "filter/sound_api.h"
#include "velm/sound.h"

namespace velm {

// SoundLock() (filter/sound_api.h) is the library's one critical section for
// the sound engine.
class SoundLockGuard {
 public:
  SoundLockGuard() { EnterCriticalSection(SoundLock()); }
  ~SoundLockGuard() { LeaveCriticalSection(SoundLock()); }
  SoundLockGuard(const SoundLockGuard&) = delete;
  SoundLockGuard& operator=(const SoundLockGuard&) = delete;
};

// The sound API singleton, null until the first sound-filter load brings it
// up (through the hooks that InstallDirectSoundApi gives the filter area).
CSoundAPI* SoundApi();

// Opens a sound's stream through the sound filter manager (OpenSound): a
// filter object whose source format is set, or null. A test opener, when
// set, is asked instead.
using SoundOpener = CSoundFilter* (*)(CSoundFilterMgr* filters, CInputFile* stream);
void SetSoundOpener(SoundOpener opener);
CSoundFilter* OpenSoundStream(CSoundFilterMgr* filters, CInputFile* stream);

// The periodic tick of the update timer (50 ms, resolution 10 ms).
void CALLBACK SoundTimerProc(UINT id, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);

// winmm's functions, bound on first use so that programs linking the library
// do not load winmm before they need it.
const void* WinmmFunction(const char* name);

// Bytes of 1.2 seconds of a PCM format (unsigned integer arithmetic).
inline unsigned SoundBlockBytes(const WAVEFORMATEX& f) {
  return unsigned(f.wBitsPerSample / 8) * f.nChannels * f.nSamplesPerSec * 120u / 100u;
}

}  // namespace velm
