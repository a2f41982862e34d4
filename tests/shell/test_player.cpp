// The player program from outside: a packed player extracts its pack into a
// private "Qzt" folder, opens its main window and, after the Quit command, ends
// with nothing left; a player without a pack, with a damaged pack or without
// application data ends by itself, silently; the F switch runs an application
// file (a rich-text object's scroll bar in one scrolls its document; the quit
// command during a frame's fade-out to the next frame ends it; programs that
// start themselves without end, by loops or by a plug-in's raise, end their
// pass while the frame goes on); a pack without velmkit.dll ends with
// "Cannot find velmkit.dll!"; the translation file in the pack changes the
// texts of the messages.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "demo.h"
#include "event_text.h"
#include "kinds.h"
#include "support/assembler_text.h"
#include "support/files.h"
#include "support/player_process.h"
#include "support/tobj_object.h"
#include "support/program_probe.h"

namespace {

using velmtest::FindNames;
using velmtest::PlayerProcess;
using velmtest::UncoveredScreenshot;

constexpr DWORD kWindowWait = 30000;  // Wine may start slowly on a loaded machine
constexpr DWORD kExitWait = 30000;
// A player that has nothing to run must end by itself well within this time.
constexpr DWORD kSilentExitWait = 10000;

BOOL CALLBACK CollectText(HWND child, LPARAM p) {
  wchar_t text[256] = {};
  GetWindowTextW(child, text, 256);
  *reinterpret_cast<std::wstring*>(p) += std::wstring(text) + L"|";
  return TRUE;
}

// The texts of a message box's items, read until one holds `expected` (the
// box fills in its text after its window appears) or 5 s have passed.
std::wstring BoxTexts(HWND box, const wchar_t* expected) {
  std::wstring texts;
  for (int tries = 0; tries < 200 && texts.find(expected) == std::wstring::npos; ++tries) {
    Sleep(tries ? 25 : 0);
    texts.clear();
    EnumChildWindows(box, CollectText, reinterpret_cast<LPARAM>(&texts));
  }
  return texts;
}

std::wstring Fixture(const wchar_t* name) { return velmtest::Environment(L"VELM_PLAYER_FIXTURES") + L"\\" + name; }

class Player : public ::testing::Test {
 protected:
  void SetUp() override {
    if (velmtest::Environment(L"VELM_PLAYER_FIXTURES").empty()) GTEST_SKIP() << "VELM_PLAYER_FIXTURES not set";
  }
  // Starts and runs the player until the main window shows; checks the pack.
  // Its temporary folder is the test's, or `tempFolder`.
  HWND StartToWindow(PlayerProcess& player, const std::wstring& program, const std::wstring& arguments = std::wstring(),
                     const std::wstring& tempFolder = std::wstring()) {
    const std::wstring temp = tempFolder.empty() ? temp_.Path() : tempFolder;
    EXPECT_TRUE(player.Start(program, arguments, temp));
    HWND window = player.WaitForWindow(L"VrxMainClassTh", kWindowWait);
    EXPECT_NE(nullptr, window) << "no main window";
    const auto folders = FindNames(temp, L"Qzt*.tmp");
    EXPECT_EQ(1u, folders.size());
    if (folders.size() == 1) {
      EXPECT_FALSE(FindNames(temp + L"\\" + folders[0], L"velmkit.dll").empty()) << "the pack is extracted";
      if (program.find(L"game.exe") != std::wstring::npos) {
        EXPECT_FALSE(FindNames(temp + L"\\" + folders[0] + L"\\plugins", L"probe.vlx").empty());
      }
    }
    return window;
  }
  void ExpectCleanExit(PlayerProcess& player, DWORD wait) {
    DWORD code = 1;
    ASSERT_TRUE(player.WaitForExit(wait, &code)) << "the player did not end";
    EXPECT_EQ(0u, code);
    EXPECT_TRUE(FindNames(temp_.Path(), L"Qzt*").empty()) << "the temporary folder is removed";
  }

  // Writes an application named `name` with a window of 320 x 240 and one
  // frame of that size, which `fill` completes (adding further frames when it
  // wishes), into the test's folder as `file`; its path.
  std::wstring WriteSmallApplication(
      const wchar_t* file, const char16_t* name,
      const std::function<void(velm::appwriter::Application&, velm::appwriter::Frame&)>& fill) {
    velm::appwriter::Application app;
    app.name = name;
    app.header.windowWidth = 320;
    app.header.windowHeight = 240;
    velm::appwriter::Frame frame;
    frame.header.width = 320;
    frame.header.height = 240;
    fill(app, frame);
    app.frames.insert(app.frames.begin(), frame);
    return temp_.Make(file, velm::appwriter::WriteApplication(app).bytes);
  }
  // Writes the application as WriteSmallApplication does and runs it with the
  // F switch (messages off) on the packed player `program` until its main
  // window shows; its temporary folder is the test's, or `tempFolder`.
  HWND StartSmallApplication(PlayerProcess& player, const wchar_t* file, const char16_t* name,
                             const std::function<void(velm::appwriter::Application&, velm::appwriter::Frame&)>& fill,
                             const wchar_t* program = L"nodata.exe", const std::wstring& tempFolder = std::wstring()) {
    const std::wstring path = WriteSmallApplication(file, name, fill);
    return StartToWindow(player, Fixture(program), L"/R0 /F \"" + path + L"\"", tempFolder);
  }

  velmtest::TempFolder temp_;
};

// With a large file in the pack, the common controls and shell libraries load
// on a second thread beside its inflate.
TEST_F(Player, PackedPlayerOpensItsWindowAndQuitsClean) {
  for (const wchar_t* name : {L"game.exe", L"large.exe"}) {
    SCOPED_TRACE(velmtest::Narrow(name));
    PlayerProcess player;
    HWND window = StartToWindow(player, Fixture(name));
    ASSERT_NE(nullptr, window);
    PostMessageW(window, WM_COMMAND, 1008, 0);
    ExpectCleanExit(player, kExitWait);
  }
}


bool InBox(const velm::appwriter::DemoBox& box, int x, int y) {
  return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
}

// Where the ball of a column shows in a screenshot: the first and last row
// of the column's band that differ from the scene (-1 when none), and
// whether those rows are one run no taller than a ball.
struct BallSighting {
  int top = -1, bottom = -1;
  bool single = false;
};

BallSighting FindBall(const std::vector<uint32_t>& shot, const velm::appwriter::Picture& scene,
                      const velm::appwriter::Demo& demo, int column) {
  BallSighting seen;
  int runs = 0;
  bool inRun = false;
  for (int y = 0; y < scene.height; ++y) {
    bool differs = false;
    for (int x = column - demo.ballSize; x < column + demo.ballSize && !differs; ++x)
      differs = !InBox(demo.help, x, y) && shot[static_cast<size_t>(y) * scene.width + x] != scene.At(x, y);
    if (differs) {
      if (seen.top < 0) seen.top = y;
      seen.bottom = y;
      if (!inRun) ++runs;
    }
    inRun = differs;
  }
  seen.single = runs == 1 && seen.bottom - seen.top < demo.ballSize;
  return seen;
}

// The demo of the play command: a 640 x 480 window "Demo" showing the game
// over its backdrop, one ball per column that moves up or down, the catcher
// waiting at its start; command 1008 ends it cleanly.
TEST_F(Player, DemoPlaysOverItsBackdrop) {
  const velm::appwriter::Demo demo = velm::appwriter::MakeDemo();
  const int width = demo.backdrop.width, height = demo.backdrop.height;
  PlayerProcess player;
  HWND window = StartToWindow(player, Fixture(L"demo.exe"));
  ASSERT_NE(nullptr, window);
  HWND frame = nullptr;
  for (int tries = 0; tries < 400 && !frame; ++tries) {
    frame = FindWindowExW(window, nullptr, L"VrxEditClassTh", nullptr);
    if (!frame || !IsWindowVisible(frame)) frame = nullptr, Sleep(25);
  }
  ASSERT_NE(nullptr, frame) << "no frame window";
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  EXPECT_EQ(std::wstring(L"Demo"), title);
  RECT client;
  GetClientRect(frame, &client);
  EXPECT_EQ(width, client.right);
  EXPECT_EQ(height, client.bottom);
  // The backdrop and the obstacle bar: what the frame shows around its
  // objects.
  velm::appwriter::Picture scene = demo.backdrop;
  for (int y = demo.obstacle.top; y < demo.obstacle.bottom; ++y)
    for (int x = demo.obstacle.left; x < demo.obstacle.right; ++x) scene.At(x, y) = demo.obstacleColour;
  const velm::appwriter::DemoBox catcher = {demo.catcherX - demo.catcher.width / 2, demo.catcherY - demo.catcher.height / 2,
                                            demo.catcherX + demo.catcher.width / 2, demo.catcherY + demo.catcher.height / 2};
  Sleep(1000);  // the balls are under way
  std::vector<std::vector<uint32_t>> shots;
  for (int i = 0; i < 2; ++i) {
    if (i) Sleep(300);
    shots.push_back(UncoveredScreenshot(window, frame, width, height));
    ASSERT_FALSE(shots.back().empty()) << "another window stays over the frame";
  }
  for (size_t s = 0; s < shots.size(); ++s) {
    SCOPED_TRACE(testing::Message() << "screenshot " << s);
    int outside = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        bool inColumn = false;
        for (const auto& ball : demo.balls) inColumn |= x >= ball.x - demo.ballSize && x < ball.x + demo.ballSize;
        if (inColumn || InBox(demo.help, x, y) || InBox(demo.score, x, y) || InBox(catcher, x, y)) continue;
        outside += shots[s][static_cast<size_t>(y) * width + x] != scene.At(x, y);
      }
    }
    EXPECT_EQ(0, outside) << "pixels outside the objects that differ from the backdrop";
  }
  for (const auto& ball : demo.balls) {
    SCOPED_TRACE(testing::Message() << "column " << ball.x);
    const BallSighting first = FindBall(shots[0], scene, demo, ball.x);
    const BallSighting later = FindBall(shots[1], scene, demo, ball.x);
    EXPECT_TRUE(first.single) << first.top << ".." << first.bottom;
    EXPECT_TRUE(later.single) << later.top << ".." << later.bottom;
    EXPECT_NE(first.top, later.top) << "the ball moves";
  }
  PostMessageW(window, WM_COMMAND, 1008, 0);
  ExpectCleanExit(player, kExitWait);
}

TEST_F(Player, ClosingTheWindowQuits) {
  PlayerProcess player;
  HWND window = StartToWindow(player, Fixture(L"game.exe"), L"/NOF");
  ASSERT_NE(nullptr, window);
  PostMessageW(window, WM_CLOSE, 0, 0);
  ExpectCleanExit(player, kExitWait);
}

TEST_F(Player, ApplicationFileSwitch) {
  PlayerProcess player;
  HWND window = StartToWindow(player, Fixture(L"nodata.exe"), L"/R0 /F \"" + Fixture(L"app.dat") + L"\"");
  ASSERT_NE(nullptr, window);
  PostMessageW(window, WM_COMMAND, 1008, 0);
  ExpectCleanExit(player, kExitWait);
}

// The first scroll bar among a window's descendants.
BOOL CALLBACK FindScrollBar(HWND child, LPARAM p) {
  wchar_t name[32] = {};
  GetClassNameW(child, name, 32);
  if (lstrcmpiW(name, L"ScrollBar") != 0) return TRUE;
  *reinterpret_cast<HWND*>(p) = child;
  return FALSE;
}

// A rich-text object's scroll bar is given to its object through the
// player's window properties, so a line down that the bar sends its frame
// window scrolls the document by a line.
TEST_F(Player, ARichTextScrollBarScrollsItsDocument) {
  namespace aw = velm::appwriter;
  PlayerProcess player;
  HWND window = StartSmallApplication(player, L"scroll.dat", u"Scroll", [](aw::Application& app, aw::Frame& frame) {
    aw::RichTextBlock block;
    block.options = aw::RichTextBlock::kVerticalBar;
    block.width = 200;
    block.height = 100;
    block.text = "{\\rtf1 ";
    for (int i = 1; i <= 40; ++i) block.text += "Line " + std::to_string(i) + "\\par ";
    block.text += "}";
    aw::ObjectData data;
    data.flags = aw::ObjectData::kMovements | aw::ObjectData::kSprite;
    data.kindData = block.Encode();
    frame.Place(app.AddDefinition(aw::kRichText, u"Text", data.Encode(app.text)), 20, 20);
  });
  ASSERT_NE(nullptr, window);
  HWND bar = nullptr;
  for (int tries = 0; tries < 400 && !bar; ++tries) {
    Sleep(tries ? 25 : 0);
    EnumChildWindows(window, FindScrollBar, reinterpret_cast<LPARAM>(&bar));
  }
  ASSERT_NE(nullptr, bar) << "no scroll bar";
  EXPECT_EQ(0, SendMessageW(bar, SBM_GETPOS, 0, 0));
  PostMessageW(GetParent(bar), WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), reinterpret_cast<LPARAM>(bar));
  LRESULT position = 0;
  for (int tries = 0; tries < 200 && position != 12; ++tries) {
    Sleep(25);
    position = SendMessageW(bar, SBM_GETPOS, 0, 0);
  }
  EXPECT_EQ(12, position) << "scrolled by one line";
  PostMessageW(window, WM_COMMAND, 1008, 0);
  ExpectCleanExit(player, kExitWait);
}

// Programs that start themselves without end, started on every pass: an
// on-loop event that starts its own loop again (the loop started for one
// round, or to run until stopped), and the test object plug-in's action that
// raises its own event at once from a frame of 1 KiB or 8 KiB (the player
// packed with the plug-in). The nesting of each pass ends inside the
// player's stack, the rest of the pass runs (it counts the passes in global
// value 1) and the frame goes on. Once three passes have nested deep enough
// (global value 0 counts the levels), the application ends itself: the
// player quits with code 0 and removes its temporary folder. A row whose
// player faults or freezes leaves the rows after it to run.
TEST_F(Player, AChainThatStartsItselfEndsItsPassAndTheFrameGoesOn) {
  namespace aw = velm::appwriter;
  const std::string program = R"(
event
{first}  do system 5           ; add 1 to global value 0
    51 short 0
    22 1
{start}end
event
  if system 0 eachpass
{start}end
event
  if system 0 eachpass
  do system 5           ; add 1 to global value 1
    51 short 1
    22 1
end
event
  if system 7 eachpass  ; global value 1 >= 3
    51 short 1
    23 >= 3
  if system 7           ; global value 0 deep enough
    51 short 0
    23 >= {levels}
  do frame 4            ; end the application
end
)";
  struct Row {
    const char* what;
    bool plugin;        // the plug-in's object in the frame, the player packed with it
    std::string first;  // the first condition of the event that starts the chain again
    std::string start;  // the action that starts it
    int levels;         // at least this many in the three passes
  };
  auto raise = [](int bytes) { return "  do 32@0 81\n    22 " + std::to_string(bytes) + "\n    22 0\n"; };
  const Row rows[] = {
      {"a loop started for one round", false, "  onloop \"R\"\n", "  loop \"R\" 1\n", 3000},
      {"a loop started to run until stopped", false, "  onloop \"R\"\n", "  loop \"R\" -1\n", 3000},
      {"a plug-in's action raising its own event from 1 KiB frames", true, "  if 32@0 80\n", raise(1024), 3000},
      {"a plug-in's action raising its own event from 8 KiB frames", true, "  if 32@0 80\n", raise(8192), 300},
  };
  auto replaced = [](std::string text, const std::string& mark, const std::string& by) {
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
      text.replace(at, mark.size(), by);
    return text;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string events = replaced(
        replaced(replaced(program, "{first}", row.first), "{start}", row.start), "{levels}", std::to_string(row.levels));
    {
      PlayerProcess player;
      auto fill = [&](aw::Application& app, aw::Frame& frame) {
        if (row.plugin) {
          frame.Place(velmtest::AddTobjDefinition(app), 10, 20);
        }
        frame.events = aw::AssembleEvents(events);
      };
      HWND window =
          StartSmallApplication(player, L"chain.dat", u"Chain", fill, row.plugin ? L"plugin.exe" : L"nodata.exe");
      if (window) {
        DWORD code = 1;
        const bool ended = player.WaitForExit(kExitWait, &code);
        if (!ended) PostMessageW(window, WM_COMMAND, 1008, 0);
        EXPECT_TRUE(ended) << "the application did not end itself";
        ExpectCleanExit(player, kExitWait);
      }
    }
    // A player that failed is ended by now: what it left goes, so that the
    // next row starts clean.
    for (const std::wstring& folder : FindNames(temp_.Path(), L"Qzt*")) velmtest::RemoveTree(temp_.File(folder));
  }
}

// A player killed while its music lay in the Windows folder's Temp (no form
// of its temporary folder's names, Cyrillic ten folders deep, suits the
// sequencer) leaves that folder behind. Once it is more than three days old,
// the next start of a player with that temporary folder removes it, with
// everything the killed player left in the temporary folder; the new
// player's own folder is all that is there then, and nothing once it quits.
TEST_F(Player, AKilledPlayersMusicFolderGoesAtALaterStart) {
  namespace aw = velm::appwriter;
  std::wstring temp = temp_.Path();
  for (int level = 0; level < 10; ++level) {
    temp += L"\\\x041F\x0430\x043F\x043A\x0430" + std::to_wstring(level);
    ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr));
  }
  wchar_t windows[MAX_PATH] = {};
  ASSERT_NE(0u, GetWindowsDirectoryW(windows, MAX_PATH));
  const std::wstring windowsTemp = std::wstring(windows) + L"\\Temp";
  const std::vector<std::wstring> before = FindNames(windowsTemp, L"Qzt*.tmp");
  // The folder the killed player made, removed at the end whatever happened.
  struct Made {
    std::wstring folder;
    ~Made() {
      if (!folder.empty()) velmtest::RemoveTree(folder);
    }
  } made;
  {
    const std::wstring music = WriteSmallApplication(L"music.dat", u"Music", [](aw::Application& app, aw::Frame& frame) {
      aw::SoundItem tune;
      tune.name = std::u16string(u"Tune");
      tune.data = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60, 'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x2F, 0};
      const uint16_t handle = app.AddMusic(tune);
      frame.events = aw::AssembleEvents("event\n  if frame 0\n  do sound 2\n    7 \"Tune\" handle=" +
                                        std::to_string(handle) + "\nend\n");
    });
    PlayerProcess player;
    ASSERT_TRUE(player.Start(Fixture(L"nodata.exe"), L"/R0 /F \"" + music + L"\"", temp));
    ASSERT_NE(nullptr, player.WaitForWindow(L"VrxMainClassTh", kWindowWait)) << "no main window";
    for (const ULONGLONG deadline = GetTickCount64() + 60000; made.folder.empty() && GetTickCount64() < deadline;) {
      for (const std::wstring& name : FindNames(windowsTemp, L"Qzt*.tmp"))
        if (std::find(before.begin(), before.end(), name) == before.end() &&
            !FindNames(windowsTemp + L"\\" + name, L"Mid*.mid").empty())
          made.folder = windowsTemp + L"\\" + name;
      if (made.folder.empty()) Sleep(10);
    }
    ASSERT_FALSE(made.folder.empty()) << "no music file in the Windows folder's Temp";
    player.Terminate();
    ASSERT_TRUE(player.WaitForExit(kExitWait, nullptr));
  }
  ASSERT_FALSE(FindNames(made.folder, L"Mid*.mid").empty()) << "the killed player's music stays";
  bool dated = velmtest::SetCreationDaysAgo(made.folder, 5);
  for (const std::wstring& name : FindNames(temp, L"*"))
    if (name != L"." && name != L"..") dated = velmtest::SetCreationDaysAgo(temp + L"\\" + name, 5) && dated;
  if (!dated) GTEST_SKIP() << "the file system keeps no settable creation time";

  PlayerProcess player;
  HWND window = StartSmallApplication(player, L"plain.dat", u"Plain", [](aw::Application&, aw::Frame&) {},
                                      L"nodata.exe", temp);
  ASSERT_NE(nullptr, window);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(made.folder.c_str())) << "the music folder stays";
  const std::vector<std::wstring> own = FindNames(temp, L"Qzt*.tmp");
  for (const std::wstring& name : FindNames(temp, L"*"))
    if (name != L"." && name != L".." && std::find(own.begin(), own.end(), name) == own.end())
      ADD_FAILURE() << "left in the temporary folder: " << velmtest::Narrow(name);
  PostMessageW(window, WM_COMMAND, 1008, 0);
  DWORD code = 1;
  ASSERT_TRUE(player.WaitForExit(kExitWait, &code));
  EXPECT_EQ(0u, code);
  const std::vector<std::wstring> emptied = {L".", L".."};
  EXPECT_EQ(emptied, FindNames(temp, L"*")) << "the temporary folder is emptied";
}

// A frame that fades out (a standard fade of a minute) to the next frame, the
// quit command arriving while it fades: the player ends with code 0 and
// removes its folder, and the next frame never runs. Each frame saves a
// position file at its start: the first as it asks for the next frame (the
// fade-out starts right after that pass), the second would if it began.
TEST_F(Player, TheQuitCommandDuringAFadeOutToTheNextFrameEndsThePlayer) {
  namespace aw = velm::appwriter;
  const std::wstring first = temp_.File(L"first.vlp"), second = temp_.File(L"second.vlp");
  const auto quoted = velmtest::AssemblerQuoted;
  PlayerProcess player;
  HWND window = StartSmallApplication(
      player, L"fade.dat", u"Fade",
      [&](aw::Application& app, aw::Frame& frame) {
        aw::TransitionRecord fade;
        fade.transition = aw::FourCC("FADE");
        fade.durationMs = 60000;
        fade.module = u"velmwipe";
        frame.fadeOut = fade;
        frame.events = aw::AssembleEvents("event\n  if frame 0\n  do frame 28\n    63 " + quoted(first) +
                                          "\n    22 0\n  do frame 0\nend\n");
        aw::Frame next;
        next.header.width = 320;
        next.header.height = 240;
        next.events = aw::AssembleEvents("event\n  if frame 0\n  do frame 28\n    63 " + quoted(second) +
                                         "\n    22 0\nend\n");
        app.frames.push_back(next);
      },
      L"fades.exe");
  ASSERT_NE(nullptr, window);
  const ULONGLONG deadline = GetTickCount64() + 60000;
  while (GetFileAttributesW(first.c_str()) == INVALID_FILE_ATTRIBUTES && GetTickCount64() < deadline) Sleep(10);
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(first.c_str())) << "the first frame did not ask";
  PostMessageW(window, WM_COMMAND, 1008, 0);
  ExpectCleanExit(player, kExitWait);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(second.c_str())) << "the next frame ran";
}

// The frame window of a sub-application of 200 x 150 among a window's
// descendants.
BOOL CALLBACK FindChildFrame(HWND child, LPARAM p) {
  wchar_t name[32] = {};
  GetClassNameW(child, name, 32);
  RECT client = {};
  if (lstrcmpiW(name, L"VrxEditClassTh") != 0 || !GetClientRect(child, &client) || client.right != 200 ||
      client.bottom != 150)
    return TRUE;
  *reinterpret_cast<HWND*>(p) = child;
  return FALSE;
}

// A sub-application's question waits in the child window that shows its
// box; the player's main window closed then ends the wait, and the player
// quits with code 0, its temporary folder removed. The main window is gone
// promptly after the close (the hang bound is a minute).
TEST_F(Player, ClosingTheWindowWhileASubApplicationsQuestionWaitsQuits) {
  namespace aw = velm::appwriter;
  aw::Application child;
  child.header.windowWidth = 200;
  child.header.windowHeight = 150;
  {
    aw::TextBlock block;
    block.paragraphs = {{0, 0, 0, u"Which one?"}, {0, 0, 0, u"One"}, {0, 0, 0, u"Two"}};
    aw::ObjectData data;
    data.flags = 0;
    data.kindData = block.Encode(child.text);
    aw::Frame frame;
    frame.header.width = 200;
    frame.header.height = 150;
    frame.Place(child.AddDefinition(aw::kQuestion, u"Question", data.Encode(child.text)), 10, 10);
    child.frames.push_back(frame);
  }
  const std::wstring childFile = temp_.Make(L"child.vln", aw::WriteApplication(child).bytes);
  PlayerProcess player;
  HWND window = StartSmallApplication(player, L"parent.dat", u"Parent", [&](aw::Application& app, aw::Frame& frame) {
    aw::SubApplicationRecord record;
    record.file = std::u16string(childFile.begin(), childFile.end());
    aw::ObjectData data;
    data.flags = 0;
    data.kindData = record.Encode(app.text);
    frame.Place(app.AddDefinition(aw::kSubApplication, u"Sub", data.Encode(app.text)), 20, 10);
  });
  ASSERT_NE(nullptr, window);
  // The child's frame window: the frame window of its size.
  HWND nested = nullptr;
  bool boxSeen = false;
  for (const DWORD start = GetTickCount(); !boxSeen && GetTickCount() - start < 60000; Sleep(50)) {
    nested = nullptr;
    EnumChildWindows(window, FindChildFrame, reinterpret_cast<LPARAM>(&nested));
    if (!nested || !IsWindowVisible(nested)) continue;
    const std::vector<uint32_t> shot = UncoveredScreenshot(window, nested, 200, 150);
    boxSeen = std::count(shot.begin(), shot.end(), 0xC0C0C0u) > 100;
  }
  ASSERT_TRUE(boxSeen) << "the sub-application's question shows its box";
  PostMessageW(window, WM_CLOSE, 0, 0);
  const DWORD closed = GetTickCount();
  while (IsWindow(window) && GetTickCount() - closed < 60000) Sleep(5);
  const DWORD took = GetTickCount() - closed;
  // Nobody answers the question: only the close can have ended its wait (how
  // long it took is told, not judged: a busy machine may take seconds).
  EXPECT_FALSE(IsWindow(window)) << "the main window is still there " << took << " ms after the close";
  ExpectCleanExit(player, 60000);
}

// Whether a process of this program name that `parent` started runs.
bool ChildProcessRuns(DWORD parent, const wchar_t* name) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  bool found = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry))
    found = entry.th32ParentProcessID == parent && lstrcmpiW(entry.szExeFile, name) == 0;
  CloseHandle(snapshot);
  return found;
}

// A program that the frame's event runs and waits for, and that runs on
// (the test's probe lives while the window it is given shows): the main
// window closed meanwhile ends the wait, and the player quits with code 0,
// its temporary folder removed, promptly, leaving the program to itself.
TEST_F(Player, ClosingTheWindowWhileAProgramIsWaitedForQuits) {
  namespace aw = velm::appwriter;
  HWND shown = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(nullptr, shown);
  const std::wstring probe = velmtest::ProgramProbePath();
  const std::wstring arguments =
      L"\"" + temp_.File(L"probe.txt") + L"\" " + std::to_wstring(reinterpret_cast<uintptr_t>(shown));
  PlayerProcess player;
  HWND window = StartSmallApplication(player, L"waits.dat", u"Waits", [&](aw::Application&, aw::Frame& frame) {
    frame.events = aw::AssembleEvents("event\n  if frame 0\n  do system 2\n    33 " + velmtest::AssemblerQuoted(probe) + " " +
                                      velmtest::AssemblerQuoted(arguments) + " flags=1\nend\n");
  });
  ASSERT_NE(nullptr, window);
  bool started = false;
  for (const DWORD start = GetTickCount(); !started && GetTickCount() - start < 60000; Sleep(20))
    started = ChildProcessRuns(player.Id(), L"shell_program_probe.exe");
  ASSERT_TRUE(started) << "the program runs";
  PostMessageW(window, WM_CLOSE, 0, 0);
  const DWORD closed = GetTickCount();
  while (IsWindow(window) && GetTickCount() - closed < 60000) Sleep(5);
  const DWORD took = GetTickCount() - closed;
  EXPECT_FALSE(IsWindow(window)) << "the main window is still there " << took << " ms after the close";
  // The program lives while the test's window shows: the player did not
  // wait for its end.
  EXPECT_TRUE(ChildProcessRuns(player.Id(), L"shell_program_probe.exe"))
      << "the main window went while the program still ran (" << took << " ms after the close)";
  ExpectCleanExit(player, 60000);
  // The program sees its window go and ends.
  DestroyWindow(shown);
}

TEST_F(Player, NothingToRunEndsSilently) {
  // Copy of the player with a damaged pack: cut inside its first packed file.
  const velmtest::Bytes packed = velmtest::ReadWholeFile(Fixture(L"game.exe"));
  ASSERT_FALSE(packed.empty());
  const size_t offset = velmtest::FindPackOffset(packed);
  ASSERT_NE(0u, offset);
  const std::wstring damaged =
      temp_.Make(L"damaged.exe", velmtest::Bytes(packed.begin(), packed.begin() + offset + 32 + 1000));
  // Copies with the large file (the fourth) damaged: in its zlib header, so its
  // inflate fails before writing and nothing loads beside it, and near its
  // end, so the extraction fails while the libraries load beside it.
  const velmtest::Bytes large = velmtest::ReadWholeFile(Fixture(L"large.exe"));
  ASSERT_FALSE(large.empty());
  const auto entries = velmtest::PackEntries(large, velmtest::FindPackOffset(large));
  ASSERT_EQ(4u, entries.size());
  const size_t data = entries[3].data;
  const uint32_t length = entries[3].size;
  ASSERT_GT(length, 1024u * 1024);
  velmtest::Bytes largeBadStart = large, largeBadEnd = large;
  largeBadStart[data + 1] ^= 0xFF;
  largeBadEnd[data + length - 100] ^= 0xFF;

  struct Case {
    const char* what;
    std::wstring program;
    std::wstring arguments;
  };
  const Case cases[] = {
      {"player without a pack", velmtest::Environment(L"VELM_PLAYER"), L""},
      {"damaged pack", damaged, L""},
      {"large file damaged at its start", temp_.Make(L"large1.exe", largeBadStart), L""},
      {"large file damaged near its end", temp_.Make(L"large2.exe", largeBadEnd), L""},
      {"no application data", Fixture(L"nodata.exe"), L""},
      {"application file that is not one, messages off", Fixture(L"nodata.exe"), L"/R0 /F " + Fixture(L"game.exe")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayerProcess player;
    ASSERT_TRUE(player.Start(c.program, c.arguments, temp_.Path()));
    ExpectCleanExit(player, kSilentExitWait);
    EXPECT_EQ(nullptr, player.FindWindowOfClass(L"VrxMainClassTh"));
  }
  // A temporary folder in which nothing can be made: nothing is extracted.
  PlayerProcess player;
  ASSERT_TRUE(player.Start(Fixture(L"game.exe"), L"", temp_.File(L"missing\\folder")));
  ExpectCleanExit(player, kSilentExitWait);
  EXPECT_EQ(nullptr, player.FindWindowOfClass(L"VrxMainClassTh"));
}

// Without velmkit.dll in the pack the player says so and ends, also when the
// library is first needed to inflate a packed file: the files of the
// extraction are closed, and everything it made is removed at once.
TEST_F(Player, MissingLibrarySaysSo) {
  for (const wchar_t* name : {L"nokit.exe", L"nokitz.exe"}) {
    SCOPED_TRACE(velmtest::Narrow(name));
    // Outside the build's folder and working in a folder of its own, where no
    // other velmkit.dll can be found (the system's search takes the current
    // folder too).
    const std::wstring program = temp_.Make(name, velmtest::ReadWholeFile(Fixture(name)));
    {
      PlayerProcess player;
      ASSERT_TRUE(player.Start(program, L"/R0", temp_.Path(), temp_.Path()));
      ExpectCleanExit(player, kSilentExitWait);
    }
    PlayerProcess player;
    ASSERT_TRUE(player.Start(program, std::wstring(), temp_.Path(), temp_.Path()));
    HWND box = player.WaitForWindow(L"#32770", kWindowWait);
    ASSERT_NE(nullptr, box);
    const std::wstring texts = BoxTexts(box, L"Cannot find");
    EXPECT_NE(std::wstring::npos, texts.find(L"Cannot find velmkit.dll!")) << velmtest::Narrow(texts);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ExpectCleanExit(player, kSilentExitWait);
  }
}

TEST_F(Player, MessagesComeFromTheTranslationInThePack) {
  // The named file is not an application: text 20, as velmrun.txt translates it
  // (its placeholders are shown as they are, nothing reads arguments for them).
  PlayerProcess player;
  ASSERT_TRUE(player.Start(Fixture(L"translated.exe"), L"/F " + Fixture(L"game.exe"), temp_.Path()));
  HWND box = player.WaitForWindow(L"#32770", kWindowWait);
  ASSERT_NE(nullptr, box);
  const std::wstring texts = BoxTexts(box, L"Pas une application");
  EXPECT_NE(std::wstring::npos, texts.find(L"Pas une application %s %s")) << velmtest::Narrow(texts);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  ExpectCleanExit(player, kExitWait);
}

}  // namespace
