#include "application/frame_loop/frame_pass.h"

#include <cstring>

#include "display/rendering/frame_rendering.h"
#include "events/values/run_values.h"
#include "ground/process/input_seams.h"
#include "ground/records/current_app.h"
#include "ground/records/extensions.h"
#include "ground/records/player_memory.h"
#include "ground/records/resting_objects.h"
#include "ground/records/runtime_hooks.h"
#include "objects/instances/object_instances.h"
#include "objects/movements/shot_movement.h"
#include "objects/records/object_sprites.h"
#include "scene/frames/frame_load.h"
#include "scene/frames/frame_start.h"
#include "scene/frames/layer_backdrops.h"
#include "scene/frames/run_frame.h"
#include "shell/frame_services/frame_input.h"
#include "shell/frame_services/frame_pause.h"
#include "shell/input/input_devices.h"
#include "shell/input/input_recorder.h"
#include "shell/input/message_pump.h"
#include "velm/display_window.h"
#include "velm/extension.h"
#include "velm/sprite.h"

namespace velm {

namespace {

constexpr uint32_t kCndEndOfFrame = 0xFFFEFFFD;
constexpr uint32_t kCndEndOfApplication = 0xFFFCFFFD;
constexpr uint32_t kCndApplicationResumed = 0xFFF8FFFD;
// The timer object's (type -4) named timer event, condition 5.
constexpr uint32_t kCndTimerEvent = 0xFFFAFFFC;

// The position request of the save action.
constexpr uint16_t kSavePosition = 8;

bool EndsFrame(int32_t r) { return r == 1 || r == 2 || r == -2 || r == 3 || r == 100; }
bool Quits(int32_t r) { return r == kEndQuitMenu || r == kEndQuit; }

void RaiseNow(uint32_t code) {
  if (Hooks.RaiseImmediateEvent) Hooks.RaiseImmediateEvent(code, 0);
}

// The frame's "end of frame" event, at once or through its list, once per
// run: the frame ends after it, whichever pass or step announced the end.
void RaiseEndOfFrame(RunFrame* run, bool immediate) {
  if (run->EndOfFrameRaised) return;
  run->EndOfFrameRaised = 1;
  if (immediate)
    RaiseNow(kCndEndOfFrame);
  else if (Hooks.EvaluateConditionList)
    Hooks.EvaluateConditionList(kCndEndOfFrame, 1);
}

// The result of an update: the end request, raising the end-of-frame
// condition for the requests that end the frame.
int16_t UpdateResult(RunFrame* run, bool immediate) {
  const int16_t r = run->EndRequest;
  if (EndsFrame(r) || r == kEndRestartApp) RaiseEndOfFrame(run, immediate);
  return r;
}

void ReleaseSprite(ObjectRecord* object, int) { ReleaseObjectSprite(object); }

void RunTimers(RunFrame* run) {
  if (!run->Timers) return;
  for (TimerRecord* timer = run->Timers; timer; timer = timer->Next) {
    if (timer->Done || timer->Due > run->ElapsedMs) continue;
    if (!timer->RepeatCount) {
      run->EventValue = static_cast<int32_t>(reinterpret_cast<intptr_t>(timer->Value));
      if (Hooks.EvaluateConditionList) Hooks.EvaluateConditionList(kCndTimerEvent, 1);
      timer->Done = 1;
      continue;
    }
    if (!timer->NextDue) timer->NextDue = run->ElapsedMs;
    while (!timer->Done && timer->NextDue <= run->ElapsedMs) {
      run->EventValue = static_cast<int32_t>(reinterpret_cast<intptr_t>(timer->Value));
      run->EventValue2 = static_cast<int32_t>(timer->RepeatIndex);
      if (Hooks.EvaluateConditionList) Hooks.EvaluateConditionList(kCndTimerEvent, 1);
      ++timer->RepeatIndex;
      if (--timer->Remaining == 0) timer->Done = 1;
      timer->NextDue += timer->Interval ? timer->Interval : 1;
    }
  }
  for (TimerRecord** link = &run->Timers; *link;) {
    TimerRecord* timer = *link;
    if (!timer->Done) {
      link = &timer->Next;
      continue;
    }
    *link = timer->Next;
    FreeBlock(timer->Value);
    FreeBlock(timer);
  }
}

// The end request r of a pass acted on: 0 while the frame goes on, else the
// end code.
int32_t ActOnEndRequest(RunFrame* run, int32_t r) {
  switch (r) {
    case 0:
      return 0;
    case kEndPause:
      run->EndRequest = 0;
      EnterFramePause();
      return 0;
    case kEndLoadPosition:
    case kEndLoadPositionHere:
      // Without position files the frame goes on.
      run->EndRequest = 0;
      return Hooks.PositionRequest ? Hooks.PositionRequest(r) : 0;
    case kEndRestartFrame:
      return RestartFrameInPlace();
    case kEndQuitMenu:
    case kEndQuit:
      RaiseNow(kCndEndOfApplication);
      return r;
    default:
      return r;
  }
}

}  // namespace

void ForEachObject(const ObjectFlagRoutine* maskTable, void (*const* kindTable)(ObjectRecord*), int slot) {
  RunFrame* run = CurrentRunFrame();
  if (!run || !run->ObjectTable) return;
  for (uint32_t i = 0; i < run->MaxObjects; ++i) {
    ObjectRecord* object = run->ObjectTable[i].object;
    if (!object) continue;
    for (const ObjectFlagRoutine* entry = maskTable; entry && entry->Mask != 0xFFFF; ++entry)
      if (object->ObjectFlags & entry->Mask) entry->Routine(object, 0);
    if (!kindTable) continue;
    if (object->ObjectType >= 0 && object->ObjectType < kKindTableSize) {
      if (kindTable[object->ObjectType]) kindTable[object->ObjectType](object);
    } else if (object->ObjectType >= kTypeFirstExtension && slot >= 0 && slot < kRunObjectRoutineCount) {
      // A plug-in object: its plug-in's routine of the slot, when it has one.
      ExtensionRoutines* routines = ExtensionRoutinesOfType(run->App, object->ObjectType);
      void* routine = routines ? RunObjectRoutineWords(routines)[slot] : nullptr;
      if (routine) reinterpret_cast<ExtObjectRoutine>(routine)(object);
    }
  }
}

void CallPluginObjects(int slot) {
  static const ObjectFlagRoutine kNoMasks[] = {{0xFFFF, nullptr}};
  static void (*const kNoKinds[kKindTableSize])(ObjectRecord*) = {};
  ForEachObject(kNoMasks, kNoKinds, slot);
}

void ProcessDestroySet() {
  RunFrame* run = CurrentRunFrame();
  if (!run->PendingDestroyCount) return;
  run->PendingDestroyCount = 0;
  const uint32_t words = (run->MaxObjects + 31) / 32;
  for (uint32_t w = 0; w < words; ++w) {
    uint32_t bits = run->DestroySet[w];
    run->DestroySet[w] = 0;
    for (uint32_t b = 0; bits && b < 32; ++b, bits >>= 1) {
      if (!(bits & 1)) continue;
      const uint32_t number = 32 * w + b;
      if (number >= run->MaxObjects) break;
      ObjectRecord* object = run->ObjectTable[number].object;
      if (!object) continue;
      if (object->ObjectInfo && object->ObjectInfo->InstanceCount == 1 && Hooks.NoMoreObjects)
        Hooks.NoMoreObjects(object);
      DestroyObjectInstance(static_cast<int32_t>(number), 0);
    }
  }
}

void RunEngineStartup() {
  CurrentRunFrame()->EngineStarted = 1;
  StartEngineMovements();
}

void RunObjectHandlers(RunFrame* run) {
  // Objects at rest stay so only inside the active zone they were put to rest
  // in (their handler would deactivate or destroy them outside it).
  if (std::memcmp(run->RestingZone, run->HandleRect, sizeof run->RestingZone)) {
    WakeAllObjects(run);
    std::memcpy(run->RestingZone, run->HandleRect, sizeof run->RestingZone);
  }
  uint32_t n = run->ObjectCount;
  for (uint32_t i = 0; n && i < run->MaxObjects; ++i) {
    // Resting objects (whose records are not read) count as handled; their
    // condition words are both null, so moving them would change nothing.
    if (const uint32_t resting = RestingRunFrom(run, i)) {
      if (resting >= n) break;
      n -= resting;
      i += resting - 1;
      continue;
    }
    FrameObjectSlot* entry = &run->ObjectTable[i];
    ObjectRecord* object = entry->object;
    if (!object) continue;
    run->PassExtra = 0;
    object->PreviousConditions = object->CurrentConditions;
    object->CurrentConditions = nullptr;
    if (entry->handler) {
      run->PassEntry = entry;
      entry->handler(object);
    }
    n = static_cast<uint32_t>(static_cast<int64_t>(n) + run->PassExtra - 1);
  }
  run->PassEntry = nullptr;
  ++run->MoveCounter;
}

void RedisplayMovedObjects(RunFrame* run) {
  // The walk ends with the table's last object: the slots after it are free.
  // The count is read again after each redisplay, which may make objects.
  uint32_t seen = 0;
  for (uint32_t i = 0; seen < run->ObjectCount && i < run->MaxObjects; ++i) {
    ObjectRecord* object = run->ObjectTable[i].object;
    if (!object) continue;
    ++seen;
    MotionArea* motion = object->Motion();
    if (!motion || !motion->Moved) continue;
    // The redisplay request is a word of the record that plug-ins write
    // directly: a resting object whose request is set is awake again.
    WakeObjectNumber(run, i);
    if (object->MoveDisplayRoutine) object->MoveDisplayRoutine(object);
    motion->Moved = 0;
  }
}

void RedrawFrameObjects(RunFrame* run) {
  EraseSprites(run->Display);
  RestoreChainBackgrounds(run);
  RunDrawTasks();
  SaveChainBackgrounds(run);
  CommitSprites(run->Display);
  DrawChainObjects(run);
  DrawSprites(run->Display);
}

void UpdateDisplay() {
  RunFrame* run = CurrentRunFrame();
  FrameData* frame = CurrentFrame();
  if (!run->DisplayChanges) {
    BeginFrameRendering(1);
    RedrawFrameObjects(run);
    EndFrameRendering();
    if (!run->FirstDisplayDone) {
      run->FirstDisplayDone = 1;
      return;
    }
    PresentWindow(run->Display);
    return;
  }
  const uint8_t changes = run->DisplayChanges;
  run->DisplayChanges = 0;
  if (changes & kDisplayBackground) {
    if (frame->FrameScroll[0] != run->PendingScrollX || frame->FrameScroll[1] != run->PendingScrollY) {
      // The last drawn position, in the first layer's scaled pixels, moves
      // only when the pending one lies on another of them.
      const FrameLayer* layer0 = frame->LayerCount ? &frame->Layers[0] : nullptr;
      const float cx = layer0 && (layer0->Flags & kLayerXCoef) ? layer0->CoefX : 1.0f;
      const float cy = layer0 && (layer0->Flags & kLayerYCoef) ? layer0->CoefY : 1.0f;
      auto sameScaled = [](int32_t drawn, int32_t pending, float coef) {
        return coef != 1.0f && static_cast<int64_t>(static_cast<double>(drawn) * coef) ==
                                   static_cast<int64_t>(static_cast<double>(pending) * coef);
      };
      if (!sameScaled(frame->FrameScroll[2], run->PendingScrollX, cx)) frame->FrameScroll[2] = run->PendingScrollX;
      if (!sameScaled(frame->FrameScroll[3], run->PendingScrollY, cy)) frame->FrameScroll[3] = run->PendingScrollY;
      frame->FrameScroll[0] = run->PendingScrollX;
      frame->FrameScroll[1] = run->PendingScrollY;
    }
    UpdateLayerBackdrops(!(changes & kDisplayFrameSize) && (frame->Header.Flags & kFramePlaneCoordinates) ? 0x016
                                                                                                        : 0x006);
    run->PendingScrollX = run->ScrollX;
    run->PendingScrollY = run->ScrollY;
  } else if (changes & kDisplayScroll) {
    if (frame->FrameScroll[0] == run->PendingScrollX && frame->FrameScroll[1] == run->PendingScrollY)
      UpdateLayerBackdrops(0x006);
    else
      ScrollFrameDisplay();
    run->PendingScrollX = run->ScrollX;
    run->PendingScrollY = run->ScrollY;
  } else {
    UpdateLayerBackdrops(0x086);
  }
}

int16_t UpdateFrame() {
  RunFrame* run = CurrentRunFrame();
  PlayerApp* app = CurrentApp();
  FrameData* frame = CurrentFrame();
  // A top application's pass asks the system for its input; the nested
  // applications stepped during it share the answers.
  const InputPassScope inputPass(!app->Parent);
  UpdateInputFocus();
  if (run->PauseCount) {
    if (run->ResumeKey != -1) return 0;
    const bool pressed = IsJoystickButtonDown();
    if (!run->JoystickReleased) {
      if (!pressed) run->JoystickReleased = 1;
      return 0;
    }
    if (!pressed) return 0;
    LeaveFramePause();
    run->ResumeLoopMark = run->LoopCount;
    RaiseNow(kCndApplicationResumed);
  }
  if (!run->EngineStarted) RunEngineStartup();
  // One reading of the clock gives the pass its ticks and its time.
  const uint32_t now = GetElapsedMilliseconds();
  const uint32_t t = AppTickCountAt(now);
  const bool top = !app->Parent;
  if (!(run->RunFrameFlags & kRunFrameMachineIndependent)) {
    if (t == run->FrameTickBase && top) return UpdateResult(run, true);
    run->FrameTickBase = t;
    run->CatchUpPasses = 1;
  } else if (run->CatchUpPasses < 1) {
    const uint32_t d = t - run->FrameTickBase;
    if (d == 0) return UpdateResult(run, true);
    const uint32_t a = run->CatchUpTarget + d;
    run->FrameTickBase = t;
    const int64_t behind = static_cast<int64_t>(a) - run->LoopCount;
    run->CatchUpPasses = static_cast<int32_t>(behind < 3 ? behind : 3);
    run->CatchUpTarget = behind >= 4 ? run->LoopCount + 3 : a;
  }
  // The value buffer's halves swap.
  uint8_t* other = run->ValueBufferOther;
  run->ValueBufferOther = run->ValueBufferHalf;
  run->ValueBufferHalf = run->ValueBufferPos = other;
  run->ValueBufferLimit = other + run->ValueBufferKB * 1024;
  // Clocks.
  const uint32_t e = now - run->FrameStartMs;
  ++run->LoopCount;
  run->FrameDurationMs = e - run->ElapsedMs;
  run->ElapsedMs = e;
  run->MouseIdleMs += static_cast<int32_t>(run->FrameDurationMs);
  run->TimeFactor = static_cast<double>(frame->TimerFactor) * run->FrameDurationMs / 1000.0;
  run->FrameTimes[run->FrameTimeIndex] = run->FrameDurationMs;
  run->FrameTimeIndex = (run->FrameTimeIndex + 1) % 10;
  std::memcpy(&run->PreviousInput, run->PlayersInput, 4);
  // Recording and playback of the input.
  if (run->RecorderState == kRecorderRecording && run->Recorder) {
    run->Recorder->RecordFrame();
  } else if (run->RecorderState == kRecorderPlaying && run->Recorder && run->LoopCount > 1) {
    run->Recorder->PlayFrame();
  }
  if (run->RecorderState == kRecorderPlaying && run->Recorder) {
    const uint32_t inputs = run->Recorder->GetPlayerInputs();
    std::memcpy(run->PlayersInput, &inputs, 4);
  } else if (run->RecorderState == kRecorderNone) {
    PassPlayerControls(run);
  }
  // The mouse.
  if (!run->MousePlayers) {
    PassMousePosition(run);
  } else {
    run->MouseWordsPending = 0;
    POINT cursor = {0, 0};
    const bool playing = run->RecorderState == kRecorderPlaying && run->Recorder;
    if (playing) {
      POINT recorded;
      run->Recorder->GetMousePos(&recorded);
      if (run->FrameWindow) ClientToScreen(run->FrameWindow, &recorded);
      PassSetCursorPos(recorded.x, recorded.y);
    }
    PassCursorPos(&cursor);
    run->MouseX = cursor.x - run->MouseRefX;
    run->MouseY = cursor.y - run->MouseRefY;
    if (run->MouseX || run->MouseY) PassSetCursorPos(run->MouseRefX, run->MouseRefY);
    const bool left = playing ? run->Recorder->GetKeyState(1) : (PassKeyState(VK_LBUTTON) & 0x8000);
    const bool right = playing ? run->Recorder->GetKeyState(2) : (PassKeyState(VK_RBUTTON) & 0x8000);
    run->MouseButtons = static_cast<uint8_t>((left ? 0x10 : 0) | (right ? 0x20 : 0));
  }
  MaskPlayerBytes(run);
  uint32_t input;
  std::memcpy(&input, run->PlayersInput, 4);
  run->InputChanges = input ^ run->PreviousInput;
  if (run->InputChanges && Hooks.PlayerInputEvents) Hooks.PlayerInputEvents();
  RunObjectHandlers(run);
  UpdateInputFocus();
  if (Hooks.EvaluateLoopEvents) Hooks.EvaluateLoopEvents();
  RunTimers(run);
  if (!(run->RunFrameFlags & kRunFrameFadeInPending) && Hooks.EvaluateAlwaysList) Hooks.EvaluateAlwaysList();
  if (Hooks.ProcessDeferredEvents) Hooks.ProcessDeferredEvents();
  RedisplayMovedObjects(run);
  ProcessDestroySet();
  ++run->PassCounter;
  --run->CatchUpPasses;
  run->LastMouseButton = 0xFFFF;
  run->MenuCommand = 0;
  run->DroppedFileCount = 0;
  if (run->CatchUpPasses < 1 || run->EndRequest) UpdateDisplay();
  return UpdateResult(run, false);
}

int32_t RunFramePass() {
  PlayerApp* app = CurrentApp();
  RunFrame* run = CurrentRunFrame();
  if (!app || !run) return 0;
  app->RunFlags |= kRunUpdatingObjects;
  int32_t r = UpdateFrame();
  app->RunFlags &= ~kRunUpdatingObjects;
  run = CurrentRunFrame();
  if (!run) return r;
  if (!app->Parent) {
    // What the wait's messages ask for ends the frame here; stepped from a
    // window message, at the ordinary step that carries the request out.
    if (r == 0) {
      WaitForNextFrame();
      r = run->EndRequest;
      if (EndsFrame(r) && !app->InWindowStep) RaiseEndOfFrame(run, true);
    } else {
      const int16_t request = run->EndRequest;
      const uint32_t param = run->EndRequestParam;
      WaitForNextFrame();
      if (Quits(run->EndRequest)) {
        // A quit replaces the pass's request, which may have been one that
        // does not end the frame (a pause, say).
        r = run->EndRequest;
        if (!app->InWindowStep) RaiseEndOfFrame(run, true);
      } else {
        run->EndRequest = request;
        run->EndRequestParam = param;
      }
    }
  }
  FreeTempStrings(run);
  FrameData* frame = CurrentFrame();
  if (run->RunFrameFlags & kRunFrameFadeInPending) {
    static const ObjectFlagRoutine kRelease[] = {{kObjSprite, ReleaseSprite}, {0xFFFF, nullptr}};
    ForEachObject(kRelease, nullptr, 0);
    frame->FadeInElapsedMs = GetElapsedMilliseconds() - run->FrameStartMs;
    frame->FadeInElapsedTicks = GetAppTickCount() - run->FrameTickBase;
    ReleaseLayerSprites(frame, false);
    if (Hooks.FreeEventProgramArrays) Hooks.FreeEventProgramArrays();
  }
  if (run->PositionRequest == kSavePosition) {
    run->PositionRequest = 0;
    if (Hooks.SaveAppPosition) Hooks.SaveAppPosition(INVALID_HANDLE_VALUE);
  }
  // A pass stepped from inside a window message leaves its end request to
  // the next ordinary step.
  if (app->InWindowStep) return r;
  return ActOnEndRequest(run, r);
}

bool EndRequestWaits() {
  const FrameData* frame = CurrentFrame();
  return frame && frame->EndCode;
}

bool PassRequestsWait() {
  const RunFrame* run = CurrentRunFrame();
  return EndRequestWaits() || (run && (run->EndRequest || run->PositionRequest == kSavePosition));
}

int32_t CarryOutEndRequest() {
  FrameData* frame = CurrentFrame();
  RunFrame* run = CurrentRunFrame();
  if (!frame) return 0;
  if (!run) return frame->EndCode;
  // A quit asked for since the request was made replaces it, as one asked
  // for during a pass's wait replaces that pass's request.
  int32_t r = frame->EndCode;
  if (Quits(run->EndRequest)) r = run->EndRequest;
  if (EndsFrame(r)) RaiseEndOfFrame(run, true);
  return ActOnEndRequest(run, r);
}

}  // namespace velm
