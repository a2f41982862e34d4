#include "ground/records/app_holds.h"

#include "ground/records/runtime_hooks.h"

namespace velm {

void HoldApp(PlayerApp* app) {
  for (PlayerApp* a = app; a; a = a->Parent) ++a->NestedRuns;
}

bool ReleaseApp(PlayerApp* app) {
  bool stopped = false;
  for (PlayerApp* a = app; a; a = a->Parent) {
    if (a->NestedRuns) --a->NestedRuns;
    if (a->StopPending) stopped = true;
  }
  if (!stopped) return false;
  // The lowest first: freeing one frees nothing above it, and each parent is
  // read before its child goes. A parent freed here ends the frame that held
  // the applications below it, whose stops then need no hold.
  for (PlayerApp* a = app; a;) {
    PlayerApp* parent = a->Parent;
    if (a->StopPending == kAppStopDeferred && !a->NestedRuns && Hooks.EndStoppedApplication)
      Hooks.EndStoppedApplication(a);
    a = parent;
  }
  return true;
}

}  // namespace velm
