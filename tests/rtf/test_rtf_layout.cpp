// Layout of rich-text documents in the pinned (fixed-pitch) font: line
// breaking, alignment, tabs, font heights, plain text, zoom, character-format
// changes and one document inserted into another.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/seams.h"
#include "drawing/geometry.h"
#include "rtf_fixture.h"

namespace {

using rtftest::Canvas;
using rtftest::DocPtr;
using rtftest::Para;
using rtftest::Pinned;
using rtftest::RunText;
using namespace velm;

class RtfLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    rtftest::PinTestFont();
    // The width of every character of the pinned font at 12 points.
    const DocPtr probe = Read(Pinned("x\\par"));
    const FontMetrics& metrics = RunMetrics(probe.get(), &probe->sections[0].paragraphs[0].runs[0]);
    cw_ = metrics.widths['x'];
    ASSERT_GT(cw_, 0);
    ASSERT_EQ(cw_, metrics.widths['W']);
    ASSERT_EQ(cw_, metrics.widths[' ']);
  }
  DocPtr Read(const std::string& rtf, int viewWidth = 640) { return rtftest::ReadRtf(canvas_.dc(), rtf, viewWidth); }
  // Plain text without a final line end: no paragraph mark.
  DocPtr Plain(const std::string& text, int viewWidth, int* result = nullptr) {
    DocPtr doc(CreateRichDocument());
    AddFont(doc.get(), 0, 0x30, rtftest::kPinnedFace);
    SetDocumentProperty(doc.get(), viewWidth, 480, kPropViewSize);
    const int r = ReadPlainText(doc.get(), canvas_.dc(), text.data(), text.size());
    if (result) *result = r;
    return doc;
  }
  static std::string LineText(const Paragraph& para, const Line& line) {
    const Word& first = para.words[line.firstWord];
    const Word& last = para.words[line.firstWord + line.wordCount - 1];
    return para.text.substr(first.start, last.start + last.length - first.start);
  }
  Canvas canvas_{64, 64};
  int cw_ = 0;
};

TEST_F(RtfLayout, WordsCarryTheirSpacesTabsAndMarksStandAlone) {
  const DocPtr doc = Read(Pinned("  ab  cd\\tab e\\par"));
  const Paragraph& para = Para(doc, 0);
  std::vector<std::string> words;
  for (const Word& w : para.words) words.push_back(para.text.substr(w.start, w.length));
  EXPECT_EQ((std::vector<std::string>{"  ", "ab  ", "cd", "\t", "e", "\n"}), words);
}

TEST_F(RtfLayout, LineBreaking) {
  // A word longer than the view stands alone on its line.
  const DocPtr longWord = Plain("a " + std::string(30, 'x') + " b", 10 * cw_);
  const Paragraph& p = Para(longWord, 0);
  ASSERT_EQ(3u, p.lines.size());
  EXPECT_EQ("a ", LineText(p, p.lines[0]));
  EXPECT_EQ(std::string(30, 'x') + " ", LineText(p, p.lines[1]));
  EXPECT_EQ("b", LineText(p, p.lines[2]));
  EXPECT_EQ(1, p.lines[1].wordCount);
  // A line that fits the view exactly is not broken; one pixel less breaks it.
  EXPECT_EQ(1u, Para(Plain("abcd efgh", 9 * cw_), 0).lines.size());
  EXPECT_EQ(2u, Para(Plain("abcd efgh", 9 * cw_ - 1), 0).lines.size());
  // Lines stack: each starts where the one above ended.
  EXPECT_EQ(0, p.lines[0].top);
  EXPECT_EQ(p.lines[0].height, p.lines[1].top);
  EXPECT_EQ(p.lines[0].height + p.lines[1].height + p.lines[2].height, p.height);
  EXPECT_EQ(0, p.words[p.lines[2].firstWord].x);
}

TEST_F(RtfLayout, AlignmentOffsets) {
  const int view = 20 * cw_;
  const struct {
    const char* format;
    int chars;         // of the line
    int offsetPixels;  // expected
  } cases[] = {
      {"\\qr", 5, 15 * cw_},        {"\\qc", 5, (15 * cw_) / 2}, {"\\qj", 5, 0},
      {"\\ql\\fi150", 5, 10},       {"\\qr", 30, 0},             {"\\qc", 30, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string text = c.chars == 5 ? "abcde" : std::string(30, 'w');
    const DocPtr doc = Read(Pinned(std::string(c.format) + " " + text), view);
    const Paragraph& para = Para(doc, 0);
    ASSERT_EQ(1u, para.lines.size());
    EXPECT_GE(para.lines[0].offset, 0);
    EXPECT_EQ(c.offsetPixels, TwipsToPixels100(para.lines[0].offset));
  }
}

TEST_F(RtfLayout, TabsReachTheirStops) {
  // A tab at 0 with no indent goes to the first default stop: 720 twips.
  const DocPtr doc = Read(Pinned("\\tab x\\par"));
  const Paragraph& para = Para(doc, 0);
  EXPECT_EQ(48, TwipsToPixels100(para.words[0].width));
  // After text, a tab reaches the next stop; before the left indent, the indent.
  const DocPtr stops = Read(Pinned("\\tx1500 ab\\tab c\\par"));
  const Paragraph& s = Para(stops, 0);
  EXPECT_EQ(1500, s.words[0].width + s.words[1].width);
  const DocPtr hanging = Read(Pinned("\\li1440\\fi-1440\\tab x\\par"));
  EXPECT_EQ(96, TwipsToPixels100(Para(hanging, 0).words[0].width));
}

TEST_F(RtfLayout, FontHeightsFollowTheSize) {
  const DocPtr doc = Read(Pinned("a {\\fs0 b }{\\fs48 c}\\par"));
  const Paragraph& para = Para(doc, 0);
  auto heightOf = [&](int run) {
    velm::Run copy = para.runs[run];
    RunMetrics(doc.get(), &copy);
    return doc->tables->fontCache.at(copy.font).request.height;
  };
  EXPECT_EQ(-16, heightOf(0));
  EXPECT_EQ(-16, heightOf(1));  // size 0 is 12 points
  EXPECT_EQ(-33, heightOf(2));
  // Equal formats share one cached font.
  EXPECT_EQ(para.runs[0].font, para.runs[1].font);
  // The line is as high as its tallest word.
  EXPECT_EQ(para.words[0].height, para.words[1].height);
  EXPECT_LT(para.words[0].height, para.lines[0].height);
}

TEST_F(RtfLayout, PlainText) {
  int result = -1;
  Plain("ab\x01" "cd", 640, &result);
  EXPECT_EQ(0, result);
  const DocPtr doc = Plain("a\tb\r\nc\rd\ne\fz", 640, &result);
  EXPECT_EQ(1, result);
  ASSERT_EQ(5u, doc->sections[0].paragraphs.size());
  EXPECT_EQ("a\tb\n", Para(doc, 0).text);
  EXPECT_EQ("c\n", Para(doc, 1).text);
  EXPECT_EQ("d\n", Para(doc, 2).text);
  EXPECT_EQ("e\n", Para(doc, 3).text);
  EXPECT_EQ("z", Para(doc, 4).text);
  // The mark is a run of its own.
  ASSERT_EQ(2u, Para(doc, 0).runs.size());
  EXPECT_TRUE(Para(doc, 0).runs[1].format.flags & kFxParagraphMark);
}

TEST_F(RtfLayout, ParagraphRectanglesStack) {
  const DocPtr doc = Read(Pinned("\\li300\\sb150\\sa150 a\\par\\pard b\\par"));
  const Paragraph& a = Para(doc, 0);
  const Paragraph& b = Para(doc, 1);
  EXPECT_EQ(20, a.rect.left);
  EXPECT_EQ(0, a.rect.top);
  EXPECT_EQ(a.rect.bottom, b.rect.top);
  EXPECT_EQ(TwipsToPixels100(300 + a.lines[0].height), a.rect.bottom);
  EXPECT_EQ(b.rect.bottom, doc->sections[0].bounds.bottom);
  EXPECT_EQ(doc->extentHeight, b.rect.bottom);
  EXPECT_EQ(std::max(a.rect.right, b.rect.right), doc->extentWidth);
}

// Thousands of one-word lines in the largest font, in a one-pixel view: the
// lines of a paragraph and the paragraphs of the document keep going down
// (they stop growing at the end of the range) instead of wrapping around.
TEST_F(RtfLayout, TallDocumentsNeverWrapAround) {
  const struct {
    int zoom, paragraphs, lines;
  } cases[] = {{100, 1, 5000}, {1000, 8, 1200}};
  for (const auto& c : cases) {
    std::string body = "\\fs99999 ";
    for (int p = 0; p < c.paragraphs; ++p) {
      for (int l = 0; l < c.lines; ++l) body += "a ";
      body += "\\par ";
    }
    DocPtr doc = Read(Pinned(body), 1);
    if (c.zoom != 100) {
      ASSERT_EQ(1, SetDocumentProperty(doc.get(), c.zoom, 0, kPropZoom));
    }
    LayoutDocument(doc.get());
    int32_t top = 0;
    for (const Paragraph& para : doc->sections.at(0).paragraphs) {
      ASSERT_EQ(static_cast<size_t>(c.lines + 1), para.lines.size()) << c.zoom;
      for (size_t l = 1; l < para.lines.size(); ++l) ASSERT_GE(para.lines[l].top, para.lines[l - 1].top) << l;
      EXPECT_GE(para.height, 0);
      EXPECT_EQ(top, para.rect.top) << c.zoom;
      ASSERT_GE(para.rect.bottom, para.rect.top) << c.zoom;
      top = para.rect.bottom;
    }
    EXPECT_EQ(top, doc->extentHeight);
    EXPECT_GT(doc->extentHeight, 0);
  }
}

TEST_F(RtfLayout, ZoomMagnifiesAndKeepsLineBreaks) {
  DocPtr doc = Plain(std::string(40, 'a') + " " + std::string(10, 'b') + " c", 30 * cw_);
  const Paragraph& para = Para(doc, 0);
  const size_t lines = para.lines.size();
  const int32_t bottom = para.rect.bottom;
  SetDocumentProperty(doc.get(), 33, 71, kPropScroll);
  EXPECT_EQ(1, SetDocumentProperty(doc.get(), 200, 0, kPropZoom));
  LayoutDocument(doc.get());
  EXPECT_EQ(66, doc->scrollX);
  EXPECT_EQ(142, doc->scrollY);
  EXPECT_EQ(lines, para.lines.size());
  EXPECT_EQ(2 * bottom, para.rect.bottom);
  EXPECT_TRUE(doc->tables->fontCache.empty());  // fonts are made again for the zoom
  EXPECT_EQ(0, SetDocumentProperty(doc.get(), 0, 0, kPropZoom));
  EXPECT_EQ(0, SetDocumentProperty(doc.get(), 1001, 0, kPropZoom));
  EXPECT_EQ(1, SetDocumentProperty(doc.get(), 100, 0, kPropZoom));
  EXPECT_EQ(33, doc->scrollX);
  EXPECT_EQ(71, doc->scrollY);
  // Measuring after the change still uses the fonts of zoom 100.
  LayoutParagraph(doc.get(), &doc->sections[0].paragraphs[0], true);
  EXPECT_EQ(lines, para.lines.size());
}

TEST_F(RtfLayout, DocumentProperties) {
  DocPtr doc(CreateRichDocument());
  EXPECT_EQ(static_cast<uint32_t>(GetSysColor(COLOR_WINDOW)), doc->background);
  EXPECT_EQ(640, doc->view.right);
  EXPECT_EQ(1, SetDocumentProperty(doc.get(), 10, 20, kPropViewOrigin));
  EXPECT_EQ((RichRect{10, 20, 650, 500}), doc->view);
  EXPECT_EQ(1, SetDocumentProperty(doc.get(), 100, 50, kPropViewSize));
  EXPECT_EQ((RichRect{10, 20, 110, 70}), doc->view);
  EXPECT_EQ(0, SetDocumentProperty(doc.get(), 100, 50, kPropViewSize));
  EXPECT_EQ(1, SetDocumentProperty(doc.get(), 5, 0, kPropScrollX));
  EXPECT_EQ(0, SetDocumentProperty(doc.get(), 5, 0, kPropScrollX));
  EXPECT_EQ(1, SetDocumentProperty(doc.get(), 9, 0, kPropScrollY));
  EXPECT_EQ(1, SetDocumentProperty(doc.get(), 0x123456, 0, kPropBackground));
  EXPECT_EQ(1, SetDocumentProperty(doc.get(), 0x19, 0, kPropOptions));
  EXPECT_EQ(0x19, SetDocumentProperty(doc.get(), 0, 0, kPropReadOptions));
}

class RtfEdit : public RtfLayout {};

CharFormatChange Bold(bool on) {
  CharFormatChange change;
  change.mask = kFxBold;
  change.effects = on ? static_cast<uint32_t>(kFxBold) : 0u;
  return change;
}

TEST_F(RtfEdit, AFormatMidRunSplitsItAndUndoingMergesIt) {
  DocPtr doc = Plain("Hello world", 640);
  const Paragraph& para = Para(doc, 0);
  ASSERT_EQ(1u, para.runs.size());
  RichRect changed;
  EXPECT_EQ(1, ApplyCharFormat(doc.get(), &changed, {0, 0, 0, 0, 3}, {0, 0, 0, 0, 7}, Bold(true)));
  ASSERT_EQ(3u, para.runs.size());
  EXPECT_EQ("Hel", RunText(para, para.runs[0]));
  EXPECT_EQ("lo w", RunText(para, para.runs[1]));
  EXPECT_TRUE(para.runs[1].format.flags & kFxBold);
  EXPECT_EQ("orld", RunText(para, para.runs[2]));
  EXPECT_EQ(para.rect, changed);
  // Nothing to change: 0.
  EXPECT_EQ(0, ApplyCharFormat(doc.get(), &changed, {0, 0, 0, 0, 3}, {0, 0, 0, 0, 7}, Bold(true)));
  EXPECT_EQ(1, ApplyCharFormat(doc.get(), &changed, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 11}, Bold(false)));
  ASSERT_EQ(1u, para.runs.size());
  EXPECT_EQ(11, para.runs[0].length);
  // Positions outside the document change nothing.
  EXPECT_EQ(0, ApplyCharFormat(doc.get(), &changed, {0, 5, 0, 0, 0}, {0, 5, 0, 0, 1}, Bold(true)));
}

TEST_F(RtfEdit, ColoursOutlinesAndHatchGoThroughTheColourTable) {
  DocPtr doc = Plain("one two\nthree", 640);
  CharFormatChange change;
  change.mask = kFxTextColour | kFxBackColour | kFxOutline | kFxHatch | kFxItalic;
  change.effects = change.mask;
  change.textColour = 0x0000FF;
  change.backColour = 0x00FF00;
  change.outlineWidth = 3;
  change.outlineColour = 0x0000FF;
  change.hatchColour = 0xFFFFFFFF;
  RichRect changed;
  // Across two paragraphs: from "two" to "thr".
  ASSERT_EQ(1, ApplyCharFormat(doc.get(), &changed, {0, 0, 0, 0, 4}, {0, 1, 0, 0, 3}, change));
  const Paragraph& first = Para(doc, 0);
  ASSERT_EQ(3u, first.runs.size());  // "one ", "two", and the mark
  const CharFormat& f = first.runs[1].format;
  EXPECT_EQ(0x020000FFu, ColourValue(doc.get(), f.textColour, 0));
  EXPECT_EQ(0x0200FF00u, ColourValue(doc.get(), f.backColour, 0));
  EXPECT_EQ(f.textColour, f.outlineColour);  // one entry per colour value
  EXPECT_EQ(3, f.outlineWidth);
  EXPECT_EQ(0, f.hatchColour);  // -1: no hatch colour
  EXPECT_EQ(2u, doc->tables->colours.size());
  EXPECT_EQ(UniteRects(first.rect, Para(doc, 1).rect), changed);
  // Clearing the bits clears the colours.
  CharFormatChange reset;
  reset.mask = kFxTextColour | kFxBackColour | kFxOutline | kFxHatch | kFxItalic;
  ASSERT_EQ(1, ApplyCharFormat(doc.get(), &changed, {0, 0, 0, 0, 0}, {0, 1, 0, 0, 5}, reset));
  EXPECT_EQ(0, Para(doc, 0).runs[0].format.textColour);
  EXPECT_EQ(1u, Para(doc, 1).runs.size());
}

TEST_F(RtfEdit, AFontChangeMeasuresAgain) {
  DocPtr doc = Plain("abc def", 640);
  const int32_t before = Para(doc, 0).words[0].width;
  CharFormatChange change;
  change.mask = change.effects = kFxSize;
  change.size = 48;
  RichRect changed;
  ASSERT_EQ(1, ApplyCharFormat(doc.get(), &changed, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 7}, change));
  EXPECT_GT(Para(doc, 0).words[0].width, before);
  change.mask = change.effects = kFxFont;
  std::strcpy(change.face, "Some Face");
  change.family = 0x20;
  ASSERT_EQ(1, ApplyCharFormat(doc.get(), &changed, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 3}, change));
  ASSERT_EQ(2u, doc->tables->fonts.size());
  EXPECT_STREQ("Some Face", doc->tables->fonts[1].name);
  EXPECT_EQ(1, Para(doc, 0).runs[0].format.font);
}

TEST_F(RtfEdit, InsertingADocumentSharesTablesAndSplitsParagraphs) {
  // Every block against a guard page: a paragraph read after its array moved
  // would fault.
  SetGuardPageMode(true);
  DocPtr doc = rtftest::ReadRtf(canvas_.dc(), Pinned("{\\colortbl;\\red1\\green1\\blue1;}Hello world\\par"));
  ASSERT_EQ(1u, doc->sections[0].paragraphs.size());
  const size_t colours = doc->tables->colours.size();
  DocPtr part(CreateRichDocument(doc.get()));
  ASSERT_EQ(doc->tables.get(), part->tables.get());  // the same tables, not a copy
  const std::string rtf =
      "{\\rtf1{\\fonttbl{\\f7 Inserted Face;}}{\\colortbl;\\red7\\green7\\blue7;}\\f7\\cf1 one\\par two}";
  ASSERT_EQ(1, ReadRichText(part.get(), canvas_.dc(), rtf.data(), rtf.size()));
  // What the reading added stays with the document.
  EXPECT_EQ(colours + 1, doc->tables->colours.size());
  EXPECT_STREQ("Inserted Face", doc->tables->fonts.back().name);

  ASSERT_EQ(1, InsertDocument(doc.get(), {0, 0, 0, 0, 6}, part.get()));
  part.reset();  // the tables stay with the document
  ASSERT_EQ(2u, doc->sections[0].paragraphs.size());
  EXPECT_EQ("Hello one\n", Para(doc, 0).text);
  EXPECT_EQ("twoworld\n", Para(doc, 1).text);
  const Paragraph& first = Para(doc, 0);
  ASSERT_GE(first.runs.size(), 3u);
  EXPECT_EQ("one", RunText(first, first.runs[1]));
  EXPECT_EQ(0x02070707u, ColourValue(doc.get(), first.runs[1].format.textColour, 0));
  EXPECT_STREQ("Inserted Face", doc->tables->fonts.at(first.runs[1].format.font).name);
  // Both paragraphs are laid out and stacked again.
  EXPECT_EQ(first.rect.bottom, Para(doc, 1).rect.top);
  EXPECT_FALSE(Para(doc, 1).lines.empty());
  EXPECT_EQ(0, InsertDocument(doc.get(), {0, 9, 0, 0, 0}, doc.get()));
  doc.reset();
  SetGuardPageMode(false);
}

}  // namespace
