// Input focus, snapshot key reading, the players' input bytes from joysticks and
// the keyboard, joystick buttons and calibration, on a fake machine.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "application/frame_loop/frame_pass.h"
#include "shell/fake_platform.h"
#include "shell/frame_services/frame_input.h"
#include "shell/frame_services/frame_pause.h"
#include "shell/input/mouse_capture.h"

namespace {

using velmtest::FakePlatform;
using velmtest::RunningApp;

const HWND kFrameWindow = reinterpret_cast<HWND>(0x100);
const HWND kMainWindow = reinterpret_cast<HWND>(0x200);
const HWND kTopWindow = reinterpret_cast<HWND>(0x300);
const HWND kOtherWindow = reinterpret_cast<HWND>(0x400);

void SetWindows(RunningApp& running) {
  running.run.FrameWindow = kFrameWindow;
  running.run.MainWindow = kMainWindow;
  running.run.TopWindow = kTopWindow;
}

TEST(InputFocus, OnlyTheFramesWindowsGiveFocus) {
  FakePlatform platform;
  RunningApp running;
  SetWindows(running);
  const struct {
    HWND active;
    int focus;
  } cases[] = {{kFrameWindow, 1}, {kMainWindow, 1}, {kTopWindow, 1}, {kOtherWindow, 0}, {nullptr, 0}};
  for (const auto& c : cases) {
    platform.machine.active = c.active;
    velm::UpdateInputFocus();
    EXPECT_EQ(velm::InputFocusFlag, c.focus) << c.active;
  }
}

// While the activation messages are watched the active window is asked once
// and kept until a message that comes with a change of it is noted; other
// messages keep it; unwatched, or with another entry answering, every test
// asks.
TEST(InputFocus, ActiveWindowKeptUntilAnActivationMessage) {
  FakePlatform platform;
  RunningApp running;
  SetWindows(running);
  const struct {
    UINT message;
    bool asksAgain;
  } cases[] = {{WM_ACTIVATE, true},  {WM_ACTIVATEAPP, true}, {WM_NCACTIVATE, true}, {WM_DESTROY, true},
               {WM_PAINT, false},    {WM_MOVE, false},       {WM_SETCURSOR, false}, {WM_KILLFOCUS, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "message 0x" << std::hex << c.message);
    velm::WatchActivation(true);
    platform.machine.active = kFrameWindow;
    platform.machine.activeQuestions = 0;
    for (int pass = 0; pass < 3; ++pass) velm::UpdateInputFocus();
    EXPECT_EQ(platform.machine.activeQuestions, 1);
    EXPECT_EQ(velm::InputFocusFlag, 1);
    platform.machine.active = kOtherWindow;
    velm::NoteSentMessage(c.message);
    velm::UpdateInputFocus();
    EXPECT_EQ(velm::InputFocusFlag, c.asksAgain ? 0 : 1);
    EXPECT_EQ(platform.machine.activeQuestions, c.asksAgain ? 2 : 1);
  }
  // The run's windows are compared each time: another frame's windows with
  // the same active window.
  velm::WatchActivation(true);
  platform.machine.active = kFrameWindow;
  velm::UpdateInputFocus();
  EXPECT_EQ(velm::InputFocusFlag, 1);
  running.run.FrameWindow = kOtherWindow;
  velm::UpdateInputFocus();
  EXPECT_EQ(velm::InputFocusFlag, 0);
  SetWindows(running);
  // Another entry answering is asked.
  velm::Platform().getActiveWindow = [] { return kMainWindow; };
  velm::UpdateInputFocus();
  EXPECT_EQ(velm::InputFocusFlag, 1);
  velm::Platform().getActiveWindow = velmtest::FakeActiveWindow;
  platform.machine.active = nullptr;
  velm::UpdateInputFocus();
  EXPECT_EQ(velm::InputFocusFlag, 0);
  // Unwatched: every test asks.
  velm::WatchActivation(false);
  platform.machine.activeQuestions = 0;
  for (int pass = 0; pass < 3; ++pass) velm::UpdateInputFocus();
  EXPECT_EQ(platform.machine.activeQuestions, 3);
}

TEST(GetSnapshotKeyState, ReadsTheSnapshotOnlyWithFocus) {
  FakePlatform platform;
  velm::KeyboardSnapshot['A'] = 0x81;
  velm::KeyboardSnapshot['B'] = 0x01;
  platform.machine.keyboard['A'] = 0x80;  // what GetKeyState reports
  platform.machine.keyboard['C'] = 0x80;
  const struct {
    int focus, valid, key;
    int16_t state;
  } cases[] = {
      {1, 1, 'A', static_cast<int16_t>(0x8100)},
      {1, 1, 'A' + 256, static_cast<int16_t>(0x8100)},  // the key's low byte indexes the snapshot
      {1, 1, 'B', 0x0100},
      {1, 1, 'C', 0},
      {1, 0, 'C', static_cast<int16_t>(0x8000)},  // no valid snapshot: GetKeyState
      {0, 1, 'A', 0},
      {0, 0, 'C', 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "focus " << c.focus << " valid " << c.valid << " key " << c.key);
    velm::InputFocusFlag = c.focus;
    velm::KeyboardSnapshotValid = c.valid;
    EXPECT_EQ(velm::GetSnapshotKeyState(c.key), c.state);
  }
}

TEST(JoystickInputBits, QuarterZonesAndButtons) {
  const velm::JoystickRangeRec full{0, 65535, 0, 65535, {}};
  const velm::JoystickRangeRec offset{1000, 3000, 2000, 6000, {}};
  const struct {
    const char* name;
    velm::JoystickRangeRec range;
    uint32_t x, y, buttons;
    uint8_t bits;
  } cases[] = {
      {"centre", full, 32768, 32768, 0, 0x00},
      {"left at the quarter", full, 16383, 32768, 0, 0x04},
      {"no longer left", full, 16384, 32768, 0, 0x00},
      {"right at three quarters", full, 49151, 32768, 0, 0x08},
      {"not yet right", full, 49150, 32768, 0, 0x00},
      {"up", full, 32768, 0, 0, 0x01},
      {"down", full, 32768, 65535, 0, 0x02},
      {"up left", full, 0, 0, 0, 0x05},
      {"down right", full, 65535, 65535, 0, 0x0A},
      {"buttons 1-5: the fifth is lost", full, 32768, 32768, 0x1F, 0xF0},
      {"button 2 and right", full, 60000, 32768, 0x02, 0x28},
      {"offset range centre", offset, 2000, 4000, 0, 0x00},
      {"offset range left", offset, 1500, 4000, 0, 0x04},
      {"below the minimum reads left", offset, 500, 4000, 0, 0x04},
      {"below the minimum reads up", offset, 2000, 100, 0, 0x01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(velm::JoystickInputBits(c.range, c.x, c.y, c.buttons), c.bits);
  }
}

// Each player's byte from its kind of control; the players' keys as set up:
// up, down, left, right, fire 1-4.
TEST(ReadPlayerControls, FillsEachPlayersByte) {
  FakePlatform platform;
  RunningApp running;
  SetWindows(running);
  velm::PlayerControls& controls = running.controls;
  controls.kind[0] = 1;  // joystick 1
  controls.kind[1] = 5;  // keyboard
  controls.kind[2] = 7;  // unknown: none
  controls.kind[3] = 3;  // joystick 3, unplugged
  const uint16_t keys[8] = {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, 'Z', 'X', 'C', 'V'};
  for (int i = 0; i < 8; ++i) controls.keys[1][i] = keys[i];
  platform.machine.joysticks[0].present = true;
  platform.machine.joysticks[0].x = 0;
  platform.machine.joysticks[0].buttons = 0x3;
  platform.machine.asyncDown[VK_UP] = 1;
  platform.machine.asyncDown['X'] = 1;  // fire 2
  platform.machine.asyncDown[VK_LEFT] = 0;

  velm::InputFocusFlag = 1;
  velm::ReadPlayerControls();
  EXPECT_EQ(running.run.PlayersInput[0], 0x34);
  EXPECT_EQ(running.run.PlayersInput[1], 0x21);
  EXPECT_EQ(running.run.PlayersInput[2], 0x00);
  EXPECT_EQ(running.run.PlayersInput[3], 0x00);
  // Kind 7 never reaches the joystick API.
  EXPECT_EQ(platform.machine.joystickCalls, (std::vector<UINT>{0, 2}));

  // An inactive window reads nothing at all.
  platform.machine.joystickCalls.clear();
  velm::InputFocusFlag = 0;
  velm::ReadPlayerControls();
  for (int player = 0; player < 4; ++player) EXPECT_EQ(running.run.PlayersInput[player], 0) << player;
  EXPECT_TRUE(platform.machine.joystickCalls.empty());
}

TEST(IsJoystickButtonDown, NeedsFocusAndAJoystickPlayer) {
  const struct {
    const char* name;
    int focus;
    uint16_t kind;
    DWORD buttons;
    bool down;
  } cases[] = {
      {"button held", 1, 2, 0x1, true},
      {"no button", 1, 2, 0, false},
      {"no focus", 0, 2, 0x1, false},
      {"keyboard player", 1, 5, 0x1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    RunningApp running;
    running.controls.kind[1] = c.kind;
    platform.machine.joysticks[1].present = true;
    platform.machine.joysticks[1].buttons = c.buttons;
    velm::InputFocusFlag = c.focus;
    EXPECT_EQ(velm::IsJoystickButtonDown(), c.down);
  }
}

// Within a top application's pass the cursor, keys and joysticks are asked
// once: a nested application reading them during the pass takes the same
// answers and turns them into its own players' bytes (its own keys, its own
// focus). Pumping messages, a frame wait, an activation message and the
// pass's end drop the answers; outside a pass every reading asks.
TEST(InputPassScope, NestedReadingsShareThePassAnswers) {
  FakePlatform platform;
  RunningApp top, nested;
  SetWindows(top);
  SetWindows(nested);
  top.controls.kind[0] = nested.controls.kind[0] = 5;
  top.controls.kind[1] = 2;  // joystick 2, read with its buttons by the pause too
  nested.controls.kind[1] = 2;
  const uint16_t topKeys[8] = {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, 'Z', 'X', 'C', 'V'};
  const uint16_t nestedKeys[8] = {'W', 'S', 'A', 'D', VK_SPACE, 'X', 'C', 'V'};  // fire 2-4 shared
  for (int i = 0; i < 8; ++i) top.controls.keys[0][i] = topKeys[i], nested.controls.keys[0][i] = nestedKeys[i];
  platform.machine.joysticks[1].present = true;
  platform.machine.joysticks[1].buttons = 0x1;
  platform.machine.asyncDown[VK_UP] = platform.machine.asyncDown['X'] = platform.machine.asyncDown['W'] = 1;
  platform.machine.active = kFrameWindow;
  platform.machine.cursor = POINT{-40, 900};  // outside any window: passed on as it is
  // Player 1's and 2's bytes and the cursor as `running` reads them.
  auto read = [&](RunningApp& running) {
    velm::SetCurrentApp(&running.app);
    velm::UpdateInputFocus();
    velm::ReadPlayerControls();
    POINT cursor = {};
    velm::PassCursorPos(&cursor);
    return std::vector<int>{running.run.PlayersInput[0], running.run.PlayersInput[1], cursor.x, cursor.y};
  };
  {
    const velm::InputPassScope pass(true);
    EXPECT_EQ(read(top), (std::vector<int>{0x21, 0x10, -40, 900}));
    EXPECT_EQ(platform.machine.asyncQuestions, 8);
    EXPECT_EQ(platform.machine.cursorQuestions, 1);
    {
      const velm::InputPassScope nestedPass(false);  // a nested application's pass opens nothing
      EXPECT_EQ(read(nested), (std::vector<int>{0x21, 0x10, -40, 900}));
      EXPECT_TRUE(velm::IsJoystickButtonDown());
    }
    EXPECT_EQ(platform.machine.asyncQuestions, 8 + 5);  // W S A D and space
    EXPECT_EQ(platform.machine.cursorQuestions, 1);
    EXPECT_EQ(platform.machine.joystickCalls, (std::vector<UINT>{1}));
    EXPECT_EQ(platform.machine.activeQuestions, 1);

    // The nested application without its focus reads nothing.
    nested.run.FrameWindow = nested.run.MainWindow = nested.run.TopWindow = kOtherWindow;
    EXPECT_EQ(read(nested), (std::vector<int>{0, 0, -40, 900}));
    SetWindows(nested);

    // A key released and pressed again, the cursor moved: the kept answers
    // stand until messages are pumped, a wait ends or an activation comes.
    platform.machine.asyncDown[VK_UP] = 0;
    platform.machine.asyncDown[VK_DOWN] = 1;
    platform.machine.cursor = POINT{5, 6};
    EXPECT_EQ(read(top), (std::vector<int>{0x21, 0x10, -40, 900}));
    MSG msg;
    velm::PumpMessages(&msg, 0);
    EXPECT_EQ(read(top), (std::vector<int>{0x22, 0x10, 5, 6}));
    EXPECT_EQ(read(nested), (std::vector<int>{0x21, 0x10, 5, 6}));
    platform.machine.asyncDown['X'] = 0;
    platform.machine.cursor = POINT{7, 8};
    velm::NoteSentMessage(WM_ACTIVATE);
    EXPECT_EQ(read(nested), (std::vector<int>{0x01, 0x10, 7, 8}));
    // A frame wait (a modal nested application's, between its passes), even
    // one that finds its time already past.
    platform.machine.asyncDown['X'] = 1;
    platform.machine.cursor = POINT{3, 4};
    platform.machine.now = 100000;
    velm::WaitForNextFrame();
    EXPECT_EQ(read(nested), (std::vector<int>{0x21, 0x10, 3, 4}));
  }
  // Outside a pass every reading asks.
  const int asked = platform.machine.asyncQuestions, cursorAsked = platform.machine.cursorQuestions;
  EXPECT_EQ(read(nested)[0], 0x21);
  platform.machine.cursor = POINT{9, 10};
  EXPECT_EQ(read(nested), (std::vector<int>{0x21, 0x10, 9, 10}));
  EXPECT_EQ(platform.machine.asyncQuestions, asked + 16);
  EXPECT_EQ(platform.machine.cursorQuestions, cursorAsked + 2);
}

// The player's own moves of the cursor (a captured mouse's pause and resume,
// the end of the capture) drop the position a pass kept: the next reading in
// the same pass asks again and sees the new place.
TEST(InputPassScope, TheCursorMovedByThePlayerIsAskedAgain) {
  FakePlatform platform;
  RunningApp running;
  velm::Platform().setCursorPos = [](int x, int y) -> BOOL {
    velmtest::fake->cursor = POINT{x, y};
    return TRUE;
  };
  running.run.MousePlayers = 1;  // the mouse captured
  running.run.SavedCursorX = 50, running.run.SavedCursorY = 60;
  running.run.MouseRefX = 70, running.run.MouseRefY = 80;
  platform.machine.cursor = POINT{1, 2};
  auto cursor = [] {
    POINT point = {};
    velm::PassCursorPos(&point);
    return std::vector<LONG>{point.x, point.y};
  };
  const velm::InputPassScope pass(true);
  EXPECT_EQ(cursor(), (std::vector<LONG>{1, 2}));
  velm::EnterFramePause();  // puts the cursor back where the capture found it
  EXPECT_EQ(cursor(), (std::vector<LONG>{50, 60}));
  velm::LeaveFramePause();  // and at the reference point again
  EXPECT_EQ(cursor(), (std::vector<LONG>{70, 80}));
  const int asked = platform.machine.cursorQuestions;
  velm::EndMouseCapture();  // moves the system's cursor itself
  cursor();
  EXPECT_EQ(platform.machine.cursorQuestions, asked + 1);
}

TEST(CalibrateJoystick, ReadsRangesAndFallsBackToTheKeyboard) {
  FakePlatform platform;
  RunningApp running;
  running.controls.kind[0] = 2;
  running.controls.kind[1] = 3;
  platform.machine.joysticks[1] = {true, 300, 300, 0, true, 100, 500, 200, 800};
  platform.machine.joysticks[2].capsReadable = false;  // and it does not answer

  auto range = [](int joystick) {
    const velm::JoystickRangeRec& r = velm::JoystickRange[joystick];
    return std::vector<uint32_t>{r.minX, r.maxX, r.minY, r.maxY};
  };
  velm::CalibrateJoystick(0, 1);
  EXPECT_EQ(range(1), (std::vector<uint32_t>{100, 500, 200, 800}));
  EXPECT_EQ(running.controls.kind[0], 2);

  velm::JoystickRange[2] = velm::JoystickRangeRec{7, 8, 9, 10, {}};
  velm::CalibrateJoystick(1, 2);
  EXPECT_EQ(range(2), (std::vector<uint32_t>{0, 65535, 0, 65535}));
  EXPECT_EQ(running.controls.kind[1], 5);

  // Uncalibrated range and a stick at 16383 reads left.
  velm::InputFocusFlag = 1;
  running.controls.kind[1] = 3;
  platform.machine.joysticks[2].present = true;
  platform.machine.joysticks[2].x = 16383;
  velm::ReadPlayerControls();
  EXPECT_EQ(running.run.PlayersInput[1], 0x04);
}

}  // namespace
