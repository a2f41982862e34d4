// Control windows of objects: subclassing through window properties, the
// plug-in callback, Tab order across objects with the frame window as a stop
// and past controls hidden or disabled, the focus of a control made unusable,
// teardown, the frame's handler list, the captured mouse and the application's
// path parts; and, in running applications, over the display modes, the Tab
// key and the scroll keys and drags of rich-text objects' scroll bars, Tab
// past objects hidden and bars disabled, and the frame's count of its control
// windows as they come and go.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "app.h"
#include "application/position/position_file.h"
#include "application/sub_application/sub_app_object.h"
#include "core/seams.h"
#include "data/files/app_path_parts.h"
#include "display/windows/control_windows.h"
#include "display/windows/frame_handlers.h"
#include "document/rich_document.h"
#include "event_text.h"
#include "ground/records/app_format.h"
#include "ground/records/app_state.h"
#include "ground/records/current_app.h"
#include "ground/records/position_hooks.h"
#include "ground/records/runtime_hooks.h"
#include "kinds.h"
#include "scene/frames/run_globals.h"
#include "scene/kinds/built_in_kinds.h"
#include "scene/kinds/rich_text_handler.h"
#include "scene/kinds/rich_text_object.h"
#include "shell/input/mouse_capture.h"
#include "shell/runtime_fixture.h"
#include "support/assembler_text.h"
#include "support/row_process.h"
#include "support/sub_application_defs.h"
#include "velm/memory.h"

namespace {

using velm::ObjectRecord;

// A plug-in's object: the record, then its window list (an i32 count and the
// handles, packed).
#pragma pack(push, 1)
struct TestObject {
  ObjectRecord record;
  int32_t count;
  HWND windows[3];
};
#pragma pack(pop)

const wchar_t* const kProps[] = {L"krdp", L"kprc", L"kspc", L"knum"};

// Properties seen by the edit control's own procedure when it is destroyed.
int g_propsAtDestroy = -1;
WNDPROC g_editProc = nullptr;
LRESULT CALLBACK EditOwnProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCDESTROY) {
    g_propsAtDestroy = 0;
    for (const wchar_t* name : kProps) g_propsAtDestroy += GetPropW(window, name) != nullptr;
  }
  return CallWindowProcW(g_editProc, window, message, wParam, lParam);
}

struct CallbackLog {
  std::vector<UINT> messages;
  velm::RunFrame* frame = nullptr;
  UINT swallow = 0;
} g_log;
int32_t VELM_STDCALL PluginCallback(velm::RunFrame* frame, HWND, UINT message, WPARAM, LPARAM) {
  g_log.frame = frame;
  g_log.messages.push_back(message);
  return message == g_log.swallow || message == WM_NCDESTROY;
}

// A frame window with three objects in its table: A (e1, e2) and B (e3, e4)
// take part in Tab navigation, C (x1) does not. The table holds A, a free entry,
// C, B.
class ControlWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    velm::RegisterControlAtoms();
    frameWindow = CreateWindowExW(0, L"STATIC", L"frame", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, frameWindow);
    for (HWND& e : edits) e = MakeEdit();
    other = MakeEdit();
    run.FrameWindow = frameWindow;
    run.ObjectTable = slots;
    run.MaxObjects = 4;
    run.ObjectCount = 3;
    Setup(a, {edits[0], edits[1]}, velm::kObjectTabStop);
    Setup(c, {other}, 0);
    Setup(b, {edits[2], nullptr, edits[3]}, velm::kObjectTabStop);
    slots[0].object = &a.record;
    slots[2].object = &c.record;
    slots[3].object = &b.record;
    frame.RunFrameExists = 1;
    frame.Run = &run;
    app.Frame = &frame;
    velm::SetCurrentApp(&app);
    g_log = CallbackLog();
    g_propsAtDestroy = -1;
    velm::SubclassObjectWindows(&a.record, 7, PluginCallback);
    velm::SubclassObjectWindows(&b.record, -2, nullptr);
    velm::SubclassObjectWindows(&c.record, 9, nullptr);
  }
  void TearDown() override {
    DestroyWindow(frameWindow);
    velm::SetCurrentApp(nullptr);
    BYTE keys[256] = {};
    SetKeyboardState(keys);
  }
  HWND MakeEdit() {
    HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, frameWindow, nullptr, nullptr,
                                nullptr);
    g_editProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(EditOwnProc)));
    return edit;
  }
  void Setup(TestObject& object, std::vector<HWND> windows, uint32_t flags) {
    object = TestObject();
    object.record.Frame = &run;
    object.record.ObjectFlags = flags;
    object.record.ChildWindowsOffset = static_cast<int32_t>(offsetof(TestObject, count));
    object.count = static_cast<int32_t>(windows.size());
    for (size_t i = 0; i < windows.size(); ++i) object.windows[i] = windows[i];
  }
  // The window's name in the failures' texts: e1-e4, x1, the frame window.
  std::string Named(HWND window) const {
    if (!window) return "nothing";
    if (window == frameWindow) return "the frame window";
    if (window == other) return "x1";
    for (int i = 0; i < 4; ++i)
      if (window == edits[i]) return "e" + std::to_string(i + 1);
    return "another window";
  }
  void PressTab(bool shift) {
    BYTE keys[256] = {};
    if (shift) keys[VK_SHIFT] = 0x80;
    SetKeyboardState(keys);
    SendMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
  }

  HWND frameWindow = nullptr;
  HWND edits[4] = {};
  HWND other = nullptr;
  TestObject a, b, c;
  velm::FrameObjectSlot slots[4] = {};
  velm::RunFrame run{};
  velm::FrameData frame{};
  velm::PlayerApp app{};
};

TEST_F(ControlWindows, TabCyclesThroughControlsAndTheFrameWindow) {
  SetFocus(edits[0]);
  const HWND forward[] = {edits[1], edits[2], edits[3], frameWindow};
  for (HWND expected : forward) {
    PressTab(false);
    EXPECT_EQ(expected, GetFocus());
  }
  // Tab in the frame window goes through the frame window's dispatch.
  EXPECT_EQ(1, velm::FocusNextControl(&run));
  EXPECT_EQ(edits[0], GetFocus());

  PressTab(true);
  EXPECT_EQ(frameWindow, GetFocus());
  EXPECT_EQ(1, velm::FocusPreviousControl(&run));
  EXPECT_EQ(edits[3], GetFocus());
  const HWND backward[] = {edits[2], edits[1], edits[0], frameWindow};
  for (HWND expected : backward) {
    PressTab(true);
    EXPECT_EQ(expected, GetFocus());
  }
}

TEST_F(ControlWindows, ObjectsOutsideTheTabOrderKeepTheirKey) {
  SetFocus(other);
  PressTab(false);
  EXPECT_EQ(other, GetFocus());
  // From a window outside the order, the next control of a later object.
  EXPECT_EQ(1, velm::FocusNextControl(&run));
  EXPECT_EQ(edits[2], GetFocus());
  // With no control in the order the frame window gets the focus.
  a.record.ObjectFlags = b.record.ObjectFlags = 0;
  EXPECT_EQ(0, velm::FocusNextControl(&run));
  EXPECT_EQ(frameWindow, GetFocus());
  EXPECT_EQ(0, velm::FocusPreviousControl(&run));
  EXPECT_EQ(frameWindow, GetFocus());
}

// A control window hidden or disabled by its plug-in is no Tab stop, either
// way round; the frame window stays in the cycle. Each row makes some of
// e1-e4 unusable and gives the controls Tab reaches from the frame window;
// Shift+Tab meets them in the reverse order.
TEST_F(ControlWindows, TabSkipsControlsThatCannotBeSeenOrUsed) {
  enum Change { kHide, kDisable };
  struct Case {
    const char* what;
    std::vector<int> changed;  // indexes of `edits`
    Change change;
    std::vector<int> reached;
  };
  const Case cases[] = {
      {"the first control hidden", {0}, kHide, {1, 2, 3}},
      {"the last control disabled", {3}, kDisable, {0, 1, 2}},
      {"one object's last and the next one's first hidden", {1, 2}, kHide, {0, 3}},
      {"every control disabled", {0, 1, 2, 3}, kDisable, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i : c.changed) c.change == kHide ? ShowWindow(edits[i], SW_HIDE) : EnableWindow(edits[i], FALSE);
    std::vector<std::string> forward, backward;
    for (int i : c.reached) forward.push_back(Named(edits[i]));
    forward.push_back("the frame window");
    backward.assign(forward.rbegin() + 1, forward.rend());
    backward.push_back("the frame window");
    for (bool shift : {false, true}) {
      SetFocus(frameWindow);
      std::vector<std::string> seen;
      for (size_t n = 0; n < forward.size(); ++n) {
        // In the frame window, Tab goes through the frame window's dispatch.
        if (GetFocus() == frameWindow)
          shift ? velm::FocusPreviousControl(&run) : velm::FocusNextControl(&run);
        else
          PressTab(shift);
        seen.push_back(Named(GetFocus()));
      }
      EXPECT_EQ(shift ? backward : forward, seen) << (shift ? "Shift+Tab" : "Tab");
    }
    for (int i : c.changed) c.change == kHide ? ShowWindow(edits[i], SW_SHOWNA) : EnableWindow(edits[i], TRUE);
  }
}

// A control that is hidden or disabled while it has the keyboard focus gives
// it back to the frame window, whatever way it was made unusable: the keys
// must reach the frame again, not a window no one sees, nor no window at all.
TEST_F(ControlWindows, ControlMadeUnusableWithTheFocusGivesItToTheFrameWindow) {
  struct Case {
    const char* what;
    void (*change)(HWND);
    void (*undo)(HWND);
  };
  const Case cases[] = {
      {"hidden", [](HWND w) { ShowWindow(w, SW_HIDE); }, [](HWND w) { ShowWindow(w, SW_SHOWNA); }},
      {"hidden by a change of its position",
       [](HWND w) { SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER); },
       [](HWND w) { ShowWindow(w, SW_SHOWNA); }},
      {"disabled", [](HWND w) { EnableWindow(w, FALSE); }, [](HWND w) { EnableWindow(w, TRUE); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetFocus(edits[1]);
    ASSERT_EQ(edits[1], GetFocus());
    c.change(edits[1]);
    EXPECT_EQ("the frame window", Named(GetFocus()));
    // A control without the focus leaves it where it is.
    SetFocus(edits[2]);
    c.change(edits[3]);
    EXPECT_EQ("e3", Named(GetFocus()));
    c.undo(edits[1]);
    c.undo(edits[3]);
  }
}

TEST_F(ControlWindows, PropertiesAndCallback) {
  int number = 0;
  EXPECT_EQ(&a.record, velm::GetControlObject(edits[1], &number));
  EXPECT_EQ(7, number);
  EXPECT_EQ(&b.record, velm::GetControlObject(edits[3], &number));
  EXPECT_EQ(-2, number);
  EXPECT_EQ(2, run.SubclassedWindowCount);
  EXPECT_EQ(5, run.controlWindowCount);
  // Subclassing again changes nothing.
  velm::SubclassObjectWindows(&a.record, 8, PluginCallback);
  EXPECT_EQ(2, run.SubclassedWindowCount);
  EXPECT_EQ(5, run.controlWindowCount);
  velm::GetControlObject(edits[0], &number);
  EXPECT_EQ(7, number);

  // The callback sees the object's frame; a nonzero result swallows the message.
  SetWindowTextW(edits[0], L"hello");
  g_log.swallow = WM_GETTEXTLENGTH;
  EXPECT_EQ(0, SendMessageW(edits[0], WM_GETTEXTLENGTH, 0, 0));
  EXPECT_EQ(&run, g_log.frame);
  g_log.swallow = 0;
  EXPECT_EQ(5, SendMessageW(edits[0], WM_GETTEXTLENGTH, 0, 0));
  // Before the run data is ready, and without a frame, messages get 0.
  frame.RunFrameExists = 0;
  EXPECT_EQ(0, SendMessageW(edits[0], WM_GETTEXTLENGTH, 0, 0));
  frame.RunFrameExists = 1;
  velm::SetCurrentApp(nullptr);
  EXPECT_EQ(0, SendMessageW(edits[0], WM_GETTEXTLENGTH, 0, 0));
  velm::SetCurrentApp(&app);

  // A window whose previous procedure is not known answers 0.
  SetWindowTextW(other, L"text");
  EXPECT_EQ(4, SendMessageW(other, WM_GETTEXTLENGTH, 0, 0));
  RemovePropW(other, L"kprc");
  EXPECT_EQ(0, SendMessageW(other, WM_GETTEXTLENGTH, 0, 0));

  TestObject moved = a;
  velm::RebindObjectWindows(&moved.record);
  EXPECT_EQ(&moved.record, velm::GetControlObject(edits[1], nullptr));
}

// While no frame is ready (or none is current) a control paints itself: a
// WM_PAINT answered without painting would stay pending for ever.
TEST_F(ControlWindows, ControlsPaintWhileNoFrameIsReady) {
  ShowWindow(frameWindow, SW_SHOWNOACTIVATE);
  for (bool current : {true, false}) {
    SCOPED_TRACE(current ? "frame not ready" : "no current frame");
    frame.RunFrameExists = 0;
    velm::SetCurrentApp(current ? &app : nullptr);
    InvalidateRect(edits[0], nullptr, TRUE);
    UpdateWindow(edits[0]);
    EXPECT_FALSE(GetUpdateRect(edits[0], nullptr, FALSE)) << "the control validated its area";
  }
  frame.RunFrameExists = 1;
  velm::SetCurrentApp(&app);
}

TEST_F(ControlWindows, DestroyingAControlRemovesItsProperties) {
  DestroyWindow(edits[0]);
  EXPECT_EQ(0, g_propsAtDestroy);
  EXPECT_EQ(1, run.SubclassedWindowCount);
  EXPECT_EQ(4, run.controlWindowCount);
  ASSERT_FALSE(g_log.messages.empty());
  EXPECT_EQ(static_cast<UINT>(WM_NCDESTROY), g_log.messages.back());
  g_propsAtDestroy = -1;
  DestroyWindow(edits[2]);
  EXPECT_EQ(0, g_propsAtDestroy);
  EXPECT_EQ(1, run.SubclassedWindowCount);
  EXPECT_EQ(3, run.controlWindowCount);

  // Without a current frame the control still reaches its own teardown.
  velm::SetCurrentApp(nullptr);
  g_propsAtDestroy = -1;
  DestroyWindow(edits[1]);
  EXPECT_EQ(0, g_propsAtDestroy);
}

TEST_F(ControlWindows, ObjectTable) {
  // The table ends against a guard page: a number past it would fault.
  velm::SetGuardPageMode(true);
  velm::FrameObjectSlot* table = nullptr;
  ASSERT_TRUE(velm::MemAllocT(4, &table));
  std::copy(slots, slots + 4, table);
  run.ObjectTable = table;
  EXPECT_EQ(&a.record, velm::GetObjectByNumber(0));
  EXPECT_EQ(nullptr, velm::GetObjectByNumber(1));
  EXPECT_EQ(&b.record, velm::GetObjectByNumber(3));
  for (int outside : {4, -1, 1000, 0x7FFFFFFF}) EXPECT_EQ(nullptr, velm::GetObjectByNumber(outside)) << outside;

  std::vector<ObjectRecord*> seen;
  for (ObjectRecord* o = velm::FirstFrameObject(&run); o; o = velm::NextFrameObject(&run)) seen.push_back(o);
  EXPECT_EQ((std::vector<ObjectRecord*>{&a.record, &c.record, &b.record}), seen);
  // A count larger than the table stops at the table's end; a smaller one stops early.
  run.ObjectCount = 50;
  seen.clear();
  for (ObjectRecord* o = velm::FirstFrameObject(&run); o; o = velm::NextFrameObject(&run)) seen.push_back(o);
  EXPECT_EQ(3u, seen.size());
  run.ObjectCount = 2;
  seen.clear();
  for (ObjectRecord* o = velm::FirstFrameObject(&run); o; o = velm::NextFrameObject(&run)) seen.push_back(o);
  EXPECT_EQ((std::vector<ObjectRecord*>{&a.record, &c.record}), seen);
  run.ObjectTable = slots;
  velm::MemFreeT(&table);
}

uint32_t VELM_STDCALL HandlerA(velm::RunFrame*, HWND, UINT, WPARAM, LPARAM) { return 1; }
uint32_t VELM_STDCALL HandlerB(velm::RunFrame*, HWND, UINT, WPARAM, LPARAM) { return 2; }
uint32_t VELM_STDCALL HandlerC(velm::RunFrame*, HWND, UINT, WPARAM, LPARAM) { return 3; }

// Definitions handles 3 (rich text), 1 (counter) and 2 (rich text), placed
// by handle as `placed` says (99 names no definition).
struct HandlerFrame {
  velm::ObjectDef defs[3] = {};
  uint16_t map[4] = {0xFFFF, 1, 2, 0};
  velm::FramePlacement placements[4] = {};
  velm::PlayerApp app{};
  velm::FrameData frame{};
  velm::RunFrame run{};
  HandlerFrame() {
    defs[0].Handle = 3, defs[0].Type = 8;
    defs[1].Handle = 1, defs[1].Type = 7;
    defs[2].Handle = 2, defs[2].Type = 8;
    app.Defs = defs;
    app.DefCount = 3;
    app.DefHandleMap = map;
    app.DefHandleMapSize = 4;
    frame.Placements = placements;
    frame.PlacementCount = 4;
    frame.Run = &run;
    app.Frame = &frame;
  }
  void Place(std::initializer_list<uint16_t> handles) {
    int i = 0;
    for (uint16_t h : handles) placements[i++].DefHandle = h;
  }
};

TEST(FrameHandlers, SortedByPriorityWithEqualOnesInOrder) {
  HandlerFrame f;
  f.Place({1, 3, 3, 99});
  // Each plug-in: its information block's options and priority, and its entry point.
  struct Plugin {
    uint32_t options;
    uint8_t priority;
    velm::FrameWindowHandler handler;
  };
  std::vector<velm::ExtensionRecord> records;
  std::vector<velm::ExtensionRecord*> pointers;
  std::vector<velm::ExtensionRoutines> routines;
  auto use = [&](const std::vector<Plugin>& plugins) {
    records.assign(plugins.size(), velm::ExtensionRecord{});
    routines.assign(plugins.size(), velm::ExtensionRoutines{});
    pointers.clear();
    for (size_t i = 0; i < plugins.size(); ++i) {
      records[i].WindowProc = plugins[i].handler;
      routines[i].Info.Options = plugins[i].options;
      routines[i].Info.WindowProcPriority = plugins[i].priority;
      pointers.push_back(&records[i]);
    }
    f.app.Extensions = pointers.data();
    f.app.ExtensionRoutineTable = routines.data();
    f.app.ExtensionCount = static_cast<uint32_t>(plugins.size());
  };
  use({{0x80, 50, HandlerA}, {0x81, 20, HandlerB}, {0x00, 10, HandlerC}, {0x80, 5, nullptr}, {0x80, 20, HandlerC}});
  velm::SetCurrentApp(&f.app);
  velm::InstallObjectKinds();  // the rich-text kind offers its handler

  ASSERT_TRUE(velm::BuildFrameWindowProcList());
  const std::vector<velm::FrameWindowHandler> expected = {HandlerB, HandlerC, HandlerA, velm::RichTextScrollHandler};
  EXPECT_EQ(expected, std::vector<velm::FrameWindowHandler>(f.run.WindowProcs, f.run.WindowProcs + f.run.WindowProcCount));
  EXPECT_TRUE(f.defs[0].State & velm::kDefUsedInFrame);
  EXPECT_FALSE(f.defs[2].State & velm::kDefUsedInFrame);

  // The rich-text handler (priority 100) after the plug-ins below 100 and
  // before those of 100, equal priorities in plug-in order.
  use({{0x80, 5, HandlerA}, {0x80, 100, HandlerB}, {0x80, 5, HandlerC}});
  ASSERT_TRUE(velm::BuildFrameWindowProcList());
  const std::vector<velm::FrameWindowHandler> around = {HandlerA, HandlerC, velm::RichTextScrollHandler, HandlerB};
  EXPECT_EQ(around, std::vector<velm::FrameWindowHandler>(f.run.WindowProcs, f.run.WindowProcs + f.run.WindowProcCount));

  // Without a rich-text object in the frame, only the plug-ins.
  use({{0x80, 50, HandlerA}, {0x81, 20, HandlerB}, {0x00, 10, HandlerC}, {0x80, 5, nullptr}, {0x80, 20, HandlerC}});
  f.Place({1, 2, 2, 99});
  f.defs[2].Type = 2;
  ASSERT_TRUE(velm::BuildFrameWindowProcList());
  EXPECT_EQ(3, f.run.WindowProcCount);

  // More handlers than the table holds: the table's 96, no more.
  use(std::vector<Plugin>(120, Plugin{0x80, 1, HandlerA}));
  ASSERT_TRUE(velm::BuildFrameWindowProcList());
  EXPECT_EQ(velm::kMaxWindowProcs, f.run.WindowProcCount);
  velm::FreeFrameWindowProcList(&f.run);
  velm::SetCurrentApp(nullptr);
}

// The cursor's display counter, unchanged.
int CursorCount() {
  const int shown = ShowCursor(TRUE);
  ShowCursor(FALSE);
  return shown - 1;
}

TEST(MouseCapture, CursorCounterAndCapture) {
  HWND window = CreateWindowExW(0, L"STATIC", L"frame", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr,
                                nullptr, nullptr, nullptr);
  velm::RunFrame run{};
  run.FrameWindow = window;
  velm::FrameData frame{};
  frame.Run = &run;
  velm::PlayerApp app{};
  app.Frame = &frame;
  velm::SetCurrentApp(&app);
  const int start = CursorCount();
  for (int target : {-1, 0, 2, -3, start}) {
    velm::SetCursorShowCount(target);
    EXPECT_EQ(target, CursorCount());
    EXPECT_EQ(target, run.cursorShowCount);
  }
  velm::SetCursorShowCount(0);

  // Without the capture flag nothing happens.
  velm::BeginMouseCapture();
  EXPECT_EQ(0, CursorCount());
  run.MousePlayers = 1;
  // The display server applies cursor moves after a delay on a busy machine:
  // each move is waited for, so that a late one cannot undo the restore.
  auto settlesAt = [](int x, int y) {
    POINT at{};
    for (int waited = 0; waited < 2000; waited += 20) {
      GetCursorPos(&at);
      if (at.x == x && at.y == y) break;
      Sleep(20);
    }
    return at;
  };
  SetCursorPos(37, 41);
  settlesAt(37, 41);
  ShowCursor(TRUE);  // a counter above 0 still ends at -1
  velm::BeginMouseCapture();
  EXPECT_EQ(-1, CursorCount());
  EXPECT_EQ(-1, run.cursorShowCount);
  EXPECT_EQ(window, GetCapture());
  SetCursorPos(100, 100);
  settlesAt(100, 100);
  velm::EndMouseCapture();
  EXPECT_EQ(0, CursorCount());
  EXPECT_EQ(nullptr, GetCapture());
  const POINT position = settlesAt(37, 41);
  EXPECT_EQ(37, position.x);
  EXPECT_EQ(41, position.y);
  velm::SetCursorShowCount(start);
  velm::SetCurrentApp(nullptr);
  DestroyWindow(window);
}


// ---- Control windows of a running application ----

namespace aw = velm::appwriter;

// What bounds a wait that should end on what it waits for: only a hang
// reaches it, however busy the machine.
constexpr ULONGLONG kHangMs = 60000;

// The global values (0-based) of the controls' application: its passes, its
// timer's rounds, and the requests the test makes of its program.
constexpr int32_t kPassesValue = 0, kRoundsValue = 1, kRequestValue = 2;
enum Request { kZoomOut = 1, kZoomBack, kDestroyB, kSave, kLoad, kNextFrame, kHideA, kShowA, kDestroyE };

// Rich text of n lines, far taller than its object.
std::string ManyLines(int n) {
  std::string text = "{\\rtf1\\ansi ";
  for (int i = 0; i < n; ++i) text += "line " + std::to_string(i) + "\\par ";
  return text + "}";
}

// A rich-text definition of 160 x 80 with a vertical scroll bar, in the Tab
// order (definition flag 0x40) or not, visible at the start or not.
uint16_t AddScrolledText(aw::Application& app, const std::u16string& name, bool tabStop, bool shown = true) {
  aw::RichTextBlock block;
  block.options = aw::RichTextBlock::kVerticalBar;
  block.width = 160;
  block.height = 80;
  block.text = ManyLines(40);
  aw::ObjectData data;
  data.flags = aw::ObjectData::kMovements | aw::ObjectData::kSprite | velm::kObjectTabStop * tabStop;
  data.kindData = block.Encode();
  if (!shown) data.options &= ~aw::ObjectData::kVisibleAtStart;
  return app.AddDefinition(aw::kRichText, name, data.Encode(app.text));
}

// The definitions of the controls' application: A and B in the Tab order, C
// between them in the object table outside it; D and E (outside) on the
// second frame.
struct ControlDefs {
  uint16_t a = 0, b = 0, c = 0, d = 0, e = 0;
};

// The application whose frame holds the control windows: A at (20, 20)
// (hidden at the start when `aHidden`), C at (200, 20), B at (20, 120), each
// with its scroll bar; its program counts its passes and the rounds of a
// 30 ms timer, and carries out the test's requests: A's zoom to 10% (its
// content then fits, its bar goes) and back, A hidden and shown, B destroyed,
// the position saved into `position` and loaded, the next frame, whose D and
// E have their bars too, and there E destroyed.
aw::Application ControlsApplication(ControlDefs* defs, const std::wstring& position, bool aHidden) {
  aw::Application app;
  defs->a = AddScrolledText(app, u"A", true, !aHidden);
  defs->b = AddScrolledText(app, u"B", true);
  defs->c = AddScrolledText(app, u"C", false);
  defs->d = AddScrolledText(app, u"D", true);
  defs->e = AddScrolledText(app, u"E", false);
  const std::string counting = R"(
event
  if system 0 eachpass
  do system 5                   ; global value 1 + 1: a pass
    52 1
    22 1
end
event
  if timer 3 eachpass           ; every 30 ms: interval, countdown
    2 raw u32 30 u32 30
  do system 5                   ; global value 2 + 1: a round
    52 2
    22 1
end
)";
  auto request = [](int what, const std::string& actions) {
    return "event\n  if system 7 eachpass\n    52 3\n    23 = " + std::to_string(what) +
           "\n  do system 3\n    52 3\n    22 0\n" + actions + "end\n";
  };
  const std::string a = "richtext@" + std::to_string(defs->a), b = "richtext@" + std::to_string(defs->b),
                    e = "richtext@" + std::to_string(defs->e);
  const std::string file = velmtest::AssemblerQuoted(position);
  aw::Frame first;
  first.Place(defs->a, 20, 20);
  first.Place(defs->c, 200, 20);
  first.Place(defs->b, 20, 120);
  first.events = aw::AssembleEvents(counting + request(kZoomOut, "  do " + a + " 82\n    22 10\n") +
                                    request(kZoomBack, "  do " + a + " 82\n    22 100\n") +
                                    request(kHideA, "  do " + a + " 26\n") + request(kShowA, "  do " + a + " 27\n") +
                                    request(kDestroyB, "  do " + b + " 24\n") +
                                    request(kSave, "  do frame 28\n    63 " + file + "\n    22 0\n") +
                                    request(kLoad, "  do frame 29\n    63 " + file + "\n    22 0\n") +
                                    request(kNextFrame, "  do frame 0\n"));
  app.frames.push_back(first);
  aw::Frame second;
  second.Place(defs->d, 20, 20);
  second.Place(defs->e, 200, 20);
  second.events = aw::AssembleEvents(counting + request(kDestroyE, "  do " + e + " 24\n"));
  app.frames.push_back(second);
  return app;
}

enum class Display { kNone, kDirect3D9, kDirect3D11 };
enum class Place { kTop, kChildWindow, kPopup, kDocked };

struct ControlsRow {
  const char* what;
  Display display;
  bool fullScreen;
  Place place;
};

// A drag of a scroll bar, watched from inside the bar's own loop: once the
// bar holds the mouse, whether the application is paused, then the button's
// release.
struct DragWatch {
  HWND bar = nullptr;
  const velm::PlayerApp* top = nullptr;
  LPARAM at = 0;
  bool held = false, pausedWhileHeld = false;
} g_drag;

void CALLBACK DuringTheDrag(HWND, UINT, UINT_PTR, DWORD) {
  if (g_drag.held || GetCapture() != g_drag.bar) return;
  g_drag.held = true;
  g_drag.pausedWhileHeld = g_drag.top->PauseCount != 0;
  PostMessageW(g_drag.bar, WM_LBUTTONUP, 0, g_drag.at);
}

class FrameControls : public velmtest::ModuleRuntimeFixture {
 protected:
  void SetUp() override {
    ModuleRuntimeFixture::SetUp();
    savedHooks_ = velm::Hooks;
    savedSeams_ = velm::PositionSeams;
    // As the start-up does before the application; position messages are
    // recorded, not shown.
    velm::RegisterControlAtoms();
    velm::InstallPositionFiles();
    velm::PositionSeams.ShowMessage = [](velm::PlayerApp*, int id) { PositionMessages().push_back(id); };
    PositionMessages().clear();
  }
  void TearDown() override {
    BYTE keys[256] = {};
    SetKeyboardState(keys);
    ModuleRuntimeFixture::TearDown();
    velm::Hooks = savedHooks_;
    velm::PositionSeams = savedSeams_;
  }
  static std::vector<int>& PositionMessages() {
    static std::vector<int> messages;
    return messages;
  }

  // Makes and starts the application of the row: the controls' application
  // itself, or a top application whose sub-application object runs it;
  // `controls_` is the controls' application, its frame started, its object
  // A hidden at the start when `aHidden`.
  void Start(const ControlsRow& row, bool aHidden = false) {
    if (row.display != Display::kNone) UseTestModule();
    if (row.display == Display::kDirect3D11) velm::ParseCommandLine(L"-D3D11");
    aw::Application controls = ControlsApplication(&defs_, folder_.File(L"position.vlp"), aHidden);
    aw::Application written;
    if (row.place == Place::kTop) {
      written = controls;
    } else {
      using Record = aw::SubApplicationRecord;
      controls.header.windowWidth = controls.frames[0].header.width = 400;
      controls.header.windowHeight = controls.frames[0].header.height = 300;
      const std::wstring file = folder_.Make(L"controls.vln", aw::WriteApplication(controls).bytes);
      Record record;
      record.file = std::u16string(file.begin(), file.end());
      record.width = 400;
      record.height = 300;
      record.options = row.place == Place::kDocked  ? uint32_t{Record::kDocked}
                       : row.place == Place::kPopup ? uint32_t{Record::kPopup}
                                                    : 0u;
      aw::Frame frame;
      frame.Place(velmtest::AddSubApplication(written, record), 20, 10);
      written.frames.push_back(frame);
    }
    if (row.display == Display::kDirect3D9) written.header.flags3 = 0x4000;  // a display module
    if (row.fullScreen) written.header.flags1 |= velm::kFlags1FullScreen;
    ASSERT_NE(nullptr, Create(aw::WriteApplication(written).bytes));
    ASSERT_NE(nullptr, StartFirstFrame(app_));
    ASSERT_EQ(row.display == Display::kNone ? 0 : row.display == Display::kDirect3D9 ? 0x10 : 0x50,
              velm::Host.DisplayFlags & 0x50);
    ASSERT_EQ(row.fullScreen ? 1u : 0u, velm::FullScreenOn);
    if (row.place == Place::kTop) {
      controls_ = app_;
    } else {
      // The nested application starts its frame at its object's first step.
      ASSERT_TRUE(StepUntil([&] {
        const velm::RunFrame* run = RunOf(app_);
        for (uint32_t i = 0; run && i < run->MaxObjects && !controls_; ++i)
          if (velm::ObjectRecord* o = run->ObjectTable[i].object; o && o->ObjectType == velm::kTypeSubApplication)
            controls_ = velm::SubAppOf(o)->RunningApp;
        return RunOf(controls_) != nullptr;
      }));
    }
  }

  // The application's running frame, or null.
  static velm::RunFrame* RunOf(const velm::PlayerApp* app) {
    return app && app->Frame && app->Frame->RunFrameExists == 1 ? app->Frame->Run : nullptr;
  }
  // The rich-text object of the definition in the controls' frame, or null.
  velm::ObjectRecord* ObjectOf(uint16_t def) const {
    const velm::RunFrame* run = RunOf(controls_);
    for (uint32_t i = 0; run && i < run->MaxObjects; ++i)
      if (velm::ObjectRecord* o = run->ObjectTable[i].object;
          o && o->CreationNumber && o->ObjectType == velm::kTypeRichText && o->DefHandle == def)
        return o;
    return nullptr;
  }
  // Its vertical scroll bar, or null.
  HWND BarOf(uint16_t def) const {
    velm::ObjectRecord* o = ObjectOf(def);
    return o ? velm::RichTextOf(o)->Bars[1] : nullptr;
  }
  // The windows of the frame window subclassed for an object.
  int ControlWindows() const {
    int n = 0;
    for (HWND w = GetWindow(controls_->FrameWindow, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
      n += GetPropW(w, L"krdp") != nullptr;
    return n;
  }
  int32_t Counted(int32_t index) const { return velm::GetGlobalValue(controls_, index)->Int; }
  const velm::PlayerApp* Top() const { return app_; }

  // Steps the application (each pass pumps the messages) until `done`; false
  // when it does not come.
  bool StepUntil(const std::function<bool()>& done) {
    for (const ULONGLONG start = GetTickCount64(); !done();) {
      if (GetTickCount64() - start > kHangMs) return false;
      if (!velm::StepAppRun(app_, 0)) return done();
    }
    return true;
  }
  // A key pressed and released in the window with the keyboard focus (with
  // Shift held when asked), taken by the player's own pump.
  void Press(WPARAM key, bool shift = false) {
    BYTE keys[256] = {};
    if (shift) keys[VK_SHIFT] = 0x80;
    SetKeyboardState(keys);
    const HWND focus = GetFocus();
    ASSERT_NE(nullptr, focus);
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC)) << 16;
    PostMessageW(focus, WM_KEYDOWN, key, scan | 1);
    PostMessageW(focus, WM_KEYUP, key, scan | 1 | 0xC0000000);
    EXPECT_TRUE(StepUntil([] {
      MSG waiting;
      return !PeekMessageW(&waiting, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE);
    }));
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
  }
  // The focus's name, for the failures' texts.
  std::string Named(HWND window) const {
    if (!window) return "nothing";
    if (window == controls_->FrameWindow) return "the frame window";
    if (window == velm::Host.MainWindow) return "the main window";
    const struct {
      uint16_t def;
      const char* name;
    } bars[] = {{defs_.a, "A's bar"}, {defs_.b, "B's bar"}, {defs_.c, "C's bar"}, {defs_.d, "D's bar"}, {defs_.e, "E's bar"}};
    for (const auto& bar : bars)
      if (window == BarOf(bar.def)) return bar.name;
    return "another window";
  }
  // Tab pressed in turn: where the focus goes each time.
  std::vector<std::string> Tabs(int n, bool shift = false) {
    std::vector<std::string> seen;
    for (int i = 0; i < n && !::testing::Test::HasFatalFailure(); ++i) {
      Press(VK_TAB, shift);
      seen.push_back(Named(GetFocus()));
    }
    return seen;
  }
  // The frame goes on: its passes and its timer's rounds are counted again.
  bool EventsRunOn() {
    const int32_t passes = Counted(kPassesValue), rounds = Counted(kRoundsValue);
    return StepUntil([&] { return Counted(kPassesValue) >= passes + 5 && Counted(kRoundsValue) > rounds; });
  }

  // Has the controls' program carry out a request; false when it does not.
  bool Ask(int request) {
    velm::RunValue value{};
    value.Int = request;
    velm::SetGlobalValue(controls_, kRequestValue, value);
    return StepUntil([&] { return Counted(kRequestValue) == 0; });
  }
  // Whether the window is shown by its own style (its parent may be hidden).
  static bool Shown(HWND window) { return window && (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE); }
  // The window that takes the keys: the frame window, or the main window
  // where a Direct3D 9 full screen hides the frame window.
  HWND KeysWindow() const {
    return IsWindowVisible(controls_->FrameWindow) ? controls_->FrameWindow : velm::Host.MainWindow;
  }

  // Runs `runRow` for every display mode, each row in a child process.
  void RunEveryDisplayMode(const std::function<void(const ControlsRow&)>& runRow);
  void RunRow(const ControlsRow& row);
  void RunUnusableControlsRow(const ControlsRow& row);

  velm::RuntimeHooks savedHooks_{};
  velm::PositionHooksForTests savedSeams_{};
  ControlDefs defs_;
  velm::PlayerApp* controls_ = nullptr;
};

using Names = std::vector<std::string>;

// One row: the frame's control windows counted; Tab from the window that
// takes the keys (the frame window; the main window where a Direct3D 9 full
// screen hides the frame window) goes to A's bar, B's bar (C is outside the
// Tab order), the frame window and A's bar again, and Shift+Tab back; a key
// stepping the focused bar scrolls A by a line and the frame's events run on
// (no pause waits for an end-scroll code that a key's step need not send); a
// drag of A's bar, where it can be seen, pauses the application until the
// button is released, then the events run on.
void FrameControls::RunRow(const ControlsRow& row) {
  Start(row);
  if (HasFatalFailure()) return;
  // The bars are shown at the frame's first display.
  ASSERT_TRUE(StepUntil([&] {
    const HWND a = BarOf(defs_.a), b = BarOf(defs_.b);
    return a && b && (GetWindowLongW(a, GWL_STYLE) & WS_VISIBLE) && (GetWindowLongW(b, GWL_STYLE) & WS_VISIBLE);
  }));
  EXPECT_EQ(3, RunOf(controls_)->controlWindowCount);
  const HWND keys = KeysWindow();
  EXPECT_EQ(row.fullScreen && row.display == Display::kDirect3D9, keys == velm::Host.MainWindow);
  SetFocus(keys);
  ASSERT_EQ(keys, GetFocus());
  EXPECT_EQ((Names{"A's bar", "B's bar", "the frame window", "A's bar"}), Tabs(4));
  ASSERT_EQ(BarOf(defs_.a), GetFocus());

  // A key steps the focused bar.
  velm::RichDocument* a = velm::RichTextOf(ObjectOf(defs_.a))->Document;
  ASSERT_EQ(0, a->scrollY);
  Press(VK_DOWN);
  EXPECT_EQ(12, a->scrollY) << "scrolled by a line";
  EXPECT_EQ(12, GetScrollPos(BarOf(defs_.a), SB_CTL));
  EXPECT_EQ(0u, Top()->PauseCount) << "the key's step paused the application";
  EXPECT_TRUE(EventsRunOn()) << "the frame's events run on after the key";

  EXPECT_EQ((Names{"the frame window", "B's bar", "A's bar"}), Tabs(3, true));

  // A drag of A's bar, on its down arrow, where it can be seen.
  const HWND bar = BarOf(defs_.a);
  const bool seen = keys == controls_->FrameWindow;
  EXPECT_EQ(seen, IsWindowVisible(bar) != 0);
  if (!seen) return;
  RECT client = {};
  GetClientRect(bar, &client);
  g_drag = DragWatch{};
  g_drag.bar = bar;
  g_drag.top = Top();
  g_drag.at = MAKELPARAM(client.right / 2, client.bottom - 4);
  const int32_t before = a->scrollY;
  const UINT_PTR watch = SetTimer(nullptr, 0, 20, DuringTheDrag);
  ASSERT_NE(0u, watch);
  PostMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, g_drag.at);
  EXPECT_TRUE(StepUntil([] { return g_drag.held; })) << "the bar held the mouse";
  KillTimer(nullptr, watch);
  EXPECT_TRUE(g_drag.pausedWhileHeld) << "the drag paused the application";
  EXPECT_GT(a->scrollY, before) << "the drag scrolled";
  EXPECT_EQ(nullptr, GetCapture());
  EXPECT_EQ(0u, Top()->PauseCount) << "the drag's end resumed the application";
  EXPECT_TRUE(EventsRunOn()) << "the frame's events run on after the drag";
}

// The display modes where the keys or the windows differ: no module,
// Direct3D 9 and 11, in a window and in full screen (a Direct3D 9 full screen
// hides the frame window: the main window takes the keys), and a
// sub-application's own frame window (a child window, a pop-up, docked; no
// module and Direct3D 9).
const ControlsRow kDisplayModes[] = {
    {"no module, a window", Display::kNone, false, Place::kTop},
    {"no module, full screen", Display::kNone, true, Place::kTop},
    {"Direct3D 9, a window", Display::kDirect3D9, false, Place::kTop},
    {"Direct3D 9, full screen", Display::kDirect3D9, true, Place::kTop},
    {"Direct3D 11, a window", Display::kDirect3D11, false, Place::kTop},
    {"Direct3D 11, full screen", Display::kDirect3D11, true, Place::kTop},
    {"no module, a sub-application's child window", Display::kNone, false, Place::kChildWindow},
    {"no module, a sub-application's pop-up", Display::kNone, false, Place::kPopup},
    {"no module, a docked sub-application", Display::kNone, false, Place::kDocked},
    {"Direct3D 9, a sub-application's child window", Display::kDirect3D9, false, Place::kChildWindow},
};

// Each row runs in a child process of its own; its waits end on what they
// wait for, a minute bounding a hang.
void FrameControls::RunEveryDisplayMode(const std::function<void(const ControlsRow&)>& runRow) {
  const int n = static_cast<int>(sizeof kDisplayModes / sizeof kDisplayModes[0]);
  const int row = velmtest::ChildRow();
  if (row >= 0) {
    ASSERT_LT(row, n);
    SCOPED_TRACE(kDisplayModes[row].what);
    runRow(kDisplayModes[row]);
    return;
  }
  velmtest::RunRowsInChildren(n, [&](int r) { return kDisplayModes[r].what; });
}

TEST_F(FrameControls, TabAndTheScrollBarsInEveryDisplayMode) {
  RunEveryDisplayMode([this](const ControlsRow& row) { RunRow(row); });
}

// One row: Tab goes only to the control windows that can be seen and used,
// either way round, the frame window staying in the cycle. A, hidden at the
// start, is passed over until it is shown; hidden while its bar has the
// focus, the keys go back to the frame (a key that would step A's bar leaves
// A where it is) and Tab passes it over until it is shown again; B's bar
// disabled while it has the focus (as a plug-in disables its own control)
// gives the focus back to the frame window and is passed over until it is
// enabled again.
void FrameControls::RunUnusableControlsRow(const ControlsRow& row) {
  Start(row, true);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(StepUntil([&] { return BarOf(defs_.a) && Shown(BarOf(defs_.b)); }));
  EXPECT_FALSE(Shown(BarOf(defs_.a)));
  EXPECT_EQ(3, RunOf(controls_)->controlWindowCount);
  // A request that shows or hides A, and its bar shown or hidden with it.
  auto showA = [&](bool shown) {
    return Ask(shown ? kShowA : kHideA) && StepUntil([&] { return Shown(BarOf(defs_.a)) == shown; });
  };
  auto focusOn = [](HWND window) {
    SetFocus(window);
    return GetFocus() == window;
  };
  ASSERT_TRUE(focusOn(KeysWindow()));
  EXPECT_EQ((Names{"B's bar", "the frame window", "B's bar"}), Tabs(3)) << "A hidden at the start";
  EXPECT_EQ((Names{"the frame window", "B's bar"}), Tabs(2, true)) << "A hidden at the start";

  ASSERT_TRUE(showA(true));
  EXPECT_EQ((Names{"the frame window", "A's bar"}), Tabs(2)) << "A shown";

  ASSERT_TRUE(focusOn(BarOf(defs_.a)));
  velm::RichDocument* a = velm::RichTextOf(ObjectOf(defs_.a))->Document;
  ASSERT_TRUE(showA(false));
  EXPECT_EQ("the frame window", Named(GetFocus())) << "A hidden with the focus on its bar";
  Press(VK_DOWN);
  EXPECT_EQ(0, a->scrollY) << "a key stepped the hidden bar";
  EXPECT_EQ((Names{"B's bar", "the frame window"}), Tabs(2)) << "A hidden";
  EXPECT_EQ((Names{"B's bar", "the frame window"}), Tabs(2, true)) << "A hidden";

  ASSERT_TRUE(showA(true));
  EXPECT_EQ((Names{"A's bar", "B's bar"}), Tabs(2)) << "A shown again";

  ASSERT_TRUE(focusOn(BarOf(defs_.b)));

  EnableWindow(BarOf(defs_.b), FALSE);
  EXPECT_EQ("the frame window", Named(GetFocus())) << "B's bar disabled with the focus";
  EXPECT_EQ((Names{"A's bar", "the frame window"}), Tabs(2)) << "B's bar disabled";
  EXPECT_EQ((Names{"A's bar", "the frame window"}), Tabs(2, true)) << "B's bar disabled";
  EnableWindow(BarOf(defs_.b), TRUE);
  EXPECT_EQ((Names{"A's bar", "B's bar", "the frame window"}), Tabs(3)) << "B's bar enabled again";
}

TEST_F(FrameControls, TabOnlyToControlsThatCanBeSeenAndUsedInEveryDisplayMode) {
  RunEveryDisplayMode([this](const ControlsRow& row) { RunUnusableControlsRow(row); });
}

// The frame's count of its control windows follows them wherever they come
// and go, and Tab from the frame window goes through the windows there are:
// at the frame's start; a bar gone when its object's content fits again and
// made again when it outgrows it; an object destroyed (after the position
// was saved); the position loaded back (the objects made again); the next
// frame, which has its own, down to a single one (Tab with one control window
// takes it too).
TEST_F(FrameControls, TheCountFollowsTheControlWindows) {
  Start({"no module, a window", Display::kNone, false, Place::kTop});
  if (HasFatalFailure()) return;
  const std::wstring position = folder_.File(L"position.vlp");
  struct Step {
    const char* what;
    std::vector<int> requests;
    int32_t frame;
    std::vector<uint16_t ControlDefs::*> tabOrder;
    int windows;
  };
  const Step steps[] = {
      {"the frame's start", {}, 0, {&ControlDefs::a, &ControlDefs::b}, 3},
      {"A's bar gone", {kZoomOut}, 0, {&ControlDefs::b}, 2},
      {"A's bar made again", {kZoomBack}, 0, {&ControlDefs::a, &ControlDefs::b}, 3},
      {"B destroyed", {kSave, kDestroyB}, 0, {&ControlDefs::a}, 2},
      {"the position loaded", {kLoad}, 0, {&ControlDefs::a, &ControlDefs::b}, 3},
      {"the next frame", {kNextFrame}, 1, {&ControlDefs::d}, 2},
      {"E destroyed, D's bar the only control window", {kDestroyE}, 1, {&ControlDefs::d}, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    for (const int request : step.requests) {
      ASSERT_TRUE(Ask(request));
      if (request == kSave) {
        ASSERT_TRUE(StepUntil([&] { return GetFileAttributesW(position.c_str()) != INVALID_FILE_ATTRIBUTES; }));
      }
    }
    // The request's frame and windows, the bars of the Tab order there.
    ASSERT_TRUE(StepUntil([&] {
      if (controls_->CurrentFrame != step.frame || !RunOf(controls_) || ControlWindows() != step.windows) return false;
      for (uint16_t ControlDefs::*def : step.tabOrder)
        if (!BarOf(defs_.*def)) return false;
      return true;
    }));
    EXPECT_EQ(step.windows, RunOf(controls_)->controlWindowCount);
    SetFocus(controls_->FrameWindow);
    ASSERT_EQ(controls_->FrameWindow, GetFocus());
    Names expected;
    for (uint16_t ControlDefs::*def : step.tabOrder) expected.push_back(Named(BarOf(defs_.*def)));
    expected.push_back("the frame window");
    EXPECT_EQ(expected, Tabs(static_cast<int>(expected.size())));
  }
  EXPECT_EQ(std::vector<int>{}, PositionMessages());
}

TEST(AppPathParts, PartsOfTheApplicationPath) {
  velm::PlayerApp app{};
  app.FileName = const_cast<wchar_t*>(L"D:\\Run\\Games\\space.v2.exe");
  wchar_t extraction[] = L"T:\\Qzt12.tmp";
  velm::SetCurrentApp(&app);
  velm::ExtractionFolder = extraction;
  struct Case {
    int part;
    const wchar_t* result;
  } cases[] = {{1, L"D:"},        {2, L"\\Run\\Games\\"}, {3, L"D:\\Run\\Games\\"}, {4, L"space.v2"},
               {5, L"T:\\Qzt12.tmp\\"}, {0, L"D:\\Run\\Games\\space.v2.exe"}, {6, L"D:\\Run\\Games\\space.v2.exe"}};
  for (const Case& c : cases) {
    wchar_t out[260];
    wmemset(out, L'#', 260);
    velm::GetAppPathPart(c.part, out);
    EXPECT_EQ(std::wstring(c.result), out) << c.part;
  }
  wchar_t withSlash[] = L"T:\\X\\";
  velm::ExtractionFolder = withSlash;
  wchar_t out[260];
  velm::GetAppPathPart(5, out);
  EXPECT_EQ(std::wstring(L"T:\\X\\"), out);
  // A path longer than the buffer is cut to it.
  const std::wstring longPath = L"C:\\" + std::wstring(300, L'd') + L"\\name.exe";
  app.FileName = const_cast<wchar_t*>(longPath.c_str());
  velm::GetAppPathPart(2, out);
  EXPECT_EQ(259u, wcslen(out));
  velm::SetCurrentApp(nullptr);
  velm::ExtractionFolder = nullptr;
}

}  // namespace
