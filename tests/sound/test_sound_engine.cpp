// The sound engine under Wine's DirectSound: static and streaming sounds,
// loops and their end, positions in milliseconds, volume in decibels, and
// random calls from the player's thread against the timer tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sound/sound_fixture.h"

namespace {

using soundtest::Pcm;
using soundtest::SoundEngine;
using soundtest::Tone;
using soundtest::WavFilter;

TEST(SoundVolume, Decibels) {
  const struct {
    int volume, decibels;
  } cases[] = {{-5, -10000}, {0, -10000}, {1, -6000}, {500, -602}, {100, -2000}, {999, 0}, {1000, 0}, {1500, 0}};
  for (const auto& c : cases) EXPECT_EQ(VolumeToDecibels(c.volume), c.decibels) << c.volume;
}

TEST_F(SoundEngine, ShortSoundsAreStaticLongOnesStream) {
  ASSERT_EQ(opened_, 1);
  CSound* oneSecond = Load(Pcm(2, 16, 22050), Tone(22050, 1.0));
  CSound* fiveSeconds = Load(Pcm(2, 16, 22050), Tone(22050, 5.0));
  ASSERT_NE(oneSecond, nullptr);
  ASSERT_NE(fiveSeconds, nullptr);
  EXPECT_EQ(oneSecond->isStatic, 1);
  EXPECT_EQ(oneSecond->GetBufferSize(), 22050 * 4);
  EXPECT_EQ(fiveSeconds->isStatic, 0);
  EXPECT_EQ(fiveSeconds->GetBufferSize(), 22050 * 4 * 12 / 10);
  EXPECT_EQ(oneSecond->Play(), 1);
  EXPECT_EQ(fiveSeconds->Play(), 1);
  EXPECT_EQ(api_->timerRunning, 1);
  EXPECT_EQ(manager_->GetSoundCount(), 2);
  EXPECT_EQ(oneSecond->GetDuration(), 1000);
  EXPECT_EQ(fiveSeconds->GetDuration(), 5000);
  manager_->StopAll(1);
  EXPECT_EQ(api_->timerRunning, 0);
}

// A format that is not PCM fails with 2 and leaves the list as it was.
TEST_F(SoundEngine, NonPcmFailsWithTwo) {
  WAVEFORMATEX adpcm = Pcm(1, 16, 22050);
  adpcm.wFormatTag = 2;
  CInputFile* stream = soundtest::WavStream(adpcm, Tone(22050, 0.1, 1));
  CSound* sound = manager_->CreateSound();
  EXPECT_EQ(sound->Load(stream, 0, 0), 2);
  sound->Destroy();
  EXPECT_EQ(manager_->LoadSound(stream, 0, 0), nullptr);
  EXPECT_EQ(manager_->GetSoundCount(), 0);
  CInputFile::Delete(stream);
}

// Below 1000 bytes a second the millisecond conversions neither divide by zero
// nor lose the fraction; a seek of 1.5 s lands at 1.5 s, not 1 s.
TEST_F(SoundEngine, MillisecondsInSixtyFourBits) {
  CSound* slow = Load(Pcm(1, 8, 500), Tone(500, 3.0, 1, 8));
  ASSERT_NE(slow, nullptr);
  EXPECT_EQ(slow->GetDuration(), 3000);
  EXPECT_EQ(slow->GetPositionMs(), 0);
  slow->SetPositionMs(1500);
  EXPECT_EQ(slow->GetPosition(), 750);
  EXPECT_EQ(slow->GetPositionMs(), 1500);
  CSound* stereo = Load(Pcm(2, 16, 22050), Tone(22050, 3.0));
  ASSERT_NE(stereo, nullptr);
  stereo->SetPositionMs(1501);
  EXPECT_EQ(stereo->GetPosition(), 22050 * 4 * 1501 / 1000 / 4 * 4);
}

// A damaged file's format as its filter reports it: rates of any 32-bit value
// with valid sample sizes and channels. A rate above the highest DirectSound
// takes (200000) is refused (2); any other sound plays and stops.
TEST_F(SoundEngine, DamagedRatesPlayOrAreRefused) {
  const uint32_t kRates[] = {1,        3,          99,          8003,        200000,      200001,
                             10000000, 0x08000000, 0x08000001u, 0x7FFFFFFFu, 0xFFFFFFFFu};
  for (int channels : {1, 2})
    for (int bits : {8, 16})
      for (uint32_t rate : kRates) {
        SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(bits) + " bits, rate " +
                     std::to_string(rate));
        WAVEFORMATEX format = Pcm(channels, bits, 1);
        format.nSamplesPerSec = rate;
        format.nAvgBytesPerSec = rate * format.nBlockAlign;
        // A short sound (static) and a long one (streaming).
        for (size_t size : {size_t{64}, size_t{1} << 20}) {
          CSound* sound = Load(format, std::vector<uint8_t>(size, 0x55));
          ASSERT_EQ(rate <= 200000, sound != nullptr);
          if (!sound) continue;
          EXPECT_GT(sound->GetBufferSize(), 0);
          sound->Play();
          Sleep(20);
          sound->Stop(0, 1);
          sound->Destroy();
        }
      }
}

// A streaming sound looped twice plays its data twice, then silence, and is
// finished once the play cursor passed the data (Wine's null device plays
// faster than real time, so only the order is checked): its filter hands out
// the data exactly twice.
TEST_F(SoundEngine, CountedLoopEnds) {
  WavFilter::bytesRead = 0;
  CSound* sound = Load(Pcm(1, 8, 8000), Tone(8000, 0.3, 1, 8), 1);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->isStatic, 0);
  sound->SetLoop(1, 2);
  EXPECT_EQ(sound->IsLooping(), 1);
  ASSERT_EQ(sound->Play(), 1);
  EXPECT_EQ(sound->IsFinished(), 0);
  DWORD start = GetTickCount();
  while (!sound->IsFinished() && GetTickCount() - start < 5000) Sleep(20);
  EXPECT_EQ(sound->IsFinished(), 1);
  EXPECT_EQ(sound->GetPosition(), 2400);
  EXPECT_EQ(WavFilter::bytesRead, 2 * 2400);
}

// A static sound asked to loop three times streams and plays its data three
// times.
TEST_F(SoundEngine, StaticSoundLoopedThreeTimes) {
  CSound* sound = Load(Pcm(1, 8, 8000), Tone(8000, 0.2, 1, 8));
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->isStatic, 1);
  sound->SetLoop(1, 3);
  ASSERT_EQ(sound->Play(), 1);
  EXPECT_EQ(sound->isStatic, 0);
  // 1.2 s of ring buffer holds the three passes of 0.2 s and silence after them.
  EXPECT_EQ(sound->GetLoopsLeft(), 0);
  EXPECT_EQ(sound->IsLooping(), 0);
  DWORD start = GetTickCount();
  while (!sound->IsFinished() && GetTickCount() - start < 5000) Sleep(20);
  EXPECT_EQ(sound->IsFinished(), 1);
  EXPECT_EQ(sound->GetLoopsLeft(), 0);
}

// A static sound plays again from its start: after its end, after a stop
// and through PlayAll.
TEST_F(SoundEngine, StaticSoundPlaysAgain) {
  CSound* sound = Load(Pcm(1, 8, 8000), Tone(8000, 0.2, 1, 8));
  ASSERT_NE(sound, nullptr);
  ASSERT_EQ(sound->isStatic, 1);
  ASSERT_EQ(sound->Play(), 1);
  DWORD start = GetTickCount();
  while (sound->IsPlaying() && GetTickCount() - start < 5000) Sleep(20);
  ASSERT_EQ(sound->IsPlaying(), 0);
  EXPECT_EQ(sound->Play(), 1) << "after its end";
  EXPECT_EQ(sound->IsPlaying(), 1);
  sound->Stop(0, 1);
  EXPECT_EQ(sound->Play(), 1) << "after a stop";
  sound->Stop(0, 1);
  manager_->PlayAll();
  EXPECT_EQ(sound->IsPlaying(), 1) << "through PlayAll";
  // The buffer holds the data from its start.
  auto* ds = static_cast<CDSSound*>(sound);
  void *p1 = nullptr, *p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  ASSERT_NE(ds->holder.buffer, nullptr);
  ASSERT_EQ(ds->holder.buffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
  const std::vector<uint8_t> data = Tone(8000, 0.2, 1, 8);
  ASSERT_EQ(n1, data.size());
  EXPECT_EQ(std::memcmp(p1, data.data(), n1), 0);
  ds->holder.buffer->Unlock(p1, n1, p2, n2);
  sound->Stop(1, 1);
}

// Every call that takes the busy flag while the timer runs gives it back: a
// call that kept it would leave the next one spinning for ever.
TEST_F(SoundEngine, EveryCallGivesTheBusyFlagBack) {
  // A sound of a manager of its own keeps the timer running throughout.
  CSoundManager* keeper = CreateSoundManager(nullptr);
  ASSERT_NE(keeper, nullptr);
  keeper->Open(nullptr);
  CSound* running = keeper->LoadSound(soundtest::WavStream(Pcm(1, 8, 8000), Tone(8000, 8.0, 1, 8)), 1, 1);
  CSound* streamed = Load(Pcm(1, 8, 8000), Tone(8000, 4.0, 1, 8), 1);
  CSound* still = Load(Pcm(1, 8, 8000), Tone(8000, 0.5, 1, 8));
  CSound* deferred = Load(Pcm(1, 8, 8000), Tone(8000, 4.0, 1, 8), 5);
  ASSERT_TRUE(running && streamed && still && deferred);
  ASSERT_EQ(running->Play(), 1);
  ASSERT_EQ(api_->timerRunning, 1);
  CSoundManager* other = CreateSoundManager(nullptr);
  ASSERT_NE(other, nullptr);
  other->Open(nullptr);
  const struct {
    const char* what;
    std::function<void()> call;
  } calls[] = {
      {"Play", [&] { streamed->Play(); }},
      {"Play again", [&] { streamed->Play(); }},
      {"Play of a static sound", [&] { still->Play(); }},
      {"deferred Play", [&] { deferred->Play(); }},
      {"SetPosition", [&] { streamed->SetPosition(4000, 1); }},
      {"SetPositionMs", [&] { still->SetPositionMs(100); }},
      {"Pause", [&] { streamed->Pause(); }},
      {"Resume", [&] { streamed->Resume(); }},
      {"SetLoop", [&] { still->SetLoop(1, 0); }},
      {"Stop", [&] { streamed->Stop(0, 1); }},
      {"Stop with release", [&] { still->Stop(1, 1); }},
      {"LoadSound", [&] { ASSERT_NE(Load(Pcm(1, 8, 8000), Tone(8000, 0.1, 1, 8)), nullptr); }},
      {"failed LoadSound", [&] {
         WAVEFORMATEX adpcm = Pcm(1, 16, 22050);
         adpcm.wFormatTag = 2;
         EXPECT_EQ(Load(adpcm, Tone(22050, 0.1, 1)), nullptr);
       }},
      {"StopAll", [&] { manager_->StopAll(0); }},
      {"Close of another manager", [&] { other->Close(); }},
      {"Release of another manager", [&] { other->Release(); }},
      {"Destroy", [&] { deferred->Destroy(); }},
  };
  for (const auto& c : calls) {
    ASSERT_EQ(running->IsPlaying(), 1) << c.what;
    c.call();
    if (!soundtest::UpdateUnlocked(api_)) {
      InterlockedExchange(&api_->busy, 0);
      keeper->Release();
      FAIL() << c.what << " kept the busy flag";
    }
  }
  keeper->Release();
}

// A stream that counts its end.
class CountedStream : public CInputMemFile {
 public:
  explicit CountedStream(int* deleted) : deleted_(deleted) {}
  void DeleteThis(int flags) override {
    ++*deleted_;
    CInputMemFile::DeleteThis(flags);
  }

 private:
  int* deleted_;
};

// A sound loaded again lets go of the stream it owned; the last one goes with
// the sound.
TEST_F(SoundEngine, LoadingAgainFreesTheOldStream) {
  int deleted = 0;
  auto stream = [&] {
    const std::vector<uint8_t> file = soundtest::WavFile(Pcm(1, 8, 8000), Tone(8000, 0.1, 1, 8));
    auto* s = new CountedStream(&deleted);
    s->Create(int(file.size()));
    std::memcpy(s->GetBuffer(), file.data(), file.size());
    return s;
  };
  CSound* sound = manager_->LoadSound(stream(), 1, 0);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->Load(stream(), 1, 0), 0);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(sound->Play(), 1);
  sound->Destroy();
  EXPECT_EQ(deleted, 2);
}

// The primary buffer is raised to the sound's format while no sound plays,
// and left alone while one does.
TEST_F(SoundEngine, PrimaryFormatIsRaised) {
  IDirectSoundBuffer* primary = static_cast<CDSSoundManager*>(manager_)->primary;
  if (!primary) GTEST_SKIP() << "no primary buffer";
  WAVEFORMATEX low = Pcm(1, 8, 11025);
  ASSERT_EQ(primary->SetFormat(&low), DS_OK);
  CSound* loud = Load(Pcm(2, 16, 22050), Tone(22050, 1.0));
  ASSERT_EQ(loud->Play(), 1);
  WAVEFORMATEX now{};
  primary->GetFormat(&now, sizeof(now), nullptr);
  EXPECT_EQ(now.wBitsPerSample, 16);
  EXPECT_EQ(now.nChannels, 2);
  EXPECT_EQ(now.nSamplesPerSec, 22050u);
  CSound* faster = Load(Pcm(2, 16, 44100), Tone(44100, 0.5));
  ASSERT_EQ(faster->Play(), 1);
  primary->GetFormat(&now, sizeof(now), nullptr);
  EXPECT_EQ(now.nSamplesPerSec, 22050u);
}

// An endless loop asked of a static sound makes it stream.
TEST_F(SoundEngine, EndlessLoopStreams) {
  CSound* sound = Load(Pcm(1, 8, 8000), Tone(8000, 0.5, 1, 8));
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->isStatic, 1);
  sound->SetLoop(1, 0);
  EXPECT_EQ(sound->isStatic, 0);
  ASSERT_EQ(sound->Play(), 1);
  Sleep(800);
  EXPECT_EQ(sound->IsPlaying(), 1);
  EXPECT_EQ(sound->IsFinished(), 0);
}

TEST_F(SoundEngine, SettingsClampAndDeferredStart) {
  CSound* sound = Load(Pcm(1, 16, 22050), Tone(22050, 3.0, 1), 4);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->SetVolume(1500), 1);
  EXPECT_EQ(sound->GetVolume(), 1000);
  EXPECT_EQ(sound->SetPan(-2000), 1);
  EXPECT_EQ(sound->GetPan(), -1000);
  sound->SetFrequency(50);
  EXPECT_EQ(sound->GetFrequency(), 100);
  sound->SetFrequency(0);
  EXPECT_EQ(sound->GetFrequency(), 22050);
  // Deferred: Play answers at once, the next tick starts the sound.
  EXPECT_EQ(sound->Play(), 1);
  auto* ds = static_cast<CDSSound*>(sound);
  EXPECT_EQ(ds->holder.startState, 1);
  DWORD status = 0;
  ds->holder.GetStatus(&status);
  EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u);
  // The timer's next tick starts it; on a busy machine that tick can come
  // late, so wait for it (well within the tone's three seconds).
  DWORD start = GetTickCount();
  while ((ds->holder.startState != 0 || sound->GetPosition() <= 0) && GetTickCount() - start < 2500)
    Sleep(20);
  EXPECT_EQ(ds->holder.startState, 0);
  EXPECT_EQ(sound->IsPlaying(), 1);
  EXPECT_GT(sound->GetPosition(), 0);

  // What the buffer itself is given.
  IDirectSoundBuffer* buffer = ds->holder.buffer;
  ASSERT_NE(buffer, nullptr);
  const struct {
    int volume;
    LONG decibels;
  } volumes[] = {{0, -10000}, {500, -602}, {1000, 0}};
  for (const auto& v : volumes) {
    sound->SetVolume(v.volume);
    LONG got = 1;
    buffer->GetVolume(&got);
    EXPECT_EQ(got, v.decibels) << v.volume;
  }
  sound->SetPan(1000);
  LONG pan = 0;
  buffer->GetPan(&pan);
  EXPECT_EQ(pan, 10000);
  sound->SetFrequency(50);
  DWORD hz = 0;
  buffer->GetFrequency(&hz);
  EXPECT_EQ(hz, 100u);
  sound->SetFrequency(0);
  buffer->GetFrequency(&hz);
  EXPECT_EQ(hz, 22050u);
}

// Two thousand random calls on 8 sounds against the timer tick finish within
// the watchdog: nothing waits on the busy flag while holding the sound lock.
TEST_F(SoundEngine, RandomCallsAgainstTheTimerDoNotDeadlock) {
  std::vector<CSound*> sounds;
  for (int i = 0; i < 8; ++i) {
    CSound* s = Load(Pcm(1 + i % 2, 8 + 8 * (i / 4), 11025), Tone(11025, 0.5 + i * 0.5, 1 + i % 2, 8 + 8 * (i / 4)),
                     i % 3 == 0 ? 1 : 0);
    ASSERT_NE(s, nullptr);
    sounds.push_back(s);
  }
  struct Run {
    SoundEngine* test;
    CSoundAPI* api;
    CSoundManager* manager;
    std::vector<CSound*>* sounds;
  } run{this, api_, manager_, &sounds};
  struct Worker {
    static DWORD WINAPI Main(void* p) {
    auto* r = static_cast<Run*>(p);
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
      CSound* s = (*r->sounds)[rng() % 8];
      switch (rng() % 7) {
        case 0: case 1: s->Play(); break;
        case 2: s->Stop(rng() % 2, 1); break;
        case 3: s->SetPositionMs(int(rng() % 3000)); break;
        case 4: r->manager->StopAll(rng() % 2); break;
        case 5: r->api->StopAll(); break;
        default: s->SetLoop(1, int(rng() % 3)); break;
      }
      if (i % 50 == 0) Sleep(10);
    }
    return 0;
    }
  };
  HANDLE thread = CreateThread(nullptr, 0, &Worker::Main, &run, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  DWORD waited = WaitForSingleObject(thread, 60000);
  EXPECT_EQ(waited, WAIT_OBJECT_0) << "deadlock between the player's calls and the timer tick";
  if (waited != WAIT_OBJECT_0) {
    // The test process cannot continue with a thread stuck in the sound lock.
    std::fflush(stdout);
    ExitProcess(3);
  }
  CloseHandle(thread);
}

// A tick that arrives while the player's thread holds the sound lock (as
// StopAll and manager destruction do) must not keep the busy flag that thread
// is about to wait for.
TEST_F(SoundEngine, TickDuringStopAllUnderTheLock) {
  CSound* sound = Load(Pcm(1, 8, 8000), Tone(8000, 4.0, 1, 8), 1);
  ASSERT_NE(sound, nullptr);
  ASSERT_EQ(sound->Play(), 1);
  ASSERT_EQ(api_->timerRunning, 1);
  struct Worker {
    static DWORD WINAPI Main(void* p) {
      auto* manager = static_cast<CSoundManager*>(p);
      velm::SoundLockGuard lock;
      Sleep(150);  // at least two ticks come and find the lock held
      manager->StopAll(1);
      return 0;
    }
  };
  HANDLE thread = CreateThread(nullptr, 0, &Worker::Main, manager_, 0, nullptr);
  DWORD waited = WaitForSingleObject(thread, 10000);
  EXPECT_EQ(waited, WAIT_OBJECT_0) << "the tick kept the busy flag while waiting for the sound lock";
  if (waited != WAIT_OBJECT_0) {
    std::fflush(stdout);
    ExitProcess(3);
  }
  CloseHandle(thread);
  EXPECT_EQ(sound->IsPlaying(), 0);
  EXPECT_EQ(api_->timerRunning, 0);
}

// Closing a manager destroys its sounds and leaves another manager's playing.
TEST_F(SoundEngine, TwoManagers) {
  CSoundManager* other = CreateSoundManager(nullptr);
  ASSERT_EQ(other->Open(nullptr), 1);
  CSound* mine = Load(Pcm(1, 8, 8000), Tone(8000, 4.0, 1, 8));
  CInputFile* stream = soundtest::WavStream(Pcm(1, 8, 8000), Tone(8000, 4.0, 1, 8));
  CSound* theirs = other->LoadSound(stream, 1, 0);
  ASSERT_NE(mine, nullptr);
  ASSERT_NE(theirs, nullptr);
  ASSERT_EQ(mine->Play(), 1);
  ASSERT_EQ(theirs->Play(), 1);
  other->Close();
  EXPECT_EQ(other->GetSoundCount(), 0);
  EXPECT_EQ(mine->IsPlaying(), 1);
  EXPECT_EQ(api_->timerRunning, 1);
  other->Release();
  mine->Stop(1, 1);
  EXPECT_EQ(api_->timerRunning, 0);
}

// A DirectSound buffer that the system has taken away: its status says lost
// until Restore succeeds. It hands out its own memory when locked and records
// the calls the tick makes.
class LostBuffer : public IDirectSoundBuffer {
 public:
  explicit LostBuffer(int size) : memory(size_t(size), 0xEE) {}
  std::vector<uint8_t> memory;
  bool lost = true;
  HRESULT restoreResult = DS_OK;
  int restores = 0;
  DWORD cursor = 0;
  std::vector<std::pair<DWORD, DWORD>> locks;  // offset, bytes
  std::vector<DWORD> plays;                    // flags

  STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(GetCaps)(LPDSBCAPS) override { return DSERR_BUFFERLOST; }
  STDMETHOD(GetCurrentPosition)(LPDWORD play, LPDWORD write) override {
    if (play) *play = cursor;
    if (write) *write = cursor;
    return DS_OK;
  }
  STDMETHOD(GetFormat)(LPWAVEFORMATEX, DWORD, LPDWORD) override { return DSERR_BUFFERLOST; }
  STDMETHOD(GetVolume)(LPLONG) override { return DS_OK; }
  STDMETHOD(GetPan)(LPLONG) override { return DS_OK; }
  STDMETHOD(GetFrequency)(LPDWORD) override { return DS_OK; }
  STDMETHOD(GetStatus)(LPDWORD status) override {
    *status = lost ? DSBSTATUS_BUFFERLOST : DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
    return DS_OK;
  }
  STDMETHOD(Initialize)(LPDIRECTSOUND, LPCDSBUFFERDESC) override { return DSERR_ALREADYINITIALIZED; }
  STDMETHOD(Lock)(DWORD offset, DWORD bytes, LPVOID* p1, LPDWORD n1, LPVOID* p2, LPDWORD n2, DWORD) override {
    if (lost) return DSERR_BUFFERLOST;
    locks.push_back({offset, bytes});
    const DWORD size = DWORD(memory.size());
    *p1 = memory.data() + offset;
    *n1 = bytes < size - offset ? bytes : size - offset;
    if (p2) *p2 = *n1 < bytes ? memory.data() : nullptr;
    if (n2) *n2 = bytes - *n1;
    return DS_OK;
  }
  STDMETHOD(Play)(DWORD, DWORD, DWORD flags) override {
    if (lost) return DSERR_BUFFERLOST;
    plays.push_back(flags);
    return DS_OK;
  }
  STDMETHOD(SetCurrentPosition)(DWORD) override { return DS_OK; }
  STDMETHOD(SetFormat)(LPCWAVEFORMATEX) override { return DS_OK; }
  STDMETHOD(SetVolume)(LONG) override { return DS_OK; }
  STDMETHOD(SetPan)(LONG) override { return DS_OK; }
  STDMETHOD(SetFrequency)(DWORD) override { return DS_OK; }
  STDMETHOD(Stop)() override { return DS_OK; }
  STDMETHOD(Unlock)(LPVOID, DWORD, LPVOID, DWORD) override { return DS_OK; }
  STDMETHOD(Restore)() override {
    ++restores;
    if (SUCCEEDED(restoreResult)) lost = false;
    return restoreResult;
  }
};

// A streaming sound whose buffer is lost: while it cannot be restored each
// tick tries again and changes nothing; once restored, a third of the buffer
// is refilled from its start with the data from where it had got to, and the
// buffer plays looping again.
TEST_F(SoundEngine, LostBufferIsRestoredAndRefilled) {
  ASSERT_EQ(opened_, 1);
  std::vector<uint8_t> data(8000 * 5);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13 + i / 251);
  CSound* sound = Load(Pcm(1, 8, 8000), data, 1);
  ASSERT_NE(sound, nullptr);
  ASSERT_EQ(sound->isStatic, 0);
  ASSERT_EQ(sound->Play(), 1);
  auto* ds = static_cast<CDSSound*>(sound);
  const int size = sound->GetBufferSize();
  const int third = size / 3;

  api_->LockUpdate();  // the timer's ticks skip; this test ticks itself
  IDirectSoundBuffer* real = ds->holder.buffer;
  LostBuffer lost(size);
  ds->holder.buffer = &lost;
  // One ordinary tick first: 500 bytes played are written again behind the
  // cursor.
  lost.lost = false;
  lost.cursor = 500;
  ds->Update();
  ASSERT_EQ(lost.locks.size(), 1u);
  EXPECT_EQ(lost.locks[0], std::make_pair(DWORD(0), DWORD(500)));
  const int before = ds->writePosition;
  EXPECT_EQ(before, 500);
  lost.locks.clear();
  lost.memory.assign(lost.memory.size(), 0xEE);
  lost.lost = true;
  lost.restoreResult = DSERR_BUFFERLOST;
  for (int tick = 1; tick <= 2; ++tick) {
    ds->Update();
    EXPECT_EQ(lost.restores, tick);
    EXPECT_TRUE(lost.locks.empty());
    EXPECT_TRUE(lost.plays.empty());
    EXPECT_EQ(ds->writePosition, before);
    EXPECT_EQ(sound->playing, 1);
  }
  lost.restoreResult = DS_OK;
  lost.cursor = 100;
  ds->Update();
  EXPECT_EQ(lost.restores, 3);
  ASSERT_EQ(lost.locks.size(), 1u);
  EXPECT_EQ(lost.locks[0], std::make_pair(DWORD(0), DWORD(third)));
  // The whole ring was filled when the sound started, 500 bytes more since:
  // the data goes on from there, at the start of the buffer.
  EXPECT_TRUE(std::equal(lost.memory.begin(), lost.memory.begin() + third, data.begin() + size + 500));
  EXPECT_EQ(lost.memory[size_t(third)], 0xEE);
  ASSERT_EQ(lost.plays.size(), 1u);
  EXPECT_TRUE(lost.plays[0] & DSBPLAY_LOOPING);
  EXPECT_EQ(ds->writePosition, third);
  ds->holder.buffer = real;
  api_->UnlockUpdate();
  sound->Stop(1, 1);
}

}  // namespace
