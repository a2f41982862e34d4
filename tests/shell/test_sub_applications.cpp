// The sub-application object in real windows: applications written by the
// application-file writer, the nested one a ".vln" file of its own or a frame
// of the running application, driven by the parent's frame passes (also
// those a window message steps) and by the object's own conditions, actions
// and expressions called through the routine tables the events reach.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app.h"
#include "application/app/player_app.h"
#include "application/position/position_file.h"
#include "application/sub_application/sub_app_object.h"
#include "core/seams.h"
#include "definitions.h"
#include "display/windows/frame_placement.h"
#include "display/windows/player_windows.h"
#include "display/windows/window_state.h"
#include "event_text.h"
#include "events.h"
#include "event_text.h"
#include "events/dispatch/event_dispatch.h"
#include "ground/process/input_seams.h"
#include "ground/process/shell_state.h"
#include "ground/records/current_app.h"
#include "ground/records/runtime_hooks.h"
#include "kinds.h"
#include "scene/frames/frame_start.h"
#include "scene/frames/run_globals.h"
#include "shell/fake_platform.h"
#include "shell/frame_services/frame_input.h"
#include "shell/input/input_devices.h"
#include "shell/runtime_fixture.h"
#include "shell/startup/display_mode.h"
#include "support/assembler_text.h"
#include "support/row_process.h"
#include "support/sub_application_defs.h"
#include "velm/display_window.h"

namespace {

namespace aw = velm::appwriter;
using velm::ObjectRecord;
using velm::PlayerApp;

// An application of `frames` frames; frame i places a sub-application object
// of options[i] (none when the entry is empty) at (20, 10), and has an event
// testing whether player 1 holds up when it reads the controls.
struct HostFrame {
  bool placed = true;
  std::u16string file;
  uint32_t options = 0;
  uint16_t startFrame = 0;
  bool readsControls = false;
};

const HostFrame kEmptyFrame{false, u"", 0, 0};

std::vector<uint8_t> Application(const std::vector<HostFrame>& frames) {
  aw::Application app;
  for (const HostFrame& f : frames) {
    aw::Frame frame;
    if (f.placed) {
      aw::SubApplicationRecord record;
      record.width = 120;
      record.height = 80;
      record.file = f.file;
      record.options = f.options;
      record.startFrame = f.startFrame;
      frame.Place(velmtest::AddSubApplication(app, record), 20, 10);
    }
    if (f.readsControls) {
      aw::EventProgram events;
      events.events = {aw::Event({aw::Condition(aw::evt::kPlayers, 5, 0, {aw::ShortParam(0, 1)})}, {})};
      frame.events = events;
    }
    app.frames.push_back(frame);
  }
  return aw::WriteApplication(app).bytes;
}

// An application of one frame placing one object of this record.
std::vector<uint8_t> RecordApplication(const aw::SubApplicationRecord& record) {
  aw::Application app;
  aw::Frame frame;
  frame.Place(velmtest::AddSubApplication(app, record), 20, 10);
  app.frames.push_back(frame);
  return aw::WriteApplication(app).bytes;
}

// An application of one frame placing one object of each record (their
// definitions' handles in `handles`), side by side.
std::vector<uint8_t> RecordsApplication(const std::vector<aw::SubApplicationRecord>& records,
                                        std::vector<uint16_t>* handles) {
  aw::Application app;
  aw::Frame frame;
  for (size_t i = 0; i < records.size(); ++i) {
    const uint16_t def = velmtest::AddSubApplication(app, records[i]);
    handles->push_back(def);
    frame.Place(def, static_cast<int16_t>(20 + 130 * (i % 4)), static_cast<int16_t>(10 + 90 * (i / 4)));
  }
  app.frames.push_back(frame);
  return aw::WriteApplication(app).bytes;
}

std::u16string U16(const std::wstring& s) { return std::u16string(s.begin(), s.end()); }

class SubApplication : public velmtest::RuntimeFixture {
 protected:
  void TearDown() override {
    if (app_) {
      // The objects go with the frame: their nested applications end.
      velm::SetCurrentApp(app_);
      if (app_->Frame && app_->Frame->Run) velm::FinishFrame();
      velm::EndAppRun(app_);
    }
    velm::Hooks.ProcessDeferredEvents = savedDeferred_;
    RuntimeFixture::TearDown();
  }

  // A child application file of two empty frames.
  std::wstring Child() {
    if (child_.empty()) child_ = folder_.Make(L"child.vln", Application({kEmptyFrame, kEmptyFrame}));
    return child_;
  }

  // Makes the application and starts its first frame (its objects created).
  PlayerApp* Start(const std::vector<uint8_t>& bytes) {
    PlayerApp* player = Create(bytes);
    if (!player || !velm::StartAppRun(player)) return nullptr;
    velm::StepAppRun(player, 1);
    if (velm::BeginFrame() != 0) return nullptr;
    return player;
  }

  // The first sub-application object of an application's running frame.
  static ObjectRecord* SubObject(PlayerApp* app) {
    const velm::RunFrame* run = app && app->Frame ? app->Frame->Run : nullptr;
    for (uint32_t i = 0; run && i < run->MaxObjects; ++i) {
      ObjectRecord* object = run->ObjectTable[i].object;
      if (object && object->ObjectType == velm::kTypeSubApplication) return object;
    }
    return nullptr;
  }
  // The object of a definition in an application's running frame.
  static ObjectRecord* ObjectOf(PlayerApp* app, uint16_t def) {
    const velm::RunFrame* run = app && app->Frame ? app->Frame->Run : nullptr;
    for (uint32_t i = 0; run && i < run->MaxObjects; ++i) {
      ObjectRecord* object = run->ObjectTable[i].object;
      if (object && object->DefHandle == def) return object;
    }
    return nullptr;
  }
  static PlayerApp* Nested(ObjectRecord* object) {
    velm::SubAppData* data = velm::SubAppOf(object);
    return data ? data->RunningApp : nullptr;
  }

  void Passes(int n) {
    for (int i = 0; i < n; ++i) velm::StepAppRun(app_, 0);
  }

  static velm::PluginKindEventRoutines& Routines() { return velm::EventRoutines.PluginKinds[1]; }
  static uintptr_t Condition(ObjectRecord* o, int n) { return Routines().Conditions[n - 80](o, 0, 0); }
  static void Action(ObjectRecord* o, int n, uintptr_t a = 0, uintptr_t b = 0) { Routines().Actions[n - 80](o, a, b); }
  static int32_t Expression(ObjectRecord* o, int n) {
    return static_cast<int32_t>(Routines().Expressions[n - 80](o, nullptr));
  }

  std::wstring child_;
  void (*savedDeferred_)() = velm::Hooks.ProcessDeferredEvents;
};

TEST_F(SubApplication, FramesAreSeenAsTheyStartAndChange) {
  ASSERT_NE(nullptr, Start(Application({{true, U16(Child())}})));
  ObjectRecord* object = SubObject(app_);
  ASSERT_NE(nullptr, object);
  PlayerApp* nested = Nested(object);
  ASSERT_NE(nullptr, nested);
  EXPECT_EQ(app_, velm::CurrentApp());
  EXPECT_EQ(app_, nested->Parent);
  EXPECT_EQ(object, nested->HostObject);
  EXPECT_EQ(2u, velm::RunningAppList.Count);
  // Prepared, its first frame not started yet.
  EXPECT_EQ(-1, nested->CurrentFrame);
  EXPECT_EQ(0, Expression(object, 80));
  EXPECT_EQ(0u, Condition(object, 80));
  EXPECT_EQ(0u, Condition(object, 81));
  EXPECT_EQ(1u, Condition(object, 82));
  EXPECT_EQ(640, object->Width);  // the nested application's window

  Passes(1);  // the object's display starts the nested frame
  EXPECT_EQ(0, nested->CurrentFrame);
  Passes(1);  // its handle sees it
  EXPECT_EQ(1, Expression(object, 80));
  EXPECT_EQ(1u, Condition(object, 80));
  Passes(1);
  EXPECT_EQ(0u, Condition(object, 80));

  Action(object, 82);  // next frame
  Passes(1);
  EXPECT_EQ(1, nested->CurrentFrame);
  EXPECT_EQ(0u, Condition(object, 80));
  Passes(1);
  EXPECT_EQ(1u, Condition(object, 80));
  EXPECT_EQ(2, Expression(object, 80));
  Passes(1);
  EXPECT_EQ(0u, Condition(object, 80));
  EXPECT_EQ(app_, velm::CurrentApp());

  Action(object, 84);  // end: the nested application quits at its next step
  Passes(1);
  EXPECT_EQ(nullptr, Nested(object));
  EXPECT_EQ(1u, Condition(object, 81));
  EXPECT_EQ(1u, velm::RunningAppList.Count);
  Action(object, 80);  // restart what ended: from its start frame again
  ASSERT_NE(nullptr, Nested(object));
  EXPECT_EQ(-1, Nested(object)->CurrentFrame);
  EXPECT_EQ(app_, velm::CurrentApp());
}

TEST_F(SubApplication, EndRequestsOfTheNestedFrame) {
  ASSERT_NE(nullptr, Start(Application({{true, U16(Child())}})));
  ObjectRecord* object = SubObject(app_);
  Passes(1);
  PlayerApp* nested = Nested(object);
  ASSERT_NE(nullptr, nested);
  ASSERT_NE(nullptr, nested->Frame->Run);
  velm::RunFrame* run = nested->Frame->Run;
  struct Case {
    int action;
    int32_t frame;
    int16_t request;
    uint32_t param;
  };
  const Case cases[] = {
      {86, 1, velm::kEndJump, 0x8001}, {86, 4095, velm::kEndJump, 0x8FFF}, {86, 4096, 0, 0},
      {86, -1, 0, 0},                   {86, INT32_MIN, 0, 0},             {81, 0, velm::kEndRestartFrame, 0},
      {82, 0, velm::kEndNext, 0},       {83, 0, velm::kEndPrevious, 0},    {84, 0, velm::kEndQuit, 0},
      {80, 0, velm::kEndRestartApp, 0},
  };
  for (const Case& c : cases) {
    run->EndRequest = 0;
    run->EndRequestParam = 0;
    Action(object, c.action, static_cast<uintptr_t>(static_cast<uint32_t>(c.frame)));
    EXPECT_EQ(c.request, run->EndRequest) << c.action << " " << c.frame;
    EXPECT_EQ(c.param, run->EndRequestParam) << c.action << " " << c.frame;
  }
  // A pending request stays as it is.
  run->EndRequest = velm::kEndPrevious;
  Action(object, 82);
  Action(object, 86, 3);
  EXPECT_EQ(velm::kEndPrevious, run->EndRequest);
  EXPECT_EQ(0u, run->EndRequestParam);
  run->EndRequest = 0;
}

TEST_F(SubApplication, AModalChildPausesItsParentWhileItRuns) {
  ASSERT_NE(nullptr, Start(Application({{true, U16(Child()), aw::SubApplicationRecord::kModal}})));
  ObjectRecord* object = SubObject(app_);
  ASSERT_NE(nullptr, Nested(object));
  // Each pass of the child notes its parent's pause; the third ends it.
  static std::vector<uint32_t> parentPauses;
  parentPauses.clear();
  velm::Hooks.ProcessDeferredEvents = [] {
    PlayerApp* app = velm::CurrentApp();
    if (!app || !app->Parent) return;
    parentPauses.push_back(app->Parent->Frame->Run->PauseCount);
    if (parentPauses.size() == 3) velm::CurrentRunFrame()->EndRequest = velm::kEndQuit;
  };
  velm::RunFrame* parentRun = app_->Frame->Run;
  Passes(1);
  EXPECT_EQ((std::vector<uint32_t>{1, 1, 1}), parentPauses);
  EXPECT_EQ(0u, parentRun->PauseCount);
  EXPECT_EQ(0u, velm::InputBlocked);
  EXPECT_EQ(nullptr, Nested(object));
  EXPECT_EQ(1u, velm::RunningAppList.Count);
  EXPECT_EQ(app_, velm::CurrentApp());
}

// A pass of the parent asks the system for the cursor and the players' keys
// once: the nested application's pass, run by the object during it, takes
// the same answers, and each application turns them into what it sees, the
// cursor in its own frame window's coordinates (outside the window too), the
// bytes of its own players' keys. The cursor is asked only when something
// reads the mouse (here a reader at the end of each application's pass, as
// an event's mouse expression is); without one no pass asks for it, and a
// reader after the passes gets the cursor then. The keys are asked only for
// a frame whose events test the controls: a parent that reads none still
// answers a nested frame that does, and a nested frame that reads none asks
// nothing beyond its parent's questions.
TEST_F(SubApplication, TheNestedPassTakesItsParentsInputAnswers) {
  const struct Controls {
    const char* what;
    bool parent, nested;
    int keysPerPass;  // 8 for one application; 8 more for the nested one's A, D and space
    uint8_t parentBits, nestedBits;
  } controls[] = {
      {"both read the controls", true, true, 11, 0x21, 0x22},
      {"the nested frame alone reads them", false, true, 8, 0, 0x22},
      {"the parent alone reads them", true, false, 8, 0x21, 0},
      {"neither reads them", false, false, 0, 0, 0},
  };
  const std::wstring readingChild =
      folder_.Make(L"reading.vln", Application({{false, u"", 0, 0, true}, kEmptyFrame}));
  for (const Controls& k : controls) {
    SCOPED_TRACE(k.what);
    ASSERT_NE(nullptr, Start(Application({{true, U16(k.nested ? readingChild : Child()), 0, 0, k.parent}})));
    PlayerApp* nested = Nested(SubObject(app_));
    ASSERT_NE(nullptr, nested);
    Passes(1);  // the nested frame starts
    ASSERT_TRUE(nested->Frame && nested->Frame->Run);
    ASSERT_TRUE(app_->PlayersControls && nested->PlayersControls && app_->PlayersControls != nested->PlayersControls);
    const uint16_t parentKeys[8] = {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, 'Z', 'X', 'C', 'V'};
    const uint16_t nestedKeys[8] = {VK_DOWN, VK_UP, 'A', 'D', VK_SPACE, 'X', 'C', 'V'};
    for (int i = 0; i < 8; ++i) {
      app_->PlayersControls->keys[0][i] = parentKeys[i];
      nested->PlayersControls->keys[0][i] = nestedKeys[i];
    }
    app_->PlayersControls->kind[0] = nested->PlayersControls->kind[0] = velm::kControlKeyboard;

    static struct {
      POINT cursor;
      int cursorQuestions, keyQuestions;
      HWND active;
      std::vector<std::pair<velm::RunFrame*, POINT>> read;  // what the readers saw, by run frame
    } machine;
    machine = {};
    machine.active = app_->Frame->Run->MainWindow;
    struct Entries {
      ~Entries() { velm::ResetPlatformInput(); }
    } entries;
    velm::Platform().getCursorPos = [](POINT* point) -> BOOL {
      ++machine.cursorQuestions;
      *point = machine.cursor;
      return TRUE;
    };
    velm::Platform().getAsyncKeyState = [](int key) -> SHORT {
      ++machine.keyQuestions;
      return key == VK_UP || key == 'X' ? -32768 : 0;
    };
    velm::Platform().getActiveWindow = [] { return machine.active; };
    auto reader = [] {
      velm::RunFrame* run = velm::CurrentRunFrame();
      velm::ReadMousePosition(run);
      machine.read.push_back({run, POINT{run->MouseWinX, run->MouseWinY}});
    };

    velm::RunFrame* parentRun = app_->Frame->Run;
    velm::RunFrame* nestedRun = nested->Frame->Run;
    POINT nestedOrigin = {0, 0};
    ClientToScreen(nestedRun->FrameWindow, &nestedOrigin);
    const POINT cursors[] = {{nestedOrigin.x + 7, nestedOrigin.y + 5}, {-300, -200}};
    for (const bool readers : {true, false}) {
      velm::Hooks.ProcessDeferredEvents = readers ? +reader : nullptr;
      for (const POINT cursor : cursors) {
        SCOPED_TRACE(testing::Message() << "cursor " << cursor.x << ", " << cursor.y << (readers ? "" : ", no reader"));
        machine.cursor = cursor;
        machine.cursorQuestions = machine.keyQuestions = 0;
        machine.read.clear();
        const uint32_t parentPasses = parentRun->LoopCount, nestedPasses = nestedRun->LoopCount;
        Passes(2);
        const uint32_t passes = parentRun->LoopCount - parentPasses;
        EXPECT_GE(passes, 1u);
        EXPECT_EQ(nestedRun->LoopCount - nestedPasses, passes);
        EXPECT_EQ(machine.cursorQuestions, readers ? static_cast<int>(passes) : 0);
        EXPECT_EQ(machine.keyQuestions, static_cast<int>(passes) * k.keysPerPass);
        EXPECT_EQ(machine.read.size(), readers ? 2 * passes : 0u);
        if (!readers) {
          machine.read.clear();
          for (velm::RunFrame* run : {parentRun, nestedRun}) {
            velm::SetCurrentApp(run->App);
            reader();
          }
          velm::SetCurrentApp(app_);
          EXPECT_EQ(machine.cursorQuestions, 2);  // no pass keeps an answer for them
        }
        for (const auto& [run, seen] : machine.read) {
          POINT client = cursor;
          ScreenToClient(run->FrameWindow, &client);
          EXPECT_EQ(seen.x, client.x);
          EXPECT_EQ(seen.y, client.y);
        }
        EXPECT_EQ(nestedRun->MouseWinX, cursor.x - nestedOrigin.x);
        EXPECT_EQ(parentRun->PlayersInput[0], k.parentBits);  // up and fire 2
        EXPECT_EQ(nestedRun->PlayersInput[0], k.nestedBits);  // its down key is the parent's up
      }
    }
    velm::Hooks.ProcessDeferredEvents = nullptr;
    TearDown();
    SetUp();
  }
}

// Starts that would run a data and frame one of the running applications
// already runs nest without end: they run nothing, however many passes go.
TEST_F(SubApplication, AFrameThatWouldRunItselfRunsNothing) {
  const uint32_t own = aw::SubApplicationRecord::kOwnFrame;
  struct Case {
    const char* name;
    std::vector<HostFrame> frames;
    bool childRuns;  // the top frame's object runs a nested application
  };
  const std::wstring self = folder_.File(L"self.vln");
  folder_.Make(L"self.vln", Application({{true, U16(self)}}));
  const Case cases[] = {
      {"the running frame itself", {{true, u"", own, 0}, kEmptyFrame}, false},
      {"a frame beyond the count", {{true, u"", own, 5}, kEmptyFrame}, false},
      {"the index equal to the count", {{true, u"", own, 2}, kEmptyFrame}, false},
      {"a file whose frame runs that file", {{true, U16(self)}}, true},
      {"frames that run each other", {{true, u"", own, 1}, {true, u"", own, 0}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(nullptr, Start(Application(c.frames)));
    ObjectRecord* object = SubObject(app_);
    ASSERT_NE(nullptr, object);
    for (int pass = 0; pass < 6 && velm::RunningAppList.Count <= 2; ++pass) Passes(1);
    EXPECT_EQ(c.childRuns ? 2u : 1u, velm::RunningAppList.Count);
    PlayerApp* child = Nested(object);
    EXPECT_EQ(c.childRuns, child != nullptr);
    if (child) {
      ObjectRecord* inner = SubObject(child);
      ASSERT_NE(nullptr, inner);
      EXPECT_EQ(nullptr, Nested(inner));
    }
    EXPECT_EQ(app_, velm::CurrentApp());
    EXPECT_TRUE(Boxes().empty()) << "refused before any load: no message";
    TearDown();
    SetUp();
  }
}

TEST_F(SubApplication, FileNamesLongerThanTheRecordHoldsAreRefused) {
  ASSERT_NE(nullptr, Start(Application({{true, U16(Child())}})));
  ObjectRecord* object = SubObject(app_);
  // A name that fits is tried (and shows that it cannot be opened); one that
  // does not fit is never tried in a cut form.
  for (size_t length : {259u, 260u, 400u}) {
    SCOPED_TRACE(length);
    Boxes().clear();
    const std::wstring name = L"C:\\" + std::wstring(length - 7, L'a') + L".vln";
    ASSERT_EQ(length, name.size());
    Action(object, 85, reinterpret_cast<uintptr_t>(name.c_str()));
    EXPECT_EQ(nullptr, Nested(object));
    EXPECT_EQ(length <= velm::kSubAppMaxName ? 1u : 0u, Boxes().size());
    EXPECT_EQ(app_, velm::CurrentApp());
  }
  // A name that fits and exists runs.
  Action(object, 85, reinterpret_cast<uintptr_t>(Child().c_str()));
  EXPECT_NE(nullptr, Nested(object));
}

// Whatever the routines do with the nested application, the parent is
// current again afterwards.
TEST_F(SubApplication, TheParentIsCurrentAfterEveryRoutine) {
  ASSERT_NE(nullptr, Start(Application({{true, U16(Child()), 0x1 /* shares globals */}})));
  ObjectRecord* object = SubObject(app_);
  Passes(1);
  ASSERT_NE(nullptr, Nested(object));
  const std::wstring child = Child();
  const std::vector<std::pair<int, std::vector<uintptr_t>>> actions = {
      {87, {2, 17}}, {90, {1, reinterpret_cast<uintptr_t>(L"text")}}, {89, {}}, {88, {}}, {91, {}}, {92, {}},
      {86, {1}},     {81, {}},     {82, {}},  {83, {}},  {84, {}},
      {85, {reinterpret_cast<uintptr_t>(child.c_str())}}, {80, {}}, {93, {90}}, {94, {70}},
  };
  for (const auto& [n, params] : actions) {
    Action(object, n, params.size() > 0 ? params[0] : 0, params.size() > 1 ? params[1] : 0);
    EXPECT_EQ(app_, velm::CurrentApp()) << n;
    for (int c = 80; c <= 83; ++c) {
      Condition(object, c);
      EXPECT_EQ(app_, velm::CurrentApp()) << n << " condition " << c;
    }
    Passes(1);
    EXPECT_EQ(app_, velm::CurrentApp()) << n;
  }
  EXPECT_EQ(90, object->Width);
  EXPECT_EQ(70, object->Height);
}

TEST_F(SubApplication, GlobalsOfTheNestedApplication) {
  ASSERT_NE(nullptr, Start(Application({{true, U16(Child())}})));
  ObjectRecord* object = SubObject(app_);
  ASSERT_NE(nullptr, Nested(object));
  Action(object, 87, 3, 41);
  Action(object, 87, 0, 99);  // numbers start at 1
  Action(object, 90, 2, reinterpret_cast<uintptr_t>(L"nested"));
  EXPECT_EQ(41, velm::GetGlobalValue(Nested(object), 2)->Int);
  EXPECT_EQ(0, velm::GetGlobalValue(Nested(object), 0)->Int);
  EXPECT_STREQ(L"nested", velm::GetGlobalString(Nested(object), 1));
  // The parent's own globals are not touched.
  EXPECT_EQ(0u, app_->GlobalStringCount);
}

}  // namespace

namespace {

// Records read from the application data stay inside their data: a name
// without its terminator runs nothing, an icon beyond the data or cut short
// gives no icon.
TEST_F(SubApplication, DamagedRecordsReadWithinTheirData) {
  struct Case {
    const char* name;
    std::function<void(aw::SubApplicationRecord&)> edit;
    bool runs;
  };
  const std::u16string child = U16(Child());
  const Case cases[] = {
      {"a name filling its field", [](aw::SubApplicationRecord& r) { r.file = std::u16string(260, u'a'); }, false},
      {"an icon beyond the data", [](aw::SubApplicationRecord& r) { r.trailingOffsetField = 0xFFFFFF00u; }, true},
      {"an icon at the data's end", [](aw::SubApplicationRecord& r) { r.trailingOffsetField = 548; }, true},
      {"an icon cut short", [](aw::SubApplicationRecord& r) { r.trailing = aw::Bytes(12, 0x28); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    aw::SubApplicationRecord record;
    record.file = child;
    c.edit(record);
    ASSERT_NE(nullptr, Start(RecordApplication(record)));
    ObjectRecord* object = SubObject(app_);
    ASSERT_NE(nullptr, object);
    PlayerApp* nested = Nested(object);
    EXPECT_EQ(c.runs, nested != nullptr);
    if (nested) {
      EXPECT_EQ(nullptr, nested->SubAppWindowIcon);
    }
    Passes(2);
    EXPECT_EQ(app_, velm::CurrentApp());
    TearDown();
    SetUp();
  }
}

}  // namespace

namespace {

// The object's part of a position file around the nested application's own
// position, with stand-ins for the position files' save and load: the save
// writes a tagged frame number, the load reads it (its header check gives
// the number, a tag it does not know is refused).
constexpr uint32_t kTag = 0x5EB00000;
std::vector<PlayerApp*> positionApps;

int StandInSave(HANDLE file) {
  positionApps.push_back(velm::CurrentApp());
  const uint32_t word = kTag | static_cast<uint32_t>(velm::CurrentApp()->CurrentFrame);
  DWORD written = 0;
  return WriteFile(file, &word, 4, &written, nullptr) && written == 4;
}

int StandInLoad(HANDLE file, int32_t* frameWord) {
  positionApps.push_back(velm::CurrentApp());
  uint32_t word = 0;
  DWORD read = 0;
  if (!ReadFile(file, &word, 4, &read, nullptr) || read != 4 || (word & 0xFFFF0000u) != kTag) return 1;
  if (*frameWord == 0) return 1;
  *frameWord = static_cast<int32_t>(word & 0xFFFF);
  return 0;
}

class SubAppPosition : public SubApplication {
 protected:
  void SetUp() override {
    SubApplication::SetUp();
    saved_ = velm::Hooks;
    velm::Hooks.SaveAppPosition = StandInSave;
    velm::Hooks.LoadAppPosition = StandInLoad;
    positionApps.clear();
  }
  void TearDown() override {
    SubApplication::TearDown();
    velm::Hooks.SaveAppPosition = saved_.SaveAppPosition;
    velm::Hooks.LoadAppPosition = saved_.LoadAppPosition;
  }
  HANDLE Open(const std::wstring& path, bool write) {
    return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, 0, nullptr,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, 0, nullptr);
  }
  velm::RuntimeHooks saved_{};
};

TEST_F(SubAppPosition, SavedWithTheNestedApplicationCurrent) {
  ASSERT_NE(nullptr, Start(Application({{true, U16(Child())}})));
  ObjectRecord* object = SubObject(app_);
  const std::wstring path = folder_.File(L"saved.vlp");
  // Before its first frame the nested application is brought to it, as a
  // load brings it, and saved there: frame 0.
  ASSERT_NE(nullptr, Nested(object));
  ASSERT_EQ(nullptr, Nested(object)->Frame);
  HANDLE file = Open(path, true);
  EXPECT_EQ(1, velm::SaveSubAppPosition(object, file));
  CloseHandle(file);
  EXPECT_EQ((std::vector<uint8_t>{1, 0x00, 0x00, 0xB0, 0x5E}), velmtest::ReadWholeFile(path));
  EXPECT_EQ((std::vector<PlayerApp*>{Nested(object)}), positionApps);
  positionApps.clear();
  // Ended, it has none: 0.
  velm::StopSubApplication(object);
  file = Open(path, true);
  EXPECT_EQ(1, velm::SaveSubAppPosition(object, file));
  CloseHandle(file);
  EXPECT_EQ((std::vector<uint8_t>{0}), velmtest::ReadWholeFile(path));
  Action(object, 80);  // started again
  Passes(1);
  Action(object, 82);
  Passes(1);
  ASSERT_EQ(1, Nested(object)->CurrentFrame);
  file = Open(path, true);
  EXPECT_EQ(1, velm::SaveSubAppPosition(object, file));
  CloseHandle(file);
  EXPECT_EQ((std::vector<uint8_t>{1, 0x01, 0x00, 0xB0, 0x5E}), velmtest::ReadWholeFile(path));
  EXPECT_EQ((std::vector<PlayerApp*>{Nested(object)}), positionApps);
  EXPECT_EQ(app_, velm::CurrentApp());
}

TEST_F(SubAppPosition, LoadedWholeOrTheLoadEnds) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int result;
    bool runs;
  };
  const Case cases[] = {
      {"nothing ran", {0}, 1, false},
      {"frame 1", {1, 0x01, 0x00, 0xB0, 0x5E}, 1, true},
      {"a refused nested header", {1, 0x01, 0x00, 0xB0, 0x5F}, 0, true},
      {"another frame than the one started", {1, 0x00, 0x00, 0xB0, 0x5E}, 0, true},
      {"a marker that is neither", {7, 0x01, 0x00, 0xB0, 0x5E}, 0, false},
      {"an empty file", {}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(nullptr, Start(Application({{true, U16(Child())}})));
    ObjectRecord* object = SubObject(app_);
    velm::StopSubApplication(object);
    velm::SubAppData* data = velm::SubAppOf(object);
    data->SeenFrame = 1;  // as the object's saved words give it
    const std::wstring path = folder_.Make(L"load.vlp", c.bytes);
    HANDLE file = Open(path, false);
    positionApps.clear();
    EXPECT_EQ(c.result, velm::LoadSubAppPosition(object, file));
    EXPECT_EQ(app_, velm::CurrentApp());
    EXPECT_EQ(c.runs, Nested(object) != nullptr);
    if (c.result == 1 && Nested(object)) {
      EXPECT_EQ(1, Nested(object)->CurrentFrame);  // started at the saved frame
      EXPECT_EQ(5u, SetFilePointer(file, 0, nullptr, FILE_CURRENT));
      for (PlayerApp* current : positionApps) EXPECT_EQ(Nested(object), current);
    }
    CloseHandle(file);
    DeleteFileW(path.c_str());
    TearDown();
    SetUp();
  }
}

// A nested application stepped by a position's save (before its first
// frame) or load (started again at the saved frame) asks a question at its
// frame's start; while it waits, a key runs the parent's program, which
// gives the object another application. The step's application is stopped
// under the step: the question ends, and once the step has returned the
// application is destroyed; it has no position (the save writes none, the
// load fails), and the object runs the other application. On guard pages,
// nothing of the stopped application is read after it is freed.
ObjectRecord* g_stepping = nullptr;
void CALLBACK PressAKeyWhileItAsks(HWND, UINT, UINT_PTR timer, DWORD) {
  const PlayerApp* app = g_stepping ? velm::SubAppOf(g_stepping)->RunningApp : nullptr;
  const velm::RunFrame* run = app && app->Frame ? app->Frame->Run : nullptr;
  if (!run || !run->PauseCount) return;
  KillTimer(nullptr, timer);
  PostMessageW(velm::Host.MainWindow, WM_KEYDOWN, 'K', 1);
}
void CALLBACK QuitAfterAMinute(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  PostMessageW(velm::Host.MainWindow, WM_COMMAND, velm::kCommandQuit, 0);
}

TEST_F(SubAppPosition, StoppedWhileAPositionStepsIt) {
  aw::Application asking;
  {
    aw::TextBlock block;
    block.paragraphs = {{0, 0, 0, u"Which one?"}, {0, 0, 0, u"One"}, {0, 0, 0, u"Two"}};
    aw::ObjectData data;
    data.flags = 0;
    data.kindData = block.Encode(aw::TextForm::Wide);
    aw::Frame frame;
    frame.Place(asking.AddDefinition(aw::kQuestion, u"Question", data.Encode(aw::TextForm::Wide)), 40, 40);
    asking.frames.push_back(frame);
  }
  const std::wstring askingFile = folder_.Make(L"asking.vln", aw::WriteApplication(asking).bytes);
  const std::wstring otherFile = folder_.Make(L"other.vln", Application({kEmptyFrame}));
  aw::Application parent;
  aw::SubApplicationRecord record;
  record.file = U16(askingFile);
  const uint16_t def = velmtest::AddSubApplication(parent, record);
  aw::Frame frame;
  frame.Place(def, 20, 10);
  const std::string other = velmtest::AssemblerEscaped(otherFile);
  frame.events = aw::AssembleEvents("event\n  if keyboard 8\n  do subapp@" + std::to_string(def) + " 85\n    40 \"" +
                                    other + "\"\nend\n");
  parent.frames.push_back(frame);
  const std::vector<uint8_t> bytes = aw::WriteApplication(parent).bytes;
  for (const bool save : {true, false}) {
    SCOPED_TRACE(save ? "saved" : "loaded");
    velm::SetGuardPageMode(true);
    ASSERT_NE(nullptr, Start(bytes));
    ObjectRecord* object = SubObject(app_);
    ASSERT_NE(nullptr, Nested(object));
    const std::wstring path = folder_.File(L"position.vlp");
    if (!save) {
      // The file a save of the nested application at its frame 0 writes.
      velm::StopSubApplication(object);
      velm::SubAppOf(object)->SeenFrame = 0;
      velmtest::WriteWholeFile(path, velmtest::Bytes{1, 0x00, 0x00, 0xB0, 0x5E});
    }
    g_stepping = object;
    const UINT_PTR press = SetTimer(nullptr, 0, 30, PressAKeyWhileItAsks);
    const UINT_PTR fallback = SetTimer(nullptr, 0, 60000, QuitAfterAMinute);
    HANDLE file = Open(path, save);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    const int result = save ? velm::SaveSubAppPosition(object, file) : velm::LoadSubAppPosition(object, file);
    CloseHandle(file);
    KillTimer(nullptr, press);
    KillTimer(nullptr, fallback);
    velm::SetGuardPageMode(false);
    EXPECT_EQ(save ? 1 : 0, result);
    if (save) {
      EXPECT_EQ((std::vector<uint8_t>{0}), velmtest::ReadWholeFile(path)) << "no position";
    }
    ASSERT_NE(nullptr, Nested(object));
    EXPECT_EQ(otherFile, std::wstring(Nested(object)->FileName));
    EXPECT_EQ(2u, velm::RunningAppList.Count);
    EXPECT_EQ(app_, velm::CurrentApp());
    TearDown();
    SetUp();
  }
}

}  // namespace

namespace {

// The position files' own save and load of a parent frame holding a
// sub-application and a rich-text object: the nested application's frame
// and globals and the rich-text object's scroll and zoom come back from the
// file; the load makes the objects again without starting a second nested
// application.
class SubAppFramePosition : public SubAppPosition {
 protected:
  void SetUp() override {
    SubAppPosition::SetUp();
    savedRequest_ = velm::Hooks.PositionRequest;
    velm::InstallPositionFiles();
  }
  void TearDown() override {
    SubAppPosition::TearDown();
    velm::Hooks.PositionRequest = savedRequest_;
  }

  // One frame placing the sub-application (running the child file) and a
  // rich-text object of 40 lines with a vertical bar.
  std::vector<uint8_t> Parent() {
    aw::Application app;
    aw::Frame frame;
    aw::SubApplicationRecord record;
    record.width = 120;
    record.height = 80;
    record.file = U16(Child());
    frame.Place(velmtest::AddSubApplication(app, record), 20, 10);
    aw::RichTextBlock block;
    block.options = aw::RichTextBlock::kVerticalBar;
    block.width = 200;
    block.height = 100;
    for (int i = 0; i < 40; ++i) block.text += "line " + std::to_string(i) + "\r\n";
    aw::ObjectData rich;
    rich.flags = aw::ObjectData::kMovements | aw::ObjectData::kSprite;
    rich.kindData = block.Encode();
    frame.Place(app.AddDefinition(aw::kRichText, u"Text", rich.Encode(aw::TextForm::Wide)), 300, 200);
    app.frames.push_back(frame);
    return aw::WriteApplication(app).bytes;
  }
  static ObjectRecord* RichObject(PlayerApp* app) {
    const velm::RunFrame* run = app->Frame->Run;
    for (uint32_t i = 0; i < run->MaxObjects; ++i)
      if (ObjectRecord* o = run->ObjectTable[i].object; o && o->ObjectType == velm::kTypeRichText) return o;
    return nullptr;
  }
  static velm::PluginKindEventRoutines& RichRoutines() { return velm::EventRoutines.PluginKinds[0]; }

  int32_t (*savedRequest_)(int32_t) = nullptr;
};

TEST_F(SubAppFramePosition, RoundTripWithTheNestedFrameAndRichText) {
  struct Case {
    const char* name;
    bool ended;  // the nested application ended before the save
  };
  for (const Case& c : {Case{"running at its second frame", false}, Case{"ended", true}}) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(nullptr, Start(Parent()));
    ObjectRecord* object = SubObject(app_);
    ObjectRecord* rich = RichObject(app_);
    ASSERT_NE(nullptr, object);
    ASSERT_NE(nullptr, rich);
    Passes(1);
    Action(object, c.ended ? 84 : 82);  // end, or the next frame
    Passes(2);
    if (!c.ended) {
      ASSERT_EQ(1, Nested(object)->CurrentFrame);
      Action(object, 87, 1, 41);  // grows the nested application's values
    }
    RichRoutines().Actions[82 - 80](rich, 150, 0);  // zoom
    RichRoutines().Actions[81 - 80](rich, 90, 0);   // vertical scroll
    const std::wstring path = folder_.File(L"frame.vlp");
    HANDLE file = Open(path, true);
    ASSERT_EQ(1, velm::SaveAppPosition(file));
    CloseHandle(file);

    // Changed after the save.
    if (c.ended) {
      Action(object, 80);  // started again
    } else {
      Action(object, 87, 1, 5);
      Action(object, 83);  // previous frame
    }
    Passes(2);
    RichRoutines().Actions[82 - 80](rich, 100, 0);
    RichRoutines().Actions[81 - 80](rich, 0, 0);

    file = Open(path, false);
    int32_t frameWord = 0;
    EXPECT_EQ(1, velm::LoadAppPosition(file, &frameWord));
    CloseHandle(file);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(app_, velm::CurrentApp());
    object = SubObject(app_);
    rich = RichObject(app_);
    ASSERT_NE(nullptr, object);
    ASSERT_NE(nullptr, rich);
    // The objects made again by the load start nothing of their own.
    EXPECT_EQ(c.ended ? 1u : 2u, velm::RunningAppList.Count);
    PlayerApp* nested = Nested(object);
    EXPECT_EQ(c.ended, nested == nullptr);
    if (nested) {
      EXPECT_EQ(1, nested->CurrentFrame);
      EXPECT_EQ(41, velm::GetGlobalValue(nested, 0)->Int);
      EXPECT_EQ(nested, velm::SubAppRunningFrame(object));
      EXPECT_EQ(2, Expression(object, 80));
    }
    EXPECT_EQ(150u, RichRoutines().Expressions[84 - 80](rich, nullptr));
    EXPECT_EQ(90u, RichRoutines().Expressions[81 - 80](rich, nullptr));
    // The frame goes on with what was loaded; the restarted nested frame is
    // no change of frame.
    Passes(1);
    EXPECT_EQ(c.ended ? 1u : 2u, velm::RunningAppList.Count);
    if (!c.ended) {
      EXPECT_EQ(1, Nested(object)->CurrentFrame);
      EXPECT_EQ(0u, Condition(object, 80));
    }
    EXPECT_EQ(app_, velm::CurrentApp());
    DeleteFileW(path.c_str());
    TearDown();
    SetUp();
  }
}

}  // namespace

namespace {

// Where a nested window lies: a child window in its parent window's client
// coordinates, a pop-up on the screen.
RECT WindowPlace(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  if (const HWND parent = (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) ? GetParent(window) : nullptr)
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void MoveWindowBy(HWND window, int dx, int dy) {
  RECT r;
  GetWindowRect(window, &r);
  if (const HWND parent = (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) ? GetParent(window) : nullptr)
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  SetWindowPos(window, nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ResizeWindowBy(HWND window, int dx, int dy) {
  RECT r;
  GetWindowRect(window, &r);
  SetWindowPos(window, nullptr, 0, 0, r.right - r.left + dx, r.bottom - r.top + dy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The nested window follows its object from pass to pass, whatever moved: the
// object, the parent frame's scroll, the windows around it or the nested
// window itself (which takes its object along). A child window lies at the
// object's place less the scroll in its parent window, a pop-up at the
// object's place on the screen, a docked window along the main window's
// client area; each has the object's size.
TEST_F(SubApplication, TheWindowFollowsWhateverMoved) {
  struct Env {
    ObjectRecord* object;
    PlayerApp* nested;
    velm::RunFrame* run;
    HWND main;
  };
  struct Step {
    const char* name;
    std::function<void(Env&)> change;
    POINT object;  // the object's place afterwards (-1, -1: as it was)
  };
  struct Case {
    const char* name;
    uint32_t options;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a child window",
       0,
       {{"the object moves", [](Env& e) { e.object->X = 50, e.object->Y = 30; }, {50, 30}},
        {"the parent frame scrolls", [](Env& e) { e.run->ScrollX = 10, e.run->ScrollY = 4; }, {50, 30}},
        {"the main window moves", [](Env& e) { MoveWindowBy(e.main, 25, 15); }, {50, 30}},
        {"the main window grows", [](Env& e) { ResizeWindowBy(e.main, 60, 40); }, {50, 30}},
        {"the parent frame window moves", [](Env& e) { MoveWindowBy(e.run->FrameWindow, 8, 6); }, {50, 30}},
        {"the nested window is moved", [](Env& e) { MoveWindowBy(e.nested->FrameWindow, 5, 7); }, {55, 37}},
        {"the object grows", [](Env& e) { e.object->Width = 200, e.object->Height = 100; }, {55, 37}},
        {"the nested window is sized", [](Env& e) { ResizeWindowBy(e.nested->FrameWindow, -50, -10); }, {55, 37}},
        {"the object moves back", [](Env& e) { e.object->X = 20, e.object->Y = 10; }, {20, 10}}}},
      {"a pop-up",
       velm::kSubPopup,
       {{"the object moves", [](Env& e) { e.object->X += 30, e.object->Y += 20; }, {-1, -1}},
        {"the parent frame scrolls", [](Env& e) { e.run->ScrollX = 10, e.run->ScrollY = 4; }, {-1, -1}},
        {"the main window moves", [](Env& e) { MoveWindowBy(e.main, 25, 15); }, {-1, -1}},
        {"the pop-up is moved", [](Env& e) { MoveWindowBy(e.nested->FrameWindow, 5, 7); }, {-1, -1}},
        {"the object grows", [](Env& e) { e.object->Width = 200, e.object->Height = 100; }, {-1, -1}}}},
      {"docked to the top",
       velm::kSubDocked | velm::kSubDockTop,
       {{"the main window moves", [](Env& e) { MoveWindowBy(e.main, 25, 15); }, {0, 0}},
        {"the docked window is made taller", [](Env& e) { ResizeWindowBy(e.nested->FrameWindow, 0, 30); }, {0, 0}},
        {"the main window grows and the docks are arranged",
         [](Env& e) {
           ResizeWindowBy(e.main, 60, 40);
           velm::ArrangeDockedWindows();
         },
         {0, 0}},
        {"the main window shrinks and the docks are arranged",
         [](Env& e) {
           ResizeWindowBy(e.main, -100, -20);
           velm::ArrangeDockedWindows();
         },
         {0, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(nullptr, Start(Application({{true, U16(Child()), c.options}})));
    Env e{SubObject(app_), nullptr, app_->Frame->Run, velm::Host.MainWindow};
    Passes(2);
    e.nested = Nested(e.object);
    ASSERT_NE(nullptr, e.nested);
    ASSERT_TRUE(e.nested->FrameWindow && e.main);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.name);
      const POINT before{e.object->X, e.object->Y};
      step.change(e);
      Passes(1);
      const POINT want = step.object.x == -1 ? POINT{e.object->X, e.object->Y} : step.object;
      if (step.object.x == -1 && std::string(step.name).find("object") == std::string::npos &&
          std::string(step.name).find("is moved") == std::string::npos) {
        EXPECT_EQ(before.x, e.object->X);
        EXPECT_EQ(before.y, e.object->Y);
      }
      EXPECT_EQ(want.x, e.object->X);
      EXPECT_EQ(want.y, e.object->Y);
      const RECT place = WindowPlace(e.nested->FrameWindow);
      const bool popup = (c.options & velm::kSubPopup) != 0;
      EXPECT_EQ(e.object->X - (popup ? 0 : e.run->ScrollX), place.left);
      EXPECT_EQ(e.object->Y - (popup ? 0 : e.run->ScrollY), place.top);
      EXPECT_EQ(e.object->Width, place.right - place.left);
      EXPECT_EQ(e.object->Height, place.bottom - place.top);
      if (c.options & velm::kSubDocked) {  // across the main window's client area
        RECT client;
        GetClientRect(e.main, &client);
        EXPECT_EQ(client.right, e.object->Width);
      }
    }
    TearDown();
    SetUp();
  }
}

// A shown nested window hidden while its parent window and the main window
// show (by its own code, the user or a style change) is no longer counted as
// shown (condition 82), on the pass that follows or, when something around it
// was hidden or minimised at the time, on the pass after that shows again; a
// window left alone stays shown pass after pass.
TEST_F(SubApplication, AWindowHiddenAloneIsNoLongerShown) {
  struct Env {
    PlayerApp* nested;
    HWND parent;
    HWND main;
  };
  struct Case {
    const char* name;
    std::function<void(Env&)> hide;
    uintptr_t shownAfterHiding;
    std::function<void(Env&)> reveal;  // null: nothing
    uintptr_t shownAfterRevealing;
  };
  const Case cases[] = {
      {"left alone", [](Env&) {}, 1, nullptr, 1},
      {"hidden by its own code", [](Env& e) { ShowWindow(e.nested->FrameWindow, SW_HIDE); }, 0, nullptr, 0},
      {"its visible style taken away",
       [](Env& e) {
         const HWND w = e.nested->FrameWindow;
         SetWindowLongW(w, GWL_STYLE, GetWindowLongW(w, GWL_STYLE) & ~WS_VISIBLE);
       },
       0, nullptr, 0},
      {"hidden with its parent window, which shows again",
       [](Env& e) {
         ShowWindow(e.parent, SW_HIDE);
         ShowWindow(e.nested->FrameWindow, SW_HIDE);
       },
       1, [](Env& e) { ShowWindow(e.parent, SW_SHOW); }, 0},
      {"hidden with the main window minimised, which is restored",
       [](Env& e) {
         ShowWindow(e.main, SW_MINIMIZE);
         ShowWindow(e.nested->FrameWindow, SW_HIDE);
       },
       1, [](Env& e) { ShowWindow(e.main, SW_RESTORE); }, 0},
      {"hidden and shown again before the pass", [](Env& e) {
         ShowWindow(e.nested->FrameWindow, SW_HIDE);
         ShowWindow(e.nested->FrameWindow, SW_SHOWNORMAL);
       },
       1, nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(nullptr, Start(Application({{true, U16(Child())}})));
    ObjectRecord* object = SubObject(app_);
    Passes(2);
    Env e{Nested(object), nullptr, velm::Host.MainWindow};
    ASSERT_NE(nullptr, e.nested);
    e.parent = GetParent(e.nested->FrameWindow);
    ASSERT_TRUE(e.parent && e.main && IsWindowVisible(e.nested->FrameWindow));
    ASSERT_EQ(1u, Condition(object, 82));
    c.hide(e);
    Passes(2);
    EXPECT_EQ(c.shownAfterHiding, Condition(object, 82));
    if (c.reveal) c.reveal(e);
    Passes(2);
    EXPECT_EQ(c.shownAfterRevealing, Condition(object, 82));
    EXPECT_NE(nullptr, Nested(object));
    TearDown();
    SetUp();
  }
}

// Without the thread's message hook nothing tells of window changes: no
// count is given twice, so nothing found out from the windows is kept.
TEST(WindowChanges, NothingIsKeptWhileNoHookWatches) {
  velm::WatchWindowChanges(false);
  const uint32_t first = velm::WindowChangeCount();
  EXPECT_NE(0u, first);
  EXPECT_NE(first, velm::WindowChangeCount());
  velm::WatchWindowChanges(true);
  const uint32_t watched = velm::WindowChangeCount();
  EXPECT_EQ(watched, velm::WindowChangeCount());
  velm::NoteWindowMessage(WM_PAINT);
  EXPECT_EQ(watched, velm::WindowChangeCount());
  velm::NoteWindowMessage(WM_WINDOWPOSCHANGED);
  EXPECT_NE(watched, velm::WindowChangeCount());
  velm::WatchWindowChanges(false);
}

// A plug-in of the nested frame destroys the nested frame window during the
// nested pass, its window procedure letting the WM_DESTROY go on, answering it
// itself or passing it to the library: the nested application ends as the
// object's end action ends it, its display freed once, and the parent goes on.
// The nested frame's allocations lie on guard pages, which fault once freed.
uint32_t g_nestedDestroyAnswer = 0;
bool g_nestedHandler = false;
bool g_nestedDestroyed = false;
uint32_t VELM_STDCALL AnswerNestedDestroy(velm::RunFrame* run, HWND, UINT message, WPARAM, LPARAM) {
  if (message != WM_DESTROY) return 0;
  run->handlerResult = 0;
  return g_nestedDestroyAnswer;
}
TEST_F(SubApplication, ANestedFrameWindowAPlugInDestroysEndsTheNestedApplication) {
  const struct {
    const char* what;
    bool handler;
    uint32_t answer;
  } cases[] = {
      {"no handler", false, 0},
      {"a handler that lets the message go on", true, 0},
      {"a handler that answers it handled", true, velm::kHandlerHandled},
      {"a handler that answers with its result", true, velm::kHandlerResult},
      {"a handler that passes it to the library", true, velm::kHandlerPassOn},
  };
  ASSERT_NE(nullptr, Start(Application({{true, U16(Child())}})));
  ObjectRecord* object = SubObject(app_);
  ASSERT_NE(nullptr, object);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!Nested(object)) Action(object, 80);  // restarts the one the last case ended
    velm::SetGuardPageMode(true);
    Passes(1);  // the nested frame starts
    velm::SetGuardPageMode(false);
    PlayerApp* nested = Nested(object);
    ASSERT_NE(nullptr, nested);
    ASSERT_NE(nullptr, nested->Frame);
    ASSERT_NE(nullptr, nested->Frame->Run);
    const HWND window = nested->FrameWindow;
    ASSERT_TRUE(IsWindow(window));
    g_nestedHandler = c.handler;
    g_nestedDestroyAnswer = c.answer;
    g_nestedDestroyed = false;
    // Each application's start sets the hook again: it is set here.
    velm::Hooks.ProcessDeferredEvents = [] {
      PlayerApp* app = velm::CurrentApp();
      if (!app || !app->Parent || g_nestedDestroyed) return;
      g_nestedDestroyed = true;
      velm::RunFrame* run = velm::CurrentRunFrame();
      if (g_nestedHandler) run->WindowProcs[run->WindowProcCount++] = AnswerNestedDestroy;
      DestroyWindow(app->FrameWindow);
    };
    Passes(1);
    EXPECT_TRUE(g_nestedDestroyed);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(nullptr, Nested(object)) << "the nested application ended";
    EXPECT_EQ(1u, Condition(object, 81));
    EXPECT_EQ(1u, velm::RunningAppList.Count);
    EXPECT_EQ(nullptr, FindDisplayWindow(window)) << "its display went with it";
    EXPECT_EQ(app_, velm::CurrentApp());
    Passes(1);
    EXPECT_NE(nullptr, app_->Frame->Run) << "the parent goes on";
  }
}

// A modal child whose own pass hides its window ends its run there: its
// parent is resumed and goes on, the child still running.
TEST_F(SubApplication, AModalChildHiddenByItsOwnPassGivesItsParentBack) {
  ASSERT_NE(nullptr, Start(Application({{true, U16(Child()), aw::SubApplicationRecord::kModal}})));
  ObjectRecord* object = SubObject(app_);
  ASSERT_NE(nullptr, Nested(object));
  static int childPasses;
  childPasses = 0;
  velm::Hooks.ProcessDeferredEvents = [] {
    PlayerApp* app = velm::CurrentApp();
    if (!app || !app->Parent) return;
    ++childPasses;
    if (childPasses == 2) ShowWindow(app->FrameWindow, SW_HIDE);
    if (childPasses == 6) velm::CurrentRunFrame()->EndRequest = velm::kEndQuit;  // the loop did not end
  };
  velm::RunFrame* parentRun = app_->Frame->Run;
  Passes(1);
  EXPECT_EQ(2, childPasses);
  EXPECT_EQ(0u, parentRun->PauseCount);
  EXPECT_EQ(0u, velm::InputBlocked);
  EXPECT_NE(nullptr, Nested(object));
  EXPECT_EQ(0u, Condition(object, 82));
  EXPECT_EQ(app_, velm::CurrentApp());
  // Not modal while hidden: one pass of the child per pass of its parent.
  Passes(2);
  EXPECT_EQ(4, childPasses);
  EXPECT_EQ(0u, parentRun->PauseCount);
}

// The nested frame window as its first frame starts: the size the object
// gives it (a pop-up's frame around it as its client area), a display that
// fills it when stretched; a pop-up made again by action 85 keeps its window.
TEST_F(SubApplication, TheNestedWindowTakesTheSizeItsObjectGives) {
  struct Case {
    const char* name;
    uint32_t options;
    bool stretched;
  };
  const Case cases[] = {
      {"stretched to the object", velm::kSubStretch, true},
      {"a pop-up with a title bar", velm::kSubPopup | velm::kSubTitleBar | velm::kSubKeepSize, false},
      {"a resizable pop-up", velm::kSubPopup | velm::kSubResizable | velm::kSubKeepSize, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(nullptr, Start(Application({{true, U16(Child()), c.options}})));
    ObjectRecord* object = SubObject(app_);
    Passes(1);
    PlayerApp* nested = Nested(object);
    ASSERT_NE(nullptr, nested);
    ASSERT_EQ(0, nested->CurrentFrame);
    RECT client, window;
    GetClientRect(nested->FrameWindow, &client);
    GetWindowRect(nested->FrameWindow, &window);
    EXPECT_EQ(120, client.right);
    EXPECT_EQ(80, client.bottom);
    EXPECT_EQ(c.stretched, (GetWindowFlags(nested->FrameDisplayWindow) & kWindowStretch) != 0);
    Action(object, 85, reinterpret_cast<uintptr_t>(Child().c_str()));
    Passes(1);
    nested = Nested(object);
    ASSERT_NE(nullptr, nested);
    RECT again;
    GetWindowRect(nested->FrameWindow, &again);
    EXPECT_EQ(window.right - window.left, again.right - again.left);
    EXPECT_EQ(window.bottom - window.top, again.bottom - again.top);
    EXPECT_EQ(0u, nested->SubAppOptions & velm::kSubSizeGiven);
    TearDown();
    SetUp();
  }
}

// The nested frame window's style and extended style follow the record's
// options: a child by default, a pop-up with its title bar, tool window,
// system menu, border, sizing and dialog frames as asked; clipping its
// siblings on request.
TEST_F(SubApplication, WindowStylesFromTheOptions) {
  using velm::kSubPopup;
  const DWORD styleMask = WS_CHILD | WS_POPUP | WS_BORDER | WS_DLGFRAME | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN;
  const DWORD exMask = WS_EX_TOOLWINDOW | WS_EX_NOPARENTNOTIFY;
  struct Case {
    const char* name;
    uint32_t options;
    DWORD style, exStyle;
  };
  const Case cases[] = {
      {"a child", 0, WS_CHILD | WS_CLIPCHILDREN, WS_EX_NOPARENTNOTIFY},
      {"a child clipping its siblings", velm::kSubClipSiblings, WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
       WS_EX_NOPARENTNOTIFY},
      {"a pop-up", kSubPopup, WS_POPUP | WS_CLIPCHILDREN, 0},
      {"a pop-up with a title bar", kSubPopup | velm::kSubTitleBar, WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN, 0},
      {"a tool window", kSubPopup | velm::kSubTitleBar | velm::kSubToolWindow, WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN,
       WS_EX_TOOLWINDOW},
      {"a system menu", kSubPopup | velm::kSubTitleBar | velm::kSubSystemMenu,
       WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, 0},
      {"a system menu without title bar", kSubPopup | velm::kSubSystemMenu, WS_POPUP | WS_CLIPCHILDREN, 0},
      {"a tool window without title bar", kSubPopup | velm::kSubToolWindow, WS_POPUP | WS_CLIPCHILDREN, 0},
      {"a border", kSubPopup | velm::kSubBorder, WS_POPUP | WS_BORDER | WS_CLIPCHILDREN, 0},
      {"a sizing frame", kSubPopup | velm::kSubResizable, WS_POPUP | WS_THICKFRAME | WS_CLIPCHILDREN, 0},
      {"a dialog frame", kSubPopup | velm::kSubDialogFrame, WS_POPUP | WS_DLGFRAME | WS_CLIPCHILDREN, 0},
  };
  // One frame placing an object of each case's record.
  std::vector<aw::SubApplicationRecord> records;
  for (const Case& c : cases) {
    aw::SubApplicationRecord record;
    record.width = 120;
    record.height = 80;
    record.file = U16(Child());
    record.options = c.options;
    records.push_back(record);
  }
  std::vector<uint16_t> handles;
  ASSERT_NE(nullptr, Start(RecordsApplication(records, &handles)));
  for (size_t i = 0; i < sizeof cases / sizeof *cases; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    PlayerApp* nested = Nested(ObjectOf(app_, handles[i]));
    ASSERT_NE(nullptr, nested);
    ASSERT_NE(nullptr, nested->FrameWindow);
    const DWORD style = static_cast<DWORD>(GetWindowLongW(nested->FrameWindow, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongW(nested->FrameWindow, GWL_EXSTYLE));
    EXPECT_EQ(c.style & styleMask, style & styleMask) << std::hex << style;
    // The system clips the siblings of every window that is not a child.
    if (c.style & WS_CHILD) {
      EXPECT_EQ(c.style & WS_CLIPSIBLINGS, style & WS_CLIPSIBLINGS);
    }
    EXPECT_EQ(c.exStyle, exStyle & exMask) << std::hex << exStyle;
  }
}

// A 16 x 16 icon of 256 colours as the record carries it: the header (twice
// the height, for the mask), the palette, the colours and the mask.
std::vector<uint8_t> IconBitmap() {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = 16;
  header.biHeight = 32;
  header.biPlanes = 1;
  header.biBitCount = 8;
  std::vector<uint8_t> bytes(sizeof header + 4 * 256 + 16 * 16 + 4 * 16, 0);
  std::memcpy(bytes.data(), &header, sizeof header);
  bytes[sizeof header + 4] = 0xFF;  // colour 1: blue
  for (int i = 0; i < 16 * 16; ++i) bytes[sizeof header + 4 * 256 + i] = static_cast<uint8_t>(i % 2);
  return bytes;
}

// The nested window's small icon: the record's bitmap made into an icon,
// sent to the window; without a bitmap, no icon of the record's.
TEST_F(SubApplication, TheRecordsIconIsTheWindowsSmallIcon) {
  std::vector<aw::SubApplicationRecord> records(2);
  for (aw::SubApplicationRecord& record : records) {
    record.width = 120;
    record.height = 80;
    record.file = U16(Child());
  }
  records[0].trailing = IconBitmap();
  std::vector<uint16_t> handles;
  ASSERT_NE(nullptr, Start(RecordsApplication(records, &handles)));
  for (const bool withIcon : {true, false}) {
    SCOPED_TRACE(withIcon);
    PlayerApp* nested = Nested(ObjectOf(app_, handles[withIcon ? 0 : 1]));
    ASSERT_NE(nullptr, nested);
    const auto small = reinterpret_cast<HICON>(SendMessageW(nested->FrameWindow, WM_GETICON, ICON_SMALL, 0));
    if (withIcon) {
      ASSERT_NE(nullptr, nested->SubAppWindowIcon);
      EXPECT_EQ(nested->SubAppWindowIcon, small);
      ICONINFO info{};
      ASSERT_TRUE(GetIconInfo(small, &info));
      BITMAP bitmap{};
      GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
      EXPECT_EQ(16, bitmap.bmWidth);
      EXPECT_EQ(16, bitmap.bmHeight);
      DeleteObject(info.hbmColor);
      DeleteObject(info.hbmMask);
    } else {
      EXPECT_EQ(nullptr, nested->SubAppWindowIcon);
      EXPECT_EQ(nested->Icon, small);
    }
  }
}

// Hiding and showing: the visible condition and the nested window follow
// (the window stays hidden on a Direct3D display in full screen).
// Setting the object's width and height resizes its box; with the object's
// size taken by the nested window, its docked size and then its window
// follow too.
TEST_F(SubApplication, ShowHideAndTheObjectsSize) {
  struct Case {
    const char* name;
    uint32_t options;
    bool takesSize;
  };
  const Case cases[] = {{"a child", 0, false}, {"a child of the object's size", velm::kSubKeepSize, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(nullptr, Start(Application({{true, U16(Child()), c.options}})));
    ObjectRecord* object = SubObject(app_);
    Passes(1);
    PlayerApp* nested = Nested(object);
    ASSERT_NE(nullptr, nested);
    Action(object, 88);
    Passes(1);
    EXPECT_EQ(1u, Condition(object, 82));
    EXPECT_TRUE(IsWindowVisible(nested->FrameWindow));
    Action(object, 89);
    EXPECT_EQ(0u, Condition(object, 82));
    EXPECT_FALSE(IsWindowVisible(nested->FrameWindow));
    Passes(1);
    EXPECT_EQ(0u, Condition(object, 82)) << "stays hidden";
    Action(object, 88);
    EXPECT_EQ(1u, Condition(object, 82));
    EXPECT_TRUE(IsWindowVisible(nested->FrameWindow));
    EXPECT_EQ(app_, velm::CurrentApp());
    // On a Direct3D display in full screen the window stays hidden, though
    // the sub-application counts as shown.
    Action(object, 89);
    const uint32_t fullScreen = velm::FullScreenOn, display = velm::Host.DisplayFlags;
    velm::FullScreenOn = 1;
    velm::Host.DisplayFlags |= 0x10;
    Action(object, 88);
    velm::FullScreenOn = fullScreen;
    velm::Host.DisplayFlags = display;
    EXPECT_EQ(1u, Condition(object, 82));
    EXPECT_FALSE(IsWindowVisible(nested->FrameWindow));
    Action(object, 88);
    EXPECT_TRUE(IsWindowVisible(nested->FrameWindow));

    const int32_t dockedWidth = nested->dockedWidth, dockedHeight = nested->dockedHeight;
    Action(object, 93, 200);
    Action(object, 94, 150);
    EXPECT_EQ(200, object->Width);
    EXPECT_EQ(150, object->Height);
    EXPECT_EQ(200, velm::SubAppOf(object)->BoxWidth);
    EXPECT_EQ(150, velm::SubAppOf(object)->BoxHeight);
    EXPECT_EQ(c.takesSize ? 200 : dockedWidth, nested->dockedWidth);
    EXPECT_EQ(c.takesSize ? 150 : dockedHeight, nested->dockedHeight);
    Passes(1);
    RECT window{};
    GetWindowRect(nested->FrameWindow, &window);
    EXPECT_EQ(200, window.right - window.left);
    EXPECT_EQ(150, window.bottom - window.top);
    TearDown();
    SetUp();
  }
}

// A nested application sharing globals with its parent (option bit 0) reads
// and writes the parent's global values and strings; without the bit each
// keeps its own.
TEST_F(SubApplication, GlobalsSharedWithTheParent) {
  for (const uint32_t options : {0u, 1u}) {
    SCOPED_TRACE(options ? "shared" : "own");
    ASSERT_NE(nullptr, Start(Application({{true, U16(Child()), options}})));
    ObjectRecord* object = SubObject(app_);
    ASSERT_NE(nullptr, Nested(object));
    velm::PlayerApp* nested = Nested(object);
    EXPECT_EQ(options ? 1 : 0, nested->ShareValues);
    EXPECT_EQ(options ? 1 : 0, nested->ShareStrings);
    Action(object, 87, 3, 41);
    Action(object, 90, 2, reinterpret_cast<uintptr_t>(L"nested"));
    velm::SetGlobalValue(app_, 5, velm::RunValue{velm::kValueInteger, 0, {9}});
    velm::SetGlobalString(app_, 4, L"parent");
    EXPECT_EQ(41, velm::GetGlobalValue(nested, 2)->Int);
    EXPECT_STREQ(L"nested", velm::GetGlobalString(nested, 1));
    EXPECT_EQ(options ? 41 : 0, velm::GetGlobalValue(app_, 2)->Int);
    EXPECT_STREQ(options ? L"nested" : L"", velm::GetGlobalString(app_, 1));
    EXPECT_EQ(options ? 9 : 0, velm::GetGlobalValue(nested, 5)->Int);
    EXPECT_STREQ(options ? L"parent" : L"", velm::GetGlobalString(nested, 4));
    if (options) {
      EXPECT_EQ(nullptr, nested->GlobalValues) << "the nested application keeps no array of its own";
      EXPECT_EQ(nullptr, nested->GlobalStrings);
    }
    TearDown();
    SetUp();
  }
}

// Loading a file replaces the nested application by the file's, which starts
// with the window's visibility; with nothing running it starts the file's,
// shown as the definition asks; an empty name starts nothing.
TEST_F(SubApplication, LoadingAnotherApplicationFile) {
  const std::wstring three = folder_.Make(L"three.vln", Application({kEmptyFrame, kEmptyFrame, kEmptyFrame}));
  ASSERT_NE(nullptr, Start(Application({{true, U16(Child()), 0}})));
  ObjectRecord* object = SubObject(app_);
  Passes(1);
  PlayerApp* first = Nested(object);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(2u, first->Header.frameCount);
  Action(object, 89);
  Action(object, 85, reinterpret_cast<uintptr_t>(three.c_str()));
  EXPECT_EQ(app_, velm::CurrentApp());
  PlayerApp* second = Nested(object);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(3u, second->Header.frameCount);
  EXPECT_EQ(0u, Condition(object, 82)) << "hidden as the old one was";
  Passes(2);
  EXPECT_EQ(1, Expression(object, 80)) << "its first frame";
  EXPECT_FALSE(IsWindowVisible(second->FrameWindow));
  // Ended, then loaded again.
  Action(object, 84);
  Passes(2);
  ASSERT_EQ(1u, Condition(object, 81));
  Action(object, 85, reinterpret_cast<uintptr_t>(L""));
  EXPECT_EQ(1u, Condition(object, 81)) << "no name, nothing started";
  Action(object, 85, reinterpret_cast<uintptr_t>(Child().c_str()));
  ASSERT_NE(nullptr, Nested(object));
  EXPECT_EQ(2u, Nested(object)->Header.frameCount);
  EXPECT_EQ(1u, Condition(object, 82)) << "shown at start, as its definition says";
  EXPECT_EQ(app_, velm::CurrentApp());
}

}  // namespace

namespace {

// The main window's procedure counts the messages a test queued for it that
// reach it: the key K pressed and the left button released.
struct QueuedInput {
  WNDPROC original = nullptr;
  int keys = 0, buttonUps = 0;
};
QueuedInput g_queuedInput;

LRESULT CALLBACK CountQueuedInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN && wParam == 'K') ++g_queuedInput.keys;
  if (message == WM_LBUTTONUP) ++g_queuedInput.buttonUps;
  return CallWindowProcW(g_queuedInput.original, window, message, wParam, lParam);
}

bool Queued(UINT message) {
  MSG peeked;
  return PeekMessageW(&peeked, nullptr, message, message, PM_NOREMOVE) != 0;
}

// A top application that keeps running while its window is moved or sized,
// on the fake clock, with the position files installed.
class SubAppWindowSteps : public SubApplication {
 protected:
  void SetUp() override {
    SubApplication::SetUp();
    platform_ = new velmtest::FakePlatform;
    savedHooks_ = velm::Hooks;
    velm::InstallPositionFiles();
  }
  void TearDown() override {
    velm::ResumeApplication();
    SubApplication::TearDown();
    velm::Hooks = savedHooks_;
    delete platform_;
    platform_ = nullptr;
  }
  // One step of the top application's main loop; a tick of its clock passes.
  int Step() {
    platform_->Tick(100);
    return velm::StepAppRun(app_, 0);
  }
  // Steps the top application from inside a message of its main window
  // (WM_TIMER: the keep-alive timer's tick; else a size message), paused as
  // a modal move or size loop pauses it; the pause stays for the caller to
  // end.
  void StepInWindowMessage(UINT message) {
    velm::PauseApplication();
    ASSERT_NE(0u, app_->KeepAliveTimer);
    platform_->machine.now += 100;
    const HWND main = velm::Host.MainWindow;
    if (message == WM_TIMER) {
      SendMessageW(main, WM_TIMER, velm::kStepTimer, 0);
    } else {
      RECT client;
      GetClientRect(main, &client);
      SendMessageW(main, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    }
  }
  // Makes `top` an application that keeps running while its window is moved
  // or sized, with a sub-application object of 120 x 80 running `childFile`
  // with these options: the frame that places it at (20, 10), its
  // definition's handle in `def`.
  static aw::Frame TopFramePlacing(aw::Application& top, const std::wstring& childFile, uint32_t options,
                                   uint16_t* def = nullptr) {
    top.header.flags2 |= velm::kFlags2RunWhilePaused;
    aw::SubApplicationRecord record;
    record.width = 120;
    record.height = 80;
    record.file = U16(childFile);
    record.options = options;
    const uint16_t handle = velmtest::AddSubApplication(top, record);
    if (def) *def = handle;
    aw::Frame frame;
    frame.Place(handle, 20, 10);
    return frame;
  }
  // The forms of window a nested application is run in.
  struct Form {
    const char* what;
    uint32_t options;
  };
  static constexpr Form forms[] = {{"a child window", 0},
                                   {"a pop-up", aw::SubApplicationRecord::kPopup},
                                   {"a docked window", aw::SubApplicationRecord::kDocked}};
  static int32_t GlobalOf(PlayerApp* app, int n) { return velm::GetGlobalValue(app, n - 1)->Int; }
  static void SetGlobalOf(PlayerApp* app, int n, int32_t value) {
    velm::RunValue v{};
    v.Int = value;
    velm::SetGlobalValue(app, n - 1, v);
  }

  velmtest::FakePlatform* platform_ = nullptr;
  velm::RuntimeHooks savedHooks_{};
};

// The top application is stepped from inside a window message (the
// keep-alive timer's tick, a size message) while a key press and the left
// button's release wait in the queue for the main window, as when the user
// ends a drag of the window: the nested application that its pass steps is
// stepped from inside that message too. Whatever the nested frame's program
// asks for in the step (a frame change, a restart, the end of the nested
// application, a restart in place, a pause) waits for the next ordinary step,
// which carries it out as it does the top application's; what cannot wait
// (the nested application's first frame beginning in the step, with or
// without a fade-in whose first pass asks for a pause; its object destroyed
// by the top frame's program; the nested application restarted and brought
// to its frame by a position save in the step) takes nothing from the
// queue. Both messages are still queued once the step is over and reach the
// main window when the main loop takes them. For each form of window: a
// child window, a pop-up and a docked window.
TEST_F(SubAppWindowSteps, TheNestedApplicationsOfAWindowsStepLeaveTheQueuedInput) {
  velmtest::WipeLibraryExtraction wipe;
  ASSERT_TRUE(wipe.Copied());
  const struct {
    UINT message;
    const char* what;
  } hows[] = {{WM_TIMER, "the keep-alive timer's tick"}, {WM_SIZE, "a size message"}};
  enum Before { kRunning, kNotBegun, kEnded };  // the nested application before the step
  enum Then { kNextFrame, kRestarted, kGone, kRestartedInPlace, kPaused, kRuns, kObjectGone };
  const struct {
    const char* what;
    Before before;
    std::string childRequest;  // what the nested frame's program asks for in the step
    int16_t kept;              // the request the nested frame keeps after the step
    std::string topAction;     // what the top frame's program does to the object in the step
    bool fadeIn;               // the nested frame fades in, its first pass asking for a pause
    Then then;                 // after the next ordinary step
  } rows[] = {
      {"next frame", kRunning, "do frame 0", velm::kEndNext, "", false, kNextFrame},
      {"restart the application", kRunning, "do frame 5", velm::kEndRestartApp, "", false, kRestarted},
      {"end the application", kRunning, "do frame 4", velm::kEndQuit, "", false, kGone},
      {"restart the frame in place", kRunning, "do frame 6", velm::kEndRestartFrame, "", false,
       kRestartedInPlace},
      {"pause", kRunning, "do frame 3", velm::kEndPause, "", false, kPaused},
      {"its first frame begins", kNotBegun, "", 0, "", false, kRuns},
      {"its first frame begins with a fade-in and asks for a pause", kNotBegun, "", velm::kEndPause, "", true,
       kPaused},
      {"its object destroyed", kRunning, "", 0, "24", false, kObjectGone},
      {"restarted and saved with the position", kEnded, "", 0, "80\n  do frame 28\n    63 \"FILE\"\n    22 0",
       false, kRuns},
  };
  for (const auto& form : forms) {
    for (const auto& how : hows) {
      for (const auto& row : rows) {
        SCOPED_TRACE(std::string(form.what) + ", " + how.what + ": " + row.what);
        const std::wstring file = folder_.File(L"state.vlp");
        DeleteFileW(file.c_str());
        const std::string fileName = velmtest::AssemblerEscaped(file);
        // Global value 1 at 1 asks each program for its part.
        const std::string asked = "event\n  if system 7 eachpass\n    52 1\n    23 = 1\n  do system 3\n    52 1\n    22 2\n";
        // The nested application: two frames.
        aw::Application child;
        aw::Frame childFrame;
        if (row.fadeIn) {
          aw::TransitionRecord fade;
          fade.transition = aw::FourCC("FADE");
          fade.durationMs = 50;
          fade.module = u"velmwipe";
          childFrame.fadeIn = fade;
          childFrame.events = aw::AssembleEvents("event\n  if frame 0\n  do frame 3\nend\n");
        } else if (!row.childRequest.empty()) {
          childFrame.events = aw::AssembleEvents(asked + "  " + row.childRequest + "\nend\n");
        }
        child.frames = {childFrame, childFrame};
        const std::wstring childFile = folder_.Make(L"asking.vln", aw::WriteApplication(child).bytes);
        aw::Application top;
        uint16_t def = 0;
        aw::Frame topFrame = TopFramePlacing(top, childFile, form.options, &def);
        if (!row.topAction.empty()) {
          std::string action = row.topAction;
          const size_t at = action.find("FILE");
          if (at != std::string::npos) action.replace(at, 4, fileName);
          topFrame.events = aw::AssembleEvents(asked + "  do subapp@" + std::to_string(def) + " " + action + "\nend\n");
        }
        top.frames = {topFrame};
        [&] {
          ASSERT_NE(nullptr, Start(aw::WriteApplication(top).bytes));
          ObjectRecord* object = SubObject(app_);
          ASSERT_NE(nullptr, object);
          if (row.before != kNotBegun) {
            ASSERT_EQ(1, Step());
            ASSERT_NE(nullptr, Nested(object));
            ASSERT_EQ(0, Nested(object)->CurrentFrame) << "the nested frame runs";
          }
          if (row.before == kEnded) {
            Action(object, 84);
            ASSERT_EQ(1, Step());
            ASSERT_EQ(nullptr, Nested(object));
          }
          PlayerApp* nested = Nested(object);
          const uint32_t nestedPasses = nested && nested->Frame ? nested->Frame->Run->LoopCount : 0;
          if (!row.childRequest.empty()) SetGlobalOf(nested, 1, 1);
          if (!row.topAction.empty()) SetGlobalOf(app_, 1, 1);
          const HWND main = velm::Host.MainWindow;
          g_queuedInput = QueuedInput{};
          g_queuedInput.original = reinterpret_cast<WNDPROC>(
              SetWindowLongPtrW(main, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountQueuedInput)));
          velmtest::FakePlatform::DrainQueue();
          PostMessageW(main, WM_KEYDOWN, 'K', 1);
          PostMessageW(main, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
          const uint32_t topPasses = app_->Frame->Run->LoopCount;
          StepInWindowMessage(how.message);
          ASSERT_EQ(topPasses + 1, app_->Frame->Run->LoopCount) << "the window stepped the application";
          EXPECT_TRUE(Queued(WM_KEYDOWN)) << "the key is still queued";
          EXPECT_TRUE(Queued(WM_LBUTTONUP)) << "the button-up is still queued";
          // What the step left.
          if (row.then == kObjectGone) {
            EXPECT_EQ(nullptr, SubObject(app_));
            EXPECT_EQ(1u, velm::RunningAppList.Count);
          } else {
            nested = Nested(object);
            ASSERT_NE(nullptr, nested) << "the nested application runs on";
            ASSERT_NE(nullptr, nested->Frame);
            ASSERT_NE(nullptr, nested->Frame->Run);
            EXPECT_EQ(0, nested->CurrentFrame);
            EXPECT_EQ(0u, nested->Frame->Run->PauseCount);
            EXPECT_EQ(row.kept, nested->Frame->EndCode) << "the request waits";
            if (row.before == kRunning) {
              EXPECT_EQ(nestedPasses + 1, nested->Frame->Run->LoopCount) << "one pass ran";
            }
          }
          if (row.before == kEnded) {
            EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(file.c_str())) << "saved";
          }
          velm::ResumeApplication();  // the loop is over
          // The main loop takes the messages.
          MSG message;
          while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
          }
          EXPECT_EQ(1, g_queuedInput.keys) << "the key reached the main window";
          EXPECT_EQ(1, g_queuedInput.buttonUps) << "the button-up reached the main window";
          // The next ordinary step carries the nested request out; a fade-in
          // runs to its end first, on the real clock (a minute bounds a hang).
          ASSERT_EQ(1, Step());
          const ULONGLONG deadline = GetTickCount64() + 60000;
          while (Nested(object) && Nested(object)->State == velm::kAppFadeIn && GetTickCount64() < deadline) {
            Sleep(5);
            ASSERT_EQ(1, Step());
          }
          if (row.fadeIn) {
            ASSERT_EQ(1, Step());
          }
          if (row.then == kObjectGone) return;
          nested = Nested(object);
          if (row.then == kGone) {
            EXPECT_EQ(nullptr, nested) << "the nested application has ended";
            return;
          }
          ASSERT_NE(nullptr, nested);
          ASSERT_NE(nullptr, nested->Frame);
          ASSERT_NE(nullptr, nested->Frame->Run);
          EXPECT_EQ(velm::kAppRunning, nested->State);
          EXPECT_EQ(row.then == kNextFrame ? 1 : 0, nested->CurrentFrame);
          EXPECT_EQ(row.then == kPaused ? 1u : 0u, nested->Frame->Run->PauseCount);
          EXPECT_EQ(0, nested->Frame->EndCode);
          if (row.then == kRestarted) {
            EXPECT_EQ(0, GlobalOf(nested, 1)) << "its globals made afresh";
          }
          if (row.then == kRestarted || row.then == kRestartedInPlace) {
            EXPECT_GE(1u, nested->Frame->Run->LoopCount) << "its frame made afresh";
          }
        }();
        if (g_queuedInput.original && velm::Host.MainWindow)
          SetWindowLongPtrW(velm::Host.MainWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_queuedInput.original));
        TearDown();
        SetUp();
      }
    }
  }
}

}  // namespace

namespace {

// A nested application's first frame begins inside a window's step (the
// keep-alive timer's tick) with a fade-in of a minute, its first pass asking
// for the next frame: the request waits, kept by the frame, while the fade-in
// runs. A quit command or restart that the main window passes on to the
// nested frame window then reaches the fade's step at the next ordinary step:
// the quit ends the nested application (nothing of its next frame runs), the
// top one running on; restart starts it again, its global values afresh. The
// pass that asked raised the nested frame's "end of frame" (counted in global
// value 2); its second frame marks global value 1. For each form of window: a
// child window, a pop-up and a docked window.
TEST_F(SubAppWindowSteps, QuitAndRestartDuringANestedFadeInWhoseFirstPassAskedForAFrameChange) {
  velmtest::WipeLibraryExtraction wipe;
  ASSERT_TRUE(wipe.Copied());
  const struct {
    const char* what;
    WPARAM command;
  } commands[] = {{"quit", 1008}, {"restart", 1010}};
  for (const auto& form : forms) {
    for (const auto& command : commands) {
      SCOPED_TRACE(std::string(form.what) + ": " + command.what);
      aw::TransitionRecord fade;
      fade.transition = aw::FourCC("FADE");
      fade.durationMs = 60000;
      fade.module = u"velmwipe";
      aw::Frame first, second;
      first.fadeIn = fade;
      first.events = aw::AssembleEvents(
          "event\n  if frame 0\n  do frame 0\nend\n"
          "event\n  if frame 1\n  do system 5\n    52 2\n    22 1\nend\n");
      second.events = aw::AssembleEvents("event\n  if frame 0\n  do system 3\n    52 1\n    22 1\nend\n");
      aw::Application child;
      child.frames = {first, second};
      const std::wstring childFile = folder_.Make(L"fading.vln", aw::WriteApplication(child).bytes);
      aw::Application top;
      top.frames = {TopFramePlacing(top, childFile, form.options)};
      [&] {
        ASSERT_NE(nullptr, Start(aw::WriteApplication(top).bytes));
        ObjectRecord* object = SubObject(app_);
        ASSERT_NE(nullptr, object);
        const HWND main = velm::Host.MainWindow;
        velm::PauseApplication();  // as a modal move or size loop does
        ASSERT_NE(0u, app_->KeepAliveTimer);
        platform_->machine.now += 100;
        SendMessageW(main, WM_TIMER, velm::kStepTimer, 0);
        velm::ResumeApplication();  // the loop is over
        PlayerApp* nested = Nested(object);
        ASSERT_NE(nullptr, nested);
        ASSERT_NE(nullptr, nested->Frame);
        ASSERT_EQ(0, nested->CurrentFrame);
        ASSERT_EQ(velm::kAppFadeIn, nested->State);
        ASSERT_EQ(velm::kEndNext, nested->Frame->EndCode) << "the request waits";
        EXPECT_EQ(1, GlobalOf(nested, 2)) << "the pass that asked raised \"end of frame\"";
        ASSERT_NE(nullptr, nested->FrameWindow);
        // The main loop takes what waits.
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
          TranslateMessage(&message);
          DispatchMessageW(&message);
        }
        SetGlobalOf(nested, 5, 7);
        PostMessageW(nested->FrameWindow, WM_COMMAND, command.command, 0);
        ASSERT_EQ(1, Step());
        EXPECT_EQ(velm::kAppRunning, app_->State) << "the top application runs on";
        nested = Nested(object);
        if (command.command == 1008) {
          EXPECT_EQ(nullptr, nested) << "the nested application has ended";
          if (nested) {
            EXPECT_EQ(0, GlobalOf(nested, 1)) << "its second frame ran";
          }
          EXPECT_EQ(1u, velm::RunningAppList.Count);
        } else {
          ASSERT_NE(nullptr, nested);
          EXPECT_EQ(0, GlobalOf(nested, 5)) << "started afresh";
        }
      }();
      TearDown();
      SetUp();
    }
  }
}

}  // namespace

namespace {

// A modal sub-application first stepped as one in a window's step (the
// keep-alive timer's tick, a size message) runs its own loop in that step,
// which waits for its frame times and takes the messages as the main loop
// does: a key pressed in its window before the step reaches its frame's
// program, which ends it, and the loop with it. Its frame began before, in
// an ordinary step while it was hidden (not modal then), and it was shown
// just before the step. For each form of window: a child window, a pop-up
// and a docked window, modal. Each row runs in a child process: a loop that
// took no messages would never end.
TEST_F(SubAppWindowSteps, AModalOneShownInAWindowsStepRunsItsOwnLoop) {
  struct Row {
    const Form* form;
    UINT message;
    std::string what;
  };
  std::vector<Row> rows;
  for (const Form& form : forms) {
    rows.push_back({&form, WM_TIMER, std::string("modal, ") + form.what + ", the keep-alive timer's tick"});
    rows.push_back({&form, WM_SIZE, std::string("modal, ") + form.what + ", a size message"});
  }
  const int row = velmtest::ChildRow();
  if (row < 0) {
    // A minute bounds a hang only.
    velmtest::RunRowsInChildren(static_cast<int>(rows.size()), [&](int r) { return rows[r].what; }, 60000);
    return;
  }
  ASSERT_LT(row, static_cast<int>(rows.size()));
  const Row& r = rows[row];
  SCOPED_TRACE(r.what);
  aw::Application child;
  aw::Frame childFrame;
  // Any key pressed ends the application.
  childFrame.events = aw::AssembleEvents("event\n  if keyboard 8\n  do frame 4\nend\n");
  child.frames = {childFrame};
  const std::wstring childFile = folder_.Make(L"modal.vln", aw::WriteApplication(child).bytes);
  aw::Application top;
  top.frames = {TopFramePlacing(top, childFile, r.form->options | aw::SubApplicationRecord::kModal)};
  ASSERT_NE(nullptr, Start(aw::WriteApplication(top).bytes));
  ObjectRecord* object = SubObject(app_);
  ASSERT_NE(nullptr, object);
  Action(object, 89);
  ASSERT_EQ(1, Step());
  PlayerApp* nested = Nested(object);
  ASSERT_NE(nullptr, nested);
  ASSERT_EQ(0, nested->CurrentFrame) << "the nested frame runs";
  velmtest::FakePlatform::DrainQueue();
  PostMessageW(nested->FrameWindow, WM_KEYDOWN, 'K', 1);
  Action(object, 88);
  ASSERT_NE(0u, Condition(object, 82)) << "shown";
  const uint32_t topPasses = app_->Frame->Run->LoopCount;
  StepInWindowMessage(r.message);
  velm::ResumeApplication();  // the loop is over
  EXPECT_EQ(topPasses + 1, app_->Frame->Run->LoopCount) << "the window stepped the application";
  EXPECT_FALSE(Queued(WM_KEYDOWN)) << "the key was taken";
  EXPECT_EQ(nullptr, Nested(object)) << "the key ended the modal application in the step";
  EXPECT_EQ(1u, velm::RunningAppList.Count);
  EXPECT_EQ(0u, velm::InputBlocked);
}

}  // namespace
