// The sound bank (bank 1) as the channels read it: items by handle with their
// name and data checked against the item's size, and the unpacking of items
// still stored in the application file.
#pragma once

#include <cstdint>

#include "velm/sound.h"

struct MediaContext;

namespace velm {

// A sound item of bank 1 as the channels read it.
struct SoundItemView {
  uint32_t typeWord;      // bits 0-3 the type; SND_PACKED, SND_EXTERNAL
  const wchar_t* name;    // terminated within the item
  const uint8_t* data;
  int32_t dataSize;
  // A music added or replaced through an ANSI entry: its data, its file's
  // name, is ANSI, otherwise wide.
  bool ansiText;
};

// The item under the handle; false when there is none or its header does not
// hold its name.
bool GetSoundItemView(MediaContext* context, uint32_t handle, SoundItemView* out);

// Replaces a packed item by a plain sample of the name and data of its stored
// block (read from the record's file and inflated when compressed); the record
// counts the name in characters (wide) or bytes. False when the record or the
// block is damaged or cannot be read; the item is then left as it was.
bool UnpackSoundItem(MediaContext* context, uint32_t handle, bool wide);

}  // namespace velm
