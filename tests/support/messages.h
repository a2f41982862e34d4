// Runs the calling thread's waiting window messages, so that what a test did
// (painting, sizing, posted commands) takes effect before it looks.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

namespace velmtest {

// Takes every waiting message and hands it to `handle`. A message that keeps
// coming (a timer whose work outlasts its period on a busy machine, a paint
// that its window never marks done) would keep this loop from ever ending:
// after many messages it stops, a failure naming that message, not a hang.
template <typename Handle>
void TakeWaiting(Handle handle) {
  constexpr int kMessagesAtMost = 10000;
  MSG msg;
  for (int taken = 0; PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++taken) {
    handle(msg);
    if (taken == kMessagesAtMost) {
      ADD_FAILURE() << "the message queue did not empty: message 0x" << std::hex << msg.message << " for window "
                    << msg.hwnd << " keeps coming";
      return;
    }
  }
}

// Takes every waiting message and dispatches it.
inline void DispatchWaiting() {
  TakeWaiting([](const MSG& msg) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  });
}

}  // namespace velmtest
