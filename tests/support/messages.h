// Runs the calling thread's waiting window messages, so that what a test did
// (painting, sizing, posted commands) takes effect before it looks.
#pragma once

#include <windows.h>

namespace velmtest {

// Takes every waiting message and dispatches it.
inline void DispatchWaiting() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace velmtest
