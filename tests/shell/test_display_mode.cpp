// Display-mode choice with its fallbacks, the surface prototype's depth, the
// current application and the list of running applications.
#include <gtest/gtest.h>

#include <vector>

#include "ground/process/media_seams.h"
#include "ground/records/app_state.h"
#include "ground/records/current_app.h"
#include "shell/startup/command_line.h"
#include "shell/startup/display_mode.h"

namespace {

// A library whose display modules are refused unless listed in `accepted`, on
// a screen of `screenCode`.
struct FakeLibrary {
  // The library is called through plain function pointers without an object, so the fake's
  // settings and its log of calls are static.
  static std::vector<int> calls;
  static std::vector<int> accepted;
  static int screenCode;
  static int forcedResult;  // a mode code the library returns for any software request, or -1
  // Bit 0x10 asks for a display module, named by the whole upper half: 0x50, 0x10 or 0x90. The
  // lower half is the mode code. An accepted module comes back joined with the screen's code, such
  // as 0x58; a refused one returns the bare screen code 8, so the caller sees the refusal by the
  // missing module bits.
  static int SetDisplayMode(MediaContext*, int flags) {
    calls.push_back(flags);
    if (flags & 0x10) {
      for (int a : accepted) {
        if ((flags & 0xF0) == a) return (flags & 0xF0) | screenCode;
      }
      return screenCode;
    }
    // A request for mode 3 is left out of the forced result, so that the last fallback can still
    // succeed.
    if (forcedResult >= 0 && (flags & 0x0F) != 3) return forcedResult;
    // Code 0 asks for the screen's own mode.
    return (flags & 0x0F) ? (flags & 0x0F) : screenCode;
  }
  static std::vector<DisplayWindow*> current;
  // Logs the window of each switch, null included.
  static void CallWindowSurfaceOp75(DisplayWindow* window) { current.push_back(window); }
};
std::vector<int> FakeLibrary::calls;
std::vector<int> FakeLibrary::accepted;
int FakeLibrary::screenCode = 8;
int FakeLibrary::forcedResult = -1;
std::vector<DisplayWindow*> FakeLibrary::current;

// Tests with several cases also call SetUp themselves between cases, so it has to reset everything
// a case may have changed.
class DisplayMode : public ::testing::Test {
 protected:
  void SetUp() override {
    velm::Media.SetDisplayMode = FakeLibrary::SetDisplayMode;
    velm::Media.CallWindowSurfaceOp75 = FakeLibrary::CallWindowSurfaceOp75;
    FakeLibrary::calls.clear();
    FakeLibrary::accepted.clear();
    FakeLibrary::current.clear();
    FakeLibrary::screenCode = 8;
    FakeLibrary::forcedResult = -1;
    velm::ResetCommandLineOptions();
    velm::Host = {};
    velm::VsyncRequested = 0;
    velm::FullScreenOn = 0;
    app_ = {};
    // Set directly and not through SetCurrentApp, so that the log of window calls starts empty.
    velm::Host.CurrentApp = &app_;
  }
  void TearDown() override {
    velm::Media = velm::DefaultMediaSeams();
    velm::ResetCommandLineOptions();
    velm::Host = {};
  }
  velm::PlayerApp app_;
};

// Each row gives the exact sequence of requests. With 0xC000 and only 0x10 accepted, 0x50 returns
// 8 and is refused, 0x10 returns 0x18, and the mode is then set once more with that full value. If
// every module is refused, 0 asks for the screen's mode and its answer 8 is set.
TEST_F(DisplayMode, ModuleFallbacks) {
  struct Case {
    const char* what;
    uint16_t moduleWord;
    std::vector<int> accepted;
    std::vector<int> calls;
    int flags;
  };
  const Case cases[] = {
      {"D3D11 refused: D3D9, D3D8, then software", 0xC000, {}, {0x50, 0x10, 0x90, 0, 8}, 8},
      {"D3D11 refused, D3D9 taken", 0xC000, {0x10}, {0x50, 0x10, 0x18}, 0x18},
      {"D3D11 taken", 0xC000, {0x50}, {0x50, 0x58}, 0x58},
      {"D3D9 refused: D3D8 taken", 0x4000, {0x90}, {0x10, 0x90, 0x98}, 0x98},
      {"D3D8 asked and refused", 0x8000, {}, {0x90, 0x90, 0, 8}, 8},
      {"no module", 0x0000, {}, {0, 8}, 8},
  };
  for (const Case& c : cases) {
    SetUp();
    // The word's top bits choose the first module tried: 0xC000 starts with 0x50, 0x4000 with 0x10
    // and 0x8000 with 0x90. The last one meets 0x90 again as the common fallback, hence its two
    // equal calls.
    app_.Header.flags3 = c.moduleWord;
    FakeLibrary::accepted = c.accepted;
    EXPECT_EQ(0, velm::ChooseDisplayMode());
    EXPECT_EQ(c.calls, FakeLibrary::calls) << c.what;
    EXPECT_EQ(c.flags, velm::Host.DisplayFlags) << c.what;
    EXPECT_EQ(c.flags & 0x0F, velm::Host.DisplayModeCode) << c.what;
  }
}

// Direct3D 11 asked by the header with object definitions: taken when their
// headers were read (as the reader reads every application's), Direct3D 9
// for a definition table without them.
TEST_F(DisplayMode, DefinitionsAndDirect3D11) {
  velm::ObjectDef def = {};
  velm::ObjectDef* table[1] = {&def};
  const struct {
    const char* what;
    bool headersRead, table;
    int flags;
  } cases[] = {
      {"headers read, a table", true, true, 0x58},
      {"no definition", false, false, 0x58},
      {"a table without headers read", false, true, 0x18},
  };
  for (const auto& c : cases) {
    SetUp();
    app_.Header.flags3 = 0xC000;
    app_.DefHeadersRead = c.headersRead ? 1 : 0;
    app_.DefTable = c.table ? table : nullptr;
    // Both modules are accepted, so a result of 0x18 means that Direct3D 11 was passed over and
    // not refused.
    FakeLibrary::accepted = {0x10, 0x50};
    velm::ChooseDisplayMode();
    EXPECT_EQ(c.flags, velm::Host.DisplayFlags) << c.what;
  }
}

// Command line, header and full-screen state together decide the code, and the code decides the
// depth: 3 gives 8 bits, 4 gives 24, 6 gives 15, 7 gives 16 and 8 gives 32. Header flag 0x0800
// puts the header's mode to use, unless /NOF is given.
TEST_F(DisplayMode, SoftwareModes) {
  struct Case {
    const char* what;
    const wchar_t* options;
    uint16_t headerFlags, headerMode;
    int fullScreenOn, forced;
    int code, depth;
  };
  const Case cases[] = {
      {"DIB8 on a 32-bit screen", L"/DIB8", 0, 0, 0, -1, 8, 32},
      {"DIB3", L"/DIB3", 0, 0, 0, -1, 3, 8},
      {"DIB alone: the screen's depth", L"/DIB", 0, 3, 0, -1, 8, 32},
      {"header mode 3, windowed: forced to 3", L"", 0, 3, 0, -1, 3, 8},
      {"header mode 3 in full screen stays on the screen's depth", L"", 0, 3, 1, -1, 8, 32},
      {"full-screen header mode 7", L"", 0x0800, 7, 0, -1, 7, 16},
      {"full-screen header mode 6 with NOF", L"/NOF", 0x0800, 6, 0, -1, 8, 32},
      {"a returned code 0 becomes 3", L"", 0, 0, 0, 0, 3, 8},
      {"a returned code 5 becomes 3", L"/DIB4", 0, 0, 0, 5, 3, 8},
      {"24 bits", L"/DIB4", 0, 0, 0, -1, 4, 24},
      {"15 bits", L"/DIB6", 0, 0, 0, -1, 6, 15},
  };
  for (const Case& c : cases) {
    SetUp();
    velm::ParseCommandLine(c.options);
    app_.Header.flags1 = c.headerFlags;
    app_.Header.modeWord = c.headerMode;
    velm::FullScreenOn = c.fullScreenOn;
    // With /DIB4 and a forced 5, the answer to the request for 4 is unusable and the code ends as
    // 3, which the fake does not override.
    if (c.forced >= 0) FakeLibrary::forcedResult = c.forced;
    velm::ChooseDisplayMode();
    if (c.forced >= 0) FakeLibrary::forcedResult = -1;
    EXPECT_EQ(c.code, velm::Host.DisplayModeCode) << c.what;
    // Comes after the choice, because the prototype is picked by the mode code just stored.
    EXPECT_EQ(1, velm::SelectDisplaySurfacePrototype()) << c.what;
    EXPECT_EQ(c.depth, app_.bitDepth) << c.what;
    EXPECT_NE(nullptr, app_.displayPrototype) << c.what;
  }
}

// Non-zero flags mean that a mode has been chosen already: the library is not asked again and the
// flags stay.
TEST_F(DisplayMode, ChosenOncePerProcess) {
  velm::Host.DisplayFlags = 0x18;
  velm::ChooseDisplayMode();
  EXPECT_TRUE(FakeLibrary::calls.empty());
  EXPECT_EQ(0x18, velm::Host.DisplayFlags);
}

// Either the header flag 0x1000 or /VSYNC is enough. The last part has neither, so the 0 there
// shows that the request is not simply always made.
TEST_F(DisplayMode, VerticalSynchronisation) {
  app_.Header.flags2 = 0x1000;
  velm::ChooseDisplayMode();
  EXPECT_EQ(1u, velm::VsyncRequested);
  SetUp();
  velm::ParseCommandLine(L"/VSYNC");
  velm::ChooseDisplayMode();
  EXPECT_EQ(1u, velm::VsyncRequested);
  SetUp();
  velm::ChooseDisplayMode();
  EXPECT_EQ(0u, velm::VsyncRequested);
}

// The option bit counts only while the display runs on Direct3D 11 (0x58); with 0x18 the same bit
// gives 0, and so does a null application.
TEST_F(DisplayMode, D3D11ImageOption) {
  uint32_t options = 0x40000000;
  app_.ExtendedOptions = reinterpret_cast<uint8_t*>(&options);
  app_.ExtendedOptionsSize = 4;
  velm::Host.DisplayFlags = 0x58;
  EXPECT_EQ(1, velm::IsD3D11ImageOptionSet(&app_));
  velm::Host.DisplayFlags = 0x18;
  EXPECT_EQ(0, velm::IsD3D11ImageOptionSet(&app_));
  EXPECT_EQ(0, velm::IsD3D11ImageOptionSet(nullptr));
}

TEST_F(DisplayMode, CurrentApplication) {
  velm::RunFrame run{};
  velm::FrameData frame{};
  frame.Run = &run;
  velm::PlayerApp other{};
  other.Frame = &frame;
  // Made-up handles: they are only stored and compared, not used as windows.
  other.FrameWindow = reinterpret_cast<HWND>(0x1234);
  other.FrameDisplayWindow = reinterpret_cast<DisplayWindow*>(&other);

  // SetCurrentApp returns the application that was current before. Passing the same one again
  // returns early, without telling the library.
  EXPECT_EQ(&app_, velm::SetCurrentApp(&app_)) << "the current application stays";
  EXPECT_TRUE(FakeLibrary::current.empty());

  // A switch also copies the frame, its running state and both windows into the host record, so
  // these copies do not follow later changes to the application.
  EXPECT_EQ(&app_, velm::SetCurrentApp(&other));
  EXPECT_EQ(&other, velm::Host.CurrentApp);
  EXPECT_EQ(&frame, velm::Host.CurrentFrame);
  EXPECT_EQ(&run, velm::Host.CurrentRunFrame);
  EXPECT_EQ(other.FrameWindow, velm::Host.FrameWindow);
  EXPECT_EQ(other.FrameDisplayWindow, velm::Host.FrameDisplayWindow);

  EXPECT_EQ(&other, velm::SetCurrentApp(nullptr));
  EXPECT_EQ(nullptr, velm::Host.CurrentApp);
  EXPECT_EQ(nullptr, velm::Host.CurrentFrame);
  EXPECT_EQ(nullptr, velm::Host.CurrentRunFrame);
  EXPECT_EQ(nullptr, velm::Host.FrameWindow);
  EXPECT_EQ(nullptr, velm::Host.FrameDisplayWindow);
  // One call for each real switch: the new application's window, then null when none is current.
  EXPECT_EQ((std::vector<DisplayWindow*>{other.FrameDisplayWindow, nullptr}), FakeLibrary::current);
}

TEST_F(DisplayMode, RunningApplications) {
  std::vector<velm::PlayerApp> apps(25);
  for (size_t i = 0; i < apps.size(); ++i) apps[i].FrameWindow = reinterpret_cast<HWND>(0x100 + i);
  for (auto& a : apps) velm::AddRunningApp(&a);
  EXPECT_EQ(25u, velm::RunningAppList.Count);
  // Room is added ten entries at a time, so 25 applications need a capacity of 30.
  EXPECT_EQ(30u, velm::RunningAppList.Capacity);
  EXPECT_EQ(&apps[7], velm::FindAppByWindow(reinterpret_cast<HWND>(0x107)));
  EXPECT_EQ(nullptr, velm::FindAppByWindow(reinterpret_cast<HWND>(0x999)));

  velm::RemoveRunningApp(&apps[3]);
  EXPECT_EQ(24u, velm::RunningAppList.Count);
  EXPECT_EQ(&apps[4], velm::RunningAppList.Apps[3]) << "later entries move down";
  velm::PlayerApp stranger{};
  // Removing an application that is not listed changes nothing; the last loop relies on this too,
  // as it meets apps[3] a second time.
  velm::RemoveRunningApp(&stranger);
  EXPECT_EQ(24u, velm::RunningAppList.Count);

  // The main window belongs to the top application of the current one.
  apps[1].Parent = &apps[0];
  velm::Host.CurrentApp = &apps[1];
  velm::Host.MainWindow = reinterpret_cast<HWND>(0x50);
  // 0x50 is no application's frame window; it is found as the main window, by going from the
  // current application up through Parent to apps[0].
  EXPECT_EQ(&apps[0], velm::FindAppByWindow(reinterpret_cast<HWND>(0x50)));

  for (auto& a : apps) velm::RemoveRunningApp(&a);
  EXPECT_EQ(0u, velm::RunningAppList.Count);
  // Removing the last entry also frees the array, and the next addition starts again with ten
  // places.
  EXPECT_EQ(0u, velm::RunningAppList.Capacity);
  EXPECT_EQ(nullptr, velm::RunningAppList.Apps);
  velm::AddRunningApp(&apps[0]);
  EXPECT_EQ(10u, velm::RunningAppList.Capacity);
  // The list is process-wide and still points to apps[0], which ends with this test.
  velm::FreeRunningAppList();
}

}  // namespace
