// The expressions common to all objects and the system object's numeric
// functions, evaluated from expression parameters on an in-memory event
// frame.
#include <gtest/gtest.h>

#include <vector>

#include "events/values/expression_evaluator.h"
#include "object_events/common_objects/common_expressions.h"
#include "shell/common_object_fixture.h"

namespace {

using namespace velm;
using namespace velmtest;

// Each test builds its definitions and objects first, then evaluates hand-made tokens. The frame
// is prepared once, at the first evaluation.
class Expressions : public CommonObjectTest {
 protected:
  RunValue Evaluate(const std::vector<aw::ExprToken>& tokens) {
    if (!prepared_) {
      EXPECT_EQ(0, f.Prepare());
      prepared_ = true;
    }
    // The value is copied out through the returned pointer before p, which holds the encoded
    // parameter, goes out of scope.
    Bytes p = aw::EncodeParam(ExpressionParam(kParamExpression, 0, tokens));
    return *EvaluateParameterExpression(reinterpret_cast<EventParam*>(p.data()));
  }
  // A wrong type is reported but does not stop the test, so v.Int is returned even then.
  int32_t Int(const std::vector<aw::ExprToken>& tokens) {
    const RunValue v = Evaluate(tokens);
    EXPECT_EQ(kValueInteger, v.Type);
    return v.Int;
  }
  // A common expression of the object of definition kA (reference 0).
  aw::ExprToken Of(int n) { return ObjectTokenAt(kProbeKind, n, kA, 0); }
  // The system object's functions are operands of kind -1 and need no object reference.
  aw::ExprToken System(int n) { return aw::OperandToken(-1, static_cast<int16_t>(n)); }
  bool prepared_ = false;
};

TEST_F(Expressions, PositionsAndSizes) {
  f.AddDefinition(kB);
  f.AddDefinition(kA);
  // Five objects come first so that the tested one gets number 5: a zero number would not show in
  // the identifier checked below.
  for (int i = 0; i < 5; ++i) f.AddObject(kB);
  ObjectRecord* o = Add(kA, 100, 50);
  o->HotX = 10;
  o->HotY = 4;
  o->Width = 32;
  o->Height = 20;
  o->CreationNumber = 3;
  o->Layer = 1;
  ASSERT_EQ(5, o->Number);
  // kA is the second definition: reference 1.
  auto of = [](int n) { return ObjectTokenAt(kProbeKind, n, kA, 1); };
  struct Case {
    int n;
    int32_t value;
  };
  // The edges come from the hot spot: left 100 - 10 = 90, right 90 + 32 = 122, top 50 - 4 = 46,
  // bottom 46 + 20 = 66. Expression 12 joins the creation number and the object number: 3 x 65536
  // + 5 = 196613. Expression 23 is the layer counted from 1.
  for (const Case& c : {Case{1, 50}, Case{11, 100}, Case{7, 90}, Case{8, 122}, Case{9, 46}, Case{10, 66},
                        Case{12, 196613}, Case{23, 2}, Case{40, 32}, Case{41, 20}, Case{15, 1}})
    EXPECT_EQ(c.value, Int({of(c.n)})) << c.n;
  EXPECT_EQ(5, Int({ObjectTokenAt(kProbeKind, 15, kB, 0)}));
  // A reference of 0xFFFF names no definition here and counts 0 objects.
  EXPECT_EQ(0, Int({ObjectTokenAt(kProbeKind, 15, kB, 0xFFFF)}));
}

// Degrees from the object to a point, y growing upwards.
TEST_F(Expressions, AnglesAndDistances) {
  f.AddDefinition(kA);
  Add(kA, 100, 100);
  struct Case {
    int32_t x, y, angle;
  };
  // Screen y grows downwards, so (110, 90) lies up and right of (100, 100), at 45 degrees. The
  // object's own position gives 0.
  for (const Case& c : {Case{110, 90, 45}, Case{100, 110, 270}, Case{101, 101, 315}, Case{100, 100, 0},
                        Case{90, 100, 180}})
    EXPECT_EQ(c.angle, Int({Of(33), IntToken(c.x), Comma(), IntToken(c.y), Close()})) << c.x << ", " << c.y;
  EXPECT_EQ(5, Int({Of(32), IntToken(103), Comma(), IntToken(104), Close()}));
  // The system functions: the angle of (dx, dy) with dy downwards, and the
  // distance between two points.
  EXPECT_EQ(45, Int({System(63), IntToken(10), Comma(), IntToken(-10), Close()}));
  // From (1, 1) to (7, 9) the sides are 6 and 8, hence 10.
  EXPECT_EQ(10, Int({System(62), IntToken(1), Comma(), IntToken(1), Comma(), IntToken(7), Comma(), IntToken(9), Close()}));
}

TEST_F(Expressions, InkValues) {
  f.AddDefinition(kA);
  SpritePart* s = Add(kA)->Sprite();
  struct Case {
    uint32_t ink;
    uintptr_t param;
    int32_t semi, alpha, rgb;
  };
  // With ink 1 the alpha is twice the parameter, held to 255. With 0x1000 the parameter's high
  // byte is inverted: 0x80 gives alpha 255 - 128 = 127 and semi-transparency 63, 0 gives 255 and
  // 128; the low three bytes come back reversed. With neither, the parameter is ignored.
  const Case cases[] = {
      {1, 64, 64, 128, 0xFFFFFF},
      {1, 128, 128, 255, 0xFFFFFF},
      {0x1000, 0x80112233, 63, 127, 0x332211},
      {0x1000, 0x00FFFFFF, 128, 255, 0xFFFFFF},
      {0, 0x80112233, 0, 0, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    s->InkEffect = c.ink;
    s->InkParam = c.param;
    EXPECT_EQ(c.semi, Int({Of(17)})) << std::hex << c.ink << " " << c.param;
    EXPECT_EQ(c.alpha, Int({Of(27)})) << std::hex << c.ink << " " << c.param;
    EXPECT_EQ(c.rgb, Int({Of(28)})) << std::hex << c.ink << " " << c.param;
  }
}

TEST_F(Expressions, FlagsAndValuesByIndex) {
  f.AddDefinition(kA);
  ObjectRecord* o = Add(kA);
  o->Values()->Flags = 0x2;
  RunValue v{};
  v.Type = kValueDouble;
  v.Double = 1.5;
  ASSERT_TRUE(SetObjectValue(o->Values(), 3, v));
  ASSERT_TRUE(SetObjectString(o->Values(), 2, L"two"));
  // Flag numbers wrap at 32: 33 reads bit 1, which 0x2 sets.
  EXPECT_EQ(1, Int({Of(13), IntToken(33), Close()}));
  EXPECT_EQ(0, Int({Of(13), IntToken(2), Close()}));
  EXPECT_DOUBLE_EQ(1.5, Evaluate({Of(30), IntToken(3), Close()}).Double);
  // The index can also be carried by the token itself, with no argument to evaluate.
  EXPECT_DOUBLE_EQ(1.5, Evaluate({ObjectTokenAt(kProbeKind, 16, kA, 0, 3)}).Double);
  // A negative index reads as integer 0.
  EXPECT_EQ(0, Int({Of(30), IntToken(-1), Close()}));
  EXPECT_STREQ(L"two", Evaluate({Of(31), IntToken(2), Close()}).String);
  // A string that was never set reads as empty, not null.
  EXPECT_STREQ(L"", Evaluate({ObjectTokenAt(kProbeKind, 19, kA, 0, 9)}).String);
}

// Without an instance the arguments are still read: flag(1 + 2) + 5 is 5.
TEST_F(Expressions, ArgumentsReadWithoutObject) {
  f.AddDefinition(kA);
  EXPECT_EQ(5, Int({Of(13), IntToken(1), OperatorToken(kAdd), IntToken(2), Close(), OperatorToken(kAdd), IntToken(5)}));
  // Both arguments and the closing token must be consumed, or the + 7 would not apply to the
  // missing object's 0.
  EXPECT_EQ(7, Int({Of(33), IntToken(1), Comma(), IntToken(2), Close(), OperatorToken(kAdd), IntToken(7)}));
}

TEST_F(Expressions, ClampAndRandom) {
  auto clamp = [&](aw::ExprToken v, aw::ExprToken lo, aw::ExprToken hi) { return Evaluate({System(64), v, Comma(), lo, Comma(), hi, Close()}); };
  RunValue r = clamp(IntToken(5), IntToken(10), IntToken(20));
  EXPECT_EQ(kValueInteger, r.Type);
  EXPECT_EQ(10, r.Int);
  // One double among the arguments makes the result a double.
  r = clamp(IntToken(5), DoubleToken(10.5), IntToken(20));
  EXPECT_EQ(kValueDouble, r.Type);
  EXPECT_DOUBLE_EQ(10.5, r.Double);
  // With the limits swapped the upper one is applied last: 15 rises to 20, then falls to 10.
  r = clamp(IntToken(15), IntToken(20), IntToken(10));
  EXPECT_EQ(10, r.Int);
  // From seed 1: 10 + (31416 x 4 >> 16) = 11.
  f.Run()->RandomSeed = 1;
  // The factor 4 is 13 - 10 + 1: both ends of the range can be drawn.
  EXPECT_EQ(11, Int({System(65), IntToken(10), Comma(), IntToken(13), Close()}));
}

TEST_F(Expressions, FontSizeInPoints) {
  f.AddDefinition(kA, 3);
  Add(kA);
  CommonSeams.GetKindFont = [](ObjectRecord*, LOGFONTW* font) {
    *font = LOGFONTW{};
    // A negative lfHeight is a character height in pixels: 16 x 72 / 96 dpi = 12 points.
    font->lfHeight = -16;
    return 1;
  };
  CommonSeams.ScreenDpi = [] { return 96; };
  EXPECT_EQ(12, Int({ObjectTokenAt(3, 21, kA, 0)}));
}

}  // namespace
