// The events that the main and frame windows raise in the running frame: menu
// commands, the close box, key presses (and the keys that end a pause), the
// mouse wheel and moves, dropped files, and immediate events by code. Every
// routine does nothing unless the frame's events are ready; while the frame
// is paused only a key that ends the pause is taken.
//
// The window tests stand in for the event engine through one handler: while
// it is set, every raise of these routines goes to it with the condition's
// event code and the message's value instead of evaluating the event lists,
// and its nonzero answer counts as handled.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstdint>

namespace velm {

// Event codes of the conditions the windows raise: the system object's menu
// command (13), close box (20) and dropped files (14), the keyboard and
// mouse's key pressed (8), wheel up (10) and down (11), and the
// frame-control object's end of a pause (7).
enum : int32_t {
  kEventMenuCommand = static_cast<int32_t>(0xFFF2FFFF),
  kEventCloseBox = static_cast<int32_t>(0xFFEBFFFF),
  kEventFilesDropped = static_cast<int32_t>(0xFFF1FFFF),
  kEventKeyDown = static_cast<int32_t>(0xFFF7FFFA),
  kEventWheelUp = static_cast<int32_t>(0xFFF5FFFA),
  kEventWheelDown = static_cast<int32_t>(0xFFF4FFFA),
  kEventAfterPause = static_cast<int32_t>(0xFFF8FFFD),
};

using ImmediateConditionHandler = int (*)(int32_t code, intptr_t parameter);
void SetImmediateConditionHandler(ImmediateConditionHandler handler);

// Event value = the command (low 16 bits), the menu notify code kept, the
// handled flag cleared, then the menu-command condition; the value is put
// back. Returns the handled flag (0 while paused or before the events).
int OnMenuCommandEvent(WPARAM command, int notify);
// Close-box pass = the pass number, handled flag cleared, the close-box
// condition raised; returns the handled flag.
int OnCloseBoxEvent();
// The key-pressed condition (input-idle time cleared). While paused: a resume
// key of -1 (any key) or equal to the key ends the pause, marks the pass and
// raises the end-of-pause condition; 0 means no key ends it.
void OnKeyDownEvent(int key);
// Wheel pass and delta (high word, signed) kept; wheel down for a negative
// delta, wheel up otherwise.
void OnMouseWheelEvent(WPARAM wParam);
// Clears the input-idle time.
void OnMouseMoveEvent();
// Copies the dropped names into the frame's block (each zero-terminated) and
// raises the files-dropped condition; when the block cannot be allocated the
// count is 0 and nothing is raised. The drop is always finished.
void OnDropFilesEvent(HDROP drop);
// Evaluates the event list of a system object's condition (the slot of the
// code's type) with the system trigger, when there is one.
void RaiseImmediateEvent(int32_t code);

// The file names of the last drop (each zero-terminated, one after the
// other, DroppedFileCount of them), or null.
const wchar_t* DroppedFileNames();

}  // namespace velm
