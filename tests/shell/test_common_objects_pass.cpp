// Common actions on objects made by the player with real sprites (the pass
// harness): the sprite-order group, moving behind or in front of another
// object, moving to another layer, the choice of a movement of the
// definition, the ink effects and shader effects of the sprite, and the
// paired each-object loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "effects.h"
#include "events/values/run_values.h"
#include "object_events/common_objects/common_seams.h"
#include "ground/records/stored_frame.h"
#include "objects/values/object_values.h"
#include "shell/pass_events.h"
#include "support/object_pass.h"
#include "velm/effect.h"
#include "velm/sprite.h"

namespace {

using namespace velm;
using namespace velmtest;
namespace aw = velm::appwriter;

aw::ObjectData StillObject(uint16_t image, int movements = 1) {
  aw::ObjectData data;
  for (int i = 0; i < movements; ++i) data.movements.push_back(aw::Movement{});
  aw::AnimationDirection frames;
  frames.frames = {image};
  aw::Animation shown;
  shown.directions[0] = frames;
  data.animations = {shown};
  return data;
}

// Three objects brought to the front go in front of the others and keep
// their order among themselves; sent to the back, the same behind.
TEST(CommonActionsWithSprites, OrderGroupKeepsItsOrder) {
  ObjectPass pass;
  const uint16_t image = static_cast<uint16_t>(pass.AddImage(16, 16, 8, 8));
  const uint16_t defA = pass.AddDefinition(StillObject(image));
  const uint16_t defB = pass.AddDefinition(StillObject(image));
  pass.Start();
  std::vector<ObjectRecord*> a;
  for (int i = 0; i < 3; ++i) a.push_back(pass.Create(defA, 50, 50));
  ObjectRecord* b = pass.Create(defB, 50, 50);
  ASSERT_NE(nullptr, b);
  pass.Draw();
  DisplayWindow* display = pass.Display();
  auto front = [&](ObjectRecord* x, ObjectRecord* y) {
    return IsSpriteInFront(display, x->Motion()->Sprite, y->Motion()->Sprite) != 0;
  };
  // The three in their order from back to front.
  auto byDepth = [&] {
    std::vector<ObjectRecord*> sorted = a;
    std::sort(sorted.begin(), sorted.end(), [&](ObjectRecord* x, ObjectRecord* y) { return front(y, x); });
    return sorted;
  };
  const std::vector<ObjectRecord*> order = byDepth();
  PassEvents events(pass);
  events.Run({Act(2, 57, defA)});
  for (ObjectRecord* o : a) EXPECT_TRUE(front(o, b));
  EXPECT_EQ(order, byDepth());
  events.Run({Act(2, 58, defA)});
  for (ObjectRecord* o : a) EXPECT_TRUE(front(b, o));
  EXPECT_EQ(order, byDepth());
}

// A movement index equal to the definition's count selects nothing; one
// below it starts that movement.
TEST(CommonActionsWithSprites, SelectMovementWithinTheDefinition) {
  ObjectPass pass;
  const uint16_t image = static_cast<uint16_t>(pass.AddImage(16, 16, 8, 8));
  const uint16_t def = pass.AddDefinition(StillObject(image, 2));
  pass.Start();
  ObjectRecord* o = pass.Create(def, 50, 50);
  ASSERT_NE(nullptr, o);
  PassEvents events(pass);
  auto select = [&](int32_t index) {
    events.Run({Act(2, 13, def, {ExpressionParam(kParamExpression, 0, {IntToken(index)})})});
  };
  select(2);
  EXPECT_EQ(0, o->Movement()->MovementIndex);
  select(1);
  EXPECT_EQ(1, o->Movement()->MovementIndex);
  select(-1);
  EXPECT_EQ(1, o->Movement()->MovementIndex);
}

std::string Handle(uint16_t def) { return "active@" + std::to_string(def); }

// Three objects' sprites from back to front.
std::vector<ObjectRecord*> BackToFront(ObjectPass& pass, std::vector<ObjectRecord*> objects) {
  std::sort(objects.begin(), objects.end(), [&](ObjectRecord* x, ObjectRecord* y) {
    return IsSpriteBehind(pass.Display(), x->Motion()->Sprite, y->Motion()->Sprite) != 0;
  });
  return objects;
}

// Moving x behind y (or in front of it) puts x right behind (in front of)
// y, passing the objects between them; when x is already on that side of y
// nothing moves, however far apart they are.
TEST(CommonActionsWithSprites, MoveBehindAndInFrontOfAnother) {
  struct Case {
    const char* what;
    int action;
    const char* created;   // back to front, as created
    const char* expected;  // back to front afterwards
  };
  const Case cases[] = {
      {"x in front, behind y", 59, "yzx", "xyz"},
      {"x already behind y", 59, "xzy", "xzy"},
      {"x behind, in front of y", 60, "xzy", "zyx"},
      {"x already in front of y", 60, "yzx", "yzx"},
      {"x next to y, behind it", 59, "zyx", "zxy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectPass pass;
    const uint16_t image = static_cast<uint16_t>(pass.AddImage(16, 16, 8, 8));
    std::map<char, uint16_t> defs;
    for (const char name : std::string("xyz")) defs[name] = pass.AddDefinition(StillObject(image));
    pass.Start();
    std::map<char, ObjectRecord*> objects;
    for (const char* at = c.created; *at; ++at) objects[*at] = pass.Create(defs[*at], 50, 50);
    pass.Draw();
    auto order = [&] {
      std::string names;
      for (ObjectRecord* o : BackToFront(pass, {objects['x'], objects['y'], objects['z']}))
        for (const auto& [name, object] : objects)
          if (object == o) names += name;
      return names;
    };
    ASSERT_EQ(c.created, order());
    PassEvents events(pass);
    events.RunText("event\n if system 0\n do " + Handle(defs['x']) + " " + std::to_string(c.action) + "\n  1 " +
                   Handle(defs['y']) + "\nend\n");
    EXPECT_EQ(c.expected, order());
  }
}

// Moving to layer n (1-based) puts the object and its sprite on layer n - 1
// with the next order key of that layer, in front of its objects; a layer the frame lacks, or the
// object's own, changes nothing. A hidden layer hides the object; back on a
// shown layer it shows again, unless it was hidden by an action of its own.
TEST(CommonActionsWithSprites, MoveToLayer) {
  ObjectPass::Options options;
  options.layers = 3;
  ObjectPass pass(options);
  const uint16_t image = static_cast<uint16_t>(pass.AddImage(16, 16, 8, 8));
  const uint16_t def = pass.AddDefinition(StillObject(image));
  const uint16_t other = pass.AddDefinition(StillObject(image));
  pass.Start();
  ObjectRecord* there = pass.Create(other, 50, 50, 0, 0, 2);
  ObjectRecord* o = pass.Create(def, 50, 50);
  ASSERT_TRUE(o && there);
  ASSERT_EQ(2, there->Layer);
  pass.Draw();
  FrameLayer* layers = pass.Frame()->Layers;
  PassEvents events(pass);
  auto move = [&](int32_t n) {
    events.RunText("event\n if system 0\n do " + Handle(def) + " 61\n  22 " + std::to_string(n) + "\nend\n");
  };
  const int32_t counter = layers[2].ObjectCounter;
  move(3);
  EXPECT_EQ(2, o->Layer);
  EXPECT_EQ(2u, o->Sprite()->Layer);
  EXPECT_EQ(2, GetSpriteLayer(pass.Display(), o->Motion()->Sprite));
  EXPECT_EQ(counter + 1, layers[2].ObjectCounter);
  EXPECT_EQ(counter + 1, o->Sprite()->Order);
  EXPECT_TRUE(IsSpriteInFront(pass.Display(), o->Motion()->Sprite, there->Motion()->Sprite)) << "the layer's newest";
  for (const int32_t n : {0, 4, -1, 3}) {
    SCOPED_TRACE(n);
    move(n);
    EXPECT_EQ(2, o->Layer);
    EXPECT_EQ(2, GetSpriteLayer(pass.Display(), o->Motion()->Sprite));
    EXPECT_EQ(counter + 1, layers[2].ObjectCounter);
  }
  // Layer 2 (index 1) hidden.
  layers[1].Flags &= ~static_cast<uint32_t>(kLayerVisible);
  move(2);
  EXPECT_EQ(1, o->Layer);
  EXPECT_TRUE(o->Sprite()->State & kSpriteHidden);
  move(1);
  EXPECT_EQ(0, o->Layer);
  EXPECT_FALSE(o->Sprite()->State & kSpriteHidden) << "shown again on a shown layer";
  events.RunText("event\n if system 0\n do " + Handle(def) + " 26\nend\n");
  ASSERT_TRUE(o->Sprite()->State & kSpriteHidden);
  move(3);
  EXPECT_EQ(2, o->Layer);
  EXPECT_TRUE(o->Sprite()->State & kSpriteHidden) << "hidden by its own action";
}

std::vector<std::wstring> g_textureFiles;
uint32_t SeeTextureFile(const wchar_t* file) {
  g_textureFiles.push_back(file);
  return 0;
}

// The texture action (67) takes a stored file name (code 40) as far as its
// parameter goes: a name the program left without terminator is not read on
// into the parameters after it.
TEST(CommonActionsWithSprites, TextureFileNamesEndWithTheirParameter) {
  ObjectPass pass;
  const uint16_t image = static_cast<uint16_t>(pass.AddImage(16, 16, 8, 8));
  const uint16_t def = pass.AddDefinition(StillObject(image));
  pass.Start();
  aw::EffectBank bank;
  aw::Effect tint;
  tint.name = "Tint";
  tint.data = {0xDE, 0xC0, 0xAD, 0x0B};
  tint.params = {{"texture", aw::kParamImage}};
  bank.effects = {tint};
  std::vector<uint8_t> stored = bank.Encode();
  pass.App()->EffectBank = stored.data();
  pass.App()->EffectBankSize = static_cast<uint32_t>(stored.size());
  ObjectRecord* o = pass.Create(def, 50, 50);
  ASSERT_NE(nullptr, o);
  PassEvents events(pass);
  events.RunText("event\n if system 0\n do " + Handle(def) + " 63\n  45 \"Tint\"\nend\n");
  ASSERT_EQ(13u, o->Sprite()->InkEffect & 0xFFF);
  const CommonObjectSeams saved = CommonSeams;
  CommonSeams.LoadTextureImage = SeeTextureFile;
  g_textureFiles.clear();
  events.RunText("event\n if system 0\n do " + Handle(def) +
                 " 67\n  45 \"texture\"\n  40 raw u16 112 u16 105 u16 99\n  22 1\nend\n");
  events.RunText("event\n if system 0\n do " + Handle(def) + " 67\n  45 \"texture\"\n  40 \"pic\"\nend\n");
  CommonSeams = saved;
  EXPECT_EQ((std::vector<std::wstring>{L"pic", L"pic"}), g_textureFiles);
  pass.App()->EffectBank = nullptr;
  pass.App()->EffectBankSize = 0;
}

// The ink-effect action: the code replaces the low 12 bits and keeps the
// others; only semi-transparency (1) keeps the action's parameter. A shader
// effect taken by name is made from the application's bank and takes the
// coefficient the object had; its parameters are set by name with the value's
// type; the alpha and colour coefficients change its coefficient; leaving it
// for another ink releases it.
TEST(CommonActionsWithSprites, InkAndShaderEffects) {
  ObjectPass pass;
  const uint16_t image = static_cast<uint16_t>(pass.AddImage(16, 16, 8, 8));
  const uint16_t def = pass.AddDefinition(StillObject(image));
  pass.Start();
  aw::EffectBank bank;
  aw::Effect tint;
  tint.name = "Tint";
  tint.data = {0xDE, 0xC0, 0xAD, 0x0B};
  tint.params = {{"amount", aw::kParamFloat}, {"steps", aw::kParamInt}};
  bank.effects = {tint};
  std::vector<uint8_t> stored = bank.Encode();
  pass.App()->EffectBank = stored.data();
  pass.App()->EffectBankSize = static_cast<uint32_t>(stored.size());
  pass.App()->EffectsUseFlag = 0;
  ObjectRecord* o = pass.Create(def, 50, 50);
  ASSERT_NE(nullptr, o);
  SpritePart* s = o->Sprite();
  PassEvents events(pass);
  auto act = [&](int n, const std::string& params, bool changes = true) {
    o->Motion()->Moved = 0;
    events.RunText("event\n if system 0\n do " + Handle(def) + " " + std::to_string(n) + "\n" + params + "\nend\n");
    EXPECT_EQ(changes ? 1 : 0, o->Motion()->Moved) << "action " << n << " " << params;
  };
  struct Ink {
    uint32_t word, param;  // before
    uint16_t code;
    uint32_t given;
    uint32_t wordAfter, paramAfter;
  };
  const Ink inks[] = {
      {0, 0, 1, 40, 1, 40},
      {0x1000, 0x80FFFFFF, 1, 64, 0x1001, 64},
      {0x1001, 64, 3, 99, 0x1003, 0},
      {0x10000002, 0, 9, 5, 0x10000009, 0},
  };
  for (const Ink& ink : inks) {
    s->InkEffect = ink.word;
    s->InkParam = ink.param;
    act(38, "  43 raw u16 " + std::to_string(ink.code) + " u32 " + std::to_string(ink.given));
    EXPECT_EQ(ink.wordAfter, s->InkEffect) << ink.code;
    EXPECT_EQ(ink.paramAfter, s->InkParam) << ink.code;
  }

  // Semi-transparency 64 becomes the coefficient 0x7FFFFFFF of the shader.
  s->InkEffect = 1;
  s->InkParam = 64;
  act(63, "  45 \"Tint\"");
  ASSERT_EQ(13u, s->InkEffect & 0xFFF);
  auto* effect = reinterpret_cast<CEffectEx*>(s->InkParam);
  ASSERT_NE(nullptr, effect);
  EXPECT_TRUE(s->State & kSpriteOwnEffect);
  EXPECT_EQ(0x7FFFFFFF, effect->GetIndex());
  const int amount = effect->GetParamIndex("amount"), steps = effect->GetParamIndex("steps");
  ASSERT_GE(amount, 0);
  ASSERT_GE(steps, 0);
  act(64, "  45 \"steps\"\n  22 7");
  EXPECT_EQ(7, effect->GetParamInt(steps));
  act(64, "  45 \"amount\"\n  22 2.5");
  EXPECT_FLOAT_EQ(2.5f, effect->GetParamFloat(amount));
  act(64, "  45 \"st\" + \"eps\"\n  22 11");
  EXPECT_EQ(11, effect->GetParamInt(steps)) << "a name made by an expression";
  act(64, "  45 \"none\"\n  22 12", false);
  EXPECT_EQ(11, effect->GetParamInt(steps));
  act(65, "  22 55");
  EXPECT_EQ(0xC8FFFFFFu, static_cast<uint32_t>(effect->GetIndex()));
  act(66, "  22 0x0000FF");
  EXPECT_EQ(0xC8FF0000u, static_cast<uint32_t>(effect->GetIndex())) << "red kept in the alpha's coefficient";
  act(39, "  22 64");
  EXPECT_EQ(0x7FFF0000u, static_cast<uint32_t>(effect->GetIndex())) << "semi-transparency as the alpha";
  act(65, "  22 300");
  EXPECT_EQ(0x00FF0000u, static_cast<uint32_t>(effect->GetIndex()));
  // An unknown name changes nothing; a built-in one replaces the shader and
  // takes its coefficient.
  act(63, "  45 \"Nowhere\"", false);
  EXPECT_EQ(effect, reinterpret_cast<CEffectEx*>(s->InkParam));
  act(63, "  45 \"Add\"");
  EXPECT_EQ(9u, s->InkEffect & 0xFFF);
  EXPECT_TRUE(s->InkEffect & 0x1000);
  EXPECT_EQ(0x00FF0000u, s->InkParam);
  EXPECT_FALSE(s->State & kSpriteOwnEffect);
  // A shader again, then a plain ink: the shader goes.
  act(63, "  45 \"Tint\"");
  ASSERT_EQ(13u, s->InkEffect & 0xFFF);
  EXPECT_EQ(0x00FF0000, reinterpret_cast<CEffectEx*>(s->InkParam)->GetIndex());
  act(38, "  43 raw u16 1 u32 30");
  EXPECT_EQ(1u, s->InkEffect & 0xFFF);
  EXPECT_EQ(30u, s->InkParam);
  EXPECT_FALSE(s->State & kSpriteOwnEffect);
  // Without coefficient, the alpha action makes one over white.
  s->InkEffect = 2;
  s->InkParam = 0;
  act(65, "  22 0");
  EXPECT_EQ(0x1002u, s->InkEffect);
  EXPECT_EQ(0xFFFFFFFFu, s->InkParam);
  act(66, "  22 0x00FF00");
  EXPECT_EQ(0xFF00FF00u, s->InkParam);
  pass.App()->EffectBank = nullptr;
  pass.App()->EffectBankSize = 0;
}

// The paired loop walks the first object's definition with the second
// object's following it step by step (the second's chain wrapping when it is
// shorter), then the second's with the first's following: in each step the
// loop's conditions pick the two objects of that step.
TEST(CommonActionsWithSprites, PairedEachObjectLoop) {
  ObjectPass pass;
  const uint16_t image = static_cast<uint16_t>(pass.AddImage(16, 16, 8, 8));
  const uint16_t a = pass.AddDefinition(StillObject(image));
  const uint16_t b = pass.AddDefinition(StillObject(image));
  pass.Start();
  std::vector<ObjectRecord*> as, bs;
  for (int i = 0; i < 3; ++i) as.push_back(pass.Create(a, 10 + 20 * i, 50));
  for (int i = 0; i < 2; ++i) bs.push_back(pass.Create(b, 10 + 20 * i, 100));
  auto set = [](ObjectRecord* o, int n, int32_t v) {
    RunValue value{};
    SetInt(&value, v);
    SetObjectValue(o->Values(), n, value);
  };
  // Value 1: an identity of each object.
  const int32_t aIds[] = {1, 2, 4}, bIds[] = {10, 20};
  for (int i = 0; i < 3; ++i) set(as[i], 1, aIds[i]);
  for (int i = 0; i < 2; ++i) set(bs[i], 1, bIds[i]);
  PassEvents events(pass);
  const std::string A = Handle(a), B = Handle(b);
  events.RunText("event\n if system 0\n do " + A + " 77\n  45 \"Pair\"\n  1 " + B +
                 "\nend\n"
                 "event\n if " + A + " 40\n  45 \"pair\"\n if " + B + " 40\n  45 \"PAIR\"\n"
                 " do " + A + " 32\n  53 0\n  22 e(" + B + ", 16){i16 1}\n"
                 " do " + A + " 32\n  53 2\n  22 e(" + A + ", 34) + 1\nend\n"
                 "event\n if " + B + " 40\n  45 \"pair\"\n if " + A + " 40\n  45 \"pair\"\n"
                 " do " + B + " 32\n  53 0\n  22 e(" + A + ", 16){i16 1}\nend\n");
  auto value = [](ObjectRecord* o, int n) { return GetObjectValue(o->Values(), n).Int; };
  // The walks go in instance order, the newest first: a3 with b2, a2 with
  // b1, a1 with b2 again.
  EXPECT_EQ(20, value(as[2], 0));
  EXPECT_EQ(10, value(as[1], 0));
  EXPECT_EQ(20, value(as[0], 0));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(3 - i, value(as[i], 2)) << "the loop index of a" << i + 1;
  // Then the pair's walk: b2 (steps 0 and 2) with a3 and a1, b1 with a2.
  EXPECT_EQ(4 + 1, value(bs[1], 0));
  EXPECT_EQ(2, value(bs[0], 0));
}

}  // namespace
