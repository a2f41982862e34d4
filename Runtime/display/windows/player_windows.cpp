// Window classes, the creation of the main and frame windows, the class
// procedures that make the right application current, and the helpers both
// window procedures share.
#include "display/windows/player_windows.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cwchar>
#include <new>

#include "data/files/stale_folders.h"
#include "display/rendering/frame_rendering.h"
#include "display/windows/app_menu.h"
#include "display/windows/control_windows.h"
#include "display/windows/frame_placement.h"
#include "display/windows/window_state.h"
#include "events/triggers/window_events.h"
#include "ground/records/app_holds.h"
#include "ground/records/current_app.h"
#include "ground/records/runtime_hooks.h"
#include "shell/input/message_pump.h"
#include "shell/resources/dialog_ids.h"
#include "shell/resources/dialogs.h"
#include "shell/startup/error_messages.h"
#include "velm/display_window.h"

namespace velm {

// Registers the two window classes, creates the main and frame windows, and sends each window
// message to its procedure with the application it belongs to made current. The class procedures
// switch the current application, call the main or frame procedure and switch back, so helpers
// that read the current application or run frame act for the right one. Classes must be registered
// before a window is made, the main window must exist before a frame window that is placed in it
// or in its MDI client, and the two position values must be set before a frame window is created.
const wchar_t kMainWindowClass[] = L"VrxMainClassTh";
const wchar_t kFrameWindowClass[] = L"VrxEditClassTh";
// The values fill the structure by position: pause, help pause, password, controls, about. Three
// of these routines share one signature, so swapping them would still compile and open the wrong
// dialog.
PlayerDialogRoutines DefaultPlayerDialogs() {
  return {RunPauseDialog, RunHelpPauseDialog, RunPasswordDialog, RunPlayerControls, RunAboutDialog};
}
PlayerDialogRoutines PlayerDialogs = DefaultPlayerDialogs();

namespace {

constexpr UINT kClassStyle = CS_OWNDC | CS_DBLCLKS;  // 0x28
constexpr int kExtraWindowBytes = 12;
constexpr UINT_PTR kFrameControlId = 300;
// A description of this size has its window-to-adopt field read.
constexpr int32_t kFrameWindowDescSize = 84;
// Window kind of a plain window (no update list, no sprites).
constexpr int32_t kWindowKindPlain = 2;
constexpr uint8_t kOptionRtlReading = 0x20;
constexpr uint8_t kOptionRtlLayout = 0x80;

bool classesRegistered = false;
// Owned here: allocated on the first registration, kept when a class is then refused so that a
// retry reuses it, and freed by UnregisterWindowClasses.
wchar_t* playerPath = nullptr;
// CreateFrameWindow refuses to work while either value is zero.
uint32_t positionValues[2] = {0, 0};

// The library's window record, or null when creation failed (results of 32 or
// less are failure codes).
DisplayWindow* CreatedWindow(DisplayWindow* result) {
  // A result of 32 becomes null, while 33 counts as a window record.
  return reinterpret_cast<uintptr_t>(result) <= 32 ? nullptr : result;
}

uint8_t ExtendedOptionsByte(const PlayerApp* app) {
  return static_cast<uint8_t>(ExtendedOption(app, 0) & 0xFF);
}

int Register(const wchar_t* className, WNDPROC procedure, bool withIcon) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW cls = {};
  cls.cbSize = sizeof cls;
  cls.style = kClassStyle;
  cls.lpfnWndProc = procedure;
  cls.cbWndExtra = kExtraWindowBytes;
  cls.hInstance = instance;
  cls.lpszClassName = className;
  if (withIcon) {
    cls.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_PLAYER));
    cls.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_PLAYER), IMAGE_ICON, 16, 16, 0));
  }
  return RegisterClassExW(&cls) ? 0 : kErrCannotInitApp;
}

// The application whose frame window CreateFrameWindow is making: until the
// window is made, its messages are that application's.
PlayerApp* appMakingFrameWindow = nullptr;

// Searches the running applications by handle first. Windows sends messages to a window while it
// is still being created, before its handle is stored in the application, so that search fails and
// the application being served by CreateFrameWindow answers. Without one, the top application of
// the current or first running application is taken; null is left only when neither exists.
PlayerApp* AppOfFrameWindow(HWND window) {
  for (uint32_t i = 0; i < RunningAppList.Count; ++i) {
    PlayerApp* app = RunningAppList.Apps[i];
    if (app && app->FrameWindow == window) return app;
  }
  if (appMakingFrameWindow) return appMakingFrameWindow;
  PlayerApp* top = TopAppOf(CurrentApp());
  if (!top && RunningAppList.Count) top = TopAppOf(RunningAppList.Apps[0]);
  return top;
}

}  // namespace

namespace {

// Carries the two names into the enumeration callback and the answer back out. EnumWindows returns
// only when the walk is over, so the caller can keep this on its stack.
struct ClassSearch {
  const wchar_t* a;
  const wchar_t* b;
  bool found;
};

// The first 63 characters of each class name are compared, case ignored.
BOOL CALLBACK MatchWindowClass(HWND window, LPARAM data) {
  ClassSearch& search = *reinterpret_cast<ClassSearch*>(data);
  wchar_t name[64] = {};
  // A window whose class name cannot be read is skipped, and TRUE goes on to the next one.
  if (!GetClassNameW(window, name, 64)) return TRUE;
  search.found = !_wcsicmp(name, search.a) || !_wcsicmp(name, search.b);
  // Returning FALSE ends the walk at the first match, so a later window cannot overwrite a found
  // result.
  return !search.found;
}

}  // namespace

// The windows are enumerated from the system's snapshot: a walk by
// GetWindow(GW_HWNDNEXT) can go round for ever while other programs raise
// their windows.
bool TopLevelWindowOfClass(const wchar_t* a, const wchar_t* b) {
  ClassSearch search = {a, b, false};
  EnumWindows(MatchWindowClass, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

int RegisterWindowClasses() {
  if (classesRegistered) return 0;
  InitCommonControls();
  if (!playerPath) {
    playerPath = new (std::nothrow) wchar_t[MAX_PATH];
    if (!playerPath) return kErrMemory;
    GetModuleFileNameW(nullptr, playerPath, MAX_PATH);
  }
  // This comes before the main class is registered, and so before this process can have a window
  // of it. Done later, the player's own main window could match and the old folders would stay.
  if (!TopLevelWindowOfClass(kMainWindowClass, L"WindowsScreenSaverClass")) DeleteStaleTempFolders();
  int result = Register(kMainWindowClass, MainClassProc, true);
  if (result == 0) {
    result = Register(kFrameWindowClass, FrameClassProc, false);
    // The two classes are registered together or not at all. If the main class stayed behind, a
    // second attempt would fail on its name being registered already.
    if (result) UnregisterClassW(kMainWindowClass, GetModuleHandleW(nullptr));
  }
  if (result) return result;
  classesRegistered = true;
  SetShortcutKeyMatcher(MatchShortcutKey);
  Host.SoundSwitches = kSamplesOn | kMusicOn;
  return 0;
}

// The path is freed outside the test because a failed registration can leave it allocated with no
// class registered. Calling this twice does no harm, since deleting null does nothing.
void UnregisterWindowClasses() {
  if (classesRegistered) {
    UnregisterClassW(kFrameWindowClass, GetModuleHandleW(nullptr));
    UnregisterClassW(kMainWindowClass, GetModuleHandleW(nullptr));
  }
  classesRegistered = false;
  delete[] playerPath;
  playerPath = nullptr;
}

void SetFramePositionValues(uint32_t first, uint32_t second) {
  positionValues[0] = first;
  positionValues[1] = second;
}

// The window starts centred at half the monitor's size: on a 1920 by 1080 monitor it is 960 by 540
// at 480, 270. The handles in the application and the host are written only after the window
// exists, so a failure leaves their old values.
int CreateMainWindow(PlayerApp* app) {
  if (!app) return kErrWindow;
  if (!MonitorWidth) UpdateMonitorSize();
  const uint8_t options = ExtendedOptionsByte(app);
  WindowDesc desc = {};
  desc.size = kWindowDescSize;
  desc.instance = GetModuleHandleW(nullptr);
  desc.x = MonitorWidth / 4;
  desc.y = MonitorHeight / 4;
  desc.width = MonitorWidth / 2;
  desc.height = MonitorHeight / 2;
  desc.style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;  // 0x2CF0000
  desc.title = L"";
  desc.className = kMainWindowClass;
  if (options & kOptionRtlReading) desc.exStyle |= WS_EX_RTLREADING;
  // WS_EX_NOINHERITLAYOUT keeps the mirrored layout from passing to the child windows, the frame
  // window among them.
  if (options & kOptionRtlLayout) desc.exStyle |= WS_EX_LAYOUTRTL | WS_EX_NOINHERITLAYOUT;
  desc.playfieldWidth = MonitorWidth + 16;
  desc.playfieldHeight = MonitorHeight + GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFRAME) + 16;
  desc.kind = kWindowKindPlain;
  desc.background = reinterpret_cast<uintptr_t>(GetStockObject(BLACK_BRUSH));
  desc.flags = (app->Header.flags2 & kMdiApplication) ? static_cast<uint32_t>(kWindowMdiFrame) : 0u;
  DisplayWindow* display = CreatedWindow(::CreateDisplayWindowW(DisplayContext, &desc));
  const HWND window = display ? ::GetWindowHandle(display) : nullptr;
  if (!window) return kErrWindow;
  app->mainWindow = window;
  Host.MainWindow = window;
  Host.MainDisplayWindow = display;
  return 0;
}

int CreateFrameWindow(HWND parent, DWORD style, DWORD exStyle) {
  PlayerApp* app = CurrentApp();
  if (!app) return kErrWindow;
  if (!MonitorWidth) UpdateMonitorSize();
  WindowDesc desc = {};
  desc.size = kFrameWindowDescSize;
  desc.instance = GetModuleHandleW(nullptr);
  // For a WS_CHILD window Win32 reads the menu handle as the control identifier, so the number
  // travels in a handle's type. Other styles get no menu.
  desc.menu = reinterpret_cast<HMENU>(static_cast<uintptr_t>((style & WS_CHILD) ? kFrameControlId : 0));
  desc.parent = parent;
  desc.width = MonitorWidth / 2;
  desc.height = MonitorHeight / 2;
  desc.style = style;
  desc.exStyle = exStyle | ((ExtendedOptionsByte(app) & kOptionRtlReading) ? WS_EX_RTLREADING : 0);
  desc.title = L"";
  desc.className = kFrameWindowClass;
  desc.playfieldWidth = -MonitorWidth;
  desc.playfieldHeight = -MonitorHeight;
  desc.cursor = LoadCursorW(nullptr, IDC_ARROW);
  desc.background = 0x808080;
  desc.kind = kWindowKindDrawing;
  desc.flags = (app->Header.flags1 & kHeaderStretch) ? static_cast<uint32_t>(kWindowStretch) : 0u;

  // The MDI setting is read from the top application, because a nested application lives inside
  // the top one's main window. Three cases follow: the top application adopts the MDI client, a
  // nested one becomes an MDI child, or a docked one is created hidden under the main window. A
  // window that fits none keeps the parent and style passed in.
  const PlayerApp* top = TopAppOf(app);
  const bool mdi = (top->Header.flags2 & kMdiApplication) != 0;
  HWND mdiClient = ::GetMdiClientWindow(Host.MainDisplayWindow);
  bool childWasMaximised = false;
  if (mdi && !app->Parent) {
    desc.kind = kWindowKindPlain;
    desc.flags |= kDisplayBuiltOverMdi;
    desc.adopt = mdiClient;
    desc.background = GetSysColor(COLOR_WINDOWFRAME);
  } else if (app->Parent && (app->SubAppOptions & kSubMdiChild)) {
    desc.flags |= kWindowMdiChild;
    desc.parent = Host.MainWindow;
    desc.style |= WS_CAPTION | WS_SYSMENU;
    BOOL maximised = FALSE;
    // The state is asked before creation, because the new child may take the active place.
    // WM_MDIGETACTIVE writes through the pointer whether the active child is maximised, and the
    // new window is maximised to match further down.
    if (mdiClient) SendMessageW(mdiClient, WM_MDIGETACTIVE, 0, reinterpret_cast<LPARAM>(&maximised));
    childWasMaximised = maximised != FALSE;
  } else if (app->Parent && (app->SubAppOptions & kSubDocked)) {
    desc.style &= ~static_cast<DWORD>(WS_VISIBLE);
    desc.parent = Host.MainWindow;
  }

  if (!positionValues[0] || !positionValues[1]) return kErrWindow;
  // The earlier value is kept and put back, not cleared, so that a frame window created from
  // within another one's creation messages does not lose the outer application.
  PlayerApp* const outer = appMakingFrameWindow;
  appMakingFrameWindow = app;
  DisplayWindow* display = CreatedWindow(::CreateDisplayWindowW(DisplayContext, &desc));
  appMakingFrameWindow = outer;
  const HWND window = display ? ::GetWindowHandle(display) : nullptr;
  if (!window) {
    app->FrameDisplayWindow = nullptr;
    return kErrWindow;
  }
  Host.FrameWindow = window;
  app->FrameWindow = window;
  Host.FrameDisplayWindow = display;
  app->FrameDisplayWindow = display;
  if (desc.adopt) {
    // The client's former procedure is stored while MdiClientProc takes its place. With no MDI
    // client there is nothing to adopt, and this step is skipped.
    OldMdiClientProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(desc.adopt, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MdiClientProc)));
    DragAcceptFiles(desc.adopt, TRUE);
  }
  if (childWasMaximised && mdiClient) SendMessageW(mdiClient, WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(window), 0);
  if (!app->Parent) {
    if (VsyncRequested) {
      // The present options are read first and the new bit is added to them, so the others stay
      // set.
      const intptr_t options = ::ControlDisplayWindow(display, kReadWindowOptions, 0);
      ::ControlDisplayWindow(display, kSetWindowOptions, options | kWindowWaitVerticalBlank);
    }
    SetFocus(window);
  }
  return 0;
}

namespace {

// In a stretched application whose frame lays out control windows, every live
// object with movements, animations, a sprite or a window (flags 0x2B0) that
// is not marked for destruction runs its size routine.
void ResizeControlObjects(RunFrame* run) {
  const PlayerApp* app = CurrentApp();
  if (!app || !(app->Header.flags1 & kHeaderStretch) || !run->controlLayout || !Hooks.ResizeControlObject ||
      !run->ObjectTable)
    return;
  for (uint32_t i = 0; i < run->MaxObjects; ++i) {
    ObjectRecord* object = run->ObjectTable[i].object;
    // Slots can be empty, so the whole table is walked. An object without a creation number is
    // passed over, as is one with none of the flag bits: flags 0x20 qualify, 0x40 do not.
    if (!object || !object->CreationNumber || !(object->ObjectFlags & 0x2B0)) continue;
    if (ObjectMarkedForDestruction(run, i)) continue;
    Hooks.ResizeControlObject(object);
  }
}

}  // namespace

// Handlers are asked in table order until one returns a deciding bit. Each answer replaces the one
// before: 0x01 followed by 0 returns 0, while 0x04 ends the loop and is returned.
uint32_t DispatchFrameWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return 0;
  // Tab moves the focus among the control windows, backwards with Shift held, which GetKeyState
  // shows by a negative value. When the focus does not move, the key goes on to the handlers like
  // any other.
  if (message == WM_KEYDOWN && wParam == VK_TAB && run->controlWindowCount > 0) {
    const bool moved = (GetKeyState(VK_SHIFT) < 0) ? FocusPreviousControl(run) : FocusNextControl(run);
    if (moved) return kHandlerHandled;
  }
  // The control objects are resized before the handlers are asked, so handlers see them in their
  // new size.
  if (message == WM_SIZE) ResizeControlObjects(run);
  uint32_t bits = 0;
  for (uint16_t i = 0; i < run->WindowProcCount && i < kMaxWindowProcs; ++i) {
    const FrameWindowHandler handler = run->WindowProcs[i];
    if (!handler) continue;
    bits = handler(run, window, message, wParam, lParam);
    if (bits & (kHandlerHandled | kHandlerStop | kHandlerPassOn | kHandlerResult)) break;
  }
  return bits;
}

// The stored result is tested first: bits 0x44 give the run frame's result, not 0. When this
// returns false, `result` is left untouched.
bool HandlerResult(uint32_t bits, const RunFrame* run, LRESULT* result) {
  if ((bits & kHandlerResult) && run) {
    *result = run->handlerResult;
    return true;
  }
  if (bits & kHandlerHandled) {
    *result = 0;
    return true;
  }
  return false;
}

bool OfferDestroyToHandlers(HWND window, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return false;
  const uint32_t bits = DispatchFrameWindowMessage(window, WM_DESTROY, wParam, lParam);
  // Passing on outweighs the other bits: 0x14 returns false although the handled bit is set.
  return !(bits & kHandlerPassOn) && HandlerResult(bits, run, result);
}

// Works depth first: a child gets the message before its own children, and `window` itself is not
// sent it.
void SendToChildWindows(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    SendMessageW(child, message, wParam, lParam);
    SendToChildWindows(child, message, wParam, lParam);
  }
}

bool AppInFade(const PlayerApp* app) {
  constexpr int32_t kStateFadeIn = 2, kStateFadeOut = 4;
  return app && (app->State == kStateFadeIn || app->State == kStateFadeOut);
}

bool CommandFading(const PlayerApp* app) {
  const FrameData* frame = app ? app->Frame : nullptr;
  return AppInFade(app) && frame && frame->Transition;
}

bool CursorHiddenNow() {
  // When a run frame is current its counter alone decides, even if it shows the cursor. The top
  // application is asked only when there is none.
  if (const RunFrame* run = CurrentRunFrame()) return run->CursorState < 0;
  const PlayerApp* top = TopAppOf(CurrentApp());
  const RunFrame* run = top && top->Frame ? top->Frame->Run : nullptr;
  return run && run->CursorState < 0;
}

bool ReportMouseMove() {
  // The event runs before the cursor is tested, so a counter change made by it counts for this
  // same move.
  OnMouseMoveEvent();
  if (!CursorHiddenNow()) return false;
  SetCursor(nullptr);
  return true;
}

// In palette mode the palette is selected and realised before the fill, and the flag makes GDI
// match the colour through it: 0x0000FF becomes 0x020000FF. The former palette is selected again
// at the end, so the caller gets its device context back as it was.
void FillWithAppColour(HDC dc, const RECT& area, COLORREF colour) {
  constexpr COLORREF kPaletteRelative = 0x2000000;
  const bool palette = (Host.DisplayFlags & 0x0F) == kModePalette && Loader.palette;
  HPALETTE previous = nullptr;
  if (palette) {
    previous = SelectPalette(dc, Loader.palette, TRUE);
    RealizePalette(dc);
  }
  HBRUSH brush = CreateSolidBrush(palette ? (colour | kPaletteRelative) : colour);
  FillRect(dc, &area, brush);
  DeleteObject(brush);
  if (palette) SelectPalette(dc, previous, TRUE);
}

// Makes one step only for a running application that asked for it and has its keep-alive timer.
// The busy mark stops a second step from starting if messages handled during the first lead back
// here.
void StepWhileBusy(PlayerApp* app) {
  constexpr uint16_t kStepWhileMoved = 0x8000;
  constexpr int32_t kStateRunning = 3;
  if (!app || app->windowBusy || !app->KeepAliveTimer || app->State != kStateRunning ||
      !(app->Header.flags2 & kStepWhileMoved))
    return;
  RunFrame* run = app->Frame ? app->Frame->Run : nullptr;
  const bool resumed = run && run->PauseCount;
  // One level of pause is lifted for the step and put back after it: a count of 1 drops to 0, a
  // count of 2 only to 1. The run frame is used again after the step, so it must outlive it.
  if (resumed) --run->PauseCount;
  app->windowBusy = 1;
  // The step is made from inside a window message: the frame's end and the
  // pass's other requests wait for an ordinary step.
  const uint32_t inStep = app->InWindowStep;
  app->InWindowStep = 1;
  if (Hooks.StepAppRun) Hooks.StepAppRun(app, 0);
  // The former value is restored, not zero, so an enclosing step keeps its mark.
  app->InWindowStep = inStep;
  app->windowBusy = 0;
  if (resumed) ++run->PauseCount;
}

namespace {
// The messages of the main and frame windows that change what the frame is
// shown through, or ask for it to be shown again.
void NoteViewMessage(UINT message) {
  switch (message) {
    case WM_SIZE:
    case WM_MOVE:
    case WM_WINDOWPOSCHANGED:
    case WM_SHOWWINDOW:
    case WM_PAINT:
    case WM_DISPLAYCHANGE:
      NoteFrameViewChange();
      break;
    default:
      break;
  }
}
}  // namespace

LRESULT CALLBACK MainClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  NoteViewMessage(message);
  PlayerApp* previous = CurrentApp();
  PlayerApp* top = TopAppOf(previous);
  if (top != previous) SetCurrentApp(top);
  const LRESULT result = MainWindowProc(window, message, wParam, lParam);
  // The comparison is with the application current now, since the procedure may itself have
  // changed it.
  if (CurrentApp() != previous) SetCurrentApp(previous);
  return result;
}

LRESULT CALLBACK FrameClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  NoteViewMessage(message);
  PlayerApp* previous = CurrentApp();
  // A message for the main window's handle goes to the top application; other handles are looked
  // up. If no application is found, the current one stays as it is and the procedure still runs.
  PlayerApp* app = window == Host.MainWindow ? TopAppOf(previous) : AppOfFrameWindow(window);
  // A nested application's own window runs its events (keys, menu commands,
  // clicks): it is held until the message is done, and a stop meanwhile frees
  // it once the application that was current is current again.
  AppHold hold(app && app->Parent ? app : nullptr);
  if (app && app != previous) SetCurrentApp(app);
  const LRESULT result = FrameWindowProc(window, message, wParam, lParam);
  if (CurrentApp() != previous) SetCurrentApp(previous);
  hold.Release();
  return result;
}

}  // namespace velm
