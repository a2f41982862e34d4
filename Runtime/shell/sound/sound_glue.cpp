/*
 * Starts samples and music on the media context of the current application and stops them again. A
 * play passes its switch in Host.SoundSwitches first; samples also need the shared output object,
 * which is made on demand and kept in Host.SoundObject. Sounds started by wide name leave a copy
 * of it in the application's ChannelNames, and StopAllSounds later uses these copies to find what
 * the bank tables don't list.
 */
#include "shell/sound/sound_glue.h"

#include <windows.h>

#include <cwchar>
#include <initializer_list>

#include "ground/process/media_seams.h"
#include "ground/records/app_state.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "shell/startup/command_line.h"
#include "velm/sound.h"

namespace velm {

namespace {

constexpr uint32_t kSamplesOn = 0x8000, kMusicOn = 0x4000;
// Play flags this layer adds or reads.
constexpr uint32_t kPlayFlag100 = 0x100, kPlayByWideName = PLAY_BY_WIDE_NAME;
// Bit 3 of the application header's first option byte: samples keep playing
// without the focus.
constexpr uint8_t kOptionGlobalFocus = 0x08;
// 49 slots less the music's slot 0 leave channels 1 to 48.
constexpr int kChannels = kKeptSoundNames - 1;

MediaContext* AppContext(const PlayerApp* app) { return app && app->Media ? app->Media : Host.Context; }

// Stores an owned copy of the name in slot `at` (0 the music, else a
// channel); the old one goes. A copy that cannot be made leaves the slot empty.
void KeepName(PlayerApp* app, int at, const wchar_t* name) {
  if (!app) return;
  if (!app->ChannelNames) {
    // Made at the first kept name; zeroed, so that unused slots read as null.
    app->ChannelNames = AllocZeroArray<wchar_t*>(kKeptSoundNames);
    if (!app->ChannelNames) return;
  }
  FreeAndClear(app->ChannelNames[at]);
  app->ChannelNames[at] = AllocTextCopy(name, std::wcslen(name));
}

// Reads `sound` as a pointer, so callers test kPlayByWideName first: without that flag the value
// may be a library handle.
bool NonEmptyName(uintptr_t sound) {
  const wchar_t* name = reinterpret_cast<const wchar_t*>(sound);
  return name && name[0];
}

}  // namespace

CSoundManager* GetSoundOutput() {
  // The seam's manager comes opened.
  if (!Host.SoundObject && Host.SoundFilterManager && Media.CreateSoundManager)
    Host.SoundObject = Media.CreateSoundManager(Host.MainWindow);
  return static_cast<CSoundManager*>(Host.SoundObject);
}

void ReleaseSoundOutput() {
  if (!Host.SoundObject) return;
  // Samples play through the output object, so they are stopped before it is released.
  Media.StopSound(Host.Context, SND_SAMPLE, 0);
  Media.ReleaseSoundManager(Host.SoundObject);
  Host.SoundObject = nullptr;
}

void PlaySample(uintptr_t sound, uint32_t flags, int32_t loops, int32_t channel) {
  if (!(Host.SoundSwitches & kSamplesOn) || !sound) return;
  PlayerApp* app = CurrentApp();
  if (!NoSampleFlag100) flags |= kPlayFlag100;
  if (app && (app->Header.options[0] & kOptionGlobalFocus)) flags |= PLAY_GLOBAL_FOCUS;
  CSoundManager* output = GetSoundOutput();
  if (!output) return;
  PlaySoundItemW(output, AppContext(app), sound, Host.MainWindow, flags, loops, channel);
  // A channel outside 1 to 48 still plays, but its name isn't kept; slot 0 would overwrite the
  // music's.
  if ((flags & kPlayByWideName) && channel >= 1 && channel <= kChannels && NonEmptyName(sound))
    KeepName(app, channel, reinterpret_cast<const wchar_t*>(sound));
}

void PlayMusic(uintptr_t music, uint32_t flags, int32_t loops) {
  if (!(Host.SoundSwitches & kMusicOn) || !music) return;
  PlayerApp* app = CurrentApp();
  // Music gets no output object, so it neither needs nor creates one.
  PlaySoundItemW(nullptr, AppContext(app), music, Host.MainWindow, flags, loops, 0);
  if ((flags & kPlayByWideName) && NonEmptyName(music)) KeepName(app, 0, reinterpret_cast<const wchar_t*>(music));
}

void StopAllSounds() {
  PlayerApp* app = CurrentApp();
  if (!app) return;
  MediaContext* context = AppContext(app);
  for (int bank : {kBankSounds, kBankMusics}) {
    const BankIndex& index = app->Banks[bank];
    for (uint32_t h = 0; index.ForwardMap && h < index.ItemCount; ++h) {
      // A zero entry has no library handle and is skipped.
      const uint16_t library = index.ForwardMap[h];
      if (library && IsSoundPlaying(context, library))
        StopSound(context, bank == kBankSounds ? SND_SAMPLE : SND_MUSIC, library);
    }
  }
  if (!app->ChannelNames) return;
  const auto music = reinterpret_cast<uintptr_t>(app->ChannelNames[0]);
  if (music && IsSoundPlaying(context, music)) StopSound(context, SND_MUSIC, 0);
  for (int c = 1; c <= kChannels; ++c) {
    const auto name = reinterpret_cast<uintptr_t>(app->ChannelNames[c]);
    // The kept name may be out of date, so the channel is stopped only when the name is found on
    // it: a name kept for channel 5 but found on 7 leaves 5 alone.
    if (name && FindSoundChannel(context, name) == c) StopChannel(context, c);
  }
}

void FreeSoundNames(PlayerApp* app) {
  if (!app || !app->ChannelNames) return;
  for (int i = 0; i < kKeptSoundNames; ++i) FreeAndClear(app->ChannelNames[i]);
  FreeAndClear(app->ChannelNames);
}

// The text still belongs to the application: the next named play on that slot or FreeSoundNames
// frees it.
const wchar_t* KeptSoundName(const PlayerApp* app, int channel) {
  if (!app || !app->ChannelNames || channel < 0 || channel >= kKeptSoundNames) return nullptr;
  return app->ChannelNames[channel];
}

}  // namespace velm
