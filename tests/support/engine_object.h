// The physics engine object as the player finds it: the record of an object
// plug-in whose definition data holds "GE2B", put into the last entry of the
// pass harness's object table. The test sets the routines it wants called.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "ground/records/app_state.h"
#include "objects/movements/shot_movement.h"
#include "support/object_pass.h"

namespace velmtest {

// Writes the identifier into the definition's data and places the record as
// an object of that definition; the frame looks for its engine again.
inline void PlaceEngineObject(ObjectPass& pass, uint16_t def, velm::EngineObjectRecord* engine) {
  velm::ObjectDef* loaded = pass.Definition(def);
  ASSERT_GE(loaded->DataSize, velm::kEngineIdOffset + 4);
  std::memcpy(loaded->Data + velm::kEngineIdOffset, "GE2B", 4);
  velm::RunFrame* run = pass.Run();
  const uint32_t slot = run->MaxObjects - 1;
  ASSERT_EQ(nullptr, run->ObjectTable[slot].object);
  engine->Header.Number = static_cast<uint16_t>(slot);
  engine->Header.Size = sizeof(velm::EngineObjectRecord);
  engine->Header.CreationNumber = 1;
  engine->Header.ObjectType = 32;
  engine->Header.DefHandle = def;
  engine->Header.DefData = loaded->Data;
  engine->Header.Frame = run;
  run->ObjectTable[slot].object = reinterpret_cast<velm::ObjectRecord*>(engine);
  run->EngineSearched = 0;
}

// Takes the record out of the object table again.
inline void RemoveEngineObject(ObjectPass& pass, velm::EngineObjectRecord* engine) {
  if (engine->Header.Number && pass.Run()) pass.Run()->ObjectTable[engine->Header.Number].object = nullptr;
  engine->Header.Number = 0;
}

}  // namespace velmtest
