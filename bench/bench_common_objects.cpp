// The conditions common to all objects against what they are made of:
// - the overlap condition for 200 sprite objects against 200 others (the
//   tests' pass harness: objects made by the player, sprites in a display
//   window over a memory surface) against 200 direct sprite searches of the
//   library among the same candidates;
// - an alterable-value comparison with a constant over 10,000 objects (the
//   tests' event frame) against a hand-written loop over the same values.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_timing.h"
#include "events/dispatch/event_dispatch.h"
#include "events/values/run_values.h"
#include "object_events/common_objects/object_filters.h"
#include "objects/values/object_values.h"
#include "shell/event_test_programs.h"
#include "support/event_frame.h"
#include "support/object_pass.h"
#include "velm/collision.h"
#include "velm/sprite.h"

namespace {

namespace aw = velm::appwriter;
using velm::ObjectRecord;

uint32_t g_random = 12345;
// Returns 0 to n - 1; n is the divisor, so it must not be 0. The upper 16 bits are used because
// the low bits of such a generator repeat after short periods. From the seed 12345 the first state
// is 3554416254, its upper half 54236, and Next(1240) gives 54236 % 1240 = 916.
int32_t Next(int32_t n) {
  g_random = g_random * 1103515245u + 12345u;
  return static_cast<int32_t>((g_random >> 16) % static_cast<uint32_t>(n));
}

// Places 200 objects of each of two definitions at random, then times one evaluation of the
// overlap condition against 200 library searches, one for each object of the first definition.
// Nothing moves between the two timings, so both work on the same layout.
void Overlap() {
  velmtest::ObjectPass::Options options;
  options.maxObjects = 420;
  options.width = 1280;
  options.height = 960;
  velmtest::ObjectPass pass(options);
  const uint16_t image = static_cast<uint16_t>(pass.AddImage(32, 32, 16, 16, 0x3060F0));
  aw::ObjectData still;
  still.movements.push_back(aw::Movement{});
  aw::AnimationDirection frames;
  frames.frames = {image};
  aw::Animation shown;
  shown.directions[0] = frames;
  still.animations = {shown};
  const uint16_t defA = pass.AddDefinition(still);
  const uint16_t defB = pass.AddDefinition(still);
  pass.Start();
  std::vector<ObjectRecord*> xs, bs;
  // x runs from 20 to 1259 and y from 20 to 939, inside the 1280 x 960 area.
  for (int i = 0; i < 200; ++i) {
    xs.push_back(pass.Create(defA, 20 + Next(1240), 20 + Next(920)));
    bs.push_back(pass.Create(defB, 20 + Next(1240), 20 + Next(920)));
    // The objects are dereferenced below, so a missing one ends the process here.
    if (!xs.back() || !bs.back()) {
      std::printf("bench_common_objects: creation failed\n");
      std::exit(1);
    }
  }
  pass.Draw();
  velm::RunFrame* run = pass.Run();
  DisplayWindow* display = pass.Display();
  for (ObjectRecord* o : xs) EnableSpriteCollisions(display, o->Motion()->Sprite, 1);
  for (ObjectRecord* o : bs) EnableSpriteCollisions(display, o->Motion()->Sprite, 1);
  // The condition "A overlaps B" as preparation leaves it.
  const uint16_t a = static_cast<uint16_t>(pass.Info(defA) - run->ObjectInfos);
  const uint16_t b = static_cast<uint16_t>(pass.Info(defB) - run->ObjectInfos);
  // An index is a record's distance from the start of ObjectInfos, and the count must cover the
  // higher one: indexes 0 and 1 give 2.
  run->Events.Prepared.InfoCount = (a > b ? a : b) + 1u;
  // No preparation runs here, so both indexes are filled in by hand: b in the partner parameter, a
  // in the item itself.
  velmtest::aw::EventItem overlap = velmtest::Cnd(2, 3, defA, {velmtest::ObjectParam(defB, 2, b)});
  overlap.resolved = static_cast<int16_t>(a);
  velmtest::Bytes item = velmtest::ItemOf(overlap);
  auto* condition = reinterpret_cast<velm::EventItem*>(item.data());
  int hits = 0;
  // EventCounter moves on before each test, so successive calls do not run under the same value.
  const double viaCondition = velmbench::SecondsPerCall([&] {
    ++run->EventCounter;
    hits += velm::AreObjectsOverlapping(condition, nullptr);
  });
  // One entry more than the candidates, for the null sprite that ends the list.
  std::vector<CollidingSprite> buffer(bs.size() + 1);
  int found = 0;
  const double direct = velmbench::SecondsPerCall([&] {
    for (ObjectRecord* x : xs) {
      // The list is written afresh for each search inside the timed call, so filling it counts in
      // the direct time.
      for (size_t i = 0; i < bs.size(); ++i)
        buffer[i] = CollidingSprite{bs[i]->Motion()->Sprite, reinterpret_cast<uintptr_t>(bs[i])};
      buffer[bs.size()] = CollidingSprite{nullptr, 0};
      const velm::MotionArea* m = x->Motion();
      found += GetCollidingSprites(display, m->Sprite, buffer.data(), m->Image, x->X - run->ScrollX,
                                   x->Y - run->ScrollY, m->Angle, m->ScaleX, m->ScaleY, kCollideGivenList);
    }
  });
  std::printf("overlap condition of 200 sprite objects against 200 others: %.3f ms = %.2fx 200 direct sprite "
              "searches among the same candidates (%.3f ms; goal 1.3x)%s\n",
              viaCondition * 1e3, viaCondition / direct, direct * 1e3, hits && found ? "" : " (no overlap found)");
}

// Times how the engine's condition and a plain loop pick the objects whose value 0 is below 5000.
// The values run from 0 to 9999, so about half of them pass.
void ValueComparison() {
  constexpr int kObjects = 10000;
  velmtest::EventFrame f(kObjects + 8, 4);
  f.AddDefinition(10);
  std::vector<ObjectRecord*> objects;
  for (int i = 0; i < kObjects; ++i) {
    ObjectRecord* o = f.AddObject(10);
    o->ObjectFlags |= velm::kObjValues;
    o->ValuesOffset = 512;
    velm::ResizeObjectValues(o->Values(), 26);
    velm::RunValue v{};
    v.Type = velm::kValueInteger;
    v.Int = Next(10000);
    velm::SetObjectValue(o->Values(), 0, v);
    objects.push_back(o);
  }
  f.SetProgram(velmtest::Program({velmtest::Ev(
      {velmtest::Cnd(2, 26, 10,
                     {velmtest::ShortParam(3, 0),
                      velmtest::ExpressionParam(velm::kParamComparison, velm::kCmpLower, {velmtest::IntToken(5000)})})},
      {})}));
  f.Prepare();
  velm::RunFrame* run = f.Run();
  auto* condition = velm::FirstEventItem(reinterpret_cast<velm::EventGroup*>(f.Program()));
  int kept = 0;
  const double viaCondition = velmbench::SecondsPerCall([&] {
    ++run->EventCounter;
    kept += velm::DispatchConditionVariant(condition);
  });
  int counted = 0;
  const double loop = velmbench::SecondsPerCall([&] {
    for (ObjectRecord* o : objects) {
      const velm::ValuesPart* v = o->Values();
      if (v->Values[0].Type == velm::kValueInteger && v->Values[0].Int < 5000) ++counted;
    }
  });
  std::printf("alterable value compared with a constant over 10,000 objects: %.3f ms = %.2fx a hand-written loop "
              "over the same values (%.3f ms; goal 4x)%s\n",
              viaCondition * 1e3, viaCondition / loop, loop * 1e3, kept && counted ? "" : " (nothing kept)");
  // Releases what ResizeObjectValues set up for each object, once neither timed side reads the
  // values any more.
  for (ObjectRecord* o : objects) velm::FreeObjectValues(o->Values());
}

}  // namespace

int main() {
  Overlap();
  ValueComparison();
  return 0;
}
