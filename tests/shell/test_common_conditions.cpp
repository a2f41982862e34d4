// The conditions common to all objects, on an in-memory event frame: filters
// with and without negation, the value filter record, the overlap of two
// selections, the once-per-contact collision, the random pick, the fixed
// value's direct lookup and the counts of a qualifier.
#include <gtest/gtest.h>

#include <cstring>

#include "ground/records/player_memory.h"
#include "object_events/common_objects/common_seams.h"
#include "object_events/common_objects/object_filters.h"
#include "objects/movements/movement_engine.h"
#include "objects/movements/player_movements.h"
#include "shell/common_object_fixture.h"

namespace {

using namespace velm;
using namespace velmtest;

using Conditions = CommonObjectTest;

// Negated, the playfield test keeps the objects wholly outside; plain, those
// partly or wholly inside.
TEST_F(Conditions, NegatedInPlayfieldKeepsThoseOutside) {
  f.AddDefinition(kA);
  ObjectRecord* inside = Add(kA, 100, 100);
  ObjectRecord* partly = Add(kA, -8, 100);
  ObjectRecord* outside = Add(kA, 700, 100);
  EXPECT_EQ(Numbers({outside}), Acted({Cnd(kProbeKind, 8, kA, {}, 0, 1)}));
  EXPECT_EQ(Numbers({partly, inside}), Acted({Cnd(kProbeKind, 8, kA)}));
  EXPECT_EQ(Numbers({outside}), Acted({Cnd(kProbeKind, 9, kA)}));
}

// Compared with an expression, the direction must equal the value: the
// operator (here "different") is not used.
TEST_F(Conditions, DirectionByExpressionIgnoresTheOperator) {
  f.AddDefinition(kA);
  ObjectRecord* up = Add(kA);
  ObjectRecord* left = Add(kA);
  up->Motion()->Direction = 8;
  left->Motion()->Direction = 16;
  EXPECT_EQ(Numbers({up}), Acted({Cnd(kProbeKind, 7, kA, {IntParam(8 + 32, kParamComparison, kCmpDifferent)})}));
  // A mask of directions 16 and 24.
  EXPECT_EQ(Numbers({left}), Acted({Cnd(kProbeKind, 7, kA, {aw::IntParam(29, 1 << 16 | 1 << 24)})}));
}

// The window is at the scroll position (50, 0), 320 by 240; a negative
// margin accepts objects that reach out of it by less than the margin.
TEST_F(Conditions, InWindowWithNegativeMarginAcceptsPartlyOutside) {
  f.Run()->ScrollX = 50;
  f.AddDefinition(kA);
  ObjectRecord* inside = Add(kA, 100, 100);
  ObjectRecord* partly = Add(kA, 45, 100);  // left edge 5 pixels beyond the window's
  Add(kA, 20, 100);                          // 30 pixels beyond
  EXPECT_EQ(Numbers({inside}), Acted({Cnd(kProbeKind, 21, kA, {IntParam(0)})}));
  EXPECT_EQ(Numbers({partly, inside}), Acted({Cnd(kProbeKind, 21, kA, {IntParam(-10)})}));
}

// Destroying the last instance raises no-more-objects while it is still
// counted: a qualifier holds at a total of 1, a plain definition when the
// trigger is its own.
TEST_F(Conditions, NoMoreObjectsOfAQualifierHoldsAtTotalOne) {
  f.AddDefinition(kA, kProbeKind, 0, {4});
  f.AddDefinition(kB, kProbeKind, 0, {4});
  f.AddQualifier(0x8004, kProbeKind);
  ObjectRecord* last = Add(kA);
  f.SetProgram(Program({Ev({Cnd(kProbeKind, 32, 0x8004)}, {Act(kProbeKind, 80, kB)}),
                        Ev({Cnd(kProbeKind, 32, kB)}, {Act(kProbeKind, 80, kA)})}));
  ASSERT_EQ(0, f.Prepare());
  last->RunFlags |= kRunDestroying;
  f.Raise(ConditionCode(kProbeKind, 32), last);
  EXPECT_EQ(1, f.Calls("a80"));
  Add(kB);
  f.Raise(ConditionCode(kProbeKind, 32), last);
  EXPECT_EQ(1, f.Calls("a80"));
}

// The value filter record, test by test.
struct FilterCase {
  const char* name;
  uint32_t flags, mask, value;
  struct {
    int32_t index, op;
    uint64_t value;
  } tests[4];
  bool localOnly;
  bool expected;
};
uint64_t Bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}
TEST_F(Conditions, ValueFilterRecord) {
  f.AddDefinition(kA);
  ObjectRecord* o = Add(kA);
  ValuesPart* v = o->Values();
  v->Flags = 0x5;
  RunValue int7{}, dbl{};
  int7.Type = kValueInteger;
  int7.Int = 7;
  dbl.Type = kValueDouble;
  dbl.Double = 2.5;
  ASSERT_TRUE(SetObjectValue(v, 2, int7));
  ASSERT_TRUE(SetObjectValue(v, 3, dbl));
  RunValue three = int7;
  three.Int = 3;
  ASSERT_TRUE(SetObjectValue(v, 4, three));
  RunValue globals[2] = {};
  globals[1].Type = kValueInteger;
  globals[1].Int = 9;
  f.App()->GlobalValues = globals;
  f.App()->GlobalValueCount = 2;
  // Test 2's value as an integer 3 whose high half would make it 3.0000...1 as a double.
  const uint64_t int3OrDouble = 0x4008000000000003ull;
  const FilterCase cases[] = {
      {"mask matches", 0, 0x5, 0x5, {}, false, true},
      {"mask differs", 0, 0x5, 0x1, {}, false, false},
      {"local integer equal", 0x1, 0, 0, {{2, kCmpEqual, 7}}, false, true},
      {"local integer greater fails", 0x1, 0, 0, {{2, kCmpGreater, 7}}, false, false},
      {"global value", 0x3, 0, 0, {{1, kCmpEqual, 9}}, false, true},
      {"global bit ignored when local only", 0x3, 0, 0, {{1, kCmpEqual, 9}}, true, false},
      {"double value", 0x5, 0, 0, {{3, kCmpEqual, Bits(2.5)}}, false, true},
      {"0x0040 without 0x0400 reads test 2 as an integer", 0x51, 0, 0, {{0, kCmpEqual, 0}, {4, kCmpEqual, int3OrDouble}}, false, true},
      {"0x0400 reads test 2 as a double", 0x411, 0, 0, {{0, kCmpEqual, 0}, {4, kCmpEqual, int3OrDouble}}, false, false},
      {"index -1 compares 0", 0x1, 0, 0, {{-1, kCmpEqual, 0}}, false, true},
      {"index -1 is not 1", 0x1, 0, 0, {{-1, kCmpEqual, 1}}, false, false},
      {"index beyond the values compares 0", 0x1, 0, 0, {{1000, kCmpEqual, 0}}, false, true},
      {"first failing test decides", 0x11, 0, 0, {{2, kCmpEqual, 8}, {2, kCmpEqual, 7}}, false, false},
      {"absent test 1 stops with true", 0x10, 0, 0, {{2, kCmpEqual, 8}, {2, kCmpEqual, 8}}, false, true},
      {"test 4 after 3", 0x1111, 0, 0, {{2, 0, 7}, {2, 0, 7}, {2, 0, 7}, {2, kCmpLower, 7}}, false, false},
  };
  for (const FilterCase& c : cases) {
    uint8_t record[kValueFilterSize] = {};
    std::memcpy(record, &c.flags, 4);
    std::memcpy(record + 4, &c.mask, 4);
    std::memcpy(record + 8, &c.value, 4);
    for (int i = 0; i < 4; ++i) {
      std::memcpy(record + 12 + 16 * i, &c.tests[i].index, 4);
      std::memcpy(record + 16 + 16 * i, &c.tests[i].op, 4);
      std::memcpy(record + 20 + 16 * i, &c.tests[i].value, 8);
    }
    EXPECT_EQ(c.expected, TestValueFilter(record, sizeof record, o, c.localOnly)) << c.name;
    EXPECT_FALSE(TestValueFilter(record, sizeof record - 1, o, c.localOnly)) << c.name << " (short record)";
  }
  ObjectRecord* bare = f.AddObject(kA);
  uint8_t empty[kValueFilterSize] = {};
  EXPECT_FALSE(TestValueFilter(empty, sizeof empty, bare)) << "no values part";
  f.App()->GlobalValues = nullptr;
  f.App()->GlobalValueCount = 0;
}

// X overlapping two of B's three objects narrows B's selection to those two
// (boxes meeting at an edge overlap); negated, the condition fails as soon
// as one X overlaps anything, and holds with every B when none does.
TEST_F(Conditions, OverlapNarrowsTheOtherSelection) {
  f.AddDefinition(kA);
  f.AddDefinition(kB);
  ObjectRecord* x = f.AddObject(kA, 0, 0);
  ObjectRecord* near1 = f.AddObject(kB, 10, 10);
  ObjectRecord* away = f.AddObject(kB, 200, 200);
  ObjectRecord* edge = f.AddObject(kB, 16, 0);
  (void)x;
  const aw::EventItem overlap = Cnd(kProbeKind, 3, kA, {ObjectParam(kB, kProbeKind)});
  const aw::EventItem negated = Cnd(kProbeKind, 3, kA, {ObjectParam(kB, kProbeKind)}, 0, 1);
  EXPECT_EQ(Numbers({edge, near1}), Acted({overlap}, kB));
  f.AddObject(kA, 400, 400);  // a second X that overlaps nothing
  EXPECT_TRUE(Acted({negated}, kB).empty());
  near1->X = edge->X = 300;
  EXPECT_EQ(Numbers({edge, away, near1}), Acted({negated}, kB));
  EXPECT_TRUE(Acted({overlap}, kB).empty());
}

// A contact reported on every pass raises the collision condition once; after
// a pass without it, the next contact raises it again.
TEST_F(Conditions, HeldContactRaisesOnce) {
  f.AddDefinition(kA);
  f.AddDefinition(kB);
  ObjectRecord* a = Add(kA);
  ObjectRecord* b = Add(kB);
  aw::EventItem collision = Cnd(kProbeKind, 13, kA, {ObjectParam(kB, kProbeKind)});
  collision.identifier = 7;
  f.SetProgram(Program({Ev({collision}, {Act(kProbeKind, 80, kA), Act(kProbeKind, 80, kB)})}));
  ASSERT_EQ(0, f.Prepare());
  auto contact = [&](ObjectRecord* mover, ObjectRecord* other) {
    f.Pass();
    f.Run()->EventExtra2 = other->Number;
    f.Raise(ConditionCode(kProbeKind, 13), mover);
  };
  for (int pass = 0; pass < 10; ++pass) contact(a, b);
  EXPECT_EQ((std::vector<ProbeEntry>{{a->Number, 0, 0}, {b->Number, 0, 0}}), f.Log());
  f.Pass();
  contact(b, a);  // the other object moving, after a pass apart
  EXPECT_EQ(4u, f.Log().size());
  // The pair of an object with one of another definition does not match.
  f.AddDefinition(12);
  contact(a, f.AddObject(12));
  EXPECT_EQ(4u, f.Log().size());
}

// The stamp of the move goes to the object that moved from the one it met.
TEST_F(Conditions, CollisionHandsTheMoveStampOver) {
  f.AddDefinition(kA);
  f.AddDefinition(kB);
  ObjectRecord* a = Add(kA);
  ObjectRecord* b = Add(kB);
  aw::EventItem collision = Cnd(kProbeKind, 13, kA, {ObjectParam(kB, kProbeKind)});
  collision.identifier = 7;
  f.SetProgram(Program({Ev({collision}, {})}));
  ASSERT_EQ(0, f.Prepare());
  f.Run()->MoveCounter = 0xFFFE;
  b->Movement()->MoveStamp = -2;
  a->Movement()->MoveStamp = 5;
  f.Run()->EventExtra2 = b->Number;
  f.Raise(ConditionCode(kProbeKind, 13), a);
  EXPECT_EQ(-2, a->Movement()->MoveStamp);
}

// From seed 1 a pick among three takes the second (31416 x 3 >> 16 = 1).
TEST_F(Conditions, RandomPickFromSeedOne) {
  f.AddDefinition(kA);
  Add(kA);
  Add(kA);
  Add(kA);
  const auto objects = f.Instances(kA);
  f.Run()->RandomSeed = 1;
  EXPECT_EQ(Numbers({objects[1]}), Acted({Cnd(kProbeKind, 33, kA)}));
  EXPECT_EQ(31416, f.Run()->RandomSeed);
  // With a value filter that the pick fails: false.
  aw::ValueFilter filter;
  filter.flags = 0x0001;
  filter.tests[0].value = 1;  // test 1: value 0 equal to 1
  f.Run()->RandomSeed = 1;
  EXPECT_TRUE(Acted({Cnd(kProbeKind, 33, kA, {aw::ValueFilterParam(filter)})}).empty());
  // Nothing to pick: false, and no draw.
  f.AddDefinition(kB);
  f.Run()->RandomSeed = 1;
  EXPECT_TRUE(Acted({Cnd(kProbeKind, 33, kB)}, kA).empty());
  EXPECT_EQ(1, f.Run()->RandomSeed);
}

// The fixed value compared for equality with the fixed value of another
// object of the same definition selects that one object directly.
TEST_F(Conditions, FixedValueEqualityLooksTheObjectUp) {
  f.AddDefinition(kA);
  f.AddDefinition(kB);
  ObjectRecord* a1 = Add(kA);
  ObjectRecord* a2 = Add(kA);
  ObjectRecord* b = Add(kB);
  auto fixed = [](ObjectRecord* o) { return static_cast<int32_t>(o->CreationNumber << 16 | o->Number); };
  EXPECT_EQ(Numbers({a1}), Acted({Cnd(kProbeKind, 25, kA, {IntParam(fixed(a1), kParamComparison)})}));
  EXPECT_EQ(Numbers({a2}), Acted({Cnd(kProbeKind, 25, kA, {IntParam(fixed(a1), kParamComparison, kCmpDifferent)})}));
  // Another definition's object, or a stale creation number: nothing.
  EXPECT_TRUE(Acted({Cnd(kProbeKind, 25, kA, {IntParam(fixed(b), kParamComparison)})}).empty());
  EXPECT_TRUE(Acted({Cnd(kProbeKind, 25, kA, {IntParam(fixed(a1) + 0x10000, kParamComparison)})}).empty());
}

// Alterable values compared by their type; a negative index keeps every
// object; an index past the values compares an integer 0.
TEST_F(Conditions, AlterableValueComparisons) {
  f.AddDefinition(kA);
  ObjectRecord* one = Add(kA);
  ObjectRecord* half = Add(kA);
  RunValue v{};
  v.Type = kValueInteger;
  v.Int = 1;
  ASSERT_TRUE(SetObjectValue(one->Values(), 0, v));
  v.Type = kValueDouble;
  v.Double = 0.5;
  ASSERT_TRUE(SetObjectValue(half->Values(), 0, v));
  auto compare = [&](int16_t index, int op, aw::ExprToken token) {
    return Acted({Cnd(kProbeKind, 26, kA, {ShortParam(3, index), ExpressionParam(kParamComparison, op, {token})})});
  };
  EXPECT_EQ(Numbers({half}), compare(0, kCmpLower, IntToken(1)));
  EXPECT_EQ(Numbers({one}), compare(0, kCmpGreater, DoubleToken(0.75)));
  EXPECT_EQ(Numbers({half, one}), compare(-1, kCmpEqual, IntToken(5)));
  EXPECT_EQ(Numbers({half, one}), compare(500, kCmpEqual, IntToken(0)));
  // The same through condition 41, whose constant is read from its token.
  EXPECT_EQ(Numbers({one}),
            Acted({Cnd(kProbeKind, 41, kA, {ShortParam(3, 0), ExpressionParam(kParamComparison, kCmpGreater, {DoubleToken(0.75)})})}));
}

// A negated filter keeps the objects that fail its test; a comparison
// ignores the negate bit.
TEST_F(Conditions, NegationAppliesToFiltersOnly) {
  f.AddDefinition(kA);
  ObjectRecord* still = Add(kA);
  ObjectRecord* moving = Add(kA);
  moving->Motion()->Speed = 10;
  EXPECT_EQ(Numbers({still}), Acted({Cnd(kProbeKind, 6, kA)}));
  EXPECT_EQ(Numbers({moving}), Acted({Cnd(kProbeKind, 6, kA, {}, 0, 1)}));
  EXPECT_EQ(Numbers({moving}), Acted({Cnd(kProbeKind, 14, kA, {IntParam(5, kParamComparison, kCmpGreater)}, 0, 1)}));
}

// Reversing and bouncing read the state of the object's own movement.
TEST_F(Conditions, ReversingAndBouncingByMovement) {
  f.AddDefinition(kA);
  ObjectRecord* car = Add(kA);
  ObjectRecord* eight = Add(kA);
  ObjectRecord* ball = Add(kA);
  RaceCarMovement carState{};
  carState.Backwards = 1;
  car->Motion()->MoveType = kMoveRaceCar;
  std::memcpy(car->Movement()->Own, &carState, sizeof carState);
  EightDirMovement eightState{};
  eightState.Bounced = 1;
  eight->Motion()->MoveType = kMoveEightDirections;
  std::memcpy(eight->Movement()->Own, &eightState, sizeof eightState);
  BallMovement ballState{};
  ballState.Bounced = 1;
  ball->Motion()->MoveType = kMoveBall;
  std::memcpy(ball->Movement()->Own, &ballState, sizeof ballState);
  EXPECT_EQ(Numbers({car}), Acted({Cnd(kProbeKind, 4, kA)}));
  EXPECT_EQ(Numbers({ball, eight}), Acted({Cnd(kProbeKind, 5, kA)}));
  EXPECT_EQ(Numbers({ball, eight}), Acted({Cnd(kProbeKind, 4, kA, {}, 0, 1)}));
}

}  // namespace
