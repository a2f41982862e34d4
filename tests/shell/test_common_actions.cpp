// The actions common to all objects and the animated object's own, on an
// in-memory event frame: directions from vectors and masks, the position
// parameter's layer, spreading and swapping, alterable values grown by
// index, ink coefficients, fonts, the each-object loops, scale and angle,
// and the colour of a pixel of an object's image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/seams.h"
#include "event_text.h"
#include "events/values/expression_evaluator.h"
#include "object_events/common_objects/animated_object.h"
#include "object_events/common_objects/common_actions.h"
#include "object_events/common_objects/common_expressions.h"
#include "object_events/common_objects/common_state.h"
#include "objects/movements/movement_engine.h"
#include "shell/common_object_fixture.h"
#include "velm/bank.h"
#include "velm/host_info.h"
#include "velm/media.h"
#include "velm/surface_library.h"

namespace {

using namespace velm;
using namespace velmtest;

using Actions = CommonObjectTest;

TEST(Directions, FromDelta) {
  struct Case {
    int32_t dx, dy, direction;
  };
  const Case cases[] = {{10, 0, 0},   {0, -10, 8},  {-10, 0, 16}, {0, 10, 24}, {10, 10, 28},
                        {10, -10, 4}, {3, -1, 2},   {-1, -3, 10}, {-10, 10, 20},
                        // |dx| << 8 beyond 32 bits: still nearly horizontal.
                        {16777216, -1, 0}, {2147483647, 1, 0}, {-2147483647, 1000, 16}};
  for (const Case& c : cases) EXPECT_EQ(c.direction, DirectionFromDelta(c.dx, c.dy)) << c.dx << ", " << c.dy;
}

// From seed 1 (the next seed 31416): no bit or all bits draw 31416 >> 11 =
// 15; among three bits the second (31416 x 3 >> 16 = 1); one bit needs no
// draw.
TEST_F(Actions, DirectionFromMask) {
  struct Case {
    uint32_t mask;
    int32_t direction;
    uint16_t seedAfter;
  };
  const Case cases[] = {{0, 15, 31416}, {0xFFFFFFFF, 15, 31416}, {1u | 1u << 8 | 1u << 16, 8, 31416}, {1u << 20, 20, 1}};
  for (const Case& c : cases) {
    f.Run()->RandomSeed = 1;
    EXPECT_EQ(c.direction, PickDirectionFromMask(c.mask)) << std::hex << c.mask;
    EXPECT_EQ(c.seedAfter, f.Run()->RandomSeed) << std::hex << c.mask;
  }
}

// An absolute position's layer is limited to the frame's layers: 99 of 3 is
// the last, a negative one the first.
TEST_F(Actions, PositionLayerWithinTheFrame) {
  f.Frame()->LayerCount = 3;
  auto layerOf = [&](int16_t layer) {
    aw::Position position;
    position.flags = 0x0008;
    position.x = 40;
    position.y = 50;
    position.layer = layer;
    Bytes p = aw::EncodeParam(aw::PositionParam(kParamPosition, position));
    PositionResult at;
    EXPECT_TRUE(ReadPositionParameter(reinterpret_cast<EventParam*>(p.data()), kPositionDirection, &at));
    EXPECT_EQ(40, at.X);
    EXPECT_EQ(50, at.Y);
    EXPECT_EQ(-1, at.Direction);
    return at.Layer;
  };
  EXPECT_EQ(2, layerOf(99));
  EXPECT_EQ(1, layerOf(1));
  EXPECT_EQ(0, layerOf(-5));
}

// Relative to a parent: by offset, or by distance along the parent's
// direction turned by the angle step; no parent object fails.
TEST_F(Actions, PositionRelativeToTheParent) {
  f.AddDefinition(kA);
  ObjectRecord* parent = Add(kA, 100, 100);
  parent->Motion()->Direction = 8;
  parent->Layer = 1;
  ASSERT_EQ(0, f.Prepare());
  auto read = [&](uint16_t flags, int16_t x, int16_t y, int16_t distance, int16_t angle, PositionResult* at) {
    aw::Position position;
    position.parent = kA;
    position.parentType = kProbeKind;
    position.parentIndex = 0;  // the parent's resolved reference
    position.flags = flags;
    position.x = x;
    position.y = y;
    position.distance = distance;
    position.angle = angle;
    position.directions = 1u << 3;
    Bytes p = aw::EncodeParam(aw::PositionParam(kParamPosition, position));
    return ReadPositionParameter(reinterpret_cast<EventParam*>(p.data()), kPositionDirection, at);
  };
  PositionResult at;
  ASSERT_TRUE(read(0, 5, -5, 0, 0, &at));
  EXPECT_EQ(105, at.X);
  EXPECT_EQ(95, at.Y);
  EXPECT_EQ(1, at.Layer);
  EXPECT_EQ(3, at.Direction);
  ASSERT_TRUE(read(0x0001 | 0x0004, 0, 0, 20, 8, &at));  // direction 8 + 8: left
  EXPECT_EQ(80, at.X);
  EXPECT_EQ(100, at.Y);
  EXPECT_EQ(8, at.Direction);
  f.Run()->ObjectTable[parent->Number].object->RunFlags |= kRunDestroying;
  EXPECT_FALSE(read(0, 0, 0, 0, 0, &at));
}

// Spread gives the first object of the walk the start value and each next
// one more.
TEST_F(Actions, SpreadCountsAlongTheWalk) {
  f.AddDefinition(kA);
  for (int i = 0; i < 3; ++i) Add(kA);
  RunActions({Act(kProbeKind, 34, kA, {ShortParam(3, 4), IntParam(5)})});
  std::vector<int32_t> values;
  for (ObjectRecord* o : f.Instances(kA)) values.push_back(GetObjectValue(o->Values(), 4).Int);
  EXPECT_EQ((std::vector<int32_t>{5, 6, 7}), values);
}

// Two objects always swap; one stays.
TEST_F(Actions, SwapExchangesTwoPositions) {
  f.AddDefinition(kA);
  ObjectRecord* a = Add(kA, 10, 20);
  ObjectRecord* b = Add(kA, 30, 40);
  for (uint16_t seed : {1, 2, 77, 65535}) {
    f.Run()->RandomSeed = seed;
    const int32_t ax = a->X, bx = b->X;
    RunActions({Act(kProbeKind, 25, kA)});
    EXPECT_EQ(bx, a->X) << seed;
    EXPECT_EQ(ax, b->X) << seed;
  }
  f.AddDefinition(kB);
  ObjectRecord* alone = Add(kB, 5, 6);
  RunActions({Act(kProbeKind, 25, kB)});
  EXPECT_EQ(5, alone->X);
  EXPECT_EQ(6, alone->Y);
}

// An index beyond the values grows them to index + 10; an index whose grown
// size does not fit is refused and leaves the object as it was.
TEST_F(Actions, AlterableValuesGrowByIndex) {
  f.AddDefinition(kA);
  ObjectRecord* o = Add(kA);
  ValuesPart* v = o->Values();
  ASSERT_EQ(26, v->ValueCount);
  auto set = [&](int32_t index, int32_t value) {
    RunActions({Act(kProbeKind, 31, kA, {IntParam(index, 53), IntParam(value)})});
  };
  set(40, 9);
  ASSERT_EQ(50, v->ValueCount);
  for (int32_t i = 26; i < 50; ++i) {
    const RunValue r = GetObjectValue(v, i);
    EXPECT_EQ(kValueInteger, r.Type) << i;
    EXPECT_EQ(i == 40 ? 9 : 0, r.Int) << i;
  }
  set(0x7FFFFFF6, 1);
  set(-1, 1);
  EXPECT_EQ(50, v->ValueCount);
  // Adding a double makes a double; subtracting integers stays integer.
  RunActions({Act(kProbeKind, 32, kA, {ShortParam(3, 40), ExpressionParam(22, 0, {DoubleToken(0.5)})})});
  EXPECT_EQ(kValueDouble, GetObjectValue(v, 40).Type);
  EXPECT_DOUBLE_EQ(9.5, GetObjectValue(v, 40).Double);
  RunActions({Act(kProbeKind, 33, kA, {ShortParam(3, 1), IntParam(3)})});
  EXPECT_EQ(kValueInteger, GetObjectValue(v, 1).Type);
  EXPECT_EQ(-3, GetObjectValue(v, 1).Int);
}

// With coefficients, semi-transparency 128 is an alpha of 0 and 0 one of
// 255; without, the ink becomes semi-transparent with the value.
TEST_F(Actions, SemiTransparencyAsCoefficient) {
  f.AddDefinition(kA);
  ObjectRecord* o = Add(kA);
  SpritePart* s = o->Sprite();
  f.App()->EffectsUseFlag = 1;
  struct Case {
    int32_t value;
    uint32_t alpha;
  };
  for (const Case& c : {Case{128, 0x00}, Case{0, 0xFF}, Case{64, 0x7F}, Case{500, 0x00}}) {
    s->InkEffect = 0;
    s->InkParam = 0;
    RunActions({Act(kProbeKind, 39, kA, {IntParam(c.value)})});
    EXPECT_EQ(0x1000u, s->InkEffect & 0xFFFF) << c.value;
    EXPECT_EQ(c.alpha << 24 | 0xFFFFFF, static_cast<uint32_t>(s->InkParam)) << c.value;
  }
  f.App()->EffectsUseFlag = 0;
  s->InkEffect = 0;
  RunActions({Act(kProbeKind, 39, kA, {IntParam(40)})});
  EXPECT_EQ(1u, s->InkEffect & 0xFFFF);
  EXPECT_EQ(40u, s->InkParam);
}

// Fonts of the kinds that have one: "map#face#substitute" changes no font
// and empties the caches; a size in points follows the screen's resolution.
struct FontLog {
  static inline std::vector<LOGFONTW> set;
  static inline std::vector<SIZE> sizes;
  static inline int cachesFreed = 0;
};
TEST_F(Actions, FontNamesAndSizes) {
  f.AddDefinition(kA, 3);
  ObjectRecord* text = Add(kA);
  text->Width = 100;
  text->Height = 30;
  FontLog::set.clear();
  FontLog::sizes.clear();
  FontLog::cachesFreed = 0;
  CommonSeams.GetKindFont = [](ObjectRecord*, LOGFONTW* font) {
    *font = LOGFONTW{};
    font->lfHeight = -8;
    std::wcscpy(font->lfFaceName, L"Old");
    return 1;
  };
  CommonSeams.SetKindFont = [](ObjectRecord*, const LOGFONTW* font, const SIZE* size) {
    FontLog::set.push_back(*font);
    if (size) FontLog::sizes.push_back(*size);
  };
  CommonSeams.FreeFontCaches = [] { ++FontLog::cachesFreed; };
  CommonSeams.ScreenDpi = [] { return 96; };
  RunActions({Act(3, 50, kA, {NameParam(u"map#Arial#Courier#")})});
  EXPECT_TRUE(FontLog::set.empty());
  EXPECT_EQ(1, FontLog::cachesFreed);
  RunActions({Act(3, 50, kA, {NameParam(u"Tahoma")})});
  ASSERT_EQ(1u, FontLog::set.size());
  EXPECT_STREQ(L"Tahoma", FontLog::set[0].lfFaceName);
  RunActions({Act(3, 51, kA, {IntParam(12), IntParam(0)})});
  ASSERT_EQ(2u, FontLog::set.size());
  EXPECT_EQ(-16, FontLog::set[1].lfHeight);
  EXPECT_TRUE(FontLog::sizes.empty());
  // Resized with the font: 16 / 8 times the object's size.
  RunActions({Act(3, 51, kA, {IntParam(12), IntParam(1)})});
  ASSERT_EQ(1u, FontLog::sizes.size());
  EXPECT_EQ(200, FontLog::sizes[0].cx);
  EXPECT_EQ(60, FontLog::sizes[0].cy);
}

// Loop "Walk" over three objects runs the events of "walk" once per object
// with the loop index 0, 1, 2; over a definition without objects nothing.
// The loop's condition names it by a constant or by an expression, the loop
// action by an expression or a constant (each on a frame of its own: a
// frame numbers its loops' constant names once).
struct LoopNames {
  const char* started;
  const char* listened;
};
void PrintTo(const LoopNames& names, std::ostream* out) { *out << names.started << " / " << names.listened; }
class EachObjectLoopNames : public CommonObjectTest, public ::testing::WithParamInterface<LoopNames> {};
TEST_P(EachObjectLoopNames, WalkTheirObjects) {
  f.AddDefinition(kA);
  f.AddDefinition(kB);
  for (int i = 0; i < 3; ++i) Add(kA);
  f.SetProgram(Program({
      Ev({Cnd(-1, 0)}, {Act(kProbeKind, 76, kA, {aw::ExpressionParam(kParamStringExpression, GetParam().started)})}),
      Ev({Cnd(kProbeKind, 40, kA, {aw::ExpressionParam(kParamStringExpression, GetParam().listened)})},
         {Act(kProbeKind, 81, kA, {ExpressionParam(22, 0, {ObjectTokenAt(kProbeKind, 34, kA, 0)})})}),
      Ev({Cnd(-1, 0)}, {Act(kProbeKind, 76, kB, {NameParam(u"walk")})}),
  }));
  ASSERT_EQ(0, f.Prepare());
  f.Raise(ConditionCode(-1, 0));
  const auto a = f.Instances(kA);
  EXPECT_EQ((std::vector<ProbeEntry>{{a[0]->Number, 0, 0}, {a[1]->Number, 0, 1}, {a[2]->Number, 0, 2}}), f.Log());
}
INSTANTIATE_TEST_SUITE_P(Loop, EachObjectLoopNames,
                         ::testing::Values(LoopNames{"\"Walk\"", "\"walk\""}, LoopNames{"\"Walk\"", "\"wa\" + \"lk\""},
                                           LoopNames{"\"W\" + \"alk\"", "\"walk\""}));

// A running loop of no object (its array could not grow) selects nothing and
// its index reads 0, instead of a step taken modulo 0.
TEST_F(Actions, LoopOfNoObjectSelectsNothing) {
  f.AddDefinition(kA);
  Add(kA);
  CommonObjectState* state = CommonStateOf(f.Run());
  ASSERT_NE(nullptr, state);
  wchar_t name[] = L"walk";
  EachObjectLoop empty{};
  empty.Name = name;
  empty.Reference = 0;
  empty.Step = 3;
  state->Running[1] = &empty;
  f.SetProgram(Program({Ev({Cnd(-1, 0), Cnd(kProbeKind, 40, kA, {NameParam(u"walk")})},
                           {Act(kProbeKind, 81, kA, {ExpressionParam(22, 0, {ObjectTokenAt(kProbeKind, 34, kA, 0)})})}),
                        Ev({Cnd(-1, 0)}, {Act(kProbeKind, 81, kA, {ExpressionParam(22, 0, {ObjectTokenAt(kProbeKind, 34, kA, 0)})})})}));
  ASSERT_EQ(0, f.Prepare());
  f.Raise(ConditionCode(-1, 0));
  state->Running[1] = nullptr;
  EXPECT_EQ((std::vector<ProbeEntry>{{f.Instances(kA)[0]->Number, 0, 0}}), f.Log());
}

// ---- The animated object.

TEST_F(Actions, ScaleTwiceMovesOnce) {
  f.AddDefinition(kA);
  ObjectRecord* o = Add(kA);
  RunActions({Act(kProbeKind, 85, kA, {ExpressionParam(22, 0, {IntToken(2)}), IntParam(1)})});
  EXPECT_EQ(2.0f, o->Motion()->ScaleX);
  EXPECT_EQ(2.0f, o->Motion()->ScaleY);
  EXPECT_TRUE(o->Sprite()->State & kSpriteResample);
  EXPECT_EQ(1, o->Motion()->Moved);
  o->Motion()->Moved = 0;
  SetObjectScale(o, 1, 2.0f, 2.0f);
  EXPECT_EQ(0, o->Motion()->Moved);
  SetObjectScale(o, 0, 2.0f, 2.0f);  // the resampling changes
  EXPECT_EQ(1, o->Motion()->Moved);
}

struct EngineLog {
  static inline std::vector<float> angles;
};
TEST_F(Actions, AngleWrapsAndEnginesTurnTheirBody) {
  f.AddDefinition(kA);
  ObjectRecord* o = Add(kA);
  struct Case {
    double angle;
    float expected;
  };
  for (const Case& c : {Case{-90, 270.0f}, Case{725, 5.0f}, Case{360, 0.0f}, Case{12.5, 12.5f}}) {
    SetObjectAngle(o, c.angle, 1);
    EXPECT_EQ(c.expected, o->Motion()->Angle) << c.angle;
  }
  EXPECT_TRUE(o->Sprite()->State & kSpriteAntialias);
  EngineLog::angles.clear();
  CommonSeams.HasEngineMovement = [](ObjectRecord*) { return 1; };
  CommonSeams.SetEngineAngle = [](ObjectRecord*, float a) { EngineLog::angles.push_back(a); };
  SetObjectAngle(o, -90, 0);
  EXPECT_EQ((std::vector<float>{270.0f}), EngineLog::angles);
  EXPECT_EQ(12.5f, o->Motion()->Angle);
  EXPECT_TRUE(o->Sprite()->State & kSpriteAntialias);
}

// The colour of a pixel of the object's 32-bit image as 0x00BBGGRR; outside
// the image 0.
TEST_F(Actions, ColourAtAPixel) {
  InitSurfaceLibrary();
  MediaContext* context = CreateMediaContext(GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(nullptr, context);
  SetDisplayMode(context, kModeRGB32);
  std::vector<uint32_t> pixels(4 * 4, 0);
  pixels[2 * 4 + 1] = 0x00112233;  // x 1, y 2: red 0x11, green 0x22, blue 0x33
  const uint32_t image = ::AddImage(context, 4, 4, 0, 0, 0, 0, 0, 0, pixels.data(), nullptr);
  ASSERT_NE(0u, image);
  f.Run()->Media = context;
  f.AddDefinition(kA);
  ObjectRecord* o = Add(kA);
  o->Motion()->Image = image;
  ASSERT_EQ(0, f.Prepare());
  auto colourAt = [&](int32_t x, int32_t y) {
    Bytes p = aw::EncodeParam(ExpressionParam(22, 0, {ObjectTokenAt(kProbeKind, 80, kA, 0), IntToken(x), Comma(), IntToken(y), Close()}));
    return EvaluateParameterInt(reinterpret_cast<EventParam*>(p.data()));
  };
  RegisterAnimatedObjectRoutines();  // in place of the probe kind's expressions
  EXPECT_EQ(0x00332211, colourAt(1, 2));
  EXPECT_EQ(0, colourAt(1, 3));
  EXPECT_EQ(0, colourAt(10, 2));
  f.Run()->Media = nullptr;
  DestroyMediaContext(context);
  FreeSurfaceLibrary();
}

// ---- Damaged programs that preparation lets through: each lies against a
// guard page, and nothing is read past a parameter or the program.

// A stored file name (code 40) without its terminator: "pic".
aw::EventParam UnterminatedName() {
  aw::EventParam name = aw::FileNameParam(40, u"pic");
  name.texts[0].width = 3;
  return name;
}

std::vector<std::wstring> g_files;
void SeeFrameImage(ObjectRecord*, const wchar_t* file, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                   uint32_t) {
  g_files.push_back(file);
}
void SeeImageFile(const wchar_t* file, int32_t, int32_t, int32_t, int32_t, uint32_t) { g_files.push_back(file); }

class DamagedActions : public CommonObjectTest {
 protected:
  // Prepares the events as the frame's program, lying against a guard page,
  // and raises system condition 0.
  void RunGuarded(const std::vector<aw::EventGroup>& events) {
    SetGuardPageMode(true);
    f.SetProgram(Program(events));
    SetGuardPageMode(false);
    ASSERT_EQ(0, f.Prepare());
    f.Raise(ConditionCode(-1, 0));
  }
};

// Spread (34) and set string (49) without any parameter do nothing.
TEST_F(DamagedActions, ActionsWithoutTheirParameters) {
  f.AddDefinition(kA);
  ObjectRecord* o = Add(kA);
  RunGuarded({Ev({Cnd(-1, 0)}, {Act(kProbeKind, 34, kA), Act(kProbeKind, 49, kA)})});
  EXPECT_EQ(0, GetObjectValue(o->Values(), 0).Int);
}

// The file names of the frame image (89) and image file (90) actions end
// with their parameter, not at the next zero of what follows it.
TEST_F(DamagedActions, FileNamesEndWithTheirParameter) {
  f.AddDefinition(kA);
  Add(kA);
  CommonSeams.LoadAnimationFrameImage = SeeFrameImage;
  CommonSeams.LoadImageFile = SeeImageFile;
  g_files.clear();
  RunGuarded({Ev({Cnd(-1, 0)}, {Act(kProbeKind, 89, kA, {UnterminatedName(), IntParam(1), IntParam(2), IntParam(3)}),
                                Act(kProbeKind, 90, kA, {UnterminatedName(), IntParam(4), IntParam(5)})})});
  EXPECT_EQ((std::vector<std::wstring>{L"pic", L"pic"}), g_files);
  // The last parameter of the program: the name ends with it too.
  g_files.clear();
  RunGuarded({Ev({Cnd(-1, 0)}, {Act(kProbeKind, 90, kA, {UnterminatedName()})})});
  EXPECT_EQ((std::vector<std::wstring>{L"pic"}), g_files);
}

// An on-loop condition whose name is no expression (a short parameter
// whose bytes look like a text token far longer than the program) does not
// hold and reads nothing of it.
TEST_F(DamagedActions, LoopNameThatIsNoExpression) {
  f.AddDefinition(kA);
  ObjectRecord* o = Add(kA);
  Bytes fake;
  Put16(fake, 0);
  Put32(fake, static_cast<uint32_t>(kTokenStringConstant));
  Put16(fake, 0x7FF0);
  const aw::EventItem set = Act(kProbeKind, 31, kA, {ShortParam(3, 0), IntParam(7)});
  RunGuarded({Ev({Cnd(-1, 0)}, {Act(-1, 14, 0, {NameParam(u"a"), IntParam(1)})}),
              Ev({Cnd(-1, 15, 0, {Param(3, fake)})}, {set})});
  EXPECT_EQ(0, GetObjectValue(o->Values(), 0).Int);
  // The same event with the name as an expression holds.
  RunGuarded({Ev({Cnd(-1, 0)}, {Act(-1, 14, 0, {NameParam(u"a"), IntParam(1)})}),
              Ev({Cnd(-1, 15, 0, {NameParam(u"a")})}, {set})});
  EXPECT_EQ(7, GetObjectValue(o->Values(), 0).Int);
}

}  // namespace
