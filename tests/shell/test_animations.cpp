// Animations on the pass harness: the choice of animation by speed, the
// nearest defined direction (with the way the object turns deciding a tie),
// stepping frames by the animation speed, repeat counts with the finished
// event, the filling of undefined directions and animations at frame start,
// appearing and disappearing, and damaged animation blocks read within the
// data.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/seams.h"
#include "data/reader/byte_source.h"
#include "data/reader/object_def_data.h"
#include "objects/animations/animations.h"
#include "support/guard.h"
#include "support/object_pass.h"

namespace {

namespace aw = velm::appwriter;
using velm::ObjectRecord;

aw::AnimationDirection Frames(std::vector<uint16_t> frames, uint8_t speed = 100, int16_t repeat = 0,
                              int16_t loopBack = 0) {
  aw::AnimationDirection d;
  d.minSpeed = d.maxSpeed = speed;
  d.repeat = repeat;
  d.loopBack = loopBack;
  d.frames = std::move(frames);
  return d;
}

// An animation defined in the given directions, each showing `frames`.
aw::Animation In(std::vector<int> directions, const aw::AnimationDirection& d) {
  aw::Animation a;
  for (int n : directions) a.directions[n] = d;
  return a;
}

// A definition without movements whose animations are given by number
// (missing numbers undefined).
aw::ObjectData WithAnimations(std::vector<std::optional<aw::Animation>> animations) {
  aw::ObjectData data;
  data.flags = 0x0330;
  data.animations = std::move(animations);
  return data;
}

// The loaded definition's animations block: slot i, and entry d of the
// record of animation i.
int16_t Slot(const velm::ObjectDef* def, uint32_t i) {
  const uint32_t block = velm::ReadU16(def->Data + velm::kDefAnimationsOffset);
  return velm::ReadI16(def->Data + block + 4 + 2 * i);
}
uint16_t Entry(const velm::ObjectDef* def, uint32_t i, uint32_t d) {
  const uint32_t block = velm::ReadU16(def->Data + velm::kDefAnimationsOffset);
  const int16_t slot = Slot(def, i);
  return velm::ReadU16(def->Data + block + (slot < 0 ? -slot : slot) + 2 * d);
}

class Animations : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 8; ++i) img[i] = static_cast<uint16_t>(pass.AddImage(10 + i, 10, 0, 0));
  }
  velmtest::ObjectPass pass;
  uint16_t img[8] = {};
};

// The wanted walking animation becomes stopped or running by the speed; a
// number beyond the count, or a negative one, shows the last animation.
TEST_F(Animations, ChoiceBySpeed) {
  const uint16_t def = pass.AddDefinition(WithAnimations({In({0}, Frames({img[0]})), In({0}, Frames({img[1]})),
                                                          In({0}, Frames({img[2]}))}));
  pass.Start();
  ObjectRecord* object = pass.Create(def, 100, 100);
  ASSERT_NE(nullptr, object);
  struct Case {
    int32_t wanted, speed;
    int32_t animation;
    uint16_t image;
  };
  const Case cases[] = {
      {1, 74, 1, img[1]}, {1, 75, 2, img[2]}, {1, 0, 0, img[0]}, {0, 50, 0, img[0]},
      {7, 0, 7, img[2]},  {-1, 0, -1, img[2]}, {2, 0, 2, img[2]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "wanted " << c.wanted << " speed " << c.speed);
    object->Motion()->WantedAnimation = c.wanted;
    object->Motion()->Speed = c.speed;
    velm::AnimateObject(object, 0);
    EXPECT_EQ(c.animation, object->Animation()->CurrentAnimation);
    EXPECT_EQ(c.image, object->Motion()->Image);
  }
  // The service word sets the wanted animation and animates.
  using Service = int32_t (*)(ObjectRecord*, int32_t);
  auto service = reinterpret_cast<Service>(pass.Run()->RunObjectServices[247 - 215]);
  object->Motion()->Speed = 0;
  service(object, 1);
  EXPECT_EQ(img[0], object->Motion()->Image);
  EXPECT_EQ(10, object->Width);
}

// Frames step by the animation speed; a repeat count plays the loop again
// from the loop-back frame and ends on the last frame with one finished event.
TEST_F(Animations, FramesAndRepeats) {
  const uint16_t fast = pass.AddDefinition(WithAnimations({In({0}, Frames({img[0], img[1], img[2]}, 100, 2, 1))}));
  const uint16_t slow = pass.AddDefinition(WithAnimations({In({0}, Frames({img[0], img[1], img[2], img[3]}, 50))}));
  pass.Start();
  ObjectRecord* a = pass.Create(fast, 100, 100);
  ObjectRecord* b = pass.Create(slow, 100, 200);
  ASSERT_TRUE(a && b);
  std::vector<uint16_t> shownA = {static_cast<uint16_t>(a->Motion()->Image)};
  std::vector<uint16_t> shownB = {static_cast<uint16_t>(b->Motion()->Image)};
  for (int i = 0; i < 8; ++i) {
    pass.Pass();
    shownA.push_back(static_cast<uint16_t>(a->Motion()->Image));
    shownB.push_back(static_cast<uint16_t>(b->Motion()->Image));
  }
  EXPECT_EQ((std::vector<uint16_t>{img[0], img[1], img[2], img[1], img[2], img[2], img[2], img[2], img[2]}), shownA);
  EXPECT_EQ((std::vector<uint16_t>{img[0], img[0], img[1], img[1], img[2], img[2], img[3], img[3], img[0]}), shownB);
  ASSERT_EQ(1u, pass.events.size());
  EXPECT_EQ(a, pass.events[0].object);
  EXPECT_EQ(0xFFFE0002u, pass.events[0].code);
  EXPECT_EQ(0, pass.events[0].value) << "the event value is the animation that ended";
  EXPECT_EQ(0, a->Animation()->FrameCount);
  EXPECT_EQ(2, a->Animation()->CurrentAnimFrame);
}

// A change of animation starts counting the frame time again, unless the
// definition keeps it (object flag 0x100000). At 50 a pass the first
// animation has counted 100 after its creation and one pass, a frame's
// whole time but not more: kept, it steps the second animation at its first
// pass.
TEST_F(Animations, AChangeOfAnimationStartsItsFrameTimeAgain) {
  const auto animations = WithAnimations(
      {In({0}, Frames({img[0], img[1], img[2]}, 50)), In({0}, Frames({img[3], img[4], img[5]}, 50))});
  auto kept = animations;
  kept.flags |= 0x100000;
  const uint16_t plain = pass.AddDefinition(animations), keeping = pass.AddDefinition(kept);
  pass.Start();
  const struct {
    const char* name;
    uint16_t def;
    uint16_t shown;  // after the change and one pass
  } cases[] = {{"started again", plain, img[3]}, {"kept", keeping, img[4]}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectRecord* object = pass.Create(c.def, 100, 100);
    ASSERT_NE(nullptr, object);
    object->Motion()->Speed = 10;
    object->Motion()->WantedAnimation = 0;
    velm::AnimateObject(object, 1);
    EXPECT_EQ(img[0], object->Motion()->Image);
    EXPECT_EQ(100, object->Animation()->FrameAccumulator);
    object->Motion()->WantedAnimation = 1;  // walking
    velm::AnimateObject(object, 1);
    EXPECT_EQ(1, object->Animation()->CurrentAnimation);
    EXPECT_EQ(c.shown, object->Motion()->Image);
  }
}

// Undefined directions take the nearest defined one; on a tie the way the
// object turns decides.
TEST_F(Animations, NearestDirection) {
  const uint16_t def =
      pass.AddDefinition(WithAnimations({In({16, 24}, Frames({img[0]})), In({8, 16}, Frames({img[1]}))}));
  pass.Start();
  const velm::ObjectDef* loaded = pass.Definition(def);
  EXPECT_EQ(0xD098, Entry(loaded, 0, 17));
  EXPECT_EQ(0x8890, Entry(loaded, 1, 12));
  EXPECT_EQ(0x9098, Entry(loaded, 0, 20)) << "a tie: neither is nearer";
  EXPECT_EQ(0x90D8, Entry(loaded, 0, 23));
  ObjectRecord* object = pass.Create(def, 100, 100);
  ASSERT_NE(nullptr, object);
  velm::AnimationPart* part = object->Animation();
  struct Case {
    const char* what;
    int32_t animation, from, to;
    int32_t shownDirection;  // the defined direction whose record is shown
  };
  const Case cases[] = {
      {"17 between 16 and 24", 0, 16, 17, 16},
      {"23 between 16 and 24", 0, 16, 23, 24},
      {"12 coming from 8", 1, 8, 12, 8},
      {"12 coming from 16", 1, 16, 12, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    part->ForcedAnimation = c.animation + 1;
    part->ForcedDirection = c.from + 1;
    velm::AnimateObject(object, 0);
    EXPECT_EQ(c.from, part->LastDefinedDirection);
    part->ForcedDirection = c.to + 1;
    velm::AnimateObject(object, 0);
    EXPECT_EQ(c.from, part->LastDefinedDirection) << "an undefined direction is not the last defined one";
    const uint32_t block = velm::ReadU16(loaded->Data + velm::kDefAnimationsOffset);
    const int16_t slot = Slot(loaded, static_cast<uint32_t>(c.animation));
    const uint8_t* record = loaded->Data + block + slot;
    EXPECT_EQ(record + velm::ReadI16(record + 2 * c.shownDirection), part->DirectionRecord);
  }
}

// Undefined animations borrow a defined one (the fallbacks in order, else
// the first defined), stored as a negated offset.
TEST_F(Animations, BorrowedAnimations) {
  const aw::Animation any = In({0}, Frames({img[0]}));
  aw::Animation noDirections;  // a record without a defined direction
  struct Case {
    const char* what;
    std::vector<std::optional<aw::Animation>> animations;
    uint32_t undefined;
    uint32_t lender;
  };
  const std::vector<Case> cases = {
      {"stopped from appearing", {std::nullopt, any, any, any}, 0, 3},
      {"stopped from walking", {std::nullopt, any, any}, 0, 1},
      {"stopped from running", {std::nullopt, std::nullopt, any}, 0, 2},
      {"walking from running", {any, std::nullopt, any}, 1, 2},
      {"a record without directions counts as undefined", {noDirections, any}, 0, 1},
      {"12 and above: the first defined", {std::nullopt, any, any, std::nullopt, std::nullopt, std::nullopt,
                                           std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                           std::nullopt, std::nullopt, any}, 12, 1},
  };
  std::vector<uint16_t> defs;
  for (const Case& c : cases) defs.push_back(pass.AddDefinition(WithAnimations(c.animations)));
  pass.Start();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const velm::ObjectDef* loaded = pass.Definition(defs[i]);
    const int16_t lender = Slot(loaded, cases[i].lender);
    ASSERT_GT(lender, 0);
    EXPECT_EQ(-lender, Slot(loaded, cases[i].undefined));
    ObjectRecord* object = pass.Create(defs[i], 100, 100);
    ASSERT_NE(nullptr, object);
    object->Animation()->ForcedAnimation = static_cast<int32_t>(cases[i].undefined) + 1;
    velm::AnimateObject(object, 0);
    EXPECT_EQ(img[0], object->Motion()->Image);
  }
}

// Appearing plays animation 3 first; an object whose only animation is the
// disappearing one plays it at creation and goes when it ends.
TEST_F(Animations, AppearingAndDisappearing) {
  const uint16_t appearing = pass.AddDefinition(WithAnimations(
      {In({0}, Frames({img[0]})), std::nullopt, std::nullopt, In({0}, Frames({img[4], img[5]}))}));
  const uint16_t vanishing = pass.AddDefinition(WithAnimations(
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, In({0}, Frames({img[6], img[7]}))}));
  pass.Start();
  ObjectRecord* a = pass.Create(appearing, 100, 100);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(img[4], a->Motion()->Image);
  EXPECT_EQ(velm::kAnimAppearing + 1, a->Animation()->ForcedAnimation);
  pass.Pass();
  EXPECT_EQ(img[5], a->Motion()->Image);
  pass.Pass(2);
  EXPECT_EQ(img[0], a->Motion()->Image) << "the stopped animation after appearing";
  EXPECT_EQ(0, a->Animation()->ForcedAnimation);
  EXPECT_EQ(reinterpret_cast<velm::ObjectRoutine>(velm::RefreshObjectAnimation), a->Motion()->AnimateRoutine);

  pass.events.clear();
  ObjectRecord* b = pass.Create(vanishing, 200, 100);
  ASSERT_NE(nullptr, b);
  const uint16_t number = b->Number;
  EXPECT_EQ(velm::kAnimDisappearing + 1, b->Animation()->ForcedAnimation);
  EXPECT_TRUE(b->Motion()->Image == img[6] || b->Motion()->Image == img[7]);
  int passes = 0;
  while (pass.Object(number) && passes < 5) {
    pass.Pass();
    ++passes;
  }
  EXPECT_EQ(nullptr, pass.Object(number)) << "destroyed when its animation ended";
  EXPECT_LE(passes, 2);
  ASSERT_EQ(1u, pass.events.size());
  EXPECT_EQ(velm::kAnimDisappearing, pass.events[0].value);
  EXPECT_EQ(pass.Object(a->Number), a);
}

// Stored offsets and counts that run out of the data, and directions without
// frames, are read within the data and change nothing they should not.
TEST_F(Animations, DamagedBlocks) {
  const uint16_t def = pass.AddDefinition(WithAnimations({In({0}, Frames({img[0], img[1]})), In({0}, Frames({img[2]}))}));
  pass.Start();
  velm::ObjectDef* loaded = pass.Definition(def);
  ObjectRecord* object = pass.Create(def, 100, 100);
  ASSERT_NE(nullptr, object);
  const std::vector<uint8_t> good(loaded->Data, loaded->Data + loaded->DataSize);
  const uint32_t block = velm::ReadU16(good.data() + velm::kDefAnimationsOffset);
  const uint32_t record0 = block + velm::ReadU16(good.data() + block + 4);
  const uint32_t direction0 = record0 + velm::ReadU16(good.data() + record0);
  const uint32_t record1 = block + velm::ReadU16(good.data() + block + 6);
  const uint32_t direction1 = record1 + velm::ReadU16(good.data() + record1);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t animation;
    uint16_t image;  // expected; 0: the image before, 0xFFFF: any
  };
  std::vector<Case> cases;
  auto edit = [&](const char* what, uint32_t at, uint16_t value, int32_t animation, uint16_t image) {
    std::vector<uint8_t> b = good;
    velm::WriteU16(b.data() + at, value);
    cases.push_back({what, b, animation, image});
  };
  edit("animation count beyond the data", block + 2, 0x7FFF, 0, img[0]);
  edit("animation offset beyond the data", block + 4, 0x7FF0, 1, img[2]);
  edit("direction offset beyond the data", record1, 0x7FF0, 1, 0);
  edit("frame count beyond the data", direction1 + 6, 0x7FFF, 1, 0xFFFF);
  edit("a direction of 0 frames", direction1 + 6, 0, 1, 0);
  edit("a negative frame count", direction1 + 6, 0xFFFF, 1, 0);
  edit("a loop-back frame far out", direction0 + 4, 0x7000, 0, img[1]);
  {
    // The data cut inside the frames of the last direction.
    std::vector<uint8_t> b(good.begin(), good.begin() + direction1 + 8 + 1);
    cases.push_back({"data cut inside the frames", b, 1, 0});
  }
  uint8_t* kept = loaded->Data;
  const uint32_t keptSize = loaded->DataSize;
  velm::SetGuardPageMode(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t* copy = static_cast<uint8_t*>(velm::GuardAlloc(c.bytes.size(), 1));
    std::memcpy(copy, c.bytes.data(), c.bytes.size());
    loaded->Data = object->DefData = copy;
    loaded->DataSize = static_cast<uint32_t>(c.bytes.size());
    object->Motion()->Image = 0xABC;
    velm::InitObjectAnimation(object);
    object->Animation()->ForcedAnimation = c.animation + 1;
    object->Motion()->Image = 0xABC;
    for (int i = 0; i < 4; ++i) velm::AnimateObject(object, 1);
    if (c.image != 0xFFFF) {
      EXPECT_EQ(c.image ? c.image : 0xABCu, object->Motion()->Image);
    }
    velm::FillAnimationDirections(copy, loaded->DataSize);
    velm::InitObjectAnimation(object);
    velm::AnimateObject(object, 1);
    loaded->Data = object->DefData = kept;
    loaded->DataSize = keptSize;
    velm::GuardFree(copy);
  }
  velm::SetGuardPageMode(false);
  velm::InitObjectAnimation(object);
}

}  // namespace
