// The sprite drawing cycle against redrawing the whole scene from scratch
// (background plus every sprite) in the same run. The dense scene: 400 sprites
// of 32x32 over a 640x480x32 background (1.3 times its area, so every sprite
// touches others), all moving, 40 moving, and 50 turning by a degree a frame
// (against the cost of their transformed images alone). The typical scene: 400
// sprites of 16x16 to 48x48 over 1280x960x32, covering about a quarter of it,
// 40 and all 400 moving.
//
//   bench_sprites [dense|typical|turning]   one scene alone
//   bench_sprites dense|typical MOVING FRAMES
//                       that many frames of the scene with MOVING sprites
//                       moving, untimed, for a profiler or a cycle counter
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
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

constexpr int kSprites = 400;

cSurfaceHandle* gPrototype = nullptr;
std::vector<cSurfaceImplementation*> gImages;  // image n is gImages[n - 1]

bool Lookup(MediaContext*, uint32_t image, int, velm::SpriteImage* out) {
  if (image == 0 || image > gImages.size()) return false;
  out->surface = gImages[image - 1];
  out->width = out->surface->GetWidth();
  out->height = out->surface->GetHeight();
  out->hotX = out->width / 2;
  out->hotY = out->height / 2;
  return true;
}

cSurfaceImplementation* Make(int width, int height) { return gPrototype->Impl()->CreateCompatible(width, height); }

// A disc of `colour` filling a width x height image, transparent (0) around it;
// its image number.
uint32_t AddDisc(int width, int height, uint32_t colour) {
  cSurfaceImplementation* image = Make(width, height);
  image->SetTransparentColor(0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double cx = (x + 0.5) / width - 0.5, cy = (y + 0.5) / height - 0.5;
      image->SetPixel(x, y, cx * cx + cy * cy < 0.25 ? colour : 0);
    }
  gImages.push_back(image);
  return static_cast<uint32_t>(gImages.size());
}

uint32_t g_seed = 7;
int Random(int n) {
  g_seed = g_seed * 1103515245u + 12345u;
  return static_cast<int>((g_seed >> 16) % static_cast<uint32_t>(n));
}

struct Scene {
  const int width, height;
  DisplayWindow window{};
  UpdateList updates{};
  cSurfaceImplementation* background = nullptr;
  std::vector<SpriteRec*> sprites;
  std::vector<int> dx, dy;

  // kSprites sprites at random places, sprite i showing images[i % size].
  Scene(MediaContext* context, int width, int height, const std::vector<uint32_t>& images)
      : width(width), height(height) {
    window.context = context;
    window.modeWord = context->modeWord;
    window.mainSurface = NewSurfaceHandle();
    window.mainSurface->Create(width, height, gPrototype);
    window.mainImpl = window.mainSurface->Impl();
    window.sprites = velm::MakeSpritePool(kSprites + 1);
    window.updates = &updates;
    window.playfieldWidth = width;
    window.playfieldHeight = height;
    background = Make(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) background->SetPixel(x, y, static_cast<uint32_t>(x * 5 + y * 7 * 256) | 8);
    background->Blit(window.mainImpl, 0, 0, 0, 0, width, height, 0, 0, 0, 0);
    g_seed = 7;
    for (int i = 0; i < kSprites; ++i) {
      const int x = Random(width), y = Random(height);
      sprites.push_back(CreateSprite(&window, x, y, images[static_cast<size_t>(i) % images.size()], 1, i, 0,
                                     SPR_RETAINED, 0));
      dx.push_back(Random(2) ? 1 : -1);
      dy.push_back(Random(2) ? 1 : -1);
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
        cSurfaceImplementation* image = gImages[s->drawnImage - 1];
        const int x = s->drawn.left, y = s->drawn.top, w = image->GetWidth(), h = image->GetHeight();
        save->Blit(main, x, y, x, y, w, h, 0, 0, 0, 0);
        main->Blit(save, x + 1, y, x + 1, y, w, h, 0, 0, 0, 0);
        image->Blit(main, x + 1, y, 0, 0, w, h, 1, 0, 0, 0);
      }
    });
  }
  void Move(int count) {
    for (int i = 0; i < count; ++i) {
      SpriteRec* s = sprites[static_cast<size_t>(i) * kSprites / count];
      int x = s->fresh.x + dx[i], y = s->fresh.y + dy[i];
      if (x < 0 || x >= width) dx[i] = -dx[i], x = s->fresh.x + dx[i];
      if (y < 0 || y >= height) dy[i] = -dy[i], y = s->fresh.y + dy[i];
      ModifySprite(&window, s, x, y, s->newImage);
    }
  }
  // Background and every sprite, drawn from scratch.
  void FullRedraw() {
    background->Blit(window.mainImpl, 0, 0, 0, 0, width, height, 0, 0, 0, 0);
    for (SpriteRec* s = velm::FirstSprite(&window); s; s = velm::NextSprite(s)) {
      cSurfaceImplementation* source = s->transformed ? s->transformed : gImages[s->drawnImage - 1];
      source->Blit(window.mainImpl, s->drawn.left, s->drawn.top, 0, 0, source->GetWidth(), source->GetHeight(), 1, 0,
                   0, 0);
    }
  }
  // Cycles with `moving` sprites moving against the full redraw, then where
  // their time goes. The full redraw and the cases take turns, five times,
  // and each keeps its best: on a shared machine the load changes between
  // measurements, and turns spread its changes over all of them.
  void Report(const char* title, const std::vector<std::pair<int, double>>& goals) {
    double full = 1e30;
    std::vector<double> cycles(goals.size(), 1e30);
    for (int turn = 0; turn < 5; ++turn) {
      full = std::min(full, velmbench::SecondsPerCall([&] { FullRedraw(); }));
      for (size_t c = 0; c < goals.size(); ++c)
        cycles[c] = std::min(cycles[c], velmbench::SecondsPerCall([&] {
                               Move(goals[c].first);
                               Cycle();
                             }));
    }
    std::printf("%s: %.3f ms\n", title, full * 1e3);
    auto name = [](int moving) {
      char text[32];
      std::snprintf(text, sizeof(text), moving ? "%d of %d moving" : "static scene", moving, kSprites);
      return std::string(text);
    };
    for (size_t c = 0; c < goals.size(); ++c) {
      const double goal = goals[c].second;
      std::printf("%-20s cycle %.3f ms = %.3fx the full redraw (goal %s%.1fx)\n", name(goals[c].first).c_str(),
                  cycles[c] * 1e3, cycles[c] / full, goal > 0 ? "within " : "", goal);
    }
    for (const auto& goal : goals) Breakdown(name(goal.first).c_str(), goal.first);
  }
};

}  // namespace

int main(int argc, char** argv) {
  auto runs = [&](const char* scene) { return argc < 2 || std::strcmp(argv[1], scene) == 0; };
  const int fixedMoving = argc >= 4 ? std::atoi(argv[2]) : 0, fixedFrames = argc >= 4 ? std::atoi(argv[3]) : 0;
  // The scene's report, or its fixed frames.
  auto report = [&](Scene& scene, const char* title, const std::vector<std::pair<int, double>>& goals) {
    if (fixedFrames <= 0) return scene.Report(title, goals);
    for (int f = 0; f < fixedFrames; ++f) {
      scene.Move(fixedMoving);
      scene.Cycle();
    }
  };
  InitSurfaceLibrary();
  MediaContext* context = CreateMediaContext(GetModuleHandleW(nullptr), nullptr);
  SetDisplayMode(context, kModeRGB32);
  GetSurfacePrototype(&gPrototype, 32, SURF_TYPE_MEMORY, SURF_DRIVER_NONE);
  const uint32_t colours[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF};
  std::vector<uint32_t> discs;
  for (uint32_t colour : colours) discs.push_back(AddDisc(32, 32, colour));
  velm::SetSpriteImageLookup(Lookup, nullptr);
  if (runs("dense")) {
    Scene scene(context, 640, 480, discs);
    report(scene, "full redraw of 400 sprites over 640x480x32", {{400, 1.0}, {40, 0.2}, {0, 0.0}});
  }
  if (runs("typical")) {
    // Sides from 16 to 48, most of them small (16 + 32u^2 for u uniform in
    // [0, 1)), each sprite with an image of its own. They are drawn from the
    // generator where the dense scene's places leave it, also when that
    // scene does not run, so that the scene stays the same.
    g_seed = 7;
    for (int i = 0; i < kSprites * 4; ++i) Random(2);
    std::vector<uint32_t> typical;
    double area = 0;
    for (int i = 0; i < kSprites; ++i) {
      const int u = Random(1000), v = Random(1000);
      const int w = 16 + 32 * u * u / 1000000, h = 16 + 32 * v * v / 1000000;
      typical.push_back(AddDisc(w, h, colours[i % 4]));
      area += w * h;
    }
    Scene scene(context, 1280, 960, typical);
    char title[160];
    std::snprintf(title, sizeof(title),
                  "typical scene, 400 sprites of 16x16 to 48x48 over 1280x960x32 (%.2f of its area): full redraw",
                  area / (1280.0 * 960.0));
    report(scene, title, {{40, 0.3}, {400, 1.5}});
  }
  if (runs("turning")) {
    // 50 sprites turning by a degree a frame among 400 static ones, against
    // what their turned images cost alone: the rotation (which writes every
    // pixel of the target) and the blit.
    Scene scene(context, 640, 480, discs);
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
        gImages[discs[static_cast<size_t>(i) % 4] - 1]->RotateBlit(&request);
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
