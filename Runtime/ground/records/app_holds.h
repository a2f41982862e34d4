// A nested application is freed only when none of its code runs. Every way
// into its code holds it for as long as that code runs: its step, a position
// saved or loaded whole, a message of its own windows that runs its events, a
// click routed to it, an event a plug-in raises for one of its objects, and
// each modal wait its code begins. A hold of an application holds the
// applications above it too: the frames that hold its object stay while it
// runs.
//
// A stop made while it is held (its object destroyed, restarted or given
// another application, the frame holding it ended) only marks it
// (StopPending): its object no longer knows it, so its windows no longer move
// or size the object, and its waits end at once; the last release frees it.
#pragma once

#include "ground/records/app_state.h"

namespace velm {

// PlayerApp::StopPending.
enum : uint8_t {
  kAppNotStopped = 0,
  kAppStopDeferred = 1,  // stopped while held: the last release frees it
  kAppBeingFreed = 2,    // its end is under way: holds no longer free it
};

void HoldApp(PlayerApp* app);
// Ends a hold taken by HoldApp. True when the application or one above it was
// stopped meanwhile: it runs no more, and the caller touches neither it nor
// the object that ran it (which may be gone, or run another application).
// Those of them that no hold keeps any more are freed here, the lowest first,
// through Hooks.EndStoppedApplication.
bool ReleaseApp(PlayerApp* app);

// True while code holds the application or one below it: a stop must wait
// for the last release.
inline bool AppHeld(const PlayerApp* app) { return app && app->NestedRuns != 0; }

// The object that runs a nested application is marked for destruction in its
// frame: the pass that will destroy it waits, maybe for the application.
inline bool HostObjectDoomed(const PlayerApp* app) {
  const ObjectRecord* object = app->HostObject;
  return object && object->Frame && ObjectMarkedForDestruction(object->Frame, object->Number);
}

// A hold for the life of a scope; null holds nothing.
class AppHold {
 public:
  explicit AppHold(PlayerApp* app) : app_(app) {
    if (app_) HoldApp(app_);
  }
  ~AppHold() { Release(); }
  // Ends the hold before the scope does; as ReleaseApp.
  bool Release() {
    PlayerApp* app = app_;
    app_ = nullptr;
    return app && ReleaseApp(app);
  }
  AppHold(const AppHold&) = delete;
  AppHold& operator=(const AppHold&) = delete;

 private:
  PlayerApp* app_;
};

}  // namespace velm
