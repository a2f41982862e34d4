// The sound engine's base classes: the sound API with its update timer and
// busy flag, sound managers and the sound base.
//
// Two threads meet here: the player's thread and the multimedia timer's. The
// timer tick never waits: it skips when the busy flag is taken and also when
// the sound lock is held by another thread, so a thread that holds the sound
// lock (even re-entered several times) can always wait for the busy flag.
#include "sound/sound_engine.h"

#include <cstdint>
#include <cstring>

#include "core/possibly_null.h"

namespace velm {
namespace {

SoundOpener g_opener = nullptr;

void KillTimerEvent(UINT id) {
  using KillEvent = MMRESULT(WINAPI*)(UINT);
  if (auto kill = reinterpret_cast<KillEvent>(WinmmFunction("timeKillEvent"))) kill(id);
}

// Waits for the busy flag without holding it; the tick lets it go at once.
void TakeBusyFlag(volatile LONG* busy) {
  while (InterlockedExchange(busy, 1) != 0) Sleep(0);
}

}  // namespace

const void* WinmmFunction(const char* name) {
  static HMODULE winmm = LoadLibraryA("winmm.dll");
  return winmm ? reinterpret_cast<const void*>(GetProcAddress(winmm, name)) : nullptr;
}

CSoundAPI* SoundApi() { return static_cast<CSoundAPI*>(SoundApiSingleton()); }
void SetSoundOpener(SoundOpener opener) { g_opener = opener; }
CSoundFilter* OpenSoundStream(CSoundFilterMgr* filters, CInputFile* stream) {
  if (g_opener) return g_opener(filters, stream);
  return filters ? filters->OpenSound(stream) : nullptr;
}

void CALLBACK SoundTimerProc(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  CSoundAPI* api = SoundApi();
  if (!api) return;
  if (InterlockedExchange(&api->busy, 1) != 0) return;
  if (TryEnterCriticalSection(SoundLock())) {
    api->Update();
    LeaveCriticalSection(SoundLock());
  }
  InterlockedExchange(&api->busy, 0);
}

}  // namespace velm

using velm::SoundLockGuard;

// ---- CSoundAPI ----------------------------------------------------------------

CSoundAPI::CSoundAPI(CSoundFilterMgr* filters)
    : busy(0), timerRunning(0), timerId(0), managerCount(0), filterMgr(filters) {}

CSoundAPI::~CSoundAPI() { KillTimer(); }

void CSoundAPI::DeleteThis(int flags) {
  this->~CSoundAPI();
  if (flags & 1) ::operator delete(this);
}

void CSoundAPI::StopAll() {
  SoundLockGuard lock;
  for (int node = managers.GetHead(); node;) {
    auto* manager = reinterpret_cast<CSoundManager*>(managers.GetNext(&node));
    manager->StopAll(1);
  }
}

void CSoundAPI::Update() {
  for (int node = managers.GetHead(); node;) {
    auto* manager = reinterpret_cast<CSoundManager*>(managers.GetNext(&node));
    manager->UpdateSounds();
  }
}

void CSoundAPI::LockUpdate() {
  int running;
  {
    SoundLockGuard lock;
    running = timerRunning;
  }
  if (running) velm::TakeBusyFlag(&busy);
}

void CSoundAPI::UnlockUpdate() {
  SoundLockGuard lock;
  if (timerRunning) InterlockedExchange(&busy, 0);
}

int CSoundAPI::StartTimer() {
  SoundLockGuard lock;
  if (!timerRunning) {
    InterlockedExchange(&busy, 0);
    using SetEvent = MMRESULT(WINAPI*)(UINT, UINT, LPTIMECALLBACK, DWORD_PTR, UINT);
    auto set = reinterpret_cast<SetEvent>(velm::WinmmFunction("timeSetEvent"));
    timerId = set ? set(50, 10, velm::SoundTimerProc, 0, TIME_PERIODIC | TIME_KILL_SYNCHRONOUS) : 0;
    timerRunning = timerId != 0;
  }
  return timerRunning;
}

int CSoundAPI::StartTimerOrUnlock() {
  SoundLockGuard lock;
  if (timerRunning) {
    InterlockedExchange(&busy, 0);
    return 1;
  }
  return StartTimer();
}

// The busy flag stays taken after the timer stops, until the next StartTimer.
void CSoundAPI::StopTimer() {
  SoundLockGuard lock;
  if (!timerRunning) return;
  velm::TakeBusyFlag(&busy);
  if (timerRunning) {
    velm::KillTimerEvent(timerId);
    timerRunning = 0;
    timerId = 0;
  }
}

void CSoundAPI::KillTimer() {
  SoundLockGuard lock;
  if (timerRunning) velm::KillTimerEvent(timerId);
  timerRunning = 0;
  timerId = 0;
}

int CSoundAPI::IsAnySoundActive() {
  SoundLockGuard lock;
  for (int node = managers.GetHead(); node;) {
    auto* manager = reinterpret_cast<CSoundManager*>(managers.GetNext(&node));
    if (manager->IsAnyActive()) return 1;
  }
  return 0;
}

int CSoundAPI::HasAnySound() {
  SoundLockGuard lock;
  for (int node = managers.GetHead(); node;) {
    auto* manager = reinterpret_cast<CSoundManager*>(managers.GetNext(&node));
    if (manager->HasSounds()) return 1;
  }
  return 0;
}

extern "C" CSoundManager* CreateSoundManager(HWND window) {
  CSoundAPI* api = velm::SoundApi();
  return api ? api->CreateManager(window) : nullptr;
}

// ---- CSoundManager ------------------------------------------------------------

CSoundManager::CSoundManager(CSoundAPI* owner) : api(owner), open(0), reserved(0), sounds(new IndexList) {
  SoundLockGuard lock;
  ++api->managerCount;
}

CSoundManager::~CSoundManager() {
  {
    SoundLockGuard lock;
    --api->managerCount;
    if (open) CSoundManager::Close();
  }
  delete sounds;
  sounds = nullptr;
}

void CSoundManager::DeleteThis(int flags) {
  this->~CSoundManager();
  if (flags & 1) ::operator delete(this);
}

int CSoundManager::Open(HWND) {
  SoundLockGuard lock;
  if (!open) {
    open = 1;
    api->managers.AddTail(reinterpret_cast<intptr_t>(this));
  }
  return open;
}

void CSoundManager::Close() {
  if (!open) return;
  StopAll(1);
  api->LockUpdate();
  {
    SoundLockGuard lock;
    int node = api->managers.Find(reinterpret_cast<intptr_t>(this));
    if (node) api->managers.RemoveAt(node);
  }
  api->UnlockUpdate();
  for (int node = sounds->GetTail(); node; node = sounds->GetTail())
    reinterpret_cast<CSound*>(sounds->GetAt(node))->Destroy();
  open = 0;
}

// The export accepts a null manager.
void CSoundManager::Release() {
  if (CSoundManager* self = velm::PossiblyNull(this)) self->DeleteThis(1);
}

void CSoundManager::RemoveSound(CSound* sound) {
  SoundLockGuard lock;
  int node = sounds->Find(reinterpret_cast<intptr_t>(sound));
  if (node) sounds->RemoveAt(node);
}

CSound* CSoundManager::LoadSound(CInputFile* stream, int ownsStream, int options) {
  CSound* sound = CreateSound();
  if (!sound) return nullptr;
  if (sound->Load(stream, ownsStream, options) != 0) {
    sound->stream = nullptr;
    sound->ownsStream = 0;
    sound->Destroy();
    return nullptr;
  }
  api->LockUpdate();
  {
    SoundLockGuard lock;
    sounds->AddTail(reinterpret_cast<intptr_t>(sound));
  }
  api->UnlockUpdate();
  return sound;
}

CSoundFilterMgr* CSoundManager::GetFilterMgr() { return api->filterMgr; }
int CSoundManager::GetFirstSoundPosition() { return sounds->GetHead(); }
CSound* CSoundManager::GetSoundAt(int position) { return reinterpret_cast<CSound*>(sounds->GetAt(position)); }
int CSoundManager::GetSoundCount() { return sounds->GetCount(); }
int CSoundManager::HasSounds() { return sounds->GetCount() != 0; }

int CSoundManager::IsAnyActive() {
  SoundLockGuard lock;
  for (int node = sounds->GetHead(); node;) {
    auto* sound = reinterpret_cast<CSound*>(sounds->GetNext(&node));
    if (sound->IsPlaying() || sound->IsPaused()) return 1;
  }
  return 0;
}

void CSoundManager::StopTimerWhenIdle() {
  if (api->timerRunning && !api->IsAnySoundActive()) api->StopTimer();
}

void CSoundManager::PauseAll() {
  for (int node = sounds->GetHead(); node;) {
    auto* sound = reinterpret_cast<CSound*>(sounds->GetNext(&node));
    if (sound->IsPlaying() && !sound->IsPaused()) sound->Pause();
  }
}

void CSoundManager::PlayAll() {
  for (int node = sounds->GetHead(); node;) {
    auto* sound = reinterpret_cast<CSound*>(sounds->GetNext(&node));
    if (!sound->IsPlaying()) sound->Play();
  }
}

void CSoundManager::ResumeAll() {
  for (int node = sounds->GetHead(); node;) {
    auto* sound = reinterpret_cast<CSound*>(sounds->GetNext(&node));
    if (sound->IsPaused()) sound->Resume();
  }
}

void CSoundManager::StopAll(int release) {
  for (int node = sounds->GetHead(); node;) {
    auto* sound = reinterpret_cast<CSound*>(sounds->GetNext(&node));
    if (release || sound->IsPlaying() || sound->IsPaused()) sound->Stop(release, 1);
  }
  if (release) StopTimerWhenIdle();
}

void CSoundManager::UpdateSounds() {
  SoundLockGuard lock;
  for (int node = sounds->GetHead(); node;) reinterpret_cast<CSound*>(sounds->GetNext(&node))->Update();
}

// ---- CSound -------------------------------------------------------------------

CSound::CSound(CSoundManager* owner)
    : manager(owner), filter(nullptr), position(0), startPosition(0), stream(nullptr), ownsStream(0),
      volume(1000), pan(0), frequency(0), loopSet(0), loopCurrent(0), loopCount(0), loopsLeft(0), userValue(0),
      playing(0), paused(0), isStatic(0), bufferSize(0), finished(0), globalFocus(0), deferredStart(0) {}

// A copy takes the settings; the filter object and the stream stay with the
// original, which alone closes and deletes them.
CSound::CSound(const CSound& other) : CSound(other.manager) { *this = other; }

CSound::~CSound() {}

CSound& CSound::operator=(const CSound& other) {
  if (this == &other) return *this;
  manager = other.manager;
  volume = other.volume;
  pan = other.pan;
  frequency = other.frequency;
  loopSet = other.loopSet;
  loopCurrent = other.loopCurrent;
  loopCount = other.loopCount;
  loopsLeft = other.loopsLeft;
  userValue = other.userValue;
  globalFocus = other.globalFocus;
  deferredStart = other.deferredStart;
  return *this;
}

void CSound::DeleteThis(int flags) {
  this->~CSound();
  if (flags & 1) ::operator delete(this);
}

int CSound::Load(CInputFile* input, int owns, int options) {
  globalFocus = (options >> 1) & 1;
  deferredStart = (options >> 2) & 1;
  if (filter) {
    filter->Close();
    filter->Delete();
    filter = nullptr;
  }
  // A sound loaded again lets go of the stream it read before.
  if (stream && stream != input && ownsStream) CInputFile::Delete(stream);
  stream = nullptr;
  ownsStream = 0;
  filter = velm::OpenSoundStream(manager->GetFilterMgr(), input);
  if (!filter) return 2;
  WAVEFORMATEX out;
  manager->api->GetOutputFormat(filter->GetSourceFormat(), &out);
  filter->SetOutputFormat(&out);
  int result = SetFormat(filter->GetFormat(), filter->GetSize(), options & 1);
  if (result == 0) {
    stream = input;
    ownsStream = owns;
  }
  return result;
}

// The highest rate a DirectSound buffer takes (DSBFREQUENCY_MAX).
constexpr DWORD kHighestRate = 200000;

// Formats other than 8- or 16-bit PCM with 1 or 2 channels and a rate up to
// the highest DirectSound takes are refused, so a damaged file never gets an
// empty buffer, a size that wraps, or a rate the system's mixer cannot take
// (Wine's divides by zero on 134217728 Hz).
int CSound::SetFormat(const WAVEFORMATEX* format, int, int) {
  if (!format || format->wFormatTag != WAVE_FORMAT_PCM) return 2;
  if ((format->wBitsPerSample != 8 && format->wBitsPerSample != 16) || format->nChannels < 1 ||
      format->nChannels > 2 || format->nSamplesPerSec == 0 || format->nSamplesPerSec > kHighestRate)
    return 2;
  bufferSize = int(velm::SoundBlockBytes(*format));
  isStatic = 0;
  return 0;
}

void CSound::Destroy() {
  if (manager) manager->RemoveSound(this);
  if (stream && ownsStream) CInputFile::Delete(stream);
  stream = nullptr;
  if (filter) {
    filter->Close();
    filter->Delete();
    filter = nullptr;
  }
  DeleteThis(1);
}

namespace {
// Average bytes a second of a sound's output, 0 without filter.
int64_t BytesPerSecond(CSoundFilter* filter) { return filter ? filter->GetFormat()->nAvgBytesPerSec : 0; }
}  // namespace

// Milliseconds are computed in 64 bits from bytes a second, so rates below
// 1000 bytes a second neither divide by zero nor lose their fraction.
int CSound::GetDuration() {
  int64_t rate = BytesPerSecond(filter);
  if (!rate) return 0;
  return int(int64_t(filter->GetSize()) * 1000 / rate);
}

int CSound::GetPositionMs() {
  int64_t rate = BytesPerSecond(filter);
  if (!rate) return 0;
  return int(int64_t(GetPosition()) * 1000 / rate);
}

void CSound::SetPositionMs(int ms) {
  if (!filter) {
    SetPosition(ms, 1);
    return;
  }
  int64_t bytes = BytesPerSecond(filter) * ms / 1000;
  int64_t size = filter->GetSize();
  if (bytes > size) bytes = size;
  if (bytes < 0) bytes = 0;
  int align = filter->GetFormat()->nBlockAlign;
  if (align > 1) bytes -= bytes % align;
  SetPosition(int(bytes), 1);
}

int CSound::GetFrequency() {
  if (frequency) return frequency;
  return filter ? int(filter->GetFormat()->nSamplesPerSec) : 0;
}

int CSound::GetLoopsLeft() { return (playing || paused) && loopsLeft > 0 ? loopsLeft - 1 : loopsLeft; }

void CSound::GetFormat(WAVEFORMATEX* out) {
  if (!out) return;
  if (filter)
    std::memcpy(out, filter->GetFormat(), sizeof(WAVEFORMATEX));
  else
    std::memset(out, 0, sizeof(WAVEFORMATEX));
}

int CSound::IsFinished() { return isStatic && (playing || paused) ? 0 : finished; }
int CSound::IsLooping() { return loopsLeft == 1 ? 0 : loopCurrent; }
int CSound::IsPaused() { return paused; }

void CSound::SetLoop(int flag, int count) {
  loopSet = loopCurrent = uint8_t(flag != 0);
  loopCount = loopsLeft = count;
  if (isStatic && flag && count == 0 && filter) {
    Stop(1, 1);
    SetFormat(filter->GetFormat(), filter->GetSize(), 1);
  }
}

int CSound::GetVolume() { return volume; }
int CSound::GetPan() { return pan; }
int CSound::GetUserValue() { return userValue; }
void CSound::SetUserValue(int value) { userValue = value; }
int CSound::GetBufferSize() { return bufferSize; }
