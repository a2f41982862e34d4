/*
 * Keeps one mutable table of system calls; an entry replaced through Platform() stays until
 * ResetPlatformInput rebuilds them all.
 */
#include "ground/process/input_seams.h"

#include "ground/process/shell_state.h"

namespace velm {
namespace {

// The cast keeps the low 32 bits, so the count wraps to 0 after about 49.7 days.
uint32_t SystemClockMs() { return static_cast<uint32_t>(ProgramClockMs()); }

void SystemWaitForInput(DWORD timeoutMs) {
  MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs, QS_ALLINPUT);
}

PlatformInput SystemEntries() {
  return PlatformInput{SystemClockMs,  SystemWaitForInput, GetKeyState,  GetAsyncKeyState, GetKeyboardState,
                       joyGetPosEx,    joyGetDevCapsW,     GetCursorPos, SetCursorPos,     GetActiveWindow,
                       timeBeginPeriod, timeEndPeriod};
}

PlatformInput entries = SystemEntries();

}  // namespace

PlatformInput& Platform() { return entries; }

void ResetPlatformInput() { entries = SystemEntries(); }

}  // namespace velm
