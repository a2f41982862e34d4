// The host callbacks that object plug-ins reach through HostInfo: the
// per-plug-in user word, modeless dialogs, real paths and files (wide and
// ANSI), the runtime version and the numbered service call (codes 19 to 118).
#pragma once

#include "velm/host_info.h"

namespace velm {

// Stores the fourteen callbacks into Host.
void StoreHostCallbacks();

}  // namespace velm
