// The preparation of a frame's event program: the records' codes and slots,
// which lists an event is indexed in (first conditions, OR alternatives,
// collision partners, qualifiers, named events), the event flags, interest
// flags, partner and wrap data, loop records, nested blocks, the frame
// start's reset of the groups, re-preparation, and the failure path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/seams.h"
#include "events/preparation/event_groups.h"
#include "events/preparation/event_preparation.h"
#include "events/preparation/program_preparation.h"
#include "events/records/event_records.h"
#include "ground/records/app_format.h"
#include "ground/records/player_memory.h"
#include "shell/event_test_programs.h"
#include "support/event_frame.h"
#include "support/guard.h"

namespace {

using namespace velm;
using velmtest::Bytes;
using velmtest::EventFrame;
using velmtest::kProbeKind;

// The entries of a list as {event offset, condition offset}.
std::vector<std::pair<uint32_t, uint32_t>> Entries(const EventListEntry* list) {
  std::vector<std::pair<uint32_t, uint32_t>> entries;
  for (; list && list->Event != kEventListEnd; ++list) entries.push_back({list->Event, list->Condition});
  return entries;
}

// The list of a definition's condition n.
const EventListEntry* ListOf(EventFrame& f, uint32_t info, int type, int n) {
  return DefinitionEventList(f.Run()->Events.Prepared, f.Run()->ObjectInfos, info, ConditionCode(type, n));
}

// Offsets of the items of the program's events: events[e][i].
std::vector<std::vector<uint32_t>> ItemOffsets(EventFrame& f) {
  std::vector<std::vector<uint32_t>> all;
  uint8_t* p = f.Program();
  for (uint32_t at = 0; ReadI16At(p + at) != 0; at += -ReadI16At(p + at)) {
    auto* event = reinterpret_cast<EventGroup*>(p + at);
    std::vector<uint32_t> items;
    EventItem* item = FirstEventItem(event);
    for (int i = 0; i < EventConditionCount(event) + EventActionCount(event); ++i, item = NextItem(item))
      items.push_back(static_cast<uint32_t>(ItemBytes(item) - p));
    all.push_back(items);
  }
  return all;
}
uint16_t EventFlagsAt(EventFrame& f, uint32_t offset) {
  return EventFlags(reinterpret_cast<EventGroup*>(f.Program() + offset));
}

TEST(EventRecords, CodesSlotsAndParameterOffsets) {
  EXPECT_EQ(0xFFF2FFFFu, ConditionCode(-1, 13));
  EXPECT_EQ(-14, CodeNumber(ConditionCode(-1, 13)));
  EXPECT_EQ(14, ConditionSlot(ConditionCode(-1, 13)));
  EXPECT_EQ(0x00040002u, ActionCode(2, 4));
  Bytes condition = velmtest::ItemOf(velmtest::Cnd(-1, 13, 0, {velmtest::ShortParam(3, 7)}));
  Bytes action = velmtest::ItemOf(velmtest::Act(2, 4, 5, {velmtest::ShortParam(3, 9)}));
  auto* c = reinterpret_cast<EventItem*>(condition.data());
  auto* a = reinterpret_cast<EventItem*>(action.data());
  EXPECT_EQ(0xFFF2FFFFu, ItemCode(c));
  EXPECT_TRUE(IsConditionItem(c));
  EXPECT_EQ(13, ConditionNumber(c));
  EXPECT_EQ(16, ParamBytes(FirstParam(c)) - condition.data());
  EXPECT_EQ(0x00040002u, ItemCode(a));
  EXPECT_FALSE(IsConditionItem(a));
  EXPECT_EQ(14, ParamBytes(FirstParam(a)) - action.data());
  EXPECT_EQ(9, ReadI16At(ParamData(FirstParam(a))));
}

// An empty program: every slot 0, no always-list, ready.
TEST(EventPreparation, EmptyProgramIsReadyWithEmptySlots) {
  EventFrame f;
  f.HeaderCounts()[6] = 30;  // system object
  f.AddDefinition(10);
  ASSERT_EQ(0, f.Prepare());
  const PreparedEvents& p = f.Run()->Events.Prepared;
  EXPECT_EQ(1u, f.Frame()->EventsPrepared);
  EXPECT_EQ(nullptr, p.AlwaysList);
  EXPECT_EQ(nullptr, p.TimerList2);
  ASSERT_GE(p.SlotCount, 30u + 81u);
  for (uint32_t s = 0; s < p.SlotCount; ++s) EXPECT_EQ(0u, p.IndexTable[s]) << s;
  EXPECT_EQ(30u, p.SystemSlotCount[0]);
  EXPECT_EQ(81u, p.InfoSlotCounts[0]);
}

// Where each event is listed: its first condition only; each OR alternative;
// an object collision in both definitions' slot 14, once for a qualifier
// that holds the other and once for a definition against its own kind;
// conditions 10 and 200 of the system object beyond
// the header's count widen the type's slots.
TEST(EventPreparation, EventsAreListedUnderTheConditionsThatStartATest) {
  using namespace velmtest;
  EventFrame f;
  const uint32_t p = f.AddDefinition(10), q = f.AddDefinition(11);
  f.AddDefinition(12, kProbeKind, 0, {3});
  f.AddQualifier(0x8003, kProbeKind);  // holds definition 12 only
  f.HeaderCounts()[6] = 5;              // the system object's count is too small
  f.SetProgram(Program({
      Ev({Cnd(kProbeKind, 81, 10), Cnd(kProbeKind, 80, 10)}, {Act(kProbeKind, 80, 10)}),
      Ev({Cnd(kProbeKind, 81, 10), Cnd(-1, 23), Cnd(kProbeKind, 82, 11)}, {}),
      Ev({Cnd(kProbeKind, 13, 10, {ObjectParam(11, kProbeKind)})}, {}),
      Ev({Cnd(kProbeKind, 13, 0x8003, {ObjectParam(12, kProbeKind)})}, {}),
      Ev({Cnd(-1, 10)}, {}),
      Ev({Cnd(-1, 200)}, {}),
      Ev({Cnd(kProbeKind, 13, 11, {ObjectParam(11, kProbeKind)})}, {}),
  }));
  ASSERT_EQ(0, f.Prepare());
  const auto items = ItemOffsets(f);
  const uint32_t e0 = items[0][0] - 16, e1 = items[1][0] - 16, e2 = items[2][0] - 16, e3 = items[3][0] - 16;
  const uint32_t e6 = items[6][0] - 16;
  // The second condition of a plain event starts no test.
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{e0, items[0][0]}, {e1, items[1][0]}}),
            Entries(ListOf(f, p, kProbeKind, 81)));
  EXPECT_TRUE(Entries(ListOf(f, p, kProbeKind, 80)).empty());
  // "A or B": in the slot of A and of B, each naming its own condition.
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{e1, items[1][2]}}), Entries(ListOf(f, q, kProbeKind, 82)));
  EXPECT_EQ(kEvgOr, EventFlagsAt(f, e1) & (kEvgOr | kEvgLogicalOr));
  // Collisions: both definitions' slot 14; the qualifier holding 12 lists it once.
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{e2, items[2][0]}}), Entries(ListOf(f, p, kProbeKind, 13)));
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{e2, items[2][0]}, {e6, items[6][0]}}),
            Entries(ListOf(f, q, kProbeKind, 13)));
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{e3, items[3][0]}}), Entries(ListOf(f, 2, kProbeKind, 13)));
  // Slots beyond the header's count.
  EXPECT_EQ(202u, f.Run()->Events.Prepared.SystemSlotCount[0]);
  EXPECT_EQ(1u, Entries(SystemEventList(f.Run()->Events.Prepared, ConditionCode(-1, 10))).size());
  EXPECT_EQ(1u, Entries(SystemEventList(f.Run()->Events.Prepared, ConditionCode(-1, 200))).size());
  // References: the item's and the object parameter's.
  EXPECT_EQ(0, ReadU16At(f.Program() + items[2][0] + 8));
  EXPECT_EQ(1, ReadU16At(f.Program() + items[2][0] + 16 + 4));
  EXPECT_EQ(0x8000, ReadU16At(f.Program() + items[3][0] + 8));
}

// OR markers: the first kind of the event is kept; logical ones mark the event.
TEST(EventPreparation, MixedOrMarkersTakeTheFirstKind) {
  using namespace velmtest;
  EventFrame f;
  f.AddDefinition(10);
  f.SetProgram(Program({
      Ev({Cnd(kProbeKind, 81, 10), Cnd(-1, 23), Cnd(kProbeKind, 82, 10), Cnd(-1, 24), Cnd(kProbeKind, 80, 10)}, {}),
      Ev({Cnd(kProbeKind, 81, 10), Cnd(-1, 24), Cnd(kProbeKind, 82, 10), Cnd(-1, 23), Cnd(kProbeKind, 80, 10)}, {}),
  }));
  ASSERT_EQ(0, f.Prepare());
  const auto items = ItemOffsets(f);
  EXPECT_EQ(kCodeOrMarker, ReadU32At(f.Program() + items[0][3] + 2));
  EXPECT_EQ(kEvgOr, EventFlagsAt(f, items[0][0] - 16) & (kEvgOr | kEvgLogicalOr));
  EXPECT_EQ(kCodeLogicalOrMarker, ReadU32At(f.Program() + items[1][3] + 2));
  EXPECT_EQ(kEvgOr | kEvgLogicalOr, EventFlagsAt(f, items[1][0] - 16) & (kEvgOr | kEvgLogicalOr));
  // Each alternative starts a test in its slot: 81, 82 and 80 hold both events.
  EXPECT_EQ(2u, Entries(ListOf(f, 0, kProbeKind, 82)).size());
  EXPECT_EQ(2u, Entries(ListOf(f, 0, kProbeKind, 80)).size());
}

// Named events: 37 constant names, one used least: the other 36 are
// numbered 44 to 79 in name order (lowercased), the least used keeps 40 and
// slot 41. A re-preparation keeps the numbering; a frame with a name that is
// not a constant has no table.
TEST(EventPreparation, NamedEventsNumberTheMostUsed36Names) {
  using namespace velmtest;
  EventFrame f;
  f.AddDefinition(10);
  std::vector<aw::EventGroup> events;
  auto name = [](int i) {
    std::u16string n = u"loop";
    n += static_cast<char16_t>(u'A' + i / 10);
    n += static_cast<char16_t>(u'0' + i % 10);
    return n;
  };
  for (int i = 0; i < 37; ++i) {
    // Name 17 is used once; the others twice, in both cases of their letters.
    events.push_back(Ev({Cnd(kProbeKind, 40, 10, {NameParam(name(i))})}, {}));
    if (i != 17) {
      std::u16string lower = name(i);
      lower[0] = u'L';
      events.push_back(Ev({Cnd(kProbeKind, 40, 10, {NameParam(lower)})}, {}));
    }
  }
  f.SetProgram(Program(events));
  ASSERT_EQ(0, f.Prepare());
  const auto items = ItemOffsets(f);
  std::vector<int> slots;
  for (const auto& e : items) slots.push_back(-ReadI16At(f.Program() + e[0] + 4));
  // In name order: A0..A9, B0..B9 ... D6, each name's two events alike.
  int k = 0;
  for (int i = 0; i < 37; ++i) {
    const int expected = i == 17 ? 41 : 44 + (i < 17 ? i : i - 1);
    EXPECT_EQ(expected, slots[k]) << "name " << i;
    if (i != 17) {
      EXPECT_EQ(expected, slots[k + 1]) << "name " << i;
    }
    k += i == 17 ? 1 : 2;
  }
  EXPECT_EQ(2u, Entries(ListOf(f, 0, kProbeKind, 43)).size());  // slot 44: the first name
  EXPECT_EQ(1u, Entries(ListOf(f, 0, kProbeKind, 40)).size());  // the least used
  EXPECT_EQ(44, NamedEventSlotOf(L"LOOPA0"));
  EXPECT_EQ(0, NamedEventSlotOf(L"loopB7"));
  // Again: the same numbers, the same bytes.
  const Bytes first(f.Program(), f.Program() + f.ProgramSize());
  ASSERT_EQ(0, f.Prepare());
  EXPECT_EQ(first, Bytes(f.Program(), f.Program() + f.ProgramSize()));

  EventFrame g;
  g.AddDefinition(10);
  g.SetProgram(Program({Ev({Cnd(kProbeKind, 40, 10, {NameParam(u"a")})}, {}),
                        Ev({Cnd(kProbeKind, 40, 10, {ExpressionParam(45, 0, {IntToken(1)})})}, {})}));
  ASSERT_EQ(0, g.Prepare());
  EXPECT_EQ(-41, ReadI16At(g.Program() + ItemOffsets(g)[0][0] + 4));
  EXPECT_EQ(0, NamedEventSlotOf(L"a"));
}

// Interest flags, partner lists and wrap sides; the event flags of stop and
// bounce, of the scratch action and of the once condition.
TEST(EventPreparation, InterestFlagsPartnersAndWrapSides) {
  using namespace velmtest;
  EventFrame f;
  const uint32_t movements = 0x10, sprite = 0x200;
  const uint32_t ball = f.AddDefinition(10, kProbeKind, movements | sprite);
  const uint32_t wall = f.AddDefinition(11, kProbeKind, movements | sprite);
  const uint32_t text = f.AddDefinition(12, 3, 0);
  const uint32_t clicked = f.AddDefinition(13, kProbeKind, sprite);
  f.SetProgram(Program({
      // Collision of the ball with the wall: stop the ball.
      Ev({Cnd(kProbeKind, 13, 10, {ObjectParam(11, kProbeKind)})}, {Act(kProbeKind, 4, 10)}),
      // Overlap of the wall with a text object (no sprite).
      Ev({Cnd(kProbeKind, 3, 11, {ObjectParam(12, 3)})}, {}),
      // Backdrop collision of the ball: bounce it.
      Ev({Cnd(kProbeKind, 12, 10)}, {Act(kProbeKind, 9, 10)}),
      // Leaving by sides 5: wrap the ball; the once condition keeps its flag.
      Ev({Cnd(kProbeKind, 11, 10, {ShortParam(3, 5)}), Cnd(-1, 5)}, {Act(kProbeKind, 8, 10), Act(kProbeKind, 25, 10)},
         kEvgOnce | kEvgEvery),
      // Clicked on: keyboard-and-mouse condition 6's second parameter.
      Ev({Cnd(-6, 6, 0, {ShortParam(3, 0), ObjectParam(13, kProbeKind)})}, {}),
  }));
  ASSERT_EQ(0, f.Prepare());
  const auto items = ItemOffsets(f);
  EXPECT_EQ(0x0180 | 0x0200 | 0x0400 | 0x8010, f.Info(ball)->InterestFlags);
  EXPECT_EQ(0x0180 | 0x1100, f.Info(wall)->InterestFlags);
  EXPECT_EQ(0x0100, f.Info(text)->InterestFlags);
  EXPECT_EQ(0x0100, f.Info(clicked)->InterestFlags);
  EXPECT_EQ(f.Info(ball)->InterestFlags, f.Info(ball)->ListFlags);
  EXPECT_EQ(5, f.Info(ball)->WrapSides);
  EXPECT_EQ(0, f.Info(wall)->WrapSides);
  // The ball's partner list: the wall.
  const PreparedEvents& p = f.Run()->Events.Prepared;
  ASSERT_NE(0xFFFF, f.Info(ball)->PartnerListIndex);
  EXPECT_EQ(11, p.PartnerLists[f.Info(ball)->PartnerListIndex]);
  EXPECT_EQ(0xFFFF, p.PartnerLists[f.Info(ball)->PartnerListIndex + 1]);
  EXPECT_EQ(0xFFFF, f.Info(wall)->PartnerListIndex);
  // Partner registrations: ball and wall name each other.
  auto* registrations = static_cast<const uint16_t*>(f.Info(ball)->PartnerRegistrations);
  ASSERT_NE(nullptr, registrations);
  EXPECT_EQ(1u, ReadU32At(registrations));
  EXPECT_EQ(wall, registrations[2]);
  EXPECT_EQ(11, registrations[3]);
  EXPECT_EQ(0xFFFF, registrations[4]);
  ASSERT_NE(nullptr, f.Info(wall)->PartnerRegistrations);
  // Event flags.
  EXPECT_EQ(kEvgStopBounce, EventFlagsAt(f, items[0][0] - 16) & 0x081F);
  EXPECT_EQ(kEvgStopBounce, EventFlagsAt(f, items[2][0] - 16) & 0x081F);
  EXPECT_EQ(kEvgOnce | kEvgScratch, EventFlagsAt(f, items[3][0] - 16) & 0x081F);
}

// A collision partner that does not draw through a sprite marks the other
// side (0x1000), for each type by its own first definition: a plug-in type
// whose number shares its low bits with a built-in one answers for itself.
TEST(EventPreparation, SpritelessPartnersAreMarkedByTheirOwnType) {
  using namespace velmtest;
  EventFrame f;
  const uint32_t sprite = f.AddDefinition(10, kProbeKind, 0x200);
  const uint32_t plain = f.AddDefinition(11, 34, 0);
  f.SetProgram(Program({Ev({Cnd(34, 13, 11, {ObjectParam(10, kProbeKind)})}, {})}));
  ASSERT_EQ(0, f.Prepare());
  EXPECT_EQ(0x0180 | 0x1000, f.Info(sprite)->InterestFlags);
  EXPECT_EQ(0x0180, f.Info(plain)->InterestFlags);
}

// Loop records: the on-loop events of a constant name; two starts of the same
// name get the record number in the first only; a name given by an
// expression makes the names dynamic; stop and index actions register names.
TEST(EventPreparation, LoopRecordsAndTheLoopRegistry) {
  using namespace velmtest;
  EventFrame f;
  f.SetProgram(Program({
      Ev({Cnd(-1, 0)}, {Act(-1, 14, 0, {NameParam(u"Walk"), ExpressionParam(22, 0, {IntToken(3)})}),
                        Act(-1, 14, 0, {NameParam(u"WALK"), ExpressionParam(22, 0, {IntToken(3)})})}),
      Ev({Cnd(-1, 15, 0, {NameParam(u"walk")})}, {}),
      Ev({Cnd(-1, 15, 0, {NameParam(u"walk")}), Cnd(-1, 23), Cnd(-1, 1)}, {}),
      Ev({Cnd(-1, 15, 0, {NameParam(u"other")})}, {Act(-1, 15, 0, {NameParam(u"third")})}),
  }));
  ASSERT_EQ(0, f.Prepare());
  const auto items = ItemOffsets(f);
  const PreparedEvents& p = f.Run()->Events.Prepared;
  ASSERT_EQ(1u, p.NamedLoopCount);
  EXPECT_EQ(2u, p.NamedLoops[0].Count);
  EXPECT_EQ(items[1][0] - 16, p.NamedLoops[0].Events[0]);
  EXPECT_EQ(0u, p.NamedLoops[0].Events[1]);
  EXPECT_EQ(items[2][0] - 16, p.NamedLoops[0].Events[2]);
  EXPECT_EQ(1u, p.NamedLoops[0].Events[3]);
  EXPECT_EQ(0xFFFFFFFFu, p.NamedLoops[0].Events[4]);
  EXPECT_EQ(1u, p.NamedLoops[0].OrFlags);
  EXPECT_EQ(1, ReadU16At(f.Program() + items[0][1] + 14 + 4));
  EXPECT_EQ(0, ReadU16At(f.Program() + items[0][2] + 14 + 4));
  EXPECT_EQ(3, f.Run()->Events.LoopCount);  // walk, other, third
  EXPECT_EQ(0, f.Run()->Events.DynamicLoopNames);

  EventFrame g;
  g.SetProgram(Program({Ev({Cnd(-1, 15, 0, {ExpressionParam(45, 0, {StringToken(u"a"), OperatorToken(kAdd),
                                                                    StringToken(u"b")})})},
                           {})}));
  ASSERT_EQ(0, g.Prepare());
  EXPECT_EQ(1, g.Run()->Events.DynamicLoopNames);
}

// Nested blocks: an opening event's action 43 receives the offset of the list
// of the always-tested conditions inside it; a block never closed ends with
// the program; an offset stored in the file is never run.
TEST(EventPreparation, NestedBlockListsAndUnclosedBlocks) {
  using namespace velmtest;
  EventFrame f;
  f.AddDefinition(10);
  const aw::EventItem run = Act(-1, 43, 0, {ObjectListParam({10}, 0x7FFF0000)});
  f.SetProgram(Program({
      Ev({Cnd(kProbeKind, 81, 10, {}, kItemAlways)}, {run}, kEvgBlockOpen),
      Ev({Cnd(kProbeKind, 80, 10, {}, kItemAlways)}, {Act(kProbeKind, 80, 10)}, kEvgInBlock),
      Ev({Cnd(-1, 41)}, {}, kEvgInBlock),
      Ev({Cnd(kProbeKind, 82, 10, {}, kItemAlways)}, {run}, kEvgBlockOpen),
      Ev({Cnd(kProbeKind, 80, 10, {}, kItemAlways)}, {}, kEvgInBlock),
  }));
  ASSERT_EQ(0, f.Prepare());
  const auto items = ItemOffsets(f);
  const PreparedEvents& p = f.Run()->Events.Prepared;
  // The always-list holds the two opening events only.
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{items[0][0] - 16, items[0][0]}, {items[3][0] - 16, items[3][0]}}),
            Entries(p.AlwaysList));
  EXPECT_TRUE(EventFlagsAt(f, items[2][0] - 16) & kEvgSkip);
  const uint32_t first = ReadU32At(f.Program() + items[0][1] + 14 + 4);
  const uint32_t second = ReadU32At(f.Program() + items[3][1] + 14 + 4);
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{items[1][0] - 16, items[1][0]}}), Entries(ListAt(p, first)));
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{items[4][0] - 16, items[4][0]}}), Entries(ListAt(p, second)));
  EXPECT_NE(first, second);
  // A block action outside an opening event keeps no offset.
  EventFrame g;
  g.SetProgram(Program({Ev({Cnd(-1, 0)}, {run}, 0)}));
  ASSERT_EQ(0, g.Prepare());
  EXPECT_EQ(0u, ReadU32At(g.Program() + ItemOffsets(g)[0][1] + 14 + 4));
}

// Parameters: resolved references of objects, parents, placements, object
// lists and expression tokens; what does not fit its parameter is not
// written; unknown handles and qualifiers select nothing.
TEST(EventPreparation, ParametersAreResolvedWithinTheirSize) {
  using namespace velmtest;
  EventFrame f;
  f.AddDefinition(10);
  f.AddDefinition(11);
  FramePlacement placements[3] = {};
  placements[0] = {1, 10, 0, 0, 0, 0, 0, 1, {}};
  placements[1] = {7, 11, 0, 0, 0, 0, 0, 2, {}};
  placements[2] = {9, 11, 0, 0, 0, 0, 0, 2, {}};
  f.Frame()->Placements = placements;
  f.Frame()->PlacementCount = 3;
  aw::Position position;
  position.parent = 10;
  position.parentType = kProbeKind;
  Bytes shortPosition(10, 0);
  f.SetProgram(Program({Ev(
      {Cnd(-1, 0)},
      {Act(kProbeKind, 80, 11, {aw::PositionParam(21, position), Param(16, shortPosition), ObjectListParam({11, 10, 99}),
                                ExpressionParam(22, 0, {ObjectToken(kProbeKind, 80, 11), OperatorToken(kAdd),
                                                        ObjectToken(kProbeKind, 80, 77)})}),
       Act(kProbeKind, 80, 0x8005), Act(kProbeKind, 80, 99), Act(kProbeKind, 80, 11, {Param(1, Bytes{1, 2})})})}));
  ASSERT_EQ(0, f.Prepare());
  f.Frame()->Placements = nullptr;
  f.Frame()->PlacementCount = 0;
  uint8_t* action = f.Program() + ItemOffsets(f)[0][1];
  uint8_t* param = action + 14;
  EXPECT_EQ(0, ReadU16At(param + 4 + 18));   // parent 10: index 0
  EXPECT_EQ(7, ReadU16At(param + 4 + 22));   // first placement of definition 11
  param += ReadI16At(param);
  EXPECT_EQ(Bytes(10, 0), Bytes(param + 4, param + 14));  // too short: untouched
  param += ReadI16At(param);
  EXPECT_EQ(1, ReadU16At(param + 4 + 6));
  EXPECT_EQ(0, ReadU16At(param + 4 + 10));
  EXPECT_EQ(2, ReadU16At(param + 4 + 14));  // unknown: the used count, nothing
  param += ReadI16At(param);
  EXPECT_EQ(1, ReadU16At(param + 4 + 2 + 8));
  EXPECT_EQ(2, ReadU16At(param + 4 + 2 + 10 + 6 + 8));
  const auto items = ItemOffsets(f);
  EXPECT_EQ(kQualifierBit | kNoReference, ReadU16At(f.Program() + items[0][2] + 8));
  EXPECT_EQ(2, ReadU16At(f.Program() + items[0][3] + 8));
  EXPECT_EQ((Bytes{1, 2}), Bytes(f.Program() + items[0][4] + 18, f.Program() + items[0][4] + 20));
}

// What preparation writes stays inside its parameter: a creation parameter
// (21) cut to 22 or 23 bytes, short of its placement word, gets none and
// nothing past it is written; a code-17 parameter has its parent resolved
// as a position (16) does, from the 20 bytes that reach the parent's
// resolved index on (the plain record of 22 bytes, the creation record of 26,
// the shoot form of 28), and below that (the two-byte i16 among them) it is
// not touched.
TEST(EventPreparation, WritesStayInsideTheirParameter) {
  using namespace velmtest;
  const struct {
    int16_t code;
    size_t kept;  // data bytes of the writer's record
    bool resolved, placed;
  } cases[] = {
      {21, 20, true, false}, {21, 22, true, false}, {21, 23, true, false}, {21, 24, true, true},
      {17, 2, false, false}, {17, 19, false, false}, {17, 20, true, false}, {17, 22, true, false},
      {17, 26, true, false}, {17, 27, true, false},  {17, 28, true, false},  {16, 19, false, false},
      {16, 20, true, false},  {18, 20, true, false},  {18, 28, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + ", " + std::to_string(c.kept) + " bytes");
    EventFrame f;
    f.AddDefinition(10);
    f.AddDefinition(11);
    FramePlacement placements[2] = {};
    placements[0] = {1, 10, 0, 0, 0, 0, 0, 1, {}};
    placements[1] = {7, 11, 0, 0, 0, 0, 0, 2, {}};
    f.Frame()->Placements = placements;
    f.Frame()->PlacementCount = 2;
    aw::Position position;
    position.parent = 11;
    position.parentType = kProbeKind;
    position.parentIndex = 0x7777;
    position.placement = 0x6666;
    aw::EventParam param = aw::PositionParam(c.code, position);
    param.head.resize(c.kept);
    f.SetProgram(Program({Ev({Cnd(-1, 0)}, {Act(kProbeKind, 80, 11, {param, ShortParam(3, 0x5A5A)})})}));
    const Bytes before(f.Program(), f.Program() + f.ProgramSize());
    EXPECT_EQ(0, f.Prepare());
    f.Frame()->Placements = nullptr;
    f.Frame()->PlacementCount = 0;
    const size_t data = ItemOffsets(f)[0][1] + 14 + 4, end = data + c.kept;
    Bytes expected = before;
    if (c.resolved) Set16(expected, data + 18, 1);  // definition 11
    if (c.placed) Set16(expected, data + 22, 7);    // its first placement
    EXPECT_EQ(Bytes(expected.begin() + static_cast<std::ptrdiff_t>(data), expected.begin() + static_cast<std::ptrdiff_t>(end)),
              Bytes(f.Program() + data, f.Program() + end));
    EXPECT_EQ(Bytes(before.begin() + static_cast<std::ptrdiff_t>(end), before.end()),
              Bytes(f.Program() + end, f.Program() + f.ProgramSize()))
        << "nothing written past the parameter";
  }
}

// A second preparation (after the fade-in, a position load) leaves the
// program byte for byte as the first did, with the same lists.
TEST(EventPreparation, RePreparationIsByteIdentical) {
  using namespace velmtest;
  // A position whose parent is definition 10.
  aw::Position parented;
  parented.parent = 10;
  parented.parentType = kProbeKind;
  const aw::EventParam position = aw::PositionParam(kParamPosition, parented);
  const struct {
    const char* name;
    Bytes program;
  } cases[] = {
      {"collision, OR, loop, named event, always-tested",
       Program({
           Ev({Cnd(kProbeKind, 13, 0x8001, {ObjectParam(11, kProbeKind)}), Cnd(-1, 24), Cnd(kProbeKind, 81, 10)},
              {Act(kProbeKind, 9, 10), Act(-1, 14, 0, {NameParam(u"x"), ExpressionParam(22, 0, {IntToken(1)})})}),
           Ev({Cnd(-1, 15, 0, {NameParam(u"x")})}, {Act(kProbeKind, 80, 0x8001)}),
           Ev({Cnd(kProbeKind, 40, 10, {NameParam(u"named")})}, {}),
           Ev({Cnd(kProbeKind, 81, 10, {}, kItemAlways)}, {Act(kProbeKind, 80, 10)}, kEvgNotWhileTrue),
       })},
      // The parent handle lies in the loop start's record number word, or
      // in the block call's list offset.
      {"loop start whose first parameter is a position",
       Program({Ev({Cnd(-1, 0)}, {Act(-1, 14, 0, {position, ExpressionParam(22, 0, {IntToken(1)})})})})},
      {"block call whose first parameter is a position",
       Program({Ev({Cnd(kProbeKind, 81, 10, {}, kItemAlways)}, {Act(-1, 43, 0, {position})},
                   kEvgBlockOpen),
                Ev({Cnd(kProbeKind, 80, 10, {}, kItemAlways)}, {}, kEvgInBlock)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EventFrame f;
    f.AddDefinition(10, kProbeKind, 0x10 | 0x200, {1});
    f.AddDefinition(11, kProbeKind, 0x10 | 0x200, {1});
    f.AddQualifier(0x8001, kProbeKind);
    f.SetProgram(c.program);
    ASSERT_EQ(0, f.Prepare());
    const Bytes program(f.Program(), f.Program() + f.ProgramSize());
    const PreparedEvents& p = f.Run()->Events.Prepared;
    const std::vector<uint32_t> slots(p.IndexTable, p.IndexTable + p.SlotCount);
    const Bytes lists(p.ListArea, p.ListArea + p.ListAreaSize);
    const uint16_t flags = f.Info(0)->InterestFlags;
    ASSERT_EQ(0, f.Prepare());
    EXPECT_EQ(program, Bytes(f.Program(), f.Program() + f.ProgramSize()));
    EXPECT_EQ(slots, std::vector<uint32_t>(p.IndexTable, p.IndexTable + p.SlotCount));
    EXPECT_EQ(lists, Bytes(p.ListArea, p.ListArea + p.ListAreaSize));
    EXPECT_EQ(flags, f.Info(0)->InterestFlags);
  }
}

// A re-preparation builds its lists in the list area of the one before when
// that is large enough, else in a new one: either way the lists are those a
// first preparation makes, and no block is left over once the frame ends.
TEST(EventPreparation, ListsBuiltInTheAreaBeforeMatchAFirstPreparation) {
  using namespace velmtest;
  auto program = [](int events) {
    std::vector<aw::EventGroup> list;
    for (int e = 0; e < events; ++e)
      list.push_back(Ev({Cnd(kProbeKind, 81 + e % 3, 10, {}, e % 2 ? kItemAlways : 0)}, {Act(kProbeKind, 80, 10)}));
    return Program(list);
  };
  struct Prepared {
    std::vector<uint32_t> slots;
    Bytes lists;
  };
  auto prepared = [](EventFrame& f) {
    const PreparedEvents& p = f.Run()->Events.Prepared;
    return Prepared{std::vector<uint32_t>(p.IndexTable, p.IndexTable + p.SlotCount),
                    Bytes(p.ListArea, p.ListArea + p.ListAreaSize)};
  };
  // Growing, shrinking (the larger area reused), then a failed preparation.
  const int sizes[] = {1, 40, 3, 40};
  std::vector<Prepared> expected;
  for (int events : sizes) {
    EventFrame first;
    first.AddDefinition(10, kProbeKind, 0x200, {1});
    first.SetProgram(program(events));
    EXPECT_EQ(0, first.Prepare());
    expected.push_back(prepared(first));
  }
  const size_t live = LiveBlockCount();
  {
    EventFrame f;
    f.AddDefinition(10, kProbeKind, 0x200, {1});
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(sizes[i]);
      f.SetProgram(program(sizes[i]));
      ASSERT_EQ(0, f.Prepare());
      const Prepared got = prepared(f);
      EXPECT_EQ(expected[i].slots, got.slots);
      EXPECT_EQ(expected[i].lists, got.lists);
    }
    Bytes damaged = program(2);
    damaged[16 + 16] = 0x7F;
    f.SetProgram(damaged);
    EXPECT_EQ(kErrFile, f.Prepare());
    f.SetProgram(program(2));
    EXPECT_EQ(0, f.Prepare());
  }
  EXPECT_EQ(live, LiveBlockCount());
}

// The failure path: memory running out at any allocation, and damaged
// programs, leave events not ready with the failure word set and nothing
// allocated.
TEST(EventPreparation, FailuresLeaveTheEventsNotReady) {
  using namespace velmtest;
  EventFrame f;
  f.AddDefinition(10, kProbeKind, 0x10, {1});
  f.AddDefinition(11, kProbeKind, 0x10, {1});
  f.AddQualifier(0x8001, kProbeKind);
  const Bytes program = Program({
      Ev({Cnd(kProbeKind, 13, 10, {ObjectParam(11, kProbeKind)})}, {Act(kProbeKind, 4, 10)}),
      Ev({Cnd(-1, 15, 0, {NameParam(u"x")})}, {Act(-1, 14, 0, {NameParam(u"x")})}),
      Ev({Cnd(kProbeKind, 40, 10, {NameParam(u"named")})}, {}),
      Ev({Cnd(kProbeKind, 81, 0x8001, {}, kItemAlways)}, {Act(-1, 43, 0, {ObjectListParam({})})}, kEvgBlockOpen),
      Ev({Cnd(kProbeKind, 81, 10, {}, kItemAlways)}, {}, kEvgInBlock),
  });
  int failures = 0;
  for (int n = 0;; ++n) {
    f.SetProgram(program);
    FreeNamedEventTable(static_cast<NamedEventTable*>(f.Frame()->EventMap));
    f.Frame()->EventMap = nullptr;
    // Every allocation fails from the n-th on.
    velmtest::FailOperatorNewAfter(n);
    const int result = f.Prepare();
    velmtest::FailOperatorNew(false);
    if (result == 0) break;
    ++failures;
    EXPECT_EQ(kErrMemory, result) << n;
    EXPECT_EQ(0u, f.Frame()->EventsPrepared);
    EXPECT_EQ(1, f.Run()->Events.PrepareFailed);
    EXPECT_EQ(nullptr, f.Run()->Events.Prepared.IndexTable);
    EXPECT_EQ(nullptr, f.Run()->Events.Prepared.ListArea);
    EXPECT_EQ(nullptr, f.Info(0)->PartnerRegistrations);
    ASSERT_LT(n, 200);
  }
  EXPECT_GT(failures, 5);
  EXPECT_EQ(1u, f.Frame()->EventsPrepared);
  EXPECT_EQ(0, f.Run()->Events.PrepareFailed);
  // Damaged: a parameter running past its item.
  Bytes damaged = program;
  damaged[16 + 16] = 0x7F;
  f.SetProgram(damaged);
  EXPECT_EQ(kErrFile, f.Prepare());
  EXPECT_EQ(0u, f.Frame()->EventsPrepared);
  EXPECT_EQ(1, f.Run()->Events.PrepareFailed);
}

// Frame start's reset: flags masked to what outlives a run, run-time words
// and item flags cleared, counters restarted, a deactivated group (and the
// groups inside it) inactive.
TEST(EventPreparation, FrameStartResetsGroupsAndRunWords) {
  using namespace velmtest;
  Bytes program = Program({
      Ev({Cnd(-1, 0, 0, {}, 0x42)}, {Act(-1, 1, 0, {aw::EveryParam(50, 3)})}, 0xFFFF),
      Ev({Cnd(-1, 9, 0, {aw::GroupParam(u"deactivated by an action", 0x0001)})}, {}),
      Ev({Cnd(-1, 9, 0, {aw::GroupParam(u"inside")})}, {}),
      Ev({Cnd(-1, 0)}, {}),
      Ev({Cnd(-1, 10)}, {}),
      Ev({Cnd(-1, 10)}, {}),
      Ev({Cnd(-1, 0)}, {}),
  });
  std::memset(program.data() + 8, 0xAB, 8);  // run-time words
  program.insert(program.end(), {0, 0, 0xFF, 0xFF});
  ResetEventGroups(program.data(), program.size());
  std::vector<uint32_t> starts;
  for (uint32_t at = 0; ReadI16At(&program[at]) != 0; at += -ReadI16At(&program[at])) starts.push_back(at);
  auto flags = [&](int e) { return ReadU16At(&program[starts[e] + 4]); };
  EXPECT_EQ(0xA140, flags(0));
  EXPECT_EQ(0u, ReadU32At(&program[8]));
  EXPECT_EQ(0u, ReadU32At(&program[12]));
  EXPECT_EQ(0x00, program[16 + 10]);  // 0x42 & 0x3D
  const uint8_t* param = &program[starts[0] + 16 + 16 + 14 + 4];
  EXPECT_EQ(50u, ReadU32At(param + 4));
  // The deactivated group, its nested group and its end are inactive.
  for (int e = 1; e <= 5; ++e) EXPECT_TRUE(flags(e) & kEvgSkip) << e;
  EXPECT_FALSE(flags(6) & kEvgSkip);
  EXPECT_EQ(0x0009, ReadU16At(&program[starts[1] + 16 + 16 + 4]));
  EXPECT_EQ(0x0004, ReadU16At(&program[starts[2] + 16 + 16 + 4]));
  // A program that is not whole is left alone.
  Bytes cut(program.begin(), program.begin() + 20);
  const Bytes before = cut;
  ResetEventGroups(cut.data(), cut.size());
  EXPECT_EQ(before, cut);
}

}  // namespace
