// Object definitions used by the current frame.
#include "application/frame_services/object_defs.h"

#include "application/reader/frame_reader.h"
#include "application/records/current_app.h"

namespace velm {

void MarkObjectDefsUsedInFrame() {
  PlayerApp* app = CurrentApp();
  if (app) MarkObjectDefsUsedInFrame(app, CurrentFrame());
}

ObjectDef* NextUsedObjectDef() {
  PlayerApp* app = CurrentApp();
  return app ? NextUsedObjectDef(app) : nullptr;
}

}  // namespace velm
