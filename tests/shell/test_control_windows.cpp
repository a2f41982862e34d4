// Control windows of objects: subclassing through window properties, the
// plug-in callback, Tab order across objects with the frame window as a stop,
// teardown, the frame's handler list, the captured mouse and the application's
// path parts.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/seams.h"
#include "data/files/app_path_parts.h"
#include "display/windows/control_windows.h"
#include "display/windows/frame_handlers.h"
#include "ground/records/app_state.h"
#include "ground/records/current_app.h"
#include "scene/kinds/built_in_kinds.h"
#include "scene/kinds/rich_text_handler.h"
#include "shell/input/mouse_capture.h"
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

TEST_F(ControlWindows, PropertiesAndCallback) {
  int number = 0;
  EXPECT_EQ(&a.record, velm::GetControlObject(edits[1], &number));
  EXPECT_EQ(7, number);
  EXPECT_EQ(&b.record, velm::GetControlObject(edits[3], &number));
  EXPECT_EQ(-2, number);
  EXPECT_EQ(2, run.SubclassedWindowCount);
  // Subclassing again changes nothing.
  velm::SubclassObjectWindows(&a.record, 8, PluginCallback);
  EXPECT_EQ(2, run.SubclassedWindowCount);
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
  ASSERT_FALSE(g_log.messages.empty());
  EXPECT_EQ(static_cast<UINT>(WM_NCDESTROY), g_log.messages.back());
  g_propsAtDestroy = -1;
  DestroyWindow(edits[2]);
  EXPECT_EQ(0, g_propsAtDestroy);
  EXPECT_EQ(1, run.SubclassedWindowCount);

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
