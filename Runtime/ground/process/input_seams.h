// The machine as the message pump, the frame wait and the input devices see it:
// the program clock, the idle wait, the keyboard, the joysticks, the cursor,
// the active window and the timer resolution. Each is a replaceable entry so
// that tests can drive a fake clock or a fake joystick; the player always runs
// with the system's own.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <cstdint>

namespace velm {

struct PlatformInput {
  // Milliseconds on the program clock (monotonic, since the program started).
  uint32_t (*clockMs)();
  // Sleeps until input arrives or `timeoutMs` has passed.
  void (*waitForInput)(DWORD timeoutMs);
  SHORT(WINAPI* getKeyState)(int key);
  SHORT(WINAPI* getAsyncKeyState)(int key);
  BOOL(WINAPI* getKeyboardState)(BYTE* state);
  MMRESULT(WINAPI* joyGetPosEx)(UINT joystick, JOYINFOEX* info);
  MMRESULT(WINAPI* joyGetDevCaps)(UINT_PTR joystick, JOYCAPSW* caps, UINT size);
  BOOL(WINAPI* getCursorPos)(POINT* point);
  BOOL(WINAPI* setCursorPos)(int x, int y);
  HWND(WINAPI* getActiveWindow)();
  // The system timer's resolution, raised and lowered with the frame rate.
  MMRESULT(WINAPI* timeBeginPeriod)(UINT period);
  MMRESULT(WINAPI* timeEndPeriod)(UINT period);
};

// The entries in use; tests replace single entries.
PlatformInput& Platform();
// Puts the system's own entries back.
void ResetPlatformInput();

}  // namespace velm
