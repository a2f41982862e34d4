#include "application/frame_services/frame_input.h"

#include <cstring>
#include <new>

#include "application/records/current_app.h"
#include "shell/core/input_seams.h"
#include "shell/input/input_devices.h"
#include "shell/input/input_recorder.h"

namespace velm {

void InitFrameRun(FrameData* frame) {
  RunFrame* run = frame->run;
  run->recorderState = kRecorderNone;
  if (!(frame->headerFlags & 0x4000)) return;
  run->recorder = new (std::nothrow) InputRecorder(run, frame->recordingFile);
  if (!run->recorder) return;
  if (run->recorder->StartRecording()) run->recorderState = kRecorderRecording;
}

void UpdateFrame() {
  RunFrame* run = CurrentRunFrame();
  if (!run) return;
  ++run->passCounter;
  InputRecorder* recorder = run->recorder;
  if (run->recorderState == kRecorderRecording && recorder) {
    recorder->RecordFrame();
  } else if (run->recorderState == kRecorderPlaying && recorder) {
    recorder->PlayFrame();
    const uint32_t inputs = recorder->GetPlayerInputs();
    std::memcpy(run->playerInput, &inputs, 4);
    POINT mouse;
    recorder->GetMousePos(&mouse);
    run->mouseX = mouse.x;
    run->mouseY = mouse.y;
    if (run->mouseCapture) recorder->SetCursor();
    run->mouseLeft = recorder->GetKeyState(VK_LBUTTON) ? 1 : 0;
    run->mouseRight = recorder->GetKeyState(VK_RBUTTON) ? 1 : 0;
  } else {
    ReadPlayerControls();
  }
}

void FreeFrameRunData(FrameData* frame) {
  RunFrame* run = frame->run;
  delete run->recorder;
  run->recorder = nullptr;
}

void CalibrateJoystick(int player, int joystick) {
  if (player < 0 || player > 3 || joystick < 0 || joystick > 3) return;
  JoystickRangeRec& range = JoystickRange[joystick];
  JOYCAPSW caps;
  if (Platform().joyGetDevCaps(joystick, &caps, sizeof(caps)) == JOYERR_NOERROR) {
    range.minX = caps.wXmin;
    range.maxX = caps.wXmax;
    range.minY = caps.wYmin;
    range.maxY = caps.wYmax;
  } else {
    range.minX = range.minY = 0;
    range.maxX = range.maxY = 65535;
  }
  JOYINFOEX info = {};
  info.dwSize = sizeof(info);
  info.dwFlags = JOY_RETURNALL;
  PlayerApp* app = CurrentApp();
  if (Platform().joyGetPosEx(joystick, &info) != JOYERR_NOERROR && app && app->controls)
    app->controls->kind[player] = kControlKeyboard;
}

}  // namespace velm
