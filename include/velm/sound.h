// The sound engine of velmkit: sound-filter objects with PCM conversion, the
// abstract sound API, sound managers and sounds, and the sample channels and
// music of a media context.
//
// Sound-filter plug-ins ("*.sft") derive their filter objects from CSoundFilter
// and link against its exported members; the player and object plug-ins create
// sounds through a CSoundManager. Every class here calls its virtual operations
// by slot, so the operations keep their published order, with DeleteThis(flags)
// where the deleting destructor sits (bit 0 of flags frees the object).
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <cstdint>
#include <cwchar>

#include "velm/bank.h"
#include "velm/containers.h"
#include "velm/platform.h"
#include "velm/sound_filter.h"
#include "velm/stream.h"

class CSoundFilterMgr;
class CSoundManager;
class CSound;
struct MediaContext;

// ---- Sound API, managers and sounds ---------------------------------------

// The sound API: one per library (the singleton), with the list of open
// managers and the 50 ms update timer.
class VELMKIT_API CSoundAPI {
 public:
  explicit CSoundAPI(CSoundFilterMgr* filters);
  ~CSoundAPI();

  virtual void DeleteThis(int flags);
  virtual CSoundManager* CreateManager(HWND window) = 0;
  virtual void StopAll();
  virtual void GetOutputFormat(const WAVEFORMATEX* source, WAVEFORMATEX* out) = 0;
  virtual void Release() = 0;
  virtual void Update();

  // The busy flag: held by the player's thread around changes of a sound's
  // buffer or position, so the timer tick never runs in their middle.
  void LockUpdate();
  void UnlockUpdate();
  int StartTimer();
  int StartTimerOrUnlock();
  void StopTimer();
  void KillTimer();
  int IsAnySoundActive();
  int HasAnySound();

  IndexList managers;          // open managers
  volatile LONG busy;          // changed by interlocked exchange only
  int32_t timerRunning;
  uint32_t timerId;
  int32_t managerCount;        // constructed managers
  CSoundFilterMgr* filterMgr;  // opens every sound
};
VELM_LAYOUT_SIZE(CSoundAPI, 56);

// A sound manager: bound to a window, owns its sounds.
class VELMKIT_API CSoundManager {
 public:
  explicit CSoundManager(CSoundAPI* api);
  ~CSoundManager();

  virtual void DeleteThis(int flags);
  virtual int Open(HWND window);
  virtual void Close();
  virtual void Release();
  virtual CSound* CreateSound() = 0;
  virtual void RemoveSound(CSound* sound);

  // A new sound of the stream (options: bit 0 streaming, bit 1 keeps playing
  // without focus, bit 2 starts at the next timer tick); 0 on failure, and the
  // stream is then not kept.
  CSound* LoadSound(CInputFile* stream, int ownsStream, int options);
  CSoundFilterMgr* GetFilterMgr();
  int GetFirstSoundPosition();
  CSound* GetSoundAt(int position);
  int GetSoundCount();
  int HasSounds();
  int IsAnyActive();
  void StopTimerWhenIdle();
  void PauseAll();
  void PlayAll();
  void ResumeAll();
  void StopAll(int release);
  void UpdateSounds();

  CSoundAPI* api;
  int32_t open;
  int32_t reserved;
  IndexList* sounds;  // owned
};
VELM_LAYOUT_SIZE(CSoundManager, 20);

// One sound of a manager, read through its sound-filter object.
class VELMKIT_API CSound {
 public:
  explicit CSound(CSoundManager* manager);
  CSound(const CSound& other);
  ~CSound();
  CSound& operator=(const CSound& other);

  virtual int Play() = 0;
  virtual int Pause() = 0;
  virtual int Resume() = 0;
  virtual void Stop(int freeBuffer, int takeLock) = 0;
  virtual int IsPlaying() = 0;
  virtual int SetVolume(int volume) = 0;
  virtual int SetPan(int pan) = 0;
  virtual int SetFrequency(int hz) = 0;
  virtual void SetPosition(int bytes, int takeLock) = 0;
  virtual void DeleteThis(int flags);
  // 0 on success; 2 when no filter opens the stream or the format is not PCM.
  virtual int Load(CInputFile* stream, int ownsStream, int options);
  virtual int SetFormat(const WAVEFORMATEX* format, int dataSize, int stream);
  virtual int FillBuffer() = 0;
  virtual void Update() = 0;
  virtual int GetPosition() = 0;

  void Destroy();
  int GetDuration();
  int GetFrequency();
  int GetLoopsLeft();
  int GetPositionMs();
  void GetFormat(WAVEFORMATEX* out);
  int IsFinished();
  int IsLooping();
  int IsPaused();
  void SetLoop(int flag, int count);
  void SetPositionMs(int ms);
  int GetVolume();
  int GetPan();
  int GetUserValue();
  void SetUserValue(int value);
  int GetBufferSize();

  CSoundManager* manager;
  CSoundFilter* filter;     // owned
  int32_t position;         // current position, bytes of decoded data
  int32_t startPosition;    // where the next Play starts
  CInputFile* stream;
  int32_t ownsStream;
  int32_t volume;           // 0..1000
  int32_t pan;              // -1000..1000
  int32_t frequency;        // Hz, 0 = the data's own rate
  uint8_t loopSet;          // loop flag as set
  uint8_t loopCurrent;      // loop flag in force
  int32_t loopCount;        // as set, 0 = endless
  int32_t loopsLeft;
  int32_t userValue;
  int32_t playing;
  int32_t paused;
  int32_t isStatic;         // the whole sound sits in one buffer
  int32_t bufferSize;
  int32_t finished;
  int32_t globalFocus;      // load option bit 1
  int32_t deferredStart;    // load option bit 2
};
VELM_LAYOUT_SIZE(CSound, 84);

extern "C" {
// A new manager of the sound API singleton; 0 before the first sound-filter load.
VELMKIT_API CSoundManager* CreateSoundManager(HWND window);
}

// ---- Sample channels and music of a media context --------------------------

// Play flags.
enum : uint32_t {
  PLAY_UNINTERRUPTIBLE = 0x1,
  PLAY_FORCE = 0x2,
  PLAY_LOOPS = 0x10,
  PLAY_GLOBAL_FOCUS = 0x20,
  PLAY_BY_NAME = 0x40,
  PLAY_BY_WIDE_NAME = 0x80,
  PLAY_DEFERRED = 0x200,
};
// The data of a sound item whose type word has bit 0x20: the sound is a block
// of a file, the item's name first, then the sound data.
struct ExternalSoundRecord {
  HANDLE file;           // the open file, or INVALID_HANDLE_VALUE to open by name
  int32_t offset;        // of the block in the file
  int32_t blockSize;     // name and sound data
  int32_t nameLength;    // bytes for the ANSI operations, characters for the wide ones
  int32_t unused;
  const void* fileName;  // ANSI or wide, after the operation
};
VELM_LAYOUT_SIZE(ExternalSoundRecord, 24);

// Sound types (the low 4 bits of an item's type word, bits 16-19 of the play
// flags of a sound played by name).
enum : int { SND_SAMPLE = 1, SND_MUSIC = 2 };

// ---- The sound bank (bank 1) ------------------------------------------------

// Type-word bits of a sound item beyond its type.
enum : uint32_t {
  SND_TYPE_MASK = 0xF,
  SND_PACKED = 0x10,    // the data is a PackedSoundRecord
  SND_EXTERNAL = 0x20,  // the data is an ExternalSoundRecord
};
// Add flags of AddSound / ReplaceSound above the type word.
enum : uint32_t {
  SOUND_ADD_SHARE = 0x10000,        // return an identical item's handle instead
  SOUND_ADD_NO_CHECKSUM = 0x20000,  // leave the checksum 0
};
// The form of a music's file name, its data: wide when the item was added or
// replaced through AddSoundW / ReplaceSoundW, ANSI through AddSoundA /
// ReplaceSoundA. Samples and other items keep SOUND_TEXT_WIDE whichever
// entry added them (their data names no file).
enum : uint32_t {
  SOUND_TEXT_WIDE = 0,
  SOUND_TEXT_ANSI = 1,
};

// A sound of bank 1: this header, then `nameCapacity` wide characters of the
// zero-terminated name, then `head.dataSize` bytes of data (the sound file's
// bytes, or one of the two records). Header size 36 + 8 x (name length / 4).
struct SoundItem {
  BankItem head;
  uint32_t typeWord;      // the low 16 bits of the add flags
  uint32_t textForm;      // a music's SOUND_TEXT_WIDE (0) or SOUND_TEXT_ANSI; GetSoundInfoW / A report 0
  uint32_t nameCapacity;  // characters: 4 x (name length / 4 + 1)
};
VELM_LAYOUT_SIZE(SoundItem, 28);
static_assert(sizeof(SoundItem) == 28, "the sound item header is a shared layout");

// The data of a sound item whose type word has SND_PACKED: the sound still
// stored in the application file, as a block of its name and then its data;
// when compressed, the block is a 32-bit length and a zlib stream that long.
struct PackedSoundRecord {
  HANDLE file;         // the application file, open
  int32_t offset;      // of the stored block
  int32_t storedSize;  // unpacked size of the block (name and data)
  int32_t nameLength;  // bytes for the ANSI operations, characters for the wide ones
  int32_t compressed;  // nonzero: zlib
  int32_t unused;
};
VELM_LAYOUT_SIZE(PackedSoundRecord, 24);

// What GetSoundInfoW / GetSoundInfoA fill.
struct SoundInfo {
  uint32_t checksum;
  uint32_t refCount;
  uint32_t size;          // data size plus the name (2 x capacity wide, capacity ANSI)
  uint32_t typeWord;
  uint32_t reserved;      // 0
  uint32_t nameCapacity;
};
static_assert(sizeof(SoundInfo) == 24, "SoundInfo: 24 bytes");

extern "C" {
// A new sound item (the identical item's handle with SOUND_ADD_SHARE), 0 on
// failure. A null data pointer leaves `size` zero bytes.
VELMKIT_API uint32_t AddSoundW(MediaContext* context, uint32_t flags, const wchar_t* name, const void* data, int size);
VELMKIT_API uint32_t AddSoundA(MediaContext* context, uint32_t flags, const char* name, const void* data, int size);
// Stores a new item under the handle, replacing the one there; as Add.
VELMKIT_API uint32_t ReplaceSoundW(MediaContext* context, uint32_t flags, uint32_t handle, const wchar_t* name,
                                   const void* data, int size);
VELMKIT_API uint32_t ReplaceSoundA(MediaContext* context, uint32_t flags, uint32_t handle, const char* name,
                                   const void* data, int size);
// Drops one reference (the item goes at the last): the references left.
VELMKIT_API int DeleteSound(MediaContext* context, uint32_t handle);
VELMKIT_API int AddSoundRef(MediaContext* context, uint32_t handle);
// The first handle of the type whose name matches without regard to case; 0.
VELMKIT_API uint32_t FindSoundW(MediaContext* context, int type, const wchar_t* name);
VELMKIT_API uint32_t FindSoundA(MediaContext* context, int type, const char* name);
// The type word takes the value's bits, keeping its type; 1, or 0 without item.
VELMKIT_API int SetSoundOptions(MediaContext* context, uint32_t handle, uint32_t value);
// The data size; the data is copied too when a buffer is given.
VELMKIT_API int GetSoundData(MediaContext* context, uint32_t handle, void* buffer);
VELMKIT_API void* GetSoundDataPtr(MediaContext* context, uint32_t handle);
VELMKIT_API int GetSoundInfoW(MediaContext* context, uint32_t handle, SoundInfo* info);
VELMKIT_API int GetSoundInfoA(MediaContext* context, uint32_t handle, SoundInfo* info);
// The name, cut to fit and always terminated; 1, or 0 without item or room.
VELMKIT_API int GetSoundNameW(MediaContext* context, uint32_t handle, wchar_t* buffer, int count);
VELMKIT_API int GetSoundNameA(MediaContext* context, uint32_t handle, char* buffer, int size);
}

extern "C" {
VELMKIT_API int PlaySoundItemW(CSoundManager* manager, MediaContext* context, uintptr_t sound, HWND notify,
                               uint32_t flags, int loops, int channel);
VELMKIT_API int PlaySoundItemA(CSoundManager* manager, MediaContext* context, uintptr_t sound, HWND notify,
                               uint32_t flags, int loops, int channel);
VELMKIT_API int StopSound(MediaContext* context, int type, uintptr_t sound);
VELMKIT_API int PauseSound(MediaContext* context, int type, uintptr_t sound);
VELMKIT_API int ResumeSound(MediaContext* context, int type, uintptr_t sound);
VELMKIT_API int IsSoundPlaying(MediaContext* context, uintptr_t sound);
VELMKIT_API int IsSoundPaused(MediaContext* context, uintptr_t sound);
VELMKIT_API int SetChannelCount(MediaContext* context, int count);
VELMKIT_API int FindSoundChannel(MediaContext* context, uintptr_t sound);
VELMKIT_API void LockChannel(MediaContext* context, int channel, int flag);
VELMKIT_API void StopChannel(MediaContext* context, int channel);
VELMKIT_API void PauseChannel(MediaContext* context, int channel);
VELMKIT_API void ResumeChannel(MediaContext* context, int channel);
VELMKIT_API int IsChannelPaused(MediaContext* context, int channel);
VELMKIT_API int IsChannelActive(MediaContext* context, int channel);
VELMKIT_API void SetChannelVolume(MediaContext* context, int channel, int volume);
VELMKIT_API int GetChannelVolume(MediaContext* context, int channel);
VELMKIT_API void SetChannelPan(MediaContext* context, int channel, int pan);
VELMKIT_API int GetChannelPan(MediaContext* context, int channel);
VELMKIT_API void SetChannelFrequency(MediaContext* context, int channel, int hz);
VELMKIT_API int GetChannelFrequency(MediaContext* context, int channel);
VELMKIT_API void SetChannelPosition(MediaContext* context, int channel, int ms);
VELMKIT_API int GetChannelPosition(MediaContext* context, int channel);
VELMKIT_API int GetChannelDuration(MediaContext* context, int channel);
VELMKIT_API void SetMainVolume(MediaContext* context, int type, int volume);
VELMKIT_API int GetMainVolume(MediaContext* context, int type);
VELMKIT_API void SetMainPan(MediaContext* context, int type, int pan);
VELMKIT_API int GetMainPan(MediaContext* context, int type);
VELMKIT_API void SetSoundVolume(MediaContext* context, int type, uintptr_t sound, int volume);
VELMKIT_API int GetSoundVolume(MediaContext* context, int type, uintptr_t sound);
VELMKIT_API void SetSoundPan(MediaContext* context, int type, uintptr_t sound, int pan);
VELMKIT_API int GetSoundPan(MediaContext* context, int type, uintptr_t sound);
VELMKIT_API void SetSoundFrequency(MediaContext* context, int type, uintptr_t sound, int hz);
VELMKIT_API int GetSoundFrequency(MediaContext* context, int type, uintptr_t sound);
VELMKIT_API void SetSoundPosition(MediaContext* context, int type, uintptr_t sound, int ms);
VELMKIT_API int GetSoundPosition(MediaContext* context, int type, uintptr_t sound);
VELMKIT_API int GetSoundDuration(MediaContext* context, int type, uintptr_t sound);
}

// ---- File names for the MCI sequencer -------------------------------------

// The sequencer opens its file through the system's ANSI multimedia file layer
// (mmioOpen), whichever MCI entry names it: it opens a name that the ANSI code
// page carries unchanged in at most 128 bytes with its terminator, and answers
// MCIERR_FILE_NOT_FOUND to any other. A file in a folder named in another
// script (a user name's temporary folder), or deep in long names, is opened by
// its short form where the volume gives one.
inline bool SequencerTakesName(const wchar_t* name) {
  char ansi[128];
  const int bytes = WideCharToMultiByte(CP_ACP, 0, name, -1, ansi, sizeof ansi, nullptr, nullptr);
  if (bytes <= 0) return false;
  wchar_t back[128];
  const int length = MultiByteToWideChar(CP_ACP, 0, ansi, -1, back, 128);
  return length > 0 && std::wcscmp(back, name) == 0;
}

// Writes into `out` (MAX_PATH characters) the name by which the sequencer
// opens the file `leaf` of the existing folder `path`, or the existing file
// `path` itself when `leaf` is null: the name as given, else with `path` in
// its short form. False when it takes neither.
inline bool SequencerFileName(const wchar_t* path, const wchar_t* leaf, wchar_t* out) {
  auto join = [leaf, out](const wchar_t* folder) {
    const size_t length = std::wcslen(folder), leafLength = leaf ? std::wcslen(leaf) : 0;
    const bool separate = leaf && length && folder[length - 1] != L'\\';
    if (length + separate + leafLength >= MAX_PATH) return false;
    std::wmemcpy(out, folder, length);
    if (separate) out[length] = L'\\';
    std::wmemcpy(out + length + separate, leaf ? leaf : L"", leafLength + 1);
    return SequencerTakesName(out);
  };
  if (join(path)) return true;
  wchar_t shortPath[MAX_PATH];
  const DWORD length = GetShortPathNameW(path, shortPath, MAX_PATH);
  return length && length < MAX_PATH && join(shortPath);
}
