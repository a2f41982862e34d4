// The object definitions that the current frame uses.
#pragma once

#include "ground/records/app_state.h"

namespace velm {

// Clears the frame-use flag of every object definition of the current
// application and sets it on those placed in the current frame.
void MarkObjectDefsUsedInFrame();
// The next definition (type 2 or more) that carries the flag, from the cursor
// in the application (set it to 0 to start); null at the end.
ObjectDef* NextUsedObjectDef();
// The definition of a handle of the current application (null for a handle
// without one); the used-definition cursor moves to it.
ObjectDef* ObjectDefByHandle(uint32_t handle);
// From the current frame's placement cursor, the next placement of an object
// of type 2 or more (backdrops and unknown definitions skipped); null at the
// end, and again at every later call.
FramePlacement* NextPlacedObject();
// 1 when a placement of the current frame's first layer is an obstacle, 2 a
// platform, or-ed with the kinds the frame's event program asks for.
uint32_t GetFrameCollisionKinds();

}  // namespace velm
