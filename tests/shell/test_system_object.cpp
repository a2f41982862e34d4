// The system object on the in-memory run frame: its expressions (the number
// parser, formats, maths, strings, command-line options, globals, random
// numbers), the event restrictions, groups switched on and off, named loops
// on their prepared and general paths, loops that start themselves and the
// cut that winds their chain down, random chance, prepared global-value
// forms, menus and the clipboard.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "event_text.h"
#include "events/preparation/event_groups.h"
#include "events/records/event_records.h"
#include "events/values/expression_evaluator.h"
#include "events/values/run_values.h"
#include "ground/records/player_memory.h"
#include "object_events/system/system_expressions.h"
#include "object_events/system/system_object.h"
#include "scene/frames/run_globals.h"
#include "scene/plugins/run_object_services.h"
#include "shell/event_test_programs.h"
#include "shell/input/input_devices.h"
#include "shell/input/message_pump.h"
#include "support/event_frame.h"
#include "support/program_probe.h"
#include "support/row_process.h"
#include "support/threads.h"

namespace {

using namespace velm;
using namespace velmtest;

constexpr uint16_t kA = 10;

// A system function token: its code, then its arguments between separators
// and the closing token.
aw::ExprToken Fn(int n) { return aw::OperandToken(-1, static_cast<int16_t>(n)); }
std::vector<aw::ExprToken> Call(int n, const std::vector<std::vector<aw::ExprToken>>& arguments) {
  std::vector<aw::ExprToken> tokens{Fn(n)};
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i) tokens.push_back(OperatorToken(0x26));
    tokens.insert(tokens.end(), arguments[i].begin(), arguments[i].end());
  }
  if (!arguments.empty()) tokens.push_back(Close());
  return tokens;
}
aw::EventParam Expr(int32_t v) { return ExpressionParam(kParamExpression, 0, {IntToken(v)}); }
aw::EventParam ExprTokens(const std::vector<aw::ExprToken>& tokens) { return ExpressionParam(kParamExpression, 0, tokens); }
// A constant parameter (i32).
aw::EventParam ConstParam(int code, int32_t v) { return aw::IntParam(static_cast<int16_t>(code), v); }
// The logging action of the probe kind, with a value.
aw::EventItem Log(const std::vector<aw::ExprToken>& tokens = {IntToken(0)}) {
  return Act(kProbeKind, 81, kA, {ExprTokens(tokens)});
}
std::vector<int32_t> Values(const EventFrame& f) {
  std::vector<int32_t> v;
  for (const ProbeEntry& e : f.Log()) v.push_back(e.value);
  return v;
}

EventGroup* EventAt(EventFrame& f, int n) {
  uint8_t* p = f.Program();
  uint32_t at = 0;
  for (int i = 0; i < n; ++i) at += -ReadI16At(p + at);
  return reinterpret_cast<EventGroup*>(p + at);
}

class SystemObject : public ::testing::Test {
 protected:
  void SetUp() override {
    f.AddDefinition(kA);
    f.AddObject(kA);
  }
  void TearDown() override {
    FreeRunGlobals(f.App(), false);
    InputFocusFlag = 0;
    KeyboardSnapshotValid = 0;
    std::memset(KeyboardSnapshot, 0, sizeof KeyboardSnapshot);
  }
  void Load(const std::vector<aw::EventGroup>& events) {
    f.SetProgram(Program(events));
    ResetEventGroups(f.Program(), f.ProgramSize());
    ASSERT_EQ(0, f.Prepare());
  }
  // The value of an expression of these tokens.
  RunValue Eval(const std::vector<aw::ExprToken>& tokens) {
    param_ = aw::EncodeParam(ExprTokens(tokens));
    return *EvaluateParameterExpression(reinterpret_cast<EventParam*>(param_.data()));
  }
  std::wstring Text(const std::vector<aw::ExprToken>& tokens) {
    const RunValue v = Eval(tokens);
    EXPECT_EQ(kValueString, v.Type);
    return v.Type == kValueString ? std::wstring(ValueAsString(v)) : std::wstring();
  }
  EventFrame f;
  Bytes param_;
};

// ---- Expressions.

TEST(ParseNumber, Texts) {
  struct Case {
    const wchar_t* text;
    uint32_t type;
    double value;
  } cases[] = {
      {L"  -12", kValueInteger, -12},       {L"3.0", kValueDouble, 3.0},
      {L"1e3", kValueDouble, 1000.0},       {L"0x1F", kValueInteger, 31},
      {L"0b102", kValueInteger, 2},         {L"abc", kValueInteger, 0},
      {L"2147483647", kValueDouble, 2147483647.0}, {L"1d2", kValueDouble, 100.0},
      {L"-2147483646", kValueInteger, -2147483646}, {L"12abc", kValueInteger, 12},
      {L"0xffffffff", kValueInteger, -1},   {L"1.5e-2x", kValueDouble, 0.015},
      {L"99999999999999999999", kValueDouble, 1e20}, {L"-", kValueInteger, 0},
      {L"", kValueInteger, 0},               {L" .5", kValueInteger, 0},
  };
  for (const Case& c : cases) {
    RunValue v;
    ParseNumber(c.text, &v);
    EXPECT_EQ(c.type, v.Type) << c.text;
    EXPECT_DOUBLE_EQ(c.value, ValueAsDouble(v)) << c.text;
  }
  // A digit string longer than the local buffer.
  std::wstring longText(300, L'1');
  longText += L".5";
  RunValue v;
  ParseNumber(longText.c_str(), &v);
  EXPECT_EQ(kValueDouble, v.Type);
  EXPECT_GT(v.Double, 1e299);
}

TEST(CommandOption, Items) {
  struct Case {
    const wchar_t* line;
    const wchar_t* name;
    const wchar_t* value;  // null: not found
  } cases[] = {
      {L"game.exe -level5", L"level", L"5"},
      {L"game.exe -level", L"level", L"empty"},
      {L"game.exe -level 7", L"LEVEL", L"empty"},
      {L"game.exe /Level\"a b\" x", L"level", L"a b"},
      {L"\"c:\\my game\\game.exe\" -mode=fast", L"mode", L"=fast"},
      {L"game.exe -other", L"level", nullptr},
      {L"game.exe \"-level5\" -lev", L"level", nullptr},
      {L"game.exe first second", L"", L"first"},
      {L"\"a b.exe\" \"quoted item\" x", L"", L"quoted item"},
      {L"game.exe", L"", L""},
  };
  for (const Case& c : cases) {
    const CommandOption option = FindCommandOption(c.line, c.name);
    if (!c.value) {
      EXPECT_EQ(nullptr, option.Text) << c.line;
      continue;
    }
    ASSERT_NE(nullptr, option.Text) << c.line;
    EXPECT_EQ(std::wstring(c.value), std::wstring(option.Text, option.Length)) << c.line;
  }
}

TEST_F(SystemObject, NumberExpressions) {
  struct Case {
    std::vector<aw::ExprToken> tokens;
    uint32_t type;
    double value;
  } cases[] = {
      {Call(5, {{StringToken(u"0x1F")}}), kValueInteger, 31},
      {Call(10, {{IntToken(540)}}), kValueDouble, 0.0},
      {Call(11, {{IntToken(-90)}}), kValueDouble, 0.0},
      {Call(10, {{IntToken(-270)}}), kValueDouble, 1.0},
      {Call(48, {{DoubleToken(-2.5)}}), kValueInteger, -3},
      {Call(48, {{DoubleToken(2.5)}}), kValueInteger, 3},
      {Call(48, {{DoubleToken(2.4999)}}), kValueInteger, 2},
      {Call(48, {{IntToken(7)}}), kValueInteger, 7},
      {Call(28, {{DoubleToken(-3.9)}}), kValueInteger, -3},
      {Call(40, {{IntToken(2)}, {DoubleToken(1.5)}}), kValueDouble, 1.5},
      {Call(40, {{IntToken(2)}, {IntToken(3)}}), kValueInteger, 2},
      {Call(41, {{IntToken(2)}, {IntToken(3)}}), kValueInteger, 3},
      {Call(42, {{IntToken(0x101)}, {IntToken(2)}, {IntToken(3)}}), kValueInteger, 0x030201},
      {Call(44, {{IntToken(0x030201)}}), kValueInteger, 2},
      {Call(35, {{IntToken(0)}}), kValueInteger, -1},
      {Call(59, {{IntToken(1)}, {IntToken(1)}}), kValueDouble, 45.0},
      {Call(22, {{StringToken(u"h\u00e9llo")}}), kValueInteger, 5},
      // A function inside a sum: the evaluator goes on after its closing token.
      {[] {
         std::vector<aw::ExprToken> t = Call(41, {{IntToken(1)}, {IntToken(4)}});
         t.push_back(OperatorToken(kAdd));
         t.push_back(IntToken(10));
         return t;
       }(),
       kValueInteger, 14},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const RunValue v = Eval(cases[i].tokens);
    EXPECT_EQ(cases[i].type, v.Type) << i;
    EXPECT_NEAR(cases[i].value, ValueAsDouble(v), 1e-9) << i;
  }
}

TEST_F(SystemObject, TextExpressions) {
  struct Case {
    std::vector<aw::ExprToken> tokens;
    std::wstring text;
  } cases[] = {
      {Call(17, {{IntToken(-1)}}), L"0b" + std::wstring(32, L'1')},
      {Call(17, {{IntToken(5)}}), L"0b101"},
      {Call(17, {{IntToken(0)}}), L"0b0"},
      {Call(16, {{IntToken(255)}}), L"0xFF"},
      {Call(4, {{IntToken(-12)}}), L"-12"},
      {Call(4, {{DoubleToken(2.5)}}), L"2.5"},
      {Call(4, {{StringToken(u"as is")}}), L"as is"},
      {Call(21, {{StringToken(u"hello")}, {IntToken(-3)}, {IntToken(2)}}), L"he"},
      {Call(21, {{StringToken(u"hello")}, {IntToken(3)}, {IntToken(10)}}), L"lo"},
      {Call(21, {{StringToken(u"hello")}, {IntToken(5)}, {IntToken(1)}}), L""},
      {Call(19, {{StringToken(u"hello")}, {IntToken(9)}}), L"hello"},
      {Call(19, {{StringToken(u"hello")}, {IntToken(0)}}), L""},
      {Call(20, {{StringToken(u"hello")}, {IntToken(2)}}), L"lo"},
      {Call(52, {{StringToken(u"abc")}}), L"ABC"},
      {Call(51, {{StringToken(u"ABC")}}), L"abc"},
      {Call(47, {}), L"\r\n"},
      {Call(67, {}), L"Windows"},
      {Call(58, {{DoubleToken(3.14159)}, {IntToken(3)}, {IntToken(2)}}), L"3.14"},
      {Call(58, {{DoubleToken(2.5)}, {IntToken(6)}, {IntToken(-1)}}), L"2.5"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].text, Text(cases[i].tokens)) << i;
}

// Starts before the text: find searches from 0, find-last finds nothing.
TEST_F(SystemObject, FindWithStarts) {
  struct Case {
    int n;
    std::u16string sub;
    int32_t start;
    int32_t found;
  } cases[] = {{53, u"c", -4, 2}, {53, u"", -4, 0},  {53, u"c", 3, 5},   {53, u"c", 6, -1},
               {54, u"c", 4, 2},  {54, u"c", 99, 5}, {54, u"", -1, -1}, {54, u"c", 1, -1}};
  for (const Case& c : cases) {
    const RunValue v = Eval(Call(c.n, {{StringToken(u"abcabc")}, {StringToken(c.sub)}, {IntToken(c.start)}}));
    EXPECT_EQ(c.found, v.Int) << c.n << " " << c.start;
  }
}

// The frame's generator: seed 1 gives 47 then 41 for 100; only the low 16
// bits of the range scale; 0 gives 0 and still draws.
TEST_F(SystemObject, RandomNumbers) {
  f.Run()->RandomSeed = 1;
  EXPECT_EQ(47, Eval(Call(1, {{IntToken(100)}})).Int);
  EXPECT_EQ(41, Eval(Call(1, {{IntToken(100)}})).Int);
  f.Run()->RandomSeed = 1;
  const int32_t wide = Eval(Call(1, {{IntToken(70000)}})).Int;
  EXPECT_EQ(static_cast<int32_t>((31416u * 4464u) >> 16), wide);
  const uint16_t before = f.Run()->RandomSeed;
  EXPECT_EQ(0, Eval(Call(1, {{IntToken(0)}})).Int);
  EXPECT_NE(before, f.Run()->RandomSeed);
}

// Global values by number: numbers that give no index (0, the lowest
// integer) read the shared zero and grow nothing.
TEST_F(SystemObject, GlobalValueNumbers) {
  RunValue three;
  SetInt(&three, 3);
  SetGlobalValue(f.App(), 1, three);
  EXPECT_EQ(3, Eval(Call(2, {{IntToken(2)}})).Int);
  const uint32_t count = f.App()->GlobalValueCount;
  for (int32_t number : {0, INT32_MIN, -5}) {
    const RunValue v = Eval(Call(2, {{IntToken(number)}}));
    EXPECT_EQ(kValueInteger, v.Type);
    EXPECT_EQ(0, v.Int);
  }
  EXPECT_EQ(count, f.App()->GlobalValueCount);
  // A number far beyond any array is refused.
  EXPECT_EQ(0, Eval(Call(2, {{IntToken(INT32_MAX)}})).Int);
  EXPECT_EQ(count, f.App()->GlobalValueCount);
}

// ---- Named loops.

// Loop "walk" started with a count; each on-loop event logs the index.
std::vector<aw::EventGroup> LoopProgram(const std::u16string& started, const std::u16string& listened, int32_t count,
                                        std::vector<aw::EventGroup> more = {}) {
  std::vector<aw::EventGroup> events{
      Ev({Cnd(-1, 0)}, {Act(-1, 14, 0, {NameParam(started), Expr(count)})}),
      Ev({Cnd(-1, 15, 0, {NameParam(listened)})}, {Log(Call(46, {{StringToken(listened)}}))}),
  };
  events.insert(events.end(), more.begin(), more.end());
  return events;
}
// An on-loop event whose actions run when the index equals `at`.
aw::EventGroup AtIndex(int32_t at, const std::vector<aw::EventItem>& actions) {
  return Ev({Cnd(-1, 15, 0, {NameParam(u"walk")}),
             Cnd(-1, 2, 0,
                 {ExprTokens(Call(46, {{StringToken(u"walk")}})),
                  ExpressionParam(kParamComparison, kCmpEqual, {IntToken(at)})})},
            actions);
}

TEST_F(SystemObject, NamedLoops) {
  const aw::EventItem stop = Act(-1, 15, 0, {NameParam(u"walk")});
  const aw::EventItem setIndex = Act(-1, 16, 0, {NameParam(u"walk"), Expr(5)});
  struct Case {
    const char* what;
    std::vector<aw::EventGroup> program;
    std::vector<int32_t> indexes;
  } cases[] = {
      {"count 0", LoopProgram(u"walk", u"walk", 0), {}},
      {"count 3", LoopProgram(u"walk", u"walk", 3), {0, 1, 2}},
      {"endless, stopped in round 3", LoopProgram(u"walk", u"walk", -1, {AtIndex(2, {stop})}), {0, 1, 2}},
      {"index 5 in round 2", LoopProgram(u"walk", u"walk", 8, {AtIndex(1, {setIndex})}), {0, 1, 6, 7}},
      {"A to Z folded", LoopProgram(u"Ab", u"aB", 2), {0, 1}},
      {"other letters not", LoopProgram(u"\u00c9", u"\u00e9", 2), {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(c.program);
    f.ClearLog();
    ASSERT_TRUE(f.Raise(ConditionCode(-1, 0)));
    EXPECT_EQ(c.indexes, Values(f));
    EXPECT_EQ(nullptr, f.Run()->Events.CurrentLoopName);
  }
}

// A loop name given by an expression (of a loop start or of an on-loop
// condition), or an on-loop event with OR alternatives, takes the general
// path: every round asks each on-loop event whether its name is the loop's,
// with the rounds of the prepared path. The on-loop events log the index of
// "walk" (object 10 of the probe kind, action 81) or 100 and 200.
TEST_F(SystemObject, NamedLoopsGeneralPath) {
  const std::string logWalk = "  do active@10 81\n    22 e(system, 46)(\"walk\")\n";
  struct Case {
    const char* what;
    std::string program;
    std::vector<int32_t> logged;
  } cases[] = {
      {"an on-loop event with OR alternatives",
       "event\n  if system 0\n  loop \"walk\" 3\nend\n"
       "event\n  onloop \"walk\"\n" + logWalk + "end\n"
       "event\n  onloop \"walk\"\n  or\n  onloop \"run\"\n  do active@10 81\n    22 100\nend\n",
       {0, 100, 1, 100, 2, 100}},
      {"the loop's name an expression",
       "event\n  if system 0\n  do system 14\n    45 e(system, 52)(\"walk\")\n    22 2\nend\n"
       "event\n  onloop \"walk\"\n" + logWalk + "end\n",
       {0, 1}},
      {"the on-loop condition's name an expression",
       "event\n  if system 0\n  loop \"walk\" 2\nend\n"
       "event\n  if system 15\n    45 \"wa\" + \"lk\"\n" + logWalk + "end\n",
       {0, 1}},
      // The events of "walk" do not run in loop "walking", nor those of
      // "walking" in loop "walk".
      {"a name that begins another is not that name",
       "event\n  if system 0\n  do system 14\n    45 \"walk\" + \"ing\"\n    22 2\n"
       "  do system 14\n    45 \"walk\" + \"\"\n    22 1\nend\n"
       "event\n  onloop \"walk\"\n  do active@10 81\n    22 100\nend\n"
       "event\n  onloop \"walking\"\n  do active@10 81\n    22 200\nend\n",
       {200, 200, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(aw::AssembleEvents(c.program).events);
    f.ClearLog();
    ASSERT_TRUE(f.Raise(ConditionCode(-1, 0)));
    EXPECT_EQ(c.logged, Values(f));
  }
}

// The on-loop condition holds only as the first condition of its event:
// second, after the loop's own name, it never holds, on the prepared path and
// on the general one (a start named by an expression). The events log 1 when
// their name alone is tested and 2 when it is tested twice.
TEST_F(SystemObject, OnLoopConditionSecondInItsEvent) {
  const std::string events = "event\n  onloop \"walk\"\n  onloop \"walk\"\n  do active@10 81\n    22 2\nend\n"
                             "event\n  onloop \"walk\"\n  do active@10 81\n    22 1\nend\n";
  struct Case {
    const char* what;
    std::string start;
  } const cases[] = {
      {"prepared", "  loop \"walk\" 2\n"},
      {"general", "  do system 14\n    45 \"wa\" + \"lk\"\n    22 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(aw::AssembleEvents("event\n  if system 0\n" + c.start + "end\n" + events).events);
    f.ClearLog();
    ASSERT_TRUE(f.Raise(ConditionCode(-1, 0)));
    EXPECT_EQ((std::vector<int32_t>{1, 1}), Values(f));
  }
}

// A loop whose events start it again, on each way a loop starts: by a name
// the preparation numbered, by a name given by an expression (the general
// path) and as an each-object loop over the one object of 10. Each level
// logs 1, starts the loop again and logs 2; the event that starts the loop
// logs 3 after it (an each-object loop runs after the event's actions) and
// the next event 4. Without a bound the nesting ends
// deep inside the stack, every level finishing its actions, and the events
// after the loop run; 1,000 nested starts (global value 0 counting them) run
// whole. The program runs on a thread with a stack of 1 MiB, half of the
// player's, so that the deepest nesting is seen to leave the player room.
TEST_F(SystemObject, LoopsThatStartThemselves) {
  struct Way {
    const char* what;
    std::string onLoop, start;
  } const ways[] = {
      {"a named loop", "  onloop \"R\"\n", "  loop \"R\" 1\n"},
      {"a named loop by an expression", "  onloop \"R\"\n", "  do system 14\n    45 \"R\" + \"\"\n    22 1\n"},
      {"an each-object loop", "  if active@10 40\n    45 \"R\"\n", "  do active@10 76\n    45 \"R\"\n"},
  };
  auto log = [](int value) { return "  do active@10 81\n    22 " + std::to_string(value) + "\n"; };
  for (const Way& way : ways) {
    for (const bool bounded : {false, true}) {
      SCOPED_TRACE(std::string(way.what) + (bounded ? ", 1,000 deep" : ", without a bound"));
      // The loop's own event comes first: its start is the first of its name.
      Load(aw::AssembleEvents("event\n" + way.onLoop + (bounded ? "  if system 7\n    51 short 0\n    23 < 1000\n" : "") +
                              "  do system 5\n    51 short 0\n    22 1\n" + log(1) + way.start + log(2) + "end\n" +
                              "event\n  if system 0\n" + way.start + log(3) + "end\n" +
                              "event\n  if system 0\n" + log(4) + "end\n")
               .events);
      int32_t depths[2] = {};
      for (int32_t& depth : depths) {
        RunValue zero;
        SetInt(&zero, 0);
        SetGlobalValue(f.App(), 0, zero);
        f.ClearLog();
        bool raised = false;
        ASSERT_TRUE(RunOnStackOf(1 << 20, [&] { raised = f.Raise(ConditionCode(-1, 0)); }));
        ASSERT_TRUE(raised);
        depth = GetGlobalValue(f.App(), 0)->Int;
        const std::vector<int32_t> logged = Values(f);
        EXPECT_EQ(depth, std::count(logged.begin(), logged.end(), 1));
        EXPECT_EQ(depth, std::count(logged.begin(), logged.end(), 2)) << "every level finishes its actions";
        EXPECT_EQ(1, std::count(logged.begin(), logged.end(), 3)) << "the starting event finishes its actions";
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(4, logged.back()) << "the next event runs";
      }
      if (bounded)
        EXPECT_EQ(1000, depths[0]);
      else
        EXPECT_GT(depths[0], 1000);
      EXPECT_EQ(depths[0], depths[1]) << "the next evaluation nests as deep";
    }
  }
}

// A chain that starts itself winds down at once once it is cut, on each way
// a loop starts; named loops started for one round and to run until stopped
// (count -1). Each level counts itself in global value 0, logs 1, starts the
// loop again and logs 2; the on-loop event after that one logs 5; the event
// of the pass that starts the loop logs 3 after it and the next event 4. The
// nesting ends where too little stack is left: from there the loops in
// progress end after their round and their lists stop, so the event after
// the self-starting one never runs (a cut taken back, cleared one level too
// deep or not stopping the lists lets it run at one level or at every
// level), every level finishes its own actions, the rest of the pass runs,
// and the next pass nests as deep. A loop run until stopped that went on
// after the cut would start itself again from every level without end: each
// row runs in a child process, its hang bounded by a minute. A name given as
// a constant runs its loop record from the first start of that name in the
// program and its list of on-loop events from the others: with the
// self-starting event first, the chain's outermost loop takes the list and
// the nested ones the record; with the pass's event first, the other way
// round.
TEST_F(SystemObject, ACutChainWindsDownAtOnce) {
  struct Row {
    const char* what;
    std::string onLoop, start;
    bool passFirst;  // the pass's event before the self-starting one
  } const rows[] = {
      {"a named loop for one round", "  onloop \"R\"\n", "  loop \"R\" 1\n", false},
      {"a named loop until stopped", "  onloop \"R\"\n", "  loop \"R\" -1\n", false},
      {"a named loop for one round, the pass's start first", "  onloop \"R\"\n", "  loop \"R\" 1\n", true},
      {"a named loop until stopped, the pass's start first", "  onloop \"R\"\n", "  loop \"R\" -1\n", true},
      {"a named loop by an expression for one round", "  onloop \"R\"\n",
       "  do system 14\n    45 \"R\" + \"\"\n    22 1\n", false},
      {"a named loop by an expression until stopped", "  onloop \"R\"\n",
       "  do system 14\n    45 \"R\" + \"\"\n    22 -1\n", false},
      {"an each-object loop", "  if active@10 40\n    45 \"R\"\n", "  do active@10 76\n    45 \"R\"\n", false},
  };
  constexpr int kRows = sizeof rows / sizeof rows[0];
  const int index = ChildRow();
  if (index < 0) {
    RunRowsInChildren(kRows, [&](int r) { return rows[r].what; }, 60000);
    return;
  }
  ASSERT_LT(index, kRows);
  const Row& row = rows[index];
  auto log = [](int value) { return "  do active@10 81\n    22 " + std::to_string(value) + "\n"; };
  const std::string selfStarting = "event\n" + row.onLoop + "  do system 5\n    51 short 0\n    22 1\n" + log(1) +
                                   row.start + log(2) + "end\n" + "event\n" + row.onLoop + log(5) + "end\n";
  const std::string passStart = "event\n  if system 0 eachpass\n" + row.start + log(3) + "end\n";
  Load(aw::AssembleEvents((row.passFirst ? passStart + selfStarting : selfStarting + passStart) +
                          "event\n  if system 0 eachpass\n" + log(4) + "end\n")
           .events);
  int32_t depths[2] = {};
  for (int32_t& depth : depths) {
    const int32_t before = GetGlobalValue(f.App(), 0)->Int;
    f.ClearLog();
    f.Pass();
    depth = GetGlobalValue(f.App(), 0)->Int - before;
    const std::vector<int32_t> logged = Values(f);
    EXPECT_GT(depth, 100) << "the chain nests";
    EXPECT_EQ(0, std::count(logged.begin(), logged.end(), 5)) << "the lists stop once the chain is cut";
    EXPECT_EQ(depth, std::count(logged.begin(), logged.end(), 1));
    EXPECT_EQ(depth, std::count(logged.begin(), logged.end(), 2)) << "every level finishes its actions";
    EXPECT_EQ(1, std::count(logged.begin(), logged.end(), 3)) << "the starting event finishes its actions";
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(4, logged.back()) << "the rest of the pass runs";
  }
  EXPECT_EQ(depths[0], depths[1]) << "the next pass nests as deep";
}

// ---- Restrictions.

TEST_F(SystemObject, EveryStoresHundredths) {
  Load({Ev({Cnd(-1, 3, 0, {ConstParam(2, 25)}, kItemAlways)}, {Log()}),
        Ev({Cnd(-1, 3, 0, {ConstParam(2, 9)}, kItemAlways)}, {Log({IntToken(9)})})});
  for (int i = 0; i < 3; ++i) f.Pass(20);
  EXPECT_EQ(2u, EventWordA(EventAt(f, 0)));
  EXPECT_EQ(0u, EventWordA(EventAt(f, 1)));
  int nines = 0;
  for (int32_t v : Values(f)) nines += v == 9;
  EXPECT_EQ(3, nines);
}

// "Key pressed" keeps its own stamp: "not while true" acts on each press and
// "every" keeps its interval.
TEST_F(SystemObject, KeyPressedWithRestrictions) {
  constexpr int kKey = 'K';
  Load({Ev({Cnd(-6, 0, 0, {ShortParam(3, kKey)}, kItemAlways), Cnd(-1, 6)}, {Log({IntToken(6)})}),
        Ev({Cnd(-6, 0, 0, {ShortParam(3, kKey)}, kItemAlways), Cnd(-1, 3, 0, {ConstParam(2, 1000)})},
           {Log({IntToken(3)})})});
  InputFocusFlag = 1;
  KeyboardSnapshotValid = 1;
  auto pass = [&](bool down) {
    KeyboardSnapshot[kKey] = down ? 0x80 : 0;
    f.Pass(20);
  };
  // Held for three passes, released, pressed again; then again after 1 s.
  for (bool down : {true, true, true, false, true, false}) pass(down);
  auto count = [&](int32_t v) {
    int n = 0;
    for (int32_t x : Values(f)) n += x == v;
    return n;
  };
  EXPECT_EQ(2, count(6));
  EXPECT_EQ(1, count(3));
  for (int i = 0; i < 50; ++i) pass(false);
  pass(true);
  EXPECT_EQ(3, count(6));
  EXPECT_EQ(2, count(3));
}

// ---- Groups.

// Group-pointer parameters (code 39) name their target by event number;
// -1 points before the program.
aw::EventParam Pointer(int target) {
  if (target >= 0) return aw::GroupPointerParam(std::to_string(target));
  Bytes before;
  Put32(before, static_cast<uint32_t>(-100000));
  return Param(kParamGroupPointer, before);
}
// Each event labelled by its number, for the group pointers.
Bytes NumberedProgram(std::vector<aw::EventGroup> events) {
  for (size_t e = 0; e < events.size(); ++e) events[e].label = std::to_string(e);
  return Program(std::move(events));
}
uint16_t GroupFlagsOf(EventFrame& f, int event) {
  return ReadU16At(ParamData(FirstParam(FirstEventItem(EventAt(f, event)))));
}
bool Skipped(EventFrame& f, int event) { return EventFlags(EventAt(f, event)) & kEvgSkip; }

class Groups : public SystemObject {
 protected:
  void SetUp() override {
    SystemObject::SetUp();
    for (int n = 50; n <= 56; ++n) f.ProbeSystemCondition(-1, n, true);
    // 0 outer (inactive at start) { 1 inner { 2 once per activation } 3 } 4;
    // then the controls.
    f.SetProgram(NumberedProgram({
        Ev({Cnd(-1, 9, 0, {aw::GroupParam(u"outer", 1)})}, {}),
        Ev({Cnd(-1, 9, 0, {aw::GroupParam(u"inner")})}, {}),
        Ev({Cnd(-1, 22, 0, {}, kItemAlways)}, {Log({IntToken(22)})}),
        Ev({Cnd(-1, 10)}, {}),
        Ev({Cnd(-1, 10)}, {}),
        Ev({Cnd(-1, 50)}, {Act(-1, 7, 0, {Pointer(1)})}),
        Ev({Cnd(-1, 51)}, {Act(-1, 6, 0, {Pointer(0)})}),
        Ev({Cnd(-1, 52)}, {Act(-1, 6, 0, {Pointer(1)})}),
        Ev({Cnd(-1, 53)}, {Act(-1, 7, 0, {Pointer(0)})}),
        Ev({Cnd(-1, 54)}, {Act(-1, 7, 0, {Pointer(5)}), Act(-1, 7, 0, {Pointer(-1)})}),
        Ev({Cnd(-1, 55)}, {Act(-1, 7, 0, {Param(39, {0x7F, 0x7F, 0x7F, 0x7F})})}),
        Ev({Cnd(-1, 56, 0, {}, kItemAlways), Cnd(-1, 11, 0, {Pointer(1)})}, {Log({IntToken(11)})}),
    }));
    ResetEventGroups(f.Program(), f.ProgramSize());
    ASSERT_EQ(0, f.Prepare());
  }
  int Runs(int32_t value) {
    int n = 0;
    for (int32_t v : Values(f)) n += v == value;
    return n;
  }
};

TEST_F(Groups, InnerGroupOfInactiveOuter) {
  ASSERT_TRUE(Skipped(f, 2));
  EXPECT_EQ(0x4, GroupFlagsOf(f, 1) & 0xC);
  // Deactivating the inner group only marks it.
  f.Raise(ConditionCode(-1, 50));
  EXPECT_EQ(0xC, GroupFlagsOf(f, 1) & 0xC);
  // The outer group activated: the inner stays inactive.
  f.Raise(ConditionCode(-1, 51));
  EXPECT_FALSE(Skipped(f, 0));
  EXPECT_FALSE(Skipped(f, 4));
  EXPECT_TRUE(Skipped(f, 1));
  EXPECT_TRUE(Skipped(f, 2));
  EXPECT_EQ(0x8, GroupFlagsOf(f, 1) & 0xC);
  f.Pass();
  EXPECT_EQ(0, Runs(22));
  EXPECT_EQ(0, Runs(11));
  // Activated: its event runs once per activation.
  f.Raise(ConditionCode(-1, 52));
  f.Pass();
  f.Pass();
  EXPECT_EQ(1, Runs(22));
  EXPECT_EQ(2, Runs(11));
  f.Raise(ConditionCode(-1, 50));
  f.Pass();
  f.Raise(ConditionCode(-1, 52));
  f.Pass();
  f.Pass();
  EXPECT_EQ(2, Runs(22));
  // The outer group deactivated marks the inner as inside an inactive one.
  f.Raise(ConditionCode(-1, 53));
  EXPECT_TRUE(Skipped(f, 2));
  EXPECT_EQ(0x4, GroupFlagsOf(f, 1) & 0xC);
}

// Offsets that land on an event that is no group-start marker, before the
// program, or inside an event change nothing.
TEST_F(Groups, DamagedOffsetsDoNothing) {
  uint8_t* program = f.Program();
  const std::vector<uint8_t> before(program, program + f.ProgramSize());
  f.Raise(ConditionCode(-1, 54));
  f.Raise(ConditionCode(-1, 55));
  EXPECT_EQ(before, std::vector<uint8_t>(program, program + f.ProgramSize()));
  // Into the middle of event 1.
  EventParam* pointer = FirstParam(FirstEventAction(EventAt(f, 6)));
  WriteU32At(ParamData(pointer), static_cast<uint32_t>(EventBytes(EventAt(f, 1)) + 4 - ParamBytes(pointer)));
  const std::vector<uint8_t> patched(program, program + f.ProgramSize());
  f.Raise(ConditionCode(-1, 51));
  EXPECT_EQ(patched, std::vector<uint8_t>(program, program + f.ProgramSize()));
}

// ---- Chance and global values.

TEST_F(SystemObject, RandomChance) {
  struct Case {
    int32_t chances, outOf;
    bool holds;
    bool draws;
  } cases[] = {{3, 3, true, false}, {5, 3, true, false}, {0, 10, false, false},
               {1, 0, true, false}, {-1, 0, false, false}, {2, -1, true, false}, {0, -3, true, false}};
  for (const Case& c : cases) {
    Load({Ev({Cnd(-1, 25, 0, {Expr(c.chances), Expr(c.outOf)})}, {Log()})});
    f.ClearLog();
    f.Run()->RandomSeed = 1;
    f.Raise(ConditionCode(-1, 25));
    EXPECT_EQ(c.holds, !f.Log().empty()) << c.chances << " of " << c.outOf;
    EXPECT_EQ(c.draws, f.Run()->RandomSeed != 1) << c.chances << " of " << c.outOf;
  }
  // One of two draws: seed 1 gives (31416 x 2) >> 16 = 0, below 1.
  Load({Ev({Cnd(-1, 25, 0, {Expr(1), Expr(2)})}, {Log()})});
  f.ClearLog();
  f.Run()->RandomSeed = 1;
  f.Raise(ConditionCode(-1, 25));
  EXPECT_EQ(1u, f.Log().size());
  EXPECT_NE(1, f.Run()->RandomSeed);
}

TEST_F(SystemObject, GlobalValueActions) {
  RunValue two;
  SetInt(&two, 2);
  SetGlobalValue(f.App(), 0, two);
  SetGlobalValue(f.App(), 1, two);
  SetGlobalValue(f.App(), 2, two);
  Load({Ev({Cnd(-1, 0)},
           {// Prepared: add a double to an integer by index; subtract an
            // integer from global number 2; set global 3 to a double.
            Act(-1, 33, 0, {ShortParam(51, 0), ExpressionParam(kParamExpression, 0, {DoubleToken(1.5)})}),
            Act(-1, 36, 0, {Expr(2), Expr(5)}),
            Act(-1, 29, 0, {ShortParam(51, 2), ExpressionParam(kParamExpression, 0, {DoubleToken(0.25)})}),
            // A string set as a value becomes 0; a value set by number 5.
            Act(-1, 3, 0, {ShortParam(51, 3), ExpressionParam(kParamExpression, 0, {StringToken(u"x")})}),
            Act(-1, 3, 0, {ExpressionParam(52, 0, {IntToken(5)}), Expr(7)}),
            Act(-1, 19, 0, {ShortParam(51, 0), ExpressionParam(kParamStringExpression, 0, {IntToken(4)})}),
            Act(-1, 19, 0, {ShortParam(51, 1), NameParam(u"text")})}),
        Ev({Cnd(-1, 27, 0, {ShortParam(51, 4), ExpressionParam(kParamComparison, 0, {IntToken(7)})})}, {Log()}),
        Ev({Cnd(-1, 37, 0, {ShortParam(51, 0), ExpressionParam(kParamComparison, 0, {DoubleToken(3.0)})})},
           {Log()})});
  f.Raise(ConditionCode(-1, 0));
  const RunValue* g0 = GetGlobalValue(f.App(), 0);
  EXPECT_EQ(kValueDouble, g0->Type);
  EXPECT_DOUBLE_EQ(3.5, g0->Double);
  EXPECT_EQ(kValueInteger, GetGlobalValue(f.App(), 1)->Type);
  EXPECT_EQ(-3, GetGlobalValue(f.App(), 1)->Int);
  EXPECT_EQ(kValueDouble, GetGlobalValue(f.App(), 2)->Type);
  EXPECT_EQ(kValueInteger, GetGlobalValue(f.App(), 3)->Type);
  EXPECT_EQ(0, GetGlobalValue(f.App(), 3)->Int);
  EXPECT_EQ(7, GetGlobalValue(f.App(), 4)->Int);
  EXPECT_STREQ(L"", GetGlobalString(f.App(), 0));
  EXPECT_STREQ(L"text", GetGlobalString(f.App(), 1));
  // Prepared comparisons: global 5 (7) equal to 7, global 1 (3.5) >= 3.0;
  // then 2 and 2.5.
  f.Raise(ConditionCode(-1, 27));
  f.Raise(ConditionCode(-1, 37));
  EXPECT_EQ(2u, f.Log().size());
  SetGlobalValue(f.App(), 4, two);
  RunValue small;
  SetDouble(&small, 2.5);
  SetGlobalValue(f.App(), 0, small);
  f.Raise(ConditionCode(-1, 27));
  f.Raise(ConditionCode(-1, 37));
  EXPECT_EQ(2u, f.Log().size());
}

// The restore condition outside a running block restores nothing.
TEST_F(SystemObject, RestoreSelectionOutsideBlock) {
  f.AddObject(kA);
  f.SetAnswer(f.Instances(kA)[0], true);
  Load({Ev({Cnd(-1, 0), Cnd(kProbeKind, 80, kA), Cnd(-1, 42, 0, {ObjectListParam({kA})})},
           {Act(kProbeKind, 80, kA)})});
  f.Raise(ConditionCode(-1, 0));
  ASSERT_EQ(1u, f.Log().size());
  EXPECT_EQ(f.Instances(kA)[0]->Number, f.Log()[0].object);
}

// ---- Menus and the clipboard, through the system.

TEST_F(SystemObject, MenuStates) {
  f.ProbeSystemCondition(-1, 50, true);
  HMENU menu = CreateMenu();
  ASSERT_NE(nullptr, menu);
  AppendMenuW(menu, MF_STRING, 500, L"item");
  // A sub-application without a menu reads its top application's.
  PlayerApp top{};
  top.menu = menu;
  f.App()->Parent = &top;
  Load({Ev({Cnd(-1, 0)}, {Act(-1, 10, 0, {ConstParam(0, 500)}), Act(-1, 9, 0, {ConstParam(0, 500)})}),
        Ev({Cnd(-1, 16, 0, {ConstParam(0, 500)}), Cnd(-1, 17, 0, {ConstParam(0, 500)}, 0, 1)}, {Log()}),
        Ev({Cnd(-1, 50)}, {Act(-1, 11, 0, {ConstParam(0, 500)}), Act(-1, 8, 0, {ConstParam(0, 500)})})});
  f.Raise(ConditionCode(-1, 16));
  EXPECT_TRUE(f.Log().empty());
  f.Raise(ConditionCode(-1, 0));
  EXPECT_EQ(static_cast<UINT>(MF_CHECKED | MF_GRAYED), GetMenuState(menu, 500, MF_BYCOMMAND) & (MF_CHECKED | MF_GRAYED));
  f.Raise(ConditionCode(-1, 16));
  EXPECT_EQ(1u, f.Log().size());
  f.Raise(ConditionCode(-1, 50));
  EXPECT_EQ(0u, GetMenuState(menu, 500, MF_BYCOMMAND) & (MF_CHECKED | MF_GRAYED));
  f.App()->Parent = nullptr;
  DestroyMenu(menu);
}

// Programs on one desktop share its clipboard: copies of this test running
// side by side (test runs sharing a Wine environment) take turns with it.
class ClipboardTurn {
 public:
  ClipboardTurn() : turn_(CreateMutexW(nullptr, FALSE, L"velm-test-clipboard-turn")) {
    if (turn_) WaitForSingleObject(turn_, 60000);
  }
  ~ClipboardTurn() {
    if (!turn_) return;
    ReleaseMutex(turn_);
    CloseHandle(turn_);
  }
  ClipboardTurn(const ClipboardTurn&) = delete;
  ClipboardTurn& operator=(const ClipboardTurn&) = delete;

 private:
  HANDLE turn_;
};

TEST_F(SystemObject, ClipboardRoundTrip) {
  const ClipboardTurn turn;
  f.ProbeSystemCondition(-1, 50, true);
  Load({Ev({Cnd(-1, 0)}, {Act(-1, 20, 0, {NameParam(u"h\u00e9llo")})}),
        Ev({Cnd(-1, 50)}, {Act(-1, 21)}),
        Ev({Cnd(-1, 21)}, {Log()})});
  f.Raise(ConditionCode(-1, 0));
  EXPECT_EQ(L"h\u00e9llo", Text(Call(55, {})));
  f.Raise(ConditionCode(-1, 21));
  EXPECT_EQ(1u, f.Log().size());
  f.Raise(ConditionCode(-1, 50));
  EXPECT_EQ(L"", Text(Call(55, {})));
  f.Raise(ConditionCode(-1, 21));
  EXPECT_EQ(1u, f.Log().size());
}

// The file the test program writes.
std::wstring ProbeOutput() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // One name a process: copies of this program running side by side (on a
  // loaded machine) each read their own probe's file.
  const std::wstring out =
      std::wstring(temp) + L"velm_program_probe_" + std::to_wstring(GetCurrentProcessId()) + L".txt";
  DeleteFileW(out.c_str());
  return out;
}
std::vector<std::wstring> ProbeLines(const std::wstring& out) {
  std::vector<std::wstring> lines;
  if (FILE* in = _wfopen(out.c_str(), L"r, ccs=UTF-8")) {
    wchar_t line[256];
    while (std::fgetws(line, 256, in)) {
      std::wstring text(line);
      while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
      lines.push_back(text);
    }
    std::fclose(in);
  }
  DeleteFileW(out.c_str());
  return lines;
}

// A program run with flags 3: the frame pauses and the player's window is
// hidden until the program ends; its parameters reach it as arguments that no
// shell reads.
TEST_F(SystemObject, ProgramRunWhileWaiting) {
  const std::wstring probe = velmtest::ProgramProbePath();
  const std::wstring out = ProbeOutput();
  HWND window = CreateWindowExW(0, L"STATIC", L"player", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, window);
  f.Run()->MainWindow = window;
  f.Run()->TopWindow = window;
  const uint32_t start = f.Run()->FrameStartMs;
  const std::wstring parameters =
      L"\"" + out + L"\" " + std::to_wstring(reinterpret_cast<uintptr_t>(window)) + L" \"a & b\" x|y";
  EXPECT_EQ(0u, RunExternalProgram(probe.c_str(), parameters.c_str(), 3));
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(0u, f.Run()->PauseCount);
  EXPECT_GE(f.Run()->FrameStartMs - start, 250u);
  EXPECT_EQ((std::vector<std::wstring>{L"hidden", L"a & b", L"x|y"}), ProbeLines(out));
  // A program that cannot start reports it and pauses nothing.
  EXPECT_EQ(1u, RunExternalProgram(L"no such program here.exe", L"", 3));
  EXPECT_EQ(0u, f.Run()->PauseCount);
  DestroyWindow(window);
}

// A waited-for program that ends with the exit code that means "still
// running" (259) ends the wait: the frame goes on. Without that the wait would
// never end, so a watchdog fails the test program after a minute.
TEST_F(SystemObject, ProgramEndingWithTheStillRunningCode) {
  const std::wstring probe = velmtest::ProgramProbePath();
  const std::wstring out = ProbeOutput();
  std::atomic<bool> ended{false};
  std::thread watchdog([&ended] {
    for (int i = 0; i < 600 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (ended) return;
    std::fprintf(stderr, "the wait for a program that ended with code 259 did not end\n");
    std::fflush(stderr);
    std::_Exit(1);
  });
  const std::wstring parameters = L"\"" + out + L"\" 0 exit=259 done";
  EXPECT_EQ(0u, RunExternalProgram(probe.c_str(), parameters.c_str(), 1));
  ended = true;
  watchdog.join();
  EXPECT_EQ(0u, f.Run()->PauseCount);
  EXPECT_EQ((std::vector<std::wstring>{L"hidden", L"done"}), ProbeLines(out));
}

// Plug-ins run programs through run-object service 230 with the block of the
// run-program action: flags, the program from byte 2, the parameters from
// byte 522; a program field without terminator is read to its end.
TEST_F(SystemObject, ProgramRunByAPlugin) {
  InstallRunObjectServices(f.Run());
  using Service = uintptr_t(VELM_STDCALL*)(ObjectRecord*, uintptr_t, uintptr_t);
  auto service = reinterpret_cast<Service>(RunObjectService(f.Run(), 230));
  ASSERT_NE(nullptr, service);
  auto block = [](uint16_t flags, const std::wstring& program, const std::wstring& parameters) {
    std::vector<uint8_t> b(kProgramBlockSize, 0);
    b[0] = static_cast<uint8_t>(flags);
    std::memcpy(b.data() + 2, program.data(), std::min<size_t>(program.size(), 260) * sizeof(wchar_t));
    std::memcpy(b.data() + 522, parameters.data(), std::min<size_t>(parameters.size(), 108) * sizeof(wchar_t));
    return b;
  };
  const std::wstring out = ProbeOutput();
  std::vector<uint8_t> b = block(1, velmtest::ProgramProbePath(), L"\"" + out + L"\" 0 one");
  EXPECT_EQ(0u, service(nullptr, 0, reinterpret_cast<uintptr_t>(b.data())));
  EXPECT_EQ((std::vector<std::wstring>{L"hidden", L"one"}), ProbeLines(out));
  b = block(1, std::wstring(260, L'x'), L"");
  EXPECT_EQ(0u, service(nullptr, 0, reinterpret_cast<uintptr_t>(b.data())));
  EXPECT_EQ(0u, f.Run()->PauseCount);
}

}  // namespace
