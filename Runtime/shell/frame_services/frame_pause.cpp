// The frame's pause counter: modal dialogs, menu commands and the pause
// request pause the running frame around themselves, possibly nested; the
// frame's elapsed time and ticks do not count the pause.
#include "shell/frame_services/frame_pause.h"

#include <cstddef>

#include "ground/process/input_seams.h"
#include "ground/records/current_app.h"
#include "ground/records/runtime_hooks.h"
#include "shell/input/input_devices.h"
#include "velm/display_window.h"
#include "velm/extension.h"

namespace velm {

namespace {

// While the mouse drives a player it is captured, and the cursor is then handled through the
// system's show counter instead of the window's cursor.
bool Captured(const RunFrame* run) { return run->MousePlayers != 0; }

// The plug-in objects' routines told of the pause, by their slots.
constexpr int kPauseSlot = static_cast<int>(offsetof(ExtensionRoutines, PauseRunObject) / sizeof(void*));
// A slot is the byte offset divided by the pointer size, which holds only while the fields before
// it are pointer-sized.
constexpr int kContinueSlot = static_cast<int>(offsetof(ExtensionRoutines, ContinueRunObject) / sizeof(void*));

void TellPluginObjects(int slot) {
  if (Hooks.CallPluginObjects) Hooks.CallPluginObjects(slot);
}

}  // namespace

void ShowMouseCursor() {
  RunFrame* run = CurrentRunFrame();
  if (run && !Captured(run) && run->LibraryWindow) {
    HCURSOR cursor = run->SavedCursor ? run->SavedCursor : LoadCursorW(nullptr, IDC_ARROW);
    SetWindowCursor(run->LibraryWindow, cursor);
    SetWindowCursor(run->Display, cursor);
    run->CursorState = 0;
    return;
  }
  int count = ShowCursor(TRUE);
  // The cursor shows once the counter reaches 0: from -3, the call above gives -2 and two more
  // give 0. The guard ends the loop if the counter never gets there.
  for (int guard = 0; count < 0 && guard < 1000; ++guard) count = ShowCursor(TRUE);
  if (run) run->CursorState = static_cast<int16_t>(count);
}

void HideMouseCursor() {
  RunFrame* run = CurrentRunFrame();
  if (run && !Captured(run) && run->LibraryWindow) {
    HCURSOR previous = SetWindowCursor(run->LibraryWindow, nullptr);
    // A second hide finds no cursor, and must not overwrite the saved one with null.
    if (previous) run->SavedCursor = previous;
    SetWindowCursor(run->Display, nullptr);
    run->CursorState = -1;
    return;
  }
  int count = ShowCursor(FALSE);
  for (int guard = 0; count >= 0 && guard < 1000; ++guard) count = ShowCursor(FALSE);
  if (run) run->CursorState = static_cast<int16_t>(count);
}

void EnterFramePause() {
  RunFrame* run = CurrentRunFrame();
  if (!run) return;
  // Only the outermost pause stops the clocks and touches the cursor; inner ones just count.
  if (run->PauseCount++) return;
  run->PauseStartMs = GetElapsedMilliseconds();
  // This holds the ticks already run, not a point in time. With base 1000 and a pause at 5000 it
  // is 4000; leaving at 9000 sets the base to 5000, so the frame again stands at 4000 ticks.
  run->PauseStartTicks = GetAppTickCount() - run->FrameTickBase;
  TellPluginObjects(kPauseSlot);
  const int16_t kept = run->CursorState;
  const PlayerApp* app = CurrentApp();
  if (Captured(run)) {
    // This single step of the show counter is paired with the ShowCursor(FALSE) in
    // LeaveFramePause; changing one alone would unbalance the counter.
    ShowCursor(TRUE);
    ReleaseCapture();
    PassSetCursorPos(run->SavedCursorX, run->SavedCursorY);
  } else if (run->CursorState < 0 && app && !app->Parent) {
    ShowMouseCursor();
  }
  // ShowMouseCursor changes CursorState, so the value from before the pause is put back;
  // LeaveFramePause reads it to decide whether to hide the cursor again.
  run->CursorState = kept;
}

void LeaveFramePause() {
  RunFrame* run = CurrentRunFrame();
  // A resume without a pause is ignored, which keeps the counter from dropping below zero.
  if (!run || !run->PauseCount) return;
  if (--run->PauseCount) return;
  const int16_t kept = run->CursorState;
  const PlayerApp* app = CurrentApp();
  if (Captured(run)) {
    POINT cursor;
    // The position is saved before the cursor jumps to the reference point, so the next pause can
    // put it back where the user left it.
    if (Platform().getCursorPos(&cursor)) {
      run->SavedCursorX = cursor.x;
      run->SavedCursorY = cursor.y;
    }
    if (run->FrameWindow) SetCapture(run->FrameWindow);
    ShowCursor(FALSE);
    PassSetCursorPos(run->MouseRefX, run->MouseRefY);
  } else if (kept < 0 && app && !app->Parent) {
    HideMouseCursor();
  }
  run->CursorState = kept;
  TellPluginObjects(kContinueSlot);
  // The start moves forward by the length of the pause: 500 ms for one lasting from 200 to 700.
  run->FrameStartMs += GetElapsedMilliseconds() - run->PauseStartMs;
  run->FrameTickBase = GetAppTickCount() - run->PauseStartTicks;
  run->ResumeKey = 0;
}

}  // namespace velm
