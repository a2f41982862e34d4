// Writing and reading the opcode stream of an input recording.
#include "shell/input/recording_stream.h"

#include <cstring>

namespace velm {

RecordingEntry ReadRecordingEntry(const uint8_t* stream, uint32_t length, uint32_t* position, PassInputs* inputs,
                                  uint8_t* button) {
  // A position equal to the length counts as the end, so past this line at least the opcode byte
  // can be read.
  if (!stream || *position >= length) return RecordingEntry::kStop;
  const uint32_t left = length - *position;
  const uint8_t* at = stream + *position;
  switch (at[0]) {
    case kRecPassEnd:
      ++*position;
      return RecordingEntry::kPassEnd;
    case kRecKeyDown:
    case kRecKeyUp:
      // `left` counts the opcode too, so a key entry needs 2 bytes. An entry cut short stops
      // playback with *position still on its opcode.
      if (left < 2) return RecordingEntry::kStop;
      // The key is one byte, 0 to 255, and `keys` has 256 entries, so no further range check is
      // needed.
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
      // High byte first: the bytes 1 and 44 give 1 * 256 + 44 = 300.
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

bool PlayRecordedPass(const uint8_t* stream, uint32_t length, uint32_t* position, PassInputs* inputs,
                      RecordedButtonFn button, void* context) {
  // The loop must end: every entry that is not a stop moves *position on by at least one byte, and
  // reaching `length` is a stop.
  for (;;) {
    uint8_t pressed = 0;
    switch (ReadRecordingEntry(stream, length, position, inputs, &pressed)) {
      case RecordingEntry::kStop:
        return false;
      case RecordingEntry::kPassEnd:
        return true;
      case RecordingEntry::kButton:
        // A recorded byte of 1 becomes 0x201, which is WM_LBUTTONDOWN.
        if (button) button(context, 0x200u + pressed);
        break;
      case RecordingEntry::kInput:
        break;
    }
  }
}

void RecordPassEntries(uint8_t* previousKeys, PassInputs* recorded, const uint8_t* players, int32_t mouseX,
                       int32_t mouseY, RecordingAppendFn append, void* context) {
  // The caller fills recorded->keys with this pass's states beforehand, while recorded->players
  // and the mouse fields still hold what was last written.
  const uint8_t* keys = recorded->keys;
  for (int key = 0; key < 256; ++key) {
    // Only bit 7, the down state, is compared. A change in the toggle bit of a key such as Caps
    // Lock writes no entry.
    if (((previousKeys[key] ^ keys[key]) & 0x80) == 0) continue;
    const uint8_t entry[2] = {(keys[key] & 0x80) ? kRecKeyDown : kRecKeyUp, static_cast<uint8_t>(key)};
    append(context, entry, 2);
  }
  std::memcpy(previousKeys, keys, 256);
  if (std::memcmp(players, recorded->players, 4) != 0) {
    const uint8_t entry[5] = {kRecPlayers, players[0], players[1], players[2], players[3]};
    append(context, entry, 5);
    std::memcpy(recorded->players, players, 4);
  }
  if (mouseX != recorded->mouseX || mouseY != recorded->mouseY) {
    // The low 16 bits of each coordinate, high byte first.
    const uint8_t entry[5] = {kRecMouse, static_cast<uint8_t>(mouseX >> 8), static_cast<uint8_t>(mouseX),
                              static_cast<uint8_t>(mouseY >> 8), static_cast<uint8_t>(mouseY)};
    append(context, entry, 5);
    recorded->mouseX = mouseX;
    recorded->mouseY = mouseY;
  }
  const uint8_t passEnd = kRecPassEnd;
  // Written even when nothing changed, so that playback stays in step with the frame loop, one
  // pass for one pass.
  append(context, &passEnd, 1);
}

}  // namespace velm
