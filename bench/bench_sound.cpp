// The sound engine's speed:
// - each of the 28 PCM converters on one second of 22,050 Hz source, as its
//   speed relative to memcpy of the bytes it writes (memcpy time / converter
//   time; the goal is 0.3 or more);
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_timing.h"
#include "sound/pcm_convert.h"

namespace {

// Frame bytes of a converter's source and output, from its routine's name
// ("m8>s16 rate", "s16 rate").
struct Layout {
  int sourceFrame, outputFrame;
};
Layout LayoutOf(const char* name) {
  auto frame = [](const char* p) { return (p[0] == 's' ? 2 : 1) * (p[1] == '8' ? 1 : 2); };
  const char* arrow = std::strchr(name, '>');
  int source = frame(name);
  return {source, arrow ? frame(arrow + 1) : source};
}

void BenchConverters() {
  const int frames = 22050;
  std::vector<uint8_t> source(frames * 4);
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 37 + (i >> 7));
  std::vector<uint8_t> out(frames * 4 * 2), copy(frames * 4 * 2);
  int n = 0;
  const velm::PcmConverter* all = velm::PcmConverters(&n);
  std::printf("PCM converters, 1 s of 22,050 Hz source (rate steps: doubled)\n");
  std::printf("%-14s %10s %10s %8s\n", "converter", "conv us", "memcpy us", "ratio");
  double worst = 1e30;
  for (int i = 0; i < n; ++i) {
    const velm::PcmConverter& c = all[i];
    Layout l = LayoutOf(c.name);
    const int written = c.step ? velm::SteppedFrames(frames, 1, 2) * l.outputFrame : frames * l.outputFrame;
    double tc = velmbench::SecondsPerCall([&] {
      if (c.step)
        c.step(source.data(), out.data(), frames, 1, 2);
      else
        c.copy(source.data(), out.data(), frames);
    });
    double tm = velmbench::SecondsPerCall([&] { std::memcpy(copy.data(), source.data() + 1, size_t(written)); });
    double ratio = tm / tc;
    if (ratio < worst) worst = ratio;
    std::printf("%-14s %10.1f %10.1f %8.2f\n", c.name, tc * 1e6, tm * 1e6, ratio);
  }
  std::printf("slowest converter: %.2f x memcpy (goal 0.30 or more)\n\n", worst);
}

}  // namespace

int main() {
  BenchConverters();
  return 0;
}
