// The frame's list of window-message handlers contributed by object kinds and
// object plug-ins.
#pragma once

#include "ground/records/app_state.h"

namespace velm {

// Option flag of a plug-in's information block: its "WindowProc" joins the
// frame's handlers.
constexpr uint32_t kExtensionHasWindowProc = 0x80;

// Rebuilds the current run frame's handler list: the rich-text handler when the
// frame holds a rich-text object, then every plug-in handler, sorted by
// ascending priority (equal priorities keep their order). False when memory
// runs out (the list is then empty).
bool BuildFrameWindowProcList();
void FreeFrameWindowProcList(RunFrame* frame);

}  // namespace velm
