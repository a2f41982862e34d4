/*
 * Brackets one display update of the current frame and settles what it is drawn into. The opening
 * call creates or drops the frame's second surface as needed and opens a pass on it and on the
 * window surface. The closing call ends the inner pass, copies it through the frame's ink effect,
 * lays the docked sub-applications over the result and closes the window pass last. The surface
 * and the shader instance are kept in the frame record, where a null pointer means they must be
 * made again. Mouse clicks are matched to sub-applications by the same scrolled object positions.
 */
#include "display/rendering/frame_rendering.h"

#include <algorithm>

#include "data/effects/ink_effects.h"
#include "events/triggers/input_events.h"
#include "ground/process/shell_state.h"
#include "ground/records/app_holds.h"
#include "ground/records/current_app.h"
#include "objects/records/kind_data.h"
#include "shell/startup/display_mode.h"
#include "velm/containers.h"
#include "velm/display_window.h"
#include "velm/effect.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace velm {

namespace {

constexpr uint16_t kDisplayModule = 0x10;
constexpr uint16_t kDisplayD3D8 = 0x80;
// Extended options (word 0).
constexpr uint32_t kOptionEffectSurface = 0x02;
constexpr uint32_t kOptionSmoothScaling = 0x04;
constexpr uint32_t kOpaqueAlpha = 0xFF000000;

bool IsDirect3D() { return Host.DisplayFlags & kDisplayModule; }

// The application whose loaded frame this is.
PlayerApp* AppOf(const FrameData* frame) {
  // The current application is tried first, then the running list. When neither owns the frame the
  // current one is still returned, and it may be null, so callers test the result.
  PlayerApp* current = CurrentApp();
  if (current && current->Frame == frame) return current;
  for (uint32_t i = 0; i < RunningAppList.Count; ++i)
    if (RunningAppList.Apps[i] && RunningAppList.Apps[i]->Frame == frame) return RunningAppList.Apps[i];
  return current;
}

// A nested application has a parent and so never counts as full screen, even while FullScreenOn is
// set.
bool TopInFullScreen(const PlayerApp* app) { return app && !app->Parent && FullScreenOn; }

FrameEffectRecord FrameEffectOf(FrameData* frame) {
  FrameEffectRecord record;
  ReadFrameEffectRecord(frame->FrameEffect, frame->FrameEffectSize, &record);
  return record;
}

// The bands of the window surface around the client area take the border
// colour, each only when it is not empty.
void FillBorders(cSurfaceHandle* window, POINT offset, int width, int height, uint32_t colour) {
  const int surfaceWidth = window->GetWidth(), surfaceHeight = window->GetHeight();
  const int right = offset.x + width, bottom = offset.y + height;
  auto band = [&](int x, int y, int w, int h) {
    if (w > 0 && h > 0) window->FillRect(x, y, w, h, colour);
  };
  // The side bands run the full surface height, so the top and bottom ones span just the client
  // width and no pixel is filled twice. For a 1920 x 1080 surface and a 1600 x 900 client at (160,
  // 90), the right band starts at 1760 and is 160 wide, and the bottom one starts at 990 and is 90
  // high.
  band(0, 0, offset.x, surfaceHeight);
  band(right, 0, surfaceWidth - right, surfaceHeight);
  band(offset.x, 0, width, offset.y);
  band(offset.x, bottom, width, surfaceHeight - bottom);
}

// The effect surface into the window surface at the frame window's place.
void CopyEffectSurface(PlayerApp* app, FrameData* frame, cSurfaceHandle* window, cSurfaceHandle* effect) {
  RECT client = {0, 0, 0, 0};
  if (app->FrameWindow) GetClientRect(app->FrameWindow, &client);
  const int width = client.right - client.left, height = client.bottom - client.top;
  const POINT offset = FrameOffset(app);
  const int effectWidth = effect->GetWidth(), effectHeight = effect->GetHeight();
  // With kFrameNoWindowClear, BeginFrameRendering did not clear the window surface to the border
  // colour, so the bands are painted here instead.
  if (TopInFullScreen(app) && (frame->Header.Flags & kFrameNoWindowClear) &&
      !(effectWidth == MonitorWidth && effectHeight == MonitorHeight))
    FillBorders(window, offset, width, height, app->Header.borderColour);
  const int ink = static_cast<int>(FrameEffectOf(frame).inkEffect);
  const uintptr_t parameter = GetFrameEffectParam(frame);
  if ((effectWidth == width && effectHeight == height) || (app->Parent && (app->SubAppOptions & kSubDrawnIntoParent))) {
    effect->Blit(window, offset.x, offset.y, 0, ink, parameter, 0);
  } else if (app->Parent && !(app->SubAppOptions & kSubStretch)) {
    // A nested application that does not stretch is cropped: a 640 x 480 effect surface over a 400
    // x 300 client copies its top left 400 x 300.
    effect->BlitRect(window, offset.x, offset.y, 0, 0, std::min(effectWidth, width), std::min(effectHeight, height), 0,
                     ink, parameter, 0);
  } else {
    const int smooth = (ExtendedOption(app, 0) & kOptionSmoothScaling) ? kStretchResample : 0;
    effect->StretchRect(window, offset.x, offset.y, width, height, 0, 0, effectWidth, effectHeight, 0, ink, parameter,
                        smooth);
  }
}

}  // namespace

POINT FrameOffset(const PlayerApp* app) {
  POINT offset = {0, 0};
  if (TopInFullScreen(app) && app->FrameWindow && Host.MainWindow)
    MapWindowPoints(app->FrameWindow, Host.MainWindow, &offset, 1);
  return offset;
}

bool NeedsFrameEffectSurface(const FrameData* frame) {
  if (!frame || (frame->Header.Flags & kFrameNoEffectSurface) || !IsDirect3D()) return false;
  const PlayerApp* app = AppOf(frame);
  if (frame->FrameSurfaceFlag) return true;
  if (app && (app->NeedsFrameSurface || (ExtendedOption(app, 0) & kOptionEffectSurface))) return true;
  FrameEffectRecord record;
  if (ReadFrameEffectRecord(frame->FrameEffect, frame->FrameEffectSize, &record) && record.inkEffect) return true;
  cSurfaceHandle* window = frame->WindowSurface;
  return TopInFullScreen(app) && window &&
         (window->GetWidth() != MonitorWidth || window->GetHeight() != MonitorHeight);
}

void UpdateFrameEffectSurface(FrameData* frame) {
  if (!frame || frame->FrameEffectSurface || !NeedsFrameEffectSurface(frame)) return;
  cSurfaceHandle* window = frame->WindowSurface;
  if (!window || !window->IsValid()) return;
  const PlayerApp* app = AppOf(frame);
  cSurfaceHandle* prototype = nullptr;
  // The prototype follows the window surface's depth and driver, so the two surfaces match when
  // one is copied into the other.
  GetSurfacePrototype(&prototype, window->GetDepth(), SURF_TYPE_MODULE5, window->GetDriver());
  if (!prototype) return;
  int width = window->GetWidth(), height = window->GetHeight();
  // In full screen the application's own window size caps the surface: 640 x 480 in the header
  // under a 1920 x 1080 window surface gives 640 x 480. A header size of zero or less sets no cap.
  if (FullScreenOn && app) {
    if (app->Header.windowWidth > 0) width = std::min<int>(width, app->Header.windowWidth);
    if (app->Header.windowHeight > 0) height = std::min<int>(height, app->Header.windowHeight);
  }
  cSurfaceHandle* surface = NewSurfaceHandle();
  if (!surface) return;
  // On failure the frame's pointer stays null: this pass draws straight into the window surface
  // and the next BeginFrameRendering tries again.
  if (!surface->Create(width, height, prototype) || !surface->IsValid()) {
    DeleteSurfaceHandle(surface);
    return;
  }
  if (!(Host.DisplayFlags & kDisplayD3D8)) {
    surface->SetTransparentColor(0xFFFFFFFF);
    if (app && app->EffectsUseFlag) surface->CallDisplayOp86(1.0f);
  }
  frame->FrameEffectSurface = surface;
}

uint32_t FrameViewChanges = 0;

void FreeFrameEffectSurface(FrameData* frame) {
  if (!frame || !frame->FrameEffectSurface) return;
  DeleteSurfaceHandle(frame->FrameEffectSurface);
  // BeginFrameRendering and EndFrameRendering choose their path by this pointer, so it must not
  // outlive the surface.
  frame->FrameEffectSurface = nullptr;
  NoteFrameViewChange();
}

CEffectEx* GetFrameEffectInstance(FrameData* frame) {
  if (!frame) return nullptr;
  const FrameEffectRecord record = FrameEffectOf(frame);
  if (!IsShaderInk(record.inkEffect)) return nullptr;
  // The instance is kept on the frame, so later calls return the same one until
  // FreeFrameEffectInstance clears it. If creation gave null, the next call tries again.
  if (!frame->FrameEffectObject) frame->FrameEffectObject = CreateEffectInstance(record.params, record.inkParam);
  return static_cast<CEffectEx*>(frame->FrameEffectObject);
}

void FreeFrameEffectInstance(FrameData* frame) {
  if (!frame) return;
  DeleteEffect(static_cast<CEffectEx*>(frame->FrameEffectObject));
  frame->FrameEffectObject = nullptr;
}

uintptr_t GetFrameEffectParam(FrameData* frame) {
  if (!frame) return 0;
  const FrameEffectRecord record = FrameEffectOf(frame);
  if (IsShaderInk(record.inkEffect)) return reinterpret_cast<uintptr_t>(GetFrameEffectInstance(frame));
  return record.inkParam;
}

void BeginFrameRendering(int clear) {
  PlayerApp* app = CurrentApp();
  FrameData* frame = CurrentFrame();
  if (!IsDirect3D() || !app || !frame || !frame->WindowSurface) return;
  if (!frame->FrameEffectSurface) {
    UpdateFrameEffectSurface(frame);
  } else if (frame->EffectDirty) {
    frame->EffectDirty = 0;
    if (!NeedsFrameEffectSurface(frame)) FreeFrameEffectSurface(frame);
  }
  const uint32_t background = frame->Header.BackgroundColour | kOpaqueAlpha;
  if (cSurfaceHandle* effect = frame->FrameEffectSurface) {
    // With an effect surface, `clear` governs that surface alone. The window surface is cleared to
    // the border colour unless the frame's flag forbids it, since the copy may not cover all of
    // it.
    frame->WindowSurface->BeginRendering((frame->Header.Flags & kFrameNoWindowClear) ? 0 : 1,
                                         static_cast<int>(app->Header.borderColour | kOpaqueAlpha));
    effect->BeginRendering(clear ? 1 : 0, static_cast<int>(background));
  } else {
    frame->WindowSurface->BeginRendering(clear ? 1 : 0, static_cast<int>(background));
  }
}

void EndFrameRendering() {
  PlayerApp* app = CurrentApp();
  FrameData* frame = CurrentFrame();
  if (!app || !frame) return;
  if (!IsDirect3D()) {
    ComposeDockedSubApps(app, frame);
    return;
  }
  cSurfaceHandle* window = frame->WindowSurface;
  // The effect pass has to end before its surface is read, while the window pass stays open to
  // receive the copy. A nonzero result from EndRendering counts as a refusal.
  if (cSurfaceHandle* effect = frame->FrameEffectSurface) {
    // A pass the display module refuses to close leaves the window surface
    // as it is.
    if (!effect->EndRendering() && window) CopyEffectSurface(app, frame, window, effect);
  }
  // This comes after the copy, which would otherwise paint over the sub-applications.
  ComposeDockedSubApps(app, frame);
  // Without a window surface no pass was opened on it.
  if (window) window->EndRendering();
}

void ComposeDockedSubApps(PlayerApp* app, FrameData* frame) {
  if (!frame || !frame->FrameObjectList) return;
  IndexList* list = frame->FrameObjectList;
  cSurfaceHandle* target = frame->WindowSurface;
  const POINT offset = FrameOffset(app);
  for (int cursor = list->GetHead(); cursor;) {
    // The list holds object pointers as integers. GetNext moves the cursor on, so the `continue`
    // below cannot repeat an entry.
    ObjectRecord* object = reinterpret_cast<ObjectRecord*>(list->GetNext(&cursor));
    SubAppData* data = object ? KindData<SubAppData>(object) : nullptr;
    PlayerApp* nested = data ? data->RunningApp : nullptr;
    if (!target || !nested || !nested->Frame || !nested->Frame->WindowSurface) continue;
    cSurfaceHandle* source = nested->Frame->WindowSurface;
    // Object positions are in frame coordinates: X 500 with ScrollX 200 and no offset lands at
    // 300.
    const int x = object->X - (object->Frame ? object->Frame->ScrollX : 0) + offset.x;
    const int y = object->Y - (object->Frame ? object->Frame->ScrollY : 0) + offset.y;
    int width = source->GetWidth(), height = source->GetHeight();
    if (nested->SubAppOptions & kSubStretch) {
      width = object->Width;
      height = object->Height;
      source->Stretch(target, x, y, width, height, 0, 0, 0, 0);
    } else if (nested->SubAppOptions & kSubKeepSize) {
      // These become the size really drawn, which the update rectangle below also uses.
      width = std::min(width, nested->dockedWidth);
      height = std::min(height, nested->dockedHeight);
      source->BlitRect(target, x, y, 0, 0, width, height, 0, 0, 0, 0);
    } else {
      source->Blit(target, x, y, 0, 0, 0, 0);
    }
    if (!IsDirect3D() && app) {
      const RECT drawn = {x, y, x + width, y + height};
      UpdateWindowArea(app->FrameDisplayWindow, &drawn);
    }
  }
  // Entries that were skipped go too, so an object has to be listed again before it is composed in
  // a later pass.
  list->RemoveAll();
}

int RouteClickToSubApp(UINT message, POINT point) {
  RunFrame* run = CurrentRunFrame();
  if (!run || !run->ObjectTable) return 0;
  for (uint32_t i = 0; i < run->MaxObjects; ++i) {
    ObjectRecord* object = run->ObjectTable[i].object;
    if (!object || object->ObjectType != kTypeSubApplication) continue;
    SubAppData* data = KindData<SubAppData>(object);
    PlayerApp* nested = data ? data->RunningApp : nullptr;
    if (!nested || !(nested->SubAppOptions & kSubDrawnIntoParent) || !nested->shown) continue;
    const int left = object->X - run->ScrollX, top = object->Y - run->ScrollY;
    // The right and bottom edges are outside: an object at 100 with width 50 takes 100 to 149.
    if (point.x < left || point.y < top || point.x >= left + object->Width || point.y >= top + object->Height)
      continue;
    // The click runs its events: it is held meanwhile.
    AppHold hold(nested);
    PlayerApp* previous = SetCurrentApp(nested);
    // A nested application without a running frame gets no event, yet the click still counts as
    // taken. The previous application is made current again before the hold is released.
    if (nested->Frame && nested->Frame->Run) OnMouseButtonEvent(message);
    SetCurrentApp(previous);
    hold.Release();
    return 1;
  }
  return 0;
}

}  // namespace velm
