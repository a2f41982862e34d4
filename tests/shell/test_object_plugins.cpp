// Object plug-ins as an application's data lists them: copies of the test
// plug-in tobj.vlx in an extraction folder of the test's own, loaded while
// the application is made, told of the application's and the frame's start
// and end, unloaded with the application; lists with skipped and repeated
// entries, the ".vlx" rule, names that could leave the folder, missing and
// refusing plug-ins with their messages, the window procedures the
// plug-ins' information blocks ask for, and a plug-in's action that raises
// its own event without end, which nests only as deep as the player's stack
// allows.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app.h"
#include "application/app/player_app.h"
#include "bank_items.h"
#include "data/reader/object_def_data.h"
#include "definitions.h"
#include "event_text.h"
#include "images.h"
#include "ground/records/current_app.h"
#include "kinds.h"
#include "objects/records/object_hooks.h"
#include "plugins/tobj/tobj.h"
#include "scene/frames/frame_start.h"
#include "scene/frames/run_globals.h"
#include "scene/kinds/rich_text_handler.h"
#include "scene/plugins/extension_binding.h"
#include "shell/runtime_fixture.h"
#include "support/files.h"
#include "support/row_process.h"
#include "support/runtime_plugins.h"
#include "velm/bank.h"

namespace {

namespace aw = velm::appwriter;

class ObjectPlugins : public velmtest::RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    kept_ = velm::ExtractionFolder;
    folder_ = extracted_.Path();
    velm::ExtractionFolder = folder_.data();
  }
  void TearDown() override {
    RuntimeFixture::TearDown();
    for (auto& entry : modules_) FreeLibrary(entry.second);
    modules_.clear();
    velm::ExtractionFolder = kept_;
  }

  // A copy of tobj.vlx as `file` in the extraction folder (or a path of
  // the test's choice), loaded by the test so that its answers can be set
  // before the player loads it too.
  HMODULE Plugin(const std::wstring& file, const TobjConfig& config = TobjConfig{}) {
    const std::wstring path = extracted_.File(file);
    EXPECT_TRUE(CopyFileW(velmtest::TestPluginPath(L"tobj.vlx").c_str(), path.c_str(), FALSE));
    HMODULE module = LoadLibraryW(path.c_str());
    EXPECT_NE(nullptr, module);
    velmtest::PluginEntry<TobjConfigureFn>(module, "TobjConfigure")(&config);
    modules_[file] = module;
    return module;
  }
  static std::string Log(HMODULE module) {
    char text[8192] = {};
    velmtest::PluginEntry<TobjLogFn>(module, "TobjLog")(text, sizeof text);
    return text;
  }
  // The lines of the log.
  static std::vector<std::string> Calls(HMODULE module) {
    std::vector<std::string> calls;
    std::istringstream lines(Log(module));
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
    return calls;
  }

  // Edit data naming no bank items.
  static TobjEdit NoItems() {
    TobjEdit edit = {};
    edit.Size = sizeof edit;
    edit.Images[0] = edit.Images[1] = edit.Font = 0xFFFF;
    return edit;
  }
  // An application listing `entries`, with one plug-in object of slot 0
  // (definition 0, with this edit data and these object flags) placed in its
  // frame.
  static aw::Application Listing(const std::vector<aw::ExtensionEntry>& entries, const TobjEdit& edit = NoItems(),
                                 uint32_t flags = 0) {
    aw::Application written;
    written.extensions->entries = entries;
    aw::ObjectData object;
    object.flags = flags;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&edit);
    object.editData = aw::Bytes(bytes, bytes + sizeof edit);
    const uint16_t def = written.AddDefinition(32, u"Plug-in", object.Encode(written.text));
    aw::Frame frame;
    frame.Place(def, 10, 20);
    written.frames.push_back(frame);
    return written;
  }
  static aw::ExtensionEntry Entry(uint16_t slot, std::u16string name, std::u16string subtitle = u"") {
    aw::ExtensionEntry entry;
    entry.slot = slot;
    entry.name = std::move(name);
    entry.subtitle = std::move(subtitle);
    return entry;
  }

  // The edit data of the loaded definition `handle`, or null.
  const TobjEdit* EditOf(uint16_t handle) {
    for (uint32_t d = 0; d < app_->DefCount; ++d) {
      uint32_t size = 0;
      if (app_->Defs[d].Handle == handle) return reinterpret_cast<const TobjEdit*>(velm::DefEditData(&app_->Defs[d], &size));
    }
    return nullptr;
  }

  velmtest::TempFolder extracted_;
  std::wstring folder_;
  wchar_t* kept_ = nullptr;
  std::map<std::wstring, HMODULE> modules_;
};

// The calls a plug-in sees from its loading to its unloading, in order: the
// information block is filled again after its placed object is created, with
// the entry's subtitle in the host block; the objects go before the frame's
// end is told.
TEST_F(ObjectPlugins, LifeOfAnApplicationInOrder) {
  HMODULE module = Plugin(L"tobj.vlx");
  ASSERT_NE(nullptr, Create(aw::WriteApplication(Listing({Entry(0, u"tobj", u"Sub")})).bytes));
  ASSERT_EQ(1u, app_->ExtensionCount);
  ASSERT_NE(nullptr, app_->Extensions[0]);
  EXPECT_EQ(module, app_->Extensions[0]->Module);
  EXPECT_EQ(std::wstring(L"tobj"), app_->Extensions[0]->Name);
  EXPECT_EQ(std::wstring(L"Sub"), app_->Extensions[0]->Subtitle);
  // The host block's main window (byte 16 on i686) is the player's main window.
  wchar_t name[32] = {};
  GetClassNameW(velm::Host.MainWindow, name, 32);
  EXPECT_EQ(std::wstring(L"VrxMainClassTh"), name);
  ASSERT_EQ(1, velm::StartAppRun(app_));
  ASSERT_EQ(1, velm::StepAppRun(app_, 0));  // application and frame start, one pass
  ASSERT_NE(nullptr, app_->Frame);
  app_->Frame->EndCode = velm::kEndQuit;
  EXPECT_EQ(0, velm::StepAppRun(app_, 0));
  velm::EndAppRun(app_);
  velm::DestroyPlayerApp(app_);
  app_ = nullptr;
  // The calls of the binding, the broadcasts and the object (the
  // definition's edit data has tests of its own).
  const std::set<std::string> kept = {"Initialize",      "GetInfos",        "GetRunObjectInfos", "StartApp",
                                      "StartFrame",      "CreateRunObject", "HandleRunObject",   "DestroyRunObject",
                                      "EndFrame",        "EndApp",          "Free"};
  std::vector<std::string> calls;
  for (const std::string& call : Calls(module))
    if (kept.count(call.substr(0, call.find(' ')))) calls.push_back(call.substr(0, call.find(' ', call.find(' ') + 1)));
  const std::vector<std::string> expected = {
      "Initialize 0",      "GetInfos 8",         "GetRunObjectInfos Sub", "StartApp",   "StartFrame 0",
      "CreateRunObject 0", "GetRunObjectInfos Sub", "HandleRunObject 0",  "DestroyRunObject 0",
      "EndFrame 0",        "EndApp",             "Free"};
  EXPECT_EQ(expected, calls) << Log(module);
}

// The routines the object records call by role: pointers answered whole,
// the argument passed on, a routine the plug-in lacks reported missing.
TEST_F(ObjectPlugins, RoutinesByRole) {
  TobjConfig config;
  config.Surface = static_cast<uintptr_t>(0x123456789ABull & UINTPTR_MAX);
  config.Mask = 0x4321;
  HMODULE module = Plugin(L"tobj.vlx", config);
  ASSERT_NE(nullptr, Create(aw::WriteApplication(Listing({Entry(0, u"tobj")})).bytes));
  ASSERT_EQ(1, velm::StartAppRun(app_));
  velm::StepAppRun(app_, 1);
  ASSERT_EQ(0, velm::BeginFrame());
  velm::ObjectRecord* object = velm::CurrentRunFrame()->ObjectTable[0].object;
  ASSERT_NE(nullptr, object);
  ASSERT_NE(nullptr, velm::ObjectCalls.CallExtension);
  intptr_t result = 0;
  EXPECT_EQ(1, velm::ObjectCalls.CallExtension(object, velm::ExtensionRole::GetSurface, 0, &result));
  EXPECT_EQ(static_cast<intptr_t>(config.Surface), result);
  EXPECT_EQ(1, velm::ObjectCalls.CallExtension(object, velm::ExtensionRole::GetCollisionMask, 3, &result));
  EXPECT_EQ(0x4321, result);
  EXPECT_NE(std::string::npos, Log(module).find("GetRunObjectCollisionMask 0 3")) << Log(module);
  EXPECT_EQ(1, velm::ObjectCalls.CallExtension(object, velm::ExtensionRole::Display, 0, &result));
  result = 77;
  EXPECT_EQ(0, velm::ObjectCalls.CallExtension(object, velm::ExtensionRole::KillBackground, 0, &result));
  EXPECT_EQ(77, result);
  velm::EndAppRun(app_);
}

// A plug-in object drawn by its own display routine (a motion area, no
// sprite part) whose routine asks for a redisplay each time it runs: the
// pass's redisplay step runs the routine and then clears the request, the
// routine's own with it, so the object is not drawn again at every pass; a
// request written between passes is answered by the next pass.
TEST_F(ObjectPlugins, ARedisplayAskedForByTheDisplayRoutineEndsWithItsPass) {
  TobjConfig config;
  config.RecordSize = sizeof(velm::ObjectRecordHeader) + sizeof(velm::MotionArea) + sizeof(velm::MovementPart);
  config.RedisplayFromDisplay = 1;
  HMODULE module = Plugin(L"tobj.vlx", config);
  ASSERT_NE(nullptr, Create(aw::WriteApplication(Listing({Entry(0, u"tobj")}, NoItems(), 0x0010)).bytes));
  ASSERT_EQ(1, velm::StartAppRun(app_));
  ASSERT_EQ(1, velm::StepAppRun(app_, 0));  // the frame's start and its first pass
  velm::ObjectRecord* object = velm::CurrentRunFrame()->ObjectTable[0].object;
  ASSERT_NE(nullptr, object);
  ASSERT_NE(nullptr, object->Motion());
  ASSERT_EQ(nullptr, object->Sprite());
  // The display routine's runs since the log was last emptied.
  auto displays = [&] {
    int count = 0;
    for (const std::string& call : Calls(module)) count += call == "DisplayRunObject 0";
    return count;
  };
  auto emptyLog = [&] { velmtest::PluginEntry<TobjConfigureFn>(module, "TobjConfigure")(&config); };
  ASSERT_GT(displays(), 0) << "the new object is drawn, asking for another redisplay";
  emptyLog();
  for (int pass = 0; pass < 3; ++pass) ASSERT_EQ(1, velm::StepAppRun(app_, 0));
  EXPECT_EQ(0, displays()) << Log(module);
  object->Motion()->Moved = 1;
  ASSERT_EQ(1, velm::StepAppRun(app_, 0));
  EXPECT_GT(displays(), 0) << "a request written into the record";
  emptyLog();
  ASSERT_EQ(1, velm::StepAppRun(app_, 0));
  EXPECT_EQ(0, displays()) << Log(module);
  velm::EndAppRun(app_);
}

// Lists as stored: entries of negative size passed over, a second entry of a
// slot doing nothing, an empty name leaving its slot empty, both entry forms
// and both text forms.
TEST_F(ObjectPlugins, ListEntries) {
  HMODULE a = Plugin(L"a.vlx"), b = Plugin(L"b.vlx");
  for (bool oldForm : {false, true}) {
    for (bool ansi : {false, true}) {
      SCOPED_TRACE(std::to_string(oldForm) + " " + std::to_string(ansi));
      aw::ExtensionEntry skipped = Entry(1, u"b");
      skipped.skipped = true;
      aw::Application written = Listing({skipped, Entry(0, u"a", u"first"), Entry(0, u"b"), Entry(2, u"")});
      written.extensions->oldForm = oldForm;
      if (ansi) written.text = aw::TextForm::Ansi;
      written.extensions->pluginCount = 3;
      ASSERT_NE(nullptr, Create(aw::WriteApplication(written).bytes)) << Log(a);
      ASSERT_EQ(3u, app_->ExtensionCount);
      ASSERT_NE(nullptr, app_->Extensions[0]);
      EXPECT_EQ(a, app_->Extensions[0]->Module);
      EXPECT_EQ(std::wstring(L"first"), app_->Extensions[0]->Subtitle);
      EXPECT_EQ(nullptr, app_->Extensions[1]) << "the skipped entry";
      EXPECT_EQ(nullptr, app_->Extensions[2]) << "the empty name";
      EXPECT_EQ("", Log(b)) << "neither the skipped entry nor the repeated slot loads b";
      velm::DestroyPlayerApp(app_);
      app_ = nullptr;
      EXPECT_NE(std::string::npos, Log(a).find("Free"));
      TobjConfig fresh;
      velmtest::PluginEntry<TobjConfigureFn>(a, "TobjConfigure")(&fresh);
    }
  }
}

// Plug-ins that cannot be loaded: the message names the file as the player
// looked for it (unless error messages are off), the application is not
// made, and the plug-ins loaded before are freed again. Names that could
// lead out of the extraction folder are not looked for.
TEST_F(ObjectPlugins, MissingRefusedAndUnsafePlugins) {
  HMODULE good = Plugin(L"good.vlx");
  TobjConfig refusing;
  refusing.InitializeResult = 1;
  Plugin(L"refuses.vlx", refusing);
  TobjConfig silent;
  silent.InfoResult = 0;
  Plugin(L"silent.vlx", silent);
  // A plug-in beside the extraction folder, which "..\" would reach.
  const std::wstring escape = folder_ + L"\\..\\escape.vlx";
  ASSERT_TRUE(CopyFileW(velmtest::TestPluginPath(L"tobj.vlx").c_str(), escape.c_str(), FALSE));
  struct Case {
    std::u16string name;
    std::wstring box;  // empty: none
    int showErrors;
  } cases[] = {
      {u"none", L"Cannot find none.vlx!", 1},
      {u"none", L"", 0},
      {u"refuses",
       L"Cannot load refuses.vlx. This object might need an external program or library not yet installed.", 1},
      {u"silent", L"", 1},
      {u"a.b\\c", L"Cannot find c.vlx!", 1},
      {u"..\\escape", L"Cannot find ..\\escape!", 1},
      {u"C:escape", L"Cannot find C:escape!", 1},
      {u"\\escape", L"Cannot find \\escape!", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    Boxes().clear();
    velm::ShowErrors = c.showErrors;
    TobjConfig fresh;
    velmtest::PluginEntry<TobjConfigureFn>(good, "TobjConfigure")(&fresh);
    EXPECT_EQ(nullptr, Create(aw::WriteApplication(Listing({Entry(0, u"good"), Entry(1, c.name)})).bytes));
    const std::vector<std::wstring> boxes = c.box.empty() ? std::vector<std::wstring>{}
                                                          : std::vector<std::wstring>{c.box};
    EXPECT_EQ(boxes, Boxes());
    EXPECT_NE(std::string::npos, Log(good).find("Free")) << "the plug-in loaded before is freed";
  }
  velm::ShowErrors = 1;
  EXPECT_EQ(nullptr, GetModuleHandleW(L"escape.vlx"));
  DeleteFileW(escape.c_str());
}

// Without an extraction folder a name is not looked for along the system's
// library search path (the current folder among it).
TEST_F(ObjectPlugins, NoExtractionFolderLoadsNothing) {
  HMODULE module = Plugin(L"here.vlx");
  wchar_t current[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, current);
  SetCurrentDirectoryW(folder_.c_str());
  velm::ExtractionFolder = nullptr;
  EXPECT_EQ(nullptr, Create(aw::WriteApplication(Listing({Entry(0, u"here")})).bytes));
  SetCurrentDirectoryW(current);
  EXPECT_EQ("", Log(module));
  EXPECT_EQ(std::vector<std::wstring>{L"Cannot find here!"}, Boxes());
}

// Slots outside the list's plug-in count: the application is not made, and
// the one message names the entry's plug-in, or, for an entry without a
// name, says the data is damaged (never the message's bare pattern).
TEST_F(ObjectPlugins, SlotOutsideTheList) {
  Plugin(L"tobj.vlx");
  const struct {
    std::u16string name;
    std::wstring box;
  } cases[] = {{u"tobj", L"Cannot find tobj!"}, {u"", L"File error!"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    Boxes().clear();
    aw::Application written = Listing({Entry(3, c.name)});
    written.extensions->pluginCount = 2;
    EXPECT_EQ(nullptr, Create(aw::WriteApplication(written).bytes));
    EXPECT_EQ(std::vector<std::wstring>{c.box}, Boxes());
  }
}

// An action of a plug-in gets its two parameters as the values the frame
// makes of them: a code-15 parameter is an integer expression like one of
// code 22 (not its leading word), a position is (y << 16) | (x & 0xFFFF) with
// a negative coordinate kept within its own half.
TEST_F(ObjectPlugins, ActionsGetTheirParametersAsValues) {
  HMODULE module = Plugin(L"tobj.vlx");
  aw::Application written = Listing({Entry(0, u"tobj")});
  auto position = [](int16_t x, int16_t y) {
    aw::Position p;
    p.x = x;
    p.y = y;
    return aw::PositionParam(aw::evt::kPosition, p);
  };
  aw::EventItem always = aw::Condition(aw::evt::kSystem, 0);
  always.flags = aw::evt::kEachPass;
  aw::EventProgram events;
  events.events = {aw::Event(
      {always}, {aw::Action(32, 80, 0, {aw::ExpressionParam(15, "2 + 5"), aw::ExpressionParam(22, "2 * 5")}),
                 aw::Action(32, 80, 0, {position(-5, 10), position(7, -3)})})};
  written.frames[0].events = events;
  ASSERT_NE(nullptr, Create(aw::WriteApplication(written).bytes));
  ASSERT_EQ(1, velm::StartAppRun(app_));
  ASSERT_EQ(1, velm::StepAppRun(app_, 0));  // application and frame start, one pass
  velm::EndAppRun(app_);
  std::vector<std::string> actions;
  for (const std::string& call : Calls(module))
    if (call.rfind("Action ", 0) == 0) actions.push_back(call);
  const std::vector<std::string> expected = {"Action 0 0 00000007 0000000a", "Action 0 0 000afffb fffd0007"};
  EXPECT_EQ(expected, actions) << Log(module);
}

// The bank items a plug-in's EnumElts reports by kind load with the frame
// into their own banks, and the edit data then holds the banks' handles: the
// font is the font bank's, not counted as an image.
TEST_F(ObjectPlugins, EnumeratedItemsLoadIntoTheirBanks) {
  Plugin(L"tobj.vlx");
  TobjEdit edit = NoItems();
  edit.Images[0] = edit.Font = 0;  // the first image and the first font
  aw::Application written = Listing({Entry(0, u"tobj")}, edit);
  ASSERT_EQ(0, written.AddImage(aw::ImageItem::FromPicture(aw::Picture(8, 8, 0xFF), aw::kMode24, 0, 0)));
  aw::FontItem font;
  font.font.face = u"Courier New";
  font.font.height = -20;
  ASSERT_EQ(0, written.AddFont(font));
  ASSERT_NE(nullptr, Create(aw::WriteApplication(written).bytes));
  [&] {
    ASSERT_NE(nullptr, StartFirstFrame(app_));
    const TobjEdit* loaded = EditOf(0);
    ASSERT_NE(nullptr, loaded);
    const uint16_t fontHandle = app_->Banks[velm::kBankFonts].ForwardMap[edit.Font];
    ASSERT_NE(0, fontHandle) << "the font is loaded";
    EXPECT_EQ(fontHandle, loaded->Font);
    FontInfoW info = {};
    ASSERT_TRUE(GetFontInfoW(app_->Media, loaded->Font, &info, 0));
    EXPECT_EQ(std::wstring(L"Courier New"), info.font.lfFaceName);
    EXPECT_EQ(1u, info.refCount);
    const uint16_t imageHandle = app_->Banks[velm::kBankImages].ForwardMap[edit.Images[0]];
    ASSERT_NE(0, imageHandle);
    EXPECT_EQ(imageHandle, loaded->Images[0]);
    ImageInfo image = {};
    ASSERT_TRUE(GetImageInfo(app_->Media, imageHandle, &image));
    EXPECT_EQ(1u, image.refCount) << "the font is not counted as an image";
  }();
  velm::EndAppRun(app_);
}

// Window procedures of priorities a = 5, b = 100, c = 5 and a rich-text
// object in the frame: a, c, the rich text's, b. A plug-in whose options
// lack 0x80 has none.
TEST_F(ObjectPlugins, WindowProceduresByPriority) {
  auto config = [](uint8_t priority, uint32_t options = 0x80) {
    TobjConfig c;
    c.Options = options;
    c.Priority = priority;
    return c;
  };
  HMODULE a = Plugin(L"a.vlx", config(5)), b = Plugin(L"b.vlx", config(100)), c = Plugin(L"c.vlx", config(5));
  Plugin(L"d.vlx", config(1, 0));
  aw::Application written = Listing({Entry(0, u"a"), Entry(1, u"b"), Entry(2, u"c"), Entry(3, u"d")});
  aw::ObjectData text;
  text.flags = 0;
  text.kindData = aw::RichTextBlock{}.Encode();
  const uint16_t rich = written.AddDefinition(aw::kRichText, u"Text", text.Encode(written.text));
  const uint16_t p = written.frames[0].Place(rich, 0, 0);
  written.frames[0].placements[p].parentType = 2;
  ASSERT_NE(nullptr, Create(aw::WriteApplication(written).bytes));
  velm::RunFrame* run = StartFirstFrame(app_);
  ASSERT_NE(nullptr, run);
  auto proc = [](HMODULE module) {
    return velmtest::PluginEntry<velm::FrameWindowHandler>(module, "WindowProc");
  };
  const std::vector<velm::FrameWindowHandler> expected = {proc(a), proc(c), velm::RichTextScrollHandler, proc(b)};
  EXPECT_EQ(expected, std::vector<velm::FrameWindowHandler>(run->WindowProcs, run->WindowProcs + run->WindowProcCount));
  velm::EndAppRun(app_);
}

// The stack a program's main thread reserves, from its header; 0 when the
// file cannot be read as a program of this build's kind.
SIZE_T StackReservationOf(const std::wstring& program) {
  const velmtest::Bytes bytes = velmtest::ReadWholeFile(program);
  if (bytes.size() < sizeof(IMAGE_DOS_HEADER)) return 0;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
  const size_t at = static_cast<size_t>(dos->e_lfanew);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || at > bytes.size() - sizeof(IMAGE_NT_HEADERS)) return 0;
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(bytes.data() + at);
  if (headers->Signature != IMAGE_NT_SIGNATURE || headers->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR_MAGIC)
    return 0;
  return static_cast<SIZE_T>(headers->OptionalHeader.SizeOfStackReserve);
}

// A plug-in action that raises its own object's condition at once, whose
// event runs the action again, started on every pass: the raises nest until
// too little of the thread's stack is left, then the chain winds down; the
// actions after the raise and the event after it run, and the frame goes on
// to the next passes, which nest as deep. The action's frame holds 1 KiB or
// 8 KiB, and it has the main window redrawn after its raise (the deepest
// level's paint messages handled on top of it) or not. The frames run on the
// test program's main thread, which reserves the stack the player program's
// header asks for (checked): a bound that let the chain nest into the
// stack's end would stop the program with a stack overflow. Each row runs in
// a child process, so that a row that faults is that row's failure.
TEST_F(ObjectPlugins, AnActionThatRaisesItsOwnEventNestsWithinThePlayersStack) {
  struct Row {
    const char* what;
    int bytes;
    int redraw;
  } const rows[] = {
      {"1 KiB frames", 1024, 0},
      {"8 KiB frames", 8192, 0},
      {"1 KiB frames, the window redrawn after each raise", 1024, 1},
      {"8 KiB frames, the window redrawn after each raise", 8192, 1},
  };
  constexpr int kRows = sizeof rows / sizeof rows[0];
  const int row = velmtest::ChildRow();
  if (row < 0) {
    // A deadline bounds a hang only.
    velmtest::RunRowsInChildren(kRows, [&](int r) { return rows[r].what; }, 60000);
    return;
  }
  ASSERT_LT(row, kRows);
  const Row& r = rows[row];
  wchar_t program[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::wstring player = program;
  player.resize(player.find_last_of(L'\\') + 1);
  const SIZE_T reserved = StackReservationOf(player + L"velmplay.exe");
  ASSERT_NE(0u, reserved) << "the player program's header";
  ASSERT_EQ(reserved, StackReservationOf(program)) << "this program's main thread reserves the player's stack";

  Plugin(L"tobj.vlx");
  aw::Application written = Listing({Entry(0, u"tobj")});
  const std::string raise =
      "  do 32@0 81\n    22 " + std::to_string(r.bytes) + "\n    22 " + std::to_string(r.redraw) + "\n";
  auto add = [](int global) { return "  do system 5\n    51 short " + std::to_string(global) + "\n    22 1\n"; };
  written.frames[0].events = aw::AssembleEvents(
      // Raised: global value 0 counts the levels.
      "event\n  if 32@0 80\n" + add(0) + raise + "end\n"
      // Every pass: the chain, then global value 1 counts the passes it
      // returned to, and the next event's global value 2 the passes that
      // went on.
      "event\n  if system 0 eachpass\n" + raise + add(1) + "end\n"
      "event\n  if system 0 eachpass\n" + add(2) + "end\n");
  ASSERT_NE(nullptr, Create(aw::WriteApplication(written).bytes));
  ASSERT_EQ(1, velm::StartAppRun(app_));
  int32_t levels[3] = {};
  for (int32_t& level : levels) {
    const int32_t before = velm::GetGlobalValue(app_, 0)->Int;
    ASSERT_EQ(1, velm::StepAppRun(app_, 0)) << "the frame goes on";
    level = velm::GetGlobalValue(app_, 0)->Int - before;
  }
  EXPECT_EQ(3, velm::GetGlobalValue(app_, 1)->Int) << "each pass's chain returned";
  EXPECT_EQ(3, velm::GetGlobalValue(app_, 2)->Int) << "each pass went on";
  // A level takes a little more than the action's frame: the chain goes deep
  // into the stack, and as deep in every pass.
  EXPECT_GT(levels[0], 100);
  EXPECT_EQ(levels[1], levels[2]) << levels[0] << " levels in the first pass";
  velm::EndAppRun(app_);
}

}  // namespace
