// Recording a frame's input and playing it back: the byte stream a run records,
// a scripted run played back pass by pass, failed loads and damaged recordings.
#include <windows.h>

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "application/frame_loop/frame_pass.h"
#include "core/seams.h"
#include "events/triggers/input_events.h"
#include "scene/frames/run_frame.h"
#include "shell/fake_platform.h"
#include "shell/input/input_recorder.h"
#include "support/files.h"

namespace {

using velmtest::Bytes;
using velmtest::FakePlatform;
using velmtest::RunningApp;
using velmtest::TempFolder;

const int kScriptKeys[] = {'W', 'S', 'A', 'D', VK_SPACE, VK_RETURN, 'Q', 'E', VK_F5, VK_LBUTTON};

// A borderless window whose client area starts at screen (200, 150).
class FrameWindow {
 public:
  FrameWindow() {
    window_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 200, 150, 100, 100, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  }
  ~FrameWindow() { DestroyWindow(window_); }
  HWND Handle() const { return window_; }

 private:
  HWND window_;
};

// One pass of the frame loop at the next tick of the application's 50
// frames a second.
void RunPass() {
  velmtest::fake->now += 20;
  velm::UpdateFrame();
}

// The run's end: the recorder goes, writing its file when it recorded.
void EndRun(RunningApp& running) {
  delete running.run.Recorder;
  running.run.Recorder = nullptr;
}

// A running frame of four players with input focus; recording into `path`
// when one is given.
struct RecordingFrame : RunningApp {
  RecordingFrame(HWND window, const std::wstring& path, uint16_t seed) : path_(path) {
    run.FrameWindow = window;
    run.RandomSeed = seed;
    run.PlayerCount = 4;
    if (!path_.empty()) frame.Header.Flags = 0x4000;
    frame.EventsPrepared = 1;  // clicks reach a frame whose events are ready
    frame.Text3343 = const_cast<wchar_t*>(path_.c_str());
    velmtest::fake->active = window;
    velm::InitFrameRun();
  }
  std::wstring path_;
};

TEST(InputRecorder, RecordsOnlyChangesPassByPass) {
  FakePlatform platform;
  FrameWindow window;
  TempFolder folder;
  const std::wstring path = folder.File(L"changes.rec");
  velmtest::FakeMachine& m = platform.machine;
  {
    RecordingFrame running(window.Handle(), path, 0xBEEF);
    ASSERT_EQ(running.run.RecorderState, velm::kRecorderRecording);
    running.controls.kind[0] = 5;
    running.controls.keys[0][0] = VK_UP;
    m.cursor = POINT{210, 160};  // client (10, 10)

    m.keyboard['A'] = 0x80;
    RunPass();  // pass 1: nothing is recorded
    m.keyboard[VK_CAPITAL] = 0x01;  // only the toggle changes: not recorded
    RunPass();  // pass 2: A down, the mouse position
    RunPass();  // pass 3: A still held
    velm::OnMouseButtonEvent(WM_LBUTTONDOWN);
    velm::OnMouseButtonEvent(WM_LBUTTONUP);   // releases are not recorded
    velm::OnMouseButtonEvent(WM_RBUTTONDBLCLK);
    RunPass();  // pass 4
    m.keyboard['A'] = 0;
    RunPass();  // pass 5: A up
    m.asyncDown[VK_UP] = 1;
    RunPass();  // pass 6: player 1 up
    m.cursor = POINT{195, 150};
    RunPass();  // pass 7: the mouse left of the window
    EndRun(running);
    EXPECT_EQ(running.run.Recorder, nullptr);
  }
  const Bytes expected = {
      0xEF, 0xBE,                                     // seed
      2, 'A', 5, 0, 10, 0, 10, 1,                     // pass 2
      1,                                              // pass 3
      6, 0x01, 6, 0x06, 1,                            // pass 4
      3, 'A', 1,                                      // pass 5
      4, 0x01, 0, 0, 0, 1,                            // pass 6
      5, 0xFF, 0xFB, 0, 0, 1,                         // pass 7: x = -5
      0,
  };
  EXPECT_EQ(velmtest::ReadWholeFile(path), expected);
}

// A recording file that cannot be created, or a recording whose buffer cannot be
// allocated, is lost without a message and without a file.
TEST(InputRecorder, LostRecordingsWriteNothing) {
  for (int allocationFails = 0; allocationFails < 2; ++allocationFails) {
    SCOPED_TRACE(allocationFails ? "no buffer" : "no folder");
    FakePlatform platform;
    FrameWindow window;
    TempFolder folder;
    const std::wstring path = allocationFails ? folder.File(L"lost.rec") : folder.File(L"missing\\lost.rec");
    {
      // The file name is copied first; the buffer's request (and its retry) fail.
      if (allocationFails) velm::InjectAllocFailures(1, 2);
      RecordingFrame running(window.Handle(), path, 1);
      velm::ClearAllocFailures();
      EXPECT_EQ(running.run.RecorderState, allocationFails ? velm::kRecorderNone : velm::kRecorderRecording);
      for (int pass = 0; pass < 3; ++pass) RunPass();
      velm::OnMouseButtonEvent(WM_LBUTTONDOWN);
      EndRun(running);
    }
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

// A scripted run recorded and played back in a later run of the frame gives
// the same player bytes, keys and mouse positions pass by pass.
TEST(InputRecorder, PlaybackRepeatsARecordedRun) {
  FakePlatform platform;
  FrameWindow window;
  TempFolder folder;
  const std::wstring path = folder.File(L"run.rec");
  velmtest::FakeMachine& m = platform.machine;
  constexpr int kPasses = 40;
  struct Pass {
    uint8_t inputs[4];
    std::set<int> keys;
    POINT mouse;
  } recorded[kPasses + 1];

  std::mt19937 random(20);
  {
    RecordingFrame running(window.Handle(), path, 0x1234);
    running.controls.kind[0] = 1;
    running.controls.kind[1] = 5;
    const uint16_t keys[8] = {'W', 'S', 'A', 'D', VK_SPACE, VK_RETURN, 'Q', 'E'};
    for (int i = 0; i < 8; ++i) running.controls.keys[1][i] = keys[i];
    m.joysticks[0].present = true;
    for (int pass = 1; pass <= kPasses; ++pass) {
      Pass& p = recorded[pass];
      std::memset(m.keyboard, 0, sizeof(m.keyboard));
      std::memset(m.asyncDown, 0, sizeof(m.asyncDown));
      for (int k : kScriptKeys)
        if (random() % 3 == 0) {
          m.keyboard[k] = 0x80;
          m.asyncDown[k] = 1;
          p.keys.insert(k);
        }
      m.joysticks[0].x = random() % 65536;
      m.joysticks[0].y = random() % 65536;
      m.joysticks[0].buttons = random() % 32;
      // Now and then the mouse stays where it was.
      if (pass % 5) m.cursor = POINT{static_cast<LONG>(200 + random() % 120) - 10, static_cast<LONG>(150 + random() % 100)};
      p.mouse = m.cursor;
      p.mouse.x = static_cast<uint16_t>(p.mouse.x - 200);
      p.mouse.y = static_cast<uint16_t>(p.mouse.y - 150);
      RunPass();
      std::memcpy(p.inputs, running.run.PlayersInput, 4);
    }
    EndRun(running);
  }

  // Playback: the devices now read nothing; everything comes from the file.
  std::memset(m.keyboard, 0, sizeof(m.keyboard));
  std::memset(m.asyncDown, 0, sizeof(m.asyncDown));
  m.joysticks[0].present = false;
  RecordingFrame later(window.Handle(), std::wstring(), 0);
  ASSERT_TRUE(velm::StartInputPlayback(path.c_str()));
  EXPECT_EQ(later.run.RecorderState, velm::kRecorderPlaying);
  EXPECT_EQ(later.run.RandomSeed, 0x1234);
  bool sawWrappedX = false;
  for (int pass = 1; pass <= kPasses; ++pass) {
    SCOPED_TRACE(testing::Message() << "pass " << pass);
    RunPass();
    ASSERT_EQ(later.run.RecorderState, velm::kRecorderPlaying);
    EXPECT_EQ(std::memcmp(later.run.PlayersInput, recorded[pass].inputs, 4), 0);
    if (pass < 2) continue;  // the first pass is neither recorded nor played
    for (int k : kScriptKeys)
      EXPECT_EQ(velm::KeyDownCondition(k), recorded[pass].keys.count(k) == 1) << k;
    EXPECT_EQ(later.run.MouseWinX, recorded[pass].mouse.x);
    EXPECT_EQ(later.run.MouseWinY, recorded[pass].mouse.y);
    sawWrappedX |= later.run.MouseWinX > 65000;
  }
  EXPECT_TRUE(sawWrappedX);  // a negative X played back as its low 16 bits
  RunPass();
  EXPECT_EQ(later.run.RecorderState, velm::kRecorderNone);
  EndRun(later);
}

TEST(InputRecorder, LoadFailuresLeaveTheFrameAsItWas) {
  FakePlatform platform;
  TempFolder folder;
  const std::wstring good = folder.Make(L"good.rec", {0x34, 0x12, 1, 0});
  const struct {
    const char* name;
    Bytes file;  // empty name: no file at all
    bool exists;
  } cases[] = {
      {"missing", {}, false},
      {"empty", {}, true},
      {"one byte", {7}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunningApp running;
    running.run.RandomSeed = 77;
    const std::wstring path = c.exists ? folder.Make(L"bad.rec", c.file) : folder.File(L"none.rec");
    EXPECT_FALSE(velm::StartInputPlayback(path.c_str()));
    EXPECT_EQ(running.run.RecorderState, velm::kRecorderNone);
    EXPECT_EQ(running.run.RandomSeed, 77);
    // The recorder stays: a second load in the same frame does nothing.
    EXPECT_NE(running.run.Recorder, nullptr);
    EXPECT_FALSE(velm::StartInputPlayback(good.c_str()));
    EXPECT_EQ(running.run.RecorderState, velm::kRecorderNone);
    EndRun(running);
  }
}

// A header without any stream, and streams cut short or holding an unknown
// opcode: playback stops at once, without reading past the loaded bytes.
TEST(InputRecorder, DamagedRecordingsEndPlayback) {
  const struct {
    const char* name;
    Bytes file;
    int passesPlayed;
  } cases[] = {
      {"header only", {0x34, 0x12}, 0},
      {"ends after a pass", {0, 0, 1}, 1},
      {"key without its key", {0, 0, 1, 2}, 1},
      {"players cut short", {0, 0, 4, 1, 2, 3}, 0},
      {"mouse cut short", {0, 0, 5, 1, 2, 3}, 0},
      {"button without its byte", {0, 0, 1, 1, 6}, 2},
      {"unknown opcode", {0, 0, 1, 7, 1}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    TempFolder folder;
    const std::wstring path = folder.Make(L"damaged.rec", c.file);
    RunningApp running;
    velm::SetGuardPageMode(true);
    ASSERT_TRUE(velm::StartInputPlayback(path.c_str()));
    EXPECT_EQ(running.run.RandomSeed, c.file[0] | c.file[1] << 8);
    int played = 0;
    for (int pass = 1; pass < 10 && running.run.RecorderState == velm::kRecorderPlaying; ++pass) {
      RunPass();
      if (pass >= 2 && running.run.RecorderState == velm::kRecorderPlaying) ++played;
    }
    EXPECT_EQ(running.run.RecorderState, velm::kRecorderNone);
    EXPECT_EQ(played, c.passesPlayed);
    EndRun(running);
    velm::SetGuardPageMode(false);
  }
}

// Random streams, loaded into blocks that end against a guard page: playback
// always ends, and never touches a byte past the stream. (The native fuzz
// target tests/fuzz/input_recording.cpp reads far more streams, in seconds.)
TEST(InputRecorder, RandomDamagedRecordingsStayInBounds) {
  FakePlatform platform;
  RunningApp running;
  running.run.LoopCount = 2;
  velm::SetGuardPageMode(true);
  std::mt19937 random(7);
  for (int round = 0; round < 10000; ++round) {
    const uint32_t size = 2 + random() % 24;
    Bytes data(size);
    for (uint8_t& byte : data) byte = static_cast<uint8_t>(random() % 4 ? random() % 8 : random());
    velm::InputRecorder recorder(&running.run, nullptr);
    ASSERT_TRUE(recorder.LoadRecordingData(data.data(), size));
    running.run.RecorderState = velm::kRecorderPlaying;
    uint32_t passes = 0;
    while (running.run.RecorderState == velm::kRecorderPlaying) {
      recorder.PlayFrame();
      ASSERT_LE(++passes, size) << "round " << round;
    }
  }
  velm::SetGuardPageMode(false);
}

// A long recording grows its buffer in few steps (120 KB within 20 heap
// requests), and a buffer that cannot grow ends the recording at a complete
// entry that still plays back.
TEST(InputRecorder, LongRecordingsAndFailedGrowth) {
  for (int fail = 0; fail < 2; ++fail) {
    SCOPED_TRACE(fail ? "growth fails" : "growth succeeds");
    FakePlatform platform;
    FrameWindow window;
    RunningApp running;
    running.run.FrameWindow = window.Handle();
    running.run.LoopCount = 1;
    velm::InputRecorder recorder(&running.run, nullptr);
    ASSERT_TRUE(recorder.StartRecording());
    constexpr int kPasses = 20000;
    if (!fail) velm::InjectAllocFailures(20, 1000);
    for (int pass = 0; pass < kPasses; ++pass) {
      if (fail && pass == 300) velm::InjectAllocFailures(0, 1000);
      platform.machine.cursor = POINT{200 + pass % 50, 150 + pass % 7};
      ++running.run.LoopCount;
      recorder.RecordFrame();
    }
    velm::ClearAllocFailures();
    if (!fail) {
      EXPECT_GE(recorder.Size(), kPasses * 6u - 6);
      continue;
    }
    // Only what fitted before the failure, without a torn entry.
    EXPECT_LT(recorder.Size(), 300u * 6 + 1024);
    Bytes file = {0, 0};
    file.insert(file.end(), recorder.Data(), recorder.Data() + recorder.Size());
    RunningApp player;
    velm::InputRecorder playback(&player.run, nullptr);
    ASSERT_TRUE(playback.LoadRecordingData(file.data(), static_cast<uint32_t>(file.size())));
    player.run.LoopCount = 2;
    player.run.RecorderState = velm::kRecorderPlaying;
    int passes = 0;
    while (player.run.RecorderState == velm::kRecorderPlaying && passes < kPasses) {
      playback.PlayFrame();
      ++passes;
      POINT mouse;
      playback.GetMousePos(&mouse);
      ASSERT_LT(mouse.x, 50);
      ASSERT_LT(mouse.y, 7);
    }
    EXPECT_EQ(player.run.RecorderState, velm::kRecorderNone);
  }
}

}  // namespace
