// The message pump (stop masks, busy flag, quit, modeless dialogs, MDI shortcut
// keys) and frame pacing on a fake clock.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "application/host/host_dialogs.h"
#include "shell/fake_platform.h"
#include "velm/containers.h"

namespace {

using velmtest::FakePlatform;
using velmtest::RunningApp;

constexpr UINT kEndFrameMessage = WM_USER + 7;

std::vector<UINT> received;
velm::RunFrame* endTarget = nullptr;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WM_USER || message == WM_COMMAND || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP ||
      message == WM_KEYDOWN || message == WM_SYSKEYDOWN)
    received.push_back(message);
  if (message == kEndFrameMessage && endTarget) endTarget->EndRequest = 3;
  return DefWindowProcW(window, message, wParam, lParam);
}

// The class of the test's windows, which list the messages they receive.
const wchar_t* TestWindowClass() {
  static const ATOM atom = [] {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VelmPumpTestWindow";
    return RegisterClassW(&wc);
  }();
  return MAKEINTATOM(atom);
}

// A hidden window of the test thread that lists the messages it receives.
class TestWindow {
 public:
  TestWindow() {
    window_ = CreateWindowExW(0, TestWindowClass(), L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    received.clear();
  }
  ~TestWindow() { DestroyWindow(window_); }
  HWND Handle() const { return window_; }

 private:
  HWND window_;
};

int QueuedCount() {
  int n = 0;
  velmtest::TakeWaiting([&n](const MSG&) { ++n; });
  return n;
}

// Each stop bit stops the pump right after its message; the buffer holds it and
// what follows stays queued. Without a stop bit the queue is emptied.
TEST(PumpMessages, StopMasksLeaveLaterMessagesQueued) {
  struct Case {
    uint32_t mask;
    UINT middle;
    bool stops;
  } cases[] = {
      {1, WM_COMMAND, true},      {2, WM_LBUTTONDOWN, true}, {4, WM_LBUTTONUP, true},
      {7, WM_LBUTTONUP, true},    {0, WM_COMMAND, false},    {6, WM_COMMAND, false},
      {1, WM_LBUTTONDOWN, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mask " << c.mask << " message 0x" << std::hex << c.middle);
    FakePlatform platform;
    TestWindow window;
    PostMessageW(window.Handle(), WM_USER, 0, 0);
    PostMessageW(window.Handle(), c.middle, 0, 0);
    PostMessageW(window.Handle(), WM_USER + 1, 0, 0);
    MSG msg;
    velm::PumpMessages(&msg, c.mask);
    if (c.stops) {
      EXPECT_EQ(msg.message, c.middle);
      EXPECT_EQ(received, (std::vector<UINT>{WM_USER, c.middle}));
      EXPECT_EQ(QueuedCount(), 1);
    } else {
      EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
      EXPECT_EQ(received, (std::vector<UINT>{WM_USER, c.middle, WM_USER + 1}));
      EXPECT_EQ(QueuedCount(), 0);
    }
  }
}

TEST(PumpMessages, EmptyQueueRefreshesTheKeyboardSnapshot) {
  FakePlatform platform;
  platform.machine.keyboard['A'] = 0x81;
  MSG msg;
  velm::PumpMessages(&msg, 0);
  EXPECT_EQ(msg.message, 0u);
  EXPECT_EQ(velm::KeyboardSnapshotValid, 1);
  EXPECT_EQ(velm::KeyboardSnapshot['A'], 0x81);

  platform.machine.keyboardReadable = false;
  velm::PumpMessages(&msg, 0);
  EXPECT_EQ(velm::KeyboardSnapshotValid, 0);
}

// While the application's window is busy a pump takes nothing and makes no
// keyboard snapshot, whatever it stops after; only a pump with the option to
// pump while busy takes its messages.
TEST(PumpMessages, BusyWindowsMakeThePumpTakeNothing) {
  constexpr uint32_t kEveryStop =
      velm::kStopAfterCommand | velm::kStopAfterLeftDown | velm::kStopAfterLeftUp | velm::kStopAfterQuit;
  const struct {
    uint32_t mask;
    bool takes;
  } cases[] = {
      {0, false},
      {velm::kStopAfterCommand, false},
      {velm::kStopAfterLeftDown, false},
      {velm::kStopAfterLeftUp, false},
      {velm::kStopAfterQuit, false},
      {kEveryStop, false},
      {velm::kPumpWhileBusy, true},
      {kEveryStop | velm::kPumpWhileBusy, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mask " << c.mask);
    FakePlatform platform;
    RunningApp running;
    running.app.windowBusy = 1;
    TestWindow window;
    PostMessageW(window.Handle(), WM_USER, 0, 0);
    platform.machine.keyboard['A'] = 0x80;
    MSG msg;
    msg.message = 1234;
    velm::PumpMessages(&msg, c.mask);
    EXPECT_EQ(msg.message, c.takes ? static_cast<UINT>(WM_USER) : 0u);
    EXPECT_EQ(received, c.takes ? std::vector<UINT>{WM_USER} : std::vector<UINT>{});
    EXPECT_EQ(velm::KeyboardSnapshotValid, c.takes ? 1 : 0);
    EXPECT_EQ(QueuedCount(), c.takes ? 0 : 1);
  }
}

// A quit is taken and dropped: the pump empties the queue around it, and the
// next pump still dispatches (a quit left pending would stop every pump).
TEST(PumpMessages, QuitIsSwallowed) {
  FakePlatform platform;
  TestWindow window;
  PostMessageW(window.Handle(), WM_USER, 0, 0);
  PostQuitMessage(7);
  PostMessageW(window.Handle(), WM_USER + 1, 0, 0);
  MSG msg;
  velm::PumpMessages(&msg, 0);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(received, (std::vector<UINT>{WM_USER, WM_USER + 1}));
  MSG pending;
  EXPECT_FALSE(PeekMessageW(&pending, nullptr, 0, 0, PM_NOREMOVE));
  PostMessageW(window.Handle(), WM_USER + 2, 0, 0);
  velm::PumpMessages(&msg, 0);
  EXPECT_EQ(received, (std::vector<UINT>{WM_USER, WM_USER + 1, WM_USER + 2}));
  EXPECT_EQ(QueuedCount(), 0);
}

// A dialog with an edit control and a default button, built in memory.
std::vector<WORD> DialogTemplate() {
  std::vector<WORD> t;
  auto dword = [&](DWORD v) {
    t.push_back(LOWORD(v));
    t.push_back(HIWORD(v));
  };
  auto align = [&] {
    if (t.size() % 2) t.push_back(0);
  };
  auto text = [&](const wchar_t* s) {
    for (; *s; ++s) t.push_back(*s);
    t.push_back(0);
  };
  dword(WS_POPUP | DS_MODALFRAME);
  dword(0);
  t.push_back(2);                                   // items
  t.insert(t.end(), {0, 0, 100, 50});               // x, y, cx, cy
  t.push_back(0);                                   // menu
  t.push_back(0);                                   // class
  text(L"dlg");
  align();
  dword(WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL);
  dword(0);
  t.insert(t.end(), {5, 5, 60, 12, 100});
  t.insert(t.end(), {0xFFFF, 0x0081});              // edit
  text(L"");
  t.push_back(0);
  align();
  dword(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON);
  dword(0);
  t.insert(t.end(), {5, 25, 40, 14, IDOK});
  t.insert(t.end(), {0xFFFF, 0x0080});              // button
  text(L"OK");
  t.push_back(0);
  return t;
}

int dialogCommands = 0;
INT_PTR CALLBACK DialogProc(HWND, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK) ++dialogCommands;
  return message == WM_INITDIALOG;
}

// A registered dialog gets its keyboard handling (Enter presses the default
// button) before the message is dispatched; once removed it no longer does.
TEST(PumpMessages, RegisteredModelessDialogsGetTheirKeys) {
  FakePlatform platform;
  std::vector<WORD> dialogTemplate = DialogTemplate();
  const HWND dialog = CreateDialogIndirectParamW(
      GetModuleHandleW(nullptr), reinterpret_cast<DLGTEMPLATE*>(dialogTemplate.data()), nullptr, DialogProc, 0);
  ASSERT_NE(dialog, nullptr);
  const HWND edit = GetDlgItem(dialog, 100);
  MSG msg;
  velm::PumpMessages(&msg, 0);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round ? "removed" : "registered");
    if (round == 0) {
      velm::HostAddModelessDialog(dialog);
      velm::HostAddModelessDialog(dialog);  // listed once
      EXPECT_EQ(velm::ModelessDialogList->GetCount(), 1);
    } else {
      velm::HostRemoveModelessDialog(dialog);
      EXPECT_EQ(velm::ModelessDialogList->GetCount(), 0);
    }
    dialogCommands = 0;
    PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 1);
    velm::PumpMessages(&msg, 0);
    EXPECT_EQ(dialogCommands, round == 0 ? 1 : 0);
  }
  DestroyWindow(dialog);
}

struct MatcherCall {
  HWND window;
  int alt;
  int key;
};
std::vector<MatcherCall> matcherCalls;
int MatchA(HWND window, int alt, int key, const void*) {
  matcherCalls.push_back({window, alt, key});
  return key == 'A';
}

// In an MDI application key presses go to the shortcut-key matcher (with the Alt
// flag from the message kind or the context bit) and a match is not dispatched;
// Shift and Ctrl alone never reach it, nor do keys of other applications.
TEST(PumpMessages, MdiApplicationsMatchShortcutKeys) {
  struct Case {
    uint16_t flags;
    UINT message;
    WPARAM key;
    LPARAM lParam;
    bool matcherCalled;
    int alt;
    bool dispatched;
  } cases[] = {
      {0x4000, WM_SYSKEYDOWN, 'A', 0, true, 1, false},
      {0x4000, WM_KEYDOWN, 'A', 0, true, 0, false},
      {0x4000, WM_KEYDOWN, 'B', 1 << 29, true, 1, true},
      {0x4000, WM_KEYDOWN, VK_SHIFT, 0, false, 0, true},
      {0x4000, WM_KEYDOWN, VK_CONTROL, 0, false, 0, true},
      {0x4000, WM_COMMAND, 'A', 0, false, 0, true},
      {0x0000, WM_KEYDOWN, 'A', 0, false, 0, true},
  };
  static const uint8_t table[4] = {};
  velm::SetShortcutKeyMatcher(MatchA);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " message 0x" << std::hex << c.message << " key "
                                    << c.key);
    FakePlatform platform;
    RunningApp running;
    TestWindow window;
    running.app.Header.flags2 = c.flags;
    running.app.shortcutKeys = table;
    running.app.mainWindow = window.Handle();
    matcherCalls.clear();
    PostMessageW(window.Handle(), c.message, c.key, c.lParam);
    MSG msg;
    velm::PumpMessages(&msg, 0);
    ASSERT_EQ(matcherCalls.size(), c.matcherCalled ? 1u : 0u);
    if (c.matcherCalled) {
      EXPECT_EQ(matcherCalls[0].window, window.Handle());
      EXPECT_EQ(matcherCalls[0].alt, c.alt);
      EXPECT_EQ(matcherCalls[0].key, static_cast<int>(c.key));
    }
    EXPECT_EQ(received.size(), c.dispatched ? 1u : 0u);
  }
  velm::SetShortcutKeyMatcher(nullptr);
}

// ---- The scripted machine's drain of the queue ----

// The drain takes every waiting message and runs none, however a window
// waits to be painted: its client area, its frame as well (as the display
// marks a window it uncovers, which under load may come at any moment), a
// paint the system owes it without an area, a child window's frame. A
// window left waiting gives its WM_PAINT again at every look, and the drain
// never ended. Each case's window is visible: hidden windows are not painted.
TEST(DrainQueue, EndsWhateverAWindowWaitsToBePainted) {
  const struct {
    const char* what;
    bool child;  // the child window waits, not the top-level one
    UINT flags;
  } cases[] = {
      {"its client area", false, RDW_INVALIDATE | RDW_ERASE},
      {"its frame and all", false, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN},
      {"a paint owed without an area", false, RDW_INTERNALPAINT},
      {"a child window's frame", true, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HWND top = CreateWindowExW(0, TestWindowClass(), L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 150,
                                     nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    const HWND child = CreateWindowExW(0, TestWindowClass(), L"", WS_CHILD | WS_BORDER | WS_VISIBLE, 10, 10, 60, 40,
                                       top, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(nullptr, child);
    FakePlatform::DrainQueue();
    RedrawWindow(c.child ? child : top, nullptr, nullptr, c.flags);
    FakePlatform::DrainQueue();
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE)) << "a paint waits";
    DestroyWindow(top);
  }
}

// ---- Frame pacing ----

struct WaitCase {
  const char* name;
  bool untilFrameTime;  // the second form of the wait
  uint32_t rate;
  uint32_t start;
  uint32_t tick;
  uint32_t pauseCounter;
  bool longerOption;
  uint32_t now;
  uint32_t returnsAt;
};

// The wait ends at the target tick time minus its lead, on a clock that only
// moves while the code waits (1 ms at most per wait).
TEST(WaitForNextFrame, ReturnsAtTheTargetTime) {
  const WaitCase cases[] = {
      {"50 fps, tick 9", false, 50, 1000, 9, 0, false, 1100, 1198},
      {"2 ms option", false, 50, 1000, 9, 0, true, 1100, 1200},
      {"60 fps truncates", false, 60, 0, 1, 0, false, 10, 31},
      {"rate 0 paces at one frame a second", false, 0, 1000, 2, 0, false, 1100, 3998},
      {"paused: the application tick", false, 50, 1000, 40, 1, false, 1100, 1118},
      {"already late", false, 50, 1000, 9, 0, false, 1500, 1500},
      {"second form, tick 9", true, 50, 1000, 9, 0, false, 1100, 1199},
      {"second form ignores the option", true, 50, 1000, 9, 0, true, 1100, 1199},
      {"second form paused", true, 50, 1000, 40, 1, false, 1100, 1118},
      // The program clock wraps after 49.7 days: times compare by differences.
      {"before the wrap", false, 50, 0xFFFFFF00u, 9, 0, false, 0xFFFFFF64u, 0xFFFFFFC6u},
      {"target past the wrap", false, 50, 0xFFFFFFA0u, 9, 0, false, 0xFFFFFFD2u, 102},
      {"clock past the wrap", false, 50, 0xFFFFFFA0u, 9, 0, false, 4, 102},
      {"second form past the wrap", true, 50, 0xFFFFFFA0u, 9, 0, false, 4, 103},
  };
  static const uint32_t longer = 1u << 28;
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    RunningApp running;
    running.app.Header.frameRate = c.rate;
    running.app.FrameStartMs = c.start;
    running.app.ExtendedOptions = c.longerOption ? reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(&longer)) : nullptr;
    running.app.ExtendedOptionsSize = c.longerOption ? 4 : 0;
    running.run.FrameTickBase = c.tick;
    running.run.PauseCount = c.pauseCounter;
    platform.machine.now = c.now;
    try {
      if (c.untilFrameTime)
        velm::WaitUntilFrameTime();
      else
        velm::WaitForNextFrame();
    } catch (const velmtest::OverlongWait& wait) {
      ADD_FAILURE() << "a wait that does not end (asked for " << wait.timeout << " ms)";
      continue;
    }
    EXPECT_EQ(platform.machine.now, c.returnsAt);
    // Each wait asks for the time left to the target.
    if (!platform.machine.waits.empty() && !c.untilFrameTime) {
      EXPECT_EQ(platform.machine.waits.front(), c.returnsAt + 1 - c.now);
    }
  }
}

// On the first pass of a frame (no last seen tick) the wait never sleeps; it
// polls the clock.
TEST(WaitForNextFrame, FirstPassPollsWithoutSleeping) {
  FakePlatform platform;
  RunningApp running;
  running.app.FrameStartMs = 1000;
  platform.machine.now = 1000;
  platform.machine.advancePerRead = 1;
  velm::WaitForNextFrame();
  EXPECT_TRUE(platform.machine.waits.empty());
  EXPECT_GE(platform.machine.now, 1018u);
  EXPECT_LE(platform.machine.now, 1020u);
}

TEST(WaitForNextFrame, ReturnsAtOnceWhenRefused) {
  struct Case {
    const char* name;
    uint32_t busy;
    bool subApp;
    uint32_t subOptions;
    bool waits;
  } cases[] = {
      {"busy windows", 1, false, 0, false},
      {"sub-application", 0, true, 0, false},
      {"sub-application pacing itself", 0, true, 0x1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    velm::PlayerApp parent{};
    parent.Header.frameRate = 50;
    RunningApp running;
    running.app.windowBusy = c.busy;
    running.app.Parent = c.subApp ? &parent : nullptr;
    running.app.SubAppOptions = c.subOptions;
    running.app.FrameStartMs = 1000;
    running.run.FrameTickBase = 9;
    platform.machine.now = 1100;
    velm::WaitForNextFrame();
    EXPECT_EQ(platform.machine.now, c.waits ? 1198u : 1100u);
  }
}

// Messages that arrive during the wait are pumped; an end request set by one of
// them ends the wait, a quit does not.
TEST(WaitForNextFrame, EndRequestEndsTheWaitAQuitDoesNot) {
  for (int quit = 0; quit < 2; ++quit) {
    SCOPED_TRACE(quit ? "quit" : "end request");
    FakePlatform platform;
    RunningApp running;
    TestWindow window;
    running.app.FrameStartMs = 1000;
    running.run.FrameTickBase = 9;
    platform.machine.now = 1100;
    endTarget = &running.run;
    if (quit)
      PostQuitMessage(0);
    else
      PostMessageW(window.Handle(), kEndFrameMessage, 0, 0);
    velm::WaitForNextFrame();
    endTarget = nullptr;
    EXPECT_EQ(platform.machine.now, quit ? 1198u : 1100u);
    EXPECT_EQ(running.run.EndRequest, quit ? 0 : 3);
    EXPECT_EQ(QueuedCount(), 0);
  }
}

TEST(GetAppTickCount, CountsTicksOfTheTopApplicationsRate) {
  struct Case {
    uint32_t rate;
    uint32_t elapsed;
    uint32_t ticks;
  } cases[] = {
      {50, 0, 0}, {50, 9, 0}, {50, 10, 1}, {50, 198, 10}, {60, 1000, 60},
      {50, 86400000u, 4320000u},        // a day: the product passes 32 bits
      {1000, 4294967295u, 4294967295u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " fps, " << c.elapsed << " ms");
    FakePlatform platform;
    velm::PlayerApp top{};
    top.Header.frameRate = c.rate;
    RunningApp running;
    running.app.Header.frameRate = 1;  // a sub-application counts in its top application's ticks
    running.app.Parent = &top;
    running.app.FrameStartMs = 500;
    platform.machine.now = 500 + c.elapsed;
    EXPECT_EQ(velm::GetAppTickCount(), c.ticks);
  }
}

}  // namespace
