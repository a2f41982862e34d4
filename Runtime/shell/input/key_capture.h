// The runtime library's message-filter key hook, through which the keyboard
// setup captures a key: while installed, every WM_KEYDOWN of a dialog of the
// thread reaches the dialog as message 0x8005 with the virtual key in wParam.
#pragma once

#include <windows.h>

namespace velm {

constexpr UINT kCapturedKeyMessage = 0x8005;

// velmkit's InstallMessageFilterHook (ordinal 57) and RemoveMessageFilterHook
// (ordinal 58); each takes one ignored argument.
using InstallKeyHookFunction = HHOOK (*)(int);
using RemoveKeyHookFunction = int (*)(int);

// The hook handle, or null when no hook could be installed.
HHOOK InstallKeyCaptureHook();
// 0 when no hook was counted, else 1.
int RemoveKeyCaptureHook();

// Replaces the two library functions (tests); null restores the library's.
void SetKeyCaptureFunctions(InstallKeyHookFunction install, RemoveKeyHookFunction remove);

}  // namespace velm
