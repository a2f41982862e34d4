// Speed of the surface blits on a 256 x 256 sprite: opaque, keyed and alpha
// blits, the alpha-plane copy, the smoothing pass, mirrors, nearest and
// resampling stretches, quarter and free rotations, the collision mask and the
// overlap test. Each result is given in Mpix/s (of the pixels written or
// examined) and as a ratio to memcpy of the sprite's bytes (256 x 256 x bytes
// per pixel), measured in the same run: memcpy time / operation time. The
// blits, stretches and free rotations also print their ratio to pixman's
// operation of the same kind on 32-bit pixels, measured in the same run
// (pixman's time per output pixel / ours; above 1 is faster than pixman) when
// the setup has built pixman. The nearest and resampling stretches and the
// free rotations at 8, 15, 16 and 24 bits also print their ratio to the same
// operation at 32 bits in bytes written per second, the 32-bit operation timed
// again in rounds taken in turn with the other depth's (a shared machine's
// speed drifts over a run; a reference taken seconds earlier moved the ratios
// by up to 40%). One thread; the best of several timed rounds counts.
//
//   tools/wine-run.sh --state build/x86_64/wine build/x86_64/bin/bench_blit.exe [depth]
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "bench_timing.h"
#ifdef VELM_BENCH_PIXMAN
#include <pixman.h>
#endif
#include "surface/memory_surfaces.h"
#include "velm/mask.h"
#include "velm/palette.h"
#include "velm/surface.h"

namespace {

using velmbench::Now;
using velmbench::SecondsPerCall;

// Seconds per call of two operations timed in turn: calls enough for about
// 50 ms each, then rounds of one and the other; the best round of each.
template <typename A, typename B>
std::pair<double, double> SecondsPerCallInTurn(A a, B b) {
  auto callsFor = [](auto& fn) {
    fn();
    int calls = 1;
    for (;;) {
      const double t0 = Now();
      for (int i = 0; i < calls; ++i) fn();
      if (Now() - t0 > 0.05) return calls;
      calls *= 2;
    }
  };
  const int callsA = callsFor(a), callsB = callsFor(b);
  double bestA = 1e30, bestB = 1e30;
  for (int round = 0; round < 7; ++round) {
    double t0 = Now();
    for (int i = 0; i < callsA; ++i) a();
    const double ta = (Now() - t0) / callsA;
    t0 = Now();
    for (int i = 0; i < callsB; ++i) b();
    const double tb = (Now() - t0) / callsB;
    if (ta < bestA) bestA = ta;
    if (tb < bestB) bestB = tb;
  }
  return {bestA, bestB};
}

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

// pixman's seconds per output pixel of the operation of the same kind (0:
// none); `reference32` the seconds of the same operation at 32 bits timed in
// turn with it (0: none), for the ratio of bytes written per second.
void Report(const char* what, int depth, int bytesPerPixel, double pixels, double seconds, double memcpySeconds,
            double pixmanPerPixel, double reference32 = 0) {
  std::printf("  %-34s %2d-bit %9.1f Mpix/s  %6.3fx memcpy", what, depth, pixels / seconds / 1e6,
              memcpySeconds / seconds);
  if (pixmanPerPixel > 0) std::printf("  %6.3fx pixman", pixmanPerPixel / (seconds / pixels));
  if (reference32 > 0) std::printf("  %6.3fx 32-bit bytes/s", (bytesPerPixel / seconds) / (4 / reference32));
  std::printf("\n");
}

// The operations of pixman that do the same kind of work, on 32-bit pixels:
// seconds per output pixel of each, by the name of our line.
struct PixmanTimes {
  double opaque = 0, keyed = 0, alpha = 0, nearestUp = 0, nearestDown = 0, nearestKeyedUp = 0, bilinearUp = 0,
         bilinearDown = 0, bilinearOverUp = 0, rotateNearest = 0, rotateBilinear = 0;

  double For(const char* what) const {
    const struct {
      const char* name;
      double value;
    } lines[] = {{"blit opaque", opaque},
                 {"blit keyed", keyed},
                 {"blit alpha plane", alpha},
                 {"stretch nearest x1.5", nearestUp},
                 {"stretch nearest x0.5", nearestDown},
                 {"stretch nearest keyed x1.5", nearestKeyedUp},
                 {"stretch resampled x1.5", bilinearUp},
                 {"stretch resampled x0.5", bilinearDown},
                 {"stretch resampled transparent x1.5", bilinearOverUp},
                 {"rotate 30 nearest", rotateNearest},
                 {"rotate 30 bilinear keyed", rotateBilinear}};
    for (const auto& l : lines)
      if (std::strcmp(l.name, what) == 0) return l.value;
    return 0;
  }
};

#ifdef VELM_BENCH_PIXMAN
// SRC for the opaque copies and stretches, OVER where transparent pixels are
// skipped or blended; NEAREST or BILINEAR filters; scaled about the origin,
// turned about the centres as the free rotation does.
PixmanTimes MeasurePixman() {
  PixmanTimes t;
  const int n = kSize, up = kSize * 3 / 2, down = kSize / 2;
  std::vector<uint32_t> keyed(static_cast<size_t>(n) * n), soft(keyed.size()), screen(640 * 480, 0xFF404040u),
      large(static_cast<size_t>(up) * up), turned(keyed.size());
  std::mt19937 rng(5);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const int dx = x - n / 2, dy = y - n / 2, r2 = dx * dx + dy * dy, edge = (n / 2 - 8) * (n / 2 - 8);
      const uint32_t colour = rng() & 0xFFFFFF;
      const size_t i = static_cast<size_t>(y) * n + x;
      keyed[i] = r2 > edge ? 0 : 0xFF000000u | colour;
      const uint32_t a = r2 > edge ? 0 : r2 > edge * 4 / 5 ? 128 : 255;
      // Premultiplied, as pixman keeps its pixels.
      soft[i] = a << 24 | (((colour >> 16 & 0xFF) * a / 255) << 16) | (((colour >> 8 & 0xFF) * a / 255) << 8) |
                ((colour & 0xFF) * a / 255);
    }
  auto image = [](std::vector<uint32_t>& bits, int w, int h) {
    return pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, bits.data(), w * 4);
  };
  pixman_image_t* keyedImage = image(keyed, n, n);
  pixman_image_t* softImage = image(soft, n, n);
  pixman_image_t* screenImage = image(screen, 640, 480);
  pixman_image_t* largeImage = image(large, up, up);
  pixman_image_t* turnedImage = image(turned, n, n);
  auto perPixel = [](pixman_op_t op, pixman_image_t* src, pixman_image_t* dst, int w, int h) {
    return SecondsPerCall([&] { pixman_image_composite32(op, src, nullptr, dst, 0, 0, 0, 0, 0, 0, w, h); }) /
           (static_cast<double>(w) * h);
  };
  auto scaled = [&](pixman_image_t* src, double factor, pixman_filter_t filter) {
    pixman_transform_t m;
    pixman_transform_init_scale(&m, pixman_double_to_fixed(1.0 / factor), pixman_double_to_fixed(1.0 / factor));
    pixman_image_set_transform(src, &m);
    pixman_image_set_filter(src, filter, nullptr, 0);
  };
  auto plain = [](pixman_image_t* src) {
    pixman_image_set_transform(src, nullptr);
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
  };
  auto turnedBy = [&](pixman_image_t* src, double degrees, pixman_filter_t filter) {
    pixman_f_transform_t f;
    pixman_f_transform_init_identity(&f);
    pixman_f_transform_translate(&f, nullptr, -n / 2.0, -n / 2.0);
    const double r = degrees * 3.141592653589 / 180.0;
    pixman_f_transform_rotate(&f, nullptr, std::cos(r), std::sin(r));
    pixman_f_transform_translate(&f, nullptr, n / 2.0, n / 2.0);
    pixman_transform_t m;
    pixman_transform_from_pixman_f_transform(&m, &f);
    pixman_image_set_transform(src, &m);
    pixman_image_set_filter(src, filter, nullptr, 0);
  };
  plain(keyedImage);
  t.opaque = perPixel(PIXMAN_OP_SRC, keyedImage, screenImage, n, n);
  t.keyed = perPixel(PIXMAN_OP_OVER, keyedImage, screenImage, n, n);
  t.alpha = perPixel(PIXMAN_OP_OVER, softImage, screenImage, n, n);
  scaled(keyedImage, 1.5, PIXMAN_FILTER_NEAREST);
  t.nearestUp = perPixel(PIXMAN_OP_SRC, keyedImage, largeImage, up, up);
  t.nearestKeyedUp = perPixel(PIXMAN_OP_OVER, keyedImage, screenImage, up, up);
  scaled(keyedImage, 0.5, PIXMAN_FILTER_NEAREST);
  t.nearestDown = perPixel(PIXMAN_OP_SRC, keyedImage, screenImage, down, down);
  scaled(keyedImage, 1.5, PIXMAN_FILTER_BILINEAR);
  t.bilinearUp = perPixel(PIXMAN_OP_SRC, keyedImage, largeImage, up, up);
  t.bilinearOverUp = perPixel(PIXMAN_OP_OVER, keyedImage, largeImage, up, up);
  scaled(keyedImage, 0.5, PIXMAN_FILTER_BILINEAR);
  t.bilinearDown = perPixel(PIXMAN_OP_SRC, keyedImage, screenImage, down, down);
  turnedBy(keyedImage, 30.0, PIXMAN_FILTER_NEAREST);
  t.rotateNearest = perPixel(PIXMAN_OP_OVER, keyedImage, turnedImage, n, n);
  turnedBy(keyedImage, 30.0, PIXMAN_FILTER_BILINEAR);
  t.rotateBilinear = perPixel(PIXMAN_OP_OVER, keyedImage, turnedImage, n, n);
  for (pixman_image_t* i : {keyedImage, softImage, screenImage, largeImage, turnedImage}) pixman_image_unref(i);
  return t;
}
#endif

}  // namespace

// Optional argument: one depth to measure (8, 15, 16, 24 or 32) besides the
// 32-bit reference.
int main(int argc, char** argv) {
  const int onlyDepth = argc > 1 ? std::atoi(argv[1]) : 0;
  InitThreadPalettes();
  std::printf("surface blits of a %dx%d sprite, one thread (ratio: memcpy time of the sprite's bytes / operation "
              "time)\n",
              kSize, kSize);
#ifdef VELM_BENCH_PIXMAN
  const PixmanTimes pixman = MeasurePixman();
  std::printf("pixman %s, 32-bit pixels, measured in this run\n", pixman_version_string());
#else
  const PixmanTimes pixman;
  std::printf("pixman was not built (tools/setup.sh): no ratios to pixman\n");
#endif
  // One set of surfaces per depth; the 32-bit set stays for the ratios.
  struct Surfaces {
    cSurfaceImplementation *sprite = nullptr, *alphaSprite = nullptr, *screen = nullptr, *turned = nullptr,
                           *large = nullptr, *blank = nullptr;
    bool Make(int depth) {
      sprite = NewSurface(depth, kSize, kSize);
      alphaSprite = NewSurface(depth, kSize, kSize);
      screen = NewSurface(depth, 640, 480);
      turned = NewSurface(depth, kSize, kSize);
      large = NewSurface(depth, kSize * 3 / 2, kSize * 3 / 2);
      blank = NewSurface(depth, kSize, kSize);
      if (!sprite || !alphaSprite || !screen || !turned || !large || !blank) return false;
      sprite->SetTransparentColor(RGB(255, 0, 255));
      alphaSprite->SetTransparentColor(RGB(255, 0, 255));
      PaintSprite(sprite, false);
      PaintSprite(alphaSprite, true);
      std::memset(screen->bits, 0x40, static_cast<size_t>(screen->pitch) * screen->height);
      std::memset(blank->bits, 0, static_cast<size_t>(blank->pitch) * blank->height);
      blank->SetTransparentColor(0);
      BuildPaletteCache(screen->palette);
      return true;
    }
    void Release() {
      for (cSurfaceImplementation* s : {sprite, alphaSprite, screen, turned, large, blank})
        if (s) s->Release();
    }
  };
  Surfaces depth32;
  if (!depth32.Make(32)) {
    std::printf("  32-bit: no surfaces\n");
    return 1;
  }
  for (int depth : {32, 8, 15, 16, 24}) {
    if (onlyDepth && depth != onlyDepth && depth != 32) continue;
    Surfaces own;
    if (depth != 32 && !own.Make(depth)) {
      std::printf("  %d-bit: no surfaces\n", depth);
      own.Release();
      return 1;
    }
    Surfaces& surfaces = depth == 32 ? depth32 : own;
    cSurfaceImplementation *sprite = surfaces.sprite, *alphaSprite = surfaces.alphaSprite, *screen = surfaces.screen,
                           *turned = surfaces.turned, *large = surfaces.large, *blank = surfaces.blank;

    const size_t bytes = static_cast<size_t>(kSize) * kSize * sprite->bytesPerPixel;
    std::vector<uint8_t> a(bytes + 64), b(bytes + 64);
    std::memset(a.data(), 1, bytes);
    const double memcpySeconds = SecondsPerCall([&] { std::memcpy(b.data(), a.data(), bytes); });
    const double n = static_cast<double>(kSize) * kSize;
    auto run = [&](const char* what, double pixels, auto fn) {
      Report(what, depth, sprite->bytesPerPixel, pixels, SecondsPerCall(fn), memcpySeconds, pixman.For(what));
    };
    // An operation compared across depths: `op(surfaces)`, timed in turn
    // with the same operation on the 32-bit surfaces.
    auto compared = [&](const char* what, double pixels, auto op) {
      if (depth == 32) {
        run(what, pixels, [&] { op(depth32); });
        return;
      }
      const auto times = SecondsPerCallInTurn([&] { op(surfaces); }, [&] { op(depth32); });
      Report(what, depth, sprite->bytesPerPixel, pixels, times.first, memcpySeconds, pixman.For(what), times.second);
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
    // The sprite stretched to size x size onto the large surface or the
    // screen, with a mode (1: transparent) and stretch flags (1: resampled, 2:
    // resampled with its transparency).
    auto stretched = [&](const char* what, int size, bool ontoLarge, int mode, int flags) {
      compared(what, static_cast<double>(size) * size, [=](const Surfaces& s) {
        s.sprite->Stretch(ontoLarge ? s.large : s.screen, 0, 0, size, size, 0, 0, kSize, kSize, mode, 0, 0, flags);
      });
    };
    const int bigger = kSize * 3 / 2, smaller = kSize / 2;
    stretched("stretch nearest x1.5", bigger, true, 0, 0);
    stretched("stretch nearest x0.5", smaller, false, 0, 0);
    stretched("stretch nearest keyed x1.5", bigger, false, 1, 0);
    if (sprite->Stretch(large, 0, 0, bigger, bigger, 0, 0, kSize, kSize, 0, 0, 0, 1)) {
      stretched("stretch resampled x1.5", bigger, true, 0, 1);
      stretched("stretch resampled x0.5", smaller, false, 0, 1);
      stretched("stretch resampled transparent x1.5", bigger, true, 1, 2);
    } else {
      std::printf("  %-34s %2d-bit  (needs the depth converter)\n", "stretch resampled", depth);
    }
    run("rotate 90", n, [&] { sprite->Rotate90(turned, 1); });
    compared("rotate 30 nearest", n, [](const Surfaces& s) {
      RotationRequest nearest{s.turned, 30.0f, 0, 0, 0};
      s.sprite->RotateBlit(&nearest);
    });
    compared("rotate 30 bilinear keyed", n, [](const Surfaces& s) {
      RotationRequest bilinear{s.turned, 30.0f, 1, 0, 1};
      s.sprite->RotateBlit(&bilinear);
    });
    std::vector<uint8_t> mask(static_cast<size_t>(sprite->BuildCollisionMask(nullptr, 0)));
    run("collision mask", n, [&] { sprite->BuildCollisionMask(mask.data(), 0); });
    run("collision test (no overlap)", n, [&] { sprite->CollidesWith(blank, 0, 0, 0, 0, kSize, kSize); });

    own.Release();
  }
  depth32.Release();
  ReleaseThreadPalettes();
  return 0;
}
