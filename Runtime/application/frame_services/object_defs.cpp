// Object definitions used by the current frame.
#include "application/frame_services/object_defs.h"

#include "application/records/current_app.h"

namespace velm {

void MarkObjectDefsUsedInFrame() {
  PlayerApp* app = CurrentApp();
  if (!app || !app->objectDefs) return;
  for (int32_t i = 0; i < app->objectDefCount; ++i)
    if (app->objectDefs[i]) app->objectDefs[i]->usedInFrame = 0;
  const FrameData* frame = CurrentFrame();
  if (!frame || !frame->placedDefs) return;
  for (int32_t i = 0; i < frame->placedCount; ++i) {
    // Handles are 1-based; one outside the table names no definition.
    const int32_t handle = frame->placedDefs[i];
    if (handle >= 1 && handle <= app->objectDefCount && app->objectDefs[handle - 1])
      app->objectDefs[handle - 1]->usedInFrame = 1;
  }
}

ObjectDef* NextUsedObjectDef() {
  PlayerApp* app = CurrentApp();
  if (!app || !app->objectDefs) return nullptr;
  while (app->objectDefCursor >= 0 && app->objectDefCursor < app->objectDefCount) {
    ObjectDef* def = app->objectDefs[app->objectDefCursor++];
    if (def && def->usedInFrame && def->objectType >= 2) return def;
  }
  return nullptr;
}

}  // namespace velm
