// The object plug-ins of an application by object type: the plug-in of type
// 32 + slot and the routines of its slot.
#pragma once

#include "ground/records/app_state.h"

namespace velm {

// The plug-in record of an object type (32 and above), or null when the
// slot is outside the application's list or holds none.
inline ExtensionRecord* ExtensionRecordOfType(const PlayerApp* app, int type) {
  const int slot = type - kTypeFirstExtension;
  if (!app || slot < 0 || static_cast<uint32_t>(slot) >= app->ExtensionCount || !app->Extensions) return nullptr;
  return app->Extensions[slot];
}

// The routines of an object type's plug-in slot, or null when that slot is
// outside the list or holds no plug-in.
inline ExtensionRoutines* ExtensionRoutinesOfType(const PlayerApp* app, int type) {
  if (!ExtensionRecordOfType(app, type) || !app->ExtensionRoutineTable) return nullptr;
  return static_cast<ExtensionRoutines*>(app->ExtensionRoutineTable) + (type - kTypeFirstExtension);
}

}  // namespace velm
