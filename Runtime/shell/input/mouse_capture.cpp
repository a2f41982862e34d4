// Mouse capture and the cursor's display counter.
#include "shell/input/mouse_capture.h"

#include <windows.h>

#include "ground/records/app_state.h"
#include "ground/records/current_app.h"
#include "shell/input/input_devices.h"

namespace velm {
namespace {

void RecordCount(int count) {
  if (RunFrame* frame = CurrentRunFrame()) frame->cursorShowCount = static_cast<int16_t>(count);
}

}  // namespace

void SetCursorShowCount(int count) {
  // Each ShowCursor call returns the counter after its step, and this first call is itself a step.
  // From 0 to a target of 0 it gives 1, which the first loop takes back to 0; from 0 to -1 it
  // gives -1 and neither loop runs.
  int shown = ShowCursor(count >= 0 ? TRUE : FALSE);
  while (shown > count) shown = ShowCursor(FALSE);
  while (shown < count) shown = ShowCursor(TRUE);
  RecordCount(shown);
}

void BeginMouseCapture() {
  RunFrame* frame = CurrentRunFrame();
  if (!frame || !frame->MousePlayers) return;
  POINT position{};
  if (GetCursorPos(&position)) {
    frame->SavedCursorX = position.x;
    frame->SavedCursorY = position.y;
  }
  SetCapture(frame->FrameWindow);
  SetCursorShowCount(-1);
}

void EndMouseCapture() {
  RunFrame* frame = CurrentRunFrame();
  if (!frame || !frame->MousePlayers) return;
  SetCursorShowCount(0);
  ReleaseCapture();
  // Uses the position BeginMouseCapture saved in the same frame record, so the two calls must come
  // as a pair.
  SetCursorPos(frame->SavedCursorX, frame->SavedCursorY);
  DropInputAnswers();  // the cursor a pass kept has moved
}

}  // namespace velm
