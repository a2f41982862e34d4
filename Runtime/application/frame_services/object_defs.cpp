// Object definitions used by the current frame.
#include "application/frame_services/object_defs.h"

#include "application/reader/frame_reader.h"
#include "application/reader/object_def_data.h"
#include "application/records/current_app.h"

namespace velm {

void MarkObjectDefsUsedInFrame() {
  PlayerApp* app = CurrentApp();
  if (app) MarkObjectDefsUsedInFrame(app, CurrentFrame());
}

ObjectDef* NextUsedObjectDef() {
  PlayerApp* app = CurrentApp();
  // Null stands for the end of the walk and also for no current application.
  return app ? NextUsedObjectDef(app) : nullptr;
}

ObjectDef* ObjectDefByHandle(uint32_t handle) {
  PlayerApp* app = CurrentApp();
  return app ? ObjectDefByHandle(app, handle) : nullptr;
}

FramePlacement* NextPlacedObject() {
  PlayerApp* app = CurrentApp();
  FrameData* frame = CurrentFrame();
  // Both records are needed; a caller cannot tell a missing one from the end of the placements.
  return app && frame ? NextPlacedObject(app, frame) : nullptr;
}

uint32_t GetFrameCollisionKinds() {
  PlayerApp* app = CurrentApp();
  const FrameData* frame = CurrentFrame();
  // The frame's own event kinds are merged in bit by bit, so 0x2 from the overload and 0x8 from
  // the events give 0xA.
  return app && frame ? GetFrameCollisionKinds(app, frame) | frame->EventCollisionKinds : 0;
}

}  // namespace velm
