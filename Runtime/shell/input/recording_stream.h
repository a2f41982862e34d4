// The byte stream of an input recording, written and read without the system: a recording
// file holds a 16-bit header word (the frame's random seed when recording
// started) and then opcodes, pass by pass:
//   0 end of the recording       1 end of a frame-loop pass
//   2 key, 3 key: a key went down / up
//   4 b1 b2 b3 b4: the four players' input bytes (only when one changed)
//   5 xh xl yh yl: the mouse position over the frame window, low 16 bits of each
//                  coordinate, big-endian (only when it moved)
//   6 m: a mouse-button message, its low byte (presses and double clicks)
// Within a pass: key changes in ascending key order, then 4, then 5, then 1;
// 6 stands where the button message arrived.
#pragma once

#include <cstdint>

namespace velm {

enum : uint8_t {
  kRecEnd = 0,
  kRecPassEnd = 1,
  kRecKeyDown = 2,
  kRecKeyUp = 3,
  kRecPlayers = 4,
  kRecMouse = 5,
  kRecButton = 6,
};

// The inputs of a pass, as recorded or played back.
struct PassInputs {
  uint8_t keys[256];  // recording: the system's key-state bytes; playback: 1 while down
  uint8_t players[4];
  int32_t mouseX;
  int32_t mouseY;
};

// What the entry read was.
enum class RecordingEntry {
  kStop,     // the end of the recording, the end of the bytes or damage
  kPassEnd,  // the pass is complete
  kInput,    // a key, the players' bytes or the mouse position, now in the inputs
  kButton,   // a mouse-button message, its low byte in *button
};

// Reads the entry at *position of the `length` bytes of `stream` (null when
// empty), every read checked against them, and moves *position past it (not
// for kStop).
RecordingEntry ReadRecordingEntry(const uint8_t* stream, uint32_t length, uint32_t* position, PassInputs* inputs,
                                  uint8_t* button);

// The bytes of a recording file's header word.
constexpr uint32_t kRecordingHeaderBytes = 2;
// The random seed a recording file's header word holds (little-endian).
inline uint16_t RecordingSeed(const uint8_t* header) { return static_cast<uint16_t>(header[0] | header[1] << 8); }

// Plays the entries of one pass from *position: keys, players' bytes and the
// mouse position into `inputs`, each mouse-button entry handed to `button`
// (null: left out) as its message, 0x200 + the recorded byte. True at the
// pass's end (*position past it); false when the recording stops there (its
// end, the end of the bytes or damage), the entries before it played.
using RecordedButtonFn = void (*)(void* context, uint32_t message);
bool PlayRecordedPass(const uint8_t* stream, uint32_t length, uint32_t* position, PassInputs* inputs,
                      RecordedButtonFn button, void* context);

// Writes the entries of one recorded pass through `append` (each entry whole,
// in the stream's order): a key down or up for each key whose bit 7 differs
// between `previousKeys` and recorded->keys (the pass's key-state bytes), then
// the players' bytes when they differ from recorded->players, then the mouse
// position when it differs from recorded->mouseX and mouseY, then the pass's
// end. `previousKeys` becomes the pass's key states, and `recorded` keeps the
// players' bytes and the position written.
using RecordingAppendFn = void (*)(void* context, const uint8_t* entry, uint32_t size);
void RecordPassEntries(uint8_t* previousKeys, PassInputs* recorded, const uint8_t* players, int32_t mouseX,
                       int32_t mouseY, RecordingAppendFn append, void* context);

}  // namespace velm
