/*
 * Turns window messages into raises on the running frame. The message routines get the frame from
 * ReadyFrame and check its pause. Those that carry data store it in the frame's fields before they
 * call Raise, because without a handler RaiseSystemEvent is given only the code. The menu and
 * close-box routines also clear EventHandled first and return it afterwards. Key presses are the
 * one way out of a pause here, through EndPause, which raises its event by RaiseImmediateEvent.
 */
#include "events/triggers/window_events.h"

#include <shellapi.h>

#include "events/evaluation/event_evaluation.h"
#include "events/raising/raised_events.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "shell/frame_services/frame_pause.h"

namespace velm {

namespace {

ImmediateConditionHandler testHandler = nullptr;

// The running frame when its events are ready, else null.
RunFrame* ReadyFrame() {
  RunFrame* run = CurrentRunFrame();
  const FrameData* frame = CurrentFrame();
  return run && frame && frame->EventsPrepared ? run : nullptr;
}

// A system raise (code set, extra words reset), or the test handler's.
void Raise(RunFrame* run, int32_t code, intptr_t value) {
  if (testHandler) {
    if (testHandler(code, value)) run->EventHandled = 1;
    return;
  }
  RaiseSystemEvent(static_cast<uint32_t>(code));
}

void EndPause(RunFrame* run) {
  LeaveFramePause();
  // Marked before the raise, so the events it runs already find this pass as the one that resumed.
  run->ResumeLoopMark = run->LoopCount;
  RaiseImmediateEvent(kEventAfterPause);
}

}  // namespace

void SetImmediateConditionHandler(ImmediateConditionHandler handler) { testHandler = handler; }

int OnMenuCommandEvent(WPARAM command, int notify) {
  RunFrame* run = ReadyFrame();
  if (!run || run->PauseCount) return 0;
  // EventValue is changed for this raise only, while MenuNotifyCode and MenuCommand keep their new
  // values after the return.
  const int32_t saved = run->EventValue;
  run->EventValue = LOWORD(command);
  run->MenuNotifyCode = static_cast<uint16_t>(notify);
  // The pass's menu word: "menu item selected" tested after the raised
  // condition, or by the events of the passes' own evaluation, until the
  // pass ends.
  run->MenuCommand = LOWORD(command);
  // Cleared because Raise does not reset it: a 1 left from an earlier message would otherwise be
  // returned as this one's answer.
  run->EventHandled = 0;
  Raise(run, kEventMenuCommand, LOWORD(command));
  run->EventValue = saved;
  return run->EventHandled;
}

int OnCloseBoxEvent() {
  RunFrame* run = ReadyFrame();
  if (!run || run->PauseCount) return 0;
  run->CloseBoxPass = run->LoopCount;
  run->EventHandled = 0;
  Raise(run, kEventCloseBox, 0);
  return run->EventHandled;
}

void OnKeyDownEvent(int key) {
  RunFrame* run = ReadyFrame();
  if (!run) return;
  if (run->PauseCount) {
    // The key that ends the pause is used up here: it raises no key-pressed event of its own.
    if (run->ResumeKey == -1 || (run->ResumeKey != 0 && run->ResumeKey == key)) EndPause(run);
    return;
  }
  run->MouseIdleMs = 0;
  Raise(run, kEventKeyDown, key);
}

void OnMouseWheelEvent(WPARAM wParam) {
  RunFrame* run = ReadyFrame();
  if (!run || run->PauseCount) return;
  run->WheelPass = run->LoopCount;
  // The cast restores the sign: a high word of 0xFF88 is 65416 unsigned but -120 here, so it
  // raises wheel down.
  run->WheelDelta = static_cast<int16_t>(HIWORD(wParam));
  Raise(run, run->WheelDelta < 0 ? kEventWheelDown : kEventWheelUp, run->WheelDelta);
}

void OnMouseMoveEvent() {
  RunFrame* run = ReadyFrame();
  if (run && !run->PauseCount) run->MouseIdleMs = 0;
}

void OnDropFilesEvent(HDROP drop) {
  RunFrame* run = ReadyFrame();
  if (!drop) return;
  if (!run || run->PauseCount) {
    DragFinish(drop);
    return;
  }
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  size_t units = 0;
  // The length query leaves out the terminator, hence the + 1: names of 8 and 10 characters need 9
  // + 11 = 20 units.
  for (UINT i = 0; i < count; ++i) units += DragQueryFileW(drop, i, nullptr, 0) + 1;
  FreeAndClear(run->DroppedFiles);
  auto* names = count ? static_cast<wchar_t*>(AllocBlock(units * sizeof(wchar_t))) : nullptr;
  if (!names) {
    run->DroppedFileCount = 0;
    DragFinish(drop);
    return;
  }
  wchar_t* at = names;
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileW(drop, i, at, static_cast<UINT>(names + units - at));
    at += length + 1;
  }
  DragFinish(drop);
  // The fields are complete before the raise, so events that run in it can already read the names.
  run->DroppedFiles = names;
  run->DroppedFileCount = count;
  run->FilesDropped = 1;
  Raise(run, kEventFilesDropped, static_cast<intptr_t>(count));
}

// Has no pause check, and unlike Raise it ignores the handler's answer, so EventHandled is not set
// from it.
void RaiseImmediateEvent(int32_t code) {
  RunFrame* run = ReadyFrame();
  if (!run) return;
  if (testHandler)
    testHandler(code, 0);
  else
    RaiseSystemList(static_cast<uint32_t>(code));
}

const wchar_t* DroppedFileNames() {
  const RunFrame* run = CurrentRunFrame();
  return run && run->DroppedFileCount ? static_cast<const wchar_t*>(run->DroppedFiles) : nullptr;
}

}  // namespace velm
