// The sample channels and the music channel of a media context: the seam
// through which they reach MCI.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <cstdint>

#include "media/media_context.h"
#include "velm/sound.h"

namespace velm {

// MCI commands of the music channel (wide or ANSI parameter blocks); the
// default sends them to mciSendCommandW / mciSendCommandA.
using MciSender = MCIERROR (*)(MCIDEVICEID device, UINT message, DWORD_PTR flags, void* params, bool wide);
void SetMciSender(MciSender sender);

// Stops the music and every sample channel of a context (its destruction).
void StopContextSounds(MediaContext* context);
// Stops the samples that play the bank item `handle` (they read its memory)
// and frees their channels, whose locks stay.
void StopItemSamples(MediaContext* context, uint32_t handle);

}  // namespace velm
