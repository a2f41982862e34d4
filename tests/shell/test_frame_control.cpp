// The frame-control object: end requests and jump targets, the start-of-frame
// and end-of-application conditions in the pass's own evaluation, centring
// the display within the activity margins or the virtual area, the frame
// rate and its timer period, the achieved rate, the frame's size, the colour
// coefficient of the frame effect, the effect by name with its shader's
// parameters, playback of a recording, and the fill
// draw tasks on a display window.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/rendering/frame_rendering.h"
#include "effects.h"
#include "event_text.h"
#include "events/dispatch/event_dispatch.h"
#include "events/records/event_records.h"
#include "events/triggers/input_events.h"
#include "events/values/expression_evaluator.h"
#include "ground/process/input_seams.h"
#include "ground/records/current_app.h"
#include "ground/records/player_memory.h"
#include "object_events/frame_control/frame_control.h"
#include "objects/movements/shot_movement.h"
#include "scene/frames/ladder_zones.h"
#include "scene/frames/run_frame.h"
#include "shell/event_test_programs.h"
#include "shell/input/input_recorder.h"
#include "support/event_frame.h"
#include "support/files.h"
#include "support/memory_display.h"
#include "velm/effect.h"

namespace {

using namespace velm;
using namespace velmtest;

aw::EventParam IntParam(int32_t v) { return ExpressionParam(kParamExpression, 0, {IntToken(v)}); }

// Runs frame-control action n with its parameters.
void Do(int n, const std::vector<aw::EventParam>& params = {}) {
  Bytes item = ItemOf(Act(kObjTypeFrame, n, 0, params));
  DispatchAction(reinterpret_cast<EventItem*>(item.data()));
}

// Frame-control expression n, evaluated as an expression parameter.
int32_t Value(int n) {
  Bytes param = aw::EncodeParam(ExpressionParam(kParamExpression, 0, {aw::OperandToken(kObjTypeFrame, static_cast<int16_t>(n))}));
  return EvaluateParameterInt(reinterpret_cast<EventParam*>(param.data()));
}

class FrameControlTest : public ::testing::Test {
 protected:
  RunFrame* Run() { return f_.Run(); }
  EventFrame f_{300, 32};
};

TEST_F(FrameControlTest, EndRequestsAndJumpTargets) {
  const struct {
    const char* name;
    int action;
    std::vector<aw::EventParam> params;
    int16_t request;
    uint32_t param;
  } cases[] = {
      {"next", 0, {}, kEndNext, 0},
      {"previous", 1, {}, kEndPrevious, 0},
      {"jump to 0: nothing", 2, {IntParam(0)}, 0, 0},
      {"jump to 4097: nothing", 2, {IntParam(4097)}, 0, 0},
      {"jump to 1", 2, {IntParam(1)}, kEndJump, 0x8000},
      {"jump to 4096", 2, {IntParam(4096)}, kEndJump, 0x8FFF},
      {"jump by handle 1", 2, {ShortParam(26, 1)}, kEndJump, 0x8005},
      {"jump by an unmapped handle", 2, {ShortParam(26, 2)}, 0, 0},
      {"jump by a handle beyond the table", 2, {ShortParam(26, 3)}, 0, 0},
      {"jump by handle 0xFFFF", 2, {ShortParam(26, -1)}, 0, 0},
      {"pause", 3, {}, kEndPause, 0},
      {"end", 4, {}, kEndQuit, 0},
      {"restart the application", 5, {}, kEndRestartApp, 0},
      {"restart the frame", 6, {}, kEndRestartFrame, 0},
  };
  uint16_t handles[3] = {0, 5, 0xFFFF};
  f_.App()->FrameHandles = handles;
  f_.App()->FrameHandleCount = 3;
  for (const auto& c : cases) {
    Run()->EndRequest = 0;
    Run()->EndRequestParam = 0;
    Do(c.action, c.params);
    EXPECT_EQ(c.request, Run()->EndRequest) << c.name;
    EXPECT_EQ(c.param, Run()->EndRequestParam) << c.name;
  }
  f_.App()->FrameHandles = nullptr;
  f_.App()->FrameHandleCount = 0;
}

TEST_F(FrameControlTest, PausesUntilAKey) {
  Do(17, {ShortParam(3, 'K')});
  EXPECT_EQ('K', Run()->ResumeKey);
  EXPECT_EQ(kEndPause, Run()->EndRequest);
  Do(18);
  EXPECT_EQ(-1, Run()->ResumeKey);
  EXPECT_EQ(1, Run()->JoystickReleased) << "no joystick button is down";
}

// Start of frame as a following condition, and end of application, in the
// pass's own evaluation: a first condition that always holds, then theirs.
TEST_F(FrameControlTest, StartAndEndConditionsInThePass) {
  f_.AddDefinition(10);
  ObjectRecord* object = f_.AddObject(10);
  f_.SetProgram(Program({Ev({Cnd(kProbeKind, 81, 10, {}, kItemAlways), Cnd(kObjTypeFrame, 0)}, {Act(kProbeKind, 80, 10)}),
                         Ev({Cnd(kProbeKind, 81, 10, {}, kItemAlways), Cnd(kObjTypeFrame, 3)}, {Act(kProbeKind, 81, 10, {IntParam(3)})}),
                         Ev({Cnd(kObjTypeFrame, 3)}, {Act(kProbeKind, 81, 10, {IntParam(33)})})}));
  f_.HeaderCounts()[kObjTypeFrame + 7] = 12;
  ASSERT_EQ(0, f_.Prepare());
  std::vector<int> passes;
  for (int pass = 1; pass <= 5; ++pass) {
    f_.ClearLog();
    f_.Pass();
    for (const ProbeEntry& e : f_.Log()) {
      EXPECT_EQ(0, e.value) << "end of application never holds in the pass";
      passes.push_back(pass);
    }
  }
  EXPECT_EQ((std::vector<int>{1, 2, 3}), passes);
  // Raised by the frame loop, its first condition holds.
  f_.ClearLog();
  EXPECT_TRUE(f_.Raise(ConditionCode(kObjTypeFrame, 3)));
  EXPECT_EQ((std::vector<ProbeEntry>{{object->Number, 0, 33}}), f_.Log());
}

TEST_F(FrameControlTest, CentringTheDisplay) {
  Run()->WindowWidth = 640;
  Run()->WindowHeight = 480;
  Run()->VirtualWidth = 2000;
  Run()->VirtualHeight = 1000;
  const struct {
    int32_t x, y;
    bool inside;
    int32_t scrollX, scrollY;
  } cases[] = {
      {-1000, -1000, false, -480, -300},
      {-1000, -1000, true, 0, 0},
      {5000, 5000, false, 1840, 820},
      {5000, 5000, true, 1360, 520},
      {1000, 500, false, 680, 260},
  };
  for (const auto& c : cases) {
    Run()->RunFrameFlags = c.inside ? 0x0004 : 0;
    Run()->ScrollX = Run()->ScrollY = 7;
    Run()->DisplayChanges = 0;
    ScrollDisplayTo(c.x, c.y, -1, 3);
    EXPECT_EQ(kDisplayScroll, Run()->DisplayChanges) << c.x << " " << c.inside;
    EXPECT_EQ(c.scrollX, Run()->PendingScrollX) << c.x << " " << c.inside;
    EXPECT_EQ(c.scrollY, Run()->PendingScrollY) << c.y << " " << c.inside;
    EXPECT_EQ(c.scrollX < 0 ? 0 : c.scrollX, Value(2)) << "the display's left edge";
    EXPECT_EQ(c.scrollX + 640 > 2000 ? 2000 : c.scrollX + 640, Value(3)) << "its right edge";
  }
  // One axis only; a position equal to the scroll is not pending.
  Run()->RunFrameFlags = 0;
  Run()->DisplayChanges = 0;
  Run()->ScrollX = 680;
  Run()->PendingScrollY = 1;
  Do(8, {IntParam(1000)});
  EXPECT_EQ(0, Run()->DisplayChanges);
  Do(9, {IntParam(500)});
  EXPECT_EQ(kDisplayScroll, Run()->DisplayChanges);
  EXPECT_EQ(260, Run()->PendingScrollY);
}

std::vector<UINT> g_periods;
MMRESULT WINAPI BeginPeriod(UINT p) {
  g_periods.push_back(p);
  return 0;
}
MMRESULT WINAPI EndPeriod(UINT p) {
  g_periods.push_back(1000 + p);
  return 0;
}
uint32_t g_now = 0;
uint32_t Clock() { return g_now; }

TEST_F(FrameControlTest, FrameRate) {
  Platform().timeBeginPeriod = BeginPeriod;
  Platform().timeEndPeriod = EndPeriod;
  Platform().clockMs = Clock;
  f_.App()->Header.frameRate = 50;
  const struct {
    int32_t rate;
    std::vector<UINT> periods;  // 1000 + p: p ended
  } cases[] = {
      {0, {}}, {1001, {}}, {10, {1010, 50}}, {60, {1050, 8}}, {1000, {1008, 1}},
  };
  for (const auto& c : cases) {
    g_periods.clear();
    const uint32_t before = f_.App()->Header.frameRate;
    SetFrameRate(c.rate);
    EXPECT_EQ(c.periods, g_periods) << c.rate;
    EXPECT_EQ(c.periods.empty() ? before : static_cast<uint32_t>(c.rate), f_.App()->Header.frameRate) << c.rate;
  }
  // Pacing goes on from the present pass: after five million ticks at 50
  // frames a second the frame started 100,000 seconds ago.
  f_.App()->Header.frameRate = 10;
  Run()->FrameTickBase = 5000000;
  g_now = 0x80000000u;
  Do(16, {IntParam(50)});
  EXPECT_EQ(0x80000000u - 100000000u, f_.App()->FrameStartMs);
  ResetPlatformInput();
}

TEST_F(FrameControlTest, AchievedFrameRate) {
  const struct {
    uint32_t ms;
    int32_t rate;
  } cases[] = {{20, 50}, {7, 143}, {1, 1000}, {0, 0}};
  for (const auto& c : cases) {
    for (uint32_t& t : Run()->FrameTimes) t = c.ms;
    EXPECT_EQ(c.rate, Value(10)) << c.ms << " ms";
  }
}

TEST_F(FrameControlTest, FrameAndVirtualSizes) {
  FrameData* frame = f_.Frame();
  frame->Header.Width = 800;
  frame->Header.Height = 600;
  frame->ViewWidth = 640;
  frame->ViewHeight = 480;
  frame->VirtualRect[2] = 800;
  frame->VirtualRect[3] = 3000;
  Run()->VirtualWidth = 800;
  Run()->VirtualHeight = 3000;
  for (int32_t size : {0, -5}) {
    Do(26, {IntParam(size)});
    Do(27, {IntParam(size)});
  }
  EXPECT_EQ(800, frame->Header.Width) << "a size below 1 does nothing";
  EXPECT_EQ(600, frame->Header.Height);
  EXPECT_EQ(0, Run()->DisplayChanges);
  Do(26, {IntParam(1000)});
  EXPECT_EQ(1000, Value(6));
  EXPECT_EQ(1000, Run()->VirtualWidth) << "the virtual width followed the frame's";
  EXPECT_EQ(1480, Run()->ActivityRect[2]);
  EXPECT_EQ(kDisplayBackground | kDisplayFrameSize, Run()->DisplayChanges);
  Do(27, {IntParam(400)});
  EXPECT_EQ(400, frame->Header.Height);
  EXPECT_EQ(400, frame->ViewHeight) << "the window shrinks with the frame";
  EXPECT_EQ(3000, Run()->VirtualHeight) << "a virtual height of its own stays";
  // Virtual sizes: limited to 0x7FFFF000.
  Do(21, {IntParam(-1)});
  EXPECT_EQ(0x7FFFF000, Run()->VirtualWidth);
  EXPECT_EQ(0x7FFFF000, Value(11));
  Do(22, {IntParam(1200)});
  EXPECT_EQ(1200, Value(12));
  EXPECT_EQ(1500, Run()->ActivityRect[3]);
}

// A frame that shrinks below its window surface gets a new window surface of
// the smaller size, made the display's, filled with the background; the
// previous frame's image kept at the old size goes with the old surface. A
// frame that grows keeps its surface.
TEST_F(FrameControlTest, ShrinkingTheFrameRemakesItsWindowSurface) {
  MemoryDisplay display(64, 48);
  DisplayWindow& window = *display.Window();
  cSurfaceHandle* first = display.Surface();
  Run()->Display = &window;
  FrameData* frame = f_.Frame();
  PlayerApp* app = f_.App();
  cSurfaceHandle* prototype = nullptr;
  GetSurfacePrototype(&prototype, 32, SURF_TYPE_MEMORY, SURF_DRIVER_NONE);
  app->displayPrototype = prototype;
  frame->WindowSurface = first;
  frame->Header.Width = frame->ViewWidth = 64;
  frame->Header.Height = frame->ViewHeight = 48;
  frame->Header.BackgroundColour = 0xFF0000;
  app->CaptureSurface = NewSurfaceHandle();
  ASSERT_TRUE(app->CaptureSurface->Create(64, 48, prototype));
  Do(26, {IntParam(100)});
  EXPECT_EQ(first, frame->WindowSurface) << "a larger frame keeps its surface";
  EXPECT_NE(nullptr, app->CaptureSurface);
  Do(27, {IntParam(30)});
  cSurfaceHandle* made = frame->WindowSurface;
  ASSERT_NE(first, made);
  EXPECT_EQ(64, made->GetWidth());
  EXPECT_EQ(30, made->GetHeight());
  EXPECT_EQ(made, window.mainSurface);
  EXPECT_EQ(0xFF0000u, display.Pixel(5, 5));
  EXPECT_EQ(nullptr, app->CaptureSurface);
  // The display deletes its surface, the new one; the first went with the change.
  frame->WindowSurface = nullptr;
  app->displayPrototype = nullptr;
  Run()->Display = nullptr;
}

// Deleting a layer's backdrops: their sprites, their engine bodies through
// the frame's engine object, the array; nothing for a layer that does not
// exist or has none.
uint32_t g_destroyedBodies[4];
int g_destroyedCount = 0;
void DestroyStaticBody(ObjectRecord*, uint32_t body) {
  if (g_destroyedCount < 4) g_destroyedBodies[g_destroyedCount] = body;
  ++g_destroyedCount;
}

TEST_F(FrameControlTest, DeletingLayerBackdrops) {
  FrameData* frame = f_.Frame();
  FrameLayer layers[2] = {};
  frame->Layers = layers;
  frame->LayerCount = 2;
  void* block = nullptr;
  ASSERT_TRUE(TryCalloc(2 * sizeof(RuntimeBackdrop), &block));
  auto* backdrops = static_cast<RuntimeBackdrop*>(block);
  backdrops[0].EngineBody = 7;
  layers[1].Backdrops = backdrops;
  layers[1].BackdropCount = 2;
  EngineObjectRecord engine{};
  engine.Header.Size = sizeof engine;
  engine.DestroyStaticBody = DestroyStaticBody;
  Run()->EngineObject = &engine;
  Run()->EngineSearched = 1;
  g_destroyedCount = 0;
  for (int32_t layer : {0, 1, 3}) Do(25, {IntParam(layer)});
  EXPECT_EQ(0, g_destroyedCount);
  EXPECT_EQ(0, Run()->DisplayChanges);
  Do(25, {IntParam(2)});
  EXPECT_EQ(1, g_destroyedCount);
  EXPECT_EQ(7u, g_destroyedBodies[0]);
  EXPECT_EQ(nullptr, layers[1].Backdrops);
  EXPECT_EQ(0, layers[1].BackdropCount);
  EXPECT_TRUE(layers[1].Flags & kLayerChanged);
  EXPECT_TRUE(Run()->DisplayChanges & kDisplayBackdrops);
  // An engine record too small to hold the routine is not read there.
  ASSERT_TRUE(TryCalloc(sizeof(RuntimeBackdrop), &block));
  static_cast<RuntimeBackdrop*>(block)->EngineBody = 8;
  layers[0].Backdrops = block;
  layers[0].BackdropCount = 1;
  engine.Header.Size = 300;
  Do(25, {IntParam(1)});
  EXPECT_EQ(1, g_destroyedCount);
  Run()->EngineObject = nullptr;
  Run()->EngineSearched = 0;
  frame->Layers = nullptr;
  frame->LayerCount = 0;
}

TEST_F(FrameControlTest, ColourCoefficient) {
  uint8_t record[16] = {};
  f_.Frame()->FrameEffect = record;
  f_.Frame()->FrameEffectSize = sizeof(record);
  const auto recordWord = [&](int i) {
    uint32_t v;
    std::memcpy(&v, record + 4 * i, 4);
    return v;
  };
  Do(35, {IntParam(100)});
  EXPECT_EQ(100, Value(16));
  EXPECT_EQ(0x1000u, recordWord(0));
  EXPECT_EQ(0x9BFFFFFFu, recordWord(1));
  EXPECT_EQ(1, f_.Frame()->EffectDirty);
  Do(35, {IntParam(300)});
  EXPECT_EQ(255, Value(16));
  Do(35, {IntParam(-5)});
  EXPECT_EQ(0, Value(16)) << "opaque white without an effect: no record left";
  EXPECT_EQ(0u, recordWord(0));
  EXPECT_EQ(0u, recordWord(1));
  Do(36, {IntParam(0x0000FF)});
  EXPECT_EQ(0x0000FF, Value(17));
  EXPECT_EQ(0xFFFF0000u, recordWord(1));
  // A blend coefficient turns into a colour coefficient.
  const uint32_t blend[2] = {1, 64};
  std::memcpy(record, blend, 8);
  EXPECT_EQ(128, Value(16));
  Do(36, {IntParam(0x00FF00)});
  EXPECT_EQ(0x1000u, recordWord(0));
  EXPECT_EQ(0x7F00FF00u, recordWord(1));
  f_.Frame()->FrameEffect = nullptr;
  f_.Frame()->FrameEffectSize = 0;
  EXPECT_EQ(0, Value(16)) << "no record";
  EXPECT_EQ(0xFFFFFF, Value(17));
}

// The frame effect by name (action 32) from the application's bank: a shader
// takes the colour coefficient the old effect had, a built-in effect takes
// the shader's (whose instance goes); an unknown name changes nothing. The
// shader's parameters are set by name (33), an integer as an integer, a
// double or a text as a float, and read back by expression 18 with their
// type; an image parameter whose file cannot be loaded keeps its image (34).
TEST_F(FrameControlTest, FrameEffectByNameAndItsParameters) {
  namespace aw = velm::appwriter;
  aw::EffectBank bank;
  aw::Effect tint;
  tint.name = "Tint";
  tint.data = {0xDE, 0xC0, 0xAD, 0x0B};
  tint.params = {{"amount", aw::kParamFloat}, {"steps", aw::kParamInt}, {"pattern", aw::kParamImage}};
  bank.effects = {tint};
  Bytes stored = bank.Encode();
  f_.App()->EffectBank = stored.data();
  f_.App()->EffectBankSize = static_cast<uint32_t>(stored.size());
  uint8_t record[16] = {};
  f_.Frame()->FrameEffect = record;
  f_.Frame()->FrameEffectSize = sizeof(record);
  const auto word = [&](int i) {
    uint32_t v;
    std::memcpy(&v, record + 4 * i, 4);
    return v;
  };
  const auto setRecord = [&](uint32_t code, uint32_t param) {
    std::memcpy(record, &code, 4);
    std::memcpy(record + 4, &param, 4);
  };
  f_.AddDefinition(10);
  f_.AddObject(10);
  f_.ProbeSystemCondition(-1, 0, true);
  // Runs the actions given as text in an event that always holds; the probe
  // action 81 logs its expression.
  const auto run = [&](const std::string& actions) {
    f_.SetProgram(velm::appwriter::AssembleEvents("define probe active@10\nevent\n if system 0\n" + actions + "\nend\n")
                      .EncodeEvents());
    ASSERT_EQ(0, f_.Prepare());
    f_.ClearLog();
    f_.Frame()->EffectDirty = 0;
    f_.Raise(ConditionCode(-1, 0));
  };
  const auto instance = [&] { return static_cast<CEffectEx*>(f_.Frame()->FrameEffectObject); };
  // Expression 18 for a name, times 10, as the probe logs it.
  const auto param = [&](const std::string& name) {
    run(" do probe 81\n  22 e(frame, 18)(\"" + name + "\") * 10");
    return f_.Log().empty() ? -1 : f_.Log()[0].value;
  };

  setRecord(1, 64);  // blend 64: alpha 127
  run(" do frame 32\n  45 \"Tint\"");
  EXPECT_EQ(13u, word(0) & 0xFFF);
  ASSERT_NE(nullptr, instance());
  EXPECT_EQ(0x7FFFFFFF, instance()->GetIndex());
  EXPECT_EQ(1, f_.Frame()->EffectDirty);
  const int steps = instance()->GetParamIndex("steps"), amount = instance()->GetParamIndex("amount");
  run(" do frame 33\n  45 \"steps\"\n  22 7\n do frame 33\n  45 \"amount\"\n  22 2.5");
  EXPECT_EQ(7, instance()->GetParamInt(steps));
  EXPECT_FLOAT_EQ(2.5f, instance()->GetParamFloat(amount));
  EXPECT_EQ(1, f_.Frame()->EffectDirty);
  EXPECT_EQ(70, param("steps"));
  EXPECT_EQ(25, param("amount")) << "a double";
  EXPECT_EQ(0, param("nothing"));
  run(" do frame 33\n  45 \"amount\"\n  22 \"text\"");
  EXPECT_FLOAT_EQ(0.0f, instance()->GetParamFloat(amount));
  run(" do frame 33\n  45 \"none\"\n  22 3");
  EXPECT_EQ(0, f_.Frame()->EffectDirty);
  const int pattern = instance()->GetParamIndex("pattern");
  instance()->SetParamTexture(pattern, 5);
  run(" do frame 34\n  45 \"pattern\"\n  45 \"C:\\\\nowhere\\\\missing.bmp\"");
  EXPECT_EQ(5, instance()->GetParamTexture(pattern)) << "no image loaded";

  struct Case {
    const char* name;
    uint32_t code, param;     // before
    uint32_t codeAfter, paramAfter;
  };
  const Case cases[] = {
      {"Nowhere", 13, 0, 13, 0x7FFFFFFF},             // unknown: nothing
      {"Add", 13, 0, 0x1009, 0x7FFFFFFF},             // the shader's coefficient
      {"Blend", 0x1009, 0x7FFFFFFF, 1, 64},           // alpha 0x7F: (255 - 127) / 2
      {"Blend", 0x1009, 0x00FFFFFF, 1, 128},          // alpha 0: fully transparent
      {"XOR", 0, 0, 3, 0},                            // no coefficient
      {"Tint", 0x1003, 0x40FF0000, 13, 0x40FF0000},  // a new shader takes it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.code != 13) {
      FreeFrameEffectInstance(f_.Frame());
      setRecord(c.code, c.param);
    }
    run(std::string(" do frame 32\n  45 \"") + c.name + "\"");
    EXPECT_EQ(c.codeAfter, word(0) & 0xFFFF);
    if (c.codeAfter != 13) {
      EXPECT_EQ(c.paramAfter, word(1));
      EXPECT_EQ(nullptr, instance());
      EXPECT_EQ(0, param("steps")) << "no shader";
    } else {
      ASSERT_NE(nullptr, instance());
      EXPECT_EQ(c.paramAfter, static_cast<uint32_t>(instance()->GetIndex()));
    }
  }
  FreeFrameEffectInstance(f_.Frame());
  f_.Frame()->FrameEffect = nullptr;
  f_.Frame()->FrameEffectSize = 0;
  f_.App()->EffectBank = nullptr;
  f_.App()->EffectBankSize = 0;
}

// Collision expression 9 at (x, y): its token, the two arguments and the
// closing token.
int32_t CollisionAt(int32_t x, int32_t y) {
  Bytes param = aw::EncodeParam(ExpressionParam(kParamExpression, 0,
                                        {aw::OperandToken(kObjTypeFrame, 9), IntToken(x), OperatorToken(0x26), IntToken(y), Close()}));
  return EvaluateParameterInt(reinterpret_cast<EventParam*>(param.data()));
}

// Ladder zones are in window coordinates; the conditions and the expression
// take frame coordinates.
TEST_F(FrameControlTest, LaddersAtAPoint) {
  FrameLayer layers[2] = {};
  f_.Frame()->Layers = layers;
  f_.Frame()->LayerCount = 2;
  AddLayerZone(1, 10, 10, 20, 20);
  Run()->ScrollX = 100;
  const struct {
    int32_t x, y, value;
  } cases[] = {{115, 15, 2}, {110, 10, 2}, {120, 15, 0}, {15, 15, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.value, CollisionAt(c.x, c.y)) << c.x << "," << c.y;
    Bytes item = ItemOf(Cnd(kObjTypeFrame, 5, 0, {IntParam(c.x), IntParam(c.y)}));
    EXPECT_EQ(c.value == 2, DispatchCondition(reinterpret_cast<EventItem*>(item.data()), SystemTrigger()) != 0)
        << c.x << "," << c.y;
  }
  for (FrameLayer& layer : layers) FreeZonesOfLayer(&layer);
  f_.Frame()->Layers = nullptr;
  f_.Frame()->LayerCount = 0;
}

aw::EventParam FileNameParam(const std::wstring& name) {
  return aw::FileNameParam(kParamFileName2, std::u16string(name.begin(), name.end()));
}

TEST_F(FrameControlTest, PlayingARecording) {
  TempFolder folder;
  // A one-byte file holds no header word: nothing changes.
  Do(31, {FileNameParam(folder.Make(L"short.rec", {7}))});
  EXPECT_EQ(kRecorderNone, Run()->RecorderState);
  delete Run()->Recorder;
  Run()->Recorder = nullptr;
  // Key A down in the first pass played.
  Do(31, {FileNameParam(folder.Make(L"key.rec", {0x34, 0x12, 2, 'A', 1, 0}))});
  ASSERT_EQ(kRecorderPlaying, Run()->RecorderState);
  EXPECT_EQ(0x1234, Run()->RandomSeed);
  Run()->LoopCount = 2;  // the first pass plays nothing
  Run()->Recorder->PlayFrame();
  EXPECT_TRUE(KeyDownCondition('A'));
  EXPECT_FALSE(KeyDownCondition('B'));
  delete Run()->Recorder;
  Run()->Recorder = nullptr;
  Run()->RecorderState = kRecorderNone;
}

TEST_F(FrameControlTest, PositionFilesAndTheirRequests) {
  Do(28, {NameParam(u"save.vlp"), IntParam(3)});
  EXPECT_EQ(8, Run()->PositionRequest);
  EXPECT_EQ(3u, Run()->PositionOptions);
  ASSERT_NE(nullptr, Run()->PositionFileName);
  EXPECT_EQ(std::wstring(L"save.vlp"), Run()->PositionFileName);
  Do(30, {NameParam(u""), IntParam(1)});
  EXPECT_EQ(std::wstring(L"save.vlp"), Run()->PositionFileName) << "an empty name keeps the old one";
  EXPECT_EQ(kEndLoadPosition, Run()->EndRequest);
  Do(29, {FileNameParam(L"here.vlp"), IntParam(0)});
  EXPECT_EQ(std::wstring(L"here.vlp"), Run()->PositionFileName);
  EXPECT_EQ(kEndLoadPositionHere, Run()->EndRequest);
  FreeAndClear(Run()->PositionFileName);
}

// Fills run at the next display update: a zone is filled inclusively, the
// playfield whole.
TEST_F(FrameControlTest, FillDrawTasks) {
  MemoryDisplay display(64, 48);
  DisplayWindow& window = *display.Window();
  display.Surface()->Fill(0);
  Run()->Display = &window;
  const auto pixelAt = [&](int x, int y) { return display.Pixel(x, y); };

  Do(13, {aw::ZoneParam(25, 10, 10, 20, 20), aw::IntParam(kParamColour, 0x0000FF)});
  EXPECT_EQ(0u, pixelAt(10, 10)) << "not before the update";
  RunDrawTasks();
  int red = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool inside = x >= 10 && x <= 20 && y >= 10 && y <= 20;
      const uint32_t pixel = pixelAt(x, y);
      if (pixel) ++red;
      if (inside) {
        EXPECT_EQ(0x0000FFu, pixel) << x << "," << y;
      }
    }
  EXPECT_EQ(11 * 11, red);
  Do(12, {IntParam(0x00FF00)});
  RunDrawTasks();
  EXPECT_EQ(0x00FF00u, pixelAt(0, 0));
  EXPECT_EQ(0x00FF00u, pixelAt(63, 47));

  Run()->Display = nullptr;
}

}  // namespace
