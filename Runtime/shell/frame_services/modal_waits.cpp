/*
 * Tells when a modal wait has to end by comparing end requests over time. BeginModalWait saves the
 * request of the application and of each parent, and ModalWaitEnded walks the same chain in the
 * same order to compare. EndModalWait frees the saved array and gives back the hold.
 */
#include "shell/frame_services/modal_waits.h"

#include "ground/records/app_holds.h"
#include "ground/records/player_memory.h"

namespace velm {

namespace {

int16_t RequestOf(const PlayerApp* app) {
  return app->Frame && app->Frame->Run ? app->Frame->Run->EndRequest : 0;
}

}  // namespace

void BeginModalWait(ModalWait* wait, PlayerApp* app) {
  *wait = ModalWait{};
  wait->app = app;
  wait->held = app && HoldApp(app);
  uint32_t levels = 0;
  for (const PlayerApp* a = app; a; a = a->Parent) ++levels;
  void* block = nullptr;
  if (!levels || !TryCalloc(levels * sizeof(int16_t), &block) || !block) return;
  wait->requests = static_cast<int16_t*>(block);
  wait->levels = levels;
  uint32_t i = 0;
  for (const PlayerApp* a = app; a; a = a->Parent) wait->requests[i++] = RequestOf(a);
}

void EndModalWait(ModalWait* wait) {
  FreeAndClear(wait->requests);
  PlayerApp* app = wait->held ? wait->app : nullptr;
  *wait = ModalWait{};
  // The release comes last, when the wait is already cleared and no longer points to the
  // application.
  if (app) ReleaseApp(app);
}

bool ModalWaitEnded(const ModalWait& wait) {
  uint32_t level = 0;
  for (const PlayerApp* a = wait.app; a; a = a->Parent, ++level) {
    if (a->StopPending || HostObjectDoomed(a)) return true;
    const int16_t request = RequestOf(a);
    // A level without a saved entry counts as having had no request.
    const int16_t before = level < wait.levels ? wait.requests[level] : 0;
    if (request && request != before && request != kEndPause) return true;
  }
  return false;
}

}  // namespace velm
