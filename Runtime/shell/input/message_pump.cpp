#include "shell/input/message_pump.h"

#include <cmath>

#include "ground/process/input_seams.h"
#include "ground/records/current_app.h"
#include "shell/input/input_devices.h"
#include "velm/containers.h"

namespace velm {

BYTE KeyboardSnapshot[256];
int32_t KeyboardSnapshotValid = 0;
IndexList* ModelessDialogList = nullptr;

namespace {

ShortcutKeyMatcher shortcutKeyMatcher = nullptr;
// A pump ended without taking its keyboard snapshot (PumpMessagesSnapshotLater).
bool snapshotPending = false;

bool StopsPump(UINT message, uint32_t stopMask) {
  return ((stopMask & kStopAfterCommand) && message == WM_COMMAND) ||
         ((stopMask & kStopAfterLeftDown) && message == WM_LBUTTONDOWN) ||
         ((stopMask & kStopAfterLeftUp) && message == WM_LBUTTONUP) ||
         ((stopMask & kStopAfterQuit) && message == WM_QUIT);
}

bool MessageWaits() {
  MSG peeked;
  return PeekMessageW(&peeked, nullptr, 0, 0, PM_NOREMOVE) != 0;
}

bool OfferToModelessDialogs(MSG* msg) {
  if (!ModelessDialogList) return false;
  int cursor = ModelessDialogList->GetHead();
  while (cursor) {
    const HWND dialog = reinterpret_cast<HWND>(ModelessDialogList->GetNext(&cursor));
    if (dialog && IsDialogMessageW(dialog, msg)) return true;
  }
  return false;
}

const PlayerApp* TopApp(const PlayerApp* app) {
  while (app->Parent) app = app->Parent;
  return app;
}

// MDI system keys and the menu shortcut keys of an MDI application.
bool HandledAsMdiKey(const PlayerApp* app, MSG* msg) {
  const HWND mainWindow = TopApp(app)->mainWindow;
  if (mainWindow) {
    const HWND client = FindWindowExW(mainWindow, nullptr, L"MDIClient", nullptr);
    if (client && TranslateMDISysAccel(client, msg)) return true;
  }
  if ((msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) && msg->wParam != VK_SHIFT &&
      msg->wParam != VK_CONTROL && app->shortcutKeys && shortcutKeyMatcher) {
    const int alt = (msg->message == WM_SYSKEYDOWN || (msg->lParam & (1 << 29))) ? 1 : 0;
    if (shortcutKeyMatcher(mainWindow, alt, static_cast<int>(msg->wParam), app->shortcutKeys)) return true;
  }
  return false;
}

uint32_t FrameRate(const PlayerApp* app) {
  // A rate of 0 in the application header would divide by zero.
  return app->Header.frameRate ? app->Header.frameRate : 1;
}

// The time of the next tick on the program clock, before the lead that each
// form of the wait subtracts. The clock is a 32-bit millisecond count that
// wraps after 49.7 days: times are kept modulo 2^32 and compared only by
// their signed difference (TimeLeft).
uint32_t NextTickTime(const PlayerApp* app, const RunFrame* run) {
  const uint32_t tick = (run && run->PauseCount) ? GetAppTickCount() : (run ? run->FrameTickBase : 0);
  const double offset = std::trunc((static_cast<double>(tick) + 1.0) * 1000.0 / FrameRate(app));
  return app->FrameStartMs + static_cast<uint32_t>(static_cast<uint64_t>(offset));
}

bool WaitRefused(const PlayerApp* app) {
  return !app || (app->Parent && !(app->SubAppOptions & kSubModal)) || app->windowBusy;
}

// Milliseconds from now until `time` (negative once it has passed).
int32_t TimeLeft(uint32_t time) { return static_cast<int32_t>(time - Platform().clockMs()); }

}  // namespace

void SetShortcutKeyMatcher(ShortcutKeyMatcher matcher) { shortcutKeyMatcher = matcher; }

void SnapshotKeyboard() {
  snapshotPending = false;
  Platform().getKeyState(0);
  KeyboardSnapshotValid = Platform().getKeyboardState(KeyboardSnapshot) ? 1 : 0;
}

void SettleKeyboardSnapshot() {
  if (snapshotPending) SnapshotKeyboard();
}

namespace {

void Pump(MSG* msg, uint32_t stopMask, bool snapshotLater) {
  *msg = MSG{};
  const PlayerApp* app = CurrentApp();
  // While a window message steps the application (the top one, or a nested
  // one its step runs), nothing is taken from the queue: what waits there,
  // the button-up that ends a move or size loop among it, is for that loop
  // and the main loop.
  if (app && (app->windowBusy || app->InWindowStep) && !(stopMask & kPumpWhileBusy)) return;
  while (MessageWaits()) {
    // Peeking changes no key state; taking a message may: a snapshot left
    // for later is taken first.
    SettleKeyboardSnapshot();
    // A WM_QUIT (a plug-in window's WM_DESTROY posts one) is taken and dropped:
    // the application ends through its windows and its end requests, and a
    // quit left in the queue would stop every later pump at once.
    if (GetMessageW(msg, nullptr, 0, 0)) {
      bool handled = OfferToModelessDialogs(msg);
      // A window procedure may have switched the current application.
      app = CurrentApp();
      if (!handled && app && (app->Header.flags2 & 0x4000)) handled = HandledAsMdiKey(app, msg);
      if (!handled) {
        TranslateMessage(msg);
        DispatchMessageW(msg);
      }
    }
    if (StopsPump(msg->message, stopMask)) break;
  }
  if (snapshotLater)
    snapshotPending = true;
  else
    SnapshotKeyboard();
  // The input may have changed with what was pumped: a pass's kept answers go.
  DropInputAnswers();
}

}  // namespace

void PumpMessages(MSG* msg, uint32_t stopMask) { Pump(msg, stopMask, false); }

void PumpMessagesSnapshotLater(MSG* msg, uint32_t stopMask) { Pump(msg, stopMask, true); }

void WaitForNextFrame() {
  const PlayerApp* app = CurrentApp();
  if (WaitRefused(app)) return;
  // Whatever the wait lasts, what comes after it asks for the input again.
  DropInputAnswers();
  const RunFrame* run = CurrentRunFrame();
  const bool longer = ExtendedOption(app, 0) & (1u << 28);
  const uint32_t until = NextTickTime(app, run) - 1 + (longer ? 2 : 0);
  MSG msg;
  for (;;) {
    if (MessageWaits()) {
      PumpMessages(&msg, 0);
      if (run && run->EndRequest) return;
      continue;
    }
    if (run && run->FrameTickBase) {
      const int32_t remaining = TimeLeft(until);
      if (remaining > 0) Platform().waitForInput(static_cast<DWORD>(remaining));
    }
    if (TimeLeft(until - 1) <= 0) return;
  }
}

void WaitUntilFrameTime() {
  const PlayerApp* app = CurrentApp();
  if (WaitRefused(app)) return;
  DropInputAnswers();
  const RunFrame* run = CurrentRunFrame();
  const bool paused = run && run->PauseCount;
  const uint32_t target = NextTickTime(app, run) - (paused ? 1 : 0);
  MSG msg;
  for (;;) {
    if (TimeLeft(target) <= 1) return;
    if (MessageWaits()) {
      PumpMessages(&msg, 0);
      if (run && run->EndRequest) return;
      continue;
    }
    const int32_t remaining = TimeLeft(target) - 1;
    if (remaining <= 0) return;
    Platform().waitForInput(static_cast<DWORD>(remaining));
  }
}

}  // namespace velm
