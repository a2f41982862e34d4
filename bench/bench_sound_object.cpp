// The sound object's expressions against the library calls underneath them,
// in the same run, on an in-memory running frame (tests/support/event_frame.h)
// with a media context whose sound bank holds 100 samples: 1,000 evaluations
// of the sample-volume expression with the sample given by a constant name
// (looked up once) against 1,000 GetSoundVolume calls with its handle.
//
//   bench_sound_object
#include <cstdio>
#include <string>
#include <vector>

#include "application/records/app_state.h"
#include "bench_timing.h"
#include "events/sound_object/sound_object.h"
#include "events/values/expression_evaluator.h"
#include "events/values/run_values.h"
#include "shell/event_test_programs.h"
#include "support/event_frame.h"
#include "velm/media.h"
#include "velm/sound.h"
#include "velm/surface_library.h"

using namespace velm;
using namespace velmtest;

int main() {
  constexpr int kCalls = 1000, kSamples = 100;
  EventFrame f(16, 4);
  InitSurfaceLibrary();
  MediaContext* context = CreateMediaContext(nullptr, nullptr);
  if (!context) {
    std::printf("no media context\n");
    return 1;
  }
  const std::vector<uint8_t> data(64, 0x80);
  for (int i = 1; i <= kSamples; ++i)
    ReplaceSoundW(context, SND_SAMPLE, static_cast<uint32_t>(i), (L"sample" + std::to_wstring(i)).c_str(), data.data(),
                  static_cast<int>(data.size()));
  Host.Context = context;
  Host.SoundSwitches = kSamplesOn | kMusicOn;
  // The last sample by name: the bank's search would read them all.
  Bytes tokens = ObjectToken(-2, 1, 0);
  const Bytes name = StringToken(u"sample100"), close = Close();
  tokens.insert(tokens.end(), name.begin(), name.end());
  tokens.insert(tokens.end(), close.begin(), close.end());
  Bytes param = ExpressionParam(kParamExpression, 0, {tokens});
  auto* expression = reinterpret_cast<EventParam*>(param.data());
  int32_t sum = 0;
  const double engine = velmbench::SecondsPerCall([&] {
    for (int i = 0; i < kCalls; ++i) sum += ValueAsInt(*EvaluateParameterExpression(expression));
  });
  const double library = velmbench::SecondsPerCall([&] {
    for (int i = 0; i < kCalls; ++i) sum += GetSoundVolume(context, SND_SAMPLE, kSamples);
  });
  std::printf("1,000 sample volumes by constant name: %.1f us\n", engine * 1e6);
  std::printf("1,000 GetSoundVolume calls: %.1f us\n", library * 1e6);
  std::printf("ratio %.2f (goal 1.1)%s\n", engine / library, sum == -1 ? " " : "");
  Host.Context = nullptr;
  DestroyMediaContext(context);
  FreeSurfaceLibrary();
  return 0;
}
