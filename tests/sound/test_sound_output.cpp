// Plays one second of a 16-bit stereo sample through DirectSound into the
// ALSA configuration of this test's environment, whose default PCM writes a
// raw file (16-bit stereo at 22,050 Hz); sound_output_check.py then reads the
// samples back. The sample holds two levels: the first half second left 8000,
// right -4000; the second half the two negated.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sound/sound_fixture.h"

namespace {

using soundtest::Pcm;
using soundtest::SoundEngine;

TEST_F(SoundEngine, OneSecondReachesTheDevice) {
  ASSERT_EQ(opened_, 1);
  const int rate = 22050;
  std::vector<uint8_t> data(rate * 4);
  auto* samples = reinterpret_cast<int16_t*>(data.data());
  for (int i = 0; i < rate; ++i) {
    const int sign = i < rate / 2 ? 1 : -1;
    samples[2 * i] = int16_t(8000 * sign);
    samples[2 * i + 1] = int16_t(-4000 * sign);
  }
  CSound* sound = Load(Pcm(2, 16, rate), data);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->isStatic, 1);
  ASSERT_EQ(sound->Play(), 1);
  DWORD start = GetTickCount();
  while (sound->IsPlaying() && GetTickCount() - start < 10000) Sleep(20);
  EXPECT_EQ(sound->IsPlaying(), 0);
  EXPECT_EQ(sound->IsFinished(), 1);
  Sleep(300);  // the mixer's last periods
}

}  // namespace
