// The objects' share of a frame-loop pass, on the pass harness of the tests
// (synthetic objects of definitions loaded by the player, the real creation,
// handlers, movements and animations; a display window over a 32-bit memory
// surface):
// - a pass of 400 objects moving at speed 100 and animating (4 frames at
//   animation speed 100), display left out, against the drawing cycle of the
//   same 400 moving 32 x 32 sprites (erase, commit, draw);
// - 1,000 still objects (one image each) and 10 moving ones: the pass and
//   the drawing cycle together against that drawing cycle alone.
// The objects are put back at their starting places every 8 passes (not
// timed) so that they stay inside the window.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_timing.h"
#include "support/object_pass.h"

namespace {

namespace aw = velm::appwriter;
using velm::ObjectRecord;

constexpr int kPassesPerRound = 8;

uint32_t g_random = 12345;
int32_t Next(int32_t n) {
  g_random = g_random * 1103515245u + 12345u;
  return static_cast<int32_t>((g_random >> 16) % static_cast<uint32_t>(n));
}

struct Placed {
  ObjectRecord* object;
  int32_t x, y;
};

void PutBack(std::vector<Placed>& objects) {
  for (Placed& p : objects) {
    p.object->X = p.x;
    p.object->Y = p.y;
    p.object->XFraction = p.object->YFraction = 0;
  }
}

// Seconds per pass (or per drawing cycle, or both) over rounds of passes,
// the objects put back between rounds.
template <typename Timed, typename Untimed>
double PerPass(std::vector<Placed>& objects, Timed timed, Untimed untimed) {
  double best = 1e30;
  for (int round = 0; round < 40; ++round) {
    PutBack(objects);
    double t = 0;
    for (int p = 0; p < kPassesPerRound; ++p) {
      untimed();
      const double t0 = velmbench::Now();
      timed();
      t += velmbench::Now() - t0;
    }
    if (t / kPassesPerRound < best) best = t / kPassesPerRound;
  }
  return best;
}

aw::AnimationDirection Frames(std::vector<uint16_t> frames, uint8_t speed = 100) {
  aw::AnimationDirection d;
  d.minSpeed = d.maxSpeed = speed;
  d.frames = std::move(frames);
  return d;
}

void MovingAndAnimating() {
  velmtest::ObjectPass::Options options;
  options.maxObjects = 420;
  velmtest::ObjectPass pass(options);
  std::vector<uint16_t> frames;
  for (int i = 0; i < 4; ++i) frames.push_back(static_cast<uint16_t>(pass.AddImage(32, 32, 16, 16, 0x3060F0 + i)));
  aw::ObjectData ball;
  ball.movements.push_back(aw::Movement::BouncingBall(100, 0xFFFFFFFF));
  aw::Animation walking;
  walking.directions[0] = Frames(frames);
  ball.animations = {walking, walking};
  const uint16_t def = pass.AddDefinition(ball);
  pass.Start();
  std::vector<Placed> objects;
  for (int i = 0; i < 400; ++i) {
    const int32_t x = 150 + Next(340), y = 150 + Next(180);
    objects.push_back(Placed{pass.Create(def, x, y, 32), x, y});
    if (!objects.back().object) {
      std::printf("bench_objects: creation failed\n");
      std::exit(1);
    }
  }
  pass.Draw();
  // The display left out: the objects' display routine (their sprite's
  // change) runs outside the timed handlers.
  const velm::ObjectRoutine display = objects[0].object->MoveDisplayRoutine;
  auto withoutDisplay = [&](bool off) {
    for (Placed& p : objects) p.object->MoveDisplayRoutine = off ? nullptr : display;
  };
  auto updateSprites = [&] {
    for (Placed& p : objects) display(p.object);
  };
  withoutDisplay(true);
  const double handlers = PerPass(objects, [&] { pass.Handlers(); }, [&] {
    updateSprites();
    pass.Redisplay();
    pass.Draw();
  });
  const double sprites = PerPass(objects, updateSprites, [&] {
    pass.Draw();
    pass.Handlers();
  });
  const double drawing = PerPass(objects, [&] { pass.Draw(); }, [&] {
    pass.Handlers();
    updateSprites();
  });
  withoutDisplay(false);
  std::printf("pass of 400 objects moving at speed 100 and animating, display left out: %.3f ms = %.3fx the drawing "
              "cycle of their 400 moving sprites (%.3f ms; goal 0.4x); the changes of their sprites %.3f ms = %.3fx\n",
              handlers * 1e3, handlers / drawing, drawing * 1e3, sprites * 1e3, sprites / drawing);
}

void StillAndMoving() {
  velmtest::ObjectPass::Options options;
  options.maxObjects = 1040;
  velmtest::ObjectPass pass(options);
  const uint16_t image = static_cast<uint16_t>(pass.AddImage(16, 16, 8, 8, 0x40C040));
  aw::ObjectData still;
  still.movements.push_back(aw::Movement{});  // type 0: stays still
  aw::Animation shown;
  shown.directions[0] = Frames({image}, 0);  // one image: nothing to step
  still.animations = {shown};
  aw::ObjectData ball = still;
  ball.movements = {aw::Movement::BouncingBall(100, 0xFFFFFFFF)};
  const uint16_t stillDef = pass.AddDefinition(still);
  const uint16_t ballDef = pass.AddDefinition(ball);
  pass.Start();
  std::vector<Placed> objects;
  for (int i = 0; i < 1000; ++i) {
    const int32_t x = 8 + (i % 40) * 16, y = 8 + (i / 40) * 18;
    if (!pass.Create(stillDef, x, y)) {
      std::printf("bench_objects: creation failed\n");
      std::exit(1);
    }
  }
  for (int i = 0; i < 10; ++i) {
    const int32_t x = 150 + Next(340), y = 150 + Next(180);
    objects.push_back(Placed{pass.Create(ballDef, x, y, 32), x, y});
  }
  pass.Draw();
  const double both = PerPass(objects, [&] {
    pass.Pass();
    pass.Draw();
  }, [] {});
  const double drawing = PerPass(objects, [&] { pass.Draw(); }, [&] { pass.Pass(); });
  std::printf("1,000 still objects and 10 moving: handlers and drawing cycle %.3f ms = %.3fx the drawing cycle alone "
              "(%.3f ms; goal 1.3x)\n",
              both * 1e3, both / drawing, drawing * 1e3);
}

}  // namespace

int main() {
  MovingAndAnimating();
  StillAndMoving();
  return 0;
}
