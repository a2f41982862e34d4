// Evaluation of event lists and object selection, seen through the probe
// log: which objects each action acts on in which repeat pass, the lazy
// selections of untouched and emptied definitions, plain and logical OR
// events, the event restrictions (not while true, every), the stop-only pass,
// nested blocks with their saved selections, qualifiers, the deferred start
// of a frame, and the selection services the condition and action routines
// use.
#include <gtest/gtest.h>

#include <vector>

#include "event_text.h"
#include "events/evaluation/event_evaluation.h"
#include "events/records/event_records.h"
#include "events/selection/object_selection.h"
#include "ground/records/player_memory.h"
#include "shell/event_test_programs.h"
#include "support/event_frame.h"
#include "support/guard.h"

namespace {

using namespace velm;
using namespace velmtest;

constexpr uint16_t kA = 10, kB = 11;

std::vector<ProbeEntry> Acts(std::initializer_list<std::pair<ObjectRecord*, uint32_t>> acts) {
  std::vector<ProbeEntry> entries;
  for (auto& [object, pass] : acts) entries.push_back({object ? object->Number : -1, pass, 0});
  return entries;
}

EventGroup* EventAt(EventFrame& f, int n) {
  uint8_t* p = f.Program();
  uint32_t at = 0;
  for (int i = 0; i < n; ++i) at += -ReadI16At(p + at);
  return reinterpret_cast<EventGroup*>(p + at);
}

class Evaluation : public ::testing::Test {
 protected:
  void SetUp() override {
    f.AddDefinition(kA);
    f.AddDefinition(kB);
    for (int i = 0; i < 3; ++i) f.AddObject(kA);
    for (int i = 0; i < 2; ++i) f.AddObject(kB);
    a = f.Instances(kA);
    b = f.Instances(kB);
    f.ProbeSystemCondition(-1, 0, true);
  }
  EventFrame f;
  std::vector<ObjectRecord*> a, b;
};

// A(3) and B(2): the first pass acts on a1 and b1, a repeat pass on a2 and
// b2, a last one on a3 alone; B read during it has wrapped to b1.
TEST_F(Evaluation, RepeatPassesWalkEachDefinition) {
  f.SetProgram(Program({Ev({Cnd(-1, 0)}, {Act(kProbeKind, 80, kA), Act(kProbeKind, 80, kB),
                                          Act(kProbeKind, 81, kA, {ExpressionParam(kParamExpression, 0,
                                                                                   {ObjectToken(kProbeKind, 80, kB)})})})}));
  ASSERT_EQ(0, f.Prepare());
  ASSERT_TRUE(f.Raise(ConditionCode(-1, 0)));
  const std::vector<ProbeEntry> expected = {
      {a[0]->Number, 0, 0}, {b[0]->Number, 0, 0}, {a[0]->Number, 0, b[0]->Number},
      {a[1]->Number, 1, 0}, {b[1]->Number, 1, 0}, {a[1]->Number, 1, b[1]->Number},
      {a[2]->Number, 2, 0}, {a[2]->Number, 2, b[0]->Number}};
  EXPECT_EQ(expected, f.Log());
}

// A definition no condition touched acts with all its objects; one whose
// objects a condition filtered out acts with none (and its action is
// flagged as having found none). A false first condition calls nothing more.
TEST_F(Evaluation, UntouchedAllFilteredNoneFalseFirstStops) {
  f.SetProgram(Program({
      Ev({Cnd(kProbeKind, 83, kA, {}, kItemAlways)}, {Act(kProbeKind, 80, kA), Act(kProbeKind, 80, kB)}),
      Ev({Cnd(kProbeKind, 82, kA, {}, kItemAlways), Cnd(kProbeKind, 81, kA)}, {Act(kProbeKind, 80, kA)}),
  }));
  ASSERT_EQ(0, f.Prepare());
  f.Pass();
  EXPECT_EQ(Acts({{nullptr, 0}, {b[0], 0}, {b[1], 1}}), f.Log());
  EXPECT_TRUE(ItemFlags(FirstEventAction(EventAt(f, 0))) & kItemNoObject);
  EXPECT_EQ(1, f.Calls("c82"));
  EXPECT_EQ(0, f.Calls("c81"));
}

// A plain OR event: an alternative that fails after selecting a1 still adds
// a1 to the union; with logical OR it adds nothing, and an untouched
// definition acts with all its objects.
TEST_F(Evaluation, OrEventsUniteWhatTheAlternativesSelected) {
  f.SetAnswer(a[0], true);
  for (int logical = 0; logical < 2; ++logical) {
    SCOPED_TRACE(logical ? "logical OR" : "OR");
    f.ClearLog();
    f.SetProgram(Program({Ev({Cnd(kProbeKind, 80, kA, {}, kItemAlways), Cnd(kProbeKind, 82, kB),
                              Cnd(-1, logical ? 24 : 23), Cnd(kProbeKind, 81, kB, {}, kItemAlways)},
                             {Act(kProbeKind, 80, kA)})}));
    ASSERT_EQ(0, f.Prepare());
    f.Pass();
    if (logical)
      EXPECT_EQ(Acts({{a[0], 0}, {a[1], 1}, {a[2], 2}}), f.Log());
    else
      EXPECT_EQ(Acts({{a[0], 0}}), f.Log());
  }
  // Alternatives that all fail run nothing.
  f.ClearLog();
  f.SetProgram(Program({Ev({Cnd(kProbeKind, 82, kA, {}, kItemAlways), Cnd(-1, 23), Cnd(kProbeKind, 82, kB, {}, kItemAlways)},
                           {Act(kProbeKind, 80, kA)})}));
  ASSERT_EQ(0, f.Prepare());
  f.Pass();
  EXPECT_TRUE(f.Log().empty());
}

// Not while true: true on passes 5, 6 and 8, the actions run on 5 and 8.
TEST_F(Evaluation, NotWhileTrueRunsOnTheFirstPassOfEachRun) {
  f.SetProgram(Program({Ev({Cnd(-1, 50, 0, {}, kItemAlways)}, {Act(kProbeKind, 80, kA)})}));
  ASSERT_EQ(0, f.Prepare());
  EventGroup* event = EventAt(f, 0);
  SetEventFlags(event, EventFlags(event) | kEvgNotWhileTrue);
  SetEventWordA(event, 0xFFFFFFFE);
  std::vector<uint32_t> acted;
  for (uint32_t pass = 1; pass <= 10; ++pass) {
    f.ProbeSystemCondition(-1, 50, pass == 5 || pass == 6 || pass == 8);
    const size_t before = f.Log().size();
    f.Pass();
    if (f.Log().size() > before) acted.push_back(f.Run()->LoopCount);
  }
  EXPECT_EQ((std::vector<uint32_t>{5, 8}), acted);
}

// Every 50 hundredths over two seconds of 20 ms passes: four runs, 500 ms
// apart.
TEST_F(Evaluation, EveryRunsAtMostOncePerInterval) {
  f.SetProgram(Program({Ev({Cnd(-1, 0, 0, {}, kItemAlways)}, {Act(kProbeKind, 80, kB)})}));
  ASSERT_EQ(0, f.Prepare());
  EventGroup* event = EventAt(f, 0);
  SetEventFlags(event, EventFlags(event) | kEvgEvery);
  SetEventWordA(event, 50);
  SetEventWordB(event, 0);
  std::vector<uint32_t> times;
  for (int pass = 0; pass < 100; ++pass) {
    const size_t before = f.Log().size();
    f.Pass(20);
    if (f.Log().size() > before) times.push_back(f.Run()->ElapsedMs);
  }
  EXPECT_EQ((std::vector<uint32_t>{20, 520, 1020, 1520}), times);
}

// A condition that asks for the stop-only pass: only the stop (4) and bounce
// (9) actions on the trigger's definition run, once, on the trigger.
TEST_F(Evaluation, StopOnlyPassActsOnTheTrigger) {
  f.ProbeCommonAction(4);
  f.ProbeCommonAction(9);
  f.SetProgram(Program({Ev({Cnd(kProbeKind, 84, kA)}, {Act(kProbeKind, 4, kA), Act(kProbeKind, 80, kA),
                                                      Act(kProbeKind, 9, kA), Act(kProbeKind, 4, kB)})}));
  ASSERT_EQ(0, f.Prepare());
  ASSERT_TRUE(f.Raise(ConditionCode(kProbeKind, 84), a[1]));
  EXPECT_EQ(Acts({{a[1], 0}, {a[1], 0}}), f.Log());
  EXPECT_EQ(1, f.Calls("a4c"));
  EXPECT_EQ(1, f.Calls("a9c"));
  EXPECT_EQ(0, f.Calls("a80"));
}

// A nested block: the opening event's selection of A (a1) is saved; inside,
// condition 42 restores it, and an event without it sees all of A.
TEST_F(Evaluation, NestedBlockRestoresItsSelection) {
  f.SetAnswer(a[0], true);
  f.SetProgram(Program({
      Ev({Cnd(kProbeKind, 80, kA, {}, kItemAlways)}, {Act(-1, 43, 0, {ObjectListParam({kA})})}),
      Ev({Cnd(kProbeKind, 81, kA, {}, kItemAlways), Cnd(-1, 42, 0, {ObjectListParam({kA})})}, {Act(kProbeKind, 80, kA)}),
      Ev({Cnd(kProbeKind, 81, kA, {}, kItemAlways)}, {Act(kProbeKind, 80, kA)}),
      Ev({Cnd(-1, 41)}, {}),
  }));
  ASSERT_EQ(0, f.Prepare());
  f.Pass();
  EXPECT_EQ(Acts({{a[0], 0}, {a[0], 0}, {a[1], 1}, {a[2], 2}}), f.Log());
  EXPECT_EQ(0u, f.Run()->Events.SaveStack.Size);
  // A block whose stack cannot grow is skipped.
  f.ClearLog();
  velmtest::FailOperatorNewAfter(0);
  FreeAndClear(f.Run()->Events.SaveStack.Words);
  f.Run()->Events.SaveStack = SelectionSaveStack{};
  f.Pass();
  velmtest::FailOperatorNew(false);
  EXPECT_TRUE(f.Log().empty());
}

// An action on a qualifier acts on its members' objects one after the other.
TEST_F(Evaluation, QualifiersWalkTheirMembers) {
  EventFrame g;
  g.AddDefinition(kA, kProbeKind, 0, {4});
  g.AddDefinition(kB, kProbeKind, 0, {4});
  g.AddQualifier(0x8004, kProbeKind);
  g.AddObject(kA);
  g.AddObject(kA);
  g.AddObject(kB);
  const auto qa = g.Instances(kA), qb = g.Instances(kB);
  g.SetAnswer(qa[1], true);
  g.SetAnswer(qb[0], true);
  g.SetProgram(Program({Ev({Cnd(-1, 1, 0, {}, kItemAlways)}, {Act(kProbeKind, 80, 0x8004)}),
                        Ev({Cnd(kProbeKind, 80, 0x8004, {}, kItemAlways)}, {Act(kProbeKind, 80, 0x8004)})}));
  g.ProbeSystemCondition(-1, 1, true);
  ASSERT_EQ(0, g.Prepare());
  g.Pass();
  EXPECT_EQ(Acts({{qa[0], 0}, {qa[1], 1}, {qb[0], 2}, {qa[1], 0}, {qb[0], 1}}), g.Log());
}

// The start of a frame deferred by a fade-in: its list runs once; after the
// fade-in and a new preparation it runs again for the actions that found no
// object the first time only.
TEST_F(Evaluation, DeferredStartRunsWhatFoundNoObject) {
  EventFrame g;
  g.AddDefinition(kA);
  g.AddDefinition(kB);
  g.AddObject(kB);
  g.ProbeSystemCondition(-3, 0, true);
  g.SetProgram(Program({Ev({Cnd(-3, 0)}, {Act(kProbeKind, 80, kA), Act(kProbeKind, 80, kB)})}));
  g.Run()->RunFrameFlags |= kRunFrameFadeInPending;
  ASSERT_EQ(0, g.Prepare());
  g.Pass();
  const auto gb = g.Instances(kB);
  EXPECT_EQ(Acts({{nullptr, 0}, {gb[0], 0}}), g.Log());
  g.Pass();
  EXPECT_EQ(2u, g.Log().size());
  g.Run()->RunFrameFlags &= ~kRunFrameFadeInPending;
  ObjectRecord* late = g.AddObject(kA);
  ASSERT_EQ(0, g.Prepare());
  g.Pass();
  EXPECT_EQ(Acts({{nullptr, 0}, {gb[0], 0}, {late, 0}}), g.Log());
  g.Pass();
  EXPECT_EQ(3u, g.Log().size());
  EXPECT_EQ(2, g.Calls("s-3_0"));
}

// The selection services, inside one event.
TEST_F(Evaluation, SelectionServices) {
  ASSERT_EQ(0, f.Prepare());
  RunFrame* run = f.Run();
  ++run->EventCounter;
  uint32_t count = 0;
  // All of A, walked and filtered.
  EXPECT_EQ(a[0], FirstSelected(0, &count));
  EXPECT_EQ(3u, count);
  EXPECT_EQ(a[1], NextSelected());
  DropSelected();
  EXPECT_EQ(a[2], NextSelected());
  EXPECT_EQ(nullptr, NextSelected());
  EXPECT_EQ(2u, f.Info(0)->SelectedCount);
  EXPECT_EQ(a[2], NthSelected(0, 1, &count));
  EXPECT_EQ(2u, count);
  // Adding twice keeps one; SelectOnly answers from its cache.
  AddObjectToSelection(a[1]);
  AddObjectToSelection(a[1]);
  EXPECT_EQ(3u, f.Info(0)->SelectedCount);
  SelectOnly(1, b[1]);
  EXPECT_EQ(b[1], FirstSelected(1, &count));
  EXPECT_EQ(1u, count);
  EXPECT_EQ(nullptr, NextSelected());
  // By identifier.
  EXPECT_TRUE(SelectByIdentifier(0, static_cast<uint32_t>(a[2]->CreationNumber) << 16 | a[2]->Number));
  EXPECT_FALSE(SelectByIdentifier(0, static_cast<uint32_t>(b[0]->CreationNumber) << 16 | b[0]->Number));
  EXPECT_FALSE(SelectByIdentifier(0, 0xFFFF0000u | a[0]->Number));
  EXPECT_EQ(a[2], FirstSelected(0, &count));
  // Rectangles and lines over the valid selections.
  ++run->EventCounter;
  a[0]->X = 100, a[1]->X = 200, a[2]->X = 300;
  FirstSelected(0);
  const int32_t rect[4] = {90, -10, 250, 50};
  EXPECT_EQ(2u, SelectInsideRect(rect, 0));
  EXPECT_EQ(1u, SelectCrossingLine(195, -100, 205, 100));
  EXPECT_EQ(a[1], FirstSelected(0, &count));
  // Deselected types stay empty for SelectAllOfType; the others all.
  ++run->EventCounter;
  DeselectAll();
  EXPECT_EQ(nullptr, SelectAllOfType(kProbeKind));
  ++run->EventCounter;
  EXPECT_EQ(a[0], SelectAllOfType(-1));
  int n = 1;
  while (NextOfType()) ++n;
  EXPECT_EQ(5, n);
  // Picks count the instances of definitions not valid in the event.
  ++run->EventCounter;
  EXPECT_EQ(b[1], NthOfType(kProbeKind, 4, &count));
  EXPECT_EQ(5u, count);
  const int32_t area[4] = {150, -10, 400, 20};
  EXPECT_EQ(a[2], NthInRect(area, 1, 0, &count));
  EXPECT_EQ(2u, count);
  // Outside actions, the expression object is the first selected or instance.
  EXPECT_EQ(b[0], GetExpressionObject(1));
}

// Once per contact: recorded in this pass answers false again; recorded in the
// previous pass false too; two passes later true.
TEST_F(Evaluation, FirstTimeForObject) {
  ASSERT_EQ(0, f.Prepare());
  f.Pass();
  EXPECT_TRUE(FirstTimeForObject(a[0], 7));
  EXPECT_FALSE(FirstTimeForObject(a[0], 7));
  EXPECT_TRUE(FirstTimeForObject(a[1], 7));
  f.Pass();
  EXPECT_FALSE(FirstTimeForObject(a[0], 7));
  f.Pass();
  f.Pass();
  EXPECT_TRUE(FirstTimeForObject(a[0], 7));
  // A full record refuses.
  for (uint32_t id = 100; id < 227; ++id) EXPECT_TRUE(FirstTimeForObject(b[0], id)) << id;
  EXPECT_FALSE(FirstTimeForObject(b[0], 500));
}

// A program written by the event assembler runs as its text reads: the
// condition keeps a1, the action acts on B's objects with a1's x in its
// expression, in the first pass and the repeat pass.
TEST_F(Evaluation, AssembledProgramRunsAsWritten) {
  f.SetAnswer(a[0], true);
  a[0]->X = 7;
  const auto program = appwriter::AssembleEvents(R"(
    define a active@10
    define b active@11
    event
      if a 80 eachpass            ; the objects of A whose answer is true
      do b 81                     ; logs B's object and the value
        22 e(a, 81) + 100         ; A's x
    end
  )");
  f.SetProgram(program.EncodeEvents());
  ASSERT_EQ(0, f.Prepare());
  f.Pass();
  const std::vector<ProbeEntry> expected = {{b[0]->Number, 0, 107}, {b[1]->Number, 1, 107}};
  EXPECT_EQ(expected, f.Log());
}

}  // namespace
