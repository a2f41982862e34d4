// Collision speed: unturned 32x32 mask overlap tests against a pixel-by-pixel
// test of the same masks, a search among 400 candidate sprites against testing
// every candidate pixel by pixel, and a one-row scroll of a 4096x4096
// collision plane against a memmove of the plane's bytes.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_timing.h"
#include "sprite/collision_sources.h"
#include "sprite/test_masks.h"
#include "velm/collision.h"
#include "velm/mask.h"
#include "window/display_window.h"
#include "window/sprite_pool.h"

namespace {

using Mask = velmtest::TestMask;

// The test a plain loop makes: every pixel of A looked up in B.
int PixelOverlap(const uint8_t* a, const uint8_t* b, int ax, int ay, int aw, int ah, int bx, int by, int bw, int bh) {
  const int ra = int(velm::CollisionMaskRowBytes(aw)), rb = int(velm::CollisionMaskRowBytes(bw));
  for (int y = 0; y < ah; ++y)
    for (int x = 0; x < aw; ++x) {
      const int u = ax + x - bx, v = ay + y - by;
      if (u < 0 || v < 0 || u >= bw || v >= bh) continue;
      if (((a[y * ra + x / 8] >> (x & 7)) & 1) && ((b[v * rb + u / 8] >> (u & 7)) & 1)) return 1;
    }
  return 0;
}

volatile int g_sink;

void OverlapBench() {
  // Two checkerboards of opposite parity at offsets of even sum: they never
  // share a pixel, so both tests look at every common pixel.
  Mask a(32, 32), b(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) ((x + y) % 2 ? b : a).Set(x, y);
  const int offsets[][2] = {{0, 0}, {3, 5}, {-7, 1}, {10, -2}, {-4, -4}, {1, 13}, {-9, 3}, {6, 6}};
  const int kTests = 1000000;
  auto run = [&](auto test) {
    return velmbench::SecondsPerCall([&] {
      int n = 0;
      for (int i = 0; i < kTests; ++i) {
        const int* o = offsets[i & 7];
        n += test(a.bits(), b.bits(), 0, 0, 32, 32, o[0], o[1], 32, 32);
      }
      g_sink = n;
    });
  };
  const double words = run(MasksOverlap), pixels = run(PixelOverlap);
  std::printf("1,000,000 unturned 32x32 overlap tests: %.2f ms, pixel by pixel %.2f ms, %.1fx faster\n",
              words * 1e3, pixels * 1e3, pixels / words);
}

// Sprites of the search: owner-drawn, each giving the same mask.
const CollisionMask* g_mask = nullptr;
intptr_t MaskRoutine(SpriteRec*, int message, intptr_t) { return message == 4 ? intptr_t(g_mask) : 0; }

void SearchBench() {
  DisplayWindow window = {};
  window.playfieldWidth = 2048;
  window.playfieldHeight = 2048;
  window.planes.fineCollision = 1;
  std::unique_ptr<SpritePool, void (*)(SpritePool*)> pool(velm::MakeSpritePool(402),
                                                          [](SpritePool* p) { velm::FreeSpritePool(&p); });
  window.sprites = pool.get();
  Mask mask(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if ((x + y) % 2) mask.Set(x, y);
  g_mask = mask.header();
  // 400 candidates on a 20 x 20 grid, 100 pixels apart, and the tested sprite.
  std::vector<SpriteRec*> sprites;
  for (int i = 0; i <= 400; ++i) {
    SpriteRec* s = velm::AllocPoolSprite(pool.get());
    const int x = i < 400 ? (i % 20) * 100 : 1000, y = i < 400 ? (i / 20) * 100 : 1000;
    s->flags = SPR_COLLIDE | SPR_OWNER_DRAW;
    s->layerKey = 1;
    s->drawnImage = reinterpret_cast<uintptr_t>(&MaskRoutine);
    s->drawn = SpriteState{x, y, 0, 0, 32, 32, 1.0f, 1.0f, 0.0f, x, y, x + 32, y + 32};
    sprites.push_back(s);
  }
  SpriteRec* tested = sprites.back();
  // The tested sprite at (1003, 1002) meets the candidate at (1000, 1000) only
  // by its box: the checkerboards never share a pixel there.
  const double search = velmbench::SecondsPerCall(
      [&] { g_sink = FindCollidingSprite(&window, tested, 0, 1003, 1002, 0.0f, 1.0f, 1.0f, 0, 0) != nullptr; });
  const double every = velmbench::SecondsPerCall([&] {
    int n = 0;
    for (int i = 0; i < 400; ++i) {
      const SpriteRec* s = sprites[i];
      n += PixelOverlap(mask.bits(), mask.bits(), s->drawn.x, s->drawn.y, 32, 32, 1003, 1002, 32, 32);
    }
    g_sink = n;
  });
  std::printf("search among 400 candidates: %.2f us, every candidate pixel by pixel %.2f us, %.1fx faster\n",
              search * 1e6, every * 1e6, every / search);
  window.sprites = nullptr;
}

void ScrollBench() {
  DisplayWindow window = {};
  window.playfieldWidth = 4096 - 16;
  window.playfieldHeight = 4096;
  window.planes.obstacleOffset = window.planes.platformOffset = -1;
  if (!CreateCollisionPlanes(&window, 0, 0, kPlanesObstacle)) {
    std::printf("no memory for the plane\n");
    return;
  }
  const size_t bytes = size_t(window.planes.planeSize);
  RECT columns, rows;
  int step = 1;
  const double scroll = velmbench::SecondsPerCall([&] {
    ScrollCollisionPlanes(&window, 0, step, &columns, &rows);
    step = -step;
  });
  std::vector<uint8_t> copy(bytes);
  const double reference = velmbench::SecondsPerCall([&] {
    std::memmove(copy.data() + (step > 0 ? 512 : 0), copy.data() + (step > 0 ? 0 : 512), bytes - 512);
    step = -step;
  });
  std::printf("one-row scroll of a %dx%d plane: %.3f ms, memmove of its bytes %.3f ms, ratio %.2f\n",
              window.planes.bytesPerRow * 8, window.planes.allocatedBottom + 1, scroll * 1e3, reference * 1e3,
              scroll / reference);
  FreeCollisionPlanes(&window);
}

}  // namespace

int main() {
  OverlapBench();
  SearchBench();
  ScrollBench();
  return 0;
}
