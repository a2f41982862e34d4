// The window messages as the running frame's events see them: which
// conditions each message raises and with which values, the gate of the
// events being ready and of the pause, the keys that end a pause, clicks on
// objects drawn with and without sprites, the recording of clicks, and
// dropped files.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "events/dispatch/event_dispatch.h"
#include "events/records/event_records.h"
#include "events/triggers/input_events.h"
#include "events/triggers/window_events.h"
#include "events/values/expression_evaluator.h"
#include "events/values/run_values.h"
#include "ground/records/current_app.h"
#include "shell/event_test_programs.h"
#include "shell/input/input_recorder.h"
#include "support/event_frame.h"
#include "support/guard.h"
#include "support/memory_display.h"

namespace {

using namespace velm;
using namespace velmtest;

// What a raised condition saw: its type and number, the event value, the
// second value and the clicked object's number (-1 none).
struct Seen {
  int type, n;
  int32_t value, value2;
  int32_t clicked;
  bool operator==(const Seen& o) const {
    return type == o.type && n == o.n && value == o.value && value2 == o.value2 && clicked == o.clicked;
  }
};
std::vector<Seen> g_seen;

void PrintTo(const Seen& s, std::ostream* os) {
  *os << "(" << s.type << "," << s.n << " value " << s.value << "/" << s.value2 << " on " << s.clicked << ")";
}

int32_t Logging(EventItem* item, ObjectRecord*) {
  const RunFrame* run = CurrentRunFrame();
  g_seen.push_back({ItemType(item), ConditionNumber(item), run->EventValue, run->EventValue2,
                    run->ClickedObject ? run->ClickedObject->Number : -1});
  return 1;
}

// The conditions the window messages raise, each the first condition of an
// event of its own.
const std::pair<int, int> kRaised[] = {{-1, 13}, {-1, 14}, {-1, 20}, {-6, 4}, {-6, 5}, {-6, 6},
                                       {-6, 8},  {-6, 10}, {-6, 11}, {-3, 7}};

class WindowEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<aw::EventGroup> events;
    for (const auto& [type, n] : kRaised) {
      SystemRoutinesOf(type).Conditions[n] = Logging;
      f_.HeaderCounts()[type + 7] = 30;
      events.push_back(Ev({Cnd(type, n)}, {}));
    }
    f_.SetProgram(Program(events));
    ASSERT_EQ(0, f_.Prepare());
    f_.Pass();
    g_seen.clear();
  }
  void TearDown() override { SetClickMouseUpdate(nullptr); }

  EventFrame f_{300, 32};
  Bytes param_;
};

constexpr int32_t kNone = -1;

TEST_F(WindowEvents, MessagesRaiseTheirConditions) {
  struct Case {
    const char* name;
    void (*send)();
    std::vector<Seen> raised;
  };
  const Case cases[] = {
      {"wheel -120: wheel down only", [] { OnMouseWheelEvent(static_cast<WPARAM>(static_cast<uint16_t>(-120)) << 16); },
       {{-6, 11, 0, 0, kNone}}},
      {"wheel 0: wheel up", [] { OnMouseWheelEvent(0); }, {{-6, 10, 0, 0, kNone}}},
      {"right double click: click codes 258", [] { OnMouseButtonEvent(WM_RBUTTONDBLCLK); },
       {{-6, 4, 258, 0, kNone}, {-6, 5, 258, 0, kNone}}},
      {"left button up: nothing", [] { OnMouseButtonEvent(WM_LBUTTONUP); }, {}},
      {"middle button: click code 1", [] { OnMouseButtonEvent(WM_MBUTTONDOWN); },
       {{-6, 4, 1, 0, kNone}, {-6, 5, 1, 0, kNone}}},
      {"key", [] { OnKeyDownEvent('A'); }, {{-6, 8, 0, 0, kNone}}},
      {"menu command 1234 (low word)", [] { EXPECT_EQ(0, OnMenuCommandEvent(0x50000 | 1234, 3)); },
       {{-1, 13, 1234, 0, kNone}}},
      {"close box", [] { EXPECT_EQ(0, OnCloseBoxEvent()); }, {{-1, 20, 0, 0, kNone}}},
  };
  for (const Case& c : cases) {
    g_seen.clear();
    c.send();
    EXPECT_EQ(c.raised, g_seen) << c.name;
    EXPECT_EQ(0, f_.Run()->EventValue) << c.name << ": the value is put back";
  }
  EXPECT_EQ(3, f_.Run()->MenuNotifyCode);
  EXPECT_EQ(1u, f_.Run()->LastMouseButton);
  EXPECT_EQ(0, f_.Run()->WheelDelta);
  EXPECT_EQ(f_.Run()->LoopCount, f_.Run()->WheelPass);
  EXPECT_EQ(f_.Run()->LoopCount, f_.Run()->CloseBoxPass);
}

// An action that takes the menu command sets the handled flag, which the
// routine returns.
void TakeCommand(EventItem*) { CurrentRunFrame()->EventHandled = 1; }

TEST_F(WindowEvents, HandledFlagOfMenuCommandsAndCloseBox) {
  f_.SetProgram(Program({Ev({Cnd(-1, 13)}, {Act(-1, 100)}), Ev({Cnd(-1, 20)}, {})}));
  SystemRoutinesOf(-1).Actions[100] = TakeCommand;
  ASSERT_EQ(0, f_.Prepare());
  EXPECT_EQ(1, OnMenuCommandEvent(7, 0));
  EXPECT_EQ(0, OnCloseBoxEvent()) << "the flag is cleared before each raise";
}

TEST_F(WindowEvents, NothingBeforeTheEventsOrWhilePaused) {
  const auto sendAll = [] {
    OnMouseWheelEvent(0);
    OnMouseButtonEvent(WM_LBUTTONDOWN);
    OnKeyDownEvent('A');
    EXPECT_EQ(0, OnMenuCommandEvent(1, 0));
    EXPECT_EQ(0, OnCloseBoxEvent());
  };
  f_.Frame()->EventsPrepared = 0;
  sendAll();
  EXPECT_TRUE(g_seen.empty());
  f_.Frame()->EventsPrepared = 1;
  f_.Run()->PauseCount = 1;
  f_.Run()->ResumeKey = 0;
  sendAll();
  EXPECT_TRUE(g_seen.empty());
  EXPECT_EQ(1u, f_.Run()->PauseCount);
}

TEST_F(WindowEvents, KeysThatEndAPause) {
  struct Case {
    const char* name;
    int32_t resumeKey;
    int key;
    bool ends;
  };
  const Case cases[] = {
      {"no resume key", 0, 'A', false},
      {"another key", 'A', 'B', false},
      {"the resume key", 'A', 'A', true},
      {"any key", -1, 'Q', true},
  };
  for (const Case& c : cases) {
    g_seen.clear();
    f_.Run()->PauseCount = 1;
    f_.Run()->ResumeKey = c.resumeKey;
    f_.Run()->ResumeLoopMark = 0xFFFFFFFF;
    OnKeyDownEvent(c.key);
    EXPECT_EQ(c.ends ? 0u : 1u, f_.Run()->PauseCount) << c.name;
    EXPECT_EQ(c.ends ? f_.Run()->LoopCount : 0xFFFFFFFF, f_.Run()->ResumeLoopMark) << c.name;
    // Only the end of the pause is raised, never the key itself.
    const std::vector<Seen> raised = c.ends ? std::vector<Seen>{{-3, 7, 0, 0, kNone}} : std::vector<Seen>{};
    EXPECT_EQ(raised, g_seen) << c.name;
  }
}

// An object drawn through a sprite over its box.
void GiveSprite(MemoryDisplay& display, ObjectRecord* object) {
  display.AddSprite(object->X, object->Y, object->X + object->Width, object->Y + object->Height,
                    reinterpret_cast<uintptr_t>(object));
  object->RunFlags |= kRunHasSprite;
}

void AtPoint(int x, int y) {
  static POINT point;
  point = {x, y};
  SetClickMouseUpdate([] {
    CurrentRunFrame()->MouseX = point.x + CurrentRunFrame()->ScrollX;
    CurrentRunFrame()->MouseY = point.y + CurrentRunFrame()->ScrollY;
  });
}

ObjectRecord* Boxed(ObjectRecord* o, int x, int y, int w, int h) {
  o->X = x;
  o->Y = y;
  o->Width = w;
  o->Height = h;
  return o;
}

TEST_F(WindowEvents, ClickOnObjectsWithAndWithoutSprites) {
  MemoryDisplay display(320, 240);
  f_.AddDefinition(10);
  f_.AddDefinition(11);
  f_.AddDefinition(12);
  ObjectRecord* drawn = Boxed(f_.AddObject(10), 40, 40, 20, 20);
  ObjectRecord* boxed = Boxed(f_.AddObject(11), 30, 30, 40, 40);
  ObjectRecord* away = Boxed(f_.AddObject(12), 200, 200, 10, 10);
  ObjectRecord* dying = Boxed(f_.AddObject(12), 30, 30, 40, 40);
  dying->RunFlags |= kRunDestroying;
  GiveSprite(display, drawn);
  GiveSprite(display, away);
  f_.Run()->Display = display.Window();
  AtPoint(45, 45);
  f_.Run()->EventValue2 = 99;
  OnMouseButtonEvent(WM_LBUTTONDOWN);
  EXPECT_EQ((std::vector<Seen>{{-6, 4, 0, 99, kNone},
                               {-6, 5, 0, 99, kNone},
                               {-6, 6, 0, 10, drawn->Number},
                               {-6, 6, 0, 11, boxed->Number}}),
            g_seen);
  EXPECT_EQ(99, f_.Run()->EventValue2);
  // Scrolled by (100, 50): sprites are placed in the window, boxes in the
  // frame.
  g_seen.clear();
  f_.Run()->ScrollX = 100;
  f_.Run()->ScrollY = 50;
  boxed->X += 100;
  boxed->Y += 50;
  OnMouseButtonEvent(WM_LBUTTONDOWN);
  ASSERT_EQ(4u, g_seen.size());
  EXPECT_EQ(drawn->Number, g_seen[2].clicked);
  EXPECT_EQ(boxed->Number, g_seen[3].clicked);
  // A mouse that drives an object takes no clicks.
  g_seen.clear();
  f_.Run()->MousePlayers = 1;
  OnMouseButtonEvent(WM_LBUTTONDOWN);
  EXPECT_TRUE(g_seen.empty());
  f_.Run()->Display = nullptr;
}

// An object without sprite is clicked inside its box, which starts at its
// position less its hot spot and ends before its width and height: its right
// and bottom edges lie outside.
TEST_F(WindowEvents, ClickOnTheEdgesOfAnObjectWithoutSprite) {
  f_.AddDefinition(11);
  ObjectRecord* boxed = Boxed(f_.AddObject(11), 35, 35, 40, 40);
  boxed->HotX = boxed->HotY = 5;  // the box is (30, 30) to (70, 70)
  const struct {
    int x, y;
    bool inside;
  } cases[] = {{30, 30, true},  {29, 50, false}, {50, 29, false}, {69, 69, true},
               {70, 50, false}, {50, 70, false}, {70, 70, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
    g_seen.clear();
    AtPoint(c.x, c.y);
    OnMouseButtonEvent(WM_LBUTTONDOWN);
    const bool clicked = g_seen.size() == 3 && g_seen[2].clicked == boxed->Number;
    EXPECT_EQ(c.inside, clicked);
    EXPECT_EQ(c.inside ? 3u : 2u, g_seen.size());
  }
}

TEST_F(WindowEvents, RecordingAClick) {
  InputRecorder recorder(f_.Run(), nullptr);
  ASSERT_TRUE(recorder.StartRecording());
  f_.Run()->Recorder = &recorder;
  f_.Run()->RecorderState = kRecorderRecording;
  const uint32_t before = recorder.Size();
  OnMouseButtonEvent(WM_RBUTTONDOWN);
  OnMouseButtonEvent(WM_RBUTTONUP);
  ASSERT_EQ(before + 2, recorder.Size());
  EXPECT_EQ(6, recorder.Data()[before]);
  EXPECT_EQ(4, recorder.Data()[before + 1]);
  f_.Run()->Recorder = nullptr;
  f_.Run()->RecorderState = kRecorderNone;
}

// A drop of the given names as the shell hands it over (the receiver
// finishes it).
HDROP MakeDrop(const std::vector<std::wstring>& names) {
  size_t units = 1;
  for (const auto& n : names) units += n.size() + 1;
  HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + units * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  auto* at = reinterpret_cast<wchar_t*>(drop + 1);
  for (const auto& n : names) {
    std::memcpy(at, n.c_str(), (n.size() + 1) * sizeof(wchar_t));
    at += n.size() + 1;
  }
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

TEST_F(WindowEvents, DroppedFiles) {
  OnDropFilesEvent(MakeDrop({L"a", L"b"}));
  EXPECT_EQ(2u, f_.Run()->DroppedFileCount);
  EXPECT_EQ(1, f_.Run()->FilesDropped);
  EXPECT_EQ((std::vector<Seen>{{-1, 14, 0, 0, kNone}}), g_seen);
  const wchar_t* names = DroppedFileNames();
  ASSERT_NE(nullptr, names);
  EXPECT_EQ(std::wstring(L"a\0b\0", 4), std::wstring(names, 4));
  // The block cannot be allocated: no names, nothing raised.
  g_seen.clear();
  const HDROP drop = MakeDrop({L"c"});
  FailOperatorNew(true);
  OnDropFilesEvent(drop);
  FailOperatorNew(false);
  EXPECT_EQ(0u, f_.Run()->DroppedFileCount);
  EXPECT_EQ(nullptr, DroppedFileNames());
  EXPECT_TRUE(g_seen.empty());
}

// What the next conditions and expressions of the frame see of the
// messages: the close box and the menu command in the pass they came (the
// command by its identifier), the wheel in the next pass (up or down by its
// sign), the dropped files by their count and names (an index outside them
// names none).
TEST_F(WindowEvents, LaterConditionsAndExpressionsSeeTheMessages) {
  f_.AddDefinition(10);
  f_.AddObject(10);
  auto logs = [](int32_t n) { return Act(kProbeKind, 81, 10, {ExpressionParam(kParamExpression, 0, {IntToken(n)})}); };
  std::vector<aw::EventGroup> events;
  for (const auto& [type, n] : {std::pair{-1, 20}, {-6, 10}, {-6, 11}, {-1, 14}})
    events.push_back(Ev({Cnd(-1, 0), Cnd(type, n)}, {logs(n)}));
  events.push_back(Ev({Cnd(-1, 0), Cnd(-1, 13, 0, {aw::IntParam(2, 1234)})}, {logs(13)}));
  f_.SetProgram(Program(events));
  ASSERT_EQ(0, f_.Prepare());
  f_.Pass();
  // The conditions that hold now, and in the next pass.
  auto now = [&] {
    f_.ClearLog();
    f_.Raise(ConditionCode(-1, 0));
    std::vector<int32_t> held;
    for (const ProbeEntry& e : f_.Log()) held.push_back(e.value);
    return held;
  };
  auto next = [&] {
    f_.Pass();
    return now();
  };
  using Held = std::vector<int32_t>;
  EXPECT_EQ(Held{}, now());
  EXPECT_EQ(0, OnCloseBoxEvent());
  EXPECT_EQ(Held{20}, now());
  EXPECT_EQ(Held{}, next());
  OnMenuCommandEvent(1235, 0);
  EXPECT_EQ(Held{}, now());
  OnMenuCommandEvent(1234, 0);
  EXPECT_EQ(Held{13}, now());
  EXPECT_EQ(Held{}, next());
  OnMouseWheelEvent(static_cast<WPARAM>(static_cast<uint16_t>(-120)) << 16);
  EXPECT_EQ(Held{}, now());
  EXPECT_EQ(Held{11}, next());
  EXPECT_EQ(Held{}, next());
  OnMouseWheelEvent(static_cast<WPARAM>(120) << 16);
  EXPECT_EQ(Held{10}, next());
  EXPECT_EQ(Held{}, next());

  OnDropFilesEvent(MakeDrop({L"a", L"bc"}));
  EXPECT_EQ(Held{14}, now());
  auto value = [&](int n, std::vector<aw::ExprToken> arguments) {
    std::vector<aw::ExprToken> tokens{aw::OperandToken(-1, static_cast<int16_t>(n))};
    tokens.insert(tokens.end(), arguments.begin(), arguments.end());
    if (!arguments.empty()) tokens.push_back(Close());
    param_ = aw::EncodeParam(ExpressionParam(kParamExpression, 0, tokens));
    return *EvaluateParameterExpression(reinterpret_cast<EventParam*>(param_.data()));
  };
  EXPECT_EQ(2, value(36, {}).Int);
  struct Case {
    int32_t index;
    const wchar_t* name;
  };
  for (const Case& c : {Case{0, L"a"}, Case{1, L"bc"}, Case{2, L""}, Case{-1, L""}}) {
    const RunValue v = value(37, {IntToken(c.index)});
    ASSERT_EQ(kValueString, v.Type) << c.index;
    EXPECT_STREQ(c.name, ValueAsString(v)) << c.index;
  }
}

}  // namespace
