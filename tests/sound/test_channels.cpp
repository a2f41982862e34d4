// The sample channels and the music channel of a media context, through the
// exported calls, with sounds of a test engine (always playing until stopped
// or marked finished), items of the context's sound bank and MCI through its
// seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/seams.h"
#include "sound/channels.h"
#include "sound/sound_fixture.h"
#include "support/files.h"
#include "support/row_process.h"
#include "support/sequencer_calls.h"
#include "velm/compress.h"
#include "velm/media.h"
#include "velm/surface_library.h"

namespace {

using soundtest::Pcm;

class TestSound : public CSound {
 public:
  explicit TestSound(CSoundManager* m) : CSound(m) {}
  static int playResult;
  int Play() override {
    playing = playResult;
    paused = 0;
    return playResult;
  }
  int Pause() override {
    if (!playing) return 0;
    playing = 0;
    paused = 1;
    return 1;
  }
  int Resume() override {
    if (!paused) return 0;
    paused = 0;
    playing = 1;
    return 1;
  }
  void Stop(int, int) override {
    playing = paused = 0;
    if (watched.context)
      watched.itemAtStop.push_back(GetBankItem(watched.context, BANK_SOUNDS, watched.handle) != nullptr);
  }
  // A bank item whose presence each Stop records.
  static struct Watched {
    MediaContext* context;
    uint32_t handle;
    std::vector<bool> itemAtStop;
  } watched;
  int IsPlaying() override { return playing; }
  int SetVolume(int v) override { volume = v; return 1; }
  int SetPan(int p) override { pan = p; return 1; }
  int SetFrequency(int hz) override { frequency = hz; return 1; }
  void SetPosition(int bytes, int) override { position = bytes; }
  void DeleteThis(int flags) override {
    this->~TestSound();
    if (flags & 1) ::operator delete(this);
  }
  int FillBuffer() override { return 1; }
  void Update() override {}
  int GetPosition() override { return position; }
};
int TestSound::playResult = 1;
TestSound::Watched TestSound::watched;

class TestManager : public CSoundManager {
 public:
  explicit TestManager(CSoundAPI* api) : CSoundManager(api) {}
  void DeleteThis(int flags) override {
    this->~TestManager();
    if (flags & 1) ::operator delete(this);
  }
  CSound* CreateSound() override { return new TestSound(this); }
};

class TestApi : public CSoundAPI {
 public:
  TestApi() : CSoundAPI(nullptr) {}
  void DeleteThis(int flags) override {
    this->~TestApi();
    if (flags & 1) ::operator delete(this);
  }
  CSoundManager* CreateManager(HWND) override { return new TestManager(this); }
  void GetOutputFormat(const WAVEFORMATEX* source, WAVEFORMATEX* out) override { *out = *source; }
  void Release() override { DeleteThis(1); }
};

void* VELM_STDCALL MakeTestApi(intptr_t) { return new TestApi; }
void ReleaseTestApi(void* api) { static_cast<CSoundAPI*>(api)->Release(); }

// MCI as the seam sees it; an element given wide is kept as its low bytes.
struct MciCall {
  UINT message;
  DWORD_PTR flags;
  DWORD from;
  std::string element;
  bool wide;
};
std::vector<MciCall> g_mci;
MCIERROR RecordMci(MCIDEVICEID, UINT message, DWORD_PTR flags, void* params, bool wide) {
  MciCall call{message, flags, 0, {}, wide};
  if (message == MCI_OPEN) {
    if (wide) {
      auto* p = static_cast<MCI_OPEN_PARMSW*>(params);
      for (const wchar_t* c = p->lpstrElementName; *c; ++c) call.element += char(*c);
      p->wDeviceID = 7;
    } else {
      auto* p = static_cast<MCI_OPEN_PARMSA*>(params);
      call.element = p->lpstrElementName;
      p->wDeviceID = 7;
    }
  } else if (message == MCI_PLAY) {
    call.from = static_cast<MCI_PLAY_PARMS*>(params)->dwFrom;
  } else if (message == MCI_STATUS) {
    static_cast<MCI_STATUS_PARMS*>(params)->dwReturn = 1234;
  }
  g_mci.push_back(call);
  return 0;
}
int Count(UINT message) {
  int n = 0;
  for (auto& c : g_mci) n += c.message == message;
  return n;
}

class Channels : public ::testing::Test {
 protected:
  void SetUp() override {
    velm::SetSoundOpener(&soundtest::OpenWav);
    api_ = soundtest::BringUpSoundApi(&MakeTestApi, &ReleaseTestApi);
    ASSERT_NE(api_, nullptr);
    manager_ = CreateSoundManager(nullptr);
    manager_->Open(nullptr);
    InitSurfaceLibrary();
    context_ = CreateMediaContext(nullptr, nullptr);
    ASSERT_NE(context_, nullptr);
    const std::vector<uint8_t> wav = soundtest::WavFile(Pcm(1, 8, 8000), soundtest::Tone(8000, 0.1, 1, 8));
    for (uint32_t h = 1; h <= 12; ++h) Put(h, SND_SAMPLE, L"sample" + std::to_wstring(h), wav);
    Put(20, SND_SAMPLE, L"Boom", wav);
    const char song[] = "song.mid";
    ASSERT_EQ(ReplaceSoundA(context_, SND_MUSIC, 30, "Song", song, int(sizeof song)), 30u);
    g_mci.clear();
    velm::SetMciSender(&RecordMci);
    TestSound::playResult = 1;
  }
  void TearDown() override {
    DestroyMediaContext(context_);  // stops the context's sounds
    EXPECT_EQ(manager_->GetSoundCount(), 0);
    FreeSurfaceLibrary();
    manager_->Release();
    soundtest::TakeDownSoundApi();
    velm::SetSoundOpener(nullptr);
    velm::SetMciSender(nullptr);
  }
  // An item of the sound bank under the handle.
  void Put(uint32_t handle, uint32_t typeWord, const std::wstring& name, const std::vector<uint8_t>& data) {
    ASSERT_EQ(ReplaceSoundW(context_, typeWord, handle, name.c_str(), data.data(), int(data.size())), handle);
  }
  int Play(uintptr_t sound, uint32_t flags = 0, int channel = 0, int loops = 0) {
    return PlaySoundItemW(manager_, context_, sound, nullptr, flags, loops, channel);
  }
  CSound* SoundOn(int channel) { return static_cast<CSound*>(context_->channels[channel - 1].sound); }
  CSoundAPI* api_ = nullptr;
  CSoundManager* manager_ = nullptr;
  MediaContext* context_ = nullptr;
};

// Nine plays on 8 channels, all interruptible: the ninth restarts channel 1
// with volume 100.
TEST_F(Channels, NinthInterruptiblePlayTakesChannelOne) {
  EXPECT_EQ(SetChannelCount(context_, 8), 8);
  for (uint32_t h = 1; h <= 8; ++h) ASSERT_EQ(Play(h), 0) << h;
  for (uint32_t h = 1; h <= 8; ++h) EXPECT_EQ(FindSoundChannel(context_, h), int(h));
  SetChannelVolume(context_, 1, 30);
  EXPECT_EQ(SoundOn(1)->GetVolume(), 300);
  EXPECT_EQ(Play(9), 0);
  EXPECT_EQ(FindSoundChannel(context_, 9), 1);
  EXPECT_EQ(FindSoundChannel(context_, 1), 0);
  EXPECT_EQ(GetChannelVolume(context_, 1), 100);
  EXPECT_EQ(SoundOn(1)->GetVolume(), 1000);
  EXPECT_EQ(IsSoundPlaying(context_, 9), 1);
}

// All uninterruptible: no channel without force; with force the first
// unlocked one, or the last when all are locked.
TEST_F(Channels, UninterruptibleAndForce) {
  SetChannelCount(context_, 8);
  for (uint32_t h = 1; h <= 8; ++h) ASSERT_EQ(Play(h, PLAY_UNINTERRUPTIBLE), 0);
  EXPECT_EQ(Play(9), 1);
  LockChannel(context_, 1, 1);
  EXPECT_EQ(Play(9, PLAY_FORCE), 0);
  EXPECT_EQ(FindSoundChannel(context_, 9), 2);
  for (int c = 1; c <= 8; ++c) LockChannel(context_, c, 1);
  EXPECT_EQ(Play(10, PLAY_FORCE), 0);
  EXPECT_EQ(FindSoundChannel(context_, 10), 8);
  // A stored force makes the sound uninterruptible; a named channel needs force.
  EXPECT_EQ(Play(11, 0, 2), -1);
  EXPECT_EQ(Play(11, PLAY_FORCE, 2), 0);
  EXPECT_EQ(FindSoundChannel(context_, 11), 2);
}

// A locked channel is never chosen automatically, but a channel argument naming
// it plays there; the lock survives plays and stops.
TEST_F(Channels, LockedChannels) {
  SetChannelCount(context_, 3);
  LockChannel(context_, 1, 1);
  EXPECT_EQ(Play(1), 0);
  EXPECT_EQ(FindSoundChannel(context_, 1), 2);
  EXPECT_EQ(Play(2, 0, 1), 0);
  EXPECT_EQ(FindSoundChannel(context_, 2), 1);
  StopChannel(context_, 1);
  EXPECT_EQ(IsChannelActive(context_, 1), 0);
  EXPECT_EQ(Play(3), 0);
  EXPECT_EQ(FindSoundChannel(context_, 3), 3);
  EXPECT_EQ(Play(4, 0, 9), 0);  // outside the count: chosen automatically
  EXPECT_EQ(FindSoundChannel(context_, 4), 2);
}

// Main volume 50 x channel volume 50 gives 250; pans add to the main pan and
// are clamped before they are scaled; the main values re-apply to every channel.
TEST_F(Channels, VolumeAndPanCombine) {
  ASSERT_EQ(Play(1, 0, 1), 0);
  ASSERT_EQ(Play(1, 0, 2), 0);
  SetMainVolume(context_, SND_SAMPLE, 50);
  SetChannelVolume(context_, 1, 50);
  EXPECT_EQ(SoundOn(1)->GetVolume(), 250);
  EXPECT_EQ(SoundOn(2)->GetVolume(), 500);
  SetMainVolume(context_, SND_MUSIC, 10);
  EXPECT_EQ(GetMainVolume(context_, SND_MUSIC), 0);
  EXPECT_EQ(GetMainVolume(context_, SND_SAMPLE), 50);
  const struct {
    int main, channel, sound;
  } pans[] = {{0, 40, 400}, {30, 90, 1000}, {-50, 20, -300}, {-80, -80, -1000}, {0, 500, 1000}};
  for (const auto& p : pans) {
    SetMainPan(context_, SND_SAMPLE, p.main);
    SetChannelPan(context_, 1, p.channel);
    EXPECT_EQ(SoundOn(1)->GetPan(), p.sound) << p.main << " " << p.channel;
  }
  SetSoundPan(context_, SND_SAMPLE, 1, -30);
  SetMainPan(context_, SND_SAMPLE, 0);
  EXPECT_EQ(SoundOn(1)->GetPan(), -300);
  EXPECT_EQ(SoundOn(2)->GetPan(), -300);
  EXPECT_EQ(GetSoundPan(context_, SND_SAMPLE, 1), -30);
  SetSoundVolume(context_, SND_SAMPLE, 1, 200);
  EXPECT_EQ(GetChannelVolume(context_, 2), 100);
  SetChannelFrequency(context_, 1, 50);
  EXPECT_EQ(GetChannelFrequency(context_, 1), 50);
  EXPECT_EQ(GetChannelFrequency(context_, 3), 0);
  EXPECT_EQ(GetChannelPosition(context_, 3), 0);
}

// Without a sound manager nothing plays and the answer is 0, as it is for a
// sound that does not start (it stays on its channel until found finished);
// bad sounds, files and items give -1.
TEST_F(Channels, FailuresAreReported) {
  EXPECT_EQ(PlaySoundItemW(nullptr, context_, 1, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(PlaySoundItemA(nullptr, context_, 1, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(FindSoundChannel(context_, 1), 0);
  EXPECT_EQ(IsSoundPlaying(context_, 0), 0);
  TestSound::playResult = 0;
  EXPECT_EQ(Play(1), 0);
  EXPECT_EQ(FindSoundChannel(context_, 1), 1);
  EXPECT_EQ(IsSoundPlaying(context_, 1), 0);
  EXPECT_EQ(FindSoundChannel(context_, 1), 0) << "the finished channel is freed";
  TestSound::playResult = 1;
  EXPECT_EQ(Play(99), -1);
  EXPECT_EQ(Play(0), -1);
  EXPECT_EQ(PlaySoundItemW(manager_, nullptr, 1, nullptr, 0, 0, 0), -1);
  EXPECT_EQ(PlaySoundItemW(manager_, context_, reinterpret_cast<uintptr_t>(L"Z:\\no\\such.wav"), nullptr,
                           PLAY_BY_WIDE_NAME | (SND_SAMPLE << 16), 0, 0),
            -1);
  Put(40, SND_SAMPLE | SND_PACKED, L"packed", std::vector<uint8_t>(sizeof(PackedSoundRecord)));
  EXPECT_EQ(Play(40), -1);
}

// Deleting, replacing or freeing the bank of an item that plays stops its
// samples while the item's memory is still there, and its channel keeps its
// lock.
TEST_F(Channels, ItemsGoOnlyAfterTheirSamplesStopped) {
  const std::vector<uint8_t> wav = soundtest::WavFile(Pcm(1, 8, 8000), soundtest::Tone(8000, 0.1, 1, 8));
  enum How { Delete, Replace, FreeTheBank };
  for (How how : {Delete, Replace, FreeTheBank}) {
    SCOPED_TRACE(how);
    Put(7, SND_SAMPLE, L"seven", wav);
    LockChannel(context_, 2, 1);
    ASSERT_EQ(Play(7, 0, 2), 0);
    if (how != FreeTheBank) {
      ASSERT_EQ(Play(8, 0, 3), 0);
    }
    TestSound::watched = {context_, 7, {}};
    switch (how) {
      case Delete: EXPECT_EQ(DeleteSound(context_, 7), 0); break;
      case Replace: Put(7, SND_SAMPLE, L"seven again", wav); break;
      case FreeTheBank: FreeBank(context_, BANK_SOUNDS); break;
    }
    EXPECT_EQ(TestSound::watched.itemAtStop.size(), 1u);
    for (bool present : TestSound::watched.itemAtStop) EXPECT_TRUE(present) << "stopped after its item went";
    TestSound::watched = {};
    EXPECT_EQ(context_->channels[1].sound, nullptr);
    EXPECT_EQ(context_->channels[1].soundHandle, 0u);
    EXPECT_EQ(context_->channels[1].flags, 0x10000u) << "the lock stays";
    EXPECT_EQ(FindSoundChannel(context_, 8), how == FreeTheBank ? 0 : 3);
    LockChannel(context_, 2, 0);
    StopSound(context_, SND_SAMPLE, 0);
  }
}

// Finished sounds are found and freed by the queries; pause and resume go by
// sound and by channel; a sample stopped by sound clears the whole channel.
TEST_F(Channels, StatesAndStops) {
  ASSERT_EQ(Play(1, 0, 1), 0);
  ASSERT_EQ(Play(2, 0, 2), 0);
  LockChannel(context_, 2, 1);
  PauseSound(context_, SND_SAMPLE, 1);
  EXPECT_EQ(IsSoundPaused(context_, 1), 1);
  EXPECT_EQ(IsChannelPaused(context_, 1), 1);
  EXPECT_EQ(IsSoundPaused(context_, 0), 1);
  ResumeChannel(context_, 1);
  EXPECT_EQ(IsSoundPaused(context_, 1), 0);
  SoundOn(1)->Stop(0, 0);  // the sound ends
  EXPECT_EQ(IsSoundPlaying(context_, 1), 0);
  EXPECT_EQ(context_->channels[0].sound, nullptr);
  EXPECT_EQ(IsSoundPlaying(context_, 0), 1);
  StopSound(context_, SND_SAMPLE, 2);
  EXPECT_EQ(context_->channels[1].flags, 0u);
  EXPECT_EQ(IsSoundPlaying(context_, 0), 0);
  EXPECT_EQ(Play(3, 0, 3), 0);
  LockChannel(context_, 3, 1);
  StopSound(context_, SND_SAMPLE, 0);
  EXPECT_EQ(context_->channels[2].flags, 0x10000u);
}

// The ANSI entry plays the bank item of a file name's name and type; the wide
// entry plays the file.
TEST_F(Channels, NameOfABankItemPlaysTheItem) {
  EXPECT_EQ(PlaySoundItemA(manager_, context_, reinterpret_cast<uintptr_t>("boom"), nullptr,
                           PLAY_BY_NAME | (SND_SAMPLE << 16), 0, 0),
            0);
  EXPECT_EQ(FindSoundChannel(context_, 20), 1);
  EXPECT_EQ(context_->channels[0].name, nullptr);
}

// A file played by name is found by that name without regard to case.
TEST_F(Channels, FileByName) {
  char path[MAX_PATH];
  GetTempPathA(MAX_PATH, path);
  std::strcat(path, "velm_channel_test.wav");
  std::vector<uint8_t> file = soundtest::WavFile(Pcm(1, 8, 8000), soundtest::Tone(8000, 0.1, 1, 8));
  HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written;
  WriteFile(h, file.data(), DWORD(file.size()), &written, nullptr);
  CloseHandle(h);
  ASSERT_EQ(PlaySoundItemA(manager_, context_, reinterpret_cast<uintptr_t>(path), nullptr,
                           PLAY_BY_NAME | (SND_SAMPLE << 16), 0, 0),
            0);
  std::string upper(path);
  for (char& c : upper) c = char(toupper(c));
  EXPECT_EQ(FindSoundChannel(context_, reinterpret_cast<uintptr_t>(upper.c_str())), 1);
  EXPECT_EQ(IsSoundPlaying(context_, reinterpret_cast<uintptr_t>(upper.c_str())), 1);
  StopSound(context_, SND_SAMPLE, reinterpret_cast<uintptr_t>(path));
  EXPECT_EQ(FindSoundChannel(context_, reinterpret_cast<uintptr_t>(path)), 0);
  DeleteFileA(path);
}

// An external item plays the block after its name, from the record's open
// file or from the file it names; a record whose range is empty fails.
TEST_F(Channels, ExternalItems) {
  char path[MAX_PATH];
  GetTempPathA(MAX_PATH, path);
  std::strcat(path, "velm_external_sound.bin");
  std::vector<uint8_t> wav = soundtest::WavFile(Pcm(1, 8, 8000), soundtest::Tone(8000, 0.1, 1, 8));
  std::vector<uint8_t> file(100, 0x55);  // other data before the block
  const char name[] = "abcd";            // 4 ANSI bytes, or 2 wide characters
  file.insert(file.end(), name, name + 4);
  file.insert(file.end(), wav.begin(), wav.end());
  HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written;
  WriteFile(h, file.data(), DWORD(file.size()), &written, nullptr);
  CloseHandle(h);
  auto item = [&](HANDLE handle, int nameLength, int blockSize) {
    ExternalSoundRecord r{handle, 100, blockSize, nameLength, 0, path};
    std::vector<uint8_t> data(sizeof(r));
    std::memcpy(data.data(), &r, sizeof(r));
    return data;
  };
  const uint32_t external = SND_SAMPLE | SND_EXTERNAL;
  const int block = 4 + int(wav.size());
  Put(50, external, L"external", item(INVALID_HANDLE_VALUE, 4, block));
  EXPECT_EQ(PlaySoundItemA(manager_, context_, 50, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(GetSoundDuration(context_, SND_SAMPLE, 50), 100);
  HANDLE open = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  Put(51, external, L"external", item(open, 2, block));
  EXPECT_EQ(Play(51), 0);
  EXPECT_EQ(GetSoundDuration(context_, SND_SAMPLE, 51), 100);
  Put(52, external, L"external", item(INVALID_HANDLE_VALUE, 4, 4));
  EXPECT_EQ(PlaySoundItemA(manager_, context_, 52, nullptr, 0, 0, 0), -1);
  Put(53, external, L"short", std::vector<uint8_t>(8));
  EXPECT_EQ(Play(53), -1);
  StopSound(context_, SND_SAMPLE, 0);
  CloseHandle(open);
  DeleteFileA(path);
}

// A bank music with loops 3 plays three times and closes; with loops 0 it
// plays until stopped.
TEST_F(Channels, MusicLoops) {
  ASSERT_EQ(Play(30, PLAY_LOOPS, 0, 3), 0);
  ASSERT_EQ(g_mci.size(), 2u);
  EXPECT_EQ(g_mci[0].element, "song.mid");
  EXPECT_EQ(IsSoundPlaying(context_, 30), 1);
  EXPECT_EQ(IsSoundPlaying(context_, 0), 2);
  for (int end = 1; end <= 3; ++end) StopSound(context_, SND_MUSIC, ~uintptr_t(0));
  EXPECT_EQ(Count(MCI_PLAY), 3);
  EXPECT_EQ(Count(MCI_CLOSE), 1);
  EXPECT_EQ(context_->music.deviceId, -1);

  g_mci.clear();
  ASSERT_EQ(Play(30, PLAY_LOOPS, 0, 0), 0);
  for (int end = 1; end <= 10; ++end) StopSound(context_, SND_MUSIC, ~uintptr_t(0));
  EXPECT_EQ(Count(MCI_PLAY), 11);
  EXPECT_EQ(Count(MCI_CLOSE), 0);
  StopSound(context_, SND_MUSIC, 30);
  EXPECT_EQ(Count(MCI_CLOSE), 1);
}

// A bank music's data is the name of its file, read in the form of the entry
// that added or replaced the item, whichever entry plays it, and within the
// item's size: a name without a terminator ends with the data (the item's
// block keeps at least 8 spare bytes after it, filled here), a wide name's
// odd last byte is left out. The end of a looping music opens it again in
// the same form when no device is open any more. Every block of the library
// ends against a guard page, so that a name read or ended past its block
// faults; each row runs in a child process of its own.
TEST_F(Channels, BankMusicFileNamesInTheFormTheyWereAddedIn) {
  enum Entry { kAddW, kAddA, kReplaceW, kReplaceA };
  const struct {
    const char* what;
    Entry entry;
    const char* name;
    size_t bytes;  // of the data; 0: the name with its terminator
    const char* element;
  } cases[] = {
      {"AddSoundW", kAddW, "C:\\Temp\\Mid0.mid", 0, "C:\\Temp\\Mid0.mid"},
      {"AddSoundA", kAddA, "C:\\Temp\\Mid1.mid", 0, "C:\\Temp\\Mid1.mid"},
      {"ReplaceSoundW", kReplaceW, "tune.mid", 0, "tune.mid"},
      {"ReplaceSoundA", kReplaceA, "tune.mid", 0, "tune.mid"},
      {"AddSoundW, no terminator", kAddW, "track/theme1.mid", 32, "track/theme1.mid"},
      {"AddSoundA, no terminator", kAddA, "track/theme1.mid", 16, "track/theme1.mid"},
      {"AddSoundW, odd size", kAddW, "abc.mid", 15, "abc.mid"},
      {"AddSoundW, one byte", kAddW, "a", 1, nullptr},
  };
  constexpr int kRows = sizeof cases / sizeof cases[0];
  const int row = velmtest::ChildRow();
  if (row < 0) {
    velmtest::RunRowsInChildren(kRows, [&](int r) { return cases[r].what; }, 60000);
    return;
  }
  ASSERT_LT(row, kRows);
  const auto& c = cases[row];
  velm::SetGuardPageMode(true);
  for (bool widePlay : {true, false}) {
    SCOPED_TRACE(widePlay ? "PlaySoundItemW" : "PlaySoundItemA");
    const bool wide = c.entry == kAddW || c.entry == kReplaceW;
    std::vector<uint8_t> data;
    for (const char* p = c.name;; ++p) {
      data.push_back(uint8_t(*p));
      if (wide) data.push_back(0);
      if (!*p) break;
    }
    if (c.bytes) data.resize(c.bytes);
    const int size = int(data.size());
    uint32_t handle = 0;
    switch (c.entry) {
      case kAddW: handle = AddSoundW(context_, SND_MUSIC, L"Tune", data.data(), size); break;
      case kAddA: handle = AddSoundA(context_, SND_MUSIC, "Tune", data.data(), size); break;
      // Replacing changes the form: the item was added the other way.
      case kReplaceW:
        handle = AddSoundA(context_, SND_MUSIC, "Tune", "other.mid", 10);
        handle = ReplaceSoundW(context_, SND_MUSIC, handle, L"Tune", data.data(), size);
        break;
      case kReplaceA:
        handle = AddSoundW(context_, SND_MUSIC, L"Tune", L"other.mid", 20);
        handle = ReplaceSoundA(context_, SND_MUSIC, handle, "Tune", data.data(), size);
        break;
    }
    ASSERT_NE(handle, 0u);
    std::memset(static_cast<uint8_t*>(GetSoundDataPtr(context_, handle)) + size, 'X', 8);
    g_mci.clear();
    const int result = widePlay ? PlaySoundItemW(nullptr, context_, handle, nullptr, PLAY_LOOPS, 0, 0)
                                : PlaySoundItemA(nullptr, context_, handle, nullptr, PLAY_LOOPS, 0, 0);
    if (!c.element) {
      EXPECT_EQ(result, -1);
      EXPECT_TRUE(g_mci.empty());
    } else {
      EXPECT_EQ(result, 0);
      ASSERT_GE(g_mci.size(), 1u);
      EXPECT_EQ(g_mci[0].message, UINT(MCI_OPEN));
      EXPECT_EQ(g_mci[0].element, c.element);
      EXPECT_EQ(g_mci[0].wide, wide);
      // No device open at the music's end: the music is opened again.
      context_->music.deviceId = -1;
      g_mci.clear();
      StopSound(context_, SND_MUSIC, ~uintptr_t(0));
      ASSERT_GE(g_mci.size(), 1u);
      EXPECT_EQ(g_mci[0].element, c.element);
      EXPECT_EQ(g_mci[0].wide, wide);
    }
    StopSound(context_, SND_MUSIC, 0);
    DeleteSound(context_, handle);
  }
  velm::SetGuardPageMode(false);
}

// A music file whose ANSI name is 167 bytes, longer than the sequencer takes
// (128 with its terminator), in folders whose names have short forms: played
// through the system's sequencer by that name (PlaySoundItemA), and as a bank
// music added through AddSoundA (by either entry), it opens by a shorter name
// of the same file and plays.
TEST_F(Channels, LongAnsiMusicNamesOpenThroughTheSequencer) {
  enum Way { kByName, kBankItemA, kBankItemW };
  const struct {
    const char* what;
    Way way;
  } ways[] = {{"by name", kByName},
              {"a bank music added through AddSoundA, played by PlaySoundItemA", kBankItemA},
              {"a bank music added through AddSoundA, played by PlaySoundItemW", kBankItemW}};
  velmtest::TempFolder folder;
  std::string path = velmtest::Narrow(folder.Path());
  const std::string leaf = "\\Tune.mid";
  while (path.size() + leaf.size() < 167) {
    const size_t left = 167 - leaf.size() - path.size();
    std::string element = "\\A folder of music with a long name";
    element.resize(left > 50 ? 40 : left, 'x');
    path += element;
    ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path;
  }
  path += leaf;
  ASSERT_EQ(167u, path.size());
  const velmtest::Bytes midi = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60,
                                'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x2F, 0};
  ASSERT_TRUE(velmtest::WriteWholeFile(velmtest::Widen(path), midi));
  for (const auto& w : ways) {
    SCOPED_TRACE(w.what);
    velmtest::SequencerCalls().clear();
    velm::SetMciSender(&velmtest::SendToSequencer);
    const auto name = reinterpret_cast<uintptr_t>(path.c_str());
    uint32_t handle = 0;
    if (w.way != kByName) {
      handle = AddSoundA(context_, SND_MUSIC, "Long", path.c_str(), int(path.size() + 1));
      ASSERT_NE(0u, handle);
    }
    int result = -1;
    switch (w.way) {
      case kByName:
        result = PlaySoundItemA(nullptr, context_, name, nullptr, PLAY_BY_NAME | (SND_MUSIC << 16), 0, 0);
        break;
      case kBankItemA: result = PlaySoundItemA(nullptr, context_, handle, nullptr, 0, 0, 0); break;
      case kBankItemW: result = PlaySoundItemW(nullptr, context_, handle, nullptr, 0, 0, 0); break;
    }
    EXPECT_EQ(0, result) << std::hex << "the sequencer answered 0x" << result;
    for (const velmtest::SequencerCall& call : velmtest::SequencerCalls()) {
      const std::string element = velmtest::Narrow(call.element);
      EXPECT_EQ(0u, call.result) << std::hex << "MCI message 0x" << call.message << " answered 0x" << call.result
                                 << " on \"" << element << "\"";
      if (call.message != MCI_OPEN) continue;
      EXPECT_LT(velmtest::AnsiBytes(call.element), 129) << element;
      char whole[MAX_PATH] = {};
      GetLongPathNameA(element.c_str(), whole, MAX_PATH);
      EXPECT_EQ(0, lstrcmpiA(whole, path.c_str())) << "the same file: " << element;
    }
    EXPECT_EQ(1u, velmtest::SequencerCallCount(MCI_PLAY));
    StopSound(context_, SND_MUSIC, 0);
    if (handle) DeleteSound(context_, handle);
  }
}

TEST_F(Channels, MusicPauseResumesFromTheSavedPosition) {
  ASSERT_EQ(Play(30, PLAY_UNINTERRUPTIBLE), 0);
  EXPECT_EQ(Play(30), -1);  // an uninterruptible music without force
  EXPECT_EQ(PauseSound(context_, SND_MUSIC, 0), 0);
  EXPECT_EQ(IsSoundPaused(context_, 30), 2);
  EXPECT_EQ(IsSoundPaused(context_, 0), 2);
  EXPECT_EQ(ResumeSound(context_, SND_MUSIC, 0), 0);
  EXPECT_EQ(g_mci.back().message, UINT(MCI_PLAY));
  EXPECT_EQ(g_mci.back().from, 1234u);
  EXPECT_TRUE(g_mci.back().flags & MCI_FROM);
  EXPECT_EQ(IsSoundPaused(context_, 30), 0);
  EXPECT_EQ(Play(30, PLAY_FORCE), 0);
}

// Wine has no MIDI device: real MCI fails, quietly, and no music stays open.
TEST_F(Channels, MusicWithoutADeviceFailsQuietly) {
  velm::SetMciSender(nullptr);
  int result = PlaySoundItemW(manager_, context_, reinterpret_cast<uintptr_t>(L"Z:\\no\\such.mid"), nullptr,
                              PLAY_BY_WIDE_NAME | (SND_MUSIC << 16), 0, 0);
  EXPECT_NE(result, 0);
  EXPECT_EQ(context_->music.deviceId, -1);
  EXPECT_EQ(IsSoundPlaying(context_, 0), 0);
}

// A packed item: the record of a block in a file, 100 other bytes in, of the
// name then the sound data, plain or a 32-bit length and a zlib stream.
class PackedItems : public Channels {
 protected:
  void TearDown() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    DeleteFileA(path_.c_str());
    Channels::TearDown();
  }
  // Writes the file; the block is the name's bytes and the data.
  void WriteFile(const std::vector<uint8_t>& block, bool compressed) {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    path_ = std::string(dir) + "velm_packed_sound.bin";
    HANDLE h = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::vector<uint8_t> before(100, 0x33);
    DWORD done;
    ::WriteFile(h, before.data(), 100, &done, nullptr);
    if (compressed) {
      int32_t length = 0;
      ::WriteFile(h, &length, 4, &done, nullptr);
      ASSERT_EQ(DeflateMemoryToFile(h, block.data(), int(block.size()), -1), 0);
      length = GetFileHandleSize(h) - 104;
      SetFilePointer(h, 100, nullptr, FILE_BEGIN);
      ::WriteFile(h, &length, 4, &done, nullptr);
    } else {
      ::WriteFile(h, block.data(), DWORD(block.size()), &done, nullptr);
    }
    CloseHandle(h);
    file_ = CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  std::vector<uint8_t> Record(int offset, int storedSize, int nameLength, bool compressed) {
    PackedSoundRecord r{file_, offset, storedSize, nameLength, compressed ? 1 : 0, 0};
    std::vector<uint8_t> data(sizeof(r));
    std::memcpy(data.data(), &r, sizeof(r));
    return data;
  }
  std::vector<uint8_t> Data(uint32_t handle) {
    std::vector<uint8_t> data(size_t(GetSoundData(context_, handle, nullptr)));
    GetSoundData(context_, handle, data.data());
    return data;
  }
  std::string path_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

// The first play turns the item into a plain sample of the block's name and
// data, then plays it; later plays use it as it is.
TEST_F(PackedItems, UnpackedBeforeTheyPlay) {
  const std::vector<uint8_t> wav = soundtest::WavFile(Pcm(1, 8, 8000), soundtest::Tone(8000, 0.1, 1, 8));
  for (bool wide : {false, true}) {
    for (bool compressed : {false, true}) {
      SCOPED_TRACE(std::string(wide ? "wide" : "ANSI") + (compressed ? ", compressed" : ", plain"));
      const char name[] = "Unpacked";
      std::vector<uint8_t> block;
      for (const char* c = name; *c; ++c) {
        block.push_back(uint8_t(*c));
        if (wide) block.push_back(0);
      }
      block.insert(block.end(), wav.begin(), wav.end());
      WriteFile(block, compressed);
      Put(60, SND_SAMPLE | SND_PACKED | 0x100, L"packed", Record(100, int(block.size()), 8, compressed));
      const int result = wide ? PlaySoundItemW(manager_, context_, 60, nullptr, 0, 0, 0)
                              : PlaySoundItemA(manager_, context_, 60, nullptr, 0, 0, 0);
      ASSERT_EQ(result, 0);
      EXPECT_EQ(FindSoundW(context_, SND_SAMPLE, L"unpacked"), 60u);
      const uint32_t plain = AddSoundA(context_, SND_SAMPLE, name, wav.data(), int(wav.size()));
      EXPECT_EQ(GetBankItem(context_, BANK_SOUNDS, 60)->checksum, GetBankItem(context_, BANK_SOUNDS, plain)->checksum);
      DeleteSound(context_, plain);
      EXPECT_EQ(Data(60), wav);
      EXPECT_EQ(GetSoundDuration(context_, SND_SAMPLE, 60), 100);
      ASSERT_EQ(Play(60), 0);
      EXPECT_EQ(Data(60), wav);
      StopSound(context_, SND_SAMPLE, 0);
    }
  }
}

// A damaged record or block is refused: the play fails, the item stays as it
// was and nothing is read or written outside the blocks (guard pages).
TEST_F(PackedItems, DamagedRecordsAreRefused) {
  const std::vector<uint8_t> wav = soundtest::WavFile(Pcm(1, 8, 8000), soundtest::Tone(8000, 0.1, 1, 8));
  std::vector<uint8_t> block = {'n', 'a', 'm', 'e'};
  block.insert(block.end(), wav.begin(), wav.end());
  const int size = int(block.size());
  const struct {
    const char* what;
    bool compressed;
    int offset, storedSize, nameLength;
  } cases[] = {
      {"name longer than the block", false, 100, 4, 5},
      {"negative offset", false, -1, size, 4},
      {"negative size", false, 100, -4, 4},
      {"negative name length", false, 100, size, -1},
      {"block past the end of the file", false, 100, size + 1, 4},
      {"offset past the end of the file", false, 100000, size, 4},
      {"huge size", false, 100, 0x7FFFFFF0, 4},
      {"stream longer than the size", true, 100, size - 1, 4},
      {"stream shorter than the size", true, 100, size + 1, 4},
      {"stream not at the offset", true, 99, size, 4},
      {"huge compressed size", true, 100, 0x7FFFFFF0, 4},
  };
  for (bool compressed : {false, true}) {
    WriteFile(block, compressed);
    for (const auto& c : cases) {
      if (c.compressed != compressed) continue;
      SCOPED_TRACE(c.what);
      const std::vector<uint8_t> record = Record(c.offset, c.storedSize, c.nameLength, c.compressed);
      Put(61, SND_SAMPLE | SND_PACKED, L"packed", record);
      velm::SetGuardPageMode(true);
      EXPECT_EQ(PlaySoundItemA(manager_, context_, 61, nullptr, 0, 0, 0), -1);
      EXPECT_EQ(PlaySoundItemW(manager_, context_, 61, nullptr, 0, 0, 0), -1);
      velm::SetGuardPageMode(false);
      EXPECT_EQ(GetBankItem(context_, BANK_SOUNDS, 61)->dataSize, record.size());
      EXPECT_EQ(Data(61), record);
    }
  }
  // A record cut short, and one without an open file.
  Put(62, SND_SAMPLE | SND_PACKED, L"short", std::vector<uint8_t>(8));
  EXPECT_EQ(Play(62), -1);
  CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
  Put(63, SND_SAMPLE | SND_PACKED, L"no file", Record(100, size, 4, false));
  EXPECT_EQ(Play(63), -1);
  EXPECT_EQ(FindSoundChannel(context_, 63), 0);
}

// The samples of an item stop when the item is freed or replaced, since they
// read its memory; an item that keeps references plays on.
TEST_F(Channels, FreedOrReplacedItemsStopTheirSamples) {
  ASSERT_EQ(Play(1), 0);
  ASSERT_EQ(Play(2), 0);
  ASSERT_EQ(Play(3), 0);
  EXPECT_EQ(DeleteSound(context_, 1), 0);
  EXPECT_EQ(FindSoundChannel(context_, 1), 0);
  AddSoundRef(context_, 2);
  AddSoundRef(context_, 2);
  EXPECT_EQ(DeleteSound(context_, 2), 1);
  EXPECT_EQ(IsSoundPlaying(context_, 2), 1);
  Put(3, SND_SAMPLE, L"other", {1, 2, 3});
  EXPECT_EQ(FindSoundChannel(context_, 3), 0);
  EXPECT_EQ(manager_->GetSoundCount(), 1);
}

// A context that only played music closes it when it is destroyed.
TEST_F(Channels, DestroyingTheContextClosesItsMusic) {
  velm::MediaContextHooks().stopSounds = nullptr;  // as before anything played
  ASSERT_EQ(Play(30), 0);
  DestroyMediaContext(context_);
  EXPECT_EQ(Count(MCI_CLOSE), 1);
  context_ = CreateMediaContext(nullptr, nullptr);
}

}  // namespace
