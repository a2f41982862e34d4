// The input recorder's files. The input's first byte picks the case:
//  - even: the rest is a recording file (header word, then the opcode
//    stream), its stream loaded into a block of its exact size and played
//    pass by pass as InputRecorder::PlayFrame plays it: every pass moves on
//    and stays inside the stream, keys are down (1) or up (0), the mouse
//    position is a pair of 16-bit values and button messages are 0x200 to
//    0x2FF;
//  - odd: the rest drives a recording, pass by pass (key-state bytes that
//    change, the players' bytes, a mouse position of any 32-bit value,
//    mouse-button bytes), written as InputRecorder::RecordFrame writes it and
//    played back: each pass plays the keys' bit 7, the players' bytes, the
//    low 16 bits of the position and the buttons in their order, and the
//    playback stops at the recording's end.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shell/input/recording_stream.h"
#include "support.h"

namespace {

using velm::PassInputs;

struct Buttons {
  std::vector<uint32_t> messages;
};
void SeeButton(void* context, uint32_t message) { static_cast<Buttons*>(context)->messages.push_back(message); }

void Append(void* context, const uint8_t* entry, uint32_t size) {
  auto* stream = static_cast<std::vector<uint8_t>*>(context);
  stream->insert(stream->end(), entry, entry + size);
}

void PlayFile(const uint8_t* file, uint32_t size) {
  if (size < velm::kRecordingHeaderBytes) return;
  if (velm::RecordingSeed(file) != (file[0] | file[1] << 8)) std::abort();
  // The stream in a block of its exact size, as the player loads it.
  const uint32_t length = size - velm::kRecordingHeaderBytes;
  uint8_t* stream = length ? static_cast<uint8_t*>(std::malloc(length)) : nullptr;
  if (length) std::memcpy(stream, file + velm::kRecordingHeaderBytes, length);
  PassInputs inputs = {};
  uint32_t position = 0;
  for (;;) {
    const uint32_t before = position;
    Buttons buttons;
    const bool more = velm::PlayRecordedPass(stream, length, &position, &inputs, SeeButton, &buttons);
    if (position > length || (more && position <= before)) std::abort();
    if (inputs.mouseX < 0 || inputs.mouseX > 0xFFFF || inputs.mouseY < 0 || inputs.mouseY > 0xFFFF) std::abort();
    for (uint32_t message : buttons.messages)
      if (message < 0x200 || message > 0x2FF) std::abort();
    if (!more) break;
  }
  // Keys are only ever set down or up.
  for (int key = 0; key < 256; ++key)
    if (inputs.keys[key] > 1) std::abort();
  std::free(stream);
}

// Reads the input as a recording's passes: per pass a control byte (bit 0:
// the players' bytes follow, bit 1: a mouse position follows, bits 2-4: that
// many key-state changes follow as key and state bytes, bits 5-6: that many
// button bytes follow, recorded before the pass).
void RoundTrip(const uint8_t* data, size_t size) {
  struct Pass {
    uint8_t keys[256];
    uint8_t players[4];
    int32_t x, y;
    std::vector<uint8_t> buttons;
  };
  std::vector<Pass> passes;
  Pass pass = {};
  size_t at = 0;
  auto next = [&](uint8_t* out) {
    if (at >= size) return false;
    *out = data[at++];
    return true;
  };
  uint8_t control;
  while (next(&control) && passes.size() < 64) {
    pass.buttons.clear();
    uint8_t b[4] = {};
    if (control & 1)
      for (uint8_t& p : pass.players) next(&p);
    if (control & 2) {
      for (uint8_t& v : b) next(&v);
      pass.x = static_cast<int32_t>(b[0] | b[1] << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
      next(&b[0]);
      next(&b[1]);
      pass.y = static_cast<int16_t>(b[0] | b[1] << 8) * 3;
    }
    for (int k = (control >> 2) & 7; k > 0; --k) {
      uint8_t key = 0, state = 0;
      next(&key);
      next(&state);
      pass.keys[key] = state;
    }
    for (int k = (control >> 5) & 3; k > 0; --k) {
      uint8_t button = 0;
      next(&button);
      pass.buttons.push_back(button);
    }
    passes.push_back(pass);
  }

  // Written as the recorder writes: the header, button entries where their
  // messages arrived (before the pass), each pass, then the end.
  std::vector<uint8_t> stream;
  uint8_t previous[256] = {};
  PassInputs recorded = {};
  for (const Pass& p : passes) {
    for (uint8_t button : p.buttons) {
      const uint8_t entry[2] = {velm::kRecButton, button};
      Append(&stream, entry, 2);
    }
    std::memcpy(recorded.keys, p.keys, 256);
    velm::RecordPassEntries(previous, &recorded, p.players, p.x, p.y, Append, &stream);
    if (std::memcmp(previous, p.keys, 256) != 0) std::abort();
  }
  stream.push_back(velm::kRecEnd);

  PassInputs inputs = {};
  uint32_t position = 0;
  const uint32_t length = static_cast<uint32_t>(stream.size());
  uint8_t* block = static_cast<uint8_t*>(std::malloc(length));
  std::memcpy(block, stream.data(), length);
  for (const Pass& p : passes) {
    Buttons buttons;
    if (!velm::PlayRecordedPass(block, length, &position, &inputs, SeeButton, &buttons)) std::abort();
    if (buttons.messages.size() != p.buttons.size()) std::abort();
    for (size_t i = 0; i < p.buttons.size(); ++i)
      if (buttons.messages[i] != 0x200u + p.buttons[i]) std::abort();
    for (int key = 0; key < 256; ++key)
      if (inputs.keys[key] != ((p.keys[key] & 0x80) ? 1 : 0)) std::abort();
    if (std::memcmp(inputs.players, p.players, 4) != 0) std::abort();
    if (inputs.mouseX != (p.x & 0xFFFF) || inputs.mouseY != (p.y & 0xFFFF)) std::abort();
  }
  // Then the recording's end, where the playback stops and stays.
  if (velm::PlayRecordedPass(block, length, &position, &inputs, SeeButton, nullptr) || position != length - 1)
    std::abort();
  std::free(block);
}

}  // namespace

namespace velmfuzz {

std::vector<Bytes> Seeds() {
  using namespace velm;
  return {
      {0, 0x34, 0x12, kRecEnd},
      {0, 0x01, 0x00, kRecKeyDown, 0x25, kRecPlayers, 1, 0, 0, 8, kRecMouse, 0x01, 0x40, 0x00, 0xF0, kRecPassEnd,
       kRecButton, 0x01, kRecKeyUp, 0x25, kRecPassEnd, kRecButton, 0x02, kRecPassEnd, kRecEnd},
      {0, 0xFF, 0xFF, kRecPassEnd, kRecPassEnd, kRecMouse, 0xFF, 0xFF, 0x00, 0x00, kRecPassEnd},
      // Passes: players and a mouse at (-5, 300); a key down with a button;
      // the key up; nothing.
      {1, 0x03, 1, 2, 0, 8, 0xFB, 0xFF, 0xFF, 0xFF, 100, 0, 0x24, 0x25, 0x80, 0x01, 0x04, 0x25, 0x00, 0x00},
  };
}

}  // namespace velmfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size - 1 > 0xFFFFFFFFu) return 0;
  if (data[0] & 1)
    RoundTrip(data + 1, size - 1);
  else
    PlayFile(data + 1, static_cast<uint32_t>(size - 1));
  return 0;
}
