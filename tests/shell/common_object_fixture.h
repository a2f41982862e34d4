// The common object routines' tests: an in-memory event frame whose objects
// get the animated object's parts (motion area, movement, animation, sprite
// and values) on demand, and small helpers for programs that test a condition
// or run an action on them.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "events/records/event_records.h"
#include "events/values/run_values.h"
#include "object_events/common_objects/common_seams.h"
#include "objects/values/object_values.h"
#include "shell/event_test_programs.h"
#include "support/event_frame.h"
#include "velm/object_record.h"

namespace velmtest {

constexpr uint16_t kA = 10, kB = 11;

// The animated object's parts in an event frame's object block.
inline void GiveParts(velm::ObjectRecord* o) {
  using namespace velm;
  static_assert(kAnimatedObjectSize <= 1024, "the event frame's objects hold the animated object's parts");
  o->ObjectFlags |= kObjMotionArea | kObjValues;
  MotionArea* m = o->Motion();
  m->AnimationOffset = kAnimatedAnimationOffset;
  m->SpriteOffset = kAnimatedSpriteOffset;
  m->ScaleX = m->ScaleY = 1.0f;
  m->MoveType = 0;
  o->ValuesOffset = kAnimatedValuesOffset;
  ASSERT_TRUE(ResizeObjectValues(o->Values(), 26));
}

class CommonObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.Run()->VirtualWidth = 640;
    f.Run()->VirtualHeight = 480;
    f.Run()->WindowWidth = 320;
    f.Run()->WindowHeight = 240;
    f.ProbeSystemCondition(-1, 0, true);
  }
  void TearDown() override {
    for (velm::ObjectRecord* o : withParts_) velm::FreeObjectValues(o->Values());
    velm::CommonSeams = savedSeams_;
  }
  // One event raised by system condition 0 running the actions given.
  void RunActions(const std::vector<aw::EventItem>& actions, std::optional<uint16_t> flags = std::nullopt) {
    f.SetProgram(Program({Ev({Cnd(-1, 0)}, actions, flags)}));
    ASSERT_EQ(0, f.Prepare());
    f.Raise(velm::ConditionCode(-1, 0));
  }
  // An object of a definition with the animated object's parts.
  velm::ObjectRecord* Add(uint16_t handle, int32_t x = 0, int32_t y = 0) {
    velm::ObjectRecord* o = f.AddObject(handle, x, y);
    GiveParts(o);
    withParts_.push_back(o);
    return o;
  }
  // One event raised by system condition 0: the conditions given, then
  // probe action 80 on `acting`; the objects it acted on.
  std::vector<int32_t> Acted(const std::vector<aw::EventItem>& conditions, uint16_t acting = kA) {
    std::vector<aw::EventItem> all = {Cnd(-1, 0)};
    all.insert(all.end(), conditions.begin(), conditions.end());
    f.SetProgram(Program({Ev(all, {Act(kProbeKind, 80, acting)})}));
    EXPECT_EQ(0, f.Prepare());
    f.ClearLog();
    f.Raise(velm::ConditionCode(-1, 0));
    std::vector<int32_t> numbers;
    for (const ProbeEntry& e : f.Log()) numbers.push_back(e.object);
    return numbers;
  }
  static std::vector<int32_t> Numbers(std::initializer_list<velm::ObjectRecord*> objects) {
    std::vector<int32_t> n;
    for (velm::ObjectRecord* o : objects) n.push_back(o->Number);
    return n;
  }

  EventFrame f;
  std::vector<velm::ObjectRecord*> withParts_;
  velm::CommonObjectSeams savedSeams_ = velm::CommonSeams;
};

// An expression parameter of one integer constant (comparison operator in
// its leading word for code 23).
inline aw::EventParam IntParam(int32_t v, int code = velm::kParamExpression, int16_t word = 0) {
  return ExpressionParam(code, word, {IntToken(v)});
}

// An object token as preparation leaves it: the handle, the resolved
// reference and, for the alterable value and string tokens, an index.
inline aw::ExprToken ObjectTokenAt(int type, int n, uint16_t handle, uint16_t reference, int16_t index = -1) {
  aw::Bytes own;
  if (index >= 0) Put16(own, index);
  return aw::OperandToken(static_cast<int16_t>(type), static_cast<int16_t>(n), handle, own, reference);
}
// The separator between two arguments of a function.
inline aw::ExprToken Comma() { return aw::OperatorToken(aw::evt::kSeparator); }

}  // namespace velmtest
