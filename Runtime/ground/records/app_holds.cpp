#include "ground/records/app_holds.h"

#include "ground/records/runtime_hooks.h"

namespace velm {

namespace {

// Ends under way: while one runs, releases free nothing.
uint32_t endsUnderWay = 0;
// The applications stopped while held, not yet being freed.
PlayerApp* stoppedApps = nullptr;
// Set while the stopped applications are freed one after another.
bool freeingStopped = false;

void Unlink(PlayerApp* app) {
  for (PlayerApp** link = &stoppedApps; *link; link = &(*link)->NextStopped) {
    if (*link != app) continue;
    *link = app->NextStopped;
    app->NextStopped = nullptr;
    return;
  }
}

uint32_t Depth(const PlayerApp* app) {
  uint32_t depth = 0;
  for (const PlayerApp* a = app->Parent; a; a = a->Parent) ++depth;
  return depth;
}

// The deepest stopped application that no hold keeps, or null: freed before
// any application above it, whose end would otherwise end it with its frame.
PlayerApp* LowestUnheld() {
  PlayerApp* lowest = nullptr;
  uint32_t lowestDepth = 0;
  for (PlayerApp* a = stoppedApps; a; a = a->NextStopped) {
    if (a->NestedRuns) continue;
    const uint32_t depth = Depth(a);
    if (!lowest || depth > lowestDepth) {
      lowest = a;
      lowestDepth = depth;
    }
  }
  return lowest;
}

// Frees, the lowest first, each stopped application that no hold keeps, unless
// an end runs (the outermost frees them once it is done).
void FreeStoppedApps() {
  if (endsUnderWay || freeingStopped || !Hooks.EndStoppedApplication) return;
  freeingStopped = true;
  while (PlayerApp* app = LowestUnheld()) {
    Unlink(app);
    Hooks.EndStoppedApplication(app);
  }
  freeingStopped = false;
}

}  // namespace

bool AppBeingFreed(const PlayerApp* app) {
  for (const PlayerApp* a = app; a; a = a->Parent)
    if (a->StopPending == kAppBeingFreed) return true;
  return false;
}

bool HoldApp(PlayerApp* app) {
  if (AppBeingFreed(app)) return false;
  for (PlayerApp* a = app; a; a = a->Parent) ++a->NestedRuns;
  return true;
}

bool ReleaseApp(PlayerApp* app) {
  bool stopped = false;
  for (PlayerApp* a = app; a; a = a->Parent) {
    if (a->NestedRuns) --a->NestedRuns;
    if (a->StopPending) stopped = true;
  }
  // Only a stopped application's count can have come down to nothing.
  if (stopped) FreeStoppedApps();
  return stopped;
}

void DeferAppStop(PlayerApp* app) {
  if (app->StopPending) return;
  app->StopPending = kAppStopDeferred;
  app->NextStopped = stoppedApps;
  stoppedApps = app;
}

AppEnd::AppEnd(PlayerApp* app) {
  Unlink(app);
  app->StopPending = kAppBeingFreed;
  ++endsUnderWay;
}

AppEnd::~AppEnd() {
  --endsUnderWay;
  FreeStoppedApps();
}

}  // namespace velm
