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
//
// An application's end (its frame ended, its windows destroyed) runs code
// that takes and releases holds again, of it and of the applications above
// it, which may be stopped too. A release made while an end runs frees
// nothing, and nothing is held on an application being freed or under one:
// the outermost release, or the outermost end once done, frees what no hold
// keeps any more, the lowest first, each once, so that no end goes on with a
// freed parent.
#pragma once

#include "ground/records/app_state.h"

namespace velm {

// PlayerApp::StopPending.
enum : uint8_t {
  kAppNotStopped = 0,
  kAppStopDeferred = 1,  // stopped while held: freed once no hold keeps it
  kAppBeingFreed = 2,    // its end is under way: holds no longer free it
};

// True while the application or one above it is being freed.
bool AppBeingFreed(const PlayerApp* app);
// Holds the application and those above it, unless one of them is being
// freed: then nothing is held and false is returned.
bool HoldApp(PlayerApp* app);
// Ends a hold taken by HoldApp. True when the application or one above it was
// stopped meanwhile: it runs no more, and the caller touches neither it nor
// the object that ran it (which may be gone, or run another application).
// Unless an end runs, the stopped applications that no hold keeps any more
// are freed here, the lowest first, through Hooks.EndStoppedApplication.
bool ReleaseApp(PlayerApp* app);

// Marks a held application stopped: the last release frees it.
void DeferAppStop(PlayerApp* app);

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
  explicit AppHold(PlayerApp* app) : app_(app && HoldApp(app) ? app : nullptr), refused_(app && !app_) {}
  ~AppHold() { Release(); }
  // Ends the hold before the scope does; as ReleaseApp. A hold refused
  // (the application being freed) tells it stopped.
  bool Release() {
    PlayerApp* app = app_;
    app_ = nullptr;
    const bool refused = refused_;
    refused_ = false;
    return refused || (app && ReleaseApp(app));
  }
  AppHold(const AppHold&) = delete;
  AppHold& operator=(const AppHold&) = delete;

 private:
  PlayerApp* app_;
  bool refused_;
};

// An application's end, from its start to the scope's end: the application
// is marked as being freed, and releases made meanwhile free nothing; the
// outermost end, once done, frees what they left.
class AppEnd {
 public:
  explicit AppEnd(PlayerApp* app);
  ~AppEnd();
  AppEnd(const AppEnd&) = delete;
  AppEnd& operator=(const AppEnd&) = delete;
};

}  // namespace velm
