// Raised events against the plain work underneath them, in the same run, on
// an in-memory running frame (tests/support/event_frame.h):
// - 10,000 object events queued and run by ProcessDeferredEvents against
//   10,000 direct RaiseObjectEvent calls of the same events (goal within
//   1.3x);
// - a left click over 500 objects, half drawn with sprites and half without,
//   with one event on click-on-object, against FindSpriteAtPoint and a loop
//   over the boxes of the same objects with one EvaluateEventList per object
//   hit (goal within 1.3x).
//
//   bench_raised_events [ROUNDS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_timing.h"
#include "events/dispatch/event_dispatch.h"
#include "events/evaluation/event_evaluation.h"
#include "events/preparation/event_preparation.h"
#include "events/raising/raised_events.h"
#include "events/records/event_records.h"
#include "events/triggers/input_events.h"
#include "ground/records/current_app.h"
#include "shell/event_test_programs.h"
#include "support/event_frame.h"
#include "support/memory_display.h"
#include "velm/collision.h"
#include "velm/sprite.h"

namespace {

using namespace velm;
using namespace velmtest;

constexpr int kQueued = 10000;
constexpr int kClickObjects = 500;
constexpr int kClickX = 100, kClickY = 80;
// The loop side looks up its event list by this code, so it must name the same condition as the
// click program's Cnd(kObjTypeKeyboard, 6); otherwise the two action counts would not match.
constexpr uint32_t kClickOnObject = 0xFFF9FFFA;

using velmbench::Best;

// The events' work: a counter per call.
uint64_t g_actions = 0;
// Does almost nothing, so the timings show the cost of raising events rather than of their
// actions, and the total proves that both sides did equal work.
void Count(EventItem*) { ++g_actions; }
// Accepts whatever object it is given, so each object hit by a click goes on to the counted
// action.
int32_t Holds(EventItem*, ObjectRecord*) { return 1; }

}  // namespace

int main(int argc, char** argv) {
  // An argument that is zero, negative or not a number still gives one round.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  // ---- Queued against direct object events.
  {
    EventFrame f(300, 8);
    f.AddDefinition(10);
    std::vector<ObjectRecord*> objects;
    // The events go round these 100 objects by i % 100, so each object receives 100 of the 10,000
    // events in a round.
    for (int i = 0; i < 100; ++i) objects.push_back(f.AddObject(10, i, i));
    // The table's slots begin at kFirstKindNumber, so that is taken off action number 85 to find
    // its place.
    EventRoutines.Kinds[kProbeKind].Actions[85 - kFirstKindNumber] = Count;
    f.SetProgram(Program({Ev({Cnd(kProbeKind, 81, 10)}, {Act(kProbeKind, 85, 10)})}));
    if (f.Prepare() != 0) {
      std::printf("bench_raised_events: the program was not prepared\n");
      return 1;
    }
    const uint32_t code = ConditionCode(kProbeKind, 81);
    g_actions = 0;
    // The clock covers filling the queue as well as emptying it. The queue is handed
    // RaiseObjectEvent itself, the function that the direct side calls, so the difference between
    // the two times is the cost of deferring.
    const double queued = Best(rounds, [&] {
      const double t0 = velmbench::Now();
      for (int i = 0; i < kQueued; ++i) QueueDeferredEvent(RaiseObjectEvent, code, i, objects[i % 100], 0);
      ProcessDeferredEvents();
      return velmbench::Now() - t0;
    });
    // Both sides count in g_actions, so the queued total is saved before the counter is reset for
    // the direct calls.
    const uint64_t queuedActions = g_actions;
    g_actions = 0;
    const double direct = Best(rounds, [&] {
      const double t0 = velmbench::Now();
      for (int i = 0; i < kQueued; ++i) RaiseObjectEvent(objects[i % 100], code);
      return velmbench::Now() - t0;
    });
    // A lost or repeated event would make the ratio meaningless. With five rounds each side must
    // have counted exactly 50,000 actions.
    if (queuedActions != g_actions || g_actions != static_cast<uint64_t>(kQueued) * rounds) {
      std::printf("bench_raised_events: the queued events ran %llu actions, the direct ones %llu\n",
                  static_cast<unsigned long long>(queuedActions), static_cast<unsigned long long>(g_actions));
      return 1;
    }
    std::printf("%d object events queued and run by ProcessDeferredEvents: %.3f ms = %.3fx %d direct "
                "RaiseObjectEvent calls (%.3f ms; goal within 1.3x)\n",
                kQueued, queued * 1e3, queued / direct, kQueued, direct * 1e3);
  }

  // ---- A click over 500 objects.
  {
    // Declared before the frame that points to its window, so it is destroyed after that frame.
    MemoryDisplay display(320, 240, kClickObjects + 16);
    DisplayWindow& window = *display.Window();

    EventFrame f(kClickObjects + 16, 8);
    f.AddDefinition(10);
    f.AddDefinition(11);
    f.Run()->Display = &window;
    std::vector<ObjectRecord*> objects;
    for (int i = 0; i < kClickObjects; ++i) {
      const bool drawn = i % 2 == 0;
      // Left edges run from 90 to 96 and top edges from 70 to 74. With a size of 24 and no hot
      // spot offset every box contains the click point (100, 80): i = 13 gives (96, 73) to (120,
      // 97). All 500 objects are therefore expected to be hit.
      ObjectRecord* o = f.AddObject(drawn ? 10 : 11, kClickX - 10 + i % 7, kClickY - 10 + i % 5);
      o->Width = o->Height = 24;
      if (drawn) {
        // The sprite carries its object's address as user data, which is how the loop side gets
        // from a found sprite back to the object. The flag set next keeps that object out of the
        // box loop, where it would be counted a second time.
        display.AddSprite(o->X, o->Y, o->X + o->Width, o->Y + o->Height, reinterpret_cast<uintptr_t>(o), i);
        o->RunFlags |= kRunHasSprite;
      }
      objects.push_back(o);
    }
    SystemRoutinesOf(kObjTypeKeyboard).Conditions[6] = Holds;
    f.HeaderCounts()[kObjTypeKeyboard + 7] = 12;
    f.SetProgram(Program({Ev({Cnd(kObjTypeKeyboard, 6)}, {Act(kProbeKind, 85, 10)})}));
    EventRoutines.Kinds[kProbeKind].Actions[85 - kFirstKindNumber] = Count;
    if (f.Prepare() != 0) {
      std::printf("bench_raised_events: the click program was not prepared\n");
      return 1;
    }
    f.Pass();
    // Puts the mouse at the click point whatever the real cursor is doing, so each click meets the
    // same objects.
    SetClickMouseUpdate([] {
      CurrentRunFrame()->MouseX = kClickX;
      CurrentRunFrame()->MouseY = kClickY;
    });
    constexpr int kClicks = 20;
    g_actions = 0;
    // One round is 20 clicks, and the division gives the time of a single click. The loop side is
    // divided in the same way.
    const double click = Best(rounds, [&] {
      const double t0 = velmbench::Now();
      for (int c = 0; c < kClicks; ++c) OnMouseButtonEvent(WM_LBUTTONDOWN);
      return (velmbench::Now() - t0) / kClicks;
    });
    const uint64_t clickActions = g_actions;
    g_actions = 0;
    RunFrame* run = f.Run();
    // Looked up once, after Prepare and outside the timing, so the loops pay for evaluating the
    // list but not for finding it.
    EventListEntry* list = SystemEventListOf(kClickOnObject);
    const double loops = Best(rounds, [&] {
      const double t0 = velmbench::Now();
      for (int c = 0; c < kClicks; ++c) {
        // The work for one hit: the frame is told which object was clicked before the list is
        // evaluated.
        const auto hit = [&](ObjectRecord* o) {
          run->EventValue2 = o->DefHandle;
          run->ClickedObject = o;
          EvaluateEventList(list, SystemTrigger());
        };
        // Passing the previous sprite continues the search after it; the first call starts from
        // null, and a null result ends the loop.
        for (auto* s = reinterpret_cast<SpriteRec*>(FindSpriteAtPoint(&window, nullptr, -1, kClickX, kClickY, kCollideAnySprite));
             s; s = reinterpret_cast<SpriteRec*>(FindSpriteAtPoint(&window, s, -1, kClickX, kClickY, kCollideAnySprite)))
          hit(reinterpret_cast<ObjectRecord*>(GetSpriteUserData(&window, s)));
        for (ObjectRecord* o : objects) {
          if (o->RunFlags & kRunHasSprite) continue;
          // The hot spot is subtracted to get the box's corner. Left and top edges count as
          // inside, right and bottom edges do not: a box at X 90 with no offset spans 90 to 113.
          if (kClickX >= o->X - o->HotX && kClickX < o->X - o->HotX + o->Width && kClickY >= o->Y - o->HotY &&
              kClickY < o->Y - o->HotY + o->Height)
            hit(o);
        }
      }
      return (velmbench::Now() - t0) / kClicks;
    });
    // 500 hits for each of 20 clicks over five rounds make 50,000 actions, which both sides must
    // reach.
    if (clickActions != g_actions || g_actions != static_cast<uint64_t>(kClickObjects) * kClicks * rounds) {
      std::printf("bench_raised_events: the click ran %llu actions, the loops %llu\n",
                  static_cast<unsigned long long>(clickActions), static_cast<unsigned long long>(g_actions));
      return 1;
    }
    std::printf("a click over %d objects (half with sprites), one event on click-on-object: %.3f ms = %.3fx "
                "FindSpriteAtPoint, a box loop and one EvaluateEventList per hit (%.3f ms; goal within 1.3x)\n",
                kClickObjects, click * 1e3, click / loops, loops * 1e3);
    // The callback is set outside this block's objects and would stay installed after them.
    SetClickMouseUpdate(nullptr);
    run->Display = nullptr;
  }
  return 0;
}
