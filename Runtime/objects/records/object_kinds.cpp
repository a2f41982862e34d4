#include "objects/records/object_kinds.h"

namespace velm {

uint32_t AnimatedObjectSize(const uint8_t*) { return kAnimatedObjectSize; }

// Shape and image backdrops are not objects of the run; the animated object
// has its size only (its parts do the rest).
KindRoutineTable KindRoutines = {
    {nullptr, nullptr, AnimatedObjectSize}, {}, {}, {}, {}, {}, {}, {}, {},
};

void MarkObjectForDestruction(RunFrame* run, uint32_t number) {
  if (!run || !run->DestroySet || number >= run->MaxObjects) return;
  run->DestroySet[number / 32] |= 1u << (number % 32);
  run->PendingDestroyCount = 1;
}

}  // namespace velm
