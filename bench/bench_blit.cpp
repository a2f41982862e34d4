// Speed of the surface blits on a 256 x 256 sprite: opaque, keyed and alpha
// blits, the alpha-plane copy, the smoothing pass, mirrors, nearest and
// resampling stretches, quarter and free rotations, the collision mask and the
// overlap test. Each result is given in Mpix/s (of the pixels written or
// examined) and as a ratio to memcpy of the sprite's bytes (256 x 256 x bytes
// per pixel), measured in the same run: memcpy time / operation time. One
// thread; the best of several timed rounds counts.
//
//   tools/wine-run.sh --state build/x86_64/wine build/x86_64/bin/bench_blit.exe [depth]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench_timing.h"
#include "surface/memory_surfaces.h"
#include "velm/mask.h"
#include "velm/palette.h"
#include "velm/surface.h"

namespace {

using velmbench::Now;
using velmbench::SecondsPerCall;

constexpr int kSize = 256;

// A memory surface of the library's own class.
cSurfaceImplementation* NewSurface(int depth, int w, int h) {
  cBufferSurface prototype;
  if (!prototype.ChangeDepth(depth)) return nullptr;
  return prototype.CreateCompatible(w, h);
}

// A sprite: random colours, a transparent background in runs around a
// rounded shape, and optionally a soft-edged alpha plane.
void PaintSprite(cSurfaceImplementation* s, bool withAlpha) {
  std::mt19937 rng(5);
  const int bpp = s->bytesPerPixel;
  const uint32_t key = s->transparentValue;
  if (withAlpha) s->CreateAlphaPlane();
  for (int y = 0; y < s->height; ++y) {
    uint8_t* row = s->bits + static_cast<intptr_t>(y) * s->rowStep;
    for (int x = 0; x < s->width; ++x) {
      const int dx = x - s->width / 2, dy = y - s->height / 2;
      const int r2 = dx * dx + dy * dy, edge = (s->width / 2 - 8) * (s->width / 2 - 8);
      uint32_t v = rng();
      if (r2 > edge) v = key;
      std::memcpy(row + x * bpp, &v, bpp);
      if (withAlpha) s->alphaBits[y * s->alphaRowStep + x] = r2 > edge ? 0 : r2 > edge * 4 / 5 ? 128 : 255;
    }
  }
}

void Report(const char* what, int depth, double pixels, double seconds, double memcpySeconds) {
  std::printf("  %-34s %2d-bit %9.1f Mpix/s  %6.3fx memcpy\n", what, depth, pixels / seconds / 1e6,
              memcpySeconds / seconds);
}

}  // namespace

// Optional argument: one depth to measure (8, 15, 16, 24 or 32).
int main(int argc, char** argv) {
  const int onlyDepth = argc > 1 ? std::atoi(argv[1]) : 0;
  InitThreadPalettes();
  std::printf("surface blits of a %dx%d sprite, one thread (ratio: memcpy time of the sprite's bytes / operation "
              "time)\n",
              kSize, kSize);
  for (int depth : {8, 15, 16, 24, 32}) {
    if (onlyDepth && depth != onlyDepth) continue;
    cSurfaceImplementation* sprite = NewSurface(depth, kSize, kSize);
    cSurfaceImplementation* alphaSprite = NewSurface(depth, kSize, kSize);
    cSurfaceImplementation* screen = NewSurface(depth, 640, 480);
    cSurfaceImplementation* turned = NewSurface(depth, kSize, kSize);
    cSurfaceImplementation* large = NewSurface(depth, kSize * 3 / 2, kSize * 3 / 2);
    cSurfaceImplementation* blank = NewSurface(depth, kSize, kSize);
    if (!sprite || !alphaSprite || !screen || !turned || !large || !blank) {
      std::printf("  %d-bit: no surfaces\n", depth);
      return 1;
    }
    sprite->SetTransparentColor(RGB(255, 0, 255));
    alphaSprite->SetTransparentColor(RGB(255, 0, 255));
    PaintSprite(sprite, false);
    PaintSprite(alphaSprite, true);
    std::memset(screen->bits, 0x40, static_cast<size_t>(screen->pitch) * screen->height);
    std::memset(blank->bits, 0, static_cast<size_t>(blank->pitch) * blank->height);
    blank->SetTransparentColor(0);
    BuildPaletteCache(screen->palette);

    const size_t bytes = static_cast<size_t>(kSize) * kSize * sprite->bytesPerPixel;
    std::vector<uint8_t> a(bytes + 64), b(bytes + 64);
    std::memset(a.data(), 1, bytes);
    const double memcpySeconds = SecondsPerCall([&] { std::memcpy(b.data(), a.data(), bytes); });
    const double n = static_cast<double>(kSize) * kSize;
    auto run = [&](const char* what, double pixels, auto fn) {
      Report(what, depth, pixels, SecondsPerCall(fn), memcpySeconds);
    };

    run("blit opaque", n, [&] { sprite->Blit(screen, 100, 100, 0, 0, kSize, kSize, 0, 0, 0, 0); });
    run("blit keyed", n, [&] { sprite->Blit(screen, 100, 100, 0, 0, kSize, kSize, 1, 0, 0, 0); });
    run("blit alpha plane", n, [&] { alphaSprite->Blit(screen, 100, 100, 0, 0, kSize, kSize, 1, 0, 0, 0); });
    run("blit opaque with alpha copy", n, [&] { alphaSprite->Blit(turned, 0, 0, 0, 0, kSize, kSize, 0, 0, 0, 2); });
    run("blit clipped at the corner", n / 4,
        [&] { sprite->Blit(screen, -kSize / 2, -kSize / 2, 0, 0, kSize, kSize, 1, 0, 0, 0); });
    run("blit keyed with smoothing", n, [&] { sprite->Blit(screen, 100, 100, 0, 0, kSize, kSize, 1, 0, 0, 1); });
    run("mirror x", n, [&] { turned->MirrorX(0, 0, kSize, kSize); });
    run("mirror y", n, [&] { turned->MirrorY(0, 0, kSize, kSize); });
    run("move rect", n / 4, [&] { screen->MoveRect(101, 100, 100, 100, kSize / 2, kSize / 2); });
    const double bigger = static_cast<double>(kSize * 3 / 2) * (kSize * 3 / 2);
    run("stretch nearest x1.5", bigger,
        [&] { sprite->Stretch(large, 0, 0, kSize * 3 / 2, kSize * 3 / 2, 0, 0, kSize, kSize, 0, 0, 0, 0); });
    run("stretch nearest x0.5", n / 4,
        [&] { sprite->Stretch(screen, 0, 0, kSize / 2, kSize / 2, 0, 0, kSize, kSize, 0, 0, 0, 0); });
    run("stretch nearest keyed x1.5", bigger,
        [&] { sprite->Stretch(screen, 0, 0, kSize * 3 / 2, kSize * 3 / 2, 0, 0, kSize, kSize, 1, 0, 0, 0); });
    if (sprite->Stretch(large, 0, 0, kSize * 3 / 2, kSize * 3 / 2, 0, 0, kSize, kSize, 0, 0, 0, 1)) {
      run("stretch resampled x1.5", bigger,
          [&] { sprite->Stretch(large, 0, 0, kSize * 3 / 2, kSize * 3 / 2, 0, 0, kSize, kSize, 0, 0, 0, 1); });
      run("stretch resampled x0.5", n / 4,
          [&] { sprite->Stretch(screen, 0, 0, kSize / 2, kSize / 2, 0, 0, kSize, kSize, 0, 0, 0, 1); });
      run("stretch resampled transparent x1.5", bigger,
          [&] { sprite->Stretch(large, 0, 0, kSize * 3 / 2, kSize * 3 / 2, 0, 0, kSize, kSize, 1, 0, 0, 2); });
    } else {
      std::printf("  %-34s %2d-bit  (needs the depth converter)\n", "stretch resampled", depth);
    }
    run("rotate 90", n, [&] { sprite->Rotate90(turned, 1); });
    RotationRequest nearest{turned, 30.0f, 0, 0, 0}, bilinear{turned, 30.0f, 1, 0, 1};
    run("rotate 30 nearest", n, [&] { sprite->RotateBlit(&nearest); });
    run("rotate 30 bilinear keyed", n, [&] { sprite->RotateBlit(&bilinear); });
    std::vector<uint8_t> mask(static_cast<size_t>(sprite->BuildCollisionMask(nullptr, 0)));
    run("collision mask", n, [&] { sprite->BuildCollisionMask(mask.data(), 0); });
    run("collision test (no overlap)", n, [&] { sprite->CollidesWith(blank, 0, 0, 0, 0, kSize, kSize); });

    for (cSurfaceImplementation* s : {sprite, alphaSprite, screen, turned, large, blank}) s->Release();
  }
  ReleaseThreadPalettes();
  return 0;
}
