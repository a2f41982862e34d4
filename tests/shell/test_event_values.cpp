// Values and the expression evaluator: precedence (a higher code binds
// tighter, equal codes left to right), unary minus and parentheses, the type
// rules of every operator, division by zero and the overflowing quotients,
// the comparisons, temporary strings, and expressions deeper than the levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/seams.h"
#include "events/records/event_records.h"
#include "events/values/expression_evaluator.h"
#include "events/values/run_values.h"
#include "shell/event_test_programs.h"
#include "support/event_frame.h"
#include "support/guard.h"

namespace {

using namespace velm;
using namespace velmtest;

// The tokens as the first parameter of an action in a prepared frame.
EventParam* PrepareExpression(EventFrame& f, const std::vector<aw::ExprToken>& tokens) {
  f.SetProgram(Program({Ev({Cnd(-1, 0)}, {Act(-1, 42, 0, {ExpressionParam(kParamExpression, 0, tokens)})})}));
  EXPECT_EQ(0, f.Prepare());
  return FirstParam(FirstEventAction(reinterpret_cast<EventGroup*>(f.Program())));
}

RunValue Evaluate(EventFrame& f, const std::vector<aw::ExprToken>& tokens) {
  return *EvaluateParameterExpression(PrepareExpression(f, tokens));
}

std::u16string Text(const RunValue& v) {
  std::u16string s;
  for (const wchar_t* c = ValueAsString(v); *c; ++c) s += static_cast<char16_t>(*c);
  return s;
}

struct Case {
  const char* what;
  std::vector<aw::ExprToken> tokens;
  uint32_t type;
  double value;           // integers and doubles
  std::u16string text;    // strings
};

TEST(EventValues, OperatorsPrecedenceAndTypeRules) {
  EventFrame f;
  const aw::ExprToken i2 = IntToken(2), i3 = IntToken(3), i4 = IntToken(4), i7 = IntToken(7);
  const Case cases[] = {
      {"2+3*4", {i2, OperatorToken(kAdd), i3, OperatorToken(kMul), i4}, kValueInteger, 14, u""},
      {"2*3+4", {i2, OperatorToken(kMul), i3, OperatorToken(kAdd), i4}, kValueInteger, 10, u""},
      {"20/4/2", {IntToken(20), OperatorToken(kDiv), i4, OperatorToken(kDiv), i2}, kValueInteger, 2, u""},
      {"7*3/2", {i7, OperatorToken(kMul), i3, OperatorToken(kDiv), i2}, kValueInteger, 7, u""},
      {"2*3/4", {i2, OperatorToken(kMul), i3, OperatorToken(kDiv), i4}, kValueInteger, 0, u""},
      {"10-2+3", {IntToken(10), OperatorToken(kSub), i2, OperatorToken(kAdd), i3}, kValueInteger, 11, u""},
      {"10+2-3", {IntToken(10), OperatorToken(kAdd), i2, OperatorToken(kSub), i3}, kValueInteger, 9, u""},
      {"4 OR 1*3", {i4, OperatorToken(kOr), IntToken(1), OperatorToken(kMul), i3}, kValueInteger, 15, u""},
      {"-5*2", {OperatorToken(kSub), IntToken(5), OperatorToken(kMul), i2}, kValueInteger, -10, u""},
      {"3--2", {i3, OperatorToken(kSub), OperatorToken(kSub), i2}, kValueInteger, 5, u""},
      {"(7*3)/2", {Open(), i7, OperatorToken(kMul), i3, Close(), OperatorToken(kDiv), i2}, kValueInteger, 10, u""},
      {"-(2+3)", {OperatorToken(kSub), Open(), i2, OperatorToken(kAdd), i3, Close()}, kValueInteger, -5, u""},
      {"7/0", {i7, OperatorToken(kDiv), IntToken(0)}, kValueInteger, 0, u""},
      {"7.5/0", {DoubleToken(7.5), OperatorToken(kDiv), IntToken(0)}, kValueDouble, 0.0, u""},
      {"7%0", {i7, OperatorToken(kMod), IntToken(0)}, kValueInteger, 0, u""},
      {"-7%3", {OperatorToken(kSub), i7, OperatorToken(kMod), i3}, kValueInteger, -1, u""},
      {"7.5%2", {DoubleToken(7.5), OperatorToken(kMod), i2}, kValueDouble, 1.5, u""},
      {"2^3", {i2, OperatorToken(kPow), i3}, kValueDouble, 8.0, u""},
      {"\"a\"^2", {StringToken(u"a"), OperatorToken(kPow), i2}, kValueDouble, 0.0, u""},
      {"5.9 AND 3", {DoubleToken(5.9), OperatorToken(kAnd), i3}, kValueInteger, 1, u""},
      {"6 XOR 3.9", {IntToken(6), OperatorToken(kXor), DoubleToken(3.9)}, kValueInteger, 5, u""},
      {"1+0.5", {IntToken(1), OperatorToken(kAdd), DoubleToken(0.5)}, kValueDouble, 1.5, u""},
      {"-2147483648/-1",
       {IntToken(INT32_MIN), OperatorToken(kDiv), OperatorToken(kSub), IntToken(1)}, kValueInteger, INT32_MIN, u""},
      {"-2147483648%-1",
       {IntToken(INT32_MIN), OperatorToken(kMod), OperatorToken(kSub), IntToken(1)}, kValueInteger, 0, u""},
      {"2147483647+1", {IntToken(INT32_MAX), OperatorToken(kAdd), IntToken(1)}, kValueInteger, INT32_MIN, u""},
      {"\"ab\"+\"cd\"", {StringToken(u"ab"), OperatorToken(kAdd), StringToken(u"cd")}, kValueString, 0, u"abcd"},
      {"\"ab\"+1", {StringToken(u"ab"), OperatorToken(kAdd), IntToken(1)}, kValueString, 0, u"ab"},
      {"1+\"ab\"", {IntToken(1), OperatorToken(kAdd), StringToken(u"ab")}, kValueInteger, 1, u""},
      {"\"ab\"*2", {StringToken(u"ab"), OperatorToken(kMul), i2}, kValueString, 0, u"ab"},
      {"-\"ab\"", {OperatorToken(kSub), StringToken(u"ab")}, kValueString, 0, u"ab"},
      {"2+ (missing operand)", {i2, OperatorToken(kAdd)}, kValueInteger, 2, u""},
      {"(2 (no closing)", {Open(), i2}, kValueInteger, 2, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunValue v = Evaluate(f, c.tokens);
    ASSERT_EQ(c.type, v.Type);
    if (c.type == kValueInteger) {
      EXPECT_EQ(static_cast<int32_t>(c.value), v.Int);
    } else if (c.type == kValueDouble) {
      EXPECT_DOUBLE_EQ(c.value, v.Double);
    } else {
      EXPECT_EQ(c.text, Text(v));
    }
    EXPECT_EQ(0, f.Run()->ValueStackIndex);
  }
}

TEST(EventValues, ComparisonsByOperator) {
  RunValue a{}, b{};
  SetString(&a, L"a");
  SetString(&b, L"ab");
  EXPECT_TRUE(CompareRunValues(a, b, kCmpLower));
  EXPECT_FALSE(CompareRunValues(b, a, kCmpLower));
  EXPECT_TRUE(CompareRunValues(a, a, kCmpEqual));
  RunValue one{}, text{};
  SetInt(&one, 1);
  SetString(&text, L"1");
  for (int op = 0; op <= 5; ++op) {
    EXPECT_FALSE(CompareRunValues(one, text, op)) << op;
    EXPECT_FALSE(CompareRunValues(text, one, op)) << op;
  }
  RunValue half{};
  SetDouble(&half, 1.5);
  EXPECT_TRUE(CompareRunValues(one, half, kCmpLower));
  EXPECT_TRUE(CompareRunValues(half, one, kCmpGreaterOrEqual));
  EXPECT_FALSE(CompareRunValues(one, one, 6));
  RunValue empty{};
  SetString(&empty, nullptr);
  RunValue blank{};
  SetString(&blank, L"");
  EXPECT_TRUE(CompareRunValues(empty, blank, kCmpEqual));
  EXPECT_TRUE(CompareInts(-1, 0, kCmpLowerOrEqual));
  EXPECT_FALSE(CompareInts(0, 0, -1));
  // Typed reads.
  RunValue big{};
  SetDouble(&big, 1e12);
  EXPECT_EQ(INT32_MAX, ValueAsInt(big));
  SetDouble(&big, -7.9);
  EXPECT_EQ(-7, ValueAsInt(big));
  EXPECT_EQ(0, ValueAsInt(text));
  EXPECT_STREQ(L"", ValueAsString(one));
}

// A comparison parameter compares a value with its expression.
TEST(EventValues, CompareWithExpression) {
  EventFrame f;
  f.SetProgram(Program({Ev({Cnd(-1, 2, 0, {ExpressionParam(kParamComparison, kCmpGreater, {IntToken(5)})})}, {})}));
  ASSERT_EQ(0, f.Prepare());
  EventItem* condition = FirstEventItem(reinterpret_cast<EventGroup*>(f.Program()));
  EXPECT_TRUE(CompareWithExpression(condition, 6));
  EXPECT_FALSE(CompareWithExpression(condition, 5));
}

// Concatenations make temporary strings that the pass frees.
TEST(EventValues, ConcatenationMakesTemporaryStrings) {
  EventFrame f;
  for (int i = 0; i < 70; ++i) Evaluate(f, {StringToken(u"x"), OperatorToken(kAdd), StringToken(u"y")});
  EXPECT_EQ(70u, f.Run()->TempStringCount);
  EXPECT_GE(f.Run()->TempStringCapacity, 70u);
  f.Pass();
  EXPECT_EQ(0u, f.Run()->TempStringCount);
  // Memory running out gives the empty string.
  EventParam* join = PrepareExpression(f, {StringToken(u"x"), OperatorToken(kAdd), StringToken(u"y")});
  velmtest::FailOperatorNew(true);
  const RunValue v = *EvaluateParameterExpression(join);
  velmtest::FailOperatorNew(false);
  EXPECT_EQ(kValueString, v.Type);
  EXPECT_STREQ(L"", ValueAsString(v));
  EXPECT_EQ(0u, f.Run()->TempStringCount);
}

// A string constant is its text where it lies in the program; one that a
// parameter of odd size left at an odd address is a temporary copy, so that
// the routines reading string values read wide characters at their
// alignment.
TEST(EventValues, StringConstantsAtOddAddressesAreCopied) {
  EventFrame f;
  for (bool odd : {false, true}) {
    SCOPED_TRACE(odd ? "after a parameter of odd size" : "at an even offset");
    std::vector<aw::EventParam> params;
    if (odd) params.push_back(Param(55, {7}));
    params.push_back(ExpressionParam(kParamStringExpression, 0, {StringToken(u"walk")}));
    f.SetProgram(Program({Ev({Cnd(-1, 0)}, {Act(-1, 42, 0, params)})}));
    ASSERT_EQ(0, f.Prepare());
    EventParam* name = ItemParam(FirstEventAction(reinterpret_cast<EventGroup*>(f.Program())), odd ? 1 : 0);
    ASSERT_EQ(odd, reinterpret_cast<uintptr_t>(FirstToken(name) + 6) % 2 == 1);
    const RunValue v = *EvaluateParameterExpression(name);
    EXPECT_EQ(u"walk", Text(v));
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(v.String) % alignof(wchar_t));
    EXPECT_EQ(odd ? 1u : 0u, f.Run()->TempStringCount);
    f.Pass();
  }
}

// A string constant at an odd address whose text fills its token without a
// terminator (which a program that the preparation has not checked may hold,
// a plug-in's own expression for one): the copy ends with the token, every
// character of it kept, and a byte left over after them is no character.
TEST(EventValues, UnterminatedConstantsAtOddAddressesAreCopiedWhole) {
  EventFrame f;
  const Bytes walk = {'w', 0, 'a', 0, 'l', 0, 'k', 0};
  Bytes walkAndAByte = walk;
  walkAndAByte.push_back('!');
  for (const Bytes& text : {walk, walkAndAByte}) {
    SCOPED_TRACE(text.size() % 2 ? "a byte after the characters" : "the characters fill the token");
    aw::ExprToken constant = StringToken(u"");
    constant.text.reset();
    constant.data = text;
    const Bytes encoded = aw::EncodeParam(ExpressionParam(kParamStringExpression, 0, {constant}));
    Bytes stored(encoded.size() + 1);
    std::copy(encoded.begin(), encoded.end(), stored.begin() + 1);
    auto* param = reinterpret_cast<EventParam*>(stored.data() + 1);
    ASSERT_EQ(1u, reinterpret_cast<uintptr_t>(FirstToken(param) + 6) % 2);
    const RunValue v = *EvaluateParameterExpression(param);
    EXPECT_EQ(u"walk", Text(v));
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(v.String) % alignof(wchar_t));
    f.Pass();
  }
}

// 300 nested parentheses overrun the 256 levels: the expression gives the
// integer 0, with the levels and the operator stack against guard pages.
TEST(EventValues, ExpressionsDeeperThanTheLevelsGiveZero) {
  SetGuardPageMode(true);
  {
    EventFrame f;
    std::vector<aw::ExprToken> tokens;
    for (int i = 0; i < 300; ++i) tokens.push_back(Open());
    tokens.push_back(IntToken(5));
    for (int i = 0; i < 300; ++i) tokens.push_back(Close());
    const RunValue v = Evaluate(f, tokens);
    EXPECT_EQ(kValueInteger, v.Type);
    EXPECT_EQ(0, v.Int);
    EXPECT_EQ(0, f.Run()->ValueStackIndex);
    EXPECT_EQ(0, f.Run()->Events.ExpressionDepth);
    // 1+(1+(1+ ... (1)...)): each parenthesis after an operator takes two
    // levels, so 127 of them fit and 128 do not.
    for (int depth : {127, 128}) {
      std::vector<aw::ExprToken> nested;
      for (int i = 0; i < depth; ++i) {
        nested.push_back(IntToken(1));
        nested.push_back(OperatorToken(kAdd));
        nested.push_back(Open());
      }
      nested.push_back(IntToken(1));
      for (int i = 0; i < depth; ++i) nested.push_back(Close());
      const RunValue sum = Evaluate(f, nested);
      EXPECT_EQ(kValueInteger, sum.Type);
      EXPECT_EQ(depth == 127 ? 128 : 0, sum.Int) << depth;
      EXPECT_EQ(0, f.Run()->ValueStackIndex);
    }
    // After an overflow the next expression evaluates normally.
    EXPECT_EQ(14, Evaluate(f, {IntToken(2), OperatorToken(kAdd), IntToken(3), OperatorToken(kMul), IntToken(4)}).Int);
  }
  SetGuardPageMode(false);
}

}  // namespace
