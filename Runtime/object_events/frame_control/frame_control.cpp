/*
 * Carries out the conditions, actions and expressions of the frame object, which are entered by
 * position into the system routine tables. Conditions pass their answer through the item's negate
 * bit. Actions that leave or pause the frame only write a request into the run frame, while the
 * others change frame data, queue a draw task or call the display routines. Expressions write
 * their result into the current level of the run's value stack, so one that evaluates arguments
 * must put the level back first.
 */
#include "object_events/frame_control/frame_control.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

#include "display/windows/full_screen.h"
#include "events/dispatch/event_dispatch.h"
#include "events/records/event_records.h"
#include "events/triggers/input_events.h"
#include "events/values/expression_evaluator.h"
#include "events/values/run_values.h"
#include "ground/records/app_format.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "object_events/common_objects/common_actions.h"
#include "scene/frames/background_collisions.h"
#include "scene/frames/ladder_zones.h"
#include "scene/frames/run_frame.h"
#include "shell/input/input_devices.h"
#include "shell/startup/display_mode.h"
#include "velm/collision.h"
#include "velm/display_window.h"
#include "velm/effect.h"
#include "velm/host_info.h"
#include "velm/surface_handle.h"

namespace velm {

// All entries start null; the delete-backdrop action tests its entry before the call and does
// nothing without it.
FrameControlHooks FrameControl = {};

namespace {

constexpr int kStartPasses = 3;

RunFrame* Run() { return CurrentRunFrame(); }

// A true test on a negated item gives false, and a false one gives true.
bool Held(EventItem* item, bool truth) { return truth != ItemNegated(item); }

int32_t I32Data(EventParam* param) { return static_cast<int32_t>(ReadU32At(ParamData(param))); }

// A parameter of an integer: its own number for the number codes, else its
// expression.
int32_t IntParam(EventParam* param) {
  if (!param) return 0;
  switch (ParamCode(param)) {
    case 2:
    case kParamColour:
      return I32Data(param);
    case kParamShort:
    case kParamFrame:
      // These codes store a signed 16-bit number, so the bytes FF FF read as -1.
      return ReadI16At(ParamData(param));
    default:
      return EvaluateParameterInt(param);
  }
}

// A file name: the literal of code 63, else a string expression.
const wchar_t* TextParam(EventParam* param) {
  // A missing parameter gives the empty text, so callers need no null check for that case.
  if (!param) return kEmptyText;
  if (ParamCode(param) == kParamFileName2) return ParamStoredText(param);
  return EvaluateParameterString(param);
}

// Follows the parents up to the outermost application; null when no application is current.
PlayerApp* TopApp() {
  PlayerApp* app = CurrentApp();
  while (app && app->Parent) app = app->Parent;
  return app;
}

// The state is asked of the outermost application's display window, so a sub-application gets the
// same answer as its host. Without a window the answer is off.
bool VSyncOn() {
  PlayerApp* top = TopApp();
  return top && top->FrameDisplayWindow && (ControlDisplayWindow(top->FrameDisplayWindow, 9, 0) & 0x8);
}

// The previous pass's mark.
bool MarkedLastPass(uint32_t mark) { return mark == Run()->LoopCount - 1; }

// Only a field is written: the calling action returns normally, and another request written before
// this one is read replaces it.
void EndWith(int16_t request) { Run()->EndRequest = request; }

// ---- Conditions.

int32_t CndStartOfFrame(EventItem* item, ObjectRecord*) {
  // LoopCount counts the passes from 1: the first three passes.
  return Held(item, Run()->LoopCount <= kStartPasses);
}
// No state is tested here: the answer is true whenever the routine is run, or false when the item
// is negated.
int32_t CndEndOfFrame(EventItem* item, ObjectRecord*) { return Held(item, true); }
int32_t CndFramePositionLoaded(EventItem* item, ObjectRecord*) { return Held(item, false); }
int32_t CndRaisedOnly(EventItem* item, ObjectRecord*) { return Held(item, true); }
// The counterpart for the variant table: false whenever it is run, so only a negated item holds.
int32_t CndNeverInPass(EventItem* item, ObjectRecord*) { return Held(item, false); }

bool BackdropObstacleAt(int32_t x, int32_t y) {
  RunFrame* run = Run();
  FrameData* frame = CurrentFrame();
  if (!frame) return false;
  // Events give frame coordinates while the tests below take window ones: x 500 with the frame
  // scrolled by 200 is tested at 300.
  const int32_t px = x - run->ScrollX, py = y - run->ScrollY;
  const bool layered = (frame->Header.Flags & kFramePlaneCoordinates) != 0;
  // When the first layer wraps, the scrolled-layer test gives the whole answer and the display's
  // collision plane is not asked.
  if (layered && frame->LayerCount > 0 && frame->Layers &&
      (frame->Layers[0].Flags & (kLayerWrapX | kLayerWrapY)))
    return TestScrolledLayersAt(px, py, 0, 0);
  if (run->Display && TestCollisionPlanePoint(run->Display, px, py, 0)) return true;
  // With one layer the plane has already decided. Other layers are searched only after it reports
  // no obstacle.
  if (frame->LayerCount <= 1) return false;
  if (layered) return TestScrolledLayersAt(px, py, -1, 0);
  return run->Display && FindSpriteAtPoint(run->Display, nullptr, -1, px, py, 9) != 0;
}

// A ladder zone of any layer (zones are in window coordinates).
bool LadderAt(int32_t x, int32_t y) {
  return FindLayerZoneAt(-1, x - Run()->ScrollX, y - Run()->ScrollY) != nullptr;
}

int32_t CndBackdropObstacleAt(EventItem* item, ObjectRecord*) {
  const int32_t x = IntParam(ItemParam(item, 0)), y = IntParam(ItemParam(item, 1));
  return Held(item, BackdropObstacleAt(x, y));
}
int32_t CndLadderAt(EventItem* item, ObjectRecord*) {
  const int32_t x = IntParam(ItemParam(item, 0)), y = IntParam(ItemParam(item, 1));
  return Held(item, LadderAt(x, y));
}
int32_t CndVSyncOn(EventItem* item, ObjectRecord*) { return Held(item, VSyncOn()); }
// The mark holds a pass number: one set in pass 41 makes the plain condition true in pass 42 and
// in no other.
int32_t CndResumedLastPass(EventItem* item, ObjectRecord*) { return Held(item, MarkedLastPass(Run()->ResumeLoopMark)); }
int32_t CndPositionLoaded(EventItem* item, ObjectRecord*) { return Held(item, MarkedLastPass(Run()->PositionLoadMark)); }
int32_t CndPositionSaved(EventItem* item, ObjectRecord*) { return Held(item, MarkedLastPass(Run()->PositionSaveMark)); }

// ---- Actions.

void ActNextFrame(EventItem*) { EndWith(kEndNext); }
void ActPreviousFrame(EventItem*) { EndWith(kEndPrevious); }
void ActPauseApplication(EventItem*) { EndWith(kEndPause); }
void ActEndApplication(EventItem*) { EndWith(kEndQuit); }
void ActRestartApplication(EventItem*) { EndWith(kEndRestartApp); }
void ActRestartFrame(EventItem*) { EndWith(kEndRestartFrame); }

// The target comes from one of two sources: a frame handle, mapped through the application's table
// to an index from 0, or an expression that counts frames from 1, so 3 means index 2. A target
// that cannot be resolved leaves the end request untouched and the frame runs on.
void ActJumpToFrame(EventItem* item) {
  EventParam* param = FirstParam(item);
  if (!param) return;
  int32_t index;
  if (ParamCode(param) == kParamFrame) {
    const PlayerApp* app = CurrentApp();
    const uint16_t handle = ReadU16At(ParamData(param));
    // 0xFFFF marks no frame, both as a handle here and as an entry of the table below.
    if (!app || !app->FrameHandles || handle == 0xFFFF || handle >= app->FrameHandleCount) return;
    const uint16_t mapped = app->FrameHandles[handle];
    if (mapped == 0xFFFF) return;
    index = mapped;
  } else {
    index = EvaluateParameterInt(param) - 1;
  }
  // Catches an expression of 0, which has become -1, as well as numbers past the frame limit.
  if (index < 0 || index >= kMaxFrames) return;
  Run()->EndRequest = kEndJump;
  Run()->EndRequestParam = kJumpTarget | static_cast<uint32_t>(index);
}

void ActCenterDisplay(EventItem* item) {
  EventParam* param = FirstParam(item);
  PositionResult at{};
  if (!param || !ReadPositionParameter(param, 0, &at)) return;
  // The last argument selects the axes: 1 for x, 2 for y, as in the two actions below, and 3 for
  // both.
  ScrollDisplayTo(at.X, at.Y, at.Layer, 3);
}
void ActCenterDisplayX(EventItem* item) { ScrollDisplayTo(IntParam(FirstParam(item)), 0, -1, 1); }
void ActCenterDisplayY(EventItem* item) { ScrollDisplayTo(0, IntParam(FirstParam(item)), -1, 2); }

// Draw tasks: argument 1 the colour; for a zone, arguments 2 to 5 its
// inclusive corners.
void FillPlayfieldTask(DrawTask* task) {
  // The task is queued by its action rather than called, so the run and its display are looked up
  // and tested again here.
  RunFrame* run = Run();
  if (!run || !run->Display) return;
  RECT r = {};
  GetPlayfieldRect(run->Display, &r);
  // The rectangle's right and bottom lie one past the area, while the fill takes inclusive
  // corners: a playfield 640 wide is filled up to column 639.
  FillWindowRect(run->Display, r.left, r.top, r.right - 1, r.bottom - 1, static_cast<COLORREF>(task->Args[0]));
}
void FillZoneTask(DrawTask* task) {
  RunFrame* run = Run();
  if (!run || !run->Display) return;
  FillWindowRect(run->Display, static_cast<int>(task->Args[1]), static_cast<int>(task->Args[2]),
                 static_cast<int>(task->Args[3]), static_cast<int>(task->Args[4]), static_cast<COLORREF>(task->Args[0]));
}

void ActFillPlayfield(EventItem* item) {
  QueueDrawTask(FillPlayfieldTask, static_cast<uint32_t>(IntParam(FirstParam(item))));
}
void ActFillZone(EventItem* item) {
  EventParam* zone = ItemParam(item, 0);
  EventParam* colour = ItemParam(item, 1);
  // Four 16-bit corners must follow the parameter header; a shorter zone queues nothing.
  if (!zone || ParamSize(zone) < static_cast<int16_t>(events::kParamHeader + 8)) return;
  const uint8_t* d = ParamData(zone);
  QueueDrawTask(FillZoneTask, static_cast<uint32_t>(IntParam(colour)), ReadI16At(d), ReadI16At(d + 2),
                ReadI16At(d + 4), ReadI16At(d + 6));
}

void ActFullScreen(EventItem*) {
  const PlayerApp* app = CurrentApp();
  // Only the outermost application may switch the mode, and the flag keeps a repeated action from
  // entering full screen twice.
  if (app && !app->Parent && !FullScreenOn) EnterFullScreen(0);
}
void ActWindowed(EventItem*) {
  const PlayerApp* app = CurrentApp();
  if (app && !app->Parent && FullScreenOn) LeaveFullScreen();
}
void ActSetFrameRate(EventItem* item) { SetFrameRate(IntParam(FirstParam(item))); }

void ActPauseUntilKey(EventItem* item) {
  EventParam* param = FirstParam(item);
  // The key is stored before the pause is requested; a missing parameter stores 0.
  Run()->ResumeKey = param ? ReadI16At(ParamData(param)) : 0;
  EndWith(kEndPause);
}
void ActPauseUntilAnyKey(EventItem*) {
  // The value -1 stands for any key, in place of a key code.
  Run()->ResumeKey = -1;
  // A button held now must be released before it ends the pause.
  Run()->JoystickReleased = IsJoystickButtonDown() ? 0 : 1;
  EndWith(kEndPause);
}
void ActVSyncOn(EventItem*) { SetVSync(true); }
void ActVSyncOff(EventItem*) { SetVSync(false); }

void SetVirtualSize(int32_t size, bool height) {
  RunFrame* run = Run();
  FrameData* frame = CurrentFrame();
  if (!frame) return;
  // The comparison is unsigned, so negative sizes are held at the limit too: -1 becomes
  // 0x7FFFF000. The limit stays 4095 below the 32-bit maximum, which leaves room for the margin of
  // 480 or 300 added below.
  if (static_cast<uint32_t>(size) > 0x7FFFF000u) size = 0x7FFFF000;
  int32_t& virtualSize = height ? run->VirtualHeight : run->VirtualWidth;
  // An unchanged size returns early and leaves both rectangles as they are.
  if (size == virtualSize) return;
  virtualSize = size;
  // The virtual size is kept in several places that must agree: the run's field, the far edge of
  // the frame's rectangle and the activity area beyond it. A width of 1000 with a left edge of 0
  // gives a right edge of 1000 and an activity edge of 1480.
  frame->VirtualRect[height ? 3 : 2] = frame->VirtualRect[height ? 1 : 0] + size;
  run->ActivityRect[height ? 3 : 2] = size + (height ? 300 : 480);
}
void ActSetVirtualWidth(EventItem* item) { SetVirtualSize(IntParam(FirstParam(item)), false); }
void ActSetVirtualHeight(EventItem* item) { SetVirtualSize(IntParam(FirstParam(item)), true); }

void ActSetBackgroundColour(EventItem* item) {
  FrameData* frame = CurrentFrame();
  if (!frame) return;
  frame->Header.BackgroundColour = static_cast<uint32_t>(IntParam(FirstParam(item)));
  // The new colour is only stored above; this bit records that the background has to be brought up
  // to date.
  Run()->DisplayChanges |= kDisplayBackground;
  if ((frame->Header.Flags & kFrameNoEffectSurface) && Run()->MainWindow) InvalidateRect(Run()->MainWindow, nullptr, TRUE);
}

void ActDeleteBackdropAt(EventItem* item) {
  const int32_t layer = IntParam(ItemParam(item, 0)), x = IntParam(ItemParam(item, 1)), y = IntParam(ItemParam(item, 2));
  const int32_t fine = IntParam(ItemParam(item, 3));
  // Events number layers from 1 and the hook from 0, so layer 1 is passed as 0. The point is
  // turned into window coordinates.
  if (FrameControl.DeleteBackdropAt) FrameControl.DeleteBackdropAt(layer - 1, x - Run()->ScrollX, y - Run()->ScrollY, fine);
}
void ActDeleteLayerBackdrops(EventItem* item) { DeleteLayerBackdrops(IntParam(FirstParam(item))); }
void ActSetFrameWidth(EventItem* item) { SetFrameSize(IntParam(FirstParam(item)), false); }
void ActSetFrameHeight(EventItem* item) { SetFrameSize(IntParam(FirstParam(item)), true); }

// A non-empty name replaces the position file's name.
void SetPositionFileName(const wchar_t* text) {
  if (!text || !*text) return;
  // The copy is made before the old name is freed: if memory runs out the old name stays, and a
  // text that points into the old name can still be read.
  wchar_t* copy = AllocTextCopy(text, std::wcslen(text));
  if (!copy) return;
  RunFrame* run = Run();
  FreeBlock(run->PositionFileName);
  run->PositionFileName = copy;
}
// Shared by the save and load actions. The name and options are stored first so that they are in
// place when the request is acted on. A request of 0 does not end the frame: it sets
// PositionRequest instead.
void PositionAction(EventItem* item, int16_t request) {
  SetPositionFileName(TextParam(ItemParam(item, 0)));
  Run()->PositionOptions = static_cast<uint32_t>(IntParam(ItemParam(item, 1)));
  if (request)
    EndWith(request);
  else
    Run()->PositionRequest = 8;
}
void ActSavePositionAs(EventItem* item) { PositionAction(item, 0); }
void ActLoadPositionHere(EventItem* item) { PositionAction(item, kEndLoadPositionHere); }
void ActLoadPosition(EventItem* item) { PositionAction(item, kEndLoadPosition); }
void ActPlayRecordedInput(EventItem* item) { StartInputPlayback(TextParam(FirstParam(item))); }

void ActSetFrameEffect(EventItem* item) {
  EventParam* param = FirstParam(item);
  SetFrameEffect(param ? TextParam(param) : kEmptyText);
}
void ActSetFrameEffectParam(EventItem* item) {
  const wchar_t* name = TextParam(ItemParam(item, 0));
  EventParam* valueParam = ItemParam(item, 1);
  RunValue value{};
  // Integer 0 is what the effect receives when the item has no value parameter.
  SetInt(&value, 0);
  if (valueParam) value = *EvaluateParameterExpression(valueParam);
  SetFrameEffectParam(name, value, false);
}
void ActSetFrameEffectImage(EventItem* item) {
  const wchar_t* name = TextParam(ItemParam(item, 0));
  RunValue file{};
  SetString(&file, TextParam(ItemParam(item, 1)));
  // The last argument separates the two callers: true here, where the value is a file name, and
  // false for a plain value.
  SetFrameEffectParam(name, file, true);
}
void ActSetFrameAlpha(EventItem* item) { SetFrameCoefficient(true, IntParam(FirstParam(item))); }
void ActSetFrameRGB(EventItem* item) { SetFrameCoefficient(false, IntParam(FirstParam(item))); }

void ActSetAppOption4(EventItem* item) {
  PlayerApp* app = CurrentApp();
  const int32_t on = IntParam(FirstParam(item));
  // The first option word must be present in full before it is read and written back.
  if (!app || !app->ExtendedOptions || app->ExtendedOptionsSize < 4) return;
  uint32_t word = ExtendedOption(app, 0);
  // Only bit 2 changes: a word of 3 becomes 7 when switched on, and 7 becomes 3 when switched off.
  word = on ? (word | 4) : (word & ~4u);
  std::memcpy(app->ExtendedOptions, &word, 4);
}

// ---- Expressions: the value goes into the current level.

void Result(int32_t v) { SetInt(CurrentLevelValue(Run()), v); }

// The next argument of a function token (after the token itself or the
// separator the last one stopped at); null at the end of the arguments.
const RunValue* NextArgument(RunFrame* run) {
  const auto* token = static_cast<const uint8_t*>(run->TokenPointer);
  // At the end of the arguments the token is left in place and null is returned, so a further call
  // gives null again and the caller uses its default.
  if (!token || TokenCode(token) == 0 || TokenCode(token) == kTokenCloseParenthesis) return nullptr;
  AdvanceToken(run);
  return EvaluateExpression();
}

int32_t DisplayEdge(bool y) {
  const RunFrame* run = Run();
  // Once a scroll is pending its target is reported, so expressions evaluated after a scroll
  // action see the new position before it is applied.
  if (run->DisplayChanges & kDisplayScroll) return y ? run->PendingScrollY : run->PendingScrollX;
  return y ? run->ScrollY : run->ScrollX;
}

void ExpFrameIndex() { Result(CurrentApp() ? CurrentApp()->CurrentFrame : 0); }
void ExpPlayerCount() { Result(Run()->PlayerCount); }
// A display scrolled left of the frame reports 0 instead of a negative edge.
void ExpDisplayLeft() { Result(DisplayEdge(false) < 0 ? 0 : DisplayEdge(false)); }
void ExpDisplayTop() { Result(DisplayEdge(true) < 0 ? 0 : DisplayEdge(true)); }
void ExpDisplayRight() {
  // Added in 64 bits and then held to the virtual width: a left edge of 900 with a window of 640
  // in a virtual width of 1200 gives 1200, not 1540.
  const int64_t right = int64_t{DisplayEdge(false)} + Run()->WindowWidth;
  Result(static_cast<int32_t>(right > Run()->VirtualWidth ? Run()->VirtualWidth : right));
}
void ExpDisplayBottom() {
  const int64_t bottom = int64_t{DisplayEdge(true)} + Run()->WindowHeight;
  Result(static_cast<int32_t>(bottom > Run()->VirtualHeight ? Run()->VirtualHeight : bottom));
}
void ExpFrameWidth() { Result(CurrentFrame() ? CurrentFrame()->Header.Width : 0); }
void ExpFrameHeight() { Result(CurrentFrame() ? CurrentFrame()->Header.Height : 0); }
// Counts from 1, the numbering the jump action expects from an expression, unlike the frame index
// above.
void ExpFrameNumber() { Result(CurrentApp() ? CurrentApp()->CurrentFrame + 1 : 0); }

void ExpCollisionAt() {
  RunFrame* run = Run();
  const int32_t level = run->ValueStackIndex;
  const RunValue* a = NextArgument(run);
  // The number is taken out before the next argument is evaluated, so x does not depend on what
  // the pointer refers to afterwards.
  const int32_t x = a ? ValueAsInt(*a) : 0;
  const RunValue* b = NextArgument(run);
  const int32_t y = b ? ValueAsInt(*b) : 0;
  // Evaluating arguments may move the stack index, so it is put back before the result is written;
  // otherwise the value could land at another level than the one this expression was called for.
  run->ValueStackIndex = level;
  // A ladder is tested first and wins over an obstacle at the same point: 2 for a ladder, 1 for an
  // obstacle, 0 for neither.
  Result(LadderAt(x, y) ? 2 : BackdropObstacleAt(x, y) ? 1 : 0);
}

void ExpFrameRate() { Result(AchievedFrameRate(Run())); }
void ExpVirtualWidth() {
  const FrameData* frame = CurrentFrame();
  Result(frame ? frame->VirtualRect[2] - frame->VirtualRect[0] : 0);
}
void ExpVirtualHeight() {
  const FrameData* frame = CurrentFrame();
  Result(frame ? frame->VirtualRect[3] - frame->VirtualRect[1] : 0);
}
void ExpBackgroundColour() { Result(CurrentFrame() ? static_cast<int32_t>(CurrentFrame()->Header.BackgroundColour) : 0); }
void ExpDisplayMode() {
  const uint16_t mode = Host.DisplayFlags;
  // Without bit 0x10 the answer is 1 whatever the other bits are. With it, 0x40 is tested before
  // 0x80: flags 0x50 give 16, 0x90 give 4 and 0x10 alone gives 8.
  Result(!(mode & 0x10) ? 1 : (mode & 0x40) ? 16 : (mode & 0x80) ? 4 : 8);
}
void ExpDisplayVersion() {
  int32_t version = 0;
  const PlayerApp* app = CurrentApp();
  if ((Host.DisplayFlags & 0x10) && app && app->FrameDisplayWindow) {
    if (cSurfaceHandle* surface = GetWindowSurface(app->FrameDisplayWindow, 0)) {
      uint8_t info[36] = {};
      surface->GetDeviceInfo(info);
      // The first two bytes form a little-endian word whose high byte counts hundreds: bytes 1 and
      // 11 give 11 * 100 + 1 = 1101.
      const uint16_t word = static_cast<uint16_t>(info[0] | info[1] << 8);
      version = (word >> 8) * 100 + (word & 0xFF);
    }
  }
  Result(version);
}
void ExpFrameAlpha() { Result(FrameCoefficientValue(true)); }
void ExpFrameRGB() { Result(FrameCoefficientValue(false)); }

void ExpFrameEffectParam() {
  RunFrame* run = Run();
  FrameData* frame = CurrentFrame();
  const int32_t level = run->ValueStackIndex;
  const RunValue* a = NextArgument(run);
  const wchar_t* name = a && a->Type == kValueString ? ValueAsString(*a) : nullptr;
  run->ValueStackIndex = level;
  RunValue* out = CurrentLevelValue(run);
  // Set before the checks, so every early return below leaves 0 as the result.
  SetInt(out, 0);
  if (!frame || !name || !frame->FrameEffect || frame->FrameEffectSize < 8 || (ReadU32At(frame->FrameEffect) & 0xFFFF) != 13)
    return;
  auto* instance = static_cast<CEffectEx*>(frame->FrameEffectObject);
  if (!instance) return;
  // The conversion may write at most 48 bytes, so the last of the 49 stays zero and the name is
  // ended even when it does not fit.
  char utf8[49] = {};
  WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, 48, nullptr, nullptr);
  const int index = instance->GetParamIndex(utf8);
  if (index < 0) return;
  // A non-zero type is read as a float and gives a double result; type 0 gives an integer.
  if (instance->GetParamType(index))
    SetDouble(out, instance->GetParamFloat(index));
  else
    SetInt(out, instance->GetParamInt(index));
}

}  // namespace

// Divides 10000 by the sum of the recorded frame times and rounds up: a sum of 160 gives 10159 /
// 160 = 63, where the exact quotient is 62.5. A sum of 0, before any time is recorded, gives 0 and
// avoids the division.
int32_t AchievedFrameRate(const RunFrame* run) {
  uint64_t sum = 0;
  for (uint32_t t : run->FrameTimes) sum += t;
  if (!sum) return 0;
  return static_cast<int32_t>((sum + 9999) / sum);
}

// A routine's place in each list is the number it is called by, so a new one belongs at the end;
// inserting one earlier would shift those after it. The ActionNothing entries hold places 10 and
// 11 for the same reason.
void RegisterFrameControlRoutines() {
  SystemEventRoutines& r = SystemRoutinesOf(kObjTypeFrame);
  const ConditionRoutine conditions[] = {CndStartOfFrame, CndEndOfFrame,  CndFramePositionLoaded, CndRaisedOnly,
                                         CndBackdropObstacleAt, CndLadderAt, CndVSyncOn, CndRaisedOnly,
                                         CndPositionLoaded, CndPositionSaved};
  // Differs from the list above at places 3 and 7 only, where the routines that always answer true
  // are replaced by one that answers false and one that tests the resume mark.
  const ConditionRoutine variants[] = {CndStartOfFrame, CndEndOfFrame,  CndFramePositionLoaded, CndNeverInPass,
                                       CndBackdropObstacleAt, CndLadderAt, CndVSyncOn, CndResumedLastPass,
                                       CndPositionLoaded, CndPositionSaved};
  // The length of the first list drives both copies, so the two lists must stay equally long.
  for (size_t n = 0; n < sizeof(conditions) / sizeof(conditions[0]); ++n) {
    r.Conditions[n] = conditions[n];
    r.ConditionVariants[n] = variants[n];
  }
  const ActionRoutine actions[] = {
      ActNextFrame,       ActPreviousFrame,     ActJumpToFrame,        ActPauseApplication,     ActEndApplication,
      ActRestartApplication, ActRestartFrame,   ActCenterDisplay,      ActCenterDisplayX,       ActCenterDisplayY,
      ActionNothing,      ActionNothing,        ActFillPlayfield,      ActFillZone,             ActFullScreen,
      ActWindowed,        ActSetFrameRate,      ActPauseUntilKey,      ActPauseUntilAnyKey,     ActVSyncOn,
      ActVSyncOff,        ActSetVirtualWidth,   ActSetVirtualHeight,   ActSetBackgroundColour,  ActDeleteBackdropAt,
      ActDeleteLayerBackdrops, ActSetFrameWidth, ActSetFrameHeight,    ActSavePositionAs,       ActLoadPositionHere,
      ActLoadPosition,    ActPlayRecordedInput, ActSetFrameEffect,     ActSetFrameEffectParam,  ActSetFrameEffectImage,
      ActSetFrameAlpha,   ActSetFrameRGB,       ActSetAppOption4};
  for (size_t n = 0; n < sizeof(actions) / sizeof(actions[0]); ++n) r.Actions[n] = actions[n];
  // The order is the numbering, not the order of definition: the right edge is 3 and the top edge
  // 4.
  const ExpressionRoutine expressions[] = {
      ExpFrameIndex,    ExpPlayerCount,  ExpDisplayLeft,   ExpDisplayRight,   ExpDisplayTop,
      ExpDisplayBottom, ExpFrameWidth,   ExpFrameHeight,   ExpFrameNumber,    ExpCollisionAt,
      ExpFrameRate,     ExpVirtualWidth, ExpVirtualHeight, ExpBackgroundColour, ExpDisplayMode,
      ExpDisplayVersion, ExpFrameAlpha,  ExpFrameRGB,      ExpFrameEffectParam};
  for (size_t n = 0; n < sizeof(expressions) / sizeof(expressions[0]); ++n) r.Expressions[n] = expressions[n];
}

}  // namespace velm
