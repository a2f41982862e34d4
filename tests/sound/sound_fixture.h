// A DirectSound sound API and manager for the tests, with the WAV test filter
// as the sound opener, and sounds made from generated WAV data.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sound/ds_sound.h"
#include "sound/test_filters.h"

namespace soundtest {

inline CSoundFilter* OpenWav(CSoundFilterMgr*, CInputFile* stream) {
  auto* filter = new WavFilter;
  if (filter->Open(stream) != 0) {
    filter->Delete();
    return nullptr;
  }
  return filter;
}

// A stream over a copy of a WAV file's bytes, owned by the stream.
inline CInputFile* WavStream(const WAVEFORMATEX& format, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> file = WavFile(format, data);
  auto* stream = new CInputMemFile;
  stream->Create(int(file.size()));
  std::memcpy(stream->GetBuffer(), file.data(), file.size());
  return stream;
}

// `seconds` of a 16-bit stereo ramp at `rate`.
inline std::vector<uint8_t> Tone(int rate, double seconds, int channels = 2, int bits = 16) {
  std::vector<uint8_t> data(size_t(rate * seconds) * channels * bits / 8);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13);
  return data;
}

// Brings the sound API singleton up as the first sound-filter load does, with
// the given API, and takes it down as the last one does.
inline CSoundAPI* BringUpSoundApi(FilterCreateProc create, void (*release)(void*)) {
  velm::SetSoundApiHooks(create, release);
  velm::SoundLockGuard lock;
  velm::AddSoundFilterLoad(nullptr);
  return velm::SoundApi();
}
inline void TakeDownSoundApi() {
  {
    velm::SoundLockGuard lock;
    velm::RemoveSoundFilterLoad();
  }
  velm::SetSoundApiHooks(nullptr, nullptr);
}
inline CSoundAPI* BringUpDirectSound() {
  velm::InstallDirectSoundApi();
  velm::SoundLockGuard lock;
  velm::AddSoundFilterLoad(nullptr);
  return velm::SoundApi();
}

// True when the player's thread could take the busy flag within `ms`
// milliseconds (a running timer's tick holds it only for a moment); false
// when something kept it, which would leave the next caller spinning.
inline bool UpdateUnlocked(CSoundAPI* api, DWORD ms = 1000) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (!api->timerRunning || InterlockedCompareExchange(&api->busy, 0, 0) == 0) return true;
    if (GetTickCount() - start > ms) return false;
    Sleep(1);
  }
}

class SoundEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    velm::SetSoundOpener(&OpenWav);
    api_ = BringUpDirectSound();
    ASSERT_NE(api_, nullptr);
    manager_ = CreateSoundManager(nullptr);
    ASSERT_NE(manager_, nullptr);
    opened_ = manager_->Open(nullptr);
  }
  void TearDown() override {
    // A busy flag that a test left taken fails that test at once, and is
    // given back so that the manager's release does not spin on it.
    if (api_ && !UpdateUnlocked(api_)) {
      ADD_FAILURE() << "the busy flag was left taken";
      InterlockedExchange(&api_->busy, 0);
    }
    if (manager_) manager_->Release();
    TakeDownSoundApi();
    velm::SetSoundOpener(nullptr);
  }
  CSound* Load(const WAVEFORMATEX& format, const std::vector<uint8_t>& data, int options = 0) {
    CInputFile* stream = WavStream(format, data);
    CSound* sound = manager_->LoadSound(stream, 1, options);
    if (!sound) CInputFile::Delete(stream);
    return sound;
  }
  CSoundAPI* api_ = nullptr;
  CSoundManager* manager_ = nullptr;
  int opened_ = 0;
};

}  // namespace soundtest
