// The rich-text object kind's handler of frame-window messages.
#pragma once

#include "ground/records/app_state.h"
#include "ground/records/runtime_hooks.h"

namespace velm {

// Scroll messages of the frame window for rich-text objects; returns the
// handler bits (0: not handled).
uint32_t VELM_STDCALL RichTextScrollHandler(RunFrame* frame, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace velm
