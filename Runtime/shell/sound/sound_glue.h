// The player's layer over the sound side of its media context: the shared
// sound output object (a CSoundManager made on first need and handed to
// plug-ins and to the Ogg conversion of the banks), the play entries of the
// sound actions with the player's options and the sound switches applied, the
// names kept of the samples and the music played by name, and the stop of
// everything the application plays at a frame's end or a position load.
#pragma once

#include <cstdint>

class CSoundManager;

namespace velm {

struct PlayerApp;

// PlayerApp::ChannelNames: kKeptSoundNames owned names, the music's at 0 and
// channel c's (1 to 48) at c; null none.
constexpr int kKeptSoundNames = 49;

// The output object, made (and opened) when none exists and a sound-filter
// manager does; null otherwise.
CSoundManager* GetSoundOutput();
// Stops every sample, stops and releases the output object and forgets it.
void ReleaseSoundOutput();
// Plays a sample (a library handle, or with flag 0x80 a wide name) while
// samples are on; a named play on a channel 1 to 48 keeps the name.
void PlaySample(uintptr_t sound, uint32_t flags, int32_t loops, int32_t channel);
// Plays the music while music is on; a named play keeps a non-empty name.
void PlayMusic(uintptr_t music, uint32_t flags, int32_t loops);
// Stops the current application's bank sounds and musics that play, and the
// samples and music it played by a name it kept.
void StopAllSounds();
// Frees the names kept for the application.
void FreeSoundNames(PlayerApp* app);
// The name kept for a channel (0: the music), or null.
const wchar_t* KeptSoundName(const PlayerApp* app, int channel);

}  // namespace velm
