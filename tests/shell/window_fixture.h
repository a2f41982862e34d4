// A running application with real main and frame windows for the window tests:
// the application, its frame and run frame are current, the classes are
// registered and both windows exist (hidden until a test shows them). Leaving
// the test destroys the windows and puts the shared values back.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "display/windows/app_menu.h"
#include "display/windows/frame_placement.h"
#include "display/windows/player_windows.h"
#include "display/windows/window_state.h"
#include "events/triggers/window_events.h"
#include "ground/process/media_seams.h"
#include "ground/process/shell_state.h"
#include "ground/records/current_app.h"
#include "support/messages.h"
#include "velm/surface_library.h"

namespace velmtest {

// Takes every waiting message; WM_COMMAND messages posted to `window` are
// listed (their wParam) instead of being dispatched.
inline std::vector<WPARAM> TakePostedCommands(HWND window) {
  std::vector<WPARAM> commands;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_COMMAND && msg.hwnd == window) {
      commands.push_back(msg.wParam);
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return commands;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.Frame = &frame;
    frame.Run = &run;
    app.Header.windowWidth = 640;
    app.Header.windowHeight = 480;
    app.State = 3;
    frame.Header.Width = frame.ViewWidth = 640;
    frame.Header.Height = frame.ViewHeight = 480;
    frame.EventsPrepared = 1;
    apps[0] = &app;
    velm::RunningAppList = {1, 4, apps};
    velm::SetCurrentApp(&app);
    // Statically linked, velmkit starts its surface library only when asked.
    InitSurfaceLibrary();
    velm::DisplayContext = CreateMediaContext(GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(velm::DisplayContext, nullptr);
    SetDisplayMode(velm::DisplayContext, 0);
    ASSERT_EQ(velm::RegisterWindowClasses(), 0);
    velm::UpdateMonitorSize();
  }

  // Creates both windows with the header flags set up by the test.
  void OpenWindows() {
    ASSERT_EQ(velm::CreateMainWindow(&app), 0);
    velm::SetFramePositionValues(1, 1);
    ASSERT_EQ(velm::CreateFrameWindow(app.mainWindow, 0x42000000, 4), 0);
    run.FrameWindow = app.FrameWindow;
    run.MainWindow = app.mainWindow;
    DispatchWaiting();
  }

  // Makes the frame window of a nested application inside the main window; the
  // nested application runs beside the top one, which stays current.
  void OpenNestedFrameWindow(velm::PlayerApp& sub, velm::SubAppObject& object) {
    sub.Parent = &app;
    sub.subApp = &object;
    apps[1] = &sub;
    velm::RunningAppList.Count = 2;
    velm::SetCurrentApp(&sub);
    ASSERT_EQ(velm::CreateFrameWindow(app.mainWindow, 0x42000000, 4), 0);
    velm::SetCurrentApp(&app);
  }

  // Moves the main window so that its client area is width x height.
  void SetClientSize(int width, int height) {
    RECT r = {0, 0, width, height};
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongW(app.mainWindow, GWL_STYLE)),
                       GetMenu(app.mainWindow) != nullptr,
                       static_cast<DWORD>(GetWindowLongW(app.mainWindow, GWL_EXSTYLE)));
    SetWindowPos(app.mainWindow, nullptr, 20, 20, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    DispatchWaiting();
  }

  RECT FrameRectInMain() {
    RECT r;
    GetWindowRect(app.FrameWindow, &r);
    MapWindowPoints(nullptr, app.mainWindow, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }

  void TearDown() override {
    velm::SetCurrentApp(&app);
    velm::FreeAppMenu();
    if (app.mainWindow && IsWindow(app.mainWindow)) DestroyWindow(app.mainWindow);
    DispatchWaiting();
    velm::SetCurrentApp(nullptr);
    velm::RunningAppList = {};
    velm::Media = velm::DefaultMediaSeams();
    DestroyMediaContext(velm::DisplayContext);
    velm::DisplayContext = nullptr;
    FreeSurfaceLibrary();
    velm::PlayerDialogs = velm::DefaultPlayerDialogs();
    velm::SetImmediateConditionHandler(nullptr);
    velm::NoCloseCommand = 0;
    velm::NoFullScreen = 0;
    velm::FullScreenOn = 0;
    velm::InputBlocked = 0;
    velm::ShuttingDown = 0;
    velm::SavedMenuShown = -1;
    velm::Host.SoundSwitches = velm::kSamplesOn | velm::kMusicOn;
    velm::Host.MainWindow = nullptr;
    velm::Host.MainDisplayWindow = nullptr;
    velm::Host.FrameWindow = nullptr;
    velm::Host.FrameDisplayWindow = nullptr;
    velm::SetFramePositionValues(0, 0);
  }

  velm::PlayerApp app{};
  velm::FrameData frame{};
  velm::RunFrame run{};
  velm::PlayerApp* apps[4] = {};
};

}  // namespace velmtest
