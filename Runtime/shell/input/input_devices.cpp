/*
 * Answers questions about focus, keys, cursor and joysticks, and keeps the answers while a pass
 * scope is open. UpdateInputFocus has to run first, because InputFocusFlag gates the snapshot key
 * state, the player controls and the joystick button test. ReadPlayerControls then reads through
 * ReadJoystick and PassAsyncKeyState, which share `answers`, and writes one byte per player into
 * the run record. The active window is kept apart in `kept`, since it may outlive a pass.
 */
#include "shell/input/input_devices.h"

#include <cstring>

#include "ground/process/input_seams.h"
#include "ground/records/current_app.h"
#include "shell/input/message_pump.h"

namespace velm {

int32_t InputFocusFlag = 0;
JoystickRangeRec JoystickRange[4];

namespace {

// The answers of the pass in progress (see InputPassScope); `depth` counts the
// open scopes, answers are kept only while it is above 0.
struct PassAnswers {
  int depth;
  bool cursorKnown;
  BOOL cursorResult;
  POINT cursor;
  // One bit per key: four words of 64 bits cover keys 0 to 255.
  uint64_t asyncKnown[4], syncKnown[4];
  SHORT async[256], sync[256];
  DWORD joystickFlags[4];  // the flags of the kept reading, 0: none kept
  MMRESULT joystickResult[4];
  JOYINFOEX joystick[4];
} answers;

// Key 70 is bit 6 of word 1: 70 >> 6 is 1 and 70 & 63 is 6.
bool Known(const uint64_t* set, int key) { return (set[key >> 6] >> (key & 63)) & 1; }
void MarkKnown(uint64_t* set, int key) { set[key >> 6] |= uint64_t{1} << (key & 63); }

// A key's answer through the pass's answers; keys beyond 0-255 are asked.
SHORT KeptKeyState(int key, uint64_t* known, SHORT* states, SHORT(WINAPI* ask)(int)) {
  if (!answers.depth || key < 0 || key > 255) return ask(key);
  if (!Known(known, key)) {
    states[key] = ask(key);
    MarkKnown(known, key);
  }
  return states[key];
}

// Offset of a position on an axis; a joystick reporting below its calibrated
// minimum sits at the low end rather than wrapping round to the high end.
uint32_t AxisOffset(uint32_t value, uint32_t minimum) { return value > minimum ? value - minimum : 0; }

bool ReadJoystick(unsigned index, DWORD flags, JOYINFOEX* info) {
  const bool kept = answers.depth && index < 4;
  // A kept reading serves only if it was taken with all the flags now wanted. One taken for
  // buttons alone does not answer a question about position: the joystick is read again and the
  // new reading replaces it. Failures are kept too, so an absent joystick is not asked again for
  // the same flags.
  if (kept && (answers.joystickFlags[index] & flags) == flags) {
    *info = answers.joystick[index];
    return answers.joystickResult[index] == JOYERR_NOERROR;
  }
  std::memset(info, 0, sizeof(*info));
  info->dwSize = sizeof(JOYINFOEX);
  info->dwFlags = flags;
  const MMRESULT result = Platform().joyGetPosEx(index, info);
  if (kept) {
    answers.joystickFlags[index] = flags;
    answers.joystickResult[index] = result;
    answers.joystick[index] = *info;
  }
  return result == JOYERR_NOERROR;
}

uint8_t KeyboardPlayerBits(const uint16_t keys[8]) {
  uint8_t bits = 0;
  // Going from key 7 down to 0 with a shift before each leaves key 0 in bit 0 and key 7 in bit 7.
  for (int k = 7; k >= 0; --k) {
    bits = static_cast<uint8_t>(bits << 1);
    // A negative state has its high bit set, which means the key is down.
    if (PassAsyncKeyState(keys[k]) < 0) bits |= 1;
  }
  return bits;
}

// The active window last told, kept while the activation messages are
// watched, or with the other answers of a pass; the entry that answered is
// kept too, so that replacing it asks again.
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
  // With neither a watch nor an open pass the window is not kept, and the next call asks again.
  kept.valid = kept.watched || answers.depth > 0;
  return kept.window;
}

}  // namespace

InputPassScope::InputPassScope(bool open) : open_(open) {
  if (!open_) return;
  // Opening a scope inside another also drops what the outer one had kept.
  DropInputAnswers();
  ++answers.depth;
}

InputPassScope::~InputPassScope() {
  if (!open_) return;
  if (--answers.depth == 0) DropInputAnswers();
}

void DropInputAnswers() {
  answers.cursorKnown = false;
  std::memset(answers.asyncKnown, 0, sizeof(answers.asyncKnown));
  std::memset(answers.syncKnown, 0, sizeof(answers.syncKnown));
  std::memset(answers.joystickFlags, 0, sizeof(answers.joystickFlags));
  // A watched window stays valid here; an activation message or a new WatchActivation call clears
  // it.
  if (!kept.watched) kept.valid = false;
}

BOOL PassCursorPos(POINT* point) {
  if (!answers.depth) return Platform().getCursorPos(point);
  if (!answers.cursorKnown) {
    // Starting from the caller's point hands its own values back if the call fails without writing
    // any.
    answers.cursor = *point;
    answers.cursorResult = Platform().getCursorPos(&answers.cursor);
    answers.cursorKnown = true;
  }
  *point = answers.cursor;
  return answers.cursorResult;
}

BOOL PassSetCursorPos(int x, int y) {
  answers.cursorKnown = false;
  return Platform().setCursorPos(x, y);
}

SHORT PassAsyncKeyState(int key) {
  return KeptKeyState(key, answers.asyncKnown, answers.async, Platform().getAsyncKeyState);
}

SHORT PassKeyState(int key) { return KeptKeyState(key, answers.syncKnown, answers.sync, Platform().getKeyState); }

void WatchActivation(bool on) {
  kept.watched = on;
  // A window kept before the watch began may have changed without a message being seen, so it is
  // asked for afresh.
  kept.valid = false;
}

void NoteSentMessage(UINT message) {
  switch (message) {
    case WM_ACTIVATE:
    case WM_ACTIVATEAPP:
    case WM_NCACTIVATE:
    case WM_DESTROY:
      // Cleared here because DropInputAnswers leaves a watched window valid.
      kept.valid = false;
      DropInputAnswers();
      break;
  }
}

void UpdateInputFocus() {
  const RunFrame* run = CurrentRunFrame();
  const HWND active = ActiveWindow();
  // The test for a null active window matters: without it, a null window field in the run record
  // would match and give focus.
  InputFocusFlag =
      (run && active && (active == run->FrameWindow || active == run->MainWindow || active == run->TopWindow)) ? 1
                                                                                                              : 0;
}

int16_t GetSnapshotKeyState(int key) {
  if (!InputFocusFlag) return 0;
  // A pump may have put its snapshot off; it has to be taken before the valid flag is read.
  SettleKeyboardSnapshot();
  if (!KeyboardSnapshotValid) return Platform().getKeyState(key);
  // A key that is down has 0x80 in its byte; times 256 that is 0x8000, negative as int16_t, so a
  // sign test works as it does on GetKeyState.
  return static_cast<int16_t>(KeyboardSnapshot[key & 255] * 256);
}

// With a range of 0 to 65535, x up to 16383 is left and x from 49151 is right; between them
// neither bit is set.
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
  // Buttons 1 and 3 (binary 101) become 0x50; the cast drops buttons above the fourth.
  return static_cast<uint8_t>(bits | (buttons << 4));
}

void ReadPlayerControls() {
  RunFrame* run = CurrentRunFrame();
  if (!run) return;
  // Cleared before the focus test, so that losing focus or a failed reading leaves 0 and not the
  // last pass's input.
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
    // Asks for buttons alone, so a full reading kept earlier in the pass answers it.
    if (ReadJoystick(kind - 1, JOY_RETURNBUTTONS, &info) && info.dwButtons) return true;
  }
  return false;
}

}  // namespace velm
