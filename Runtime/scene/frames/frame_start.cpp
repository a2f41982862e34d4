#include "scene/frames/frame_start.h"

#include <cstring>

#include "data/effects/ink_effects.h"
#include "data/event_program/event_program.h"
#include "data/reader/frame_reader.h"
#include "data/reader/object_def_data.h"
#include "display/rendering/frame_rendering.h"
#include "display/windows/app_menu.h"
#include "display/windows/frame_placement.h"
#include "ground/process/media_seams.h"
#include "ground/process/shell_state.h"
#include "ground/records/current_app.h"
#include "ground/records/extensions.h"
#include "ground/records/runtime_hooks.h"
#include "objects/globals/global_objects.h"
#include "objects/instances/object_instances.h"
#include "objects/records/object_sprites.h"
#include "scene/frames/app_file.h"
#include "scene/frames/frame_load.h"
#include "scene/frames/layer_backdrops.h"
#include "scene/frames/run_frame.h"
#include "scene/plugins/extension_binding.h"
#include "shell/input/mouse_capture.h"
#include "shell/startup/display_mode.h"
#include "velm/collision.h"
#include "velm/display_window.h"
#include "velm/media.h"
#include "velm/surface_handle.h"

namespace velm {

int32_t (*RunFramePassRoutine)() = nullptr;

namespace {

bool IsDirect3D() { return Host.DisplayFlags & 0x10; }

void RemoveInputMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
  }
  while (PeekMessageW(&message, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
  }
}

// Destroys the run's objects and frees the event program's arrays and the
// run frame; the cursor's capture ends with the objects when the run began
// one.
void FreeRun(FrameData* frame, bool captured) {
  if (frame->Run) {
    DestroyAllObjects();
    if (captured) EndMouseCapture();
  }
  if (Hooks.FreeEventProgramArrays) Hooks.FreeEventProgramArrays();
  FreeRunFrame();
}

// Destroys everything a run built, down to freeing the run frame.
void TearDownRun(PlayerApp* app, FrameData* frame) {
  ReleaseLayerSprites(frame, false);
  if (!(app->Header.flags2 & kFlags2KeepSounds) && Hooks.StopAllSounds) Hooks.StopAllSounds();
  FreeRun(frame, true);
}

// The layer effects: each layer takes its ink effect and parameter from the
// frame's records; a shader effect gets an instance of its own in place of
// the parameter (one made by an earlier start of the frame is replaced), and
// draws without effect when none can be made.
void ApplyLayerEffects(DisplayWindow* display, FrameData* frame) {
  for (int32_t i = 0; frame->LayerEffects && i < frame->LayerCount; ++i) {
    FrameLayer& layer = frame->Layers[i];
    FrameEffectRecord record;
    if (!ReadLayerEffectRecord(frame->LayerEffects, frame->LayerEffectsSize, static_cast<uint32_t>(i), &record))
      continue;
    if (IsShaderInk(layer.InkEffect)) DeleteEffect(reinterpret_cast<CEffectEx*>(layer.InkParam));
    layer.InkEffect = record.inkEffect;
    layer.InkParam = record.inkParam;
    if (IsShaderInk(record.inkEffect)) {
      layer.InkParam = reinterpret_cast<uintptr_t>(CreateEffectInstance(record.params, record.inkParam));
      if (!layer.InkParam) layer.InkEffect &= ~0xFFFFu;
    }
  }
  SetLayerParamCount(display, frame->LayerCount);
  for (int32_t i = 0; i < frame->LayerCount; ++i)
    SetLayerParams(display, i, static_cast<int>(frame->Layers[i].InkEffect), frame->Layers[i].InkParam,
                   (frame->Layers[i].Flags & kLayerEffectFlag) ? 1 : 0);
}

}  // namespace

namespace {

// Plug-in objects without the definition's flag 0x0008 wait for the end of
// the frame's fade-in.
constexpr uint32_t kDefCreateBeforeFadeIn = 0x0008;
constexpr uint32_t kDefNotCreated = 0x20000;

bool LeftForFadeIn(const ObjectDef* def) {
  return def->Type >= kTypeFirstExtension && !(DefObjectFlags(def) & kDefCreateBeforeFadeIn);
}

// Creates the object of a placement at its own position, unless its
// definition is never created; a plug-in's information block is filled again
// afterwards, its subtitle in the host block.
void CreatePlacement(PlayerApp* app, const FramePlacement& p, const ObjectDef* def, uint16_t flags) {
  if (!(DefObjectFlags(def) & kDefNotCreated))
    CreateObjectInstance(p.Handle, p.DefHandle, static_cast<int32_t>(0x80000000), static_cast<int32_t>(0x80000000),
                         -1, flags, -1, -1);
  const ExtensionRecord* plugin = ExtensionRecordOfType(app, def->Type);
  if (plugin && plugin->Subtitle && plugin->GetRunObjectInfos) {
    Host.Subtitle = plugin->Subtitle;
    plugin->GetRunObjectInfos(&Host, &ExtensionRoutinesOfType(app, def->Type)->Info);
  }
}

}  // namespace

int32_t CreatePlacedObjects(bool hasFadeIn) {
  RunFrame* run = CurrentRunFrame();
  PlayerApp* app = CurrentApp();
  FrameData* frame = CurrentFrame();
  const int kept = GetWindowFlags(run->Display);
  SetWindowFlags(run->Display, kept | kWindowFlagManyObjects);
  frame->PlacementCursor = 0;
  while (FramePlacement* p = NextPlacedObject(app, frame)) {
    if (p->ParentType != 0) continue;
    const ObjectDef* def = PlacementDef(app, *p);
    if (!def) continue;
    const bool visible = DefOptionByte(def) & kDefOptionVisibleAtStart;
    if (def->Type == kTypeQuestion && !visible) continue;
    if (hasFadeIn && LeftForFadeIn(def)) continue;
    uint16_t flags = 0x0008;
    if (def->Type == kTypeText) flags |= 0x0004;
    if (!visible) flags |= 0x0002;
    CreatePlacement(app, *p, def, flags);
  }
  run->RunFrameFlags &= ~kRunFramePlacingObjects;
  SetWindowFlags(run->Display, kept);
  return 0;
}

int32_t CreateDelayedObjects() {
  RunFrame* run = CurrentRunFrame();
  PlayerApp* app = CurrentApp();
  FrameData* frame = CurrentFrame();
  if (!run || !frame) return 0;
  run->RunFrameFlags &= ~kRunFrameFadeInPending;
  UpdateLayerBackdrops(0x102);
  for (uint32_t i = 0; i < run->MaxObjects; ++i)
    if (ObjectRecord* object = run->ObjectTable[i].object)
      if (object->ObjectFlags & kObjSprite) RecreateObjectSprite(object);
  // The plug-in objects left for now, hidden when not visible at start as
  // they would be in a frame without fade-in.
  frame->PlacementCursor = 0;
  while (FramePlacement* p = NextPlacedObject(app, frame)) {
    const ObjectDef* def = p->ParentType == 0 ? PlacementDef(app, *p) : nullptr;
    if (!def || !LeftForFadeIn(def)) continue;
    CreatePlacement(app, *p, def, (DefOptionByte(def) & kDefOptionVisibleAtStart) ? 0x0008 : 0x000A);
  }
  if (Hooks.PrepareEventProgram) Hooks.PrepareEventProgram();
  run->FrameStartMs -= frame->FadeInElapsedMs;
  run->FrameTickBase -= frame->FadeInElapsedTicks;
  return 0;
}

int32_t StartFrameRun(bool hasFadeIn) {
  PlayerApp* app = CurrentApp();
  FrameData* frame = CurrentFrame();
  if (app->StartPosition && Hooks.LoadAppPosition) {
    int32_t frameWord = 0;
    // A file refused before the run was built (it changed since the request,
    // or cannot be opened any more) also reports 1: its message was shown,
    // and the frame starts from its beginning.
    if (Hooks.LoadAppPosition(INVALID_HANDLE_VALUE, &frameWord) == 1 && frame->Run) {
      if (hasFadeIn) frame->Run->RunFrameFlags |= kRunFrameFadeInPending;
      return 0;
    }
    Media.StopSound(app->Media, 1, 0);
    Media.StopSound(app->Media, 2, 0);
    TearDownRun(app, frame);
  }
  MarkObjectDefsUsedInFrame(app, frame);
  uint32_t used = 1;
  for (uint32_t i = 0; i < app->DefCount; ++i)
    if ((app->Defs[i].State & kDefUsedInFrame) && app->Defs[i].Type >= kTypeAnimated) ++used;
  if (used > frame->objectInfoCount) frame->objectInfoCount = static_cast<uint16_t>(used > 0xFFFF ? 0xFFFF : used);
  if (AllocRunFrame()) return -1;
  RunFrame* run = frame->Run;
  if (hasFadeIn) run->RunFrameFlags |= kRunFrameFadeInPending;
  ClearObjectTable();
  ReleaseLayerSprites(frame, false);
  ResetEventProgram();
  InitFrameRun();
  CreatePlacedObjects(hasFadeIn);
  UpdateLayerBackdrops(0x102);
  RestoreGlobalObjects();
  if (Hooks.PrepareEventProgram) {
    const int rc = Hooks.PrepareEventProgram();
    if (rc) return rc;
  }
  BeginMouseCapture();
  run->EndRequestParam = 0;
  InitFrameRun();
  run->MarkedObject = nullptr;
  return 0;
}

namespace {

// The restore routine of a frame's window surface (the user value is the
// application).
void RestoreFrameSurfaces(int, intptr_t user) {
  PlayerApp* app = reinterpret_cast<PlayerApp*>(user);
  if (app && app->FrameCleanup) app->FrameCleanup(app);
}

// A sub-application's frame window takes the size its parent gave it; a
// pop-up's frame goes around that size, unless the size given is already
// its window's (a pop-up its object makes again keeps its window). A
// stretched nested frame fills its window.
void SizeSubAppFrameWindow(PlayerApp* app) {
  const HWND window = app->FrameWindow;
  if (!window) return;
  if ((app->Header.flags1 & kFlags1StretchedDisplay) && app->FrameDisplayWindow)
    SetWindowFlags(app->FrameDisplayWindow, GetWindowFlags(app->FrameDisplayWindow) | kWindowStretch);
  const bool windowSize = (app->SubAppOptions & kSubSizeGiven) != 0;
  app->SubAppOptions &= ~kSubSizeGiven;
  RECT size{0, 0, app->dockedWidth, app->dockedHeight};
  if (size.right <= 0 || size.bottom <= 0 || IsZoomed(window)) return;
  if ((app->SubAppOptions & kSubPopup) && !windowSize)
    AdjustWindowRectEx(&size, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)));
  SetWindowPos(window, nullptr, 0, 0, size.right - size.left, size.bottom - size.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// How a frame window appears: hidden while a Direct3D display fills the
// screen, or when the frame is drawn into its parent's image.
int FrameWindowShowCommand(const PlayerApp* app) {
  return (FullScreenOn && IsDirect3D()) || (app->SubAppOptions & kSubDrawnIntoParent) ? SW_HIDE : SW_SHOWNORMAL;
}

// In full screen on the 8-bit display the screen takes the player's palette.
void RealizeFullScreenPalette() {
  if (!FullScreenOn || Host.DisplayModeCode != kModePalette || !Host.Palette) return;
  HDC screen = GetDC(nullptr);
  if (!screen) return;
  const HPALETTE previous = SelectPalette(screen, Host.Palette, FALSE);
  RealizePalette(screen);
  if (previous) SelectPalette(screen, previous, FALSE);
  ReleaseDC(nullptr, screen);
}

}  // namespace

void PrepareWindowSurface(PlayerApp* app, cSurfaceHandle* surface) {
  surface->SetRestoreCallback(RestoreFrameSurfaces, reinterpret_cast<intptr_t>(app));
  if (Host.DisplayFlags & kModeDirect3D11) {
    const int flag = (ExtendedOption(app, 0) & 0x40000000) ? 1 : 0;
    surface->CallDisplayOp102(flag, flag);
  }
  if (app->EffectsUseFlag) surface->CallDisplayOp86(1.0f);
  if (VsyncRequested && !app->Parent) surface->CallDisplayOp11(app->Header.options[1] * 16 | 5);
}

int32_t BeginFrame() {
  PlayerApp* app = CurrentApp();
  int32_t result = 0;
  cSurfaceHandle* previousSurface = nullptr;
  DisplayWindow* display = app->FrameDisplayWindow;
  // An application whose data check failed has no windows to run in.
  if (!display) {
    app->State = kAppQuit;
    return -1;
  }
  if (app->NextFrame != app->CurrentFrame) {
    if (app->Frame) {
      FreeFrameData(app->Frame);
      app->Frame = nullptr;
    }
    if (!LoadFrame(app->NextFrame)) {
      app->State = kAppQuit;
      return -1;
    }
    app->CurrentFrame = app->NextFrame;
  }
  FrameData* frame = app->Frame;
  SetCurrentFrame(frame);
  SetFrameTitle(app, frame);
  BroadcastStartFrame(app, app->CurrentFrame);
  frame->FrameScroll[0] = frame->FrameScroll[1] = frame->FrameScroll[2] = frame->FrameScroll[3] = 0;
  frame->EndCode = frame->EndCode2 = 0;
  ComputeViewSize(app, frame);
  if (!(frame->Header.Flags & kFrameNoEffectSurface)) {
    previousSurface = GetWindowSurface(display, 0);
    cSurfaceHandle* surface = NewSurfaceHandle();
    if (surface) surface->Create(frame->ViewWidth, frame->ViewHeight, app->displayPrototype);
    if (surface && surface->IsValid()) {
      if (frame->WindowSurface && frame->WindowSurface != previousSurface) DeleteSurfaceHandle(frame->WindowSurface);
      frame->WindowSurface = surface;
      PrepareWindowSurface(app, surface);
      if (previousSurface && previousSurface->IsValid()) surface->CopyScreenModeFrom(previousSurface);
      AttachWindowSurface(display, surface);
      if (!IsDirect3D()) {
        if ((frame->Header.Flags & kFrameNoBackgroundFill) && app->CaptureSurface)
          app->CaptureSurface->CopyTo(surface);
        else
          surface->Fill(frame->Header.BackgroundColour);
      }
    } else if (surface) {
      DeleteSurfaceHandle(surface);
      previousSurface = nullptr;
    }
  }
  // The sprite pool: two sprites per object, plus the backdrop sprites of
  // the layers above the first.
  uint32_t backdrops = 0;
  for (int32_t p = 0; p < frame->PlacementCount; ++p)
    if (frame->Placements[p].ObjectType <= kTypeImageBackdrop && frame->Placements[p].Layer != 0) ++backdrops;
  const uint32_t maxObjects = frame->eventProgram ? frame->maxObjects : 300;
  ControlDisplayWindow(display, 1, static_cast<intptr_t>(2 * maxObjects + 16 + backdrops));
  ApplyLayerEffects(display, frame);
  if (!app->InWindowStep) RemoveInputMessages();
  EnableWindowPresent(display, 0);
  if (Host.MainWindow && !IsWindowVisible(Host.MainWindow) && !app->IsSubApp) {
    ApplyMainWindowStyle();
    CenterMainWindow();
    if ((app->Header.flags1 & kFlags1MenuShown) && !(app->Header.flags1 & 0x0080)) ShowAppMenu();
  }
  if (app->FrameWindow && !IsWindowVisible(app->FrameWindow)) PlaceFrameWindow();
  FreeFrameEffectSurface(frame);
  if (!FullScreenOn) CallWindowSurfaceOp81(display);
  if (Host.DisplayModeCode == 3) {
    PlayerApp* top = app;
    while (top->Parent) top = top->Parent;
    const uint8_t* palette = top->Frame && top->Frame->Palette ? top->Frame->Palette : frame->Palette;
    if (palette && frame->WindowSurface) frame->WindowSurface->SetLogPalette(reinterpret_cast<const LOGPALETTE*>(palette), 0);
  }
  UpdateFrameEffectSurface(frame);
  // Objects the events paste as obstacles or platforms need those planes
  // even when no backdrop of the first layer does.
  frame->EventCollisionKinds = EventCollisionKinds(frame);
  frame->CollisionMode = GetFrameCollisionKinds(app, frame) | frame->EventCollisionKinds;
  if (!(frame->Header.Flags & kFramePlaneCoordinates))
    CreateCollisionPlanes(display, 0x40, 0x10, static_cast<int>(frame->CollisionMode));
  else
    CreateCollisionPlanesInRect(display, -64, -16, frame->Header.Width + 64, frame->Header.Height + 16,
                                static_cast<int>(frame->CollisionMode));
  app->FrameStartMs = GetElapsedMilliseconds();
  const bool hasFadeIn = frame->FadeIn && Hooks.StartFrameTransition;
  result = StartFrameRun(hasFadeIn);
  if (result) {
    EnableWindowPresent(display, 1);
    // What the start built goes with the frame: a failed start began no
    // capture of the cursor.
    FreeRun(frame, false);
    // The frame's own surface stays with the display; only which one it is
    // is needed once the frame is freed.
    const cSurfaceHandle* const frameSurface = frame->WindowSurface;
    FreeFrameData(frame);
    app->Frame = nullptr;
    app->CurrentFrame = -1;
    if (app->CaptureSurface) DeleteSurfaceHandle(app->CaptureSurface);
    app->CaptureSurface = nullptr;
    if (previousSurface && previousSurface != frameSurface) DeleteSurfaceHandle(previousSurface);
    app->State = kAppQuit;
    return result;
  }
  app->State = kAppRunning;
  if (hasFadeIn) {
    if (!frame->EndCode && RunFramePassRoutine) {
      frame->EndCode = RunFramePassRoutine();
      // A nested application's frame begun inside a window message keeps
      // what its first pass asked for, as every pass of such a step does:
      // the fade-in runs, and the request is carried out at the first
      // ordinary step of the running frame.
      if (frame->EndCode && !app->InWindowStep) app->State = kAppFrameEnd;
    }
    if (app->State != kAppFrameEnd) app->State = Hooks.StartFrameTransition(0, app->CaptureSurface ? app->CaptureSurface : previousSurface) ? kAppFadeIn : kAppRunning;
  }
  // The windows appear once the frame has its first image, drawn once they
  // all stand where they go.
  const bool locked = app->FrameWindow && LockWindowUpdate(app->FrameWindow);
  if (!app->IsSubApp && Host.MainWindow) {
    if (!IsWindowVisible(Host.MainWindow)) {
      if (app->FrameWindow) ShowWindow(app->FrameWindow, FrameWindowShowCommand(app));
      if (!(app->Header.flags2 & kFlags2HiddenMainWindow))
        ShowWindow(Host.MainWindow, (app->Header.flags1 & kFlags1MaximisedWindow) ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    } else if (app->FrameWindow) {
      if (!IsWindowVisible(app->FrameWindow))
        ShowWindow(app->FrameWindow, FrameWindowShowCommand(app));
      else
        PlaceFrameWindow();
    }
    SendMessageW(Host.MainWindow, WM_QUERYNEWPALETTE, 0, 0);
  } else if (app->IsSubApp) {
    SizeSubAppFrameWindow(app);
    // A sub-application shown by its object appears with its first image.
    if (app->shown && app->FrameWindow && !IsWindowVisible(app->FrameWindow))
      ShowWindow(app->FrameWindow, FrameWindowShowCommand(app));
  }
  if (locked) LockWindowUpdate(nullptr);
  if (app->CaptureSurface) DeleteSurfaceHandle(app->CaptureSurface);
  app->CaptureSurface = nullptr;
  if (previousSurface && previousSurface != frame->WindowSurface) DeleteSurfaceHandle(previousSurface);
  RealizeFullScreenPalette();
  EnableWindowPresent(display, 1);
  return 0;
}

void DestroyAllObjects() {
  RunFrame* run = CurrentRunFrame();
  if (!run || !run->ObjectTable) return;
  const int kept = GetWindowFlags(run->Display);
  SetWindowFlags(run->Display, kept | kWindowFlagManyObjects);
  constexpr uint32_t kEngine = 'G' | 'E' << 8 | '2' << 16 | static_cast<uint32_t>('B') << 24;
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t i = 0; i < run->MaxObjects; ++i) {
      ObjectRecord* object = run->ObjectTable[i].object;
      if (!object) continue;
      const bool engine = object->ObjectType >= kTypeFirstExtension && object->Identifier == kEngine;
      if (engine == (pass == 1)) DestroyObjectInstance(static_cast<int32_t>(i), 1);
    }
  }
  run->BackgroundChainHead = 0x8000;
  SetWindowFlags(run->Display, kept);
}

void FinishFrame() {
  PlayerApp* app = CurrentApp();
  FrameData* frame = app->Frame;
  if (!frame) {
    app->State = kAppQuit;
    return;
  }
  // A quit asked for before the frame ends (a quit command that a fade's
  // step took) stays: the end code may still hold the frame change that the
  // frame's last pass asked for, which must not start another frame.
  const bool quitAsked = app->State == kAppQuit;
  int32_t code = frame->EndCode;
  if (code > 100) code = -2;
  const uint32_t param = frame->Run ? frame->Run->EndRequestParam : 0;
  SaveGlobalObjects();
  TearDownRun(app, frame);
  BroadcastEndFrame(app, app->CurrentFrame);
  const int32_t frames = static_cast<int32_t>(app->FramesSeen);
  if (quitAsked || (app->Header.flags2 & kFlags2NoPasswords)) {
    app->State = kAppQuit;
  } else {
    switch (static_cast<int16_t>(code)) {
      case kEndNext:
        app->NextFrame = app->CurrentFrame + 1;
        app->State = kAppFrameStart;
        break;
      case kEndPrevious:
        app->NextFrame = app->CurrentFrame > 0 ? app->CurrentFrame - 1 : 0;
        app->State = kAppFrameStart;
        break;
      case kEndJump:
        app->State = kAppFrameStart;
        if (param & 0x8000) {
          int32_t target = static_cast<int32_t>(param & 0x7FFF);
          if (target > frames - 1) target = frames - 1;
          app->NextFrame = target < 0 ? 0 : target;
        } else if (param < app->FrameHandleCount && app->FrameHandles[param] != 0xFFFF) {
          app->NextFrame = app->FrameHandles[param];
        } else {
          app->NextFrame = app->CurrentFrame + 1;
        }
        break;
      case kEndRestartApp:
        app->NextFrame = app->StartFrameIndex;
        app->State = kAppStart;
        break;
      default:
        app->State = kAppQuit;
        break;
    }
  }
  if (app->State == kAppFrameStart && (app->NextFrame < 0 || app->NextFrame >= frames)) app->State = kAppQuit;
  if (!app->InWindowStep) RemoveInputMessages();
  if (!(app->State == kAppFrameStart && app->NextFrame == app->CurrentFrame)) {
    FreeCollisionPlanes(app->FrameDisplayWindow);
    FreeFrameData(frame);
    app->Frame = nullptr;
    app->CurrentFrame = -1;
  }
}

int32_t RestartFrameInPlace() {
  PlayerApp* app = CurrentApp();
  FrameData* frame = CurrentFrame();
  Media.StopSound(app->Media, 1, 0);
  Media.StopSound(app->Media, 2, 0);
  TearDownRun(app, frame);
  frame->FrameScroll[0] = frame->FrameScroll[1] = frame->FrameScroll[2] = frame->FrameScroll[3] = 0;
  if (AllocRunFrame()) return -2;
  ClearObjectTable();
  ReleaseLayerSprites(frame, false);
  ResetEventProgram();
  InitFrameRun();
  CreatePlacedObjects(false);
  UpdateLayerBackdrops(0x00A);
  RestoreGlobalObjects();
  if (Hooks.PrepareEventProgram && Hooks.PrepareEventProgram()) return -2;
  BroadcastStartFrame(app, app->CurrentFrame);
  InitFrameRun();
  BeginMouseCapture();
  frame->Run->EndRequestParam = 0;
  return 0;
}

}  // namespace velm
