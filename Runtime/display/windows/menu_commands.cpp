// The menu commands of the main window: quit, restart, the player's dialogs,
// sound switches, the menu itself, full screen and the MDI window commands.
#include <cwchar>

#include "display/windows/app_menu.h"
#include "display/windows/frame_placement.h"
#include "display/windows/full_screen.h"
#include "display/windows/player_windows.h"
#include "display/windows/window_state.h"
#include "events/triggers/window_events.h"
#include "ground/process/media_seams.h"
#include "ground/records/current_app.h"
#include "shell/frame_services/frame_pause.h"

namespace velm {
namespace {

constexpr uint16_t kJumpBase = 0x8000;

bool DialogsAllowed(const PlayerApp* app) {
  return !(FullScreenOn && (Host.DisplayFlags & kModeDisplayModule)) && !AppInFade(app);
}

// Passes the command on to the frame windows of the running sub-applications,
// except inactive MDI children that did not ask for it.
void PostToSubApps(HWND main, WPARAM wParam) {
  const HWND client = ::GetMdiClientWindow(Host.MainDisplayWindow);
  const HWND active = client ? reinterpret_cast<HWND>(SendMessageW(client, WM_MDIGETACTIVE, 0, 0)) : nullptr;
  for (uint32_t i = 0; i < RunningAppList.Count; ++i) {
    const PlayerApp* app = RunningAppList.Apps[i];
    if (!app || !app->Parent || !app->FrameWindow || app->FrameWindow == main) continue;
    const bool inactiveChild = active && active != app->FrameWindow &&
                               !(app->SubAppOptions & kSubActiveWhenInactive) &&
                               (static_cast<unsigned>(::GetWindowFlags(app->FrameDisplayWindow)) & kWindowMdiChild);
    if (!inactiveChild) PostMessageW(app->FrameWindow, WM_COMMAND, wParam, 0);
  }
}

LRESULT AskPassword(HWND window, PlayerApp* app) {
  RunFrame* run = CurrentRunFrame();
  if (!app->FramePasswords) return 0;
  EnterFramePause();
  wchar_t entry[10] = {};
  const INT_PTR answer = PlayerDialogs.password ? PlayerDialogs.password(window, entry) : IDCANCEL;
  entry[9] = 0;
  if (answer == IDOK && entry[0]) {
    for (int32_t i = 0; i < static_cast<int32_t>(app->FramesSeen); ++i) {
      const wchar_t* password = app->FramePasswords[i];
      if (i == app->CurrentFrame || !password || _wcsicmp(password, entry) != 0) continue;
      if (run) {
        run->EndRequest = kEndJump;
        run->EndRequestParam = static_cast<uint16_t>(i + kJumpBase);
      }
      break;
    }
  }
  LeaveFramePause();
  return 0;
}

LRESULT ToggleSound(HWND window, uint32_t bit, int what) {
  EnterFramePause();
  Host.SoundSwitches ^= bit;
  if (!(Host.SoundSwitches & bit)) Media.StopSound(DisplayContext, what, 0);
  TickSoundItems(GetMenu(window));
  LeaveFramePause();
  return 0;
}

// Whether a question holds the pass of `app`'s frame: one of the frame's own,
// or one of an application it runs, at any depth (a nested application's
// pass runs inside its parent's, which waits with it for the answer).
bool QuestionHoldsPass(const PlayerApp* app) {
  const auto waits = [](const PlayerApp* a) {
    return a->Frame && a->Frame->Run && a->Frame->Run->QuestionsWaiting;
  };
  if (waits(app)) return true;
  for (uint32_t i = 0; i < RunningAppList.Count; ++i) {
    const PlayerApp* nested = RunningAppList.Apps[i];
    if (!nested || !waits(nested)) continue;
    for (const PlayerApp* above = nested->Parent; above; above = above->Parent)
      if (above == app) return true;
  }
  return false;
}

LRESULT RunDialog(HWND window, INT_PTR (*dialog)(HWND)) {
  EnterFramePause();
  if (dialog) dialog(window);
  LeaveFramePause();
  return 0;
}

}  // namespace

LRESULT OnMainMenuCommand(HWND window, WPARAM wParam, LPARAM lParam) {
  PlayerApp* app = CurrentApp();
  RunFrame* run = CurrentRunFrame();
  const auto Default = [&] { return ::DisplayWindowProcW(window, WM_COMMAND, wParam, lParam); };
  if (!app || !run) return Default();
  PostToSubApps(window, wParam);
  const bool fading = CommandFading(app);
  if (!fading && OnMenuCommandEvent(wParam, 0)) return 0;

  const HWND mdiClient = ::GetMdiClientWindow(Host.MainDisplayWindow);
  switch (LOWORD(wParam)) {
    case kCommandQuit:
    case kCommandQuit2:
      if (fading || OnCloseBoxEvent()) return fading ? Default() : 0;
      run->EndRequest = kEndQuit;
      run->EndRequestParam = 1;
      return Default();
    case kCommandRestart:
      if (!fading) {
        run->EndRequest = kEndRestartApp;
        run->EndRequestParam = 1;
      }
      return Default();
    case kCommandPassword:
      if (fading) return 0;
      if (!DialogsAllowed(app)) return Default();
      return AskPassword(window, app);
    case kCommandPause:
      if (!DialogsAllowed(app)) return Default();
      RunDialog(window, PlayerDialogs.pause);
      // The dialog closed, the application is told it goes on, whatever
      // else holds the frame's pause (its own pause action waiting for a
      // key among them), unless a question holds the frame's pass, its own
      // or a nested application's: the frame does not go on before the
      // answer.
      if (QuestionHoldsPass(app)) return 0;
      run->ResumeLoopMark = run->LoopCount;
      RaiseImmediateEvent(kEventAfterPause);
      return 0;
    case kCommandControls:
      if (!DialogsAllowed(app)) return Default();
      EnterFramePause();
      if (PlayerDialogs.controls && app->PlayersControls) PlayerDialogs.controls(window, app->PlayersControls);
      LeaveFramePause();
      return 0;
    case kCommandSamples:
      return ToggleSound(window, kSamplesOn, 1);
    case kCommandMusic:
      return ToggleSound(window, kMusicOn, 2);
    case kCommandMenu:
      if (!(app->Header.flags1 & kHeaderMenuCanHide)) return 0;
      if (AppMenuAttached())
        HideAppMenu();
      else
        ShowAppMenu();
      PlaceFrameWindow();
      return 0;
    case kCommandHelp:
      if (!app->Text2230) return 0;
      return RunDialog(window, PlayerDialogs.helpPause);
    case kCommandAbout:
      if (!DialogsAllowed(app)) return Default();
      return RunDialog(window, PlayerDialogs.about);
    case kCommandFullScreen:
      if (app->Header.flags1 & kHeaderFullScreenAllowed) {
        if (FullScreenOn)
          LeaveFullScreen();
        else
          EnterFullScreen(0);
      }
      return Default();
    case kCommandCascade:
      if (mdiClient) SendMessageW(mdiClient, WM_MDICASCADE, 0, 0);
      return Default();
    case kCommandTileHorizontal:
      if (mdiClient) SendMessageW(mdiClient, WM_MDITILE, MDITILE_HORIZONTAL, 0);
      return Default();
    case kCommandTileVertical:
      if (mdiClient) SendMessageW(mdiClient, WM_MDITILE, MDITILE_VERTICAL, 0);
      return Default();
    case kCommandArrangeIcons:
      if (mdiClient) SendMessageW(mdiClient, WM_MDIICONARRANGE, 0, 0);
      return Default();
    case kCommandNextWindow:
    case kCommandPreviousWindow:
      if (mdiClient) SendMessageW(mdiClient, WM_MDINEXT, 0, LOWORD(wParam) == kCommandPreviousWindow ? 1 : 0);
      return Default();
    case kCommandCloseWindow:
      if (mdiClient) {
        const HWND active = reinterpret_cast<HWND>(SendMessageW(mdiClient, WM_MDIGETACTIVE, 0, 0));
        if (active) PostMessageW(active, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return Default();
    default:
      return Default();
  }
}

}  // namespace velm
