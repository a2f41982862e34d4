// A scripted machine for the shell's input and pacing tests: a clock that moves
// only when told or when the code waits, a keyboard, up to four joysticks and a
// cursor. Installing it resets the current application and the input globals;
// leaving the scope puts the system's entries back.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ground/process/input_seams.h"
#include "ground/records/current_app.h"
#include "shell/input/input_devices.h"
#include "shell/input/message_pump.h"
#include "support/messages.h"

namespace velmtest {

struct FakeJoystick {
  bool present = false;
  DWORD x = 32768, y = 32768, buttons = 0;
  bool capsReadable = true;
  UINT minX = 0, maxX = 65535, minY = 0, maxY = 65535;
};

struct FakeMachine {
  uint32_t now = 0;
  uint32_t advancePerRead = 0;     // ms the clock moves at each read
  uint32_t advancePerWait = 1;     // ms a wait lasts at most
  std::vector<DWORD> waits;        // timeouts asked for
  BYTE keyboard[256] = {};         // GetKeyboardState / GetKeyState
  bool keyboardReadable = true;
  BYTE asyncDown[256] = {};        // GetAsyncKeyState
  FakeJoystick joysticks[4];
  std::vector<UINT> joystickCalls;
  POINT cursor = {0, 0};
  POINT cursorSet = {-1, -1};
  HWND active = nullptr;
  int activeQuestions = 0;  // GetActiveWindow calls
  int asyncQuestions = 0;   // GetAsyncKeyState calls
  int cursorQuestions = 0;  // GetCursorPos calls
};

inline FakeMachine* fake = nullptr;

// The fake machine's entries.
inline uint32_t FakeClock() {
  const uint32_t t = fake->now;
  fake->now += fake->advancePerRead;
  return t;
}
// A frame wait that asks for more than a minute, or that goes on waiting more
// than 20,000 times, is a fault of the pacing (a clock read across its wrap,
// say): it ends the test at once instead of stepping through the whole wait.
struct OverlongWait {
  DWORD timeout;
};
inline void FakeWait(DWORD timeout) {
  if (timeout > 60000 || fake->waits.size() >= 20000) throw OverlongWait{timeout};
  fake->waits.push_back(timeout);
  fake->now += timeout < fake->advancePerWait ? timeout : fake->advancePerWait;
}
inline SHORT WINAPI FakeKeyState(int key) { return static_cast<SHORT>(fake->keyboard[key & 255] * 256); }
inline SHORT WINAPI FakeAsyncKeyState(int key) {
  ++fake->asyncQuestions;
  return fake->asyncDown[key & 255] ? -32768 : 0;
}
inline BOOL WINAPI FakeKeyboardState(BYTE* state) {
  if (!fake->keyboardReadable) return FALSE;
  std::memcpy(state, fake->keyboard, 256);
  return TRUE;
}
inline MMRESULT WINAPI FakeJoyGetPosEx(UINT id, JOYINFOEX* info) {
  fake->joystickCalls.push_back(id);
  if (id > 3 || !fake->joysticks[id].present || info->dwSize != 52) return JOYERR_UNPLUGGED;
  const FakeJoystick& j = fake->joysticks[id];
  info->dwXpos = j.x;
  info->dwYpos = j.y;
  info->dwButtons = j.buttons;
  return JOYERR_NOERROR;
}
inline MMRESULT WINAPI FakeJoyGetDevCaps(UINT_PTR id, JOYCAPSW* caps, UINT) {
  if (id > 3 || !fake->joysticks[id].capsReadable) return MMSYSERR_NODRIVER;
  std::memset(caps, 0, sizeof(*caps));
  caps->wXmin = fake->joysticks[id].minX;
  caps->wXmax = fake->joysticks[id].maxX;
  caps->wYmin = fake->joysticks[id].minY;
  caps->wYmax = fake->joysticks[id].maxY;
  return JOYERR_NOERROR;
}
inline BOOL WINAPI FakeGetCursorPos(POINT* point) {
  ++fake->cursorQuestions;
  *point = fake->cursor;
  return TRUE;
}
inline BOOL WINAPI FakeSetCursorPos(int x, int y) {
  fake->cursorSet = POINT{x, y};
  return TRUE;
}
inline HWND WINAPI FakeActiveWindow() {
  ++fake->activeQuestions;
  return fake->active;
}

class FakePlatform {
 public:
  FakePlatform() {
    fake = &machine;
    velm::Platform() = velm::PlatformInput{FakeClock,         FakeWait,          FakeKeyState,
                                           FakeAsyncKeyState, FakeKeyboardState, FakeJoyGetPosEx,
                                           FakeJoyGetDevCaps, FakeGetCursorPos,  FakeSetCursorPos,
                                           FakeActiveWindow,  timeBeginPeriod,   timeEndPeriod};
    velm::SetCurrentApp(nullptr);
    velm::WatchActivation(false);
    velm::InputFocusFlag = 0;
    // A snapshot an earlier fade step left for later is taken now, so that it
    // cannot overwrite what the test sets.
    velm::SettleKeyboardSnapshot();
    velm::KeyboardSnapshotValid = 0;
    std::memset(velm::KeyboardSnapshot, 0, sizeof(velm::KeyboardSnapshot));
    for (auto& range : velm::JoystickRange) range = velm::JoystickRangeRec{0, 65535, 0, 65535, {}};
    DrainQueue();
  }
  ~FakePlatform() {
    DrainQueue();
    velm::SetCurrentApp(nullptr);
    velm::ResetPlatformInput();
    fake = nullptr;
  }
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  // Takes every waiting message and runs none. A window left to paint would
  // give its WM_PAINT again at every look: what it waits for is marked done
  // instead, its frame and a paint owed without an area too (ValidateRect
  // leaves those, and the drain never ended). A queue that still does not
  // empty after many messages is a failure naming the message that keeps
  // coming, not a hang.
  static void DrainQueue() {
    velmtest::TakeWaiting([](const MSG& msg) {
      if (msg.message == WM_PAINT && msg.hwnd)
        RedrawWindow(msg.hwnd, nullptr, nullptr, RDW_VALIDATE | RDW_NOFRAME | RDW_NOERASE | RDW_NOINTERNALPAINT);
    });
  }

  // Before a step of the frame loop: `ms` pass on the clock, which then
  // moves 1 ms at each read and at most 20 ms at each wait; the waits asked
  // for are counted afresh.
  void Tick(uint32_t ms) {
    machine.waits.clear();
    machine.advancePerWait = 20;
    machine.advancePerRead = 1;
    machine.now += ms;
  }

  FakeMachine machine;
};

// An application with one loaded, running frame, made current.
struct RunningApp {
  velm::PlayerApp app{};
  velm::FrameData frame{};
  velm::RunFrame run{};
  velm::PlayerControls controls{};
  RunningApp() {
    app.Frame = &frame;
    frame.Run = &run;
    app.PlayersControls = &controls;
    app.Header.frameRate = 50;
    velm::SetCurrentApp(&app);
  }
};

}  // namespace velmtest
