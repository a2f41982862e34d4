// The sound object's expressions against the library calls underneath them,
// in the same run, on an in-memory running frame (tests/support/event_frame.h)
// with a media context whose sound bank holds 100 samples: 1,000 evaluations
// of the sample-volume expression with the sample given by a constant name
// (looked up once) against 1,000 GetSoundVolume calls with its handle, in
// alternating rounds. Two more pairs show where the time goes: the same
// expression with the handle as a number, and the main-volume expression
// (whose library call does next to nothing) against GetMainVolume.
//
//   bench_sound_object [pairs of rounds, 15]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "events/values/expression_evaluator.h"
#include "ground/records/app_state.h"
#include "object_events/sound_object/sound_object.h"
#include "shell/event_test_programs.h"
#include "support/event_frame.h"
#include "velm/media.h"
#include "velm/sound.h"
#include "velm/surface_library.h"

using namespace velm;
using namespace velmtest;

namespace {

// An expression parameter of the sound object's expression n with one argument.
Bytes SoundExpression(int n, const aw::ExprToken& argument) {
  return aw::EncodeParam(ExpressionParam(kParamExpression, 0, {ObjectToken(-2, n, 0), argument, Close()}));
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int kCalls = 1000, kSamples = 100;
  const int pairs = argc > 1 ? std::atoi(argv[1]) : 15;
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
  Bytes byName = SoundExpression(1, StringToken(u"sample100"));
  Bytes byHandle = SoundExpression(1, IntToken(kSamples));
  Bytes mainVolume = aw::EncodeParam(ExpressionParam(kParamExpression, 0, {ObjectToken(-2, 0, 0)}));
  int32_t sum = 0;
  auto evaluate = [&](Bytes& param) {
    auto* expression = reinterpret_cast<EventParam*>(param.data());
    for (int i = 0; i < kCalls; ++i) sum += EvaluateParameterInt(expression);
  };
  auto volumes = [&] {
    for (int i = 0; i < kCalls; ++i) sum += GetSoundVolume(context, SND_SAMPLE, kSamples);
  };
  auto none = [] {};
  auto show = [](const char* what, const char* reference, const velmbench::Comparison& c, const char* goal) {
    std::printf("%s: %.1f us\n%s: %.1f us\n", what, c.a * 1e6, reference, c.b * 1e6);
    std::printf("ratio %.2f (pairs %.2f-%.2f)%s\n", c.ratio, c.lowest, c.highest, goal);
  };
  show("1,000 sample volumes by constant name", "1,000 GetSoundVolume calls",
       velmbench::Interleaved(pairs, none, [&] { evaluate(byName); }, volumes), " (goal 1.1)");
  show("  the same with the handle as a number", "  1,000 GetSoundVolume calls",
       velmbench::Interleaved(pairs, none, [&] { evaluate(byHandle); }, volumes), "");
  show("  1,000 main volumes", "  1,000 GetMainVolume calls",
       velmbench::Interleaved(pairs, none, [&] { evaluate(mainVolume); },
                              [&] {
                                for (int i = 0; i < kCalls; ++i) sum += GetMainVolume(context, SND_SAMPLE);
                              }),
       "");
  if (sum == -1) std::printf(" \n");
  Host.Context = nullptr;
  DestroyMediaContext(context);
  FreeSurfaceLibrary();
  return 0;
}
