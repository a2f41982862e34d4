// The rich-text object on the pass harness, drawing on a DIB section in the
// pinned font, with a real frame window for its scroll bars: bars made when
// the content outgrows the object and destroyed when it fits again, the
// scroll messages of the bars, the zoom, search and formats through the
// kind's action table, the default document for unreadable text, the state of
// position files, and an unchanged object drawn once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "display/windows/control_windows.h"
#include "document/rich_document.h"
#include "events/dispatch/event_dispatch.h"
#include "ground/process/input_seams.h"
#include "ground/records/position_hooks.h"
#include "kinds.h"
#include "object_events/kind_events/rich_text_events.h"
#include "objects/records/object_kinds.h"
#include "rtf/rtf_fixture.h"
#include "scene/kinds/rich_text_handler.h"
#include "scene/kinds/rich_text_object.h"
#include "scene/plugins/run_object_services.h"
#include "shell/event_test_programs.h"
#include "shell/frame_services/frame_input.h"
#include "support/object_pass.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace {

namespace aw = velm::appwriter;
using velm::ObjectRecord;
using velm::RichDocument;
using velm::RichTextData;

// Rich text in the pinned font (12 points: lines of 19 pixels, characters 10
// pixels wide).
std::string Pinned(const std::string& body) {
  return "{\\rtf1\\ansi{\\fonttbl{\\f0\\fmodern " + std::string(rtftest::kPinnedFace) + ";}}\\f0\\fs24 " + body + "}";
}
// n short paragraphs.
std::string LinesBody(int n) {
  std::string body;
  for (int i = 0; i < n; ++i) body += "line " + std::to_string(i) + "\\par ";
  return body;
}
std::string Lines(int n) { return Pinned(LinesBody(n)); }

// A frame window for the scroll bars, with the rich-text handler behind it.
LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}
HWND MakeFrameWindow() {
  static ATOM atom = [] {
    WNDCLASSW c = {};
    c.lpfnWndProc = FrameProc;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = L"RichTextTestFrame";
    return RegisterClassW(&c);
  }();
  if (!atom) return nullptr;
  return CreateWindowExW(0, L"RichTextTestFrame", L"", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

class RichTextObject : public ::testing::Test {
 protected:
  void SetUp() override {
    rtftest::PinTestFont();
    velm::RegisterControlAtoms();
    velm::ResetEventRoutines();
    velm::RegisterRichTextEventRoutines();
    frameWindow_ = MakeFrameWindow();
    ASSERT_NE(nullptr, frameWindow_);
  }
  void TearDown() override {
    pass_.reset();
    DestroyWindow(frameWindow_);
  }

  // A running object of the definition's size, options and text.
  ObjectRecord* Make(const std::string& text, uint32_t options = 0, int16_t width = 200, int16_t height = 100,
                     uint16_t flags = 0) {
    velmtest::ObjectPass::Options o;
    o.surfaceType = 1;
    pass_ = std::make_unique<velmtest::ObjectPass>(o);
    aw::RichTextBlock block;
    block.options = options;
    block.width = width;
    block.height = height;
    block.text = text;
    aw::ObjectData data;
    data.flags = aw::ObjectData::kMovements | aw::ObjectData::kSprite;
    data.kindData = block.Encode();
    const uint16_t def = pass_->AddDefinition(data, 8);
    pass_->Start();
    pass_->Run()->FrameWindow = frameWindow_;
    return pass_->Create(def, 20, 30, 0, flags);
  }
  static RichTextData* Data(ObjectRecord* o) { return velm::RichTextOf(o); }
  static RichDocument* Doc(ObjectRecord* o) { return Data(o)->Document; }
  static void Act(ObjectRecord* o, int n, uintptr_t a = 0, uintptr_t b = 0) {
    velm::EventRoutines.PluginKinds[0].Actions[n - 80](o, a, b);
  }
  static uintptr_t Exp(ObjectRecord* o, int n) {
    return velm::EventRoutines.PluginKinds[0].Expressions[n - 80](o, nullptr);
  }
  static void Replace(ObjectRecord* o, const std::string& text) { velm::LoadRichText(o, text.data(), text.size()); }
  // Expression n called with integer arguments, as the evaluator calls it:
  // the run frame's token pointer at the expression's own token.
  uintptr_t ExpWith(ObjectRecord* o, int n, const std::vector<int32_t>& arguments) {
    std::vector<aw::ExprToken> tokens = {velmtest::ObjectToken(8, n, o->DefHandle)};
    for (size_t i = 0; i < arguments.size(); ++i) {
      if (i) tokens.push_back(velmtest::OperatorToken(0x26));
      tokens.push_back(velmtest::IntToken(arguments[i]));
    }
    tokens.push_back(velmtest::Close());
    // The tokens follow the parameter's header and leading word.
    velmtest::Bytes param = aw::EncodeParam(velmtest::ExpressionParam(velm::kParamExpression, 0, tokens));
    pass_->Run()->TokenPointer = param.data() + 6;
    const uintptr_t result = Exp(o, n);
    pass_->Run()->TokenPointer = nullptr;
    return result;
  }

  std::unique_ptr<velmtest::ObjectPass> pass_;
  HWND frameWindow_ = nullptr;
};

TEST_F(RichTextObject, BarsFollowTheContent) {
  constexpr uint32_t kBoth = velm::kDocVerticalBar | velm::kDocHorizontalBar;
  ObjectRecord* o = Make(Lines(2), kBoth);
  ASSERT_NE(nullptr, o);
  RichTextData* data = Data(o);
  EXPECT_EQ(nullptr, data->Bars[0]);
  EXPECT_EQ(nullptr, data->Bars[1]);

  // Twenty lines outgrow 100 pixels; a word of 40 characters 200.
  Replace(o, Pinned(std::string(40, 'w') + "\\par " + LinesBody(20)));
  ASSERT_NE(nullptr, data->Bars[0]);
  ASSERT_NE(nullptr, data->Bars[1]);
  EXPECT_EQ(frameWindow_, GetParent(data->Bars[1]));
  EXPECT_FALSE(IsWindowVisible(data->Bars[1]));
  int low = -1, high = -1;
  GetScrollRange(data->Bars[1], SB_CTL, &low, &high);
  EXPECT_EQ(0, low);
  EXPECT_EQ(velm::RichTextScrollLimit(o, 1), high);
  EXPECT_GT(high, 0);
  // The next display shows them along the object's right and bottom edges.
  ShowWindow(frameWindow_, SW_SHOWNA);
  pass_->Pass();
  pass_->Draw();
  EXPECT_TRUE(IsWindowVisible(data->Bars[1]));
  RECT bar;
  GetWindowRect(data->Bars[1], &bar);
  MapWindowPoints(nullptr, frameWindow_, reinterpret_cast<POINT*>(&bar), 2);
  EXPECT_EQ(o->Rect[2], bar.right);
  EXPECT_EQ(o->Rect[1], bar.top);
  EXPECT_EQ(o->Rect[3], bar.bottom);

  // A display stretched to the window: the bars still lie along the
  // object's edges as the window shows them, moved and sized by the client
  // size over the playfield size.
  velm::RunFrame* run = pass_->Run();
  const int32_t playfieldWidth = run->WindowWidth, playfieldHeight = run->WindowHeight;
  RECT client;
  GetClientRect(frameWindow_, &client);
  run->WindowWidth = client.right / 2;
  run->WindowHeight = client.bottom / 3;
  pass_->App()->Header.flags1 |= velm::kFlags1StretchedDisplay;
  o->X += 10;
  pass_->Pass();
  pass_->Draw();
  const double scaleX = static_cast<double>(client.right) / run->WindowWidth;
  const double scaleY = static_cast<double>(client.bottom) / run->WindowHeight;
  for (int axis = 0; axis < 2; ++axis) {
    SCOPED_TRACE(axis);
    GetWindowRect(data->Bars[axis], &bar);
    MapWindowPoints(nullptr, frameWindow_, reinterpret_cast<POINT*>(&bar), 2);
    EXPECT_NEAR(o->Rect[2] * scaleX, bar.right, 1);
    EXPECT_NEAR(o->Rect[3] * scaleY, bar.bottom, 1);
    if (axis)
      EXPECT_NEAR(o->Rect[1] * scaleY, bar.top, 1);
    else
      EXPECT_NEAR(o->Rect[0] * scaleX, bar.left, 1);
  }
  pass_->App()->Header.flags1 &= ~velm::kFlags1StretchedDisplay;
  run->WindowWidth = playfieldWidth;
  run->WindowHeight = playfieldHeight;

  Replace(o, Lines(1));
  EXPECT_EQ(nullptr, data->Bars[0]);
  EXPECT_EQ(nullptr, data->Bars[1]);
}

// The units at the mouse are those at the cursor of the pass, which a frame
// without other readers asks for only when they are read: once.
TEST_F(RichTextObject, UnitsAtTheMouseAreAtTheCursor) {
  ObjectRecord* o = Make(Lines(5));
  ASSERT_NE(nullptr, o);
  pass_->Pass();
  pass_->Draw();
  velm::RunFrame* run = pass_->Run();
  static POINT cursor;
  static int questions;
  struct Entries {
    ~Entries() { velm::ResetPlatformInput(); }
  } entries;
  velm::Platform().getCursorPos = [](POINT* point) -> BOOL {
    ++questions;
    *point = cursor;
    return TRUE;
  };
  uintptr_t seen[2] = {};
  for (const int line : {1, 3}) {
    SCOPED_TRACE(line);
    // The object at (20, 30), lines of 19 pixels.
    const POINT point = {25, 30 + 19 * line + 5};
    cursor = point;
    ClientToScreen(frameWindow_, &cursor);
    velm::PassMousePosition(run);
    questions = 0;
    seen[line > 1] = Exp(o, 92);
    EXPECT_EQ(ExpWith(o, 93, {point.x, point.y}), seen[line > 1]);
    EXPECT_EQ(ExpWith(o, 86, {point.x, point.y}), Exp(o, 85));  // the word
    EXPECT_EQ(1, questions);
  }
  EXPECT_NE(seen[0], seen[1]);
}

TEST_F(RichTextObject, ScrollMessagesMoveByLinesAndPagesWithinTheContent) {
  ObjectRecord* o =
      Make(Pinned(std::string(60, 'w') + "\\par " + LinesBody(30)), velm::kDocVerticalBar | velm::kDocHorizontalBar);
  ASSERT_NE(nullptr, o);
  RichTextData* data = Data(o);
  ASSERT_NE(nullptr, data->Bars[0]);
  ASSERT_NE(nullptr, data->Bars[1]);
  const int32_t limitX = velm::RichTextScrollLimit(o, 0), limitY = velm::RichTextScrollLimit(o, 1);
  ASSERT_GT(limitX, 250);
  ASSERT_GT(limitY, 250);
  struct Case {
    UINT message;
    WORD code;
    int32_t from, expected;
  };
  const Case cases[] = {
      {WM_VSCROLL, SB_LINEDOWN, 0, 12},       {WM_VSCROLL, SB_LINEUP, 30, 18},
      {WM_VSCROLL, SB_LINEUP, 5, 0},          {WM_VSCROLL, SB_PAGEDOWN, 0, 100},
      {WM_VSCROLL, SB_PAGEUP, 150, 50},       {WM_VSCROLL, SB_PAGEDOWN, limitY - 3, limitY},
      {WM_HSCROLL, SB_LINEDOWN, 0, 8},        {WM_HSCROLL, SB_LINEUP, 4, 0},
      {WM_HSCROLL, SB_PAGEDOWN, 10, 210},     {WM_HSCROLL, SB_PAGEDOWN, limitX - 1, limitX},
      {WM_HSCROLL, SB_ENDSCROLL, 33, 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.message) + " code " + std::to_string(c.code) + " from " + std::to_string(c.from));
    const int axis = c.message == WM_VSCROLL ? 1 : 0;
    (axis ? Doc(o)->scrollY : Doc(o)->scrollX) = c.from;
    HWND bar = data->Bars[axis];
    EXPECT_EQ(4u, velm::RichTextScrollHandler(pass_->Run(), frameWindow_, c.message, c.code,
                                               reinterpret_cast<LPARAM>(bar)));
    EXPECT_EQ(c.expected, axis ? Doc(o)->scrollY : Doc(o)->scrollX);
    if (c.expected != c.from) {
      EXPECT_EQ(c.expected, GetScrollPos(bar, SB_CTL));
    }
  }
  // The thumb's position comes in the high word.
  velm::RichTextScrollHandler(pass_->Run(), frameWindow_, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 40),
                              reinterpret_cast<LPARAM>(data->Bars[1]));
  EXPECT_EQ(40, Doc(o)->scrollY);
  // Other messages, and windows that are not a rich-text object's, go on.
  EXPECT_EQ(0u, velm::RichTextScrollHandler(pass_->Run(), frameWindow_, WM_SIZE, 0,
                                             reinterpret_cast<LPARAM>(data->Bars[1])));
  EXPECT_EQ(0u, velm::RichTextScrollHandler(pass_->Run(), frameWindow_, WM_VSCROLL, SB_LINEDOWN,
                                             reinterpret_cast<LPARAM>(frameWindow_)));
}

TEST_F(RichTextObject, ZoomOutsideItsRangeIsIgnoredAndRescalesTheScroll) {
  ObjectRecord* o = Make(Lines(30), velm::kDocVerticalBar);
  ASSERT_NE(nullptr, o);
  Act(o, 81, 40);
  ASSERT_EQ(40, Doc(o)->scrollY);
  const int32_t height = static_cast<int32_t>(Exp(o, 83));
  for (int32_t zoom : {0, 1001, -5}) {
    Act(o, 82, static_cast<uintptr_t>(zoom));
    EXPECT_EQ(100u, Exp(o, 84)) << zoom;
  }
  Act(o, 82, 200);
  EXPECT_EQ(200u, Exp(o, 84));
  EXPECT_EQ(80u, Exp(o, 81));
  // A magnifier: the pixels grow, the lines stay.
  EXPECT_NEAR(2 * height, static_cast<int32_t>(Exp(o, 83)), 30);
  EXPECT_EQ(30u, Doc(o)->sections[0].paragraphs.size());
  Act(o, 82, 100);
  EXPECT_EQ(40u, Exp(o, 81));
}

TEST_F(RichTextObject, SearchHighlightsMatches) {
  ObjectRecord* o = Make(Pinned("Cat cats scat, cat.\\par"));
  ASSERT_NE(nullptr, o);
  struct Found {
    int32_t offset, length;
  };
  auto highlights = [&] {
    std::vector<Found> found;
    for (const velm::HighlightRange& r : Doc(o)->highlights)
      found.push_back({r.start.offset, r.endOffset - r.start.offset});
    Act(o, 83);
    return found;
  };
  auto offsets = [](const std::vector<Found>& found) {
    std::vector<int32_t> at;
    for (const Found& f : found) {
      EXPECT_EQ(3, f.length);
      at.push_back(f.offset);
    }
    return at;
  };
  // Whole words: Cat and cat, not cats nor scat; else the letters in scat too.
  Act(o, 86, reinterpret_cast<uintptr_t>(L"cat"), 1);
  EXPECT_EQ((std::vector<int32_t>{0, 15}), offsets(highlights()));
  Act(o, 86, reinterpret_cast<uintptr_t>(L"cAT"), 0);
  EXPECT_EQ((std::vector<int32_t>{0, 4, 10, 15}), offsets(highlights()));
  // The first match, then the next ones from the word after it.
  Act(o, 84, reinterpret_cast<uintptr_t>(L"cat"), 0);
  Act(o, 85);
  Act(o, 85);
  EXPECT_EQ((std::vector<int32_t>{0, 4, 10}), offsets(highlights()));
}

TEST_F(RichTextObject, FormatsApplyToTheHighlightedRanges) {
  const std::string text = Pinned("one two three\\par");
  ObjectRecord* a = Make(text);
  ASSERT_NE(nullptr, a);
  auto runs = [&](ObjectRecord* o) {
    std::vector<std::pair<int32_t, uint32_t>> out;
    for (const velm::Run& r : Doc(o)->sections[0].paragraphs[0].runs) {
      out.emplace_back(r.length, r.format.flags & 0xFFF);
      if (r.format.backColour)
        out.emplace_back(-1, velm::ColourValue(Doc(o), r.format.backColour, 0) & 0xFFFFFF);
    }
    return out;
  };
  Act(a, 87, 2);  // "two "
  Act(a, 101, 0x0000FF);
  const auto with101 = runs(a);
  EXPECT_EQ(3u, Doc(a)->sections[0].paragraphs[0].runs.size() - 1);  // and the mark
  Act(a, 102, 0x0000FF);  // the same colour again changes nothing
  EXPECT_EQ(with101, runs(a));
  Act(a, 95);  // the background colour goes
  const auto reset = runs(a);

  ObjectRecord* b = Make(text);
  ASSERT_NE(nullptr, b);
  Act(b, 87, 2);
  Act(b, 102, 0x0000FF);
  EXPECT_EQ(with101, runs(b));

  // 93, 110 and 111 do nothing.
  const int64_t memory = velm::DocumentMemoryUsed(Doc(b));
  for (int n : {93, 110, 111}) Act(b, n, 1, 2);
  EXPECT_EQ(with101, runs(b));
  EXPECT_EQ(memory, velm::DocumentMemoryUsed(Doc(b)));
  EXPECT_EQ(1u, Doc(b)->highlights.size());
  Act(b, 95);
  EXPECT_EQ(reset, runs(b));
  EXPECT_EQ(1u, Doc(b)->sections[0].paragraphs[0].runs.size() - 1);
}

TEST_F(RichTextObject, UnreadableTextGivesTheDefaultDocument) {
  for (const std::string& text : {std::string("a\x01z"), std::string("\x02", 1)}) {
    ObjectRecord* o = Make(text);
    ASSERT_NE(nullptr, o);
    const RichDocument* doc = Doc(o);
    ASSERT_EQ(1u, doc->sections.size());
    ASSERT_EQ(1u, doc->sections[0].paragraphs.size());
    const velm::Paragraph& para = doc->sections[0].paragraphs[0];
    EXPECT_EQ(std::string(1, velm::kParagraphMark), para.text);
    ASSERT_FALSE(para.runs.empty());
    EXPECT_EQ(20, para.runs[0].format.size);
    EXPECT_STREQ("Arial", doc->tables->fonts.at(para.runs[0].format.font).name);
  }
}

TEST_F(RichTextObject, InsertionSharesTheDocumentsTables) {
  ObjectRecord* o = Make(Pinned("{\\colortbl;\\red255\\green0\\blue0;}\\cf1 red\\par"));
  ASSERT_NE(nullptr, o);
  const std::shared_ptr<velm::DocumentTables> tables = Doc(o)->tables;
  const size_t fonts = tables->fonts.size();
  Act(o, 87, 1);
  const std::string inserted = "{\\rtf1{\\fonttbl{\\f0 Other;}}{\\colortbl;\\red0\\green0\\blue255;}\\f0\\cf1 blue }";
  ASSERT_TRUE(velm::InsertRichText(o, inserted.data(), inserted.size(), Doc(o)->highlights[0].start));
  EXPECT_EQ(tables, Doc(o)->tables);
  EXPECT_EQ(fonts + 1, tables->fonts.size());
  const velm::Paragraph& para = Doc(o)->sections[0].paragraphs[0];
  EXPECT_EQ("blue red\n", para.text);
  EXPECT_EQ(0x02FF0000u, velm::ColourValue(Doc(o), para.runs[0].format.textColour, 0));
  EXPECT_EQ(0x020000FFu, velm::ColourValue(Doc(o), para.runs[1].format.textColour, 0));
}

// The host's file opening, on the test's own files.
HANDLE VELM_STDCALL OpenTestFile(const wchar_t* name, DWORD* size, void*) {
  HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE && size) *size = GetFileSize(file, nullptr);
  return file;
}
// A file that claims more bytes than it holds.
HANDLE VELM_STDCALL OpenShortFile(const wchar_t* name, DWORD* size, void* unused) {
  HANDLE file = OpenTestFile(name, size, unused);
  if (size) *size += 10;
  return file;
}
void VELM_STDCALL CloseTestFile(HANDLE file) { CloseHandle(file); }

TEST_F(RichTextObject, FilesReplaceOrInsertText) {
  const velm::HostInfo saved = velm::Host;
  velm::Host.OpenFileW = OpenTestFile;
  velm::Host.CloseFile = CloseTestFile;
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::wstring rich = std::wstring(folder) + L"velm_rich.rtf", empty = std::wstring(folder) + L"velm_empty.rtf";
  auto write = [](const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    if (!bytes.empty()) WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
  };
  write(rich, Pinned("from {\\b file}\\par"));
  write(empty, "");
  ObjectRecord* o = Make(Pinned("first second\\par"));
  ASSERT_NE(nullptr, o);
  auto text = [&] { return Doc(o)->sections[0].paragraphs[0].text; };
  // Missing, empty and short files change nothing.
  for (const wchar_t* name : {L"Z:\\nowhere\\none.rtf", empty.c_str()}) {
    Act(o, 113, reinterpret_cast<uintptr_t>(name));
    EXPECT_EQ("first second\n", text());
  }
  velm::Host.OpenFileW = OpenShortFile;
  Act(o, 113, reinterpret_cast<uintptr_t>(rich.c_str()));
  EXPECT_EQ("first second\n", text());
  velm::Host.OpenFileW = OpenTestFile;
  // Insertion needs a highlighted range: its start is the place.
  Act(o, 114, reinterpret_cast<uintptr_t>(rich.c_str()));
  EXPECT_EQ("first second\n", text());
  Act(o, 87, 2);
  Act(o, 114, reinterpret_cast<uintptr_t>(rich.c_str()));
  EXPECT_EQ("first from file\n", text());
  EXPECT_EQ("second\n", Doc(o)->sections[0].paragraphs[1].text);
  Act(o, 112, reinterpret_cast<uintptr_t>(L"plain "));
  EXPECT_EQ("first plain from file\n", text());
  Act(o, 113, reinterpret_cast<uintptr_t>(rich.c_str()));
  EXPECT_EQ("from file\n", text());
  EXPECT_TRUE(Doc(o)->highlights.empty());
  DeleteFileW(rich.c_str());
  DeleteFileW(empty.c_str());
  velm::Host = saved;
}

TEST_F(RichTextObject, PositionStateRoundTrip) {
  ObjectRecord* o = Make(Lines(40), velm::kDocVerticalBar);
  ASSERT_NE(nullptr, o);
  Act(o, 82, 150);
  Act(o, 80, 7);
  Act(o, 81, 90);
  uint8_t state[velm::kRichTextStateSize];
  velm::SaveRichTextState(o, state);
  const uint8_t expected[] = {7, 0, 0, 0, 90, 0, 0, 0, 150, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(expected, state, sizeof state));

  // Through a position file, by the kind's hooks.
  wchar_t folder[MAX_PATH], path[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  GetTempFileNameW(folder, L"rtf", 0, path);
  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  ASSERT_TRUE(velm::PositionKinds.SaveRichText && velm::PositionKinds.LoadRichText);
  EXPECT_NE(0, velm::PositionKinds.SaveRichText(o, file));
  Act(o, 82, 100);
  Act(o, 80, 0);
  Act(o, 81, 0);
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  EXPECT_NE(0, velm::PositionKinds.LoadRichText(o, file));
  // The saved scroll values belong to the saved zoom: not rescaled.
  EXPECT_EQ(7u, Exp(o, 80));
  EXPECT_EQ(90u, Exp(o, 81));
  EXPECT_EQ(150u, Exp(o, 84));
  EXPECT_EQ(90, GetScrollPos(Data(o)->Bars[1], SB_CTL));
  // A file that ends first is a read error and changes nothing.
  SetFilePointer(file, 4, nullptr, FILE_BEGIN);
  Act(o, 82, 100);
  EXPECT_EQ(0, velm::PositionKinds.LoadRichText(o, file));
  EXPECT_EQ(100u, Exp(o, 84));
  CloseHandle(file);
}

// The object's rectangle on the window surface, after a pass and a draw.
std::vector<uint32_t> DrawnPixels(velmtest::ObjectPass* pass, ObjectRecord* o) {
  cSurfaceHandle* window = pass->Display()->mainSurface;
  window->Fill(0x00808080);
  velm::RedisplayObject(o, 0, 0);
  pass->Draw();
  std::vector<uint32_t> pixels;
  for (int y = o->Rect[1]; y < o->Rect[3]; ++y)
    for (int x = o->Rect[0]; x < o->Rect[2]; ++x) pixels.push_back(window->GetPixelFast(x, y) & 0xFFFFFF);
  return pixels;
}

// What the object shows drawn through a surface (ink bit 29) is what direct
// drawing shows, passed through the library's edge smoothing as bit 29 asks
// (blit flag 1, as the other kinds pass it); scrolled the same way.
TEST_F(RichTextObject, DrawnThroughASurfaceAsDirectly) {
  const std::string text = Pinned("{\\colortbl;\\red200\\green0\\blue0;}one {\\cf1\\ul two} three\\par four\\par");
  ObjectRecord* o = Make(text, 0, 120, 60);
  ASSERT_NE(nullptr, o);
  pass_->Pass();
  pass_->Draw();
  cSurfaceHandle* window = pass_->Display()->mainSurface;
  // The direct pixels blitted with the smoothing flag onto the grey the
  // window is filled with.
  auto smoothed = [&](const std::vector<uint32_t>& pixels) {
    const int width = o->Rect[2] - o->Rect[0], height = o->Rect[3] - o->Rect[1];
    cSurfaceHandle* prototype = nullptr;
    GetSurfacePrototype(&prototype, window->GetDepth(), SURF_TYPE_DIBSECTION, SURF_DRIVER_NONE);
    cSurfaceHandle* source = NewSurfaceHandle();
    cSurfaceHandle* target = NewSurfaceHandle();
    std::vector<uint32_t> out;
    if (prototype && source && target && source->Create(width, height, prototype) &&
        target->Create(width, height, prototype)) {
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) source->SetPixelFast(x, y, pixels[static_cast<size_t>(y) * width + x]);
      target->Fill(0x00808080);
      source->BlitRect(target, 0, 0, 0, 0, width, height, 0, 0, 0, 1);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) out.push_back(target->GetPixelFast(x, y) & 0xFFFFFF);
    }
    if (source) DeleteSurfaceHandle(source);
    if (target) DeleteSurfaceHandle(target);
    return out;
  };
  const std::vector<uint32_t> direct = DrawnPixels(pass_.get(), o);
  const size_t background = static_cast<size_t>(std::count(direct.begin(), direct.end(), 0xFFFFFFu));
  EXPECT_GT(background, direct.size() / 2);
  EXPECT_LT(background, direct.size());
  const std::vector<uint32_t> expected = smoothed(direct);
  ASSERT_EQ(direct.size(), expected.size());
  EXPECT_NE(direct, expected);  // the smoothing shows
  // Bit 29 of the ink word asks for the surface.
  o->Sprite()->InkEffect |= 0x20000000u;
  EXPECT_EQ(expected, DrawnPixels(pass_.get(), o));
  // Scrolled, the same way on both paths.
  o->Sprite()->InkEffect &= ~0x20000000u;
  Act(o, 81, 7);
  const std::vector<uint32_t> scrolled = DrawnPixels(pass_.get(), o);
  EXPECT_NE(direct, scrolled);
  o->Sprite()->InkEffect |= 0x20000000u;
  EXPECT_EQ(smoothed(scrolled), DrawnPixels(pass_.get(), o));
}

// On a display module the object measures and draws through a surface of
// its own, of its size and the window surface's depth, made at its creation:
// what it shows is what direct drawing shows, scrolled or not.
TEST_F(RichTextObject, DrawnThroughItsOwnSurfaceOnADisplayModule) {
  const std::string text = Pinned("one {\\ul two} three\\par " + LinesBody(6));
  std::vector<std::vector<uint32_t>> shown[2];
  const velm::HostInfo saved = velm::Host;
  for (int module = 0; module < 2; ++module) {
    SCOPED_TRACE(module);
    velm::Host.DisplayFlags = module ? uint16_t{kModeDisplayModule} : uint16_t{0};
    ObjectRecord* o = Make(text, velm::kDocVerticalBar, 120, 60);
    ASSERT_NE(nullptr, o);
    cSurfaceHandle* own = Data(o)->OwnSurface;
    EXPECT_EQ(module == 1, own != nullptr);
    if (own) {
      EXPECT_EQ(120, own->GetWidth());
      EXPECT_EQ(60, own->GetHeight());
      EXPECT_EQ(pass_->Display()->mainSurface->GetDepth(), own->GetDepth());
    }
    pass_->Pass();
    pass_->Draw();
    shown[module].push_back(DrawnPixels(pass_.get(), o));
    Act(o, 81, 19);
    shown[module].push_back(DrawnPixels(pass_.get(), o));
    Act(o, 82, 200);
    shown[module].push_back(DrawnPixels(pass_.get(), o));
    pass_.reset();
  }
  velm::Host = saved;
  EXPECT_NE(shown[0][0], shown[0][1]);
  EXPECT_EQ(shown[0], shown[1]);
}

// Drawn through a surface, colours whose nearest entry of the host's palette
// is entry 0 become the replacement colour: on an 8-bit palette display the
// palette's colour nearest to black, elsewhere the value 8. Drawn directly
// they stay as they are.
TEST_F(RichTextObject, PaletteReplacementThroughASurface) {
  constexpr uint32_t kMagenta = 0xFF00FF, kNearBlack = 0x141414, kEight = 0x080000, kBlack = 0;
  struct Case {
    const char* name;
    uint16_t displayFlags;
    bool throughSurface;  // ink bit 29
    uint32_t textColour;  // 0xRRGGBB
    uint32_t shown;
  };
  const Case cases[] = {
      {"8-bit palette display", kModePalette, true, kMagenta, kNearBlack},
      {"display module", kModeDisplayModule, false, kMagenta, kEight},
      {"a colour nearest another entry", kModeDisplayModule, false, kBlack, kBlack},
      {"drawn directly", kModePalette, false, kMagenta, kMagenta},
  };
  // Entry 0 magenta, then a grey nearest to black, then white and red.
  struct {
    WORD version, count;
    PALETTEENTRY entries[4];
  } palette = {0x300, 4, {{255, 0, 255, 0}, {20, 20, 20, 0}, {255, 255, 255, 0}, {200, 0, 0, 0}}};
  HPALETTE handle = CreatePalette(reinterpret_cast<LOGPALETTE*>(&palette));
  ASSERT_NE(nullptr, handle);
  const velm::HostInfo saved = velm::Host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    velm::Host.DisplayFlags = c.displayFlags;
    velm::Host.Palette = handle;
    char colour[64];
    std::snprintf(colour, sizeof colour, "{\\colortbl;\\red%u\\green%u\\blue%u;}", c.textColour >> 16,
                  (c.textColour >> 8) & 0xFF, c.textColour & 0xFF);
    ObjectRecord* o = Make(Pinned(std::string(colour) + "{\\cf1 WWWW MMMM}\\par"), 0, 120, 40);
    ASSERT_NE(nullptr, o);
    if (c.throughSurface) o->Sprite()->InkEffect |= 0x20000000u;
    pass_->Pass();
    pass_->Draw();
    const std::vector<uint32_t> pixels = DrawnPixels(pass_.get(), o);
    // DrawnPixels reads 0xBBGGRR words of the surface: compare as such.
    auto bgr = [](uint32_t rgb) { return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16); };
    EXPECT_GT(std::count(pixels.begin(), pixels.end(), bgr(c.shown)), 20);
    if (c.shown != c.textColour) {
      EXPECT_EQ(0, std::count(pixels.begin(), pixels.end(), bgr(c.textColour)));
    }
    pass_.reset();
  }
  velm::Host = saved;
  DeleteObject(handle);
}

int g_displays = 0;
velm::KindRoutine g_display = nullptr;
uint32_t CountingDisplay(ObjectRecord* o) {
  ++g_displays;
  return g_display(o);
}

TEST_F(RichTextObject, AnUnchangedObjectIsDrawnOnce) {
  ObjectRecord* o = Make(Lines(3));
  ASSERT_NE(nullptr, o);
  g_display = velm::KindRoutines.Display[8];
  velm::KindRoutines.Display[8] = CountingDisplay;
  g_displays = 0;
  for (int i = 0; i < 5; ++i) {
    pass_->Pass();
    pass_->Draw();
  }
  EXPECT_EQ(1, g_displays);
  // Hidden, then shown again: drawn once more.
  o->Sprite()->State |= velm::kSpriteHidden;
  pass_->Pass();
  o->Sprite()->State &= ~velm::kSpriteHidden;
  g_displays = 0;
  for (int i = 0; i < 3; ++i) {
    pass_->Pass();
    pass_->Draw();
  }
  EXPECT_EQ(1, g_displays);
  velm::KindRoutines.Display[8] = g_display;
}

}  // namespace
