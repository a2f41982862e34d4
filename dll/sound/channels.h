// The sample channels and the music channel of a media context: the seams
// through which they reach the sound bank and MCI.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <cstdint>

#include "media/media_context.h"
#include "velm/sound.h"

namespace velm {

// A sound item of bank 1 as the channels read it.
struct SoundItemView {
  uint32_t typeWord;      // bits 0-3 the type; 0x10 packed, 0x20 external record
  const wchar_t* name;
  const uint8_t* data;
  int32_t dataSize;
};

// The bank lookups the channels need: an item by handle (false when none) and
// the first handle of a type whose name matches without regard to case (0
// when none). Installed by the bank area; without them only sounds given by
// file name play.
struct SoundBankLookups {
  bool (*getItem)(MediaContext* context, uint32_t handle, SoundItemView* out);
  uint32_t (*findByName)(MediaContext* context, int type, const wchar_t* name);
};
void SetSoundBankLookups(const SoundBankLookups& lookups);

// MCI commands of the music channel (wide or ANSI parameter blocks); the
// default sends them to mciSendCommandW / mciSendCommandA.
using MciSender = MCIERROR (*)(MCIDEVICEID device, UINT message, DWORD_PTR flags, void* params, bool wide);
void SetMciSender(MciSender sender);

// Stops the music and every sample channel of a context (its destruction).
void StopContextSounds(MediaContext* context);

}  // namespace velm
