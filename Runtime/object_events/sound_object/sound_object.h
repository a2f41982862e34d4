// The sound object (system object type -2): conditions on what plays and is
// paused, actions that play, stop, pause and resume samples and music of the
// sound bank or files, address the 48 channels, set volumes, pans, positions
// and frequencies, load and discard sample files, and expressions that read
// them back. Everything works on the player's media context; playing goes
// through the application's sound glue.
#pragma once

#include <cstdint>

#include "velm/events.h"

namespace velm {

// The application's sound glue, which plays a sound of the bank (a handle)
// or of a file (a wide name, with flag 0x80 and 0x10000 for samples or
// 0x20000 for music) with the play flags, loops and channel (0: any). Filled
// by the glue's area; empty entries play nothing.
struct SoundGlueCalls {
  void (*PlaySample)(uintptr_t sound, uint32_t flags, int32_t loops, int32_t channel);
  void (*PlayMusic)(uintptr_t sound, uint32_t flags, int32_t loops);
};
extern SoundGlueCalls SoundGlue;

// The sound-enable bits of the host block.
enum : uint32_t { kSamplesOn = 0x8000, kMusicOn = 0x4000 };
constexpr int kSoundChannels = 48;

// Adds the file as a sample of that name unless the bank holds one already;
// a file that cannot be opened or read, or is too large, adds nothing.
void LoadSampleFile(const wchar_t* name);

// Forgets the sample names that constant tokens of the current run frame's
// program were rewritten from (with the program's arrays, at the frame's
// end); other applications' programs keep theirs.
void ForgetSampleNames();

// Writes the routines into the sound object's tables.
void RegisterSoundObjectRoutines();

}  // namespace velm
