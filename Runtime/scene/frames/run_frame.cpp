#include "scene/frames/run_frame.h"

#include <cstring>
#include <new>

#include "data/reader/frame_reader.h"
#include "data/reader/object_def_data.h"
#include "display/windows/frame_handlers.h"
#include "events/preparation/event_groups.h"
#include "events/preparation/event_preparation.h"
#include "events/raising/raised_events.h"
#include "events/values/run_values.h"
#include "ground/process/input_seams.h"
#include "ground/process/shell_state.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "ground/records/resting_objects.h"
#include "ground/records/runtime_hooks.h"
#include "objects/animations/animations.h"
#include "objects/movements/movement_engine.h"
#include "scene/plugins/run_object_services.h"
#include "shell/input/input_devices.h"
#include "shell/input/input_recorder.h"
#include "shell/startup/command_line.h"
#include "velm/collision.h"
#include "velm/display_window.h"

namespace velm {

namespace {

constexpr uint16_t kChainNone = 0x8000;
constexpr int32_t kUnlimited = 0x7FFFF000;

void* AllocLarge(size_t size) {
  void* block = nullptr;
  TryCalloc(size, &block);
  return block;
}

}  // namespace

void SetHandleRect(RunFrame* run) {
  int32_t* r = run->HandleRect;
  const int32_t* a = run->ActivityRect;
  const int64_t left = static_cast<int64_t>(run->ScrollX) - 64, top = static_cast<int64_t>(run->ScrollY) - 16;
  const int64_t right = static_cast<int64_t>(run->ScrollX) + 64 + run->WindowWidth;
  const int64_t bottom = static_cast<int64_t>(run->ScrollY) + 16 + run->WindowHeight;
  // At the frame's edges the zone reaches out to the activity rectangle, so
  // that objects waiting beside the playfield stay active.
  r[0] = left < 0 ? a[0] : static_cast<int32_t>(left);
  r[1] = top < 0 ? a[1] : static_cast<int32_t>(top);
  r[2] = right > run->VirtualWidth ? a[2] : static_cast<int32_t>(right);
  r[3] = bottom > run->VirtualHeight ? a[3] : static_cast<int32_t>(bottom);
}

uint32_t ValueBufferHalfSize(uint32_t maxObjects) {
  const uint64_t s = (static_cast<uint64_t>(maxObjects) * 50 / 1024) * 1024 + 1024;
  // The pass's collision pairs are taken from this buffer: the size is made
  // for pairs of two 32-bit words and grows with the pairs' real size, so that
  // as many pairs fit on every target.
  constexpr uint64_t kPairScale = sizeof(CollidingSprite) / 8;
  return static_cast<uint32_t>((s < 12288 ? 12288 : s) * kPairScale);
}

int AllocRunFrame() {
  PlayerApp* app = CurrentApp();
  FrameData* frame = CurrentFrame();
  if (!app || !frame) return -1;
  // A frame without an event program has the least capacity one would give.
  const uint32_t maxObjects = frame->eventProgram ? frame->maxObjects : 300;
  const uint32_t half = ValueBufferHalfSize(maxObjects);
  RunFrame* run = static_cast<RunFrame*>(AllocZeroBlock(sizeof(RunFrame)));
  if (!run) return -1;
  run->App = app;
  run->Frame = frame;
  run->ExtensionRoutinesBase = app->ExtensionRoutineTable;
  run->MaxObjects = maxObjects;
  run->ObjectInfoCount = frame->objectInfoCount;
  run->ObjectTable = static_cast<FrameObjectSlot*>(AllocLarge((maxObjects + 10) * sizeof(FrameObjectSlot)));
  run->ObjectInfos = static_cast<RunObjectInfo*>(AllocLarge((run->ObjectInfoCount + 1) * sizeof(RunObjectInfo)));
  run->ObjectInfoWords = AllocZeroArray<uint32_t>(run->ObjectInfoCount + 1);
  run->DestroySet = static_cast<uint32_t*>(AllocLarge((maxObjects / 8 & ~7u) + 16));
  run->CollisionBuffer = AllocZeroArray<CollidingSprite>(maxObjects + 1);
  run->CollisionBufferPairs = run->CollisionBuffer ? maxObjects + 1 : 0;
  run->RestingObjects = AllocZeroArray<uint32_t>((maxObjects + 31) / 32 + 1);
  uint8_t* values = static_cast<uint8_t*>(AllocZeroBlock(2 * static_cast<size_t>(half)));
  frame->Run = run;
  SetCurrentRunFrame(run);
  if (!run->ObjectTable || !run->ObjectInfos || !run->ObjectInfoWords || !run->DestroySet || !run->CollisionBuffer ||
      !run->RestingObjects || !values) {
    FreeBlock(values);
    FreeRunFrame();
    return -1;
  }
  run->ValueBufferKB = half / 1024;
  run->ValueBufferPos = run->ValueBufferHalf = values;
  run->ValueBufferLimit = values + half;
  run->ValueBufferOther = values + half;
  run->Display = run->LibraryWindow = app->FrameDisplayWindow;
  run->Media = app->Media;
  run->FrameWindow = app->FrameWindow;
  run->MainWindow = Host.MainWindow;
  HWND top = Host.MainWindow;
  while (top && GetParent(top)) top = GetParent(top);
  run->TopWindow = top;
  run->ModuleInstance = Host.PlayerModule;
  run->HostInfoPtr = &Host;
  run->PlayerCount = static_cast<uint8_t>(frame->eventEngineValue > 4 ? 4 : frame->eventEngineValue);
  run->ScrollX = frame->FrameScroll[0];
  run->ScrollY = frame->FrameScroll[1];
  frame->FrameScroll[2] = run->ScrollX;
  frame->FrameScroll[3] = run->ScrollY;
  const int32_t width = frame->VirtualRect[2] - frame->VirtualRect[0];
  const int32_t height = frame->VirtualRect[3] - frame->VirtualRect[1];
  run->VirtualWidth = frame->VirtualRect[2] == -1 ? kUnlimited : width;
  run->VirtualHeight = frame->VirtualRect[3] == -1 ? kUnlimited : height;
  run->ObjectCount = 0;
  run->EndRequest = 0;
  run->RunFrameFlags = kRunFrameAllocated;
  run->BackgroundChainHead = run->BackgroundChainTail = kChainNone;
  run->MouseRefX = run->MouseRefY = 100;
  run->DisplayDepthCode = Host.DisplayModeCode;
  run->PaletteHandle = Host.Palette;
  BuildFrameWindowProcList();
  run->AtomKnum = AtomKnum;
  run->AtomKrdp = AtomKrdp;
  run->AtomKprc = AtomKprc;
  run->Recorder = nullptr;
  run->RecorderState = 0;
  run->PositionRequest = 0;
  run->MinusThree = -3;
  run->TimeFactor = 0.0;
  run->RandomSeed = frame->RandomSeed != 0xFFFF ? frame->RandomSeed
                                                 : static_cast<uint16_t>(GetElapsedMilliseconds());
  run->RunFrameFlags |= kRunFrameScaledMouse;
  // The cursor test: whether the library window has a cursor. Setting the
  // arrow and then the previous cursor back leaves the window as setting its
  // own cursor once does (the wait count reset, that cursor shown), without
  // two changes of the shown cursor, each a round trip to the display.
  HCURSOR previous = run->LibraryWindow ? run->LibraryWindow->cursor : nullptr;
  run->CursorState = previous ? 0 : static_cast<int16_t>(-1);
  SetWindowCursor(run->LibraryWindow, previous);
  for (RunValue*& slot : run->ValueSlots) {
    slot = static_cast<RunValue*>(AllocZeroBlock(sizeof(RunValue)));
    if (!slot) {
      FreeRunFrame();
      return -1;
    }
  }
  frame->RunFrameExists = 1;
  return 0;
}

void InitFrameRun() {
  RunFrame* run = CurrentRunFrame();
  PlayerApp* app = CurrentApp();
  FrameData* frame = CurrentFrame();
  if (!run || !app || !frame) return;
  run->FrameStartMs = GetElapsedMilliseconds();
  run->EventCode = 0;
  run->EventValue = run->EventValue2 = run->EventExtra = 0;
  run->LoopCount = 0;
  run->DeferredQueue = nullptr;
  run->FrameTickBase = GetAppTickCount() - 1;
  run->EndRequest = 0;
  run->PendingDestroyCount = 0;
  if (run->DestroySet) std::memset(run->DestroySet, 0, 4 * ((run->MaxObjects + 31) / 32));
  WakeAllObjects(run);
  RECT playfield = {};
  GetPlayfieldRect(run->Display, &playfield);
  run->WindowWidth = playfield.right - playfield.left;
  run->WindowHeight = playfield.bottom - playfield.top;
  run->ActivityRect[0] = -480;
  run->ActivityRect[1] = -300;
  run->ActivityRect[2] = static_cast<int32_t>(static_cast<int64_t>(run->VirtualWidth) + 480 > INT32_MAX
                                                  ? INT32_MAX
                                                  : run->VirtualWidth + 480);
  run->ActivityRect[3] = static_cast<int32_t>(static_cast<int64_t>(run->VirtualHeight) + 300 > INT32_MAX
                                                  ? INT32_MAX
                                                  : run->VirtualHeight + 300);
  run->PendingScrollX = run->ScrollX;
  run->PendingScrollY = run->ScrollY;
  SetHandleRect(run);
  run->DisplayChanges = 0;
  run->PauseCount = 0;
  static const uint32_t kMasks[5] = {0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF};
  run->PlayersInputMask = kMasks[run->PlayerCount <= 4 ? run->PlayerCount : 4];
  run->ControlsMask = 0xFFFFFFFF;
  run->LastMouseButton = 0xFFFF;
  run->PassCounter = 0;
  run->MouseIdleMs = 0;
  if (run->MousePlayers && run->FrameWindow) {
    RECT rect;
    GetWindowRect(run->FrameWindow, &rect);
    run->MouseRefX = (rect.left + rect.right) / 2;
    run->MouseRefY = (rect.top + rect.bottom) / 2;
    PassSetCursorPos(run->MouseRefX, run->MouseRefY);
  }
  run->ResumeKey = -1;
  run->ResumeLoopMark = 0xFFFFFFFF;
  run->PositionLoadMark = run->PositionSaveMark = 0xFFFFFFFF;
  for (uint32_t& time : run->FrameTimes) time = 20;
  run->FrameTimeIndex = 0;
  run->RecorderState = kRecorderNone;
  // A frame start runs this twice: the second time the recorder made by the
  // first starts its recording again.
  if (frame->Header.Flags & kFrameRecordInput) {
    if (!run->Recorder) run->Recorder = new (std::nothrow) InputRecorder(run, frame->Text3343);
    if (run->Recorder && run->Recorder->StartRecording()) run->RecorderState = kRecorderRecording;
  }
  DiscardDrawTasks();
  InstallRunObjectServices(run);
}

void FreeRunFrame() {
  FrameData* frame = CurrentFrame();
  RunFrame* run = frame ? frame->Run : nullptr;
  if (!run) return;
  delete run->Recorder;  // writes the recording's file
  run->Recorder = nullptr;
  DiscardDrawTasks();
  FreeAndClear(run->DroppedFiles);
  FreeDeferredEvents(run);
  for (TimerRecord* timer = run->Timers; timer;) {
    TimerRecord* next = timer->Next;
    FreeBlock(timer->Value);
    FreeBlock(timer);
    timer = next;
  }
  FreeFrameWindowProcList(run);
  FreeEventRunState(run);
  FreeBlock(run->ObjectTable);
  FreeBlock(run->ObjectInfos);
  FreeBlock(run->ObjectInfoWords);
  FreeBlock(run->DestroySet);
  FreeBlock(run->CollisionBuffer);
  FreeBlock(run->RestingObjects);
  FreeBlock(run->PendingShots.Entries);
  FreeBlock(run->PendingShots.Shooters);
  FreeBlock(run->ValueBufferHalf < run->ValueBufferOther ? run->ValueBufferHalf : run->ValueBufferOther);
  for (RunValue* slot : run->ValueSlots) FreeBlock(slot);
  FreeTempStrings(run);
  FreeBlock(run->TempStrings);
  frame->RunFrameExists = 0;
  frame->Run = nullptr;
  if (CurrentRunFrame() == run) SetCurrentRunFrame(nullptr);
  FreeBlock(run);
}

int ClearObjectTable() {
  RunFrame* run = CurrentRunFrame();
  SetFineCollision(run->Display, 1);
  std::memset(run->ObjectTable, 0, sizeof(FrameObjectSlot) * run->MaxObjects);
  WakeAllObjects(run);
  return 0;
}

static_assert(sizeof(RunObjectInfo::Qualifiers) == 2 * kDefQualifierCount, "a definition's qualifiers");

int ResetEventProgram() {
  RunFrame* run = CurrentRunFrame();
  PlayerApp* app = CurrentApp();
  FrameData* frame = CurrentFrame();
  run->RunFrameFlags &= ~kRunFrameMachineIndependent;
  if (MisOverride ? MisValue : (app->Header.flags1 & kFlags1MachineIndependent))
    run->RunFrameFlags |= kRunFrameMachineIndependent;
  run->RunFrameFlags |= kRunFrameLoadBanksOnCreate | kRunFramePlacingObjects;
  run->CreationCounter = 0;
  ResetEventGroups(frame->eventProgram, frame->eventProgram ? frame->eventProgramSize : 0);
  std::memset(run->ObjectInfos, 0xFF, sizeof(RunObjectInfo) * run->ObjectInfoCount);
  // Plug-in objects and movement plug-ins may read the mouse words and the
  // players' bytes from the run frame's record: a frame holding them has them
  // filled every pass. So does every frame of an application with object
  // plug-ins loaded, with or without objects here: each is told of the
  // frame's start with the application, and its window procedure is called
  // with the run frame.
  run->MouseWordsReadDirectly = 0;
  run->MouseWordsPending = 0;
  // The players' controls are read by the movements that take them, by the
  // conditions that test them and by plug-ins; a frame holding none of them
  // asks the system nothing for them.
  bool controlsRead = ProgramTestsPlayerControls(frame->eventProgram, frame->eventProgram ? frame->eventProgramSize : 0);
  for (uint32_t i = 0; app->Extensions && i < app->ExtensionCount; ++i)
    if (app->Extensions[i] && app->Extensions[i]->Module) run->MouseWordsReadDirectly = 1, controlsRead = true;
  uint32_t at = 0;
  for (uint32_t i = 0; i < app->DefCount && at < run->ObjectInfoCount; ++i) {
    ObjectDef& def = app->Defs[i];
    if (!(def.State & kDefUsedInFrame) || def.Type < kTypeAnimated) continue;
    RunObjectInfo& info = run->ObjectInfos[at++];
    std::memset(&info, 0, sizeof info);
    if (def.Type >= kTypeFirstExtension) run->MouseWordsReadDirectly = 1, controlsRead = true;
    info.Handle = def.Handle;
    info.ObjectType = static_cast<int16_t>(def.Type);
    info.FirstSelected = -1;
    info.FirstInstance = static_cast<int16_t>(0x8000);
    info.DefinitionFlags = DefObjectFlags(&def);
    info.Identifier = DefU32(&def, kDefIdentifier);
    info.InkEffect = def.InkEffect;
    info.InkParam = def.InkEffectParam;
    info.FirstPlacement = 0xFFFF;
    info.PartnerListIndex = 0xFFFF;
    // Until the event program is prepared every test concerns the objects:
    // those the frame places now get sprites that take part in collisions,
    // and the preparation turns the tests off where no event asks for them.
    info.InterestFlags = info.ListFlags = 0xFFFF;
    DefQualifiers(&def, info.Qualifiers);
    info.ActionStamp = info.RepeatStamp = info.SelectionStamp = 0xFFFFFFFF;
    size_t n = 0;
    for (; def.Name && def.Name[n] && n < 23; ++n) info.Name[n] = def.Name[n];
    info.Name[n] = 0;
    if (def.Type == kTypeText || def.Type == kTypeQuestion) {
      for (int32_t p = 0; p < frame->PlacementCount; ++p)
        if (frame->Placements[p].DefHandle == def.Handle) {
          info.FirstPlacement = frame->Placements[p].Handle;
          break;
        }
    }
    // A player's mouse movement captures the mouse.
    uint32_t size = 0, count = 0;
    if (const uint8_t* data = DefMovementData(&def, 0, &size, &count); data && size >= 4) {
      for (uint32_t m = 0; m < count; ++m) {
        data = DefMovementData(&def, m, &size, nullptr);
        if (data && size >= 4 && ReadU16(data + 2) == kMoveExtension) run->MouseWordsReadDirectly = 1;
        if (data && size >= 4 && MovementReadsPlayerControls(ReadU16(data + 2))) controlsRead = true;
        if (data && size >= 4 && ReadU16(data + 2) == kMoveMouse) {
          const uint16_t player = ReadU16(data);
          if (player >= 1 && player <= 8) run->MousePlayers |= static_cast<uint8_t>(1u << (player - 1));
        }
      }
    }
    // Undefined directions and animations take their nearest defined ones.
    if (info.DefinitionFlags & kObjAnimations) FillAnimationDirections(def.Data, def.DataSize);
  }
  run->PlayerControlsUnread = controlsRead ? 0 : 1;
  for (int32_t i = 0; i < frame->LayerCount; ++i) frame->Layers[i].ObjectCounter = 1;
  return 0;
}

DrawTask* QueueDrawTask(DrawTaskRoutine routine, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5,
                        intptr_t a6) {
  RunFrame* run = CurrentRunFrame();
  if (!run) return nullptr;
  DrawTask* task = static_cast<DrawTask*>(AllocZeroBlock(sizeof(DrawTask)));
  if (!task) return nullptr;
  task->Routine = routine;
  const intptr_t args[6] = {a1, a2, a3, a4, a5, a6};
  std::memcpy(task->Args, args, sizeof args);
  if (run->DrawTasksTail)
    run->DrawTasksTail->Next = task;
  else
    run->DrawTasksHead = task;
  run->DrawTasksTail = task;
  return task;
}

void RunDrawTasks() {
  RunFrame* run = CurrentRunFrame();
  if (!run) return;
  DrawTask* task = run->DrawTasksHead;
  run->DrawTasksHead = run->DrawTasksTail = nullptr;
  while (task) {
    DrawTask* next = task->Next;
    if (task->Routine) task->Routine(task);
    FreeBlock(task);
    task = next;
  }
}

void DiscardDrawTasks() {
  RunFrame* run = CurrentRunFrame();
  if (!run) return;
  for (DrawTask* task = run->DrawTasksHead; task;) {
    DrawTask* next = task->Next;
    FreeBlock(task);
    task = next;
  }
  run->DrawTasksHead = run->DrawTasksTail = nullptr;
}

}  // namespace velm
