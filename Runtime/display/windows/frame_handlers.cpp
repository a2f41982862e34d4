// The frame's window-message handlers.
#include "display/windows/frame_handlers.h"

#include <utility>

#include "ground/records/current_app.h"
#include "ground/records/runtime_hooks.h"
#include "shell/frame_services/object_defs.h"
#include "velm/memory.h"

namespace velm {
namespace {

constexpr int16_t kRichTextType = 8;

// Handler and priority go in at the same index, which keeps the two arrays parallel. A full table
// returns false and leaves the earlier handlers as they are.
bool AddHandler(RunFrame* frame, int capacity, FrameWindowHandler handler, uint8_t priority) {
  if (frame->WindowProcCount >= capacity) return false;
  frame->WindowProcs[frame->WindowProcCount] = handler;
  frame->WindowProcPriorities[frame->WindowProcCount] = priority;
  ++frame->WindowProcCount;
  return true;
}

}  // namespace

// Resetting the count empties the list; the old entries stay in the arrays until AddHandler
// overwrites them.
void FreeFrameWindowProcList(RunFrame* frame) {
  if (frame) frame->WindowProcCount = 0;
}

bool BuildFrameWindowProcList() {
  RunFrame* frame = CurrentRunFrame();
  PlayerApp* app = CurrentApp();
  if (!frame) return false;
  FreeFrameWindowProcList(frame);
  if (!app) return true;

  // At most one rich-text handler and one per plug-in, within the table.
  const int32_t plugins = app->Extensions ? static_cast<int32_t>(app->ExtensionCount) : 0;
  const int capacity = kMaxWindowProcs;

  // The cursor goes back to 0 so that the walk starts at the first definition.
  MarkObjectDefsUsedInFrame();
  app->UsedDefCursor = 0;
  while (const ObjectDef* def = NextUsedObjectDef()) {
    if (def->Type == kRichTextType && Hooks.RichTextWindowHandler) {
      AddHandler(frame, capacity, Hooks.RichTextWindowHandler, kRichTextHandlerPriority);
      break;
    }
  }
  // A plug-in's information block asks for its window procedure and gives its priority.
  const auto* routines = static_cast<const ExtensionRoutines*>(app->ExtensionRoutineTable);
  // The routine table and the plug-in table are read with the same index, so both must keep the
  // same order. Without a routine table no plug-in handler is added.
  for (int32_t i = 0; routines && i < plugins; ++i) {
    const ExtensionRecord* plugin = app->Extensions[i];
    if (plugin && (routines[i].Info.Options & kExtensionHasWindowProc) && plugin->WindowProc)
      AddHandler(frame, capacity, plugin->WindowProc, routines[i].Info.WindowProcPriority);
  }

  // Exchange passes until one exchanges nothing: equal priorities keep their order.
  for (bool exchanged = true; exchanged;) {
    exchanged = false;
    for (int i = 0; i + 1 < frame->WindowProcCount; ++i) {
      // Equal neighbours are left alone. Priorities 5, 3, 3 become 3, 5, 3 and then 3, 3, 5 in the
      // first pass; the second exchanges nothing and ends the loop.
      if (frame->WindowProcPriorities[i] <= frame->WindowProcPriorities[i + 1]) continue;
      std::swap(frame->WindowProcs[i], frame->WindowProcs[i + 1]);
      std::swap(frame->WindowProcPriorities[i], frame->WindowProcPriorities[i + 1]);
      exchanged = true;
    }
  }
  return true;
}

}  // namespace velm
