// The frame's window-message handlers.
#include "shell/windows/frame_handlers.h"

#include <utility>

#include "application/frame_services/object_defs.h"
#include "application/records/current_app.h"
#include "objects/kinds/rich_text_handler.h"
#include "velm/memory.h"

namespace velm {
namespace {

constexpr int16_t kRichTextType = 8;

// Handler and priority share one index in two parallel arrays, and the count grows only after both
// are stored. A full list is left unchanged.
bool AddHandler(RunFrame* frame, int capacity, FrameWindowHandler handler, uint8_t priority) {
  if (frame->windowProcCount >= capacity) return false;
  frame->windowProcs[frame->windowProcCount] = handler;
  frame->windowProcPriorities[frame->windowProcCount] = priority;
  ++frame->windowProcCount;
  return true;
}

}  // namespace

void FreeFrameWindowProcList(RunFrame* frame) {
  if (!frame) return;
  MemFreeT(&frame->windowProcs);
  MemFreeT(&frame->windowProcPriorities);
  frame->windowProcCount = 0;
}

bool BuildFrameWindowProcList() {
  RunFrame* frame = CurrentRunFrame();
  PlayerApp* app = CurrentApp();
  if (!frame) return false;
  // Freeing first lets the list be rebuilt without leaking the old arrays, and leaves it empty
  // when there is no application.
  FreeFrameWindowProcList(frame);
  if (!app) return true;

  // At most one rich-text handler and one per plug-in; the count is 16-bit.
  const int32_t plugins = app->extensions ? app->extensionCount : 0;
  // One slot more than the plug-ins, for the rich-text handler: 3 plug-ins give 4 slots. From
  // 0xFFFE plug-ins on, the capacity stays at 0xFFFF and AddHandler drops what does not fit.
  const int capacity = plugins < 0xFFFE ? plugins + 1 : 0xFFFF;
  if (!MemAllocT(static_cast<size_t>(capacity), &frame->windowProcs) ||
      !MemAllocT(static_cast<size_t>(capacity), &frame->windowProcPriorities)) {
    // The first array may already exist when the second allocation fails, so both are released.
    FreeFrameWindowProcList(frame);
    return false;
  }

  MarkObjectDefsUsedInFrame();
  app->objectDefCursor = 0;
  while (const ObjectDef* def = NextUsedObjectDef()) {
    if (def->objectType == kRichTextType) {
      AddHandler(frame, capacity, RichTextScrollHandler, kRichTextHandlerPriority);
      // One rich-text definition is enough, since the handler is listed once for the frame. Added
      // before the plug-ins, it stays ahead of those with an equal priority.
      break;
    }
  }
  for (int32_t i = 0; i < plugins; ++i) {
    const ExtensionRecord* plugin = app->extensions[i];
    if (plugin && (plugin->routineFlags & kExtensionHasWindowProc) && plugin->windowProc)
      AddHandler(frame, capacity, plugin->windowProc, plugin->windowProcPriority);
  }

  // Exchange passes until one exchanges nothing: equal priorities keep their order.
  for (bool exchanged = true; exchanged;) {
    exchanged = false;
    for (int i = 0; i + 1 < frame->windowProcCount; ++i) {
      // Lower values move to the front: priorities 5, 2, 2 become 2, 2, 5 in one pass, and a
      // second pass finds nothing to exchange. Exchanging equal values as well would make the loop
      // endless.
      if (frame->windowProcPriorities[i] <= frame->windowProcPriorities[i + 1]) continue;
      std::swap(frame->windowProcs[i], frame->windowProcs[i + 1]);
      std::swap(frame->windowProcPriorities[i], frame->windowProcPriorities[i + 1]);
      exchanged = true;
    }
  }
  return true;
}

}  // namespace velm
