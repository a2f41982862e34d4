// Walkers over a frame's (UTF-16) event program, and the negate flag of
// conditions.
#include <cwchar>

#include "data/event_program/event_program.h"
#include "data/event_program/event_program_layout.h"
#include "data/files/app_paths.h"
#include "ground/records/current_app.h"
#include "velm/memory.h"

namespace velm {

using namespace events;

namespace {

// Path fields hold 260 UTF-16 units, or 520 bytes, terminator included.
constexpr size_t kPathUnits = 260;

// Relocates the path field at `offset` of a parameter when the whole field,
// with a terminator, lies inside it.
void RelocateParamPath(uint8_t* param, size_t length, size_t offset) {
  // A file parameter passes at exactly 4 + 520 = 524 bytes, a program parameter at 6 + 520 = 526
  // or more. A shorter one is left untouched.
  if (length < offset + kPathUnits * sizeof(wchar_t)) return;
  wchar_t path[kPathUnits];
  // The field is worked on in a local copy because a parameter may start at an odd address, and
  // the copy gives RelocateAppPath the full 260 units to write into.
  std::memcpy(path, param + offset, sizeof(path));
  if (!std::wmemchr(path, 0, kPathUnits)) return;
  RelocateAppPath(nullptr, path);
  // The field keeps its width, so no parameter, item or event size has to change.
  std::memcpy(param + offset, path, sizeof(path));
}

void RelocatePaths(uint8_t* program, size_t size) {
  ForEachEventParam(program, size, [&](const EventSpan&, const ItemSpan&, const ParamSpan& param) {
    uint8_t* p = program + param.offset;
    // The path follows two bytes of other data here. The second text of this parameter, at byte
    // 526, is not relocated.
    if (param.code == kParamProgram) RelocateParamPath(p, param.length, 6);
    if (param.code == kParamFile || param.code == kParamFile2) RelocateParamPath(p, param.length, 4);
  });
}

}  // namespace

int EnumEventSoundRefs(FrameData* frame, SoundRefCallback callback, uintptr_t a, uintptr_t b) {
  if (!frame || !callback) return 0;
  uint8_t* program = frame->eventProgram;
  // A null program needs no check of its own, as the walk returns at once. If the program is
  // damaged part way, the callbacks already made stand.
  ForEachEventParam(program, frame->eventProgramSize, [&](const EventSpan&, const ItemSpan&, const ParamSpan& param) {
    // This points into the frame's own program, so it goes stale once that block is replaced, as
    // WidenEventProgram does.
    void* data = program + param.offset + kParamHeader;
    if (param.code == kParamSample || param.code == kParamSample2) callback(data, 2, a, b);
    if (param.code == kParamMusic || param.code == kParamMusic2) callback(data, 3, a, b);
  });
  return 0;
}

uint32_t EventCollisionKinds(const FrameData* frame) {
  if (!frame || !frame->eventProgram) return 0;
  const uint8_t* program = frame->eventProgram;
  uint32_t kinds = 0;
  ForEachEventParam(program, frame->eventProgramSize, [&](const EventSpan&, const ItemSpan&, const ParamSpan& param) {
    // The type is a 16-bit value after the 4-byte header, so a parameter under 6 bytes has none to
    // read.
    if (param.code != kParamObstacleType || param.length < kParamHeader + 2) return;
    const int16_t type = LoadI16(program + param.offset + kParamHeader);
    if (type == 1) kinds |= 1;
    if (type == 2) kinds |= 2;
  });
  return kinds;
}

// The program is a MemAlloc block: its size bounds the walk.
void RelocateEventPaths(uint8_t* program) {
  // The block may be larger than the program in it; the walk stops at the closing 0 word.
  if (program) RelocatePaths(program, MemSize(program));
}

void RelocateFrameEventPaths() {
  if (CurrentFrame() && CurrentFrame()->eventProgram)
    RelocatePaths(CurrentFrame()->eventProgram, CurrentFrame()->eventProgramSize);
}

// Only bit 0 of byte 11 counts: a byte of 3 gives 0 here and 1 from ConditionFails.
int ConditionHolds(const uint8_t* item) { return (item[kItemNegateByte] & 1) ^ 1; }
int ConditionFails(const uint8_t* item) { return item[kItemNegateByte] & 1; }

}  // namespace velm
