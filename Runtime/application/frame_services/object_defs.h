// The object definitions that the current frame uses.
#pragma once

#include "application/records/app_state.h"

namespace velm {

// Clears the frame-use flag of every object definition of the current
// application and sets it on those placed in the current frame.
void MarkObjectDefsUsedInFrame();
// The next definition (type 2 or more) that carries the flag, from the cursor
// in the application (set it to 0 to start); null at the end.
ObjectDef* NextUsedObjectDef();

}  // namespace velm
