// The sprite drawing cycle against redrawing the whole scene from scratch
// (background plus every sprite) in the same run: 400 sprites of 32x32 over a
// 640x480x32 background, all moving, 40 moving, and 50 turning by a degree a
// frame (against the cost of their transformed images alone).
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench_timing.h"
#include "media/media_context.h"
#include "sprite/sprite_engine.h"
#include "sprite/sprite_images.h"
#include "velm/media.h"
#include "velm/sprite.h"
#include "velm/surface.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"
#include "window/display_window.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kSprites = 400, kSize = 32;

cSurfaceHandle* gPrototype = nullptr;
std::vector<cSurfaceImplementation*> gImages;

bool Lookup(MediaContext*, uint32_t image, int, velm::SpriteImage* out) {
  if (image == 0 || image > gImages.size()) return false;
  out->surface = gImages[image - 1];
  out->width = out->height = kSize;
  out->hotX = out->hotY = kSize / 2;
  return true;
}

cSurfaceImplementation* Make(int width, int height) { return gPrototype->Impl()->CreateCompatible(width, height); }

struct Scene {
  DisplayWindow window{};
  UpdateList updates{};
  cSurfaceImplementation* background = nullptr;
  std::vector<SpriteRec*> sprites;
  std::vector<int> dx, dy;

  Scene(MediaContext* context) {
    window.context = context;
    window.modeWord = context->modeWord;
    window.mainSurface = NewSurfaceHandle();
    window.mainSurface->Create(kWidth, kHeight, gPrototype);
    window.mainImpl = window.mainSurface->Impl();
    window.sprites = velm::MakeSpritePool(kSprites + 1);
    window.updates = &updates;
    window.playfieldWidth = kWidth;
    window.playfieldHeight = kHeight;
    background = Make(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) background->SetPixel(x, y, static_cast<uint32_t>(x * 5 + y * 7 * 256) | 8);
    background->Blit(window.mainImpl, 0, 0, 0, 0, kWidth, kHeight, 0, 0, 0, 0);
    uint32_t seed = 7;
    auto next = [&seed](int n) {
      seed = seed * 1103515245u + 12345u;
      return static_cast<int>((seed >> 16) % static_cast<uint32_t>(n));
    };
    for (int i = 0; i < kSprites; ++i) {
      sprites.push_back(CreateSprite(&window, next(kWidth), next(kHeight), 1 + static_cast<uint32_t>(i % 4), 1, i, 0,
                                     SPR_RETAINED, 0));
      dx.push_back(next(2) ? 1 : -1);
      dy.push_back(next(2) ? 1 : -1);
    }
    Cycle();
  }
  ~Scene() {
    velm::FreeSpritePool(&window.sprites);
    if (window.secondarySurface) DeleteSurfaceHandle(window.secondarySurface);
    DeleteSurfaceHandle(window.mainSurface);
    background->Release();
  }
  void Cycle() {
    EraseSprites(&window);
    CommitSprites(&window);
    DrawSprites(&window);
    updates.count = 0;
  }
  // Where a frame's time goes: the changes, then each step of the cycle
  // (microseconds per frame, averaged over enough frames).
  void Breakdown(const char* name, int moving) {
    double phase[4] = {};
    const int frames = 2000;
    const uint64_t blits = velm::SpriteBlitCount();
    for (int f = 0; f < frames; ++f) {
      double t0 = velmbench::Now();
      Move(moving);
      double t1 = velmbench::Now();
      EraseSprites(&window);
      double t2 = velmbench::Now();
      CommitSprites(&window);
      double t3 = velmbench::Now();
      DrawSprites(&window);
      double t4 = velmbench::Now();
      updates.count = 0;
      phase[0] += t1 - t0, phase[1] += t2 - t1, phase[2] += t3 - t2, phase[3] += t4 - t3;
    }
    const double drawn = static_cast<double>(velm::SpriteBlitCount() - blits) / frames;
    std::printf("  %-18s changes %.1f us, erase %.1f us, commit %.1f us, save and draw %.1f us; %.0f sprites drawn;"
                " their restores, saves and draws alone %.1f us\n",
                name, phase[0] / frames * 1e6, phase[1] / frames * 1e6, phase[2] / frames * 1e6,
                phase[3] / frames * 1e6, drawn, PixelWork(static_cast<int>(drawn + 0.5)) * 1e6);
  }
  // The pixel moves that redrawing `count` sprites needs at the least, timed
  // without the engine: each restores its old background, saves the new one
  // and is drawn.
  double PixelWork(int count) {
    cSurfaceImplementation* main = window.mainImpl;
    cSurfaceImplementation* save = window.secondaryImpl ? window.secondaryImpl : background;
    return velmbench::SecondsPerCall([&] {
      int i = 0;
      for (SpriteRec* s = velm::FirstSprite(&window); s && i < count; s = velm::NextSprite(s), ++i) {
        const int x = s->drawn.left, y = s->drawn.top;
        save->Blit(main, x, y, x, y, kSize, kSize, 0, 0, 0, 0);
        main->Blit(save, x + 1, y, x + 1, y, kSize, kSize, 0, 0, 0, 0);
        gImages[s->drawnImage - 1]->Blit(main, x + 1, y, 0, 0, kSize, kSize, 1, 0, 0, 0);
      }
    });
  }
  void Move(int count) {
    for (int i = 0; i < count; ++i) {
      SpriteRec* s = sprites[static_cast<size_t>(i) * kSprites / count];
      int x = s->fresh.x + dx[i], y = s->fresh.y + dy[i];
      if (x < 0 || x >= kWidth) dx[i] = -dx[i], x = s->fresh.x + dx[i];
      if (y < 0 || y >= kHeight) dy[i] = -dy[i], y = s->fresh.y + dy[i];
      ModifySprite(&window, s, x, y, s->newImage);
    }
  }
  // Background and every sprite, drawn from scratch.
  void FullRedraw() {
    background->Blit(window.mainImpl, 0, 0, 0, 0, kWidth, kHeight, 0, 0, 0, 0);
    for (SpriteRec* s = velm::FirstSprite(&window); s; s = velm::NextSprite(s)) {
      cSurfaceImplementation* source = s->transformed ? s->transformed : gImages[s->drawnImage - 1];
      source->Blit(window.mainImpl, s->drawn.left, s->drawn.top, 0, 0, source->GetWidth(), source->GetHeight(), 1, 0,
                   0, 0);
    }
  }
};

}  // namespace

int main() {
  InitSurfaceLibrary();
  MediaContext* context = CreateMediaContext(GetModuleHandleW(nullptr), nullptr);
  SetDisplayMode(context, kModeRGB32);
  GetSurfacePrototype(&gPrototype, 32, SURF_TYPE_MEMORY, SURF_DRIVER_NONE);
  const uint32_t colours[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF};
  for (uint32_t colour : colours) {
    cSurfaceImplementation* image = Make(kSize, kSize);
    image->SetTransparentColor(0);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const int cx = x - kSize / 2, cy = y - kSize / 2;
        image->SetPixel(x, y, cx * cx + cy * cy < (kSize / 2) * (kSize / 2) ? colour : 0);
      }
    gImages.push_back(image);
  }
  velm::SetSpriteImageLookup(Lookup, nullptr);
  {
    Scene scene(context);
    const double full = velmbench::SecondsPerCall([&] { scene.FullRedraw(); });
    std::printf("full redraw of 400 sprites over 640x480x32: %.3f ms\n", full * 1e3);
    const struct { const char* name; int moving; double goal; } cases[] = {
        {"400 of 400 moving", 400, 1.0}, {"40 of 400 moving", 40, 0.2}, {"static scene", 0, 0.0}};
    for (const auto& c : cases) {
      const double cycle = velmbench::SecondsPerCall([&] {
        scene.Move(c.moving);
        scene.Cycle();
      });
      std::printf("%-20s cycle %.3f ms = %.3fx the full redraw (goal %s%.1fx)\n", c.name, cycle * 1e3, cycle / full,
                  c.goal > 0 ? "within " : "", c.goal);
    }
    for (const auto& c : cases) scene.Breakdown(c.name, c.moving);
  }
  {
    // 50 sprites turning by a degree a frame among 400 static ones, against
    // what their turned images cost alone: the rotation (which writes every
    // pixel of the target) and the blit.
    Scene scene(context);
    float angle = 0.0f;
    auto turn50 = [&] {
      angle += 1.0f;
      for (int i = 0; i < 50; ++i) SetSpriteAngle(&scene.window, scene.sprites[static_cast<size_t>(i) * 8], angle, 0);
      scene.Cycle();
    };
    const double cycle = velmbench::SecondsPerCall(turn50);
    const uint64_t blits = velm::SpriteBlitCount();
    for (int f = 0; f < 100; ++f) turn50();
    const double drawn = static_cast<double>(velm::SpriteBlitCount() - blits) / 100;
    const double staticCycle = velmbench::SecondsPerCall([&] { scene.Cycle(); });
    cSurfaceImplementation* target = Make(46, 46);
    target->SetTransparentColor(0);
    float turn = 0.0f;
    const double transformed = velmbench::SecondsPerCall([&] {
      turn += 1.0f;
      for (int i = 0; i < 50; ++i) {
        const RotationRequest request{target, std::fmod(turn, 360.0f) + 0.5f, 0, 0, 1};
        gImages[static_cast<size_t>(i) % 4]->RotateBlit(&request);
        target->Blit(scene.window.mainImpl, i * 12, 200, 0, 0, 46, 46, 1, 0, 0, 0);
      }
    });
    target->Release();
    std::printf("50 of 400 turning    cycle %.3f ms (%.0f sprites drawn); static cycle %.3f ms; 50 turned images "
                "alone %.3f ms: the turning adds %.2fx their cost\n",
                cycle * 1e3, drawn, staticCycle * 1e3, transformed * 1e3, (cycle - staticCycle) / transformed);
  }
  velm::SetSpriteImageLookup(nullptr, nullptr);
  for (cSurfaceImplementation* image : gImages) image->Release();
  DestroyMediaContext(context);
  FreeSurfaceLibrary();
  return 0;
}
