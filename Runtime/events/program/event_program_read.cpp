// Reading a frame's event program from its stored blocks.
#include <cstring>

#include "application/records/current_app.h"
#include "events/program/event_program.h"
#include "events/program/event_program_layout.h"
#include "velm/memory.h"

namespace velm {
namespace {

constexpr int16_t kMinimumMaxObjects = 300;
// Largest program accepted: its size must fit the 32-bit sizes of the program.
constexpr uint32_t kMaxProgramSize = 0x7FFFFFF0;

bool TagIs(const uint8_t (&tag)[4], const char* name) { return std::memcmp(tag, name, 4) == 0; }

void DropProgram(FrameData* frame) {
  MemFreeT(&frame->eventProgram);
  frame->eventProgramSize = 0;
}

// "ER>>": the header values and the qualifiers.
int ReadProgramHeader(FrameData* frame, CInputFile* input) {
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
  EventQualifier* qualifiers = nullptr;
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

}  // namespace

int ReadEventBlocks(FrameData* frame, const PlayerApp* app, CInputFile* input) {
  if (!frame || !input) return ERR_READ;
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
      events::StoreI16(end, 0);
      events::StoreI16(end + 2, static_cast<int16_t>(0xFFFF));
      break;
    }
    if (error != FILE_OK) return error;
  }

  if (app && !app->WideData) {
    uint8_t* widened = nullptr;
    size_t widenedSize = 0;
    const int error = WidenProgram(frame->eventProgram, filled + 4, app->ansiCodePage, &widened, &widenedSize);
    DropProgram(frame);
    if (error != FILE_OK) return error;
    frame->eventProgram = widened;
    frame->eventProgramSize = static_cast<uint32_t>(widenedSize);
  }
  return FILE_OK;
}

int ReadFrameEvents(CInputFile* input) { return ReadEventBlocks(CurrentFrame(), CurrentApp(), input); }

}  // namespace velm
