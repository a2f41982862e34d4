// The keyboard-and-mouse, timer, creation and players objects on the
// in-memory run frame: keys held and pressed, the mouse over objects, the
// timer conditions with their once flags and countdowns, set-timer, named
// timer events, random and fixed-value picks, the object counts, the line
// crossing objects, value and flag filters, and the
// players' scores, lives, controls and names with their player number
// checked.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "event_text.h"
#include "events/raising/raised_events.h"
#include "events/records/event_records.h"
#include "events/values/expression_evaluator.h"
#include "events/values/run_values.h"
#include "ground/records/player_memory.h"
#include "object_events/system/system_expressions.h"
#include "object_events/system_objects/system_objects.h"
#include "objects/records/kind_data.h"
#include "scene/kinds/counter_objects.h"
#include "shell/event_test_programs.h"
#include "shell/input/input_devices.h"
#include "shell/input/message_pump.h"
#include "support/event_frame.h"

namespace {

using namespace velm;
using namespace velmtest;

constexpr uint16_t kA = 10, kB = 11, kLogger = 12, kScore = 13;

aw::EventParam Expr(int32_t v) { return ExpressionParam(kParamExpression, 0, {IntToken(v)}); }
// A time or a zone: {left, top, right, bottom}, as the program stores them.
aw::EventParam Time(int32_t ms) { return aw::IntParam(2, ms); }
aw::EventParam Zone(int16_t left, int16_t top, int16_t right, int16_t bottom) {
  return aw::ZoneParam(2, left, top, right, bottom);
}
// Logs a value once: its definition has one object, far from the others.
aw::EventItem Log(int32_t value) { return Act(kProbeKind, 81, kLogger, {ExpressionParam(kParamExpression, 0, {IntToken(value)})}); }
// A token of a system object's expression, with the player (or other) word.
aw::ExprToken Token(int type, int n, int16_t word = 0) {
  Bytes own;
  Put16(own, word);
  return aw::OperandToken(static_cast<int16_t>(type), static_cast<int16_t>(n), 0, own);
}
int Count(const EventFrame& f, int32_t value) {
  int n = 0;
  for (const ProbeEntry& e : f.Log()) n += e.value == value;
  return n;
}

class SystemObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    f.AddDefinition(kA);
    f.AddDefinition(kB, kProbePlugin);
    for (int i = 0; i < 3; ++i) f.AddObject(kA, 20 * i, 0);
    f.AddObject(kB, 100, 100);
    f.AddDefinition(kLogger);
    f.AddObject(kLogger, 5000, 5000);
    for (int n = 50; n <= 55; ++n) f.ProbeSystemCondition(-1, n, true);
    PlayerApp* app = f.App();
    app->PlayersScores = scores_;
    app->PlayersLives = lives_;
    app->PlayersControls = &controls_;
    app->PlayersNames = names_;
  }
  void TearDown() override {
    InputFocusFlag = 0;
    KeyboardSnapshotValid = 0;
    std::memset(KeyboardSnapshot, 0, sizeof KeyboardSnapshot);
    for (TimerRecord* t = f.Run()->Timers; t;) {
      TimerRecord* next = t->Next;
      FreeBlock(t->Value);
      FreeBlock(t);
      t = next;
    }
    f.Run()->Timers = nullptr;
    FreeDeferredEvents(f.Run());
  }
  void Load(const std::vector<aw::EventGroup>& events) {
    f.SetProgram(Program(events));
    ASSERT_EQ(0, f.Prepare());
  }
  RunValue Eval(const std::vector<aw::ExprToken>& tokens) {
    param_ = aw::EncodeParam(ExpressionParam(kParamExpression, 0, tokens));
    return *EvaluateParameterExpression(reinterpret_cast<EventParam*>(param_.data()));
  }
  uint32_t Queued() {
    uint32_t n = 0;
    for (auto* e = static_cast<DeferredEvent*>(f.Run()->DeferredQueue); e; e = e->Next) ++n;
    return n;
  }

  EventFrame f;
  Bytes param_;
  int32_t scores_[4] = {~0, ~0, ~0, ~0};
  int32_t lives_[4] = {~3, ~3, ~3, ~3};
  PlayerControls controls_{};
  wchar_t names_[4 * kPlayerNameLength] = {};
};

// ---- Keyboard and mouse.

TEST_F(SystemObjects, HeldKeyPressedOnce) {
  constexpr int kKey = 'Q';
  Load({Ev({Cnd(-6, 0, 0, {ShortParam(3, kKey)}, kItemAlways)}, {Log(1)}),
        Ev({Cnd(-6, 1, 0, {ShortParam(3, kKey)}, kItemAlways)}, {Log(2)})});
  InputFocusFlag = 1;
  KeyboardSnapshotValid = 1;
  KeyboardSnapshot[kKey] = 0x80;
  for (int i = 0; i < 4; ++i) f.Pass();
  EXPECT_EQ(1, Count(f, 1));
  EXPECT_EQ(4, Count(f, 2));
  // Without input focus no key is down.
  InputFocusFlag = 0;
  f.Pass();
  EXPECT_EQ(4, Count(f, 2));
}

// Conditions that hold only as the raised event (any key, the wheel) and the
// timer's "reaches" as a following condition answer through the negate bit.
TEST_F(SystemObjects, RaisedOnlyConditionsNegated) {
  struct Case {
    int type, n;
    bool raised;  // the first condition of its raised event, else following one
    bool holds;   // without negation
  } cases[] = {
      {-6, 8, true, true}, {-6, 10, true, true}, {-6, 11, true, true}, {-6, 8, false, false}, {-4, 2, false, false},
  };
  for (const Case& c : cases) {
    for (uint8_t negate : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "object " << c.type << " condition " << c.n << (c.raised ? " raised" : " following")
                                        << (negate ? " negated" : ""));
      const aw::EventItem condition = Cnd(c.type, c.n, 0, {Time(0)}, 0, negate);
      if (c.raised)
        Load({Ev({condition}, {Log(1)})});
      else
        Load({Ev({Cnd(-1, 50), condition}, {Log(1)})});
      f.ClearLog();
      f.Raise(c.raised ? ConditionCode(c.type, c.n) : ConditionCode(-1, 50));
      EXPECT_EQ(c.holds != (negate != 0) ? 1 : 0, Count(f, 1));
    }
  }
}

TEST_F(SystemObjects, MouseOverObjects) {
  RunFrame* run = f.Run();
  run->ScrollX = 5;
  run->MouseX = 30;  // 25 in the window: the object of A, at 20 in the playfield
  run->MouseY = 4;
  Load({Ev({Cnd(-1, 50), Cnd(-6, 3, 0, {ObjectParam(kA, kProbeKind)})}, {Act(kProbeKind, 80, kA)}),
        Ev({Cnd(-1, 51), Cnd(-6, 3, 0, {ObjectParam(kB, kProbePlugin)}, 0, 1)}, {Log(7)}),
        Ev({Cnd(-1, 52), Cnd(-6, 3, 0, {ObjectParam(kA, kProbeKind)}, 0, 1)}, {Log(8)})});
  f.Raise(ConditionCode(-1, 50));
  ASSERT_EQ(1u, f.Log().size());
  EXPECT_EQ(f.Instances(kA)[1]->Number, f.Log()[0].object);
  f.Raise(ConditionCode(-1, 51));
  f.Raise(ConditionCode(-1, 52));
  EXPECT_EQ(1, Count(f, 7));
  EXPECT_EQ(0, Count(f, 8));
  // The mouse's position reads 0 while a player drives an object with it.
  EXPECT_EQ(30, Eval({Token(-6, 0)}).Int);
  run->MousePlayers = 1;
  EXPECT_EQ(0, Eval({Token(-6, 0)}).Int);
  run->MousePlayers = 0;
}

// ---- Timer.

TEST_F(SystemObjects, TimerReachesAndSetTimer) {
  Load({Ev({Cnd(-4, 2, 0, {Time(1000)})}, {Log(1)}),
        Ev({Cnd(-1, 50)}, {Act(-4, 0, 0, {Time(500)})}),
        Ev({Cnd(-1, 51)}, {Act(-4, 0, 0, {Time(2000)})})});
  for (int i = 0; i < 3; ++i) f.Pass(600);
  EXPECT_EQ(1, Count(f, 1));
  f.Raise(ConditionCode(-1, 50));
  EXPECT_EQ(500u, f.Run()->ElapsedMs);
  f.Pass(600);
  EXPECT_EQ(2, Count(f, 1));
  f.Raise(ConditionCode(-1, 51));
  f.Pass(600);
  f.Pass(600);
  EXPECT_EQ(2, Count(f, 1));
}

TEST_F(SystemObjects, EveryTimerCarriesOvershoot) {
  Load({Ev({Cnd(-4, 3, 0, {aw::EveryParam(100, 100)}, kItemAlways)}, {Log(3)}),
        Ev({Cnd(-4, 7, 0, {Time(100), Time(0)}, kItemAlways)}, {Log(7)})});
  f.Run()->FrameDurationMs = 30;
  EventItem* every = FirstEventItem(reinterpret_cast<EventGroup*>(f.Program()));
  std::vector<int> fired3, fired7;
  for (int pass = 1; pass <= 8; ++pass) {
    const int before3 = Count(f, 3), before7 = Count(f, 7);
    f.Pass(30);
    if (Count(f, 3) > before3) fired3.push_back(pass);
    if (Count(f, 7) > before7) fired7.push_back(pass);
    if (pass == 4) {
      EXPECT_EQ(80u, ReadU32At(ParamData(FirstParam(every)) + 4));
    }
  }
  // 100, 70, 40, 10, -20: the 4th pass, then from 80 the 7th.
  EXPECT_EQ((std::vector<int>{4, 7}), fired3);
  // The doubled form starts on its first pass, then counts the same way.
  EXPECT_EQ((std::vector<int>{5, 8}), fired7);
}

TEST_F(SystemObjects, TimerExpressions) {
  struct Case {
    uint32_t ms;
    int n;
    int32_t value;
  } cases[] = {{7200000, 3, 2}, {3660000, 4, 1}, {61234, 2, 1}, {61234, 1, 23}, {61234, 0, 61234}};
  for (const Case& c : cases) {
    f.Run()->ElapsedMs = c.ms;
    EXPECT_EQ(c.value, Eval({Token(-4, c.n)}).Int) << c.ms << " " << c.n;
  }
}

// A named timer event: its record, then the raise matches the name without
// regard to the case of A to Z.
TEST_F(SystemObjects, NamedTimerEvents) {
  f.Run()->ElapsedMs = 1000;
  Load({Ev({Cnd(-1, 50)},
           {Act(-4, 1, 0, {Time(250), NameParam(u"boom")}),
            Act(-4, 2, 0, {Time(10), Expr(3), Time(40), NameParam(u"tick")})}),
        Ev({Cnd(-4, 5, 0, {NameParam(u"BOOM")})}, {Log(5)})});
  f.Raise(ConditionCode(-1, 50));
  TimerRecord* once = f.Run()->Timers;
  ASSERT_NE(nullptr, once);
  TimerRecord* repeat = once->Next;
  ASSERT_NE(nullptr, repeat);
  EXPECT_EQ(nullptr, repeat->Next);
  EXPECT_EQ(0u, once->RepeatCount);
  EXPECT_EQ(1250u, once->Due);
  EXPECT_STREQ(L"boom", static_cast<const wchar_t*>(once->Value));
  EXPECT_EQ(1u, repeat->RepeatCount);
  EXPECT_EQ(1010u, repeat->Due);
  EXPECT_EQ(40u, repeat->Interval);
  EXPECT_EQ(3u, repeat->Remaining);
  // The frame loop gives the name's address as the event value.
  for (TimerRecord* t : {once, repeat}) {
    f.Run()->EventValue = static_cast<int32_t>(reinterpret_cast<intptr_t>(t->Value));
    f.Raise(ConditionCode(-4, 5));
  }
  f.Run()->EventValue = 0;
  f.Raise(ConditionCode(-4, 5));
  EXPECT_EQ(1, Count(f, 5));
}

// ---- Creation.

TEST_F(SystemObjects, RandomPickOfThree) {
  Load({Ev({Cnd(-5, 3, 0, {Zone(-10, -10, 100, 100)})}, {Act(kProbeKind, 80, kA)}),
        Ev({Cnd(-5, 15, 0, {Zone(500, 500, 600, 600)})}, {Log(3)})});
  f.Run()->RandomSeed = 1;
  // Three animated objects in the zone: seed 1 draws (31416 x 3) >> 16 = 1.
  f.Raise(ConditionCode(-5, 3));
  ASSERT_EQ(1u, f.Log().size());
  EXPECT_EQ(f.Instances(kA)[1]->Number, f.Log()[0].object);
  // Nothing in the zone to pick: false, and no draw.
  const uint16_t seed = f.Run()->RandomSeed;
  f.ClearLog();
  f.Raise(ConditionCode(-5, 15));
  EXPECT_EQ(0, Count(f, 3));
  EXPECT_EQ(seed, f.Run()->RandomSeed);
}

// The zone conditions on the stored zones: the animated objects at x 0, 20
// and 40 (y 0, 16 x 16) and the plug-in object at (100, 100). Counting takes
// the objects whose position lies in the zone; "inside" those wholly in it.
TEST_F(SystemObjects, ZoneConditions) {
  const aw::EventParam nearOrigin = Zone(-10, -10, 30, 30), aroundPlugin = Zone(90, 90, 120, 120), empty = Zone(-300, 200, -200, 300);
  auto count = [](int op, int32_t v) { return ExpressionParam(kParamComparison, static_cast<int16_t>(op), {IntToken(v)}); };
  struct Case {
    const char* what;
    int n;
    std::vector<aw::EventParam> params;
    bool holds;
  } cases[] = {
      {"no animated object near the origin", 0, {nearOrigin}, false},
      {"no animated object around the plug-in", 0, {aroundPlugin}, true},
      {"two animated objects near the origin", 1, {nearOrigin, count(kCmpEqual, 2)}, true},
      {"not three animated objects near the origin", 1, {nearOrigin, count(kCmpEqual, 3)}, false},
      {"an animated object picked near the origin", 3, {nearOrigin}, true},
      {"no animated object to pick around the plug-in", 3, {aroundPlugin}, false},
      {"an animated object wholly near the origin", 5, {nearOrigin}, true},
      {"no animated object wholly in the empty zone", 5, {empty}, false},
      {"an object around the plug-in", 12, {aroundPlugin}, false},
      {"no object in the empty zone", 12, {empty}, true},
      {"one object around the plug-in", 13, {aroundPlugin, count(kCmpEqual, 1)}, true},
      {"objects near the origin, more than one", 13, {nearOrigin, count(kCmpGreater, 1)}, true},
      {"an object picked around the plug-in", 15, {aroundPlugin}, true},
      {"no object to pick in the empty zone", 15, {empty}, false},
      {"an object wholly around the plug-in", 17, {aroundPlugin}, true},
      {"no object wholly in the empty zone", 17, {empty}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load({Ev({Cnd(-5, c.n, 0, c.params)}, {Log(c.n)})});
    f.ClearLog();
    f.Raise(ConditionCode(-5, c.n));
    EXPECT_EQ(c.holds ? 1 : 0, Count(f, c.n));
  }
}

TEST_F(SystemObjects, PickByFixedValue) {
  ObjectRecord* second = f.Instances(kA)[1];
  const int32_t fixed = static_cast<int32_t>(second->CreationNumber) << 16 | second->Number;
  Load({Ev({Cnd(-5, 6, 0, {Expr(fixed)})}, {Act(kProbeKind, 80, kA)})});
  f.Raise(ConditionCode(-5, 6));
  ASSERT_EQ(1u, f.Log().size());
  EXPECT_EQ(second->Number, f.Log()[0].object);
  // The slot reused by another object: the value is stale.
  ++second->CreationNumber;
  f.Raise(ConditionCode(-5, 6));
  EXPECT_EQ(1u, f.Log().size());
  // Numbers beyond the table.
  Load({Ev({Cnd(-5, 6, 0, {Expr(0x0001FFFF)})}, {Log(6)})});
  f.Raise(ConditionCode(-5, 6));
  EXPECT_EQ(0, Count(f, 6));
}

// The creation object's counts, as following conditions of an event: the
// animated objects (condition 2: the three of A and the logger, not the
// plug-in's; after a condition that kept two of A, those two) and every
// object of the frame (14, whatever is selected), compared by each operator,
// negated or not.
TEST_F(SystemObjects, ObjectCounts) {
  const std::vector<ObjectRecord*> a = f.Instances(kA);
  f.SetAnswer(a[0], true);
  f.SetAnswer(a[1], false);
  f.SetAnswer(a[2], true);
  struct Case {
    int condition;
    bool negated;
    const char* comparison;
    bool holds;
    bool filtered = false;  // after a condition keeping two of A's three
  };
  const Case cases[] = {
      {2, false, "= 4", true},   {2, false, "= 5", false}, {2, false, "<> 4", false}, {2, false, "<= 3", false},
      {2, false, "< 5", true},   {2, false, ">= 4", true}, {2, false, "> 4", false},  {2, true, "= 4", false},
      {2, true, "= 3", true},    {14, false, "= 5", true}, {14, false, "= 4", false}, {14, false, "> 4", true},
      {14, false, "< 5", false}, {14, true, "= 5", false}, {14, false, "= 2 + 3", true},
      {2, false, "= 3", true, true}, {2, false, "= 4", false, true}, {14, false, "= 5", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.condition) + (c.negated ? " not " : " ") + c.comparison +
                 (c.filtered ? " filtered" : ""));
    f.SetProgram(appwriter::AssembleEvents(std::string("event\n if system 50\n") +
                                           (c.filtered ? " if active@10 80\n" : "") + " if " + (c.negated ? "not " : "") +
                                           "create " + std::to_string(c.condition) + "\n  23 " + c.comparison +
                                           "\n do active@12 81\n  22 77\nend\n")
                     .EncodeEvents());
    ASSERT_EQ(0, f.Prepare());
    f.ClearLog();
    f.Raise(ConditionCode(-1, 50));
    EXPECT_EQ(c.holds ? 1 : 0, Count(f, 77));
  }
}

// Crossing a line: the objects of every definition whose box the segment
// meets (ends inside a box included) stay selected, the others leave; no
// object met: false.
TEST_F(SystemObjects, ObjectsCrossingALine) {
  const std::vector<ObjectRecord*> a = f.Instances(kA);  // boxes of 16 at x 40, 20, 0 (newest first)
  ObjectRecord* b = f.Instances(kB)[0];                   // at (100, 100)
  auto at = [&](int32_t x) {
    for (ObjectRecord* o : a)
      if (o->X == x) return o->Number;
    return uint16_t{0xFFFF};
  };
  struct Case {
    const char* what;
    int32_t x1, y1, x2, y2;
    std::vector<int32_t> selected;  // object numbers
    bool filtered = false;          // after a condition that dropped the object at x 20
  };
  const Case cases[] = {
      {"down through the first", 8, -5, 8, 30, {at(0)}},
      {"along the row", -5, 8, 60, 8, {at(0), at(20), at(40)}},
      {"in the gap between two", 18, -5, 18, 30, {}},
      {"from inside the third to beyond the plug-in's", 50, 10, 200, 300, {at(40), b->Number}},
      {"the plug-in's only", 90, 108, 130, 108, {b->Number}},
      {"backwards along the row", 60, 8, 30, 8, {at(20), at(40)}},
      {"short of every box", -20, -20, -2, -2, {}},
      {"along the row, after a filter", -5, 8, 60, 8, {at(0), at(40)}, true},
  };
  for (ObjectRecord* o : a) f.SetAnswer(o, o->X != 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f.SetProgram(appwriter::AssembleEvents(std::string("event\n if system 50\n") +
                                           (c.filtered ? " if active@10 80\n" : "") + " if create 22\n  22 " +
                                           std::to_string(c.x1) +
                                           "\n  22 " + std::to_string(c.y1) + "\n  22 " + std::to_string(c.x2) +
                                           "\n  22 " + std::to_string(c.y2) +
                                           "\n do active@10 80\n do 32@11 80\n do active@12 81\n  22 77\nend\n")
                     .EncodeEvents());
    ASSERT_EQ(0, f.Prepare());
    f.ClearLog();
    f.Raise(ConditionCode(-1, 50));
    std::vector<int32_t> selected;
    for (const ProbeEntry& e : f.Log())
      if (e.object >= 0 && e.value != 77) selected.push_back(e.object);
    std::sort(selected.begin(), selected.end());
    std::vector<int32_t> expected = c.selected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, selected);
    for (const ProbeEntry& e : f.Log())
      EXPECT_TRUE(e.value != 77 || e.object == -1) << "the logger, far away, is no line's";
  }
}

// Objects without alterable values keep their place in a value filter; an
// object whose value fails leaves.
TEST_F(SystemObjects, ValueAndFlagFilters) {
  std::vector<ObjectRecord*> a = f.Instances(kA);
  RunValue values[2][26] = {};
  for (int i = 0; i < 2; ++i) {
    a[i]->ValuesOffset = 600;
    auto* part = reinterpret_cast<ValuesPart*>(reinterpret_cast<uint8_t*>(a[i]) + 600);
    part->Values = values[i];
    part->ValueCount = 26;
    SetInt(&values[i][2], i == 0 ? 5 : 9);
    part->Flags = i == 0 ? 0x8 : 0;
  }
  Load({Ev({Cnd(-5, 19, 0, {ShortParam(3, 2), ExpressionParam(kParamComparison, kCmpGreater, {IntToken(6)})})},
           {Act(kProbeKind, 80, kA)}),
        Ev({Cnd(-5, 20, 0, {Expr(3)})}, {Act(kProbeKind, 80, kA)}),
        Ev({Cnd(-5, 21, 0, {Expr(35)})}, {Act(kProbeKind, 80, kA)})});
  auto acted = [&](uint32_t code) {
    f.ClearLog();
    f.Raise(code);
    std::vector<int32_t> numbers;
    for (const ProbeEntry& e : f.Log()) numbers.push_back(e.object);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  };
  auto numbers = [](std::vector<ObjectRecord*> objects) {
    std::vector<int32_t> n;
    for (ObjectRecord* o : objects) n.push_back(o->Number);
    std::sort(n.begin(), n.end());
    return n;
  };
  EXPECT_EQ(numbers({a[1], a[2]}), acted(ConditionCode(-5, 19)));
  EXPECT_EQ(numbers({a[0]}), acted(ConditionCode(-5, 20)));
  // Flag 35 is flag 3: set on a[0] only; a[2] has no values and passes "off".
  EXPECT_EQ(numbers({a[1], a[2]}), acted(ConditionCode(-5, 21)));
}

// ---- Players.

TEST_F(SystemObjects, ScoresAndLives) {
  // Player 2's score object, and player 3's.
  f.AddDefinition(kScore, 5);
  ObjectRecord* shown[2] = {f.AddObject(kScore), f.AddObject(kScore)};
  for (int i = 0; i < 2; ++i) {
    CounterData* counter = KindData<CounterData>(shown[i]);
    ASSERT_NE(nullptr, counter);
    counter->Player = static_cast<int16_t>(2 + i);
    RunValue v;
    SetInt(&v, 77);
    StoreCounterValue(counter, v);
  }
  scores_[1] = ~20;
  Load({Ev({Cnd(-1, 50)}, {Act(-7, 6, 1, {Expr(50)})}),
        Ev({Cnd(-1, 51)}, {Act(-7, 4, 2, {Expr(-7)}), Act(-7, 1, 0, {Expr(0)})}),
        Ev({Cnd(-1, 52)}, {Act(-7, 7, 3, {Expr(10)})}),
        Ev({Cnd(-1, 53)}, {Act(-7, 0, 4, {Expr(9)}), Act(-7, 1, 4, {Expr(0)}), Act(-7, 8, 4, {Expr(1)}),
                           Act(-7, 10, 4, {NameParam(u"nobody")})}),
        Ev({Cnd(-7, 4, 0)}, {Log(4)})});
  f.Raise(ConditionCode(-1, 50));
  EXPECT_EQ(~0, scores_[1]);
  EXPECT_EQ(0, CounterValue(KindData<CounterData>(shown[0])).Int);
  EXPECT_EQ(77, CounterValue(KindData<CounterData>(shown[1])).Int);
  f.Raise(ConditionCode(-1, 51));
  EXPECT_EQ(~-7, scores_[2]);
  EXPECT_EQ(~0, lives_[0]);
  EXPECT_EQ(1u, Queued());
  // Setting 0 again queues nothing; lives falling to 0 by subtraction do.
  f.Raise(ConditionCode(-1, 51));
  EXPECT_EQ(1u, Queued());
  f.Raise(ConditionCode(-1, 52));
  EXPECT_EQ(~0, lives_[3]);
  EXPECT_EQ(2u, Queued());
  ProcessDeferredEvents();
  EXPECT_EQ(0u, Queued());
  EXPECT_EQ(2, Count(f, 4));
  // Player 4 is no player.
  int32_t scores[4], lives[4];
  std::memcpy(scores, scores_, sizeof scores);
  std::memcpy(lives, lives_, sizeof lives);
  const PlayerControls controls = controls_;
  f.Raise(ConditionCode(-1, 53));
  EXPECT_EQ(0, std::memcmp(scores, scores_, sizeof scores));
  EXPECT_EQ(0, std::memcmp(lives, lives_, sizeof lives));
  EXPECT_EQ(0, std::memcmp(&controls, &controls_, sizeof controls));
  EXPECT_EQ(0u, Queued());
  EXPECT_EQ(0, Eval({Token(-7, 0, 4)}).Int);
  EXPECT_STREQ(L"", ValueAsString(Eval({Token(-7, 4, 4)})));
  EXPECT_EQ(-14, Eval({Token(-7, 0, 2)}).Int);
}

TEST_F(SystemObjects, ControlsAndNames) {
  controls_.kind[0] = 1;
  const std::u16string longName(150, u'n');
  Load({Ev({Cnd(-1, 50)}, {Act(-7, 8, 0, {Expr(0)}), Act(-7, 8, 1, {Expr(-1)}), Act(-7, 8, 1, {Expr(5)}),
                           Act(-7, 9, 2, {Expr(3), ShortParam(3, 'W')}), Act(-7, 9, 2, {Expr(8), ShortParam(3, 'X')}),
                           Act(-7, 9, 2, {NameParam(u"text"), ShortParam(3, 'Y')}),
                           Act(-7, 10, 3, {NameParam(longName)}), Act(-7, 2, 1), Act(-7, 3, 2)})});
  f.Run()->ControlsMask = 0x0000FF00;
  f.Raise(ConditionCode(-1, 50));
  // Type 0 is the keyboard, stored as 5 and read as 0; -1 and 5 are refused.
  EXPECT_EQ(5, controls_.kind[0]);
  EXPECT_EQ(0, Eval({Token(-7, 2, 0)}).Int);
  EXPECT_EQ(0, controls_.kind[1]);
  EXPECT_EQ('W', controls_.keys[2][3]);
  EXPECT_EQ('Y', controls_.keys[2][0]);
  for (int slot : {1, 2, 4, 5, 6, 7}) EXPECT_EQ(0, controls_.keys[2][slot]) << slot;
  EXPECT_EQ(99u, std::wcslen(names_ + 3 * kPlayerNameLength));
  EXPECT_STREQ(L"", ValueAsString(Eval({Token(-7, 4, 1)})));
  EXPECT_EQ(0x00FF0000u, f.Run()->ControlsMask);
}

}  // namespace
