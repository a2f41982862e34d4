// The sub-application object's own conditions, actions and expressions, in
// the plug-ins' calling convention: each takes the object and the values of
// its first two parameters. Whatever touches the nested application makes it
// current and makes the running one current again.
#include <windows.h>

#include <cstring>

#include "application/sub_application/sub_app_object.h"
#include "display/windows/frame_placement.h"
#include "events/dispatch/event_dispatch.h"
#include "events/plugins/param_services.h"
#include "events/values/run_values.h"
#include "ground/records/app_holds.h"
#include "ground/records/current_app.h"
#include "ground/records/position_hooks.h"
#include "ground/records/runtime_hooks.h"
#include "scene/frames/run_globals.h"
#include "shell/frame_services/frame_pause.h"
#include "shell/startup/display_mode.h"

namespace velm {

namespace {

constexpr uint16_t kFlags3OwnGlobals = 0x0008;
// Fits in 12 bits, so a jump's frame number never reaches the 0x8000 bit set beside it.
constexpr uint32_t kLastJumpFrame = 4095;

PlayerApp* Nested(ObjectRecord* object) {
  SubAppData* data = SubAppOf(object);
  return data ? data->RunningApp : nullptr;
}

// The nested frame's end request, when its frame runs and none is pending.
RunFrame* FreeToEnd(ObjectRecord* object) {
  // A non-null result here guarantees both Frame and Run, so neither needs a check of its own.
  PlayerApp* app = SubAppRunningFrame(object);
  RunFrame* run = app ? app->Frame->Run : nullptr;
  return run && !run->EndRequest ? run : nullptr;
}

// Only leaves a request in the nested run record; the frame does not end inside this call. With a
// request already pending the new one is dropped, so the first one wins.
uintptr_t Request(ObjectRecord* object, int16_t request) {
  if (RunFrame* run = FreeToEnd(object)) run->EndRequest = request;
  return 0;
}

// The nested application whose globals a 1-based number reaches, or null.
PlayerApp* GlobalsOf(ObjectRecord* object, int32_t number) {
  PlayerApp* app = Nested(object);
  // Refusing numbers below 1 lets callers pass number - 1 as a zero-based index.
  if (!app || number < 1 || (app->Header.flags3 & kFlags3OwnGlobals)) return nullptr;
  return app;
}

// Runs `step` with the nested application current, held while its code
// runs (its plug-ins told of a pause, its windows' messages).
template <typename Step>
void WithNested(PlayerApp* app, Step step) {
  // Taken before the switch and kept until the previous application is current again, so a stop
  // caused by the step cannot free the application while it is still in use here.
  AppHold hold(app);
  PlayerApp* previous = SetCurrentApp(app);
  step();
  SetCurrentApp(previous);
}

// ---- Conditions.

uintptr_t VELM_STDCALL CndSubAppFrameChanged(ObjectRecord* object, uintptr_t, uintptr_t) {
  SubAppData* data = SubAppOf(object);
  // True for one update after a change: when the nested frame goes from 2 to 3, the next handle
  // pass leaves 2 and 3 here, and the pass after that 3 and 3. A start sets both words alike, so
  // it reports nothing.
  return data && data->RunningApp && data->SeenFrame != data->PreviousFrame;
}

// Also true when the nested application never started or its start failed.
uintptr_t VELM_STDCALL CndSubAppFinished(ObjectRecord* object, uintptr_t, uintptr_t) { return !Nested(object); }

uintptr_t VELM_STDCALL CndSubAppVisible(ObjectRecord* object, uintptr_t, uintptr_t) {
  const PlayerApp* app = Nested(object);
  // Reads the flag rather than the window, since an application drawn into its parent counts as
  // shown while its window stays hidden.
  return app && app->shown;
}

uintptr_t VELM_STDCALL CndSubAppPaused(ObjectRecord* object, uintptr_t, uintptr_t) {
  const PlayerApp* app = SubAppRunningFrame(object);
  return app && app->Frame->Run->PauseCount != 0;
}

// ---- Actions.

uintptr_t VELM_STDCALL ActSubAppRestart(ObjectRecord* object, uintptr_t, uintptr_t) {
  // A running frame with no request pending restarts through its own end request. Otherwise the
  // nested application, if there is one, is stopped and a new one started at once.
  if (RunFrame* run = FreeToEnd(object)) {
    run->EndRequest = kEndRestartApp;
    return 0;
  }
  StopSubApplication(object);
  // With create 0 the object's position is not offset again by the parent window's origin, as
  // happens when a pop-up is first created. Frame -1 takes the record's start frame for own data,
  // else frame 0.
  StartSubApplication(object, 0, -1);
  return 0;
}

uintptr_t VELM_STDCALL ActSubAppRestartFrame(ObjectRecord* object, uintptr_t, uintptr_t) {
  return Request(object, kEndRestartFrame);
}
uintptr_t VELM_STDCALL ActSubAppNextFrame(ObjectRecord* object, uintptr_t, uintptr_t) {
  return Request(object, kEndNext);
}
uintptr_t VELM_STDCALL ActSubAppPreviousFrame(ObjectRecord* object, uintptr_t, uintptr_t) {
  return Request(object, kEndPrevious);
}
uintptr_t VELM_STDCALL ActSubAppEnd(ObjectRecord* object, uintptr_t, uintptr_t) { return Request(object, kEndQuit); }

uintptr_t VELM_STDCALL ActSubAppLoadFile(ObjectRecord* object, uintptr_t name, uintptr_t) {
  const wchar_t* file = reinterpret_cast<const wchar_t*>(name);
  PlayerApp* app = Nested(object);
  if (!app) {
    // With nothing to inherit from, zero sizes and visibility -1 leave both choices to the
    // object's record.
    StartSubApplicationFile(object, file, 0, 0, -1);
    return 0;
  }
  // The new application keeps the old one's window size and visibility.
  RECT window{};
  int32_t visible = 0;
  // Read before the stop, which can destroy this window. Without a window the size stays 0 by 0
  // and the new application starts hidden.
  if (app->FrameWindow) {
    GetWindowRect(app->FrameWindow, &window);
    visible = IsWindowVisible(app->FrameWindow) ? 1 : 0;
  }
  StopSubApplication(object);
  StartSubApplicationFile(object, file, window.right - window.left, window.bottom - window.top, visible);
  return 0;
}

uintptr_t VELM_STDCALL ActSubAppJumpToFrame(ObjectRecord* object, uintptr_t frame, uintptr_t) {
  const int32_t n = static_cast<int32_t>(frame);
  if (n < 0 || n > static_cast<int32_t>(kLastJumpFrame)) return 0;
  if (RunFrame* run = FreeToEnd(object)) {
    run->EndRequest = kEndJump;
    // The 0x8000 bit marks the value as a frame number given directly: frame 3 is stored as
    // 0x8003.
    run->EndRequestParam = 0x8000u | static_cast<uint32_t>(n);
  }
  return 0;
}

uintptr_t VELM_STDCALL ActSubAppSetGlobalValue(ObjectRecord* object, uintptr_t number, uintptr_t value) {
  const int32_t n = static_cast<int32_t>(number);
  PlayerApp* app = GlobalsOf(object, n);
  if (!app) return 0;
  // The value parameter's own value is kept by the call: a double stays one.
  RunValue v{};
  // The nested application is not made current in this action, so this is the run record of the
  // calling frame, whose PluginValues[1] holds the second parameter. The plain argument is used as
  // an integer when that value is not a double.
  const RunFrame* run = CurrentRunFrame();
  if (run && run->PluginValues[1].Type == kValueDouble)
    SetDouble(&v, run->PluginValues[1].Double);
  else
    SetInt(&v, static_cast<int32_t>(value));
  SetGlobalValue(app, n - 1, v);
  return 0;
}

uintptr_t VELM_STDCALL ActSubAppSetGlobalString(ObjectRecord* object, uintptr_t number, uintptr_t text) {
  const int32_t n = static_cast<int32_t>(number);
  if (PlayerApp* app = GlobalsOf(object, n)) SetGlobalString(app, n - 1, reinterpret_cast<const wchar_t*>(text));
  return 0;
}

// The shown flag records the wish even where the window must stay hidden, and the visibility
// condition and the drawing into the parent go by that flag.
void ShowOrHide(ObjectRecord* object, bool show) {
  PlayerApp* app = Nested(object);
  if (!app) return;
  app->shown = show ? 1 : 0;
  // The window stays hidden when the application is drawn into its parent, or in full screen while
  // a Direct3D module draws.
  const bool keepHidden = (app->SubAppOptions & kSubDrawnIntoParent) || (FullScreenOn && (Host.DisplayFlags & 0x10));
  WithNested(app, [&] {
    if (app->FrameWindow) ShowWindow(app->FrameWindow, show && !keepHidden ? SW_SHOWNORMAL : SW_HIDE);
    // Showing or hiding a docked window changes the room left for the others, so they are arranged
    // again.
    if (app->SubAppOptions & kSubDocked) ArrangeDockedWindows();
  });
}

uintptr_t VELM_STDCALL ActSubAppShow(ObjectRecord* object, uintptr_t, uintptr_t) {
  ShowOrHide(object, true);
  return 0;
}

uintptr_t VELM_STDCALL ActSubAppHide(ObjectRecord* object, uintptr_t, uintptr_t) {
  ShowOrHide(object, false);
  return 0;
}

uintptr_t VELM_STDCALL ActSubAppPause(ObjectRecord* object, uintptr_t, uintptr_t) {
  // The pause routine takes no application and works on the current one, hence the switch around
  // it.
  if (PlayerApp* app = SubAppRunningFrame(object)) WithNested(app, [] { EnterFramePause(); });
  return 0;
}

uintptr_t VELM_STDCALL ActSubAppResume(ObjectRecord* object, uintptr_t, uintptr_t) {
  if (PlayerApp* app = SubAppRunningFrame(object)) WithNested(app, [] { LeaveFramePause(); });
  return 0;
}

// The object's options: the nested application's, else its record's as the
// object's size reads them.
bool TakesObjectSize(ObjectRecord* object) {
  const PlayerApp* app = Nested(object);
  return app && (app->SubAppOptions & kSubKeepSize);
}

uintptr_t VELM_STDCALL ActSubAppSetWidth(ObjectRecord* object, uintptr_t width, uintptr_t) {
  SubAppData* data = SubAppOf(object);
  if (!data) return 0;
  // The box and the object keep the same width. The nested window is not resized here: the next
  // step compares it with the object and makes it follow.
  data->BoxWidth = object->Width = static_cast<int32_t>(width);
  // TakesObjectSize is true only with a nested application, so RunningApp is not null here.
  if (TakesObjectSize(object)) data->RunningApp->dockedWidth = object->Width;
  return 0;
}

uintptr_t VELM_STDCALL ActSubAppSetHeight(ObjectRecord* object, uintptr_t height, uintptr_t) {
  SubAppData* data = SubAppOf(object);
  if (!data) return 0;
  data->BoxHeight = object->Height = static_cast<int32_t>(height);
  if (TakesObjectSize(object)) data->RunningApp->dockedHeight = object->Height;
  return 0;
}

// ---- Expressions.

uintptr_t VELM_STDCALL ExpSubAppFrame(ObjectRecord* object, void*) {
  const SubAppData* data = SubAppOf(object);
  // Frames count from 0 inside and from 1 in the expression. After the nested application ends,
  // the last frame seen is still returned.
  return data ? static_cast<uint32_t>(data->SeenFrame + 1) : 0;
}

uintptr_t VELM_STDCALL ExpSubAppGlobalValue(ObjectRecord* object, void*) {
  const int32_t n = static_cast<int32_t>(ReadFirstExpressionArgument(object, kWantInt, 0));
  PlayerApp* app = GlobalsOf(object, n);
  if (!app) return 0;
  const RunValue* value = GetGlobalValue(app, n - 1);
  if (value->Type != kValueDouble) return static_cast<uint32_t>(value->Int);
  // Tells the caller that the returned 32 bits are a floating-point value and not an integer.
  object->RunFlags |= kRunResultDouble;
  // The result has room for a float only, so a double loses precision on the way: 1.0 goes back as
  // the bits 0x3F800000, and 0.1 as the nearest float.
  const float f = static_cast<float>(value->Double);
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

uintptr_t VELM_STDCALL ExpSubAppGlobalString(ObjectRecord* object, void*) {
  const int32_t n = static_cast<int32_t>(ReadFirstExpressionArgument(object, kWantInt, 0));
  // Set before the lookup, so that the empty text returned when no globals are reachable is read
  // as a string too.
  object->RunFlags |= kRunResultString;
  PlayerApp* app = GlobalsOf(object, n);
  return reinterpret_cast<uintptr_t>(app ? GetGlobalString(app, n - 1) : L"");
}

}  // namespace

void InstallSubApplicationObject() {
  KindRoutineTable& t = KindRoutines;
  t.Size[kTypeSubApplication] = SubAppObjectSize;
  t.Create[kTypeSubApplication] = CreateSubAppObject;
  t.Destroy[kTypeSubApplication] = DestroySubAppObject;
  t.Handle[kTypeSubApplication] = HandleSubAppObject;
  t.Display[kTypeSubApplication] = StepSubApplication;
  t.Zone[kTypeSubApplication] = SubAppObjectZone;

  // Plug-in kinds are numbered from kTypeRichText, so that type takes entry 0 of this table.
  PluginKindEventRoutines& kind = EventRoutines.PluginKinds[kTypeSubApplication - kTypeRichText];
  // A routine's place in these three arrays is the number it is called by. Moving or inserting one
  // renumbers those after it, so new routines belong at the end.
  const PluginConditionRoutine conditions[] = {CndSubAppFrameChanged, CndSubAppFinished, CndSubAppVisible,
                                               CndSubAppPaused};
  for (size_t i = 0; i < sizeof conditions / sizeof *conditions; ++i) kind.Conditions[i] = conditions[i];
  const PluginActionRoutine actions[] = {
      ActSubAppRestart,   ActSubAppRestartFrame,   ActSubAppNextFrame,      ActSubAppPreviousFrame,
      ActSubAppEnd,       ActSubAppLoadFile,       ActSubAppJumpToFrame,    ActSubAppSetGlobalValue,
      ActSubAppShow,      ActSubAppHide,           ActSubAppSetGlobalString, ActSubAppPause,
      ActSubAppResume,    ActSubAppSetWidth,       ActSubAppSetHeight};
  for (size_t i = 0; i < sizeof actions / sizeof *actions; ++i) kind.Actions[i] = actions[i];
  const PluginExpressionRoutine expressions[] = {ExpSubAppFrame, ExpSubAppGlobalValue, ExpSubAppGlobalString};
  for (size_t i = 0; i < sizeof expressions / sizeof *expressions; ++i) kind.Expressions[i] = expressions[i];

  PositionKinds.SaveSubApp = SaveSubAppPosition;
  PositionKinds.LoadSubApp = LoadSubAppPosition;
  // Ends an application that was stopped while code still held it, once the last hold is released.
  Hooks.EndStoppedApplication = EndNestedApplication;
}

}  // namespace velm
