// Question objects in a real window under Xvfb, answered by posted mouse
// messages: a right answer queues condition 82 with its number and then 80;
// releasing over another answer gives nothing; only the frame window's clicks
// answer, not those of windows over the box; the ask action of a frame's
// program makes the question at its position with its placement; the quit
// commands and WM_QUIT end the question and go back into the queue; waiting
// costs no processor; the frame window destroyed or the main window closed
// meanwhile ends it; a question without answers is laid out in its own font;
// and, over every display mode (no module, Direct3D 9 and 11, a window and
// full screen, 1:1 and stretched, a scrolled frame, sub-applications), a
// click answers where the answer is seen, nowhere else, and a box that cannot
// be seen is not waited for; the box is drawn over the frame with its objects
// when it is made at the frame's start, and follows its window while it
// waits (a frame fitted to the monitor leaving full screen among the
// changes), drawing nothing from surfaces it could not take again; the menu's
// restart and pause dialog under the box, and the pause dialog's "after
// pause" with and without a question waiting, the frame's own or a nested
// application's; a pause or a next frame asked for earlier in the question's
// pass does not end it. Last, a nested application whose code waits (a
// question, a program it started) in each way into its code, while its
// object is changed: it lives until none of its code runs.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app.h"
#include "application/app/player_app.h"
#include "application/frame_loop/frame_pass.h"
#include "application/position/position_file.h"
#include "application/sub_application/sub_app_object.h"
#include "core/seams.h"
#include "display/rendering/frame_rendering.h"
#include "display/windows/full_screen.h"
#include "display/windows/player_windows.h"
#include "display/windows/window_state.h"
#include "drivers/display_modules.h"
#include "drivers/testmodule/testmodule.h"
#include "event_text.h"
#include "events/raising/raised_events.h"
#include "ground/records/app_format.h"
#include "ground/records/current_app.h"
#include "ground/records/runtime_hooks.h"
#include "kinds.h"
#include "plugins/tobj/tobj.h"
#include "objects/instances/object_instances.h"
#include "objects/records/kind_data.h"
#include "scene/frames/frame_start.h"
#include "scene/frames/run_globals.h"
#include "scene/kinds/question_objects.h"
#include "shell/fake_platform.h"
#include "shell/runtime_fixture.h"
#include "support/assembler_text.h"
#include "support/program_probe.h"
#include "support/row_process.h"
#include "support/runtime_plugins.h"
#include "support/sub_application_defs.h"
#include "support/tobj_object.h"
#include "support/window_pixels.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace {

namespace aw = velm::appwriter;
using velm::ObjectRecord;

constexpr int32_t kX = 100, kY = 80;
// What bounds a wait that should end on what it waits for: only a hang
// reaches it, however busy the machine.
constexpr DWORD kHangMs = 60000;

struct DisplayRow;

class Questions : public velmtest::ModuleRuntimeFixture {
 protected:

  // The display-mode table: one row, and the rows each in a child process.
  void RunDisplayRow(const DisplayRow& row);
  void RunDisplayRows(const std::vector<DisplayRow>& rows);
  // The standard transitions' library, for a row whose frame fades in.
  std::unique_ptr<velmtest::WipeLibraryExtraction> wipe_;

  // Adds a question definition of these paragraphs: its handle.
  static uint16_t AddQuestion(aw::Application& app, const std::vector<aw::Paragraph>& paragraphs,
                              const std::u16string& name = u"Question", uint32_t flags = 0) {
    aw::TextBlock block;
    block.paragraphs = paragraphs;
    aw::ObjectData data;
    data.flags = flags;
    data.kindData = block.Encode(aw::TextForm::Wide);
    return app.AddDefinition(aw::kQuestion, name, data.Encode(aw::TextForm::Wide));
  }

  // An application whose frame holds the question (not created at start),
  // started in its window; the question made at (kX, kY).
  ObjectRecord* Start(const std::vector<aw::Paragraph>& paragraphs, const std::vector<aw::FontItem>& fonts = {}) {
    aw::Application app;
    for (const aw::FontItem& font : fonts) app.AddFont(font);
    const uint16_t def = AddQuestion(app, paragraphs);
    app.definitions[def].options = aw::ObjectDef::kNotCreatedAtStart;
    aw::Frame frame;
    const uint16_t placement = frame.Place(def, kX, kY);
    app.frames.push_back(frame);
    if (!Create(aw::WriteApplication(app).bytes) || velm::StartAppRun(app_) != 1 || velm::StepAppRun(app_, 1) != 1 ||
        velm::BeginFrame() != 0)
      return nullptr;
    const int32_t number = velm::CreateObjectInstance(placement, def, kX, kY, 0, 0, -1, -1);
    return number < 0 ? nullptr : velm::CurrentRunFrame()->ObjectTable[number].object;
  }

  // Where answer n lies (the box's layout with the stock font): its centre.
  static POINT AnswerCentre(const std::vector<aw::Paragraph>& paragraphs, uint32_t n) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    auto size = [&](const std::u16string& text) {
      SIZE s = {};
      GetTextExtentPoint32W(dc, reinterpret_cast<const wchar_t*>(text.c_str()), static_cast<int>(text.size()), &s);
      return s;
    };
    const int margin = 3 * size(u"X").cx / 2;
    int height = 4;
    for (size_t i = 1; i < paragraphs.size(); ++i)
      if (!paragraphs[i].text.empty()) height = std::max<int>(height, 3 * size(paragraphs[i].text).cy / 2);
    const int gap = height >= 12 ? height / 4 : 2;
    const int question = 3 * size(paragraphs[0].text).cy / 2;
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    const int top = kY + question + gap + 3 + static_cast<int>(n - 1) * (height + gap);
    return POINT{kX + margin + 2 + 6, top + height / 2};
  }

  HWND FrameWindow() const { return velm::CurrentRunFrame()->FrameWindow; }
  void Click(UINT message, POINT at) { PostMessageW(FrameWindow(), message, message == WM_LBUTTONDOWN ? MK_LBUTTON : 0, MAKELPARAM(at.x, at.y)); }

  // The deferred queue: {code, value, extra} in order.
  struct Queued {
    uint32_t code;
    int32_t value;
    uint16_t extra;
  };
  static std::vector<Queued> Queue() {
    std::vector<Queued> out;
    for (auto* node = static_cast<velm::DeferredEvent*>(velm::CurrentRunFrame()->DeferredQueue); node; node = node->Next)
      out.push_back({node->Code, node->Value, node->Extra});
    return out;
  }
  static bool MarkedForDestruction(const ObjectRecord* object) {
    const velm::RunFrame* run = velm::CurrentRunFrame();
    return (run->DestroySet[object->Number / 32] >> (object->Number % 32)) & 1;
  }
  // Takes a waiting WM_COMMAND of the main window with this identifier.
  static bool TakeCommand(uint16_t id) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_COMMAND, WM_COMMAND, PM_REMOVE))
      if (LOWORD(msg.wParam) == id && msg.hwnd == velm::Host.MainWindow) return true;
    return false;
  }
};

uint32_t Code(uint32_t condition) { return (~condition << 16) | 4; }

const std::vector<aw::Paragraph> kTwoAnswers = {
    {0, 0, 0x000000, u"Which one?"}, {0, 0, 0x000000, u"One"}, {0, aw::Paragraph::kRightAnswer, 0x000000, u"Two"}};

TEST_F(Questions, RightAnswerQueuesItsNumberThenTheRightCondition) {
  ObjectRecord* question = Start(kTwoAnswers);
  ASSERT_NE(nullptr, question);
  Click(WM_LBUTTONDOWN, AnswerCentre(kTwoAnswers, 2));
  Click(WM_LBUTTONUP, AnswerCentre(kTwoAnswers, 2));
  EXPECT_EQ(0u, velm::HandleQuestion(question));
  const std::vector<Queued> queued = Queue();
  ASSERT_EQ(2u, queued.size());
  EXPECT_EQ(Code(velm::kCndAnswerNumber), queued[0].code);
  EXPECT_EQ(2, queued[0].value);
  EXPECT_EQ(0, queued[0].extra);
  EXPECT_EQ(Code(velm::kCndRightAnswer), queued[1].code);
  EXPECT_EQ(question->DefHandle, queued[1].extra);
  EXPECT_TRUE(MarkedForDestruction(question));
  EXPECT_EQ(0u, velm::CurrentRunFrame()->PauseCount);
}

TEST_F(Questions, WrongAnswerAndReleaseElsewhere) {
  ObjectRecord* question = Start(kTwoAnswers);
  ASSERT_NE(nullptr, question);
  // Pressed on one, released on the other: no answer; then answer 1.
  Click(WM_LBUTTONDOWN, AnswerCentre(kTwoAnswers, 1));
  Click(WM_LBUTTONUP, AnswerCentre(kTwoAnswers, 2));
  Click(WM_LBUTTONUP, AnswerCentre(kTwoAnswers, 1));  // without a press: nothing
  Click(WM_LBUTTONDOWN, AnswerCentre(kTwoAnswers, 1));
  Click(WM_LBUTTONUP, AnswerCentre(kTwoAnswers, 1));
  EXPECT_EQ(1u, velm::AskQuestion(question));
  // Released elsewhere, then a quit command: no answer, and the command
  // goes back to the main window.
  Click(WM_LBUTTONDOWN, AnswerCentre(kTwoAnswers, 2));
  Click(WM_LBUTTONUP, POINT{kX - 20, kY - 20});
  PostThreadMessageW(GetCurrentThreadId(), WM_COMMAND, velm::kCommandQuit2, 0);
  EXPECT_EQ(0u, velm::HandleQuestion(question));
  EXPECT_TRUE(Queue().empty());
  EXPECT_TRUE(TakeCommand(velm::kCommandQuit2));
}

// A quit command between the press on an answer and its release ends the
// question with the answer pressed, the mouse no longer captured.
TEST_F(Questions, AQuitCommandWhilePressedFreesTheMouse) {
  ObjectRecord* question = Start(kTwoAnswers);
  ASSERT_NE(nullptr, question);
  Click(WM_LBUTTONDOWN, AnswerCentre(kTwoAnswers, 2));
  PostThreadMessageW(GetCurrentThreadId(), WM_COMMAND, velm::kCommandQuit, 0);
  EXPECT_EQ(2u, velm::AskQuestion(question));
  EXPECT_EQ(nullptr, GetCapture());
  EXPECT_TRUE(TakeCommand(velm::kCommandQuit));
}

// Only clicks of the frame window, where the box is drawn, answer it. A
// window away from the box, clicked at the answer's own client coordinates,
// and a child window lying over the answer (a control, a docked
// sub-application), clicked where the answer lies under it, answer nothing,
// neither does a press there released on the answer, nor a press on the
// answer released there; the answer then clicked in the frame window does.
TEST_F(Questions, OnlyClicksOfTheFrameWindowAnswer) {
  const POINT answer = AnswerCentre(kTwoAnswers, 2);
  enum Other { kAway, kChildOverTheAnswer };
  for (const Other kind : {kAway, kChildOverTheAnswer}) {
    SCOPED_TRACE(kind);
    ObjectRecord* question = Start(kTwoAnswers);
    ASSERT_NE(nullptr, question);
    HWND other = nullptr;
    POINT inOther = answer;
    if (kind == kAway) {
      RECT frame = {};
      GetWindowRect(FrameWindow(), &frame);
      other = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, frame.right + 50, frame.bottom + 50, 300, 300,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    } else {
      const POINT corner = {answer.x - 20, answer.y - 10};
      other = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, corner.x, corner.y, 40, 20, FrameWindow(),
                              nullptr, GetModuleHandleW(nullptr), nullptr);
      inOther = POINT{answer.x - corner.x, answer.y - corner.y};
    }
    ASSERT_NE(nullptr, other);
    const LPARAM at = MAKELPARAM(inOther.x, inOther.y);
    PostMessageW(other, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(other, WM_LBUTTONUP, 0, at);
    PostMessageW(other, WM_LBUTTONDOWN, MK_LBUTTON, at);
    Click(WM_LBUTTONUP, answer);
    Click(WM_LBUTTONDOWN, answer);
    PostMessageW(other, WM_LBUTTONUP, 0, at);
    const POINT first = AnswerCentre(kTwoAnswers, 1);
    Click(WM_LBUTTONDOWN, first);
    Click(WM_LBUTTONUP, first);
    PostThreadMessageW(GetCurrentThreadId(), WM_COMMAND, velm::kCommandQuit, 0);  // should the clicks miss
    EXPECT_EQ(1u, velm::AskQuestion(question));
    TakeCommand(velm::kCommandQuit);
    DestroyWindow(other);
    velm::EndAppRun(app_);
    velm::DestroyPlayerApp(app_);
    app_ = nullptr;
  }
}

// The ask action of a frame's program makes a question of its definition at
// the position its parameter gives, with the placement word that follows the
// position in the item: the definition's placement in the frame, written
// there by the program's preparation. The definition is placed second, after
// another question and elsewhere, so that its placement's handle is neither
// the other one's nor its own definition's, the word after it.
TEST_F(Questions, TheAskActionMakesItAtItsPositionWithItsPlacement) {
  velmtest::FakePlatform platform;
  aw::Application app;
  constexpr uint32_t kNotCreatedByTheFrame = 0x20000;
  const uint16_t asked = AddQuestion(app, kTwoAnswers, u"Asked", kNotCreatedByTheFrame);
  const uint16_t other = AddQuestion(app, kTwoAnswers, u"Other", kNotCreatedByTheFrame);
  aw::Frame frame;
  frame.Place(other, 20, 20);
  const uint16_t placed = frame.Place(asked, 300, 200);
  ASSERT_NE(asked, placed);
  const std::string handle = std::to_string(asked);
  frame.events = aw::AssembleEvents("event\n"
                                    "  if system 0 eachpass\n"
                                    "  do question@" + handle + " 80\n"
                                    "    21 x=" + std::to_string(kX) + " y=" + std::to_string(kY) + " def=" + handle +
                                    "\n"
                                    "end\n");
  app.frames.push_back(frame);
  ASSERT_NE(nullptr, Create(aw::WriteApplication(app).bytes));
  velm::RunFrame* run = StartFirstFrame(app_);
  ASSERT_NE(nullptr, run);
  platform.machine.now += 20;
  ASSERT_EQ(0, velm::UpdateFrame());
  std::vector<ObjectRecord*> made;
  for (uint32_t i = 0; i < run->MaxObjects; ++i)
    if (ObjectRecord* o = run->ObjectTable[i].object) made.push_back(o);
  ASSERT_EQ(1u, made.size());
  EXPECT_EQ(asked, made[0]->DefHandle);
  EXPECT_EQ(kX, made[0]->X);
  EXPECT_EQ(kY, made[0]->Y);
  EXPECT_EQ(placed, made[0]->PlacementIndex);
}

// A box wider than the application's window is cut to the window's width
// and keeps its centre: it moves right by half of what was cut, its answers
// with it. A press and release where answer 1 would start without the move
// finds nothing; the same at the moved place answers.
TEST_F(Questions, ABoxWiderThanTheWindowKeepsItsCentre) {
  const std::vector<aw::Paragraph> wide = {
      {0, 0, 0x000000, std::u16string(120, u'W')}, {0, 0, 0x000000, u"One"}, {0, 0, 0x000000, u"Two"}};
  ObjectRecord* question = Start(wide);
  ASSERT_NE(nullptr, question);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  SIZE x = {}, text = {};
  GetTextExtentPoint32W(dc, L"X", 1, &x);
  const std::wstring questionText(120, L'W');
  GetTextExtentPoint32W(dc, questionText.c_str(), static_cast<int>(questionText.size()), &text);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  const int need = text.cx + 2 * (3 * x.cx / 2) + 4;
  ASSERT_GT(need, 640 + 40) << "the question must be wider than the window";
  const int moved = (need - 640) / 2;
  const POINT unmoved = AnswerCentre(wide, 1);
  Click(WM_LBUTTONDOWN, unmoved);
  Click(WM_LBUTTONUP, unmoved);
  PostThreadMessageW(GetCurrentThreadId(), WM_COMMAND, velm::kCommandQuit2, 0);
  EXPECT_EQ(0u, velm::AskQuestion(question)) << "left of the moved answers";
  EXPECT_TRUE(TakeCommand(velm::kCommandQuit2));
  EXPECT_EQ(640, velm::KindData<velm::TextObjectData>(question)->BoxWidth);
  const POINT at{unmoved.x + moved, unmoved.y};
  Click(WM_LBUTTONDOWN, at);
  Click(WM_LBUTTONUP, at);
  EXPECT_EQ(1u, velm::AskQuestion(question));
}

TEST_F(Questions, WithoutAnswersOnlyAQuitCommandEndsIt) {
  const std::vector<aw::Paragraph> alone = {{0, 0, 0, u"Nothing to answer"}};
  ObjectRecord* question = Start(alone);
  ASSERT_NE(nullptr, question);
  Click(WM_LBUTTONDOWN, POINT{kX + 10, kY + 10});
  Click(WM_LBUTTONUP, POINT{kX + 10, kY + 10});
  PostThreadMessageW(GetCurrentThreadId(), WM_COMMAND, velm::kCommandQuit, 0);
  EXPECT_EQ(0u, velm::HandleQuestion(question));
  EXPECT_TRUE(Queue().empty());
  EXPECT_TRUE(MarkedForDestruction(question));
  EXPECT_TRUE(TakeCommand(velm::kCommandQuit));
}

// A question without answers has no answers' paragraph: its box is laid out
// in the question's own font, margins included (the answers' font would be
// the stock font otherwise).
TEST_F(Questions, WithoutAnswersTheBoxTakesTheQuestionsFont) {
  aw::FontItem big;
  big.font.height = -40;
  big.font.face = u"DejaVu Sans";
  const std::vector<aw::Paragraph> alone = {{0, 0, 0, u"?"}};
  ObjectRecord* question = Start(alone, {big});
  ASSERT_NE(nullptr, question);
  PostThreadMessageW(GetCurrentThreadId(), WM_COMMAND, velm::kCommandQuit, 0);
  EXPECT_EQ(0u, velm::AskQuestion(question));
  TakeCommand(velm::kCommandQuit);
  // The sizes in that font.
  LOGFONTW font{};
  font.lfHeight = -40;
  font.lfWeight = 400;
  font.lfCharSet = DEFAULT_CHARSET;
  wcscpy(font.lfFaceName, L"DejaVu Sans");
  HDC dc = GetDC(nullptr);
  HFONT made = CreateFontIndirectW(&font);
  HGDIOBJ old = SelectObject(dc, made);
  SIZE x{}, mark{};
  GetTextExtentPoint32W(dc, L"X", 1, &x);
  GetTextExtentPoint32W(dc, L"?", 1, &mark);
  SelectObject(dc, old);
  DeleteObject(made);
  ReleaseDC(nullptr, dc);
  const int margin = 3 * x.cx / 2;
  ASSERT_LT(mark.cx, 64) << "the answers' width decides";
  const velm::TextObjectData* data = velm::KindData<velm::TextObjectData>(question);
  EXPECT_EQ(64 + 2 * (margin + 2), data->BoxWidth);
  EXPECT_EQ(3 * mark.cy / 2 + 2 + 5, data->BoxHeight);
}

TEST_F(Questions, QuitEndsTheQuestionAndStaysQueued) {
  ObjectRecord* question = Start(kTwoAnswers);
  ASSERT_NE(nullptr, question);
  PostQuitMessage(7);
  EXPECT_EQ(0u, velm::AskQuestion(question));
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(7u, msg.wParam);
}

TEST_F(Questions, WaitingCostsNoProcessor) {
  ObjectRecord* question = Start(kTwoAnswers);
  ASSERT_NE(nullptr, question);
  const DWORD thread = GetCurrentThreadId();
  std::thread later([thread] {
    Sleep(2000);
    PostThreadMessageW(thread, WM_COMMAND, velm::kCommandQuit, 0);
  });
  FILETIME created, exited, kernel0, user0, kernel1, user1;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel0, &user0);
  const DWORD start = GetTickCount();
  EXPECT_EQ(0u, velm::AskQuestion(question));
  const DWORD elapsed = GetTickCount() - start;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel1, &user1);
  later.join();
  auto ticks = [](FILETIME t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  const uint64_t busy100ns = ticks(kernel1) - ticks(kernel0) + ticks(user1) - ticks(user0);
  EXPECT_GE(elapsed, 1900u);
  // A loop that does not wait keeps the thread busy the whole time; waiting
  // costs only the box's drawing and the messages that reach it, which other
  // programs sharing the desktop can make up to a tenth or so of the time.
  EXPECT_LT(busy100ns / 10000, elapsed / 4) << "busy " << busy100ns / 10000 << " ms of " << elapsed;
  TakeCommand(velm::kCommandQuit);
}

// The main window closed from outside while the question waits: the
// application is told to quit, which ends the question with no answer; a
// quit command later (the stand-in should that not happen) is not needed.
bool g_fallbackFired = false;
void CALLBACK FallbackQuit(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  g_fallbackFired = true;
  PostThreadMessageW(GetCurrentThreadId(), WM_COMMAND, velm::kCommandQuit2, 0);
}

TEST_F(Questions, TheMainWindowClosedFromOutsideEndsIt) {
  ObjectRecord* question = Start(kTwoAnswers);
  ASSERT_NE(nullptr, question);
  ASSERT_NE(nullptr, velm::Host.MainWindow);
  g_fallbackFired = false;
  const UINT_PTR fallback = SetTimer(nullptr, 0, kHangMs, FallbackQuit);
  ASSERT_NE(0u, fallback);
  PostMessageW(velm::Host.MainWindow, WM_CLOSE, 0, 0);
  EXPECT_EQ(0u, velm::AskQuestion(question));
  KillTimer(nullptr, fallback);
  EXPECT_FALSE(g_fallbackFired);
  EXPECT_EQ(velm::kEndQuit, velm::CurrentRunFrame()->EndRequest);
  EXPECT_TRUE(IsWindow(velm::Host.MainWindow));
  TakeCommand(velm::kCommandQuit2);
}

// The frame window gone while the question waits (here a timer destroys it):
// the question ends with no answer and draws nothing more for the window; the
// application, told to quit, is destroyed with its display afterwards.
HWND g_doomed = nullptr;
void CALLBACK DestroyDoomed(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  DestroyWindow(g_doomed);
}

TEST_F(Questions, EndsWhenTheFrameWindowIsGone) {
  // The display, made on guard pages, cannot be used once freed.
  velm::SetGuardPageMode(true);
  ObjectRecord* question = Start(kTwoAnswers);
  velm::SetGuardPageMode(false);
  ASSERT_NE(nullptr, question);
  g_doomed = FrameWindow();
  ASSERT_NE(0u, SetTimer(nullptr, 0, 50, DestroyDoomed));
  EXPECT_EQ(0u, velm::AskQuestion(question));
  EXPECT_FALSE(IsWindow(g_doomed));
  EXPECT_EQ(nullptr, question->Background.surface) << "the saved area is freed";
  EXPECT_EQ(velm::kEndQuit, velm::CurrentRunFrame()->EndRequest);
}


// ---- Where the box is seen, in every display mode ----

// What shows where a box is drawn: COLORREF pixels.
using Image = velmtest::WindowPixels;

// A surface's pixels.
Image ReadSurface(cSurfaceHandle* surface) {
  Image image;
  if (!surface) return image;
  image.width = surface->GetWidth();
  image.height = surface->GetHeight();
  image.pixels.resize(static_cast<size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      uint32_t colour = 0;
      surface->GetPixel(x, y, &colour);
      image.pixels[static_cast<size_t>(y) * image.width + x] = colour & 0xFFFFFF;
    }
  return image;
}

// A box as it is drawn: the rectangle of its face and, in order, the
// rectangles of its answers' buttons.
struct DrawnBox {
  RECT box = {};
  std::vector<RECT> answers;
};

// The runs of at least `shortest` pixels of the colour down a column:
// {first, end}.
std::vector<std::pair<int, int>> RunsDown(const Image& image, int x, int top, int bottom, uint32_t colour,
                                          int shortest) {
  std::vector<std::pair<int, int>> runs;
  for (int y = top; y < bottom;) {
    if (image.At(x, y) != colour) {
      ++y;
      continue;
    }
    const int first = y;
    while (y < bottom && image.At(x, y) == colour) ++y;
    if (y - first >= shortest) runs.push_back({first, y});
  }
  return runs;
}

// Finds the box and its answers in the image, at any scale. The box is the
// rectangle of its face colour; a raised button's outer left edge is a run of
// light pixels down the box and its outer right edge a run of dark ones, one
// run per answer in the column of that edge, each longer than an eighth of
// the box (the bevel's and the etched line's runs across it are shorter) and
// shorter than half of it (the box's own edges run its whole height).
bool FindBox(const Image& image, size_t answers, DrawnBox* found) {
  constexpr uint32_t kFace = 0xC0C0C0, kLight = 0xFFFFFF, kDark = 0x808080;
  RECT box = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (image.At(x, y) == kFace) {
        box.left = std::min<LONG>(box.left, x);
        box.top = std::min<LONG>(box.top, y);
        box.right = std::max<LONG>(box.right, x + 1);
        box.bottom = std::max<LONG>(box.bottom, y + 1);
      }
  if (box.left >= box.right) return false;
  const int height = box.bottom - box.top;
  auto edge = [&](int x, uint32_t colour, std::vector<std::pair<int, int>>* runs) {
    *runs = RunsDown(image, x, box.top, box.bottom, colour, height / 8);
    return runs->size() == answers &&
           std::all_of(runs->begin(), runs->end(), [&](const auto& r) { return r.second - r.first < height / 2; });
  };
  std::vector<std::pair<int, int>> lefts, rights;
  int left = box.left, right = box.right - 1;
  while (left < box.right && !edge(left, kLight, &lefts)) ++left;
  while (right > left && !edge(right, kDark, &rights)) --right;
  if (right <= left) return false;
  found->box = box;
  found->answers.clear();
  for (size_t n = 0; n < answers; ++n)
    found->answers.push_back(RECT{left, lefts[n].first, right + 1, rights[n].second});
  return true;
}

POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

void PostClick(HWND window, POINT at) {
  PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
  PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
}

// The question's object in the application's running frame, or null.
ObjectRecord* QuestionOf(const velm::PlayerApp* app) {
  const velm::RunFrame* run = app && app->Frame ? app->Frame->Run : nullptr;
  for (uint32_t i = 0; run && i < run->MaxObjects; ++i)
    if (ObjectRecord* o = run->ObjectTable[i].object; o && o->ObjectType == velm::kTypeQuestion) return o;
  return nullptr;
}
// The application's frame has run and holds no question any more.
bool Asked(const velm::PlayerApp* app) {
  return app && app->Frame && app->Frame->Run && app->Frame->Run->LoopCount > 0 && !QuestionOf(app);
}

// What the clicks made while a box waits found, as a user would: the box is
// looked for where it is seen (the screen without a display module, the
// window surface on the test module). When the row changes the window while
// the box waits, the box is first seen, then the change is made (one step
// per look), and the box is looked for again. Then a click where no answer
// is drawn and one on a control lying over answer 1 come first, and only if
// the question still waits after them, a click on answer 2.
enum class Change {
  kNothing,
  kResized,             // the main window made larger
  kMaximised,           // the main window maximised
  kRestored,            // the main window, maximised at the start, restored
  kMinimisedRestored,   // minimised, then restored at the next look
  kFullScreenOn,        // the menu command
  kFullScreenOff,       // the menu command
  kFullScreenTwice,     // the menu command, and again once the box is seen after it
  kOwnWindowResized,    // a pop-up sub-application's own window made larger
  kMenuShown,           // the menu command that attaches the menu
  kRepainted,           // the frame window and the main window invalidated
};

struct Clicking {
  velm::PlayerApp* asking = nullptr;
  bool onTheModule = false;
  Change change = Change::kNothing;
  int changeSteps = 0;
  bool changed = false;  // every step of the change made
  bool fullScreenBefore = false;  // full screen on before the change
  bool unseenBefore = false;      // the box lies outside what shows before the change
  RECT viewBefore = {};  // the frame window's client area on the screen before the change
  SIZE effectBefore = {};  // and the size of the frame's effect surface (none: 0 x 0)
  bool found = false, waitedAfterTheMiss = false, objectSeen = false;
  uint32_t behind = 0;  // what shows just above the box
  uint32_t pressedFace = 0, pressedBehind = 0;  // the box's corner and above it, answer 2 pressed
  std::string trouble, log;
  DrawnBox drawn;
  ObjectRecord* question = nullptr;
  HWND clicked = nullptr, control = nullptr;
  POINT answer = {}, miss = {};
};
Clicking g_clicking;

// The colour of the active object each asking frame shows beside the box.
constexpr uint32_t kObjectColour = 0x00FF00;

RECT ViewOnScreen(HWND frameWindow) {
  RECT r = {};
  GetClientRect(frameWindow, &r);
  MapWindowPoints(frameWindow, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// One step of the row's change; true when it was the last.
bool MakeChange(Clicking& c) {
  const HWND main = velm::Host.MainWindow;
  const int step = c.changeSteps++;
  if (step == 0) {
    c.viewBefore = ViewOnScreen(c.asking->FrameWindow);
    c.fullScreenBefore = velm::FullScreenOn != 0;
    if (cSurfaceHandle* effect = c.asking->Frame ? c.asking->Frame->FrameEffectSurface : nullptr)
      c.effectBefore = SIZE{effect->GetWidth(), effect->GetHeight()};
  }
  switch (c.change) {
    case Change::kResized:
    case Change::kOwnWindowResized: {
      const HWND window = c.change == Change::kResized ? main : c.asking->FrameWindow;
      RECT r = {};
      GetWindowRect(window, &r);
      SetWindowPos(window, nullptr, 0, 0, r.right - r.left + 120, r.bottom - r.top + 90,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      return true;
    }
    case Change::kMaximised:
      ShowWindow(main, SW_MAXIMIZE);
      return true;
    case Change::kRestored:
      ShowWindow(main, SW_RESTORE);
      return true;
    case Change::kMinimisedRestored:
      ShowWindow(main, step == 0 ? SW_MINIMIZE : SW_RESTORE);
      return step > 0;
    case Change::kFullScreenOn:
    case Change::kFullScreenOff:
      PostMessageW(main, WM_COMMAND, velm::kCommandFullScreen, 0);
      return true;
    case Change::kFullScreenTwice:
      PostMessageW(main, WM_COMMAND, velm::kCommandFullScreen, 0);
      return step > 0;
    case Change::kMenuShown:
      PostMessageW(main, WM_COMMAND, velm::kCommandMenu, 0);
      return true;
    case Change::kRepainted:
      RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
      return true;
    case Change::kNothing:
      break;
  }
  return true;
}

// What shows where the box was seen: the screen without a display module,
// the window surface on the test module. Of a top application's frame window
// larger than the main window's client area (a frame fitted to the monitor)
// only the part inside that area shows; the rest is left black.
Image LookAt(const Clicking& c) {
  velm::PlayerApp* app = c.asking;
  if (!c.question) return Image{};
  if (c.onTheModule) return ReadSurface(GetWindowSurface(app->FrameDisplayWindow, 0));
  Image image = velmtest::ReadClientArea(app->FrameWindow);
  if (app->Parent) return image;
  RECT shown = {};
  GetClientRect(velm::Host.MainWindow, &shown);
  MapWindowPoints(velm::Host.MainWindow, app->FrameWindow, reinterpret_cast<POINT*>(&shown), 2);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (!PtInRect(&shown, POINT{x, y})) image.pixels[static_cast<size_t>(y) * image.width + x] = 0;
  return image;
}

// Answer 2 pressed: the box is drawn again with it pressed, over the frame's
// image (its colour still just above the box); then it is released.
void CALLBACK SeeItPressedAndRelease(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  Clicking& c = g_clicking;
  const Image image = LookAt(c);
  const RECT& box = c.drawn.box;
  if (box.top > 0 && box.bottom <= image.height && box.right <= image.width) {
    c.pressedFace = image.At(box.left, box.top);
    c.pressedBehind = image.At(box.left, box.top - 1);
  }
  PostMessageW(c.clicked, WM_LBUTTONUP, 0, MAKELPARAM(c.answer.x, c.answer.y));
}

// The frames' passes take messages too: a question that is still there is
// still waiting.
void CALLBACK ClickAnswer2(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  if (QuestionOf(g_clicking.asking) != g_clicking.question) return;
  g_clicking.waitedAfterTheMiss = true;
  PostMessageW(g_clicking.clicked, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(g_clicking.answer.x, g_clicking.answer.y));
  SetTimer(nullptr, 0, 100, SeeItPressedAndRelease);
}

void CALLBACK SeeTheBoxAndMissIt(HWND, UINT, UINT_PTR timer, DWORD) {
  Clicking& c = g_clicking;
  velm::PlayerApp* app = c.asking;
  // Until the box is drawn (the frames' passes take messages too), the look
  // is taken again later.
  c.question = QuestionOf(app);
  auto look = [&] { return LookAt(c); };
  if (c.change != Change::kNothing && !c.changed) {
    // The box seen before the change is made (or, when it lies outside what
    // shows, the question waiting), and seen again after the first command
    // of the two before the second.
    const bool twice = c.change == Change::kFullScreenTwice;
    if (twice && c.changeSteps == 1 && (velm::FullScreenOn != 0) == c.fullScreenBefore) return;
    if (c.changeSteps == 0 && c.unseenBefore) {
      if (!c.question || !app->Frame->Run->PauseCount) return;
    } else if ((c.changeSteps == 0 || twice) && !FindBox(look(), 2, &c.drawn)) {
      return;
    }
    c.changed = MakeChange(c);
    return;
  }
  const Image image = look();
  if (!FindBox(image, 2, &c.drawn)) return;
  KillTimer(nullptr, timer);
  c.found = true;
  c.behind = c.drawn.box.top > 0 ? image.At(c.drawn.box.left, c.drawn.box.top - 1) : 0;
  c.objectSeen = std::find(image.pixels.begin(), image.pixels.end(), kObjectColour) != image.pixels.end();
  c.log = velmtest::TestModuleLog();
  // The window surface of a top application in full screen has the main
  // window's coordinates; otherwise what is read has the frame window's. The
  // clicks go to the frame window, or to the main window while the frame
  // window is hidden.
  const HWND main = velm::Host.MainWindow;
  const HWND seenIn = c.onTheModule && !app->Parent && velm::FullScreenOn ? main : app->FrameWindow;
  c.clicked = IsWindowVisible(app->FrameWindow) ? app->FrameWindow : main;
  auto clickedAt = [&](POINT at) {
    MapWindowPoints(seenIn, c.clicked, &at, 1);
    return at;
  };
  const POINT two = Centre(c.drawn.answers[1]);
  c.answer = clickedAt(two);
  // Twice the answer's place, kept inside the window: no answer is drawn there.
  RECT client = {};
  GetClientRect(c.clicked, &client);
  c.miss = clickedAt(POINT{2 * two.x, 2 * two.y});
  c.miss.x = std::min<LONG>(c.miss.x, client.right - 1);
  c.miss.y = std::min<LONG>(c.miss.y, client.bottom - 1);
  POINT missSeen = c.miss;
  MapWindowPoints(c.clicked, seenIn, &missSeen, 1);
  if (PtInRect(&c.drawn.box, missSeen)) c.trouble = "the miss lies on the box";
  const POINT one = clickedAt(Centre(c.drawn.answers[0]));
  c.control = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, one.x - 20, one.y - 10, 40, 20, c.clicked,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  PostClick(c.control, POINT{20, 10});
  PostClick(c.clicked, c.miss);
  SetTimer(nullptr, 0, 100, ClickAnswer2);
}

enum class Display { kNone, kDirect3D9, kDirect3D11 };
enum class Place { kTop, kChildWindow, kDocked, kPopup, kDrawnIntoParent };
// When the question is made: after a pass, or by the frame at its start
// (after a fade-in, or with machine-independent speed, whose first passes
// may be catch-up passes that skip the display update).
enum class Made { kAfterAPass, kAtTheStart, kAtAFadedStart, kAtTheStartMachineIndependent };

struct DisplayRow {
  const char* what;
  Display display;
  bool fullScreen, stretched;
  Made made;
  Place place;
  bool seen;
  Change change = Change::kNothing;
  POINT scroll = {0, 0};
  const wchar_t* module = L"";  // the test module's behaviour
  bool fitted = false;          // the frame fitted to the monitor, larger than the application's window
  bool monitorWide = false;     // a top application's window as wide as the monitor
};

// A question in a display mode, asked by the frame that holds it and
// answered through the clicks of `Clicking`: answer 2 reaches the frame's
// program (its global value 1 becomes 1), the clicks where no answer is drawn
// and on the control do not, the box is drawn over the frame's image (its
// colour shows just above the box, and the frame's active object beside it),
// and the mouse is free afterwards. Top applications without a display
// module, on Direct3D 9 (the header asks for a module) and on Direct3D 11
// (the command line's -D3D11), in a window and in full screen (the header
// asks for it: the player's own EnterFullScreen), 1:1 and stretched (the
// header's stretch flag, in a window maximised at its start unless the row
// maximises or resizes it; Direct3D 11 full screen always stretches); a
// module that can make no effect surface ends a question at once with no
// answer, as any frame without one; a frame scrolled by (37, 21); a box
// shown in a window 1:1 lies where its question's place shows; and
// sub-applications, whose questions are made when their frame starts: a
// child window 1:1 and stretched to twice its size, docked, a pop-up, and two
// whose box cannot be seen (drawn into the parent's image, or a child window
// in a Direct3D full screen, both with their frame window hidden), which end
// at once with no answer instead of waiting. On the test module the box is drawn in a work
// surface of the effect surface's size in a rendering pass of its own, and
// the frame's image is back afterwards. A row runs in a child process of its
// own; its waits end on what they wait for, a minute bounding a hang.
void Questions::RunDisplayRow(const DisplayRow& c) {
  // The asking frame's colour, which no part of the box has.
  constexpr uint32_t kBackground = 0x404040;
  using Record = aw::SubApplicationRecord;
  if (c.display != Display::kNone) UseTestModule(c.module);
  if (c.display == Display::kDirect3D11) velm::ParseCommandLine(L"-D3D11");
  if (c.made == Made::kAtAFadedStart) {
    wipe_ = std::make_unique<velmtest::WipeLibraryExtraction>();
    ASSERT_TRUE(wipe_->Copied());
  }
  // The application whose frame asks: the question, an active object beside
  // it, the program counting answer 2, and every frame drawn through an
  // effect surface on Direct3D.
  const bool top = c.place == Place::kTop;
  aw::Application asking;
  constexpr uint32_t kNotCreatedByTheFrame = 0x20000;
  const uint16_t def =
      AddQuestion(asking, kTwoAnswers, u"Question", c.made == Made::kAfterAPass ? kNotCreatedByTheFrame : 0);
  asking.extendedOptions = {0x02, 0, 0, 0};
  aw::Frame frame;
  frame.header.background = kBackground;
  if (c.scroll.x || c.scroll.y) {
    frame.header.width = 1200;
    frame.header.height = 900;
  }
  POINT at = {kX + c.scroll.x, kY + c.scroll.y};
  if (c.fitted) {
    // The frame takes the monitor's size; its question lies at its centre.
    frame.header.flags |= aw::FrameHeader::kFitted;
    at = POINT{GetSystemMetrics(SM_CXSCREEN) / 2 - 60, GetSystemMetrics(SM_CYSCREEN) / 2 - 40};
  }
  const uint16_t placement = frame.Place(def, at.x, at.y);
  {
    aw::ObjectData square;
    aw::AnimationDirection still;
    still.frames = {asking.AddImage(aw::ImageItem::FromPicture(aw::Picture(16, 16, kObjectColour), aw::kMode24, 0, 0))};
    aw::Animation animation;
    animation.directions[0] = still;
    square.animations = {animation, animation};
    frame.Place(asking.AddDefinition(aw::kAnimatedObject, u"Square", square.Encode(asking.text)), at.x + 40,
                at.y - 30);
  }
  if (c.made == Made::kAtAFadedStart) {
    aw::TransitionRecord fade;
    fade.transition = aw::FourCC("FADE");
    fade.durationMs = 200;
    fade.module = u"velmwipe";
    frame.fadeIn = fade;
  }
  frame.events = aw::AssembleEvents("event\n"
                                    "  if question@" + std::to_string(def) + " 82\n"
                                    "    22 2\n"
                                    "  do system 3\n"
                                    "    52 1\n"
                                    "    22 1\n"
                                    "end\n");
  asking.frames.push_back(frame);
  if (c.made == Made::kAtTheStartMachineIndependent) asking.header.flags1 |= velm::kFlags1MachineIndependent;
  aw::Application written;
  if (top) {
    written = asking;
    if (c.stretched) written.header.flags1 |= velm::kFlags1StretchedDisplay;
    if (c.stretched && !c.fullScreen && c.change != Change::kMaximised && c.change != Change::kResized)
      written.header.flags1 |= velm::kFlags1MaximisedWindow;
    if (c.monitorWide) written.header.windowWidth = GetSystemMetrics(SM_CXSCREEN);
  } else {
    asking.header.windowWidth = asking.frames[0].header.width = 320;
    asking.header.windowHeight = asking.frames[0].header.height = 240;
    const std::wstring file = folder_.Make(L"child.vln", aw::WriteApplication(asking).bytes);
    Record record;
    record.file = std::u16string(file.begin(), file.end());
    record.width = c.stretched ? 640 : 320;
    record.height = c.stretched ? 480 : 240;
    record.options = c.place == Place::kDocked            ? uint32_t{Record::kDocked}
                     : c.place == Place::kPopup           ? uint32_t{Record::kPopup}
                     : c.place == Place::kDrawnIntoParent ? uint32_t{Record::kDrawnIntoParent}
                                                          : 0u;
    if (c.stretched) record.options |= Record::kStretch;
    aw::Frame parentFrame;
    parentFrame.Place(velmtest::AddSubApplication(written, record), 20, 10);
    written.frames.push_back(parentFrame);
  }
  if (c.display == Display::kDirect3D9) written.header.flags3 = 0x4000;  // a display module
  if (c.fullScreen) written.header.flags1 |= velm::kFlags1FullScreen;
  if (c.change == Change::kFullScreenOn || c.change == Change::kFullScreenOff ||
      c.change == Change::kFullScreenTwice)
    written.header.flags1 |= velm::kHeaderFullScreenAllowed;
  if (c.change == Change::kMenuShown) written.header.flags1 |= velm::kHeaderMenuCanHide;
  ASSERT_NE(nullptr, Create(aw::WriteApplication(written).bytes));
  velm::RunFrame* run = StartFirstFrame(app_);
  ASSERT_NE(nullptr, run);
  ASSERT_EQ(c.display == Display::kNone ? 0 : c.display == Display::kDirect3D9 ? 0x10 : 0x50,
            velm::Host.DisplayFlags & 0x50);
  ASSERT_EQ(c.fullScreen ? 1u : 0u, velm::FullScreenOn);
  if (c.change == Change::kMenuShown) {
    // The application's menu, which the menu command attaches.
    ASSERT_EQ(nullptr, GetMenu(velm::Host.MainWindow));
    app_->menu = CreateMenu();
    AppendMenuW(app_->menu, MF_STRING, 2001, L"Game");
  }
  velm::PlayerApp* app = app_;
  if (top && c.made == Made::kAfterAPass) {
    // A pass draws the frame as its windows now stand, then the question is
    // made.
    velm::StepAppRun(app_, 0);
    velm::SetCurrentApp(app_);
    run->ScrollX = c.scroll.x;
    run->ScrollY = c.scroll.y;
    ASSERT_LE(0, velm::CreateObjectInstance(placement, def, at.x, at.y, 0, 0, -1, -1));
  } else if (!top) {
    app = nullptr;
    for (uint32_t i = 0; i < run->MaxObjects && !app; ++i)
      if (ObjectRecord* o = run->ObjectTable[i].object; o && o->ObjectType == velm::kTypeSubApplication)
        app = velm::SubAppOf(o)->RunningApp;
    ASSERT_NE(nullptr, app);
  }
  g_clicking = Clicking{};
  g_clicking.asking = app;
  g_clicking.onTheModule = c.display != Display::kNone;
  g_clicking.change = c.change;
  // A Direct3D full screen shows the application window's size of a frame
  // fitted to the monitor, its top-left part, without the box at its centre.
  g_clicking.unseenBefore = c.fitted && c.fullScreen && c.display != Display::kNone;
  g_fallbackFired = false;
  velmtest::ClearTestModuleLog();
  const bool fullScreenBefore = velm::FullScreenOn != 0;
  const UINT_PTR look = SetTimer(nullptr, 0, 150, SeeTheBoxAndMissIt);
  const UINT_PTR fallback = SetTimer(nullptr, 0, kHangMs, FallbackQuit);
  ASSERT_TRUE(look && fallback);
  // An application told to quit (the fallback) steps no more.
  for (const ULONGLONG start = GetTickCount64(); !Asked(app) && GetTickCount64() - start < 2 * kHangMs; Sleep(2))
    if (!velm::StepAppRun(app_, 0)) break;
  KillTimer(nullptr, look);
  KillTimer(nullptr, fallback);
  if (g_clicking.control) {
    DestroyWindow(g_clicking.control);
    UpdateWindow(g_clicking.clicked);
  }
  EXPECT_TRUE(Asked(app));
  EXPECT_EQ(c.seen, g_clicking.found) << "the box is seen";
  EXPECT_EQ("", g_clicking.trouble);
  if (g_clicking.found) {
    EXPECT_EQ(kBackground, g_clicking.behind) << "the box is drawn over the frame's image";
    EXPECT_EQ(0xC0C0C0u, g_clicking.pressedFace) << "answer 2 pressed, the box is there";
    EXPECT_EQ(kBackground, g_clicking.pressedBehind) << "answer 2 pressed, the box is drawn over the frame's image";
    // The test module's memory surfaces do not show the images of sprites:
    // the object is looked for on the screen.
    if (!g_clicking.onTheModule) {
      EXPECT_TRUE(g_clicking.objectSeen) << "the frame's object is drawn with it";
    }
  }
  EXPECT_EQ(c.seen, g_clicking.waitedAfterTheMiss) << "answered by a click where no answer is drawn";
  EXPECT_FALSE(g_fallbackFired) << "waited for an answer";
  EXPECT_EQ(c.seen ? 1 : 0, velm::GetGlobalValue(app, 0)->Int) << "answer 2";
  EXPECT_EQ(nullptr, GetCapture());
  if (!top) {
    EXPECT_EQ(c.seen, IsWindowVisible(app->FrameWindow) != 0);
  }
  // What the change made: the frame is shown elsewhere or at another size,
  // full screen toggled, the menu attached.
  switch (c.change) {
    case Change::kResized:
    case Change::kMaximised:
    case Change::kRestored:
    case Change::kOwnWindowResized: {
      const RECT now = ViewOnScreen(app->FrameWindow);
      EXPECT_FALSE(EqualRect(&now, &g_clicking.viewBefore)) << "the frame window moved or changed size";
      break;
    }
    case Change::kMinimisedRestored:
      EXPECT_FALSE(IsIconic(velm::Host.MainWindow));
      break;
    case Change::kFullScreenOn:
    case Change::kFullScreenOff:
      EXPECT_NE(fullScreenBefore, velm::FullScreenOn != 0);
      break;
    case Change::kFullScreenTwice:
      EXPECT_EQ(fullScreenBefore, velm::FullScreenOn != 0);
      break;
    case Change::kMenuShown:
      EXPECT_EQ(app_->menu, GetMenu(velm::Host.MainWindow));
      break;
    default:
      break;
  }
  const bool fullScreen = velm::FullScreenOn != 0;
  // The main window takes the clicks while a Direct3D 9 full screen hides
  // the frame window; otherwise the frame window that shows the box does.
  if (c.seen) {
    EXPECT_EQ(top && fullScreen && c.display == Display::kDirect3D9, g_clicking.clicked == velm::Host.MainWindow);
  }
  cSurfaceHandle* window = GetWindowSurface(app->FrameDisplayWindow, 0);
  ASSERT_NE(nullptr, window);
  ASSERT_NE(nullptr, app->Frame) << "the frame goes on";
  if (c.change == Change::kNothing) {
    // The display is stretched where the row says so: the frame window's
    // client area is not the window surface's size.
    RECT client = {};
    GetClientRect(app->FrameWindow, &client);
    EXPECT_EQ(c.stretched || (c.display == Display::kDirect3D11 && c.fullScreen),
              client.right != window->GetWidth() || client.bottom != window->GetHeight());
  }
  if (g_clicking.found && top && !c.stretched && !fullScreen) {
    // In a window 1:1 the box lies where its question's place shows.
    EXPECT_EQ(at.x - c.scroll.x, g_clicking.drawn.box.left) << "where the question's place shows";
    EXPECT_EQ(at.y - c.scroll.y, g_clicking.drawn.box.top);
  }
  if (*c.module) {
    EXPECT_EQ(nullptr, app->Frame->FrameEffectSurface);
  } else if (g_clicking.onTheModule) {
    cSurfaceHandle* effect = app->Frame->FrameEffectSurface;
    ASSERT_NE(nullptr, effect) << "the box is drawn over it";
    if (c.monitorWide) {
      // Full screen limited the fitted frame's effect surface to the
      // application window's height alone.
      EXPECT_EQ(g_clicking.effectBefore.cx, effect->GetWidth());
      EXPECT_LT(g_clicking.effectBefore.cy, effect->GetHeight()) << "the effect surface grew in its height";
    }
    const std::string module = c.display == Display::kDirect3D11 ? "d3d11" : "d3d9";
    const std::string work = c.display == Display::kDirect3D11 ? "22" : "10";
    const std::string made = module + ":create" + work + ":" + std::to_string(effect->GetWidth()) + "x" +
                             std::to_string(effect->GetHeight()) + ";";
    EXPECT_EQ(c.seen, g_clicking.log.find(made) != std::string::npos) << g_clicking.log;
    const std::string pass = module + ":begin" + work + "(0,00000000);";
    EXPECT_EQ(c.seen, g_clicking.log.find(pass) != std::string::npos) << g_clicking.log;
  }
  DrawnBox left;
  const Image after = g_clicking.onTheModule ? ReadSurface(window) : velmtest::ReadClientArea(app->FrameWindow);
  EXPECT_FALSE(FindBox(after, 2, &left)) << "the frame's image is back";
  TakeCommand(velm::kCommandQuit2);
  velmtest::DispatchWaiting();
}

// The rows of a table, each in a child process of its own: a row that fails
// or faults is that row's failure, and the rows after it still run. `run`
// runs one row in the child.
template <typename Row, typename Run>
void RunEachRowInAChild(const std::vector<Row>& rows, Run run) {
  const int row = velmtest::ChildRow();
  if (row >= 0) {
    ASSERT_LT(row, static_cast<int>(rows.size()));
    SCOPED_TRACE(rows[row].what);
    run(rows[row]);
    return;
  }
  velmtest::RunRowsInChildren(static_cast<int>(rows.size()), [&](int r) { return rows[r].what; });
}

void Questions::RunDisplayRows(const std::vector<DisplayRow>& rows) {
  RunEachRowInAChild(rows, [&](const DisplayRow& row) { RunDisplayRow(row); });
}

constexpr Display kNone = Display::kNone, kD3D9 = Display::kDirect3D9, kD3D11 = Display::kDirect3D11;
constexpr Made kAfter = Made::kAfterAPass, kStart = Made::kAtTheStart;

// Where the box is seen and answered, in every display mode, with nothing
// changing while it waits.
TEST_F(Questions, ItIsAnsweredWhereItIsSeenInEveryDisplayMode) {
  RunDisplayRows({
      {"no module, a window", kNone, false, false, kAfter, Place::kTop, true},
      {"no module, a window stretched", kNone, false, true, kAfter, Place::kTop, true},
      {"no module, a scrolled frame", kNone, false, false, kAfter, Place::kTop, true, Change::kNothing, {37, 21}},
      {"no module, full screen", kNone, true, false, kAfter, Place::kTop, true},
      {"no module, full screen stretched", kNone, true, true, kAfter, Place::kTop, true},
      {"Direct3D 9, a window", kD3D9, false, false, kAfter, Place::kTop, true},
      {"Direct3D 9, a window stretched", kD3D9, false, true, kAfter, Place::kTop, true},
      {"Direct3D 9, a scrolled frame", kD3D9, false, false, kAfter, Place::kTop, true, Change::kNothing, {37, 21}},
      {"Direct3D 9, full screen", kD3D9, true, false, kAfter, Place::kTop, true},
      {"Direct3D 9, full screen stretched", kD3D9, true, true, kAfter, Place::kTop, true},
      {"Direct3D 11, a window", kD3D11, false, false, kAfter, Place::kTop, true},
      {"Direct3D 11, a window stretched", kD3D11, false, true, kAfter, Place::kTop, true},
      {"Direct3D 11, full screen", kD3D11, true, false, kAfter, Place::kTop, true},
      {"no module, a child window", kNone, false, false, kStart, Place::kChildWindow, true},
      {"no module, a child window stretched", kNone, false, true, kStart, Place::kChildWindow, true},
      {"no module, docked", kNone, false, false, kStart, Place::kDocked, true},
      {"no module, a pop-up", kNone, false, false, kStart, Place::kPopup, true},
      {"Direct3D 9, a child window", kD3D9, false, false, kStart, Place::kChildWindow, true},
      {"Direct3D 9, a child window stretched", kD3D9, false, true, kStart, Place::kChildWindow, true},
      {"Direct3D 9, docked", kD3D9, false, false, kStart, Place::kDocked, true},
      {"Direct3D 9, a pop-up", kD3D9, false, false, kStart, Place::kPopup, true},
      {"Direct3D 9, drawn into the parent's image", kD3D9, false, true, kStart, Place::kDrawnIntoParent, false},
      {"Direct3D 9, a child window in full screen", kD3D9, true, true, kStart, Place::kChildWindow, false},
  });
}

// When the question is made at its frame's start, it is drawn over the frame
// as the player sees it, with its objects: at the first pass (whose display
// update comes after the objects' handlers), at the first pass after a
// fade-in, and with machine-independent speed, whose first passes may be
// catch-up passes without a display update. A stretched window maximised at
// the start has lost the effect surface the box is drawn over; a module that
// can make none ends the question at once with no answer.
TEST_F(Questions, MadeAtTheFramesStartItIsDrawnOverTheFrameWithItsObjects) {
  constexpr Made kFaded = Made::kAtAFadedStart, kMis = Made::kAtTheStartMachineIndependent;
  RunDisplayRows({
      {"no module, a window", kNone, false, false, kStart, Place::kTop, true},
      {"no module, a window stretched", kNone, false, true, kStart, Place::kTop, true},
      {"no module, a window, faded in", kNone, false, false, kFaded, Place::kTop, true},
      {"no module, a window stretched, machine-independent speed", kNone, false, true, kMis, Place::kTop, true},
      {"Direct3D 9, a window stretched", kD3D9, false, true, kStart, Place::kTop, true},
      {"Direct3D 9, a window stretched, no effect surface made", kD3D9, false, true, kStart, Place::kTop, false,
       Change::kNothing, {0, 0}, L"fail-type5"},
      {"Direct3D 9, a window stretched, faded in", kD3D9, false, true, kFaded, Place::kTop, true},
      {"Direct3D 9, a window stretched, machine-independent speed", kD3D9, false, true, kMis, Place::kTop, true},
      {"Direct3D 9, full screen stretched", kD3D9, true, true, kStart, Place::kTop, true},
      {"Direct3D 11, a window stretched", kD3D11, false, true, kStart, Place::kTop, true},
      {"Direct3D 11, a window stretched, faded in", kD3D11, false, true, kFaded, Place::kTop, true},
      {"Direct3D 11, a window stretched, machine-independent speed", kD3D11, false, true, kMis, Place::kTop, true},
      {"Direct3D 11, full screen", kD3D11, true, false, kStart, Place::kTop, true},
  });
}

// While the box waits its window changes: the frame and the box are drawn
// again from the current surfaces and places, where the next click finds the
// answer; nothing is drawn from a surface the change freed. A frame fitted to
// the monitor is larger than the application's window, which is all a
// Direct3D 9 full screen shows of it: leaving that full screen, its effect
// surface grows to the frame's size, the box at its centre is drawn on a work
// surface of that size, and no longer where full screen centred the window's
// size of it. With the application's window as wide as the monitor, leaving
// a Direct3D 9 or 11 full screen changes the effect surface's height alone,
// and the work surface follows it.
TEST_F(Questions, ItFollowsItsWindowWhileItWaits) {
  using C = Change;
  const POINT none = {0, 0};
  RunDisplayRows({
      {"no module, a window resized", kNone, false, false, kAfter, Place::kTop, true, C::kResized},
      {"no module, a window maximised", kNone, false, false, kAfter, Place::kTop, true, C::kMaximised},
      {"no module, a window minimised and restored", kNone, false, false, kAfter, Place::kTop, true,
       C::kMinimisedRestored},
      {"no module, a window repainted", kNone, false, false, kAfter, Place::kTop, true, C::kRepainted},
      {"no module, a window, the menu shown", kNone, false, false, kAfter, Place::kTop, true, C::kMenuShown},
      {"no module, a window, full screen on", kNone, false, false, kAfter, Place::kTop, true, C::kFullScreenOn},
      {"no module, full screen off", kNone, true, false, kAfter, Place::kTop, true, C::kFullScreenOff},
      {"no module, a window stretched resized", kNone, false, true, kAfter, Place::kTop, true, C::kResized},
      {"no module, a window stretched restored", kNone, false, true, kAfter, Place::kTop, true, C::kRestored},
      {"no module, a pop-up's own window resized", kNone, false, false, kStart, Place::kPopup, true,
       C::kOwnWindowResized},
      {"Direct3D 9, a window maximised", kD3D9, false, false, kAfter, Place::kTop, true, C::kMaximised},
      {"Direct3D 9, a window minimised and restored", kD3D9, false, false, kAfter, Place::kTop, true,
       C::kMinimisedRestored},
      {"Direct3D 9, a window repainted", kD3D9, false, false, kAfter, Place::kTop, true, C::kRepainted},
      {"Direct3D 9, a window, the menu shown", kD3D9, false, false, kAfter, Place::kTop, true, C::kMenuShown},
      {"Direct3D 9, a window, full screen on", kD3D9, false, false, kAfter, Place::kTop, true, C::kFullScreenOn},
      {"Direct3D 9, a window stretched resized", kD3D9, false, true, kAfter, Place::kTop, true, C::kResized},
      {"Direct3D 9, a window stretched maximised", kD3D9, false, true, kAfter, Place::kTop, true, C::kMaximised},
      {"Direct3D 9, a window stretched restored", kD3D9, false, true, kAfter, Place::kTop, true, C::kRestored},
      {"Direct3D 9, full screen off", kD3D9, true, false, kAfter, Place::kTop, true, C::kFullScreenOff},
      {"Direct3D 9, a pop-up's own window resized", kD3D9, false, false, kStart, Place::kPopup, true,
       C::kOwnWindowResized},
      {"Direct3D 11, a window maximised", kD3D11, false, false, kAfter, Place::kTop, true, C::kMaximised},
      {"Direct3D 11, a window, the menu shown", kD3D11, false, false, kAfter, Place::kTop, true, C::kMenuShown},
      {"Direct3D 11, a window, full screen on", kD3D11, false, false, kAfter, Place::kTop, true, C::kFullScreenOn},
      {"Direct3D 11, a window stretched resized", kD3D11, false, true, kAfter, Place::kTop, true, C::kResized},
      {"Direct3D 11, a window stretched maximised", kD3D11, false, true, kAfter, Place::kTop, true, C::kMaximised},
      {"Direct3D 11, a window stretched restored", kD3D11, false, true, kAfter, Place::kTop, true, C::kRestored},
      {"Direct3D 11, full screen off", kD3D11, true, false, kAfter, Place::kTop, true, C::kFullScreenOff},
      {"Direct3D 9, a window stretched made at the start, restored", kD3D9, false, true, kStart, Place::kTop, true,
       C::kRestored, none},
      {"no module, a frame fitted to the monitor, full screen on and off", kNone, false, false, kAfter, Place::kTop,
       true, C::kFullScreenTwice, none, L"", true},
      {"Direct3D 9, a frame fitted to the monitor, full screen on and off", kD3D9, false, false, kAfter, Place::kTop,
       true, C::kFullScreenTwice, none, L"", true},
      {"Direct3D 11, a frame fitted to the monitor, full screen on and off", kD3D11, false, false, kAfter,
       Place::kTop, true, C::kFullScreenTwice, none, L"", true},
      {"Direct3D 9, a frame fitted to the monitor, full screen off", kD3D9, true, false, kAfter, Place::kTop, true,
       C::kFullScreenOff, none, L"", true},
      {"Direct3D 11, a frame fitted to the monitor, full screen off", kD3D11, true, false, kAfter, Place::kTop, true,
       C::kFullScreenOff, none, L"", true},
      {"Direct3D 9, a frame fitted to the monitor, its window as wide, full screen off", kD3D9, true, false, kAfter,
       Place::kTop, true, C::kFullScreenOff, none, L"", true, true},
      {"Direct3D 11, a frame fitted to the monitor, its window as wide, full screen off", kD3D11, true, false, kAfter,
       Place::kTop, true, C::kFullScreenOff, none, L"", true, true},
  });
}

// Events of a frame's program in the assembler's text: answer 2 of the
// question definition `def` sets global value n to 1, then runs the actions
// `then`; `condition` adds 1 to global value n.
std::string OnAnswerTwo(uint16_t def, int n, const std::string& then = "") {
  return "event\n  if question@" + std::to_string(def) + " 82\n    22 2\n  do system 3\n    52 " + std::to_string(n) +
         "\n    22 1\n" + then + "end\n";
}
std::string Counted(const std::string& condition, int n) {
  return "event\n  if " + condition + "\n  do system 5\n    52 " + std::to_string(n) + "\n    22 1\nend\n";
}

// A box whose surfaces cannot be taken again while it waits: the stretched
// window is resized once the box is seen, and the test module then makes no
// surface of type 5 (a device lost with the window's old size): the frame's
// effect surface cannot be made again. Once that was refused, answer 2 is
// pressed and released where it was seen.
struct Unsurfaced {
  velm::PlayerApp* app = nullptr;
  int step = 0;
  POINT answer = {};
};
Unsurfaced g_unsurfaced;
void CALLBACK ResizeThenAnswer(HWND, UINT, UINT_PTR timer, DWORD) {
  Unsurfaced& u = g_unsurfaced;
  const HWND frameWindow = u.app->FrameWindow;
  const LPARAM at = MAKELPARAM(u.answer.x, u.answer.y);
  switch (u.step) {
    case 0: {
      DrawnBox box;
      if (!QuestionOf(u.app) || !FindBox(ReadSurface(GetWindowSurface(u.app->FrameDisplayWindow, 0)), 2, &box)) return;
      u.answer = Centre(box.answers[1]);
      velmtest::ClearTestModuleLog();
      RECT r = {};
      GetWindowRect(velm::Host.MainWindow, &r);
      SetWindowPos(velm::Host.MainWindow, nullptr, 0, 0, r.right - r.left + 120, r.bottom - r.top + 90,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    }
    case 1:
      if (velmtest::TestModuleLog().find(":refused") == std::string::npos) return;
      velmtest::ClearTestModuleLog();
      PostMessageW(frameWindow, WM_LBUTTONDOWN, MK_LBUTTON, at);
      break;
    default:
      PostMessageW(frameWindow, WM_LBUTTONUP, 0, at);
      KillTimer(nullptr, timer);
      break;
  }
  ++u.step;
}

// While the question waits, nothing is drawn from the surfaces it could not
// take: no rendering pass opens on a work surface (type 5), and the box is
// not drawn over an effect surface that is gone, when the answer is pressed
// and released; the answer is taken where it was seen. Each row runs in a
// child process: drawing from a surface that is gone faults.
TEST_F(Questions, NothingIsDrawnFromSurfacesItCouldNotTakeAgain) {
  const struct {
    const char* what;
    Display display;
  } rows[] = {{"Direct3D 9", Display::kDirect3D9}, {"Direct3D 11", Display::kDirect3D11}};
  const int row = velmtest::ChildRow();
  if (row < 0) {
    velmtest::RunRowsInChildren(2, [&](int r) { return rows[r].what; });
    return;
  }
  ASSERT_LT(row, 2);
  const bool d3d11 = rows[row].display == Display::kDirect3D11;
  SCOPED_TRACE(rows[row].what);
  UseTestModule(L"fail-type5-after-resize");
  if (d3d11) velm::ParseCommandLine(L"-D3D11");
  aw::Application app;
  constexpr uint32_t kNotCreatedByTheFrame = 0x20000;
  const uint16_t def = AddQuestion(app, kTwoAnswers, u"Question", kNotCreatedByTheFrame);
  aw::Frame frame;
  frame.header.background = 0x404040;
  const uint16_t placement = frame.Place(def, kX, kY);
  frame.events = aw::AssembleEvents(OnAnswerTwo(def, 1));
  app.frames.push_back(frame);
  app.extendedOptions = {0x02, 0, 0, 0};  // every frame drawn through an effect surface
  app.header.flags1 |= velm::kFlags1StretchedDisplay;
  if (!d3d11) app.header.flags3 = 0x4000;  // a display module
  ASSERT_NE(nullptr, Create(aw::WriteApplication(app).bytes));
  ASSERT_NE(nullptr, StartFirstFrame(app_));
  velm::StepAppRun(app_, 0);
  velm::SetCurrentApp(app_);
  ASSERT_NE(nullptr, app_->Frame->FrameEffectSurface) << velmtest::TestModuleLog();
  ASSERT_LE(0, velm::CreateObjectInstance(placement, def, kX, kY, 0, 0, -1, -1));
  g_unsurfaced = Unsurfaced{};
  g_unsurfaced.app = app_;
  g_fallbackFired = false;
  const UINT_PTR script = SetTimer(nullptr, 0, 150, ResizeThenAnswer);
  const UINT_PTR fallback = SetTimer(nullptr, 0, kHangMs, FallbackQuit);
  ASSERT_TRUE(script && fallback);
  for (const ULONGLONG start = GetTickCount64(); !Asked(app_) && GetTickCount64() - start < 2 * kHangMs; Sleep(2))
    if (!velm::StepAppRun(app_, 0)) break;
  const std::string log = velmtest::TestModuleLog();
  KillTimer(nullptr, script);
  KillTimer(nullptr, fallback);
  EXPECT_FALSE(g_fallbackFired) << "waited for an answer";
  EXPECT_EQ(3, g_unsurfaced.step) << "seen, resized, pressed and released";
  EXPECT_EQ(1, velm::GetGlobalValue(app_, 0)->Int) << "answer 2";
  ASSERT_NE(nullptr, app_->Frame);
  EXPECT_EQ(nullptr, app_->Frame->FrameEffectSurface) << "no effect surface could be made again";
  const std::string workPass = std::string(d3d11 ? "d3d11:begin22" : "d3d9:begin10");
  EXPECT_EQ(std::string::npos, log.find(workPass)) << "drawn on a work surface after the resize: " << log;
  TakeCommand(velm::kCommandQuit2);
  velmtest::DispatchWaiting();
}

// Questions made when their frame starts, asked by the frame's own passes.
class QuestionsOfTheirFrame : public Questions {
 protected:
  // An application of `frames` frames, each placing a question of two
  // answers at (kX, kY), made when the frame starts, with the program that
  // `events` writes for the question's definition and the frame's number
  // (from 1).
  static aw::Application Written(int frames, const std::function<std::string(uint16_t, int)>& events) {
    aw::Application app;
    const uint16_t def = AddQuestion(app, kTwoAnswers);
    for (int f = 1; f <= frames; ++f) {
      aw::Frame frame;
      frame.Place(def, kX, kY);
      frame.events = aw::AssembleEvents(events(def, f));
      app.frames.push_back(frame);
    }
    return app;
  }
  // Makes the application and starts its first frame: its run frame, null
  // when it does not start.
  velm::RunFrame* Started(const aw::Application& app) {
    return Create(aw::WriteApplication(app).bytes) ? StartFirstFrame(app_) : nullptr;
  }
};

// Frames that fade in, run by the player's own steps on the standard
// transitions' library, found in the extraction folder as the packed program
// extracts it.
class QuestionsAtAFadeIn : public QuestionsOfTheirFrame {
 protected:
  void SetUp() override {
    QuestionsOfTheirFrame::SetUp();
    ASSERT_TRUE(wipe_.Copied());
  }
  velmtest::WipeLibraryExtraction wipe_;
};

// What a watch of the frame window saw while a question of frame 1 or 2
// waited: answer 2 shown (then clicked), or nothing, and only a click made
// blind after a minute of waiting.
struct ShownWatch {
  velm::PlayerApp* app = nullptr;
  POINT answer = {};
  DWORD waitingSince = 0;
  bool seen[2] = {}, blind[2] = {};
};
ShownWatch g_shown;

// Every few milliseconds: while a question waits (its frame paused), reads
// the pixel that the frame window shows where answer 2 is drawn (what was
// presented to the window on the display, not the frame's window surface);
// the button's face there in a visible window, the answer is clicked.
void CALLBACK WatchTheWindow(HWND, UINT, UINT_PTR, DWORD) {
  velm::PlayerApp* app = g_shown.app;
  const velm::RunFrame* run = app && app->Frame ? app->Frame->Run : nullptr;
  const int frame = app ? app->CurrentFrame : -1;
  if (!run || !run->PauseCount || frame < 0 || frame > 1 || g_shown.seen[frame] || g_shown.blind[frame]) {
    g_shown.waitingSince = 0;
    return;
  }
  const DWORD now = GetTickCount();
  if (!g_shown.waitingSince) g_shown.waitingSince = now;
  const POINT at = g_shown.answer;
  HDC dc = GetDC(run->FrameWindow);
  const COLORREF pixel = GetPixel(dc, at.x, at.y);
  ReleaseDC(run->FrameWindow, dc);
  const bool seen = IsWindowVisible(run->FrameWindow) && pixel == RGB(0xC0, 0xC0, 0xC0);
  if (!seen && now - g_shown.waitingSince < kHangMs) return;
  (seen ? g_shown.seen : g_shown.blind)[frame] = true;
  const LPARAM point = MAKELPARAM(g_shown.answer.x, g_shown.answer.y);
  PostMessageW(run->FrameWindow, WM_LBUTTONDOWN, MK_LBUTTON, point);
  PostMessageW(run->FrameWindow, WM_LBUTTONUP, 0, point);
}

// Two frames that fade in, each with a question made when it starts: the
// question waits until the frame is on screen, the first frame's windows
// shown and the second's image presented, so that its box is seen and its
// answer clicked where it shows; the answer's events run in the frame's
// program (frame n sets global value n, the first goes on to the second).
TEST_F(QuestionsAtAFadeIn, AQuestionMadeAtAFramesStartIsSeenAndAnswered) {
  aw::Application app =
      Written(2, [](uint16_t def, int f) { return OnAnswerTwo(def, f, f == 1 ? "  do frame 0\n" : ""); });
  aw::TransitionRecord fade;
  fade.transition = aw::FourCC("FADE");
  fade.durationMs = 200;
  fade.module = u"velmwipe";
  for (aw::Frame& frame : app.frames) frame.fadeIn = fade;
  ASSERT_NE(nullptr, Create(aw::WriteApplication(app).bytes));
  ASSERT_EQ(1, velm::StartAppRun(app_));
  g_shown = ShownWatch{};
  g_shown.app = app_;
  g_shown.answer = AnswerCentre(kTwoAnswers, 2);
  const UINT_PTR watch = SetTimer(nullptr, 0, 30, WatchTheWindow);
  ASSERT_NE(0u, watch);
  for (int f = 0; f < 2; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f + 1));
    const ULONGLONG end = GetTickCount64() + 2 * kHangMs;
    while (GetTickCount64() < end && velm::GetGlobalValue(app_, f)->Int == 0 && velm::StepAppRun(app_, 0)) {
    }
    EXPECT_TRUE(g_shown.seen[f]) << "answer 2 shown while the question waits";
    EXPECT_FALSE(g_shown.blind[f]);
    EXPECT_EQ(1, velm::GetGlobalValue(app_, f)->Int) << "answered";
    // An unanswered first frame goes on all the same.
    if (f == 0 && app_->CurrentFrame == 0 && app_->State == velm::kAppRunning) app_->Frame->EndCode = velm::kEndNext;
  }
  KillTimer(nullptr, watch);
  EXPECT_EQ(1, app_->CurrentFrame);
}

// Keys pressed while a question waits (here posted to the frame window as the
// system sends them), then answer 2 clicked.
struct KeyScript {
  int step = 0;
  uint32_t pauseCount = 0;
  POINT answer = {};
};
KeyScript g_keys;
void CALLBACK PressKeysThenAnswer(HWND, UINT, UINT_PTR timer, DWORD) {
  const velm::RunFrame* run = velm::CurrentRunFrame();
  const HWND window = run->FrameWindow;
  if (g_keys.step++ == 0) {
    for (WPARAM key : {'A', 'B', 'C'}) {
      PostMessageW(window, WM_KEYDOWN, key, 1);
      PostMessageW(window, WM_KEYUP, key, 0xC0000001);
    }
    return;
  }
  KillTimer(nullptr, timer);
  g_keys.pauseCount = run->PauseCount;
  const LPARAM point = MAKELPARAM(g_keys.answer.x, g_keys.answer.y);
  PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, point);
  PostMessageW(window, WM_LBUTTONUP, 0, point);
}

// No key ends a question's pause: keys pressed while it waits neither answer
// it, nor resume the frame under it (no "application resumed"), nor raise key
// events; the frame stays paused once, and keeps the resume key it had. So
// the pause its answer then asks for, the application's pause (which keeps
// the resume key) or the pause until any key, ends on the next key, unless
// the resume key is none: an ended pause (here the application's, paused and
// resumed before the question) leaves none, and the application's pause then
// ends on no key. The frame's program counts the answer in global value 1,
// the keys in 2 and the resumes in 3.
TEST_F(QuestionsOfTheirFrame, KeysNeitherAnswerNorEndItsPause) {
  const struct {
    const char* what;
    int action;
    bool pausedBefore, endsOnAKey;
  } cases[] = {{"pause the application", 3, false, true},
               {"pause until any key", 18, false, true},
               {"pause the application after an ended pause", 3, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const aw::Application app = Written(1, [&](uint16_t def, int) {
      return OnAnswerTwo(def, 1, "  do frame " + std::to_string(c.action) + "\n") + Counted("keyboard 8", 2) +
             Counted("frame 7", 3);
    });
    velm::RunFrame* run = Started(app);
    ASSERT_NE(nullptr, run);
    if (c.pausedBefore) {
      velm::PauseApplication();
      velm::ResumeApplication();
      ASSERT_EQ(0u, run->PauseCount);
      ASSERT_EQ(0, run->ResumeKey) << "no resume key";
    }
    const int32_t resumeKey = run->ResumeKey;
    g_keys = KeyScript{};
    g_keys.answer = AnswerCentre(kTwoAnswers, 2);
    g_fallbackFired = false;
    const UINT_PTR script = SetTimer(nullptr, 0, 100, PressKeysThenAnswer);
    const UINT_PTR fallback = SetTimer(nullptr, 0, kHangMs, FallbackQuit);
    ASSERT_TRUE(script && fallback);
    // The first pass asks the question.
    velm::StepAppRun(app_, 0);
    KillTimer(nullptr, script);
    KillTimer(nullptr, fallback);
    ASSERT_FALSE(g_fallbackFired);
    ASSERT_EQ(run, velm::CurrentRunFrame());
    EXPECT_EQ(1u, g_keys.pauseCount) << "paused while it waits";
    auto global = [&](int n) { return velm::GetGlobalValue(app_, n - 1)->Int; };
    EXPECT_EQ(1, global(1)) << "answered";
    EXPECT_EQ(0, global(2)) << "no key event";
    EXPECT_EQ(0, global(3)) << "not resumed";
    EXPECT_EQ(resumeKey, run->ResumeKey);
    EXPECT_EQ(1u, run->PauseCount) << "the answer's pause";
    PostMessageW(run->FrameWindow, WM_KEYDOWN, 'D', 1);
    velmtest::DispatchWaiting();
    EXPECT_EQ(c.endsOnAKey ? 0u : 1u, run->PauseCount)
        << (c.endsOnAKey ? "a key ends" : "no key ends") << " the answer's pause";
    EXPECT_EQ(c.endsOnAKey ? 1 : 0, global(3));
    EXPECT_EQ(0, global(2));
    TearDown();
    SetUp();
  }
}

// Menu commands chosen while a question waits (posted to the main window as
// the menu sends them), then, unless the question has ended, answer 2
// clicked.
struct MenuScript {
  UINT command = 0, clickAfterMs = 0;
  UINT_PTR timer = 0;
  int step = 0;
  bool clicked = false;
  POINT answer = {};
};
MenuScript g_menu;
void CALLBACK ChooseThenAnswer(HWND, UINT, UINT_PTR timer, DWORD) {
  const velm::RunFrame* run = velm::CurrentRunFrame();
  if (g_menu.step++ == 0) {
    PostMessageW(velm::Host.MainWindow, WM_COMMAND, g_menu.command, 0);
    KillTimer(nullptr, timer);
    g_menu.timer = SetTimer(nullptr, 0, g_menu.clickAfterMs, ChooseThenAnswer);
    return;
  }
  KillTimer(nullptr, timer);
  g_menu.clicked = true;
  const LPARAM point = MAKELPARAM(g_menu.answer.x, g_menu.answer.y);
  PostMessageW(run->FrameWindow, WM_LBUTTONDOWN, MK_LBUTTON, point);
  PostMessageW(run->FrameWindow, WM_LBUTTONUP, 0, point);
}

// The menu's commands under the box: restart ends the question at once with
// no answer (the frame is to end; nothing waits for a click), and the pause
// dialog, closed while the question still holds the frame's pause, raises no
// "application resumed": the frame does not go on before the answer, which
// then comes as usual. The frame's program counts the answer in global value
// 1 and the resumes in 2. The click comes 60 s after the command for restart
// (only should the question wait), at once after it for the dialog.
TEST_F(QuestionsOfTheirFrame, MenuCommandsUnderTheBox) {
  const struct {
    const char* what;
    UINT command;
    UINT clickAfterMs;
    bool answered;
  } cases[] = {{"restart", velm::kCommandRestart, 60000, false}, {"the pause dialog", velm::kCommandPause, 100, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const aw::Application app =
        Written(1, [&](uint16_t def, int) { return OnAnswerTwo(def, 1) + Counted("frame 7", 2); });
    velm::RunFrame* run = Started(app);
    ASSERT_NE(nullptr, run);
    const velm::PlayerDialogRoutines dialogs = velm::PlayerDialogs;
    velm::PlayerDialogs.pause = [](HWND) -> INT_PTR { return IDOK; };
    g_menu = MenuScript{};
    g_menu.command = c.command;
    g_menu.clickAfterMs = c.clickAfterMs;
    g_menu.answer = AnswerCentre(kTwoAnswers, 2);
    g_menu.timer = SetTimer(nullptr, 0, 100, ChooseThenAnswer);
    ASSERT_NE(0u, g_menu.timer);
    // The first pass asks the question; the frame's end that restart asks
    // for is left to the step after it.
    const int32_t request = velm::RunFramePass();
    const bool clicked = g_menu.clicked;
    if (!clicked) KillTimer(nullptr, g_menu.timer);
    velm::PlayerDialogs = dialogs;
    EXPECT_EQ(c.answered, clicked) << "answered by a click";
    EXPECT_EQ(c.answered ? 1 : 0, velm::GetGlobalValue(app_, 0)->Int) << "answered";
    EXPECT_EQ(0, velm::GetGlobalValue(app_, 1)->Int) << "not resumed";
    EXPECT_EQ(c.answered ? 0 : velm::kEndRestartApp, request);
    TearDown();
    SetUp();
  }
}

// The pause dialog closed tells the application it goes on ("after pause",
// counted by the frame's program in global value 2) whatever holds the
// frame's pause, its own pause until a key among them, but not while a
// question waits for its answer: the frame goes on only after the answer
// (global value 1). The dialog is chosen after a pass, or, for the question,
// while it waits, and answer 2 clicked after it; once the question is
// answered, the dialog chosen again tells it. The dialog is shown each time
// it is chosen.
int g_pauseDialogs = 0;
TEST_F(QuestionsOfTheirFrame, ThePauseDialogRaisesAfterPauseUnlessAQuestionWaits) {
  const struct {
    const char* what;
    bool question;
    const char* atStart;  // the actions of an event at the frame's start
    int raised;
  } cases[] = {{"nothing paused", false, "", 1},
               {"paused by the application until its key", false, "  do frame 17\n    14 'K'\n", 1},
               {"a question waiting", true, "", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    aw::Application app;
    const uint16_t def = AddQuestion(app, kTwoAnswers);
    aw::Frame frame;
    if (c.question) frame.Place(def, kX, kY);
    std::string events = OnAnswerTwo(def, 1) + Counted("frame 7", 2);
    if (*c.atStart) events += std::string("event\n  if frame 0\n") + c.atStart + "end\n";
    frame.events = aw::AssembleEvents(events);
    app.frames.push_back(frame);
    velm::RunFrame* run = Started(app);
    ASSERT_NE(nullptr, run);
    const velm::PlayerDialogRoutines dialogs = velm::PlayerDialogs;
    g_pauseDialogs = 0;
    velm::PlayerDialogs.pause = [](HWND) -> INT_PTR { return ++g_pauseDialogs, IDOK; };
    g_fallbackFired = false;
    const UINT_PTR fallback = SetTimer(nullptr, 0, kHangMs, FallbackQuit);
    ASSERT_NE(0u, fallback);
    if (c.question) {
      g_menu = MenuScript{};
      g_menu.command = velm::kCommandPause;
      g_menu.clickAfterMs = 100;
      g_menu.answer = AnswerCentre(kTwoAnswers, 2);
      g_menu.timer = SetTimer(nullptr, 0, 100, ChooseThenAnswer);
      ASSERT_NE(0u, g_menu.timer);
    }
    // The first pass asks the question, or pauses until its key.
    velm::StepAppRun(app_, 0);
    auto afterPause = [&] { return velm::GetGlobalValue(app_, 1)->Int; };
    if (c.question) {
      EXPECT_TRUE(g_menu.clicked) << "chosen while the question waited";
      if (!g_menu.clicked) KillTimer(nullptr, g_menu.timer);
      EXPECT_EQ(1, g_pauseDialogs) << "the dialog shown while the question waited";
      EXPECT_EQ(c.raised, afterPause()) << "\"after pause\" raised while the question waited";
      SendMessageW(velm::Host.MainWindow, WM_COMMAND, velm::kCommandPause, 0);
      EXPECT_EQ(2, g_pauseDialogs) << "the dialog shown again";
      EXPECT_EQ(c.raised + 1, afterPause()) << "\"after pause\" raised once the question was answered";
    } else {
      if (*c.atStart) {
        EXPECT_EQ(1u, run->PauseCount);
        EXPECT_EQ('K', run->ResumeKey);
      }
      SendMessageW(velm::Host.MainWindow, WM_COMMAND, velm::kCommandPause, 0);
      EXPECT_EQ(*c.atStart ? 1u : 0u, run->PauseCount) << "the application's pause still waits for its key";
      EXPECT_EQ(1, g_pauseDialogs) << "the dialog shown";
      EXPECT_EQ(c.raised, afterPause()) << "\"after pause\" raised";
    }
    KillTimer(nullptr, fallback);
    velm::PlayerDialogs = dialogs;
    EXPECT_FALSE(g_fallbackFired);
    EXPECT_EQ(c.question ? 1 : 0, velm::GetGlobalValue(app_, 0)->Int) << "answered";
    TearDown();
    SetUp();
  }
}

// What the frame's end request was while the question waited, then answer 2
// clicked.
struct RequestWhileWaiting {
  int16_t request = 0;
  uint32_t pauseCount = 0;
  bool clicked = false;
  POINT answer = {};
};
RequestWhileWaiting g_request;
void CALLBACK NoteTheRequestThenAnswer(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  const velm::RunFrame* run = velm::CurrentRunFrame();
  g_request.request = run->EndRequest;
  g_request.pauseCount = run->PauseCount;
  g_request.clicked = true;
  const POINT at = g_request.answer;
  PostMessageW(run->FrameWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
  PostMessageW(run->FrameWindow, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
}

// A request to end or pause the frame made earlier in the pass that asks the
// question does not end it: an object handled before the question (placed
// before it) ends its animation in the first pass, and the frame's program
// answers that at once with the pause action or the next frame. The question
// waits with that request made, and answer 2 reaches the program (global
// value 1); the request is carried out after the pass, as without a
// question: the frame paused, or the next frame running.
TEST_F(QuestionsOfTheirFrame, ARequestMadeEarlierInItsPassDoesNotEndIt) {
  const struct {
    const char* what;
    int action;  // of the frame-control object
    int16_t request;
  } cases[] = {{"the pause action", 3, velm::kEndPause}, {"the next frame", 0, velm::kEndNext}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    aw::Application app;
    aw::ObjectData square;
    square.flags = 0x0330;
    aw::AnimationDirection once;
    once.minSpeed = once.maxSpeed = 200;  // two frames' time a pass: ended in the first
    once.repeat = 1;
    once.frames = {app.AddImage(aw::ImageItem::FromPicture(aw::Picture(16, 16, 0x00FF00), aw::kMode24, 0, 0))};
    aw::Animation animation;
    animation.directions[0] = once;
    square.animations = {animation};
    const uint16_t squareDef = app.AddDefinition(aw::kAnimatedObject, u"Square", square.Encode(app.text));
    const uint16_t def = AddQuestion(app, kTwoAnswers);
    aw::Frame first;
    first.Place(squareDef, kX + 300, kY);
    first.Place(def, kX, kY);
    first.events = aw::AssembleEvents(OnAnswerTwo(def, 1) + "event\n  if active@" + std::to_string(squareDef) +
                                      " 1\n    10 0\n  do frame " + std::to_string(c.action) + "\nend\n");
    app.frames = {first, aw::Frame{}};
    velm::RunFrame* run = Started(app);
    ASSERT_NE(nullptr, run);
    g_request = RequestWhileWaiting{};
    g_request.answer = AnswerCentre(kTwoAnswers, 2);
    g_fallbackFired = false;
    const UINT_PTR script = SetTimer(nullptr, 0, 100, NoteTheRequestThenAnswer);
    const UINT_PTR fallback = SetTimer(nullptr, 0, kHangMs, FallbackQuit);
    ASSERT_TRUE(script && fallback);
    velm::StepAppRun(app_, 0);
    KillTimer(nullptr, script);
    KillTimer(nullptr, fallback);
    EXPECT_FALSE(g_fallbackFired);
    EXPECT_TRUE(g_request.clicked) << "the question waited";
    if (g_request.clicked) {
      EXPECT_EQ(c.request, g_request.request) << "the request made before the question was asked";
      EXPECT_EQ(1u, g_request.pauseCount) << "the question's pause alone";
    }
    EXPECT_EQ(1, velm::GetGlobalValue(app_, 0)->Int) << "answered";
    if (c.request == velm::kEndPause) {
      EXPECT_EQ(0, app_->CurrentFrame);
      EXPECT_EQ(run, velm::CurrentRunFrame());
      EXPECT_EQ(1u, run->PauseCount) << "paused after the pass";
    } else {
      EXPECT_EQ(1, app_->CurrentFrame) << "the next frame runs";
    }
    TearDown();
    SetUp();
  }
}

// A click on an answer, posted by a timer once the question waits.
HWND g_clicked = nullptr;
POINT g_clickAt = {};
void CALLBACK ClickAnswer(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  PostMessageW(g_clicked, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(g_clickAt.x, g_clickAt.y));
  PostMessageW(g_clicked, WM_LBUTTONUP, 0, MAKELPARAM(g_clickAt.x, g_clickAt.y));
}

// An application that keeps running while it is paused is stepped by its
// keep-alive timer with its window busy meanwhile: a question asked in that
// pass takes a click waiting in the queue, or one that comes after the timer
// has ticked under the box, where the busy window keeps those ticks from
// stepping the application again. One pass runs, and the frame's program
// counts the answer in global value 1. Only the question takes messages in
// such a pass: when its answer goes on to the next frame, which the frame
// leaves with a fade-out (a fade whose steps pump the messages), a quit
// command queued behind the click still waits once the pass is over and the
// application has not quit. (Should the question take nothing, a watch ends
// it after a minute by telling the application to quit.)
TEST_F(QuestionsAtAFadeIn, AskedWhileTheWindowIsBusyItTakesItsClicks) {
  const struct {
    const char* what;
    UINT clickAfterMs;
    bool toTheNextFrame;
  } cases[] = {{"a click waiting in the queue", 0, false},
               {"a click after keep-alive ticks", 300, false},
               {"a click and a quit command waiting, the answer going on to the next frame", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    aw::Application app =
        Written(1, [&](uint16_t def, int) { return OnAnswerTwo(def, 1, c.toTheNextFrame ? "  do frame 0\n" : ""); });
    app.header.flags2 = velm::kFlags2RunWhilePaused;
    if (c.toTheNextFrame) {
      // A fade that lasts well beyond the test.
      aw::TransitionRecord fade;
      fade.transition = aw::FourCC("FADE");
      fade.durationMs = 600000;
      fade.module = u"velmwipe";
      app.frames[0].fadeOut = fade;
    }
    velm::RunFrame* run = Started(app);
    ASSERT_NE(nullptr, run);
    g_clicked = FrameWindow();
    g_clickAt = AnswerCentre(kTwoAnswers, 2);
    if (c.clickAfterMs) {
      ASSERT_NE(0u, SetTimer(nullptr, 0, c.clickAfterMs, ClickAnswer));
    } else {
      Click(WM_LBUTTONDOWN, g_clickAt);
      Click(WM_LBUTTONUP, g_clickAt);
    }
    if (c.toTheNextFrame) PostMessageW(velm::Host.MainWindow, WM_COMMAND, velm::kCommandQuit, 0);
    HANDLE stepped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, stepped);
    const uint32_t passes = run->LoopCount;
    velm::PauseApplication();
    EXPECT_NE(0u, app_->KeepAliveTimer);
    std::thread watch([stepped, run] {
      if (WaitForSingleObject(stepped, kHangMs) == WAIT_TIMEOUT)
        __atomic_store_n(&run->EndRequest, static_cast<int16_t>(velm::kEndQuit), __ATOMIC_SEQ_CST);
    });
    SendMessageW(velm::Host.MainWindow, WM_TIMER, velm::kStepTimer, 0);
    SetEvent(stepped);
    watch.join();
    CloseHandle(stepped);
    velm::ResumeApplication();
    EXPECT_EQ(1, velm::GetGlobalValue(app_, 0)->Int) << "answered";
    if (c.toTheNextFrame) {
      EXPECT_NE(velm::kAppQuit, app_->State);
      EXPECT_TRUE(TakeCommand(velm::kCommandQuit)) << "the quit command still waits";
    } else {
      const bool goesOn = app_->Frame && app_->Frame->Run == run;
      EXPECT_TRUE(goesOn) << "the frame goes on";
      if (goesOn) {
        EXPECT_EQ(passes + 1, run->LoopCount) << "one pass";
      }
    }
    EXPECT_EQ(0u, app_->windowBusy);
    TearDown();
    SetUp();
  }
}

// ---- A sub-application's question, and what ends its wait ----

// What happens while a sub-application's question waits. Its application or
// one above it ended, restarted or replaced, or its box no longer seen, ends
// the wait with no answer; the last four change nothing for good, or end
// nothing (a pause stops no frame for good), and the question still waits
// and is answered.
enum class Meanwhile {
  kMainWindowClosed,    // WM_CLOSE to the main window
  kRestart,             // the menu's restart
  kQuitCommand,         // the menu's quit
  kHidden,              // a pop-up closed (it hides on close); else hidden by the parent's key event
  kFullScreen,          // full screen entered from the menu
  kReplaced,            // the parent's key event loads another application into the object
  kMinimisedRestored,   // the main window minimised, then restored at the next look
  kFullScreenOnAndOff,  // full screen entered and left again at once
  kHiddenAndShown,      // the parent's key event hides the window and shows it again
  kParentPaused,        // the parent's key event asks for its own pause
  kNothing,
};

// Which application asks: the sub-application the top application's object
// runs, that one running modal (its loop pausing the top application), a
// modal sub-application inside it, or one inside it asking while the frame
// that holds it has a request to end made before (at the frame's start,
// by the top application's program).
enum class Asking { kTheSubApplication, kModal, kAModalOneInside, kOneInsideWhoseFrameIsToEnd };

struct SubAppQuestionRow {
  const char* what;
  Display display;
  Place place;
  Meanwhile meanwhile;
  bool ends;  // the wait ends with no answer; else it still waits and is answered
  Asking asking = Asking::kTheSubApplication;
};

// The asking application's global value that marks the question whose wait
// the row watches (a restarted one asks again, unmarked).
constexpr int kMarkIndex = 9, kMark = 4321;

// The nested application that the top application's sub-application object
// runs now, found afresh: the object, or the application it ran, may be
// gone.
velm::PlayerApp* RunningChild(velm::PlayerApp* top) {
  const velm::RunFrame* run = top && top->Frame && top->Frame->RunFrameExists == 1 ? top->Frame->Run : nullptr;
  for (uint32_t i = 0; run && i < run->MaxObjects; ++i)
    if (ObjectRecord* o = run->ObjectTable[i].object; o && o->ObjectType == velm::kTypeSubApplication)
      return velm::SubAppOf(o)->RunningApp;
  return nullptr;
}

// The application that asks: the innermost one the top application runs.
velm::PlayerApp* AskingApp(velm::PlayerApp* top) {
  velm::PlayerApp* app = RunningChild(top);
  while (velm::PlayerApp* inside = RunningChild(app)) app = inside;
  return app;
}

// Whether the application's frame has run a few passes: its events may be
// set off.
bool FrameHasRun(const velm::PlayerApp* app) {
  return app && app->Frame && app->Frame->Run && app->Frame->Run->LoopCount > 2;
}

// The files of the sub-application tables: an application written as `name`
// in a window of 320 x 240.
std::wstring WriteNestedFile(velmtest::TempFolder& folder, const wchar_t* name, aw::Application app) {
  app.header.windowWidth = 320;
  app.header.windowHeight = 240;
  if (app.frames.empty()) app.frames.push_back(aw::Frame{});
  return folder.Make(name, aw::WriteApplication(app).bytes);
}
// One whose frame of 320 x 240 runs `file` in a child window with these
// options, its definition's object flags `defFlags` and the frame's events
// those `events` gives for its handle; `frames` frames in all; written as
// `name`.
std::wstring WriteRunningInside(velmtest::TempFolder& folder, const std::wstring& file, uint32_t options,
                                uint32_t defFlags = 0, const std::function<std::string(uint16_t def)>& events = {},
                                size_t frames = 1, const wchar_t* name = L"runs.vln") {
  aw::Application runs;
  aw::SubApplicationRecord inside;
  inside.file = std::u16string(file.begin(), file.end());
  inside.options = options;
  aw::ObjectData data;
  data.flags = defFlags;
  data.kindData = inside.Encode(aw::TextForm::Wide);
  const uint16_t def = runs.AddDefinition(aw::kSubApplication, u"Sub", data.Encode(aw::TextForm::Wide));
  aw::Frame runsFrame;
  runsFrame.Place(def, 0, 0);
  if (events) runsFrame.events = aw::AssembleEvents(events(def));
  runsFrame.header.width = 320;
  runsFrame.header.height = 240;
  runs.frames.push_back(runsFrame);
  runs.frames.resize(frames);
  return WriteNestedFile(folder, name, runs);
}

// A question of the application waits for its answer: its frame is paused
// and the question is there.
bool QuestionWaits(const velm::PlayerApp* app) {
  return app && app->Frame && app->Frame->Run && app->Frame->Run->PauseCount && QuestionOf(app);
}

struct SubAppWatch {
  velm::PlayerApp* top = nullptr;
  SubAppQuestionRow row = {};
  int steps = 0;                      // steps of the change made
  bool stillWaiting = false, answerClicked = false, askedAgain = false;
  ULONGLONG changedAt = 0, endedAt = 0;  // the change that should end the wait; the wait's end
};
SubAppWatch g_sub;

// One step of the change (the main window minimised and restored takes two,
// one at each look; every other change one).
void ChangeWhileItWaits(velm::PlayerApp* child) {
  const HWND main = velm::Host.MainWindow;
  const int step = g_sub.steps++;
  switch (g_sub.row.meanwhile) {
    case Meanwhile::kMainWindowClosed:
      PostMessageW(main, WM_CLOSE, 0, 0);
      return;
    case Meanwhile::kRestart:
      PostMessageW(main, WM_COMMAND, velm::kCommandRestart, 0);
      return;
    case Meanwhile::kQuitCommand:
      PostMessageW(main, WM_COMMAND, velm::kCommandQuit, 0);
      return;
    case Meanwhile::kHidden:
      if (g_sub.row.place == Place::kPopup)
        PostMessageW(child->FrameWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
      else
        PostMessageW(main, WM_KEYDOWN, 'K', 1);
      return;
    case Meanwhile::kFullScreen:
      PostMessageW(main, WM_COMMAND, velm::kCommandFullScreen, 0);
      return;
    case Meanwhile::kReplaced:
      PostMessageW(main, WM_KEYDOWN, 'K', 1);
      return;
    case Meanwhile::kMinimisedRestored:
      ShowWindow(main, step == 0 ? SW_MINIMIZE : SW_RESTORE);
      // The system hides the pop-ups a window owns while it is minimised,
      // and shows them again with it; Wine does not: done as it does.
      ShowOwnedPopups(main, step == 0 ? FALSE : TRUE);
      return;
    case Meanwhile::kFullScreenOnAndOff:
      PostMessageW(main, WM_COMMAND, velm::kCommandFullScreen, 0);
      PostMessageW(main, WM_COMMAND, velm::kCommandFullScreen, 0);
      return;
    case Meanwhile::kHiddenAndShown:
    case Meanwhile::kParentPaused:
      PostMessageW(main, WM_KEYDOWN, 'K', 1);
      return;
    case Meanwhile::kNothing:
      return;
  }
}

// Every few milliseconds, from the pumps of the waits and of the frames'
// passes: the first question seen waiting is marked and the row's change
// made while it waits (step by step at each look); its wait's end is noted
// when it no longer waits. A question that still waits after the whole
// change gets answer 2 clicked where its box shows. Another question asked
// (the restarted application's) is ended by the quit command.
void CALLBACK WatchTheSubApplication(HWND, UINT, UINT_PTR, DWORD) {
  SubAppWatch& w = g_sub;
  velm::PlayerApp* child = AskingApp(w.top);
  const bool waits = QuestionWaits(child);
  const bool marked = waits && velm::GetGlobalValue(child, kMarkIndex)->Int == kMark;
  if (w.changedAt && !w.endedAt && !marked) w.endedAt = GetTickCount64();
  if (!waits) return;
  if (!marked) {
    if (!w.changedAt) {
      velm::RunValue mark{};
      mark.Int = kMark;
      velm::SetGlobalValue(child, kMarkIndex, mark);
      w.changedAt = GetTickCount64();
      ChangeWhileItWaits(child);
    } else if (!w.askedAgain) {
      w.askedAgain = true;
      PostMessageW(velm::Host.MainWindow, WM_COMMAND, velm::kCommandQuit, 0);
    }
    return;
  }
  if (w.steps < (w.row.meanwhile == Meanwhile::kMinimisedRestored ? 2 : 1)) {
    // The main window stays minimised a while, the queue empty meanwhile.
    if (w.steps == 1 && GetTickCount64() - w.changedAt < 300) return;
    ChangeWhileItWaits(child);
    return;
  }
  if (w.row.ends || w.answerClicked) return;
  w.stillWaiting = true;
  const bool onTheModule = w.row.display != Display::kNone;
  const Image image = onTheModule ? ReadSurface(GetWindowSurface(child->FrameDisplayWindow, 0))
                                  : velmtest::ReadClientArea(child->FrameWindow);
  DrawnBox drawn;
  if (!FindBox(image, 2, &drawn)) return;
  w.answerClicked = true;
  PostClick(child->FrameWindow, Centre(drawn.answers[1]));
}

class SubApplicationQuestions : public Questions {
 protected:
  void RunRow(const SubAppQuestionRow& row);
};

// A sub-application of each form (a child window, docked, a pop-up that
// hides when it is closed), without a display module and on Direct3D 9
// through the test module, whose frame makes a question at its start (answer
// 2 sets its global value 1); or the same running modal, or running a modal
// one that asks (a modal loop waiting inside the object's step). A key
// pressed runs the top application's program, which hides the
// sub-application, or hides and shows it again, or loads another application
// into its object, or pauses the top application, as the row asks. While the
// question waits, the row's change is made (`Meanwhile`): where it ends the
// wait, the wait ends with no answer at once (not by the test's own quit a
// minute later); the
// application asked to quit quits, the one restarted asks again, a hidden
// one or one behind full screen goes on without an answer, a replaced one is
// replaced (on guard pages: nothing of it is read once it is freed). Where
// it does not, the question still waits after the change and is answered.
// Each row runs in a child process; its waits end on what they wait for, a
// minute bounding a hang.
void SubApplicationQuestions::RunRow(const SubAppQuestionRow& r) {
  using Record = aw::SubApplicationRecord;
  constexpr uint32_t kHideOnClose = 0x8000;
  if (r.display != Display::kNone) UseTestModule();
  const bool replaced = r.meanwhile == Meanwhile::kReplaced;
  if (replaced) velm::SetGuardPageMode(true);
  const bool requestBefore = r.asking == Asking::kOneInsideWhoseFrameIsToEnd;
  aw::Application asking;
  constexpr uint32_t kNotCreatedByTheFrame = 0x20000;
  const uint16_t question = AddQuestion(asking, kTwoAnswers, u"Question", requestBefore ? kNotCreatedByTheFrame : 0);
  aw::Frame askingFrame;
  askingFrame.Place(question, kX, kY);
  std::string askingEvents = OnAnswerTwo(question, 1);
  if (requestBefore) {
    // Made by its first pass (global value 5 counts it), asked at the next.
    const std::string def = std::to_string(question);
    askingEvents += "event\n  if system 7 eachpass\n    51 short 5\n    23 = 0\n  do system 5\n    51 short 5\n    22 1\n"
                    "  do question@" + def + " 80\n    21 x=" + std::to_string(kX) + " y=" + std::to_string(kY) +
                    " def=" + def + "\nend\n";
  }
  askingFrame.events = aw::AssembleEvents(askingEvents);
  askingFrame.header.width = 320;
  askingFrame.header.height = 240;
  asking.frames.push_back(askingFrame);
  std::wstring file = WriteNestedFile(folder_, L"child.vln", asking);
  if (r.asking == Asking::kAModalOneInside || requestBefore) {
    // The application the object runs runs the asking one in a child
    // window: modal, or sharing its global values, with a second frame to
    // go on to.
    file = requestBefore ? WriteRunningInside(folder_, file, Record::kShareGlobals, 0, nullptr, 2)
                         : WriteRunningInside(folder_, file, Record::kModal);
  }
  const std::wstring otherFile = WriteNestedFile(folder_, L"other.vln", aw::Application{});

  aw::Application top;
  Record record;
  record.file = std::u16string(file.begin(), file.end());
  record.options = r.place == Place::kDocked  ? uint32_t{Record::kDocked}
                   : r.place == Place::kPopup ? uint32_t{Record::kPopup} | kHideOnClose
                                              : 0u;
  if (r.asking == Asking::kModal) record.options |= Record::kModal;
  const uint16_t sub = velmtest::AddSubApplication(top, record);
  aw::Frame frame;
  frame.Place(sub, 20, 10);
  const std::string otherPath = velmtest::AssemblerEscaped(otherFile);
  // The parent's key event: any key pressed runs the row's actions on the
  // object.
  const std::string object = "subapp@" + std::to_string(sub);
  std::string actions;
  if (r.meanwhile == Meanwhile::kHidden || r.meanwhile == Meanwhile::kHiddenAndShown)
    actions += "  do " + object + " 89\n";
  if (r.meanwhile == Meanwhile::kHiddenAndShown) actions += "  do " + object + " 88\n";
  if (replaced) actions += "  do " + object + " 85\n    40 \"" + otherPath + "\"\n";
  if (r.meanwhile == Meanwhile::kParentPaused) actions += "  do frame 3\n";
  std::string events = actions.empty() ? "" : "event\n  if keyboard 8\n" + actions + "end\n";
  // At the start of the frame the object's application is asked to go on to
  // its next frame: its frame is to end when the application inside it asks.
  if (requestBefore) events += "event\n  if frame 0\n  do " + object + " 82\nend\n";
  if (!events.empty()) frame.events = aw::AssembleEvents(events);
  top.frames.push_back(frame);
  if (r.display == Display::kDirect3D9) top.header.flags3 = 0x4000;  // a display module
  top.header.flags1 |= velm::kHeaderFullScreenAllowed;
  ASSERT_NE(nullptr, Create(aw::WriteApplication(top).bytes));
  ASSERT_NE(nullptr, StartFirstFrame(app_));
  ASSERT_EQ(r.display == Display::kNone ? 0 : 0x10, velm::Host.DisplayFlags & 0x50);
  ASSERT_NE(nullptr, RunningChild(app_));

  g_sub = SubAppWatch{};
  g_sub.top = app_;
  g_sub.row = r;
  g_fallbackFired = false;
  const UINT_PTR watch = SetTimer(nullptr, 0, 30, WatchTheSubApplication);
  const UINT_PTR fallback = SetTimer(nullptr, 0, kHangMs, FallbackQuit);
  ASSERT_TRUE(watch && fallback);
  // The top application quits when asked to, or after its restart (the
  // question asked again ended by a quit command); otherwise the steps end
  // once the watched wait has ended.
  const bool quits = r.meanwhile == Meanwhile::kMainWindowClosed || r.meanwhile == Meanwhile::kQuitCommand ||
                     r.meanwhile == Meanwhile::kRestart;
  for (const ULONGLONG start = GetTickCount64(); GetTickCount64() - start < 2 * kHangMs; Sleep(1)) {
    const int running = velm::StepAppRun(app_, 0);
    if (g_sub.changedAt && !g_sub.endedAt) g_sub.endedAt = GetTickCount64();
    if (!running || (g_sub.endedAt && !quits)) break;
  }
  KillTimer(nullptr, watch);
  KillTimer(nullptr, fallback);
  velm::SetGuardPageMode(false);

  EXPECT_NE(0u, g_sub.changedAt) << "the question waited";
  EXPECT_NE(0u, g_sub.endedAt) << "the wait ended";
  // What ends the wait is the change, not the test's own answer a minute
  // later; how long it took is told, not judged: a busy machine may take
  // seconds to run the player's thread again.
  const ULONGLONG took = g_sub.endedAt && g_sub.changedAt ? g_sub.endedAt - g_sub.changedAt : 0;
  EXPECT_FALSE(g_fallbackFired) << "the wait ended by itself (" << took << " ms after the change)";
  EXPECT_EQ(nullptr, GetCapture());
  if (r.ends) {
    EXPECT_FALSE(g_sub.answerClicked);
  } else {
    EXPECT_TRUE(g_sub.stillWaiting) << "still waiting after the change";
    EXPECT_TRUE(g_sub.answerClicked);
  }
  if (quits) {
    EXPECT_EQ(velm::kAppQuit, app_->State) << "the player quits";
    EXPECT_EQ(r.meanwhile == Meanwhile::kRestart, g_sub.askedAgain) << "restarted, it asked again";
    return;
  }
  velm::PlayerApp* child = RunningChild(app_);
  ASSERT_NE(nullptr, child) << "the sub-application runs";
  if (replaced) {
    EXPECT_EQ(0, velm::GetGlobalValue(child, kMarkIndex)->Int) << "another application";
    EXPECT_EQ(otherFile, std::wstring(child->FileName ? child->FileName : L""));
    return;
  }
  child = AskingApp(app_);
  ASSERT_NE(nullptr, child);
  EXPECT_EQ(kMark, velm::GetGlobalValue(child, kMarkIndex)->Int) << "the same application";
  EXPECT_EQ(r.ends ? 0 : 1, velm::GetGlobalValue(child, 0)->Int) << "answer 2";
}

constexpr Place kChild = Place::kChildWindow, kDocked = Place::kDocked, kPopup = Place::kPopup;

TEST_F(SubApplicationQuestions, TheWaitEndsWithItsApplicationOrItsBox) {
  using M = Meanwhile;
  const std::vector<SubAppQuestionRow> rows = {
      {"no module, a child window, the main window closed", kNone, kChild, M::kMainWindowClosed, true},
      {"no module, docked, the main window closed", kNone, kDocked, M::kMainWindowClosed, true},
      {"no module, a pop-up, the main window closed", kNone, kPopup, M::kMainWindowClosed, true},
      {"Direct3D 9, a child window, the main window closed", kD3D9, kChild, M::kMainWindowClosed, true},
      {"Direct3D 9, docked, the main window closed", kD3D9, kDocked, M::kMainWindowClosed, true},
      {"Direct3D 9, a pop-up, the main window closed", kD3D9, kPopup, M::kMainWindowClosed, true},
      {"no module, a child window, restart", kNone, kChild, M::kRestart, true},
      {"no module, docked, restart", kNone, kDocked, M::kRestart, true},
      {"no module, a pop-up, restart", kNone, kPopup, M::kRestart, true},
      {"Direct3D 9, a child window, restart", kD3D9, kChild, M::kRestart, true},
      {"Direct3D 9, docked, restart", kD3D9, kDocked, M::kRestart, true},
      {"Direct3D 9, a pop-up, restart", kD3D9, kPopup, M::kRestart, true},
      {"no module, a child window, the quit command", kNone, kChild, M::kQuitCommand, true},
      {"no module, docked, the quit command", kNone, kDocked, M::kQuitCommand, true},
      {"no module, a pop-up, the quit command", kNone, kPopup, M::kQuitCommand, true},
      {"Direct3D 9, a child window, the quit command", kD3D9, kChild, M::kQuitCommand, true},
      {"Direct3D 9, docked, the quit command", kD3D9, kDocked, M::kQuitCommand, true},
      {"Direct3D 9, a pop-up, the quit command", kD3D9, kPopup, M::kQuitCommand, true},
      {"no module, a child window hidden", kNone, kChild, M::kHidden, true},
      {"no module, docked, hidden", kNone, kDocked, M::kHidden, true},
      {"no module, a pop-up closed", kNone, kPopup, M::kHidden, true},
      {"Direct3D 9, a child window hidden", kD3D9, kChild, M::kHidden, true},
      {"Direct3D 9, docked, hidden", kD3D9, kDocked, M::kHidden, true},
      {"Direct3D 9, a pop-up closed", kD3D9, kPopup, M::kHidden, true},
      {"Direct3D 9, a child window, full screen", kD3D9, kChild, M::kFullScreen, true},
      {"Direct3D 9, docked, full screen", kD3D9, kDocked, M::kFullScreen, false},
      {"Direct3D 9, a pop-up, full screen", kD3D9, kPopup, M::kFullScreen, false},
      {"no module, a child window replaced", kNone, kChild, M::kReplaced, true},
      {"no module, docked, replaced", kNone, kDocked, M::kReplaced, true},
      {"no module, a pop-up replaced", kNone, kPopup, M::kReplaced, true},
      {"Direct3D 9, a child window replaced", kD3D9, kChild, M::kReplaced, true},
      {"Direct3D 9, docked, replaced", kD3D9, kDocked, M::kReplaced, true},
      {"Direct3D 9, a pop-up replaced", kD3D9, kPopup, M::kReplaced, true},
      {"no module, a child window, minimised and restored", kNone, kChild, M::kMinimisedRestored, false},
      {"no module, docked, minimised and restored", kNone, kDocked, M::kMinimisedRestored, false},
      {"no module, a pop-up, minimised and restored", kNone, kPopup, M::kMinimisedRestored, false},
      {"Direct3D 9, a child window, minimised and restored", kD3D9, kChild, M::kMinimisedRestored, false},
      {"Direct3D 9, docked, minimised and restored", kD3D9, kDocked, M::kMinimisedRestored, false},
      {"Direct3D 9, a pop-up, minimised and restored", kD3D9, kPopup, M::kMinimisedRestored, false},
      {"no module, a child window, full screen on and off", kNone, kChild, M::kFullScreenOnAndOff, false},
      {"no module, docked, full screen on and off", kNone, kDocked, M::kFullScreenOnAndOff, false},
      {"no module, a pop-up, full screen on and off", kNone, kPopup, M::kFullScreenOnAndOff, false},
      {"Direct3D 9, a child window, full screen on and off", kD3D9, kChild, M::kFullScreenOnAndOff, false},
      {"Direct3D 9, docked, full screen on and off", kD3D9, kDocked, M::kFullScreenOnAndOff, false},
      {"Direct3D 9, a pop-up, full screen on and off", kD3D9, kPopup, M::kFullScreenOnAndOff, false},
      {"no module, a child window hidden and shown", kNone, kChild, M::kHiddenAndShown, false},
      {"no module, docked, hidden and shown", kNone, kDocked, M::kHiddenAndShown, false},
      {"no module, a pop-up hidden and shown", kNone, kPopup, M::kHiddenAndShown, false},
      {"Direct3D 9, a child window hidden and shown", kD3D9, kChild, M::kHiddenAndShown, false},
      {"Direct3D 9, docked, hidden and shown", kD3D9, kDocked, M::kHiddenAndShown, false},
      {"Direct3D 9, a pop-up hidden and shown", kD3D9, kPopup, M::kHiddenAndShown, false},
      {"no module, a child window, the parent paused", kNone, kChild, M::kParentPaused, false},
      {"Direct3D 9, a pop-up, the parent paused", kD3D9, kPopup, M::kParentPaused, false},
      {"no module, one inside a child window whose frame is to end", kNone, kChild, M::kNothing, false,
       Asking::kOneInsideWhoseFrameIsToEnd},
      {"no module, modal, the main window closed", kNone, kChild, M::kMainWindowClosed, true, Asking::kModal},
      {"Direct3D 9, modal, the main window closed", kD3D9, kChild, M::kMainWindowClosed, true, Asking::kModal},
      {"no module, a modal one inside a child window replaced", kNone, kChild, M::kReplaced, true,
       Asking::kAModalOneInside},
      {"Direct3D 9, a modal one inside a child window replaced", kD3D9, kChild, M::kReplaced, true,
       Asking::kAModalOneInside},
  };
  const int row = velmtest::ChildRow();
  if (row >= 0) {
    ASSERT_LT(row, static_cast<int>(rows.size()));
    SCOPED_TRACE(rows[row].what);
    RunRow(rows[row]);
    return;
  }
  velmtest::RunRowsInChildren(static_cast<int>(rows.size()), [&](int r) { return rows[r].what; });
}

// ---- The pause dialog while a nested application's question waits ----

// The player's pause dialog ("Application paused") shown by the thread, or
// null.
BOOL CALLBACK FindPauseDialog(HWND window, LPARAM found) {
  wchar_t title[32] = {};
  GetWindowTextW(window, title, 32);
  if (std::wstring(title) != L"Application paused") return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}
HWND PauseDialog() {
  HWND dialog = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindPauseDialog, reinterpret_cast<LPARAM>(&dialog));
  return dialog;
}

// Which application asks: the one the top application's object runs, or
// one that runs in a child window inside it.
enum class Depth { kTheSubApplication, kOneInside };

struct PauseDialogRow {
  const char* what;
  Display display;
  Place place;
  Depth depth;
};

// The watch's script: the pause command chosen from the menu while the
// question waits, the dialog's Continue pressed, answer 2 clicked where the
// box shows, then the command chosen again once the question is answered and
// the dialog closed again.
enum class PauseStep { kUnderTheQuestion, kAnswer, kAfterTheAnswer, kLastDialog, kDone };

struct PauseDialogWatch {
  velm::PlayerApp* top = nullptr;
  bool onTheModule = false;
  PauseStep step = PauseStep::kUnderTheQuestion;
  int chosen = 0, shown = 0;  // pause commands chosen; dialogs seen (each closed with Continue)
  bool dialogOpen = false;
  int32_t afterPauseUnderTheQuestion = -1;  // the top's count once the first dialog closed
};
PauseDialogWatch g_pause;

// The top application's frame counts "after pause" in its global value 2.
int32_t TopAfterPause() { return velm::GetGlobalValue(g_pause.top, 1)->Int; }

// Every few milliseconds, from the pumps of the question's wait, of the
// frames' passes and of the dialog itself.
void CALLBACK WatchThePauseDialog(HWND, UINT, UINT_PTR, DWORD) {
  PauseDialogWatch& w = g_pause;
  if (const HWND dialog = PauseDialog()) {
    if (!w.dialogOpen) ++w.shown;
    w.dialogOpen = true;
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return;
  }
  // The dialog is gone: the command that showed it has been carried out.
  w.dialogOpen = false;
  velm::PlayerApp* asking = AskingApp(w.top);
  const bool waits = QuestionWaits(asking);
  const HWND main = velm::Host.MainWindow;
  switch (w.step) {
    case PauseStep::kUnderTheQuestion:
      if (!waits) return;
      ++w.chosen;
      PostMessageW(main, WM_COMMAND, velm::kCommandPause, 0);
      w.step = PauseStep::kAnswer;
      return;
    case PauseStep::kAnswer: {
      if (w.shown < w.chosen || !waits) return;
      if (w.afterPauseUnderTheQuestion < 0) w.afterPauseUnderTheQuestion = TopAfterPause();
      const Image image = w.onTheModule ? ReadSurface(GetWindowSurface(asking->FrameDisplayWindow, 0))
                                        : velmtest::ReadClientArea(asking->FrameWindow);
      DrawnBox drawn;
      if (!FindBox(image, 2, &drawn)) return;
      PostClick(asking->FrameWindow, Centre(drawn.answers[1]));
      w.step = PauseStep::kAfterTheAnswer;
      return;
    }
    case PauseStep::kAfterTheAnswer:
      if (waits || !asking || velm::GetGlobalValue(asking, 0)->Int != 1) return;
      ++w.chosen;
      PostMessageW(main, WM_COMMAND, velm::kCommandPause, 0);
      w.step = PauseStep::kLastDialog;
      return;
    case PauseStep::kLastDialog:
      if (w.shown == w.chosen) w.step = PauseStep::kDone;
      return;
    case PauseStep::kDone:
      return;
  }
}

class PauseDialogOverNestedQuestions : public Questions {
 protected:
  void RunRow(const PauseDialogRow& row);
};

// A top application runs a sub-application of each form (a child window,
// docked, a pop-up), without a display module and on Direct3D 9 through the
// test module; the sub-application's frame, or that of one in a child window
// inside it, makes a question at its start (answer 2 sets its global value
// 1). While the question waits, the pause command is chosen from the main
// window's menu, and the player's own dialog closed with Continue: the
// question holds the top frame's pass, which runs the nested applications,
// so the top application is not told it goes on ("after pause", counted by
// its frame's program in global value 2). The question, still waiting, is
// answered; the command chosen then tells it once. Each row runs in a child
// process; a minute bounds each wait.
void PauseDialogOverNestedQuestions::RunRow(const PauseDialogRow& r) {
  using Record = aw::SubApplicationRecord;
  if (r.display != Display::kNone) UseTestModule();
  aw::Application asking;
  const uint16_t question = AddQuestion(asking, kTwoAnswers);
  aw::Frame askingFrame;
  askingFrame.Place(question, kX, kY);
  askingFrame.events = aw::AssembleEvents(OnAnswerTwo(question, 1));
  asking.frames.push_back(askingFrame);
  asking.header.windowWidth = asking.frames[0].header.width = 320;
  asking.header.windowHeight = asking.frames[0].header.height = 240;
  std::wstring file = folder_.Make(L"asking.vln", aw::WriteApplication(asking).bytes);
  if (r.depth == Depth::kOneInside) {
    aw::Application runs;
    Record inside;
    inside.file = std::u16string(file.begin(), file.end());
    aw::Frame runsFrame;
    runsFrame.Place(velmtest::AddSubApplication(runs, inside), 0, 0);
    runsFrame.header.width = runs.header.windowWidth = 320;
    runsFrame.header.height = runs.header.windowHeight = 240;
    runs.frames.push_back(runsFrame);
    file = folder_.Make(L"runs.vln", aw::WriteApplication(runs).bytes);
  }
  aw::Application top;
  Record record;
  record.file = std::u16string(file.begin(), file.end());
  record.options = r.place == Place::kDocked  ? uint32_t{Record::kDocked}
                   : r.place == Place::kPopup ? uint32_t{Record::kPopup}
                                              : 0u;
  aw::Frame frame;
  frame.Place(velmtest::AddSubApplication(top, record), 20, 10);
  frame.events = aw::AssembleEvents(Counted("frame 7", 2));
  top.frames.push_back(frame);
  if (r.display == Display::kDirect3D9) top.header.flags3 = 0x4000;  // a display module
  ASSERT_NE(nullptr, Create(aw::WriteApplication(top).bytes));
  ASSERT_NE(nullptr, StartFirstFrame(app_));
  ASSERT_EQ(r.display == Display::kNone ? 0 : 0x10, velm::Host.DisplayFlags & 0x50);
  ASSERT_NE(nullptr, RunningChild(app_));
  ASSERT_EQ(velm::PlayerDialogs.pause, velm::DefaultPlayerDialogs().pause) << "the player's own dialog";

  g_pause = PauseDialogWatch{};
  g_pause.top = app_;
  g_pause.onTheModule = r.display != Display::kNone;
  g_fallbackFired = false;
  const UINT_PTR watch = SetTimer(nullptr, 0, 30, WatchThePauseDialog);
  const UINT_PTR fallback = SetTimer(nullptr, 0, kHangMs, FallbackQuit);
  ASSERT_TRUE(watch && fallback);
  for (const ULONGLONG start = GetTickCount64(); GetTickCount64() - start < 2 * kHangMs; Sleep(1))
    if (!velm::StepAppRun(app_, 0) || g_pause.step == PauseStep::kDone) break;
  KillTimer(nullptr, watch);
  KillTimer(nullptr, fallback);

  EXPECT_FALSE(g_fallbackFired) << "the question waited for the test's own quit";
  EXPECT_EQ(2, g_pause.chosen) << "the command chosen under the question and after its answer";
  EXPECT_EQ(2, g_pause.shown) << "the dialog shown each time";
  EXPECT_EQ(0, g_pause.afterPauseUnderTheQuestion) << "\"after pause\" raised while the question waited";
  EXPECT_EQ(1, TopAfterPause()) << "\"after pause\" raised once the question was answered";
  velm::PlayerApp* asker = AskingApp(app_);
  ASSERT_NE(nullptr, asker);
  EXPECT_EQ(1, velm::GetGlobalValue(asker, 0)->Int) << "answer 2";
}

TEST_F(PauseDialogOverNestedQuestions, AfterPauseWaitsForTheirAnswer) {
  const Depth kItself = Depth::kTheSubApplication, kInside = Depth::kOneInside;
  const std::vector<PauseDialogRow> rows = {
      {"no module, a child window", kNone, kChild, kItself},
      {"no module, docked", kNone, kDocked, kItself},
      {"no module, a pop-up", kNone, kPopup, kItself},
      {"Direct3D 9, a child window", kD3D9, kChild, kItself},
      {"Direct3D 9, docked", kD3D9, kDocked, kItself},
      {"Direct3D 9, a pop-up", kD3D9, kPopup, kItself},
      {"no module, one inside a child window", kNone, kChild, kInside},
      {"no module, one inside a docked window", kNone, kDocked, kInside},
      {"no module, one inside a pop-up", kNone, kPopup, kInside},
      {"Direct3D 9, one inside a child window", kD3D9, kChild, kInside},
      {"Direct3D 9, one inside a docked window", kD3D9, kDocked, kInside},
      {"Direct3D 9, one inside a pop-up", kD3D9, kPopup, kInside},
  };
  RunEachRowInAChild(rows, [&](const PauseDialogRow& row) { RunRow(row); });
}

// ---- A nested application lives while any of its code runs ----

// Where the nested application's code waits while its object is changed: in
// each way into its code. The question ways ask at the frame's start; the
// program ways run "start a program and wait" from an event of their own.
enum class WayIn {
  kStep,            // its question, in the pass its object's step runs
  kModal,           // that of a modal one inside it, in its own loop in its step
  kPositionSave,    // that of one inside it, which the save of its position steps first
  kPositionLoad,    // that of one inside it, which the load of its position steps
  kStepOfALoad,     // that of one inside it made with its frame, stepped by the step the load of its position makes
  kOwnKey,          // a key of its own frame window runs its event
  kOwnMenuCommand,  // a menu command of its own frame window runs its event
  kOwnClick,        // a click in its own frame window runs its event
  kRoutedClick,     // a click on the parent's frame where it is drawn runs its event
};

// What the top application's key event does to its object while the wait
// runs.
enum class Doing {
  kEnded,                  // asks its application to end (the object's action 84)
  kReplaced,               // loads another application into it
  kDestroyed,              // destroys it
  kReplacedThenMoved,      // replaced; then the old window is moved and sized before the step returns
  kReplacedInAWindowStep,  // replaced by the top's pass that a size message makes (it steps while moved)
};

// The menu command whose event loads the position (a load row).
constexpr uint16_t kLoadCommand = 4243;

struct HoldRow {
  const char* what;
  Display display;
  Place place;
  WayIn way;
  Doing doing;
};

// The ways whose wait the top's load of its position runs (a save asks
// first).
bool Loads(WayIn way) { return way == WayIn::kPositionLoad || way == WayIn::kStepOfALoad; }

bool WaitsForAProgram(WayIn way) {
  return way == WayIn::kOwnKey || way == WayIn::kOwnMenuCommand || way == WayIn::kOwnClick ||
         way == WayIn::kRoutedClick;
}

// The nested application's wait: a question of it waits, or (the program
// rows) its frame is paused by the wait for the program.
bool NestedWaits(const velm::PlayerApp* app, WayIn way) {
  if (!WaitsForAProgram(way)) return QuestionWaits(app);
  return app && app->Frame && app->Frame->Run && app->Frame->Run->PauseCount;
}

// The top application's sub-application object, or null.
ObjectRecord* SubAppObjectOf(const velm::PlayerApp* top) {
  const velm::RunFrame* run = top && top->Frame ? top->Frame->Run : nullptr;
  for (uint32_t i = 0; run && i < run->MaxObjects; ++i)
    if (ObjectRecord* o = run->ObjectTable[i].object; o && o->ObjectType == velm::kTypeSubApplication) return o;
  return nullptr;
}

struct HoldWatch {
  velm::PlayerApp* top = nullptr;
  HoldRow row = {};
  bool loadAsked = false;           // a load row: the position's load was asked for
  bool answered = false;            // a load row: the save's question was answered
  HWND programWindow = nullptr;     // the program waited for lives until it goes
  HWND oldWindow = nullptr;         // the replaced application's window
  bool windowStepped = false;       // the size message's step of the top application ran
  ObjectRecord placed = {};         // the object as the other application was placed
  ULONGLONG changedAt = 0, endedAt = 0;
};
HoldWatch g_hold;

// The position files' message boxes, counted.
int g_positionMessages = 0;
void CountPositionMessage(velm::PlayerApp*, int) { ++g_positionMessages; }

void CALLBACK HoldFallback(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  g_fallbackFired = true;
  if (g_hold.programWindow) DestroyWindow(g_hold.programWindow);
  g_hold.programWindow = nullptr;
  // A modal sub-application's loop takes no commands of the main window,
  // but ends with its close.
  if (velm::Host.MainWindow) PostMessageW(velm::Host.MainWindow, WM_CLOSE, 0, 0);
  PostThreadMessageW(GetCurrentThreadId(), WM_COMMAND, velm::kCommandQuit2, 0);
}

// Steps the top application, `watch` called every few milliseconds from the
// pumps and HoldFallback armed against a hang, until the top ends, `done`
// (asked after each step) says so, or two hang bounds have passed.
void StepWhileWatched(velm::PlayerApp* top, TIMERPROC watch, const std::function<bool()>& done) {
  g_fallbackFired = false;
  const UINT_PTR watching = SetTimer(nullptr, 0, 30, watch);
  const UINT_PTR fallback = SetTimer(nullptr, 0, kHangMs, HoldFallback);
  EXPECT_TRUE(watching && fallback);
  for (const ULONGLONG start = GetTickCount64(); watching && fallback && GetTickCount64() - start < 2 * kHangMs;
       Sleep(1))
    if (!velm::StepAppRun(top, 0) || done()) break;
  KillTimer(nullptr, watching);
  KillTimer(nullptr, fallback);
}

// The program a nested application's event starts and waits for (the
// probe): it lives until g_hold.programWindow goes, then writes the file
// ProbeOutput() names.
std::wstring ProbeOutput() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp) + L"velm_held_probe_" + std::to_wstring(GetCurrentProcessId()) + L".txt";
}
// The event that starts it and waits, on `trigger` (its condition lines).
std::string StartTheProgramAndWait(const std::string& trigger) {
  const std::wstring arguments =
      L"\"" + ProbeOutput() + L"\" " + std::to_wstring(reinterpret_cast<uintptr_t>(g_hold.programWindow));
  return "event\n  " + trigger + "  do system 2\n    33 " + velmtest::AssemblerQuoted(velmtest::ProgramProbePath()) +
         " " + velmtest::AssemblerQuoted(arguments) + " flags=1\nend\n";
}
// Its window goes: the program goes on by itself and ends.
void LetTheProgramEnd() {
  if (g_hold.programWindow) DestroyWindow(g_hold.programWindow);
  g_hold.programWindow = nullptr;
  const std::wstring out = ProbeOutput();
  for (int i = 0; i < 500 && GetFileAttributesW(out.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(20);
  DeleteFileW(out.c_str());
}

// The row's change, made while the marked wait runs.
void DoWhileItWaits(velm::PlayerApp* waiting) {
  HoldWatch& w = g_hold;
  const HWND main = velm::Host.MainWindow;
  switch (w.row.doing) {
    case Doing::kEnded:
    case Doing::kReplaced:
    case Doing::kDestroyed:
      PostMessageW(main, WM_KEYDOWN, 'K', 1);
      return;
    case Doing::kReplacedThenMoved:
      // The key's event runs now, inside this wait; the stopped
      // application's window is then moved and sized before its step
      // returns.
      w.oldWindow = waiting->FrameWindow;
      SendMessageW(main, WM_KEYDOWN, 'K', 1);
      if (ObjectRecord* object = SubAppObjectOf(w.top)) w.placed = *object;
      SetWindowPos(w.oldWindow, nullptr, 57, 33, 111, 77, SWP_NOZORDER | SWP_NOACTIVATE);
      return;
    case Doing::kReplacedInAWindowStep:
      // Global value 1 asks the top application's program for the
      // replacement; the size message steps it (it keeps running while its
      // window is moved or sized), and its pass steps the waiting
      // sub-application again before its program runs.
      velm::RunValue on{};
      on.Int = 1;
      velm::SetGlobalValue(w.top, 0, on);
      return;
  }
}

// Every few milliseconds, from the pumps of the waits: the first wait seen
// is marked (the waiting application's global value) and the row's change
// made; its end is noted when the marked wait no longer runs. A load row
// answers the question its save asked first, and watches the load's.
void CALLBACK WatchTheHeldApplication(HWND, UINT, UINT_PTR, DWORD) {
  HoldWatch& w = g_hold;
  velm::PlayerApp* waiting = AskingApp(w.top);
  const bool waits = NestedWaits(waiting, w.row.way);
  const bool marked = waits && velm::GetGlobalValue(waiting, kMarkIndex)->Int == kMark;
  if (w.changedAt && !w.endedAt && !marked) w.endedAt = GetTickCount64();
  if (!waits || w.changedAt) {
    if (marked && w.row.doing == Doing::kReplacedInAWindowStep && velm::GetGlobalValue(w.top, 0)->Int == 1) {
      RECT client;
      GetClientRect(velm::Host.MainWindow, &client);
      SendMessageW(velm::Host.MainWindow, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
      if (velm::GetGlobalValue(w.top, 0)->Int == 0) w.windowStepped = true;
    }
    return;
  }
  if (Loads(w.row.way) && !w.loadAsked) {
    if (w.answered) return;
    const Image image = velmtest::ReadClientArea(waiting->FrameWindow);
    DrawnBox drawn;
    if (!FindBox(image, 2, &drawn)) return;
    w.answered = true;
    PostClick(waiting->FrameWindow, Centre(drawn.answers[1]));
    return;
  }
  velm::RunValue mark{};
  mark.Int = kMark;
  velm::SetGlobalValue(waiting, kMarkIndex, mark);
  w.changedAt = GetTickCount64();
  DoWhileItWaits(waiting);
}

class SubApplicationHolds : public Questions {
 protected:
  void RunRow(const HoldRow& row);
};

// The top application's object runs a sub-application (a child window, a
// pop-up, docked, or drawn into the frame on Direct3D 9), or one that runs
// the asking one in a child window of its own (modal, or made by its frame
// or its first pass for a position's save and load: the top frame saves its
// position at its start, and loads it on a key). The asking application waits: for the
// answer of a question its frame makes at its start, or for a program that
// its event starts and waits for (the program lives until the test lets it
// go). While it waits, a key runs the top application's program, which asks
// the object's application to end, gives the object another application, or
// destroys the object. The wait ends at once, with no answer, and nothing
// of a stopped application is read once it is freed (guard pages): the
// object then runs nothing, the other application, or is gone. A replaced
// application's window moved and sized before its step returns leaves the
// object as the other application placed it. A top application that steps
// while its window is moved or sized, stepped by a size message while the
// question waits, steps the sub-application again and then replaces it: the
// step that still waits keeps it until it returns. Each row runs in a child
// process; the waits end on what they wait for, a minute bounding a hang.
void SubApplicationHolds::RunRow(const HoldRow& r) {
  using Record = aw::SubApplicationRecord;
  constexpr uint32_t kNotCreatedByTheFrame = 0x20000;
  if (r.display != Display::kNone) UseTestModule();
  velm::SetGuardPageMode(true);
  const bool program = WaitsForAProgram(r.way);
  const bool position = r.way == WayIn::kPositionSave || Loads(r.way);
  const velm::RuntimeHooks hooks = velm::Hooks;
  const velm::PositionHooksForTests positionSeams = velm::PositionSeams;
  g_positionMessages = 0;
  if (position) {
    velm::InstallPositionFiles();
    velm::PositionSeams.ShowMessage = CountPositionMessage;
  }

  g_hold = HoldWatch{};
  if (program) {
    g_hold.programWindow = CreateWindowExW(0, L"STATIC", L"program", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 50, 50,
                                           nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, g_hold.programWindow);
  }

  aw::Application asking;
  std::string askingEvents;
  if (program) {
    const std::string trigger = r.way == WayIn::kOwnKey           ? "if keyboard 8\n"
                                : r.way == WayIn::kOwnMenuCommand ? "if system 13\n    2 4242\n"
                                                                  : "if keyboard 4\n    3 0\n";
    askingEvents = StartTheProgramAndWait(trigger);
  }
  aw::Frame askingFrame;
  if (!program) {
    const uint16_t question = AddQuestion(asking, kTwoAnswers);
    askingFrame.Place(question, kX, kY);
    askingEvents = OnAnswerTwo(question, 1);
  }
  askingFrame.events = aw::AssembleEvents(askingEvents);
  askingFrame.header.width = 320;
  askingFrame.header.height = 240;
  asking.frames.push_back(askingFrame);
  std::wstring file = WriteNestedFile(folder_, L"child.vln", asking);
  if (r.way == WayIn::kModal) {
    // The application the object runs runs the asking one modal in a child
    // window.
    file = WriteRunningInside(folder_, file, Record::kModal);
  } else if (r.way == WayIn::kStepOfALoad) {
    // Its frame makes the object that runs the asking one: the load's step
    // of it begins its frame, and its pass steps the asking one.
    file = WriteRunningInside(folder_, file, 0);
  } else if (position) {
    // Its first pass makes the object that runs the asking one: a save
    // right after that pass finds it not yet begun and steps it.
    file = WriteRunningInside(folder_, file, 0, kNotCreatedByTheFrame, [](uint16_t def) {
      return "event\n  if system 5 eachpass\n  do create 0\n    9 x=0 y=0 place=0xFFFF def=" + std::to_string(def) +
             "\nend\n";
    });
  }
  const std::wstring otherFile = WriteNestedFile(folder_, L"other.vln", aw::Application{});
  const std::wstring positionFile = folder_.File(L"held.vlp");

  aw::Application top;
  Record record;
  record.file = std::u16string(file.begin(), file.end());
  record.options = r.place == Place::kDocked            ? uint32_t{Record::kDocked}
                   : r.place == Place::kPopup           ? uint32_t{Record::kPopup}
                   : r.place == Place::kDrawnIntoParent ? uint32_t{Record::kDrawnIntoParent}
                                                        : 0u;
  const uint16_t sub = velmtest::AddSubApplication(top, record);
  aw::Frame frame;
  frame.Place(sub, 20, 10);
  const std::string object = "subapp@" + std::to_string(sub);
  const std::string replace = "  do " + object + " 85\n    40 " + velmtest::AssemblerQuoted(otherFile) + "\n";
  std::string change;
  switch (r.doing) {
    case Doing::kEnded: change = "  do " + object + " 84\n"; break;
    case Doing::kDestroyed: change = "  do " + object + " 24\n"; break;
    case Doing::kReplaced:
    case Doing::kReplacedThenMoved: change = replace; break;
    case Doing::kReplacedInAWindowStep: break;
  }
  std::string events;
  if (!change.empty()) events += "event\n  if keyboard 8\n" + change + "end\n";
  if (r.doing == Doing::kReplacedInAWindowStep) {
    top.header.flags2 |= velm::kFlags2RunWhilePaused;
    events += "event\n  if system 7 eachpass\n    52 1\n    23 = 1\n  do system 3\n    52 1\n    22 0\n" + replace +
              "end\n";
  }
  const std::string positionName = velmtest::AssemblerQuoted(positionFile);
  if (position) {
    events += "event\n  if frame 0\n  do frame 28\n    63 " + positionName + "\n    22 0\nend\n";
    events += "event\n  if system 13\n    2 " + std::to_string(kLoadCommand) + "\n  do frame 29\n    63 " + positionName +
              "\n    22 0\nend\n";
  }
  if (!events.empty()) frame.events = aw::AssembleEvents(events);
  top.frames.push_back(frame);
  if (r.display == Display::kDirect3D9) top.header.flags3 = 0x4000;  // a display module
  ASSERT_NE(nullptr, Create(aw::WriteApplication(top).bytes));
  ASSERT_NE(nullptr, StartFirstFrame(app_));
  ASSERT_EQ(r.display == Display::kNone ? 0 : 0x10, velm::Host.DisplayFlags & 0x50);
  ASSERT_NE(nullptr, RunningChild(app_));
  // As a modal move or size loop does: the top application keeps running
  // while its window is moved or sized, stepped by the messages.
  if (r.doing == Doing::kReplacedInAWindowStep) {
    velm::PauseApplication();
    ASSERT_NE(0u, app_->KeepAliveTimer);
    // Only the size message steps it here.
    KillTimer(velm::Host.MainWindow, velm::kStepTimer);
  }

  g_hold.top = app_;
  g_hold.row = r;
  // The top application's steps: a program row's event is started by its
  // message once the waiting application's frame has run; a load row's load
  // is asked for once the save's question was answered and the file
  // written. Once the watched wait has ended, a few more steps carry out
  // what it left (the destroy set, the end request).
  bool triggered = false;
  int after = 0;
  StepWhileWatched(app_, WatchTheHeldApplication, [&] {
    velm::PlayerApp* child = RunningChild(app_);
    if (program && !triggered && FrameHasRun(child)) {
      triggered = true;
      switch (r.way) {
        case WayIn::kOwnKey: PostMessageW(child->FrameWindow, WM_KEYDOWN, 'P', 1); break;
        case WayIn::kOwnMenuCommand: PostMessageW(child->FrameWindow, WM_COMMAND, 4242, 0); break;
        case WayIn::kOwnClick: PostClick(child->FrameWindow, POINT{10, 10}); break;
        default: PostClick(app_->Frame->Run->FrameWindow, POINT{20 + 10, 10 + 10}); break;
      }
    }
    if (Loads(r.way) && !g_hold.loadAsked && g_hold.answered &&
        GetFileAttributesW(positionFile.c_str()) != INVALID_FILE_ATTRIBUTES && !QuestionWaits(AskingApp(app_))) {
      g_hold.loadAsked = true;
      PostMessageW(velm::Host.MainWindow, WM_COMMAND, kLoadCommand, 0);
    }
    if (g_hold.changedAt && !g_hold.endedAt) g_hold.endedAt = GetTickCount64();
    return g_hold.endedAt && ++after > 20;
  });
  velm::SetGuardPageMode(false);
  if (r.doing == Doing::kReplacedInAWindowStep) velm::ResumeApplication();
  if (program) LetTheProgramEnd();
  velm::Hooks = hooks;
  velm::PositionSeams = positionSeams;

  EXPECT_NE(0u, g_hold.changedAt) << "the nested application waited";
  // A position saved or loaded while the application it holds was replaced
  // is no longer the object's: the save or load fails, and says so.
  EXPECT_EQ(position && r.doing == Doing::kReplaced, g_positionMessages != 0) << g_positionMessages << " messages";
  EXPECT_NE(0u, g_hold.endedAt) << "the wait ended";
  const ULONGLONG took = g_hold.endedAt && g_hold.changedAt ? g_hold.endedAt - g_hold.changedAt : 0;
  EXPECT_FALSE(g_fallbackFired) << "the wait ended by itself (" << took << " ms after the change)";
  EXPECT_EQ(nullptr, GetCapture());
  ObjectRecord* subObject = SubAppObjectOf(app_);
  if (r.doing == Doing::kDestroyed) {
    EXPECT_EQ(nullptr, subObject) << "the object is gone";
    EXPECT_EQ(1u, velm::RunningAppList.Count) << "its applications with it";
    return;
  }
  ASSERT_NE(nullptr, subObject);
  velm::PlayerApp* child = velm::SubAppOf(subObject)->RunningApp;
  if (r.doing == Doing::kEnded) {
    EXPECT_EQ(nullptr, child) << "its application has ended";
    return;
  }
  ASSERT_NE(nullptr, child) << "the object runs the other application";
  EXPECT_EQ(otherFile, std::wstring(child->FileName ? child->FileName : L""));
  EXPECT_EQ(2u, velm::RunningAppList.Count) << "the replaced one is gone";
  if (r.doing == Doing::kReplacedThenMoved) {
    // As the other application was placed, not where the old window went.
    const ObjectRecord& placed = g_hold.placed;
    EXPECT_EQ(placed.X, subObject->X);
    EXPECT_EQ(placed.Y, subObject->Y);
    EXPECT_EQ(placed.Width, subObject->Width);
    EXPECT_EQ(placed.Height, subObject->Height);
    EXPECT_EQ(320, placed.Width);
  }
  if (r.doing == Doing::kReplacedInAWindowStep) {
    EXPECT_TRUE(g_hold.windowStepped) << "the size message stepped the top application";
    EXPECT_EQ(0, velm::GetGlobalValue(app_, 0)->Int) << "its program replaced the sub-application";
  }
}

TEST_F(SubApplicationHolds, ANestedApplicationLivesWhileAnyOfItsCodeRuns) {
  using W = WayIn;
  using D = Doing;
  constexpr Place kDrawn = Place::kDrawnIntoParent;
  const std::vector<HoldRow> rows = {
      {"its step, a child window, ended", kNone, kChild, W::kStep, D::kEnded},
      {"its step, a child window, destroyed", kNone, kChild, W::kStep, D::kDestroyed},
      {"its step, a pop-up, destroyed", kNone, kPopup, W::kStep, D::kDestroyed},
      {"its step, Direct3D 9, docked, destroyed", kD3D9, kDocked, W::kStep, D::kDestroyed},
      {"its step, a child window, replaced, its old window moved and sized", kNone, kChild, W::kStep,
       D::kReplacedThenMoved},
      {"its step, Direct3D 9, a pop-up, replaced, its old window moved and sized", kD3D9, kPopup, W::kStep,
       D::kReplacedThenMoved},
      {"its step, a child window, replaced in a step the top's size message makes", kNone, kChild, W::kStep,
       D::kReplacedInAWindowStep},
      {"a modal one inside, ended", kNone, kChild, W::kModal, D::kEnded},
      {"a modal one inside, destroyed", kNone, kChild, W::kModal, D::kDestroyed},
      {"one inside stepped by the position's save, ended", kNone, kChild, W::kPositionSave, D::kEnded},
      {"one inside stepped by the position's save, replaced", kNone, kChild, W::kPositionSave, D::kReplaced},
      {"one inside stepped by the position's save, destroyed", kNone, kChild, W::kPositionSave, D::kDestroyed},
      {"one inside stepped by the position's load, ended", kNone, kChild, W::kPositionLoad, D::kEnded},
      {"one inside stepped by the position's load, replaced", kNone, kChild, W::kPositionLoad, D::kReplaced},
      {"one inside stepped by the position's load, destroyed", kNone, kChild, W::kPositionLoad, D::kDestroyed},
      {"one inside, made with its frame, stepped with it by the position's load, replaced", kNone, kChild,
       W::kStepOfALoad, D::kReplaced},
      {"one inside, made with its frame, stepped with it by the position's load, destroyed", kNone, kChild,
       W::kStepOfALoad, D::kDestroyed},
      {"its own key's program, ended", kNone, kChild, W::kOwnKey, D::kEnded},
      {"its own key's program, replaced", kNone, kChild, W::kOwnKey, D::kReplaced},
      {"its own key's program, destroyed", kNone, kChild, W::kOwnKey, D::kDestroyed},
      {"its own key's program, a pop-up, replaced", kNone, kPopup, W::kOwnKey, D::kReplaced},
      {"its own key's program, Direct3D 9, docked, replaced", kD3D9, kDocked, W::kOwnKey, D::kReplaced},
      {"its own menu command's program, ended", kNone, kChild, W::kOwnMenuCommand, D::kEnded},
      {"its own menu command's program, replaced", kNone, kChild, W::kOwnMenuCommand, D::kReplaced},
      {"its own menu command's program, destroyed", kNone, kChild, W::kOwnMenuCommand, D::kDestroyed},
      {"its own click's program, ended", kNone, kChild, W::kOwnClick, D::kEnded},
      {"its own click's program, replaced", kNone, kChild, W::kOwnClick, D::kReplaced},
      {"its own click's program, destroyed", kNone, kChild, W::kOwnClick, D::kDestroyed},
      {"a click routed to it, its program, ended", kD3D9, kDrawn, W::kRoutedClick, D::kEnded},
      {"a click routed to it, its program, replaced", kD3D9, kDrawn, W::kRoutedClick, D::kReplaced},
      {"a click routed to it, its program, destroyed", kD3D9, kDrawn, W::kRoutedClick, D::kDestroyed},
  };
  RunEachRowInAChild(rows, [&](const HoldRow& row) { RunRow(row); });
}

// ---- Applications stopped together: each freed once, the lowest first ----

// The way into the innermost application's code, whose event waits for a
// program while it and the applications above it are stopped.
enum class Into {
  kOwnKey,         // a key of its own frame window runs its event
  kControlWindow,  // a plug-in's control window raises the event for its object, from its window procedure
  kControlTimer,   // the same from a timer procedure
  kHidden,         // its parent hides it: the hide's message of its frame window raises the plug-in's event
};

struct StopRow {
  const char* what;
  int depth;   // the innermost application's level under the top (1: the top's own sub-application)
  Into into;
  int lowest;  // the lowest level given another application (by its parent's key event), and each above it
};

// The top application's menu command whose event hides its sub-application.
constexpr uint16_t kHideCommand = 4244;

struct StopWatch {
  velm::PlayerApp* top = nullptr;
  StopRow row = {};
  size_t levels = 0;  // applications from the top down to the one that waits, when its wait was seen
  ULONGLONG changedAt = 0, endedAt = 0;
};
StopWatch g_stop;

// Every few milliseconds: the innermost application's wait for the program,
// once seen, is marked, and each level from the row's lowest up is given
// another application by its parent's key event, the keys handled one after
// another, the lowest first, before the wait looks again; the wait's end is
// noted when the marked wait no longer runs.
void CALLBACK WatchTheStops(HWND, UINT, UINT_PTR, DWORD) {
  StopWatch& w = g_stop;
  velm::PlayerApp* waiting = AskingApp(w.top);
  const bool waits = NestedWaits(waiting, WayIn::kOwnKey);
  const bool marked = waits && velm::GetGlobalValue(waiting, kMarkIndex)->Int == kMark;
  if (w.changedAt && !w.endedAt && !marked) w.endedAt = GetTickCount64();
  if (!waits || w.changedAt) return;
  velm::RunValue mark{};
  mark.Int = kMark;
  velm::SetGlobalValue(waiting, kMarkIndex, mark);
  w.changedAt = GetTickCount64();
  std::vector<velm::PlayerApp*> chain;
  for (velm::PlayerApp* a = w.top; a; a = RunningChild(a)) chain.push_back(a);
  w.levels = chain.size();
  for (int level = w.row.lowest; level >= 1 && level < static_cast<int>(chain.size()); --level) {
    const velm::PlayerApp* parent = chain[level - 1];
    SendMessageW(parent->Parent ? parent->FrameWindow : velm::Host.MainWindow, WM_KEYDOWN, 'K', 1);
  }
}

std::string TobjLog(HMODULE module) {
  char log[8192] = {};
  velmtest::PluginEntry<TobjLogFn>(module, "TobjLog")(log, sizeof log);
  return log;
}

class SubApplicationsStoppedTogether : public Questions {
 protected:
  void RunRow(const StopRow& row);
};

// The top application runs a chain of nested applications, each in a child
// window of the one above; the innermost one's event waits for a program,
// run by a key of its own frame window, by a plug-in's control window (from
// its window procedure or a timer procedure), or by the message its hide
// makes (the top's menu command hides it). While it waits, the levels from
// the row's lowest up are each given another application by their parents'
// key events, all before the wait looks again: only the innermost's own way
// in holds the stopped applications. The wait ends, the last release frees
// each stopped application once, the lowest first, and nothing of them is
// read once freed (guard pages); the top's object runs the other
// application, and only the two run. Each row runs in a child process; the
// waits end on what they wait for, a minute bounding a hang.
void SubApplicationsStoppedTogether::RunRow(const StopRow& r) {
  velm::SetGuardPageMode(true);
  const bool plugin = r.into != Into::kOwnKey;
  // The plug-in as the player will find it, told first what to do; the
  // test's own reference keeps what it is told.
  HMODULE tobj = nullptr;
  TobjConfig config;
  if (plugin) {
    tobj = LoadLibraryW(velmtest::TestPluginPath(L"tobj.vlx").c_str());
    ASSERT_NE(nullptr, tobj);
    config.ControlWindow = r.into == Into::kControlWindow || r.into == Into::kControlTimer;
    if (r.into == Into::kHidden) config.Options = 0x80;  // its window procedure joins the frame's
    velmtest::PluginEntry<TobjConfigureFn>(tobj, "TobjConfigure")(&config);
  }
  velmtest::TestPluginsExtracted extracted;
  g_hold = HoldWatch{};
  g_hold.programWindow = CreateWindowExW(0, L"STATIC", L"program", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                                         nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, g_hold.programWindow);

  aw::Application inner;
  aw::Frame innerFrame;
  std::string trigger = "if keyboard 8\n";
  if (plugin) {
    const uint16_t def = velmtest::AddTobjDefinition(inner);
    innerFrame.Place(def, 0, 0);
    trigger = "if 32@" + std::to_string(def) + " 80\n";
  }
  innerFrame.events = aw::AssembleEvents(StartTheProgramAndWait(trigger));
  innerFrame.header.width = 320;
  innerFrame.header.height = 240;
  inner.frames.push_back(innerFrame);
  std::wstring file = WriteNestedFile(folder_, (L"level" + std::to_wstring(r.depth) + L".vln").c_str(), inner);
  const std::wstring otherFile = WriteNestedFile(folder_, L"other.vln", aw::Application{});
  // The key event of a level (the top: 0) gives its object another
  // application when the level under it is to get one.
  auto keyEvent = [&](int level, uint16_t def) -> std::string {
    if (level + 1 > r.lowest) return "";
    return "event\n  if keyboard 8\n  do subapp@" + std::to_string(def) + " 85\n    40 " +
           velmtest::AssemblerQuoted(otherFile) + "\nend\n";
  };
  for (int level = r.depth - 1; level >= 1; --level) {
    const std::wstring name = L"level" + std::to_wstring(level) + L".vln";
    file = WriteRunningInside(
        folder_, file, 0, 0, [&](uint16_t def) { return keyEvent(level, def); }, 1, name.c_str());
  }
  aw::Application top;
  aw::SubApplicationRecord record;
  record.file = std::u16string(file.begin(), file.end());
  const uint16_t sub = velmtest::AddSubApplication(top, record);
  aw::Frame frame;
  frame.Place(sub, 20, 10);
  std::string events = keyEvent(0, sub);
  if (r.into == Into::kHidden)
    events += "event\n  if system 13\n    2 " + std::to_string(kHideCommand) + "\n  do subapp@" + std::to_string(sub) +
              " 89\nend\n";
  frame.events = aw::AssembleEvents(events);
  top.frames.push_back(frame);
  ASSERT_NE(nullptr, Create(aw::WriteApplication(top).bytes));
  ASSERT_NE(nullptr, StartFirstFrame(app_));

  g_stop = StopWatch{};
  g_stop.top = app_;
  g_stop.row = r;
  // The top application's steps: the innermost application's event is set
  // off once its frame has run; once the wait has ended, a few more steps
  // carry out what it left.
  bool triggered = false;
  int after = 0;
  StepWhileWatched(app_, WatchTheStops, [&] {
    velm::PlayerApp* waiting = AskingApp(app_);
    if (!triggered && waiting && waiting->Parent && FrameHasRun(waiting)) {
      triggered = true;
      const HWND control = FindWindowExW(waiting->FrameWindow, nullptr, kTobjControlClass, nullptr);
      switch (r.into) {
        case Into::kOwnKey: PostMessageW(waiting->FrameWindow, WM_KEYDOWN, 'P', 1); break;
        case Into::kControlWindow: PostMessageW(control, kTobjRaiseNow, 0, 0); break;
        case Into::kControlTimer: PostMessageW(control, kTobjRaiseFromTimer, 0, 0); break;
        case Into::kHidden:
          // Its window's hide raises the plug-in's event from now on.
          config.RaiseOnMessage = WM_SHOWWINDOW;
          velmtest::PluginEntry<TobjConfigureFn>(tobj, "TobjConfigure")(&config);
          PostMessageW(velm::Host.MainWindow, WM_COMMAND, kHideCommand, 0);
          break;
      }
    }
    return g_stop.endedAt && ++after > 20;
  });
  velm::SetGuardPageMode(false);
  LetTheProgramEnd();

  EXPECT_TRUE(triggered) << "the innermost application ran";
  EXPECT_NE(0u, g_stop.changedAt) << "the innermost application waited";
  EXPECT_EQ(static_cast<size_t>(r.depth) + 1, g_stop.levels) << "applications when it waited";
  EXPECT_NE(0u, g_stop.endedAt) << "the wait ended";
  const ULONGLONG took = g_stop.endedAt && g_stop.changedAt ? g_stop.endedAt - g_stop.changedAt : 0;
  EXPECT_FALSE(g_fallbackFired) << "the wait ended by itself (" << took << " ms after the change)";
  if (plugin) {
    const char* way = r.into == Into::kControlWindow ? "RaiseNow"
                      : r.into == Into::kControlTimer ? "RaiseFromTimer"
                                                      : "WindowProc raise";
    EXPECT_NE(std::string::npos, TobjLog(tobj).find(way)) << TobjLog(tobj);
    FreeLibrary(tobj);
  }
  ObjectRecord* subObject = SubAppObjectOf(app_);
  ASSERT_NE(nullptr, subObject);
  const velm::PlayerApp* child = velm::SubAppOf(subObject)->RunningApp;
  ASSERT_NE(nullptr, child) << "the object runs the other application";
  EXPECT_EQ(otherFile, std::wstring(child->FileName ? child->FileName : L""));
  EXPECT_EQ(2u, velm::RunningAppList.Count) << "the stopped ones are gone";
  for (uint32_t i = 0; i < velm::RunningAppList.Count; ++i)
    EXPECT_EQ(0, velm::RunningAppList.Apps[i]->StopPending) << "application " << i << " stopped, still listed";
}

TEST_F(SubApplicationsStoppedTogether, EachIsFreedOnceAndItsParentsAfterIt) {
  const std::vector<StopRow> rows = {
      {"depth 2, its own key's program, both replaced", 2, Into::kOwnKey, 2},
      {"depth 3, its own key's program, all three replaced", 3, Into::kOwnKey, 3},
      {"depth 2, its control window's program, both replaced", 2, Into::kControlWindow, 2},
      {"depth 3, its control window's program, all three replaced", 3, Into::kControlWindow, 3},
      {"depth 2, its control window's timer's program, both replaced", 2, Into::kControlTimer, 2},
      {"depth 3, its control window's timer's program, all three replaced", 3, Into::kControlTimer, 3},
      {"depth 1, its control window's program, replaced", 1, Into::kControlWindow, 1},
      {"depth 1, its hide's program, replaced", 1, Into::kHidden, 1},
      {"depth 2, its own key's program, its parent replaced", 2, Into::kOwnKey, 1},
      {"depth 2, its control window's program, its parent replaced", 2, Into::kControlWindow, 1},
  };
  RunEachRowInAChild(rows, [&](const StopRow& row) { RunRow(row); });
}

// A modal sub-application whose question waits (its loop's step holds it)
// is stepped again, in a loop of its own, by a pass of the top application
// that a size message of the main window makes (the top keeps running while
// its window is moved or sized); meanwhile the plug-in's window procedure
// ends its frame (the plug-in writes the quit request into the run frame), so
// that the inner loop's step finds it ended by itself. The outer step still
// holds it: it is freed once that step is done, not at once under the
// question that waits (guard pages); the wait ends, the object runs nothing
// and only the top application runs.
struct EndedByItselfWatch {
  velm::PlayerApp* top = nullptr;
  HWND window = nullptr;  // the ended application's frame window
  bool sized = false;
  ULONGLONG changedAt = 0, endedAt = 0;
};
EndedByItselfWatch g_ended;
constexpr uint16_t kPluginEndCommand = 4250;

void CALLBACK WatchTheModalQuestion(HWND, UINT, UINT_PTR, DWORD) {
  EndedByItselfWatch& w = g_ended;
  velm::PlayerApp* asking = RunningChild(w.top);
  const bool waits = QuestionWaits(asking);
  const bool marked = waits && velm::GetGlobalValue(asking, kMarkIndex)->Int == kMark;
  if (w.changedAt && !w.endedAt && !marked) w.endedAt = GetTickCount64();
  if (!waits || w.changedAt) return;
  velm::RunValue mark{};
  mark.Int = kMark;
  velm::SetGlobalValue(asking, kMarkIndex, mark);
  w.changedAt = GetTickCount64();
  w.window = asking->FrameWindow;
  // The command waits in the queue until the inner loop takes its messages.
  PostMessageW(asking->FrameWindow, WM_COMMAND, kPluginEndCommand, 0);
  RECT client;
  GetClientRect(velm::Host.MainWindow, &client);
  SendMessageW(velm::Host.MainWindow, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
  w.sized = true;
}

TEST_F(SubApplicationsStoppedTogether, OneEndedByItselfUnderAnOuterStepIsFreedByThatStep) {
  struct Row {
    const char* what;
  };
  const std::vector<Row> rows = {{"a modal one, its question waiting, ended in a step of another loop of its own"}};
  RunEachRowInAChild(rows, [&](const Row&) {
    velm::SetGuardPageMode(true);
    HMODULE tobj = LoadLibraryW(velmtest::TestPluginPath(L"tobj.vlx").c_str());
    ASSERT_NE(nullptr, tobj);
    TobjConfig config;
    config.Options = 0x80;  // its window procedure joins the frame's
    config.EndCommand = kPluginEndCommand;
    config.EndRequest = velm::kEndQuit;
    config.EndRequestOffset = offsetof(velm::RunFrameHead, EndRequest);
    velmtest::PluginEntry<TobjConfigureFn>(tobj, "TobjConfigure")(&config);
    velmtest::TestPluginsExtracted extracted;

    aw::Application asking;
    const uint16_t question = AddQuestion(asking, kTwoAnswers);
    aw::Frame askingFrame;
    askingFrame.Place(question, kX, kY);
    askingFrame.Place(velmtest::AddTobjDefinition(asking), 0, 0);
    askingFrame.events = aw::AssembleEvents(OnAnswerTwo(question, 1));
    askingFrame.header.width = 320;
    askingFrame.header.height = 240;
    asking.frames.push_back(askingFrame);
    const std::wstring file = WriteNestedFile(folder_, L"child.vln", asking);
    aw::Application top;
    aw::SubApplicationRecord record;
    record.file = std::u16string(file.begin(), file.end());
    record.options = aw::SubApplicationRecord::kModal;
    aw::Frame frame;
    frame.Place(velmtest::AddSubApplication(top, record), 20, 10);
    top.frames.push_back(frame);
    top.header.flags2 |= velm::kFlags2RunWhilePaused;
    ASSERT_NE(nullptr, Create(aw::WriteApplication(top).bytes));
    ASSERT_NE(nullptr, StartFirstFrame(app_));
    ASSERT_NE(nullptr, RunningChild(app_));
    // As a modal move or size loop does: the top application keeps running
    // while its window is moved or sized, stepped by the size message alone.
    velm::PauseApplication();
    ASSERT_NE(0u, app_->KeepAliveTimer);
    KillTimer(velm::Host.MainWindow, velm::kStepTimer);

    g_ended = EndedByItselfWatch{};
    g_ended.top = app_;
    g_hold = HoldWatch{};
    int after = 0;
    StepWhileWatched(app_, WatchTheModalQuestion, [&] { return g_ended.endedAt && ++after > 20; });
    velm::SetGuardPageMode(false);
    velm::ResumeApplication();

    EXPECT_NE(0u, g_ended.changedAt) << "the question waited";
    EXPECT_TRUE(g_ended.sized) << "the size message stepped the top application";
    EXPECT_NE(std::string::npos, TobjLog(tobj).find("WindowProc end -2")) << TobjLog(tobj);
    EXPECT_NE(0u, g_ended.endedAt) << "the wait ended";
    EXPECT_FALSE(g_fallbackFired) << "the wait ended by itself";
    EXPECT_FALSE(IsWindow(g_ended.window)) << "its window is gone";
    ObjectRecord* subObject = SubAppObjectOf(app_);
    ASSERT_NE(nullptr, subObject);
    EXPECT_EQ(nullptr, velm::SubAppOf(subObject)->RunningApp) << "the object runs nothing";
    EXPECT_EQ(1u, velm::RunningAppList.Count) << "only the top application runs";
    FreeLibrary(tobj);
  });
}

}  // namespace
