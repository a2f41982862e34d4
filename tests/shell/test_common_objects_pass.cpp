// Common actions on objects made by the player with real sprites (the pass
// harness): the sprite-order group and the choice of a movement of the
// definition.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "shell/pass_events.h"
#include "support/object_pass.h"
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

}  // namespace
