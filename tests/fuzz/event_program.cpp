// The reader of a frame's event program: the stored blocks read into a frame,
// an ANSI program widened with one of four kinds of code page, and the walk
// over the parameters of the result, as ReadEventBlocks and the walkers do.
// The first byte of an input picks the case (bit 0: ANSI; bits 1-2: the code
// page; bits 3-7: n, memory runs out after n - 1 allocations, 0 never); the
// rest is the block stream.
#include <cstdlib>
#include <cstring>

#include "data/event_program/event_blocks.h"
#include "event_stream.h"
#include "support.h"
#include "support/event_program_builder.h"

namespace {

using velmfuzz::Frame;
using velmfuzz::Input;

// Code pages as MultiByteToWideChar converts them: `units` 0 asks for the
// count. Each maps a text to its UTF-16 units, or fails.
using Units = std::vector<uint16_t>;
bool SingleByte(const uint8_t* text, int bytes, Units* out) {
  for (int i = 0; i < bytes; ++i) out->push_back(text[i] < 0x80 ? text[i] : 0x0400 + text[i]);
  return true;
}
// Lead bytes 0x81-0x9F and 0xE0-0xFC take the next byte; a lead byte at the end
// stands alone.
bool DoubleByte(const uint8_t* text, int bytes, Units* out) {
  for (int i = 0; i < bytes; ++i) {
    const bool lead = (text[i] >= 0x81 && text[i] <= 0x9F) || (text[i] >= 0xE0 && text[i] <= 0xFC);
    if (lead && i + 1 < bytes) {
      out->push_back(static_cast<uint16_t>(0x4E00 + (text[i] << 8 | text[i + 1]) % 0x5000));
      ++i;
    } else {
      out->push_back(text[i]);
    }
  }
  return true;
}
// UTF-8: a broken sequence becomes U+FFFD, four bytes make a surrogate pair.
bool Utf8(const uint8_t* text, int bytes, Units* out) {
  for (int i = 0; i < bytes;) {
    const uint8_t c = text[i];
    const int extra = c < 0x80                ? 0
                      : c >= 0xF0 && c < 0xF5 ? 3
                      : c >= 0xE0 && c < 0xF0 ? 2
                      : c >= 0xC2 && c < 0xE0 ? 1
                                              : -1;
    bool whole = extra >= 0 && i + extra < bytes;
    uint32_t code = extra <= 0 ? c : c & (0x3F >> extra);
    for (int k = 1; whole && k <= extra; ++k) {
      whole = (text[i + k] & 0xC0) == 0x80;
      code = code << 6 | (text[i + k] & 0x3F);
    }
    if (!whole) {
      out->push_back(0xFFFD);
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      out->push_back(static_cast<uint16_t>(0xD800 + ((code - 0x10000) >> 10)));
      out->push_back(static_cast<uint16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out->push_back(static_cast<uint16_t>(code));
    }
    i += 1 + extra;
  }
  return true;
}
// A code page that cannot convert texts holding byte 0xFF.
bool Refusing(const uint8_t* text, int bytes, Units* out) {
  if (std::memchr(text, 0xFF, static_cast<size_t>(bytes))) return false;
  return SingleByte(text, bytes, out);
}

template <bool (*Convert)(const uint8_t*, int, Units*)>
int Widen(unsigned, const char* text, int bytes, uint16_t* out, int units) {
  Units converted;
  if (bytes <= 0 || !Convert(reinterpret_cast<const uint8_t*>(text), bytes, &converted)) return 0;
  const int needed = static_cast<int>(converted.size());
  if (!out) return needed;
  if (units < needed) return 0;
  std::memcpy(out, converted.data(), converted.size() * 2);
  return needed;
}
const velm::TextWidener kCodePages[] = {Widen<SingleByte>, Widen<DoubleByte>, Widen<Utf8>, Widen<Refusing>};

}  // namespace

namespace velmfuzz {

std::vector<Bytes> Seeds() {
  using namespace velmtest;
  Blocks ansi;
  ansi.form = velm::appwriter::TextForm::Ansi;
  const Bytes sample = ansi.Stream(SampleProgram(), {50});
  const Bytes empty = ansi.Stream({});
  std::vector<Bytes> seeds;
  for (uint8_t pick : {0x00, 0x01, 0x03, 0x05, 0x07, 0x21, 0x80}) {
    Bytes seed = {pick};
    seed.insert(seed.end(), sample.begin(), sample.end());
    seeds.push_back(seed);
  }
  Bytes seed = {0x01};
  seed.insert(seed.end(), empty.begin(), empty.end());
  seeds.push_back(seed);
  return seeds;
}

}  // namespace velmfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x7FFFFFFF) return 0;
  const bool ansi = data[0] & 1;
  const velm::TextWidener widen = kCodePages[(data[0] >> 1) & 3];
  const uint32_t failAfter = data[0] >> 3;
  // The stream in a block of its exact size.
  const int length = static_cast<int>(size - 1);
  uint8_t* stream = static_cast<uint8_t*>(std::malloc(size - 1));
  std::memcpy(stream, data + 1, size - 1);

  Frame frame;
  Input input(stream, length);
  if (failAfter) velmfuzz::FailAllocationsFrom(failAfter - 1);
  const int result = velm::events::ReadEventProgram(&frame, &input, ansi ? widen : nullptr, 65001);
  velmfuzz::AllowAllocations();
  // A damaged program is missing; a read one ends inside its block.
  if (result == ERR_BAD_DATA && frame.eventProgram) std::abort();
  if (frame.eventProgram && frame.eventProgramSize > MemSize(frame.eventProgram)) std::abort();
  if (result == FILE_OK) {
    // Every parameter the walkers visit lies inside the program.
    const uint8_t* program = frame.eventProgram;
    const size_t programSize = frame.eventProgramSize;
    volatile uint8_t touched = 0;
    velm::events::ForEachEventParam(program, programSize, [&](const auto&, const auto&, const auto& param) {
      if (param.offset + param.length > programSize || param.length < velm::events::kParamHeader) std::abort();
      touched = touched + program[param.offset] + program[param.offset + param.length - 1];
    });
  }
  velm::MemFreeT(&frame.eventProgram);
  velm::MemFreeT(&frame.qualifiers);
  std::free(stream);
  return 0;
}
