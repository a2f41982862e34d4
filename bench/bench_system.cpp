// The system object against the plain work underneath it, in the same run,
// on an in-memory running frame (tests/support/event_frame.h):
// - the number parser of the value expression over 1,000,000 numeric texts
//   (integers, decimals, exponents, hexadecimal) against the C library's
//   wcstod on the same texts;
// - a named loop of 100,000 rounds with one on-loop event (one action that
//   adds a constant to a global value) against 100,000 direct runs of that
//   event's actions.
//
//   bench_system [ROUNDS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "events/evaluation/event_evaluation.h"
#include "events/records/event_records.h"
#include "ground/records/current_app.h"
#include "object_events/system/system_expressions.h"
#include "scene/frames/run_globals.h"
#include "shell/event_test_programs.h"
#include "support/event_frame.h"

namespace {

using namespace velm;
using namespace velmtest;

constexpr int kTexts = 1000000;
constexpr int32_t kRounds = 100000;

using velmbench::Best;

std::vector<std::wstring> NumericTexts() {
  std::vector<std::wstring> texts;
  texts.reserve(kTexts);
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  wchar_t buffer[64];
  for (int i = 0; i < kTexts; ++i) {
    const uint32_t r = next();
    switch (i % 4) {
      case 0:
        std::swprintf(buffer, 64, L"%d", static_cast<int>(r % 2000000) - 1000000);
        break;
      case 1:
        std::swprintf(buffer, 64, L"%u.%02u", r % 10000, next() % 100);
        break;
      case 2:
        std::swprintf(buffer, 64, L"%ue%u", r % 1000, next() % 20);
        break;
      default:
        std::swprintf(buffer, 64, L"%u", r);
        break;
    }
    texts.emplace_back(buffer);
  }
  return texts;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  // ---- The number parser.
  const std::vector<std::wstring> texts = NumericTexts();
  double sink = 0;
  const double parse = Best(rounds, [&] {
    const double t0 = velmbench::Now();
    RunValue v;
    for (const std::wstring& t : texts) {
      ParseNumber(t.c_str(), &v);
      sink += v.Type == kValueInteger ? v.Int : v.Double;
    }
    return velmbench::Now() - t0;
  });
  const double library = Best(rounds, [&] {
    const double t0 = velmbench::Now();
    for (const std::wstring& t : texts) sink += std::wcstod(t.c_str(), nullptr);
    return velmbench::Now() - t0;
  });
  std::printf("ParseNumber of %d texts: %.1f ms, wcstod %.1f ms, ratio %.2f (goal 1.2 or less)\n", kTexts,
              parse * 1000, library * 1000, parse / library);

  // ---- The named loop.
  EventFrame f;
  f.AddDefinition(10);
  const aw::EventItem add = Act(-1, 31, 0, {ShortParam(51, 0), ExpressionParam(kParamExpression, 0, {IntToken(1)})});
  f.SetProgram(Program({
      Ev({Cnd(-1, 0)}, {Act(-1, 14, 0, {NameParam(u"loop"), ExpressionParam(kParamExpression, 0,
                                                                             {IntToken(kRounds)})})}),
      Ev({Cnd(-1, 15, 0, {NameParam(u"loop")})}, {add}),
  }));
  if (f.Prepare() != 0) {
    std::printf("bench_system: the program was not prepared\n");
    return 1;
  }
  const double loop = Best(rounds, [&] {
    const double t0 = velmbench::Now();
    f.Raise(ConditionCode(-1, 0));
    return velmbench::Now() - t0;
  });
  const int32_t afterLoop = GetGlobalValue(f.App(), 0)->Int;
  uint8_t* program = f.Program();
  auto* onLoop = reinterpret_cast<EventGroup*>(program + -ReadI16At(program));
  const double direct = Best(rounds, [&] {
    const double t0 = velmbench::Now();
    RunFrame* run = f.Run();
    for (int32_t i = 0; i < kRounds; ++i) {
      run->Events.CurrentEvent = onLoop;
      RunEventActions(FirstEventAction(onLoop));
    }
    return velmbench::Now() - t0;
  });
  std::printf("named loop of %d rounds: %.2f ms, direct actions %.2f ms, ratio %.2f (goal 1.3 or less)\n", kRounds,
              loop * 1000, direct * 1000, loop / direct);
  if (afterLoop != kRounds * rounds) std::printf("bench_system: the loop ran %d rounds\n", afterLoop);
  FreeRunGlobals(f.App(), false);
  return sink == 0.12345 ? 1 : 0;
}
