// The main and frame windows with real windows: the close box and the quit
// command, the cursor, the frame window's placement on sizing, the frame's
// message handlers, the menu commands and the main window's style.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <vector>

#include "display/windows/full_screen.h"
#include "ground/records/runtime_hooks.h"
#include "shell/input/input_recorder.h"
#include "shell/window_fixture.h"
#include "sound/sound_fixture.h"
#include "velm/surface_library.h"

namespace {

using velmtest::TakePostedCommands;
using velmtest::WindowTest;

// Answer that RecordCondition gives to the close box event; nonzero refuses the quit. It keeps its
// last value between tests, but the other events do not depend on it.
int refuseCloseBox = 0;
std::vector<int32_t> raised;

// Stands in for the program's immediate conditions. Each code is noted in the order it was raised,
// and only the close box can be answered with nonzero, so the handler can be installed in other
// tests without blocking what they check.
int RecordCondition(int32_t code, intptr_t) {
  raised.push_back(code);
  return code == velm::kEventCloseBox ? refuseCloseBox : 0;
}

// Follows the quit in its two steps: SC_CLOSE only posts a command, and that command then sets the
// end request. The third case shows that a refusal does not stop the posting: the command is still
// queued, but EndRequest stays 0.
TEST_F(WindowTest, CloseBoxAndQuitCommand) {
  struct Case {
    const char* name;
    uint16_t noClose;
    int refuse;
    bool posted;
    int16_t endRequest;
  };
  const Case cases[] = {
      {"NOX ignores the close box", 1, 0, false, 0},
      {"the close box quits through command 1008", 0, 0, true, velm::kEndQuit},
      {"an event refuses the quit", 0, 1, true, 0},
  };
  OpenWindows();
  velm::SetImmediateConditionHandler(RecordCondition);
  for (const Case& c : cases) {
    // The cases share one run frame, so a quit requested by the second case would otherwise still
    // be there when the third expects none.
    run.EndRequest = 0;
    run.EndRequestParam = 0;
    velm::NoCloseCommand = c.noClose;
    refuseCloseBox = c.refuse;
    EXPECT_EQ(SendMessageW(app.mainWindow, WM_SYSCOMMAND, SC_CLOSE, 0), 0) << c.name;
    // Takes the command out of the queue instead of letting it be dispatched, so the state between
    // posting and handling can be checked. The command then has to be delivered by hand below.
    const std::vector<WPARAM> commands = TakePostedCommands(app.mainWindow);
    ASSERT_EQ(commands.size(), c.posted ? 1u : 0u) << c.name;
    if (c.posted) {
      EXPECT_EQ(LOWORD(commands[0]), velm::kCommandQuit) << c.name;
      SendMessageW(app.mainWindow, WM_COMMAND, commands[0], 0);
    }
    EXPECT_EQ(run.EndRequest, c.endRequest) << c.name;
    EXPECT_EQ(run.EndRequestParam, c.endRequest ? 1 : 0) << c.name;
    // Quitting is only a request to the run frame: even after the accepted command the main window
    // must still exist.
    EXPECT_TRUE(IsWindow(app.mainWindow)) << c.name;
  }
}

// WM_CLOSE sent from outside: with a running frame the application quits at
// the end of its pass and keeps its windows until the shut-down destroys them;
// without one the main window closes at once.
TEST_F(WindowTest, ClosedFromOutsideTheApplicationQuitsWithItsWindows) {
  struct Case {
    const char* name;
    bool running;
  };
  // Each round opens its own windows. The round with a running frame comes first and must clear
  // its windows away itself, because there the close leaves them standing.
  for (const Case& c : {Case{"a running frame", true}, Case{"no run frame", false}}) {
    SCOPED_TRACE(c.name);
    OpenWindows();
    run.EndRequest = 0;
    run.EndRequestParam = 0;
    velm::Host.CurrentRunFrame = c.running ? &run : nullptr;
    // The handles are copied before the close, since the checks with IsWindow need the old values
    // even if the application's fields are cleared with the windows.
    const HWND main = app.mainWindow;
    const HWND frameWindow = app.FrameWindow;
    EXPECT_EQ(SendMessageW(main, WM_CLOSE, 0, 0), 0);
    velmtest::DispatchWaiting();
    EXPECT_EQ(IsWindow(main) != FALSE, c.running);
    EXPECT_EQ(IsWindow(frameWindow) != FALSE, c.running);
    EXPECT_EQ(run.EndRequest, c.running ? velm::kEndQuit : 0);
    EXPECT_EQ(run.EndRequestParam, c.running ? 1 : 0);
    if (c.running) {
      EXPECT_EQ(app.FrameWindow, frameWindow);
      EXPECT_EQ(FindDisplayWindow(frameWindow), app.FrameDisplayWindow);
      // Plays the part of the shut-down: the windows that outlived WM_CLOSE are destroyed here, so
      // that the next round can open new ones.
      DestroyWindow(main);
      velmtest::DispatchWaiting();
    }
    // The second round ran without a current run frame; the fixture's frame is put back and the
    // handle of the destroyed window dropped before windows are opened again or the test ends.
    velm::Host.CurrentRunFrame = &run;
    app.mainWindow = nullptr;
  }
}

// A frame window destroyed with its parent takes its display window along:
// the application whose frame window it was (the top one, or a nested one whose
// window lies in the main window) no longer names either, so that destroying
// the application does not use or free the record again.
TEST_F(WindowTest, AFrameWindowDestroyedWithItsParentIsForgotten) {
  OpenWindows();
  velm::PlayerApp sub{};
  velm::SubAppObject object = {};
  // A failed ASSERT inside the helper only returns from the helper. This wrapper ends the test as
  // well, so the lines below do not work with a half-made nested window.
  ASSERT_NO_FATAL_FAILURE(OpenNestedFrameWindow(sub, object));
  ASSERT_NE(sub.FrameDisplayWindow, nullptr);
  ASSERT_NE(app.FrameDisplayWindow, nullptr);
  // Windows destroys the child windows along with their parent, so neither frame window is closed
  // by a call of its own. That is the path on which both applications must forget their records.
  DestroyWindow(app.mainWindow);
  velmtest::DispatchWaiting();
  const velm::PlayerApp* const destroyed[] = {&app, &sub};
  for (const velm::PlayerApp* each : destroyed) {
    SCOPED_TRACE(each == &app ? "the top application" : "the nested application");
    EXPECT_EQ(each->FrameWindow, nullptr);
    EXPECT_EQ(each->FrameDisplayWindow, nullptr);
  }
  EXPECT_EQ(velm::Host.FrameDisplayWindow, nullptr);
  // Leaves only the first entry counted: sub lives on this test's stack and must not be reachable
  // through the list after the return.
  velm::RunningAppList.Count = 1;
}

TEST_F(WindowTest, NoQuitWhileFading) {
  OpenWindows();
  // Only the address matters: a transition that is not null, together with State 4, is what holds
  // back the quit.
  int transition = 0;
  frame.Transition = &transition;
  app.State = 4;
  SendMessageW(app.mainWindow, WM_COMMAND, velm::kCommandQuit, 0);
  EXPECT_EQ(run.EndRequest, 0);
  // The transition pointer is still set here, so the quit that now succeeds shows that the state
  // decides as well, not the pointer alone.
  app.State = 3;
  SendMessageW(app.mainWindow, WM_COMMAND, velm::kCommandQuit, 0);
  EXPECT_EQ(run.EndRequest, velm::kEndQuit);
}

TEST_F(WindowTest, SetCursorGivesTheArrowOrHides) {
  OpenWindows();
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  const HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  // WM_SETCURSOR carries the hit-test code in the low word and the mouse message in the high word;
  // HTCLIENT makes this a request for the client area.
  const LPARAM client = MAKELPARAM(HTCLIENT, WM_MOUSEMOVE);
  // Starts from another shape, so that finding the arrow afterwards proves that it was set and not
  // merely left over.
  SetCursor(wait);
  EXPECT_EQ(SendMessageW(app.mainWindow, WM_SETCURSOR, reinterpret_cast<WPARAM>(app.mainWindow), client), 1);
  EXPECT_EQ(GetCursor(), arrow) << "the class has no cursor: the arrow is set, not the last shape kept";
  // With -1 the cursor is hidden over both windows. They still answer 1, which tells Windows that
  // the cursor has been dealt with.
  run.CursorState = -1;
  EXPECT_EQ(SendMessageW(app.mainWindow, WM_SETCURSOR, reinterpret_cast<WPARAM>(app.mainWindow), client), 1);
  EXPECT_EQ(GetCursor(), nullptr);
  EXPECT_EQ(SendMessageW(app.FrameWindow, WM_SETCURSOR, reinterpret_cast<WPARAM>(app.FrameWindow), client), 1);
  EXPECT_EQ(GetCursor(), nullptr);
}

// The frame is 640 by 480. Centred in 800 by 600 it leaves (800 - 640) / 2 = 80 at the sides and
// (600 - 480) / 2 = 60 above and below. Keeping its aspect in 800 by 400 it becomes 400 * 640 /
// 480 = 533 wide, so it runs from 133 to 666. In 640 by 960 the width is the limit, which leaves
// 240 above and below.
TEST_F(WindowTest, SizingPlacesTheFrameWindow) {
  struct Case {
    const char* name;
    // Bit 0x10 stretches the frame window to the client; 0x04 added to it keeps the aspect. With
    // neither, the frame keeps its own size.
    uint16_t headerFlags;
    int clientWidth, clientHeight;
    RECT expected;
  };
  const Case cases[] = {
      {"stretch fills the client", 0x10, 700, 420, {0, 0, 700, 420}},
      {"keep aspect letterboxes", 0x14, 800, 400, {133, 0, 666, 400}},
      {"keep aspect, wide frame in a tall client", 0x14, 640, 960, {0, 240, 640, 720}},
      {"fixed size is centred", 0x00, 800, 600, {80, 60, 720, 540}},
  };
  OpenWindows();
  for (const Case& c : cases) {
    // Must be set before the resize, because the sizing of the main window is what places the
    // frame window by these flags.
    app.Header.flags1 = c.headerFlags;
    SetClientSize(c.clientWidth, c.clientHeight);
    RECT client;
    GetClientRect(app.mainWindow, &client);
    // Checks the setup first: if the window did not get the wanted client size, the expected
    // rectangle would mean nothing, so the test stops here.
    ASSERT_EQ(client.right, c.clientWidth) << c.name;
    ASSERT_EQ(client.bottom, c.clientHeight) << c.name;
    const RECT r = FrameRectInMain();
    EXPECT_EQ(r.left, c.expected.left) << c.name;
    EXPECT_EQ(r.top, c.expected.top) << c.name;
    EXPECT_EQ(r.right, c.expected.right) << c.name;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.name;
  }
}

TEST_F(WindowTest, WindowClasses) {
  for (const wchar_t* name : {L"VrxMainClassTh", L"VrxEditClassTh"}) {
    WNDCLASSEXW cls = {};
    // The structure's size has to be filled in before the call, as the extended class functions
    // use it to recognise the structure.
    cls.cbSize = sizeof cls;
    ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), name, &cls));
    EXPECT_EQ(cls.style, static_cast<UINT>(CS_OWNDC | CS_DBLCLKS));
    EXPECT_EQ(cls.cbWndExtra, 12);
    EXPECT_EQ(cls.hCursor, nullptr) << "the procedures set the cursor";
    EXPECT_EQ(cls.hbrBackground, nullptr);
  }
  EXPECT_EQ(velm::Host.SoundSwitches, velm::kSamplesOn | velm::kMusicOn);
  // A class can only be unregistered while no window of it exists; this test opens none, so the
  // removal can succeed.
  velm::UnregisterWindowClasses();
  WNDCLASSEXW cls = {};
  cls.cbSize = sizeof cls;
  EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), L"VrxMainClassTh", &cls));
  // Registers the classes again, with 0 for success, so that tests running later in the same
  // process can still make their windows.
  EXPECT_EQ(velm::RegisterWindowClasses(), 0);
}

TEST_F(WindowTest, FrameWindowNeedsThePositionValues) {
  // Makes the main window alone, not through OpenWindows, so that the creation of the frame window
  // can be tried separately with bad and good position values.
  ASSERT_EQ(velm::CreateMainWindow(&app), 0);
  // One of the two values is 0 here, which is enough for the creation to fail with 2 and leave no
  // frame window. With both at 1 the same call succeeds below.
  velm::SetFramePositionValues(1, 0);
  EXPECT_EQ(velm::CreateFrameWindow(app.mainWindow, 0x42000000, 4), 2);
  EXPECT_EQ(app.FrameWindow, nullptr);
  velm::SetFramePositionValues(1, 1);
  EXPECT_EQ(velm::CreateFrameWindow(app.mainWindow, 0x42000000, 4), 0);
  EXPECT_EQ(GetParent(app.FrameWindow), app.mainWindow);
  EXPECT_EQ(GetDlgCtrlID(app.FrameWindow), 300);
  wchar_t name[32];
  GetClassNameW(app.FrameWindow, name, 32);
  EXPECT_STREQ(name, L"VrxEditClassTh");
  GetClassNameW(app.mainWindow, name, 32);
  EXPECT_STREQ(name, L"VrxMainClassTh");
}

// Handlers of the frame's list: each returns the bits it was given and notes
// that it was asked.
std::vector<int> asked;
uint32_t bitsOfFirst = 0, bitsOfSecond = 0;
// Messages other than the key press get 0 and are not noted, so that whatever else the frame
// window receives cannot disturb the count of handlers asked.
uint32_t VELM_STDCALL FirstHandler(velm::RunFrame*, HWND, UINT message, WPARAM, LPARAM) {
  if (message != WM_KEYDOWN) return 0;
  asked.push_back(1);
  return bitsOfFirst;
}
uint32_t VELM_STDCALL SecondHandler(velm::RunFrame*, HWND, UINT message, WPARAM, LPARAM) {
  if (message != WM_KEYDOWN) return 0;
  asked.push_back(2);
  return bitsOfSecond;
}

// Both windows are velmkit display windows made from their descriptions: the
// library finds their records by handle, the frame window's playfield is the
// monitor, stretching and waiting for the vertical blank reach the library.
TEST_F(WindowTest, WindowsAreTheLibrarysDisplayWindows) {
  // Both the stretch flag and the request for vertical blank are set before the windows are
  // opened, since they are to reach the display window as it is made.
  app.Header.flags1 = 0x10;
  velm::VsyncRequested = 1;
  OpenWindows();
  // Cleared straight after the creation. The option read from the window below is still set, so
  // the window keeps its own copy of the choice.
  velm::VsyncRequested = 0;
  EXPECT_EQ(FindDisplayWindow(app.mainWindow), velm::Host.MainDisplayWindow);
  EXPECT_EQ(FindDisplayWindow(app.FrameWindow), app.FrameDisplayWindow);
  EXPECT_EQ(velm::Host.FrameDisplayWindow, app.FrameDisplayWindow);
  RECT playfield;
  GetPlayfieldRect(app.FrameDisplayWindow, &playfield);
  EXPECT_EQ(playfield.right, velm::MonitorWidth);
  EXPECT_EQ(playfield.bottom, velm::MonitorHeight);
  EXPECT_TRUE(GetWindowFlags(app.FrameDisplayWindow) & kWindowStretch);
  // Reads the options back through the library's control call and masks out the single bit, so
  // other options may be set without failing the test.
  EXPECT_EQ(ControlDisplayWindow(app.FrameDisplayWindow, velm::kReadWindowOptions, 0) & kWindowWaitVerticalBlank,
            static_cast<intptr_t>(kWindowWaitVerticalBlank));
  // Unhandled messages reach the library's procedure: a frame window that does
  // not stretch (no border) grows at most to its playfield.
  SetWindowFlags(app.FrameDisplayWindow, GetWindowFlags(app.FrameDisplayWindow) & ~static_cast<int>(kWindowStretch));
  MINMAXINFO limits = {};
  // Far larger than the monitor, so that the values read back can only be right if the library has
  // lowered them to the playfield.
  limits.ptMaxTrackSize = {100000, 100000};
  limits.ptMaxSize = {100000, 100000};
  SendMessageW(app.FrameWindow, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMaxTrackSize.x, velm::MonitorWidth);
  EXPECT_EQ(limits.ptMaxTrackSize.y, velm::MonitorHeight);
}

// Without a media context velmkit makes no window: both windows report the
// window error and nothing is recorded.
TEST_F(WindowTest, NoWindowWithoutAMediaContext) {
  // Set aside and put back in the last line. The checks between are EXPECTs, which do not leave
  // the test early, so the restoring line is reached even when one fails.
  MediaContext* context = velm::DisplayContext;
  velm::DisplayContext = nullptr;
  EXPECT_EQ(velm::CreateMainWindow(&app), 2);
  EXPECT_EQ(velm::Host.MainWindow, nullptr);
  EXPECT_EQ(velm::Host.MainDisplayWindow, nullptr);
  // Supplies valid position values, so that the error 2 from the frame window comes from the
  // missing context and not from the check of those values.
  velm::SetFramePositionValues(1, 1);
  EXPECT_EQ(velm::CreateFrameWindow(nullptr, 0, 4), 2);
  EXPECT_EQ(app.FrameDisplayWindow, nullptr);
  EXPECT_EQ(velm::Host.FrameDisplayWindow, nullptr);
  velm::DisplayContext = context;
}

// The handlers are asked in list order and their bits steer what follows. In the stop case the
// second handler would answer "handled", but it is never asked, so the key event is still raised.
// In the last case both are asked, the second one's bit returns run.handlerResult, 1234, and the
// key event is left out.
TEST_F(WindowTest, FrameHandlerBits) {
  struct Case {
    const char* name;
    uint32_t first, second;
    size_t handlersAsked;
    bool keyEventRaised;
    LRESULT result;
  };
  const Case cases[] = {
      {"no bits: both asked, the key is handled as usual", 0, 0, 2, true, 0},
      {"handled: the procedure returns 0 at once", velm::kHandlerHandled, 0, 1, false, 0},
      {"stop: further handlers are not asked", velm::kHandlerStop, velm::kHandlerHandled, 1, true, 0},
      {"result word returned", 0, velm::kHandlerResult, 2, false, 1234},
  };
  OpenWindows();
  run.WindowProcs[0] = FirstHandler;
  run.WindowProcs[1] = SecondHandler;
  run.WindowProcCount = 2;
  run.handlerResult = 1234;
  velm::SetImmediateConditionHandler(RecordCondition);
  for (const Case& c : cases) {
    // Both logs must be emptied for each case: they are shared by the whole file, and the checks
    // look at the number of handlers and the first event raised.
    asked.clear();
    raised.clear();
    bitsOfFirst = c.first;
    bitsOfSecond = c.second;
    EXPECT_EQ(SendMessageW(app.FrameWindow, WM_KEYDOWN, 'A', 0), c.result) << c.name;
    EXPECT_EQ(asked.size(), c.handlersAsked) << c.name;
    const bool keyRaised = !raised.empty() && raised[0] == velm::kEventKeyDown;
    EXPECT_EQ(keyRaised, c.keyEventRaised) << c.name;
  }
  // Empties the handler list, so that messages arriving after the test's own key presses no longer
  // ask these two handlers.
  run.WindowProcCount = 0;
}

std::vector<velm::ObjectRecord*> resized;
void RecordResize(velm::ObjectRecord* object) { resized.push_back(object); }

// The frame window's WM_SIZE in a stretched application whose frame lays out
// control windows: the live objects with any of the flags 0x2B0 run their
// size routine; objects marked for destruction, destroyed ones and others do
// not; without the stretch or the layout byte nothing is called.
TEST_F(WindowTest, SizeChangesReachControlObjects) {
  OpenWindows();
  velm::ObjectRecord objects[5] = {};
  // The mask 0x2B0 is made of 0x200, 0x80, 0x20 and 0x10. Objects 0 to 3 each carry one of these
  // bits, object 4 has 0x100 and falls outside. Object 2 is then ruled out as destroyed and object
  // 3 through the destroy set, which leaves 0 and 1.
  const uint32_t flags[5] = {0x200, 0x80, 0x10, 0x20, 0x100};
  // One slot more than there are objects: the last one stays null and has to be passed over by the
  // walk through the table.
  velm::FrameObjectSlot table[6] = {};
  // One bit for each object number, so bit 3 marks object 3 for destruction although its record
  // still looks alive.
  uint32_t destroySet[1] = {1u << 3};
  for (int i = 0; i < 5; ++i) {
    objects[i].Number = static_cast<uint16_t>(i);
    objects[i].CreationNumber = 1;
    objects[i].ObjectFlags = flags[i];
    table[i].object = &objects[i];
  }
  objects[2].CreationNumber = 0;  // destroyed
  run.ObjectTable = table;
  run.MaxObjects = 6;
  run.DestroySet = destroySet;
  velm::Hooks.ResizeControlObject = RecordResize;
  const uint16_t savedFlags = app.Header.flags1;
  // Runs all four combinations of stretch and layout byte; only the one with both set may call the
  // size routine.
  for (int stretched = 0; stretched < 2; ++stretched) {
    for (int layout = 0; layout < 2; ++layout) {
      SCOPED_TRACE(testing::Message() << "stretched " << stretched << ", layout " << layout);
      resized.clear();
      app.Header.flags1 = stretched ? (savedFlags | 0x10) : (savedFlags & ~0x10);
      run.controlLayout = static_cast<uint8_t>(layout);
      // Calls the dispatcher directly, so the size message is handled exactly once per combination
      // without the real window having to change size.
      velm::DispatchFrameWindowMessage(app.FrameWindow, WM_SIZE, 0, MAKELPARAM(320, 240));
      const std::vector<velm::ObjectRecord*> expected =
          stretched && layout ? std::vector<velm::ObjectRecord*>{&objects[0], &objects[1]}
                              : std::vector<velm::ObjectRecord*>{};
      EXPECT_EQ(expected, resized);
    }
  }
  // The object table and the destroy set are local to this test. The run frame must let go of them
  // before they leave the stack, or a later message would read dead memory.
  app.Header.flags1 = savedFlags;
  velm::Hooks.ResizeControlObject = nullptr;
  run.ObjectTable = nullptr;
  run.MaxObjects = 0;
  run.DestroySet = nullptr;
  run.controlLayout = 0;
}

const wchar_t* passwordEntry = L"";
// Answers like a user who types passwordEntry and presses OK. The copy is limited to 9 characters;
// the entries used here have at most 3, so wcsncpy fills the rest with zeros and the text is
// terminated.
INT_PTR FakePasswordDialog(HWND, wchar_t* buffer) {
  wcsncpy(buffer, passwordEntry, 9);
  return IDOK;
}

TEST_F(WindowTest, PasswordCommandJumpsToAnotherFrame) {
  struct Case {
    const wchar_t* entry;
    int32_t current;
    int16_t endRequest;
    uint32_t argument;
  };
  // A jump is encoded as 0x8000 plus the frame's index. For "abc" with frame 0 current, index 0 is
  // skipped as the current frame and "ABC" at index 2 matches, giving 0x8002. An empty entry and
  // an unknown one request nothing.
  const Case cases[] = {
      {L"", 0, 0, 0},
      {L"abc", 0, velm::kEndJump, 0x8002},  // frame 0 (current) also matches, frame 2 does case-insensitively
      {L"Xyz", 0, velm::kEndJump, 0x8001},
      {L"xyz", 1, 0, 0},                    // only the current frame has it
      {L"zzz", 0, 0, 0},
  };
  wchar_t* passwords[3] = {const_cast<wchar_t*>(L"abc"), const_cast<wchar_t*>(L"xyz"), const_cast<wchar_t*>(L"ABC")};
  OpenWindows();
  app.FramePasswords = passwords;
  // Tells the search how many entries the password table has; it must agree with the array above.
  app.FramesSeen = 3;
  velm::PlayerDialogs.password = FakePasswordDialog;
  for (const Case& c : cases) {
    app.CurrentFrame = c.current;
    run.EndRequest = run.EndRequestParam = 0;
    passwordEntry = c.entry;
    EXPECT_EQ(SendMessageW(app.mainWindow, WM_COMMAND, velm::kCommandPassword, 0), 0);
    EXPECT_EQ(run.EndRequest, c.endRequest) << static_cast<const void*>(c.entry);
    EXPECT_EQ(run.EndRequestParam, c.argument);
    EXPECT_EQ(run.PauseCount, 0u) << "the pause around the dialog is undone";
  }
}

std::vector<std::pair<int, int>> stopped;
// Takes the place of the media library's stop call and notes the kind and the sound it was given.
int RecordStopSound(MediaContext*, int type, uintptr_t sound) {
  stopped.push_back({type, int(sound)});
  return 0;
}

// Each command flips its own switch: from both on to music only, then to none, then to samples
// only. The first two switch off and stop kind 1 and kind 2 with sound 0; the third switches on
// and must stop nothing.
TEST_F(WindowTest, SoundSwitchCommands) {
  OpenWindows();
  velm::Media.StopSound = RecordStopSound;
  // Emptied after the windows are open, so that only calls caused by the commands are counted.
  stopped.clear();
  SendMessageW(app.mainWindow, WM_COMMAND, velm::kCommandSamples, 0);
  EXPECT_EQ(velm::Host.SoundSwitches, velm::kMusicOn);
  SendMessageW(app.mainWindow, WM_COMMAND, velm::kCommandMusic, 0);
  EXPECT_EQ(velm::Host.SoundSwitches, 0u);
  SendMessageW(app.mainWindow, WM_COMMAND, velm::kCommandSamples, 0);
  EXPECT_EQ(velm::Host.SoundSwitches, velm::kSamplesOn);
  ASSERT_EQ(stopped.size(), 2u) << "only switching off stops sounds";
  EXPECT_EQ(stopped[0], std::make_pair(1, 0));
  EXPECT_EQ(stopped[1], std::make_pair(2, 0));
}

TEST_F(WindowTest, MainWindowStyleFromTheHeader) {
  struct Case {
    const char* name;
    uint16_t flags, flags2;
    LONG present, absent;
  };
  // Each case lists bits that must all be there and bits that must all be gone. In flags2 the
  // value 0x70 takes away both boxes and the sizing border, while 0x20 alone takes only the
  // maximise box.
  const Case cases[] = {
      {"all boxes", 0, 0, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME, 0},
      {"no minimise, no maximise, no sizing", 0, 0x70, WS_CAPTION | WS_SYSMENU,
       WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME},
      {"no heading", 0x02, 0, 0, WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX},
      {"heading again", 0, 0x20, WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, WS_MAXIMIZEBOX},
  };
  // One window serves all cases, so every call starts from the style the previous case left. The
  // last case therefore also shows that the heading comes back after it was removed.
  OpenWindows();
  for (const Case& c : cases) {
    app.Header.flags1 = c.flags;
    app.Header.flags2 = c.flags2;
    velm::ApplyMainWindowStyle();
    const LONG style = GetWindowLongW(app.mainWindow, GWL_STYLE);
    EXPECT_EQ(style & c.present, c.present) << c.name;
    EXPECT_EQ(style & c.absent, 0) << c.name;
  }
}

TEST_F(WindowTest, MaximisedStretchingWindowLosesItsHeading) {
  // The heading is dropped only for a stretching window, so the flag has to be there before the
  // window is opened and maximised.
  app.Header.flags1 = 0x10;
  OpenWindows();
  ShowWindow(app.mainWindow, SW_SHOWNORMAL);
  velmtest::DispatchWaiting();
  ShowWindow(app.mainWindow, SW_MAXIMIZE);
  velmtest::DispatchWaiting();
  EXPECT_EQ(GetWindowLongW(app.mainWindow, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), 0);
  ShowWindow(app.mainWindow, SW_RESTORE);
  velmtest::DispatchWaiting();
  // Both styles have to return with the restore; comparing with the full mask matters because
  // WS_CAPTION itself consists of two bits.
  EXPECT_EQ(GetWindowLongW(app.mainWindow, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), WS_CAPTION | WS_THICKFRAME);
}

TEST_F(WindowTest, InputBlockedSwallowsClicksAndCommands) {
  OpenWindows();
  velm::InputBlocked = 1;
  // This answer makes Windows neither activate the window nor pass on the click that caused the
  // message.
  EXPECT_EQ(SendMessageW(app.mainWindow, WM_MOUSEACTIVATE, 0, 0), MA_NOACTIVATEANDEAT);
  SendMessageW(app.mainWindow, WM_COMMAND, velm::kCommandQuit, 0);
  EXPECT_EQ(run.EndRequest, 0);
  velm::InputBlocked = 0;
  // The same command now goes through, which proves that the block stopped it before and not some
  // other state of the frame.
  SendMessageW(app.mainWindow, WM_COMMAND, velm::kCommandQuit, 0);
  EXPECT_EQ(run.EndRequest, velm::kEndQuit);
}

// Two separate locks are tried: first the header without bit 0x1000, then the header with it but
// NoFullScreen set. Either one alone must keep full screen off.
TEST_F(WindowTest, FullScreenIsRefusedWhenNotAllowed) {
  OpenWindows();
  app.Header.flags1 = 0;  // full screen not allowed by the header
  SendMessageW(app.mainWindow, WM_COMMAND, velm::kCommandFullScreen, 0);
  EXPECT_EQ(velm::FullScreenOn, 0u);
  app.Header.flags1 = 0x1000;
  velm::NoFullScreen = 1;
  SendMessageW(app.mainWindow, WM_COMMAND, velm::kCommandFullScreen, 0);
  EXPECT_EQ(velm::FullScreenOn, 0u);
  EXPECT_EQ(app.fullScreenDepth, -1);
}

TEST_F(WindowTest, FullScreenAndBack) {
  // Has to come before the switch to full screen and is paired with FreeSurfaceLibrary at the end,
  // after full screen has been left and its surface is gone.
  InitSurfaceLibrary();
  app.Header.flags1 = 0x1000;
  // The screen's own mode: other programs sharing the display see no change.
  app.Header.windowWidth = static_cast<int16_t>(velm::MonitorWidth);
  app.Header.windowHeight = static_cast<int16_t>(velm::MonitorHeight);
  OpenWindows();
  ShowWindow(app.mainWindow, SW_SHOWNORMAL);
  SetClientSize(640, 480);
  RECT before;
  GetWindowRect(app.mainWindow, &before);
  // The main display window's playfield is kept (shifted by the monitor's
  // change of size, none here) and put back when full screen ends.
  DisplayWindow* mainDisplay = velm::Host.MainDisplayWindow;
  ASSERT_NE(mainDisplay, nullptr);
  // Sizes unlike the monitor's or the client's, so that they can be recognised wherever they are
  // saved or put back.
  mainDisplay->playfieldWidth = 1234;
  mainDisplay->playfieldHeight = 567;
  SendMessageW(app.mainWindow, WM_COMMAND, velm::kCommandFullScreen, 0);
  velmtest::DispatchWaiting();
  ASSERT_EQ(velm::FullScreenOn, 1u);
  EXPECT_GT(app.fullScreenDepth, 0);
  EXPECT_EQ(app.savedPlayfieldWidth, 1234);
  EXPECT_EQ(mainDisplay->playfieldWidth, 1234);
  EXPECT_EQ(mainDisplay->playfieldHeight, 567);
  RECT full;
  GetWindowRect(app.mainWindow, &full);
  EXPECT_EQ(full.right - full.left, velm::MonitorWidth);
  EXPECT_EQ(full.bottom - full.top, velm::MonitorHeight);
  // Spoils the playfield while in full screen. Getting 1234 by 567 back then proves that it was
  // restored from the saved values and not simply left untouched.
  mainDisplay->playfieldWidth = mainDisplay->playfieldHeight = 1;
  SendMessageW(app.mainWindow, WM_COMMAND, velm::kCommandFullScreen, 0);
  velmtest::DispatchWaiting();
  EXPECT_EQ(velm::FullScreenOn, 0u);
  EXPECT_EQ(mainDisplay->playfieldWidth, 1234);
  EXPECT_EQ(mainDisplay->playfieldHeight, 567);
  EXPECT_EQ(app.fullScreenSurface, nullptr);
  EXPECT_NE(GetWindowLongW(app.mainWindow, GWL_STYLE) & WS_CAPTION, 0);
  FreeSurfaceLibrary();
}

// A multiple-document application with three docked sub-applications: two at
// the top (50 and 80 pixels high) and one at the left (120 wide).
TEST_F(WindowTest, DockedWindowsAroundTheMdiClient) {
  app.Header.flags2 = 0x4000;
  OpenWindows();
  const HWND mdiClient = ::GetMdiClientWindow(velm::Host.MainDisplayWindow);
  ASSERT_NE(mdiClient, nullptr);
  EXPECT_EQ(app.FrameWindow, mdiClient) << "the top frame is built over the MDI client";
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(mdiClient, GWLP_WNDPROC)), velm::MdiClientProc);

  // In this test 0x00400000 as the side docks at the top and 0 at the left; the size is the height
  // of a top dock or the width of a left one.
  struct Dock {
    uint32_t side;
    int size;
  };
  const Dock docks[3] = {{0x00400000, 50}, {0x00400000, 80}, {0, 120}};
  velm::PlayerApp subs[3] = {};
  velm::SubAppObject objects[3] = {};
  for (int i = 0; i < 3; ++i) {
    velm::PlayerApp& sub = subs[i];
    sub.Parent = &app;
    sub.SubAppOptions = 0x00200000 | docks[i].side;
    sub.subApp = &objects[i];
    apps[i + 1] = &sub;
    // CreateFrameWindow builds for the current application, so each sub-application must be made
    // current before its own window is created.
    velm::SetCurrentApp(&sub);
    ASSERT_EQ(velm::CreateFrameWindow(app.mainWindow, 0x42000000, 4), 0);
    EXPECT_FALSE(IsWindowVisible(sub.FrameWindow)) << "docked windows start hidden";
    EXPECT_EQ(GetParent(sub.FrameWindow), app.mainWindow);
  }
  // Counts the top application and the three docked ones. From here on the arrangement can see the
  // docks.
  velm::RunningAppList.Count = 4;
  velm::SetCurrentApp(&app);
  for (int i = 0; i < 3; ++i) {
    subs[i].dockedWidth = subs[i].dockedHeight = docks[i].size;
    objects[i] = {0, 0, docks[i].size, docks[i].size};
    subs[i].shown = 1;
    ShowWindow(subs[i].FrameWindow, SW_SHOWNA);
  }
  // Sizing the main window sets off the arrangement. The two top docks give a margin of 80, the
  // taller of 50 and 80, not their sum; the MDI client gets what is left, from (120, 80) to (800,
  // 600).
  SetClientSize(800, 600);
  EXPECT_EQ(velm::DockTop, 80);
  EXPECT_EQ(velm::DockLeft, 120);
  auto rectIn = [&](HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    // With a count of 2 the call converts the rectangle as its two corner points, from screen to
    // main window coordinates.
    MapWindowPoints(nullptr, app.mainWindow, reinterpret_cast<POINT*>(&r), 2);
    return r;
  };
  RECT r = rectIn(subs[1].FrameWindow);
  EXPECT_EQ(r.right - r.left, 800);
  EXPECT_EQ(r.bottom - r.top, 80);
  r = rectIn(subs[2].FrameWindow);
  EXPECT_EQ(r.top, 80) << "the left dock starts below the top margin";
  EXPECT_EQ(r.bottom, 600);
  EXPECT_EQ(r.right - r.left, 120);
  // The sub-application's object follows its window: the left dock has been moved down to the top
  // margin, and its y with it.
  EXPECT_EQ(objects[2].y, 80);
  r = rectIn(mdiClient);
  EXPECT_EQ(r.left, 120);
  EXPECT_EQ(r.top, 80);
  EXPECT_EQ(r.right, 800);
  EXPECT_EQ(r.bottom, 600);

  // The MDI client cannot be moved out of the area the docks leave.
  SetWindowPos(mdiClient, nullptr, 0, 0, 10, 10, SWP_NOZORDER | SWP_NOACTIVATE);
  r = rectIn(mdiClient);
  EXPECT_EQ(r.left, 120);
  EXPECT_EQ(r.bottom, 600);

  // Hiding the taller top dock gives its margin back.
  subs[1].shown = 0;
  ShowWindow(subs[1].FrameWindow, SW_HIDE);
  velm::ArrangeDockedWindows();
  EXPECT_EQ(velm::DockTop, 50);
  EXPECT_EQ(objects[2].y, 50);

  // A docked window resized by its user changes its docked width and the
  // arrangement.
  SetWindowPos(subs[2].FrameWindow, nullptr, 0, 0, 150, 400, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(subs[2].dockedWidth, 150);
  EXPECT_EQ(velm::DockLeft, 150);
  EXPECT_EQ(rectIn(mdiClient).left, 150);
  // The sub-applications are local arrays, so their windows are destroyed and the list is cut back
  // to one entry before they go out of scope.
  for (velm::PlayerApp& sub : subs) DestroyWindow(sub.FrameWindow);
  velm::RunningAppList.Count = 1;
}

TEST_F(WindowTest, ScreenCaptureHidesAndShowsTheMainWindow) {
  OpenWindows();
  ShowWindow(app.mainWindow, SW_SHOWNORMAL);
  // Static because the lambda below has to convert to a plain function pointer and so cannot
  // capture locals.
  static bool wasVisible = true;
  static int copies = 0;
  static HWND main = nullptr;
  main = app.mainWindow;
  copies = 0;
  velm::Media.CopyScreenToWindowSurface = [](DisplayWindow*) {
    // Looks at the window during the copy itself; after the capture it is visible again and
    // nothing would show that it had been hidden.
    wasVisible = IsWindowVisible(main) != 0;
    ++copies;
    return 1;
  };
  velm::CaptureScreenBehindWindow();
  EXPECT_EQ(copies, 1);
  EXPECT_FALSE(wasVisible) << "the screen is copied with the player's window out of the way";
  EXPECT_TRUE(IsWindowVisible(app.mainWindow));
}

struct DialogCalls {
  int pause = 0, helpPause = 0, about = 0, controls = 0;
  uint32_t pauseDuring = 0;
  velm::PlayerControls* record = nullptr;
};
DialogCalls calls;
// Lets the pause dialog's lambda reach the fixture's run frame, since a lambda used as a function
// pointer cannot capture it.
velm::RunFrame* runOfTest = nullptr;

TEST_F(WindowTest, DialogCommands) {
  OpenWindows();
  runOfTest = &run;
  velm::PlayerDialogs.pause = [](HWND) -> INT_PTR {
    ++calls.pause;
    calls.pauseDuring = runOfTest->PauseCount;
    return IDOK;
  };
  velm::PlayerDialogs.helpPause = [](HWND) -> INT_PTR { return ++calls.helpPause, IDOK; };
  velm::PlayerDialogs.about = [](HWND) -> INT_PTR { return ++calls.about, IDOK; };
  velm::PlayerDialogs.controls = [](HWND, velm::PlayerControls* record) -> INT_PTR {
    calls.record = record;
    return ++calls.controls, IDOK;
  };
  velm::PlayerControls controls = {};
  app.PlayersControls = &controls;
  velm::SetImmediateConditionHandler(RecordCondition);
  raised.clear();

  // A marker value: after the pause ResumeLoopMark must hold the same 77, taken from the loop
  // counter.
  run.LoopCount = 77;
  EXPECT_EQ(SendMessageW(app.mainWindow, WM_COMMAND, velm::kCommandPause, 0), 0);
  EXPECT_EQ(calls.pause, 1);
  EXPECT_EQ(calls.pauseDuring, 1u) << "the frame is paused while the dialog shows";
  EXPECT_EQ(run.PauseCount, 0u);
  EXPECT_EQ(run.ResumeLoopMark, 77u);
  ASSERT_FALSE(raised.empty());
  EXPECT_EQ(raised.back(), velm::kEventAfterPause);

  SendMessageW(app.mainWindow, WM_COMMAND, velm::kCommandControls, 0);
  EXPECT_EQ(calls.record, &controls);
  SendMessageW(app.mainWindow, WM_COMMAND, velm::kCommandAbout, 0);
  EXPECT_EQ(calls.about, 1);

  SendMessageW(app.mainWindow, WM_COMMAND, velm::kCommandHelp, 0);
  EXPECT_EQ(calls.helpPause, 0) << "no help file: no help";
  app.Text2230 = const_cast<wchar_t*>(L"game.chm");
  SendMessageW(app.mainWindow, WM_COMMAND, velm::kCommandHelp, 0);
  EXPECT_EQ(calls.helpPause, 1);

  // During a fade no dialog opens.
  app.State = 2;
  SendMessageW(app.mainWindow, WM_COMMAND, velm::kCommandPause, 0);
  SendMessageW(app.mainWindow, WM_COMMAND, velm::kCommandAbout, 0);
  EXPECT_EQ(calls.pause, 1);
  EXPECT_EQ(calls.about, 1);
  // A menu command taken by an event does nothing else.
  app.State = 3;
  // Nonzero for the menu event means the program has taken the command itself, so the About dialog
  // must not open even though the state allows it again.
  velm::SetImmediateConditionHandler([](int32_t code, intptr_t) { return code == velm::kEventMenuCommand ? 1 : 0; });
  SendMessageW(app.mainWindow, WM_COMMAND, velm::kCommandAbout, 0);
  EXPECT_EQ(calls.about, 1);
}

// While a sub-application's frame window is made, its messages are that
// application's: its WM_SIZE sizes the sub-application object.
TEST_F(WindowTest, FrameWindowOfASubApplicationTalksToIt) {
  OpenWindows();
  velm::PlayerApp sub{};
  // Starts with width and height 0, so the sizes found below can only have come from the creation
  // of the window.
  velm::SubAppObject object = {};
  ASSERT_NO_FATAL_FAILURE(OpenNestedFrameWindow(sub, object));
  RECT r;
  GetWindowRect(sub.FrameWindow, &r);
  EXPECT_GT(r.right - r.left, 0);
  EXPECT_EQ(object.width, r.right - r.left);
  EXPECT_EQ(object.height, r.bottom - r.top);
  DestroyWindow(sub.FrameWindow);
  velm::RunningAppList.Count = 1;
}

TEST_F(WindowTest, MdiChildSubApplication) {
  app.Header.flags2 = 0x4000;
  OpenWindows();
  velm::PlayerApp child{};
  child.Parent = &app;
  child.SubAppOptions = 0x00100000;
  apps[1] = &child;
  velm::RunningAppList.Count = 2;
  velm::SetCurrentApp(&child);
  ASSERT_EQ(velm::CreateFrameWindow(app.mainWindow, 0x42000000, 4), 0);
  const HWND mdiClient = ::GetMdiClientWindow(velm::Host.MainDisplayWindow);
  // The main window was passed as the parent, yet an MDI child must end up inside the MDI client.
  EXPECT_EQ(GetParent(child.FrameWindow), mdiClient);
  EXPECT_NE(GetWindowLongW(child.FrameWindow, GWL_STYLE) & WS_CAPTION, 0);
  EXPECT_TRUE(static_cast<unsigned>(::GetWindowFlags(child.FrameDisplayWindow)) & kWindowMdiChild);
  velm::SetCurrentApp(&app);
  // Window commands of the main window reach the MDI client.
  SendMessageW(mdiClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child.FrameWindow), 0);
  SendMessageW(app.mainWindow, WM_COMMAND, velm::kCommandCloseWindow, 0);
  MSG msg;
  bool closePosted = false;
  // Only the posted commands are taken: a paint the window waits for would
  // come back at every look.
  while (PeekMessageW(&msg, child.FrameWindow, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_REMOVE))
    if (msg.wParam == SC_CLOSE) closePosted = true;
  EXPECT_TRUE(closePosted);
  DestroyWindow(child.FrameWindow);
  velm::RunningAppList.Count = 1;
}

// Clicks reach the frame through the frame window; on the main window only
// while the frame window is hidden in full screen.
TEST_F(WindowTest, ClicksOutsideTheFrameWindowAreIgnored) {
  // The input recorder serves as the witness: a click that reaches the frame adds two bytes to it,
  // an ignored click adds none.
  OpenWindows();
  ShowWindow(app.mainWindow, SW_SHOWNORMAL);
  wchar_t path[MAX_PATH], folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  GetTempFileNameW(folder, L"vrc", 0, path);
  run.Recorder = new velm::InputRecorder(&run, path);
  ASSERT_TRUE(run.Recorder->StartRecording());
  run.RecorderState = velm::kRecorderRecording;
  // Measured after the start, so that anything written when recording begins is not taken for a
  // click.
  const uint32_t start = run.Recorder->Size();

  SendMessageW(app.mainWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  EXPECT_EQ(run.Recorder->Size(), start) << "a click on the main window beside the frame";
  SendMessageW(app.FrameWindow, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(2, 2));
  ASSERT_EQ(run.Recorder->Size(), start + 2);
  // The entry is a 6 followed by the low byte of the message: WM_RBUTTONDOWN is 0x0204, which
  // gives 4. The double click, 0x0203, gives 3.
  EXPECT_EQ(run.Recorder->Data()[start], 6);
  EXPECT_EQ(run.Recorder->Data()[start + 1], WM_RBUTTONDOWN & 0xFF);

  // Sets only the flag and hides the frame window, without a real change of display mode. That is
  // enough for the main window to pass its clicks on.
  velm::FullScreenOn = 1;
  ShowWindow(app.FrameWindow, SW_HIDE);
  SendMessageW(app.mainWindow, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(2, 2));
  ASSERT_EQ(run.Recorder->Size(), start + 4);
  EXPECT_EQ(run.Recorder->Data()[start + 3], WM_LBUTTONDBLCLK & 0xFF);

  // The state goes back to none before the recorder is deleted, so that no message in between is
  // recorded into a freed object.
  run.RecorderState = velm::kRecorderNone;
  delete run.Recorder;
  run.Recorder = nullptr;
  DeleteFileW(path);
}

TEST_F(WindowTest, MinimisingPausesUnlessKeptRunning) {
  OpenWindows();
  ShowWindow(app.mainWindow, SW_SHOWNORMAL);
  // With flags2 at 0 minimising raises the pause count to 1; bit 0x2000 keeps the application
  // running and the count at 0. After the restore both must be at 0, so pause and resume stay
  // balanced.
  for (const uint16_t flags2 : {uint16_t{0}, uint16_t{0x2000}}) {
    app.Header.flags2 = flags2;
    SendMessageW(app.mainWindow, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    velmtest::DispatchWaiting();
    EXPECT_TRUE(IsIconic(app.mainWindow));
    EXPECT_EQ(run.PauseCount, flags2 ? 0u : 1u) << flags2;
    SendMessageW(app.mainWindow, WM_SYSCOMMAND, SC_RESTORE, 0);
    velmtest::DispatchWaiting();
    EXPECT_FALSE(IsIconic(app.mainWindow));
    EXPECT_EQ(run.PauseCount, 0u) << flags2;
  }
}

TEST_F(WindowTest, DisplayChangeKeepsTheWindowOnTheMonitor) {
  OpenWindows();
  // The window reaches 300 pixels past the right edge (400 - 100) and 250 past the bottom (300 -
  // 50). The display change must shift it back by just that much and keep its size.
  SetWindowPos(app.mainWindow, nullptr, velm::MonitorWidth - 100, velm::MonitorHeight - 50, 400, 300,
               SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageW(app.mainWindow, WM_DISPLAYCHANGE, 32, MAKELPARAM(velm::MonitorWidth, velm::MonitorHeight));
  RECT r;
  GetWindowRect(app.mainWindow, &r);
  EXPECT_EQ(r.right, velm::MonitorWidth);
  EXPECT_EQ(r.bottom, velm::MonitorHeight);
  EXPECT_EQ(r.right - r.left, 400);
  EXPECT_EQ(r.bottom - r.top, 300);
}

}  // namespace

// The player's sound manager is the library's: made for the window and opened,
// then stopped and released; without a sound API there is none.
TEST(PlayerSound, TheSoundManagerIsTheLibrarys) {
  const velm::MediaSeams seams = velm::DefaultMediaSeams();
  // Asked before a sound API exists, so the order matters: after the next line the same call gives
  // a manager.
  EXPECT_EQ(seams.CreateSoundManager(nullptr), nullptr);
  CSoundAPI* api = soundtest::BringUpDirectSound();
  ASSERT_NE(api, nullptr);
  auto* manager = static_cast<CSoundManager*>(seams.CreateSoundManager(nullptr));
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->open, 1);
  EXPECT_EQ(api->managers.GetCount(), 1);
  // The release must take the manager out of the API's list and bring the API's own counter down
  // too; both are checked before the API is taken down.
  seams.ReleaseSoundManager(manager);
  EXPECT_EQ(api->managers.GetCount(), 0);
  EXPECT_EQ(api->managerCount, 0);
  soundtest::TakeDownSoundApi();
}
