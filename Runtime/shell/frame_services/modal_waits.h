// A modal wait that belongs to an application (a question waiting for its
// answer, a modal sub-application's loop, a launched program waited for): it
// ends when that application or one above it is asked to end its frame,
// restart or quit, or is stopped or replaced, after the wait began. What the
// applications had asked for when it began is kept, so that a request made
// before does not end it.
#pragma once

#include <cstdint>

#include "ground/records/app_state.h"

namespace velm {

struct ModalWait {
  const PlayerApp* app = nullptr;  // the first application it belongs to; its parents follow
  int16_t* requests = nullptr;     // each one's end request when the wait began, from `app` up
  uint32_t levels = 0;             // entries of `requests`
};

// Begins a wait of `app` (null: a wait of nothing, which never ends this way).
// Without memory for what the applications had asked for, any request ends it.
void BeginModalWait(ModalWait* wait, const PlayerApp* app);
void EndModalWait(ModalWait* wait);

// True once the application or one above it has a request to end, restart or
// leave its frame that it did not have when the wait began (a pause is none:
// it stops nothing for good), or is stopped (its object destroyed, restarted
// or given another application: StopPending).
bool ModalWaitEnded(const ModalWait& wait);

}  // namespace velm
