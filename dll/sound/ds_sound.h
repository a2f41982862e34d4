// The DirectSound implementation of the sound engine: one shared IDirectSound
// at priority level, static buffers for short sounds and 1.2-second ring
// buffers refilled by the timer tick for the others.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include "sound/sound_engine.h"

// The DirectSound API: the built-in entry of the sound API list.
CSoundAPI* CreateDSSoundAPI(CSoundFilterMgr* filters);
// Hundredths of a decibel of a volume 0..1000.
int VolumeToDecibels(int volume);

namespace velm {
// Gives the filter area the DirectSound API as the sound API that the first
// sound-filter load creates (with that filter manager) and the last releases.
void InstallDirectSoundApi();
}  // namespace velm

class CDSSoundAPI : public CSoundAPI {
 public:
  explicit CDSSoundAPI(CSoundFilterMgr* filters);
  ~CDSSoundAPI();

  void DeleteThis(int flags) override;
  CSoundManager* CreateManager(HWND window) override;
  void StopAll() override;
  void GetOutputFormat(const WAVEFORMATEX* source, WAVEFORMATEX* out) override;
  void Release() override;

  void RegisterSoundWindowClass();
  int ProbeDirectSound();
  void UnprobeDirectSound(IDirectSoundBuffer** primary, HWND* window);
  HRESULT OpenDirectSound(IDirectSoundBuffer** primary, HWND window);
  int EnsureDirectSound();
  void ReleaseDirectSound();

  int32_t probeCount;
  int32_t primaryUsers;
  IDirectSound* directSound;
  const char* className;
  int32_t classRegistered;
  HWND window;
  int32_t ownsWindow;
};

class CDSSoundManager : public CSoundManager {
 public:
  explicit CDSSoundManager(CDSSoundAPI* api, HWND window);
  ~CDSSoundManager();

  void DeleteThis(int flags) override;
  int Open(HWND window) override;
  CSound* CreateSound() override;

  CDSSoundAPI* dsApi;
  IDirectSoundBuffer* primary;
  HWND window;
};

// An IDirectSoundBuffer and its start state (0 idle, 1 start pending, 2
// starting); every call answers 0 without a buffer.
struct DSBufferHolder {
  IDirectSoundBuffer* buffer = nullptr;
  uint8_t startState = 0;

  void Release();
  void Forget() { buffer = nullptr; }
  HRESULT GetCurrentPosition(DWORD* play, DWORD* write);
  HRESULT GetStatus(DWORD* status);
  HRESULT Lock(DWORD offset, DWORD bytes, void** p1, DWORD* n1, void** p2, DWORD* n2, DWORD flags);
  HRESULT Play(DWORD flags);
  HRESULT SetCurrentPosition(DWORD position);
  HRESULT SetVolume(LONG volume);
  HRESULT SetPan(LONG pan);
  HRESULT SetFrequency(DWORD hz);
  HRESULT Stop();
  HRESULT Unlock(void* p1, DWORD n1, void* p2, DWORD n2);
  HRESULT Restore();
};

class CDSSound : public CSound {
 public:
  explicit CDSSound(CDSSoundManager* manager);
  ~CDSSound();

  int Play() override;
  int Pause() override;
  int Resume() override;
  void Stop(int freeBuffer, int takeLock) override;
  int IsPlaying() override;
  int SetVolume(int volume) override;
  int SetPan(int pan) override;
  int SetFrequency(int hz) override;
  void SetPosition(int bytes, int takeLock) override;
  void DeleteThis(int flags) override;
  int SetFormat(const WAVEFORMATEX* format, int dataSize, int stream) override;
  int FillBuffer() override;
  void Update() override;
  int GetPosition() override;

  CDSSoundManager* dsManager;
  int32_t writePosition;
  int32_t endDistance;
  int32_t endReached;
  DSBufferHolder holder;
  int32_t lastCursor;
  int32_t accumulator;

 private:
  CDSSoundAPI* Api() const { return dsManager->dsApi; }
  int DataLength() const;
  int CreateBuffer();
  void ApplySettings();
  void RaisePrimaryFormat();
  // Fills `size` bytes from the filter, looping and then writing silence as
  // the loop settings say; returns the bytes of real data written.
  int FillFromFilter(uint8_t* out, int size);
  // The same over a locked region's two parts: once the end is reached, the
  // second part gets silence. Returns the bytes of real data written.
  int FillRegions(void* p1, DWORD n1, void* p2, DWORD n2);
  void FillSilence(uint8_t* out, int size);
  int Moved(int from, int to) const;
};
