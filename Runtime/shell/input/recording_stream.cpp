// Reading the opcode stream of an input recording.
#include "shell/input/recording_stream.h"

#include <cstring>

namespace velm {

RecordingEntry ReadRecordingEntry(const uint8_t* stream, uint32_t length, uint32_t* position, PassInputs* inputs,
                                  uint8_t* button) {
  if (!stream || *position >= length) return RecordingEntry::kStop;
  const uint32_t left = length - *position;
  const uint8_t* at = stream + *position;
  switch (at[0]) {
    case kRecPassEnd:
      ++*position;
      return RecordingEntry::kPassEnd;
    case kRecKeyDown:
    case kRecKeyUp:
      if (left < 2) return RecordingEntry::kStop;
      inputs->keys[at[1]] = at[0] == kRecKeyDown ? 1 : 0;
      *position += 2;
      return RecordingEntry::kInput;
    case kRecPlayers:
      if (left < 5) return RecordingEntry::kStop;
      std::memcpy(inputs->players, at + 1, 4);
      *position += 5;
      return RecordingEntry::kInput;
    case kRecMouse:
      if (left < 5) return RecordingEntry::kStop;
      inputs->mouseX = at[1] * 256 + at[2];
      inputs->mouseY = at[3] * 256 + at[4];
      *position += 5;
      return RecordingEntry::kInput;
    case kRecButton:
      if (left < 2) return RecordingEntry::kStop;
      *button = at[1];
      *position += 2;
      return RecordingEntry::kButton;
    default:  // kRecEnd and unknown opcodes
      return RecordingEntry::kStop;
  }
}

}  // namespace velm
