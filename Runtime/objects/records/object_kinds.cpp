#include "objects/records/object_kinds.h"

#include "data/reader/object_def_data.h"

namespace velm {

uint32_t AnimatedObjectSize(const uint8_t*) { return kAnimatedObjectSize; }

// Shape and image backdrops are not objects of the run; the animated object
// has its size only (its parts do the rest).
KindRoutineTable KindRoutines = {
    {nullptr, nullptr, AnimatedObjectSize}, {}, {}, {}, {}, {}, {}, {}, {},
};

const uint8_t* ObjectDefinitionData(const ObjectRecord* object, uint32_t* size) {
  *size = 0;
  const RunFrame* run = object->Frame;
  const ObjectDef* def = run && run->App ? FindObjectDef(run->App, object->DefHandle) : nullptr;
  if (!def || !def->Data || def->Data != object->DefData) return nullptr;
  *size = def->DataSize;
  return def->Data;
}

void MarkObjectForDestruction(RunFrame* run, uint32_t number) {
  if (!run || !run->DestroySet || number >= run->MaxObjects) return;
  run->DestroySet[number / 32] |= 1u << (number % 32);
  run->PendingDestroyCount = 1;
}

}  // namespace velm
