// Control windows that object plug-ins create in the frame window: subclassing
// through window properties, routing of their messages to the plug-in's
// callback, Tab navigation across all objects of the frame, and iteration over
// the frame's object table.
#pragma once

#include <windows.h>

#include "ground/records/app_state.h"

namespace velm {

// A plug-in's callback for its control windows: (frame, window, message,
// wParam, lParam); a nonzero result ends the handling of the message.
using ControlCallback = int32_t(VELM_STDCALL*)(RunFrame* frame, HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam);

// Definition flag of objects whose windows take part in Tab navigation.
constexpr uint32_t kObjectTabStop = 0x40;

// Adds the global atoms "krdp", "kprc", "kspc" and "knum" of the window
// properties (the shell's atoms, shell_state.h) that are not added yet:
// start-up calls it once.
void RegisterControlAtoms();

// Subclasses every window of the object's list that is not subclassed yet;
// the object's frame counts each as one more control window until it is
// destroyed.
void SubclassObjectWindows(ObjectRecord* object, int number, ControlCallback callback);
// Points the subclassed windows of the object's list at the object again.
void RebindObjectWindows(ObjectRecord* object);
// Undoes the subclassing of the window and passes the message to its previous
// procedure.
LRESULT UnsubclassControlWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The object owning a subclassed window, with its control number in *number.
ObjectRecord* GetControlObject(HWND window, int* number);
// The object of an entry of the current frame's object table; null for a free
// entry or a number outside the table.
ObjectRecord* GetObjectByNumber(int number);
// The non-empty entries of the frame's object table, at most as many as its
// object count; null at the end. The cursor lives in the current frame.
ObjectRecord* FirstFrameObject(RunFrame* frame);
ObjectRecord* NextFrameObject(RunFrame* frame);

// Moves the keyboard focus to the next (previous) control window of the frame's
// Tab order that is shown and enabled; 1 when a control received it, 0 when
// the frame window did.
int FocusNextControl(RunFrame* frame);
int FocusPreviousControl(RunFrame* frame);

// The window procedure of subclassed control windows.
LRESULT CALLBACK ExtensionControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace velm
