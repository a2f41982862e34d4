// The host callbacks that object plug-ins reach through HostInfo, as far as the
// application runtime exists: the per-plug-in user word, modeless dialogs, real
// paths and files, the runtime version and the numbered service call.
#pragma once

#include "velm/host_info.h"

namespace velm {

// Stores the fourteen callbacks into Host.
void StoreHostCallbacks();

}  // namespace velm
