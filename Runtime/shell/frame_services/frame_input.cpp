/*
 * Supplies the frame loop with mouse position and player input, asking the system only when
 * something will use the answer. For the mouse, PassMousePosition either fills the words or marks
 * them pending for ReadMousePosition; for the players, MaskPlayerBytes has to follow the reading
 * of the controls, as it adds the mouse buttons and applies the masks.
 */
#include "shell/frame_services/frame_input.h"

#include <cstring>

#include "ground/process/input_seams.h"
#include "ground/records/current_app.h"
#include "shell/input/input_devices.h"
#include "shell/input/input_recorder.h"

namespace velm {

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
    // Without capabilities the full 16-bit range is assumed; this alone does not take the joystick
    // from the player.
    range.minX = range.minY = 0;
    range.maxX = range.maxY = 65535;
  }
  JOYINFOEX info = {};
  info.dwSize = sizeof(info);
  info.dwFlags = JOY_RETURNALL;
  PlayerApp* app = CurrentApp();
  // Whether the joystick answers a position request decides if the player falls back to the
  // keyboard.
  if (Platform().joyGetPosEx(joystick, &info) != JOYERR_NOERROR && app && app->PlayersControls)
    app->PlayersControls->kind[player] = kControlKeyboard;
}

namespace {

void FillMousePosition(RunFrame* run, int32_t scrollX, int32_t scrollY) {
  const PlayerApp* app = run->App ? run->App : CurrentApp();
  // Clearing the mark makes later readers in the same pass reuse this position instead of asking
  // again.
  run->MouseWordsPending = 0;
  POINT point = {0, 0};
  if (run->RecorderState == kRecorderPlaying && run->Recorder) {
    run->Recorder->GetMousePos(&point);
  } else {
    PassCursorPos(&point);
    if (run->FrameWindow) ScreenToClient(run->FrameWindow, &point);
  }
  run->MouseWinX = point.x;
  run->MouseWinY = point.y;
  int64_t x = point.x, y = point.y;
  RECT client = {};
  if ((run->RunFrameFlags & kRunFrameScaledMouse) && app && (app->Header.flags1 & kFlags1StretchedDisplay) &&
      run->FrameWindow && GetClientRect(run->FrameWindow, &client) && client.right > 0 && client.bottom > 0) {
    // The factors are 16.16 fixed point: a 640-wide playfield in a 1280-wide client gives 32768,
    // so x = 300 becomes 150. The 64-bit arithmetic keeps the shift and the products from
    // overflowing.
    int64_t fx = (static_cast<int64_t>(run->WindowWidth) << 16) / client.right;
    int64_t fy = (static_cast<int64_t>(run->WindowHeight) << 16) / client.bottom;
    // A factor that comes out as 0 is replaced by 1.0, which leaves that axis unscaled.
    if (!fx) fx = 0x10000;
    if (!fy) fy = 0x10000;
    x = (x * fx) / 65536;
    y = (y * fy) / 65536;
  }
  run->MouseX = static_cast<int32_t>(x) + scrollX;
  run->MouseY = static_cast<int32_t>(y) + scrollY;
}

}  // namespace

void UpdateMousePosition() {
  RunFrame* run = CurrentRunFrame();
  if (run) FillMousePosition(run, run->ScrollX, run->ScrollY);
}

void PassMousePosition(RunFrame* run) {
  if (run->MouseWordsReadDirectly || (run->RecorderState == kRecorderPlaying && run->Recorder)) {
    FillMousePosition(run, run->ScrollX, run->ScrollY);
    return;
  }
  run->MouseWordsPending = 1;
  // The scroll is kept with the mark: if it moves from 100 to 120 before the first reader comes,
  // the position still uses 100.
  run->MousePendingScrollX = run->ScrollX;
  run->MousePendingScrollY = run->ScrollY;
}

void ReadMousePosition(RunFrame* run) {
  if (run && run->MouseWordsPending) FillMousePosition(run, run->MousePendingScrollX, run->MousePendingScrollY);
}

void PassPlayerControls(RunFrame* run) {
  if (run->PlayerControlsUnread)
    std::memset(run->PlayersInput, 0, sizeof(run->PlayersInput));
  else
    ReadPlayerControls();
}

void MaskPlayerBytes(RunFrame* run) {
  for (int p = 0; p < 4; ++p)
    if (run->MousePlayers & (1 << p))
      run->PlayersInput[p] = static_cast<uint8_t>((run->PlayersInput[p] & 0xCF) | run->MouseButtons);
  uint32_t input;
  // The four player bytes are masked together as one word, copied in and out to avoid an unaligned
  // or aliased access.
  std::memcpy(&input, run->PlayersInput, 4);
  input &= run->PlayersInputMask & run->ControlsMask;
  std::memcpy(run->PlayersInput, &input, 4);
}

void ReadPlayerControlsFromNowOn(RunFrame* run) {
  if (!run || !run->PlayerControlsUnread) return;
  // The flag is cleared before the next test, so a frame that is not current or is using the
  // recorder still reads its controls in later passes.
  run->PlayerControlsUnread = 0;
  if (run->RecorderState != kRecorderNone || CurrentRunFrame() != run) return;
  ReadPlayerControls();
  // Freshly read bytes carry neither the mouse buttons nor the masks yet.
  MaskPlayerBytes(run);
}

}  // namespace velm
