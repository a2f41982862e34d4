/*
 * Collects measurements from the windows, the application header and the monitor, has the layout
 * functions turn them into positions, and applies the results to the real windows and the
 * sub-application boxes. The docking pass and the MDI client's procedure share the four dock
 * margins: the pass stores them before it moves the client, and the procedure then forces every
 * proposed client position to the area they leave. The screen capture hides the main window for as
 * long as the copy takes.
 */
#include "display/windows/frame_placement.h"

#include <algorithm>
#include <vector>

#include "display/rendering/frame_rendering.h"
#include "display/windows/player_windows.h"
#include "display/windows/window_layout.h"
#include "display/windows/window_state.h"
#include "events/triggers/window_events.h"
#include "ground/process/media_seams.h"
#include "ground/records/current_app.h"

namespace velm {

// All zero until a docking pass succeeds, so that the MDI client then fills the whole client area.
int32_t DockLeft = 0, DockTop = 0, DockRight = 0, DockBottom = 0;
WNDPROC OldMdiClientProc = nullptr;

namespace {


// The order of the tests decides: a sub-application is sized by its own options and its header
// flags are not looked at, docking wins over keeping the size, and for a top application MDI wins
// over stretching.
FrameSizing SizingOf(const PlayerApp* app) {
  if (app->Parent) {
    if (app->SubAppOptions & kSubDocked) return FrameSizing::DockedSubApp;
    if (app->SubAppOptions & kSubKeepSize) return FrameSizing::SubAppTakesSize;
    return FrameSizing::SubApp;
  }
  if (app->Header.flags2 & kMdiApplication) return FrameSizing::MdiTop;
  if (app->Header.flags1 & kHeaderStretch)
    return (app->Header.flags1 & kHeaderKeepAspect) ? FrameSizing::StretchAspect : FrameSizing::Stretch;
  return FrameSizing::Fixed;
}

// A client rectangle starts at 0,0, so callers read right and bottom as width and height. Without
// a window both are 0.
RECT MainClientArea(HWND main) {
  RECT area = {0, 0, 0, 0};
  if (main) GetClientRect(main, &area);
  return area;
}

}  // namespace

void PlaceFrameWindow() {
  PlayerApp* app = CurrentApp();
  if (!app || !app->FrameWindow) return;
  if (static_cast<unsigned>(::GetWindowFlags(app->FrameDisplayWindow)) & kDisplayBuiltOverMdi) return;
  const HWND frameWindow = app->FrameWindow;
  const HWND main = MainWindowOf(app);
  const HWND parent = GetParent(frameWindow) ? GetParent(frameWindow) : main;

  FramePlacementInput in;
  in.sizing = SizingOf(app);
  GetClientRect(frameWindow, &in.current);
  // The client rectangle is converted as two points into the parent's coordinates: 640 by 480 at
  // 10,20 becomes 10, 20, 650, 500.
  MapWindowPoints(frameWindow, parent, reinterpret_cast<POINT*>(&in.current), 2);
  const RECT client = MainClientArea(main);
  in.clientWidth = client.right;
  in.clientHeight = client.bottom;
  in.dockedWidth = app->dockedWidth;
  in.dockedHeight = app->dockedHeight;
  // Before a frame is loaded, the header's window size stands in for both the frame size and the
  // view size.
  const FrameData* frame = app->Frame;
  in.frameWidth = frame ? frame->Header.Width : app->Header.windowWidth;
  in.frameHeight = frame ? frame->Header.Height : app->Header.windowHeight;
  in.displayWidth = frame ? frame->ViewWidth : app->Header.windowWidth;
  in.displayHeight = frame ? frame->ViewHeight : app->Header.windowHeight;
  in.monitorWidth = MonitorWidth;
  in.monitorHeight = MonitorHeight;
  in.noCentring = (app->Header.flags2 & kNoCentring) != 0;
  const FramePlacementResult place = ComputeFramePlacement(in);

  const bool maximised = IsZoomed(frameWindow) != 0;
  if (place.moved || place.resized) NoteFrameViewChange();
  // A maximised window is not moved or sized here, but a changed size still refreshes its surfaces
  // and box below.
  if (!maximised) {
    if (place.moved && !place.resized) {
      SetWindowPos(frameWindow, nullptr, place.position.x, place.position.y, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return;
    }
    if (place.resized)
      SetWindowPos(frameWindow, nullptr, place.position.x, place.position.y, place.size.cx, place.size.cy,
                   SWP_NOZORDER | SWP_NOACTIVATE | (place.moved ? 0 : SWP_NOMOVE));
  }
  // The rest depends on the size only: repainting, dropping the effect surface and updating the
  // sub-application's box.
  if (!place.resized) return;
  InvalidateRect(frameWindow, nullptr, TRUE);
  FreeFrameEffectSurface(app->Frame);
  if (!FullScreenOn) ::CallWindowSurfaceOp81(app->FrameDisplayWindow);
  if (app->Parent && app->subApp) {
    // A maximised window keeps its real size, so the box takes the size measured above instead of
    // the docked one.
    if (maximised) {
      SizeSubAppBox(app, in.current.right - in.current.left, in.current.bottom - in.current.top);
    } else {
      SizeSubAppBox(app, app->dockedWidth, app->dockedHeight);
    }
  }
}

// Turns the header's client size into an outer size, limits it to the monitor and centres it. An
// outer size of 656 by 519 on a 1920 by 1080 monitor is placed at 632, 280.
void CenterMainWindow() {
  PlayerApp* app = CurrentApp();
  const HWND main = MainWindowOf(app);
  if (!app || !main) return;
  RECT outer = {0, 0, app->Header.windowWidth, app->Header.windowHeight};
  AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongW(main, GWL_STYLE)), GetMenu(main) != nullptr,
                     static_cast<DWORD>(GetWindowLongW(main, GWL_EXSTYLE)));
  int areaWidth = MonitorWidth, areaHeight = MonitorHeight;
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  // A window that lies on no monitor gives null here, and the stored monitor size remains in use.
  if (HMONITOR monitor = MonitorFromWindow(main, MONITOR_DEFAULTTONULL)) {
    if (GetMonitorInfoW(monitor, &info)) {
      areaWidth = info.rcMonitor.right - info.rcMonitor.left;
      areaHeight = info.rcMonitor.bottom - info.rcMonitor.top;
    }
  }
  const int width = std::min<int>(outer.right - outer.left, areaWidth);
  const int height = std::min<int>(outer.bottom - outer.top, areaHeight);
  // Positioned from the desktop's origin, not the monitor's.
  SetWindowPos(main, nullptr, std::max(0, (areaWidth - width) / 2), std::max(0, (areaHeight - height) / 2), width,
               height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void ApplyMainWindowStyle() {
  PlayerApp* app = CurrentApp();
  const HWND main = MainWindowOf(app);
  if (!app || !main) return;
  LONG style = GetWindowLongW(main, GWL_STYLE);
  if (app->Header.flags1 & kHeaderNoHeading) {
    // The minimise box is not part of this mask, so its style bit stays as it was.
    constexpr LONG kHeading = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX;  // 0xCD0000
    if (!(style & kHeading)) return;
    SetWindowLongW(main, GWL_STYLE, style & ~kHeading);
    UpdateWindow(main);
    return;
  }
  LONG wanted = WS_CAPTION | WS_SYSMENU;
  if (!(app->Header.flags2 & kNoMinimize)) wanted |= WS_MINIMIZEBOX;
  if (!(app->Header.flags2 & kNoMaximize)) wanted |= WS_MAXIMIZEBOX;
  if (!(app->Header.flags2 & kNoSizing)) wanted |= WS_THICKFRAME;
  // Done before the style comparison, so that the close item goes even when the style already
  // matches.
  if (!app->Parent && (app->Header.flags2 & kNoCloseItem)) DeleteMenu(GetSystemMenu(main, FALSE), SC_CLOSE, MF_BYCOMMAND);
  constexpr LONG kMask = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;  // 0xCF0000
  // Only the masked bits are compared and replaced. With sizing alone forbidden, wanted is
  // 0xCB0000, and bits such as WS_VISIBLE keep their state.
  if ((style & kMask) == wanted) return;
  SetWindowLongW(main, GWL_STYLE, (style & ~kMask) | wanted);
  UpdateWindow(main);
}

void ArrangeDockedWindows() {
  const HWND main = Host.MainWindow;
  if (!main) return;
  const RECT client = MainClientArea(main);
  const int width = client.right, height = client.bottom;

  // The two lists are parallel: docks[i] holds the layout of apps[i]. Hidden applications are
  // listed too, marked as not shown.
  std::vector<PlayerApp*> apps;
  std::vector<DockedWindow> docks;
  for (uint32_t i = 0; i < RunningAppList.Count; ++i) {
    PlayerApp* app = RunningAppList.Apps[i];
    if (!app || !app->Parent || !(app->SubAppOptions & kSubDocked) || !app->subApp) continue;
    const SubAppObject& object = *app->subApp;
    apps.push_back(app);
    docks.push_back({static_cast<int>((app->SubAppOptions & kSubDockSide) >> 22), app->shown != 0, app->dockedWidth,
                     app->dockedHeight, object.x, object.y, object.width, object.height});
  }
  DockMargins margins;
  // On failure the margins and windows of the last arrangement stay in place.
  if (!ArrangeDocks(docks, width, height, &margins)) return;
  DockLeft = margins.left;
  DockTop = margins.top;
  DockRight = margins.right;
  DockBottom = margins.bottom;

  HDWP batch = BeginDeferWindowPos(8);
  for (size_t i = 0; i < apps.size(); ++i) {
    PlayerApp* app = apps[i];
    const DockedWindow& dock = docks[i];
    MoveSubAppBox(app, dock.x, dock.y);
    SizeSubAppBox(app, dock.width, dock.height);
    // The boxes above are updated for each docked application, but a hidden or maximised window is
    // not moved.
    if (!app->shown || !app->FrameWindow || IsZoomed(app->FrameWindow)) continue;
    // The batch handle may change with each call and must be stored again. Without a batch the
    // windows are moved one at a time.
    if (batch)
      batch = DeferWindowPos(batch, app->FrameWindow, nullptr, dock.x, dock.y, dock.width, dock.height,
                             SWP_NOZORDER | SWP_NOACTIVATE);
    else
      SetWindowPos(app->FrameWindow, nullptr, dock.x, dock.y, dock.width, dock.height, SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(app->FrameWindow, nullptr, TRUE);
  }
  if (batch) EndDeferWindowPos(batch);

  // The margins are already stored, because this move sends WM_WINDOWPOSCHANGING and MdiClientProc
  // reads them there.
  if (const HWND mdiClient = ::GetMdiClientWindow(Host.MainDisplayWindow))
    MoveWindow(mdiClient, DockLeft, DockTop, width - DockLeft - DockRight, height - DockTop - DockBottom, TRUE);
}

void CaptureScreenBehindWindow() {
  PlayerApp* app = CurrentApp();
  const HWND main = MainWindowOf(app);
  if (!app || !main) return;
  const bool visible = IsWindowVisible(main) != 0;
  // The window must be off the screen before the copy, or it would be in the picture. The windows
  // behind it are then made to paint the area it uncovered.
  if (visible) ShowWindow(main, SW_HIDE);
  RedrawWindow(GetDesktopWindow(), nullptr, nullptr, RDW_ERASE | RDW_UPDATENOW | RDW_ERASENOW);
  for (HWND window = GetTopWindow(nullptr); window; window = GetWindow(window, GW_HWNDNEXT))
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW);
  if (!app->windowBusy) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // PM_REMOVE has taken the quit message out of the queue, so it is posted again for the outer
      // message loop.
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  Media.CopyScreenToWindowSurface(app->FrameDisplayWindow);
  if (visible) ShowWindow(main, SW_SHOW);
}

LRESULT CALLBACK MdiClientProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Copied first because WM_NCDESTROY clears the global, and the message must still reach the old
  // procedure afterwards.
  const WNDPROC previous = OldMdiClientProc;
  const auto Previous = [&] {
    return previous ? CallWindowProcW(previous, window, message, wParam, lParam)
                    : DefWindowProcW(window, message, wParam, lParam);
  };
  if (RunFrame* run = CurrentRunFrame()) {
    LRESULT result = 0;
    const uint32_t bits = DispatchFrameWindowMessage(Host.MainWindow, message, wParam, lParam);
    // Passing on is tested before the handler's result and skips the player's own handling below.
    if (bits & kHandlerPassOn) return Previous();
    if (HandlerResult(bits, run, &result)) return result;
  }
  switch (message) {
    case WM_DROPFILES:
      if (CurrentRunFrame()) {
        OnDropFilesEvent(reinterpret_cast<HDROP>(wParam));
        return 0;
      }
      break;
    case WM_MOUSEMOVE:
      OnMouseMoveEvent();
      break;
    case WM_WINDOWPOSCHANGING: {
      const RECT client = MainClientArea(GetParent(window));
      // With an empty client area the proposed position is left alone, since subtracting the
      // margins would give negative sizes.
      if (client.right > 0 && client.bottom > 0) {
        WINDOWPOS* pos = reinterpret_cast<WINDOWPOS*>(lParam);
        pos->x = DockLeft;
        pos->y = DockTop;
        // For a client area of 1000 by 700 and margins of 200 left, 50 top, 100 right and 0
        // bottom, the MDI client gets 700 by 650 at 200, 50.
        pos->cx = client.right - DockLeft - DockRight;
        pos->cy = client.bottom - DockTop - DockBottom;
        // With either flag set the system would ignore the position or size just written.
        pos->flags &= ~static_cast<UINT>(SWP_NOMOVE | SWP_NOSIZE);
      }
      break;
    }
    case WM_NCDESTROY:
      if (previous) SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
      OldMdiClientProc = nullptr;
      break;
  }
  return Previous();
}

}  // namespace velm
