// The main window's procedure: input swallowed while a modal sub-application
// runs, the frame's message handlers, palette and background, cursor, sizing
// with the frame window kept in place, keys and shortcut keys, the system
// commands and the sound and music notifications.
#include <windows.h>
#include <mmsystem.h>
#include <shellapi.h>
#include <windowsx.h>

#include "display/rendering/frame_rendering.h"
#include "display/windows/app_menu.h"
#include "display/windows/frame_placement.h"
#include "display/windows/player_windows.h"
#include "display/windows/window_layout.h"
#include "display/windows/window_state.h"
#include "events/triggers/input_events.h"
#include "events/triggers/window_events.h"
#include "ground/process/media_seams.h"
#include "ground/records/current_app.h"
#include "shell/frame_services/frame_pause.h"

namespace velm {
namespace {

constexpr WPARAM kSwallowedParameter = 0x2775;
constexpr uint16_t kHeader0001 = 0x0001;
constexpr uint16_t kKeepRunningMinimised = 0x2000;
constexpr uint32_t kFrameNoMainFill = 0x02;
constexpr uint8_t kRedrawAll = 0x04;

// Nothing is drawn here, but the pair is needed: BeginPaint validates the update region, without
// which Windows would keep sending WM_PAINT. It also sends WM_ERASEBKGND when an erase is due, and
// EraseBackground does the filling.
void Paint(HWND window) {
  PAINTSTRUCT paint;
  BeginPaint(window, &paint);
  EndPaint(window, &paint);
}

LRESULT Default(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ::DisplayWindowProcW(window, message, wParam, lParam);
}

LRESULT EraseBackground(HWND window, HDC dc) {
  if (IsIconic(window)) return 1;
  PlayerApp* app = CurrentApp();
  RECT area;
  // With no pending update region, as when the erase is asked for directly, the whole client area
  // is filled.
  if (!GetUpdateRect(window, &area, FALSE) || IsRectEmpty(&area)) GetClientRect(window, &area);
  const FrameData* frame = CurrentFrame();
  if (app && frame && !(frame->Header.Flags & kFrameNoMainFill)) {
    // The clip region is changed below, so the state of the context is saved and put back for
    // whoever uses it next.
    const int saved = SaveDC(dc);
    // The visible frame window is cut out of the fill, so the border colour does not flash over
    // its picture. Its rectangle comes in screen coordinates and is mapped as two points into the
    // client area.
    if (!app->Parent && app->FrameWindow && IsWindowVisible(app->FrameWindow)) {
      RECT frameRect;
      GetWindowRect(app->FrameWindow, &frameRect);
      MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&frameRect), 2);
      ExcludeClipRect(dc, frameRect.left, frameRect.top, frameRect.right, frameRect.bottom);
    }
    FillWithAppColour(dc, area, app->Header.borderColour);
    RestoreDC(dc, saved);
  }
  return 1;
}

// Counterpart of the pause in SC_MINIMIZE: both test the same flag, so an application that keeps
// running while minimised is neither paused nor resumed.
void ResumeUnlessKeptRunning(const PlayerApp* app) {
  if (!(app->Header.flags2 & kKeepRunningMinimised)) LeaveFramePause();
}

// Maximise: the target window goes to its client size centred on the monitor.
void CentreTargetForMaximise(HWND main, const PlayerApp* app) {
  if ((app->Header.flags2 & kNoCentring) || (app->Header.flags1 & kHeaderStretch)) return;
  const HWND target = app->FrameWindow ? app->FrameWindow : main;
  if (IsZoomed(target)) return;
  RECT client;
  GetClientRect(target, &client);
  // A client height of 480 on a monitor 1080 high gives y = (1080 - 480) / 2 = 300. With bit
  // 0x0001 set, half a caption height is taken off.
  int y = (MonitorHeight - client.bottom) / 2;
  if (app->Header.flags1 & kHeader0001) y -= GetSystemMetrics(SM_CYCAPTION) / 2;
  SetWindowPos(target, nullptr, (MonitorWidth - client.right) / 2, y, client.right, client.bottom,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT OnSystemCommand(HWND window, WPARAM wParam, LPARAM lParam) {
  PlayerApp* app = CurrentApp();
  // Windows uses the low four bits of wParam itself: a double click on the caption arrives as
  // 0xF032 and becomes SC_MAXIMIZE, 0xF030, only after masking.
  switch (wParam & 0xFFF0) {
    case SC_MAXIMIZE:
      if (app) {
        // Has to be asked before Default runs, because Default changes the window's state and the
        // minimised case could no longer be told apart.
        if (IsIconic(window)) ResumeUnlessKeptRunning(app);
        CentreTargetForMaximise(window, app);
      }
      break;
    case SC_MINIMIZE:
      if (app && !(app->Header.flags2 & kKeepRunningMinimised)) EnterFramePause();
      break;
    case SC_CLOSE:
      // The quit command is posted, so it is handled after this message has returned. Default is
      // not called, which keeps Windows from turning the command into WM_CLOSE.
      if (!NoCloseCommand) PostMessageW(window, WM_COMMAND, kCommandQuit, 0);
      return 0;
    case SC_RESTORE:
      if (app && IsIconic(window)) ResumeUnlessKeptRunning(app);
      break;
  }
  return Default(window, WM_SYSCOMMAND, wParam, lParam);
}

LRESULT OnSize(HWND window, WPARAM wParam) {
  PlayerApp* app = CurrentApp();
  const uint16_t flags = app ? app->Header.flags1 : 0;
  // The style and placement calls below send WM_SIZE again before they return. MaximizeGuard makes
  // those nested calls skip this block, which would otherwise enter itself.
  if (app && !(flags & (kHeader0001 | kHeaderNoHeading)) && !MaximizeGuard) {
    constexpr LONG kHeading = WS_CAPTION | WS_THICKFRAME;  // 0xC40000
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    if (wParam == SIZE_MAXIMIZED && (style & kHeading)) {
      MaximizeGuard = 1;
      SetWindowLongW(window, GWL_STYLE, style & ~kHeading);
      WINDOWPLACEMENT placement = {};
      placement.length = sizeof placement;
      GetWindowPlacement(window, &placement);
      // The window is restored and maximised once more so that Windows works out the maximised
      // size for the style without a heading.
      placement.showCmd = SW_RESTORE;
      SetWindowPlacement(window, &placement);
      placement.showCmd = SW_MAXIMIZE;
      SetWindowPlacement(window, &placement);
      MaximizeGuard = 0;
    } else if (wParam == SIZE_RESTORED && !(style & kHeading)) {
      MaximizeGuard = 1;
      // A window that may not be sized gets its caption back without the thick frame.
      const LONG add = (app->Header.flags2 & kNoSizing) ? WS_CAPTION : kHeading;
      SetWindowLongW(window, GWL_STYLE, style | add);
      // Position and size are left alone; SWP_FRAMECHANGED is what makes Windows apply the changed
      // style to the frame.
      SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
      MaximizeGuard = 0;
    }
  }
  if (app && (flags & kHeaderStretch) && (flags & kHeaderKeepAspect) && !MenuHeightGuard) {
    const bool attached = GetMenu(window) != nullptr;
    if (wParam == SIZE_MAXIMIZED) {
      // SavedMenuShown is -1 while nothing is stored, so repeated maximise messages keep the first
      // answer. If the menu was attached then (1) but is gone at restore, ResizeMainForMenu is
      // called with false; in the reverse case with true. MenuHeightGuard keeps the resulting
      // WM_SIZE out of this block.
      if (SavedMenuShown < 0) SavedMenuShown = attached ? 1 : 0;
    } else if (wParam == SIZE_RESTORED && SavedMenuShown >= 0) {
      MenuHeightGuard = 1;
      if (SavedMenuShown && !attached) ResizeMainForMenu(window, false);
      else if (!SavedMenuShown && attached) ResizeMainForMenu(window, true);
      MenuHeightGuard = 0;
      SavedMenuShown = -1;
    }
  }
  if (app) {
    // The old value is kept because placing windows can bring WM_SIZE back in here. A nested call
    // finds 1, leaves it at 1 and skips the step, so StepWhileBusy runs only from the outermost
    // call.
    const uint32_t wasBusy = app->windowBusy;
    app->windowBusy = 1;
    if (TopAppOf(app)->Header.flags2 & kMdiApplication)
      ArrangeDockedWindows();
    else if (app->FrameWindow && !IsIconic(window))
      PlaceFrameWindow();
    app->windowBusy = wasBusy;
    if (!wasBusy) StepWhileBusy(app);
  }
  return 1;
}

// The Host pointers are cleared even without a run frame, so later code finds null instead of a
// window that is going away.
void MarkQuitting(RunFrame* run) {
  if (run) {
    run->EndRequest = kEndQuit;
    run->EndRequestParam = 1;
    run->FrameWindow = nullptr;
    run->MainWindow = nullptr;
    run->TopWindow = nullptr;
  }
  Host.MainWindow = nullptr;
  Host.MainDisplayWindow = nullptr;
}

// Reached from OnDestroy and, once ShuttingDown is set, for messages that no frame handler has
// answered. The timer is stopped only on WM_DESTROY, while its window still exists.
LRESULT OnShutDownMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  PlayerApp* app = CurrentApp();
  if (message == WM_DESTROY && app && app->KeepAliveTimer) {
    KillTimer(window, kStepTimer);
    app->KeepAliveTimer = 0;
  }
  // Comes before Default, because the library frees the display window there and nothing should
  // still point to it.
  MarkQuitting(CurrentRunFrame());
  return Default(window, message, wParam, lParam);
}

// WM_DESTROY: the frame's handlers see it, but the window goes whatever they
// answer, so the shut-down branch runs in every case: the application quits
// and the player forgets the main window and its display window, which the
// library frees. A handler that answered it itself left the player holding
// the dead window and, when it passed the message on, the freed display (full
// screen's end writes its playfield size there). A handler's own result is
// returned.
LRESULT OnDestroy(HWND window, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // The handlers run while the run frame and Host still hold the window; the next call clears
  // both.
  const bool answered = OfferDestroyToHandlers(window, wParam, lParam, &result);
  const LRESULT library = OnShutDownMessage(window, WM_DESTROY, wParam, lParam);
  return answered ? result : library;
}

void OnDisplayChange(HWND window) {
  // Must come first, since the clamping below uses the new monitor size.
  UpdateMonitorSize();
  if (IsZoomed(window)) return;
  RECT r;
  GetWindowRect(window, &r);
  const RECT inside = KeepInsideMonitor(r, MonitorWidth, MonitorHeight);
  if (!EqualRect(&r, &inside))
    SetWindowPos(window, nullptr, inside.left, inside.top, inside.right - inside.left, inside.bottom - inside.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
}

LRESULT OnKey(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Only WM_KEYDOWN raises the key event; WM_SYSKEYDOWN goes straight to the shortcut search. Bit
  // 29 of lParam is the state of the Alt key.
  if (message == WM_KEYDOWN && CurrentRunFrame()) OnKeyDownEvent(static_cast<int>(wParam));
  const PlayerApp* app = CurrentApp();
  const int alt = (message == WM_SYSKEYDOWN || (lParam & (1 << 29))) ? 1 : 0;
  // A matched shortcut ends the message here, so the library does not see the key.
  if (app && app->shortcutKeys && MatchShortcutKey(window, alt, static_cast<int>(wParam), app->shortcutKeys))
    return 0;
  return Default(window, message, wParam, lParam);
}

void OnInitMenu(HMENU menu) {
  const PlayerApp* app = CurrentApp();
  TickSoundItems(menu);
  if (!app) return;
  if (!app->FramePasswords) EnableMenuItem(menu, kCommandPassword, MF_BYCOMMAND | MF_GRAYED);
  if (!app->Text2230) EnableMenuItem(menu, kCommandHelp, MF_BYCOMMAND | MF_GRAYED);
}

}  // namespace

// Holds after EnterFullScreen has hidden the frame window for a display module. The main window
// then receives the mouse input meant for the frame, and callers use this test to redirect it.
bool FrameHiddenInFullScreen(const PlayerApp* app) {
  return FullScreenOn && app && !app->Parent && app->FrameWindow && !IsWindowVisible(app->FrameWindow);
}

bool FrameOnScreen(const PlayerApp* app) {
  return app && app->FrameWindow && (IsWindowVisible(app->FrameWindow) || FrameHiddenInFullScreen(app));
}

// The frame window must exist; both callers check this through FrameHiddenInFullScreen. With the
// frame's client area starting at (20, 10) in the main window, (100, 50) becomes (80, 40).
LPARAM MapToFrame(HWND main, const PlayerApp* app, LPARAM lParam) {
  POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  MapWindowPoints(main, app->FrameWindow, &point, 1);
  return MAKELPARAM(point.x, point.y);
}

// Order matters here: blocked input is dropped first, then WM_DESTROY takes its own route, then
// the frame's handlers get the message, then the shut-down branch. Only what is left reaches the
// switch, and a case that breaks goes on to Default.
LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (InputBlocked) {
    switch (message) {
      case WM_MOUSEACTIVATE:
        // Neither activates the window nor delivers the click that caused the message.
        return MA_NOACTIVATEANDEAT;
      case WM_NCLBUTTONDOWN:
      case WM_NCRBUTTONDOWN:
      case WM_NCMBUTTONDOWN:
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_MBUTTONDOWN:
      case WM_COMMAND:
        return 0;
      case WM_SYSCOMMAND:
        // Restoring stays possible while input is blocked, so a minimised window can still be
        // brought back. It skips the frame's handlers.
        if ((wParam & 0xFFF0) == SC_RESTORE) return Default(window, message, wParam, lParam);
        return 0;
    }
  }
  if (message == kSwallowedMessage && wParam == kSwallowedParameter) return 0;
  if (message == WM_DESTROY) return OnDestroy(window, wParam, lParam);

  PlayerApp* app = CurrentApp();
  if (RunFrame* run = CurrentRunFrame()) {
    uint32_t bits;
    // Double clicks are not in this list, so they reach the handlers with the main window's own
    // coordinates.
    const bool frameMouse = message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP ||
                            message == WM_RBUTTONDOWN || message == WM_RBUTTONUP || message == WM_MBUTTONDOWN ||
                            message == WM_MBUTTONUP;
    if (frameMouse && FrameHiddenInFullScreen(app))
      bits = DispatchFrameWindowMessage(app->FrameWindow, message, wParam, MapToFrame(window, app, lParam));
    else
      bits = DispatchFrameWindowMessage(window, message, wParam, lParam);
    // A passed-on WM_CREATE returns 0, which lets the creation of the window continue.
    if (bits & kHandlerPassOn) return message == WM_CREATE ? 0 : Default(window, message, wParam, lParam);
    LRESULT result;
    // When HandlerResult gives no answer, the message carries on to the normal handling below.
    if (HandlerResult(bits, run, &result)) return result;
  }

  if (ShuttingDown) return OnShutDownMessage(window, message, wParam, lParam);

  switch (message) {
    case WM_CREATE:
      // Without this call Windows would not send the WM_DROPFILES handled below.
      DragAcceptFiles(window, TRUE);
      break;
    case WM_CLOSE:
      // Closed from outside (the close box comes as SC_CLOSE): the application
      // quits at the end of its pass and the shut-down destroys the windows.
      // Destroying them now would free the frame's display window, and with it
      // the objects' sprites, under the running frame.
      if (RunFrame* run = CurrentRunFrame()) {
        run->EndRequest = kEndQuit;
        run->EndRequestParam = 1;
        return 0;
      }
      break;
    case WM_SIZE:
      return OnSize(window, wParam);
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_ERASEBKGND:
      return EraseBackground(window, reinterpret_cast<HDC>(wParam));
    case WM_ACTIVATEAPP:
      // On return to a full-screen application the whole picture is requested again, in the main
      // display window, the palette, the frame and the window itself.
      if (wParam && FullScreenOn) {
        ::UpdateWindowArea(Host.MainDisplayWindow, nullptr);
        SendMessageW(window, WM_QUERYNEWPALETTE, 0, 0);
        if (RunFrame* run = CurrentRunFrame()) run->DisplayChanges |= kRedrawAll;
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
      }
      break;
    case WM_SETCURSOR:
      // Over the border and caption Default picks the cursor, such as the sizing arrows.
      if (LOWORD(lParam) != HTCLIENT) break;
      // The class has no cursor: without an arrow here the cursor would keep
      // whatever shape it had last.
      SetCursor(CursorHiddenNow() ? nullptr : LoadCursorW(nullptr, IDC_ARROW));
      return 1;
    case WM_GETMINMAXINFO: {
      MINMAXINFO* info = reinterpret_cast<MINMAXINFO*>(lParam);
      // Limits both maximising and dragging to the monitor size and puts the maximised window at
      // its top left corner.
      info->ptMaxSize = {MonitorWidth, MonitorHeight};
      info->ptMaxTrackSize = {MonitorWidth, MonitorHeight};
      info->ptMaxPosition = {0, 0};
      return 0;
    }
    case WM_MEASUREITEM:
      // wParam is 0 when a menu sent the message; for a control it is the control's identifier.
      if (wParam == 0) {
        MeasureMenuItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
        return 1;
      }
      break;
    case WM_DRAWITEM:
      if (wParam == 0) {
        DrawMenuItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return 0;
      }
      break;
    case WM_DISPLAYCHANGE:
      OnDisplayChange(window);
      break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      return OnKey(window, message, wParam, lParam);
    case WM_COMMAND:
      // lParam is 0 for menu items and accelerators but holds a window handle for controls. The
      // quit command posted by SC_CLOSE also has 0 and so arrives here.
      if (lParam == 0 && CurrentRunFrame()) return OnMainMenuCommand(window, wParam, lParam);
      break;
    case WM_INITMENU:
      OnInitMenu(reinterpret_cast<HMENU>(wParam));
      break;
    case WM_TIMER:
      if (wParam == kStepTimer) StepWhileBusy(app);
      break;
    case WM_SYSCOMMAND:
      return OnSystemCommand(window, wParam, lParam);
    case WM_MOUSEMOVE:
      if (ReportMouseMove()) return 0;
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      // Clicks outside the frame window count only when the frame window is
      // hidden in full screen.
      if (CurrentRunFrame() && FrameHiddenInFullScreen(app)) {
        const LPARAM mapped = MapToFrame(window, app, lParam);
        const POINT point = {GET_X_LPARAM(mapped), GET_Y_LPARAM(mapped)};
        // A sub-application gets the first chance at the click; the mouse event is raised only
        // when none takes it.
        if (!RouteClickToSubApp(message, point)) OnMouseButtonEvent(message);
      }
      break;
    case WM_MOUSEWHEEL:
      if (CurrentRunFrame()) OnMouseWheelEvent(wParam);
      break;
    case WM_DROPFILES:
      if (CurrentRunFrame()) {
        OnDropFilesEvent(reinterpret_cast<HDROP>(wParam));
        return 0;
      }
      break;
    case WM_QUERYNEWPALETTE:
      // Windows sends palette messages to top-level windows only, so the children have to be told
      // from here.
      SendToChildWindows(window, message, wParam, lParam);
      InvalidateRect(window, nullptr, TRUE);
      return 1;
    case WM_PALETTECHANGED:
      SendToChildWindows(window, message, wParam, lParam);
      break;
    case MM_MCINOTIFY:
      // An aborted notification is left to Default, so StopSound is not called for it.
      if (CurrentRunFrame() && wParam != MCI_NOTIFY_ABORTED) {
        Media.StopSound(DisplayContext, 2, -1);
        return 0;
      }
      break;
  }
  return Default(window, message, wParam, lParam);
}

}  // namespace velm
