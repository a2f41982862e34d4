// A running frame of a writer's application whose program saves its position
// and loads it back when a global value asks, as a game's events would: the
// assembler text of those events, and a fixture that runs the frame's passes
// on the fake clock and asks for a save or a load, the position files'
// messages recorded instead of shown.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/frame_loop/frame_pass.h"
#include "application/position/position_file.h"
#include "core/seams.h"
#include "ground/records/position_hooks.h"
#include "ground/records/runtime_hooks.h"
#include "scene/frames/run_globals.h"
#include "shell/fake_platform.h"
#include "shell/runtime_fixture.h"
#include "support/assembler_text.h"

namespace velmtest {

// The global value (1-based, as the events count) whose 1 asks the program
// to save the position and 2 to load it: the application has at least this
// many global values.
constexpr int kPositionRequestValue = 3;

// The events that save the position into `file` when the global value asks
// 1 and load it from there when it asks 2, each first setting it back to 0.
inline std::string PositionRequestEvents(const std::wstring& file) {
  const std::string name = AssemblerEscaped(file);
  const std::string value = std::to_string(kPositionRequestValue);
  return R"(
event
  if system 7 eachpass
    52 )" + value + R"(
    23 = 1
  do system 3
    52 )" + value + R"(
    22 0
  do frame 28                   ; save the position
    63 ")" + name + R"("
    22 0
end
event
  if system 7 eachpass
    52 )" + value + R"(
    23 = 2
  do system 3
    52 )" + value + R"(
    22 0
  do frame 29                   ; load the position here
    63 ")" + name + R"("
    22 0
end
)";
}

class PositionRequests : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    platform_ = new FakePlatform;
    savedSeams_ = velm::PositionSeams;
    savedHooks_ = velm::Hooks;
    velm::PositionSeams.ShowMessage = [](velm::PlayerApp*, int id) { Messages().push_back(id); };
    velm::PositionSeams.FileDialog = [](velm::PlayerApp*, bool, wchar_t*, uint32_t) { return false; };
    Messages().clear();
  }
  void TearDown() override {
    velm::SetGuardPageMode(false);
    EndApplication();
    delete platform_;
    platform_ = nullptr;
    velm::PositionSeams = savedSeams_;
    velm::Hooks = savedHooks_;
    RuntimeFixture::TearDown();
  }
  // Ends the running application and closes its window, so that another
  // can be made.
  void EndApplication() {
    if (!app_) return;
    velm::EndAppRun(app_);
    velm::DestroyPlayerApp(app_);
    app_ = nullptr;
    if (velm::Host.MainWindow) DestroyWindow(velm::Host.MainWindow);
    velm::Host.MainWindow = nullptr;
  }
  // The messages the position files showed.
  static std::vector<int>& Messages() {
    static std::vector<int> messages;
    return messages;
  }

  // One pass of the frame loop and its wait for the next.
  int32_t Pass() {
    platform_->Tick(20);
    return velm::RunFramePass();
  }
  // Asks the frame's program to save (1) or load (2) and runs the pass that
  // does it.
  int32_t Request(int32_t what) {
    velm::RunValue v{};
    v.Int = what;
    velm::SetGlobalValue(app_, kPositionRequestValue - 1, v);
    return Pass();
  }

  // The file the program saves into and loads from.
  std::wstring PositionFile() const { return folder_.File(L"state.vlp"); }

  FakePlatform* platform_ = nullptr;

 private:
  velm::PositionHooksForTests savedSeams_{};
  velm::RuntimeHooks savedHooks_{};
};

}  // namespace velmtest
