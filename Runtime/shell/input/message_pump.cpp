#include "shell/input/message_pump.h"

#include "application/records/current_app.h"
#include "shell/core/input_seams.h"
#include "velm/containers.h"

namespace velm {

BYTE KeyboardSnapshot[256];
int32_t KeyboardSnapshotValid = 0;
IndexList* ModelessDialogList = nullptr;

namespace {

ShortcutKeyMatcher shortcutKeyMatcher = nullptr;

bool StopsPump(UINT message, uint32_t stopMask) {
  return ((stopMask & kStopAfterCommand) && message == WM_COMMAND) ||
         ((stopMask & kStopAfterLeftDown) && message == WM_LBUTTONDOWN) ||
         ((stopMask & kStopAfterLeftUp) && message == WM_LBUTTONUP);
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

// The target of the next tick, in program-clock milliseconds, before the lead
// that each form of the wait subtracts.
double NextTickTime(const PlayerApp* app, const RunFrame* run) {
  const uint32_t tick = (run && run->PauseCount) ? GetAppTickCount() : (run ? run->FrameTickBase : 0);
  return static_cast<double>(app->FrameStartMs) +
         static_cast<double>(static_cast<int64_t>((static_cast<double>(tick) + 1.0) * 1000.0 / FrameRate(app)));
}

bool WaitRefused(const PlayerApp* app) {
  return !app || (app->Parent && !(app->SubAppOptions & 0x1000)) || app->windowBusy;
}

int64_t Now() { return Platform().clockMs(); }

}  // namespace

void SetShortcutKeyMatcher(ShortcutKeyMatcher matcher) { shortcutKeyMatcher = matcher; }

void SnapshotKeyboard() {
  Platform().getKeyState(0);
  KeyboardSnapshotValid = Platform().getKeyboardState(KeyboardSnapshot) ? 1 : 0;
}

void PumpMessages(MSG* msg, uint32_t stopMask) {
  *msg = MSG{};
  const PlayerApp* app = CurrentApp();
  if (app && app->windowBusy) return;
  bool quit = false;
  WPARAM quitCode = 0;
  while (MessageWaits()) {
    if (!GetMessageW(msg, nullptr, 0, 0)) {
      // Taken from the queue it would be lost to the loop that must end.
      quit = true;
      quitCode = msg->wParam;
      break;
    }
    bool handled = OfferToModelessDialogs(msg);
    // A window procedure may have switched the current application.
    app = CurrentApp();
    if (!handled && app && (app->Header.flags2 & 0x4000)) handled = HandledAsMdiKey(app, msg);
    if (!handled) {
      TranslateMessage(msg);
      DispatchMessageW(msg);
    }
    if (StopsPump(msg->message, stopMask)) break;
  }
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
  SnapshotKeyboard();
}

void WaitForNextFrame() {
  const PlayerApp* app = CurrentApp();
  if (WaitRefused(app)) return;
  const RunFrame* run = CurrentRunFrame();
  const double target = NextTickTime(app, run) - 1;
  const bool longer = ExtendedOption(app, 0) & (1u << 28);
  const int64_t until = static_cast<int64_t>(target) + (longer ? 2 : 0);
  MSG msg;
  for (;;) {
    if (MessageWaits()) {
      PumpMessages(&msg, 0);
      if ((run && run->EndRequest) || msg.message == WM_QUIT) return;
      continue;
    }
    if (run && run->FrameTickBase) {
      const int64_t remaining = until - Now();
      if (remaining > 0) Platform().waitForInput(static_cast<DWORD>(remaining));
    }
    if (Now() >= until - 1) return;
  }
}

void WaitUntilFrameTime() {
  const PlayerApp* app = CurrentApp();
  if (WaitRefused(app)) return;
  const RunFrame* run = CurrentRunFrame();
  const bool paused = run && run->PauseCount;
  const int64_t target = static_cast<int64_t>(NextTickTime(app, run)) - (paused ? 1 : 0);
  MSG msg;
  for (;;) {
    if (target - Now() <= 1) return;
    if (MessageWaits()) {
      PumpMessages(&msg, 0);
      if (msg.message == WM_QUIT) return;
      if (run && run->EndRequest) return;
      continue;
    }
    const int64_t remaining = target - Now() - 1;
    if (remaining <= 0) return;
    Platform().waitForInput(static_cast<DWORD>(remaining));
  }
}

}  // namespace velm
