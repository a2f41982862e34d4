// The application object and the frames of the runtime on files of the
// application-file writer, with real windows: start-up errors and their
// messages, the run-time globals, the frame start and end with the end
// requests (also those made in a step from inside a window message), the
// layer and frame effects of the frame start, the frame loop's pacing on an
// injected clock, a placed text destroyed while it flashed, the view size of
// fitted frames, the value buffer's size, the frame's random generator and
// icons made from stored bitmaps and the file source's read-ahead.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app.h"
#include "chunk.h"
#include "application/app/player_app.h"
#include "application/frame_loop/frame_pass.h"
#include "application/position/position_file.h"
#include "core/seams.h"
#include "damage.h"
#include "data/reader/app_reader.h"
#include "data/reader/frame_reader.h"
#include "data/reader/object_def_data.h"
#include "definitions.h"
#include "display/rendering/frame_rendering.h"
#include "display/windows/player_windows.h"
#include "drivers/display_modules.h"
#include "drivers/testmodule/testmodule.h"
#include "event_text.h"
#include "events.h"
#include "events/plugins/plugin_calls.h"
#include "kinds.h"
#include "ground/process/input_seams.h"
#include "ground/process/media_seams.h"
#include "ground/process/shell_state.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "ground/records/position_hooks.h"
#include "ground/records/runtime_hooks.h"
#include "object_events/collisions/object_collisions.h"
#include "object_events/common_objects/common_seams.h"
#include "object_events/frame_control/frame_control.h"
#include "object_events/kind_events/kind_events.h"
#include "object_events/sound_object/sound_object.h"
#include "objects/movements/movement_engine.h"
#include "objects/movements/path_movement.h"
#include "objects/records/kind_data.h"
#include "objects/records/object_hooks.h"
#include "objects/values/object_values.h"
#include "scene/frames/app_file.h"
#include "scene/frames/frame_load.h"
#include "scene/frames/frame_start.h"
#include "scene/frames/run_frame.h"
#include "scene/frames/run_globals.h"
#include "scene/kinds/counter_objects.h"
#include "scene/plugins/run_object_services.h"
#include "shell/fake_platform.h"
#include "shell/frame_services/frame_input.h"
#include "shell/frame_services/frame_pause.h"
#include "shell/input/input_devices.h"
#include "shell/position_requests.h"
#include "shell/resources/dialogs.h"
#include "shell/runtime_fixture.h"
#include "shell/startup/command_line.h"
#include "shell/startup/display_mode.h"
#include "support/assembler_text.h"
#include "support/files.h"
#include "support/guard.h"
#include "support/messages.h"
#include "support/runtime_plugins.h"
#include "plugins/tobj/tobj.h"
#include "velm/collision.h"
#include "velm/display_window.h"
#include "velm/effect.h"
#include "velm/sprite.h"
#include "velm/stream.h"
#include "velm/surface_library.h"

namespace {

namespace aw = velm::appwriter;

std::wstring StringOf(int id) {
  wchar_t text[256] = {};
  LoadStringW(GetModuleHandleW(nullptr), id, text, 256);
  return text;
}

// A frame with a ball of speed 16 going right (direction 0) at (100, 100).
aw::Frame BallFrame(aw::Application& app) {
  aw::Frame frame;
  const uint16_t image = app.AddImage(aw::ImageItem::FromPicture(aw::Picture(8, 8, 0x0000FF), aw::kMode24, 4, 4));
  aw::ObjectData ball;
  ball.movements.push_back(aw::Movement::BouncingBall(16, 1));
  aw::AnimationDirection still;
  still.frames = {image};
  aw::Animation animation;
  animation.directions[0] = still;
  ball.animations = {animation, animation};
  frame.Place(app.AddDefinition(aw::kAnimatedObject, u"Ball", ball.Encode(app.text)), 100, 100);
  return frame;
}

// The player's process-wide setting for one application at a time.
class Runtime : public velmtest::RuntimeFixture {
 protected:
  // Ends and destroys the application a test made, and the main window; the
  // time (GetTickCount64) at which the application was gone, before the
  // window went: under Xvfb, with no window manager, Wine waits 2 s for one
  // whenever a shown top-level window is hidden, as it is when destroyed.
  ULONGLONG EndAndDestroy(velm::PlayerApp* player) {
    velm::EndAppRun(player);
    velm::DestroyPlayerApp(player);
    app_ = nullptr;
    const ULONGLONG ended = GetTickCount64();
    DestroyWindow(velm::Host.MainWindow);
    velm::Host.MainWindow = nullptr;
    return ended;
  }

  // The application `app` with `first` as its first frame and a copy of it
  // whose event program is damaged as its second, started and at the end of
  // its first frame; null when it got no further.
  velm::PlayerApp* BeforeADamagedFrame(aw::Application& app, const aw::Frame& first) {
    app.frames = {first, first};
    app.frames[1].events = aw::AssembleEvents("event\n  if system 0 size=4\nend\n");
    velm::PlayerApp* player = Create(aw::WriteApplication(app).bytes);
    if (!player || !StartFirstFrame(player)) return nullptr;
    player->Frame->EndCode = velm::kEndNext;
    velm::FinishFrame();
    return player->State == velm::kAppFrameStart ? player : nullptr;
  }
};

// An animated object showing one still image.
aw::ObjectData StillImage(aw::Application& app, const aw::ImageItem& picture, uint32_t flags) {
  const uint16_t image = app.AddImage(picture);
  aw::AnimationDirection still;
  still.frames = {image};
  aw::Animation animation;
  animation.directions[0] = still;
  aw::ObjectData object;
  object.flags = aw::ObjectData::kAnimations | flags;
  object.animations = {animation};
  return object;
}
// An animated object showing one still square of `size` pixels, its hot spot
// at (hotSpot, hotSpot).
aw::ObjectData StillSquare(aw::Application& app, int size, uint32_t flags, int hotSpot = 0) {
  return StillImage(app, aw::ImageItem::FromPicture(aw::Picture(size, size, 0x0000FF), aw::kMode24, hotSpot, hotSpot),
                    flags);
}

// The first object of a definition in the run frame's table.
velm::ObjectRecord* FirstObjectOf(velm::RunFrame* run, uint16_t def) {
  for (uint32_t i = 0; i < run->MaxObjects; ++i)
    if (run->ObjectTable[i].object && run->ObjectTable[i].object->DefHandle == def) return run->ObjectTable[i].object;
  return nullptr;
}

// Start-up refusals show their message (4 with the file's name), leave no
// application behind, and say nothing under R0.
TEST_F(Runtime, StartUpRefusalsAndTheirMessages) {
  aw::Application good;
  good.frames.push_back(aw::Frame{});
  const aw::Bytes file = aw::WriteApplication(good).bytes;
  aw::Bytes magic = file;
  magic[3] = 'X';
  aw::Bytes version = file;
  version[4] = 0x01;
  const struct {
    const char* what;
    aw::Bytes bytes;
    int code;
  } cases[] = {{"magic PAMX", magic, velm::kErrNotAppFile},
               {"format version 0x0301", version, velm::kErrVersion},
               {"cut inside the header chunk", aw::Truncated(file, 40), velm::kErrFile},
               {"cut inside a chunk header", aw::Truncated(file, file.size() - 5), velm::kErrFile},
               {"cut before the end chunk", aw::Truncated(file, file.size() - 8), velm::kErrFile}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Boxes().clear();
    EXPECT_EQ(nullptr, Create(c.bytes));
    ASSERT_EQ(1u, Boxes().size());
    EXPECT_EQ(StringOf(c.code), Boxes()[0]);
    EXPECT_EQ(0u, velm::RunningAppList.Count);
    EXPECT_EQ(nullptr, velm::CurrentApp());
  }
  Boxes().clear();
  const std::wstring missing = folder_.File(L"missing.dat");
  EXPECT_EQ(nullptr, velm::CreatePlayerApp(missing.c_str(), 0, nullptr, nullptr, 0x42000000, 4));
  ASSERT_EQ(1u, Boxes().size());
  EXPECT_EQ(missing + L" : " + StringOf(velm::kErrOpenFile), Boxes()[0]);
  // R0: the same refusals, silently.
  velm::ShowErrors = 0;
  Boxes().clear();
  EXPECT_EQ(nullptr, Create(magic));
  EXPECT_EQ(nullptr, velm::CreatePlayerApp(missing.c_str(), 0, nullptr, nullptr, 0x42000000, 4));
  EXPECT_TRUE(Boxes().empty());
}

// A good file: the main window, the frame window from the position chunk, the
// title after the frame starts; a frame chunk that was never indexed is
// refused with 9 when asked for.
TEST_F(Runtime, CreationLoadsAndStartsTheFirstFrame) {
  aw::Application app;
  app.name = u"Game";
  app.frames.push_back(BallFrame(app));
  app.frames[0].name = u"Start";
  app.frames[0].header.flags = 0x0001;  // the title shows the frame name
  app.header.frameCount = 2;
  velm::PlayerApp* player = Create(aw::WriteApplication(app).bytes);
  ASSERT_NE(nullptr, player);
  EXPECT_TRUE(Boxes().empty());
  ASSERT_NE(nullptr, velm::Host.MainWindow);
  ASSERT_NE(nullptr, player->FrameWindow);
  EXPECT_EQ(1u, velm::RunningAppList.Count);
  ASSERT_EQ(1, velm::StartAppRun(player));
  EXPECT_EQ(1, velm::StepAppRun(player, 1));
  EXPECT_EQ(velm::kAppFrameStart, player->State);
  EXPECT_EQ(0, player->NextFrame);
  ASSERT_EQ(0, velm::BeginFrame());
  EXPECT_EQ(velm::kAppRunning, player->State);
  wchar_t title[64] = {};
  GetWindowTextW(velm::Host.MainWindow, title, 64);
  EXPECT_EQ(std::wstring(L"Game - Start"), title);
  velm::RunFrame* run = velm::CurrentRunFrame();
  ASSERT_NE(nullptr, run);
  EXPECT_EQ(1u, run->ObjectCount);
  EXPECT_EQ(300u, run->MaxObjects);
  // The never-indexed second frame.
  EXPECT_EQ(nullptr, velm::LoadFrame(1));
  ASSERT_EQ(1u, Boxes().size());
  EXPECT_EQ(StringOf(velm::kErrFile), Boxes()[0]);
  EXPECT_EQ(run, velm::CurrentRunFrame()) << "the running frame stays";
  velm::EndAppRun(player);
}

// The byte offsets of the entries (each a routine's address) that two tables
// of routines hold alike.
template <typename Table>
std::vector<size_t> SameEntries(const Table& a, const Table& b) {
  static_assert(sizeof(Table) % sizeof(void*) == 0, "a table of routines");
  std::vector<size_t> same;
  for (size_t at = 0; at < sizeof(Table); at += sizeof(void*))
    if (std::memcmp(reinterpret_cast<const char*>(&a) + at, reinterpret_cast<const char*>(&b) + at, sizeof(void*)) == 0)
      same.push_back(at);
  return same;
}

// What the player's start-up and an application's creation install fills
// every table of routines that one area leaves to others: from empty tables
// (the common object seams from their defaults), no entry is left empty or at
// its default but those named here, for which the player has no routine or
// whose default is the player's routine.
TEST_F(Runtime, TheInstallationFillsEveryEntryThePlayerHasARoutineFor) {
  velm::Hooks = {};
  velm::ObjectCalls = {};
  velm::CommonSeams = velm::DefaultCommonSeams();
  velm::CollisionCalls = {};
  velm::FrameControl = {};
  velm::KindEventCalls = {};
  velm::SoundGlue = {};
  velm::PositionKinds = {};
  velm::DecodePositionForPlugin = nullptr;
  velm::InstallPositionFiles();  // as the start-up does before the application
  aw::Application app;
  app.frames.push_back(aw::Frame{});
  ASSERT_NE(nullptr, Create(aw::WriteApplication(app).bytes));
  using Offsets = std::vector<size_t>;
  using velm::CommonObjectSeams;
  // No routine of the player lays out control objects.
  EXPECT_EQ(Offsets{offsetof(velm::RuntimeHooks, ResizeControlObject)}, SameEntries(velm::RuntimeHooks{}, velm::Hooks));
  EXPECT_EQ(Offsets{}, SameEntries(velm::ObjectHooks{}, velm::ObjectCalls));
  // The built-in movements' own state and the screen's resolution are the
  // defaults' routines.
  const Offsets ownDefaults = {offsetof(CommonObjectSeams, GetObjectDirection),
                               offsetof(CommonObjectSeams, IsMovingBackwards),
                               offsetof(CommonObjectSeams, HasBounced),
                               offsetof(CommonObjectSeams, SetMovementValue),
                               offsetof(CommonObjectSeams, GetGravity),
                               offsetof(CommonObjectSeams, ScreenDpi)};
  EXPECT_EQ(ownDefaults, SameEntries(velm::DefaultCommonSeams(), velm::CommonSeams));
  EXPECT_EQ(Offsets{}, SameEntries(velm::CollisionSeams{}, velm::CollisionCalls));
  EXPECT_EQ(Offsets{}, SameEntries(velm::FrameControlHooks{}, velm::FrameControl));
  EXPECT_EQ(Offsets{}, SameEntries(velm::KindEventSeams{}, velm::KindEventCalls));
  EXPECT_EQ(Offsets{}, SameEntries(velm::SoundGlueCalls{}, velm::SoundGlue));
  EXPECT_EQ(Offsets{}, SameEntries(velm::PositionKindHooks{}, velm::PositionKinds));
  // The animations fill theirs as the program loads.
  EXPECT_EQ(Offsets{}, SameEntries(velm::MovementAnimationCalls{}, velm::MovementAnimations));
  EXPECT_NE(nullptr, velm::DecodePositionForPlugin);
}

// The display module's shaders reach the Direct3D 11 module joined, their
// data after their records and each record's data offset moved on by the
// records' size, with the whole address of the joined block (the
// application's blocks lie above 4 GiB here, where an address cut to 32 bits
// misses its block), the records' count, the joined size and flag 1 of the
// top application.
TEST_F(Runtime, TheDisplayModuleGetsTheJoinedShadersAtTheirAddress) {
  if (sizeof(void*) < 8) GTEST_SKIP() << "no addresses above 4 GiB";
  const std::wstring modules = velmtest::TestModuleFolder();
  velmtest::SetTestModuleBehaviour(L"");
  velm::SetDisplayModuleFolderForTest(modules.c_str());
  aw::Application app;
  app.header.flags3 = 0xC000;  // Direct3D 11
  app.frames.push_back(aw::Frame{});
  app.displayShaders = {{{0x11}, {7, 8, 9}}, {{0x22}, {5}}};
  const aw::Bytes bytes = aw::WriteApplication(app).bytes;
  velmtest::ClearTestModuleLog();
  velmtest::AllocateAboveFourGiB(true);
  velm::PlayerApp* player = Create(bytes);
  velmtest::AllocateAboveFourGiB(false);
  ASSERT_NE(nullptr, player);
  ASSERT_TRUE(velm::Host.DisplayFlags & 0x40);
  const std::string log = velmtest::TestModuleLog();
  const size_t at = log.find("d3d11:function0(");
  ASSERT_NE(std::string::npos, at) << log;
  long long address = 0, size = 0, records = 0, flag = 0;
  ASSERT_EQ(4, std::sscanf(log.c_str() + at, "d3d11:function0(%lld,%lld,%lld,%lld)", &address, &size, &records, &flag));
  EXPECT_TRUE(velmtest::IsAboveFourGiBBlock(reinterpret_cast<const void*>(static_cast<intptr_t>(address))))
      << std::hex << address;
  EXPECT_EQ(2 * 96 + 4, size);
  EXPECT_EQ(2, records);
  EXPECT_EQ(1, flag);
  EXPECT_NE(std::string::npos, log.find("d3d11:shaders(192=7,195=5);")) << log;
  EndAndDestroy(player);
  UnloadDisplayModules();
  velm::SetDisplayModuleFolderForTest(nullptr);
}

// A header that asks for Direct3D 11 gets it (on the test module, which
// takes it) whether or not the application defines objects: the object
// definitions of a file do not send it to Direct3D 9.
TEST_F(Runtime, AHeaderAskingForDirect3D11GetsItWithOrWithoutDefinitions) {
  const std::wstring modules = velmtest::TestModuleFolder();
  velmtest::SetTestModuleBehaviour(L"");
  velm::SetDisplayModuleFolderForTest(modules.c_str());
  for (bool definitions : {false, true}) {
    SCOPED_TRACE(definitions ? "a placed object's definition" : "no definition");
    velm::Host.DisplayFlags = 0;
    aw::Application app;
    app.header.flags3 = 0xC000;  // Direct3D 11
    app.frames.push_back(definitions ? BallFrame(app) : aw::Frame{});
    velm::PlayerApp* player = Create(aw::WriteApplication(app).bytes);
    ASSERT_NE(nullptr, player);
    EXPECT_EQ(definitions ? 1u : 0u, player->DefCount);
    EXPECT_EQ(0x50, velm::Host.DisplayFlags & 0xF0) << std::hex << velm::Host.DisplayFlags;
    EndAndDestroy(player);
  }
  UnloadDisplayModules();
  velm::SetDisplayModuleFolderForTest(nullptr);
}

// The run frame's cursor test: 0 when the frame's window has a cursor, 0xFFFF
// when it has none; the window keeps its cursor, which is shown, and a wait
// cursor's count is reset.
TEST_F(Runtime, TheRunFrameTellsWhetherTheWindowHasACursor) {
  const HCURSOR cross = LoadCursorW(nullptr, IDC_CROSS), wait = LoadCursorW(nullptr, IDC_WAIT);
  struct Case {
    HCURSOR cursor;
    bool waiting;
    int16_t state;
  };
  for (const Case& c : {Case{cross, false, 0}, Case{nullptr, false, -1}, Case{nullptr, true, 0}}) {
    SCOPED_TRACE(testing::Message() << "cursor " << c.cursor << (c.waiting ? " waiting" : ""));
    aw::Application app;
    app.frames.push_back(BallFrame(app));
    velm::PlayerApp* player = Create(aw::WriteApplication(app).bytes);
    ASSERT_NE(nullptr, player);
    ASSERT_EQ(1, velm::StartAppRun(player));
    EXPECT_EQ(1, velm::StepAppRun(player, 1));
    DisplayWindow* window = player->FrameDisplayWindow;
    ASSERT_NE(nullptr, window);
    SetWindowCursor(window, c.cursor);
    if (c.waiting) BeginWaitCursor(window);
    SetCursor(LoadCursorW(nullptr, IDC_HELP));
    ASSERT_EQ(0, velm::BeginFrame());
    velm::RunFrame* run = velm::CurrentRunFrame();
    ASSERT_NE(nullptr, run);
    EXPECT_EQ(c.state, run->CursorState);
    const HCURSOR kept = c.waiting ? wait : c.cursor;
    EXPECT_EQ(kept, window->cursor);
    EXPECT_EQ(kept, GetCursor());
    EndWaitCursor(window);
    EXPECT_EQ(kept, window->cursor) << "no wait is left to end";
    velm::EndAppRun(player);
  }
}

// The frame start gives each layer its effect, a shader effect its own
// instance with the stored values, and the frame effect's instance is made
// from its record on first use.
TEST_F(Runtime, TheFrameStartMakesTheLayerAndFrameEffects) {
  aw::Application app;
  aw::Effect tint;
  tint.name = "Tint";
  tint.data = {1, 2, 3, 4};
  tint.params = {{"amount", aw::kParamFloat}, {"steps", aw::kParamInt}};
  app.effectBank = aw::EffectBank{};
  app.effectBank->effects = {tint};
  aw::Frame frame = BallFrame(app);
  frame.layers.resize(2);
  frame.layers[0].effect = aw::LayerEffect{aw::kInkShader, 0x80FFFFFF, {0, {aw::EffectParams::Float(0.5f), 7}, {}}, {}};
  frame.layers[1].effect = aw::LayerEffect{aw::kInkAdd, 64, {}, {}};
  frame.effect = aw::FrameEffect{aw::kInkShader, 0x40FFFFFF, {0, {aw::EffectParams::Float(2.0f), 3}, {}}};
  app.frames.push_back(frame);
  velm::PlayerApp* player = Create(aw::WriteApplication(app).bytes);
  ASSERT_NE(nullptr, player);
  ASSERT_EQ(1, velm::StartAppRun(player));
  EXPECT_EQ(1, velm::StepAppRun(player, 1));
  ASSERT_EQ(0, velm::BeginFrame());
  velm::FrameData* loaded = velm::CurrentFrame();
  ASSERT_NE(nullptr, loaded);
  ASSERT_EQ(2, loaded->LayerCount);
  EXPECT_EQ(aw::kInkShader, loaded->Layers[0].InkEffect & 0xFFFF);
  auto* layerEffect = reinterpret_cast<CEffectEx*>(loaded->Layers[0].InkParam);
  ASSERT_NE(nullptr, layerEffect);
  EXPECT_EQ(static_cast<int>(0x80FFFFFF), layerEffect->GetIndex());
  EXPECT_FLOAT_EQ(0.5f, layerEffect->GetParamFloat(0));
  EXPECT_EQ(7, layerEffect->GetParamInt(1));
  EXPECT_EQ(aw::kInkAdd, loaded->Layers[1].InkEffect & 0xFFFF);
  EXPECT_EQ(64u, loaded->Layers[1].InkParam);
  CEffectEx* frameEffect = velm::GetFrameEffectInstance(loaded);
  ASSERT_NE(nullptr, frameEffect);
  EXPECT_EQ(frameEffect, velm::GetFrameEffectInstance(loaded));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(frameEffect), velm::GetFrameEffectParam(loaded));
  EXPECT_EQ(0x40FFFFFF, frameEffect->GetIndex());
  EXPECT_FLOAT_EQ(2.0f, frameEffect->GetParamFloat(0));
  EXPECT_EQ(3, frameEffect->GetParamInt(1));
  velm::EndAppRun(player);
}

// The end requests acted on by the frame's end: the next frame, a clamped
// jump, a jump by a handle without a frame, the same frame kept loaded, a
// restart of the application and a quit.
TEST_F(Runtime, FrameEndFollowsTheRequest) {
  aw::Application app;
  for (int i = 0; i < 10; ++i) app.frames.push_back(aw::Frame{});
  app.frameHandles = std::vector<uint16_t>{0xFFFF, 5, 4};
  velm::PlayerApp* player = Create(aw::WriteApplication(app).bytes);
  ASSERT_NE(nullptr, player);
  ASSERT_EQ(1, velm::StartAppRun(player));
  velm::StepAppRun(player, 1);
  const struct {
    const char* what;
    int start;
    int32_t code;
    uint32_t param;
    int32_t state, next;
    bool kept;
  } cases[] = {
      {"next", 3, 1, 0, velm::kAppFrameStart, 4, false},
      {"previous on frame 0 starts it again", 0, 2, 0, velm::kAppFrameStart, 0, true},
      {"jump 0x8000 | 50 of 10 frames", 2, 3, 0x8000 | 50, velm::kAppFrameStart, 9, false},
      {"jump to the current frame", 2, 3, 0x8000 | 2, velm::kAppFrameStart, 2, true},
      {"jump by a handle whose entry is 0xFFFF", 4, 3, 0, velm::kAppFrameStart, 5, false},
      {"jump by a handle", 4, 3, 1, velm::kAppFrameStart, 5, false},
      {"jump by a handle to the current frame", 4, 3, 2, velm::kAppFrameStart, 4, true},
      {"restart the application", 4, 4, 0, velm::kAppStart, 0, false},
      {"next after the last frame", 9, 1, 0, velm::kAppQuit, 10, false},
      {"150 quits", 1, 150, 0, velm::kAppQuit, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    player->NextFrame = c.start;
    ASSERT_EQ(0, velm::BeginFrame());
    velm::FrameData* frame = player->Frame;
    frame->EndCode = c.code;
    frame->Run->EndRequestParam = c.param;
    velm::FinishFrame();
    EXPECT_EQ(c.state, player->State);
    if (c.state == velm::kAppFrameStart) {
      EXPECT_EQ(c.next, player->NextFrame);
    }
    EXPECT_EQ(c.kept, player->Frame == frame);
    EXPECT_EQ(c.kept ? c.start : -1, player->CurrentFrame);
    EXPECT_EQ(nullptr, velm::CurrentRunFrame());
    if (player->Frame) {
      velm::FreeFrameData(player->Frame);
      player->Frame = nullptr;
      player->CurrentFrame = -1;
    }
  }
  EXPECT_TRUE(Boxes().empty());
  velm::EndAppRun(player);
}

// Whether window updates were locked when the frame window was shown: a
// second lock is refused while one is held.
WNDPROC g_frameProc = nullptr;
int g_lockedAtShow = -1;
LRESULT CALLBACK ProbeLockAtShow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SHOWWINDOW && wParam) {
    const BOOL free = LockWindowUpdate(velm::Host.MainWindow);
    if (free) LockWindowUpdate(nullptr);
    g_lockedAtShow = free ? 0 : 1;
  }
  return CallWindowProcW(g_frameProc, window, message, wParam, lParam);
}

// The frame start shows the windows once the first image exists, with window
// updates locked while they appear and free again afterwards: in a window
// both appear; in full screen on a Direct3D display (the test module's
// Direct3D 9) the main window is shown and the frame window stays hidden.
TEST_F(Runtime, TheFrameStartShowsItsWindowsAsTheDisplayAsks) {
  const std::wstring modules = velmtest::TestModuleFolder();
  velmtest::SetTestModuleBehaviour(L"");
  velm::SetDisplayModuleFolderForTest(modules.c_str());
  const struct {
    const char* what;
    bool direct3DFullScreen;
  } cases[] = {{"a window", false}, {"full screen on Direct3D 9", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    velm::Host.DisplayFlags = 0;
    aw::Application app;
    app.frames.push_back(BallFrame(app));
    if (c.direct3DFullScreen) {
      app.header.flags1 = velm::kFlags1FullScreen;
      app.header.flags3 = 0x4000;  // a display module
    }
    velm::PlayerApp* player = Create(aw::WriteApplication(app).bytes);
    ASSERT_NE(nullptr, player);
    ASSERT_EQ(c.direct3DFullScreen, (velm::Host.DisplayFlags & 0x10) != 0);
    ASSERT_EQ(c.direct3DFullScreen ? 1u : 0u, velm::FullScreenOn);
    ASSERT_FALSE(IsWindowVisible(player->FrameWindow));
    g_frameProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(player->FrameWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ProbeLockAtShow)));
    g_lockedAtShow = -1;
    EXPECT_NE(nullptr, StartFirstFrame(player));
    EXPECT_TRUE(IsWindowVisible(velm::Host.MainWindow));
    EXPECT_EQ(!c.direct3DFullScreen, IsWindowVisible(player->FrameWindow) != 0);
    EXPECT_EQ(c.direct3DFullScreen ? -1 : 1, g_lockedAtShow) << "shown with window updates locked";
    EXPECT_TRUE(LockWindowUpdate(velm::Host.MainWindow)) << "and unlocked afterwards";
    LockWindowUpdate(nullptr);
    SetWindowLongPtrW(player->FrameWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_frameProc));
    EndAndDestroy(player);
    velm::FullScreenOn = 0;
  }
  UnloadDisplayModules();
  velm::SetDisplayModuleFolderForTest(nullptr);
}

// A start that fails (the frame's event program is damaged) deletes the
// window surface the display showed before it, as a start that succeeds
// does: on the test module's display, whose surfaces keep their restore
// routine while they live (the frames show no images, which the module's
// image cache would keep), only the failed frame's own surface is left. The
// failed start runs on guard pages: the frame it frees is given back to the
// system at once, so that reading it afterwards faults.
TEST_F(Runtime, AFailedStartDeletesTheSurfaceBeforeIt) {
  const std::wstring modules = velmtest::TestModuleFolder();
  velmtest::SetTestModuleBehaviour(L"");
  velm::SetDisplayModuleFolderForTest(modules.c_str());
  aw::Application app;
  app.header.flags3 = 0x4000;  // a display module
  velm::PlayerApp* player = BeforeADamagedFrame(app, aw::Frame{});
  ASSERT_NE(nullptr, player);
  ASSERT_TRUE(velm::Host.DisplayFlags & 0x10);
  ASSERT_EQ(1, velmtest::RestoreTestModuleSurfaces(L"velmd3d9.dll", 0));
  velm::SetGuardPageMode(true);
  const int32_t started = velm::BeginFrame();
  velm::SetGuardPageMode(false);
  EXPECT_EQ(velm::kErrFile, started);
  EXPECT_EQ(velm::kAppQuit, player->State);
  EXPECT_EQ(nullptr, player->Frame);
  EXPECT_EQ(1, velmtest::RestoreTestModuleSurfaces(L"velmd3d9.dll", 0)) << "the first frame's surface went";
  EndAndDestroy(player);
  UnloadDisplayModules();
  velm::SetDisplayModuleFolderForTest(nullptr);
}

// A start that fails once its run is built (the frame's event program is
// damaged) destroys the objects it placed and frees its run with the frame:
// nothing the start allocated is left. The frame before it is the same, so
// that the definition the application keeps loaded is loaded already.
TEST_F(Runtime, AFailedStartLeavesNothingOfItsRun) {
  aw::Application app;
  velm::PlayerApp* player = BeforeADamagedFrame(app, BallFrame(app));
  ASSERT_NE(nullptr, player);
  const size_t live = velm::LiveBlockCount();
  EXPECT_EQ(velm::kErrFile, velm::BeginFrame());
  EXPECT_EQ(live, velm::LiveBlockCount());
  EndAndDestroy(player);
}

// The frame start gives each definition's record the qualifiers the
// definition belongs to (all eight when none ends the list), so that the
// first pass's events reach the members of a qualifier: an action on
// qualifier 3 adds to the value of every object of its three members (one of
// which has it as its eighth), and the count of qualifier 1's objects is its
// one member's; the definition of no qualifier and the member of another
// object type are left alone.
TEST_F(Runtime, QualifiersOfTheDefinitionsReachTheirObjects) {
  velmtest::FakePlatform platform;
  aw::Application app;
  const aw::ObjectData square = StillSquare(app, 8, aw::ObjectData::kValues | aw::ObjectData::kSprite, 4);
  auto define = [&](const char16_t* name, std::vector<uint16_t> qualifiers, uint16_t type = aw::kAnimatedObject) {
    aw::ObjectData data = square;
    data.values = {0, 0};
    data.qualifiers = std::move(qualifiers);
    if (type == aw::kText) {
      data.flags = aw::ObjectData::kValues;
      data.animations.clear();
      aw::TextBlock text;
      text.paragraphs = {{0, 0, 0, u"Text"}};
      data.kindData = text.Encode(app.text);
    }
    return app.AddDefinition(type, name, data.Encode(app.text));
  };
  const uint16_t red = define(u"Red", {3});
  const uint16_t green = define(u"Green", {1, 3});
  const uint16_t blue = define(u"Blue", {});
  const uint16_t full = define(u"Full", {10, 11, 12, 13, 14, 15, 16, 3});
  const uint16_t text = define(u"Text", {3}, aw::kText);
  aw::Frame frame;
  for (const uint16_t def : {red, red, green, blue, blue, full, text}) frame.Place(def, 50, 50);
  constexpr uint16_t kQualifier = 0x8000;
  auto add = [](uint16_t reference, int16_t value) {
    return aw::Action(aw::kAnimatedObject, 32, reference,
                      {aw::ShortParam(3, value), aw::ExpressionParam(aw::evt::kExpression, {aw::IntToken(1)})});
  };
  aw::EventItem always = aw::Condition(aw::evt::kSystem, 0);
  always.flags = aw::evt::kEachPass;
  aw::EventItem countOne = aw::Condition(aw::kAnimatedObject, 31, kQualifier | 1,
                                         {aw::ExpressionParam(aw::evt::kComparison, {aw::IntToken(1)}, 0)});
  aw::EventProgram events;
  events.events = {aw::Event({always}, {add(kQualifier | 3, 0)}), aw::Event({always, countOne}, {add(blue, 1)})};
  frame.events = events;
  app.frames.push_back(frame);
  velm::PlayerApp* player = Create(aw::WriteApplication(app).bytes);
  ASSERT_NE(nullptr, player);
  // The checks end early on a failure, the application still going before
  // the injected clock.
  [&] {
    velm::RunFrame* run = StartFirstFrame(player);
    ASSERT_NE(nullptr, run);

    auto info = [&](uint16_t def) -> velm::RunObjectInfo* {
      for (uint32_t i = 0; i < run->ObjectInfoCount && run->ObjectInfos[i].Handle != 0xFFFF; ++i)
        if (run->ObjectInfos[i].Handle == def) return &run->ObjectInfos[i];
      return nullptr;
    };
    const struct {
      uint16_t def;
      std::vector<uint16_t> qualifiers;
    } records[] = {{red, {3}}, {green, {1, 3}}, {blue, {}}, {full, {10, 11, 12, 13, 14, 15, 16, 3}}, {text, {3}}};
    for (const auto& r : records) {
      SCOPED_TRACE(r.def);
      velm::RunObjectInfo* record = info(r.def);
      ASSERT_NE(nullptr, record);
      std::vector<uint16_t> expected = r.qualifiers;
      expected.resize(8, 0xFFFF);
      EXPECT_EQ(expected, std::vector<uint16_t>(record->Qualifiers, record->Qualifiers + 8));
    }

    ASSERT_EQ(0, velm::UpdateFrame());
    ASSERT_EQ(1u, run->LoopCount);
    const struct {
      uint16_t def;
      int32_t value0, value1;
    } expected[] = {{red, 1, 0}, {green, 1, 0}, {blue, 0, 1}, {full, 1, 0}, {text, 0, 0}};
    int objects = 0;
    for (uint32_t i = 0; i < run->MaxObjects; ++i) {
      velm::ObjectRecord* o = run->ObjectTable[i].object;
      if (!o) continue;
      for (const auto& e : expected) {
        if (o->DefHandle != e.def) continue;
        ++objects;
        SCOPED_TRACE(e.def);
        if (!o->Values() && e.def == text) continue;
        ASSERT_NE(nullptr, o->Values());
        EXPECT_EQ(e.value0, velm::GetObjectValue(o->Values(), 0).Int);
        EXPECT_EQ(e.value1, velm::GetObjectValue(o->Values(), 1).Int);
      }
    }
    EXPECT_EQ(7, objects);
  }();
  EndAndDestroy(player);
}

// A qualifier of three definitions, the first without objects: picking one
// of its objects at random counts the objects of every member and selects
// the one picked alone, so that the action adds to one object a pass; its
// expressions take the first member that has an object, and count them all.
TEST_F(Runtime, AQualifierReachesTheObjectsOfEveryMember) {
  velmtest::FakePlatform platform;
  velmtest::FakeMachine& m = platform.machine;
  aw::Application app;
  aw::ObjectData square = StillSquare(app, 8, aw::ObjectData::kValues | aw::ObjectData::kSprite, 4);
  square.values = {0, 0};
  square.qualifiers = {3};
  aw::ObjectData never = square;
  never.flags |= 0x20000;  // not created by the frame
  const uint16_t none = app.AddDefinition(aw::kAnimatedObject, u"None", never.Encode(app.text));
  const uint16_t first = app.AddDefinition(aw::kAnimatedObject, u"First", square.Encode(app.text));
  const uint16_t second = app.AddDefinition(aw::kAnimatedObject, u"Second", square.Encode(app.text));
  aw::Frame frame;
  frame.Place(none, 10, 10);
  frame.Place(first, 60, 50);
  frame.Place(first, 60, 90);
  frame.Place(second, 200, 50);
  frame.Place(second, 200, 90);
  frame.events = aw::AssembleEvents(R"(
    define q active@0x8003
    event
      if system 0 eachpass
      if q 33                     ; one of the qualifier's objects at random
      do q 32                     ; its value 0 + 1
        3 0
        22 1
    end
    event
      if system 0 eachpass
      do system 3                 ; global value 1: the qualifier's x
        52 1
        22 e(q, 11)
      do system 3                 ; global value 2: its object count
        52 2
        22 e(q, 15)
    end
  )");
  app.frames.push_back(frame);
  velm::PlayerApp* player = Create(aw::WriteApplication(app).bytes);
  ASSERT_NE(nullptr, player);
  [&] {
    velm::RunFrame* run = StartFirstFrame(player);
    ASSERT_NE(nullptr, run);
    constexpr int kPasses = 12;
    for (int pass = 0; pass < kPasses; ++pass) {
      m.now += 20;
      ASSERT_EQ(0, velm::UpdateFrame());
    }
    ASSERT_EQ(static_cast<uint32_t>(kPasses), run->LoopCount);
    int32_t sum = 0, objects = 0, secondPicked = 0;
    for (uint32_t i = 0; i < run->MaxObjects; ++i) {
      velm::ObjectRecord* o = run->ObjectTable[i].object;
      if (!o) continue;
      ++objects;
      ASSERT_NE(nullptr, o->Values());
      const int32_t picked = velm::GetObjectValue(o->Values(), 0).Int;
      sum += picked;
      if (o->DefHandle == second) secondPicked += picked;
    }
    EXPECT_EQ(4, objects);
    EXPECT_EQ(kPasses, sum) << "one object a pass";
    EXPECT_GT(secondPicked, 0) << "the last member's objects are picked too";
    EXPECT_EQ(60, velm::GetGlobalValue(player, 0)->Int) << "the first member with an object";
    EXPECT_EQ(4, velm::GetGlobalValue(player, 1)->Int);
  }();
  EndAndDestroy(player);
}

// A definition's qualifier words: up to the first 0xFFFF, and none from data
// too short to hold them or from no data (a loaded definition's data always
// holds them; the reads are bounded all the same).
TEST(FrameRuntime, DefinitionQualifierWords) {
  velm::ObjectDef shortDef{};
  uint8_t bytes[30];
  std::memset(bytes, 0, sizeof bytes);
  shortDef.Data = bytes;
  shortDef.DataSize = sizeof bytes;
  uint16_t words[8];
  velm::DefQualifiers(&shortDef, words);
  EXPECT_EQ(std::vector<uint16_t>(8, 0xFFFF), std::vector<uint16_t>(words, words + 8));
  velm::DefQualifiers(nullptr, words);
  EXPECT_EQ(std::vector<uint16_t>(8, 0xFFFF), std::vector<uint16_t>(words, words + 8));
  // Words after the end are not taken.
  uint8_t stored[64] = {};
  stored[20] = 7;
  stored[22] = stored[23] = 0xFF;
  stored[24] = 9;
  shortDef.Data = stored;
  shortDef.DataSize = sizeof stored;
  velm::DefQualifiers(&shortDef, words);
  EXPECT_EQ((std::vector<uint16_t>{7, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}),
            std::vector<uint16_t>(words, words + 8));
}

// The frame loop on an injected clock: without a new tick nothing runs; each
// tick one pass moves the ball; with machine-independent speed ten ticks give
// three logic passes and one display, the rest dropped; the first display
// update draws without presenting.
TEST_F(Runtime, PassesFollowTheApplicationsTicks) {
  for (bool independent : {false, true}) {
    SCOPED_TRACE(independent ? "machine-independent speed" : "one pass a tick");
    velmtest::FakePlatform platform;
    velmtest::FakeMachine& m = platform.machine;
    velm::MisOverride = 1;
    velm::MisValue = independent ? 1 : 0;
    aw::Application app;
    app.frames.push_back(BallFrame(app));
    velm::PlayerApp* player = Create(aw::WriteApplication(app).bytes);
    ASSERT_NE(nullptr, player);
    velm::RunFrame* run = StartFirstFrame(player);
    ASSERT_NE(nullptr, run);
    ASSERT_EQ(1u, run->ObjectCount);
    velm::ObjectRecord* ball = run->ObjectTable[0].object;
    ASSERT_NE(nullptr, ball);
    EXPECT_EQ(independent, (run->RunFrameFlags & velm::kRunFrameMachineIndependent) != 0);
    const int32_t x0 = ball->X;
    // Display updates counted by a draw task, which only a display update
    // runs: one waits before every update.
    static int displays;
    displays = 0;
    auto update = [] {
      velm::RunFrame* r = velm::CurrentRunFrame();
      if (!r->DrawTasksHead) velm::QueueDrawTask([](velm::DrawTask*) { ++displays; });
      return velm::UpdateFrame();
    };
    // An object count beyond what the table holds: the loop stops at the
    // table's end.
    run->ObjectCount += 100000;
    EXPECT_EQ(0, update());  // the first tick after the start
    run->ObjectCount -= 100000;
    EXPECT_EQ(1u, run->LoopCount);
    EXPECT_EQ(x0 + 2, ball->X) << "speed 16: two pixels a pass";
    EXPECT_EQ(1, displays) << "the first display update draws";
    EXPECT_EQ(1, run->FirstDisplayDone);
    ASSERT_NE(nullptr, GetUpdateList(run->Display));
    EXPECT_GT(GetUpdateList(run->Display)->count, 0) << "what it drew is not presented yet";
    for (int i = 0; i < 3; ++i) update();
    EXPECT_EQ(1u, run->LoopCount) << "no new tick, no pass";
    EXPECT_EQ(x0 + 2, ball->X);
    m.now += 200;  // ten ticks at 50 a second
    update();
    if (!independent) {
      EXPECT_EQ(2u, run->LoopCount);
      EXPECT_EQ(2, displays);
      update();
      EXPECT_EQ(2u, run->LoopCount) << "the other ticks are not caught up";
    } else {
      EXPECT_EQ(2u, run->LoopCount);
      EXPECT_EQ(2, run->CatchUpPasses) << "two more logic passes before a display";
      EXPECT_EQ(1, displays);
      update();
      update();
      EXPECT_EQ(4u, run->LoopCount);
      EXPECT_EQ(0, run->CatchUpPasses);
      EXPECT_EQ(2, displays) << "three passes, one display";
      update();
      EXPECT_EQ(4u, run->LoopCount) << "the other seven ticks are dropped";
      EXPECT_EQ(4u, run->CatchUpTarget) << "nine behind: the count when caught up (1) + 3";
    }
    EXPECT_EQ(0, GetUpdateList(run->Display)->count) << "later display updates present";
    EndAndDestroy(player);
    velm::Host.DisplayFlags = 0;
  }
}

// What "at once" allows a damaged frame's start, passes and end (the main
// window's destruction, Wine's 2 s, not counted): room for a loaded machine,
// where a frame takes up to a second and walking a damaged count took
// minutes.
constexpr ULONGLONG kAtOnceMs = 10000;

// A movement count far beyond the entries the definition's data holds: the
// frame's load (plug-in movements made, the mouse and controls scan), its
// passes and its end (plug-in movements released) walk only the entries the
// data holds, so the frame with the object starts, runs and ends at once
// (walking the stored count took seconds to minutes); the object moves by its
// one movement.
TEST_F(Runtime, AMovementCountBeyondTheDataIsBoundedByIt) {
  velmtest::FakePlatform platform;
  aw::Application app;
  aw::Frame frame = BallFrame(app);
  aw::Bytes& data = app.definitions[0].data;
  aw::SetU32(data, aw::GetU16(data, 6), 0xFFFFFFFF);
  app.frames.push_back(frame);
  const ULONGLONG start = GetTickCount64();
  velm::PlayerApp* player = Create(aw::WriteApplication(app).bytes);
  ASSERT_NE(nullptr, player);
  velm::RunFrame* run = StartFirstFrame(player);
  ASSERT_NE(nullptr, run);
  velm::ObjectRecord* ball = FirstObjectOf(run, 0);
  ASSERT_NE(nullptr, ball);
  const int32_t x0 = ball->X;
  for (int pass = 0; pass < 3; ++pass) {
    platform.machine.now += 20;
    velm::UpdateFrame();
  }
  EXPECT_GT(ball->X, x0) << "the one movement moves it";
  EXPECT_LT(EndAndDestroy(player) - start, kAtOnceMs);
}

// A frame placing one object of the ball's image that moves by `movement`,
// with three values, their flags and three strings.
aw::Frame MoverFrame(aw::Application& app, const aw::Movement& movement) {
  aw::Frame frame;
  const uint16_t image = app.AddImage(aw::ImageItem::FromPicture(aw::Picture(8, 8, 0x0000FF), aw::kMode24, 4, 4));
  aw::ObjectData mover;
  mover.movements.push_back(movement);
  aw::AnimationDirection still;
  still.frames = {image};
  aw::Animation animation;
  animation.directions[0] = still;
  mover.animations = {animation, animation};
  mover.values = {1, 2, 3};
  mover.valueFlags = 5;
  mover.strings = {u"one", u"", u"three"};
  frame.Place(app.AddDefinition(aw::kAnimatedObject, u"Mover", mover.Encode(app.text)), 100, 100);
  return frame;
}

// A path of two named nodes, looping.
aw::Movement TwoNodePath() {
  aw::PathMovement path;
  path.loop = 1;
  for (int i = 0; i < 2; ++i) {
    aw::PathNode node;
    node.dx = static_cast<int16_t>(i ? -40 : 40);
    node.name = std::u16string(i ? u"Back" : u"Out");
    path.nodes.push_back(node);
  }
  return aw::Movement::Path(path);
}

// Damaged blocks of a moving object's definition (its movements, its
// movement's own data, its animations, values and strings), each loaded by
// the frame's start, run for twenty passes and ended, every block the player
// makes ending against a guard page: each frame starts, runs and ends at
// once, reading nothing past its blocks.
TEST_F(Runtime, DamagedMovementAndAnimationBlocksRunAndEndAtOnce) {
  enum Block { kHeader, kMovements, kAnimations, kValues, kStrings };
  enum Mover { kBall, kPath, kPlatform, kRaceCar, kEightDirections, kMouse };
  struct Case {
    const char* what;
    Mover mover;
    Block block;
    uint32_t at;     // from the block's start (kHeader: the data's)
    uint32_t value;
    int width;       // 1, 2 or 4 bytes
  };
  // The movements block: u32 count, the entry {name, parameter, data offset,
  // data size}, then the movement data from 24 (its type at 26, its own data
  // from 36: the ball's speed; a path's node count, then its first node from
  // 46 with its size at 47, speed at 48, length at 58 and pause at 60). The
  // animations block: u16, u16 count, an i16 offset per animation; animation
  // 0's 32 direction offsets from 8, its direction {speeds, repeat, loop
  // back, u16 frame count, the frames}. The values and strings blocks start
  // with their u16 counts.
  // A direction offset that puts the direction's 8-byte header 4 bytes
  // before the data's end.
  constexpr uint32_t kNearTheEnd = 0xFFFFFFFE;
  const Case cases[] = {
      {"a movement count of 0xFFFFFFFF", kBall, kMovements, 0, 0xFFFFFFFF, 4},
      {"a movement data offset beyond the data", kBall, kMovements, 12, 0x7FFFFFFF, 4},
      {"a movement data size beyond the data", kBall, kMovements, 16, 0xFFFFFFF0, 4},
      {"a movement type beyond the table", kBall, kMovements, 26, 0xFFFF, 2},
      {"the plug-in movement type without a plug-in", kBall, kMovements, 26, 14, 2},
      {"a ball speed of 0xFFFF", kBall, kMovements, 36, 0xFFFF, 2},
      {"a movement name offset beyond the data", kBall, kMovements, 4, 0x7FFFFFFF, 4},
      {"movement data too small for its type's fields", kBall, kMovements, 16, 13, 4},
      {"an animation count of 0xFFFF", kBall, kAnimations, 2, 0xFFFF, 2},
      {"no animation with a table", kBall, kAnimations, 4, 0x80000000, 4},
      {"an animation offset beyond the data", kBall, kAnimations, 4, 0x7FF0, 2},
      {"a direction offset beyond the data", kBall, kAnimations, 8, 0x7FF0, 2},
      {"a direction offset of -1", kBall, kAnimations, 8, 0xFFFF, 2},
      {"a direction whose header runs past the data", kBall, kAnimations, 8, kNearTheEnd, 2},
      {"a direction frame count of 0x7FFF", kBall, kAnimations, 72 + 6, 0x7FFF, 2},
      {"a path node count of 0xFFFF", kPath, kMovements, 36, 0xFFFF, 2},
      {"a path node of size 0", kPath, kMovements, 47, 0, 1},
      {"a path node size beyond the data", kPath, kMovements, 47, 0xFF, 1},
      {"a path node of negative length", kPath, kMovements, 58, 0xFFFF, 2},
      {"a looping path whose node has no length", kPath, kMovements, 58, 0, 2},
      {"a path node speed of 255", kPath, kMovements, 48, 0xFF, 1},
      {"a path node pause of 0x7FFF", kPath, kMovements, 60, 0x7FFF, 2},
      {"path data that ends inside its first node", kPath, kMovements, 16, 24, 4},
      {"a platform gravity of 0xFFFF", kPlatform, kMovements, 44, 0xFFFF, 2},
      {"a platform jump strength of 0xFFFF", kPlatform, kMovements, 46, 0xFFFF, 2},
      {"a platform speed of 0xFFFF", kPlatform, kMovements, 36, 0xFFFF, 2},
      {"a platform jump control of 0xFFFF", kPlatform, kMovements, 42, 0xFFFF, 2},
      {"a race car speed of 0xFFFF", kRaceCar, kMovements, 36, 0xFFFF, 2},
      {"a race car rotation speed of 0xFFFF", kRaceCar, kMovements, 42, 0xFFFF, 2},
      {"a race car directions code of 0xFFFF", kRaceCar, kMovements, 46, 0xFFFF, 2},
      {"an eight-direction speed of 0xFFFF", kEightDirections, kMovements, 36, 0xFFFF, 2},
      {"an eight-direction mask of no direction", kEightDirections, kMovements, 44, 0, 4},
      {"a mouse box of the widest offsets", kMouse, kMovements, 36, 0x7FFF8000, 4},
      {"a values count of 0xFFFF", kBall, kValues, 0, 0xFFFF, 2},
      {"a strings count of 0xFFFF", kBall, kStrings, 0, 0xFFFF, 2},
      {"a values block at the data's last byte", kBall, kHeader, 38, kNearTheEnd, 2},
      {"a strings block at the data's last byte", kBall, kHeader, 40, kNearTheEnd, 2},
      {"a values block beyond the data", kBall, kHeader, 38, 0xFFFF, 2},
      {"a strings block beyond the data", kBall, kHeader, 40, 0xFFFF, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    velmtest::FakePlatform platform;
    aw::Application app;
    const aw::Movement movements[] = {aw::Movement::BouncingBall(16, 1), TwoNodePath(),
                                      aw::Movement::Platform(40, 30, 20, 1, 50, 60),
                                      aw::Movement::RaceCar(50, 20, 10, 40),
                                      aw::Movement::EightDirections(40, 10, 30),
                                      aw::Movement::Mouse(-20, 20, -10, 10)};
    aw::Frame frame = MoverFrame(app, movements[c.mover]);
    aw::Bytes& data = app.definitions[0].data;
    // The stored offsets: animations at 4, movements at 6, values at 38,
    // strings at 40.
    const uint32_t places[] = {0, 6, 4, 38, 40};
    const uint32_t block = c.block == kHeader ? 0 : aw::GetU16(data, places[c.block]), at = block + c.at;
    ASSERT_NE(c.block == kHeader, block != 0);
    ASSERT_LE(at + c.width, data.size());
    uint32_t value = c.value;
    if (c.value == kNearTheEnd)
      value = c.block == kHeader ? static_cast<uint32_t>(data.size()) - 1
                                 : static_cast<uint32_t>(data.size()) - 4 - (block + 8);
    if (c.width == 4) aw::SetU32(data, at, value);
    if (c.width == 2) aw::SetU16(data, at, static_cast<uint16_t>(value));
    if (c.width == 1) data[at] = static_cast<uint8_t>(value);
    app.frames.push_back(frame);
    const aw::Bytes bytes = aw::WriteApplication(app).bytes;
    const ULONGLONG start = GetTickCount64();
    struct GuardPages {
      GuardPages() { velm::SetGuardPageMode(true); }
      ~GuardPages() { velm::SetGuardPageMode(false); }
    } guard;
    velm::PlayerApp* player = Create(bytes);
    ASSERT_NE(nullptr, player);
    velm::RunFrame* run = StartFirstFrame(player);
    EXPECT_NE(nullptr, run);
    for (int pass = 0; run && pass < 20; ++pass) {
      platform.machine.now += 20;
      velm::UpdateFrame();
    }
    EXPECT_LT(EndAndDestroy(player) - start, kAtOnceMs);
  }
}

// A path that ends a second time (its program sets a speed again when it
// first ends) stays at its last node, and a reverse at its end then goes
// back along that node: it walked on past the last node record, reading
// the bytes behind the path as a node.
TEST_F(Runtime, APathEndedTwiceReversesAlongItsLastNode) {
  velmtest::FakePlatform platform;
  aw::Application app;
  aw::PathMovement path;
  for (int i = 0; i < 2; ++i) {
    aw::PathNode node;
    node.dx = 8;
    node.speed = 64;  // 8 pixels a pass
    path.nodes.push_back(node);
  }
  aw::Frame frame = MoverFrame(app, aw::Movement::Path(path));
  const uint16_t def = app.definitions[0].handle;
  frame.events = aw::AssembleEvents("define mover active@" + std::to_string(def) + R"(
    event
      if system 0 eachpass
      if mover 20         ; the path has ended in this pass
      if system 7         ; for the second time
        52 1
        23 = 1
      do mover 10         ; reverse
    end
    event
      if system 0 eachpass
      if mover 20
      do system 5         ; counted in global value 1
        52 1
        22 1
      do mover 6          ; on at speed 64
        22 64
    end
  )");
  app.frames.push_back(frame);
  velm::PlayerApp* player = Create(aw::WriteApplication(app).bytes);
  ASSERT_NE(nullptr, player);
  [&] {
    velm::RunFrame* run = StartFirstFrame(player);
    ASSERT_NE(nullptr, run);
    velm::ObjectRecord* mover = FirstObjectOf(run, def);
    ASSERT_NE(nullptr, mover);
    const auto* moving = reinterpret_cast<const velm::PathMovement*>(mover->Movement()->Own);
    for (int pass = 0; pass < 3 && velm::GetGlobalValue(player, 0)->Int < 2; ++pass) {
      platform.machine.now += 20;
      velm::UpdateFrame();
    }
    ASSERT_EQ(2, velm::GetGlobalValue(player, 0)->Int) << "the path ended twice";
    EXPECT_EQ(116, mover->X);
    EXPECT_EQ(1, moving->NodeIndex) << "back along the last node";
    EXPECT_EQ(1, moving->Reversed);
    EXPECT_TRUE(moving->CurrentNode >= moving->PathData && moving->CurrentNode < moving->PathData + moving->PathSize);
    platform.machine.now += 20;
    velm::UpdateFrame();
    EXPECT_EQ(108, mover->X);
  }();
  EndAndDestroy(player);
}

// Shots of a stored program: the shooter fires once, by the shoot action
// from its own place (the parent resolved by the program's preparation) or
// from a place of the frame, or by the shoot-towards action at the target;
// the shot flies right, meets the target, and the collision event destroys
// it and adds 1 to a counter.
TEST_F(Runtime, AShotOfTheProgramFliesToItsTarget) {
  velmtest::FakePlatform platform;
  aw::Application app;
  aw::ObjectData square = StillSquare(app, 8, aw::ObjectData::kMovements | aw::ObjectData::kSprite, 4);
  square.movements = {aw::Movement{}};
  aw::ObjectData notCreated = square;
  notCreated.flags |= 0x20000;  // placed, not created by the frame
  aw::ObjectData counter;
  counter.flags = 0;
  counter.kindData = aw::CounterDisplay{}.Encode();
  counter.counterBlock = aw::CounterBlock{}.Encode();
  const uint16_t shooterDef = app.AddDefinition(aw::kAnimatedObject, u"Shooter", square.Encode(app.text));
  const uint16_t targetDef = app.AddDefinition(aw::kAnimatedObject, u"Target", square.Encode(app.text));
  const uint16_t shotDef = app.AddDefinition(aw::kAnimatedObject, u"Shot", notCreated.Encode(app.text));
  const uint16_t hitsDef = app.AddDefinition(aw::kCounter, u"Hits", counter.Encode(app.text));
  const std::string names = "define shooter active@" + std::to_string(shooterDef) + "\ndefine target active@" +
                            std::to_string(targetDef) + "\ndefine shot active@" + std::to_string(shotDef) +
                            "\ndefine hits counter@" + std::to_string(hitsDef) + "\n";
  // No placement; speed 64: 8 pixels a pass.
  const std::string fired = " place=0xFFFF def=" + std::to_string(shotDef) + " speed=64\n";
  const struct {
    const char* what;
    std::string action;
    int32_t fromX;
  } cases[] = {
      {"from the shooter", "do shooter 29\n 18 parent=shooter dirs=1" + fired, 100},
      {"from a place", "do shooter 29\n 18 x=120 y=100 dirs=1" + fired, 120},
      {"towards the target", "do shooter 30\n 18 parent=shooter" + fired + " 16 parent=target\n", 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    aw::Application written = app;
    aw::Frame frame;
    frame.Place(shooterDef, 100, 100);
    frame.Place(targetDef, 160, 100);
    frame.Place(shotDef, 0, 0);
    frame.Place(hitsDef, 300, 300);
    frame.events = aw::AssembleEvents(names + R"(
      event
        if system 5 eachpass      ; once
        )" + c.action + R"(
      end
      event
        if shot 13                ; the shot meets the target
          1 target
        do shot 24                ; destroyed
        do hits 81                ; counted
          22 1
      end
    )");
    written.frames.push_back(frame);
    velm::PlayerApp* player = Create(aw::WriteApplication(written).bytes);
    ASSERT_NE(nullptr, player);
    [&] {
      velm::RunFrame* run = StartFirstFrame(player);
      ASSERT_NE(nullptr, run);
      velm::ObjectRecord* hits = FirstObjectOf(run, hitsDef);
      ASSERT_NE(nullptr, hits);
      std::vector<int32_t> flight;  // the shot's x after each pass that it lives
      for (int pass = 0; pass < 20; ++pass) {
        platform.machine.now += 20;
        ASSERT_EQ(0, velm::UpdateFrame());
        if (velm::ObjectRecord* flying = FirstObjectOf(run, shotDef)) flight.push_back(flying->X);
      }
      ASSERT_GT(flight.size(), 1u) << "the shot was made and flew";
      EXPECT_EQ(c.fromX, flight.front()) << "made at its place";
      for (size_t i = 1; i < flight.size(); ++i) EXPECT_EQ(flight[i - 1] + 8, flight[i]) << "8 pixels a pass";
      EXPECT_GE(flight.back(), 140) << "it reached the target";
      EXPECT_EQ(nullptr, FirstObjectOf(run, shotDef)) << "destroyed where it met the target";
      EXPECT_EQ(1, velm::CounterValue(velm::KindData<velm::CounterData>(hits)).Int);
    }();
    EndAndDestroy(player);
  }
}

// Positions relative to each of two objects of one definition (the
// shooters), placed after an object of another definition: shots from the
// gun of each shooter, objects created at each (by definition and by name)
// and two objects of a third definition set at one each, at the offset from
// its hot spot, at its action point, or at a distance and angle from its
// direction, land at the same places whatever the code and the layout the
// position is stored in: the shoot parameter under code 18 or 17 (28 bytes),
// the plain record (22 bytes), the creation record (26 bytes) and a record
// of the 20 bytes that end with the parent's resolved index under code 16 or
// 17. A code-17 parameter whose parent was left unresolved put every object
// at the object of the frame's first definition.
TEST_F(Runtime, PositionsAtEachObjectOfTheParentUnderEveryCodeAndLayout) {
  velmtest::FakePlatform platform;
  aw::Application app;
  // The shooters' image: 8 pixels, hot spot (4, 4), action point (7, 1).
  aw::ImageItem gun = aw::ImageItem::FromPicture(aw::Picture(8, 8, 0x0000FF), aw::kMode24, 4, 4);
  gun.actionX = 7;
  gun.actionY = 1;
  aw::ObjectData shooter = StillImage(app, gun, aw::ObjectData::kMovements | aw::ObjectData::kSprite);
  shooter.movements = {aw::Movement{}};
  aw::ObjectData shot = StillSquare(app, 4, aw::ObjectData::kMovements | aw::ObjectData::kSprite, 2);
  shot.movements = {aw::Movement{}};
  shot.flags |= 0x20000;  // placed, not created by the frame
  const uint16_t firstDef = app.AddDefinition(aw::kAnimatedObject, u"First", shooter.Encode(app.text));
  const uint16_t shooterDef = app.AddDefinition(aw::kAnimatedObject, u"Shooter", shooter.Encode(app.text));
  const uint16_t shotDef = app.AddDefinition(aw::kAnimatedObject, u"Shot", shot.Encode(app.text));
  const uint16_t moverDef = app.AddDefinition(aw::kAnimatedObject, u"Mover", shooter.Encode(app.text));
  const std::string names = "define shooter active@" + std::to_string(shooterDef) + "\ndefine mover active@" +
                            std::to_string(moverDef) + "\n";
  const std::string fired = " place=0xFFFF def=" + std::to_string(shotDef) + " speed=64 dirs=1\n";
  using Places = std::vector<std::pair<int32_t, int32_t>>;
  const Places shooters = {{100, 100}, {200, 150}};
  const struct {
    const char* what;
    std::string record;
    int32_t dx, dy;  // from each shooter's hot spot
  } cases[] = {
      {"hot spot", "parent=shooter x=5 y=-3", 5, -3},
      {"action point", "parent=shooter flags=2", 3, -3},
      {"distance and angle", "parent=shooter flags=1 dist=12 angle=8", 0, -12},  // up: the shooters face right
  };
  // The action, with what comes before its position; the codes and layouts
  // its position is stored in; the definition whose objects land at the
  // places. The creation by definition reads the record's placement and
  // definition; the others take any of the layouts: the plain record, the
  // creation record and the record's first 20 bytes under code 16 or 17.
  using Forms = std::vector<const char*>;
  const Forms shoots = {"18", "17"}, creations = {"16 as=9", "17 as=9"},
              records = {"16", "17 as=16", "16 as=9", "17 as=9", "16 bytes=20", "17 as=16 bytes=20"};
  const struct {
    const char* what;
    const char* action;
    const Forms& positions;
    uint16_t lands;
  } uses[] = {
      {"shoot", "do shooter 29", shoots, shotDef},
      {"create", "do create 0", creations, shotDef},
      {"create by name", "do create 1\n 45 \"Shot\"", records, shotDef},
      {"set position", "do mover 1", records, moverDef},
  };
  for (const auto& c : cases) {
    Places expected;
    for (const auto& [x, y] : shooters) expected.emplace_back(x + c.dx, y + c.dy);
    for (const auto& use : uses)
      for (const char* position : use.positions) {
        SCOPED_TRACE(std::string(c.what) + ", " + use.what + ", " + position);
        aw::Application written = app;
        aw::Frame frame;
        frame.Place(firstDef, 20, 40);
        for (const auto& [x, y] : shooters) frame.Place(shooterDef, x, y);
        frame.Place(shotDef, 0, 0);
        frame.Place(moverDef, 300, 30);
        frame.Place(moverDef, 330, 30);
        frame.events = aw::AssembleEvents(names + "event\n if system 5 eachpass\n " + use.action + "\n " +
                                          position + " " + c.record + fired + "end\n");
        written.frames.push_back(frame);
        velm::PlayerApp* player = Create(aw::WriteApplication(written).bytes);
        ASSERT_NE(nullptr, player);
        [&] {
          velm::RunFrame* run = StartFirstFrame(player);
          ASSERT_NE(nullptr, run);
          platform.machine.now += 20;
          ASSERT_EQ(0, velm::UpdateFrame());
          Places landed;
          for (uint32_t i = 0; i < run->MaxObjects; ++i)
            if (velm::ObjectRecord* o = run->ObjectTable[i].object; o && o->DefHandle == use.lands)
              landed.emplace_back(o->X, o->Y);
          std::sort(landed.begin(), landed.end());
          EXPECT_EQ(expected, landed);
        }();
        EndAndDestroy(player);
      }
  }
}

// Timer events of the frame's program run in the pass whose frame time
// reaches their due time, that pass included: a one-time event and a
// repeating one (two rounds 60 ms apart), both due 100 ms after the first
// pass, each counted in a global value.
TEST_F(Runtime, TimerEventsRunInThePassThatReachesTheirTime) {
  velmtest::FakePlatform platform;
  velmtest::FakeMachine& m = platform.machine;
  aw::Application app;
  aw::Frame frame = BallFrame(app);
  frame.events = aw::AssembleEvents(R"(
    event
      if system 5 eachpass        ; once
      do timer 1                  ; a one-time event in 100 ms
        2 100
        45 "once"
      do timer 2                  ; two rounds from 100 ms, 60 ms apart
        2 100
        22 2
        2 60
        45 "repeat"
    end
    event
      if timer 5
        45 "once"
      do system 5                 ; global value 1 + 1
        52 1
        22 1
    end
    event
      if timer 5
        45 "repeat"
      do system 5                 ; global value 2 + 1
        52 2
        22 1
    end
  )");
  app.frames.push_back(frame);
  velm::PlayerApp* player = Create(aw::WriteApplication(app).bytes);
  ASSERT_NE(nullptr, player);
  [&] {
    velm::RunFrame* run = StartFirstFrame(player);
    ASSERT_NE(nullptr, run);
    auto counted = [&](int32_t index) { return velm::GetGlobalValue(player, index)->Int; };
    const uint32_t start = run->FrameStartMs;
    const struct {
      uint32_t at;  // frame time of the pass
      int32_t once, repeat;
    } passes[] = {{0, 0, 0}, {60, 0, 0}, {100, 1, 1}, {130, 1, 1}, {160, 1, 2}, {200, 1, 2}};
    for (const auto& p : passes) {
      SCOPED_TRACE(p.at);
      m.now = start + p.at;
      EXPECT_EQ(0, velm::UpdateFrame());
      ASSERT_EQ(p.at, run->ElapsedMs);
      EXPECT_EQ(p.once, counted(0));
      EXPECT_EQ(p.repeat, counted(1));
    }
    EXPECT_EQ(nullptr, run->Timers) << "both done";
  }();
  EndAndDestroy(player);
}

// A pause until any key, asked by the frame's program, ends at a press of a
// joystick button; a button held when the pause begins must be released once
// before a press counts.
TEST_F(Runtime, APauseUntilAnyKeyWaitsForAJoystickButtonReleasedOnce) {
  const struct {
    const char* name;
    bool heldAtPause;
    std::vector<bool> buttons;  // at each pass after the pause
    size_t resumedAt;           // the pass that resumes
  } cases[] = {
      {"held at the pause", true, {true, true, false, false, true}, 4},
      {"released at the pause", false, {false, true}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    velmtest::FakePlatform platform;
    velmtest::FakeMachine& m = platform.machine;
    aw::Application app;
    aw::Frame frame = BallFrame(app);
    frame.events = aw::AssembleEvents(R"(
      event
        if system 5 eachpass      ; once
        do frame 18               ; pause until any key
      end
    )");
    app.frames.push_back(frame);
    velm::PlayerApp* player = Create(aw::WriteApplication(app).bytes);
    ASSERT_NE(nullptr, player);
    [&] {
      velm::RunFrame* run = StartFirstFrame(player);
      ASSERT_NE(nullptr, run);
      player->PlayersControls->kind[0] = velm::kControlJoystick1;
      m.joysticks[0].present = true;
      m.active = run->FrameWindow;
      m.joysticks[0].buttons = c.heldAtPause ? 1 : 0;
      m.advancePerWait = 20;
      EXPECT_EQ(0, velm::RunFramePass());
      ASSERT_EQ(1, run->PauseCount) << "paused by the program";
      EXPECT_EQ(c.heldAtPause ? 0 : 1, run->JoystickReleased);
      for (size_t i = 0; i < c.buttons.size(); ++i) {
        SCOPED_TRACE(i);
        m.joysticks[0].buttons = c.buttons[i] ? 1 : 0;
        m.now += 20;
        velm::UpdateFrame();
        EXPECT_EQ(i >= c.resumedAt ? 0 : 1, run->PauseCount);
      }
    }();
    EndAndDestroy(player);
  }
}

// The frame window destroyed in the middle of a pass (here by a draw task, as
// a plug-in could), alone or with the main window, with or without a frame
// handler (a plug-in's window procedure) that answers its WM_DESTROY itself or
// passes it on: the pass ends on the display it had, the application is told
// to quit, the player forgets the window (the main window and its display
// too when that goes, which full screen's end, putting back the main
// display's playfield, would otherwise write into), and ending and destroying
// the application free the display once. The displays live on guard pages,
// which fault once they are freed.
HWND g_doomedWindow = nullptr;
uint32_t g_destroyAnswer = 0;
int g_destroysSeen = 0;
uint32_t VELM_STDCALL AnswerDestroy(velm::RunFrame* run, HWND, UINT message, WPARAM, LPARAM) {
  if (message != WM_DESTROY) return 0;
  ++g_destroysSeen;
  run->handlerResult = 7;
  return g_destroyAnswer;
}
TEST_F(Runtime, AFrameWindowDestroyedDuringAPassEndsTheApplication) {
  const struct {
    const char* what;
    bool main;
    bool handler;
    uint32_t answer;
    bool fullScreen = false;  // on when the application ends
  } cases[] = {
      {"the frame window destroyed", false, false, 0},
      {"the main window destroyed", true, false, 0},
      {"a handler that lets the message go on", false, true, 0},
      {"a handler that answers it handled", false, true, velm::kHandlerHandled},
      {"a handler that answers with its result", false, true, velm::kHandlerResult | velm::kHandlerStop},
      {"a handler that passes it to the library", false, true, velm::kHandlerPassOn},
      {"a handler that answers it, the main window destroyed", true, true, velm::kHandlerHandled},
      {"a handler that passes it on, the main window destroyed", true, true, velm::kHandlerPassOn},
      {"the main window destroyed in full screen", true, false, 0, true},
      {"a handler that answers it, the main window destroyed in full screen", true, true, velm::kHandlerHandled, true},
      {"a handler that passes it on, the main window destroyed in full screen", true, true, velm::kHandlerPassOn, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    velmtest::FakePlatform platform;
    aw::Application app;
    app.frames.push_back(BallFrame(app));
    velm::SetGuardPageMode(true);
    velm::PlayerApp* player = Create(aw::WriteApplication(app).bytes);
    const bool started = player && velm::StartAppRun(player) == 1 && velm::StepAppRun(player, 1) >= 0 &&
                         velm::BeginFrame() == 0;
    velm::SetGuardPageMode(false);
    ASSERT_TRUE(started);
    const HWND frameWindow = player->FrameWindow;
    // The checks end early on a failure, the application still going before
    // the injected clock.
    [&] {
      velm::RunFrame* run = velm::CurrentRunFrame();
      ASSERT_NE(nullptr, run);
      ASSERT_EQ(1u, run->ObjectCount);
      ASSERT_TRUE(IsWindow(frameWindow));
      if (c.handler) run->WindowProcs[run->WindowProcCount++] = AnswerDestroy;
      g_destroyAnswer = c.answer;
      g_destroysSeen = 0;
      g_doomedWindow = c.main ? velm::Host.MainWindow : frameWindow;
      velm::QueueDrawTask([](velm::DrawTask*) { DestroyWindow(g_doomedWindow); });
      EXPECT_EQ(velm::kEndQuit, velm::UpdateFrame());
      EXPECT_FALSE(IsWindow(frameWindow));
      EXPECT_EQ(1u, run->LoopCount);
      EXPECT_EQ(nullptr, velm::Host.FrameWindow) << "the player forgets the window";
      if (c.main) {
        EXPECT_EQ(nullptr, velm::Host.MainWindow) << "the player forgets the main window";
        EXPECT_EQ(nullptr, velm::Host.MainDisplayWindow) << "and its display";
      }
      if (c.handler) {
        EXPECT_LE(1, g_destroysSeen) << "the handler saw it go";
      }
    }();
    velm::FullScreenOn = c.fullScreen ? 1 : 0;
    velm::EndAppRun(player);
    velm::DestroyPlayerApp(player);
    velm::FullScreenOn = 0;
    app_ = nullptr;
    EXPECT_EQ(nullptr, FindDisplayWindow(frameWindow)) << "the display went with the application";
    if (velm::Host.MainWindow) DestroyWindow(velm::Host.MainWindow);
    velm::Host.MainWindow = nullptr;
  }
}

// Each pass asks the system for the cursor only when the frame can use it:
// a frame whose events read the mouse (its x and y, a zone, an object under
// it) sees the cursor of the pass in its playfield; one holding a plug-in
// object or a movement plug-in, which may read the run frame's mouse words
// directly, has them filled every pass, and so does a frame of an application
// with an object plug-in loaded, which sees the run frame without an object in
// it (told of the frame's start, its window procedure called with the run
// frame); a captured mouse is asked every pass;
// a frame without any of them asks nothing, and a reader after its passes gets
// the cursor then, with the scroll position of the last pass's mouse step.
TEST_F(Runtime, TheCursorIsAskedOnlyByFramesThatReadIt) {
  // Events on the object "Ball" reading the mouse, whose value 0 shows what
  // they saw: its x, or 1 when the cursor is in the zone or over the object.
  // The zone (50, 45) to (51, 62) holds the cursor's (50, 61) only when its
  // corners are read as stored.
  enum Reader { kNoEvent, kMouseX, kMouseInZone, kMouseOverObject };
  const struct Case {
    const char* what;
    Reader reader;
    bool pluginMovement, pluginObject, mouseMovement;
    bool asksEveryPass;
    bool pluginLoaded = false;  // listed by the application, no object of it placed
  } cases[] = {
      {"nothing reads the mouse", kNoEvent, false, false, false, false},
      {"x of the mouse", kMouseX, false, false, false, true},
      {"the mouse in a zone", kMouseInZone, false, false, false, true},
      {"the mouse over the object", kMouseOverObject, false, false, false, true},
      {"a movement plug-in", kNoEvent, true, false, false, true},
      {"a plug-in object", kNoEvent, false, true, false, true},
      {"the mouse moving the object", kNoEvent, false, false, true, true},
      {"an object plug-in loaded without an object in the frame", kNoEvent, false, false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    velmtest::FakePlatform platform;
    velmtest::FakeMachine& m = platform.machine;
    velmtest::TestPluginsExtracted extracted;
    aw::Application app;
    // Without a sprite the object is under the cursor by its box alone.
    aw::ObjectData ball =
        StillSquare(app, 32, aw::ObjectData::kValues | aw::ObjectData::kMovements |
                                 (c.reader == kMouseOverObject ? 0u : static_cast<uint32_t>(aw::ObjectData::kSprite)));
    ball.values = {0};
    ball.movements.push_back(c.pluginMovement ? aw::Movement::Plugin(u"tmvt", 0)
                             : c.mouseMovement ? aw::Movement::Mouse(-100, 100, -100, 100)
                                               : aw::Movement::BouncingBall(0, 1));
    aw::Frame frame;
    const uint16_t def = app.AddDefinition(aw::kAnimatedObject, u"Ball", ball.Encode(app.text));
    frame.Place(def, 20, 30);
    if (c.pluginObject || c.pluginLoaded) {
      aw::ExtensionEntry entry;
      entry.name = u"tobj";
      app.extensions->entries = {entry};
    }
    if (c.pluginObject) {
      aw::ObjectData plugin;
      plugin.flags = 0;
      frame.Place(app.AddDefinition(aw::kFirstExtension, u"Plug-in", plugin.Encode(app.text)), 0, 0);
    }
    if (c.reader != kNoEvent) {
      aw::EventItem always = aw::Condition(aw::evt::kSystem, 0);
      always.flags = aw::evt::kEachPass;
      auto set = [&](aw::ExprToken value) {
        return aw::Action(aw::kAnimatedObject, 31, def,
                          {aw::ShortParam(3, 0), aw::ExpressionParam(aw::evt::kExpression, {value})});
      };
      aw::EventProgram events;
      if (c.reader == kMouseX) {
        events.events = {aw::Event({always}, {set(aw::OperandToken(aw::evt::kKeyboard, 0))})};
      } else {
        const aw::EventItem test =
            c.reader == kMouseInZone
                ? aw::Condition(aw::evt::kKeyboard, 2, 0, {aw::ZoneParam(aw::evt::kRaw, 50, 45, 51, 62)})
                : aw::Condition(aw::evt::kKeyboard, 3, 0, {aw::ObjectParam(def, aw::kAnimatedObject)});
        events.events = {aw::Event({always, test}, {set(aw::IntToken(1))})};
      }
      frame.events = events;
    }
    app.frames.push_back(frame);
    velm::PlayerApp* player = Create(aw::WriteApplication(app).bytes);
    ASSERT_NE(nullptr, player);
    [&] {
      velm::RunFrame* run = StartFirstFrame(player);
      ASSERT_NE(nullptr, run);
      velm::ObjectRecord* object = FirstObjectOf(run, def);
      ASSERT_NE(nullptr, object);
      // The cursor at (30, 31) of the frame window, over the ball (placed at
      // (20, 30), 32 pixels wide and high); the frame scrolled by (20, 30):
      // (50, 61) in the playfield.
      run->ScrollX = 20;
      run->ScrollY = 30;
      POINT cursor = {30, 31};
      ClientToScreen(run->FrameWindow, &cursor);
      m.cursor = cursor;
      constexpr int kPasses = 3;
      m.cursorQuestions = 0;
      for (int pass = 0; pass < kPasses; ++pass) {
        m.now += 20;
        velm::UpdateFrame();
        if (c.mouseMovement) continue;  // the words hold its motion
        if (c.asksEveryPass && c.reader == kNoEvent) {
          // Read straight from the record, as plug-ins do.
          EXPECT_EQ(30, run->MouseWinX);
          EXPECT_EQ(50, run->MouseX);
          EXPECT_EQ(61, run->MouseY);
        }
      }
      EXPECT_EQ(kPasses, run->LoopCount);
      EXPECT_EQ(c.asksEveryPass ? kPasses : 0, m.cursorQuestions);
      EXPECT_EQ(c.reader == kMouseX ? 50 : c.reader != kNoEvent ? 1 : 0, velm::GetObjectValue(object->Values(), 0).Int);
      if (c.asksEveryPass) return;
      // A reader after the passes, the cursor moved and the frame scrolled
      // since: the cursor now, the scroll of the pass.
      m.cursor.x += 5;
      run->ScrollX += 100;
      velm::ReadMousePosition(run);
      velm::ReadMousePosition(run);
      EXPECT_EQ(1, m.cursorQuestions);
      EXPECT_EQ(35, run->MouseWinX);
      EXPECT_EQ(55, run->MouseX);
      EXPECT_EQ(61, run->MouseY);
    }();
    EndAndDestroy(player);
  }
}

// The mouse over an object in a scrolled frame: a square of 32 pixels at
// (200, 150) in the playfield, the frame scrolled by the scroll action's path
// to (120, 100), so that it shows at (80, 50) in the window. With a sprite the
// object is under the cursor where its sprite was drawn, without one where its
// box lies; either way not where it would lie in the window unscrolled.
TEST_F(Runtime, TheMouseIsOverAnObjectWhereItShows) {
  const struct {
    const char* what;
    bool sprite;
    POINT cursor;  // in the frame window
    bool over;
  } cases[] = {
      {"a sprite, the cursor on it", true, {90, 60}, true},
      {"a sprite, the cursor at its bottom right corner", true, {111, 81}, true},
      {"a sprite, the cursor just beside it", true, {112, 60}, false},
      {"a sprite, the cursor where it would be unscrolled", true, {210, 160}, false},
      {"a box, the cursor on it", false, {90, 60}, true},
      {"a box, the cursor at its bottom right corner", false, {111, 81}, true},
      {"a box, the cursor just beside it", false, {112, 60}, false},
      {"a box, the cursor where it would be unscrolled", false, {210, 160}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    velmtest::FakePlatform platform;
    velmtest::FakeMachine& m = platform.machine;
    aw::Application app;
    aw::ObjectData square =
        StillSquare(app, 32, aw::ObjectData::kValues | (c.sprite ? static_cast<uint32_t>(aw::ObjectData::kSprite) : 0u));
    square.values = {0};
    aw::Frame frame;
    frame.virtualRect = std::array<int32_t, 4>{0, 0, 2000, 2000};
    const uint16_t def = app.AddDefinition(aw::kAnimatedObject, u"Square", square.Encode(app.text));
    frame.Place(def, 200, 150);
    aw::EventItem always = aw::Condition(aw::evt::kSystem, 0);
    always.flags = aw::evt::kEachPass;
    const aw::EventItem over = aw::Condition(aw::evt::kKeyboard, 3, 0, {aw::ObjectParam(def, aw::kAnimatedObject)});
    const aw::EventItem set = aw::Action(aw::kAnimatedObject, 31, def,
                                         {aw::ShortParam(3, 0), aw::ExpressionParam(aw::evt::kExpression, {aw::IntToken(1)})});
    aw::EventProgram events;
    events.events = {aw::Event({always, over}, {set})};
    frame.events = events;
    app.frames.push_back(frame);
    velm::PlayerApp* player = Create(aw::WriteApplication(app).bytes);
    ASSERT_NE(nullptr, player);
    [&] {
      velm::RunFrame* run = StartFirstFrame(player);
      ASSERT_NE(nullptr, run);
      velm::ObjectRecord* object = FirstObjectOf(run, def);
      ASSERT_NE(nullptr, object);
      ASSERT_EQ(c.sprite, object->Motion()->Sprite != nullptr);
      POINT away = {-500, -500};
      ClientToScreen(run->FrameWindow, &away);
      m.cursor = away;
      velm::ScrollDisplayTo(120 + run->WindowWidth / 2, 100 + run->WindowHeight / 2, -1, 3);
      m.now += 20;
      velm::UpdateFrame();  // scrolls and draws
      ASSERT_EQ(120, run->ScrollX);
      ASSERT_EQ(100, run->ScrollY);
      ASSERT_EQ(200, object->X);
      ASSERT_EQ(0, velm::GetObjectValue(object->Values(), 0).Int);
      POINT cursor = c.cursor;
      ClientToScreen(run->FrameWindow, &cursor);
      m.cursor = cursor;
      m.now += 20;
      velm::UpdateFrame();
      EXPECT_EQ(c.over ? 1 : 0, velm::GetObjectValue(object->Values(), 0).Int);
    }();
    EndAndDestroy(player);
  }
}

// Moving an object to another layer (common action 61, run by the frame's
// program): on a shown layer it stays shown; on a layer stored hidden, or
// one asked to hide in this pass (as a plug-in asks it), it is hidden.
TEST_F(Runtime, MovingToAHiddenLayerHidesTheObject) {
  enum Target { kShown = 2, kStoredHidden = 3, kHidingNow = 4 };
  for (const Target target : {kShown, kStoredHidden, kHidingNow}) {
    SCOPED_TRACE(target);
    velmtest::FakePlatform platform;
    aw::Application app;
    const aw::ObjectData square = StillSquare(app, 8, aw::ObjectData::kValues | aw::ObjectData::kSprite);
    const uint16_t def = app.AddDefinition(aw::kAnimatedObject, u"Square", square.Encode(app.text));
    aw::Frame frame;
    frame.layers.resize(4);
    frame.layers[2].flags = 0;
    frame.Place(def, 50, 50);
    frame.events = aw::AssembleEvents("event\n  if system 0 eachpass\n  do active@" + std::to_string(def) +
                                      " 61\n    22 " + std::to_string(static_cast<int>(target)) + "\nend\n");
    app.frames.push_back(frame);
    velm::PlayerApp* player = Create(aw::WriteApplication(app).bytes);
    ASSERT_NE(nullptr, player);
    [&] {
      velm::RunFrame* run = StartFirstFrame(player);
      ASSERT_NE(nullptr, run);
      velm::ObjectRecord* object = FirstObjectOf(run, def);
      ASSERT_NE(nullptr, object);
      ASSERT_NE(nullptr, object->Sprite());
      ASSERT_FALSE(object->Sprite()->State & velm::kSpriteHidden);
      if (target == kHidingNow) run->Frame->Layers[kHidingNow - 1].Flags |= velm::kLayerHideRequest;
      velm::UpdateFrame();
      EXPECT_EQ(target - 1, object->Layer);
      EXPECT_EQ(target != kShown, (object->Sprite()->State & velm::kSpriteHidden) != 0);
    }();
    EndAndDestroy(player);
  }
}

// A text placed by the frame flashes (common action 28, every 20 ms) and is
// destroyed 100 ms later by the common destroy action or the text's own:
// the frame only hides a text it placed, and the flash goes with the
// destruction, so that the text stays hidden in the passes after it.
TEST_F(Runtime, ADestroyedFlashingTextStaysHidden) {
  for (const int destroy : {24, 80}) {
    SCOPED_TRACE(destroy);
    velmtest::FakePlatform platform;
    aw::Application app;
    aw::TextBlock block;
    block.paragraphs = {{0, 0, 0, u"Flash"}};
    aw::ObjectData data;
    data.flags = aw::ObjectData::kMovements | aw::ObjectData::kSprite;
    data.kindData = block.Encode(app.text);
    const uint16_t def = app.AddDefinition(aw::kText, u"Text", data.Encode(app.text));
    aw::Frame frame;
    frame.Place(def, 40, 50);
    const std::string text = "text@" + std::to_string(def);
    frame.events = aw::AssembleEvents("event\n  if system 5 eachpass\n  do " + text +
                                      " 28\n    2 20\nend\n"
                                      "event\n  if timer 2\n    22 100\n  do " + text + " " +
                                      std::to_string(destroy) + "\nend\n");
    app.frames.push_back(frame);
    velm::PlayerApp* player = Create(aw::WriteApplication(app).bytes);
    ASSERT_NE(nullptr, player);
    [&] {
      velm::RunFrame* run = StartFirstFrame(player);
      ASSERT_NE(nullptr, run);
      velm::ObjectRecord* object = FirstObjectOf(run, def);
      ASSERT_NE(nullptr, object);
      ASSERT_NE(nullptr, object->Sprite());
      const uint32_t start = run->FrameStartMs;
      const struct {
        uint32_t at;  // frame time of the pass
        bool shown;
      } passes[] = {{0, false}, {30, true}, {60, false}, {100, false}, {130, false}, {160, false}, {200, false}};
      for (const auto& p : passes) {
        SCOPED_TRACE(p.at);
        platform.machine.now = start + p.at;
        EXPECT_EQ(0, velm::UpdateFrame());
        ASSERT_EQ(p.at, run->ElapsedMs);
        ASSERT_EQ(object, FirstObjectOf(run, def)) << "a placed text is kept";
        EXPECT_EQ(p.shown, !(object->Sprite()->State & velm::kSpriteHidden));
      }
    }();
    EndAndDestroy(player);
  }
}

// The players' control-pressed events of a pass whose controls changed: a
// fire button newly down raises them for the player with the changed bits
// (every event whose mask they hold); otherwise they are tested as a loop
// list, true where the mask's bits changed and are down. Player 1 plays on the
// keyboard: up arrow for up, shift for fire 1. A mask is a 16-bit word whose
// every bit must be set: one with a bit above the eight controls never holds,
// pressed or down.
TEST_F(Runtime, ChangedControlsRaiseThePlayersEvents) {
  velmtest::FakePlatform platform;
  velmtest::FakeMachine& m = platform.machine;
  aw::Application app;
  aw::ObjectData ball = StillSquare(app, 8, aw::ObjectData::kValues | aw::ObjectData::kSprite);
  ball.values = {0, 0, 0, 0, 0};
  aw::Frame frame;
  const uint16_t def = app.AddDefinition(aw::kAnimatedObject, u"Ball", ball.Encode(app.text));
  frame.Place(def, 20, 30);
  // Value 0 is set when fire 1 is pressed, value 1 when up is; values 2 to 4
  // by masks with bit 8 beside fire 1 (pressed, raised), up (pressed, tested
  // as a loop list) and up (down).
  auto pressed = [](int16_t mask) { return aw::Condition(aw::evt::kPlayers, 3, 0, {aw::ShortParam(0, mask)}); };
  auto set = [&](int16_t value) {
    return aw::Action(aw::kAnimatedObject, 31, def,
                      {aw::ShortParam(3, value), aw::ExpressionParam(aw::evt::kExpression, {aw::IntToken(1)})});
  };
  aw::EventItem always = aw::Condition(aw::evt::kSystem, 0);
  always.flags = aw::evt::kEachPass;
  aw::EventProgram events;
  events.events = {aw::Event({pressed(0x10)}, {set(0)}), aw::Event({pressed(0x01)}, {set(1)}),
                   aw::Event({pressed(0x110)}, {set(2)}), aw::Event({pressed(0x101)}, {set(3)}),
                   aw::Event({always, aw::Condition(aw::evt::kPlayers, 5, 0, {aw::ShortParam(0, 0x101)})}, {set(4)})};
  frame.events = events;
  app.frames.push_back(frame);
  velm::PlayerApp* player = Create(aw::WriteApplication(app).bytes);
  ASSERT_NE(nullptr, player);
  [&] {
    velm::RunFrame* run = StartFirstFrame(player);
    ASSERT_NE(nullptr, run);
    velm::ObjectRecord* object = FirstObjectOf(run, def);
    ASSERT_NE(nullptr, object);
    m.active = run->FrameWindow;
    velm::UpdateInputFocus();
    const struct Pass {
      const char* what;
      bool fire, up;
      int32_t value0, value1;
    } passes[] = {
        {"nothing down", false, false, 0, 0},
        {"fire pressed", true, false, 1, 0},
        {"fire held", true, false, 0, 0},
        {"up pressed, fire held", true, true, 0, 1},
        {"both released", false, false, 0, 0},
        {"both pressed at once", true, true, 1, 1},
        {"fire released, up held", false, true, 0, 0},
    };
    for (const Pass& p : passes) {
      SCOPED_TRACE(p.what);
      for (int n = 0; n < 5; ++n) {
        velm::RunValue zero = {};
        zero.Type = velm::kValueInteger;
        velm::SetObjectValue(object->Values(), n, zero);
      }
      m.asyncDown[VK_SHIFT] = p.fire;
      m.asyncDown[VK_UP] = p.up;
      m.now += 20;
      velm::UpdateFrame();
      EXPECT_EQ(p.value0, velm::GetObjectValue(object->Values(), 0).Int);
      EXPECT_EQ(p.value1, velm::GetObjectValue(object->Values(), 1).Int);
      EXPECT_EQ(0, velm::GetObjectValue(object->Values(), 2).Int) << "fire 1 and bit 8 pressed";
      EXPECT_EQ(0, velm::GetObjectValue(object->Values(), 3).Int) << "up and bit 8 pressed";
      EXPECT_EQ(0, velm::GetObjectValue(object->Values(), 4).Int) << "up and bit 8 down";
    }
  }();
  EndAndDestroy(player);
}

// Each pass asks the system for the players' keys only when the frame can
// read them. A frame holding a movement its player drives (race car, eight
// directions, platform), a condition testing the controls anywhere in its
// events (also one after the first of its event, or in a group inactive at
// the start: neither is in the lists that raise events), a plug-in object or
// a movement plug-in (which may read the run frame's player bytes directly),
// or recording its input asks for player 1's eight keys each pass and sees
// them. A frame without any of them asks nothing and leaves the player bytes
// at 0, the fire bits of a player the mouse drives still its buttons; a
// plug-in asking the host for a player's controls there gets them at once,
// and the frame reads them from then on. Held: up, right and fire 1.
TEST_F(Runtime, ThePlayersKeysAreAskedOnlyByFramesThatReadThem) {
  enum Reader { kNothing, kMovement, kControlDown, kControlPressed, kInactiveGroup, kPluginObject, kPluginLoaded,
                kRecording, kHostService, kMouse };
  const aw::Movement still = aw::Movement::BouncingBall(0, 1);
  const struct Case {
    const char* what;
    Reader reader;
    aw::Movement movement;
  } cases[] = {
      {"nothing reads the controls", kNothing, still},
      {"a race car", kMovement, aw::Movement::RaceCar(100, 100, 100, 100)},
      {"eight directions", kMovement, aw::Movement::EightDirections(100, 100, 100)},
      {"a platform movement", kMovement, aw::Movement::Platform(100, 100, 100, 0, 0, 0)},
      {"a movement plug-in", kMovement, aw::Movement::Plugin(u"tmvt", 0)},
      {"a control down after another condition", kControlDown, still},
      {"a control pressed", kControlPressed, still},
      {"a control down in a group inactive at the start", kInactiveGroup, still},
      {"a plug-in object", kPluginObject, still},
      {"a plug-in loaded without an object here", kPluginLoaded, still},
      {"recording the input", kRecording, still},
      {"a plug-in asking the host", kHostService, still},
      {"the mouse driving player 1", kMouse, aw::Movement::Mouse(-100, 100, -100, 100)},
  };
  constexpr uint8_t kHeld = 0x19;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    velmtest::FakePlatform platform;
    velmtest::FakeMachine& m = platform.machine;
    velmtest::TestPluginsExtracted extracted;
    aw::Application app;
    aw::ObjectData ball = StillSquare(app, 8, aw::ObjectData::kValues | aw::ObjectData::kMovements |
                                                  aw::ObjectData::kSprite);
    ball.values = {0};
    ball.movements.push_back(c.movement);
    aw::Frame frame;
    if (c.reader == kRecording) frame.header.flags |= 0x4000;  // no file named: nothing is written
    const uint16_t def = app.AddDefinition(aw::kAnimatedObject, u"Ball", ball.Encode(app.text));
    frame.Place(def, 200, 200);
    if (c.reader == kPluginObject || c.reader == kPluginLoaded) {
      aw::ExtensionEntry entry;
      entry.name = u"tobj";
      app.extensions->entries = {entry};
    }
    if (c.reader == kPluginObject) {
      aw::ObjectData plugin;
      plugin.flags = 0;
      frame.Place(app.AddDefinition(aw::kFirstExtension, u"Plug-in", plugin.Encode(app.text)), 0, 0);
    }
    // Events setting the ball's value 0 to 1 when they see the keys held.
    auto set = aw::Action(aw::kAnimatedObject, 31, def,
                          {aw::ShortParam(3, 0), aw::ExpressionParam(aw::evt::kExpression, {aw::IntToken(1)})});
    aw::EventItem always = aw::Condition(aw::evt::kSystem, 0);
    always.flags = aw::evt::kEachPass;
    const aw::EventItem down = aw::Condition(aw::evt::kPlayers, 5, 0, {aw::ShortParam(0, kHeld)});
    aw::EventProgram events;
    if (c.reader == kControlDown) events.events = {aw::Event({always, down}, {set})};
    if (c.reader == kControlPressed)
      events.events = {aw::Event({aw::Condition(aw::evt::kPlayers, 3, 0, {aw::ShortParam(0, 0x10)})}, {set})};
    if (c.reader == kInactiveGroup)
      events.events = {aw::Event({aw::Condition(aw::evt::kSystem, aw::evt::kGroupStart, 0, {aw::GroupParam(u"G", 1, 1)})}, {}),
                       aw::Event({down}, {set}),
                       aw::Event({aw::Condition(aw::evt::kSystem, aw::evt::kGroupEnd)}, {})};
    frame.events = events;
    app.frames.push_back(frame);
    velm::PlayerApp* player = Create(aw::WriteApplication(app).bytes);
    ASSERT_NE(nullptr, player);
    [&] {
      velm::RunFrame* run = StartFirstFrame(player);
      ASSERT_NE(nullptr, run);
      velm::ObjectRecord* object = FirstObjectOf(run, def);
      ASSERT_NE(nullptr, object);
      m.active = run->FrameWindow;
      m.asyncDown[VK_UP] = m.asyncDown[VK_RIGHT] = m.asyncDown[VK_SHIFT] = 1;
      m.keyboard[VK_LBUTTON] = 0x80;  // the mouse's left button: fire 1 of the players it drives
      const bool reads = c.reader != kNothing && c.reader != kHostService && c.reader != kMouse;
      constexpr int kPasses = 3;
      m.asyncQuestions = 0;
      for (int pass = 0; pass < kPasses; ++pass) {
        m.now += 20;
        velm::UpdateFrame();
        // A recording leaves the first pass alone.
        const bool read = reads && (c.reader != kRecording || pass > 0);
        EXPECT_EQ(read ? kHeld : c.reader == kMouse ? 0x10 : 0, run->PlayersInput[0]) << "pass " << pass;
      }
      EXPECT_EQ(reads ? 8 * (c.reader == kRecording ? kPasses - 1 : kPasses) : 0, m.asyncQuestions);
      if (c.reader == kMovement && c.movement.type != aw::Movement::kPlugin) {
        EXPECT_NE(200, object->X) << "the movement went right";
      }
      if (c.reader == kControlDown || c.reader == kControlPressed) {
        EXPECT_EQ(1, velm::GetObjectValue(object->Values(), 0).Int);
      }
      if (c.reader != kHostService) return;
      // The host's answer, as a plug-in asks for it; then every pass asks.
      auto ask = reinterpret_cast<int32_t (*)(velm::ObjectRecord*, int32_t)>(velm::RunObjectService(run, 253));
      EXPECT_EQ(kHeld, ask(object, 1));
      EXPECT_EQ(8, m.asyncQuestions);
      m.now += 20;
      velm::UpdateFrame();
      EXPECT_EQ(16, m.asyncQuestions);
      EXPECT_EQ(kHeld, run->PlayersInput[0]);
    }();
    EndAndDestroy(player);
  }
}

// The application's pause: through the hook a menu pauses the frame and its
// closing resumes it, a second pause without a resume counting once; a frame
// that paused itself stays paused; an application that keeps running while
// paused is stepped by window timer 11 instead.
TEST_F(Runtime, PauseFromMenusAndTheHeader) {
  auto hook = [](UINT message, WPARAM wParam, LPARAM lParam) {
    CWPSTRUCT record = {lParam, wParam, message, nullptr};
    velm::AppCallWndProcHook(0, 0, reinterpret_cast<LPARAM>(&record));
  };
  for (bool keepsRunning : {false, true}) {
    SCOPED_TRACE(keepsRunning ? "keeps running while paused" : "pauses the frame");
    aw::Application app;
    app.frames.push_back(BallFrame(app));
    if (keepsRunning) app.header.flags2 |= 0x8000;
    velm::PlayerApp* player = Create(aw::WriteApplication(app).bytes);
    ASSERT_NE(nullptr, player);
    velm::RunFrame* run = StartFirstFrame(player);
    ASSERT_NE(nullptr, run);
    hook(WM_INITMENU, 0, 0);
    hook(WM_INITMENUPOPUP, 0, 0);
    EXPECT_EQ(1u, player->PauseCount) << "the second pause counts once";
    EXPECT_EQ(keepsRunning ? 0 : 1, run->PauseCount);
    EXPECT_EQ(keepsRunning ? 1u : 0u, player->KeepAliveTimer);
    hook(WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    EXPECT_EQ(0u, player->PauseCount);
    EXPECT_EQ(0, run->PauseCount);
    EXPECT_EQ(0u, player->KeepAliveTimer);
    if (!keepsRunning) {
      velm::EnterFramePause();  // the frame pauses itself
      velm::PauseApplication();
      EXPECT_TRUE(player->RunFlags & velm::kRunPauseWhilePaused);
      velm::ResumeApplication();
      EXPECT_FALSE(player->RunFlags & velm::kRunPauseWhilePaused);
      EXPECT_EQ(1, run->PauseCount) << "the frame's own pause stays";
      velm::LeaveFramePause();
    }
    EndAndDestroy(player);
  }
}

// Objects the events paste into the background as obstacles (or platforms)
// get their collision plane at the frame's start though no backdrop needs
// it: a square pasted as an obstacle then blocks, and an object over it
// overlaps the background.
TEST_F(Runtime, PastedObstaclesHaveTheirCollisionPlane) {
  const struct {
    int16_t obstacle;
    uint32_t planes;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.obstacle);
    velmtest::FakePlatform platform;
    aw::Application app;
    const uint16_t block =
        app.AddDefinition(aw::kAnimatedObject, u"Block", StillSquare(app, 32, aw::ObjectData::kSprite).Encode(app.text));
    aw::ObjectData probe = StillSquare(app, 8, aw::ObjectData::kSprite | aw::ObjectData::kValues);
    probe.values = {0};
    const uint16_t ball = app.AddDefinition(aw::kAnimatedObject, u"Ball", probe.Encode(app.text));
    aw::Frame frame;
    frame.Place(block, 200, 100);
    frame.Place(ball, 210, 110);
    aw::EventItem always = aw::Condition(aw::evt::kSystem, 0);
    always.flags = aw::evt::kEachPass;
    aw::EventProgram events;
    events.events = {
        aw::Event({always}, {aw::Action(aw::kAnimatedObject, 80, block, {aw::ShortParam(43, c.obstacle)})}),
        aw::Event({always, aw::Condition(aw::kAnimatedObject, 22, ball)},
                  {aw::Action(aw::kAnimatedObject, 31, ball,
                              {aw::ShortParam(3, 0), aw::ExpressionParam(aw::evt::kExpression, {aw::IntToken(1)})})})};
    frame.events = events;
    app.frames.push_back(frame);
    velm::PlayerApp* player = Create(aw::WriteApplication(app).bytes);
    ASSERT_NE(nullptr, player);
    [&] {
      velm::RunFrame* run = StartFirstFrame(player);
      ASSERT_NE(nullptr, run);
      EXPECT_EQ(c.planes, run->Frame->CollisionMode);
      velm::ObjectRecord* object = FirstObjectOf(run, ball);
      ASSERT_NE(nullptr, object);
      for (int pass = 0; pass < 3; ++pass) {
        platform.machine.now += 20;
        velm::UpdateFrame();
      }
      EXPECT_EQ(c.obstacle == 1 ? 1 : 0, velm::GetObjectValue(object->Values(), 0).Int);
    }();
    EndAndDestroy(player);
  }
}

// A pause tells every plug-in object at its first level and its resume at
// the last: the plug-in's PauseRunObject and ContinueRunObject, once each.
TEST_F(Runtime, APauseTellsThePluginObjects) {
  velmtest::TestPluginsExtracted extracted;
  aw::Application app;
  aw::Frame frame = BallFrame(app);
  aw::ExtensionEntry entry;
  entry.name = u"tobj";
  app.extensions->entries = {entry};
  aw::ObjectData plugin;
  plugin.flags = 0;
  const uint16_t def = app.AddDefinition(aw::kFirstExtension, u"Plug-in", plugin.Encode(app.text));
  frame.Place(def, 0, 0);
  frame.Place(def, 10, 0);
  app.frames.push_back(frame);
  velm::PlayerApp* player = Create(aw::WriteApplication(app).bytes);
  ASSERT_NE(nullptr, player);
  [&] {
    velm::RunFrame* run = StartFirstFrame(player);
    ASSERT_NE(nullptr, run);
    ASSERT_NE(nullptr, player->Extensions[0]);
    const HMODULE module = player->Extensions[0]->Module;
    std::vector<uint32_t> numbers;
    for (uint32_t i = 0; i < run->MaxObjects; ++i)
      if (run->ObjectTable[i].object && run->ObjectTable[i].object->DefHandle == def)
        numbers.push_back(run->ObjectTable[i].object->Number);
    ASSERT_EQ(2u, numbers.size());
    TobjConfig config;
    velmtest::PluginEntry<TobjConfigureFn>(module, "TobjConfigure")(&config);
    velm::EnterFramePause();
    velm::EnterFramePause();
    velm::LeaveFramePause();
    char log[512] = {};
    velmtest::PluginEntry<TobjLogFn>(module, "TobjLog")(log, sizeof log);
    std::string expected;
    for (uint32_t n : numbers) expected += "PauseRunObject " + std::to_string(n) + "\n";
    EXPECT_EQ(expected, log) << "a nested pause and its end tell nothing";
    velm::LeaveFramePause();
    velmtest::PluginEntry<TobjLogFn>(module, "TobjLog")(log, sizeof log);
    for (uint32_t n : numbers) expected += "ContinueRunObject " + std::to_string(n) + "\n";
    EXPECT_EQ(expected, log);
  }();
  EndAndDestroy(player);
}

// The scroll bars' messages through the thread's hook, sent as a bar sends
// them (to its parent, or to the window whose own bar it is). A drag runs the
// bar's own loop, which holds the mouse from the press to the release: while
// the bar holds it, codes 0 to 3 and 5 to 7 pause the application; a step
// made by a key (the bar holds nothing, or another window holds the mouse,
// as a frame that captures it does) does not pause, since a bar stepped by a
// key need not send its end. The thumb's position (4) and the end of the
// scroll (8) resume; any other code does neither. A drag's pause ends too
// when its bar loses the mouse or goes without sending its end code, and not
// when another window loses the mouse.
TEST_F(Runtime, ScrollBarsPauseAndResumeThroughTheHook) {
  aw::Application app;
  app.frames.push_back(BallFrame(app));
  velm::PlayerApp* player = Create(aw::WriteApplication(app).bytes);
  ASSERT_NE(nullptr, player);
  ASSERT_NE(nullptr, StartFirstFrame(player));
  const HWND frameWindow = player->FrameWindow;
  ASSERT_NE(nullptr, frameWindow);
  auto makeBar = [&] {
    return CreateWindowExW(0, L"SCROLLBAR", nullptr, WS_CHILD | SBS_VERT, 0, 0, 16, 60, frameWindow, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  };
  HWND bar = makeBar();
  ASSERT_NE(nullptr, bar);
  enum Holder { kNobody, kTheBar, kAnotherWindow };
  struct Case {
    const char* what;
    bool control;  // a scroll bar control, else the window's own bar
    Holder holder;
  };
  const Case cases[] = {
      {"a control dragged", true, kTheBar},
      {"a control stepped by a key", true, kNobody},
      {"a control stepped by a key while the frame holds the mouse", true, kAnotherWindow},
      {"a window's own bar dragged", false, kTheBar},
      {"a window's own bar stepped by a key", false, kNobody},
  };
  for (const Case& c : cases) {
    const HWND scrolled = c.control ? bar : frameWindow;
    const LPARAM from = c.control ? reinterpret_cast<LPARAM>(bar) : 0;
    for (const UINT message : {WM_HSCROLL, WM_VSCROLL}) {
      for (WORD code = 0; code <= 9; ++code) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(message) + " code " + std::to_string(code));
        if (c.holder == kNobody) ReleaseCapture();
        else SetCapture(c.holder == kTheBar ? scrolled : (c.control ? frameWindow : bar));
        const bool pauses = c.holder == kTheBar && (code <= 3 || (code >= 5 && code <= 7));
        const bool resumes = code == SB_THUMBPOSITION || code == SB_ENDSCROLL;
        SendMessageW(frameWindow, message, MAKEWPARAM(code, 0), from);
        EXPECT_EQ(pauses ? 1u : 0u, player->PauseCount);
        velm::PauseApplication();
        SendMessageW(frameWindow, message, MAKEWPARAM(code, 0x55), from);
        EXPECT_EQ(resumes ? 0u : 1u, player->PauseCount);
        velm::ResumeApplication();
        ASSERT_EQ(0u, player->PauseCount);
      }
    }
  }
  // A drag's pause ended without its end code.
  const struct {
    const char* what;
    bool resumes;
    std::function<void()> end;
  } ends[] = {
      {"the bar loses the mouse", true, [] { ReleaseCapture(); }},
      {"another window takes the mouse", true, [&] { SetCapture(frameWindow); }},
      {"another window is told it lost the mouse", false, [&] { SendMessageW(frameWindow, WM_CAPTURECHANGED, 0, 0); }},
      {"the bar is destroyed", true, [&] { DestroyWindow(bar); }},
  };
  for (const auto& e : ends) {
    SCOPED_TRACE(e.what);
    if (!IsWindow(bar)) bar = makeBar();
    ASSERT_NE(nullptr, bar);
    SetCapture(bar);
    SendMessageW(frameWindow, WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), reinterpret_cast<LPARAM>(bar));
    ASSERT_EQ(1u, player->PauseCount);
    e.end();
    EXPECT_EQ(e.resumes ? 0u : 1u, player->PauseCount);
    ReleaseCapture();
    velm::ResumeApplication();
    ASSERT_EQ(0u, player->PauseCount);
  }
  if (IsWindow(bar)) DestroyWindow(bar);
  EndAndDestroy(player);
}

// What a pass does with the end requests: 5 pauses the frame and the frame
// goes on; 100 and -2 end it, with the frame-control conditions "end of
// frame" and "end of application" raised (also when the request comes from a
// window message while the pass waits for its time); 101 starts the frame
// again in place, its objects made afresh, and the frame goes on.
TEST_F(Runtime, PassesActOnTheEndRequests) {
  enum From { kRequest, kQuitCommand };
  const struct {
    const char* what;
    From from;
    int16_t request;
    int32_t result;
    bool endOfFrame, endOfApplication;
  } cases[] = {
      {"pause", kRequest, 5, 0, false, false},
      {"end from the menu", kRequest, 100, 100, true, true},
      {"end", kRequest, -2, -2, true, true},
      {"quit command during the wait", kQuitCommand, 0, -2, true, true},
      {"restart in place", kRequest, 101, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    velmtest::FakePlatform platform;
    aw::Application app;
    aw::ObjectData probe = StillSquare(app, 8, aw::ObjectData::kSprite | aw::ObjectData::kValues);
    probe.values = {0, 0};
    const uint16_t def = app.AddDefinition(aw::kAnimatedObject, u"Probe", probe.Encode(app.text));
    aw::Frame frame;
    frame.Place(def, 50, 60);
    auto set = [&](int16_t value) {
      return aw::Action(aw::kAnimatedObject, 31, def,
                        {aw::ShortParam(3, value), aw::ExpressionParam(aw::evt::kExpression, {aw::IntToken(1)})});
    };
    aw::EventProgram events;
    events.events = {aw::Event({aw::Condition(aw::evt::kFrameControl, 1)}, {set(0)}),
                     aw::Event({aw::Condition(aw::evt::kFrameControl, 3)}, {set(1)})};
    frame.events = events;
    app.frames.push_back(frame);
    velm::PlayerApp* player = Create(aw::WriteApplication(app).bytes);
    ASSERT_NE(nullptr, player);
    [&] {
      velm::RunFrame* run = StartFirstFrame(player);
      ASSERT_NE(nullptr, run);
      velm::ObjectRecord* object = FirstObjectOf(run, def);
      ASSERT_NE(nullptr, object);
      platform.machine.now += 20;
      ASSERT_EQ(0, velm::RunFramePass());
      object->X = 70;  // moved since the start
      platform.machine.now += 20;
      if (c.from == kQuitCommand)
        PostMessageW(velm::Host.MainWindow, WM_COMMAND, velm::kCommandQuit, 0);
      else
        run->EndRequest = c.request;
      EXPECT_EQ(c.result, velm::RunFramePass());
      velm::RunFrame* now = velm::CurrentRunFrame();
      ASSERT_NE(nullptr, now);
      velm::ObjectRecord* after = FirstObjectOf(now, def);
      ASSERT_NE(nullptr, after);
      EXPECT_EQ(c.endOfFrame ? 1 : 0, velm::GetObjectValue(after->Values(), 0).Int);
      EXPECT_EQ(c.endOfApplication ? 1 : 0, velm::GetObjectValue(after->Values(), 1).Int);
      if (c.request == 5) {
        EXPECT_EQ(1, now->PauseCount);
        EXPECT_EQ(0, now->EndRequest);
        velm::LeaveFramePause();
      }
      if (c.request == 101) {
        EXPECT_EQ(50, after->X) << "made afresh at its place";
        EXPECT_EQ(0u, now->LoopCount);
        EXPECT_EQ(0, now->EndRequest);
        platform.machine.now += 20;
        EXPECT_EQ(0, velm::RunFramePass()) << "the frame goes on";
        EXPECT_EQ(1u, velm::CurrentRunFrame()->LoopCount);
      }
    }();
    EndAndDestroy(player);
  }
}

// The main window's probe of a step made from inside a window message: on
// the first of its messages (the keep-alive timer's tick or a size message)
// it asks the frame's program for the request when told to (global value 1),
// lets a tick of the application's clock pass, hands the message on, and
// records what the step left once the window procedure is done.
struct WindowStepProbe {
  UINT message = 0;
  bool asks = false;
  WPARAM quitsAfter = 0;  // a menu command posted once the step is over (0: none)
  WNDPROC original = nullptr;
  int seen = 0;
  // What the step left.
  int32_t state = -1, frameIndex = -1;
  const velm::RunFrame* run = nullptr;
  uint32_t passes = 0;
  int32_t paused = 0;
  int32_t endsOfFrame = 0, endsOfApplication = 0, loaded = 0;
  bool saved = false;
  std::wstring file;
};
WindowStepProbe g_windowStep;

int32_t Global(int n) { return velm::GetGlobalValue(velm::CurrentApp(), n - 1)->Int; }
void SetGlobal(int n, int32_t value) {
  velm::RunValue v{};
  v.Int = value;
  velm::SetGlobalValue(velm::CurrentApp(), n - 1, v);
}

LRESULT CALLBACK ProbeWindowStep(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowStepProbe& p = g_windowStep;
  const bool watched = message == p.message && (message != WM_TIMER || wParam == velm::kStepTimer);
  if (!watched || p.seen++) return CallWindowProcW(p.original, window, message, wParam, lParam);
  if (p.asks) SetGlobal(1, 1);
  velmtest::fake->now += 100;
  const velm::RunFrame* before = velm::CurrentRunFrame();
  const uint32_t loops = before ? before->LoopCount : 0;
  const LRESULT result = CallWindowProcW(p.original, window, message, wParam, lParam);
  const velm::PlayerApp* app = velm::CurrentApp();
  p.state = app->State;
  p.frameIndex = app->CurrentFrame;
  p.run = velm::CurrentRunFrame();
  p.passes = p.run ? p.run->LoopCount - loops : 0;
  p.paused = p.run ? p.run->PauseCount : 0;
  p.endsOfFrame = Global(3);
  p.endsOfApplication = Global(4);
  p.loaded = Global(5);
  p.saved = GetFileAttributesW(p.file.c_str()) != INVALID_FILE_ATTRIBUTES;
  if (p.quitsAfter) PostMessageW(window, WM_COMMAND, p.quitsAfter, 0);
  return result;
}

class WindowSteps : public velmtest::PositionRequests {
 protected:
  // One step of the main loop on the fake clock.
  int Step() {
    platform_->Tick(100);
    return velm::StepAppRun(app_, 0);
  }

  // The main window stepping the application at once, as it does inside a
  // modal loop: the keep-alive timer's tick (WM_TIMER) or a size message.
  static void SendWindowStep(UINT message) {
    const HWND main = velm::Host.MainWindow;
    if (message == WM_TIMER) {
      SendMessageW(main, WM_TIMER, velm::kStepTimer, 0);
      return;
    }
    RECT client;
    GetClientRect(main, &client);
    SendMessageW(main, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
  }

  // The bytes of an application of four frames that keeps running while its
  // window is moved or sized, whose program makes `request` (FILE in it
  // standing for `file`) when global value 1 is 1 and counts its "end of
  // frame" and "end of application" events in global values 3 and 4; with
  // `savesAt9` global value 1 at 9 saves the position into `file`; with
  // `plugin` it lists the test object plug-in.
  static std::vector<uint8_t> WindowStepApplication(const std::string& request, const std::wstring& file,
                                                    bool savesAt9, bool plugin = false) {
    const std::string name = velmtest::AssemblerEscaped(file);
    std::string asked = request;
    const size_t at = asked.find("FILE");
    if (at != std::string::npos) asked.replace(at, 4, name);
    const std::string save = R"(
        event                   ; and at 9 saves the position
          if system 7 eachpass
            52 1
            23 = 9
          do system 3
            52 1
            22 0
          do frame 28
            63 ")" + name + R"("
            22 0
        end)";
    aw::Application app;
    app.header.flags2 |= velm::kFlags2RunWhilePaused;
    if (plugin) {
      aw::ExtensionEntry entry;
      entry.name = u"tobj";
      app.extensions->entries = {entry};
    }
    aw::Frame frame;
    frame.events = aw::AssembleEvents(R"(
        event                   ; global value 1 at 1 asks for the request
          if system 7 eachpass
            52 1
            23 = 1
          do system 3
            52 1
            22 2
          )" + asked + R"(
        end)" + (savesAt9 ? save : std::string()) + R"(
        event                   ; end of frame
          if frame 1
          do system 5
            52 3
            22 1
        end
        event                   ; end of application
          if frame 3
          do system 5
            52 4
            22 1
        end
      )");
    app.frames = {frame, frame, frame, frame};
    return aw::WriteApplication(app).bytes;
  }
};

// An application that keeps running while its window is moved or sized is
// stepped from inside the window's messages (the keep-alive timer's tick, a
// size message) while a modal move or size loop holds the thread: the
// end requests that the frame's program makes in such a step are carried
// out once, at the next ordinary step, as they would have been without the
// window; a position save is made at the end of the step's own pass, as at
// the end of any pass. The step leaves the frame running, one pass further,
// unpaused, no position loaded, having counted only the "end of frame"
// events of its pass (global value 3); the ordinary step then changes,
// pauses, restarts or ends the frame, or loads the position, as asked.
// Likewise when the window steps the application inside an ordinary pass's
// wait for its time (the pass then acts on the request), and when that pass
// made the request itself (the window's step then runs no pass). The frame's program
// counts "end of frame" in global value 3 and "end of application" in 4; a
// saved position keeps global value 5 (7), which the loads bring back.
TEST_F(WindowSteps, RequestsMadeInAWindowsStepAreCarriedOutAtTheNextOrdinaryStep) {
  enum How { kTick, kSize, kTickInTheWait, kTickAfterTheRequest };
  const struct {
    How how;
    const char* what;
  } hows[] = {{kTick, "the keep-alive timer's tick"},
              {kSize, "a size message"},
              {kTickInTheWait, "a tick inside an ordinary pass's wait"},
              {kTickAfterTheRequest, "a tick inside the wait of the pass that asked"}};
  enum Position { kNone, kSaves, kLoads, kLoadsAnotherFrame };
  const struct {
    const char* what;
    std::string action;
    Position position;
    int32_t frameAfter;  // -1: the application has ended
    int32_t pausedAfter;
    int32_t endsInTheStep;                   // "end of frame" events counted when the window's step is over
    int32_t endsOfFrame, endsOfApplication;  // and after the ordinary step
    bool afresh;                             // the frame made afresh, no pass run since
  } requests[] = {
      {"next frame", "do frame 0", kNone, 2, 0, 1, 1, 0, false},
      {"previous frame", "do frame 1", kNone, 0, 0, 1, 1, 0, false},
      {"jump to the fourth frame", "do frame 2\n 22 4", kNone, 3, 0, 1, 1, 0, false},
      {"restart the application, which clears the counts", "do frame 5", kNone, 0, 0, 1, 0, 0, false},
      {"pause", "do frame 3", kNone, 1, 1, 0, 0, 0, false},
      {"end the application", "do frame 4", kNone, -1, 0, 1, 1, 1, false},
      {"restart the frame in place", "do frame 6", kNone, 1, 0, 0, 0, 0, true},
      {"save the position", "do frame 28\n 63 \"FILE\"\n 22 0", kSaves, 1, 0, 0, 0, 0, false},
      {"load the position here", "do frame 29\n 63 \"FILE\"\n 22 0", kLoads, 1, 0, 0, 0, 0, false},
      {"load a position of the running frame", "do frame 30\n 63 \"FILE\"\n 22 0", kLoads, 1, 0, 0, 0, 0,
       false},
      {"load a position of another frame", "do frame 30\n 63 \"FILE\"\n 22 0", kLoadsAnotherFrame, 3, 0, 0, 0,
       0, false},
  };
  for (const auto& how : hows) {
    for (const auto& c : requests) {
      SCOPED_TRACE(std::string(how.what) + ": " + c.what);
      const std::wstring file = PositionFile();
      DeleteFileW(file.c_str());
      app_ = Create(WindowStepApplication(c.action, file, true));
      [&] {
        ASSERT_NE(nullptr, app_);
        velm::InstallPositionFiles();
        ASSERT_EQ(1, velm::StartAppRun(app_));
        ASSERT_EQ(1, velm::StepAppRun(app_, 1));
        app_->NextFrame = c.position == kLoadsAnotherFrame ? 3 : 1;
        ASSERT_EQ(1, Step());
        if (c.position != kNone && c.position != kSaves) {
          SetGlobal(5, 7);
          SetGlobal(1, 9);
          ASSERT_EQ(1, Step());
          ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(file.c_str())) << "saved";
          SetGlobal(5, 0);
        }
        if (c.position == kLoadsAnotherFrame) {
          app_->Frame->EndCode = velm::kEndJump;
          app_->Frame->Run->EndRequestParam = 0x8001;
          velm::FinishFrame();
          ASSERT_EQ(1, Step());
        }
        ASSERT_EQ(1, app_->CurrentFrame);
        const velm::RunFrame* run = velm::CurrentRunFrame();
        ASSERT_NE(nullptr, run);
        g_windowStep = WindowStepProbe{};
        g_windowStep.message = how.how == kSize ? WM_SIZE : WM_TIMER;
        g_windowStep.asks = how.how != kTickAfterTheRequest;
        g_windowStep.file = file;
        const HWND main = velm::Host.MainWindow;
        const LONG_PTR probe = reinterpret_cast<LONG_PTR>(ProbeWindowStep);
        g_windowStep.original = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(main, GWLP_WNDPROC, probe));
        velm::PauseApplication();  // as a modal move or size loop does
        ASSERT_NE(0u, app_->KeepAliveTimer);
        int result = 1;
        switch (how.how) {
          case kTick:
          case kSize:
            SendWindowStep(g_windowStep.message);
            break;
          case kTickAfterTheRequest:
            SetGlobal(1, 1);
            [[fallthrough]];
          case kTickInTheWait:
            PostMessageW(main, WM_TIMER, velm::kStepTimer, 0);
            result = Step();
            break;
        }
        ASSERT_NE(0, g_windowStep.seen) << "the window stepped the application";
        EXPECT_EQ(velm::kAppRunning, g_windowStep.state) << "the frame runs on";
        EXPECT_EQ(1, g_windowStep.frameIndex);
        EXPECT_EQ(run, g_windowStep.run);
        EXPECT_EQ(how.how == kTickAfterTheRequest ? 0u : 1u, g_windowStep.passes);
        EXPECT_EQ(0, g_windowStep.paused);
        EXPECT_EQ(c.endsInTheStep, g_windowStep.endsOfFrame);
        EXPECT_EQ(0, g_windowStep.endsOfApplication);
        EXPECT_EQ(0, g_windowStep.loaded) << "no position loaded yet";
        // The loads' file was saved before; the save is made by the pass
        // that asked for it, once its wait (holding the window's step) ends.
        const bool savedInTheStep = c.position == kSaves && how.how != kTickAfterTheRequest;
        EXPECT_EQ(savedInTheStep || c.position == kLoads || c.position == kLoadsAnotherFrame, g_windowStep.saved)
            << "saved by the step's own pass only";
        velm::ResumeApplication();  // the loop is over
        if (how.how == kTick || how.how == kSize) result = Step();
        EXPECT_EQ(c.frameAfter >= 0 ? 1 : 0, result);
        EXPECT_EQ(c.frameAfter >= 0 ? velm::kAppRunning : velm::kAppQuit, app_->State);
        if (c.frameAfter >= 0) {
          EXPECT_EQ(c.frameAfter, app_->CurrentFrame);
          const velm::RunFrame* now = velm::CurrentRunFrame();
          ASSERT_NE(nullptr, now);
          EXPECT_EQ(c.pausedAfter, now->PauseCount);
          if (c.afresh) {
            EXPECT_EQ(0u, now->LoopCount) << "made afresh";
          }
        }
        EXPECT_EQ(c.endsOfFrame, Global(3)) << "end of frame";
        EXPECT_EQ(c.endsOfApplication, Global(4)) << "end of application";
        EXPECT_EQ(c.position == kLoads || c.position == kLoadsAnotherFrame ? 7 : 0, Global(5)) << "loaded";
        EXPECT_EQ(c.position != kNone, GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) << "saved";
        EXPECT_TRUE(Messages().empty());
      }();
      velm::ResumeApplication();
      TearDown();
      SetUp();
    }
  }
}

// The frame's "end of frame" event (counted in global value 3 by its own
// program) is raised once at the frame's end, whichever steps made the
// requests: a window's step (the keep-alive timer's tick or a size message)
// asks for a pause, a position load, a restart in place, or a request that
// ends the frame, and the quit command follows (the menu's, once the loop is
// over: taken by the main loop before the next step, or inside an ordinary
// pass's wait that held the tick); or an ordinary pass asks and the quit
// command comes during its own wait. The quit is the player's command (end
// request -2), or a menu command of a plug-in's own whose window procedure
// writes the application menu's end request (100) into the run frame. The
// quit replaces what was asked and the application ends, "end of
// application" (global value 4) raised once. The requests that end the frame
// alone end it with one "end of frame".
TEST_F(WindowSteps, TheEndOfFrameIsRaisedOnceWhicheverStepsMadeTheRequests) {
  enum How { kTick, kSize, kTickInTheWait, kNoWindowStep };
  const struct {
    How how;
    const char* what;
  } hows[] = {{kTick, "the keep-alive timer's tick"},
              {kSize, "a size message"},
              {kTickInTheWait, "a tick inside an ordinary pass's wait"},
              {kNoWindowStep, "an ordinary pass"}};
  const struct {
    const char* what;
    const char* action;
    bool quit;              // the quit command follows
    int32_t frameAfter;     // -1: the application has ended
  } requests[] = {
      {"pause", "do frame 3", true, -1},
      {"load the position here", "do frame 29\n 63 \"FILE\"\n 22 0", true, -1},
      {"load a position", "do frame 30\n 63 \"FILE\"\n 22 0", true, -1},
      {"restart the frame in place", "do frame 6", true, -1},
      {"next frame", "do frame 0", true, -1},
      {"jump to the fourth frame", "do frame 2\n 22 4", true, -1},
      {"end the application", "do frame 4", true, -1},
      {"restart the application", "do frame 5", true, -1},
      {"next frame alone", "do frame 0", false, 2},
      {"previous frame alone", "do frame 1", false, 0},
      {"jump to the fourth frame alone", "do frame 2\n 22 4", false, 3},
      {"end the application alone", "do frame 4", false, -1},
  };
  // The plug-in's own menu command.
  constexpr WPARAM kPluginEnd = 40123;
  const struct {
    const char* what;
    bool plugin;
  } quits[] = {{"the quit command", false}, {"a plug-in writing the menu's end", true}};
  for (const auto& how : hows) {
    for (const auto& c : requests) {
      for (const auto& q : quits) {
        if (q.plugin && !c.quit) continue;
        SCOPED_TRACE(std::string(how.what) + ": " + c.what + (c.quit ? std::string(", then ") + q.what : ""));
        const std::wstring file = PositionFile();
        // The test's own reference to the plug-in keeps the answers it is
        // given until the player loads it.
        HMODULE plugin = nullptr;
        if (q.plugin) {
          plugin = LoadLibraryW(velmtest::TestPluginPath(L"tobj.vlx").c_str());
          ASSERT_NE(nullptr, plugin);
          TobjConfig config;
          config.Options = 0x80;  // its window procedure joins the frame's
          config.EndCommand = static_cast<uint16_t>(kPluginEnd);
          config.EndRequest = velm::kEndQuitMenu;
          config.EndRequestOffset = offsetof(velm::RunFrameHead, EndRequest);
          velmtest::PluginEntry<TobjConfigureFn>(plugin, "TobjConfigure")(&config);
        }
        {
          velmtest::TestPluginsExtracted extracted;
          app_ = Create(WindowStepApplication(c.action, file, false, q.plugin));
        }
        const WPARAM quit = !c.quit ? 0 : q.plugin ? kPluginEnd : WPARAM{velm::kCommandQuit};
        [&] {
          ASSERT_NE(nullptr, app_);
          velm::InstallPositionFiles();
          ASSERT_EQ(1, velm::StartAppRun(app_));
          ASSERT_EQ(1, velm::StepAppRun(app_, 1));
          app_->NextFrame = 1;
          ASSERT_EQ(1, Step());
          ASSERT_EQ(1, app_->CurrentFrame);
          g_windowStep = WindowStepProbe{};
          g_windowStep.message = how.how == kSize ? WM_SIZE : WM_TIMER;
          g_windowStep.asks = true;
          g_windowStep.quitsAfter = quit;
          g_windowStep.file = file;
          const HWND main = velm::Host.MainWindow;
          const LONG_PTR probe = reinterpret_cast<LONG_PTR>(ProbeWindowStep);
          g_windowStep.original = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(main, GWLP_WNDPROC, probe));
          int result = 1;
          if (how.how == kNoWindowStep) {
            SetGlobal(1, 1);
            if (quit) PostMessageW(main, WM_COMMAND, quit, 0);
            result = Step();
          } else {
            velm::PauseApplication();  // as the menu's loop does
            ASSERT_NE(0u, app_->KeepAliveTimer);
            switch (how.how) {
              case kTick:
              case kSize:
                SendWindowStep(g_windowStep.message);
                break;
              default:
                PostMessageW(main, WM_TIMER, velm::kStepTimer, 0);
                result = Step();
                break;
            }
            ASSERT_NE(0, g_windowStep.seen) << "the window stepped the application";
            EXPECT_EQ(0, g_windowStep.endsOfApplication);
            velm::ResumeApplication();  // the loop is over
            if (how.how != kTickInTheWait) {
              // The main loop takes the command before its next step.
              MSG message;
              while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
              result = Step();
            }
          }
          EXPECT_EQ(c.frameAfter >= 0 ? 1 : 0, result);
          EXPECT_EQ(c.frameAfter >= 0 ? velm::kAppRunning : velm::kAppQuit, app_->State);
          if (c.frameAfter >= 0) {
            EXPECT_EQ(c.frameAfter, app_->CurrentFrame);
          }
          EXPECT_EQ(1, Global(3)) << "end of frame";
          EXPECT_EQ(c.frameAfter >= 0 ? 0 : 1, Global(4)) << "end of application";
          if (plugin) {
            char log[2048] = {};
            velmtest::PluginEntry<TobjLogFn>(plugin, "TobjLog")(log, sizeof log);
            EXPECT_NE(nullptr, std::strstr(log, "WindowProc end 100")) << "the plug-in wrote the request: " << log;
          }
        }();
        velm::ResumeApplication();
        TearDown();
        if (plugin) FreeLibrary(plugin);
        SetUp();
      }
    }
  }
}

// While the application runs, the focus test hears of activation changes
// through the thread's hook: the flag follows the real active window across
// activations, a window made and destroyed and a deactivation, asking the
// system once after each change and not at all while nothing changes; once
// the run has ended every test asks again.
int activeQuestions = 0;
HWND WINAPI CountedActiveWindow() {
  ++activeQuestions;
  return GetActiveWindow();
}

TEST_F(Runtime, FocusFollowsActivationThroughTheHook) {
  aw::Application app;
  app.frames.push_back(aw::Frame{});
  velm::PlayerApp* player = Create(aw::WriteApplication(app).bytes);
  ASSERT_NE(nullptr, player);
  const velm::RunFrame* run = StartFirstFrame(player);
  ASSERT_NE(nullptr, run);
  const auto system = velm::Platform().getActiveWindow;
  velm::Platform().getActiveWindow = CountedActiveWindow;
  auto expectFollows = [&](const char* step, int focus) {
    SCOPED_TRACE(step);
    const int before = activeQuestions;
    velm::UpdateInputFocus();
    velm::UpdateInputFocus();
    const HWND active = GetActiveWindow();
    EXPECT_EQ(focus, active && (active == run->FrameWindow || active == run->MainWindow || active == run->TopWindow));
    EXPECT_EQ(focus, velm::InputFocusFlag);
    EXPECT_LE(activeQuestions - before, 1);
  };
  const HWND main = velm::Host.MainWindow;
  ShowWindow(main, SW_SHOW);
  SetActiveWindow(main);
  expectFollows("the main window", 1);
  HWND other = CreateWindowExW(0, L"STATIC", L"Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 120, 80, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(nullptr, other);
  expectFollows("another window made", 0);
  SetActiveWindow(main);
  expectFollows("the main window again", 1);
  SetActiveWindow(other);
  expectFollows("the other window again", 0);
  DestroyWindow(other);
  expectFollows("the other window destroyed", GetActiveWindow() == main ? 1 : 0);
  SetActiveWindow(main);
  expectFollows("the main window once more", 1);
  SetActiveWindow(nullptr);
  expectFollows("no active window", 0);
  SetActiveWindow(main);
  expectFollows("and back", 1);
  activeQuestions = 0;
  for (int pass = 0; pass < 5; ++pass) velm::UpdateInputFocus();
  EXPECT_EQ(0, activeQuestions) << "nothing changed";
  velm::EndAppRun(player);
  for (int pass = 0; pass < 2; ++pass) velm::UpdateInputFocus();
  EXPECT_EQ(2, activeQuestions) << "no hook after the run";
  velm::Platform().getActiveWindow = system;
  velm::DestroyPlayerApp(player);
  app_ = nullptr;
  DestroyWindow(velm::Host.MainWindow);
  velm::Host.MainWindow = nullptr;
}

// A data check that fails leaves the application without windows; its run
// ends at the frame start, silently.
TEST_F(Runtime, FailedDataCheckRunsNothing) {
  aw::Application app;
  app.frames.push_back(aw::Frame{});
  app.buildPath = u"C:\\Work\\x.exe";
  app.dataCheck = aw::DataCheck::kWrong;
  velm::PlayerApp* player = Create(aw::WriteApplication(app).bytes);
  ASSERT_NE(nullptr, player);
  EXPECT_EQ(nullptr, player->FrameWindow);
  EXPECT_EQ(nullptr, velm::Host.MainWindow);
  ASSERT_EQ(1, velm::StartAppRun(player));
  EXPECT_EQ(0, velm::StepAppRun(player, 0));
  EXPECT_EQ(velm::kAppQuit, player->State);
  EXPECT_TRUE(Boxes().empty());
  velm::EndAppRun(player);
}

// A frame whose event program cannot be read is not loaded, with the
// player's message: a damaged program block shows the file error; memory
// running out anywhere in the load shows the memory message or nothing, and a
// frame that loads always has its program.
TEST_F(Runtime, FrameEventErrorsAreThePlayersCodes) {
  {
    SCOPED_TRACE("a program block cut inside its blocks");
    aw::Application app;
    aw::Frame frame;
    frame.events.reset();
    aw::ChunkToWrite cut;
    cut.id = 0x333D;
    cut.body = {'E', 'R', '>', '>', 1, 0};
    frame.extraChunks.push_back(cut);
    app.frames.push_back(frame);
    ASSERT_NE(nullptr, Create(aw::WriteApplication(app).bytes));
    Boxes().clear();
    EXPECT_EQ(nullptr, velm::LoadFrame(0));
    ASSERT_EQ(1u, Boxes().size());
    EXPECT_EQ(StringOf(velm::kErrFile), Boxes()[0]);
    velm::DestroyPlayerApp(app_);
    app_ = nullptr;
  }
  SCOPED_TRACE("memory running out");
  aw::Application app;
  aw::Frame frame = BallFrame(app);
  aw::EventProgram events;
  events.events = {aw::Event({aw::Condition(aw::evt::kSystem, 0)}, {aw::Action(aw::evt::kSound, 1)})};
  frame.events = events;
  app.frames.push_back(frame);
  ASSERT_NE(nullptr, Create(aw::WriteApplication(app).bytes));
  int memoryMessages = 0;
  for (int skip = 0; skip < 400; ++skip) {
    Boxes().clear();
    velm::InjectAllocFailures(skip, 2);
    velm::FrameData* loaded = velm::LoadFrame(0);
    velm::ClearAllocFailures();
    if (loaded) {
      EXPECT_NE(nullptr, loaded->eventProgram) << "failure after " << skip;
      velm::FreeFrameData(loaded);
      app_->Frame = nullptr;
    }
    for (const std::wstring& box : Boxes()) {
      EXPECT_EQ(StringOf(velm::kErrMemory), box) << "failure after " << skip;
      ++memoryMessages;
    }
  }
  EXPECT_GT(memoryMessages, 0);
}

// Run-time globals: lives and scores complemented from the header, global
// values grown on demand (a floating value's slot holds a float), strings
// grown with empty slots, the image-file rule.
TEST(RunGlobals, ValuesStringsLivesAndScores) {
  aw::Application written;
  written.header.initialLives = 3;
  written.globalValues = {{false, 17, 0}, {true, 0, 2.5f}};
  written.globalStrings = {u"one", u"has imgFilesDontChange here"};
  written.frames.push_back(aw::Frame{});
  const aw::Bytes bytes = aw::WriteApplication(written).bytes;
  velm::MemorySource source(bytes.data(), static_cast<uint32_t>(bytes.size()));
  velm::PlayerApp app{};
  class Host final : public velm::ReaderHost {} host;
  ASSERT_EQ(0, velm::ReadAppDataHeader(source, &app, false, 0));
  ASSERT_EQ(0, velm::ReadAppChunks(source, &app, host));
  velm::InitRunGlobals(&app);
  ASSERT_NE(nullptr, app.PlayersLives);
  EXPECT_EQ(-4, app.PlayersLives[0]);
  EXPECT_EQ(-1, app.PlayersScores[3]);
  ASSERT_EQ(2u, app.GlobalValueCount);
  EXPECT_EQ(17, velm::GetGlobalValue(&app, 0)->Int);
  EXPECT_EQ(velm::kValueDouble, velm::GetGlobalValue(&app, 1)->Type);
  EXPECT_EQ(2.5, velm::GetGlobalValue(&app, 1)->Double);
  EXPECT_EQ(0, velm::GetGlobalValue(&app, 1000)->Int);
  EXPECT_EQ(1001u, app.GlobalValueCount);
  EXPECT_EQ(velm::kValueInteger, app.GlobalValues[500].Type);
  velm::RunValue* shared = velm::GetGlobalValue(&app, -1);
  EXPECT_EQ(0, shared->Int);
  EXPECT_EQ(shared, velm::GetGlobalValue(nullptr, 3));
  EXPECT_EQ(1, app.ImageFilesDontChange);
  EXPECT_STREQ(L"", velm::GetGlobalString(&app, 9));
  velm::SetGlobalString(&app, 5, L"six");
  EXPECT_EQ(6u, app.GlobalStringCount);
  EXPECT_STREQ(L"", velm::GetGlobalString(&app, 3));
  EXPECT_STREQ(L"six", velm::GetGlobalString(&app, 5));
  EXPECT_STREQ(L"one", velm::GetGlobalString(&app, 0));
  // A capital I does not count.
  {
    aw::Application capital;
    capital.globalStrings = {u"ImgFilesDontChange"};
    capital.frames.push_back(aw::Frame{});
    const aw::Bytes other = aw::WriteApplication(capital).bytes;
    velm::MemorySource otherSource(other.data(), static_cast<uint32_t>(other.size()));
    velm::PlayerApp second{};
    ASSERT_EQ(0, velm::ReadAppDataHeader(otherSource, &second, false, 0));
    ASSERT_EQ(0, velm::ReadAppChunks(otherSource, &second, host));
    velm::InitRunGlobals(&second);
    EXPECT_EQ(0, second.ImageFilesDontChange);
    velm::FreeRunGlobals(&second, true);
    velm::FreeStoredApp(&second);
  }
  // A sub-application sharing lives and scores uses its parent's arrays.
  velm::PlayerApp sub{};
  sub.Parent = &app;
  sub.ShareLives = sub.ShareScores = 1;
  velm::InitRunGlobals(&sub);
  EXPECT_EQ(app.PlayersLives, sub.PlayersLives);
  velm::FreeRunGlobals(&sub, true);
  EXPECT_NE(nullptr, app.PlayersLives) << "freeing the sub-application frees neither";
  velm::FreeRunGlobals(&app, true);
  velm::FreeStoredApp(&app);
}

TEST(FrameRuntime, TimerResolutionForTheFrameRate) {
  EXPECT_EQ(50u, velm::TimerResolutionFor(10));
  EXPECT_EQ(20u, velm::TimerResolutionFor(25));
  EXPECT_EQ(10u, velm::TimerResolutionFor(49));
  EXPECT_EQ(1u, velm::TimerResolutionFor(50));
  EXPECT_EQ(1u, velm::TimerResolutionFor(200));
}

// The halves hold as many collision pairs on every target: the sizes made for
// pairs of 8 bytes grow with the pairs' size (16 bytes on x86_64).
TEST(FrameRuntime, ValueBufferHalves) {
  const uint32_t pairs = sizeof(CollidingSprite) / 8;
  EXPECT_EQ(12288u * pairs, velm::ValueBufferHalfSize(0));
  EXPECT_EQ(15360u * pairs, velm::ValueBufferHalfSize(300));
  EXPECT_EQ(50176u * pairs, velm::ValueBufferHalfSize(1000));
}

TEST(FrameRuntime, RandomGenerator) {
  uint16_t seed = 0;
  EXPECT_EQ(0, velm::NextRandom(&seed, 6));
  EXPECT_EQ(1, seed);
  EXPECT_EQ(2, velm::NextRandom(&seed, 6));
  EXPECT_EQ(31416, seed);
  EXPECT_EQ(0, velm::NextRandom(&seed, 0));
}

// A fitted frame takes the monitor's size, and so do its virtual rectangle
// and its view; a stored rectangle as wide as the stored frame widens too.
TEST(FrameRuntime, FittedFrameOnTheMonitor) {
  struct Monitor final : velm::ReaderHost {
    void MonitorSize(int32_t* w, int32_t* h) override { *w = 1024, *h = 768; }
  } host;
  for (bool rect : {false, true}) {
    SCOPED_TRACE(rect ? "stored rectangle" : "no rectangle");
    aw::Application written;
    aw::Frame frame;
    frame.header.flags = 0x0100;
    if (rect) frame.virtualRect = std::array<int32_t, 4>{0, 0, 640, 2000};
    written.frames.push_back(frame);
    const aw::Bytes bytes = aw::WriteApplication(written).bytes;
    velm::MemorySource source(bytes.data(), static_cast<uint32_t>(bytes.size()));
    velm::PlayerApp app{};
    ASSERT_EQ(0, velm::ReadAppDataHeader(source, &app, false, 0));
    ASSERT_EQ(0, velm::ReadAppChunks(source, &app, host));
    velm::FrameData read{};
    ASSERT_EQ(0, source.Seek(app.FrameOffsets[0]));
    ASSERT_EQ(0, velm::ReadFrameChunks(source, app.FrameEnds[0], &app, &read, host));
    EXPECT_EQ(1024, read.Header.Width);
    EXPECT_EQ(768, read.Header.Height);
    EXPECT_EQ(640, read.StoredWidth);
    EXPECT_EQ(1024, read.VirtualRect[2]);
    EXPECT_EQ(rect ? 2000 : 768, read.VirtualRect[3]);
    const int width = velm::MonitorWidth, height = velm::MonitorHeight;
    velm::MonitorWidth = 1024, velm::MonitorHeight = 768;
    velm::ComputeViewSize(&app, &read);
    velm::MonitorWidth = width, velm::MonitorHeight = height;
    EXPECT_EQ(1024, read.ViewWidth);
    EXPECT_EQ(768, read.ViewHeight);
    velm::FreeStoredFrame(&read);
    velm::FreeStoredApp(&app);
  }
}

// The file source reads ahead: reads inside, across and beyond its window
// and large reads give the file's bytes; another source on the same handle,
// used in between, does not disturb it; a read past the end fails and moves
// nothing; at its end the file's position is the source's.
TEST(FrameRuntime, FileSourceReadsAhead) {
  velmtest::TempFolder folder;
  aw::Bytes bytes(40000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  const std::wstring path = folder.Make(L"source.dat", bytes);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  auto expect = [&](const std::vector<uint8_t>& got, size_t at) {
    for (size_t i = 0; i < got.size(); ++i)
      if (got[i] != bytes[at + i]) return testing::AssertionFailure() << "byte " << at + i;
    return testing::AssertionSuccess();
  };
  {
    velm::FileHandleSource source(file);
    EXPECT_EQ(40000u, source.Size());
    std::vector<uint8_t> got(10);
    ASSERT_EQ(0, source.Seek(100));
    ASSERT_EQ(FILE_OK, source.Read(got.data(), 10));
    EXPECT_TRUE(expect(got, 100));
    got.resize(3000);
    ASSERT_EQ(FILE_OK, source.Read(got.data(), 3000));
    EXPECT_TRUE(expect(got, 110));
    {
      velm::FileHandleSource other(file);
      std::vector<uint8_t> elsewhere(8);
      ASSERT_EQ(0, other.Seek(30000));
      ASSERT_EQ(FILE_OK, other.Read(elsewhere.data(), 8));
      EXPECT_TRUE(expect(elsewhere, 30000));
    }
    got.resize(6000);  // past the window the source read ahead
    ASSERT_EQ(FILE_OK, source.Read(got.data(), 6000));
    EXPECT_TRUE(expect(got, 3110));
    got.resize(20000);  // a large read
    ASSERT_EQ(FILE_OK, source.Read(got.data(), 20000));
    EXPECT_TRUE(expect(got, 9110));
    EXPECT_EQ(29110u, source.Position());
    got.resize(12000);
    EXPECT_EQ(ERR_EOF, source.Read(got.data(), 12000));
    EXPECT_EQ(29110u, source.Position());
    EXPECT_EQ(ERR_READ, source.Seek(40001));
    ASSERT_EQ(0, source.Seek(39990));
    got.resize(10);
    ASSERT_EQ(FILE_OK, source.Read(got.data(), 10));
    EXPECT_TRUE(expect(got, 39990));
    ASSERT_EQ(0, source.Seek(5));
  }
  EXPECT_EQ(5, GetFileHandlePosition(file));
  CloseHandle(file);
}

// A stored icon bitmap of 16 x 16 pixels of 4 bits: the header (twice the
// height, colour and mask), 16 colours, 128 bytes of colour and 64 of mask,
// all zero.
std::vector<uint8_t> IconDib() {
  std::vector<uint8_t> dib(40 + 16 * 4 + 128 + 64, 0);
  BITMAPINFOHEADER header = {};
  header.biSize = 40;
  header.biWidth = 16;
  header.biHeight = 32;
  header.biPlanes = 1;
  header.biBitCount = 4;
  std::memcpy(dib.data(), &header, 40);
  return dib;
}

// An icon's mask lies after the colour bits the header describes (a 4-bit
// 16 x 16 icon: 128 bytes of colour); a bitmap shorter than its mask gives none.
TEST(FrameRuntime, IconFromAStoredBitmap) {
  std::vector<uint8_t> dib = IconDib();
  HICON icon = velm::CreateIconFromDib(dib.data(), static_cast<uint32_t>(dib.size()));
  ASSERT_NE(nullptr, icon);
  DestroyIcon(icon);
  EXPECT_EQ(nullptr, velm::CreateIconFromDib(dib.data(), static_cast<uint32_t>(dib.size() - 1)));
  dib[offsetof(BITMAPINFOHEADER, biBitCount)] = 8;  // 256 colours and 256 bytes of colour: the same bytes are too few
  EXPECT_EQ(nullptr, velm::CreateIconFromDib(dib.data(), static_cast<uint32_t>(dib.size())));
}

// Only the uncompressed form with at most its table's colours is an icon: a
// compressed header or one claiming more colours than the table holds would
// have the system read rows or colours that the layout check never measured
// (the bitmap ends against a guard page).
TEST(FrameRuntime, IconsTheLayoutDoesNotDescribeAreRefused) {
  const struct {
    const char* what;
    uint32_t compression, coloursUsed;
  } cases[] = {{"run-length compressed, 4 bits", BI_RLE4, 0}, {"run-length compressed, 8 bits", BI_RLE8, 0},
               {"bit fields", BI_BITFIELDS, 0}, {"more colours used than the table holds", BI_RGB, 4096}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t size = 40 + 16 * 4 + 128 + 64;
    uint8_t* dib = static_cast<uint8_t*>(velm::GuardAlloc(size, 1));
    std::memset(dib, 0x11, size);
    BITMAPINFOHEADER header = {};
    header.biSize = 40;
    header.biWidth = 16;
    header.biHeight = 32;
    header.biPlanes = 1;
    header.biBitCount = 4;
    header.biCompression = c.compression;
    header.biClrUsed = c.coloursUsed;
    std::memcpy(dib, &header, 40);
    HICON icon = velm::CreateIconFromDib(dib, size);
    EXPECT_EQ(nullptr, icon);
    if (icon) DestroyIcon(icon);
    velm::GuardFree(dib);
  }
}

// The objects the frame places are made before its event program is
// prepared: they take part in the sprite collision tests at first, and the
// preparation leaves the tests on for the definitions a collision event
// concerns, off for the others. A ball moving onto a placed wall raises the
// collision of the two from the frame's first passes.
TEST_F(Runtime, PlacedObjectsMeetThroughTheirSprites) {
  aw::Application app;
  aw::ObjectData mover = StillSquare(app, 16, aw::ObjectData::kMovements | aw::ObjectData::kSprite);
  mover.movements.push_back(aw::Movement::BouncingBall(40, 1u << 0));
  const uint16_t moverDef = app.AddDefinition(aw::kAnimatedObject, u"Mover", mover.Encode(app.text));
  const uint16_t wallDef = app.AddDefinition(
      aw::kAnimatedObject, u"Wall", StillSquare(app, 16, aw::ObjectData::kSprite).Encode(app.text));
  const uint16_t idleDef = app.AddDefinition(
      aw::kAnimatedObject, u"Idle", StillSquare(app, 16, aw::ObjectData::kSprite).Encode(app.text));
  aw::Frame frame;
  frame.Place(moverDef, 20, 50);
  frame.Place(wallDef, 100, 50);
  frame.Place(idleDef, 300, 50);
  frame.events = aw::AssembleEvents("define mover active@" + std::to_string(moverDef) + "\ndefine wall active@" +
                                    std::to_string(wallDef) + R"(
    event
      if mover 13     ; collides with another object
        1 wall
      do mover 4      ; stop
    end
  )");
  app.frames.push_back(frame);
  ASSERT_NE(nullptr, Create(aw::WriteApplication(app).bytes));
  ASSERT_EQ(1, velm::StartAppRun(app_));
  ASSERT_EQ(1, velm::StepAppRun(app_, 0));
  velm::RunFrame* run = velm::CurrentRunFrame();
  ASSERT_NE(nullptr, run);
  for (const uint16_t def : {moverDef, wallDef, idleDef}) {
    velm::ObjectRecord* object = FirstObjectOf(run, def);
    ASSERT_NE(nullptr, object);
    ASSERT_NE(nullptr, object->Motion()->Sprite);
    EXPECT_EQ(def != idleDef, (GetSpriteFlags(run->Display, object->Motion()->Sprite) & SPR_COLLIDE) != 0)
        << "definition " << def;
  }
  velm::ObjectRecord* ball = FirstObjectOf(run, moverDef);
  for (int pass = 0; pass < 100 && ball->Motion()->Speed; ++pass) ASSERT_EQ(1, velm::StepAppRun(app_, 0));
  EXPECT_EQ(0, ball->Motion()->Speed) << "the collision stopped the ball";
  EXPECT_LT(ball->X, 100) << "before it passed the wall";
  EXPECT_GT(ball->X, 70);
  velm::EndAppRun(app_);
}

// A crowded frame: forty moving squares over eight walls, all at one spot,
// and an event adding 1 to a square's value for each wall it meets. Every
// square's collision test of a pass takes its pairs (and the events it
// raises their selections) from the pass's half of the value buffer, kept to
// the end of the pass, and a test runs only while room for a pair per object
// is left: the half is sized for the pairs' real size, so every square meets
// the walls on the first pass (with the 32-bit size, about half on x86_64).
TEST_F(Runtime, ACrowdedFrameTestsEveryObjectsCollisions) {
  velmtest::FakePlatform platform;
  aw::Application app;
  aw::ObjectData mover = StillSquare(app, 16, aw::ObjectData::kMovements | aw::ObjectData::kValues |
                                                  aw::ObjectData::kSprite);
  mover.movements.push_back(aw::Movement::BouncingBall(8, 1u << 0));
  mover.values = {0};
  const uint16_t moverDef = app.AddDefinition(aw::kAnimatedObject, u"Mover", mover.Encode(app.text));
  const uint16_t wallDef = app.AddDefinition(
      aw::kAnimatedObject, u"Wall", StillSquare(app, 16, aw::ObjectData::kSprite).Encode(app.text));
  constexpr int kMovers = 40, kWalls = 8;
  aw::Frame frame;
  for (int i = 0; i < kWalls; ++i) frame.Place(wallDef, 100, 100);
  for (int i = 0; i < kMovers; ++i) frame.Place(moverDef, 100, 100);
  frame.events = aw::AssembleEvents("maxobjects 100\ndefine mover active@" + std::to_string(moverDef) +
                                    "\ndefine wall active@" + std::to_string(wallDef) + R"(
    event
      if mover 13     ; collides with another object
        1 wall
      do mover 32     ; add to value A
        3 0
        22 1
    end
  )");
  app.frames.push_back(frame);
  ASSERT_NE(nullptr, Create(aw::WriteApplication(app).bytes));
  velm::RunFrame* run = StartFirstFrame(app_);
  ASSERT_NE(nullptr, run);
  ASSERT_EQ(static_cast<uint32_t>(kMovers + kWalls), run->ObjectCount);
  ASSERT_EQ(0, velm::UpdateFrame());
  ASSERT_EQ(1u, run->LoopCount);
  int met = 0;
  for (uint32_t i = 0; i < run->MaxObjects; ++i) {
    velm::ObjectRecord* o = run->ObjectTable[i].object;
    if (o && o->DefHandle == moverDef && velm::GetObjectValue(o->Values(), 0).Int > 0) ++met;
  }
  EXPECT_EQ(kMovers, met) << "squares that met the walls on the first pass";
  velm::EndAppRun(app_);
}
// The icon's pixels: its colour bitmap from the palette, its mask from the
// bits after the colour, rows bottom up as stored. A 4-bit 16 x 16 icon of
// colour 1 (red) whose mask leaves the left half of its lowest four rows
// transparent, and the right half of the top row.
TEST(FrameRuntime, IconPixelsAndMask) {
  std::vector<uint8_t> dib = IconDib();
  const RGBQUAD red = {0, 0, 255, 0};
  std::memcpy(dib.data() + 40 + 4, &red, 4);
  for (size_t i = 0; i < 128; ++i) dib[40 + 64 + i] = 0x11;
  uint8_t* mask = dib.data() + 40 + 64 + 128;  // 4 bytes a row, the bottom row first
  for (int row = 0; row < 4; ++row) mask[4 * row] = 0xFF;
  mask[4 * 15 + 1] = 0xFF;
  HICON icon = velm::CreateIconFromDib(dib.data(), static_cast<uint32_t>(dib.size()));
  ASSERT_NE(nullptr, icon);
  ICONINFO info = {};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  HDC screen = GetDC(nullptr);
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } mono = {};
  mono.header.biSize = 40;
  mono.header.biWidth = 16;
  mono.header.biHeight = 16;
  mono.header.biPlanes = 1;
  mono.header.biBitCount = 1;
  uint8_t maskBack[16 * 4] = {};
  EXPECT_EQ(16, GetDIBits(screen, info.hbmMask, 0, 16, maskBack, reinterpret_cast<BITMAPINFO*>(&mono), DIB_RGB_COLORS));
  EXPECT_EQ(std::vector<uint8_t>(mask, mask + 64), std::vector<uint8_t>(maskBack, maskBack + 64));
  BITMAPINFOHEADER colourHeader = mono.header;
  colourHeader.biBitCount = 32;
  colourHeader.biCompression = BI_RGB;
  uint32_t pixels[16 * 16] = {};
  EXPECT_EQ(16, GetDIBits(screen, info.hbmColor, 0, 16, pixels, reinterpret_cast<BITMAPINFO*>(&colourHeader),
                          DIB_RGB_COLORS));
  ReleaseDC(nullptr, screen);
  for (uint32_t p : pixels) EXPECT_EQ(0xFF0000u, p & 0xFFFFFF);
  DeleteObject(info.hbmMask);
  DeleteObject(info.hbmColor);
  DestroyIcon(icon);
}

// A frame of the kinds that draw from their stored blocks and of backdrops:
// a text, a counter showing digits, a score shown as a bar, lives shown as
// an animation, a shape backdrop (a gradient rectangle) on a second layer
// that scrolls at half speed and wraps, and a ladder (an image backdrop).
// Their definitions and placements, in that order, are 0 to 5.
enum KindDef : uint16_t { kDefText, kDefCounter, kDefScore, kDefLives, kDefShape, kDefLadder };
aw::Frame KindsFrame(aw::Application& app) {
  const uint16_t image = app.AddImage(aw::ImageItem::FromPicture(aw::Picture(8, 8, 0x00FF00), aw::kMode24, 0, 0));
  aw::Frame frame;
  frame.header.width = 2000;
  frame.header.height = 1000;
  aw::Layer back;
  aw::Layer front;
  front.name = u"Front";
  front.flags |= aw::Layer::kXCoef | aw::Layer::kYCoef | aw::Layer::kWrapX;
  front.coefX = front.coefY = 0.5f;
  frame.layers = {back, front};
  auto kind = [&](uint16_t type, const aw::Bytes& kindData, const aw::Bytes& counterBlock) {
    aw::ObjectData data;
    data.flags = 0;
    data.kindData = kindData;
    data.counterBlock = counterBlock;
    return app.AddDefinition(type, u"Kind", data.Encode(app.text));
  };
  aw::TextBlock text;
  text.width = 120;
  text.height = 30;
  text.paragraphs = {{0, 0, 0x000000, u"Stored text"}, {0, 0, 0x0000FF, u"Second"}};
  frame.Place(kind(aw::kText, text.Encode(app.text), {}), 10, 10);
  aw::CounterDisplay digits;
  digits.width = 60;
  digits.height = 16;
  digits.type = aw::CounterDisplay::kDigits;
  digits.images.assign(aw::CounterDisplay::kDigitImages, image);
  aw::CounterBlock values;
  values.initial = 42;
  values.minimum = 0;
  values.maximum = 100;
  frame.Place(kind(aw::kCounter, digits.Encode(), values.Encode()), 200, 10);
  aw::CounterDisplay bar;
  bar.width = 80;
  bar.height = 10;
  bar.player = 1;
  bar.type = aw::CounterDisplay::kHorizontalBar;
  bar.colour1 = 0xFF0000;
  frame.Place(kind(aw::kScore, bar.Encode(), {}), 300, 10);
  aw::CounterDisplay animation = bar;
  animation.type = aw::CounterDisplay::kAnimation;
  animation.images = {image, image, image};
  frame.Place(kind(aw::kLives, animation.Encode(), {}), 400, 10);
  aw::ShapeBackdrop shape;
  shape.width = 100;
  shape.height = 40;
  shape.borderThickness = 2;
  shape.fill = aw::ShapeBackdrop::kGradient;
  shape.colour = 0xFF0000;
  shape.secondColour = 0x0000FF;
  frame.Place(app.AddDefinition(aw::kShapeBackdrop, u"Shape", shape.Encode()), 50, 100, 1);
  aw::ImageBackdrop ladder;
  ladder.obstacle = aw::kObstacleLadder;
  ladder.width = 8;
  ladder.height = 8;
  ladder.image = image;
  frame.Place(app.AddDefinition(aw::kImageBackdrop, u"Ladder", ladder.Encode()), 60, 200);
  return frame;
}

// Damaged stored blocks of the kinds, of shape and ladder backdrops and of
// layers, each loaded by the frame's start, drawn and tested through twenty
// passes and ended, the definitions' data against guard pages from the
// objects' creation on: each frame starts, runs and ends at once, reading
// nothing outside the data.
TEST_F(Runtime, DamagedKindBackdropAndLayerBlocksRunAndEndAtOnce) {
  using Edit = std::function<void(aw::Application&, aw::Frame&)>;
  // The stored kind-data offset of types 2 and above is the word at 36, the
  // counter block's the word at 14.
  auto at = [](aw::Application& app, uint16_t def, uint32_t offset, uint32_t value, int width) {
    aw::Bytes& data = app.definitions[def].data;
    const uint32_t base = def < kDefShape ? aw::GetU16(data, 36) : 0;
    ASSERT_LE(base + offset + width, data.size());
    if (width == 4) aw::SetU32(data, base + offset, value);
    if (width == 2) aw::SetU16(data, base + offset, static_cast<uint16_t>(value));
  };
  auto field = [&](uint16_t def, uint32_t offset, uint32_t value, int width) -> Edit {
    return [=](aw::Application& app, aw::Frame&) { at(app, def, offset, value, width); };
  };
  auto layer = [](float coef) -> Edit { return [=](aw::Application&, aw::Frame& f) { f.layers[1].coefX = coef; }; };
  const struct {
    const char* what;
    Edit edit;
  } cases[] = {
      {"a paragraph count of 0xFFFFFFFF", field(kDefText, 12, 0xFFFFFFFF, 4)},
      {"a paragraph offset beyond the data", field(kDefText, 16, 0xFFFFFFF0, 4)},
      {"a paragraph text without terminator",
       [&](aw::Application& app, aw::Frame&) {
         aw::Bytes& data = app.definitions[kDefText].data;
         const uint32_t k = aw::GetU16(data, 36);
         at(app, kDefText, 16, static_cast<uint32_t>(data.size()) - 10 - k, 4);
         data[data.size() - 2] = data[data.size() - 1] = 'x';
       }},
      {"a paragraph at an odd offset",
       [&](aw::Application& app, aw::Frame&) {
         const aw::Bytes& data = app.definitions[kDefText].data;
         at(app, kDefText, 16, aw::GetU32(data, aw::GetU16(data, 36) + 16) + 1, 4);
       }},
      {"a text box of 0x7FFFFFFF", field(kDefText, 4, 0x7FFFFFFF, 4)},
      {"a text block beyond the data",
       [](aw::Application& app, aw::Frame&) { aw::SetU16(app.definitions[kDefText].data, 36, 0xFFF0); }},
      {"a digit image count of 0xFFFF", field(kDefCounter, 20, 0xFFFF, 2)},
      {"digit images that are not in the bank", field(kDefCounter, 22, 0xFFFF, 2)},
      {"a display type of 0xFFFF", field(kDefCounter, 14, 0xFFFF, 2)},
      {"a counter block beyond the data",
       [](aw::Application& app, aw::Frame&) { aw::SetU16(app.definitions[kDefCounter].data, 14, 0xFFF0); }},
      {"a minimum above the maximum",
       [](aw::Application& app, aw::Frame&) {
         aw::Bytes& data = app.definitions[kDefCounter].data;
         const uint32_t block = aw::GetU16(data, 14);
         aw::SetU32(data, block + 6, 0x7FFFFFFF);
         aw::SetU32(data, block + 10, 0x80000000);
       }},
      {"a bar box of 0x7FFFFFFF by -1",
       [&](aw::Application& app, aw::Frame&) {
         at(app, kDefScore, 4, 0x7FFFFFFF, 4);
         at(app, kDefScore, 8, 0xFFFFFFFF, 4);
       }},
      {"a player of 0xFFFF", field(kDefScore, 12, 0xFFFF, 2)},
      {"a motif bar with an image not in the bank",
       [&](aw::Application& app, aw::Frame&) {
         at(app, kDefScore, 20, 3, 2);
         at(app, kDefScore, 30, 0xFFFF, 2);
       }},
      {"an animation image count of 0xFFFF", field(kDefLives, 20, 0xFFFF, 2)},
      {"a gradient cut short", [](aw::Application& app, aw::Frame&) { app.definitions[kDefShape].data.resize(30); }},
      {"a border of 0xFFFF", field(kDefShape, 16, 0xFFFF, 2)},
      {"a shape of 0xFFFF", field(kDefShape, 22, 0xFFFF, 2)},
      {"a fill of 0xFFFF", field(kDefShape, 24, 0xFFFF, 2)},
      {"a motif not in the bank",
       [&](aw::Application& app, aw::Frame&) {
         at(app, kDefShape, 24, 3, 2);
         at(app, kDefShape, 26, 0xFFFF, 2);
       }},
      {"a shape of 0x7FFFFFFF by 0x7FFFFFFF",
       [&](aw::Application& app, aw::Frame&) {
         at(app, kDefShape, 8, 0x7FFFFFFF, 4);
         at(app, kDefShape, 12, 0x7FFFFFFF, 4);
       }},
      {"a shape of negative width", field(kDefShape, 8, 0xFFFFFF00, 4)},
      {"a ladder of 0x7FFFFFFF by 0x7FFFFFFF",
       [&](aw::Application& app, aw::Frame&) {
         at(app, kDefLadder, 8, 0x7FFFFFFF, 4);
         at(app, kDefLadder, 12, 0x7FFFFFFF, 4);
       }},
      {"a ladder 0x8000 high", field(kDefLadder, 12, 0x8000, 4)},
      {"a ladder of negative size",
       [&](aw::Application& app, aw::Frame&) {
         at(app, kDefLadder, 8, 0x80000000, 4);
         at(app, kDefLadder, 12, 0xFFFFFFF0, 4);
       }},
      {"a ladder placed near the coordinates' end",
       [](aw::Application&, aw::Frame& f) {
         f.placements.back().x = 0x7FFFFFF0;
         f.placements.back().y = 0x7FFFFFF0;
       }},
      {"a text placed on a layer the frame does not have",
       [](aw::Application&, aw::Frame& f) { f.placements[kDefText].layer = 0xFFFF; }},
      {"a shape placed on a layer the frame does not have",
       [](aw::Application&, aw::Frame& f) { f.placements[kDefShape].layer = 7; }},
      {"a layer coefficient that is not a number", layer(std::numeric_limits<float>::quiet_NaN())},
      {"an infinite layer coefficient", layer(std::numeric_limits<float>::infinity())},
      {"a layer coefficient of 1e30", layer(1e30f)},
      {"a layer coefficient of -1e30", layer(-1e30f)},
      {"a layer wrapping both ways with a huge shape",
       [&](aw::Application& app, aw::Frame& f) {
         f.layers[1].flags |= aw::Layer::kWrapY;
         at(app, kDefShape, 8, 0x7FFFFFF0, 4);
         at(app, kDefShape, 12, 0x7FFFFFF0, 4);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    velmtest::FakePlatform platform;
    aw::Application app;
    aw::Frame frame = KindsFrame(app);
    c.edit(app, frame);
    app.frames.push_back(frame);
    const aw::Bytes bytes = aw::WriteApplication(app).bytes;
    const ULONGLONG start = GetTickCount64();
    velm::PlayerApp* player = Create(bytes);
    ASSERT_NE(nullptr, player);
    ASSERT_EQ(1, velm::StartAppRun(player));
    velm::StepAppRun(player, 1);
    // The frame loaded as its start loads it: its definitions' data moves
    // onto guard pages for the objects' creation and the passes, and is put
    // back for the end.
    ASSERT_NE(nullptr, velm::LoadFrame(player->NextFrame));
    player->CurrentFrame = player->NextFrame;
    std::vector<std::pair<uint8_t*, uint8_t*>> moved;  // the player's block, the guarded copy
    for (uint32_t d = 0; d < player->DefCount; ++d) {
      velm::ObjectDef& def = player->Defs[d];
      if (!def.Data) continue;
      uint8_t* copy = static_cast<uint8_t*>(velm::GuardAlloc(def.DataSize ? def.DataSize : 1, 1));
      std::memcpy(copy, def.Data, def.DataSize);
      moved.push_back({def.Data, copy});
      def.Data = copy;
    }
    EXPECT_EQ(6u, moved.size());
    velm::RunFrame* run = velm::BeginFrame() == 0 ? velm::CurrentRunFrame() : nullptr;
    EXPECT_NE(nullptr, run);
    for (int pass = 0; run && pass < 20; ++pass) {
      platform.machine.now += 20;
      velm::ScrollDisplayTo(320 + pass * 37, 240 + pass * 11, -1, 3);
      velm::UpdateFrame();
    }
    for (uint32_t d = 0; d < player->DefCount; ++d)
      for (const auto& m : moved)
        if (player->Defs[d].Data == m.second) player->Defs[d].Data = m.first;
    const ULONGLONG ended = EndAndDestroy(player);
    for (const auto& m : moved) velm::GuardFree(m.second);
    EXPECT_LT(ended - start, kAtOnceMs);
  }
}

}  // namespace
