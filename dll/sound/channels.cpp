// Sample channels and the music channel of a media context, and the exported
// calls that play, stop, pause and adjust them.
#include "sound/channels.h"

#include "sound/sound_bank.h"
#include "sound/sound_engine.h"

#include <cstdint>
#include <cstring>
#include <cwchar>

#include "velm/memory.h"
#include "velm/stream.h"
#include "velm/unicode.h"

namespace velm {
namespace {

// Plays bank items and files on a media context's numbered sample channels, and sequencer music on
// its one music channel through MCI. A play call works out whether its argument is a handle or a
// name and what type it has. It then either picks a channel, opens a stream and loads a sound from
// it, or opens the sequencer. Later calls find a sound by channel number or by comparing the
// handle or name stored at play time. No callback clears a finished sample: it stays on its
// channel until a later play, query or stop frees it. The context holds the shared state:
// channels, main volume and pan, and the music record.
constexpr uint32_t kLocked = 0x10000;
// Either flag protects a playing sound: one started with force is also kept from later plays that
// come without force.
constexpr uint32_t kUninterruptible = PLAY_UNINTERRUPTIBLE | PLAY_FORCE;
// Sound arguments up to this value are bank handles; anything above it is taken as a pointer to a
// name.
constexpr uintptr_t kLargestHandle = 0xFFFF;
// Passed as the sound to StopSound with the music type, this reports that the music has ended, so
// loops may start it again instead of closing it.
constexpr uintptr_t kMusicEnd = ~uintptr_t(0);

MCIERROR SendMci(MCIDEVICEID device, UINT message, DWORD_PTR flags, void* params, bool wide) {
  using Send = MCIERROR(WINAPI*)(MCIDEVICEID, UINT, DWORD_PTR, DWORD_PTR);
  // The function is looked up at run time, so when it cannot be found the caller gets an ordinary
  // MCI error to handle like the others.
  auto send = reinterpret_cast<Send>(WinmmFunction(wide ? "mciSendCommandW" : "mciSendCommandA"));
  return send ? send(device, message, flags, reinterpret_cast<DWORD_PTR>(params)) : MCIERR_DEVICE_NOT_INSTALLED;
}
// One sender serves all contexts; SetMciSender replaces it, and null brings this default back.
MciSender g_mci = &SendMci;

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

bool IsName(uintptr_t sound) { return sound > kLargestHandle; }

// An owned copy of a zero-terminated name (wide or ANSI).
void* CopyName(const void* name, bool wide) {
  // The size includes the terminator: a wide name of two characters takes (2 + 1) * 2 = 6 bytes on
  // Windows.
  size_t bytes = wide ? (std::wcslen(static_cast<const wchar_t*>(name)) + 1) * sizeof(wchar_t)
                      : std::strlen(static_cast<const char*>(name)) + 1;
  void* copy = nullptr;
  // A failed allocation leaves the copy null, so callers store no name and the sound cannot be
  // found by name later.
  if (MemAlloc(bytes, &copy)) std::memcpy(copy, name, bytes);
  return copy;
}

// A name argument against a stored name, in the form the flags say it was
// played with, without regard to case.
bool SameName(const void* stored, uint32_t flags, uintptr_t sound) {
  // A bank item stores no name, so it never matches here and is found by its handle alone.
  if (!stored || !IsName(sound)) return false;
  if (flags & PLAY_BY_NAME)
    return lstrcmpiA(static_cast<const char*>(stored), reinterpret_cast<const char*>(sound)) == 0;
  return lstrcmpiW(static_cast<const wchar_t*>(stored), reinterpret_cast<const wchar_t*>(sound)) == 0;
}

CSound* SoundOf(const SoundChannel& ch) { return static_cast<CSound*>(ch.sound); }
// Tells whether a sound was assigned to the channel, not whether it is still heard; a finished
// sound still counts until its channel is freed.
bool InUse(const SoundChannel& ch) { return ch.soundHandle != 0 || ch.name != nullptr; }
// A paused sound counts as active, so its channel is not reclaimed as finished.
bool Active(const SoundChannel& ch) {
  CSound* s = SoundOf(ch);
  return s && (s->IsPlaying() || s->IsPaused());
}
bool Holds(const SoundChannel& ch, uintptr_t sound) {
  if (!sound) return false;
  // Handles and names never match each other: a small value is compared with the stored handle
  // only, a pointer with the stored name only.
  if (!IsName(sound)) return ch.soundHandle == sound;
  return SameName(ch.name, ch.flags, sound);
}

// Stops and destroys the channel's sound and clears it; the lock stays when
// asked.
void FreeChannel(SoundChannel& ch, bool keepLock) {
  if (CSound* s = SoundOf(ch)) {
    // The sound is stopped and destroyed before the channel forgets it, since the channel's
    // pointer is the one kept here. Volume, pan and frequency are left alone, so a channel chosen
    // by number keeps its settings for the next play.
    s->Stop(1, 1);
    s->Destroy();
  }
  ch.sound = nullptr;
  MemFree(&ch.name);
  ch.soundHandle = 0;
  ch.flags = keepLock ? ch.flags & kLocked : 0;
}

void ApplyVolume(const MediaContext* context, SoundChannel& ch) {
  // Multiplies two percentages into a range of 0 to 1000: main 50 and channel 80 give 50 * 80 / 10
  // = 400.
  if (CSound* s = SoundOf(ch)) s->SetVolume(context->mainVolume * ch.volume / 10);
}
void ApplyPan(const MediaContext* context, SoundChannel& ch) {
  // The sum is limited before scaling, so the result stays within -1000 to 1000: main 60 and
  // channel 70 make 130, cut to 100, giving 1000. The stored values are not changed by the cut, so
  // moving the main pan back restores the channel's own position.
  if (CSound* s = SoundOf(ch)) s->SetPan(Clamp(context->mainPan + ch.pan, -100, 100) * 10);
}

SoundChannel* Channel(MediaContext* context, int channel) {
  // Channel numbers start at 1, and only those within the current count are reachable by number.
  // Callers rely on null for a missing context or a number out of range.
  if (!context || channel < 1 || channel > context->channelCount) return nullptr;
  return &context->channels[channel - 1];
}

SoundChannel* FirstHolding(MediaContext* context, uintptr_t sound) {
  if (!context || !sound) return nullptr;
  // Walks the whole array, not just the current count, so sounds left on channels above a lowered
  // count are still found. With the same sound on several channels, the lowest one answers.
  for (SoundChannel& ch : context->channels)
    if (Holds(ch, sound)) return &ch;
  return nullptr;
}

void NoteContext() {
  ContextHooks& hooks = MediaContextHooks();
  // Installed on the first play and only when the hook is empty, so a hook already set is kept.
  if (!hooks.stopSounds) hooks.stopSounds = &StopContextSounds;
}

// ---- Music ----

bool MusicLoaded(const MusicChannel& m) { return m.musicHandle != 0 || m.name != nullptr; }
bool IsMusic(const MusicChannel& m, uintptr_t sound) {
  if (!sound) return false;
  if (!IsName(sound)) return m.musicHandle == sound;
  return SameName(m.name, m.playFlags, sound);
}

void CloseMusic(MusicChannel& m) {
  // A device id of -1 means no open device, and every MCI command here depends on that check.
  if (m.deviceId != -1) g_mci(MCIDEVICEID(m.deviceId), MCI_CLOSE, 0, nullptr, true);
  m.deviceId = -1;
  MemFree(&m.name);
  m.musicHandle = 0;
  m.paused = 0;
  // Play flags and loop count are not reset here; they matter only while a device is open or a
  // handle is stored, and the next successful start overwrites them.
  m.savedPosition = 0;
}

MCIERROR PlayMusicFrom(MusicChannel& m, bool from, DWORD position) {
  MCI_PLAY_PARMS play{};
  // MCI sends its completion message to this window, so notifyWindow must be set before the call.
  play.dwCallback = reinterpret_cast<DWORD_PTR>(m.notifyWindow);
  // The position is always filled in but counts only with MCI_FROM; without that flag, play goes
  // on from the device's current position.
  play.dwFrom = position;
  return g_mci(MCIDEVICEID(m.deviceId), MCI_PLAY, MCI_NOTIFY | (from ? MCI_FROM : 0), &play, true);
}

// Writes into `out` (128 bytes) the short form of the file `name`, an ANSI
// name longer than the sequencer takes (SequencerFileName); false when the
// name is taken as it is, or has no form the sequencer takes.
bool ShortAnsiFileName(const char* name, char* out) {
  // At most 127 characters plus the terminator fit the 128 bytes, so shorter names need no
  // conversion.
  if (std::strlen(name) < 128) return false;
  wchar_t wide[MAX_PATH], taken[MAX_PATH];
  // A name that does not fit MAX_PATH wide characters fails the conversion, and the caller then
  // hands in the original name.
  if (MultiByteToWideChar(CP_ACP, 0, name, -1, wide, MAX_PATH) <= 0 || !SequencerFileName(wide, nullptr, taken))
    return false;
  return WideCharToMultiByte(CP_ACP, 0, taken, -1, out, 128, nullptr, nullptr) > 0;
}

// Opens the sequencer on the element and plays it; the MCI error or 0.
int StartMusic(MediaContext* context, uint32_t handle, const void* name, bool wide, HWND notify, uint32_t flags,
               int loops, bool force, const SoundItemView* item) {
  MusicChannel& m = context->music;
  // Checked before anything is closed, so a refused play leaves the current music running. The
  // open device is tested first because the flags may be left over from music already closed.
  if (m.deviceId != -1 && !force && (m.playFlags & kUninterruptible)) return -1;
  CloseMusic(m);
  // A bank music's data is a file name, wide or ANSI as the entry that added
  // the item; it is read within the item's size, and ends there at the latest.
  void* element = nullptr;
  if (!name) {
    if (!item) return -1;
    wide = !item->ansiText;
    const size_t unit = wide ? sizeof(wchar_t) : 1;
    // Rounds down to whole characters: a wide item of 13 bytes gives 13 / 2 * 2 = 12. An empty or
    // negative size ends as 0 and fails.
    const size_t bytes = item->dataSize > 0 ? size_t(item->dataSize) / unit * unit : 0;
    if (!bytes || !MemAlloc(bytes + unit, &element)) return -1;
    std::memcpy(element, item->data, bytes);
    // Adds one zero character of the right width, so the name ends even when the item's data holds
    // no terminator.
    std::memset(static_cast<uint8_t*>(element) + bytes, 0, unit);
    name = element;
  }
  MCIERROR error;
  MCIDEVICEID device = 0;
  if (wide) {
    // A wide name the sequencer's ANSI file layer does not take is handed in
    // its short form.
    const auto* given = static_cast<const wchar_t*>(name);
    wchar_t taken[MAX_PATH];
    MCI_OPEN_PARMSW open{};
    open.lpstrDeviceType = L"sequencer";
    open.lpstrElementName = SequencerFileName(given, nullptr, taken) ? taken : given;
    error = g_mci(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, &open, true);
    device = open.wDeviceID;
  } else {
    // An ANSI name longer than the sequencer takes is handed in its short
    // form, in ANSI too.
    const auto* given = static_cast<const char*>(name);
    char taken[128];
    MCI_OPEN_PARMSA open{};
    open.lpstrDeviceType = "sequencer";
    open.lpstrElementName = ShortAnsiFileName(given, taken) ? taken : given;
    error = g_mci(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, &open, false);
    device = open.wDeviceID;
  }
  // Freed only after the open, because the element name handed to MCI may point into this buffer.
  MemFree(&element);
  if (error) return int(error);
  // The device and window are stored before playing because PlayMusicFrom reads both from the
  // music record.
  m.deviceId = int32_t(device);
  m.notifyWindow = notify;
  error = PlayMusicFrom(m, false, 0);
  if (error) {
    // The device is already open at this point, so a failed play must close it again.
    CloseMusic(m);
    return int(error);
  }
  // Loops, flags and identity are recorded only once the music has started.
  m.loopsLeft = loops;
  m.playFlags = flags;
  m.musicHandle = handle;
  // Music from the bank is known by its handle; only a file played by name needs its own copy, as
  // the caller's string may not outlive the call.
  if (handle == 0 && name != element) m.name = CopyName(name, wide);
  return 0;
}

// ---- Samples ----

// The record of an external item, turned into the range of its sound data
// (the block after the name); false when the item is too short for a record
// or the range is empty or outside 32 bits.
bool ReadExternalRecord(const SoundItemView& item, bool wide, ExternalSoundRecord* out) {
  // The size is checked before the copy so that the record is never read past the end of the item.
  if (item.dataSize < int(sizeof(ExternalSoundRecord)) || !item.data) return false;
  std::memcpy(out, item.data, sizeof(*out));
  if (out->nameLength < 0 || out->offset < 0) return false;
  // The arithmetic is done in 64 bits so large fields cannot wrap before the checks. With offset
  // 100, a wide name of 10 characters and block size 500, the name takes 20 bytes, so the sound
  // data starts at 120 and is 480 long.
  const int64_t nameSize = int64_t(out->nameLength) * (wide ? 2 : 1);
  const int64_t start = out->offset + nameSize;
  const int64_t length = int64_t(out->blockSize) - nameSize;
  if (length <= 0 || start + length > INT32_MAX) return false;
  out->offset = int32_t(start);
  out->blockSize = int32_t(length);
  return true;
}

// The channel a play takes, or the play's result when it takes none.
SoundChannel* ChooseChannel(MediaContext* context, int channel, bool force, int* result) {
  if (SoundChannel* ch = Channel(context, channel)) {
    // A finished sound is cleared first; otherwise its leftover flags would refuse the play as if
    // it were still uninterruptible.
    if (InUse(*ch) && !Active(*ch)) FreeChannel(*ch, true);
    // A channel asked for by number is used even when locked; the lock only keeps it out of the
    // automatic choice below.
    if (InUse(*ch) && (ch->flags & kUninterruptible) && !force) {
      *result = -1;
      return nullptr;
    }
    return ch;
  }
  SoundChannel* target = nullptr;
  SoundChannel* firstUnlocked = nullptr;
  SoundChannel* firstInterruptible = nullptr;
  // Takes the first unlocked channel that is empty or finished, noting fallbacks on the way. If
  // channel 1 is locked, 2 plays uninterruptibly, 3 plays normally and 4 is empty, 4 is taken; if
  // 4 is busy too, 3 is interrupted.
  for (int i = 0; i < context->channelCount && !target; ++i) {
    SoundChannel& ch = context->channels[i];
    if (ch.flags & kLocked) continue;
    if (!firstUnlocked) firstUnlocked = &ch;
    if (!InUse(ch)) {
      target = &ch;
    } else if (!Active(ch)) {
      FreeChannel(ch, true);
      target = &ch;
    } else if (!firstInterruptible && !(ch.flags & kUninterruptible)) {
      firstInterruptible = &ch;
    }
  }
  if (!target) target = firstInterruptible;
  if (!target) {
    // Without force, a play that finds nothing to interrupt returns 1, which sets it apart from
    // the -1 of a failure.
    if (!force) {
      *result = 1;
      return nullptr;
    }
    // Force takes the first unlocked channel even if its sound is uninterruptible, and when all
    // are locked it takes the last one in the count.
    target = firstUnlocked ? firstUnlocked : &context->channels[context->channelCount - 1];
  }
  // An automatically chosen channel starts from neutral settings, so it does not inherit those of
  // an earlier sound; a channel chosen by number returned before this point.
  target->volume = 100;
  target->pan = 0;
  target->frequency = 0;
  return target;
}

int PlaySample(CSoundManager* manager, MediaContext* context, uint32_t handle, const void* name, bool wide,
               uint32_t flags, int loops, bool force, int channel, SoundItemView* item) {
  // A packed item becomes a plain one first, read again after its unpacking.
  if (item && (item->typeWord & SND_PACKED) &&
      (!UnpackSoundItem(context, handle, wide) || !GetSoundItemView(context, handle, item)))
    return -1;
  // Without a sound manager nothing plays, and that is not a failure.
  if (!manager) return 0;
  ExternalSoundRecord external{};
  // A bad external record is rejected before a channel is chosen, so it does not cost a playing
  // sound its channel.
  if (item && (item->typeWord & SND_EXTERNAL) && !ReadExternalRecord(*item, wide, &external)) return -1;
  int result = 0;
  SoundChannel* ch = ChooseChannel(context, channel, force, &result);
  if (!ch) return result;
  // This stops whatever the chosen channel was playing. It happens before the stream is opened, so
  // a play that fails later leaves the channel empty.
  FreeChannel(*ch, true);

  CInputFile* stream = nullptr;
  if (name) {
    CInputBufFile* file = NewCInputBufFile();
    if (file && (wide ? file->OpenW(static_cast<const wchar_t*>(name)) : file->Open(static_cast<const char*>(name))) ==
                    0)
      stream = file;
    else
      CInputFile::Delete(file);
  } else if (item->typeWord & SND_EXTERNAL) {
    CInputBufFile* file = NewCInputBufFile();
    // Preset to a failure, so a record with neither a usable file handle nor a file name ends in
    // the error path. An open file handle is preferred over the name.
    int error = ERR_OPEN;
    if (file && external.file != INVALID_HANDLE_VALUE)
      error = file->AttachRange(external.file, external.offset, external.blockSize);
    else if (file && external.fileName)
      error = wide ? file->OpenRangeW(static_cast<const wchar_t*>(external.fileName), external.offset,
                                      external.blockSize)
                   : file->OpenRange(static_cast<const char*>(external.fileName), external.offset, external.blockSize);
    if (error == 0)
      stream = file;
    else
      CInputFile::Delete(file);
  } else {
    CInputMemFile* memory = NewCInputMemFile();
    if (memory && memory->Open(item->data, item->dataSize) == 0)
      stream = memory;
    else
      CInputFile::Delete(memory);
  }
  if (!stream) return -1;
  // Bit 1 is always set, global focus adds 2 and deferred adds 4, so a play with both flags passes
  // 7.
  int options = 1 | ((flags & PLAY_GLOBAL_FOCUS) ? 2 : 0) | ((flags & PLAY_DEFERRED) ? 4 : 0);
  CSound* sound = manager->LoadSound(stream, 1, options);
  if (!sound) {
    // When loading fails the stream still belongs to this function; after success it is not
    // deleted here.
    CInputFile::Delete(stream);
    return -1;
  }
  ch->soundHandle = name ? 0 : handle;
  ch->name = name ? CopyName(name, wide) : nullptr;
  // The channel's lock survives the play. Only the low 16 bits of the play flags are stored,
  // because a by-name play carries its type from bit 16 up, where it would be taken for the lock.
  ch->flags = (ch->flags & kLocked) | (flags & 0xFFFF);
  ch->sound = sound;
  // A count of 0 is passed on as a loop too, while 1 plays once with no loop set.
  if (loops == 0 || loops > 1) sound->SetLoop(1, loops);
  ApplyVolume(context, *ch);
  ApplyPan(context, *ch);
  // Zero means no frequency was asked for, and the sound keeps its own rate.
  if (ch->frequency) sound->SetFrequency(ch->frequency);
  // A sound that does not start stays on its channel, which the next play or
  // query finds finished.
  sound->Play();
  return 0;
}

int PlayItem(CSoundManager* manager, MediaContext* context, uintptr_t sound, HWND notify, uint32_t flags, int loops,
             int channel, bool wide) {
  if (!context) return -1;
  // Whatever starts here stops with the context.
  NoteContext();
  const uint32_t byNameFlag = wide ? PLAY_BY_WIDE_NAME : PLAY_BY_NAME;
  const void* name = nullptr;
  uint32_t handle = 0;
  int type;
  SoundItemView item{};
  bool haveItem = false;
  if (flags & byNameFlag) {
    if (!IsName(sound)) return -1;
    name = reinterpret_cast<const void*>(sound);
    // A name says nothing about its type, so the caller puts it in bits 16 to 19 of the flags; for
    // a handle the type comes from the item itself.
    type = int((flags >> 16) & 0xF);
    if (!wide) {
      // An ANSI name is looked up in the bank first and treated as a file only when no item
      // matches; a wide name goes straight to the file.
      const uint32_t found = FindSoundA(context, type, static_cast<const char*>(name));
      if (found && GetSoundItemView(context, found, &item)) {
        handle = found;
        name = nullptr;
        haveItem = true;
      }
    }
  } else {
    handle = uint32_t(sound);
    // A handle play must carry a value in the handle range that the bank knows; a name pointer
    // passed without its flag is refused here.
    if (IsName(sound) || !GetSoundItemView(context, handle, &item)) return -1;
    haveItem = true;
    type = int(item.typeWord & 0xF);
  }
  // The count is honoured only with its flag, so a caller that leaves the flag out may pass any
  // number.
  if (!(flags & PLAY_LOOPS)) loops = 1;
  const bool force = (flags & PLAY_FORCE) != 0;
  if (type == SND_SAMPLE)
    return PlaySample(manager, context, handle, name, wide, flags, loops, force, channel, haveItem ? &item : nullptr);
  if (type == SND_MUSIC)
    return StartMusic(context, handle, name, wide, notify, flags, loops, force, haveItem ? &item : nullptr);
  return -1;
}

// The end of the music: a bank music played with loops plays again until its
// count runs out; anything else closes.
int EndMusic(MediaContext* context) {
  MusicChannel& m = context->music;
  if (m.musicHandle && (m.playFlags & PLAY_LOOPS)) {
    bool again = true;
    // With 3 loops, the first end leaves 2 and plays again, the second leaves 1 and plays again,
    // and the third finds 1 and stops: three plays in all. A count of 0 is never decremented and
    // repeats until stopped.
    if (m.loopsLeft != 0) again = m.loopsLeft-- != 1;
    if (again) {
      // While the device is still open, the music is rewound with MCI_FROM at 0 instead of being
      // opened again.
      if (m.deviceId != -1) return int(PlayMusicFrom(m, true, 0));
      return PlayItem(nullptr, context, m.musicHandle, m.notifyWindow, m.playFlags, m.loopsLeft, 0, false);
    }
  }
  CloseMusic(m);
  m.playFlags = 0;
  m.loopsLeft = 0;
  return 0;
}

}  // namespace

void SetMciSender(MciSender sender) { g_mci = sender ? sender : &SendMci; }

// Needed before an item's memory goes away. Channels playing a file by name have handle 0 and are
// not touched, which is also why a zero handle returns early.
void StopItemSamples(MediaContext* context, uint32_t handle) {
  if (!context || !handle) return;
  for (SoundChannel& ch : context->channels)
    if (ch.soundHandle == handle) FreeChannel(ch, true);
}

void StopContextSounds(MediaContext* context) {
  if (!context) return;
  CloseMusic(context->music);
  // The sound is tested as well because a failed name copy leaves a channel with a sound but
  // neither handle nor name, which InUse does not see.
  for (SoundChannel& ch : context->channels)
    if (InUse(ch) || ch.sound) FreeChannel(ch, true);
}

}  // namespace velm

using namespace velm;

extern "C" {

int PlaySoundItemW(CSoundManager* manager, MediaContext* context, uintptr_t sound, HWND notify, uint32_t flags,
                   int loops, int channel) {
  return PlayItem(manager, context, sound, notify, flags, loops, channel, true);
}

int PlaySoundItemA(CSoundManager* manager, MediaContext* context, uintptr_t sound, HWND notify, uint32_t flags,
                   int loops, int channel) {
  return PlayItem(manager, context, sound, notify, flags, loops, channel, false);
}

int StopSound(MediaContext* context, int type, uintptr_t sound) {
  if (!context) return 0;
  if (type == SND_MUSIC) {
    if (sound == kMusicEnd) return EndMusic(context);
    // There is one music channel, so a stop closes whatever is on it, whichever sound was passed.
    CloseMusic(context->music);
    return 0;
  }
  if (type != SND_SAMPLE) return 0;
  for (SoundChannel& ch : context->channels) {
    // Stopping everything keeps the channel locks, while stopping one given sound also releases
    // the lock of each channel that held it.
    if (sound ? Holds(ch, sound) : InUse(ch)) FreeChannel(ch, sound == 0);
  }
  return 0;
}

int PauseSound(MediaContext* context, int type, uintptr_t sound) {
  if (!context) return 0;
  if (type == SND_MUSIC) {
    MusicChannel& m = context->music;
    if (m.deviceId == -1 || m.paused) return 0;
    // The position is a fallback for resuming. If the status query fails it stays 0, and the pause
    // still goes ahead.
    m.savedPosition = 0;
    MCI_STATUS_PARMS status{};
    status.dwItem = MCI_STATUS_POSITION;
    if (g_mci(MCIDEVICEID(m.deviceId), MCI_STATUS, MCI_STATUS_ITEM, &status, true) == 0)
      m.savedPosition = int32_t(status.dwReturn);
    MCI_GENERIC_PARMS generic{};
    MCIERROR error = g_mci(MCIDEVICEID(m.deviceId), MCI_PAUSE, 0, &generic, true);
    if (!error) m.paused = 1;
    return int(error);
  }
  // Any type other than music is handled as a sample here and in ResumeSound, unlike StopSound,
  // which ignores unknown types.
  for (SoundChannel& ch : context->channels) {
    CSound* s = SoundOf(ch);
    if (s && (!sound || Holds(ch, sound)) && s->IsPlaying() && !s->IsPaused()) s->Pause();
  }
  return 0;
}

int ResumeSound(MediaContext* context, int type, uintptr_t sound) {
  if (!context) return 0;
  if (type == SND_MUSIC) {
    MusicChannel& m = context->music;
    if (m.deviceId == -1 || !m.paused) return 0;
    // Starts as an error so that the plain play below runs when no position was saved; it also
    // runs when playing from the saved position fails.
    MCIERROR error = 1;
    if (m.savedPosition) error = PlayMusicFrom(m, true, DWORD(m.savedPosition));
    if (error) error = PlayMusicFrom(m, false, 0);
    // On failure the music stays marked as paused, so the resume can be tried again.
    if (!error) {
      m.paused = 0;
      m.savedPosition = 0;
    }
    return int(error);
  }
  for (SoundChannel& ch : context->channels) {
    CSound* s = SoundOf(ch);
    if (s && (!sound || Holds(ch, sound)) && s->IsPaused()) s->Resume();
  }
  return 0;
}

int IsSoundPlaying(MediaContext* context, uintptr_t sound) {
  if (!context) return 0;
  if (!sound) {
    // The result adds 1 for samples and 2 for music, so 3 means both. Finished channels met before
    // the first active one are freed along the way.
    int result = 0;
    for (SoundChannel& ch : context->channels) {
      if (!InUse(ch)) continue;
      if (Active(ch)) {
        result = 1;
        break;
      }
      FreeChannel(ch, true);
    }
    // Music counts as playing while it is loaded, so paused music is reported too.
    return result + (MusicLoaded(context->music) ? 2 : 0);
  }
  if (IsMusic(context->music, sound)) return 1;
  for (SoundChannel& ch : context->channels) {
    if (!Holds(ch, sound)) continue;
    // The same sound may sit on several channels; finished ones are freed and the search goes on
    // until an active one is found.
    if (Active(ch)) return 1;
    FreeChannel(ch, true);
  }
  return 0;
}

int IsSoundPaused(MediaContext* context, uintptr_t sound) {
  if (!context) return 0;
  if (!sound) {
    int result = 0;
    for (SoundChannel& ch : context->channels)
      if (InUse(ch) && SoundOf(ch) && SoundOf(ch)->IsPaused()) result = 1;
    // Uses the same sum as IsSoundPlaying: 1 for a paused sample, 2 for paused music, 3 for both.
    return result + (context->music.paused ? 2 : 0);
  }
  if (IsMusic(context->music, sound)) return context->music.paused ? 2 : 0;
  // For a given sample only the first channel holding it is asked, even if a later one is paused.
  SoundChannel* ch = FirstHolding(context, sound);
  return ch && SoundOf(*ch) && SoundOf(*ch)->IsPaused() ? 1 : 0;
}

int SetChannelCount(MediaContext* context, int count) {
  if (!context) return 0;
  // Lowering the count does not stop sounds on the channels above it; they are no longer reachable
  // by number, but calls that name the sound still find them.
  context->channelCount = Clamp(count, 1, kSoundChannels);
  return context->channelCount;
}

int FindSoundChannel(MediaContext* context, uintptr_t sound) {
  SoundChannel* ch = FirstHolding(context, sound);
  return ch ? int(ch - context->channels) + 1 : 0;
}

void LockChannel(MediaContext* context, int channel, int flag) {
  // The lock shares the flags field with the play flags, so only its own bit is changed.
  if (SoundChannel* ch = Channel(context, channel)) ch->flags = flag ? ch->flags | kLocked : ch->flags & ~kLocked;
}

void StopChannel(MediaContext* context, int channel) {
  if (SoundChannel* ch = Channel(context, channel)) FreeChannel(*ch, true);
}

void PauseChannel(MediaContext* context, int channel) {
  SoundChannel* ch = Channel(context, channel);
  CSound* s = ch ? SoundOf(*ch) : nullptr;
  if (s && s->IsPlaying() && !s->IsPaused()) s->Pause();
}

void ResumeChannel(MediaContext* context, int channel) {
  SoundChannel* ch = Channel(context, channel);
  CSound* s = ch ? SoundOf(*ch) : nullptr;
  if (s && s->IsPaused()) s->Resume();
}

int IsChannelPaused(MediaContext* context, int channel) {
  SoundChannel* ch = Channel(context, channel);
  CSound* s = ch ? SoundOf(*ch) : nullptr;
  return s && s->IsPaused() ? 1 : 0;
}

int IsChannelActive(MediaContext* context, int channel) {
  SoundChannel* ch = Channel(context, channel);
  if (!ch) return 0;
  if (Active(*ch)) return 1;
  // Asking about a finished sound also frees its channel, keeping the lock, so later calls by
  // handle or name no longer find that sound there.
  FreeChannel(*ch, true);
  return 0;
}

void SetChannelVolume(MediaContext* context, int channel, int volume) {
  if (SoundChannel* ch = Channel(context, channel)) {
    // The stored value is the channel's own share; the main volume is mixed in only when it is
    // applied, so the getter returns what was set here.
    ch->volume = Clamp(volume, 0, 100);
    ApplyVolume(context, *ch);
  }
}
int GetChannelVolume(MediaContext* context, int channel) {
  SoundChannel* ch = Channel(context, channel);
  return ch ? ch->volume : 0;
}

void SetChannelPan(MediaContext* context, int channel, int pan) {
  if (SoundChannel* ch = Channel(context, channel)) {
    ch->pan = Clamp(pan, -100, 100);
    ApplyPan(context, *ch);
  }
}
int GetChannelPan(MediaContext* context, int channel) {
  SoundChannel* ch = Channel(context, channel);
  return ch ? ch->pan : 0;
}

void SetChannelFrequency(MediaContext* context, int channel, int hz) {
  if (SoundChannel* ch = Channel(context, channel)) {
    // Stored even with no sound loaded, so a later play on this channel by number starts at this
    // rate. The value is not limited to a range.
    ch->frequency = hz;
    if (CSound* s = SoundOf(*ch)) s->SetFrequency(hz);
  }
}
int GetChannelFrequency(MediaContext* context, int channel) {
  SoundChannel* ch = Channel(context, channel);
  if (!ch) return 0;
  // A loaded sound reports its actual rate, which may differ from a stored 0; only an empty
  // channel answers with the stored value.
  return SoundOf(*ch) ? SoundOf(*ch)->GetFrequency() : ch->frequency;
}

void SetChannelPosition(MediaContext* context, int channel, int ms) {
  SoundChannel* ch = Channel(context, channel);
  // Unlike volume, pan and frequency, a position is not stored, so the call does nothing on a
  // channel without a sound.
  if (ch && SoundOf(*ch)) SoundOf(*ch)->SetPositionMs(ms);
}
int GetChannelPosition(MediaContext* context, int channel) {
  SoundChannel* ch = Channel(context, channel);
  return ch && SoundOf(*ch) ? SoundOf(*ch)->GetPositionMs() : 0;
}
int GetChannelDuration(MediaContext* context, int channel) {
  SoundChannel* ch = Channel(context, channel);
  return ch && SoundOf(*ch) ? SoundOf(*ch)->GetDuration() : 0;
}

void SetMainVolume(MediaContext* context, int type, int volume) {
  if (!context || type != SND_SAMPLE) return;
  context->mainVolume = Clamp(volume, 0, 100);
  // Each channel keeps its own volume and has the product worked out again, so repeated changes of
  // the main volume do not add up.
  for (SoundChannel& ch : context->channels) ApplyVolume(context, ch);
}
int GetMainVolume(MediaContext* context, int type) { return context && type == SND_SAMPLE ? context->mainVolume : 0; }

void SetMainPan(MediaContext* context, int type, int pan) {
  if (!context || type != SND_SAMPLE) return;
  context->mainPan = Clamp(pan, -100, 100);
  for (SoundChannel& ch : context->channels) ApplyPan(context, ch);
}
int GetMainPan(MediaContext* context, int type) { return context && type == SND_SAMPLE ? context->mainPan : 0; }

void SetSoundVolume(MediaContext* context, int type, uintptr_t sound, int volume) {
  if (!context || type != SND_SAMPLE || !sound) return;
  // Setters by sound change every channel that holds it, while the matching getters report only
  // the first such channel.
  for (SoundChannel& ch : context->channels) {
    if (!Holds(ch, sound)) continue;
    ch.volume = Clamp(volume, 0, 100);
    ApplyVolume(context, ch);
  }
}
int GetSoundVolume(MediaContext* context, int type, uintptr_t sound) {
  SoundChannel* ch = type == SND_SAMPLE ? FirstHolding(context, sound) : nullptr;
  return ch ? ch->volume : 0;
}

void SetSoundPan(MediaContext* context, int type, uintptr_t sound, int pan) {
  if (!context || type != SND_SAMPLE || !sound) return;
  for (SoundChannel& ch : context->channels) {
    if (!Holds(ch, sound)) continue;
    ch.pan = Clamp(pan, -100, 100);
    ApplyPan(context, ch);
  }
}
int GetSoundPan(MediaContext* context, int type, uintptr_t sound) {
  SoundChannel* ch = type == SND_SAMPLE ? FirstHolding(context, sound) : nullptr;
  return ch ? ch->pan : 0;
}

void SetSoundFrequency(MediaContext* context, int type, uintptr_t sound, int hz) {
  if (!context || type != SND_SAMPLE || !sound) return;
  for (SoundChannel& ch : context->channels) {
    if (!Holds(ch, sound)) continue;
    // Kept on the channel besides being sent to the sound, so it outlives this sound if the next
    // play chooses the channel by number.
    ch.frequency = hz;
    if (CSound* s = SoundOf(ch)) s->SetFrequency(hz);
  }
}
int GetSoundFrequency(MediaContext* context, int type, uintptr_t sound) {
  SoundChannel* ch = type == SND_SAMPLE ? FirstHolding(context, sound) : nullptr;
  if (!ch) return 0;
  return SoundOf(*ch) ? SoundOf(*ch)->GetFrequency() : ch->frequency;
}

void SetSoundPosition(MediaContext* context, int type, uintptr_t sound, int ms) {
  if (!context || type != SND_SAMPLE || !sound) return;
  for (SoundChannel& ch : context->channels)
    if (Holds(ch, sound) && SoundOf(ch)) SoundOf(ch)->SetPositionMs(ms);
}
int GetSoundPosition(MediaContext* context, int type, uintptr_t sound) {
  SoundChannel* ch = type == SND_SAMPLE ? FirstHolding(context, sound) : nullptr;
  return ch && SoundOf(*ch) ? SoundOf(*ch)->GetPositionMs() : 0;
}
int GetSoundDuration(MediaContext* context, int type, uintptr_t sound) {
  SoundChannel* ch = type == SND_SAMPLE ? FirstHolding(context, sound) : nullptr;
  return ch && SoundOf(*ch) ? SoundOf(*ch)->GetDuration() : 0;
}

}  // extern "C"
