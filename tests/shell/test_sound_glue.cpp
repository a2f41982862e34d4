// The sound glue on a media context with a DirectSound manager (the ALSA null
// device under Wine) and a stand-in for the MCI sequencer: the sound switches,
// the flags the player adds, the names kept of samples and music played by
// name, what StopAllSounds stops (and what it leaves), the output object made
// and released through the host services, and the sound object's actions
// reaching the glue through the event engine's installer.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "application/host/host_callbacks.h"
#include "events/dispatch/event_dispatch.h"
#include "ground/process/media_seams.h"
#include "ground/records/app_state.h"
#include "ground/records/runtime_hooks.h"
#include "object_events/sound_object/sound_object.h"
#include "shell/event_test_programs.h"
#include "shell/sound/sound_glue.h"
#include "shell/startup/command_line.h"
#include "sound/channels.h"
#include "sound/sound_fixture.h"
#include "support/event_frame.h"
#include "velm/bank.h"
#include "velm/media.h"
#include "velm/sound.h"
#include "velm/surface_library.h"

namespace {

using namespace velm;
using namespace velmtest;

// The MCI sequencer stand-in: elements opened, devices closed.
struct MciLog {
  std::vector<std::wstring> opened;
  int closed = 0;
};
MciLog g_mci;
MCIERROR FakeMci(MCIDEVICEID, UINT message, DWORD_PTR, void* params, bool wide) {
  if (message == MCI_OPEN && wide) {
    auto* open = static_cast<MCI_OPEN_PARMSW*>(params);
    g_mci.opened.push_back(open->lpstrElementName);
    open->wDeviceID = 7;
  }
  if (message == MCI_CLOSE) ++g_mci.closed;
  return 0;
}

aw::EventParam Int(int32_t v) { return ExpressionParam(kParamExpression, 0, {IntToken(v)}); }
aw::EventParam FileName(const std::wstring& name) {
  return aw::FileNameParam(kParamFileName, std::u16string(name.begin(), name.end()));
}

class SoundGlue : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSoundOpener(&soundtest::OpenWav);
    SetMciSender(FakeMci);
    g_mci = MciLog{};
    api_ = soundtest::BringUpDirectSound();
    ASSERT_NE(nullptr, api_);
    InitSurfaceLibrary();
    context_ = CreateMediaContext(nullptr, nullptr);
    ASSERT_NE(nullptr, context_);
    SetChannelCount(context_, 48);
    const std::vector<uint8_t> wav = soundtest::WavFile(soundtest::Pcm(1, 8, 8000), soundtest::Tone(8000, 2.0, 1, 8));
    wav_ = TempFile(wav);
    ASSERT_EQ(1u, ReplaceSoundW(context_, SND_SAMPLE, 1, L"Boom", wav.data(), int(wav.size())));
    ASSERT_EQ(2u, ReplaceSoundW(context_, SND_SAMPLE, 2, L"Other", wav.data(), int(wav.size())));
    savedHost_ = Host;
    Host.Context = context_;
    Host.SoundSwitches = kSamplesOn | kMusicOn;
    // Any filter manager lets the output object be made; the seam makes it.
    Host.SoundFilterManager = &filterStandIn_;
    Host.SoundObject = nullptr;
    app_ = f_.App();
    app_->Media = context_;
    // The application's sound bank maps its item 0 to library sample 1.
    appSounds_[0] = 1;
    app_->Banks[kBankSounds].ItemCount = 1;
    app_->Banks[kBankSounds].ForwardMap = appSounds_;
    savedNods_ = NoSampleFlag100;
  }
  void TearDown() override {
    app_->Banks[kBankSounds] = BankIndex{};
    FreeSoundNames(app_);
    ReleaseSoundOutput();
    NoSampleFlag100 = savedNods_;
    Host.Context = savedHost_.Context;
    Host.SoundSwitches = savedHost_.SoundSwitches;
    Host.SoundFilterManager = savedHost_.SoundFilterManager;
    Host.SoundObject = savedHost_.SoundObject;
    if (context_) DestroyMediaContext(context_);
    FreeSurfaceLibrary();
    soundtest::TakeDownSoundApi();
    SetMciSender(nullptr);
    SetSoundOpener(nullptr);
    for (const std::wstring& file : files_) DeleteFileW(file.c_str());
  }

  std::wstring TempFile(const std::vector<uint8_t>& bytes) {
    wchar_t folder[MAX_PATH], path[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"glu", 0, path);
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(h);
    files_.push_back(path);
    return path;
  }
  static uintptr_t Named(const std::wstring& name) { return reinterpret_cast<uintptr_t>(name.c_str()); }
  bool Active(int channel) { return IsChannelActive(context_, channel) > 0; }
  uint32_t ChannelFlags(int channel) { return context_->channels[channel - 1].flags & 0xFFFF; }

  EventFrame f_{300, 32};
  PlayerApp* app_ = nullptr;
  CSoundAPI* api_ = nullptr;
  MediaContext* context_ = nullptr;
  uint16_t appSounds_[2] = {};
  int filterStandIn_ = 0;
  std::wstring wav_;
  HostInfo savedHost_{};
  uint16_t savedNods_ = 0;
  std::vector<std::wstring> files_;
};

// Switched off, nothing plays and no name is kept; a null sound plays nothing.
TEST_F(SoundGlue, SwitchesOffPlayNothing) {
  Host.SoundSwitches = kMusicOn;
  PlaySample(Named(wav_), 0x10080, 0, 3);
  PlaySample(1, 0, 0, 4);
  EXPECT_FALSE(Active(3));
  EXPECT_FALSE(Active(4));
  EXPECT_EQ(nullptr, KeptSoundName(app_, 3));
  EXPECT_EQ(nullptr, Host.SoundObject);
  Host.SoundSwitches = kSamplesOn;
  PlayMusic(Named(L"tune.mid"), 0x20080, 0);
  EXPECT_TRUE(g_mci.opened.empty());
  EXPECT_EQ(nullptr, KeptSoundName(app_, 0));
  PlaySample(0, 0, 0, 5);
  EXPECT_FALSE(Active(5));
}

// 0x100 unless the command line said NODS; 0x20 with the header's option
// bit 3.
TEST_F(SoundGlue, FlagsThePlayerAdds) {
  const struct {
    uint16_t nods;
    uint8_t option;
    uint32_t added;
  } cases[] = {{0, 0, 0x100}, {1, 0, 0}, {0, 0x08, 0x120}, {1, 0x08, 0x20}, {0, 0xF7, 0x100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "nods " << c.nods << " option " << int(c.option));
    NoSampleFlag100 = c.nods;
    app_->Header.options[0] = c.option;
    PlaySample(1, 0x2, 0, 6);
    ASSERT_TRUE(Active(6));
    EXPECT_EQ(0x2u | c.added, ChannelFlags(6));
  }
  app_->Header.options[0] = 0;
}

// A sample played by name on channel 3 or 40 and still playing there is
// stopped; a bank sample of the application too; a sample that is not the
// application's keeps playing.
TEST_F(SoundGlue, StopAllSoundsStopsTheApplicationsSounds) {
  for (int channel : {3, 40}) {
    SCOPED_TRACE(channel);
    PlaySample(Named(wav_), 0x10080, 0, channel);
    ASSERT_TRUE(Active(channel));
    EXPECT_STREQ(wav_.c_str(), KeptSoundName(app_, channel));
    PlaySample(1, 0, 0, 10);
    PlaySample(2, 0, 0, 11);
    ASSERT_TRUE(Active(10) && Active(11));
    StopAllSounds();
    EXPECT_FALSE(Active(channel));
    EXPECT_FALSE(Active(10)) << "the application's bank sample";
    EXPECT_TRUE(Active(11)) << "another library sample";
    StopChannel(context_, 11);
  }
}

// A music played by name keeps its name and is stopped by StopAllSounds; an
// empty name still reaches the library but keeps the stored name.
TEST_F(SoundGlue, MusicNames) {
  PlayMusic(Named(L"tune.mid"), 0x20080, 0);
  ASSERT_EQ(1u, g_mci.opened.size());
  EXPECT_STREQ(L"tune.mid", KeptSoundName(app_, 0));
  PlayMusic(Named(std::wstring()), 0x20080, 0);
  ASSERT_EQ(2u, g_mci.opened.size());
  EXPECT_EQ(L"", g_mci.opened[1]);
  EXPECT_STREQ(L"tune.mid", KeptSoundName(app_, 0));
  PlayMusic(Named(L"tune.mid"), 0x20080, 0);
  const int closed = g_mci.closed;
  StopAllSounds();
  EXPECT_EQ(closed + 1, g_mci.closed);
  EXPECT_EQ(0, IsSoundPlaying(context_, 0) & 2);
}

// Services 104 and 105: the output object made once, then released with the
// samples stopped.
TEST_F(SoundGlue, OutputObjectThroughTheServices) {
  StoreHostCallbacks();
  auto service = [](int code) { return Host.ServiceCall(&Host, code, 0, 0, 0); };
  const intptr_t output = service(104);
  ASSERT_NE(0, output);
  EXPECT_EQ(output, service(104));
  EXPECT_EQ(output, reinterpret_cast<intptr_t>(Host.SoundObject));
  PlaySample(1, 0, 0, 7);
  ASSERT_TRUE(Active(7));
  EXPECT_EQ(1, service(105));
  EXPECT_EQ(nullptr, Host.SoundObject);
  EXPECT_FALSE(Active(7));
  EXPECT_EQ(1, service(105));
  Host.SoundFilterManager = nullptr;
  EXPECT_EQ(0, service(104));
}

// The sound object's actions play through the glue the installer put in, and
// a frame's end stops what they played by name.
TEST_F(SoundGlue, SoundActionsReachTheGlue) {
  DispatchAction(reinterpret_cast<EventItem*>(ItemOf(Act(-2, 28, 0, {FileName(wav_), Int(3)})).data()));
  ASSERT_TRUE(Active(3));
  EXPECT_STREQ(wav_.c_str(), KeptSoundName(app_, 3));
  ASSERT_NE(nullptr, Hooks.StopAllSounds);
  Hooks.StopAllSounds();
  EXPECT_FALSE(Active(3));
}

}  // namespace
