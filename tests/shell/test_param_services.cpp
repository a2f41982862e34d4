// The services through which plug-in routines read their parameters and
// arguments themselves: further parameters in order with their conversions,
// arguments of expressions with arguments, the stored values as floats, the
// comparison reported for a comparison parameter, and the ANSI strings made
// for plug-ins that take them, new per call and freed with the pass.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "events/plugins/param_services.h"
#include "events/plugins/plugin_calls.h"
#include "events/records/event_records.h"
#include "events/values/run_values.h"
#include "ground/records/player_memory.h"
#include "shell/event_test_programs.h"
#include "support/event_frame.h"
#include "support/guard.h"
#include "velm/extension.h"

namespace {

using namespace velm;
using namespace velmtest;

uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// What the test plug-in's routines read: (wanted type, value) per read.
std::vector<uintptr_t> g_read;
int32_t g_wanted = kWantOwn;
int g_reads = 3;

uintptr_t VELM_STDCALL ReadingAction(ObjectRecord* o, uintptr_t, uintptr_t) {
  for (int i = 0; i < g_reads; ++i) g_read.push_back(ReadNextEventParam(o, static_cast<uintptr_t>(g_wanted), 0));
  return 0;
}
uintptr_t VELM_STDCALL IntReadingAction(ObjectRecord* o, uintptr_t, uintptr_t) {
  g_read.push_back(ReadNextEventParamInt(o));
  return 0;
}
// Expression with arguments: reads g_reads of them as g_wanted.
uintptr_t VELM_STDCALL ArgumentsExpression(ObjectRecord* o, void*) {
  g_read.push_back(ReadFirstExpressionArgument(o, static_cast<uintptr_t>(g_wanted), 0));
  for (int i = 1; i < g_reads; ++i) g_read.push_back(ReadNextExpressionArgument(o, static_cast<uintptr_t>(g_wanted), 0));
  return g_read.size() >= 2 && g_wanted == kWantInt ? g_read[0] * 10 + g_read[1] : 0;
}

const PluginConditionRoutine kConditions[] = {nullptr};
// Keeps the two values the call hands it.
uintptr_t VELM_STDCALL ArgumentsAction(ObjectRecord*, uintptr_t a, uintptr_t b) {
  g_read.push_back(a);
  g_read.push_back(b);
  return 0;
}

const PluginActionRoutine kActions[] = {ReadingAction, IntReadingAction, ArgumentsAction, nullptr};
const PluginExpressionRoutine kExpressions[] = {ArgumentsExpression, nullptr};

// An event frame whose test plug-in is the reading one, with one object of
// definition 40 and a system condition that holds.
class ParamServices : public ::testing::Test {
 protected:
  void SetUp() override {
    routines_.Info.Conditions = kConditions;
    routines_.Info.Actions = kActions;
    routines_.Info.Expressions = kExpressions;
    f_.App()->ExtensionRoutineTable = &routines_;
    f_.AddDefinition(40, kProbePlugin);
    object_ = f_.AddObject(40);
    f_.ProbeSystemCondition(-1, 0, true);
    g_read.clear();
    g_wanted = kWantOwn;
    g_reads = 3;
  }
  void Run(const std::vector<aw::EventItem>& actions) {
    f_.SetProgram(Program({Ev({Cnd(-1, 0)}, actions)}));
    ASSERT_EQ(0, f_.Prepare());
    ASSERT_TRUE(f_.Raise(ConditionCode(-1, 0)));
  }
  // An expression of the kind's logging action whose value is the plug-in
  // expression with these argument tokens.
  aw::EventItem ArgumentCall(const std::vector<aw::ExprToken>& arguments) {
    std::vector<aw::ExprToken> tokens{ObjectToken(kProbePlugin, 80, 40)};
    tokens.insert(tokens.end(), arguments.begin(), arguments.end());
    return Act(kProbeKind, 81, 10, {ExpressionParam(kParamExpression, 0, tokens)});
  }
  void SetAnsi() { f_.App()->Extensions[0]->WideStrings = 0; }

  EventFrame f_;
  ExtensionRoutines routines_{};
  ObjectRecord* object_ = nullptr;
};

// Three parameters read in order, each once; a fourth read past the item
// gives 0. The expression keeps its type; a comparison reports nothing and
// the stored values stay as the call left them.
TEST_F(ParamServices, ParametersInOrder) {
  g_reads = 4;
  SetInt(&f_.Run()->PluginValues[0], 99);
  SetInt(&f_.Run()->PluginValues[1], 98);
  Run({Act(kProbePlugin, 80, 40,
           {ShortParam(10, -3), ExpressionParam(kParamExpression, 0, {IntToken(6), OperatorToken(kMul), IntToken(7)}),
            ExpressionParam(kParamComparison, 3, {DoubleToken(2.5)})})});
  ASSERT_EQ(4u, g_read.size());
  EXPECT_EQ(static_cast<uintptr_t>(static_cast<intptr_t>(-3)), g_read[0]);
  EXPECT_EQ(42u, g_read[1]);
  EXPECT_EQ(Bits(2.5f), g_read[2]);
  EXPECT_EQ(0u, g_read[3]);
  // With three parameters the call evaluates none; the readers store nothing.
  EXPECT_EQ(99, f_.Run()->PluginValues[0].Int);
  EXPECT_EQ(98, f_.Run()->PluginValues[1].Int);
}

// Wanted types convert numbers between integers and float bits; texts and
// integer-only readers as the table says.
TEST_F(ParamServices, WantedTypes) {
  struct Case {
    int32_t wanted;
    aw::EventParam param;
    uintptr_t expected;
  };
  const Case cases[] = {
      {kWantFloat, ExpressionParam(kParamExpression, 0, {IntToken(5)}), Bits(5.0f)},
      {kWantInt, ExpressionParam(kParamExpression, 0, {DoubleToken(7.75)}), 7u},
      {kWantOwn, ExpressionParam(kParamExpression, 0, {DoubleToken(7.75)}), Bits(7.75f)},
      {kWantFloat, ShortParam(12, 9), Bits(9.0f)},
      {kWantInt, ShortParam(12, 9), 9u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    g_read.clear();
    g_wanted = c.wanted;
    g_reads = 1;
    Run({Act(kProbePlugin, 80, 40, {c.param})});
    ASSERT_EQ(1u, g_read.size());
    EXPECT_EQ(c.expected, g_read[0]);
  }
  g_read.clear();
  Run({Act(kProbePlugin, 81, 40, {ExpressionParam(kParamExpression, 0, {DoubleToken(-3.9)})})});
  EXPECT_EQ((std::vector<uintptr_t>{static_cast<uint32_t>(-3)}), g_read);
}

// A position parameter (code 16): absolute, or relative to the object of a
// definition of the given type.
aw::EventParam PositionParam(uint16_t parent, int16_t x, int16_t y, int16_t type = 0) {
  aw::Position position;
  position.parent = parent;
  position.parentType = type;
  position.x = x;  // flags 0: an offset
  position.y = y;
  position.directions = 1;
  return aw::PositionParam(kParamPosition, position);
}

// A position reaches a plug-in as (y << 16) | (x & 0xFFFF), as its routine's
// argument and through the reading service: absolute, relative to the object
// of its parent, and 0 for a parent without objects.
TEST_F(ParamServices, PositionsAsTheirCoordinates) {
  f_.AddDefinition(41, kProbePlugin);
  object_->X = 100;
  object_->Y = 50;
  struct Case {
    const char* what;
    aw::EventParam param;
    uintptr_t expected;
  };
  const Case cases[] = {
      {"absolute", PositionParam(0xFFFF, 30, -40), 0xFFD8001Eu},
      {"from its parent", PositionParam(40, 5, -5, kProbePlugin), (45u << 16) | 105u},
      {"parent without objects", PositionParam(41, 5, -5, kProbePlugin), 0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_read.clear();
    Run({Act(kProbePlugin, 82, 40, {c.param, c.param})});
    EXPECT_EQ((std::vector<uintptr_t>{c.expected, c.expected}), g_read);
    g_read.clear();
    g_reads = 1;
    Run({Act(kProbePlugin, 80, 40, {c.param})});
    EXPECT_EQ(std::vector<uintptr_t>{c.expected}, g_read);
  }
}

// Code 17 is an i16, and a plug-in gets its value (as float bits when it
// wants a float); a position record stored under 17, alone or with the
// placement and definition of a creation, is given as the position is under
// 16, relative to its parent's object, from the 20 bytes that end with its
// parent's resolved index up to a byte short of the shoot form; one cut
// short of a position's fields is read only as far as its first word, the
// i16; a shoot parameter stored under 17 is given, as under 18, as the
// parameter's address, which no wanted type changes.
TEST_F(ParamServices, CodeSeventeenAsANumberAPositionOrAShootParameter) {
  object_->X = 100;
  object_->Y = 50;
  aw::Position shoot;
  shoot.parent = 40;
  shoot.parentType = kProbePlugin;
  shoot.x = 5;
  shoot.y = -5;
  shoot.definition = 40;
  shoot.speed = 64;
  auto as = [&](int16_t layout, size_t cut = 0) {
    aw::Position position = shoot;
    position.layout = layout;
    aw::EventParam param = aw::PositionParam(17, position);
    if (cut) param.head.resize(cut);
    return param;
  };
  constexpr uintptr_t kAt = (45u << 16) | 105u;
  struct Case {
    const char* what;
    aw::EventParam param;
    bool address;
    uintptr_t value, asFloat;  // when not the address
  };
  const Case cases[] = {
      {"i16", ShortParam(17, -7), false, static_cast<uintptr_t>(static_cast<intptr_t>(-7)), Bits(-7.0f)},
      {"position record under 17", as(16), false, kAt, Bits(static_cast<float>(kAt))},
      {"creation record under 17", as(9), false, kAt, Bits(static_cast<float>(kAt))},
      {"position's fields alone under 17", as(16, 20), false, kAt, Bits(static_cast<float>(kAt))},
      {"17 a byte short of the shoot form", as(0, 27), false, kAt, Bits(static_cast<float>(kAt))},
      {"17 short of a position's fields", as(16, 19), false, 40, Bits(40.0f)},
      {"shoot parameter under 17", as(0), true, 0, 0},
      {"shoot parameter under 18", aw::PositionParam(18, shoot), true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_read.clear();
    Run({Act(kProbePlugin, 82, 40, {c.param, c.param})});
    auto* action = FirstEventAction(reinterpret_cast<EventGroup*>(f_.Program()));
    const uintptr_t first = reinterpret_cast<uintptr_t>(FirstParam(action));
    const uintptr_t second = reinterpret_cast<uintptr_t>(NextParam(FirstParam(action)));
    EXPECT_EQ((std::vector<uintptr_t>{c.address ? first : c.value, c.address ? second : c.value}), g_read);
    g_read.clear();
    g_reads = 1;
    g_wanted = kWantFloat;
    Run({Act(kProbePlugin, 80, 40, {c.param})});
    const uintptr_t at = reinterpret_cast<uintptr_t>(FirstParam(FirstEventAction(reinterpret_cast<EventGroup*>(f_.Program()))));
    EXPECT_EQ(std::vector<uintptr_t>{c.address ? at : c.asFloat}, g_read);
  }
}

// A comparison parameter reports its operator + 1 and stores its value in
// the slot; the stored values read back as floats by their type.
TEST_F(ParamServices, ComparisonAndStoredValues) {
  Bytes less = aw::EncodeParam(ExpressionParam(kParamComparison, 3, {IntToken(7)}));
  Bytes half = aw::EncodeParam(ExpressionParam(kParamExpression, 0, {DoubleToken(2.5)}));
  Bytes text = aw::EncodeParam(ExpressionParam(kParamStringExpression, 0, {StringToken(u"x")}));
  uint32_t type = 0;
  int comparison = 0, found = 0;
  EXPECT_EQ(7u, EvaluateParamForPlugin(reinterpret_cast<EventParam*>(less.data()), nullptr, 0, &type, &comparison,
                                       &found, kProbePlugin));
  EXPECT_EQ(4, comparison);
  EXPECT_EQ(1, found);
  EXPECT_EQ(2u, EvaluateParamForPlugin(reinterpret_cast<EventParam*>(half.data()), nullptr, 1, &type, &comparison,
                                       &found, kProbePlugin));
  EXPECT_EQ(0, comparison);
  EXPECT_EQ(Bits(7.0f), GetStoredValueAsFloat(object_, 0, 0));
  EXPECT_EQ(Bits(2.5f), GetStoredValueAsFloat(object_, 1, 0));
  EXPECT_EQ(Bits(2.5f), GetStoredValueAsFloat(object_, 5, 0));  // any other: slot 1
  SetString(&f_.Run()->PluginValues[0], L"12");
  EXPECT_EQ(Bits(0.0f), GetStoredValueAsFloat(object_, 0, 0));
  // The reader's form leaves the slots alone and reports the string's type.
  EXPECT_NE(0u, ReadParamForPlugin(reinterpret_cast<EventParam*>(text.data()), nullptr, &type, kProbePlugin));
  EXPECT_EQ(kValueString, type);
  EXPECT_EQ(Bits(2.5f), GetStoredValueAsFloat(object_, 1, 0));
}

// Arguments of a plug-in expression: each token stepped by its own size, the
// separators too; reading past the closing token gives 0 and leaves the
// evaluator where the expression goes on.
TEST_F(ParamServices, ExpressionArguments) {
  g_wanted = kWantInt;
  g_reads = 2;
  Run({ArgumentCall({IntToken(3), OperatorToken(0x26), IntToken(2), OperatorToken(kAdd), IntToken(2), Close(),
                     OperatorToken(kAdd), IntToken(100)})});
  EXPECT_EQ((std::vector<uintptr_t>{3, 4}), g_read);
  ASSERT_EQ(1u, f_.Log().size());
  EXPECT_EQ(134, f_.Log()[0].value);
  // One argument, read three times as floats: the second and third find the
  // closing token.
  g_read.clear();
  f_.ClearLog();
  g_wanted = kWantFloat;
  g_reads = 3;
  Run({ArgumentCall({DoubleToken(1.5), Close(), OperatorToken(kAdd), IntToken(1)})});
  EXPECT_EQ((std::vector<uintptr_t>{Bits(1.5f), Bits(0.0f), Bits(0.0f)}), g_read);
  ASSERT_EQ(1u, f_.Log().size());
  EXPECT_EQ(1, f_.Log()[0].value);
}

// A plug-in taking ANSI strings gets a new temporary string per read, freed
// at the end of the pass; a wide one gets the program's own text.
TEST_F(ParamServices, AnsiStringsPerCallFreedWithThePass) {
  g_wanted = kWantString;
  g_reads = 1;
  const std::vector<aw::EventItem> twice = {ArgumentCall({StringToken(u"abc"), Close()}),
                                    ArgumentCall({StringToken(u"abc"), Close()})};
  Run(twice);
  ASSERT_EQ(2u, g_read.size());
  EXPECT_STREQ(L"abc", reinterpret_cast<const wchar_t*>(g_read[0]));
  EXPECT_EQ(0u, f_.Run()->TempStringCount);
  SetAnsi();
  g_read.clear();
  Run(twice);
  ASSERT_EQ(2u, g_read.size());
  EXPECT_NE(g_read[0], g_read[1]);
  EXPECT_STREQ("abc", reinterpret_cast<const char*>(g_read[0]));
  EXPECT_STREQ("abc", reinterpret_cast<const char*>(g_read[1]));
  EXPECT_EQ(2u, f_.Run()->TempStringCount);
  f_.Pass();
  EXPECT_EQ(0u, f_.Run()->TempStringCount);
  // A parameter's text too, and a non-string argument as a string is empty.
  g_read.clear();
  Run({ArgumentCall({IntToken(5), Close()}), Act(kProbePlugin, 80, 40, {ExpressionParam(kParamStringExpression, 0, {StringToken(u"de")})})});
  ASSERT_EQ(2u, g_read.size());
  EXPECT_STREQ("", reinterpret_cast<const char*>(g_read[0]));
  EXPECT_STREQ("de", reinterpret_cast<const char*>(g_read[1]));
}

// A full list of temporary strings that cannot grow keeps the strings it
// holds: the new one is freed and null given; the pass frees the others.
TEST_F(ParamServices, TemporaryListThatCannotGrowKeepsItsStrings) {
  std::vector<wchar_t*> kept;
  for (int i = 0; i < 64; ++i) kept.push_back(AddTempString(static_cast<wchar_t*>(AllocZeroBlock(8))));
  ASSERT_EQ(64u, f_.Run()->TempStringCount);
  wchar_t** list = f_.Run()->TempStrings;
  wchar_t* extra = static_cast<wchar_t*>(AllocZeroBlock(8));
  FailOperatorNew(true);
  EXPECT_EQ(nullptr, AddTempString(extra));
  FailOperatorNew(false);
  EXPECT_EQ(list, f_.Run()->TempStrings);
  EXPECT_EQ(64u, f_.Run()->TempStringCount);
  EXPECT_EQ(kept, std::vector<wchar_t*>(list, list + 64));
  // It grows again once memory is back.
  EXPECT_NE(nullptr, AddTempString(static_cast<wchar_t*>(AllocZeroBlock(8))));
  EXPECT_EQ(65u, f_.Run()->TempStringCount);
  f_.Pass();
  EXPECT_EQ(0u, f_.Run()->TempStringCount);
}

}  // namespace
