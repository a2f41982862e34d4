// The setup dialogs, in a real window under the test display: each opens
// from its template with the controls set from the parameters; a control
// set by hand is taken by CloseSetupDialog(1) into the parameter block, and a
// change the user makes (the control's notification) is taken at once.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "trans/transition_test.h"

namespace transtest {
namespace {

// The parent window is made anew for each test, since a test may destroy it. The ASSERT in SetUp
// ends a test before any dialog is opened on a null parent.
class SetupDialogs : public TransitionTest {
 protected:
  void SetUp() override {
    TransitionTest::SetUp();
    parent_ = CreateWindowExW(0, L"STATIC", L"setup", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(nullptr, parent_);
  }
  // parent_ is null when a test has already destroyed the window itself, so the handle is never
  // destroyed twice.
  void TearDown() override {
    if (parent_) DestroyWindow(parent_);
    TransitionTest::TearDown();
  }
  // Asks twice: GetParams with a null buffer gives the block's size in bytes, and the second call
  // fills a vector of exactly that size.
  static std::vector<uint8_t> Params(CTransition* t) {
    std::vector<uint8_t> bytes(static_cast<size_t>(t->GetParams(nullptr)));
    t->GetParams(bytes.data());
    return bytes;
  }
  // Empties the message queue and returns. PeekMessageW does not wait on an empty queue as
  // GetMessageW would, so a test cannot hang here.
  static void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  HWND parent_ = nullptr;
};

// The buttons need consecutive ids from `first`. Each one is set or cleared explicitly because
// CheckDlgButton does not clear the rest of a group. It also sends the dialog no click
// notification, so the dialog learns of the choice only when it reads its controls.
void Radio(HWND dialog, int first, int count, int chosen) {
  for (int i = 0; i < count; ++i) CheckDlgButton(dialog, first + i, i == chosen ? BST_CHECKED : BST_UNCHECKED);
}
// TBM_SETPOS moves the thumb without sending WM_HSCROLL to the dialog, so the new position goes
// unnoticed until the control is read.
void Slider(HWND dialog, int id, int position) { SendDlgItemMessageW(dialog, id, TBM_SETPOS, TRUE, position); }
void Check(HWND dialog, int id, bool on) { CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); }

struct DialogCase {
  const char* id;
  int templateId;
  std::function<void(HWND)> set;  // sets controls by hand
  Block expected;                 // the block after CloseSetupDialog(1)
};

TEST_F(SetupDialogs, EachTemplateTakesItsControlsIntoTheParameters) {
  // Expected values stand in the block's order, not in the order the controls are set. For ZIGZ,
  // radio 1 of the group at 1000, radio 4 of the group at 1100 and slider 42 give U32(42), U16(4),
  // U16(1).
  const DialogCase kCases[] = {
      {"BAND", 102, [](HWND d) { SetDlgItemInt(d, 1015, 17, FALSE); Radio(d, 1007, 4, 2); }, Block().U16(17).U16(2)},
      {"ZIGZ", 103, [](HWND d) { Radio(d, 1000, 2, 1); Radio(d, 1100, 5, 4); Slider(d, 1025, 42); },
       Block().U32(42).U16(4).U16(1)},
      {"MOSA", 104, [](HWND d) { Slider(d, 1025, 77); }, Block().U32(77)},
      {"DOOR", 105, [](HWND d) { Radio(d, 1007, 4, 3); }, Block().U16(3)},
      {"SCRL", 106, [](HWND d) { Radio(d, 1007, 4, 1); }, Block().U32(1)},
      {"SE01", 107, [](HWND d) { Radio(d, 1000, 2, 1); Slider(d, 1025, 66); Check(d, 1026, true); },
       Block().U32(1).U32(66).U32(1)},
      {"SE00", 108, [](HWND d) { Radio(d, 1000, 9, 8); }, Block().U32(8)},
      {"SE03", 109, [](HWND d) { Slider(d, 1025, 13); Radio(d, 1007, 2, 1); Check(d, 1026, true); },
       Block().U32(13).U32(1).U32(1)},
      {"SE04", 110, [](HWND d) { Slider(d, 1025, 25); Radio(d, 1007, 2, 1); }, Block().U32(1).U32(25)},
      {"SE05", 111, [](HWND) {}, Block().U32(0)},
      {"SE06", 112, [](HWND d) { Radio(d, 1007, 4, 3); }, Block().U32(3)},
      {"SE07", 113, [](HWND d) { Radio(d, 1007, 10, 9); }, Block().U32(9)},
      {"SE08", 114, [](HWND d) { Slider(d, 1025, 5); Check(d, 1026, true); Check(d, 1027, true); },
       Block().U32(5).U32(1).U32(1)},
      {"SE09", 115, [](HWND d) { Radio(d, 1007, 11, 10); }, Block().U32(10)},
      {"SE10", 116, [](HWND d) { Radio(d, 1007, 8, 6); }, Block().U32(6)},
      {"SE11", 117, [](HWND d) { Radio(d, 1007, 2, 1); }, Block().U32(1)},
      {"SE12", 118, [](HWND d) { Slider(d, 1025, 12); Slider(d, 1026, 21); }, Block().U32(12).U32(21)},
      {"SE13", 119, [](HWND d) { Radio(d, 1007, 3, 0); }, Block().U32(0)},
      {"SE02", 120, [](HWND d) { Slider(d, 1025, 9); Check(d, 1026, true); }, Block().U32(9).U32(1)},
  };
  for (const DialogCase& c : kCases) {
    SCOPED_TRACE(c.id);
    Transition t = Make(c.id);
    HWND dialog = t->CreateSetupDialog(parent_, 0);
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(parent_, GetParent(dialog));
    Pump();
    c.set(dialog);
    // The setters above send no notifications for radios, checks and sliders, so their values can
    // reach the block only through this call, which must read the controls before the window is
    // gone.
    EXPECT_EQ(1, t->CloseSetupDialog(1));
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(c.expected.bytes, Params(t.get()));
  }
}

TEST_F(SetupDialogs, ControlsShowTheParametersAndCancelKeepsThem) {
  Transition t = Make("ZIGZ", Block().U32(33).U16(3).U16(1));
  HWND dialog = t->CreateSetupDialog(parent_, 0);
  ASSERT_NE(nullptr, dialog);
  // The ids follow from the block 33, 3, 1: the last value picks 1000 + 1 and the middle one 1100
  // + 3.
  EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(dialog, 1001));
  EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(dialog, 1103));
  EXPECT_EQ(33, SendDlgItemMessageW(dialog, 1025, TBM_GETPOS, 0, 0));
  wchar_t label[64] = L"";
  GetDlgItemTextW(dialog, 1018, label, 64);
  EXPECT_STREQ(L"Spot width: 33%", label);
  // The silent move to 90 leaves the block at 33. Closing with 0 must then discard the 90 still
  // showing on the slider.
  Slider(dialog, 1025, 90);
  EXPECT_EQ(1, t->CloseSetupDialog(0));
  EXPECT_EQ(Block().U32(33).U16(3).U16(1).bytes, Params(t.get()));
  // A second dialog replaces the first; Delete closes the one left open.
  HWND first = t->CreateSetupDialog(parent_, 0);
  HWND second = t->CreateSetupDialog(parent_, 0);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_TRUE(IsWindow(second));
  t.reset();
  EXPECT_FALSE(IsWindow(second));
  // Fade and zoom have no dialog.
  EXPECT_EQ(nullptr, Make("FADE")->CreateSetupDialog(parent_, 0));
  EXPECT_EQ(nullptr, Make("ZOOM")->CreateSetupDialog(parent_, 0));
}

TEST_F(SetupDialogs, ADialogClosedWithItsParentIsForgotten) {
  Transition t = Make("SE03", Block().U32(5).U32(1).U32(0));
  HWND dialog = t->CreateSetupDialog(parent_, 0);
  ASSERT_NE(nullptr, dialog);
  // Windows destroys a window's child and owned windows with it, so the dialog goes without
  // CloseSetupDialog being called. Clearing parent_ keeps TearDown from destroying the handle
  // again.
  DestroyWindow(parent_);
  parent_ = nullptr;
  EXPECT_FALSE(IsWindow(dialog));
  // With the dialog gone there are no controls to read: the close still answers 1 and the block
  // keeps 5, 1, 0.
  EXPECT_EQ(1, t->CloseSetupDialog(1));
  EXPECT_EQ(Block().U32(5).U32(1).U32(0).bytes, Params(t.get()));
}

TEST_F(SetupDialogs, AChangeIsTakenAtOnceAndRestartsThePreview) {
  Transition t = Make("MOSA");
  g_clock = kStart;
  // The run is started and ended first, so that the IsCompleted answer of 0 further down can come
  // only from a restart made by the change.
  t->Start(1000);
  t->End();
  HWND dialog = t->CreateSetupDialog(parent_, 0);
  ASSERT_NE(nullptr, dialog);
  HWND slider = GetDlgItem(dialog, 1025);
  SendMessageW(slider, TBM_SETPOS, TRUE, 12);
  // A user's drag would send this message; TBM_SETPOS does not, so the test sends it by hand with
  // the slider's handle in lParam.
  SendMessageW(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 12), reinterpret_cast<LPARAM>(slider));
  EXPECT_EQ(Block().U32(12).bytes, Params(t.get()));
  wchar_t label[64] = L"";
  GetDlgItemTextW(dialog, 1018, label, 64);
  EXPECT_STREQ(L"Spot width: 12%", label);
  // Restarted: running, at its end time.
  EXPECT_EQ(1000u, t->GetElapsed());
  g_clock = kStart + 10;
  EXPECT_EQ(0, t->IsCompleted());
  // A radio button's click.
  Transition door = Make("DOOR");
  HWND doorDialog = door->CreateSetupDialog(parent_, 0);
  // Unlike CheckDlgButton, BM_CLICK makes the button notify its dialog. Button 1009 is 1007 + 2,
  // hence the 2 in the block with no close in between.
  SendDlgItemMessageW(doorDialog, 1009, BM_CLICK, 0, 0);
  EXPECT_EQ(Block().U16(2).bytes, Params(door.get()));
}

}  // namespace
}  // namespace transtest
