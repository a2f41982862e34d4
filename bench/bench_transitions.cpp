// Speed of the transitions: the step at half the duration of a 50-step run of
// each transition at 640 x 480 x 32, as a ratio to one CopyTo of the same
// area measured in the same run (time of the step / time of the copy; the
// goals are at most 3 for fade, 6 for weft and 2.5 for the others). Steps
// depend on the steps before them, so every timed step comes after the 25
// steps that lead to it; rounds of the copy and of the step are taken in
// turn and the best of each counts.
//
// Then the last tenth of a 1 % mosaic (12,288 tiles of 5 x 5) against
// BlitRect of the same tiles (goal: at most 3).
//
//   tools/wine-run.sh --state build/x86_64/wine build/x86_64/bin/bench_transitions.exe [rounds]
#include <windows.h>

#include <algorithm>
#include <random>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "common/seams.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"
#include "velm/transition.h"

namespace {

using velmbench::Now;

constexpr int kWidth = 640, kHeight = 480;
constexpr uint32_t kDuration = 1000, kSteps = 50;

uint32_t g_clock = 0;
uint32_t Clock() { return g_clock; }

cSurfaceHandle* NewSurface(uint32_t colour) {
  cSurfaceHandle* prototype = nullptr;
  GetSurfacePrototype(&prototype, 32, SURF_TYPE_MEMORY, SURF_DRIVER_NONE);
  auto* surface = new cSurfaceHandle();
  if (!prototype || !surface->Create(kWidth, kHeight, prototype)) {
    std::fprintf(stderr, "no surface\n");
    std::exit(1);
  }
  surface->Fill(colour);
  return surface;
}

// Patterned pixels, so that no copy is cheaper for being uniform.
void Pattern(cSurfaceHandle* surface, int seed) {
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      surface->SetPixelFast(x, y, RGB((x * 7 + seed) & 0xFF, (y * 5 + seed * 3) & 0xFF, (x + y + seed) & 0xFF));
}

struct Parameters {
  const char* label;
  const char* id;
  std::vector<uint32_t> words;  // u32 fields (u16 pairs packed by the caller)
  double goal;
};

uint32_t Code(const char* id) {
  return uint32_t(uint8_t(id[0])) | uint32_t(uint8_t(id[1])) << 8 | uint32_t(uint8_t(id[2])) << 16 |
         uint32_t(uint8_t(id[3])) << 24;
}

// Seconds of one CopyTo of the whole area, the best of `calls`.
double CopySeconds(cSurfaceHandle* source, cSurfaceHandle* destination, int calls) {
  double best = 1e30;
  for (int i = 0; i < calls; ++i) {
    const double t0 = Now();
    source->CopyTo(destination);
    best = std::min(best, Now() - t0);
  }
  return best;
}

// Seconds of the step at d/2 of a 50-step run (the steps before it untimed).
double StepSeconds(const Parameters& p, cSurfaceHandle* s1, cSurfaceHandle* s2, cSurfaceHandle* destination) {
  CTransition* t = CreateTransition(0, Code(p.id), p.words.empty() ? nullptr : p.words.data(),
                                    static_cast<uint32_t>(p.words.size() * 4));
  if (!t) {
    std::fprintf(stderr, "no transition %s\n", p.id);
    std::exit(1);
  }
  s1->CopyTo(destination);
  g_clock = 100000;
  t->Start(kDuration);
  double seconds = 0;
  for (uint32_t k = 0; k <= kSteps / 2; ++k) {
    g_clock = 100000 + k * kDuration / kSteps;
    RECT* list = nullptr;
    const double t0 = Now();
    t->Step(destination, s1, s2, kTransitionIn, &list);
    seconds = Now() - t0;
  }
  t->Delete();
  return seconds;
}

// ---- The mosaic's last tenth ----

void MosaicLastTenth(int rounds, cSurfaceHandle* s1, cSurfaceHandle* s2, cSurfaceHandle* destination) {
  constexpr int kSide = 5, kColumns = kWidth / kSide, kRows = kHeight / kSide;
  double bestStep = 1e30, bestBlits = 1e30;
  std::mt19937 rng(7);
  size_t tiles = 0;
  cSurfaceHandle* red = NewSurface(RGB(255, 0, 0));
  cSurfaceHandle* blue = NewSurface(RGB(0, 0, 255));
  for (int round = 0; round < rounds; ++round) {
    const uint32_t percent = 1;
    CTransition* t = CreateTransition(0, Code("MOSA"), &percent, sizeof(percent));
    red->CopyTo(destination);
    g_clock = 100000;
    t->Start(kDuration);
    g_clock = 100000 + kDuration * 9 / 10;
    t->Step(destination, red, blue, kTransitionIn, nullptr);
    // The tiles still covered are the ones the last tenth draws.
    std::vector<std::pair<int, int>> left;
    for (int ty = 0; ty < kRows; ++ty)
      for (int tx = 0; tx < kColumns; ++tx)
        if ((destination->GetPixelFast(tx * kSide, ty * kSide) & 0xFFFFFF) == RGB(255, 0, 0))
          left.push_back({tx * kSide, ty * kSide});
    tiles = left.size();
    g_clock = 100000 + kDuration;
    double t0 = Now();
    t->Step(destination, s1, s2, kTransitionIn, nullptr);
    bestStep = std::min(bestStep, Now() - t0);
    t->Delete();
    std::shuffle(left.begin(), left.end(), rng);
    t0 = Now();
    for (const auto& tile : left)
      s2->BlitRect(destination, tile.first, tile.second, tile.first, tile.second, kSide, kSide, 0, 0, 0, 2);
    bestBlits = std::min(bestBlits, Now() - t0);
  }
  delete red;
  delete blue;
  std::printf("\nmosaic 1%%, last tenth (%zu of %d tiles): step %8.1f us, BlitRect of the tiles %8.1f us, ratio %5.2f "
              "(goal 3)\n",
              tiles, kColumns * kRows, bestStep * 1e6, bestBlits * 1e6, bestStep / bestBlits);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  InitSurfaceLibrary();
  velm::wipe::SetClockForTest(Clock);
  cSurfaceHandle* s1 = NewSurface(0);
  cSurfaceHandle* s2 = NewSurface(0);
  cSurfaceHandle* destination = NewSurface(0);
  Pattern(s1, 1);
  Pattern(s2, 2);

  const std::vector<Parameters> all = {
      {"fade", "FADE", {}, 3},
      {"bands (1)", "BAND", {1}, 2.5},
      {"bands (40)", "BAND", {40}, 2.5},
      {"door", "DOOR", {0}, 2.5},
      {"scrolling", "SCRL", {0}, 2.5},
      {"zigzag (15 %)", "ZIGZ", {15, 0}, 2.5},
      {"zoom", "ZOOM", {}, 2.5},
      {"advanced scrolling (style 1)", "SE00", {0}, 2.5},
      {"advanced scrolling (style 8)", "SE00", {7}, 2.5},
      {"back (open, stretch)", "SE10", {0}, 2.5},
      {"back (slide)", "SE10", {1}, 2.5},
      {"cell (4 x 4)", "SE12", {4, 4}, 2.5},
      {"cell (30 x 30)", "SE12", {30, 30}, 2.5},
      {"line (2)", "SE03", {2, 0, 0}, 2.5},
      {"line (20, vertical, scrolling)", "SE03", {20, 1, 1}, 2.5},
      {"open", "SE05", {0}, 2.5},
      {"push", "SE06", {0}, 2.5},
      {"square", "SE01", {0, 50, 0}, 2.5},
      {"square (stretch)", "SE01", {0, 50, 1}, 2.5},
      {"stretch (top left)", "SE07", {0}, 2.5},
      {"stretch (4 corners)", "SE07", {4}, 2.5},
      {"stretch 2", "SE09", {6}, 2.5},
      {"weft (4 directions)", "SE13", {2}, 6},
      {"weft (vertical)", "SE13", {0}, 6},
      {"weft (horizontal)", "SE13", {1}, 6},
      {"turn", "SE08", {1, 0, 0}, 2.5},
      {"turn (full image)", "SE08", {1, 1, 0}, 2.5},
      {"turn 2", "SE02", {2, 0}, 2.5},
      {"zigzag 2", "SE04", {0, 4}, 2.5},
      {"zoom 2", "SE11", {0}, 2.5},
      {"zoom 2 (in)", "SE11", {1}, 2.5},
  };
  std::printf("step at d/2 of a 50-step run, 640 x 480 x 32; ratio = step / CopyTo of the area\n\n");
  std::printf("%-34s %10s %10s %7s %6s\n", "transition", "step us", "copy us", "ratio", "goal");
  int missed = 0;
  for (const Parameters& p : all) {
    double step = 1e30, copy = 1e30;
    for (int round = 0; round < rounds; ++round) {
      copy = std::min(copy, CopySeconds(s2, destination, 4));
      step = std::min(step, StepSeconds(p, s1, s2, destination));
    }
    const double ratio = step / copy;
    if (ratio > p.goal) ++missed;
    std::printf("%-34s %10.1f %10.1f %7.2f %6.1f%s\n", p.label, step * 1e6, copy * 1e6, ratio, p.goal,
                ratio > p.goal ? "  (above the goal)" : "");
  }
  MosaicLastTenth(rounds, s1, s2, destination);
  if (missed) std::printf("\n%d above the goal\n", missed);
  delete s1;
  delete s2;
  delete destination;
  velm::wipe::SetClockForTest(nullptr);
  FreeSurfaceLibrary();
  return 0;
}
