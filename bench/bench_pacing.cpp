// Frame pacing: 500 passes of a frame loop at 50 frames a second, each pass
// ending with WaitForNextFrame on the real clock. Prints the time taken as a
// ratio to the 10 s the passes should take, and the share of one core the
// process used while it waited.
#include <windows.h>

#include <cstdio>

#include "bench_timing.h"
#include "ground/process/input_seams.h"
#include "ground/records/current_app.h"
#include "shell/input/message_pump.h"

namespace {
double ProcessCpuSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto seconds = [](const FILETIME& t) {
    return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
  };
  return seconds(kernel) + seconds(user);
}
}  // namespace

int main() {
  constexpr int kPasses = 500;
  constexpr uint32_t kRate = 50;
  timeBeginPeriod(1);  // as the player does while it runs
  velm::PlayerApp app{};
  velm::FrameData frame{};
  velm::RunFrame run{};
  app.Frame = &frame;
  frame.Run = &run;
  app.Header.frameRate = kRate;
  velm::SetCurrentApp(&app);

  const double cpu0 = ProcessCpuSeconds();
  const double t0 = velmbench::Now();
  app.FrameStartMs = velm::Platform().clockMs();
  for (int pass = 0; pass < kPasses; ++pass) {
    run.FrameTickBase = velm::GetAppTickCount();
    velm::WaitForNextFrame();
  }
  const double elapsed = velmbench::Now() - t0;
  const double cpu = ProcessCpuSeconds() - cpu0;
  timeEndPeriod(1);

  const double expected = static_cast<double>(kPasses) / kRate;
  std::printf("pacing: %d passes at %u fps took %.3f s, ratio to %.1f s: %.4f (goal within 0.005)\n", kPasses,
              kRate, elapsed, expected, elapsed / expected);
  std::printf("pacing: processor use while waiting: %.1f%% of one core (goal at most 15%%)\n",
              100.0 * cpu / elapsed);
  return 0;
}
