// Reading the stored blocks of a frame's event program ("ER>>", "ERes", "ERev",
// "<<ER") and widening an ANSI one, free of Windows calls: ReadEventBlocks
// (event_program_read.cpp) runs it on the frame record and velmkit's input
// stream with the system's code pages, the native fuzz target on stand-ins of
// its own. `Frame` is a record with FrameData's event-program fields; `Input`
// a stream with CInputFile's reads.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "data/event_program/event_program_layout.h"
#include "data/event_program/event_program_widen.h"
#include "velm/memory.h"
#include "velm/result_codes.h"

namespace velm {
namespace events {

constexpr int16_t kMinimumMaxObjects = 300;
// Largest program accepted: its size must fit the 32-bit sizes of the program.
constexpr uint32_t kMaxProgramSize = 0x7FFFFFF0;

inline bool TagIs(const uint8_t (&tag)[4], const char* name) { return std::memcmp(tag, name, 4) == 0; }

template <typename Frame>
void DropProgram(Frame* frame) {
  MemFreeT(&frame->eventProgram);
  frame->eventProgramSize = 0;
}

// "ER>>": the header values and the qualifiers.
template <typename Frame, typename Input>
int ReadProgramHeader(Frame* frame, Input* input) {
  using Qualifier = std::remove_pointer_t<decltype(frame->qualifiers)>;
  uint16_t words[3];
  int error = input->ReadWords(words, 3);
  if (error == FILE_OK) error = input->ReadWords(frame->programCounts, 17);
  uint16_t count = 0;
  if (error == FILE_OK) error = input->ReadWord(&count);
  if (error != FILE_OK) return error;
  frame->maxObjects = static_cast<int16_t>(words[0]) < kMinimumMaxObjects ? kMinimumMaxObjects : words[0];
  frame->objectInfoCount = words[1];
  frame->eventEngineValue = words[2];

  MemFreeT(&frame->qualifiers);
  frame->qualifierCount = 0;
  if (count == 0) return FILE_OK;
  Qualifier* qualifiers = nullptr;
  uint16_t* stored = nullptr;
  if (!MemAllocT(count, &qualifiers) || !MemAllocT(2u * count, &stored)) {
    MemFreeT(&qualifiers);
    return ERR_NO_MEMORY;
  }
  error = input->ReadWords(stored, 2 * count);
  if (error == FILE_OK) {
    for (uint16_t i = 0; i < count; ++i) qualifiers[i] = {stored[2 * i], stored[2 * i + 1], 0};
    frame->qualifiers = qualifiers;
    frame->qualifierCount = count;
  } else {
    MemFreeT(&qualifiers);
  }
  MemFreeT(&stored);
  return error;
}

// Reads the blocks up to "<<ER" into the frame: its header values, qualifiers
// and program (closed by a 0 word and a -1 word). 0, a stream error,
// ERR_NO_MEMORY, or ERR_BAD_DATA for blocks out of order or a program larger
// than its declared size (the frame's program is then missing). *used: the
// bytes of the program that the blocks filled, with its two closing words.
template <typename Frame, typename Input>
int ReadEventProgramBlocks(Frame* frame, Input* input, uint32_t* used) {
  bool started = false;  // "ERes" seen
  uint32_t capacity = 0;
  uint32_t filled = 0;
  for (;;) {
    uint8_t tag[4];
    int error = input->ReadExact(tag, 4);
    if (error != FILE_OK) return error;

    if (TagIs(tag, "ER>>")) {
      error = ReadProgramHeader(frame, input);
    } else if (TagIs(tag, "ERes")) {
      uint32_t size = 0;
      error = input->ReadDword(&size);
      if (error != FILE_OK) return error;
      // A second size, or one larger than the rest of the data could fill, is damage.
      const int remaining = input->GetSize() - input->GetPosition();
      if (started || size > kMaxProgramSize || remaining < 0 || size > static_cast<uint32_t>(remaining)) {
        DropProgram(frame);
        return ERR_BAD_DATA;
      }
      DropProgram(frame);
      if (!MemAllocZeroT(size + 4, &frame->eventProgram)) return ERR_NO_MEMORY;
      frame->eventProgramSize = size + 4;
      started = true;
      capacity = size;
      filled = 0;
    } else if (TagIs(tag, "ERev")) {
      uint32_t size = 0;
      error = input->ReadDword(&size);
      if (error != FILE_OK) return error;
      // Blocks must follow the program's size and add up to at most that size.
      if (!started || size > capacity - filled) {
        DropProgram(frame);
        return ERR_BAD_DATA;
      }
      error = input->ReadExact(frame->eventProgram + filled, static_cast<int>(size));
      if (error != FILE_OK) return error;
      filled += size;
    } else if (TagIs(tag, "<<ER")) {
      if (!started) {
        // No events: an empty program.
        DropProgram(frame);
        if (!MemAllocZeroT(4, &frame->eventProgram)) return ERR_NO_MEMORY;
        frame->eventProgramSize = 4;
      }
      uint8_t* end = frame->eventProgram + filled;
      StoreI16(end, 0);
      StoreI16(end + 2, static_cast<int16_t>(0xFFFF));
      *used = filled + 4;
      return FILE_OK;
    }
    if (error != FILE_OK) return error;
  }
}

// The blocks, then, with `widen` (an ANSI program), the widened program in
// place of the read one. Results as ReadEventProgramBlocks, and those of
// WidenProgramWith (the program is then missing).
template <typename Frame, typename Input>
int ReadEventProgram(Frame* frame, Input* input, TextWidener widen, unsigned codePage) {
  uint32_t used = 0;
  const int error = ReadEventProgramBlocks(frame, input, &used);
  if (error != FILE_OK || !widen) return error;
  uint8_t* widened = nullptr;
  size_t widenedSize = 0;
  const int result = WidenProgramWith(frame->eventProgram, used, codePage, widen, &widened, &widenedSize);
  DropProgram(frame);
  if (result != FILE_OK) return result;
  frame->eventProgram = widened;
  frame->eventProgramSize = static_cast<uint32_t>(widenedSize);
  return FILE_OK;
}

}  // namespace events
}  // namespace velm
