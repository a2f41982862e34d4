// Damaged event programs: 100,000 programs whose structure is broken at a
// random place (an event, item, parameter or token running past what holds it
// or too small, a condition count beyond the items, an action where a
// condition must be, a text without its end, a program without its end word)
// are refused by the preparation, with the events not ready, never a read
// past the program: each program lies against a guard page, and every
// hundredth preparation allocates against guard pages too. Random byte
// changes of the same programs are either refused or prepared, and a
// prepared one prepares again to the same bytes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/seams.h"
#include "data/event_program/event_program_layout.h"
#include "events/records/event_records.h"
#include "ground/records/app_format.h"
#include "shell/event_test_programs.h"
#include "support/event_frame.h"
#include "velm/memory.h"

namespace {

using namespace velm;
using namespace velmtest;

// The places of a program's structure.
struct Layout {
  std::vector<size_t> events, conditions, actions, params, tokens, texts;
};

Layout Walk(const Bytes& program) {
  Layout layout;
  const uint8_t* p = program.data();
  size_t at = 0;
  for (;;) {
    events::EventSpan event;
    if (events::ReadEvent(p, program.size(), at, &event) != events::Step::kNext) break;
    layout.events.push_back(at);
    size_t itemAt = at + events::kEventHeader;
    for (int i = 0; i < event.conditions + event.actions; ++i) {
      events::ItemSpan item{};
      const bool condition = i < event.conditions;
      if (!events::ReadItem(p, at + event.length, itemAt, condition, &item)) break;
      (condition ? layout.conditions : layout.actions).push_back(itemAt);
      size_t paramAt = itemAt + item.header;
      for (int k = 0; k < item.params; ++k) {
        events::ParamSpan param{};
        if (!events::ReadParam(p, itemAt + item.length, paramAt, &param)) break;
        layout.params.push_back(paramAt);
        if (events::IsExpressionCode(param.code)) {
          size_t tokenAt = paramAt + 6;
          events::TokenSpan token;
          while (events::ReadToken(p, paramAt + param.length, tokenAt, &token) && token.code) {
            layout.tokens.push_back(tokenAt);
            if (token.code == kTokenStringConstant) layout.texts.push_back(tokenAt);
            tokenAt += token.length;
          }
        }
        paramAt += param.length;
      }
      itemAt += item.length;
    }
    at += event.length;
  }
  return layout;
}

class DamagedPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    f.AddDefinition(10, kProbeKind, 0x10 | 0x200, {1});
    f.AddDefinition(11, kProbeKind, 0x10 | 0x200, {1});
    f.AddQualifier(0x8001, kProbeKind);
    f.AddObject(10);
    f.AddObject(11);
  }
  void TearDown() override { SetGuardPageMode(false); }

  // Prepares the bytes as the whole program (no end word added).
  int PrepareWhole(const Bytes& program, bool allGuarded) {
    MemFree(reinterpret_cast<void**>(&f.Frame()->eventProgram));
    SetGuardPageMode(true);
    void* block = nullptr;
    MemAlloc(program.size(), &block);
    std::memcpy(block, program.data(), program.size());
    f.Frame()->eventProgram = static_cast<uint8_t*>(block);
    f.Frame()->eventProgramSize = static_cast<uint32_t>(program.size());
    SetGuardPageMode(allGuarded);
    const int result = f.Prepare();
    SetGuardPageMode(false);
    return result;
  }

  EventFrame f;
};

TEST_F(DamagedPrograms, BrokenStructureIsRefused) {
  std::mt19937 random(36);
  std::vector<Bytes> seeds = PreparationSamples();
  std::vector<Layout> layouts;
  for (Bytes& seed : seeds) {
    seed.insert(seed.end(), {0, 0, 0xFF, 0xFF});
    layouts.push_back(Walk(seed));
    ASSERT_EQ(0, PrepareWhole(seed, false));
  }
  int refused = 0;
  for (int round = 0; round < 100000; ++round) {
    const int damage = static_cast<int>(random() % 10);
    // Only the first seed has expressions.
    const size_t s = damage == 3 || damage == 5 ? 0 : random() % seeds.size();
    Bytes program = seeds[s];
    const Layout& layout = layouts[s];
    auto pick = [&](const std::vector<size_t>& places) { return places[random() % places.size()]; };
    const int16_t past = static_cast<int16_t>(program.size() + 1 + random() % 200);
    switch (damage) {
      case 0: {  // an event running past the program, or positive
        const size_t at = pick(layout.events);
        Set16(program, at, random() % 2 ? static_cast<uint16_t>(-past) : static_cast<uint16_t>(1 + random() % 100));
        break;
      }
      case 1: {  // an item running past its event, or smaller than its header
        const size_t at = random() % 2 ? pick(layout.conditions) : pick(layout.actions);
        Set16(program, at, random() % 2 ? static_cast<uint16_t>(past) : static_cast<uint16_t>(random() % 14));
        break;
      }
      case 2: {  // a parameter running past its item, or smaller than its header
        const size_t at = pick(layout.params);
        Set16(program, at, random() % 2 ? static_cast<uint16_t>(past) : static_cast<uint16_t>(random() % 4));
        break;
      }
      case 3: {  // a token running past its parameter, or smaller than its header
        const size_t at = pick(layout.tokens);
        Set16(program, at + 4, random() % 2 ? static_cast<uint16_t>(past) : static_cast<uint16_t>(random() % 6));
        break;
      }
      case 4: {  // cut inside the end word's 0 or before it
        program.resize(program.size() - 3 - random() % (program.size() - 3));
        break;
      }
      case 5: {  // a string constant without its end
        const size_t at = pick(layout.texts);
        const size_t size = static_cast<size_t>(ReadI16At(&program[at + 4]));
        for (size_t c = at + 6; c + 1 < at + size; c += 2) Set16(program, c, 'x');
        break;
      }
      case 6: {  // more conditions than the items that fit
        const size_t at = pick(layout.events);
        program[at + 2] = static_cast<uint8_t>(program[at + 2] + program[at + 3] + 1 + random() % 40);
        break;
      }
      case 7: {  // an action where a condition must be, or the reverse
        const size_t at = random() % 2 ? pick(layout.conditions) : pick(layout.actions);
        Set16(program, at + 4, ReadU16At(&program[at + 4]) ^ 0x8000);
        break;
      }
      case 8: {  // a negative parameter count
        const size_t at = random() % 2 ? pick(layout.conditions) : pick(layout.actions);
        program[at + 12] = static_cast<uint8_t>(0x80 | random());
        break;
      }
      default: {  // the end word gone, the last event's size reaching the end
        program.resize(program.size() - 4);
        break;
      }
    }
    const int result = PrepareWhole(program, round % 100 == 0);
    ASSERT_EQ(kErrFile, result) << "round " << round;
    ASSERT_EQ(0u, f.Frame()->EventsPrepared);
    ++refused;
  }
  EXPECT_EQ(100000, refused);
}

TEST_F(DamagedPrograms, ChangedBytesAreRefusedOrPreparedAlike) {
  std::mt19937 random(3636);
  std::vector<Bytes> seeds = PreparationSamples();
  for (Bytes& seed : seeds) seed.insert(seed.end(), {0, 0, 0xFF, 0xFF});
  int prepared = 0;
  for (int round = 0; round < 5000; ++round) {
    Bytes program = seeds[random() % seeds.size()];
    for (int n = 1 + random() % 4; n > 0; --n) program[random() % program.size()] = static_cast<uint8_t>(random());
    const int result = PrepareWhole(program, round % 50 == 0);
    ASSERT_TRUE(result == 0 || result == kErrFile) << round;
    if (result) continue;
    ++prepared;
    const Bytes first(f.Program(), f.Program() + f.ProgramSize());
    ASSERT_EQ(0, f.Prepare());
    ASSERT_EQ(first, Bytes(f.Program(), f.Program() + f.ProgramSize())) << round;
    for (int pass = 0; pass < 2; ++pass) f.Pass();
  }
  EXPECT_GT(prepared, 0);
}

}  // namespace
