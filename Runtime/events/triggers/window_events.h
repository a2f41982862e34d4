// The events that the main and frame windows raise in the running frame: key
// presses, menu commands, the close box, the mouse wheel and moves, dropped
// files, and immediate events by code. The conditions themselves belong to the
// event engine, which evaluates them through the one immediate-condition
// handler below; without a handler no event takes anything.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstdint>

namespace velm {

// Codes of the immediate conditions the windows raise.
enum : int32_t {
  kEventMenuCommand = -1,
  kEventCloseBox = -2,
  kEventKeyDown = -3,
  kEventMouseWheel = -4,
  kEventFilesDropped = -5,
};
// Raised after the pause dialog of menu command 1012 closes.
constexpr int32_t kEventAfterPause = static_cast<int32_t>(0xFFF8FFFD);

// Evaluates the immediate conditions of `code` with `parameter`; nonzero when
// an event handled it.
using ImmediateConditionHandler = int (*)(int32_t code, intptr_t parameter);
void SetImmediateConditionHandler(ImmediateConditionHandler handler);

int OnMenuCommandEvent(WPARAM command, int unused);
int OnCloseBoxEvent();
void OnKeyDownEvent(int key);
void OnMouseWheelEvent(WPARAM wParam);
// Clears the running frame's mouse-idle value unless the frame is paused.
void OnMouseMoveEvent();
// Keeps the dropped file names for the files-dropped condition and raises it.
void OnDropFilesEvent(HDROP drop);
void RaiseImmediateEvent(int32_t code);

// The file names of the last drop (null-separated, double-null-terminated), or
// null.
const wchar_t* DroppedFileNames();

}  // namespace velm
