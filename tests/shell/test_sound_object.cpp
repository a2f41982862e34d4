// The sound object on a media context with a DirectSound manager (the ALSA
// null device under Wine): channels out of range, what holds while samples
// are switched off, the finished condition's state word, sample names looked
// up once and again when their handle names another sample since, and sample
// files loaded once, or not at all when the file is too large or memory runs
// out. Playing goes through a stand-in of the sound glue that
// records its calls and plays bank items on the context.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "core/seams.h"
#include "events/dispatch/event_dispatch.h"
#include "events/records/event_records.h"
#include "events/selection/object_selection.h"
#include "events/values/expression_evaluator.h"
#include "events/values/run_values.h"
#include "ground/records/app_state.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "object_events/sound_object/sound_object.h"
#include "scene/frames/frame_load.h"
#include "shell/event_test_programs.h"
#include "sound/sound_fixture.h"
#include "support/event_frame.h"
#include "support/guard.h"
#include "velm/bank.h"
#include "velm/media.h"
#include "velm/sound.h"
#include "velm/surface_library.h"

namespace {

using namespace velm;
using namespace velmtest;

struct GlueCall {
  uintptr_t sound;
  uint32_t flags;
  int32_t loops, channel;
};
std::vector<GlueCall> g_calls;
CSoundManager* g_manager = nullptr;

// A sample parameter (code 6): handle, flags, a name of 64 characters.
aw::EventParam SampleParam(uint16_t handle, uint16_t flags = 0) { return aw::SoundParam(6, u"", handle, flags); }
aw::EventParam Int(int32_t v) { return ExpressionParam(kParamExpression, 0, {IntToken(v)}); }
aw::EventParam FileName(const std::wstring& name) {
  return aw::FileNameParam(kParamFileName, std::u16string(name.begin(), name.end()));
}
// A sound expression n with one argument, as the event program holds it.
Bytes SoundExpression(int n, const aw::ExprToken& argument) {
  return aw::EncodeParam(ExpressionParam(kParamExpression, 0, {ObjectToken(-2, n, 0), argument, Close()}));
}

class SoundObject : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSoundOpener(&soundtest::OpenWav);
    api_ = soundtest::BringUpDirectSound();
    ASSERT_NE(nullptr, api_);
    g_manager = manager_ = CreateSoundManager(nullptr);
    ASSERT_NE(nullptr, manager_);
    manager_->Open(nullptr);
    InitSurfaceLibrary();
    context_ = CreateMediaContext(nullptr, nullptr);
    ASSERT_NE(nullptr, context_);
    SetChannelCount(context_, kSoundChannels);
    wav_ = soundtest::WavFile(soundtest::Pcm(1, 8, 8000), soundtest::Tone(8000, 2.0, 1, 8));
    ASSERT_EQ(1u, ReplaceSoundW(context_, SND_SAMPLE, 1, L"Boom", wav_.data(), int(wav_.size())));
    savedHost_ = Host;
    Host.Context = context_;
    Host.SoundSwitches = kSamplesOn | kMusicOn;
    savedGlue_ = SoundGlue;
    g_calls.clear();
    SoundGlue.PlaySample = [](uintptr_t sound, uint32_t flags, int32_t loops, int32_t channel) {
      g_calls.push_back({sound, flags, loops, channel});
      if (!(flags & 0x80)) PlaySoundItemW(g_manager, Host.Context, sound, nullptr, 0, loops, 0);
    };
  }
  void TearDown() override {
    SoundGlue = savedGlue_;
    Host.Context = savedHost_.Context;
    Host.SoundSwitches = savedHost_.SoundSwitches;
    if (context_) DestroyMediaContext(context_);
    FreeSurfaceLibrary();
    if (manager_) manager_->Release();
    soundtest::TakeDownSoundApi();
    SetSoundOpener(nullptr);
    for (const std::wstring& file : files_) DeleteFileW(file.c_str());
  }

  static EventItem* AsItem(Bytes& bytes) { return reinterpret_cast<EventItem*>(bytes.data()); }
  // A condition item keeps what it writes into its parameters between tests.
  bool Condition(Bytes& item) { return DispatchCondition(AsItem(item), SystemTrigger()) != 0; }
  bool Condition(const aw::EventItem& item) {
    Bytes bytes = ItemOf(item);
    return Condition(bytes);
  }
  void Action(const aw::EventItem& item) {
    Bytes bytes = ItemOf(item);
    DispatchAction(AsItem(bytes));
  }
  int32_t Expression(Bytes& param) {
    return ValueAsInt(*EvaluateParameterExpression(reinterpret_cast<EventParam*>(param.data())));
  }
  std::wstring TempFile(const std::string& bytes) {
    wchar_t folder[MAX_PATH], path[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"snd", 0, path);
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(h);
    files_.push_back(path);
    return path;
  }

  EventFrame f_{300, 32};
  CSoundAPI* api_ = nullptr;
  CSoundManager* manager_ = nullptr;
  MediaContext* context_ = nullptr;
  std::vector<uint8_t> wav_;
  HostInfo savedHost_{};
  SoundGlueCalls savedGlue_{};
  std::vector<std::wstring> files_;
};

TEST_F(SoundObject, ChannelsOutOfRangeDoNothing) {
  for (int channel : {0, 49, 48, -1}) Action(Act(-2, 11, 0, {SampleParam(1), Int(channel)}));
  ASSERT_EQ(1u, g_calls.size());
  EXPECT_EQ(48, g_calls[0].channel);
  EXPECT_EQ(1u, g_calls[0].sound);
  Action(Act(-2, 17, 0, {Int(1), Int(40)}));
  Action(Act(-2, 17, 0, {Int(0), Int(40)}));
  Bytes volume0 = aw::EncodeParam(ExpressionParam(kParamExpression, 0, {ObjectToken(-2, 2, 0), IntToken(0), Close()}));
  Bytes volume1 = aw::EncodeParam(ExpressionParam(kParamExpression, 0, {ObjectToken(-2, 2, 0), IntToken(1), Close()}));
  EXPECT_EQ(0, Expression(volume0));
  EXPECT_EQ(40, Expression(volume1));
  EXPECT_TRUE(Condition(Cnd(-2, 7, 0, {Int(0)})));   // not playing: outside the range
  EXPECT_FALSE(Condition(Cnd(-2, 8, 0, {Int(49)})));  // paused: never outside it
}

TEST_F(SoundObject, SamplesSwitchedOff) {
  Host.SoundSwitches = kMusicOn;
  Bytes finished = ItemOf(Cnd(-2, 4, 0, {SampleParam(1), ShortParam(0, 0)}));
  EXPECT_TRUE(Condition(Cnd(-2, 0, 0, {SampleParam(1)})));
  EXPECT_TRUE(Condition(Cnd(-2, 2, 0)));
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_FALSE(Condition(finished)) << pass;
    if (pass == 1) Action(Act(-2, 0, 0, {SampleParam(1)}));
    if (pass == 2) Action(Act(-2, 6, 0, {SampleParam(1)}));
  }
}

// True once after the sample seen playing stopped; never before it played.
TEST_F(SoundObject, SampleFinishedOnceAfterPlaying) {
  Bytes finished = ItemOf(Cnd(-2, 4, 0, {SampleParam(1), ShortParam(0, 0)}));
  EXPECT_FALSE(Condition(finished));
  Action(Act(-2, 0, 0, {SampleParam(1)}));
  ASSERT_TRUE(IsSoundPlaying(context_, 1));
  EXPECT_FALSE(Condition(Cnd(-2, 0, 0, {SampleParam(1)})));
  EXPECT_FALSE(Condition(finished));
  EXPECT_FALSE(Condition(finished));
  Action(Act(-2, 6, 0, {SampleParam(1)}));
  EXPECT_TRUE(Condition(finished));
  EXPECT_FALSE(Condition(finished));
  EXPECT_TRUE(Condition(Cnd(-2, 2, 0)));
}

// A sample's volume is its channel's while it plays.
TEST_F(SoundObject, ASampleNameIsLookedUpOnceWhileItNamesThatSample) {
  auto play = [&](uint16_t handle, int volume) {
    Action(Act(-2, 0, 0, {SampleParam(handle)}));
    SetSoundVolume(context_, SND_SAMPLE, handle, volume);
  };
  play(1, 70);
  Bytes byName = SoundExpression(1, StringToken(u"boom"));
  const size_t token = 4 + 2 + 6;  // parameter header, leading word, the sound token
  EXPECT_EQ(70, Expression(byName));
  EXPECT_EQ(0x0000FFFFu, ReadU32At(byName.data() + token));
  EXPECT_EQ(70, Expression(byName));
  // Discarded, and another sample loaded under its handle: the name is looked
  // up again and found nowhere.
  Action(Act(-2, 1, 0));
  Action(Act(-2, 35, 0, {FileName(L"Boom")}));
  ASSERT_EQ(0u, FindSoundW(context_, SND_SAMPLE, L"Boom"));
  ASSERT_EQ(1u, ReplaceSoundW(context_, SND_SAMPLE, 1, L"Other", wav_.data(), int(wav_.size())));
  play(1, 30);
  EXPECT_NE(30, Expression(byName));
  EXPECT_EQ(0u, ReadU32At(byName.data() + token + 6));
  // Back under another handle: found again.
  ASSERT_EQ(2u, ReplaceSoundW(context_, SND_SAMPLE, 2, L"Boom", wav_.data(), int(wav_.size())));
  play(2, 55);
  EXPECT_EQ(55, Expression(byName));
  // A name too short to hold a handle stays a name.
  ASSERT_EQ(3u, ReplaceSoundW(context_, SND_SAMPLE, 3, L"", wav_.data(), int(wav_.size())));
  Bytes empty = SoundExpression(1, StringToken(u""));
  Expression(empty);
  EXPECT_EQ(0x0003FFFFu, ReadU32At(empty.data() + token));
}

// A name found once is not looked up again while the bank is unchanged, but
// each change of the bank alone makes it checked: the sample it named gone,
// replaced under its handle, the whole bank freed, a name missing since then
// loaded again. "Boom" is at handles 1 and 3, so a lookup finds 1 until it goes.
TEST_F(SoundObject, EveryChangeOfTheBankChecksANameFoundBefore) {
  const size_t handleWord = 4 + 2 + 6 + 6;  // parameter header, leading word, the sound token, token header
  auto play = [&](uint16_t handle, int volume) {
    Action(Act(-2, 0, 0, {SampleParam(handle)}));
    SetSoundVolume(context_, SND_SAMPLE, handle, volume);
  };
  auto load = [&](uint32_t handle, const wchar_t* name) {
    ASSERT_EQ(handle, ReplaceSoundW(context_, SND_SAMPLE, handle, name, wav_.data(), int(wav_.size())));
  };
  struct {
    const char* change;
    std::function<void(Bytes&)> make;
    int volume;
    uint32_t handle;
  } rows[] = {
      {"discarded", [&](Bytes&) { DeleteSound(context_, 1); }, 55, 3},
      {"replaced", [&](Bytes&) { load(1, L"Other"); }, 55, 3},
      {"bank freed", [&](Bytes&) { FreeBank(context_, BANK_SOUNDS); }, 0, 0},
      {"loaded again",
       [&](Bytes& byName) {
         FreeBank(context_, BANK_SOUNDS);
         EXPECT_EQ(0, Expression(byName));
         ASSERT_EQ(1u, AddSoundW(context_, SND_SAMPLE, L"Boom", wav_.data(), int(wav_.size())));
         play(1, 60);
       },
       60, 1},
  };
  for (const auto& row : rows) {
    ForgetSampleNames();
    FreeBank(context_, BANK_SOUNDS);
    load(1, L"Boom");
    load(2, L"Other");
    load(3, L"Boom");
    play(1, 70);
    play(2, 30);
    play(3, 55);
    Bytes byName = SoundExpression(1, StringToken(u"boom"));
    EXPECT_EQ(70, Expression(byName)) << row.change;
    EXPECT_EQ(70, Expression(byName)) << row.change;
    ASSERT_EQ(1u, ReadU32At(byName.data() + handleWord)) << row.change;
    row.make(byName);
    EXPECT_EQ(row.volume, Expression(byName)) << row.change;
    EXPECT_EQ(row.handle, ReadU32At(byName.data() + handleWord)) << row.change;
  }
}

// Each application's program keeps the names its constants were rewritten
// from: a sub-application evaluating a sample name of its own leaves the main
// program's name to be checked again once the bank changed.
TEST_F(SoundObject, EachProgramKeepsItsRewrittenNames) {
  auto play = [&](uint16_t handle, int volume) {
    Action(Act(-2, 0, 0, {SampleParam(handle)}));
    SetSoundVolume(context_, SND_SAMPLE, handle, volume);
  };
  f_.SetProgram(Program({Ev({Cnd(-1, 0)}, {})}));
  ASSERT_EQ(0, f_.Prepare());
  play(1, 70);
  Bytes byName = SoundExpression(1, StringToken(u"boom"));
  EXPECT_EQ(70, Expression(byName));
  {
    // The second frame installs the engine again, with the player's sound
    // glue: the test's stand-in comes back after it.
    const SoundGlueCalls glue = SoundGlue;
    EventFrame sub;
    sub.SetProgram(Program({Ev({Cnd(-1, 0)}, {})}));
    SoundGlue = glue;
    ASSERT_EQ(0, sub.Prepare());
    Bytes its = SoundExpression(1, StringToken(u"Boom"));
    EXPECT_EQ(70, Expression(its));
  }
  // "Boom" moves from handle 1 to handle 2.
  ASSERT_EQ(1u, ReplaceSoundW(context_, SND_SAMPLE, 1, L"Other", wav_.data(), int(wav_.size())));
  ASSERT_EQ(2u, ReplaceSoundW(context_, SND_SAMPLE, 2, L"Boom", wav_.data(), int(wav_.size())));
  play(1, 30);
  play(2, 55);
  EXPECT_EQ(55, Expression(byName));
}

TEST_F(SoundObject, SampleFilesLoadOnce) {
  const uint32_t before = GetBankCount(context_, BANK_SOUNDS);
  Action(Act(-2, 34, 0, {FileName(L"Z:\\no\\such\\file.wav")}));
  EXPECT_EQ(before, GetBankCount(context_, BANK_SOUNDS));
  const std::wstring path = TempFile(std::string(wav_.begin(), wav_.end()));
  Action(Act(-2, 34, 0, {FileName(path)}));
  const uint32_t loaded = FindSoundW(context_, SND_SAMPLE, path.c_str());
  ASSERT_NE(0u, loaded);
  EXPECT_EQ(before + 1, GetBankCount(context_, BANK_SOUNDS));
  // Loading the name again reads nothing: a changed file changes nothing.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(h);
  Action(Act(-2, 34, 0, {FileName(path)}));
  EXPECT_EQ(before + 1, GetBankCount(context_, BANK_SOUNDS));
  EXPECT_EQ(static_cast<int>(wav_.size()), GetSoundData(context_, loaded, nullptr));
}

// A stored file name (code 40) is read as bytes wherever the program left
// it: in an item at an odd address (after an item of odd size) it names the
// sample and music files played, the sample file loaded and the one
// discarded whole. This program's sound object is built with alignment
// checks that stop it at a wide character read at an odd address.
std::vector<std::wstring> g_played;
TEST_F(SoundObject, FileNamesAtOddAddresses) {
  SoundGlue.PlaySample = [](uintptr_t name, uint32_t, int32_t, int32_t) {
    g_played.push_back(reinterpret_cast<const wchar_t*>(name));
  };
  SoundGlue.PlayMusic = [](uintptr_t name, uint32_t, int32_t) {
    g_played.push_back(reinterpret_cast<const wchar_t*>(name));
  };
  const std::wstring path = TempFile(std::string(wav_.begin(), wav_.end()));
  for (const size_t offset : {0, 1}) {
    SCOPED_TRACE(offset ? "at an odd address" : "at an even address");
    auto run = [&](const aw::EventItem& item) {
      const Bytes bytes = ItemOf(item);
      Bytes stored(bytes.size() + offset);
      std::copy(bytes.begin(), bytes.end(), stored.begin() + offset);
      EventItem* at = reinterpret_cast<EventItem*>(stored.data() + offset);
      ASSERT_EQ(offset, reinterpret_cast<uintptr_t>(ParamData(FirstParam(at))) % 2);
      DispatchAction(at);
    };
    g_played.clear();
    run(Act(-2, 26, 0, {FileName(L"tune.mid")}));
    run(Act(-2, 28, 0, {FileName(L"blip.wav"), Int(3)}));
    EXPECT_EQ((std::vector<std::wstring>{L"tune.mid", L"blip.wav"}), g_played);
    run(Act(-2, 34, 0, {FileName(path)}));
    EXPECT_NE(0u, FindSoundW(context_, SND_SAMPLE, path.c_str())) << "loaded";
    run(Act(-2, 35, 0, {FileName(path)}));
    EXPECT_EQ(0u, FindSoundW(context_, SND_SAMPLE, path.c_str())) << "discarded";
  }
}

// Sample files of a damaged form loaded and played through the sound object
// (load action 34, then the play action 0 on the loaded sample), with every
// block of the library and the tests against a guard page: rates beyond what
// DirectSound takes, sample sizes, channels and format tags the engine
// cannot play, a data chunk claiming more bytes than the file holds, and a
// file cut inside its format chunk. Those with a playable format play; the
// others add their bytes to the bank and play nothing.
TEST_F(SoundObject, DamagedSampleFilesPlayOrNot) {
  auto wav = [](WAVEFORMATEX format, size_t bytes) {
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    return soundtest::WavFile(format, std::vector<uint8_t>(bytes, 0x61));
  };
  auto withRate = [&](uint32_t rate) {
    WAVEFORMATEX f = soundtest::Pcm(2, 16, 8000);
    f.nSamplesPerSec = rate;
    return wav(f, 4000);
  };
  WAVEFORMATEX twelveBits = soundtest::Pcm(1, 8, 8000), threeChannels = twelveBits, noChannels = twelveBits,
               adpcm = twelveBits;
  twelveBits.wBitsPerSample = 12;
  threeChannels.nChannels = 3;
  noChannels.nChannels = 0;
  adpcm.wFormatTag = 2;
  std::vector<uint8_t> longData = wav(soundtest::Pcm(1, 8, 8000), 4000);
  longData[40] = 0xFF, longData[41] = 0xFF, longData[42] = 0xFF, longData[43] = 0x7F;
  std::vector<uint8_t> cut = wav(soundtest::Pcm(1, 8, 8000), 0);
  cut.resize(30);
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    bool plays;
  } rows[] = {
      {"rate 200000", withRate(200000), true},
      {"rate 200001", withRate(200001), false},
      {"rate 2^27", withRate(0x08000000u), false},
      {"rate 2^32 - 1", withRate(0xFFFFFFFFu), false},
      {"rate 0", withRate(0), false},
      {"12 bits", wav(twelveBits, 4000), false},
      {"3 channels", wav(threeChannels, 4000), false},
      {"no channels", wav(noChannels, 4000), false},
      {"not PCM", wav(adpcm, 4000), false},
      {"data beyond the file", longData, true},
      {"cut in its format", cut, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::wstring path = TempFile(std::string(row.file.begin(), row.file.end()));
    SetGuardPageMode(true);
    Action(Act(-2, 34, 0, {FileName(path)}));
    const uint32_t loaded = FindSoundW(context_, SND_SAMPLE, path.c_str());
    if (loaded) Action(Act(-2, 0, 0, {SampleParam(static_cast<uint16_t>(loaded))}));
    const bool playing = loaded && IsSoundPlaying(context_, loaded);
    if (loaded) StopSound(context_, SND_SAMPLE, loaded);
    SetGuardPageMode(false);
    ASSERT_NE(0u, loaded);
    EXPECT_EQ(row.plays, playing);
    DeleteSound(context_, loaded);
  }
}

// A frame's end deletes the samples loaded while it ran once they no longer
// play; one still playing stays, and so does a sample of the bank's own.
TEST_F(SoundObject, AFramesEndDeletesTheLoadedSamplesThatAreQuiet) {
  const std::wstring quiet = TempFile(std::string(wav_.begin(), wav_.end()));
  const std::wstring playing = TempFile(std::string(wav_.begin(), wav_.end()));
  Action(Act(-2, 34, 0, {FileName(quiet)}));
  Action(Act(-2, 34, 0, {FileName(playing)}));
  const uint32_t played = FindSoundW(context_, SND_SAMPLE, playing.c_str());
  ASSERT_NE(0u, played);
  ASSERT_NE(0u, FindSoundW(context_, SND_SAMPLE, quiet.c_str()));
  Action(Act(-2, 0, 0, {SampleParam(static_cast<uint16_t>(played))}));
  ASSERT_TRUE(IsSoundPlaying(context_, played)) << "two seconds long";
  MediaContext* const media = f_.App()->Media;
  f_.App()->Media = context_;
  FreeFrameData(static_cast<FrameData*>(AllocZeroBlock(sizeof(FrameData))));
  f_.App()->Media = media;
  EXPECT_EQ(0u, FindSoundW(context_, SND_SAMPLE, quiet.c_str()));
  EXPECT_EQ(played, FindSoundW(context_, SND_SAMPLE, playing.c_str()));
  EXPECT_EQ(1u, FindSoundW(context_, SND_SAMPLE, L"Boom"));
  EXPECT_EQ(f_.Frame(), CurrentFrame());
}

// A file larger than the bank takes adds nothing (a sparse file of 5 GB).
TEST_F(SoundObject, AFileBeyondThirtyTwoBitsAddsNothing) {
  const std::wstring path = TempFile("");
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  LARGE_INTEGER at;
  at.QuadPart = 5LL << 30;
  const bool grown = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  CloseHandle(h);
  if (!grown) GTEST_SKIP() << "no sparse file here";
  const uint32_t before = GetBankCount(context_, BANK_SOUNDS);
  Action(Act(-2, 34, 0, {FileName(path)}));
  EXPECT_EQ(before, GetBankCount(context_, BANK_SOUNDS));
}

// Memory running out for the file's block (the player's) or for the bank's
// item adds nothing: no sample, not even an empty one for an empty file, the
// block freed and the file closed (opened alone for writing after), and the
// same name loads once memory is back.
TEST_F(SoundObject, AFileLoadWithoutMemoryAddsNothing) {
  const std::wstring sample = TempFile(std::string(wav_.begin(), wav_.end()));
  const std::wstring empty = TempFile("");
  const struct {
    const char* what;
    const std::wstring& path;
    bool playerFails;
  } rows[] = {
      {"no block for the file", sample, true},
      {"no block for an empty file", empty, true},
      {"no room in the bank", sample, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const wchar_t* path = row.path.c_str();
    const uint32_t before = GetBankCount(context_, BANK_SOUNDS);
    const size_t blocks = LiveBlockCount();
    if (row.playerFails)
      FailOperatorNew(true);
    else
      velm::InjectAllocFailures(0, 1000);
    LoadSampleFile(path);
    FailOperatorNew(false);
    velm::ClearAllocFailures();
    EXPECT_EQ(0u, FindSoundW(context_, SND_SAMPLE, path));
    EXPECT_EQ(before, GetBankCount(context_, BANK_SOUNDS));
    EXPECT_EQ(blocks, LiveBlockCount()) << "the file's block freed";
    HANDLE alone = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, alone) << "the file closed";
    if (alone != INVALID_HANDLE_VALUE) CloseHandle(alone);
    LoadSampleFile(path);
    const uint32_t loaded = FindSoundW(context_, SND_SAMPLE, path);
    ASSERT_NE(0u, loaded) << "loaded with memory back";
    DeleteSound(context_, loaded);
  }
}

}  // namespace
