// The rich-text object kind's handler of frame-window messages.
#pragma once

#include "application/records/app_state.h"

namespace velm {

constexpr uint8_t kRichTextHandlerPriority = 100;

// Scroll messages of the frame window for rich-text objects; returns the
// handler bits (0: not handled).
uint32_t VELM_STDCALL RichTextScrollHandler(RunFrame* frame, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace velm
