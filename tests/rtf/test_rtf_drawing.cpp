// Drawing documents on a DIB (under Xvfb): transparency, clipping at the
// view, the text drawings of outlines, marks and hidden text, backgrounds and
// the marker glyph, palette replacement, wide outlines within the clip and
// in bounded memory; unit rectangles and hit tests.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "drawing/geometry.h"
#include "drawing/render.h"
#include "rtf_fixture.h"
#include "support/guard.h"

namespace {

using rtftest::Canvas;
using rtftest::DocPtr;
using rtftest::Para;
using rtftest::Pinned;
using namespace velm;

constexpr uint32_t kObjectFlags = 0xE;  // what the rich-text object passes

// Every text drawing: its text and the text colour in effect.
struct Drawing {
  std::wstring text;
  COLORREF colour;
  int x, y;
  HGDIOBJ font;
};
std::vector<Drawing>* g_drawings = nullptr;

BOOL WINAPI RecordTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                          const INT* dx) {
  if (g_drawings) g_drawings->push_back({std::wstring(text, count), GetTextColor(dc), x, y, GetCurrentObject(dc, OBJ_FONT)});
  return ExtTextOutW(dc, x, y, options, rect, text, count, dx);
}

class RtfDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    rtftest::PinTestFont();
    g_drawings = &drawings_;
    SetRichTextOutForTest(RecordTextOut);
  }
  void TearDown() override {
    SetRichTextOutForTest(nullptr);
    g_drawings = nullptr;
  }
  DocPtr Read(const std::string& rtf, RichRect view, uint32_t options = 0) {
    DocPtr doc = rtftest::ReadRtf(canvas_.dc(), rtf, view.right - view.left);
    SetDocumentProperty(doc.get(), view.left, view.top, kPropViewOrigin);
    SetDocumentProperty(doc.get(), view.right - view.left, view.bottom - view.top, kPropViewSize);
    SetDocumentProperty(doc.get(), options, 0, kPropOptions);
    SetDocumentProperty(doc.get(), 0xFFFFFF, 0, kPropBackground);
    return doc;
  }
  // Renders on the canvas with the object's flags; false when an exception
  // left the drawing. Operator new's failures and limits end before the
  // test reports.
  bool RenderCompletes(const DocPtr& doc) {
    bool completed = true;
    try {
      RenderDocument(doc.get(), canvas_.dc(), 0, kObjectFlags);
    } catch (...) {
      completed = false;
    }
    velmtest::FailOperatorNew(false);
    return completed;
  }
  // The changed pixels outside `r` and inside it.
  std::pair<int, int> Changes(uint32_t fill, const RichRect& r) const {
    const int inside = canvas_.CountOtherThan(fill, r.left, r.top, r.right, r.bottom);
    const int all = canvas_.CountOtherThan(fill, 0, 0, canvas_.width(), canvas_.height());
    return {all - inside, inside};
  }
  Canvas canvas_{160, 80};
  std::vector<Drawing> drawings_;
};

TEST_F(RtfDrawing, ATransparentDocumentLeavesThePixels) {
  constexpr uint32_t kFill = 0x00336699;
  const RichRect view{10, 10, 150, 70};
  for (uint32_t options : {0u, static_cast<uint32_t>(kDocTransparent)}) {
    SCOPED_TRACE(options);
    canvas_.Clear(kFill);
    const DocPtr doc = Read(Pinned("ab\\par"), view, options);
    RenderDocument(doc.get(), canvas_.dc(), 0, kObjectFlags);
    RichRect word;
    ASSERT_TRUE(GetUnitRect(doc.get(), &word, {0, 0, 0, 0, 0}, kUnitWord));
    const auto [outsideWord, inWord] = Changes(kFill, {word.left + view.left, word.top + view.top,
                                                       word.right + view.left, word.bottom + view.top});
    EXPECT_GT(inWord, 0);  // the text is drawn either way
    const auto [outsideView, inView] = Changes(kFill, view);
    EXPECT_EQ(0, outsideView);
    if (options)
      EXPECT_EQ(0, outsideWord);  // only the glyphs changed
    else
      EXPECT_EQ((view.right - view.left) * (view.bottom - view.top), inView);  // all of the view
  }
}

TEST_F(RtfDrawing, Flag4ClipsAtTheView) {
  const RichRect view{20, 20, 70, 40};
  const DocPtr doc = Read(Pinned("wwwwwwwwwwwwwwwwwwwwwwww\\par wwwww\\par"), view);
  // Half a line scrolled above the view's top, the rest running past its right.
  doc->scrollY = 8;
  for (uint32_t flags : {0x2u, 0x6u}) {
    SCOPED_TRACE(flags);
    canvas_.Clear(0xFFFFFF);
    RenderDocument(doc.get(), canvas_.dc(), 0, flags);
    const auto [outside, inside] = Changes(0xFFFFFF, view);
    EXPECT_GT(inside, 0);
    if (flags & kRenderClip)
      EXPECT_EQ(0, outside);
    else
      EXPECT_GT(outside, 0);
  }
  // The clipping is taken off again.
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(0, GetClipRgn(canvas_.dc(), region));
  DeleteObject(region);
}

TEST_F(RtfDrawing, OutlinesDrawTheTextAroundItself) {
  const struct {
    const char* word;
    size_t drawings;
  } cases[] = {{"\\outl", 9}, {"\\outl0", 1}, {"\\outl15", 9}, {"\\outl30", 21},
               // Twips to the nearest pixel (15 a pixel): 1.47 and 1.53.
               {"\\outl22", 9}, {"\\outl23", 21}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    drawings_.clear();
    const DocPtr doc = Read(Pinned(std::string("{\\colortbl;\\red255\\green0\\blue0;}{") + c.word + "\\outlcolor1 a}\\par"),
                            {0, 0, 160, 80});
    RenderDocument(doc.get(), canvas_.dc(), 0, kObjectFlags);
    ASSERT_EQ(c.drawings, drawings_.size());
    for (const Drawing& d : drawings_) EXPECT_EQ(L"a", d.text);
    if (c.drawings > 1) {
      EXPECT_EQ(0x020000FFu, drawings_.back().colour);  // last, in the outline colour
      EXPECT_EQ(0x02000000u, drawings_.front().colour);
      EXPECT_EQ(drawings_.back().x + 1, drawings_.front().x);
    }
  }
}

// Outlines of any width cover the pixels of the text drawn at every offset
// (dx, dy) with |dx| + |dy| <= width + 1 other than the four axis tips, in
// the text's colour, the text itself then in the outline colour: a wide
// outline shows what the text repeated at every offset shows (at the
// antialiased rim a pixel may differ), and the widest a document can ask for
// (255 pixels) draws the text a handful of times, not once per offset.
TEST_F(RtfDrawing, WideOutlinesCoverTheSamePixelsInFewDrawings) {
  Canvas reference(160, 80);
  for (const int width : {9, 14, 40, 255}) {
    SCOPED_TRACE(width);
    const DocPtr doc = Read(Pinned("{\\colortbl;\\red255\\green0\\blue0;}{\\outl" + std::to_string(15 * width) +
                                   "\\outlcolor1 ab} cd\\par"),
                            {0, 0, 160, 80});
    drawings_.clear();
    canvas_.Clear(0xFFFFFF);
    RenderDocument(doc.get(), canvas_.dc(), 0, kObjectFlags);
    ASSERT_FALSE(drawings_.empty());
    EXPECT_LT(drawings_.size(), 10u);
    // Every offset drawn.
    const int kept = SetRichTextRepeatedOutlineForTest(255);
    g_drawings = nullptr;
    reference.Clear(0xFFFFFF);
    RenderDocument(doc.get(), reference.dc(), 0, kObjectFlags);
    g_drawings = &drawings_;
    SetRichTextRepeatedOutlineForTest(kept);
    // Antialiased glyphs blend at their edges: the pixels that the drawing
    // at every offset leaves white, makes the text's colour or the
    // outline's, are those colours, give or take a rounding.
    auto close = [](uint32_t a, uint32_t b) {
      for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2) return false;
      return true;
    };
    int differ = 0, covered = 0, white = 0;
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 160; ++x) {
        const uint32_t wanted = reference.At(x, y);
        if (wanted != 0xFFFFFF && wanted != 0x000000 && wanted != 0xFF0000) continue;
        covered += wanted == 0x000000;
        white += wanted == 0xFFFFFF;
        differ += !close(canvas_.At(x, y), wanted);
      }
    EXPECT_GT(covered, 100);
    EXPECT_GT(white, 0);  // "cd" has no outline
    EXPECT_EQ(0, differ);
  }
}

// The widest outline a document can ask for (255 pixels) around glyphs of a
// huge font: the outline is thousands of pixels each way, the view 160 x 80.
// The drawing holds no more than 16 MB through operator new, draws the text a
// handful of times whatever the size of its outline (over 16384 pixels wide
// for the four glyphs), and the view shows the outline's left edge where the
// glyph's ink puts it: 255 pixels left of the left stem of the "H".
TEST_F(RtfDrawing, HugeOutlinesDrawTheViewsPartInBoundedMemory) {
  const RichRect view{0, 0, 160, 80};
  const struct {
    int size;
    const char* text;
  } cases[] = {{6000, "H"}, {7000, "HHHH"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " " << c.text);
    const std::string body = std::string("{\\outl3825\\outlcolor1 ") + c.text + "}\\par";
    const DocPtr doc = Read(Pinned("{\\colortbl;\\red255\\green0\\blue0;}" + body, c.size), view);
    auto draw = [&] {
      drawings_.clear();
      canvas_.Clear(0x00FF00);
      velmtest::LimitOperatorNewBytes(16 << 20);
      EXPECT_TRUE(RenderCompletes(doc));
      EXPECT_LT(drawings_.size(), 10u);
    };
    draw();
    ASSERT_FALSE(drawings_.empty());
    // The glyph's ink, from the font the text was drawn with.
    const Drawing& last = drawings_.back();
    GLYPHMETRICS metrics = {};
    const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    HGDIOBJ old = SelectObject(canvas_.dc(), last.font);
    ASSERT_NE(GDI_ERROR, GetGlyphOutlineW(canvas_.dc(), L'H', GGO_METRICS, &metrics, 0, nullptr, &identity));
    SelectObject(canvas_.dc(), old);
    ASSERT_GT(metrics.gmBlackBoxY, 1000u);
    const int inkLeft = last.x + metrics.gmptGlyphOrigin.x;
    const int inkMiddle = last.y - metrics.gmptGlyphOrigin.y + static_cast<int>(metrics.gmBlackBoxY) / 2;
    // The outline's left edge at the view's x 80, the stem's middle at y 40.
    doc->scrollX = inkLeft - 255 - 80;
    doc->scrollY = inkMiddle - 40;
    draw();
    EXPECT_EQ(0, canvas_.CountOtherThan(0xFFFFFF, 0, 0, 76, 80));    // the background
    EXPECT_EQ(0, canvas_.CountOtherThan(0x000000, 84, 0, 160, 80));  // the outline, in the text's colour
  }
}

// Memory that cannot be had while drawing leaves parts of the drawing out
// and never ends it with an exception: each allocation of the drawing of a
// wide outline fails in turn.
TEST_F(RtfDrawing, AllocationFailuresWhileDrawingDoNotEscape) {
  const DocPtr doc =
      Read(Pinned("{\\colortbl;\\red255\\green0\\blue0;}{\\outl600\\outlcolor1 ab} cd\\par"), {0, 0, 160, 80});
  g_drawings = nullptr;  // recording would allocate
  for (long allowed = 0; allowed < 8; ++allowed) {
    SCOPED_TRACE(allowed);
    velmtest::FailOperatorNewAfter(allowed);
    EXPECT_TRUE(RenderCompletes(doc));
  }
}

// A wide outline is worked out only where the clip lets it show, piece by
// piece (pieces of about 1000 pixels: the text below takes two across), and
// shows the pixels of the text drawn at every offset of the outline: inside
// any clip, across the seams between the pieces, which the clips move, and
// beside the text, where all that shows is the outline of text outside the
// clip, to the outline's outer rim; outside the clip nothing changes. The
// glyphs are those the target draws: smoothed on a 32-bit target, where the
// drawings at every offset blend their edges into the pixels below, which no
// fill can (there the outline has the text's colour in full), and not
// smoothed on an 8-bit one (the palette mode), where every pixel is the same.
TEST_F(RtfDrawing, AClippedWideOutlineShowsThePixelsOfTheTextAtEveryOffset) {
  constexpr int kWidth = 1600, kHeight = 400;
  constexpr uint32_t kWhite = 0xFFFFFF, kText = 0x000000, kOutline = 0xFF0000, kUntouched = 0x00FF00;
  g_drawings = nullptr;  // thousands of drawings at width 40: not recorded
  for (const int bitCount : {32, 8}) {
    Canvas whole(kWidth, kHeight, kWhite, bitCount), clipped(kWidth, kHeight, kWhite, bitCount);
    for (const int width : {9, 40}) {
      SCOPED_TRACE(testing::Message() << bitCount << " bits, width " << width);
      const DocPtr doc = Read(Pinned("{\\colortbl;\\red255\\green0\\blue0;}{\\outl" + std::to_string(15 * width) +
                                         "\\outlcolor1 abcdefghijklmn}\\par",
                                     200),
                              {0, 0, kWidth, kHeight});
      // Room for the outline above and left of the text, which starts
      // further from the left edge than from the top, by more than the room
      // the glyphs' ink keeps for their overhangs: an edge of the text's ink
      // taken for the other cuts the text out of the mask.
      doc->scrollX = -300;
      doc->scrollY = -60;
      // The text drawn at every offset.
      const int kept = SetRichTextRepeatedOutlineForTest(255);
      whole.Clear(kWhite);
      RenderDocument(doc.get(), whole.dc(), 0, kObjectFlags);
      SetRichTextRepeatedOutlineForTest(kept);
      // The text's box: its pixels in the outline colour.
      RECT text = {kWidth, kHeight, 0, 0};
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
          if (whole.At(x, y) == kOutline) {
            text.left = std::min<LONG>(text.left, x);
            text.top = std::min<LONG>(text.top, y);
            text.right = std::max<LONG>(text.right, x + 1);
            text.bottom = std::max<LONG>(text.bottom, y + 1);
          }
      ASSERT_LT(text.left, text.right);
      ASSERT_GT(text.left, width);
      ASSERT_GT(text.top, width);
      ASSERT_LT(text.right, kWidth - width);
      ASSERT_LT(text.bottom, kHeight - width);
      const int rim = width - 4;  // beside the text, in the outline's outer rim
      const RECT clips[] = {{0, 0, kWidth, kHeight},
                            {37, 23, 1111, 301},
                            {501, 90, 530, 120},
                            {0, 150, kWidth, 151},
                            {text.right, 0, kWidth, kHeight},
                            {0, 0, text.left, kHeight},
                            {0, 0, kWidth, text.top},
                            {0, text.bottom, kWidth, kHeight},
                            {text.right + rim, 0, kWidth, kHeight},
                            {0, 0, text.left - rim, kHeight},
                            {0, 0, kWidth, text.top - rim},
                            {0, text.bottom + rim, kWidth, kHeight}};
      for (const RECT& clip : clips) {
        SCOPED_TRACE(testing::Message() << clip.left << "," << clip.top << "," << clip.right << "," << clip.bottom);
        clipped.Clear(kUntouched);
        HRGN region = CreateRectRgnIndirect(&clip);
        SelectClipRgn(clipped.dc(), region);
        DeleteObject(region);
        RenderDocument(doc.get(), clipped.dc(), 0, kObjectFlags);
        SelectClipRgn(clipped.dc(), nullptr);
        int differ = 0, outside = 0;
        for (int y = 0; y < kHeight; ++y)
          for (int x = 0; x < kWidth; ++x) {
            const uint32_t got = clipped.At(x, y), wanted = whole.At(x, y);
            const bool blended = wanted != kWhite && wanted != kText && wanted != kOutline;
            if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom)
              outside += got != kUntouched;
            else
              differ += got != wanted && !(blended && got == kText);
          }
        EXPECT_EQ(0, differ);
        EXPECT_EQ(0, outside);
      }
    }
  }
}

TEST_F(RtfDrawing, MarksAndHiddenTextShowOnlyWithOption8) {
  const std::string rtf = Pinned("a\\tab b{\\v hidden}\\par");
  for (uint32_t options : {0u, static_cast<uint32_t>(kDocShowHidden)}) {
    SCOPED_TRACE(options);
    drawings_.clear();
    canvas_.Clear(0xFFFFFF);
    const DocPtr doc = Read(rtf, {0, 0, 160, 80}, options);
    RenderDocument(doc.get(), canvas_.dc(), 0, kObjectFlags);
    std::wstring all;
    for (const Drawing& d : drawings_) all += d.text;
    EXPECT_EQ(options ? L"a\tbhidden\u00b6" : L"ab", all);
    if (options) {
      // A dotted line along the bottom row of the hidden piece.
      const Paragraph& para = Para(doc, 0);
      const RichRect line = GetLineRect(doc.get(), &para, &para.lines[0]);
      EXPECT_GT(canvas_.CountOtherThan(0xFFFFFF, drawings_[3].x, line.bottom - 1, drawings_[3].x + 40, line.bottom), 0);
    }
  }
}

TEST_F(RtfDrawing, BackgroundsHatchAndMarker) {
  const RichRect view{0, 0, 160, 80};
  const DocPtr doc = Read(Pinned("{\\colortbl;\\red0\\green255\\blue0;}{\\cb1 ab} {\\hatch cd} {\\marker\\binverse ef} gh\\par"),
                          view, kDocTransparent);
  canvas_.Clear(0xFFFFFF);
  RenderDocument(doc.get(), canvas_.dc(), 0, kObjectFlags);
  RichRect r;
  ASSERT_TRUE(GetUnitRect(doc.get(), &r, {0, 0, 0, 0, 0}, kUnitWord));
  EXPECT_EQ(0x00FF00u, canvas_.At(r.left + 1, r.top + 1));  // the run's background
  // The hatch and the marker glyph (black: inverse video gives it the text colour)
  // draw across their pieces' tops, where no glyph of the text reaches.
  ASSERT_TRUE(GetUnitRect(doc.get(), &r, {0, 0, 0, 1, 0}, kUnitWord));
  EXPECT_GT(canvas_.CountOtherThan(0xFFFFFF, r.left, r.top, r.right, r.top + 2), 0);
  ASSERT_TRUE(GetUnitRect(doc.get(), &r, {0, 0, 0, 2, 0}, kUnitWord));
  EXPECT_GT(canvas_.CountOtherThan(0xFFFFFF, r.left, r.top, r.right, r.top + 2), 0);
  ASSERT_TRUE(GetUnitRect(doc.get(), &r, {0, 0, 0, 3, 0}, kUnitWord));
  EXPECT_EQ(0, canvas_.CountOtherThan(0xFFFFFF, r.left, r.top, r.right, r.top + 2));  // plain text
}

TEST_F(RtfDrawing, PaletteReplacement) {
  struct {
    LOGPALETTE header;
    PALETTEENTRY more[1];
  } pal = {{0x300, 2, {{0, 0, 0, 0}}}, {{255, 255, 255, 0}}};
  HPALETTE palette = CreatePalette(&pal.header);
  const DocPtr doc = Read(Pinned("{\\colortbl;\\red250\\green250\\blue250;}a{\\cf1 b}\\par"), {0, 0, 160, 80});
  SetDocumentProperty(doc.get(), reinterpret_cast<intptr_t>(palette), 0, kPropPalette);
  SetDocumentProperty(doc.get(), 0x0000C0, 0, kPropReplacement);
  RenderDocument(doc.get(), canvas_.dc(), 0, kObjectFlags);
  ASSERT_EQ(2u, drawings_.size());
  EXPECT_EQ(0x020000C0u, drawings_[0].colour);  // black is nearest entry 0: replaced
  EXPECT_EQ(0x02FAFAFAu, drawings_[1].colour);
  drawings_.clear();
  SetDocumentProperty(doc.get(), -1, 0, kPropReplacement);
  RenderDocument(doc.get(), canvas_.dc(), 0, kObjectFlags);
  EXPECT_EQ(0x02000000u, drawings_.at(0).colour);
  DeleteObject(palette);
}

TEST_F(RtfDrawing, ScrollMovesTheParagraphs) {
  const DocPtr doc = Read(Pinned("a\\par b\\par"), {10, 10, 150, 70});
  RenderDocument(doc.get(), canvas_.dc(), 0, kObjectFlags);
  ASSERT_EQ(2u, drawings_.size());
  const Drawing first = drawings_[0];
  EXPECT_EQ(10, first.x);
  drawings_.clear();
  SetDocumentProperty(doc.get(), 3, Para(doc, 0).rect.bottom, kPropScroll);
  RenderDocument(doc.get(), canvas_.dc(), 0, kObjectFlags);
  ASSERT_EQ(1u, drawings_.size());  // the first paragraph lies above the view
  EXPECT_EQ(L"b", drawings_[0].text);
  EXPECT_EQ(first.x - 3, drawings_[0].x);
  EXPECT_EQ(first.y, drawings_[0].y);
}

class RtfGeometry : public RtfDrawing {};

TEST_F(RtfGeometry, HitTests) {
  const DocPtr doc = Read(Pinned("aa bb cc dd ee ff gg hh\\par\\li400 xx yy\\par"), {0, 0, 80, 80});
  const Paragraph& first = Para(doc, 0);
  ASSERT_GE(first.lines.size(), 2u);
  const RichRect line0 = GetLineRect(doc.get(), &first, &first.lines[0]);
  const Paragraph& second = Para(doc, 1);
  const RichRect line = GetLineRect(doc.get(), &second, &second.lines[0]);
  const int y = (line.top + line.bottom) / 2;
  DocPosition p;
  // Right of the line's last word (within the section): that word.
  ASSERT_EQ(1, HitTestDocument(doc.get(), &p, kUnitWord, line0.right + 5, y));
  EXPECT_EQ(1, p.paragraph);
  EXPECT_EQ(second.lines[0].firstWord + second.lines[0].wordCount - 1, p.word);
  // Left of the line: its first word.
  ASSERT_EQ(1, HitTestDocument(doc.get(), &p, kUnitWord, line.left - 1, y));
  EXPECT_EQ(0, p.word);
  // Inside the second word.
  RichRect word;
  ASSERT_TRUE(GetUnitRect(doc.get(), &word, {0, 1, 0, 1, 0}, kUnitWord));
  ASSERT_EQ(1, HitTestDocument(doc.get(), &p, kUnitWord, word.left, y));
  EXPECT_EQ(1, p.word);
  EXPECT_EQ(second.words[1].start, p.offset);
  ASSERT_EQ(1, HitTestDocument(doc.get(), &p, kUnitLine, 1, (line0.top + line0.bottom) / 2));
  EXPECT_EQ(0, p.paragraph);
  EXPECT_EQ(0, p.line);
  ASSERT_EQ(1, HitTestDocument(doc.get(), &p, kUnitParagraph, 1, y));
  EXPECT_EQ(1, p.paragraph);
  // Above the section, below it, and in no mode: nothing.
  EXPECT_EQ(0, HitTestDocument(doc.get(), &p, kUnitWord, 5, -1));
  EXPECT_EQ(0, HitTestDocument(doc.get(), &p, kUnitWord, 5, doc->sections[0].bounds.bottom));
  EXPECT_EQ(0, HitTestDocument(doc.get(), &p, 1, 5, y));
}

TEST_F(RtfGeometry, UnitRectangles) {
  const DocPtr doc = Read(Pinned("\\sb300 ab cd\\par"), {0, 0, 160, 80});
  const Paragraph& para = Para(doc, 0);
  RichRect r;
  ASSERT_EQ(1, GetUnitRect(doc.get(), &r, {0, 0, 0, 0, 0}, kUnitParagraph));
  EXPECT_EQ(para.rect, r);
  ASSERT_EQ(1, GetUnitRect(doc.get(), &r, {0, 0, 0, 0, 0}, kUnitLine));
  EXPECT_EQ(20, r.top);  // below the space before
  EXPECT_EQ(20 + TwipsToPixels100(para.lines[0].height), r.bottom);
  RichRect second;
  ASSERT_EQ(1, GetUnitRect(doc.get(), &second, {0, 0, 0, 1, 0}, kUnitWord));
  EXPECT_EQ(r.top, second.top);
  EXPECT_EQ(TwipsToPixels100(para.words[0].width), second.left);
  EXPECT_EQ(second.left + TwipsToPixels100(para.words[1].width), second.right);
  const struct {
    DocPosition position;
    int mode;
  } outside[] = {{{1, 0, 0, 0, 0}, kUnitParagraph}, {{0, 1, 0, 0, 0}, kUnitParagraph}, {{0, -1, 0, 0, 0}, kUnitWord},
                 {{0, 0, 5, 0, 0}, kUnitLine},      {{0, 0, 0, 9, 0}, kUnitWord},      {{0, 0, 0, 0, 0}, 1}};
  for (const auto& c : outside) EXPECT_EQ(0, GetUnitRect(doc.get(), &r, c.position, c.mode)) << c.mode;
  // A zoom of 200 doubles every rectangle.
  SetDocumentProperty(doc.get(), 200, 0, kPropZoom);
  LayoutDocument(doc.get());
  RichRect zoomed;
  ASSERT_EQ(1, GetUnitRect(doc.get(), &zoomed, {0, 0, 0, 1, 0}, kUnitWord));
  EXPECT_EQ(2 * second.left, zoomed.left);
  EXPECT_EQ(2 * second.top, zoomed.top);
}

}  // namespace
