// DirectSound output of the sound engine.
#include "sound/ds_sound.h"

#include <cmath>
#include <cstring>

using velm::SoundLockGuard;

namespace {

// Plays sounds through DirectSound, which is loaded at run time and shared by the sound managers
// of one API object. A manager opens the shared device and its own primary buffer, and a sound
// then turns filter data into a secondary buffer. Short data goes once into a static buffer that
// DirectSound plays alone; longer data runs through a ring that Update refills behind the play
// cursor on each tick. Ring sounds track the write offset, the last cursor seen and the distance
// left to the end, so format, position and loop state must be settled before the buffer is filled
// and started.
const char kSoundWindowClass[] = "SoundMgr_SoundClass";

// DirectSoundCreate, dsound's first export.
using DirectSoundCreateFn = HRESULT(WINAPI*)(const GUID*, IDirectSound**, IUnknown*);
HRESULT CreateDirectSound(IDirectSound** out) {
  *out = nullptr;
  // The lookup runs once and its result is kept, a failure included, so later calls then return
  // E_FAIL without trying again. The library is not freed, which keeps the stored function pointer
  // valid.
  static DirectSoundCreateFn create = [] {
    HMODULE dsound = LoadLibraryA("dsound.dll");
    return dsound ? reinterpret_cast<DirectSoundCreateFn>(reinterpret_cast<void*>(GetProcAddress(dsound, MAKEINTRESOURCEA(1)))) : nullptr;
  }();
  return create ? create(nullptr, out, nullptr) : E_FAIL;
}

// Finds the module that holds this function's own address, so the window class and window belong
// to the library rather than to the host executable. The unchanged-refcount flag means no
// FreeLibrary is owed.
HINSTANCE LibraryInstance() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&LibraryInstance), &module);
  return module;
}

// The virtual screen's rectangle.
RECT VirtualScreen() {
  RECT r;
  // The origin can be negative when a monitor lies left of or above the primary one: left -1920
  // with width 3840 gives right 1920.
  r.left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  r.top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  r.right = r.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
  r.bottom = r.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
  return r;
}

LRESULT CALLBACK SoundWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Activation other than by mouse click is passed on to the next window in Z order, so the helper
  // window does not keep the focus.
  if (message == WM_ACTIVATE && LOWORD(wParam) == WA_ACTIVE) {
    SetActiveWindow(GetWindow(window, GW_HWNDNEXT));
    return 0;
  }
  // A new monitor layout can move the virtual screen's corner, so the window goes back to 50
  // pixels outside it. At 10 by 10 pixels it then ends 40 pixels short of the visible area. The
  // message still reaches the default handler.
  if (message == WM_DISPLAYCHANGE) {
    RECT r = VirtualScreen();
    SetWindowPos(window, nullptr, r.left - 50, r.top - 50, 0, 0, SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOSIZE);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

// The scale is 20 * log10(volume / 1000) decibels in hundredths: 500 gives -602, 100 gives -2000
// and 1 gives -6000. Zero must be caught first because its logarithm is not finite; -10000 is
// DirectSound's silence.
int VolumeToDecibels(int volume) {
  if (volume <= 0) return -10000;
  if (volume >= 1000) return 0;
  return int(2000.0 * std::log10(volume / 1000.0));
}

CSoundAPI* CreateDSSoundAPI(CSoundFilterMgr* filters) { return new CDSSoundAPI(filters); }

namespace velm {
namespace {
void* VELM_STDCALL CreateForFilters(intptr_t filters) {
  return CreateDSSoundAPI(reinterpret_cast<CSoundFilterMgr*>(filters));
}
void ReleaseApi(void* api) { static_cast<CSoundAPI*>(api)->Release(); }
}  // namespace

void InstallDirectSoundApi() { SetSoundApiHooks(&CreateForFilters, &ReleaseApi); }
}  // namespace velm

// ---- CDSSoundAPI --------------------------------------------------------------

CDSSoundAPI::CDSSoundAPI(CSoundFilterMgr* filters)
    : CSoundAPI(filters), probeCount(0), primaryUsers(0), directSound(nullptr), className(kSoundWindowClass),
      classRegistered(0), window(nullptr), ownsWindow(1) {}

// The timer goes first, so that no tick works on a device being released. A window adopted from a
// caller is left alone.
CDSSoundAPI::~CDSSoundAPI() {
  KillTimer();
  ReleaseDirectSound();
  if (window && ownsWindow) DestroyWindow(window);
  window = nullptr;
}

// Bit 0 of flags chooses whether the memory is freed after destruction; without it the caller
// keeps the storage.
void CDSSoundAPI::DeleteThis(int flags) {
  this->~CDSSoundAPI();
  if (flags & 1) ::operator delete(this);
}

CSoundManager* CDSSoundAPI::CreateManager(HWND owner) { return new CDSSoundManager(this, owner); }

// Each primary buffer is released before the device that created it. Sounds can play again
// afterwards, because EnsureDirectSound creates a new device on demand.
void CDSSoundAPI::StopAll() {
  SoundLockGuard lock;
  for (int node = managers.GetHead(); node;) {
    auto* manager = reinterpret_cast<CDSSoundManager*>(managers.GetNext(&node));
    manager->StopAll(1);
    if (manager->primary) {
      manager->primary->Release();
      manager->primary = nullptr;
    }
  }
  ReleaseDirectSound();
}

// Sounds play in their own format: the filters convert nothing.
void CDSSoundAPI::GetOutputFormat(const WAVEFORMATEX* source, WAVEFORMATEX* out) {
  if (source && out) std::memcpy(out, source, sizeof(WAVEFORMATEX));
}

void CDSSoundAPI::Release() { DeleteThis(1); }

// A class that already exists counts as registered. After any other failure classRegistered stays
// 0, so the next manager tries again.
void CDSSoundAPI::RegisterSoundWindowClass() {
  SoundLockGuard lock;
  if (classRegistered) return;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_OWNDC | CS_DBLCLKS;
  wc.lpfnWndProc = SoundWindowProc;
  wc.hInstance = LibraryInstance();
  wc.lpszClassName = className;
  classRegistered = RegisterClassExA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Counts successful probes. Only the first one creates a device, and it releases it at once, since
// the question is just whether DirectSound works; each success is to be paired with
// UnprobeDirectSound.
int CDSSoundAPI::ProbeDirectSound() {
  SoundLockGuard lock;
  if (probeCount > 0) {
    ++probeCount;
  } else {
    IDirectSound* probe = nullptr;
    if (SUCCEEDED(CreateDirectSound(&probe)) && probe) {
      probe->Release();
      probeCount = 1;
    }
  }
  return probeCount != 0;
}

void CDSSoundAPI::UnprobeDirectSound(IDirectSoundBuffer** primary, HWND* owner) {
  SoundLockGuard lock;
  if (probeCount > 0) --probeCount;
  if (primary) *primary = nullptr;
  if (owner) *owner = nullptr;
}

// Creates the device on first use and reuses it afterwards, so the cooperative level is set only
// for the window given at creation. S_OK means the device exists: the primary buffer may still be
// null, which RaisePrimaryFormat checks for.
HRESULT CDSSoundAPI::OpenDirectSound(IDirectSoundBuffer** primary, HWND owner) {
  SoundLockGuard lock;
  if (!directSound) {
    if (FAILED(CreateDirectSound(&directSound))) directSound = nullptr;
    if (directSound) directSound->SetCooperativeLevel(owner ? owner : window, DSSCL_PRIORITY);
  }
  if (!directSound) return E_OUTOFMEMORY;
  if (primary) {
    *primary = nullptr;
    // Tried from the most capable set to the plainest, stopping at the first that the driver
    // accepts.
    const DWORD flagSets[] = {DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_STICKYFOCUS,
                              DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, DSBCAPS_PRIMARYBUFFER};
    for (DWORD flags : flagSets) {
      DSBUFFERDESC1 desc{};
      // The size tells DirectSound that this is the shorter, older descriptor, without the 3D
      // algorithm field, which is why the cast below works.
      desc.dwSize = sizeof(desc);
      desc.dwFlags = flags;
      if (SUCCEEDED(directSound->CreateSoundBuffer(reinterpret_cast<DSBUFFERDESC*>(&desc), primary, nullptr)))
        break;
      *primary = nullptr;
    }
  }
  return S_OK;
}

int CDSSoundAPI::EnsureDirectSound() {
  SoundLockGuard lock;
  if (!directSound) OpenDirectSound(nullptr, window);
  return directSound != nullptr;
}

void CDSSoundAPI::ReleaseDirectSound() {
  SoundLockGuard lock;
  if (directSound) directSound->Release();
  directSound = nullptr;
}

// ---- CDSSoundManager ----------------------------------------------------------

CDSSoundManager::CDSSoundManager(CDSSoundAPI* api, HWND owner)
    : CSoundManager(api), dsApi(api), primary(nullptr), window(nullptr) {
  SoundLockGuard lock;
  api->RegisterSoundWindowClass();
  // The first manager settles the window for the whole API. An owner's window is adopted and never
  // destroyed here; otherwise a visible tool window is made just off screen, which stays out of
  // the taskbar.
  if (!api->window) {
    if (owner) {
      api->window = owner;
      api->ownsWindow = 0;
    } else {
      RECT r = VirtualScreen();
      api->window = CreateWindowExA(WS_EX_TOOLWINDOW, api->className, "", WS_VISIBLE, r.left - 50, r.top - 50, 10,
                                    10, nullptr, nullptr, LibraryInstance(), nullptr);
      api->ownsWindow = 1;
    }
  }
}

CDSSoundManager::~CDSSoundManager() {
  SoundLockGuard lock;
  // Undoes Open in reverse: sounds are closed first, then the primary buffer goes, and the device
  // follows when the last user leaves.
  if (open) {
    Close();
    if (primary) primary->Release();
    primary = nullptr;
    if (dsApi->primaryUsers > 0 && --dsApi->primaryUsers == 0) dsApi->ReleaseDirectSound();
    dsApi->UnprobeDirectSound(&primary, &window);
  }
  // A count of 1 is taken to mean that this is the last manager, so the shared window goes too and
  // a later manager sets up a new one.
  if (dsApi->managerCount == 1 && dsApi->window) {
    if (dsApi->ownsWindow) DestroyWindow(dsApi->window);
    dsApi->window = nullptr;
  }
}

void CDSSoundManager::DeleteThis(int flags) {
  this->~CDSSoundManager();
  if (flags & 1) ::operator delete(this);
}

// An open manager returns at once, so the probe and user counts rise once per opening. A failed
// device opening gives the probe back before returning 0.
int CDSSoundManager::Open(HWND owner) {
  SoundLockGuard lock;
  if (open) return open;
  if (!dsApi->ProbeDirectSound()) return 0;
  window = owner ? owner : dsApi->window;
  if (FAILED(dsApi->OpenDirectSound(&primary, window))) {
    dsApi->UnprobeDirectSound(&primary, &window);
    return 0;
  }
  ++dsApi->primaryUsers;
  return CSoundManager::Open(owner);
}

CSound* CDSSoundManager::CreateSound() { return new CDSSound(this); }

// ---- DSBufferHolder -----------------------------------------------------------

void DSBufferHolder::Release() {
  if (buffer) buffer->Release();
  buffer = nullptr;
}
HRESULT DSBufferHolder::GetCurrentPosition(DWORD* play, DWORD* write) {
  return buffer ? buffer->GetCurrentPosition(play, write) : 0;
}
HRESULT DSBufferHolder::GetStatus(DWORD* status) { return buffer ? buffer->GetStatus(status) : 0; }
HRESULT DSBufferHolder::Lock(DWORD offset, DWORD bytes, void** p1, DWORD* n1, void** p2, DWORD* n2, DWORD flags) {
  return buffer ? buffer->Lock(offset, bytes, p1, n1, p2, n2, flags) : 0;
}
HRESULT DSBufferHolder::Play(DWORD flags) { return buffer ? buffer->Play(0, 0, flags) : 0; }
HRESULT DSBufferHolder::SetCurrentPosition(DWORD position) {
  return buffer ? buffer->SetCurrentPosition(position) : 0;
}
HRESULT DSBufferHolder::SetVolume(LONG volume) { return buffer ? buffer->SetVolume(volume) : 0; }
HRESULT DSBufferHolder::SetPan(LONG value) { return buffer ? buffer->SetPan(value) : 0; }
HRESULT DSBufferHolder::SetFrequency(DWORD hz) { return buffer ? buffer->SetFrequency(hz) : 0; }
// Clearing the start state also cancels a pending deferred start, since Update begins a sound only
// in state 1.
HRESULT DSBufferHolder::Stop() {
  startState = 0;
  return buffer ? buffer->Stop() : 0;
}
HRESULT DSBufferHolder::Unlock(void* p1, DWORD n1, void* p2, DWORD n2) {
  return buffer ? buffer->Unlock(p1, n1, p2, n2) : 0;
}
HRESULT DSBufferHolder::Restore() { return buffer ? buffer->Restore() : 0; }

// ---- CDSSound -----------------------------------------------------------------

CDSSound::CDSSound(CDSSoundManager* owner)
    : CSound(owner), dsManager(owner), writePosition(0), endDistance(0), endReached(0), lastCursor(0),
      accumulator(0) {}

CDSSound::~CDSSound() {
  // A static sound ends without notice, so IsPlaying is asked first to clear a stale playing flag.
  if (isStatic && playing) IsPlaying();
  if ((playing || paused) && holder.buffer) {
    Api()->LockUpdate();
    holder.Stop();
    holder.Release();
    Api()->UnlockUpdate();
    dsManager->StopTimerWhenIdle();
  }
  holder.Release();
}

void CDSSound::DeleteThis(int flags) {
  this->~CDSSound();
  if (flags & 1) ::operator delete(this);
}

int CDSSound::DataLength() const { return filter ? filter->GetSize() : 0; }

// Distance forward around the ring: with a 1000-byte buffer, 900 to 100 is -800 + 1000 = 200.
// Equal offsets give 0, so a full lap cannot be told from no movement and ticks must come more
// often than one buffer length.
int CDSSound::Moved(int from, int to) const {
  int d = to - from;
  if (d < 0) d += bufferSize;
  return d;
}

int CDSSound::SetFormat(const WAVEFORMATEX* format, int dataSize, int streamFlag) {
  int result = CSound::SetFormat(format, dataSize, streamFlag);
  if (result != 0) return result;
  // Data shorter than two ring buffers gets a static buffer of exactly its size. A pending loop
  // count rules this out, because DirectSound can loop a buffer endlessly but not a set number of
  // times.
  if (!streamFlag && dataSize > 0 && dataSize < 2 * bufferSize && loopsLeft == 0) {
    isStatic = 1;
    bufferSize = dataSize;
  }
  return 0;
}

void CDSSound::FillSilence(uint8_t* out, int size) {
  // Unsigned 8-bit samples rest at 128, wider signed ones at 0.
  if (size > 0) std::memset(out, filter && filter->GetFormat()->wBitsPerSample == 8 ? 128 : 0, size_t(size));
}

int CDSSound::FillFromFilter(uint8_t* out, int size) {
  int done = 0;
  bool dataSinceSeek = true;
  while (done < size) {
    int got = 0;
    // A read error counts as no data, and the count is clamped so that a bad value cannot move the
    // output past the region.
    if (filter->Read(out + done, size - done, &got) != 0) got = 0;
    if (got < 0) got = 0;
    if (got > size - done) got = size - done;
    done += got;
    if (done >= size) break;
    if (got > 0) dataSinceSeek = true;
    // Looping over data that yields nothing would never fill the buffer.
    if (!dataSinceSeek) loopCurrent = 0;
    if (loopCurrent) {
      // The filter wraps ahead of what is heard, so the accumulator can go negative. With 10000
      // bytes of data and 7000 heard it becomes -3000, which GetPosition folds back to 7000.
      accumulator -= DataLength();
      // A loopsLeft of 0 loops endlessly. Otherwise it counts whole passes: 3 drops to 2 and 1
      // with a rewind each time, and the third end reaches 0 and finishes the sound.
      if (loopsLeft && --loopsLeft == 0) loopCurrent = 0;
    }
    if (!loopCurrent) {
      FillSilence(out + done, size - done);
      endReached = 1;
      return done;
    }
    filter->Seek(0);
    position = 0;
    dataSinceSeek = false;
  }
  return done;
}

int CDSSound::FillRegions(void* p1, DWORD n1, void* p2, DWORD n2) {
  int data = FillFromFilter(static_cast<uint8_t*>(p1), int(n1));
  if (p2 && n2) {
    if (endReached)
      FillSilence(static_cast<uint8_t*>(p2), int(n2));
    else
      data += FillFromFilter(static_cast<uint8_t*>(p2), int(n2));
  }
  return data;
}

// Fills the whole buffer and returns 0 on failure. Streamed data continues from the filter's
// current position, so callers seek first and clear endReached; otherwise the second region would
// get only silence.
int CDSSound::FillBuffer() {
  void *p1 = nullptr, *p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  if (!holder.buffer || !filter ||
      FAILED(holder.Lock(0, DWORD(bufferSize), &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER)) || !p1)
    return 0;
  int ok = 1;
  if (isStatic) {
    // The buffer holds the whole data from its start, also when the sound
    // plays again after a stop or after its end.
    int got = 0;
    filter->Seek(0);
    // A static buffer is never refilled, so a short read is a failure.
    if (filter->Read(p1, int(n1), &got) != 0 || got != int(n1)) ok = 0;
  } else {
    lastCursor = 0;
    const int data = FillRegions(p1, n1, p2, n2);
    // The play cursor starts at offset 0, so the data bytes written are also the distance to the
    // end.
    if (endReached) endDistance = data;
  }
  holder.Unlock(p1, n1, p2, n2);
  writePosition = 0;
  return ok;
}

int CDSSound::CreateBuffer() {
  if (!filter) return 0;
  DSBUFFERDESC1 desc{};
  desc.dwSize = sizeof(desc);
  // The control flags are needed for the volume, pan and frequency setters to work on this buffer;
  // the position flag gives the more exact play cursor that Update and GetPosition measure with.
  desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;
  if (globalFocus) desc.dwFlags |= DSBCAPS_GLOBALFOCUS;
  if (isStatic) desc.dwFlags |= DSBCAPS_STATIC;
  desc.dwBufferBytes = DWORD(bufferSize);
  desc.lpwfxFormat = filter->GetFormat();
  IDirectSound* ds = Api()->directSound;
  IDirectSoundBuffer* buffer = nullptr;
  if (!ds || FAILED(ds->CreateSoundBuffer(reinterpret_cast<DSBUFFERDESC*>(&desc), &buffer, nullptr)) || !buffer)
    return 0;
  holder.buffer = buffer;
  holder.startState = 0;
  return 1;
}

void CDSSound::ApplySettings() {
  holder.SetVolume(VolumeToDecibels(volume));
  holder.SetPan(pan * 10);
  holder.SetFrequency(DWORD(frequency));
}

// The primary buffer's format is raised to the sound's when no sound of any
// manager plays: bits, rate and channels each go up, never down.
void CDSSound::RaisePrimaryFormat() {
  IDirectSoundBuffer* primary = dsManager->primary;
  if (!primary || Api()->IsAnySoundActive()) return;
  WAVEFORMATEX current{};
  if (FAILED(primary->GetFormat(&current, sizeof(current), nullptr))) return;
  const WAVEFORMATEX* mine = filter->GetFormat();
  WAVEFORMATEX wanted = current;
  bool changed = false;
  if (wanted.wBitsPerSample < mine->wBitsPerSample) wanted.wBitsPerSample = mine->wBitsPerSample, changed = true;
  if (wanted.nSamplesPerSec < mine->nSamplesPerSec) wanted.nSamplesPerSec = mine->nSamplesPerSec, changed = true;
  if (wanted.nChannels < mine->nChannels) wanted.nChannels = mine->nChannels, changed = true;
  if (!changed) return;
  wanted.wFormatTag = WAVE_FORMAT_PCM;
  wanted.cbSize = 0;
  // The derived fields must agree with the raised ones: 2 channels of 16 bits give 4 bytes a
  // frame, and at 44100 Hz 176400 bytes a second.
  wanted.nBlockAlign = WORD(wanted.nChannels * wanted.wBitsPerSample / 8);
  wanted.nAvgBytesPerSec = wanted.nSamplesPerSec * wanted.nBlockAlign;
  primary->SetFormat(&wanted);
}

// Starts from startPosition, which is used once and then reset to 0. The update lock is held while
// state and buffer are prepared, so the inner Stop and SetPosition are told not to take it.
int CDSSound::Play() {
  CDSSoundAPI* api = Api();
  api->LockUpdate();
  if (!filter || !api->EnsureDirectSound()) {
    api->UnlockUpdate();
    return 0;
  }
  if (playing || paused) Stop(0, 0);
  SetPosition(startPosition, 0);
  accumulator = startPosition;
  lastCursor = 0;
  startPosition = 0;
  loopCurrent = loopSet;
  loopsLeft = loopCount;
  // Counted loops need the ring, where FillFromFilter can count the passes. The static buffer is
  // dropped and the format set again, now with loopsLeft nonzero, which fails the static test.
  if (isStatic && loopCurrent && loopsLeft) {
    Stop(1, 0);
    SetFormat(filter->GetFormat(), filter->GetSize(), 0);
  }
  if (!holder.buffer && !CreateBuffer()) {
    api->UnlockUpdate();
    return 0;
  }
  endReached = 0;
  endDistance = 0;
  finished = 0;
  RaisePrimaryFormat();
  ApplySettings();
  // A deferred start only marks the sound; the next Update fills the buffer and starts it. This
  // branch leaves the update lock to StartTimerOrUnlock.
  if (deferredStart) {
    finished = 0;
    paused = 0;
    holder.startState = 1;
    playing = 1;
    if (api->StartTimerOrUnlock()) return 1;
    holder.Stop();
    holder.Release();
    playing = 0;
    return 0;
  }
  int filled = FillBuffer();
  if (!filled) holder.Release();
  finished = 0;
  api->UnlockUpdate();
  if (!filled) return 0;
  if (isStatic) {
    holder.SetCurrentPosition(DWORD(position));
    holder.Play(loopCurrent ? DSBPLAY_LOOPING : 0);
  } else {
    if (!api->StartTimer()) {
      holder.Stop();
      holder.Release();
      return 0;
    }
    holder.SetCurrentPosition(0);
    // The ring always loops in DirectSound, whatever the sound's own loop setting, because its
    // content is replaced as it plays.
    holder.Play(DSBPLAY_LOOPING);
  }
  playing = 1;
  paused = 0;
  return 1;
}

// One tick: carries out a pending start, then for streams refills what was played since the last
// tick and detects the end. Static sounds need nothing after their start.
void CDSSound::Update() {
  bool startedNow = false;
  // State 2 marks a start in progress, so an Update arriving during the fill leaves it alone.
  if (holder.startState == 2) return;
  if (holder.startState == 1) {
    holder.startState = 2;
    if (!FillBuffer()) {
      holder.Release();
      holder.startState = 0;
      playing = 0;
      return;
    }
    finished = 0;
    if (Api()->EnsureDirectSound()) ApplySettings();
    if (isStatic) {
      holder.SetCurrentPosition(DWORD(position));
      holder.Play(loopCurrent ? DSBPLAY_LOOPING : 0);
    } else {
      holder.SetCurrentPosition(0);
      startedNow = true;
    }
    playing = 1;
    paused = 0;
    holder.startState = 0;
  }
  if (!playing || finished || !holder.buffer || isStatic) return;
  DWORD status = 0;
  holder.GetStatus(&status);
  const bool lost = (status & DSBSTATUS_BUFFERLOST) != 0;
  if (lost) {
    if (FAILED(holder.Restore())) {
      if (startedNow) holder.Play(DSBPLAY_LOOPING);
      return;
    }
    writePosition = 0;
  }
  DWORD cursorValue = 0;
  if (FAILED(holder.GetCurrentPosition(&cursorValue, nullptr))) return;
  const int cursor = int(cursorValue % DWORD(bufferSize));
  if (cursor != writePosition || lost) {
    accumulator += Moved(lastCursor, cursor);
    lastCursor = cursor;
    // The last data was already passed at an earlier tick, so stopping now cuts off only silence.
    if (endReached && endDistance == 0) {
      holder.Stop();
      position = DataLength();
      playing = 0;
      finished = 1;
      return;
    }
    const int played = Moved(writePosition, cursor);
    position += played;
    if (position > DataLength()) position = DataLength();
    const int amount = lost ? bufferSize / 3 : played;
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    if (amount > 0 && SUCCEEDED(holder.Lock(DWORD(writePosition), DWORD(amount), &p1, &n1, &p2, &n2, 0)) && p1) {
      if (endReached) {
        // With the end already read, each tick brings it nearer by the bytes played, and silence
        // replaces old data that would otherwise be heard again.
        endDistance -= played;
        if (endDistance < 0) endDistance = 0;
        FillSilence(static_cast<uint8_t*>(p1), int(n1));
        if (p2) FillSilence(static_cast<uint8_t*>(p2), int(n2));
      } else {
        // The region being filled is heard after the rest of the ring. In a 9000-byte ring with
        // write offset 2000 and cursor 3000, it starts 8000 bytes ahead; 400 bytes of final data
        // put the end at 8400.
        const int ahead = Moved(cursor, writePosition);
        const int data = FillRegions(p1, n1, p2, n2);
        if (endReached) endDistance = ahead + data;
      }
      holder.Unlock(p1, n1, p2, n2);
      writePosition = (writePosition + amount) % bufferSize;
    }
    // A restored buffer is stopped, so it has to be started again.
    if (lost) holder.Play(DSBPLAY_LOOPING);
  }
  if (startedNow) holder.Play(DSBPLAY_LOOPING);
}

// Pass takeLock 0 when the update lock is already held, as Play does; the idle check of the timer
// is then skipped too.
void CDSSound::Stop(int freeBuffer, int takeLock) {
  if (!holder.buffer) return;
  if (takeLock) Api()->LockUpdate();
  holder.Stop();
  playing = 0;
  paused = 0;
  if (freeBuffer) holder.Release();
  if (takeLock) {
    Api()->UnlockUpdate();
    dsManager->StopTimerWhenIdle();
  }
}

int CDSSound::Pause() {
  if (paused || !holder.buffer) return 0;
  DWORD status = 0;
  if (FAILED(holder.GetStatus(&status)) || !(status & DSBSTATUS_PLAYING)) return 0;
  holder.Stop();
  paused = 1;
  playing = 0;
  return 1;
}

int CDSSound::Resume() {
  if (!paused) return 0;
  paused = 0;
  if (!holder.buffer) return 0;
  // A stream resumes looping even when the sound does not loop, since its buffer is a ring.
  holder.Play(loopCurrent || !isStatic ? DSBPLAY_LOOPING : 0);
  playing = 1;
  return 1;
}

// For a static sound this also updates state: once DirectSound reports the buffer stopped, it is
// marked finished.
int CDSSound::IsPlaying() {
  if (!playing) return 0;
  if (!isStatic) return playing;
  if (!Api()->directSound) return 0;
  DWORD status = 0;
  if (SUCCEEDED(holder.GetStatus(&status)) && (status & DSBSTATUS_PLAYING)) return 1;
  finished = 1;
  playing = 0;
  return 0;
}

// Clamps to the data. A playing stream is stopped, refilled from the new place and restarted at
// offset 0; a playing static sound just moves its cursor, and an idle one keeps the value for the
// next Play.
void CDSSound::SetPosition(int bytes, int takeLock) {
  if (takeLock) Api()->LockUpdate();
  if (bytes < 0) bytes = 0;
  if (bytes > DataLength()) bytes = DataLength();
  if (!isStatic) {
    const bool wasPlaying = playing != 0, wasPaused = paused != 0;
    if (wasPlaying) holder.Stop();
    position = startPosition = bytes;
    if (filter) filter->Seek(bytes);
    accumulator = bytes;
    lastCursor = 0;
    if ((wasPlaying || wasPaused) && holder.buffer) {
      endReached = 0;
      endDistance = 0;
      FillBuffer();
    }
    if (wasPlaying && holder.buffer) {
      if (takeLock) {
        Api()->UnlockUpdate();
        takeLock = 0;
      }
      holder.SetCurrentPosition(0);
      holder.Play(DSBPLAY_LOOPING);
      playing = 1;
    }
  } else if (playing) {
    position = bytes;
    holder.SetCurrentPosition(DWORD(bytes));
  } else {
    startPosition = position = bytes;
  }
  if (takeLock) Api()->UnlockUpdate();
}

int CDSSound::GetPosition() {
  if (!playing || !holder.buffer) return position;
  const int length = DataLength();
  DWORD cursor = 0, status = 0;
  if (isStatic) {
    if (FAILED(holder.GetStatus(&status)) || (status & DSBSTATUS_BUFFERLOST) ||
        FAILED(holder.GetCurrentPosition(&cursor, nullptr)))
      return position;
    return length ? int(cursor % DWORD(length)) : 0;
  }
  // The tick moves the accumulator too.
  SoundLockGuard lock;
  if (FAILED(holder.GetCurrentPosition(&cursor, nullptr))) return position;
  accumulator += Moved(lastCursor, int(cursor % DWORD(bufferSize)));
  lastCursor = int(cursor % DWORD(bufferSize));
  int value = accumulator;
  // The double modulo turns a negative count, left by loops read ahead, into a place within the
  // data: -23000 with length 10000 gives 7000.
  if (value < 0 && length) value = ((value % length) + length) % length;
  if (value < 0) value = 0;
  return value > length ? length : value;
}

// Without a buffer the value is only stored and counts as success; ApplySettings passes it on when
// the sound starts. SetPan and SetFrequency work alike.
int CDSSound::SetVolume(int value) {
  if (value < 0) value = 0;
  if (value > 1000) value = 1000;
  if (value == volume) return 1;
  volume = value;
  if (!holder.buffer) return 1;
  if (!Api()->EnsureDirectSound()) return 0;
  return SUCCEEDED(holder.SetVolume(VolumeToDecibels(volume)));
}

int CDSSound::SetPan(int value) {
  if (value < -1000) value = -1000;
  if (value > 1000) value = 1000;
  if (value == pan) return 1;
  pan = value;
  if (!holder.buffer) return 1;
  if (!Api()->EnsureDirectSound()) return 0;
  // Scales -1000..1000 to DirectSound's -10000..10000.
  return SUCCEEDED(holder.SetPan(pan * 10));
}

int CDSSound::SetFrequency(int hz) {
  // Zero escapes the clamp because DirectSound reads it as the buffer's original rate.
  if (hz != 0) hz = hz < 100 ? 100 : (hz > 100000 ? 100000 : hz);
  if (hz == frequency) return 1;
  frequency = hz;
  if (!holder.buffer) return 1;
  if (!Api()->EnsureDirectSound()) return 0;
  return SUCCEEDED(holder.SetFrequency(DWORD(frequency)));
}
