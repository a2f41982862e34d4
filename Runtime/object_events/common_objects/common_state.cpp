/*
 * Creates the per-frame work state on first request, grows its buffers and releases the whole of
 * it at once. The state hangs on the run frame's event data, so a request made after the release
 * starts again from zeroes.
 */
#include "object_events/common_objects/common_state.h"

#include "ground/records/player_memory.h"
#include "object_events/common_objects/common_seams.h"

namespace velm {

void FreeEachObjectLoops(EachObjectLoop* loop) {
  while (loop) {
    // The link is read before its record is freed.
    EachObjectLoop* next = loop->Next;
    FreeBlock(loop->Name);
    FreeBlock(loop->Objects);
    FreeBlock(loop);
    loop = next;
  }
}

CommonObjectState* CommonStateOf(RunFrame* run) {
  if (!run) return nullptr;
  if (!run->Events.CommonObjects) run->Events.CommonObjects = AllocZeroBlock(sizeof(CommonObjectState));
  return static_cast<CommonObjectState*>(run->Events.CommonObjects);
}

void FreeCommonObjectState(RunFrame* run) {
  if (!run || !run->Events.CommonObjects) return;
  auto* state = static_cast<CommonObjectState*>(run->Events.CommonObjects);
  FreeBlock(state->Candidates);
  FreeBlock(state->Touched);
  FreeEachObjectLoops(state->Loops);
  FreeBlock(state->Group.Sprites);
  FreeBlock(state);
  run->Events.CommonObjects = nullptr;
}

bool GrowArray(void** array, uint32_t* capacity, uint32_t wanted, size_t size) {
  if (wanted <= *capacity) return true;
  // Capacity doubles from 16, so 40 wanted entries give 64; the check in the loop ends it before
  // 32 bits wrap.
  uint32_t grown = *capacity ? *capacity : 16;
  while (grown < wanted) {
    if (grown > 0x7FFFFFF) return false;
    grown *= 2;
  }
  if (static_cast<uint64_t>(grown) * size > 0x7FFFFFFF) return false;
  void* block = *array;
  if (!TryRealloc(grown * size, &block)) return false;
  *array = block;
  *capacity = grown;
  return true;
}

int32_t FrameScreenDpi(RunFrame* run) {
  CommonObjectState* state = CommonStateOf(run);
  if (state && state->Dpi) return state->Dpi;
  int32_t dpi = CommonSeams.ScreenDpi ? CommonSeams.ScreenDpi() : 0;
  // The fallback is stored too, so an unknown resolution is asked for once.
  if (dpi <= 0) dpi = 96;
  if (state) state->Dpi = dpi;
  return dpi;
}

}  // namespace velm
