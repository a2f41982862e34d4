// The movement plug-ins of an application ("<name>.mvx" in the extraction
// folder): their records, loaded while the application data is read and
// unloaded with the application. A name is a plain file name: one that could
// reach outside the extraction folder is refused.
#pragma once

#include <cstdint>

#include "ground/records/app_state.h"

namespace velm {

// The application's list of `count` records, zeroed: 0 or 8 (memory).
int PrepareMovementPlugins(PlayerApp* app, uint32_t count);
// Loads entry `index` of the list: 0 (also for an empty name), -1 (refused,
// missing, not loadable or without CreateMvt; the message was shown), 13
// (index beyond the list) or 8 (memory).
int LoadMovementPlugin(PlayerApp* app, uint32_t index, const wchar_t* name);
void UnloadMovementPlugin(PlayerApp* app, uint32_t index);
void UnloadAllMovementPlugins(PlayerApp* app);
// The first record whose name matches without regard to case, or null.
MovementPluginRecord* FindMovementPluginRecord(PlayerApp* app, const wchar_t* name);

}  // namespace velm
