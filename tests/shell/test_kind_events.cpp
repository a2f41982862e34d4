// The event routines of the built-in kinds on an in-memory event frame whose
// counters and texts carry the kinds' parts and data: counter values within
// their limits, integers turned into doubles, redisplays counted through the
// kind's display routine; text paragraphs from a definition's text block, a
// text's own buffer read as a number, a placed text hidden and shown again at
// its place; the question's answer condition; kinds without routines, and
// the text's conditions, which it has none of.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "data/reader/object_def_data.h"
#include "definitions.h"
#include "events/dispatch/event_dispatch.h"
#include "events/records/event_records.h"
#include "events/values/run_values.h"
#include "ground/records/player_memory.h"
#include "kinds.h"
#include "object_events/kind_events/kind_events.h"
#include "objects/records/kind_data.h"
#include "objects/records/object_kinds.h"
#include "scene/kinds/counter_objects.h"
#include "shell/event_test_programs.h"
#include "support/event_frame.h"

namespace {

using namespace velm;
using namespace velmtest;

// Handles tie each object and event parameter to its definition; SetUp gives them kinds 7, 3, 4
// and 5 in this order. kTextDef is also the index into map_, so that table is sized from it.
constexpr uint16_t kCounterDef = 20, kTextDef = 21, kQuestionDef = 22, kScoreDef = 23;
// The third text doubles as a number: read with its prefix it is 31, and the paragraph test
// expects it in the buffer after moving to index 2.
const std::vector<std::u16string> kParagraphs = {u"first", u"second", u"0x1F"};

// Shared by the tests of this fixture. SetUp clears it, and the table-driven tests clear it again
// before each row so that a count belongs to one action.
int g_displays = 0;
// Takes the place of the display routine for kinds 3 and 7, so a redisplay can be counted without
// drawing anything.
uint32_t CountDisplay(ObjectRecord*) {
  ++g_displays;
  return 0;
}

// The defaults give a plain value parameter. A comparison passes its own code and word: with word
// 4 and value 5, the counter at 9 is kept and the one at 1 is dropped.
aw::EventParam IntExpression(int32_t v, int code = kParamExpression, int16_t word = 0) {
  return ExpressionParam(code, word, {IntToken(v)});
}
// An absolute position (code 16) at (x, y) on layer 0.
aw::EventParam Position(int16_t x, int16_t y) {
  aw::Position position;
  position.x = x;
  position.y = y;
  return aw::PositionParam(kParamPosition, position);
}

class KindEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both tables are globals, so they are copied before the changes below. TearDown puts the
    // copies back; otherwise later tests in the same process would still call the replacements.
    savedKinds_ = KindRoutines;
    savedCalls_ = KindEventCalls;
    // A stand-in: a number in C's notations.
    KindEventCalls.ParseNumber = [](const wchar_t* text, RunValue* out) {
      // Base 0 lets wcstol pick the notation from the prefix: "0x1F" gives 31, a leading 0 means
      // octal, and text without a number gives 0.
      SetInt(out, static_cast<int32_t>(std::wcstol(text, nullptr, 0)));
    };
    KindRoutines.Display[3] = KindRoutines.Display[7] = CountDisplay;
    g_displays = 0;
    f_.ProbeSystemCondition(-1, 0, true);
    f_.AddDefinition(kCounterDef, 7);
    f_.AddDefinition(kTextDef, 3);
    f_.AddDefinition(kQuestionDef, 4);
    f_.AddDefinition(kScoreDef, 5);
    MakeTextDefinition();
  }
  void TearDown() override {
    KindRoutines = savedKinds_;
    KindEventCalls = savedCalls_;
    for (ObjectRecord* o : texts_) FreeBlockOf(o);
    // The application still points at def_ and map_, which are members of this fixture and are
    // destroyed before f_. Clearing the pointers and their counts keeps the frame from reaching
    // them while it is torn down.
    StoredApp* app = f_.App();
    app->Defs = nullptr;
    app->DefCount = 0;
    app->DefHandleMap = nullptr;
    app->DefHandleMapSize = 0;
  }
  static void FreeBlockOf(ObjectRecord* o) {
    // The buffer belongs to the text's own data, so each text in texts_ has to give it up here.
    // FreeAndClear works on the field itself, not on a copy of the pointer.
    if (TextObjectData* text = KindData<TextObjectData>(o)) {
      FreeAndClear(text->TextBuffer);
    }
  }

  // The definition data of the texts: a text block of three paragraphs, as
  // the writer stores it and the load fixes its header up.
  void MakeTextDefinition() {
    aw::TextBlock block;
    for (const std::u16string& text : kParagraphs) {
      aw::Paragraph paragraph;
      paragraph.colour = 0x00FFFFFF;
      paragraph.text = text;
      block.paragraphs.push_back(paragraph);
    }
    aw::ObjectData data;
    data.flags = 0;
    data.kindData = block.Encode(aw::TextForm::Wide);
    textData_ = data.Encode(aw::TextForm::Wide);
    // The header is fixed up in place, so this must come before def_ or any text takes a pointer
    // to the bytes. textData_ must not be resized afterwards, or those pointers would dangle.
    ASSERT_TRUE(FixStoredDefHeader(textData_.data(), static_cast<uint32_t>(textData_.size()), false));
    def_.Handle = kTextDef;
    def_.Type = 3;
    def_.Data = textData_.data();
    def_.DataSize = static_cast<uint32_t>(textData_.size());
    // The map turns a handle into an index in the definition table. It gets 22 entries, 0 to 21;
    // entry 21 becomes 0, the index of def_, and the others keep 0xFFFF, which is no index in a
    // table of one.
    map_.assign(kTextDef + 1, 0xFFFF);
    map_[kTextDef] = 0;
    StoredApp* app = f_.App();
    app->Defs = &def_;
    app->DefCount = 1;
    app->DefHandleMap = map_.data();
    app->DefHandleMapSize = static_cast<uint32_t>(map_.size());
  }

  // An object with the kinds' parts: motion area, sprite part, values part.
  ObjectRecord* Kind(uint16_t handle, int32_t x = 0, int32_t y = 0) {
    ObjectRecord* o = f_.AddObject(handle, x, y);
    o->ObjectFlags = kObjSprite | kObjValues;
    // The parts lie one after another: header, motion area, sprite part, then the values part.
    // Each offset is the sum of the sizes before it, so a part added or moved here shifts the ones
    // that follow.
    o->Motion()->SpriteOffset = sizeof(ObjectRecordHeader) + sizeof(MotionArea);
    o->ValuesOffset = o->Motion()->SpriteOffset + sizeof(SpritePart);
    o->Motion()->ScaleX = o->Motion()->ScaleY = 1.0f;
    return o;
  }
  ObjectRecord* Counter(int32_t value, int32_t minimum, int32_t maximum) {
    ObjectRecord* o = Kind(kCounterDef);
    Reset(o, value, minimum, maximum);
    return o;
  }
  // An integer counter holding a value between two limits.
  static void Reset(ObjectRecord* o, int32_t value, int32_t minimum, int32_t maximum) {
    CounterData* c = KindData<CounterData>(o);
    // Set anew each time because an action can change the type: the row that adds 0.5 leaves a
    // double behind, and the next row must start from an integer again.
    c->ValueType = kValueInteger;
    c->Minimum = minimum;
    c->Maximum = maximum;
    // The limits are kept in both forms and must agree, since a counter that turns into a double
    // has double limits.
    c->MinimumDouble = minimum;
    c->MaximumDouble = maximum;
    RunValue v{};
    SetInt(&v, value);
    StoreCounterValue(c, v);
  }
  ObjectRecord* Text(int32_t x, int32_t y, int32_t paragraph, uint8_t creationFlags = 0) {
    ObjectRecord* o = Kind(kTextDef, x, y);
    // Texts share the fixture's encoded definition, so a change to those bytes would show in every
    // text of the test.
    o->DefData = textData_.data();
    TextObjectData* t = KindData<TextObjectData>(o);
    t->ParagraphCount = static_cast<int32_t>(kParagraphs.size());
    // A zero-based index into kParagraphs; -1 stands for no paragraph, as when a text shows its
    // own string.
    t->CurrentParagraph = paragraph;
    t->CreationFlags = creationFlags;
    // Registered so that TearDown frees the buffer an action may give this text.
    texts_.push_back(o);
    return o;
  }
  // Runs the actions as one event raised by the system.
  void Run(const std::vector<aw::EventItem>& actions) {
    f_.SetProgram(Program({Ev({Cnd(-1, 0)}, actions)}));
    ASSERT_EQ(0, f_.Prepare());
    // Cleared after preparing and before raising, so the log holds just what this event's actions
    // wrote.
    f_.ClearLog();
    f_.Raise(ConditionCode(-1, 0));
  }
  static std::wstring Buffer(ObjectRecord* o) {
    const TextObjectData* t = KindData<TextObjectData>(o);
    // A null buffer becomes a visible marker, because building a std::wstring from a null pointer
    // is undefined.
    return t->TextBuffer ? std::wstring(t->TextBuffer) : std::wstring(L"(none)");
  }

  // Declared first so that it is destroyed last, after the definition data and the map.
  EventFrame f_{300, 32};
  KindRoutineTable savedKinds_{};
  KindEventSeams savedCalls_{};
  Bytes textData_;
  ObjectDef def_{};
  std::vector<uint16_t> map_;
  std::vector<ObjectRecord*> texts_;
};

// Results are held to the limits: 3 set to 15 stops at 10, and 5 - 9 = -4 stops at 0. Storing the
// same value displays nothing. A new maximum of 20 displays once though the value stays 5, while a
// new minimum of 8 displays twice, as the value also moves from 5 to 8.
TEST_F(KindEvents, CounterValuesStayWithinTheirLimits) {
  struct {
    const char* what;
    int32_t value, minimum, maximum;
    aw::EventItem action;
    RunValue expected;
    int displays;
  } cases[] = {
      {"set beyond the maximum", 3, 0, 10, Act(7, 80, kCounterDef, {IntExpression(15)}), {}, 1},
      {"add a double", 3, 0, 10, Act(7, 81, kCounterDef, {ExpressionParam(kParamExpression, 0, {DoubleToken(0.5)})}),
       {}, 2},
      {"subtract integers", 5, 0, 10, Act(7, 82, kCounterDef, {IntExpression(2)}), {}, 1},
      {"the same value again", 5, 0, 10, Act(7, 80, kCounterDef, {IntExpression(5)}), {}, 0},
      {"a minimum above the value", 5, 0, 10, Act(7, 83, kCounterDef, {IntExpression(8)}), {}, 2},
      {"a maximum above the value", 5, 0, 10, Act(7, 84, kCounterDef, {IntExpression(20)}), {}, 1},
      {"below the minimum", 5, 0, 10, Act(7, 82, kCounterDef, {IntExpression(9)}), {}, 1},
  };
  // These lines fill the expected values by row index, so a row inserted or moved in the table
  // needs the same change here.
  SetInt(&cases[0].expected, 10);
  SetDouble(&cases[1].expected, 3.5);
  SetInt(&cases[2].expected, 3);
  SetInt(&cases[3].expected, 5);
  SetInt(&cases[4].expected, 8);
  SetInt(&cases[5].expected, 5);
  SetInt(&cases[6].expected, 0);
  ObjectRecord* o = Counter(0, 0, 0);
  for (const auto& k : cases) {
    Reset(o, k.value, k.minimum, k.maximum);
    g_displays = 0;
    Run({k.action});
    const RunValue now = CounterValue(KindData<CounterData>(o));
    // The type is checked apart from the value, so a counter that reached the right number in the
    // wrong form still fails.
    EXPECT_EQ(k.expected.Type, now.Type) << k.what;
    EXPECT_TRUE(CompareRunValues(k.expected, now, 0)) << k.what;
    EXPECT_EQ(k.displays, g_displays) << k.what;
  }
}

// The comparison keeps the counters it holds for; the expressions give the
// value, the limits (doubles for a double counter) and the colours.
TEST_F(KindEvents, CountersCompareAndGiveTheirValues) {
  Counter(1, 0, 10);
  ObjectRecord* high = Counter(9, 0, 10);
  KindData<CounterData>(high)->Colour1 = 0x123456;
  Run({});
  // The system condition comes first, so the comparison runs as a filter over the counters. Of 1
  // and 9 only 9 passes the test against 5, and the probe action logs that one object's number.
  f_.SetProgram(Program({Ev({Cnd(-1, 0), Cnd(7, 80, kCounterDef, {IntExpression(5, kParamComparison, 4)})},
                            {Act(kProbeKind, 80, kCounterDef)})}));
  ASSERT_EQ(0, f_.Prepare());
  f_.Raise(ConditionCode(-1, 0));
  EXPECT_EQ((std::vector<ProbeEntry>{{high->Number, 0, 0}}), f_.Log());
  // Reads one counter expression by passing it to a probe action that logs its parameter. An empty
  // log gives -1, which differs from the expected values, including the minimum of 0.
  auto value = [&](int n) {
    Run({Act(kProbeKind, 81, kCounterDef,
             {ExpressionParam(kParamExpression, 0, {ObjectToken(7, n, kCounterDef)})})});
    return f_.Log().empty() ? -1 : f_.Log()[0].value;
  };
  EXPECT_EQ(9, value(80));
  EXPECT_EQ(0, value(81));
  EXPECT_EQ(10, value(82));
  EXPECT_EQ(0x123456, value(83));
}

// An expression counts paragraphs from 1 and a stored number from 0: expression 1 selects index 0,
// stored number 1 selects index 1. Expression 0 selects none, and 40 stops at the last index, 2. A
// step past either end leaves the index alone and displays nothing.
TEST_F(KindEvents, ParagraphsChangeOnlyWhenTheyMove) {
  struct {
    const char* what;
    int32_t from;
    aw::EventItem action;
    int32_t to;
    int displays;
  } const cases[] = {
      {"next on the last", 2, Act(3, 86, kTextDef), 2, 0},
      {"previous on the first", 0, Act(3, 85, kTextDef), 0, 0},
      {"next", 0, Act(3, 86, kTextDef), 1, 1},
      {"expression 0: none", 1, Act(3, 84, kTextDef, {IntExpression(0)}), -1, 1},
      {"expression 1: the first", -1, Act(3, 84, kTextDef, {IntExpression(1)}), 0, 1},
      {"stored number 1: the second", -1, Act(3, 84, kTextDef, {ShortParam(31, 1)}), 1, 1},
      {"beyond the last: the last", 0, Act(3, 84, kTextDef, {IntExpression(40)}), 2, 1},
  };
  ObjectRecord* o = Text(10, 10, 0);
  for (const auto& k : cases) {
    KindData<TextObjectData>(o)->CurrentParagraph = k.from;
    g_displays = 0;
    Run({k.action});
    EXPECT_EQ(k.to, KindData<TextObjectData>(o)->CurrentParagraph) << k.what;
    EXPECT_EQ(k.displays, g_displays) << k.what;
  }
  // The last row ended on index 2, so the buffer holds the third paragraph.
  EXPECT_EQ(L"0x1F", Buffer(o));
}

TEST_F(KindEvents, TextsTakeTheirOwnTextAndReadItAsANumber) {
  ObjectRecord* o = Text(10, 10, 1);
  // The three actions run in order within one event, so both probes see the text already replaced.
  // The first logs the string read as a number, 31; the second logs 0, matching a current
  // paragraph of -1.
  Run({Act(3, 88, kTextDef, {ExpressionParam(kParamStringExpression, 0, {StringToken(u"0x1F")})}),
       Act(kProbeKind, 81, kTextDef, {ExpressionParam(kParamExpression, 0, {ObjectToken(3, 83, kTextDef)})}),
       Act(kProbeKind, 81, kTextDef, {ExpressionParam(kParamExpression, 0, {ObjectToken(3, 80, kTextDef)})})});
  EXPECT_EQ(L"0x1F", Buffer(o));
  EXPECT_EQ(-1, KindData<TextObjectData>(o)->CurrentParagraph);
  ASSERT_EQ(2u, f_.Log().size());
  EXPECT_EQ(31, f_.Log()[0].value);
  EXPECT_EQ(0, f_.Log()[1].value);
}

TEST_F(KindEvents, APlacedTextIsHiddenAndShownAgainAtItsPlace) {
  ObjectRecord* placed = Text(40, 50, 0, kCreatePlacedText);
  Run({Act(3, 80, kTextDef)});
  EXPECT_TRUE(placed->Sprite()->State & kSpriteHidden);
  EXPECT_TRUE(placed->RunFlags & kRunTextCreatedHidden);
  EXPECT_FALSE(placed->RunFlags & kRunDestroying);
  // The first round shows the hidden text; the second repeats the action on a text already
  // visible. Both must reuse the object at (40, 50), so the instance count stays 1.
  for (int round = 0; round < 2; ++round) {
    Run({Act(3, 81, kTextDef, {Position(40, 50), ShortParam(31, 1)})});
    EXPECT_FALSE(placed->Sprite()->State & kSpriteHidden);
    EXPECT_FALSE(placed->RunFlags & kRunTextCreatedHidden);
    EXPECT_EQ(1, KindData<TextObjectData>(placed)->CurrentParagraph);
    EXPECT_EQ(1, f_.Info(1)->InstanceCount);
  }
  // A text made by an action is destroyed.
  ObjectRecord* made = Text(90, 90, 0);
  placed->X = 300;
  Run({Act(3, 80, kTextDef)});
  // This text was created without the placed flag, so the action that merely hid the other one
  // marks it for destruction.
  EXPECT_TRUE(made->RunFlags & kRunDestroying);
}

TEST_F(KindEvents, TheAnswerNumberHoldsOnlyWhenRaised) {
  ObjectRecord* q = Kind(kQuestionDef);
  // The same condition appears twice: alone, where raising it starts the event, and behind the
  // system condition, where it is only tested.
  f_.SetProgram(Program({Ev({Cnd(4, 82, kQuestionDef, {IntExpression(2)})}, {Act(kProbeKind, 80, kQuestionDef)}),
                         Ev({Cnd(-1, 0), Cnd(4, 82, kQuestionDef, {IntExpression(2)})},
                            {Act(kProbeKind, 80, kQuestionDef)})}));
  ASSERT_EQ(0, f_.Prepare());
  for (int32_t answer : {2, 3}) {
    f_.ClearLog();
    f_.Run()->EventValue = answer;
    f_.Raise(ConditionCode(4, 82), q);
    EXPECT_EQ(answer == 2 ? 1u : 0u, f_.Log().size()) << answer;
  }
  f_.ClearLog();
  // The value is the matching answer, so an empty log below can come only from the condition not
  // having been raised itself.
  f_.Run()->EventValue = 2;
  f_.Raise(ConditionCode(-1, 0));
  EXPECT_TRUE(f_.Log().empty());
}

// The text kind has no conditions of its own: each of its numbers from 80,
// raised by a text or tested after another condition, holds for no text,
// while the question's, raised alike, holds.
TEST_F(KindEvents, TextConditionsHoldForNoText) {
  ObjectRecord* text = Text(10, 10, 0);
  ObjectRecord* q = Kind(kQuestionDef);
  const struct {
    int16_t type;
    uint16_t def;
    ObjectRecord* trigger;
    int16_t number;
    size_t holds;
  } rows[] = {
      {3, kTextDef, text, 80, 0},        {3, kTextDef, text, 81, 0},        {3, kTextDef, text, 82, 0},
      {3, kTextDef, text, 80 + 63, 0},   {4, kQuestionDef, q, 80, 1},
  };
  // Each row tries its condition raised directly and then behind the system condition. The
  // question's row logs one entry when raised, which shows that the empty logs of the text rows
  // are not a fault of the setup.
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << "type " << row.type << ", number " << row.number);
    f_.SetProgram(Program({Ev({Cnd(row.type, row.number, row.def)}, {Act(kProbeKind, 80, row.def)}),
                           Ev({Cnd(-1, 0), Cnd(row.type, row.number, row.def)}, {Act(kProbeKind, 80, row.def)})}));
    ASSERT_EQ(0, f_.Prepare());
    f_.ClearLog();
    f_.Raise(ConditionCode(row.type, row.number), row.trigger);
    EXPECT_EQ(row.holds, f_.Log().size()) << "raised";
    f_.ClearLog();
    f_.Raise(ConditionCode(-1, 0));
    EXPECT_TRUE(f_.Log().empty()) << "after another condition";
  }
  // Raising the text's numbers must also leave the object unmarked, for instance not destroyed or
  // hidden.
  EXPECT_EQ(0u, text->RunFlags);
}

// Scores and lives have no routines of their own: their numbers do nothing.
TEST_F(KindEvents, KindsWithoutRoutinesDoNothing) {
  ObjectRecord* score = Kind(kScoreDef);
  // The type 6 action borrows the score's handle, and the expression asks for a question although
  // this test creates none. The event must still run through without touching the score.
  Run({Act(5, 80, kScoreDef, {IntExpression(3)}), Act(6, 80, kScoreDef, {IntExpression(3)}),
       Act(kProbeKind, 81, kScoreDef, {ExpressionParam(kParamExpression, 0, {ObjectToken(4, 80, kQuestionDef)})})});
  EXPECT_EQ(0, g_displays);
  EXPECT_EQ(0u, score->RunFlags);
}

}  // namespace
