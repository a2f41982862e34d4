// What the rich-text object asks of its document: words, lines and
// paragraphs by number through the whole document and back, the ranges they
// cover, and the search with and without whole words.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object/document_units.h"
#include "rtf_fixture.h"

namespace {

using rtftest::Canvas;
using rtftest::DocPtr;
using rtftest::Pinned;
using namespace velm;

class RtfUnits : public ::testing::Test {
 protected:
  void SetUp() override { rtftest::PinTestFont(); }
  // A view 10 characters wide: "aaa bbb ccc" breaks after bbb.
  DocPtr Read(const std::string& body) { return rtftest::ReadRtf(canvas_.dc(), Pinned(body), 100); }
  static std::string Text(const RichDocument* doc, const HighlightRange& r) {
    const Paragraph& first = doc->sections[r.start.section].paragraphs[r.start.paragraph];
    if (r.start.paragraph == r.end.paragraph) return first.text.substr(r.start.offset, r.endOffset - r.start.offset);
    std::string text = first.text.substr(r.start.offset);
    for (int32_t p = r.start.paragraph + 1; p < r.end.paragraph; ++p)
      text += doc->sections[r.start.section].paragraphs[p].text;
    return text + doc->sections[r.end.section].paragraphs[r.end.paragraph].text.substr(0, r.endOffset);
  }
  std::vector<std::string> Highlights(RichDocument* doc) {
    std::vector<std::string> texts;
    for (const HighlightRange& r : doc->highlights) texts.push_back(Text(doc, r));
    doc->highlights.clear();
    return texts;
  }
  Canvas canvas_{64, 64};
};

TEST_F(RtfUnits, NumbersCountThroughTheDocument) {
  const DocPtr doc = Read("aaa bbb ccc\\par dd\\par");
  ASSERT_EQ(2u, doc->sections[0].paragraphs.size());
  ASSERT_EQ(2u, doc->sections[0].paragraphs[0].lines.size());
  struct Case {
    int kind;
    int32_t n;
    const char* text;  // of the unit's range; null: no such unit
  };
  const Case cases[] = {
      {kNumberedWord, 1, "aaa "},  {kNumberedWord, 3, "ccc"},       {kNumberedWord, 4, "\n"},
      {kNumberedWord, 5, "dd"},    {kNumberedWord, 7, nullptr},     {kNumberedWord, 0, nullptr},
      {kNumberedLine, 1, "aaa bbb "}, {kNumberedLine, 2, "ccc\n"},  {kNumberedLine, 3, "dd\n"},
      {kNumberedLine, 4, nullptr}, {kNumberedParagraph, 2, "dd\n"}, {kNumberedParagraph, 3, nullptr},
      {kNumberedParagraph, -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.n));
    DocPosition at;
    const bool found = UnitByNumber(doc.get(), c.kind, c.n, &at);
    ASSERT_EQ(c.text != nullptr, found);
    if (!found) continue;
    EXPECT_EQ(c.n, UnitNumber(doc.get(), c.kind, at));
    HighlightRange range;
    ASSERT_TRUE(UnitRange(doc.get(), c.kind, at, &range));
    EXPECT_EQ(c.text, Text(doc.get(), range));
  }
  DocPosition outside;
  outside.paragraph = 2;
  EXPECT_EQ(0, UnitNumber(doc.get(), kNumberedWord, outside));

  HighlightRange range;
  ASSERT_TRUE(WordsRange(doc.get(), 2, 5, &range));
  EXPECT_EQ("bbb ccc\ndd", Text(doc.get(), range));
  EXPECT_FALSE(WordsRange(doc.get(), 3, 2, &range));
  EXPECT_FALSE(WordsRange(doc.get(), 1, 9, &range));
  ASSERT_TRUE(SectionRange(doc.get(), 0, &range));
  EXPECT_EQ("aaa bbb ccc\ndd\n", Text(doc.get(), range));
  EXPECT_FALSE(SectionRange(doc.get(), 1, &range));
}

TEST_F(RtfUnits, SearchIgnoresCaseAndHonoursWholeWords) {
  const DocPtr doc = Read("Cat cats scat, CAT. c-at\\par cat\\par");
  struct Case {
    SearchMode mode;
    const char* text;
    bool whole;
    std::vector<std::string> found;
  };
  const std::vector<Case> cases = {
      {kSearchAll, "cat", true, {"Cat", "CAT", "cat"}},
      {kSearchAll, "cAt", false, {"Cat", "cat", "cat", "CAT", "cat"}},
      {kSearchAll, "cats scat", false, {"cats scat"}},  // a match may go on past its word
      {kSearchAll, "dog", false, {}},
      {kSearchAll, "", false, {}},
      {kSearchFirst, "cat", true, {"Cat"}},
      {kSearchNext, nullptr, false, {"CAT"}},
      {kSearchNext, nullptr, false, {"cat"}},  // in the next paragraph
      {kSearchNext, nullptr, false, {}},  // from the paragraph's mark, the last word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text ? c.text : "(next)") + (c.whole ? " whole" : ""));
    EXPECT_EQ(static_cast<int>(c.found.size()), SearchDocument(doc.get(), c.mode, c.text, c.whole));
    EXPECT_EQ(c.found, Highlights(doc.get()));
  }
  // Next without an earlier search text finds nothing.
  const DocPtr fresh = Read("cat\\par");
  EXPECT_EQ(0, SearchDocument(fresh.get(), kSearchNext, nullptr, false));
  EXPECT_TRUE(fresh->highlights.empty());
}

// Every character position starts a match, so overlapping matches all
// count; whether a whole word goes on after the text is read in the
// document's code page (0xA8 is a letter in Cyrillic, a diaeresis in
// Western text).
TEST_F(RtfUnits, SearchAtEveryPositionAndLettersOfTheCodePage) {
  const DocPtr doc = Read("aaaa cat\\'a8\\par");
  struct Case {
    uint32_t codePage;
    const char* text;
    bool whole;
    std::vector<std::string> found;
  } cases[] = {
      {1252, "aa", false, {"aa", "aa", "aa"}},
      {1251, "aa", false, {"aa", "aa", "aa"}},
      {1252, "cat", true, {"cat"}},
      {1251, "cat", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in code page " + std::to_string(c.codePage) + (c.whole ? " whole" : ""));
    doc->codePage = c.codePage;
    EXPECT_EQ(static_cast<int>(c.found.size()), SearchDocument(doc.get(), kSearchAll, c.text, c.whole));
    EXPECT_EQ(c.found, Highlights(doc.get()));
  }
}

}  // namespace
