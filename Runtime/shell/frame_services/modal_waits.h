// A modal wait that belongs to an application (a question waiting for its
// answer, a modal sub-application's loop, a launched program waited for): it
// ends when that application or one above it is asked to end its frame,
// restart or quit, is stopped or replaced, or has its object marked for
// destruction, after the wait began. What the applications had asked for
// when it began is kept, so that a request made before does not end it.
#pragma once

#include <cstdint>

#include "ground/records/app_state.h"

namespace velm {

struct ModalWait {
  PlayerApp* app = nullptr;     // the first application it belongs to; its parents follow
  bool held = false;            // `app` is held (none is while it is being freed)
  int16_t* requests = nullptr;  // each one's end request when the wait began, from `app` up
  uint32_t levels = 0;          // entries of `requests`
};

// Begins a wait of `app` (null: a wait of nothing, which never ends this way).
// The wait holds the application (ground/records/app_holds.h) until it ends,
// so that it never reads a freed record; the code that began it runs under a
// hold of its own, which keeps the application's records until it returns.
// Without memory for what the applications had asked for, any request ends
// it.
void BeginModalWait(ModalWait* wait, PlayerApp* app);
void EndModalWait(ModalWait* wait);

// True once the application or one above it has a request to end, restart or
// leave its frame that it did not have when the wait began (a pause is none:
// it stops nothing for good), or is stopped (its object destroyed, restarted
// or given another application: StopPending), or its object is marked for
// destruction (the pass that destroys it may be the one the wait holds up).
bool ModalWaitEnded(const ModalWait& wait);

}  // namespace velm
