/*
 * Holds one replaceable table of the system's clock, wait, keyboard, joystick and cursor calls.
 * Callers reach the functions through Platform(), which returns the table by reference, so an
 * entry assigned there stays in force until ResetPlatformInput restores the system's own.
 */
#include "shell/input_seams.h"

#include <chrono>

namespace velm {
namespace {

const std::chrono::steady_clock::time_point programStart = std::chrono::steady_clock::now();

uint32_t SystemClockMs() {
  const int64_t ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - programStart).count();
  // The cast keeps the low 32 bits, so the count wraps to 0 after 4294967296 ms, about 49.7 days.
  return static_cast<uint32_t>(ns / 1000000);
}

void SystemWaitForInput(DWORD timeoutMs) {
  MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs, QS_ALLINPUT);
}

PlatformInput SystemEntries() {
  return PlatformInput{SystemClockMs,  SystemWaitForInput, GetKeyState,  GetAsyncKeyState, GetKeyboardState,
                       joyGetPosEx,    joyGetDevCapsW,     GetCursorPos, SetCursorPos,     GetActiveWindow};
}

PlatformInput entries = SystemEntries();

}  // namespace

PlatformInput& Platform() { return entries; }

void ResetPlatformInput() { entries = SystemEntries(); }

}  // namespace velm
