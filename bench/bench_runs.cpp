// Speed of blits from the run-compressed form against the keyed blit of the
// same pixels, for 256x256 sprites that are half transparent, in every depth.
// Two sprite shapes: a disk (long runs, one or two per row) and scattered runs
// of 1 to 32 pixels. Each result is given in Mpix/s, as a ratio to memcpy of
// the sprite's bytes (measured in the same run) and, for the run blits, as a
// ratio to the keyed blit. One thread; the best of several timed rounds counts.
//
//   tools/wine-run.sh --state build/x86_64/wine build/x86_64/bin/bench_runs.exe [depth]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench_surface.h"
#include "bench_timing.h"
#include "pixel/ink.h"
#include "pixel/pixel_engine.h"
#include "pixel/runs.h"
#include "velm/palette.h"
#include "velm/pixel.h"

namespace {

using velmbench::Now;
using velmbench::SecondsPerCall;

using velmbench::Aligned;

// A surface's pixels: rows of the library pitch from a 64-byte aligned block.
struct Surface : velmbench::PixelSurface {

  using PixelSurface::PixelSurface;
  uint8_t* At(int x, int y) { return d.bits + static_cast<size_t>(y) * d.rowStep + static_cast<size_t>(x) * d.bytesPerPixel; }
};

enum Shape { kDisk, kScattered };

// Random opaque pixels (never the key) with half of the sprite transparent.
void MakeSprite(Surface& s, Shape shape, uint32_t key, uint32_t seed) {
  std::mt19937 rng(seed);
  const int w = s.d.width, h = s.d.height, bpp = s.d.bytesPerPixel;
  // A disk of area w x h / 2 centred in the sprite.
  const double r2 = w * h / 2.0 / 3.14159265358979;
  for (int y = 0; y < h; ++y) {
    bool transparent = rng() % 2 == 0;
    int left = 1 + static_cast<int>(rng() % 32);
    for (int x = 0; x < w; ++x) {
      bool clear;
      if (shape == kDisk) {
        const double dx = x - w / 2 + 0.5, dy = y - h / 2 + 0.5;
        clear = dx * dx + dy * dy > r2;
      } else {
        if (--left == 0) transparent = !transparent, left = 1 + static_cast<int>(rng() % 32);
        clear = transparent;
      }
      uint32_t v = key;
      if (!clear) {
        v = static_cast<uint32_t>(rng());
        if (std::memcmp(&v, &key, bpp) == 0) v ^= 1;
      }
      std::memcpy(s.At(x, y), &v, bpp);
    }
  }
  s.d.transparentValue = key;
}

void Report(const char* what, int depth, double seconds, double memcpySeconds, double keyedSeconds, int pixels) {
  std::printf("  %-30s %2d-bit %8.1f Mpix/s  %5.2fx memcpy", what, depth, pixels / seconds / 1e6,
              memcpySeconds / seconds);
  if (keyedSeconds > 0) std::printf("  %5.2fx keyed", keyedSeconds / seconds);
  std::printf("\n");
}

}  // namespace

// Optional argument: one depth to measure (8, 15, 16, 24 or 32).
int main(int argc, char** argv) {
  const int onlyDepth = argc > 1 ? std::atoi(argv[1]) : 0;
  InitThreadPalettes();
  std::mt19937 rng(5);
  LogPalette256 lp{};
  lp.palVersion = 0x300;
  lp.palNumEntries = 256;
  for (int i = 1; i < 256; ++i) {
    const uint32_t c = rng();
    lp.palPalEntry[i] = PALETTEENTRY{static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16), 0};
  }
  SharedPalette* palette = AcquireSharedPalette(reinterpret_cast<const LOGPALETTE*>(&lp));
  BuildPaletteCache(palette);

  constexpr int kW = 256, kH = 256;
  const int depths[] = {8, 15, 16, 24, 32};
  std::printf("run-compressed blits of a half-transparent %dx%d sprite, one thread\n"
              "(ratios: memcpy time of the sprite's bytes / blit time; keyed blit time / blit time)\n",
              kW, kH);
  for (Shape shape : {kDisk, kScattered}) {
    std::printf("%s\n", shape == kDisk ? "disk (long runs)" : "scattered runs of 1-32 pixels");
    for (int row = 0; row < PXD_COUNT; ++row) {
      const int depth = depths[row];
      if (onlyDepth && depth != onlyDepth) continue;
      Surface src(kW, kH, depth, row), dst(kW, kH, depth, row);
      const uint32_t key = 0x00123456u & (depth == 32 ? 0xFFFFFFFFu : (1u << (depth == 15 ? 16 : depth)) - 1);
      MakeSprite(src, shape, key, 11);
      MakeSprite(dst, kScattered, 0, 12);
      src.d.palette = dst.d.palette = palette;

      uint32_t header[3];
      velm::pixel::MeasureRunCompressed(&src.d, header);
      std::vector<uint8_t> blockStorage(header[0] + 64);
      uint8_t* block = Aligned(blockStorage.data());
      std::memcpy(block, header, 12);
      velm::pixel::BuildRunCompressed(&src.d, block);
      PixelDescriptor runs = src.d;
      runs.bits = runs.bitsBlock = block;
      runs.opRow = &velm::pixel::BlitOnlyOpTable[row];

      const size_t bytes = static_cast<size_t>(kW) * kH * src.d.bytesPerPixel;
      std::vector<uint8_t> a(bytes + 64), b(bytes + 64);
      uint8_t* pa = Aligned(a.data());
      uint8_t* pb = Aligned(b.data());
      std::memset(pa, 1, bytes);
      const double memcpySeconds = SecondsPerCall([&] { std::memcpy(pb, pa, bytes); });
      const PixelOpRow& full = velm::pixel::PixelOpTable[row];
      const PixelOpRow& fromRuns = velm::pixel::BlitOnlyOpTable[row];
      const int n = kW * kH;

      const double keyed = SecondsPerCall([&] { full.blitTransparent(&dst.d, 0, 0, &src.d, 0, 0, kW, kH); });
      Report("keyed blit", depth, keyed, memcpySeconds, 0, n);
      Report("run blit", depth,
             SecondsPerCall([&] { fromRuns.blitTransparent(&dst.d, 0, 0, &runs, 0, 0, kW, kH); }), memcpySeconds,
             keyed, n);
      const double keyedClipped =
          SecondsPerCall([&] { full.blitTransparent(&dst.d, 0, 0, &src.d, 37, 20, 200, 200); });
      Report("run blit, clipped 200x200", depth,
             SecondsPerCall([&] { fromRuns.blitTransparent(&dst.d, 0, 0, &runs, 37, 20, 200, 200); }),
             memcpySeconds * 200 * 200 / n, keyedClipped, 200 * 200);
      Report("run copy (runs filled)", depth,
             SecondsPerCall([&] { fromRuns.copy(&dst.d, 0, 0, &runs, 0, 0, kW, kH); }), memcpySeconds, 0, n);
      for (bool mmx : {false, true}) {
        dst.d.flags = mmx ? uint32_t{kSurfaceMmx} : 0u;
        const double keyedInk = SecondsPerCall(
            [&] { full.blitTransparentInk(&dst.d, 0, 0, &src.d, 0, 0, kW, kH, INK_BLEND, 64); });
        Report(mmx ? "run blit, blend ink, MMX" : "run blit, blend ink", depth,
               SecondsPerCall(
                   [&] { fromRuns.blitTransparentInk(&dst.d, 0, 0, &runs, 0, 0, kW, kH, INK_BLEND, 64); }),
               memcpySeconds, keyedInk, n);
      }
      dst.d.flags = 0;
      Report("measure and build", depth, SecondsPerCall([&] {
               velm::pixel::MeasureRunCompressed(&src.d, header);
               velm::pixel::BuildRunCompressed(&src.d, block);
             }),
             memcpySeconds, 0, n);
    }
  }
  ReleasePalette(palette);
  ReleaseThreadPalettes();
  return 0;
}
