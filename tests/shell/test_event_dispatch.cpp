// Dispatch by object type: system routine tables by number, common routines
// below 80 and the kind's own from 80, the plug-in calling convention (its
// comparisons, negation, the missing routine and the empty definition),
// types and numbers outside the tables, and the tables handed to plug-ins.
#include <gtest/gtest.h>

#include <vector>

#include "events/dispatch/event_dispatch.h"
#include "events/records/event_records.h"
#include "events/values/run_values.h"
#include "ground/records/player_memory.h"
#include "shell/event_test_programs.h"
#include "support/event_frame.h"

namespace {

using namespace velm;
using namespace velmtest;

// Action 79 of an object kind goes to the common table, 80 to the kind's.
TEST(EventDispatch, KindNumbersBelow80AreCommon) {
  EventFrame f;
  f.AddDefinition(10);
  ObjectRecord* a = f.AddObject(10);
  f.ProbeCommonAction(79);
  f.SetProgram(Program({Ev({Cnd(-1, 0)}, {Act(kProbeKind, 79, 10), Act(kProbeKind, 80, 10)})}));
  f.ProbeSystemCondition(-1, 0, true);
  ASSERT_EQ(0, f.Prepare());
  f.Pass();
  EXPECT_EQ(0, f.Calls("s-1_0"));  // not in any per-pass list
  ASSERT_TRUE(f.Raise(ConditionCode(-1, 0)));
  EXPECT_EQ(1, f.Calls("s-1_0"));
  EXPECT_EQ(1, f.Calls("a79c"));
  EXPECT_EQ(1, f.Calls("a80"));
  EXPECT_EQ((std::vector<ProbeEntry>{{a->Number, 0, 0}, {a->Number, 0, 0}}), f.Log());
}

// Items whose type has no dispatcher (10, 200) or whose number lies beyond a
// table reach the fillers: conditions false, actions nothing, expressions 0.
TEST(EventDispatch, TypesAndNumbersOutsideTheTablesReachFillers) {
  EventFrame f;
  f.AddDefinition(10);
  f.AddObject(10);
  f.ProbeSystemCondition(-1, 0, true);
  f.SetProgram(Program({
      Ev({Cnd(-1, 0)}, {Act(10, 80, 10), Act(200, 5, 10), Act(-1, 300), Act(kProbeKind, 200, 10),
                        Act(kProbeKind, 81, 10, {ExpressionParam(kParamExpression, 0,
                                                                 {ObjectToken(10, 80, 10), OperatorToken(kAdd),
                                                                  ObjectToken(200, 3, 10), OperatorToken(kAdd),
                                                                  ObjectToken(kProbeKind, 150, 10), OperatorToken(kAdd),
                                                                  ObjectToken(-1, 120, 0), OperatorToken(kAdd),
                                                                  IntToken(7)})})}),
      Ev({Cnd(10, 3, 10)}, {Act(kProbeKind, 80, 10)}),
      Ev({Cnd(200, 3, 10)}, {Act(kProbeKind, 80, 10)}),
      Ev({Cnd(-1, 100)}, {Act(kProbeKind, 80, 10)}),
  }));
  ASSERT_EQ(0, f.Prepare());
  EXPECT_TRUE(f.Raise(ConditionCode(-1, 0)));
  ASSERT_EQ(1u, f.Log().size());
  EXPECT_EQ(7, f.Log()[0].value);
  f.ClearLog();
  EXPECT_TRUE(f.Raise(ConditionCode(-1, 100)));
  EXPECT_TRUE(f.Log().empty());
}

// A system condition n = 0 reaches entry 0 of its table.
TEST(EventDispatch, SystemConditionZeroIsEntryZero) {
  EventFrame f;
  f.ProbeSystemCondition(-3, 0, false);
  Bytes item = ItemOf(Cnd(-3, 0));
  EXPECT_EQ(0, DispatchConditionVariant(reinterpret_cast<EventItem*>(item.data())));
  EXPECT_EQ(1, f.Calls("s-3_0"));
}

// A plug-in condition with a comparison parameter compares the routine's
// result with the parameter's value; negated, the objects for which the
// comparison fails stay selected.
TEST(EventDispatch, PluginComparisonsAndNegation) {
  EventFrame f;
  f.AddDefinition(40, kProbePlugin);
  ObjectRecord* o1 = f.AddObject(40);
  ObjectRecord* o2 = f.AddObject(40);
  ObjectRecord* o3 = f.AddObject(40);
  f.SetValue(o1, 3);
  f.SetValue(o2, 7);
  f.SetValue(o3, 9);
  f.ProbeSystemCondition(-1, 0, true);
  const aw::EventParam greater5 = ExpressionParam(kParamComparison, 5, {IntToken(5)});
  f.SetProgram(Program({
      Ev({Cnd(-1, 0), Cnd(kProbePlugin, 80, 40, {greater5})}, {Act(kProbeKind, 80, 40)}),
      Ev({Cnd(-1, 1), Cnd(kProbePlugin, 80, 40, {greater5}, 0, 1)}, {Act(kProbePlugin, 80, 40, {aw::IntParam(2, 4)})}),
  }));
  f.ProbeSystemCondition(-1, 1, true);
  ASSERT_EQ(0, f.Prepare());
  // The kind's action probe, on the plug-in's definition, acts on the
  // objects above 5 (in instance order, newest first).
  ASSERT_TRUE(f.Raise(ConditionCode(-1, 0)));
  EXPECT_EQ((std::vector<ProbeEntry>{{o3->Number, 0, 0}, {o2->Number, 1, 0}}), f.Log());
  EXPECT_EQ(3, f.Calls("p80"));
  f.ClearLog();
  ASSERT_TRUE(f.Raise(ConditionCode(-1, 1)));
  // Negated: only the object whose value is not above 5 stays; the plug-in
  // action receives its first parameter's value.
  EXPECT_EQ((std::vector<ProbeEntry>{{o1->Number, 0, 4}}), f.Log());
  EXPECT_EQ(6, f.Calls("p80"));
  EXPECT_EQ(kValueInteger, f.Run()->PluginValues[0].Type);
  EXPECT_EQ(5, f.Run()->PluginValues[0].Int);
}

// A plug-in action on a definition without objects is not called and its
// item gets the no-object flag; a missing routine does nothing.
TEST(EventDispatch, PluginActionWithoutObjects) {
  EventFrame f;
  f.AddDefinition(40, kProbePlugin);
  f.ProbeSystemCondition(-1, 0, true);
  f.SetProgram(Program({Ev({Cnd(-1, 0)}, {Act(kProbePlugin, 80, 40), Act(kProbePlugin, 81, 40)})}));
  ASSERT_EQ(0, f.Prepare());
  ASSERT_TRUE(f.Raise(ConditionCode(-1, 0)));
  EXPECT_EQ(0, f.Calls("pa80"));
  auto* event = reinterpret_cast<EventGroup*>(f.Program());
  EventItem* action = FirstEventAction(event);
  EXPECT_TRUE(ItemFlags(action) & kItemNoObject);
  EXPECT_FALSE(ItemFlags(NextItem(action)) & kItemNoObject);  // no routine: nothing at all
  // With an object it is called, and the flag goes.
  f.AddObject(40);
  ASSERT_EQ(0, f.Prepare());
  ASSERT_TRUE(f.Raise(ConditionCode(-1, 0)));
  EXPECT_EQ(1, f.Calls("pa80"));
  EXPECT_FALSE(ItemFlags(FirstEventAction(reinterpret_cast<EventGroup*>(f.Program()))) & kItemNoObject);
}

// A plug-in expression's result types: integers, floats, strings.
TEST(EventDispatch, PluginExpressionResults) {
  EventFrame f;
  f.AddDefinition(40, kProbePlugin);
  ObjectRecord* o = f.AddObject(40);
  f.SetValue(o, 41);
  f.ProbeSystemCondition(-1, 0, true);
  f.SetProgram(Program({Ev({Cnd(-1, 0)}, {Act(kProbeKind, 81, 10, {ExpressionParam(kParamExpression, 0,
                                                                                    {ObjectToken(kProbePlugin, 80, 40),
                                                                                     OperatorToken(kAdd), IntToken(1)})})})}));
  ASSERT_EQ(0, f.Prepare());
  ASSERT_TRUE(f.Raise(ConditionCode(-1, 0)));
  ASSERT_EQ(1u, f.Log().size());
  EXPECT_EQ(42, f.Log()[0].value);
  EXPECT_EQ(1, f.Calls("px80"));
}

// GetDispatchTables: a new block with the four tables, indexed by type + 7.
TEST(EventDispatch, DispatchTablesForPlugins) {
  EventFrame f;
  DispatchTableBlock* block = GetDispatchTables();
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(TypeTables.Conditions.data(), block->Conditions);
  EXPECT_EQ(TypeTables.ConditionVariants.data(), block->ConditionVariants);
  EXPECT_EQ(TypeTables.Actions.data(), block->Actions);
  EXPECT_EQ(TypeTables.Expressions.data(), block->Expressions);
  f.ProbeSystemCondition(-2, 4, true);
  Bytes item = ItemOf(Cnd(-2, 4));
  EXPECT_EQ(1, block->ConditionVariants[-2 + 7](reinterpret_cast<EventItem*>(item.data())));
  FreeBlock(block);
}

}  // namespace
