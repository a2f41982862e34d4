// The playback reader of input recordings: a recording file's bytes (header
// word, then the opcode stream) played entry by entry to their stop, as
// InputRecorder::PlayFrame does pass after pass.
#include <cstdlib>
#include <cstring>

#include "shell/input/recording_stream.h"
#include "support.h"

namespace velmfuzz {

std::vector<Bytes> Seeds() {
  using namespace velm;
  return {
      {0x34, 0x12, kRecEnd},
      {0x01, 0x00, kRecKeyDown, 0x25, kRecPlayers, 1, 0, 0, 8, kRecMouse, 0x01, 0x40, 0x00, 0xF0, kRecPassEnd,
       kRecButton, 0x01, kRecKeyUp, 0x25, kRecPassEnd, kRecButton, 0x02, kRecPassEnd, kRecEnd},
      {0xFF, 0xFF, kRecPassEnd, kRecPassEnd, kRecMouse, 0xFF, 0xFF, 0x00, 0x00, kRecPassEnd},
  };
}

}  // namespace velmfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size - 2 > 0xFFFFFFFFu) return 0;
  // The stream in a block of its exact size, as the player loads it.
  const uint32_t length = static_cast<uint32_t>(size - 2);
  uint8_t* stream = length ? static_cast<uint8_t*>(std::malloc(length)) : nullptr;
  if (length) std::memcpy(stream, data + 2, length);
  velm::PassInputs inputs = {};
  uint32_t position = 0;
  for (;;) {
    const uint32_t before = position;
    uint8_t button = 0;
    if (velm::ReadRecordingEntry(stream, length, &position, &inputs, &button) == velm::RecordingEntry::kStop) break;
    // Every entry read moves on and stays inside the stream.
    if (position <= before || position > length) std::abort();
  }
  std::free(stream);
  return 0;
}
