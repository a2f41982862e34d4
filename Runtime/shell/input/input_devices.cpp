#include "shell/input/input_devices.h"

#include <cstring>

#include "application/records/current_app.h"
#include "shell/core/input_seams.h"
#include "shell/input/message_pump.h"

namespace velm {

int32_t InputFocusFlag = 0;
JoystickRangeRec JoystickRange[4];

namespace {

// Offset of a position on an axis; a joystick reporting below its calibrated
// minimum sits at the low end rather than wrapping round to the high end.
uint32_t AxisOffset(uint32_t value, uint32_t minimum) { return value > minimum ? value - minimum : 0; }

bool ReadJoystick(unsigned index, DWORD flags, JOYINFOEX* info) {
  std::memset(info, 0, sizeof(*info));
  info->dwSize = sizeof(JOYINFOEX);
  info->dwFlags = flags;
  return Platform().joyGetPosEx(index, info) == JOYERR_NOERROR;
}

uint8_t KeyboardPlayerBits(const uint16_t keys[8]) {
  uint8_t bits = 0;
  for (int k = 7; k >= 0; --k) {
    bits = static_cast<uint8_t>(bits << 1);
    if (Platform().getAsyncKeyState(keys[k]) < 0) bits |= 1;
  }
  return bits;
}

// The active window last told, kept while the activation messages are
// watched; the entry that answered is kept too, so that replacing it asks
// again.
struct KeptActiveWindow {
  bool watched, valid;
  HWND window;
  HWND(WINAPI* source)();
} kept;

HWND ActiveWindow() {
  HWND(WINAPI* const source)() = Platform().getActiveWindow;
  if (kept.valid && kept.source == source) return kept.window;
  kept.window = source();
  kept.source = source;
  kept.valid = kept.watched;
  return kept.window;
}

}  // namespace

void WatchActivation(bool on) {
  kept.watched = on;
  kept.valid = false;
}

void NoteSentMessage(UINT message) {
  switch (message) {
    case WM_ACTIVATE:
    case WM_ACTIVATEAPP:
    case WM_NCACTIVATE:
    case WM_DESTROY:
      kept.valid = false;
      break;
  }
}

void UpdateInputFocus() {
  const RunFrame* run = CurrentRunFrame();
  const HWND active = ActiveWindow();
  InputFocusFlag =
      (run && active && (active == run->FrameWindow || active == run->MainWindow || active == run->TopWindow)) ? 1
                                                                                                              : 0;
}

int16_t GetSnapshotKeyState(int key) {
  if (!InputFocusFlag) return 0;
  if (!KeyboardSnapshotValid) return Platform().getKeyState(key);
  return static_cast<int16_t>(KeyboardSnapshot[key & 255] * 256);
}

uint8_t JoystickInputBits(const JoystickRangeRec& range, uint32_t x, uint32_t y, uint32_t buttons) {
  uint32_t bits = 0;
  const uint32_t dx = AxisOffset(x, range.minX), rx = range.maxX - range.minX;
  if (dx <= rx / 4)
    bits |= kInputLeft;
  else if (dx >= rx * 3 / 4)
    bits |= kInputRight;
  const uint32_t dy = AxisOffset(y, range.minY), ry = range.maxY - range.minY;
  if (dy <= ry / 4)
    bits |= kInputUp;
  else if (dy >= ry * 3 / 4)
    bits |= kInputDown;
  return static_cast<uint8_t>(bits | (buttons << 4));
}

void ReadPlayerControls() {
  RunFrame* run = CurrentRunFrame();
  if (!run) return;
  std::memset(run->PlayersInput, 0, sizeof(run->PlayersInput));
  const PlayerApp* app = CurrentApp();
  if (!InputFocusFlag || !app || !app->PlayersControls) return;
  const PlayerControls& controls = *app->PlayersControls;
  for (int player = 0; player < 4; ++player) {
    const uint16_t kind = controls.kind[player];
    if (kind >= kControlJoystick1 && kind <= kControlJoystick4) {
      JOYINFOEX info;
      if (ReadJoystick(kind - 1, JOY_RETURNX | JOY_RETURNY | JOY_RETURNBUTTONS, &info))
        run->PlayersInput[player] = JoystickInputBits(JoystickRange[kind - 1], info.dwXpos, info.dwYpos, info.dwButtons);
    } else if (kind == kControlKeyboard) {
      run->PlayersInput[player] = KeyboardPlayerBits(controls.keys[player]);
    }
  }
}

bool IsJoystickButtonDown() {
  const PlayerApp* app = CurrentApp();
  if (!InputFocusFlag || !app || !app->PlayersControls) return false;
  for (int player = 0; player < 4; ++player) {
    const uint16_t kind = app->PlayersControls->kind[player];
    if (kind < kControlJoystick1 || kind > kControlJoystick4) continue;
    JOYINFOEX info;
    if (ReadJoystick(kind - 1, JOY_RETURNBUTTONS, &info) && info.dwButtons) return true;
  }
  return false;
}

}  // namespace velm
