// Transitions of a running application, on the test transition library
// ttrans.dll copied into an extraction folder of the test's own: libraries
// shared by name whatever the letter case and extension, records left as
// they are, missing libraries with their messages, the frame's fade-out to
// the record's colour or black and its fade-in with the plug-in objects left
// for its end, the order of the transition's operations, and quit and
// restart commands during a fade; the objects' appearing and disappearing
// fades, and an object destroyed while it appears; the keyboard snapshot of
// the fade's pumps.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "app.h"
#include "application/app/player_app.h"
#include "application/transitions/frame_transitions.h"
#include "application/transitions/object_transitions.h"
#include "application/transitions/transition_libraries.h"
#include "definitions.h"
#include "event_text.h"
#include "events/triggers/input_events.h"
#include "ground/process/input_seams.h"
#include "ground/records/current_app.h"
#include "plugins/tobj/tobj.h"
#include "plugins/ttrans/ttrans.h"
#include "scene/frames/frame_start.h"
#include "scene/frames/run_globals.h"
#include "shell/input/input_devices.h"
#include "shell/input/message_pump.h"
#include "shell/runtime_fixture.h"
#include "support/runtime_plugins.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace {

namespace aw = velm::appwriter;

// What the steps saw of their second source (the image faded to) at (0, 0).
std::vector<uint32_t> g_targets;
void SeeTarget(void*, void*, void* source2, int) {
  uint32_t colour = 0xDEADBEEF;
  static_cast<cSurfaceHandle*>(source2)->GetPixel(0, 0, &colour);
  g_targets.push_back(colour & 0xFFFFFF);
}

// What the steps saw of their first source (the image faded from) at (0, 0).
std::vector<uint32_t> g_sources;
void SeeSource(void*, void* source1, void*, int) {
  uint32_t colour = 0xDEADBEEF;
  static_cast<cSurfaceHandle*>(source1)->GetPixel(0, 0, &colour);
  g_sources.push_back(colour & 0xFFFFFF);
}

// The thread's key state as the keyboard snapshot's questions see it, and
// how many were asked.
BYTE g_threadKeys[256];
int g_keyboardQuestions = 0;
SHORT WINAPI ModelKeyState(int key) {
  ++g_keyboardQuestions;
  return static_cast<SHORT>(g_threadKeys[key & 255] * 256);
}
BOOL WINAPI ModelKeyboardState(BYTE* state) {
  ++g_keyboardQuestions;
  std::memcpy(state, g_threadKeys, sizeof g_threadKeys);
  return TRUE;
}

// A key message: retrieving it puts the key down, as the system does; the
// window it goes to reads the key as the event conditions would.
constexpr int kKey = 'K';
constexpr UINT kKeyMessage = WM_APP + 3;
std::string g_keyReads;
void ReadKey() { g_keyReads += velm::KeyDownCondition(kKey) ? 'd' : 'u'; }
LRESULT CALLBACK KeyMessageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kKeyMessage) return DefWindowProcW(window, message, wParam, lParam);
  g_threadKeys[kKey] = 0x80;
  ReadKey();
  return 0;
}

// Whether a message the script did not post was retrieved while watching.
// The system queues some on its own at any time (a paint when another
// program's window uncovers the application's, a mouse move when a window
// appears under the pointer, later the busier the display is); a pump that
// retrieves one takes a pending snapshot before it, as it must, so the
// script's count of questions no longer holds.
bool g_watching = false;
bool g_unposted = false;
HWND g_keyWindow = nullptr;
LRESULT CALLBACK WatchRetrieved(int code, WPARAM removed, LPARAM lParam) {
  const MSG* m = reinterpret_cast<const MSG*>(lParam);
  if (code == HC_ACTION && removed == PM_REMOVE && g_watching) {
    const bool posted = (m->message == kKeyMessage && m->hwnd == g_keyWindow) ||
                        (m->message == WM_COMMAND && !m->hwnd && LOWORD(m->wParam) == 1008);
    if (!posted) g_unposted = true;
  }
  return CallNextHookEx(nullptr, code, removed, lParam);
}

class FrameTransitions : public velmtest::RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    kept_ = velm::ExtractionFolder;
    folder_ = extracted_.Path();
    velm::ExtractionFolder = folder_.data();
    g_targets.clear();
    library_ = Copy(L"ttrans.dll", L"Fade.dll");
    TtransConfig config;
    config.OnStep = SeeTarget;
    Configure(config);
  }
  void TearDown() override {
    RuntimeFixture::TearDown();
    velm::FreeTransitionLibraries();
    for (HMODULE module : modules_) FreeLibrary(module);
    velm::ExtractionFolder = kept_;
  }
  // A test plug-in copied into the extraction folder and loaded by the test.
  HMODULE Copy(const wchar_t* plugin, const wchar_t* file) {
    const std::wstring path = extracted_.File(file);
    EXPECT_TRUE(CopyFileW(velmtest::TestPluginPath(plugin).c_str(), path.c_str(), FALSE));
    HMODULE module = LoadLibraryW(path.c_str());
    EXPECT_NE(nullptr, module);
    modules_.push_back(module);
    return module;
  }
  void Configure(const TtransConfig& config) {
    velmtest::PluginEntry<TtransConfigureFn>(library_, "TtransConfigure")(&config);
  }
  std::vector<std::string> Calls() {
    char text[4096] = {};
    velmtest::PluginEntry<TtransLogFn>(library_, "TtransLog")(text, sizeof text);
    std::vector<std::string> calls;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
    return calls;
  }
  static aw::TransitionRecord Record(const char16_t* module, uint32_t flags = 0, uint32_t colour = 0,
                                     uint32_t duration = 500) {
    aw::TransitionRecord record;
    record.transition = aw::FourCC("FADE");
    record.durationMs = duration;
    record.flags = flags;
    record.colour = colour;
    record.module = module;
    record.params = aw::Bytes(6, 0x5A);
    return record;
  }
  // An application of one frame with the fades given.
  static aw::Application WithFades(std::optional<aw::TransitionRecord> in, std::optional<aw::TransitionRecord> out) {
    aw::Application written;
    aw::Frame frame;
    frame.fadeIn = std::move(in);
    frame.fadeOut = std::move(out);
    written.frames.push_back(frame);
    return written;
  }
  // The test object plug-in, drawing `*image` (16 x 8, made here; the
  // caller deletes it), and an application of one frame without fades whose
  // frame places one of its objects (definition `*def`) at (10, 20), with the
  // object's fades given.
  aw::Application PluginObjectApp(std::optional<aw::TransitionRecord> appear,
                                  std::optional<aw::TransitionRecord> disappear, cSurfaceHandle** image,
                                  uint16_t* def) {
    HMODULE plugin = Copy(L"tobj.vlx", L"tobj.vlx");
    *image = NewSurfaceHandle();
    cSurfaceHandle* prototype = nullptr;
    EXPECT_TRUE(*image && GetSurfacePrototype(&prototype, 24, 0, 0));
    if (*image && prototype) (*image)->Create(16, 8, prototype);
    EXPECT_TRUE(*image && (*image)->IsValid());
    TobjConfig objectConfig;
    objectConfig.Surface = reinterpret_cast<uintptr_t>(*image);
    objectConfig.RecordSize =
        sizeof(velm::ObjectRecordHeader) + sizeof(velm::MotionArea) + sizeof(velm::SpritePart) + 16;
    velmtest::PluginEntry<TobjConfigureFn>(plugin, "TobjConfigure")(&objectConfig);
    aw::Application written = WithFades({}, {});
    aw::ExtensionEntry entry;
    entry.name = u"tobj";
    written.extensions->entries = {entry};
    aw::ObjectData object;
    object.flags = aw::ObjectData::kSprite;
    object.editData = aw::Bytes(sizeof(TobjEdit), 0);
    aw::SetU32(object.editData, 0, sizeof(TobjEdit));
    aw::SetU16(object.editData, 12, 0xFFFF);
    aw::SetU16(object.editData, 14, 0xFFFF);
    object.appear = std::move(appear);
    object.disappear = std::move(disappear);
    *def = written.AddDefinition(32, u"Plug-in", object.Encode(written.text));
    written.frames[0].Place(*def, 10, 20);
    return written;
  }
  // Starts an application of PluginObjectApp with the appearing fade given
  // and a disappearing fade, whose frame's program destroys the plug-in
  // object at every pass (common action 24), the test transition complete
  // after `steps` steps: the object, null when it is not made.
  velm::ObjectRecord* StartDestroyingEveryPass(std::optional<aw::TransitionRecord> appear, int steps,
                                               cSurfaceHandle** image) {
    uint16_t def = 0;
    aw::Application written = PluginObjectApp(std::move(appear), Record(u"Fade"), image, &def);
    TtransConfig config;
    config.Steps = steps;
    Configure(config);
    written.frames[0].events = aw::AssembleEvents("event\n  if system 0 eachpass\n  do 32@" + std::to_string(def) +
                                                  " 24\nend\n");
    if (!*image || !(*image)->IsValid() || !Create(aw::WriteApplication(written).bytes)) return nullptr;
    velm::RunFrame* run = StartFirstFrame(app_);
    return run ? run->ObjectTable[0].object : nullptr;
  }
  // Runs the frame's start and first pass, then asks it to end.
  void RunOnePassAndEnd() {
    ASSERT_EQ(1, velm::StartAppRun(app_));
    ASSERT_EQ(1, velm::StepAppRun(app_, 0));
    ASSERT_NE(nullptr, app_->Frame);
    app_->Frame->EndCode = velm::kEndQuit;
  }

  velmtest::TempFolder extracted_;
  std::wstring folder_;
  wchar_t* kept_ = nullptr;
  HMODULE library_ = nullptr;
  std::vector<HMODULE> modules_;
};

// "Fade" and "fade.DLL" name one library, loaded once; a record naming its
// library without extension is read, never written.
TEST_F(FrameTransitions, LibrariesSharedByFileName) {
  velm::TransitionLibRecord* first = velm::GetTransitionLibrary(L"Fade");
  ASSERT_NE(nullptr, first);
  const HMODULE module = first->Module;
  velm::TransitionLibRecord* second = velm::GetTransitionLibrary(L"fade.DLL");
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(module, second->Module);
  EXPECT_EQ(1u, velm::TransitionLibraryCount());
  const aw::Bytes record = Record(u"Fade").Encode(aw::TextForm::Ansi);
  const aw::Bytes kept = record;
  CTransition* transition = velm::CreateTransitionFromRecord(record.data(), static_cast<uint32_t>(record.size()), false);
  ASSERT_NE(nullptr, transition);
  transition->Delete();
  EXPECT_EQ(kept, record) << "the record's name is not given an extension in place";
  EXPECT_EQ(1u, velm::TransitionLibraryCount());
  EXPECT_EQ((std::vector<std::string>{"CreateTransition FADE 6", "Delete"}), Calls());
}

// A library that cannot be found: its message (none under "R0"), and no
// library; names that could leave the extraction folder are not looked for.
TEST_F(FrameTransitions, MissingLibraries) {
  EXPECT_EQ(nullptr, velm::GetTransitionLibrary(L"none"));
  EXPECT_EQ(std::vector<std::wstring>{L"Cannot find none.dll!"}, Boxes());
  velm::ShowErrors = 0;
  EXPECT_EQ(nullptr, velm::GetTransitionLibrary(L"none"));
  EXPECT_EQ(nullptr, velm::GetTransitionLibrary(L"..\\Fade"));
  velm::ShowErrors = 1;
  EXPECT_EQ(1u, Boxes().size());
  EXPECT_EQ(0u, velm::TransitionLibraryCount());
}

// A fade-out goes to the record's colour when it gives one, else to black;
// the transition is started with the record's duration, tested for its end
// before each step and ended and deleted when it reports it; the frame then
// ends as asked.
TEST_F(FrameTransitions, FadeOutToColourOrBlack) {
  const struct {
    uint32_t flags;
    uint32_t expected;
  } cases[] = {{0x1, 0x0000FF}, {0x0, 0x000000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    TtransConfig config;
    config.OnStep = SeeTarget;
    Configure(config);
    g_targets.clear();
    ASSERT_NE(nullptr, Create(aw::WriteApplication(WithFades({}, Record(u"Fade", c.flags, 0x0000FF))).bytes));
    RunOnePassAndEnd();
    EXPECT_EQ(1, velm::StepAppRun(app_, 0));
    EXPECT_EQ(velm::kAppFadeOut, app_->State);
    EXPECT_EQ(0, velm::StepAppRun(app_, 0));
    EXPECT_EQ(velm::kAppQuit, app_->State);
    EXPECT_EQ(std::vector<uint32_t>{c.expected}, g_targets);
    EXPECT_EQ((std::vector<std::string>{"CreateTransition FADE 6", "Start 500", "IsCompleted", "GetVersion", "Step 2",
                                        "IsCompleted", "End", "Delete"}),
              Calls());
    velm::EndAppRun(app_);
    velm::DestroyPlayerApp(app_);
    app_ = nullptr;
  }
}

// A transition that steps itself (version 2, and it says so to the query)
// is stepped by StepEx, which is given the list of changed rectangles to
// fill, as Step is.
TEST_F(FrameTransitions, StepExGetsTheChangedRectangles) {
  TtransConfig config;
  config.Version = 2;
  config.Hardware = 1;
  Configure(config);
  ASSERT_NE(nullptr, Create(aw::WriteApplication(WithFades({}, Record(u"Fade"))).bytes));
  RunOnePassAndEnd();
  EXPECT_EQ(1, velm::StepAppRun(app_, 0));
  EXPECT_EQ(0, velm::StepAppRun(app_, 0));
  EXPECT_EQ((std::vector<std::string>{"CreateTransition FADE 6", "Start 500", "IsCompleted", "GetVersion", "Query 1 0",
                                      "StepEx 2 0 0 list", "IsCompleted", "End", "Delete"}),
            Calls());
  velm::EndAppRun(app_);
}

// The first frame's fade-in without a colour has no previous image to start
// from: it fades from the application's border colour.
TEST_F(FrameTransitions, FirstFadeInStartsFromTheBorderColour) {
  TtransConfig config;
  config.OnStep = SeeSource;
  Configure(config);
  g_sources.clear();
  aw::Application written = WithFades(Record(u"Fade"), {});
  written.header.borderColour = 0x00FF00;
  written.frames[0].header.background = 0xFF0000;
  ASSERT_NE(nullptr, Create(aw::WriteApplication(written).bytes));
  ASSERT_NE(nullptr, StartFirstFrame(app_));
  ASSERT_EQ(velm::kAppFadeIn, app_->State);
  EXPECT_EQ(1, velm::StepAppRun(app_, 0));
  EXPECT_EQ(std::vector<uint32_t>{0x00FF00}, g_sources);
  velm::EndAppRun(app_);
}

// A transition complete at once (a duration of 0) ends at the first step
// without drawing.
TEST_F(FrameTransitions, CompleteAtTheFirstStep) {
  TtransConfig config;
  config.Steps = 0;
  Configure(config);
  ASSERT_NE(nullptr, Create(aw::WriteApplication(WithFades({}, Record(u"Fade", 0, 0, 0))).bytes));
  RunOnePassAndEnd();
  EXPECT_EQ(0, velm::StepAppRun(app_, 0));
  EXPECT_EQ((std::vector<std::string>{"CreateTransition FADE 6", "Start 0", "IsCompleted", "End", "Delete"}), Calls());
  velm::EndAppRun(app_);
}

// A fade-in: the plug-in objects that wait for its end appear at its end;
// when its library is missing (messages off) nothing is shown, the frame
// runs without fade and they appear at once.
TEST_F(FrameTransitions, FadeInAndTheObjectsLeftForItsEnd) {
  HMODULE plugin = Copy(L"tobj.vlx", L"tobj.vlx");
  TobjConfig objectConfig;
  velmtest::PluginEntry<TobjConfigureFn>(plugin, "TobjConfigure")(&objectConfig);
  for (bool present : {true, false}) {
    SCOPED_TRACE(present);
    velm::ShowErrors = present ? 1 : 0;
    aw::Application written = WithFades(Record(present ? u"Fade" : u"none"), {});
    aw::ExtensionEntry entry;
    entry.name.assign(u"tobj", 4);
    written.extensions->entries = {entry};
    aw::ObjectData object;
    object.flags = 0;
    object.editData = aw::Bytes(sizeof(TobjEdit), 0);
    aw::SetU32(object.editData, 0, sizeof(TobjEdit));
    aw::SetU16(object.editData, 12, 0xFFFF);
    aw::SetU16(object.editData, 14, 0xFFFF);
    const uint16_t def = written.AddDefinition(32, u"Plug-in", object.Encode(written.text));
    written.frames[0].Place(def, 10, 20);
    ASSERT_NE(nullptr, Create(aw::WriteApplication(written).bytes));
    velm::RunFrame* run = StartFirstFrame(app_);
    ASSERT_NE(nullptr, run);
    if (present) {
      EXPECT_EQ(velm::kAppFadeIn, app_->State);
      EXPECT_EQ(0u, run->ObjectCount) << "the plug-in object waits for the fade's end";
      EXPECT_EQ(1, velm::StepAppRun(app_, 0));
      EXPECT_EQ(1, velm::StepAppRun(app_, 0));  // the fade ends, the frame runs a pass
      EXPECT_EQ(velm::kAppRunning, app_->State);
    } else {
      EXPECT_EQ(velm::kAppRunning, app_->State);
      EXPECT_TRUE(Boxes().empty());
    }
    EXPECT_EQ(1u, run->ObjectCount);
    velm::EndAppRun(app_);
    velm::DestroyPlayerApp(app_);
    app_ = nullptr;
  }
  velm::ShowErrors = 1;
}

// The quit commands during a fade end the application without finishing
// it; restart ends it with end code 4 and restarts the application.
TEST_F(FrameTransitions, CommandsDuringAFade) {
  const struct {
    WPARAM command;
    int32_t state;
  } cases[] = {{1008, velm::kAppQuit}, {1009, velm::kAppQuit}, {1010, velm::kAppStart}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    TtransConfig config;
    config.Steps = 100;
    Configure(config);
    ASSERT_NE(nullptr, Create(aw::WriteApplication(WithFades(Record(u"Fade"), {})).bytes));
    ASSERT_NE(nullptr, StartFirstFrame(app_));
    ASSERT_EQ(velm::kAppFadeIn, app_->State);
    velm::FrameData* frame = app_->Frame;
    PostThreadMessageW(GetCurrentThreadId(), WM_COMMAND, c.command, 0);
    EXPECT_EQ(0, velm::StepFrameTransition());
    EXPECT_EQ(c.state, app_->State);
    if (c.command == 1010) {
      EXPECT_EQ(velm::kEndRestartApp, frame->EndCode);
    }
    velm::EndFrameTransition(app_, 0);
    EXPECT_EQ(nullptr, frame->Transition);
    velm::EndAppRun(app_);
    velm::DestroyPlayerApp(app_);
    app_ = nullptr;
  }
}

// A plug-in object with an appearing fade: created, it starts the fade on
// the surface its plug-in gives (the other side the background, no colour
// given), each draw of its sprite steps it, and the fade ends and is freed.
TEST_F(FrameTransitions, ObjectAppearingFade) {
  cSurfaceHandle* image = nullptr;
  uint16_t def = 0;
  aw::Application written = PluginObjectApp(Record(u"Fade"), {}, &image, &def);
  ASSERT_TRUE(image && image->IsValid());
  TtransConfig config;
  config.Steps = 2;
  Configure(config);
  ASSERT_NE(nullptr, Create(aw::WriteApplication(written).bytes));
  velm::RunFrame* run = StartFirstFrame(app_);
  ASSERT_NE(nullptr, run);
  velm::ObjectRecord* made = run->ObjectTable[0].object;
  ASSERT_NE(nullptr, made);
  ASSERT_TRUE(made->ObjectFlags & velm::kObjMotionArea);
  auto* fade = static_cast<velm::ObjectTransition*>(made->Motion()->AppearTransition);
  ASSERT_NE(nullptr, fade);
  EXPECT_EQ(0, fade->Disappearing);
  EXPECT_EQ(1u, fade->SourceIsBackground);
  EXPECT_EQ(0u, fade->DestinationIsBackground);
  for (int pass = 0; pass < 4 && made->Motion()->AppearTransition; ++pass) velm::StepAppRun(app_, 0);
  const std::vector<std::string> calls = Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ("CreateTransition FADE 6", calls[0]);
  EXPECT_EQ("Start 500", calls[1]);
  EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "Step 9")) << "appearing over the background";
  velm::EndAppRun(app_);
  velm::DestroyPlayerApp(app_);
  app_ = nullptr;
  EXPECT_EQ("Delete", Calls().back());
  DeleteSurfaceHandle(image);
}

// Destroying an object whose definition has a disappearing fade (an event
// of the frame's program, common action 24) starts the fade on its sprite:
// the object stays, drawn by the fade, until the fade completes, and goes
// only then.
TEST_F(FrameTransitions, DestroyStartsTheDisappearingFade) {
  cSurfaceHandle* image = nullptr;
  velm::ObjectRecord* made = StartDestroyingEveryPass({}, 3, &image);
  ASSERT_NE(nullptr, made);
  velm::RunFrame* run = made->Frame;
  ASSERT_EQ(1, velm::StepAppRun(app_, 0));
  ASSERT_EQ(made, run->ObjectTable[0].object) << "destroyed at once";
  EXPECT_TRUE(made->RunFlags & velm::kRunDisappearing);
  EXPECT_TRUE(made->RunFlags & velm::kRunDestroying);
  auto* fade = static_cast<velm::ObjectTransition*>(made->Motion()->DisappearTransition);
  ASSERT_NE(nullptr, fade);
  EXPECT_EQ(1, fade->Disappearing);
  for (int pass = 0; pass < 8 && run->ObjectTable[0].object; ++pass) velm::StepAppRun(app_, 0);
  EXPECT_EQ(nullptr, run->ObjectTable[0].object) << "gone once the fade completed";
  const std::vector<std::string> calls = Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ("CreateTransition FADE 6", calls[0]);
  EXPECT_EQ("Start 500", calls[1]);
  EXPECT_EQ(3, std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("Step", 0) == 0; }));
  velm::EndAppRun(app_);
  velm::DestroyPlayerApp(app_);
  app_ = nullptr;
  DeleteSurfaceHandle(image);
}

// Destroying an object while its appearing fade runs (an event of the
// frame's program, common action 24, in the first pass) starts no
// disappearing fade, though its definition has one: the object goes at the
// end of that pass and its appearing fade is freed with it.
TEST_F(FrameTransitions, DestroyDuringTheAppearingFadeStartsNoDisappearingOne) {
  cSurfaceHandle* image = nullptr;
  velm::ObjectRecord* made = StartDestroyingEveryPass(Record(u"Fade"), 50, &image);
  ASSERT_NE(nullptr, made);
  velm::RunFrame* run = made->Frame;
  ASSERT_TRUE(made->RunFlags & velm::kRunAppearing);
  ASSERT_NE(nullptr, made->Motion()->AppearTransition);
  EXPECT_EQ(1, velm::StepAppRun(app_, 0));
  EXPECT_EQ(nullptr, run->ObjectTable[0].object) << "gone at the end of the pass";
  const std::vector<std::string> calls = Calls();
  EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "CreateTransition FADE 6")) << "the appearing fade only";
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ("Delete", calls.back());
  velm::EndAppRun(app_);
  velm::DestroyPlayerApp(app_);
  app_ = nullptr;
  DeleteSurfaceHandle(image);
}

// A fade whose transition object is gone has ended: the step says so and
// the main loop moves on instead of waiting for it.
TEST_F(FrameTransitions, NoTransitionObjectEndsTheFade) {
  ASSERT_NE(nullptr, Create(aw::WriteApplication(WithFades({}, {})).bytes));
  ASSERT_NE(nullptr, StartFirstFrame(app_));
  app_->State = velm::kAppFadeIn;
  EXPECT_EQ(0, velm::StepFrameTransition());
  EXPECT_EQ(1, velm::StepAppRun(app_, 0));
  EXPECT_EQ(velm::kAppRunning, app_->State);
  velm::EndAppRun(app_);
}

// A fade step of the top application leaves its keyboard snapshot to the
// first read after it, so that steps nobody reads after ask nothing; what
// is read is still the key state of the pump's end: a pending snapshot is
// taken before a later pump retrieves a message and when the fade stops
// going on; a sub-application's step and the other pumps take it at once.
// "Press" is a key going down without a pump (a message some other code
// retrieves); the reads are those inside the key message's window and after.
// A run of a case that retrieved a message it did not post is run again.
TEST_F(FrameTransitions, KeyboardSnapshotOfTheFadeSteps) {
  enum Op { kStep, kEndingStep, kSubAppStep, kOtherPump, kPostKey, kPostQuit, kPress, kRead };
  const struct {
    const char* name;
    std::vector<Op> script;
    std::string reads;
    int questions;
  } cases[] = {
      {"a key taken by a step is read after it", {kPostKey, kStep, kRead}, "ud", 2},
      {"steps nobody reads after ask nothing", {kStep, kStep, kStep}, "", 0},
      {"a step taking a key after an unread step", {kStep, kPostKey, kStep, kRead}, "ud", 4},
      {"a read after a step takes the snapshot once", {kStep, kRead, kPress, kRead}, "uu", 2},
      {"the fade's end", {kStep, kEndingStep, kPress, kRead}, "u", 2},
      {"a quit command", {kStep, kPostQuit, kEndingStep, kPress, kRead}, "u", 4},
      {"a sub-application's step", {kSubAppStep, kPress, kRead}, "u", 2},
      {"another pump after a step", {kStep, kOtherPump, kPress, kRead}, "u", 2},
  };
  WNDCLASSW wc = {};
  wc.lpfnWndProc = KeyMessageProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VelmFadeKeyWindow";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, L"VelmFadeKeyWindow", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(nullptr, window);
  TtransConfig config;
  config.Steps = 100;
  Configure(config);
  ASSERT_NE(nullptr, Create(aw::WriteApplication(WithFades(Record(u"Fade"), {})).bytes));
  ASSERT_NE(nullptr, StartFirstFrame(app_));
  velm::PlatformInput& platform = velm::Platform();
  g_keyWindow = window;
  const std::unique_ptr<std::remove_pointer_t<HHOOK>, decltype(&UnhookWindowsHookEx)> watch(
      SetWindowsHookExW(WH_GETMESSAGE, WatchRetrieved, nullptr, GetCurrentThreadId()), UnhookWindowsHookEx);
  ASSERT_NE(nullptr, watch);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool undisturbed = false;
    for (int run = 0; run < 20 && !undisturbed; ++run) {
      config.Steps = 100;
      Configure(config);
      // Each run steps a fade of its own.
      if (app_->State != velm::kAppFadeIn) {
        ASSERT_EQ(1, velm::StartFrameTransition(0, nullptr));
      }
      velmtest::DispatchWaiting();
      platform.getKeyState = ModelKeyState;
      platform.getKeyboardState = ModelKeyboardState;
      std::memset(g_threadKeys, 0, sizeof g_threadKeys);
      velm::SnapshotKeyboard();
      velm::InputFocusFlag = 1;
      g_keyboardQuestions = 0;
      g_keyReads.clear();
      g_unposted = false;
      g_watching = true;
      velm::PlayerApp parent{};
      for (Op op : c.script) {
        switch (op) {
          case kStep:
            EXPECT_EQ(1, velm::StepFrameTransition());
            break;
          case kEndingStep:
            config.Steps = 0;
            Configure(config);
            EXPECT_EQ(0, velm::StepFrameTransition());
            break;
          case kSubAppStep:
            app_->Parent = &parent;
            EXPECT_EQ(1, velm::StepFrameTransition());
            app_->Parent = nullptr;
            break;
          case kOtherPump: {
            MSG message;
            velm::PumpMessages(&message, 0);
            break;
          }
          case kPostKey:
            PostMessageW(window, kKeyMessage, 0, 0);
            break;
          case kPostQuit:
            PostThreadMessageW(GetCurrentThreadId(), WM_COMMAND, 1008, 0);
            break;
          case kPress:
            g_threadKeys[kKey] = 0x80;
            break;
          case kRead:
            ReadKey();
            break;
        }
      }
      g_watching = false;
      undisturbed = !g_unposted;
      if (undisturbed) {
        EXPECT_EQ(c.reads, g_keyReads);
        EXPECT_EQ(c.questions, g_keyboardQuestions);
      }
      velm::InputFocusFlag = 0;
      velm::ResetPlatformInput();
      velm::SnapshotKeyboard();
      velm::EndFrameTransition(app_, 0);
    }
    EXPECT_TRUE(undisturbed) << "every run retrieved messages the script did not post";
  }
  velm::EndAppRun(app_);
  DestroyWindow(window);
  UnregisterClassW(L"VelmFadeKeyWindow", GetModuleHandleW(nullptr));
}

// The standard transitions' library, velmwipe, found in the extraction
// folder as the packed program extracts it.
class WipeLibraryFades : public velmtest::RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    ASSERT_TRUE(wipe_.Copied());
  }
  // Steps the application until `done` holds; false after a minute.
  template <typename Done>
  bool StepUntil(Done done) {
    const ULONGLONG end = GetTickCount64() + 60000;
    while (!done()) {
      if (GetTickCount64() > end) return false;
      velm::StepAppRun(app_, 0);
    }
    return true;
  }

  velmtest::WipeLibraryExtraction wipe_;
};

// The quit commands and restart, sent to the main window while the first of
// two frames fades in or out (a standard fade of a minute), reach the run
// loop through the fade's step: a quit ends the application there, also when
// the frame fading out has asked for the next one, and nothing of that frame
// runs; restart starts the application again (its global values afresh) at
// the first frame, whose fade runs again. The first frame's program asks for
// the next frame at its start when it fades out, counts "end of frame" in
// global value 2 and "end of application" in 3; the second frame's marks
// global value 1. Events are raised by passes only: the pass that asked for
// the next frame raised "end of frame"; no pass acts on the quit.
TEST_F(WipeLibraryFades, QuitAndRestartDuringAFrameFade) {
  const struct {
    const char* what;
    bool fadeOut;
    WPARAM command;
    int32_t endsOfFrame, endsOfApplication;
  } rows[] = {
      {"fade-in, quit", false, 1008, 0, 0},
      {"fade-in, the other quit", false, 1009, 0, 0},
      {"fade-in, restart", false, 1010, 0, 0},
      {"fade-out to the next frame, quit", true, 1008, 1, 0},
      {"fade-out to the next frame, the other quit", true, 1009, 1, 0},
      {"fade-out to the next frame, restart (its first pass asks again)", true, 1010, 1, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    aw::TransitionRecord fade;
    fade.transition = aw::FourCC("FADE");
    fade.durationMs = 60000;
    fade.module = u"velmwipe";
    aw::Frame first, second;
    (row.fadeOut ? first.fadeOut : first.fadeIn) = fade;
    first.events = aw::AssembleEvents(std::string(row.fadeOut ? R"(
      event                     ; the next frame at the start
        if frame 0
        do frame 0
      end
    )" : "") + R"(
      event                     ; end of frame
        if frame 1
        do system 5
          52 2
          22 1
      end
      event                     ; end of application
        if frame 3
        do system 5
          52 3
          22 1
      end
    )");
    second.events = aw::AssembleEvents(R"(
      event
        if frame 0
        do system 3
          52 1
          22 1
      end
    )");
    aw::Application written;
    written.frames = {first, second};
    [&] {
      ASSERT_NE(nullptr, Create(aw::WriteApplication(written).bytes));
      ASSERT_NE(nullptr, StartFirstFrame(app_));
      const int32_t fading = row.fadeOut ? velm::kAppFadeOut : velm::kAppFadeIn;
      ASSERT_TRUE(StepUntil([&] { return app_->State == fading; }));
      ASSERT_EQ(0, app_->CurrentFrame);
      velm::RunValue seven{};
      seven.Int = 7;
      velm::SetGlobalValue(app_, 4, seven);  // a restart makes it afresh
      PostMessageW(velm::Host.MainWindow, WM_COMMAND, row.command, 0);
      const bool quits = row.command != 1010;
      // The fade's next step takes the command (and what was queued before
      // it on the way).
      EXPECT_EQ(quits ? 0 : 1, velm::StepAppRun(app_, 0));
      if (quits) {
        EXPECT_EQ(velm::kAppQuit, app_->State);
        EXPECT_EQ(nullptr, app_->Frame);
        EXPECT_EQ(-1, app_->CurrentFrame);
        EXPECT_EQ(7, velm::GetGlobalValue(app_, 4)->Int);
      } else {
        EXPECT_EQ(fading, app_->State) << "the first frame fades again";
        EXPECT_EQ(0, app_->CurrentFrame);
        EXPECT_EQ(0, velm::GetGlobalValue(app_, 4)->Int) << "the application started afresh";
      }
      EXPECT_EQ(0, velm::GetGlobalValue(app_, 0)->Int) << "the second frame never ran";
      EXPECT_EQ(row.endsOfFrame, velm::GetGlobalValue(app_, 1)->Int) << "end of frame";
      EXPECT_EQ(row.endsOfApplication, velm::GetGlobalValue(app_, 2)->Int) << "end of application";
    }();
    if (app_) {
      velm::EndAppRun(app_);
      velm::DestroyPlayerApp(app_);
      app_ = nullptr;
    }
  }
}

// Frames whose fades have damaged parameter blocks (every byte 0, 0x80 or
// 0xFF: counts, sizes, styles and directions of 0, of the sign bit and of
// every bit set), one frame per block and standard transition, in one
// application: each frame fades in, runs, and fades out to the next, the
// last to the application's end.
TEST_F(WipeLibraryFades, DamagedParameterBlocksFadeInAndOut) {
  const char kIds[][5] = {"FADE", "BAND", "DOOR", "MOSA", "SCRL", "ZIGZ", "ZOOM", "SE00", "SE10", "SE12", "SE03",
                          "SE05", "SE06", "SE01", "SE07", "SE09", "SE13", "SE08", "SE02", "SE04", "SE11"};
  aw::Application written;
  std::vector<std::string> names;
  for (const auto& id : kIds)
    for (uint8_t fill : {0x00, 0x80, 0xFF}) {
      aw::TransitionRecord record;
      record.transition = aw::FourCC(id);
      record.durationMs = 30;
      record.module = u"velmwipe";
      record.params = aw::Bytes(12, fill);
      aw::Frame frame;
      frame.header.width = 97;
      frame.header.height = 61;
      frame.fadeIn = record;
      frame.fadeOut = record;
      written.frames.push_back(frame);
      names.push_back(std::string(id) + " fill " + std::to_string(fill));
    }
  ASSERT_NE(nullptr, Create(aw::WriteApplication(written).bytes));
  ASSERT_NE(nullptr, StartFirstFrame(app_));
  for (size_t f = 0; f < names.size(); ++f) {
    SCOPED_TRACE(names[f]);
    ASSERT_TRUE(StepUntil([&] { return app_->State == velm::kAppRunning; })) << "faded in";
    ASSERT_EQ(static_cast<int>(f), app_->CurrentFrame);
    app_->Frame->EndCode = f + 1 < names.size() ? velm::kEndNext : velm::kEndQuit;
    // A step may carry the application through the fade-out and the next
    // frame's fade-in when both end within it (a slow machine, a step longer
    // than the fades): the frame has ended once another one runs.
    ASSERT_TRUE(StepUntil(
        [&] { return app_->State != velm::kAppRunning || app_->CurrentFrame != static_cast<int>(f); }));
  }
  ASSERT_TRUE(StepUntil([&] { return app_->State == velm::kAppQuit; })) << "faded out";
  velm::EndAppRun(app_);
}

}  // namespace
