// Raised and deferred events: an object's own condition evaluated with it as
// trigger, the plug-ins' raise services (event codes, the two-value form,
// values restored, nothing while paused, the object's application current),
// the queue services and the deferred queue (order, values while a handler
// runs, chains in one call, a handler that keeps queueing leaving the rest for
// the next pass, the frame's end).
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "events/raising/raised_events.h"
#include "ground/process/thread_stack.h"
#include "ground/records/current_app.h"
#include "events/records/event_records.h"
#include "ground/records/player_memory.h"
#include "shell/event_test_programs.h"
#include "support/event_frame.h"
#include "support/threads.h"
#include "velm/extension.h"

namespace {

using namespace velm;
using namespace velmtest;

// What the test plug-in's condition saw: (event code, value, second value).
struct Seen {
  uint32_t code;
  int32_t value;
  int32_t value2;
  bool operator==(const Seen& o) const { return code == o.code && value == o.value && value2 == o.value2; }
};
std::vector<Seen> g_seen;
// The application, frame and run frame current while the condition ran.
struct Current {
  PlayerApp* app;
  FrameData* frame;
  RunFrame* run;
};
std::vector<Current> g_current;

uintptr_t VELM_STDCALL SeeingCondition(ObjectRecord* o, uintptr_t, uintptr_t) {
  g_seen.push_back({o->Frame->EventCode, o->Frame->EventValue, o->Frame->EventValue2});
  g_current.push_back({CurrentApp(), CurrentFrame(), CurrentRunFrame()});
  return 1;
}
const PluginConditionRoutine kConditions[] = {SeeingCondition, SeeingCondition, nullptr};
const PluginActionRoutine kActions[] = {nullptr};
const PluginExpressionRoutine kExpressions[] = {nullptr};

class RaisedEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    routines_.Info.Conditions = kConditions;
    routines_.Info.ConditionCount = 2;
    routines_.Info.Actions = kActions;
    routines_.Info.Expressions = kExpressions;
    f_.App()->ExtensionRoutineTable = &routines_;
    f_.AddDefinition(40, kProbePlugin);
    f_.AddDefinition(41, kProbePlugin);
    f_.AddDefinition(10);
    plugin_ = f_.AddObject(40);
    other_ = f_.AddObject(41);
    kind_ = f_.AddObject(10);
    g_seen.clear();
    // Plug-in condition 80 on each definition, condition 81 on 40, and the
    // kind's condition 80 on 10, each logging its object.
    f_.SetProgram(Program({Ev({Cnd(kProbePlugin, 80, 40)}, {Act(kProbeKind, 80, 40)}),
                           Ev({Cnd(kProbePlugin, 80, 41)}, {Act(kProbeKind, 80, 41)}),
                           Ev({Cnd(kProbePlugin, 81, 40)}, {Act(kProbeKind, 80, 40)}),
                           Ev({Cnd(kProbeKind, 80, 10)}, {Act(kProbeKind, 80, 10)})}));
  }
  void Prepare() { ASSERT_EQ(0, f_.Prepare()); }

  EventFrame f_{300, 32};
  ExtensionRoutines routines_{};
  ObjectRecord* plugin_ = nullptr;
  ObjectRecord* other_ = nullptr;
  ObjectRecord* kind_ = nullptr;
};

TEST_F(RaisedEvents, ObjectConditionsWithTheObjectAsTrigger) {
  Prepare();
  f_.SetAnswer(kind_, true);
  RaiseObjectEvent(kind_, ConditionCode(kProbeKind, 80));
  EXPECT_EQ((std::vector<ProbeEntry>{{kind_->Number, 0, 0}}), f_.Log());
  EXPECT_EQ(ConditionCode(kProbeKind, 80), f_.Run()->EventCode);
  // A system raise sets the code and the extra words, even without a list.
  f_.Run()->EventExtra = 5;
  EXPECT_FALSE(RaiseSystemEvent(ConditionCode(-1, 5)));
  EXPECT_EQ(ConditionCode(-1, 5), f_.Run()->EventCode);
  EXPECT_EQ(0, f_.Run()->EventExtra);
  EXPECT_EQ(0xFFFF, f_.Run()->EventExtra2);
}

// Condition n of the plug-in is number 80 + n (by code: the number itself):
// only its definition's list is evaluated, with the value given or, with bit
// 0x8000, the two values it points to; the values are restored afterwards.
TEST_F(RaisedEvents, PluginRaiseServices) {
  Prepare();
  f_.Run()->EventValue = 7;
  f_.Run()->EventValue2 = 8;
  EXPECT_EQ(0u, RaiseObjectEventNow(plugin_, 0, 55));
  const int32_t pair[2] = {-1, 66};
  RaiseObjectEventNow(plugin_, 0x8001, reinterpret_cast<uintptr_t>(pair));
  RaiseEventByCode(plugin_, 0x8000 | 81, reinterpret_cast<uintptr_t>(pair));
  RaiseEventByCode(plugin_, 81, 44);
  EXPECT_EQ((std::vector<Seen>{{0xFFAF0020u, 55, 0}, {0xFFAE0020u, -1, 66}, {0xFFAF0020u, -1, 66},
                               {0xFFAF0020u, 44, 0}}),
            g_seen);
  EXPECT_EQ(4u, f_.Log().size());
  EXPECT_EQ(7, f_.Run()->EventValue);
  EXPECT_EQ(8, f_.Run()->EventValue2);
  // Paused: nothing raised, nothing queued.
  g_seen.clear();
  f_.Run()->PauseCount = 1;
  RaiseObjectEventNow(plugin_, 0, 1);
  QueueObjectEvent(plugin_, 0, 1);
  EXPECT_TRUE(g_seen.empty());
  EXPECT_EQ(nullptr, f_.Run()->DeferredQueue);
}

// The lowest address of the reservation of the calling thread's stack.
uintptr_t StackBottom() {
  MEMORY_BASIC_INFORMATION block = {};
  VirtualQuery(&block, &block, sizeof block);
  return reinterpret_cast<uintptr_t>(block.AllocationBase);
}

// A plug-in whose action raises its own condition at once, with its event
// running that action: the raises nest until too little of the thread's
// stack is left, every level then finishes its actions (the kind's action
// after the raise logs), and the next raise nests as deep. On threads with
// stacks of 1, 2 and 4 MiB (the player's is 2 MiB), one after another, and
// then of 1 MiB again: the bound is taken from the stack of the thread that
// evaluates (kept while it evaluates, forgotten when it ends, so that a
// thread whose stack takes the place of an ended one's reads its own), so a
// larger stack nests deeper and a bound kept from another thread's stack
// would let a smaller one nest past its end.
uintptr_t VELM_STDCALL RaisingAction(ObjectRecord* o, uintptr_t, uintptr_t) { return RaiseObjectEventNow(o, 0, 0); }
const PluginActionRoutine kRaising[] = {RaisingAction, nullptr};
TEST_F(RaisedEvents, AnEventThatRaisesItself) {
  routines_.Info.Actions = kRaising;
  f_.SetProgram(Program({Ev({Cnd(kProbePlugin, 80, 40)}, {Act(kProbePlugin, 80, 40), Act(kProbeKind, 80, 40)})}));
  Prepare();
  size_t deepest[4] = {};
  const SIZE_T stacks[4] = {1 << 20, 2 << 20, 4 << 20, 1 << 20};
  for (int t = 0; t < 4; ++t) {
    SCOPED_TRACE(stacks[t]);
    size_t depths[2] = {};
    ASSERT_TRUE(RunOnStackOf(stacks[t], [&] {
      for (size_t& depth : depths) {
        g_seen.clear();
        f_.ClearLog();
        RaiseObjectEventNow(plugin_, 0, 0);
        depth = g_seen.size();
        EXPECT_EQ(depth, f_.Log().size()) << "every level finishes its actions";
      }
      EXPECT_EQ(StackBottom(), KnownThreadStack.low) << "the limits kept are this thread's";
    }));
    EXPECT_EQ(KnownThreadStack.low, KnownThreadStack.high) << "forgotten when the thread ended";
    EXPECT_GT(depths[0], 100u);
    EXPECT_EQ(depths[0], depths[1]);
    deepest[t] = depths[0];
  }
  EXPECT_LT(deepest[0], deepest[1]);
  EXPECT_LT(deepest[1], deepest[2]);
  EXPECT_EQ(deepest[0], deepest[3]) << "as deep as on the first thread of that stack";
}

// Runs `work` below `frames` frames of 4 KiB each.
void BelowFrames(int frames, const std::function<void()>& work) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(frames);
  if (frames > 0)
    BelowFrames(frames - 1, work);
  else
    work();
  frame[1] = frame[0];
}

// A raise begun with less stack left than the bound keeps is not run at all,
// and cuts nothing: a raise begun afterwards with room nests as deep as
// ever (a refusal of the outermost evaluation that cut the chain would have
// no outer evaluation to clear the cut, and every raise after it would be
// refused).
TEST_F(RaisedEvents, ARaiseBegunWithTooLittleStackLeftIsNotRun) {
  routines_.Info.Actions = kRaising;
  f_.SetProgram(Program({Ev({Cnd(kProbePlugin, 80, 40)}, {Act(kProbePlugin, 80, 40), Act(kProbeKind, 80, 40)})}));
  Prepare();
  size_t depths[3] = {};
  auto raise = [&](size_t* depth) {
    g_seen.clear();
    RaiseObjectEventNow(plugin_, 0, 0);
    *depth = g_seen.size();
  };
  // 1 MiB of stack, of which 880 KiB are taken before the second raise.
  ASSERT_TRUE(RunOnStackOf(1 << 20, [&] {
    raise(&depths[0]);
    BelowFrames(220, [&] { raise(&depths[1]); });
    raise(&depths[2]);
  }));
  EXPECT_GT(depths[0], 100u);
  EXPECT_EQ(0u, depths[1]) << "not run with too little stack left";
  EXPECT_EQ(depths[0], depths[2]) << "the next raise nests as deep";
}

// A plug-in of a nested application raises its event while another
// application is current (its parent, say): the event runs with the object's
// application, frame and run frame current, and the one that was current is
// current again afterwards, the frame paused or not.
TEST_F(RaisedEvents, RaisingNowMakesTheObjectsApplicationCurrent) {
  Prepare();
  PlayerApp* own = f_.App();
  PlayerApp other{};
  for (const uint32_t paused : {0u, 1u}) {
    SCOPED_TRACE(paused);
    g_seen.clear();
    g_current.clear();
    f_.Run()->PauseCount = paused;
    SetCurrentApp(&other);
    ASSERT_EQ(&other, CurrentApp());
    EXPECT_EQ(0u, RaiseObjectEventNow(plugin_, 0, 5));
    EXPECT_EQ(&other, CurrentApp()) << "put back";
    SetCurrentApp(own);
    if (paused) {
      EXPECT_TRUE(g_current.empty());
      continue;
    }
    ASSERT_EQ(1u, g_current.size());
    EXPECT_EQ(own, g_current[0].app);
    EXPECT_EQ(f_.Frame(), g_current[0].frame);
    EXPECT_EQ(f_.Run(), g_current[0].run);
    EXPECT_EQ(1u, f_.Log().size()) << "the event's action ran";
  }
  f_.Run()->PauseCount = 0;
}

// Queued plug-in events run after the pass in their order, with their value
// and extra word (the tagged form carries the definition handle).
TEST_F(RaisedEvents, QueuedPluginEvents) {
  Prepare();
  QueueObjectEvent(other_, 0, 3);
  QueueObjectEventTagged(plugin_, 1, 4);
  EXPECT_TRUE(g_seen.empty());
  f_.Run()->EventValue = 9;
  ProcessDeferredEvents();
  EXPECT_EQ((std::vector<Seen>{{0xFFAF0020u, 3, 0}, {0xFFAE0020u, 4, 0}}), g_seen);
  EXPECT_EQ((std::vector<ProbeEntry>{{other_->Number, 0, 0}, {plugin_->Number, 0, 0}}), f_.Log());
  EXPECT_EQ(40, f_.Run()->EventExtra);
  EXPECT_EQ(9, f_.Run()->EventValue);
  EXPECT_EQ(nullptr, f_.Run()->DeferredQueue);
}

std::vector<std::pair<uint32_t, int32_t>> g_ran;
int g_requeue = 0;
void Handler(ObjectRecord* object, uint32_t code) {
  g_ran.push_back({code, object->Frame->EventValue});
  if (g_requeue > 0 || g_requeue < 0) {
    if (g_requeue > 0) --g_requeue;
    QueueDeferredEvent(Handler, code + 1, object->Frame->EventValue + 1, object, 0);
  }
}

// A handler queueing another: both run in the same call. A handler that
// always queues itself ends the call after the bound; the rest waits for the
// next pass and goes with the frame's arrays.
TEST_F(RaisedEvents, ChainsAndTheirBound) {
  Prepare();
  const size_t live = LiveBlockCount();
  g_ran.clear();
  g_requeue = 1;
  ASSERT_TRUE(QueueDeferredEvent(Handler, 10, 100, plugin_, 0));
  ProcessDeferredEvents();
  EXPECT_EQ((std::vector<std::pair<uint32_t, int32_t>>{{10, 100}, {11, 101}}), g_ran);
  EXPECT_EQ(nullptr, f_.Run()->DeferredQueue);
  g_ran.clear();
  g_requeue = -1;
  QueueDeferredEvent(Handler, 1, 0, plugin_, 0);
  ProcessDeferredEvents();
  EXPECT_EQ(kDeferredChainBound + 1, g_ran.size());
  EXPECT_NE(nullptr, f_.Run()->DeferredQueue);
  g_requeue = 0;
  FreeDeferredEvents(f_.Run());
  EXPECT_EQ(nullptr, f_.Run()->DeferredQueue);
  EXPECT_EQ(live, LiveBlockCount()) << "nodes run and kept for reuse are freed too";
  // Queued again after the queue emptied: in order.
  g_ran.clear();
  QueueDeferredEvent(Handler, 20, 1, plugin_, 0);
  QueueDeferredEvent(Handler, 30, 2, plugin_, 0);
  ProcessDeferredEvents();
  QueueDeferredEvent(Handler, 40, 3, plugin_, 0);
  QueueDeferredEvent(Handler, 50, 4, plugin_, 0);
  ProcessDeferredEvents();
  EXPECT_EQ((std::vector<std::pair<uint32_t, int32_t>>{{20, 1}, {30, 2}, {40, 3}, {50, 4}}), g_ran);
}

}  // namespace
