// The player's process-wide setting for tests that make an application from
// a writer's file with real windows, one application at a time: the display
// context, the window classes, message boxes recorded instead of shown; the
// application destroyed and every global put back afterwards.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/app/player_app.h"
#include "application/transitions/transition_libraries.h"
#include "bytes.h"
#include "display/rendering/frame_rendering.h"
#include "display/windows/full_screen.h"
#include "display/windows/player_windows.h"
#include "drivers/display_modules.h"
#include "drivers/testmodule/testmodule.h"
#include "ground/process/media_seams.h"
#include "ground/process/shell_state.h"
#include "ground/records/current_app.h"
#include "scene/frames/frame_start.h"
#include "shell/resources/dialogs.h"
#include "shell/startup/command_line.h"
#include "shell/startup/display_mode.h"
#include "support/files.h"
#include "support/messages.h"
#include "velm/display_module.h"
#include "velm/surface_library.h"

namespace velmtest {

// While it lives, the extraction folder is a folder of its own holding a copy
// of velmwipe from the test programs' folder, as the packed program extracts
// it beside the player; the transitions' libraries loaded from it are freed
// when it goes.
class WipeLibraryExtraction {
 public:
  WipeLibraryExtraction() : kept_(velm::ExtractionFolder), path_(folder_.Path()) {
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring wipe = program;
    wipe.resize(wipe.find_last_of(L'\\'));
    copied_ = CopyFileW((wipe + L"\\velmwipe.dll").c_str(), folder_.File(L"velmwipe.dll").c_str(), FALSE) != 0;
    velm::ExtractionFolder = path_.data();
  }
  ~WipeLibraryExtraction() {
    velm::FreeTransitionLibraries();
    velm::ExtractionFolder = kept_;
  }
  WipeLibraryExtraction(const WipeLibraryExtraction&) = delete;
  WipeLibraryExtraction& operator=(const WipeLibraryExtraction&) = delete;

  // Whether velmwipe was copied.
  bool Copied() const { return copied_; }

 private:
  TempFolder folder_;
  wchar_t* kept_;
  std::wstring path_;
  bool copied_ = false;
};

class RuntimeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    InitSurfaceLibrary();
    velm::DisplayContext = CreateMediaContext(GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(velm::DisplayContext, nullptr);
    velm::Host.DisplayFlags = 0;
    ASSERT_EQ(velm::RegisterWindowClasses(), 0);
    velm::UpdateMonitorSize();
    velm::DialogSystemFunctions().messageBox = RecordBox;
    velm::ShowErrors = 1;
    Boxes().clear();
  }
  void TearDown() override {
    if (app_) velm::DestroyPlayerApp(app_);
    app_ = nullptr;
    if (velm::Host.MainWindow) DestroyWindow(velm::Host.MainWindow);
    velmtest::DispatchWaiting();
    velm::Host = velm::HostInfo{};
    velm::Host.SoundSwitches = 0xC000;
    velm::RunningAppList = {};
    velm::Media = velm::DefaultMediaSeams();
    DestroyMediaContext(velm::DisplayContext);
    velm::DisplayContext = nullptr;
    if (velm::Loader.palette) DeleteObject(velm::Loader.palette);
    velm::Loader = velm::AppLoaderGlobals{};
    FreeSurfaceLibrary();
    velm::ResetDialogSystemFunctions();
    velm::ResetCommandLineOptions();
    velm::ShowErrors = 1;
  }

  // Writes the bytes to a file and makes an application of it.
  velm::PlayerApp* Create(const std::vector<uint8_t>& bytes) {
    path_ = folder_.Make(L"app.dat", bytes);
    app_ = velm::CreatePlayerApp(path_.c_str(), 0, nullptr, nullptr, 0x42000000, 4);
    return app_;
  }

  // Starts the written application's first frame: its run frame, null when it
  // does not start.
  static velm::RunFrame* StartFirstFrame(velm::PlayerApp* player) {
    if (velm::StartAppRun(player) != 1) return nullptr;
    velm::StepAppRun(player, 1);
    return velm::BeginFrame() == 0 ? velm::CurrentRunFrame() : nullptr;
  }

  // The texts of the message boxes shown since SetUp.
  static std::vector<std::wstring>& Boxes() {
    static std::vector<std::wstring> boxes;
    return boxes;
  }

  // Ends the application as the player does: its running frame finished (a
  // nested application ends with its object), its run ended, the
  // application destroyed.
  void EndApp() {
    if (!app_) return;
    velm::SetCurrentApp(app_);
    if (app_->Frame && app_->Frame->Run) velm::FinishFrame();
    velm::EndAppRun(app_);
    velm::DestroyPlayerApp(app_);
    app_ = nullptr;
  }

  velmtest::TempFolder folder_;
  std::wstring path_;
  velm::PlayerApp* app_ = nullptr;

 private:
  static int RecordBox(HWND, LPCWSTR text, LPCWSTR, UINT) {
    Boxes().push_back(text ? text : L"");
    return IDOK;
  }
};

// An application run as the player runs it, on the test display module when
// a test asks for it: at the end full screen is left, the running frame
// finished (a nested application ends with its object), the run ended and
// the application destroyed before the module that made its surfaces is
// unloaded.
class ModuleRuntimeFixture : public RuntimeFixture {
 protected:
  void TearDown() override {
    if (app_ && velm::FullScreenOn) {
      velm::SetCurrentApp(app_);
      velm::LeaveFullScreen();
    }
    if (onTheModule_) {
      if (app_) velm::FreeFrameEffectSurface(app_->Frame);
      velm::FullScreenOn = 0;
      velm::Host.DisplayFlags = 0;
      SetTestModuleBehaviour(L"");
    }
    EndApp();
    if (onTheModule_) {
      UnloadDisplayModules();
      velm::SetDisplayModuleFolderForTest(nullptr);
      ClearTestModuleLog();
    }
    RuntimeFixture::TearDown();
  }

  // The display modules of the test module folder, with this behaviour, for
  // the application made next. TearDown puts the display back.
  void UseTestModule(const wchar_t* behaviour = L"") {
    onTheModule_ = true;
    SetTestModuleBehaviour(behaviour);
    const std::wstring folder = TestModuleFolder();
    velm::SetDisplayModuleFolderForTest(folder.c_str());
  }
  bool onTheModule_ = false;
};

}  // namespace velmtest
