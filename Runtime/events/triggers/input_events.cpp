#include "events/triggers/input_events.h"

#include <new>

#include "application/records/current_app.h"
#include "shell/input/input_devices.h"
#include "shell/input/input_recorder.h"
#include "shell/input/message_pump.h"

namespace velm {

void OnMouseButtonEvent(uint32_t message) {
  RunFrame* run = CurrentRunFrame();
  if (!run || run->PauseCount) return;
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      break;
    default:
      return;
  }
  if (run->RecorderState == kRecorderRecording && run->Recorder)
    run->Recorder->RecordMouseButton(static_cast<uint8_t>(message));
}

bool PlayInputRecording(const wchar_t* fileName) {
  RunFrame* run = CurrentRunFrame();
  if (!run || run->Recorder) return false;
  run->Recorder = new (std::nothrow) InputRecorder(run, fileName);
  if (!run->Recorder || !run->Recorder->LoadRecording()) return false;
  run->RecorderState = kRecorderPlaying;
  return true;
}

bool KeyDownCondition(int key) {
  const RunFrame* run = CurrentRunFrame();
  if (run && run->RecorderState == kRecorderPlaying && run->Recorder) return run->Recorder->GetKeyState(key) != 0;
  return GetSnapshotKeyState(key) < 0;
}

}  // namespace velm
