// Speed of the blend, add and mono ink effects at 640x480 in every depth, from
// the plain and the MMX routine sets: the opaque ink copy (PXOP_COPY_INK, the
// row routine on every pixel), the keyed ink blit (PXOP_BLIT_TRANSPARENT_INK,
// the pixel routine on the two thirds of the pixels that are not
// transparent), and the constant rows (each destination pixel combined with
// the source's transparent value, as the run-compressed copy uses them). Each
// result is given in Mpix/s and as a ratio to memcpy of the same number of
// bytes (width x height x bytes per pixel), measured in the same run. One
// thread; the best of several timed rounds counts.
//
// Optional arguments: one depth to measure, and the vector level to use
// (bench_vectors.h).
//
//   tools/wine-run.sh --state build/x86_64/wine build/x86_64/bin/bench_ink.exe [depth [level]]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench_surface.h"
#include "bench_timing.h"
#include "bench_vectors.h"
#include "pixel/ink.h"
#include "pixel/pixel_engine.h"
#include "velm/palette.h"
#include "velm/pixel.h"

namespace {

using velmbench::Now;
using velmbench::SecondsPerCall;

using velmbench::Aligned;

using Surface = velmbench::PixelSurface;

void Report(const char* what, int w, int h, int depth, double seconds, double memcpySeconds) {
  const double mpix = static_cast<double>(w) * h / seconds / 1e6;
  std::printf("  %-34s %2d-bit %4dx%-4d %9.1f Mpix/s  %5.2fx memcpy\n", what, depth, w, h, mpix,
              memcpySeconds / seconds);
}

int LayoutOf(int row) {
  static const int layouts[] = {INK_LAYOUT_8, INK_LAYOUT_555, INK_LAYOUT_565, INK_LAYOUT_24, INK_LAYOUT_32};
  return layouts[row];
}

}  // namespace

// Optional arguments: one depth to measure (8, 15, 16, 24 or 32; 0 all), the
// vector level.
int main(int argc, char** argv) {
  const int onlyDepth = argc > 1 ? std::atoi(argv[1]) : 0;
  if (!velmbench::ForceVectorLevel(argc > 2 ? argv[2] : nullptr)) return 1;
  InitThreadPalettes();
  SharedPalette* sourcePalette = velmbench::RandomPalette(1, 0x010101);
  SharedPalette* destinationPalette = velmbench::RandomPalette(2, 0x010101);
  BuildPaletteCache(destinationPalette);
  const int w = 640, h = 480;
  const int depths[] = {8, 15, 16, 24, 32};
  struct {
    const char* name;
    int effect;
    uint32_t parameter;
  } inks[] = {{"blend", INK_BLEND, 64}, {"add", INK_ADD, 0}, {"mono", INK_MONO, 0}};
  std::printf("ink effects, one thread (ratio: memcpy time of the same bytes / operation time)\n");
  for (int row = 0; row < PXD_COUNT; ++row) {
    const int depth = depths[row];
    if (onlyDepth && depth != onlyDepth) continue;
    Surface src(w, h, depth, row), dst(w, h, depth, row);
    src.Randomise(11, 0x00123456u & (depth == 32 ? 0xFFFFFFFFu : (1u << (depth == 15 ? 16 : depth)) - 1));
    dst.Randomise(12, 0);
    src.d.transparentColor = 0x00563412;
    src.d.palette = sourcePalette;
    dst.d.palette = destinationPalette;
    const size_t bytes = static_cast<size_t>(w) * h * src.d.bytesPerPixel;
    std::vector<uint8_t> a(bytes + 64), b(bytes + 64);
    uint8_t* pa = Aligned(a.data());
    uint8_t* pb = Aligned(b.data());
    std::memset(pa, 1, bytes);
    const double memcpySeconds = SecondsPerCall([&] { std::memcpy(pb, pa, bytes); });
    const PixelOpRow& ops = velm::pixel::PixelOpTable[row];
    for (const auto& ink : inks)
      for (bool mmx : {false, true}) {
        if (mmx && ink.effect != INK_BLEND) continue;  // the sets differ in the blend only
        dst.d.flags = mmx ? uint32_t{kSurfaceMmx} : 0u;
        char name[64];
        std::snprintf(name, sizeof(name), "%s ink copy%s", ink.name, mmx ? " MMX" : "");
        Report(name, w, h, depth,
               SecondsPerCall([&] { ops.copyInk(&dst.d, 0, 0, &src.d, 0, 0, w, h, ink.effect, ink.parameter); }),
               memcpySeconds);
        std::snprintf(name, sizeof(name), "%s keyed ink blit%s", ink.name, mmx ? " MMX" : "");
        Report(name, w, h, depth,
               SecondsPerCall(
                   [&] { ops.blitTransparentInk(&dst.d, 0, 0, &src.d, 0, 0, w, h, ink.effect, ink.parameter); }),
               memcpySeconds);
        // Constant rows over the whole destination, one call per row.
        const InkRoutines* routines = velm::ink::FindInkRoutines(LayoutOf(row), mmx, ink.effect);
        std::snprintf(name, sizeof(name), "%s constant rows%s", ink.name, mmx ? " MMX" : "");
        Report(name, w, h, depth, SecondsPerCall([&] {
                 InkContext context{};
                 context.palette = destinationPalette;
                 context.sourcePalette = sourcePalette;
                 context.parameter = ink.parameter;
                 context.sourceTransparentColor = src.d.transparentColor;
                 context.sourceTransparentValue = src.d.transparentValue;
                 routines->setup(&context);
                 for (int y = 0; y < h; ++y) {
                   uint8_t* p = dst.d.bits + static_cast<size_t>(y) * dst.d.rowStep;
                   routines->rowConstant(&context, &p, w);
                 }
               }),
               memcpySeconds);
      }
  }
  ReleasePalette(sourcePalette);
  ReleasePalette(destinationPalette);
  ReleaseThreadPalettes();
  return 0;
}
