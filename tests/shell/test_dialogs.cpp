// The player's dialogs: key names, the players' controls grid and its clicks,
// key capture through the library's hook message, the password prompt, the
// help launch and the about box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/entry/startup.h"
#include "ground/process/shell_state.h"
#include "ground/records/current_app.h"
#include "shell/fake_platform.h"
#include "shell/input/key_capture.h"
#include "shell/resources/dialog_font.h"
#include "shell/resources/dialog_ids.h"
#include "shell/resources/dialogs.h"
#include "support/files.h"
#include "support/messages.h"

namespace {

using velm::KeyboardSetupRecord;
using velm::PlayerApp;
using velm::PlayerControls;

// The dialog templates come from the test program's own module: a null module name gives the
// handle of the running executable.
HINSTANCE Program() { return GetModuleHandleW(nullptr); }

// The zeroed buffer makes a missing control and an empty one both read as "". Text is cut after
// 127 characters, the last place being the terminator.
std::wstring ItemText(HWND dialog, int id) {
  wchar_t text[128] = {};
  GetDlgItemTextW(dialog, id, text, 128);
  return text;
}

// Reads the control's own style bit. IsWindowVisible would also ask whether the parent is visible,
// and these tests create dialogs without calling ShowWindow on them.
bool ItemShown(HWND dialog, int id) {
  return (GetWindowLongW(GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0;
}

// Runs the thread's messages until `done` or `milliseconds` have passed.
template <typename Done>
void PumpUntil(Done done, DWORD milliseconds = 1000) {
  // The tick count is unsigned and wraps after about 49.7 days; subtracting the start still gives
  // the right elapsed time across the wrap.
  const DWORD start = GetTickCount();
  // `done` is asked before the clock, so a condition that already holds returns at once without
  // dispatching anything.
  while (!done() && GetTickCount() - start < milliseconds) {
    // Waits for input, but at most 10 ms at a time, so that `done` and the time limit are looked
    // at again even when no message comes.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    velmtest::DispatchWaiting();
  }
}

// An application made current for one test.
class CurrentApp {
 public:
  // The member `app` is already zeroed when this body runs, and the destructor body runs before
  // `app` goes, so the global pointer is cleared while its target is still alive. Fields that a
  // test sets later are seen through the pointer, except those that are copied at the switch, such
  // as the frame.
  CurrentApp() { velm::SetCurrentApp(&app); }
  ~CurrentApp() { velm::SetCurrentApp(nullptr); }
  PlayerApp app{};
};

// The fakes go into process-wide tables, so they are taken out after each test, also when an
// ASSERT ended it early. The counters beside the fakes are not reset here: a test sets the ones it
// compares to zero itself.
class DialogTest : public ::testing::Test {
 protected:
  void TearDown() override {
    velm::ResetDialogSystemFunctions();
    velm::SetKeyCaptureFunctions(nullptr, nullptr);
  }
};

TEST_F(DialogTest, KeyNames) {
  const struct {
    int key;
    const wchar_t* name;
  } cases[] = {{VK_NUMPAD5, L"5 (Num. keypad)"}, {VK_NUMPAD0, L"0 (Num. keypad)"}, {VK_F1, L"F1"}, {VK_F12, L"F12"},
               {VK_F24, L"F24"}, {VK_NEXT, L"Page Down"}, {VK_ESCAPE, L"Escape"}, {VK_BACK, L"Backspace"},
               {VK_DELETE, L"Del"}, {'A', L"A"}, {'7', L"7"}};
  for (const auto& c : cases) {
    // Filled beforehand so that a key for which nothing is written fails the comparison instead of
    // reading as an empty name.
    wchar_t name[64] = L"garbage";
    velm::GetKeyName(name, c.key);
    EXPECT_STREQ(c.name, name) << "key " << c.key;
  }
}

// Walks the border pixels of several rectangles: one with fewer pixels than cells (3 by 4 for 4
// columns and 5 rows), some away from the origin, one with negative coordinates and some whose
// sides do not divide evenly. Players count from 0 to 3, kinds from 1 to 5.
TEST_F(DialogTest, EveryGridEdgePixelMapsIntoTheGrid) {
  const RECT grids[] = {{0, 0, 3, 4}, {10, 20, 110, 95}, {5, 5, 9, 14}, {0, 0, 161, 122}, {-4, -8, 37, 2}};
  for (const RECT& grid : grids) {
    const int w = grid.right - grid.left;
    const int h = grid.bottom - grid.top;
    std::vector<POINT> edge;
    // Right and bottom are exclusive, as usual for a RECT, so the last pixels inside are right - 1
    // and bottom - 1.
    for (int x = grid.left; x < grid.right; ++x) edge.push_back({x, grid.top}), edge.push_back({x, grid.bottom - 1});
    for (int y = grid.top; y < grid.bottom; ++y) edge.push_back({grid.left, y}), edge.push_back({grid.right - 1, y});
    for (const POINT& p : edge) {
      int player = -1, kind = -1;
      ASSERT_TRUE(velm::PlayerControlsCellAt(grid, p.x, p.y, &player, &kind));
      ASSERT_GE(player, 0);
      ASSERT_LE(player, 3);
      ASSERT_GE(kind, 1);
      ASSERT_LE(kind, 5);
      // The cell is the one drawn under the point, where the cells have room.
      if (w >= 4 && h >= 5) {
        // Column borders are rounded down: with a width of 161, player 1 owns the offsets 40 to
        // 79, as 161 * 1 / 4 = 40 and 161 * 2 / 4 = 80. With a width of 3, player 0 would span 0
        // to 0, an empty column, which is why tiny grids are only held to the index ranges above.
        EXPECT_GE(p.x, grid.left + w * player / 4);
        EXPECT_LT(p.x, grid.left + w * (player + 1) / 4);
        EXPECT_GE(p.y, grid.top + h * (kind - 1) / 5);
        EXPECT_LT(p.y, grid.top + h * kind / 5);
      }
    }
    int player, kind;
    // One pixel past an exclusive edge, or one before the left edge, must be refused rather than
    // clamped to the nearest cell.
    EXPECT_FALSE(velm::PlayerControlsCellAt(grid, grid.right, grid.top, &player, &kind));
    EXPECT_FALSE(velm::PlayerControlsCellAt(grid, grid.left, grid.bottom, &player, &kind));
    EXPECT_FALSE(velm::PlayerControlsCellAt(grid, grid.left - 1, grid.top, &player, &kind));
  }
}

// ---- Keyboard setup ----

int hookInstalls = 0;
int hookRemoves = 0;
int removeResult = 1;
// A non-null handle stands for an installed hook. With this and FakeRemove in place the tests set
// no real keyboard hook; the keys arrive as messages they send themselves.
HHOOK FakeInstall(int) {
  ++hookInstalls;
  return reinterpret_cast<HHOOK>(0x1234);
}
// Counts the attempt but reports failure, which must leave the dialog as if the button had not
// been pressed.
HHOOK NoHook(int) {
  ++hookInstalls;
  return nullptr;
}
// The result is adjustable: 1 for a hook removed, 0 for a removal that found none.
int FakeRemove(int) {
  ++hookRemoves;
  return removeResult;
}

// Each case opens a fresh dialog, starts a capture with the "Left" button and ends it in one of
// four ways. Only an ordinary key replaces the old one; Caps Lock, Escape, Num Lock, a mouse click
// or another button end the capture and keep 'A'.
TEST_F(DialogTest, KeyCaptureTakesTheHookedKeyOrKeepsTheOldOne) {
  enum Ending { kKey, kLeftClick, kRightClick, kCommand };
  const struct {
    const char* name;
    Ending ending;
    int key;
    uint16_t expected;
  } cases[] = {{"letter", kKey, 'W', 'W'},          {"function key", kKey, VK_F5, VK_F5},
               {"caps lock", kKey, VK_CAPITAL, 'A'}, {"escape", kKey, VK_ESCAPE, 'A'},
               {"num lock", kKey, VK_NUMLOCK, 'A'},  {"left click", kLeftClick, 0, 'A'},
               {"right click", kRightClick, 0, 'A'}, {"button press", kCommand, 0, 'A'}};
  velm::SetKeyCaptureFunctions(FakeInstall, FakeRemove);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // keys[i] is shown by label 110 + i and assigned by button 101 + i. Button 103 therefore sets
    // captureIndex 2 and works on label 112, which starts as 'A', a key that no case sends.
    KeyboardSetupRecord record = {{VK_UP, VK_DOWN, 'A', VK_RIGHT, VK_SPACE, 'X', 'C', 'V'}, 0, 0};
    // A modeless dialog, so the test can send it messages directly. The procedure writes into the
    // record passed here, which must outlive the window.
    HWND dialog = CreateDialogParamW(Program(), MAKEINTRESOURCEW(IDD_KEYBOARD_SETUP), nullptr, velm::KeyboardSetupProc,
                                     reinterpret_cast<LPARAM>(&record));
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(L"Up Arrow", ItemText(dialog, 110));
    EXPECT_EQ(L"A", ItemText(dialog, 112));
    // Zeroed for every case, after the dialog exists, so that the counts below cover just this one
    // capture.
    hookInstalls = hookRemoves = 0;
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(103, BN_CLICKED), 0);  // "Left"
    EXPECT_EQ(1, hookInstalls);
    EXPECT_EQ(2, record.captureIndex);
    // While a key is awaited, item 120 is shown in place of the key's label; the two swap back
    // when the capture ends.
    EXPECT_FALSE(ItemShown(dialog, 112));
    EXPECT_TRUE(ItemShown(dialog, 120));
    switch (c.ending) {
      case kKey: SendMessageW(dialog, velm::kCapturedKeyMessage, c.key, 0); break;
      case kLeftClick: SendMessageW(dialog, WM_LBUTTONDOWN, 0, MAKELPARAM(2, 2)); break;
      case kRightClick: SendMessageW(dialog, WM_RBUTTONDOWN, 0, MAKELPARAM(2, 2)); break;
      // Button 105 would normally start a capture for another key. During a capture it only ends
      // the pending one: item 120 is hidden again afterwards.
      case kCommand: SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(105, BN_CLICKED), 0); break;
    }
    // Every ending has to give the hook back exactly once, whether or not a key was taken.
    EXPECT_EQ(1, hookRemoves);
    EXPECT_EQ(c.expected, record.keys[2]);
    EXPECT_TRUE(ItemShown(dialog, 112));
    EXPECT_FALSE(ItemShown(dialog, 120));
    // The label must show the name of whatever key the record now holds, so the expected text is
    // worked out from the expected key.
    wchar_t name[64];
    velm::GetKeyName(name, c.expected);
    EXPECT_EQ(name, ItemText(dialog, 112));
    // Once ended, the hook message is not taken as a key.
    SendMessageW(dialog, velm::kCapturedKeyMessage, 'Q', 0);
    // The late 'Q' would overwrite keys[2] if the dialog took the message without a capture under
    // way.
    EXPECT_EQ(c.expected, record.keys[2]);
    DestroyWindow(dialog);
  }
}

// Three captures on one dialog: the hook cannot be installed, its removal reports failure, and the
// window is destroyed while a key is still awaited.
TEST_F(DialogTest, KeyCaptureWithoutAHook) {
  KeyboardSetupRecord record = {{VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, 'Z', 'X', 'C', 'V'}, 0, 0};
  HWND dialog = CreateDialogParamW(Program(), MAKEINTRESOURCEW(IDD_KEYBOARD_SETUP), nullptr, velm::KeyboardSetupProc,
                                   reinterpret_cast<LPARAM>(&record));
  ASSERT_NE(nullptr, dialog);
  // No hook obtained: nothing changes and no key is awaited.
  velm::SetKeyCaptureFunctions(NoHook, FakeRemove);
  hookRemoves = 0;
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(101, BN_CLICKED), 0);
  EXPECT_TRUE(ItemShown(dialog, 110));
  EXPECT_FALSE(ItemShown(dialog, 120));
  SendMessageW(dialog, velm::kCapturedKeyMessage, 'W', 0);
  // The capture did not start, so the 'W' sent afterwards is ignored and no removal is due for a
  // hook that was not obtained.
  EXPECT_EQ(VK_UP, record.keys[0]);
  EXPECT_EQ(0, hookRemoves);
  // A removal that finds no hook ends the capture without the label update.
  velm::SetKeyCaptureFunctions(FakeInstall, FakeRemove);
  // Process-wide like the other fakes' state, hence set back to 1 straight after the two messages,
  // before the last step and later tests use it.
  removeResult = 0;
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(101, BN_CLICKED), 0);
  SendMessageW(dialog, velm::kCapturedKeyMessage, 'W', 0);
  removeResult = 1;
  // The record takes the key even though the removal failed; only the label keeps the old name.
  EXPECT_EQ('W', record.keys[0]);
  EXPECT_EQ(L"Up Arrow", ItemText(dialog, 110));
  // A dialog destroyed while a key is awaited removes its hook.
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(102, BN_CLICKED), 0);
  hookRemoves = 0;
  // Without a removal on destruction the hook would outlive the window that its messages are meant
  // for.
  DestroyWindow(dialog);
  EXPECT_EQ(1, hookRemoves);
}

// ---- Password ----

TEST_F(DialogTest, PasswordOfNineCharactersIsReadWhole) {
  // Four spare characters follow the size that the dialog is promised, and all are set to '#', so
  // a write past the promised size shows up as a changed mark.
  wchar_t buffer[velm::kPasswordBufferSize + 4];
  for (wchar_t& c : buffer) c = L'#';
  HWND dialog = CreateDialogParamW(Program(), MAKEINTRESOURCEW(IDD_PASSWORD), nullptr, velm::PasswordDialogProc,
                                   reinterpret_cast<LPARAM>(buffer));
  ASSERT_NE(nullptr, dialog);
  HWND edit = GetDlgItem(dialog, IDC_PASSWORD_EDIT);
  // Typed one character at a time, because an edit control's text limit applies to typed input and
  // not to text set by the program. Of the eleven characters sent, 'j' and 'k' are dropped.
  for (wchar_t c : std::wstring(L"abcdefghijk")) SendMessageW(edit, WM_CHAR, c, 0);
  EXPECT_EQ(L"abcdefghi", ItemText(dialog, IDC_PASSWORD_EDIT));  // the edit takes 9
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_STREQ(L"abcdefghi", buffer);
  // The first element past the promised size still holds its mark: nine characters and their
  // terminator fit within the buffer.
  EXPECT_EQ(L'#', buffer[velm::kPasswordBufferSize]);
  DestroyWindow(dialog);
}

// ---- Players' controls ----

int messageBoxes = 0;
std::wstring messageText, messageCaption;
UINT messageType = 0;
// Answers at once, where a real message box would wait for a user and stall the test. Null texts
// are kept as empty ones, since a std::wstring must not be built from null.
int FakeMessageBox(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
  ++messageBoxes;
  messageText = text ? text : L"";
  messageCaption = caption ? caption : L"";
  messageType = type;
  return IDOK;
}
// The middle of a cell in the dialog's client coordinates, as a mouse message carries them.
// `player` counts from 0 and `kind` from 1. In a grid of 160 by 100 at the origin, player 2 and
// kind 5 give x = 80 + 20 = 100 and y = 80 + 10 = 90.
POINT CellCentre(HWND dialog, int player, int kind) {
  const RECT grid = velm::PlayerControlsGridRect(dialog);
  const int w = grid.right - grid.left, h = grid.bottom - grid.top;
  return {grid.left + w * player / 4 + w / 8, grid.top + h * (kind - 1) / 5 + h / 10};
}

// Kinds 1 to 4 stand for joysticks with index kind - 1, and kind 5 is the keyboard. A joystick
// that does not answer brings a message and leaves the player's former choice, here the 5 of
// player 0.
TEST_F(DialogTest, JoystickChoiceNeedsAnAnsweringJoystick) {
  velmtest::FakePlatform platform;
  CurrentApp current;
  current.app.Name = const_cast<wchar_t*>(L"My game");
  PlayerControls controls = {{5, 0, 0, 0}, {}};
  HWND dialog = CreateDialogParamW(Program(), MAKEINTRESOURCEW(IDD_PLAYER_CONTROLS), nullptr, velm::PlayerControlsProc,
                                   reinterpret_cast<LPARAM>(&controls));
  ASSERT_NE(nullptr, dialog);
  velm::DialogSystemFunctions().messageBox = FakeMessageBox;
  messageBoxes = 0;
  // Joystick 2 is not plugged in.
  POINT p = CellCentre(dialog, 0, 2);
  SendMessageW(dialog, WM_LBUTTONDOWN, 0, MAKELPARAM(p.x, p.y));
  EXPECT_EQ(1, messageBoxes);
  EXPECT_EQ(L"Joystick not connected or driver not installed.", messageText);
  EXPECT_EQ(L"My game", messageCaption);
  EXPECT_EQ(static_cast<UINT>(MB_ICONEXCLAMATION), messageType);
  EXPECT_EQ(5, controls.kind[0]);
  // An answering joystick without capabilities gets the full range.
  platform.machine.joysticks[3].present = true;
  platform.machine.joysticks[3].capsReadable = false;
  // Non-zero limits beforehand, so that the 0 and 65535 expected below must have been written by
  // this choice.
  velm::JoystickRange[3] = velm::JoystickRangeRec{1, 2, 3, 4, {}};
  p = CellCentre(dialog, 3, 4);
  SendMessageW(dialog, WM_LBUTTONDOWN, 0, MAKELPARAM(p.x, p.y));
  // Still 1: the joystick answers, so unreadable capabilities are no reason to refuse it.
  EXPECT_EQ(1, messageBoxes);
  EXPECT_EQ(4, controls.kind[3]);
  EXPECT_EQ(0u, velm::JoystickRange[3].minX);
  EXPECT_EQ(65535u, velm::JoystickRange[3].maxY);
  // Clicks on the grid's edge pixels choose the edge cells.
  platform.machine.joysticks[0].present = true;
  const RECT grid = velm::PlayerControlsGridRect(dialog);
  controls.kind[3] = 0;
  // Three fifths down is the first pixel row of kind 4, whose cell starts at height * (4 - 1) / 5;
  // the last column belongs to player 3.
  SendMessageW(dialog, WM_LBUTTONDOWN, 0, MAKELPARAM(grid.right - 1, grid.top + (grid.bottom - grid.top) * 3 / 5));
  EXPECT_EQ(4, controls.kind[3]);
  SendMessageW(dialog, WM_LBUTTONDOWN, 0, MAKELPARAM(grid.left, grid.top));
  EXPECT_EQ(1, controls.kind[0]);
  EXPECT_EQ(1, messageBoxes);
  DestroyWindow(dialog);
}

// Carries the wanted caption in and the window out through the single LPARAM of the enumeration.
struct DialogSearch {
  const wchar_t* caption;
  HWND found;
};
// TRUE goes on to the next window; FALSE ends the enumeration at the first match.
BOOL CALLBACK MatchCaption(HWND window, LPARAM data) {
  DialogSearch* search = reinterpret_cast<DialogSearch*>(data);
  wchar_t text[64] = {};
  GetWindowTextW(window, text, 64);
  if (std::wstring(text) != search->caption) return TRUE;
  search->found = window;
  return FALSE;
}
// Looks only at this thread's top-level windows, so a dialog with the same caption in another
// program is not found. Null means that the dialog is not open yet, and the timer callbacks below
// then try again at their next tick.
HWND FindThreadDialog(const wchar_t* caption) {
  DialogSearch search = {caption, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), MatchCaption, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring seenKeyName;
// Runs inside the message loop of the modal setup dialog, while the test itself is blocked in the
// click that opened it. The timer is killed first so that no second tick repeats the edits.
void CALLBACK CloseKeyboardSetup(HWND, UINT, UINT_PTR timer, DWORD) {
  if (HWND setup = FindThreadDialog(L"Keyboard setup")) {
    KillTimer(nullptr, timer);
    seenKeyName = ItemText(setup, 110);
    // Assign a new "up" key, then OK.
    SendMessageW(setup, WM_COMMAND, MAKEWPARAM(101, BN_CLICKED), 0);
    // Sent, not posted: the key is in the record before OK is handled. It is only accepted while
    // the fake hook functions are in place.
    SendMessageW(setup, velm::kCapturedKeyMessage, 'I', 0);
    // Posted, so the dialog closes from its own loop after this callback has returned.
    PostMessageW(setup, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  }
}

// Choosing the keyboard row opens a second, modal dialog on the keys of the player whose column
// was clicked; its result must reach that player alone.
TEST_F(DialogTest, KeyboardRowOpensTheKeyboardSetupForThatPlayer) {
  CurrentApp current;
  velm::SetKeyCaptureFunctions(FakeInstall, FakeRemove);
  PlayerControls controls = {{1, 1, 1, 1}, {}};
  // A different key for each player, so the name read in the setup tells whose keys it was given:
  // player 2 has VK_NUMPAD3.
  for (int player = 0; player < 4; ++player) controls.keys[player][0] = static_cast<uint16_t>(VK_NUMPAD1 + player);
  HWND dialog = CreateDialogParamW(Program(), MAKEINTRESOURCEW(IDD_PLAYER_CONTROLS), nullptr, velm::PlayerControlsProc,
                                   reinterpret_cast<LPARAM>(&controls));
  ASSERT_NE(nullptr, dialog);
  seenKeyName.clear();
  const UINT_PTR timer = SetTimer(nullptr, 0, 20, CloseKeyboardSetup);
  const POINT p = CellCentre(dialog, 2, 5);
  // Returns only once the setup dialog is closed; the timer started above must already be running
  // to close it.
  SendMessageW(dialog, WM_LBUTTONDOWN, 0, MAKELPARAM(p.x, p.y));
  KillTimer(nullptr, timer);
  EXPECT_EQ(L"3 (Num. keypad)", seenKeyName);
  EXPECT_EQ(5, controls.kind[2]);
  EXPECT_EQ('I', controls.keys[2][0]);
  // Player 0's key and player 3's kind stand for the players who must stay untouched.
  EXPECT_EQ(VK_NUMPAD1, controls.keys[0][0]);
  EXPECT_EQ(1, controls.kind[3]);
  DestroyWindow(dialog);
}

// While the modal players' controls run: a joystick chosen for player 2, then
// the button of the case.
int controlsButton = IDOK;
// Clicks player index 1 and kind 4, then posts the button, so that the choice is made before the
// dialog ends.
void CALLBACK EditPlayerControls(HWND, UINT, UINT_PTR timer, DWORD) {
  if (HWND controls = FindThreadDialog(L"Player controls")) {
    KillTimer(nullptr, timer);
    const POINT p = CellCentre(controls, 1, 4);
    SendMessageW(controls, WM_LBUTTONDOWN, 0, MAKELPARAM(p.x, p.y));
    PostMessageW(controls, WM_COMMAND, MAKEWPARAM(controlsButton, BN_CLICKED), 0);
  }
}

// The players' controls work on a copy that replaces the record on OK only.
TEST_F(DialogTest, PlayerControlsKeepTheRecordOnCancel) {
  for (int button : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(button == IDOK ? "OK" : "Cancel");
    velmtest::FakePlatform platform;
    // Kind 4 needs this joystick. If it did not answer, a real message box would open, as this
    // test does not replace it.
    platform.machine.joysticks[3].present = true;
    CurrentApp current;
    PlayerControls controls = {{5, 5, 0, 0}, {}};
    controlsButton = button;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, EditPlayerControls);
    EXPECT_EQ(button, velm::RunPlayerControls(nullptr, &controls));
    KillTimer(nullptr, timer);
    // The same click is made in both rounds; the 4 reaches the caller's record through OK, while
    // Cancel leaves the 5.
    EXPECT_EQ(button == IDOK ? 4 : 5, controls.kind[1]);
    EXPECT_EQ(5, controls.kind[0]);
  }
}

// ---- Help file, styles, about box, pause ----

int launches = 0;
bool launchKeepsRunning = false;
std::wstring launchedFile, launchedVerb;
// Records what would be opened and starts nothing.
BOOL FakeLaunch(SHELLEXECUTEINFOW* info) {
  ++launches;
  launchedFile = info->lpFile;
  launchedVerb = info->lpVerb;
  // A process that is still running: this one; or none, as for a document
  // that a running program took over.
  info->hProcess = nullptr;
  // GetCurrentProcess gives a pseudo-handle; duplicating it makes a real one that the receiver can
  // wait on and close. It stays unsignalled as long as the tests run, which looks like an open
  // viewer.
  if (launchKeepsRunning)
    DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &info->hProcess, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
  return TRUE;
}

// The help file is opened whatever its type and folder, its stored path
// relocated first; not again while the viewer of the last one runs.
TEST_F(DialogTest, HelpPauseOpensTheRelocatedHelpFileOnce) {
  velmtest::TempFolder folder;
  CurrentApp current;
  CreateDirectoryW(folder.File(L"app").c_str(), nullptr);
  std::wstring gamePath = folder.File(L"app\\game.exe");
  std::wstring authorPath = L"C:\\author\\game.mfa";
  // The application holds plain pointers into these local strings, so they must not be changed or
  // reallocated while a dialog uses them.
  current.app.FileName = &gamePath[0];
  current.app.BuildPath = &authorPath[0];
  velm::DialogSystemFunctions().shellExecuteEx = FakeLaunch;
  launches = 0;
  // A launch that is due may come late on a loaded machine: it is waited for
  // up to 10 s; a launch that is not due is watched for a second.
  auto runHelpPause = [](bool launchDue) {
    HWND dialog = CreateDialogParamW(Program(), MAKEINTRESOURCEW(IDD_PAUSED), nullptr, velm::HelpPauseDialogProc, 0);
    EXPECT_NE(nullptr, dialog);
    // Compares with the count at the start, since `launches` goes on counting over the three runs.
    const int before = launches;
    PumpUntil([&] { return launches != before; }, launchDue ? 10000 : 1000);
    PumpUntil([] { return false; });  // let the timer's second tick pass too
    DestroyWindow(dialog);
  };
  // This path is not below the folder of BuildPath, so it is expected back unchanged.
  const std::wstring elsewhere = folder.File(L"manual.pdf");
  current.app.Text2230 = const_cast<wchar_t*>(elsewhere.c_str());
  launchKeepsRunning = false;
  runHelpPause(true);
  EXPECT_EQ(1, launches);
  EXPECT_EQ(L"open", launchedVerb);
  EXPECT_EQ(elsewhere, launchedFile);
  // Below the author's folder, so that part is replaced by the folder of the running program:
  // C:\author\doc\Guide.pdf becomes app\doc\Guide.pdf in the temporary folder. The first launch
  // left no process behind and does not block this one.
  current.app.Text2230 = const_cast<wchar_t*>(L"C:\\author\\doc\\Guide.pdf");
  launchKeepsRunning = true;
  runHelpPause(true);
  EXPECT_EQ(2, launches);
  EXPECT_EQ(folder.File(L"app\\doc\\Guide.pdf"), launchedFile);
  // The viewer launched last still runs: no further launch.
  runHelpPause(false);
  EXPECT_EQ(2, launches);
}

// Bit 0x20 of the options asks for right-to-left reading and bit 0x80 for a mirrored layout; 0xA0
// has both.
TEST_F(DialogTest, RightToLeftStylesFollowTheApplicationOptions) {
  CurrentApp current;
  const struct {
    uint32_t options;
    LONG_PTR expected;
  } cases[] = {{0, 0}, {0x20, WS_EX_RTLREADING}, {0x80, WS_EX_LAYOUTRTL}, {0xA0, WS_EX_RTLREADING | WS_EX_LAYOUTRTL}};
  for (const auto& c : cases) {
    // The options are handed over as raw bytes with their size, here the four bytes of one 32-bit
    // value.
    current.app.ExtendedOptions = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(&c.options));
    current.app.ExtendedOptionsSize = 4;
    HWND dialog = CreateDialogParamW(Program(), MAKEINTRESOURCEW(IDD_PAUSED), nullptr, velm::PausedDialogProc, 0);
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(c.expected, GetWindowLongPtrW(dialog, GWL_EXSTYLE) & (WS_EX_RTLREADING | WS_EX_LAYOUTRTL));
    // The grid keeps its left edge left of its right edge in a mirrored dialog.
    HWND controls = CreateDialogParamW(Program(), MAKEINTRESOURCEW(IDD_PLAYER_CONTROLS), nullptr,
                                       velm::PlayerControlsProc, 0);
    ASSERT_NE(nullptr, controls);
    const RECT grid = velm::PlayerControlsGridRect(controls);
    // In a mirrored window x runs from the right, so a rectangle converted corner by corner comes
    // out with left and right exchanged. An empty or negative width would leave no cell to click.
    EXPECT_LT(grid.left, grid.right);
    DestroyWindow(controls);
    DestroyWindow(dialog);
  }
}

// Shut-down deletes the player's dialog font and the about box's bold font.
TEST_F(DialogTest, ShutDownFreesTheDialogFonts) {
  CurrentApp current;
  current.app.Name = const_cast<wchar_t*>(L"Game");
  HWND dialog = CreateDialogParamW(Program(), MAKEINTRESOURCEW(IDD_ABOUT), nullptr, velm::AboutDialogProc, 0);
  ASSERT_NE(nullptr, dialog);
  const HFONT dialogFont = velm::DialogFont();
  // Fetched while the dialog still exists, as the handle can no longer be asked for afterwards.
  const HFONT bold = reinterpret_cast<HFONT>(SendDlgItemMessageW(dialog, IDC_ABOUT_NAME, WM_GETFONT, 0, 0));
  DestroyWindow(dialog);
  LOGFONTW font;
  // Both fonts outlive the dialog: they are kept for the next one and released at shut-down.
  ASSERT_NE(0, GetObjectW(dialogFont, sizeof font, &font));
  ASSERT_NE(0, GetObjectW(bold, sizeof font, &font));
  ASSERT_NE(dialogFont, bold);
  velm::ShutDownShell();
  // Process-wide, so it is put back for the tests that follow.
  velm::ShuttingDown = 0;
  EXPECT_EQ(nullptr, velm::DialogFont());
  // GetObjectW returns 0 for a handle that has been deleted.
  EXPECT_EQ(0, GetObjectW(dialogFont, sizeof font, &font)) << "the dialog font is deleted";
  EXPECT_EQ(0, GetObjectW(bold, sizeof font, &font)) << "the about box's font is deleted";
}

TEST_F(DialogTest, AboutBoxShowsTheApplicationTexts) {
  CurrentApp current;
  current.app.Name = const_cast<wchar_t*>(L"Space Miner");
  current.app.aboutText1 = L"By someone";
  HWND dialog = CreateDialogParamW(Program(), MAKEINTRESOURCEW(IDD_ABOUT), nullptr, velm::AboutDialogProc, 0);
  ASSERT_NE(nullptr, dialog);
  EXPECT_EQ(L"Space Miner", ItemText(dialog, IDC_ABOUT_NAME));
  EXPECT_EQ(L"By someone", ItemText(dialog, IDC_ABOUT_TEXT1));
  // The second text was left null in the zeroed application and must come out as an empty item.
  EXPECT_EQ(L"", ItemText(dialog, IDC_ABOUT_TEXT2));
  HFONT font = reinterpret_cast<HFONT>(SendDlgItemMessageW(dialog, IDC_ABOUT_NAME, WM_GETFONT, 0, 0));
  LOGFONTW logFont = {};
  ASSERT_TRUE(GetObjectW(font, sizeof(logFont), &logFont));
  // Only the weight of the name's font is compared; its face and size depend on the dialog font.
  EXPECT_EQ(FW_BOLD, logFont.lfWeight);
  DestroyWindow(dialog);
}

TEST_F(DialogTest, PauseCountsOnlyWhileAFrameRuns) {
  CurrentApp current;
  // No frame is attached yet, so this call must simply do nothing.
  velm::PauseFrameIfRunning();
  velm::FrameData frame{};
  velm::RunFrame run{};
  current.app.Frame = &frame;
  frame.Run = &run;
  // Switching to the application that is already current changes nothing:
  // switch away and back so that its new frame becomes current.
  velm::SetCurrentApp(nullptr);
  velm::SetCurrentApp(&current.app);
  velm::PauseFrameIfRunning();
  velm::PauseFrameIfRunning();
  // Pauses add up, and each resume takes back one: two pauses and one resume leave the frame
  // paused with a count of 1.
  EXPECT_EQ(2u, run.PauseCount);
  velm::ResumeFrameIfRunning();
  EXPECT_EQ(1u, run.PauseCount);
}

}  // namespace
