// PCM conversion of the sound filters: the converter table, the rate steps,
// and reads that are longer than the conversion buffer, short, or odd-sized.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/processor_features.h"
#include "core/seams.h"
#include "sound/pcm_convert.h"
#include "sound/test_filters.h"
#include "support/vector_levels.h"

namespace {

using soundtest::MemoryFilter;
using soundtest::Pcm;

std::vector<uint8_t> Bytes16(std::initializer_list<int> samples) {
  std::vector<uint8_t> out;
  for (int s : samples) {
    int16_t v = int16_t(s);
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t((v >> 8) & 0xFF));
  }
  return out;
}

struct Case {
  const char* what;
  WAVEFORMATEX source;
  WAVEFORMATEX output;
  std::vector<uint8_t> input;
  std::vector<uint8_t> expected;
};

class GuardedMemory : public ::testing::Test {
 protected:
  void SetUp() override { velm::SetGuardPageMode(true); }
  void TearDown() override { velm::SetGuardPageMode(false); }
};

// Converts `input` with one Read of exactly the expected size into a buffer
// that ends against a guard page.
std::vector<uint8_t> Convert(const Case& c, int* count) {
  MemoryFilter filter(c.source, c.input);
  filter.SetOutputFormat(&c.output);
  const size_t size = c.expected.size();
  auto* out = static_cast<uint8_t*>(velm::GuardAlloc(size ? size : 1, 1));
  std::memset(out, 0xEE, size);
  *count = -1;
  EXPECT_EQ(filter.Read(out, int(size), count), 0) << c.what;
  std::vector<uint8_t> result(out, out + size);
  velm::GuardFree(out);
  return result;
}

TEST_F(GuardedMemory, ConverterTable) {
  const Case cases[] = {
      {"mono 8 silence to stereo 16", Pcm(1, 8, 11025), Pcm(2, 16, 11025), {128}, Bytes16({0, 0})},
      {"mono 8 silence to stereo 8", Pcm(1, 8, 11025), Pcm(2, 8, 11025), {128}, {128, 128}},
      {"mono 8 to mono 16", Pcm(1, 8, 11025), Pcm(1, 16, 11025), {0, 255, 129}, Bytes16({-32768, 32512, 256})},
      {"mono 16 to mono 8 keeps the high byte, top bit flipped", Pcm(1, 16, 11025), Pcm(1, 8, 11025),
       Bytes16({-32768, 32767, 0, -1, 256}), {0, 255, 128, 127, 129}},
      {"stereo 16 -2 and 2 average to 0", Pcm(2, 16, 11025), Pcm(1, 16, 11025), Bytes16({-2, 2, -3, -4}),
       Bytes16({0, -4})},
      {"stereo 8 averages unsigned", Pcm(2, 8, 11025), Pcm(1, 8, 11025), {200, 100, 255, 255}, {150, 255}},
      {"stereo 8 to mono 16 averages first", Pcm(2, 8, 11025), Pcm(1, 16, 11025), {200, 100}, Bytes16({5632})},
      {"stereo 16 to mono 8 averages first", Pcm(2, 16, 11025), Pcm(1, 8, 11025), Bytes16({1000, 3000}), {135}},
      {"stereo 8 to stereo 16", Pcm(2, 8, 11025), Pcm(2, 16, 11025), {0, 255}, Bytes16({-32768, 32512})},
      {"stereo 16 to stereo 8", Pcm(2, 16, 11025), Pcm(2, 8, 11025), Bytes16({256, -256}), {129, 127}},
      {"mono 16 to stereo 8", Pcm(1, 16, 11025), Pcm(2, 8, 11025), Bytes16({512}), {130, 130}},
      {"stereo 16 to mono 16 at half rate", Pcm(2, 16, 22050), Pcm(1, 16, 11025), Bytes16({2, 4, 9, 9, 6, 8}),
       Bytes16({3, 7})},
      {"doubled rate, mono 8: each sample twice", Pcm(1, 8, 11025), Pcm(1, 8, 22050), {1, 2, 3},
       {1, 1, 2, 2, 3, 3}},
      {"doubled rate, mono 16 to stereo 16: each sample four times", Pcm(1, 16, 11025), Pcm(2, 16, 22050),
       Bytes16({7, -7}), Bytes16({7, 7, 7, 7, -7, -7, -7, -7})},
      {"22050 to 11025 keeps every second frame", Pcm(2, 16, 22050), Pcm(2, 16, 11025),
       Bytes16({1, 2, 3, 4, 5, 6, 7, 8}), Bytes16({1, 2, 5, 6})},
      {"quartered rate, mono 8", Pcm(1, 8, 44100), Pcm(1, 8, 11025), {1, 2, 3, 4, 5, 6, 7, 8}, {1, 5}},
      {"rates between 1 and 2 are not resampled", Pcm(1, 8, 22050), Pcm(1, 16, 32000), {128, 129},
       Bytes16({0, 256})},
  };
  for (const Case& c : cases) {
    int count;
    EXPECT_EQ(Convert(c, &count), c.expected) << c.what;
    EXPECT_EQ(count, int(c.expected.size())) << c.what;
  }
}

// The sample rules, one frame at a time: the reference for every routine on
// enough random frames to run their wide paths.
int ReadSample(const uint8_t* p, int bits) { return bits == 8 ? p[0] : int16_t(p[0] | (p[1] << 8)); }
void WriteSample(uint8_t* p, int bits, int v) {
  if (bits == 8) {
    p[0] = uint8_t(v);
  } else {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
  }
}
int ChangeWidth(int v, int from, int to) {
  if (from == to) return v;
  return from == 16 ? ((v >> 8) + 128) & 255 : (v - 128) * 256;
}

void CheckSampleRules(int frames);

// Every routine against the rules, with each vector width the processor has
// (the 256-bit paths do 32 frames a step, the 128-bit ones 8 or 16, the rest
// is done frame by frame), on random samples and the extreme ones.
TEST(SoundFilter, EveryRoutineFollowsTheSampleRules) {
  const std::vector<int> vectorModes = velmtest::VectorLevels(velm::kVectors256);
  for (int vectors : vectorModes)
    for (int frames : {203, 250}) {
      SCOPED_TRACE(std::string(vectors ? "256-bit" : "128-bit") + " vectors, frames " + std::to_string(frames));
      velm::SetWideVectorsForTest(vectors);
      CheckSampleRules(frames);
    }
  velm::SetWideVectorsForTest(-1);
}

void CheckSampleRules(int frames) {
  std::vector<uint8_t> source(frames * 4);
  uint32_t seed = 12345;
  for (auto& b : source) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
  const uint8_t extremes[] = {0x00, 0x80, 0x00, 0x80, 0xFF, 0x7F, 0xFF, 0x7F, 0x00, 0x80, 0xFF, 0x7F,
                              0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01};
  std::memcpy(&source[40], extremes, sizeof(extremes));
  for (int sb : {8, 16})
    for (int sc : {1, 2})
      for (int db : {8, 16})
        for (int dc : {1, 2})
          for (int up : {1, 2, 3}) {
            WAVEFORMATEX sf = Pcm(sc, sb, 11025), df = Pcm(dc, db, 11025 * up);
            const velm::PcmConverter* c = velm::ChooseSoundConverter(&sf, &df);
            if (!c) continue;
            for (int down : {1, 2}) {
              if (down > 1 && !c->step) continue;
              std::vector<uint8_t> want, got(size_t(frames) * 4 * 3 + 8, 0xEE);
              for (int i = 0; i < frames; i += down) {
                const uint8_t* p = &source[size_t(i) * sc * sb / 8];
                int l = ReadSample(p, sb), r = sc == 2 ? ReadSample(p + sb / 8, sb) : l;
                int mono = sc == 2 ? (l + r) >> 1 : l;
                uint8_t frame[4];
                if (dc == 1) {
                  WriteSample(frame, db, ChangeWidth(mono, sb, db));
                } else {
                  WriteSample(frame, db, ChangeWidth(l, sb, db));
                  WriteSample(frame + db / 8, db, ChangeWidth(r, sb, db));
                }
                for (int k = 0; k < up; ++k) want.insert(want.end(), frame, frame + dc * db / 8);
              }
              if (c->step)
                c->step(source.data(), got.data(), frames, down, up);
              else
                c->copy(source.data(), got.data(), frames);
              EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin())) << c->name << " down " << down;
              EXPECT_EQ(got[want.size()], 0xEE) << c->name << " down " << down;
            }
          }
}

// Equal bits, channels and rate: the plug-in's bytes come through untouched,
// in one plug-in read of the asked size.
TEST(SoundFilter, EqualFormatsReadRaw) {
  std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7};
  MemoryFilter filter(Pcm(1, 8, 22050), data);
  WAVEFORMATEX same = Pcm(1, 8, 22050);
  filter.SetOutputFormat(&same);
  EXPECT_EQ(filter.conversion, 0);
  EXPECT_EQ(filter.byteRatio, 1.0f);
  std::vector<uint8_t> out(7);
  int count = 0;
  EXPECT_EQ(filter.Read(out.data(), 7, &count), 0);
  EXPECT_EQ(out, data);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(filter.reads, 1);
}

TEST(SoundFilter, ChooserCoversEveryRoutineOnce) {
  int n = 0;
  const velm::PcmConverter* all = velm::PcmConverters(&n);
  ASSERT_EQ(n, 28);
  std::vector<int> used(28, 0);
  for (int sb : {8, 16})
    for (int sc : {1, 2})
      for (int db : {8, 16})
        for (int dc : {1, 2})
          for (int rate : {11025, 22050}) {
            WAVEFORMATEX s = Pcm(sc, sb, 11025), d = Pcm(dc, db, rate);
            const velm::PcmConverter* c = velm::ChooseSoundConverter(&s, &d);
            if (sb == db && sc == dc && rate == 11025) {
              EXPECT_EQ(c, nullptr);
              continue;
            }
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->copy != nullptr, rate == 11025) << c->name;
            ++used[c - all];
          }
  for (int i = 0; i < 28; ++i) EXPECT_EQ(used[i], 1) << all[i].name;
}

// Four seconds of output in one Read while conversion, with 1.2 seconds of
// conversion buffer: served in pieces, every frame converted, nothing written
// past the caller's buffer or the conversion buffer.
TEST_F(GuardedMemory, ReadLongerThanTheConversionBuffer) {
  const int rate = 8000, seconds = 4;
  std::vector<uint8_t> data(rate * seconds);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  MemoryFilter filter(Pcm(1, 8, rate), data);
  WAVEFORMATEX out16 = Pcm(2, 16, rate);
  filter.SetOutputFormat(&out16);
  const int size = rate * seconds * 4;
  auto* out = static_cast<int16_t*>(velm::GuardAlloc(size, 1));
  int count = 0;
  ASSERT_EQ(filter.Read(out, size, &count), 0);
  EXPECT_EQ(count, size);
  EXPECT_LE(filter.largestRead, rate * 12 / 10);
  int bad = 0;
  for (int i = 0; i < rate * seconds; ++i) {
    int16_t want = int16_t((int(data[i]) - 128) * 256);
    bad += out[2 * i] != want || out[2 * i + 1] != want;
  }
  EXPECT_EQ(bad, 0);
  velm::GuardFree(out);
}

// The plug-in delivers less than asked: only its frames are converted, the
// count says how many bytes were written, the rest of the buffer is untouched.
TEST(SoundFilter, ShortReadConvertsOnlyWhatCame) {
  MemoryFilter filter(Pcm(1, 8, 11025), {128, 255, 0});
  WAVEFORMATEX out = Pcm(2, 16, 11025);
  filter.SetOutputFormat(&out);
  std::vector<uint8_t> buffer(40, 0xEE);
  int count = 0;
  ASSERT_EQ(filter.Read(buffer.data(), 40, &count), 0);
  EXPECT_EQ(count, 12);
  for (int i = 12; i < 40; ++i) ASSERT_EQ(buffer[i], 0xEE) << i;
}

// A size that is not a whole number of rate-step groups: the conversion stops
// at the last whole group that fits.
TEST_F(GuardedMemory, OddSizeStaysInsideTheBuffer) {
  MemoryFilter filter(Pcm(1, 16, 22050), Bytes16({1, 2, 3, 4, 5, 6}));
  WAVEFORMATEX out = Pcm(1, 16, 11025);
  filter.SetOutputFormat(&out);
  auto* buffer = static_cast<uint8_t*>(velm::GuardAlloc(3, 1));
  int count = 0;
  ASSERT_EQ(filter.Read(buffer, 3, &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(buffer[0], 1);
  velm::GuardFree(buffer);
}

// Layouts the converters do not handle, or a conversion buffer that could not
// be had: conversion stays on and Read fails.
TEST(SoundFilter, UnconvertibleReadsFail) {
  {
    MemoryFilter filter(Pcm(1, 24, 11025), std::vector<uint8_t>(30));
    WAVEFORMATEX out = Pcm(1, 16, 11025);
    filter.SetOutputFormat(&out);
    EXPECT_EQ(filter.conversion, 1);
    uint8_t buffer[16];
    EXPECT_NE(filter.Read(buffer, 16, nullptr), 0);
  }
  {
    MemoryFilter filter(Pcm(1, 8, 11025), std::vector<uint8_t>(30));
    WAVEFORMATEX out = Pcm(1, 16, 11025);
    velm::InjectAllocFailures(0, 2);
    filter.SetOutputFormat(&out);
    velm::ClearAllocFailures();
    EXPECT_EQ(filter.conversion, 1);
    EXPECT_EQ(filter.conversionBuffer, nullptr);
    uint8_t buffer[16];
    EXPECT_NE(filter.Read(buffer, 16, nullptr), 0);
  }
}

// A copy has a conversion buffer of its own.
TEST(SoundFilter, CopyOwnsItsBuffer) {
  MemoryFilter filter(Pcm(1, 8, 11025), {1, 2});
  WAVEFORMATEX out = Pcm(2, 8, 11025);
  filter.SetOutputFormat(&out);
  CSoundFilter& base = filter;
  auto* copy = new MemoryFilter(Pcm(1, 8, 11025), {});
  static_cast<CSoundFilter&>(*copy) = base;
  EXPECT_NE(copy->conversionBuffer, nullptr);
  EXPECT_NE(copy->conversionBuffer, filter.conversionBuffer);
  EXPECT_EQ(copy->converter, filter.converter);
  copy->Delete();
}

}  // namespace
