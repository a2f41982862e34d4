// Object collisions against the plain work underneath them, in the same run,
// on an in-memory running frame (tests/support/event_frame.h): 500 moving
// objects without sprites, 250 of each of two definitions, with a collision
// event between the two definitions, the border and collision check of every
// object once per pass; against a hand-written all-pairs test of the same
// boxes (edges included) that counts the touching pairs. Rounds of the two
// alternate, each from the same first pass, so that both see the same boxes
// under the same load of the machine: the median ratio of the pairs of rounds
// and its range. And on the tests' pass harness (tests/support/object_pass.h),
// 500 sprite objects with masks (20 x 20 images with an empty quarter), 250
// of each of two definitions: the collision test of each against the other
// definition's objects, against one GetCollidingSprites call per object over
// all sprites.
//
//   bench_collisions [pairs of rounds, 15]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_timing.h"
#include "events/dispatch/event_dispatch.h"
#include "object_events/collisions/object_collisions.h"
#include "shell/event_test_programs.h"
#include "support/event_frame.h"
#include "support/object_pass.h"
#include "velm/bank.h"
#include "velm/collision.h"

namespace {

using namespace velm;
using namespace velmtest;

constexpr int kPerDefinition = 250, kWidth = 640, kHeight = 480, kSize = 16;
int g_contacts = 0;
// What the timed calls found, so that no call is left out as unused.
volatile int g_sink = 0;

// The collision condition: the partner named by its parameter.
int32_t Collides(EventItem* item, ObjectRecord* trigger) {
  if (ReadU16At(ParamData(FirstParam(item)) + 2) != trigger->Frame->EventValue) return 0;
  ++g_contacts;
  return 1;
}

uint32_t g_seed = 12345;
int32_t Random(int32_t n) {
  g_seed = g_seed * 1103515245 + 12345;
  return static_cast<int32_t>((g_seed >> 8) % static_cast<uint32_t>(n));
}

void SpriteBenchmark(int pairRounds);

int BoxBenchmark(int pairRounds) {
  EventFrame f(2 * kPerDefinition + 16, 4);
  EventRoutines.Common.Conditions[13] = Collides;
  f.AddDefinition(1, 2, kObjMovements);
  f.AddDefinition(2, 2, kObjMovements);
  f.Run()->VirtualWidth = kWidth;
  f.Run()->VirtualHeight = kHeight;
  std::vector<ObjectRecord*> objects;
  for (int d = 1; d <= 2; ++d)
    for (int i = 0; i < kPerDefinition; ++i) {
      ObjectRecord* o = f.AddObject(static_cast<uint16_t>(d), Random(kWidth - kSize), Random(kHeight - kSize));
      o->ObjectFlags = kObjMovements;
      o->Width = o->Height = kSize;
      objects.push_back(o);
    }
  f.SetProgram(Program({Ev({Cnd(2, 13, 1, {ObjectParam(2, 2)})}, {})}));
  if (f.Prepare() != 0) {
    std::printf("the program cannot be prepared\n");
    return 1;
  }

  // Pass number `step` has moved every object `step` pixels along its lane
  // from where it started; each call makes the next pass and checks it.
  std::vector<int32_t> startX;
  for (ObjectRecord* o : objects) startX.push_back(o->X);
  int step = 0;
  auto move = [&] {
    ++step;
    for (size_t i = 0; i < objects.size(); ++i) objects[i]->X = (startX[i] + step) % (kWidth - kSize);
  };
  auto engine = [&] {
    move();
    f.Pass();
    g_contacts = 0;
    for (ObjectRecord* o : objects) CheckPlayfieldBorders(o);
    return g_contacts;
  };
  auto pairs = [&] {
    move();
    int hits = 0;
    for (size_t i = 0; i < objects.size(); ++i) {
      const ObjectRecord* a = objects[i];
      for (size_t j = i + 1; j < objects.size(); ++j) {
        const ObjectRecord* b = objects[j];
        if (a->DefHandle == b->DefHandle) continue;
        hits += b->X <= a->X + a->Width && b->X + b->Width >= a->X && b->Y <= a->Y + a->Height &&
                b->Y + b->Height >= a->Y;
      }
    }
    return hits;
  };
  // Rounds of both alternate, each from the first pass, so that they see
  // the same boxes under the same load of the machine.
  const velmbench::Comparison c = velmbench::Interleaved(
      pairRounds, [&] { step = 0; }, [&] { g_sink += engine(); }, [&] { g_sink += pairs(); });
  // The events of one pass and the pairs of the same pass.
  step = 0;
  const int engineContacts = engine();
  step = 0;
  const int pairContacts = pairs();
  std::printf("500 box objects, collision event between two definitions, every pass: %.1f us (%d events)\n",
              c.a * 1e6, engineContacts);
  std::printf("hand-written all-pairs box test of the same boxes: %.1f us (%d pairs)\n", c.b * 1e6, pairContacts);
  std::printf("ratio %.2f, %d pairs of rounds %.2f-%.2f (goal 1.5)\n", c.ratio, pairRounds, c.lowest, c.highest);
  if (engineContacts != pairContacts) {
    std::printf("the events differ from the pairs\n");
    return 1;
  }
  return 0;
}

namespace aw = velm::appwriter;

void SpriteBenchmark(int pairRounds) {
  ObjectPass::Options options;
  options.maxObjects = 2 * kPerDefinition + 16;
  ObjectPass pass(options);
  std::vector<uint32_t> pixels(20 * 20, 0x0000FF);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) pixels[y * 20 + x] = 0;
  const uint32_t image = ::AddImage(pass.Context(), 20, 20, 0, 0, 0, 0, 0, 0, pixels.data(), nullptr);
  aw::ObjectData data;
  data.flags = 0x0330;
  aw::AnimationDirection still;
  still.frames = {static_cast<uint16_t>(image)};
  aw::Animation stopped;
  stopped.directions[0] = still;
  data.animations = {stopped};
  data.movements = {aw::Movement{}};
  const uint16_t defs[2] = {pass.AddDefinition(data), pass.AddDefinition(data)};
  pass.Start();
  for (uint16_t def : defs) pass.Info(def)->ListFlags = kInterestObjectCollision | kInterestOverlap;
  InstallObjectCollisions();
  SetFineCollision(pass.Display(), 1);
  std::vector<ObjectRecord*> objects;
  for (int d = 0; d < 2; ++d)
    for (int i = 0; i < kPerDefinition; ++i)
      objects.push_back(pass.Create(defs[d], Random(kWidth - 20), Random(kHeight - 20)));
  pass.Draw();
  // The partner registrations of each side: the other definition.
  auto partnersOf = [&](uint16_t def) {
    const uint16_t index = static_cast<uint16_t>(pass.Info(def) - pass.Run()->ObjectInfos);
    return std::vector<uint16_t>{1, 0, index, def, 0xFFFF, 0xFFFF};
  };
  const std::vector<uint16_t> partners[2] = {partnersOf(defs[1]), partnersOf(defs[0])};
  std::vector<CollidingSprite> buffer(objects.size() + 2);
  int found = 0;
  auto engine = [&] {
    found = 0;
    for (size_t i = 0; i < objects.size(); ++i) {
      ObjectRecord* o = objects[i];
      CollidingSprite* end = nullptr;
      found += static_cast<int>(TestSpriteCollision(o, o->Motion()->Image, o->X, o->Y, 0.0f, 1.0f, 1.0f,
                                                    buffer.data(), buffer.size(), partners[i < kPerDefinition ? 0 : 1].data(),
                                                    &end));
    }
  };
  int direct = 0;
  auto library = [&] {
    direct = 0;
    for (ObjectRecord* o : objects)
      direct += GetCollidingSprites(pass.Display(), o->Motion()->Sprite, buffer.data(), o->Motion()->Image, o->X,
                                    o->Y, 0.0f, 1.0f, 1.0f, 0);
  };
  const velmbench::Comparison c = velmbench::Interleaved(pairRounds, [] {}, engine, library);
  std::printf("500 sprite objects with masks, each against the other definition's: %.1f us (%d pairs)\n",
              c.a * 1e6, found);
  std::printf("500 direct GetCollidingSprites calls over all sprites: %.1f us (%d pairs)\n", c.b * 1e6, direct);
  std::printf("ratio %.2f, %d pairs of rounds %.2f-%.2f (goal 1.2)\n", c.ratio, pairRounds, c.lowest, c.highest);
}

}  // namespace

int main(int argc, char** argv) {
  const int pairRounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  if (const int rc = BoxBenchmark(pairRounds)) return rc;
  SpriteBenchmark(pairRounds);
  return 0;
}
