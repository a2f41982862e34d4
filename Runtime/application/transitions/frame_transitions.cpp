#include "application/transitions/frame_transitions.h"

#include "application/transitions/object_transitions.h"
#include "application/transitions/transition_libraries.h"
#include "data/reader/transition_record.h"
#include "display/rendering/frame_rendering.h"
#include "ground/records/current_app.h"
#include "ground/records/runtime_hooks.h"
#include "scene/frames/frame_start.h"
#include "shell/input/message_pump.h"
#include "velm/display_window.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace velm {

namespace {

constexpr uint16_t kCommandQuit = 1008, kCommandQuitToo = 1009, kCommandRestart = 1010;
// Changed rectangles taken from one step at most.
constexpr int kMaxChangedRects = 4096;

bool IsDirect3D() { return Host.DisplayFlags & 0x10; }

CTransition*& FrameTransition(FrameData* frame) { return reinterpret_cast<CTransition*&>(frame->Transition); }
cSurfaceHandle*& FadeSurface(FrameData* frame, int which) {
  return reinterpret_cast<cSurfaceHandle*&>(frame->FadeSurfaces[which]);
}

void DeleteFadeSurfaces(FrameData* frame) {
  for (int which = 0; which < 2; ++which) {
    if (FadeSurface(frame, which)) DeleteSurfaceHandle(FadeSurface(frame, which));
    FadeSurface(frame, which) = nullptr;
  }
}

// Ends the transition object; after a fade-in whose objects are still to be
// made, makes them with the application current.
void EndFade(PlayerApp* app, FrameData* frame, bool fadeOut, bool createDelayed) {
  if (CTransition* transition = FrameTransition(frame)) {
    transition->End();
    transition->Delete();
    FrameTransition(frame) = nullptr;
    if (app->State == kAppFadeIn) app->State = kAppRunning;
    if (app->State == kAppFadeOut) app->State = kAppFrameEnd;
    if (!fadeOut && createDelayed) {
      PlayerApp* previous = SetCurrentApp(app);
      CreateDelayedObjects();
      SetCurrentApp(previous);
    }
  }
  DeleteFadeSurfaces(frame);
}

// The fade's two images, the current one in the source of a fade-out or the
// destination of a fade-in. On Direct3D both are display-module surfaces of
// type 5 at the window surface's size, the current image copied from the
// frame's effect surface (or the window surface) in a rendering pass;
// otherwise both begin as copies of the window surface.
bool MakeFadeImages(FrameData* frame, cSurfaceHandle* source, cSurfaceHandle* destination, bool fadeOut) {
  cSurfaceHandle* window = frame->WindowSurface;
  if (!IsDirect3D())
    return source->CreateCopy(window, -1, -1) && destination->CreateCopy(window, -1, -1) && source->IsValid() &&
           destination->IsValid();
  cSurfaceHandle* prototype = nullptr;
  GetSurfacePrototype(&prototype, window->GetDepth(), SURF_TYPE_MODULE5, window->GetDriver());
  const int width = window->GetWidth(), height = window->GetHeight();
  if (!prototype || !source->Create(width, height, prototype) || !destination->Create(width, height, prototype) ||
      !source->IsValid() || !destination->IsValid())
    return false;
  cSurfaceHandle* current = fadeOut ? source : destination;
  cSurfaceHandle* image = frame->FrameEffectSurface ? frame->FrameEffectSurface : window;
  current->BeginRendering(0, 0);
  image->Blit(current, 0, 0, 0, 0, 0, 0);
  current->EndRendering();
  return true;
}

// The image the fade-in comes from: the record's colour, else the
// application's border colour with the previous image over it, centred when
// the sizes differ.
void PrepareFadeInSource(const PlayerApp* app, const TransitionRecordView& record, cSurfaceHandle* source,
                         cSurfaceHandle* previousImage) {
  if (record.Flags & kTransitionColourGiven) {
    source->BeginRendering(1, static_cast<int>(record.Colour | 0xFF000000));
    source->Fill(record.Colour);
    source->EndRendering();
    return;
  }
  source->BeginRendering(0, 0);
  source->Fill(app->Header.borderColour);
  if (previousImage && previousImage->IsValid()) {
    const int w = source->GetWidth(), h = source->GetHeight();
    const int pw = previousImage->GetWidth(), ph = previousImage->GetHeight();
    if (pw == w && ph == h)
      previousImage->CopyTo(source);
    else
      previousImage->Blit(source, (w - pw) / 2, (h - ph) / 2, 0, 0, 0, 0);
  }
  source->EndRendering();
}

}  // namespace

int StartFrameTransition(int fadeOut, cSurfaceHandle* previousImage) {
  PlayerApp* app = CurrentApp();
  FrameData* frame = CurrentFrame();
  if (!app || !frame) return 0;
  const uint8_t* stored = fadeOut ? frame->FadeOut : frame->FadeIn;
  const uint32_t size = fadeOut ? frame->FadeOutSize : frame->FadeInSize;
  cSurfaceHandle* window = frame->WindowSurface;
  cSurfaceHandle *source = nullptr, *destination = nullptr;
  TransitionRecordView record;
  bool ok = stored && window && ReadTransitionRecord(stored, size, false, &record);
  if (ok) {
    FrameTransition(frame) = CreateTransitionFromRecord(stored, size, false);
    ok = FrameTransition(frame) != nullptr;
  }
  if (ok) {
    source = NewSurfaceHandle();
    destination = NewSurfaceHandle();
    ok = source && destination && MakeFadeImages(frame, source, destination, fadeOut != 0);
  }
  if (!ok) {
    if (source) DeleteSurfaceHandle(source);
    if (destination) DeleteSurfaceHandle(destination);
    if (!fadeOut) CreateDelayedObjects();
    EndFade(app, frame, fadeOut != 0, false);
    return 0;
  }
  FadeSurface(frame, 0) = source;
  FadeSurface(frame, 1) = destination;
  if (fadeOut) {
    destination->BeginRendering(0, 0);
    destination->Fill((record.Flags & kTransitionColourGiven) ? record.Colour : 0);
    destination->EndRendering();
  } else {
    PrepareFadeInSource(app, record, source, previousImage);
    BeginFrameRendering(1);
    source->CopyTo(window);
    EndFrameRendering();
  }
  BeginFrameRendering(1);
  FrameTransition(frame)->Start(record.DurationMs);
  source->CopyTo(window);
  EndFrameRendering();
  app->State = fadeOut ? kAppFadeOut : kAppFadeIn;
  return 1;
}

int StepFrameTransition() {
  PlayerApp* app = CurrentApp();
  FrameData* frame = CurrentFrame();
  // Without a transition object the fade has ended: the states move on.
  CTransition* transition = app && frame ? FrameTransition(frame) : nullptr;
  if (!transition) return 0;
  MSG message;
  // The top application's fade is stepped again at once by the run loop,
  // which reads no key in between: its keyboard snapshot is taken only when
  // a key is read, a message retrieved or the fade stops going on (then at
  // once, before the frame goes on). A sub-application's step returns into
  // its parent's pass, which may do anything: it takes the snapshot as usual.
  const bool snapshotLater = !app->Parent;
  if (snapshotLater)
    PumpMessagesSnapshotLater(&message, kStopAfterCommand);
  else
    PumpMessages(&message, kStopAfterCommand);
  if (message.message == WM_COMMAND) {
    const uint16_t command = LOWORD(message.wParam);
    if (command == kCommandQuit || command == kCommandQuitToo) {
      SettleKeyboardSnapshot();
      app->State = kAppQuit;
      return 0;
    }
    if (command == kCommandRestart) {
      SettleKeyboardSnapshot();
      app->State = kAppStart;
      frame->EndCode = kEndRestartApp;
      return 0;
    }
  }
  if (app->State != kAppFadeIn && app->State != kAppFadeOut) {
    SettleKeyboardSnapshot();
    return 0;
  }
  if (transition->IsCompleted()) {
    SettleKeyboardSnapshot();
    EndFrameTransition(app, app->State == kAppFadeOut);
    return 0;
  }
  cSurfaceHandle* window = frame->WindowSurface;
  cSurfaceHandle *source = FadeSurface(frame, 0), *destination = FadeSurface(frame, 1);
  const bool hardware = IsDirect3D();
  const int flags = app->State == kAppFadeOut ? kTransitionOut : kTransitionIn;
  RECT* changed = nullptr;
  BeginFrameRendering(0);
  if (transition->GetVersion() >= kTransitionVersion && transition->Query(kTransitionQueryHardware, hardware ? 1 : 0))
    transition->StepEx(window, 0, 0, source, destination, flags, &changed, 0, 0, 0, 0);
  else
    transition->Step(window, source, destination, flags, &changed);
  EndFrameRendering();
  DisplayWindow* display = app->FrameDisplayWindow;
  if (!hardware && display) {
    if (changed) {
      for (int i = 0; i < kMaxChangedRects; ++i) {
        const RECT& r = changed[i];
        if (!r.left && !r.top && !r.right && !r.bottom) break;
        UpdateWindowArea(display, &r);
      }
    } else {
      RECT client = {};
      if (app->FrameWindow) GetClientRect(app->FrameWindow, &client);
      UpdateWindowArea(display, &client);
    }
  }
  if (display) PresentWindow(display);
  return 1;
}

void EndFrameTransition(PlayerApp* app, int fadeOut) {
  if (app && app->Frame) EndFade(app, app->Frame, fadeOut != 0, true);
}

void SubAppFrameCleanup(PlayerApp* app) {
  if (!app) return;
  if (FrameData* frame = app->Frame) {
    FreeFrameEffectSurface(frame);
    // A sub-application drawn into its parent's image tells its surface first.
    if (app->Parent && (app->SubAppOptions & kSubDrawnIntoParent) && frame->WindowSurface)
      frame->WindowSurface->CallDisplayOp83();
    if (app->State == kAppFadeIn || app->State == kAppFadeOut) EndFrameTransition(app, app->State == kAppFadeOut);
    if (RunFrame* run = frame->Run) FreeAllObjectTransitions(run);
  }
  if (app->CaptureSurface) DeleteSurfaceHandle(app->CaptureSurface);
  app->CaptureSurface = nullptr;
}

void InstallTransitions() {
  Hooks.StartFrameTransition = StartFrameTransition;
  Hooks.StepFrameTransition = StepFrameTransition;
  Hooks.EndFrameTransition = EndFrameTransition;
  InstallObjectTransitions();
}

}  // namespace velm
