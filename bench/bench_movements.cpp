// The built-in movements' passes on the pass harness of the tests:
// - 1,000 platform objects standing on floors, one pass of their movement
//   routines, against 1,000 direct background tests at their feet (the test
//   the movement engine makes of a place); objects find the objects under
//   them through a grid of the standing objects, as the display's sprite
//   search does;
// - 1,000 path objects at speed 100, one pass of their movement routines,
//   against 1,000 MoveObjectInDirection at speed 100 (two border checks each);
// - 1,000 shooters, each with a shot still waiting to be attached, destroyed
//   in one go (each attaches its shot), against destroying 1,000 objects that
//   fired nothing.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_timing.h"
#include "objects/instances/object_instances.h"
#include "objects/movements/movement_engine.h"
#include "objects/movements/platform_movement.h"
#include "objects/movements/shot_movement.h"
#include "objects/records/object_hooks.h"
#include "support/object_pass.h"

namespace {

namespace aw = velm::appwriter;
using velm::ObjectRecord;

constexpr int kObjects = 1000;
constexpr int kPerRow = 50;

// The standing objects by 16-pixel cell of their top-left corner.
constexpr int kCell = 16, kColumns = 64, kRows = 64;
std::vector<ObjectRecord*> g_grid[kColumns * kRows];

uint32_t GridSprites(ObjectRecord* object, uint32_t, int32_t x, int32_t y, float, float, float, CollidingSprite* pairs,
                     uint32_t capacity) {
  const int32_t left = x - object->HotX, top = y - object->HotY;
  const int32_t right = left + object->Width, bottom = top + object->Height;
  uint32_t n = 0;
  for (int cy = top / kCell - 1; cy <= bottom / kCell; ++cy)
    for (int cx = left / kCell - 1; cx <= right / kCell; ++cx) {
      if (cx < 0 || cy < 0 || cx >= kColumns || cy >= kRows) continue;
      for (ObjectRecord* other : g_grid[cy * kColumns + cx]) {
        if (other == object || n + 1 >= capacity) continue;
        const int32_t ol = other->X - other->HotX, ot = other->Y - other->HotY;
        if (ol <= right && ol + other->Width >= left && ot <= bottom && ot + other->Height >= top)
          pairs[n++] = CollidingSprite{reinterpret_cast<SpriteRec*>(1), reinterpret_cast<uintptr_t>(other)};
      }
    }
  pairs[n] = CollidingSprite{nullptr, 0};
  return n;
}

// Pairs of rounds of the two sides of each comparison (velmbench): each side's
// time is the median of its rounds, the ratio the median of the pairs' with
// the lowest and the highest.
constexpr int kPairs = 15;

void Platforms() {
  velmtest::ObjectPass::Options options;
  options.maxObjects = kObjects + 20;
  options.height = 700;
  velmtest::ObjectPass pass(options);
  const uint16_t image = static_cast<uint16_t>(pass.AddImage(10, 10, 0, 0));
  const uint16_t def =
      pass.AddDefinition(velmtest::MovingDefinition(image, {aw::Movement::Platform(50, 50, 50, 1, 100, 40)}));
  pass.Start();
  pass.Info(def)->InterestFlags = 0x10;
  std::vector<ObjectRecord*> objects;
  for (int i = 0; i < kObjects; ++i) {
    const int32_t x = 10 + 12 * (i % kPerRow), y = 20 + 30 * (i / kPerRow);
    if (i % kPerRow == 0) pass.AddBackdropObstacle(0, y + 10, 640, y + 26);
    ObjectRecord* object = pass.Create(def, x, y);
    if (!object) {
      std::printf("bench_movements: creation failed\n");
      return;
    }
    objects.push_back(object);
    g_grid[(y / kCell) * kColumns + x / kCell].push_back(object);
  }
  velm::ObjectCalls.TestSpriteCollision = GridSprites;
  pass.Pass(3);
  // The movement's own work: the animation step each movement calls is left out.
  for (ObjectRecord* o : objects) o->Motion()->AnimateRoutine = nullptr;
  // Every object stands on its floor: on the ground, not moving.
  int standing = 0;
  for (ObjectRecord* o : objects)
    standing += reinterpret_cast<const velm::PlatformMovement*>(o->Movement()->Own)->PlatformState == velm::kPlatformGround && o->Motion()->Speed == 0;
  volatile uint32_t hits = 0;
  const velmbench::Comparison c = velmbench::Interleaved(
      kPairs, [] {},
      [&] {
        for (ObjectRecord* o : objects) o->Motion()->MoveRoutine(o);
      },
      [&] {
        for (ObjectRecord* o : objects)
          hits = hits + velm::ObjectCalls.TestBackdropCollision(o, o->Motion()->Image, o->X, o->Y + 1, 0.0f, 1.0f,
                                                                1.0f, 1, 1);
      });
  std::printf("1,000 platform objects standing on floors, one pass: %.3f ms = %.2fx (pairs %.2f-%.2f) 1,000 background "
              "tests at their feet (%.3f ms; goal 10x); %d standing\n",
              c.a * 1e3, c.ratio, c.lowest, c.highest, c.b * 1e3, standing);
  for (auto& cell : g_grid) cell.clear();
}

void Paths() {
  velmtest::ObjectPass::Options options;
  options.maxObjects = 2 * kObjects + 20;
  velmtest::ObjectPass pass(options);
  const uint16_t image = static_cast<uint16_t>(pass.AddImage(4, 4, 0, 0));
  aw::PathMovement path;
  aw::PathNode there, back;
  there.dx = 400;
  there.speed = 100;
  back.dx = -400;
  back.speed = 100;
  path.nodes = {there, back};
  path.loop = 1;
  const uint16_t def = pass.AddDefinition(velmtest::MovingDefinition(image, {aw::Movement::Path(path)}));
  const uint16_t still = pass.AddDefinition(velmtest::MovingDefinition(image, {aw::Movement{}}));
  pass.Start();
  std::vector<ObjectRecord*> objects, movers;
  for (int i = 0; i < kObjects; ++i) {
    ObjectRecord* object = pass.Create(def, 100, 10 + (i % 400));
    ObjectRecord* mover = pass.Create(still, 100, 10 + (i % 400));
    if (!object || !mover) {
      std::printf("bench_movements: creation failed\n");
      return;
    }
    objects.push_back(object);
    movers.push_back(mover);
  }
  for (ObjectRecord* o : objects) o->Motion()->AnimateRoutine = nullptr;
  // Rounds of one pass each, 1,000 pairs (a third of a second): a pass in
  // which the objects reach the ends of their path costs more than the others,
  // and the median pair is an ordinary pass. Single passes meet the machine's
  // other work now and then, so the lowest and highest pairs say nothing.
  int direction = 0;
  const velmbench::Comparison c = velmbench::InterleavedRounds(
      1000,
      [&] {
        const double t0 = velmbench::Now();
        for (ObjectRecord* o : objects) o->Motion()->MoveRoutine(o);
        return velmbench::Now() - t0;
      },
      [&] {
        const double t0 = velmbench::Now();
        for (ObjectRecord* o : movers) velm::MoveObjectInDirection(o, 100, direction);
        direction ^= 16;  // back and forth, staying inside the frame
        return velmbench::Now() - t0;
      });
  std::printf("1,000 path objects at speed 100, one pass: %.2f us = %.2fx 1,000 moves at speed 100 (%.2f us; goal "
              "1.5x)\n",
              c.a * 1e6, c.ratio, c.b * 1e6);
}

void Shots() {
  velmtest::ObjectPass::Options options;
  options.maxObjects = 2 * kObjects + 20;
  velmtest::ObjectPass pass(options);
  const uint16_t image = static_cast<uint16_t>(pass.AddImage(4, 4, 0, 0));
  const uint16_t def = pass.AddDefinition(velmtest::MovingDefinition(image, {aw::Movement{}}));
  pass.Start();
  // A round: kObjects objects made, each with a waiting shot or not, and the
  // seconds to destroy them (the shots go after, untimed).
  bool failed = false;
  auto destroy = [&](bool withShots) {
    std::vector<ObjectRecord*> shooters, shots;
    for (int i = 0; i < kObjects && !failed; ++i) {
      ObjectRecord* shooter = pass.Create(def, 100, 10 + (i % 400));
      failed = !shooter;
      if (failed) break;
      shooters.push_back(shooter);
      if (!withShots) continue;
      ObjectRecord* shot = pass.Create(def, 120, 10 + (i % 400));
      failed = !shot;
      if (failed) break;
      velm::FreeObjectMovement(shot);
      shot->Motion()->MoveType = velm::kMoveShot;
      std::memset(shot->Movement()->Own, 0, sizeof shot->Movement()->Own);
      velm::SetShotShooter(shot, shooter);
      velm::StartShotMovement(shot, nullptr, 0);
      shots.push_back(shot);
    }
    const double t0 = velmbench::Now();
    for (ObjectRecord* shooter : shooters) velm::DestroyObjectInstance(shooter->Number, 1);
    const double t = velmbench::Now() - t0;
    for (ObjectRecord* shot : shots) velm::DestroyObjectInstance(shot->Number, 1);
    return t;
  };
  const velmbench::Comparison c =
      velmbench::InterleavedRounds(10, [&] { return destroy(true); }, [&] { return destroy(false); });
  if (failed) {
    std::printf("bench_movements: creation failed\n");
    return;
  }
  std::printf("1,000 shooters with a waiting shot each destroyed: %.3f ms = %.2fx (pairs %.2f-%.2f) destroying 1,000 "
              "objects that fired nothing (%.3f ms)\n",
              c.a * 1e3, c.ratio, c.lowest, c.highest, c.b * 1e3);
}

}  // namespace

int main() {
  Platforms();
  Paths();
  Shots();
  return 0;
}
