/*
 * Takes the main window into full screen and back along one of two paths, chosen by the Direct3D
 * 11 flag: either the window loses its border and is maximised, or a surface object switches the
 * monitor to another mode. Entering stores header flags, menu state and placement in PlayerApp,
 * plus display flags and playfield size when the mode is switched. Leaving writes them back, so
 * these fields must stay untouched in between. FullScreenOn guards both directions.
 */
#include "display/windows/full_screen.h"

#include <algorithm>

#include "display/rendering/frame_rendering.h"
#include "display/windows/app_menu.h"
#include "display/windows/frame_placement.h"
#include "display/windows/player_windows.h"
#include "display/windows/window_state.h"
#include "ground/process/media_seams.h"
#include "ground/records/current_app.h"
#include "velm/bank.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace velm {
namespace {

constexpr uint16_t kDisplayD3D8 = 0x80;
constexpr uint16_t kHeader0080 = 0x0080;
constexpr uint16_t kHeaderStartMaximised = 0x0200;

// Gives the display window `flags`, with stretching back on when the
// application stretched before full screen.
void RestoreStretch(PlayerApp* app, uint32_t flags) {
  // Tests the saved flags, not the current ones, because the live header may have changed since
  // full screen was entered.
  if (app->savedHeaderFlags & kHeaderStretch) {
    app->Header.flags1 |= kHeaderStretch;
    flags |= kWindowStretch;
  }
  ::SetWindowFlags(app->FrameDisplayWindow, static_cast<int>(flags));
}

void TickFullScreenItem(HWND main, bool on) {
  // GetMenu returns null while the window has no menu, so the application's own menu handle is
  // ticked as well.
  if (HMENU menu = GetMenu(main)) CheckMenuItem(menu, kCommandFullScreen, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
  const PlayerApp* app = CurrentApp();
  if (app && app->menu)
    CheckMenuItem(app->menu, kCommandFullScreen, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

void InvalidateBoth(HWND main, const PlayerApp* app) {
  NoteFrameViewChange();
  InvalidateRect(main, nullptr, TRUE);
  if (app->FrameWindow) InvalidateRect(app->FrameWindow, nullptr, TRUE);
}

bool MenuWantedWhenShown(const PlayerApp* app) {
  return (app->Header.flags1 & kHeaderMenuCanHide) && !(app->Header.flags1 & kHeader0080);
}

int ScreenDepth() {
  HDC screen = GetDC(nullptr);
  const int bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
  ReleaseDC(nullptr, screen);
  return bits;
}

int AppDepth(const PlayerApp* app) { return app->bitDepth ? app->bitDepth : ScreenDepth(); }

// The caller owns the result; null means that no prototype, handle or surface could be had. The
// module flag is tested last, so it picks Direct3D 9 only when neither the Direct3D 11 nor the
// Direct3D 8 flag is set.
cSurfaceHandle* MakeFullScreenSurface(const PlayerApp* app) {
  int type = SURF_TYPE_DIBDC, driver = SURF_DRIVER_NONE;
  if (Host.DisplayFlags & kModeDirect3D11) {
    type = SURF_TYPE_MODULE4;
    driver = SURF_DRIVER_D3D11;
  } else if (Host.DisplayFlags & kDisplayD3D8) {
    type = SURF_TYPE_MODULE4;
    driver = SURF_DRIVER_D3D8;
  } else if (Host.DisplayFlags & kModeDisplayModule) {
    type = SURF_TYPE_MODULE4;
    driver = SURF_DRIVER_D3D9;
  }
  cSurfaceHandle* prototype = nullptr;
  GetSurfacePrototype(&prototype, AppDepth(app), type, driver);
  if (!prototype) return nullptr;
  cSurfaceHandle* surface = NewSurfaceHandle();
  if (!surface) return nullptr;
  // The 32 by 32 size is independent of the screen mode, which EnterFullScreen passes to
  // SetScreenMode later.
  if (!surface->Create(32, 32, prototype)) {
    DeleteSurfaceHandle(surface);
    return nullptr;
  }
  return surface;
}

// user carries the address of the vector in EnterFullScreen as an integer, so the vector has to
// outlive the enumeration.
int CollectMode(const int32_t* mode, intptr_t user) {
  reinterpret_cast<std::vector<ScreenMode>*>(user)->push_back({mode[0], mode[1], mode[2]});
  return 1;
}

int ModeCodeOfDepth(int bits) {
  switch (bits) {
    case 8: return 3;
    case 15: return 6;
    case 24: return 4;
    case 32: return 8;
    default: return 7;
  }
}

// These bits lie above the mode code, so the two can be joined with OR: 32 bits on Direct3D 9 give
// 8 | 0x10 = 0x18.
int DriverBits(int driver) {
  switch (driver) {
    case SURF_DRIVER_D3D9: return 0x10;
    case SURF_DRIVER_D3D8: return 0x90;
    case SURF_DRIVER_D3D11: return 0x50;
    default: return 0;
  }
}

// The playfield size of the main display window, kept while full screen lasts.
void SavePlayfield(PlayerApp* app) {
  const DisplayWindow* main = Host.MainDisplayWindow;
  app->savedPlayfieldWidth = main ? main->playfieldWidth : 0;
  app->savedPlayfieldHeight = main ? main->playfieldHeight : 0;
}
void SetMainPlayfield(int32_t width, int32_t height) {
  if (DisplayWindow* main = Host.MainDisplayWindow) {
    main->playfieldWidth = width;
    main->playfieldHeight = height;
  }
}

void DeleteFullScreenSurface(PlayerApp* app) {
  if (app->fullScreenSurface) DeleteSurfaceHandle(app->fullScreenSurface);
  app->fullScreenSurface = nullptr;
}

// The borderless maximised window of the Direct3D 11 display.
void EnterWindowedFullScreen(PlayerApp* app, HWND main) {
  app->savedHeaderFlags = app->Header.flags1;
  app->savedMenuAttached = AppMenuAttached();
  if (!IsWindowVisible(main)) {
    ShowWindow(main, SW_SHOWNORMAL);
    if (app->FrameWindow) ShowWindow(app->FrameWindow, SW_SHOW);
    if (MenuWantedWhenShown(app)) {
      ShowAppMenu();
      // The attachment was read before ShowAppMenu ran, so the saved value is corrected to bring
      // the menu back on leaving.
      app->savedMenuAttached = 1;
    }
    CenterMainWindow();
  }
  app->savedPlacement.length = sizeof app->savedPlacement;
  // Taken before the window returns to its normal state, so a window that was maximised comes back
  // maximised.
  GetWindowPlacement(main, &app->savedPlacement);
  if (IsZoomed(main)) ShowWindow(main, SW_SHOWNORMAL);
  // 0xFEFE clears bits 0x0100 and 0x0001, and 0x92 sets 0x80, 0x10 and 0x02: flags of 0x0101
  // become 0x0092.
  app->Header.flags1 = static_cast<uint16_t>((app->Header.flags1 & 0xFEFE) | 0x92);
  ApplyMainWindowStyle();
  CenterMainWindow();
  HideAppMenu();
  ShowWindow(main, SW_SHOWMAXIMIZED);
  TickFullScreenItem(main, true);
  InvalidateBoth(main, app);
  FullScreenOn = 1;
}

}  // namespace

AspectFilter ModeAspectFilter() {
  const PlayerApp* app = CurrentApp();
  AspectFilter filter = {false, 0.0, 0.005};
  if (!app || NoAspectModeFilter || !(ExtendedOption(app, 0) & 0x01) || !MonitorWidth)
    return filter;
  filter.on = true;
  filter.ratio = static_cast<double>(MonitorHeight) / MonitorWidth;
  // modeTolerance is a percentage of the ratio, with 0.005 as the floor. On a 1920 by 1080 monitor
  // the ratio is 0.5625, so a value of 2 gives 0.01125 and 0 gives 0.005.
  filter.tolerance = std::max(0.005, app->modeTolerance * filter.ratio / 100.0);
  return filter;
}

void EnterFullScreen(int changeDepth) {
  PlayerApp* app = CurrentApp();
  const HWND main = Host.MainWindow;
  if (!app || !main) return;
  app->fullScreenDepth = -1;
  if (FullScreenOn || AppInFade(app) || NoFullScreen) return;
  if (Host.DisplayFlags & kModeDirect3D11) {
    EnterWindowedFullScreen(app, main);
    return;
  }
  const bool module = (Host.DisplayFlags & kModeDisplayModule) != 0;
  app->savedHeaderFlags = app->Header.flags1;
  app->savedMenuAttached = AppMenuAttached();
  app->savedDisplayFlags = ::GetWindowFlags(app->FrameDisplayWindow);
  // Built before the mode changes, since the ratio comes from the monitor size of the desktop.
  const AspectFilter filter = ModeAspectFilter();
  if (module) ::FreeBank(DisplayContext, BANK_IMAGE_SURFACES);

  if (!IsWindowVisible(main)) {
    if (MenuWantedWhenShown(app)) {
      ShowAppMenu();
      if (module) app->savedMenuAttached = 1;
    }
    CenterMainWindow();
  }
  if (module) {
    app->Header.flags1 |= kHeaderNoHeading;
    ApplyMainWindowStyle();
  }
  if (!IsWindowVisible(main))
    ShowWindow(main, (app->Header.flags1 & kHeaderStartMaximised) ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  app->savedPlacement.length = sizeof app->savedPlacement;
  GetWindowPlacement(main, &app->savedPlacement);

  bool frameHidden = false;
  if (module) {
    app->Header.flags1 = static_cast<uint16_t>((app->Header.flags1 & ~kHeaderMenuCanHide) | kHeader0080 | kHeaderNoHeading);
    ApplyMainWindowStyle();
    CenterMainWindow();
    HideAppMenu();
    if (app->FrameWindow && IsWindowVisible(app->FrameWindow)) {
      ShowWindow(app->FrameWindow, SW_HIDE);
      // Records that this call hid the frame window, so the failure branch does not show one that
      // was hidden before.
      frameHidden = true;
    }
  }

  // The playfield is saved before the switch because its new size is worked out from it.
  // kWindowDefaultPaint is added just for the switch: both outcomes below set the saved display
  // flags again.
  SavePlayfield(app);
  ::SetWindowFlags(app->FrameDisplayWindow, static_cast<int>(app->savedDisplayFlags | kWindowDefaultPaint));

  if (!app->fullScreenSurface) app->fullScreenSurface = MakeFullScreenSurface(app);
  cSurfaceHandle* surface = app->fullScreenSurface;

  std::vector<ScreenMode> modes;
  if (surface) surface->EnumScreenModes(CollectMode, reinterpret_cast<intptr_t>(&modes));
  ScreenMode chosen;
  ChooseScreenMode(modes, {app->Header.windowWidth, app->Header.windowHeight, AppDepth(app)},
                   (app->Header.flags1 & kHeaderStretch) != 0, filter, MonitorWidth, MonitorHeight, &chosen);
  if (surface && VsyncRequested) surface->CallDisplayOp11(app->Header.options[1] * 16 + 5);

  const HWND target = module && app->FrameWindow ? app->FrameWindow : main;
  // A missing surface fails here too. Deleting the surface makes the next attempt start with a new
  // one, and FullScreenOn at 0 makes LeaveFullScreen return early.
  if (!surface || !surface->SetScreenMode(target, chosen.width, chosen.height, chosen.bits)) {
    DeleteFullScreenSurface(app);
    if (frameHidden) ShowWindow(app->FrameWindow, SW_SHOW);
    RestoreStretch(app, app->savedDisplayFlags);
    ApplyMainWindowStyle();
    FullScreenOn = 0;
    return;
  }

  // Set before the window calls below, because they send messages to MainWindowProc at once and
  // its handlers read this flag.
  FullScreenOn = 1;
  app->fullScreenDepth = chosen.bits;
  if (app->Frame)
    if (cSurfaceHandle* frameSurface = ::GetWindowSurface(app->FrameDisplayWindow, 0))
      frameSurface->CopyScreenModeFrom(surface);
  if (changeDepth) {
    const int flags = ModeCodeOfDepth(chosen.bits) | DriverBits(surface->GetDriver());
    if (flags != Host.DisplayFlags) {
      // The answer, not the request, is stored as the display flags. If it is 0x18, the low four
      // bits give mode code 8.
      const int applied = Media.SetDisplayMode(DisplayContext, flags);
      Host.DisplayFlags = static_cast<uint16_t>(applied);
      Host.DisplayModeCode = static_cast<uint16_t>(applied & 0x0F);
    }
  }

  // The main display window's playfield follows the change of the monitor.
  const int oldWidth = MonitorWidth, oldHeight = MonitorHeight;
  UpdateMonitorSize();
  // Adds the change in monitor size to the saved size: a playfield 1920 wide on a monitor going
  // from 1920 to 1024 becomes 1920 - 1920 + 1024 = 1024.
  SetMainPlayfield(app->savedPlayfieldWidth - oldWidth + MonitorWidth,
                   app->savedPlayfieldHeight - oldHeight + MonitorHeight);
  ::SetWindowFlags(app->FrameDisplayWindow, static_cast<int>(app->savedDisplayFlags));
  SetWindowPos(main, nullptr, 0, 0, MonitorWidth, MonitorHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  if (!module && !IsZoomed(main)) {
    ShowWindow(main, SW_SHOWMAXIMIZED);
    ShowWindow(main, SW_SHOWNORMAL);
  }
  TickFullScreenItem(main, true);
  InvalidateBoth(main, app);
}

void LeaveFullScreen() {
  PlayerApp* app = CurrentApp();
  const HWND main = Host.MainWindow;
  if (!app || !main) return;
  if (Host.DisplayFlags & kModeDirect3D11) {
    if (!FullScreenOn) return;
    FullScreenOn = 0;
    if (app->savedMenuAttached) ShowAppMenu();
    app->Header.flags1 = app->savedHeaderFlags;
    ApplyMainWindowStyle();
    CenterMainWindow();
    // Comes after the style is restored, so the saved rectangle is applied to a window that has
    // its old border again.
    SetWindowPlacement(main, &app->savedPlacement);
    if (app->FrameWindow && !IsWindowVisible(app->FrameWindow)) ShowWindow(app->FrameWindow, SW_SHOW);
    // Full screen limited the frame's effect surface to the application's
    // window: the next pass makes it at the window's size again. A frame
    // window that keeps its size (a frame fitted to the monitor) gets no
    // size message that would free it.
    FreeFrameEffectSurface(app->Frame);
    InvalidateBoth(main, app);
    SendMessageW(main, WM_QUERYNEWPALETTE, 0, 0);
    TickFullScreenItem(main, false);
    return;
  }
  if (!FullScreenOn || AppInFade(app)) return;
  const bool module = (Host.DisplayFlags & kModeDisplayModule) != 0;
  if (module) ::FreeBank(DisplayContext, BANK_IMAGE_SURFACES);
  // Default painting stays on during the switch back; the saved display flags are set once the
  // placement is restored.
  RestoreStretch(app, static_cast<uint32_t>(::GetWindowFlags(app->FrameDisplayWindow)) | kWindowDefaultPaint);
  if (cSurfaceHandle* surface = app->fullScreenSurface) {
    cSurfaceHandle* frameSurface = ::GetWindowSurface(app->FrameDisplayWindow, 0);
    // With a module the frame's own window surface restores the mode on the frame window.
    // Otherwise the full-screen surface does it on the main window and the frame's surface copies
    // the result. Both need to happen before the full-screen surface is deleted.
    if (module) {
      cSurfaceHandle* own = app->Frame ? app->Frame->WindowSurface : nullptr;
      if (own) own->RestoreScreenMode(app->FrameWindow);
    } else {
      surface->RestoreScreenMode(main);
      if (frameSurface) frameSurface->CopyScreenModeFrom(surface);
    }
    DeleteFullScreenSurface(app);
  }
  FullScreenOn = 0;
  UpdateMonitorSize();
  SetMainPlayfield(app->savedPlayfieldWidth, app->savedPlayfieldHeight);
  // The menu was hidden on entry only with a module, so only then is it shown again.
  if (module && app->savedMenuAttached) ShowAppMenu();
  app->Header.flags1 = app->savedHeaderFlags;
  ApplyMainWindowStyle();
  CenterMainWindow();
  SetWindowPlacement(main, &app->savedPlacement);
  ::SetWindowFlags(app->FrameDisplayWindow, static_cast<int>(app->savedDisplayFlags));
  if (app->FrameWindow && !IsWindowVisible(app->FrameWindow)) ShowWindow(app->FrameWindow, SW_SHOW);
  if (module && app->Frame && app->Frame->WindowSurface)
    ::AttachWindowSurface(app->FrameDisplayWindow, app->Frame->WindowSurface);
  FreeFrameEffectSurface(app->Frame);
  ::CallWindowSurfaceOp81(app->FrameDisplayWindow);
  InvalidateBoth(main, app);
  SendMessageW(main, WM_QUERYNEWPALETTE, 0, 0);
  TickFullScreenItem(main, false);
}

}  // namespace velm
