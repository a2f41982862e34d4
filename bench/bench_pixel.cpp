// Speed of the pixel engine's main paths at 640x480 and 1920x1080 in every
// depth: fill, opaque copy, keyed (transparent colour) blit and alpha blit.
// Each result is given in Mpix/s and as a ratio to memcpy of the same number of
// bytes (width x height x bytes per pixel), measured in the same run. One
// thread; the best of several timed rounds counts.
//
//   tools/wine-run.sh --state build/x86_64/wine build/x86_64/bin/bench_pixel.exe [depth]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench_surface.h"
#include "bench_timing.h"
#include "pixel/pixel_engine.h"
#include "velm/palette.h"
#include "velm/pixel.h"

namespace {

using velmbench::Now;
using velmbench::SecondsPerCall;
using velmbench::Aligned;

// A surface's pixels: rows of the library pitch from a 64-byte aligned block,
// optionally with an alpha plane.
struct Surface : velmbench::PixelSurface {
  std::vector<uint8_t> alphaStorage;

  using PixelSurface::PixelSurface;
  void AddAlpha(bool everyValue) {
    const int pitch = (d.width + 3) & ~3;
    alphaStorage.assign(static_cast<size_t>(pitch) * d.height + 64, 0);
    d.alphaBlock = d.alphaBits = Aligned(alphaStorage.data());
    d.alphaPitch = d.alphaRowStep = pitch;
    std::mt19937 rng(3);
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x) {
        uint8_t a;
        if (everyValue) {
          a = static_cast<uint8_t>(x + y);
        } else {
          // Sprite-like: opaque and clear areas with soft edges between them.
          const int cell = (x / 48 + y / 48) % 3;
          const int edge = x % 48;
          a = cell == 0 ? 0 : cell == 1 ? 255 : static_cast<uint8_t>(edge < 8 ? edge * 32 : 255);
        }
        d.alphaBits[static_cast<size_t>(y) * pitch + x] = a;
      }
  }
};

void Report(const char* what, int w, int h, int depth, double seconds, double memcpySeconds) {
  const double mpix = static_cast<double>(w) * h / seconds / 1e6;
  std::printf("  %-26s %5d-bit %4dx%-4d %9.1f Mpix/s  %5.2fx memcpy\n", what, depth, w, h, mpix,
              memcpySeconds / seconds);
}

}  // namespace

// Optional argument: one depth to measure (8, 15, 16, 24 or 32).
int main(int argc, char** argv) {
  const int onlyDepth = argc > 1 ? std::atoi(argv[1]) : 0;
  InitThreadPalettes();
  SharedPalette* sourcePalette = velmbench::RandomPalette(1);
  SharedPalette* destinationPalette = velmbench::RandomPalette(2);
  BuildPaletteCache(destinationPalette);
  const int sizes[][2] = {{640, 480}, {1920, 1080}};
  const int depths[] = {8, 15, 16, 24, 32};
  std::printf("pixel engine, one thread (ratio: memcpy time of the same bytes / operation time)\n");
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    std::printf("%dx%d\n", w, h);
    for (int row = 0; row < PXD_COUNT; ++row) {
      const int depth = depths[row];
      if (onlyDepth && depth != onlyDepth) continue;
      Surface src(w, h, depth, row), dst(w, h, depth, row);
      src.Randomise(11, 0x00123456u & (depth == 32 ? 0xFFFFFFFFu : (1u << (depth == 15 ? 16 : depth)) - 1));
      dst.Randomise(12, 0);
      src.d.palette = sourcePalette;
      dst.d.palette = destinationPalette;
      const size_t bytes = static_cast<size_t>(w) * h * src.d.bytesPerPixel;
      std::vector<uint8_t> a(bytes + 64), b(bytes + 64);
      uint8_t* pa = Aligned(a.data());
      uint8_t* pb = Aligned(b.data());
      std::memset(pa, 1, bytes);
      const double memcpySeconds = SecondsPerCall([&] { std::memcpy(pb, pa, bytes); });
      const PixelOpRow& ops = velm::pixel::PixelOpTable[row];
      Report("fill", w, h, depth,
             SecondsPerCall([&] { ops.fill(&dst.d, 0, 0, dst.d.rowStep, w, h, 0x00336699); }), memcpySeconds);
      Report("opaque copy", w, h, depth,
             SecondsPerCall([&] { ops.copy(&dst.d, 0, 0, &src.d, 0, 0, w, h); }), memcpySeconds);
      Report("keyed blit", w, h, depth,
             SecondsPerCall([&] { ops.blitTransparent(&dst.d, 0, 0, &src.d, 0, 0, w, h); }), memcpySeconds);
      for (bool everyValue : {false, true})
        for (bool mmx : {false, true}) {
          if (mmx && depth != 32) continue;  // only 32-bit pixels have a second formula
          src.AddAlpha(everyValue);
          src.d.flags = mmx ? uint32_t{kSurfaceMmx} : 0u;
          char name[64];
          std::snprintf(name, sizeof(name), "alpha blit%s%s", everyValue ? " (every alpha)" : " (sprite)",
                        mmx ? " MMX" : "");
          Report(name, w, h, depth, SecondsPerCall([&] { ops.blitTransparent(&dst.d, 0, 0, &src.d, 0, 0, w, h); }),
                 memcpySeconds);
          src.d.alphaBits = src.d.alphaBlock = nullptr;
        }
    }
  }
  ReleasePalette(sourcePalette);
  ReleasePalette(destinationPalette);
  ReleaseThreadPalettes();
  return 0;
}
