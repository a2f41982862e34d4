// Object definitions used by the current frame.
#include "shell/frame_services/object_defs.h"

#include "data/reader/frame_reader.h"
#include "data/reader/object_def_data.h"
#include "ground/records/current_app.h"

namespace velm {

void MarkObjectDefsUsedInFrame() {
  PlayerApp* app = CurrentApp();
  if (app) MarkObjectDefsUsedInFrame(app, CurrentFrame());
}

// The cursor belongs to the application, so a change of current application between two calls goes
// on from the other one's cursor.
ObjectDef* NextUsedObjectDef() {
  PlayerApp* app = CurrentApp();
  return app ? NextUsedObjectDef(app) : nullptr;
}

ObjectDef* ObjectDefByHandle(uint32_t handle) {
  PlayerApp* app = CurrentApp();
  return app ? ObjectDefByHandle(app, handle) : nullptr;
}

FramePlacement* NextPlacedObject() {
  PlayerApp* app = CurrentApp();
  FrameData* frame = CurrentFrame();
  return app && frame ? NextPlacedObject(app, frame) : nullptr;
}

uint32_t GetFrameCollisionKinds() {
  PlayerApp* app = CurrentApp();
  const FrameData* frame = CurrentFrame();
  // The two sets are joined bit by bit: 1 from the placements and 2 from the events give 3.
  // Without an application or frame the answer is 0.
  return app && frame ? GetFrameCollisionKinds(app, frame) | frame->EventCollisionKinds : 0;
}

}  // namespace velm
