// The frame-control routines that change the display, the frame's size and
// the application's pacing.
#include <windows.h>
#include <mmsystem.h>

#include "data/effects/ink_effects.h"
#include "display/rendering/frame_rendering.h"
#include "display/windows/frame_placement.h"
#include "ground/process/input_seams.h"
#include "ground/records/app_format.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "object_events/frame_control/frame_control.h"
#include "objects/movements/shot_movement.h"
#include "scene/frames/background_collisions.h"
#include "scene/frames/frame_start.h"
#include "shell/startup/display_mode.h"
#include "velm/collision.h"
#include "velm/display_window.h"
#include "velm/media.h"
#include "velm/sprite.h"
#include "velm/surface_handle.h"

namespace velm {

namespace {

// Pixels that the scroll may go beyond the virtual area on each side; SetFrameSize adds the same
// margins to the activity rectangle, so the two must stay in step.
constexpr int32_t kMarginX = 480, kMarginY = 300;
constexpr uint16_t kRunFrameScrollInside = 0x0004;
constexpr intptr_t kWindowOptionsRead = 9, kWindowOptionsWrite = 10;
constexpr intptr_t kWaitVerticalBlank = 0x8;

// Follows the parent links to the application that has none; a null argument comes back as null,
// which the callers test for.
PlayerApp* TopApp(PlayerApp* app) {
  while (app && app->Parent) app = app->Parent;
  return app;
}

// One axis of the centring: the wanted left edge kept within its bounds.
int32_t ClampScroll(int64_t at, int32_t window, int32_t virtualSize, int32_t margin, bool inside) {
  // With a 640 window on a 1000 wide area the left edge stays within 0 to 360. A window larger
  // than the area gives a bound of 0, so it stays at the origin.
  if (inside) {
    const int64_t most = int64_t{virtualSize} - window > 0 ? int64_t{virtualSize} - window : 0;
    if (at > most) at = most;
    if (at < 0) at = 0;
  } else {
    // The same window and area with margin 480 allow -480 to 840. The lower bound is applied last,
    // so it wins when the window is wider than the area and both margins together.
    if (at + window > int64_t{virtualSize} + margin) at = int64_t{virtualSize} + margin - window;
    if (at < -margin) at = -margin;
  }
  return static_cast<int32_t>(at);
}

// The timer period of a frame rate.
UINT PeriodFor(uint32_t rate) {
  // Rates up to 10 share the longest period, which also keeps a rate of 0 out of the division
  // below.
  if (rate <= 10) return 50;
  // Half a frame's time in whole milliseconds: 60 gives 1000 / 120 = 8. Above 500 the division
  // gives 0, which is raised to 1.
  const UINT p = 1000 / (2 * rate);
  return p < 1 ? 1 : p;
}

}  // namespace

// Works out the left and top edges that centre the point, converts them for the layer, clamps them
// and only then compares them with the current scroll. The layer is 0-based here; -1 or an index
// out of range uses the point as it is.
void ScrollDisplayTo(int32_t x, int32_t y, int32_t layer, int axes) {
  RunFrame* run = CurrentRunFrame();
  FrameData* frame = CurrentFrame();
  if (!run || !frame) return;
  double cx = static_cast<double>(int64_t{x} - run->WindowWidth / 2);
  double cy = static_cast<double>(int64_t{y} - run->WindowHeight / 2);
  if (layer != -1 && layer >= 0 && layer < frame->LayerCount && frame->Layers) {
    const FrameLayer& l = frame->Layers[layer];
    // A layer with a coefficient above 1 moves further than the display, so the distance still to
    // go is divided by it. From scroll 100, a wanted edge of 300 at coefficient 2 gives (300 -
    // 100) / 2 + 100 = 200.
    if (l.CoefX > 1.0f) cx = (cx - run->ScrollX) / l.CoefX + run->ScrollX;
    if (l.CoefY > 1.0f) cy = (cy - run->ScrollY) / l.CoefY + run->ScrollY;
  }
  const bool inside = (run->RunFrameFlags & kRunFrameScrollInside) != 0;
  const int32_t sx = ClampScroll(static_cast<int64_t>(cx), run->WindowWidth, run->VirtualWidth, kMarginX, inside);
  const int32_t sy = ClampScroll(static_cast<int64_t>(cy), run->WindowHeight, run->VirtualHeight, kMarginY, inside);
  // Each axis has its own pending value but both raise the same change bit, so one axis can be
  // requested without touching the other.
  if ((axes & 1) && sx != run->ScrollX) {
    run->PendingScrollX = sx;
    run->DisplayChanges |= kDisplayScroll;
  }
  if ((axes & 2) && sy != run->ScrollY) {
    run->PendingScrollY = sy;
    run->DisplayChanges |= kDisplayScroll;
  }
}

// A rate out of range is ignored, not clamped.
void SetFrameRate(int32_t rate) {
  RunFrame* run = CurrentRunFrame();
  PlayerApp* top = TopApp(CurrentApp());
  if (rate < 1 || rate > 1000 || !top) return;
  // timeEndPeriod must be given the same period as the timeBeginPeriod it ends, so this has to run
  // while the header still holds the old rate.
  Platform().timeEndPeriod(PeriodFor(top->Header.frameRate));
  top->Header.frameRate = static_cast<uint32_t>(rate);
  // Pacing goes on from the present pass: the ticks counted so far, at the
  // new rate, end now (in 64 bits: a long run has many ticks).
  const uint64_t ticks = run ? run->FrameTickBase : 0;
  // The start time is moved so that the elapsed time matches the tick count at the new rate: 600
  // ticks at 50 a second put the start 12000 ms ago. Keeping the old start would make the pacing
  // see a sudden lead or lag.
  top->FrameStartMs = GetElapsedMilliseconds() - static_cast<uint32_t>(ticks * 1000u / static_cast<uint32_t>(rate));
  Platform().timeBeginPeriod(PeriodFor(static_cast<uint32_t>(rate)));
}

// Reads the window's options, changes just the wait bit and writes them back, so the other options
// survive. Nothing is touched when the bit already has the wanted state.
void SetVSync(bool on) {
  PlayerApp* app = CurrentApp();
  PlayerApp* top = TopApp(app);
  FrameData* frame = CurrentFrame();
  if (!top || !top->FrameDisplayWindow) return;
  const intptr_t options = ControlDisplayWindow(top->FrameDisplayWindow, kWindowOptionsRead, 0);
  if (((options & kWaitVerticalBlank) != 0) == on) return;
  VsyncRequested = on ? 1 : 0;
  ControlDisplayWindow(top->FrameDisplayWindow, kWindowOptionsWrite,
                       on ? (options | kWaitVerticalBlank) : (options & ~kWaitVerticalBlank));
  if (frame && frame->WindowSurface) {
    if (frame->FrameEffectSurface) {
      DeleteSurfaceHandle(frame->FrameEffectSurface);
      frame->FrameEffectSurface = nullptr;
    }
    // Operation 3 is used only when switching on from the top application itself; a
    // sub-application passes 2 in both directions.
    frame->WindowSurface->CallDisplayOp11(on && app == top ? 3 : 2);
  }
}

// Releases what each backdrop owns before the array that holds it. A layer without backdrops
// returns early and raises no change bits.
void DeleteLayerBackdrops(int32_t layer) {
  RunFrame* run = CurrentRunFrame();
  FrameData* frame = CurrentFrame();
  if (!run || !frame || !frame->Layers || layer < 1 || layer > frame->LayerCount) return;
  FrameLayer& l = frame->Layers[layer - 1];
  auto* backdrops = static_cast<RuntimeBackdrop*>(l.Backdrops);
  if (!backdrops) return;
  for (int32_t i = 0; i < l.BackdropCount; ++i) {
    RuntimeBackdrop& b = backdrops[i];
    for (void*& sprite : b.Sprites) {
      if (sprite && run->Display) DeleteSprite(run->Display, static_cast<SpriteRec*>(sprite));
      sprite = nullptr;
    }
    DestroyEngineStaticBody(b.EngineBody);
    b.EngineBody = 0;
    // Only ink effect 13 keeps an effect object in the parameter; for other effects the cast would
    // turn a plain number into a pointer.
    if ((b.InkEffect & 0xFFFF) == 13) DeleteEffect(reinterpret_cast<CEffectEx*>(b.InkParam));
  }
  FreeAndClear(l.Backdrops);
  // The count must fall with the array, since loops over the backdrops rely on it.
  l.BackdropCount = 0;
  l.Flags |= kLayerChanged;
  run->DisplayChanges |= kDisplayBackdrops;
}

// One body serves both axes: the references below pick the width or height fields, and the
// rectangle indices 0 and 2 or 1 and 3 follow the same choice.
void SetFrameSize(int32_t size, bool height) {
  RunFrame* run = CurrentRunFrame();
  FrameData* frame = CurrentFrame();
  PlayerApp* app = CurrentApp();
  if (!run || !frame || !app || size < 1) return;
  int32_t& frameSize = height ? frame->Header.Height : frame->Header.Width;
  int32_t& viewSize = height ? frame->ViewHeight : frame->ViewWidth;
  int32_t& virtualSize = height ? run->VirtualHeight : run->VirtualWidth;
  // Kept because the test on the virtual size below needs the size from before the change.
  const int32_t old = frameSize;
  frameSize = size;
  // The view only ever shrinks here; a larger frame leaves it, and so the window surface, as it
  // was.
  const bool shrunk = size < viewSize;
  if (shrunk) viewSize = size;
  // The virtual area follows only while it still equals the frame's old size; one set to a
  // different size is left alone.
  if (virtualSize == old) {
    virtualSize = size;
    frame->VirtualRect[height ? 3 : 2] = frame->VirtualRect[height ? 1 : 0] + size;
    // A width of 1000 gives 1480. The sum is tested in 64 bits first, so a huge size stops at
    // INT32_MAX instead of overflowing.
    run->ActivityRect[height ? 3 : 2] = static_cast<int32_t>(
        int64_t{size} + (height ? kMarginY : kMarginX) > INT32_MAX ? INT32_MAX : size + (height ? kMarginY : kMarginX));
  }
  // The planes are rebuilt for the new size. With plane coordinates, a 640 by 480 frame gets the
  // rectangle -64, -16 to 704, 496.
  if (DisplayWindow* display = run->Display) {
    FreeCollisionPlanes(display);
    if (!(frame->Header.Flags & kFramePlaneCoordinates))
      CreateCollisionPlanes(display, 0x40, 0x10, static_cast<int>(frame->CollisionMode));
    else
      CreateCollisionPlanesInRect(display, -64, -16, frame->Header.Width + 64, frame->Header.Height + 16,
                                  static_cast<int>(frame->CollisionMode));
  }
  for (int32_t i = 0; frame->Layers && i < frame->LayerCount; ++i) FreeLayerZoneLists(&frame->Layers[i]);
  if (shrunk && !(frame->Header.Flags & kFrameNoEffectSurface) && run->Display && app->displayPrototype) {
    // The window surface follows the smaller frame.
    cSurfaceHandle* surface = NewSurfaceHandle();
    // The new surface is adopted only once it is created and valid; otherwise it is deleted and
    // the frame keeps its old one.
    if (surface && surface->Create(frame->ViewWidth, frame->ViewHeight, app->displayPrototype) && surface->IsValid()) {
      cSurfaceHandle* old = frame->WindowSurface;
      PrepareWindowSurface(app, surface);
      if (old && old->IsValid()) surface->CopyScreenModeFrom(old);
      // The display and the frame are both switched to the new surface before the old one is
      // deleted, so neither is left pointing at freed memory. The old one must also last until its
      // screen mode has been copied.
      AttachWindowSurface(run->Display, surface);
      if (!(Host.DisplayFlags & kModeDisplayModule)) surface->Fill(frame->Header.BackgroundColour);
      frame->WindowSurface = surface;
      PlaceFrameWindow();
      FreeFrameEffectSurface(frame);
      // The images kept at the old size go with the old surface.
      if (app->CaptureSurface) DeleteSurfaceHandle(app->CaptureSurface);
      app->CaptureSurface = nullptr;
      if (old) DeleteSurfaceHandle(old);
    } else if (surface) {
      DeleteSurfaceHandle(surface);
    }
  }
  run->DisplayChanges |= kDisplayBackground | kDisplayFrameSize;
}

}  // namespace velm
