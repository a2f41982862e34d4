/*
 * Runs an application as a state machine and pauses it while Windows holds the thread in a loop of
 * its own. StartAppRun sets the start state, and StepAppRun, called until it returns 0, moves
 * through frame start, fades, frame passes and frame end. EndAppRun undoes the thread-wide
 * settings made for a top application, so the two must be paired. The window hook turns menu, move
 * and scroll messages into PauseApplication and ResumeApplication, which share one paused flag and
 * work on the top application.
 */
#include "application/app/player_app.h"

#include <mmsystem.h>
#include "application/frame_loop/frame_pass.h"
#include "display/windows/app_menu.h"
#include "display/windows/player_windows.h"
#include "display/windows/window_state.h"
#include "ground/process/shell_state.h"
#include "ground/records/current_app.h"
#include "ground/records/runtime_hooks.h"
#include "objects/globals/global_objects.h"
#include "scene/frames/frame_start.h"
#include "scene/frames/run_globals.h"
#include "scene/plugins/extension_binding.h"
#include "shell/frame_services/frame_pause.h"
#include "shell/input/input_devices.h"
#include "shell/startup/command_line.h"
#include "shell/startup/error_messages.h"
#include "velm/sound.h"

namespace velm {

namespace {

HHOOK callWndProcHook = nullptr;
// Keeps pauses from stacking: opening a menu sends WM_INITMENU and a WM_INITMENUPOPUP per submenu,
// but closing it gives a single resume. Three pause calls and one resume therefore leave
// PauseCount where it was.
bool appPaused = false;
// The window whose scroll bar is being dragged, while the drag pauses the
// application (null otherwise).
HWND draggedScrollWindow = nullptr;
const bool passInstalled = (RunFramePassRoutine = RunFramePass, true);

PlayerApp* TopApp() {
  PlayerApp* app = CurrentApp();
  while (app && app->Parent) app = app->Parent;
  return app;
}

void KillKeepAliveTimer(PlayerApp* app) {
  // KeepAliveTimer is a flag, not a timer id: the timer is known by the main window and
  // kStepTimer. It is cleared even without a window, since a window's timers end with it.
  if (!app->KeepAliveTimer) return;
  if (Host.MainWindow) KillTimer(Host.MainWindow, kStepTimer);
  app->KeepAliveTimer = 0;
}

// The program's folder (or the application file's) made current.
void MakeProgramFolderCurrent(const PlayerApp* app) {
  const wchar_t* path = ExePath && ExePath[0] ? ExePath : app->FileName;
  if (!path) return;
  wchar_t folder[MAX_PATH];
  size_t n = 0, slash = 0;
  for (; path[n] && n + 1 < MAX_PATH; ++n) {
    folder[n] = path[n];
    if (path[n] == L'\\' || path[n] == L'/') slash = n;
  }
  if (!slash) return;
  // A drive root keeps its backslash, since "C:" alone means the drive's own current folder:
  // C:\game.exe has slash 2 and is cut at 3, giving C:\, while C:\Games\a.exe is cut at 8, giving
  // C:\Games.
  folder[slash > 2 ? slash : slash + 1] = 0;
  if (folder[0] && folder[1] == L':') folder[0] = static_cast<wchar_t>(reinterpret_cast<uintptr_t>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(folder[0])))));
  SetCurrentDirectoryW(folder);
}

// After a fade, a quit or restart asked for during it ends the frame.
void AfterFade(PlayerApp* app) {
  if (app->State == kAppQuit || app->State == kAppStart) FinishFrame();
}

// State 0: the application's globals, plug-ins and menu for a new start.
void StartApplication(PlayerApp* app) {
  KillKeepAliveTimer(app);
  InitRunGlobals(app);
  BroadcastStartApp(app);
  FreeGlobalObjects(app);
  if (!app->Parent) {
    // CreatePlayerApp has already loaded the menu for the first start, which just sets the flag. A
    // restart rebuilds the menu from MenuData, dropping changes made during the run, and shows it
    // again if it was attached.
    if (!(app->RunFlags & kRunMenuBuilt)) {
      app->RunFlags |= kRunMenuBuilt;
    } else if (app->MenuData) {
      const bool shown = AppMenuAttached();
      LockWindowUpdate(Host.MainWindow);
      HideAppMenu();
      FreeAppMenu();
      LoadAppMenu(app->MenuData, app->MenuDataSize);
      if (shown) ShowAppMenu();
      LockWindowUpdate(nullptr);
    }
  }
  app->NextFrame = app->StartFrameIndex;
}

}  // namespace

UINT TimerResolutionFor(uint32_t frameRate) {
  // This test also takes a rate of 0, so the division below never sees it. A rate of 30 gives 1000
  // / 60 = 16 ms, and 49 gives 10 ms.
  if (frameRate <= 10) return 50;
  if (frameRate >= 50) return 1;
  const UINT p = 1000 / (2 * frameRate);
  return p < 1 ? 1 : p;
}

int StartAppRun(PlayerApp* app) {
  if (!app || !app->Media) return 0;
  SetCurrentApp(app);
  if (!app->Parent) {
    MakeProgramFolderCurrent(app);
    timeBeginPeriod(TimerResolutionFor(app->Header.frameRate));
    if (!callWndProcHook) callWndProcHook = SetWindowsHookExW(WH_CALLWNDPROC, AppCallWndProcHook, nullptr, GetCurrentThreadId());
    WatchActivation(callWndProcHook != nullptr);
    WatchWindowChanges(callWndProcHook != nullptr);
    SetChannelCount(app->Media, (app->Header.flags1 & kFlags1SampleChannels48) ? 48 : 1);
  }
  app->CurrentFrame = -1;
  app->State = kAppStart;
  return 1;
}

// Returning 1 hands control back to the caller's loop, while continue goes straight on in the new
// state, so one call can start the application, begin a frame and run its first pass.
int StepAppRun(PlayerApp* app, int stopAfterStart) {
  if (!app) return 0;
  SetCurrentApp(app);
  for (;;) {
    switch (app->State) {
      case kAppStart:
        StartApplication(app);
        app->State = kAppFrameStart;
        if (stopAfterStart) return 1;
        continue;
      case kAppFrameStart: {
        const int32_t r = BeginFrame();
        if (r == 0) continue;
        // A positive result is an error code that can be shown; a negative one ends the
        // application without a message.
        if (r > 0 && (ShowErrors & 1)) ShowErrorMessage(Host.MainWindow, r);
        app->State = kAppQuit;
        return 0;
      }
      case kAppFadeIn:
        if (Hooks.StepFrameTransition && Hooks.StepFrameTransition()) return 1;
        if (Hooks.EndFrameTransition) Hooks.EndFrameTransition(app, 0);
        // Moves on only if the state is still the fade's: a quit or restart set meanwhile must
        // survive for AfterFade to see.
        if (app->State == kAppFadeIn) app->State = kAppRunning;
        AfterFade(app);
        continue;
      case kAppRunning: {
        FrameData* frame = app->Frame;
        if (!frame) return app->State != kAppQuit;
        if (app->InWindowStep) {
          // Stepped from inside a window message: a pass runs only while no
          // pass's request waits, and the end request it makes waits for an
          // ordinary step.
          if (!PassRequestsWait()) frame->EndCode = RunFramePass();
          return 1;
        }
        frame->EndCode = EndRequestWaits() ? CarryOutEndRequest() : RunFramePass();
        if (frame->EndCode == 0) return 1;
        // Without a fade-out, or when it does not start, the frame ends at once.
        if (frame->FadeOut && Hooks.StartFrameTransition && Hooks.StartFrameTransition(1, nullptr)) {
          app->State = kAppFadeOut;
          continue;
        }
        FinishFrame();
        continue;
      }
      case kAppFadeOut:
        if (Hooks.StepFrameTransition && Hooks.StepFrameTransition()) return 1;
        if (Hooks.EndFrameTransition) Hooks.EndFrameTransition(app, 1);
        if (app->State == kAppFadeOut) app->State = kAppFrameEnd;
        AfterFade(app);
        continue;
      case kAppFrameEnd:
        FinishFrame();
        continue;
      default:
        return 0;
    }
  }
}

void EndAppRun(PlayerApp* app) {
  if (!app) return;
  SetCurrentApp(app);
  if (Hooks.StopAllSounds) Hooks.StopAllSounds();
  BroadcastEndApp(app);
  if (!app->Parent) {
    // Windows needs the same period here as in timeBeginPeriod, so the header's frame rate must
    // not change during the run.
    timeEndPeriod(TimerResolutionFor(app->Header.frameRate));
    WatchActivation(false);
    WatchWindowChanges(false);
    if (callWndProcHook) UnhookWindowsHookEx(callWndProcHook);
    callWndProcHook = nullptr;
    draggedScrollWindow = nullptr;
  }
}

void PauseApplication() {
  if (appPaused) return;
  appPaused = true;
  PlayerApp* top = TopApp();
  if (!top) return;
  PlayerApp* previous = SetCurrentApp(top);
  if (top->PauseCount++ == 0 && top->State == kAppRunning) {
    RunFrame* run = top->Frame ? top->Frame->Run : nullptr;
    if (run && run->PauseCount) {
      // The frame was already paused for another reason; this flag makes ResumeApplication leave
      // that pause alone.
      top->RunFlags |= kRunPauseWhilePaused;
    } else {
      top->RunFlags &= ~kRunPauseWhilePaused;
      // An application allowed to run while paused gets a timer instead of the frame pause,
      // because the loop of a menu or window move still dispatches WM_TIMER. ResumeApplication
      // repeats this test to pick the matching undo, so the two must stay alike.
      if ((top->RunFlags & kRunUpdatingObjects) || !(top->Header.flags2 & kFlags2RunWhilePaused)) {
        EnterFramePause();
      } else if (!top->KeepAliveTimer) {
        const uint32_t rate = top->Header.frameRate ? top->Header.frameRate : 1;
        // At least 10 ms: a rate of 60 gives 16, while 200 gives 5 and is raised to 10. A rate of
        // 0 counts as 1 and gives 1000.
        const UINT period = 1000 / rate < 10 ? 10 : 1000 / rate;
        SetTimer(Host.MainWindow, kStepTimer, period, nullptr);
        top->KeepAliveTimer = 1;
      }
    }
  }
  SetCurrentApp(previous);
}

void ResumeApplication() {
  if (!appPaused) return;
  appPaused = false;
  PlayerApp* top = TopApp();
  if (!top) return;
  PlayerApp* previous = SetCurrentApp(top);
  // The zero test keeps an unmatched resume from taking the count below zero.
  if (top->PauseCount && --top->PauseCount == 0 && top->State == kAppRunning) {
    if (top->RunFlags & kRunPauseWhilePaused) {
      top->RunFlags &= ~kRunPauseWhilePaused;
    } else if ((top->RunFlags & kRunUpdatingObjects) || !(top->Header.flags2 & kFlags2RunWhilePaused)) {
      LeaveFramePause();
    } else {
      KillKeepAliveTimer(top);
    }
  }
  SetCurrentApp(previous);
}

LRESULT CALLBACK AppCallWndProcHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code >= 0) {
    NoteSentMessage(reinterpret_cast<const CWPSTRUCT*>(lParam)->message);
    NoteWindowMessage(reinterpret_cast<const CWPSTRUCT*>(lParam)->message);
  }
  if (code >= 0 && CurrentApp()) {
    const CWPSTRUCT* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    switch (message->message) {
      case WM_ENTERSIZEMOVE:
        if (!KeepRunningWhileMoving) PauseApplication();
        break;
      case WM_EXITSIZEMOVE:
        if (!KeepRunningWhileMoving) ResumeApplication();
        break;
      case WM_MENUSELECT:
        if (!message->lParam && HIWORD(message->wParam) == 0xFFFF) ResumeApplication();
        break;
      case WM_INITMENU:
      case WM_INITMENUPOPUP:
        PauseApplication();
        break;
      case WM_HSCROLL:
      case WM_VSCROLL: {
        // A scroll bar dragged with the mouse runs a loop of its own, which
        // holds the mouse (the capture) from the press to the release: the
        // application pauses for it, until the end-scroll or thumb-position
        // code, or until the bar no longer holds the mouse. A step made by a
        // key (the bar does not hold the mouse) runs no loop and does not
        // pause: a bar stepped by a key need not send the end-scroll code.
        const int scroll = LOWORD(message->wParam);
        // lParam is the handle of a scroll bar control; it is null for a window's built-in bar,
        // where the window itself takes the capture.
        const HWND bar = message->lParam ? reinterpret_cast<HWND>(message->lParam) : message->hwnd;
        // Codes 4 and 8 end a drag. The others can belong to one: 0 to 3 are line and page steps,
        // 5 is thumb tracking, 6 and 7 are the two ends.
        if (scroll == SB_THUMBPOSITION || scroll == SB_ENDSCROLL) {
          draggedScrollWindow = nullptr;
          ResumeApplication();
        } else if ((scroll <= 3 || (scroll >= 5 && scroll <= 7)) && bar && GetCapture() == bar) {
          draggedScrollWindow = bar;
          PauseApplication();
        }
        break;
      }
      case WM_CAPTURECHANGED:
      case WM_NCDESTROY:
        // The dragged bar lost the mouse, or went, without its end code.
        if (draggedScrollWindow && message->hwnd == draggedScrollWindow) {
          draggedScrollWindow = nullptr;
          ResumeApplication();
        }
        break;
    }
  }
  return CallNextHookEx(callWndProcHook, code, wParam, lParam);
}

}  // namespace velm
