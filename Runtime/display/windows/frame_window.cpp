// The frame window's procedure: the frame's message handlers, sizing with the
// sub-application object and docked margins kept current, background, cursor,
// keys and shortcut keys, clicks, the close box of sub-applications, MDI
// activation and the palette.
#include <windows.h>
#include <mmsystem.h>
#include <shellapi.h>

#include "display/rendering/frame_rendering.h"
#include "display/windows/app_menu.h"
#include "display/windows/frame_placement.h"
#include "display/windows/player_windows.h"
#include "display/windows/window_state.h"
#include "events/triggers/input_events.h"
#include "events/triggers/window_events.h"
#include "ground/process/media_seams.h"
#include "ground/records/current_app.h"
#include "shell/frame_services/frame_pause.h"

namespace velm {
namespace {

constexpr uint32_t kFrameFillsOwnBackground = 0x800;

LRESULT Default(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ::DisplayWindowProcW(window, message, wParam, lParam);
}

bool IsMdiChild(const PlayerApp* app) {
  return app && (static_cast<unsigned>(::GetWindowFlags(app->FrameDisplayWindow)) & kWindowMdiChild);
}

LRESULT OnSize(HWND window, WPARAM wParam, LPARAM lParam) {
  PlayerApp* app = CurrentApp();
  UpdateMonitorSize();
  if (app) {
    FreeFrameEffectSurface(app->Frame);
    if (!FullScreenOn) ::CallWindowSurfaceOp81(app->FrameDisplayWindow);
    if (app->Parent && app->subApp) {
      RECT r;
      GetWindowRect(window, &r);
      SizeSubAppBox(app, static_cast<int16_t>(r.right - r.left), static_cast<int16_t>(r.bottom - r.top));
      if (app->SubAppOptions & kSubDocked) {
        const uint32_t side = app->SubAppOptions & kSubDockSide;
        const bool horizontal = side == 0 || side == kSubDockRight;  // left or right: the width counts
        int32_t& docked = horizontal ? app->dockedWidth : app->dockedHeight;
        const int32_t now = horizontal ? app->subApp->width : app->subApp->height;
        if (docked != now) {
          docked = now;
          ArrangeDockedWindows();
        }
      }
    }
    StepWhileBusy(app);
  }
  if (IsMdiChild(app)) return DefMDIChildProcW(window, WM_SIZE, wParam, lParam);
  return 0;
}

LRESULT EraseBackground(HWND window, HDC dc, WPARAM wParam, LPARAM lParam) {
  const FrameData* frame = CurrentFrame();
  if (!frame || !(frame->Header.Flags & kFrameFillsOwnBackground) || (Host.DisplayFlags & kModeDisplayModule))
    return Default(window, WM_ERASEBKGND, wParam, lParam);
  if (Host.MainWindow && IsIconic(Host.MainWindow)) return 1;
  RECT area;
  if (!GetUpdateRect(window, &area, FALSE) || IsRectEmpty(&area)) GetClientRect(window, &area);
  FillWithAppColour(dc, area, frame->Header.BackgroundColour);
  return 1;
}

LRESULT OnCloseCommand(HWND window, WPARAM wParam, LPARAM lParam) {
  PlayerApp* app = CurrentApp();
  if (!app || !app->Parent) return 0;
  if (IsMdiChild(app) && OnCloseBoxEvent()) return 0;
  if (app->SubAppOptions & kSubIgnoreClose) return 0;
  if (app->SubAppOptions & kSubHideOnClose) {
    ShowWindow(window, SW_HIDE);
    app->shown = 0;
    return 0;
  }
  if (RunFrame* run = CurrentRunFrame()) {
    run->EndRequest = kEndQuit;
    run->EndRequestParam = 1;
  }
  (void)wParam;
  (void)lParam;
  return 0;
}

void OnPositionChanged(HWND window, const WINDOWPOS* pos) {
  PlayerApp* app = CurrentApp();
  if (!app || !app->Parent || !app->subApp || (pos->flags & SWP_NOMOVE)) return;
  UpdateMonitorSize();
  int x = pos->x, y = pos->y;
  const RunFrame* parentRun = app->Parent->Frame ? app->Parent->Frame->Run : nullptr;
  if (!(app->SubAppOptions & kSubPopup) && parentRun) {
    x += parentRun->ScrollX;
    y += parentRun->ScrollY;
  }
  MoveSubAppBox(app, x, y);
  (void)window;
}

LRESULT OnPalette(HWND window, UINT message, WPARAM wParam) {
  const PlayerApp* app = CurrentApp();
  if (!app || !app->FrameDisplayWindow || !Loader.palette) return 0;
  if (message == WM_PALETTECHANGED && reinterpret_cast<HWND>(wParam) == window) return 1;
  HWND outer = window;
  while (GetParent(outer)) outer = GetParent(outer);
  HDC dc = GetDC(outer);
  const HPALETTE previous = SelectPalette(dc, Loader.palette, message == WM_PALETTECHANGED);
  if (RealizePalette(dc)) InvalidateRect(window, nullptr, FALSE);
  SelectPalette(dc, previous, TRUE);
  ReleaseDC(outer, dc);
  return 1;
}

// The library frees a window's display window when WM_DESTROY reaches its
// procedure. The frame window goes with its parent (the main window closed,
// a nested application's parent frame destroyed) while no frame uses it: the
// application whose frame window it was forgets both, so that destroying the
// application later does not use or free the record again.
void ForgetDestroyedFrameWindow(HWND window) {
  PlayerApp* app = CurrentApp();
  if (!app || app->FrameWindow != window || FindDisplayWindow(window)) return;
  app->FrameWindow = nullptr;
  app->FrameDisplayWindow = nullptr;
}

// The frame window destroyed while its application's frame runs (a plug-in
// destroying it, or its parent going): the library would free the display
// window at once, and with it the sprites and surfaces the frame still uses.
// The record is kept, its window gone, and the application quits at the end
// of its pass; destroying the application frees the record then.
bool KeepDisplayOfRunningFrame(const PlayerApp* app, HWND window) {
  RunFrame* run = CurrentRunFrame();
  if (!app || !run || app->FrameWindow != window || !app->FrameDisplayWindow || run->Display != app->FrameDisplayWindow)
    return false;
  run->EndRequest = kEndQuit;
  run->EndRequestParam = 1;
  return true;
}

// WM_DESTROY: the frame's handlers see it, but the window goes whatever they
// answer, so the player forgets it and keeps the display of a running frame
// (which asks the application to quit) in every case. A handler that passes
// the message on while the frame runs does not get the library to free the
// display under it; one that gives its own result has that result returned.
LRESULT OnDestroy(HWND window, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  const bool answered = OfferDestroyToHandlers(window, wParam, lParam, &result);
  if (Host.FrameWindow == window) {
    Host.FrameWindow = nullptr;
    Host.FrameDisplayWindow = nullptr;
  }
  if (KeepDisplayOfRunningFrame(CurrentApp(), window)) return result;
  return answered ? result : Default(window, WM_DESTROY, wParam, lParam);
}

LRESULT FrameWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kSwallowedMessage) return 0;
  if (message == WM_DESTROY) return OnDestroy(window, wParam, lParam);
  if (RunFrame* run = CurrentRunFrame()) {
    const uint32_t bits = DispatchFrameWindowMessage(window, message, wParam, lParam);
    if (bits & kHandlerPassOn) return message == WM_CREATE ? 0 : Default(window, message, wParam, lParam);
    LRESULT result;
    if (HandlerResult(bits, run, &result)) return result;
  }
  PlayerApp* app = CurrentApp();
  switch (message) {
    case WM_SIZE:
      return OnSize(window, wParam, lParam);
    case WM_GETMINMAXINFO:
      if (IsMdiChild(app)) return DefMDIChildProcW(window, message, wParam, lParam);
      break;
    case WM_ERASEBKGND:
      return EraseBackground(window, reinterpret_cast<HDC>(wParam), wParam, lParam);
    case WM_SETCURSOR:
      if (LOWORD(lParam) == HTCLIENT && CursorHiddenNow()) {
        SetCursor(nullptr);
        return 1;
      }
      break;
    case WM_MOUSEMOVE:
      if (ReportMouseMove()) return 0;
      break;
    case WM_WINDOWPOSCHANGED:
      OnPositionChanged(window, reinterpret_cast<const WINDOWPOS*>(lParam));
      break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      if (message == WM_KEYDOWN && CurrentRunFrame()) OnKeyDownEvent(static_cast<int>(wParam));
      const PlayerApp* top = TopAppOf(app);
      const int alt = (message == WM_SYSKEYDOWN || (lParam & (1 << 29))) ? 1 : 0;
      if (app && app->shortcutKeys && top)
        MatchShortcutKey(top->mainWindow ? top->mainWindow : Host.MainWindow, alt, static_cast<int>(wParam),
                         app->shortcutKeys);
      return 0;
    }
    case WM_COMMAND:
      if (lParam == 0 && app && app->Parent) {
        if (!CommandFading(app) && OnMenuCommandEvent(LOWORD(wParam), 0)) return 0;
      }
      break;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) return OnCloseCommand(window, wParam, lParam);
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      if (CurrentRunFrame()) {
        const POINT point = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (!RouteClickToSubApp(message, point)) OnMouseButtonEvent(message);
      }
      return 0;
    case WM_MOUSEWHEEL:
      if (CurrentRunFrame()) OnMouseWheelEvent(wParam);
      return 0;
    case WM_MDIACTIVATE:
      if (app && IsMdiChild(app) && !(app->SubAppOptions & kSubActiveWhenInactive)) {
        if (reinterpret_cast<HWND>(lParam) == window)
          LeaveFramePause();
        else if (reinterpret_cast<HWND>(wParam) == window)
          EnterFramePause();
      }
      break;
    case WM_QUERYNEWPALETTE:
    case WM_PALETTECHANGED:
      if (app && app->FrameDisplayWindow && Loader.palette) return OnPalette(window, message, wParam);
      break;
    case WM_DROPFILES:
      if (CurrentRunFrame()) {
        OnDropFilesEvent(reinterpret_cast<HDROP>(wParam));
        return 0;
      }
      break;
    case MM_MCINOTIFY:
      if (CurrentRunFrame() && wParam != MCI_NOTIFY_ABORTED) Media.StopSound(DisplayContext, 2, -1);
      return 0;
  }
  return Default(window, message, wParam, lParam);
}

}  // namespace

LRESULT FrameWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = FrameWindowMessage(window, message, wParam, lParam);
  if (message == WM_DESTROY) ForgetDestroyedFrameWindow(window);
  return result;
}

}  // namespace velm
