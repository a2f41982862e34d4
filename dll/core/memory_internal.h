// Memory helpers, internal side.
#pragma once

namespace velm {

// Number of MemLock calls not yet balanced by MemUnlock.
int MemLockCount();

}  // namespace velm
