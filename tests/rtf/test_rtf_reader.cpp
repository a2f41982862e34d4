// The rich-text reader: control-word hashes, the tokenizer's symbols, group
// states, font and colour tables, the style sheet, skipped groups, tab stops,
// OEM text, the default document, and damaged data read against guard pages.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/seams.h"
#include "reader/rtf_tokenizer.h"
#include "rtf_fixture.h"

namespace {

using rtftest::Canvas;
using rtftest::DocPtr;
using rtftest::Para;
using rtftest::ReadRtf;
using rtftest::RunText;
using namespace velm;

// Braces and the semicolon hash to their own character codes. Apart from \qc, the letter words fit
// a base-14 number whose digits are half of each letter's place in the alphabet, rounded down:
// \par is 8, 0, 9, so 8*196 + 0*14 + 9 = 1577. By that rule \qc would be 113, the value \pc has;
// it is listed as 114, which keeps the two apart.
TEST(RtfHash, EveryListedValue) {
  const struct {
    const char* token;
    int32_t hash;
  } cases[] = {
      {"{", 123},          {"}", 125},           {";", 59},           {"\\*", 134},         {"\\rtf", 1907},
      {"\\ansi", 1502},    {"\\par", 1577},      {"\\b", 1},          {"\\fonttbl", 26651708}, {"\\i", 4},
      {"\\ul", 146},       {"\\uld", 2046},      {"\\ulw", 2055},     {"\\uldb", 28645},    {"\\ulnone", 5629416},
      {"\\strike", 5250128}, {"\\scaps", 348609}, {"\\caps", 2865},    {"\\v", 11},          {"\\outl", 21314},
      {"\\outlcolor", 58485916}, {"\\hatch", 155642}, {"\\hatchcolor", 30505853}, {"\\marker", 3252657},
      {"\\binverse", 9980455}, {"\\f", 3},        {"\\fs", 51},        {"\\plain", 323855},  {"\\pard", 22080},
      {"\\ql", 118},       {"\\qr", 121},        {"\\qc", 114},       {"\\qj", 117},        {"\\fi", 46},
      {"\\li", 88},        {"\\ri", 130},        {"\\sb", 127},       {"\\sa", 126},        {"\\sl", 132},
      {"\\tx", 152},       {"\\tqr", 2081},      {"\\tqc", 2073},     {"\\tqdec", 406533},  {"\\intbl", 174852},
      {"\\pc", 113},
  };
  for (const auto& c : cases) EXPECT_EQ(c.hash, ControlHash(c.token, std::strlen(c.token))) << c.token;
  // Only the first seven letters count; capitals count below 0x60.
  EXPECT_EQ(ControlHash("\\fonttblx", 9), ControlHash("\\fonttbl", 8));
  // 'A' is 65, and 65 - 96 = -31. Halved toward zero that is -15; an arithmetic shift would give
  // -16.
  EXPECT_EQ(-15, ControlHash("\\A", 2));
}

// Collects every token up to the end of the data. The callers look at the tokens when both the
// tokenizer and the data are gone, so a token has to hold its own text.
std::vector<RtfToken> Tokens(const std::string& data) {
  RtfTokenizer tokenizer(data.data(), data.size());
  std::vector<RtfToken> out;
  for (;;) {
    // A new token each time round, so no parameter or text is left over from the one before.
    RtfToken t;
    tokenizer.Next(&t);
    // The end token is not stored, so the counts below cover real tokens only.
    if (t.kind == RtfToken::kEnd) break;
    out.push_back(t);
  }
  return out;
}

TEST(RtfTokenizer, WordsParametersSymbolsAndText) {
  // Eight tokens: {, \b0, "ab", \fs-20, the text after it, the semicolon, \* and }.
  const auto t = Tokens("{\\b0 ab\\fs-20x\\'e9\\\\;\r\n\\*}");
  ASSERT_EQ(8u, t.size());
  EXPECT_EQ(RtfToken::kOpen, t[0].kind);
  EXPECT_EQ(RtfToken::kWord, t[1].kind);
  EXPECT_EQ(0, t[1].param);
  // Tells \b0 from a bare \b, whose parameter could not be recognised by its value alone.
  EXPECT_TRUE(t[1].hasParam);
  EXPECT_EQ("ab", t[2].text);  // the space after \b0 is the word's
  EXPECT_EQ(-20, t[3].param);
  // A hex escape and an escaped backslash are decoded into the text around them; they do not start
  // tokens of their own.
  EXPECT_EQ("x\xe9\\", t[4].text);
  EXPECT_EQ(RtfToken::kSemicolon, t[5].kind);
  // The line end between the semicolon and \* gives no token.
  EXPECT_EQ(RtfToken::kSymbol, t[6].kind);
  EXPECT_EQ(134, t[6].hash);
  EXPECT_EQ(RtfToken::kClose, t[7].kind);
  // Text comes out at most 256 bytes at a time; parameters saturate.
  const auto long_text = Tokens(std::string(600, 'a') + "\\tx99999999999999");
  // 600 letters come out as 256 + 256 + 88, followed by the \tx word.
  ASSERT_EQ(4u, long_text.size());
  EXPECT_EQ(256u, long_text[0].text.size());
  EXPECT_EQ(88u, long_text[2].text.size());
  EXPECT_EQ(INT32_MAX, long_text[3].param);
}

class RtfReader : public ::testing::Test {
 protected:
  // Pinned before any reading, so that layout does not depend on the fonts of the machine.
  void SetUp() override { rtftest::PinTestFont(); }
  // If given, `result` receives 1 when the data was read and 0 when it was refused.
  DocPtr Read(const std::string& rtf, int* result = nullptr) { return ReadRtf(canvas_.dc(), rtf, 640, result); }
  Canvas canvas_{64, 64};
};

TEST_F(RtfReader, HelloIsOneParagraphWithItsMark) {
  int result = 0;
  const DocPtr doc = Read("{\\rtf1 Hello\\par}", &result);
  EXPECT_EQ(1, result);
  ASSERT_EQ(1u, doc->sections.size());
  ASSERT_EQ(1u, doc->sections[0].paragraphs.size());
  const Paragraph& para = Para(doc, 0);
  // \par is stored as a line feed at the end of the paragraph's text, in a run of its own.
  EXPECT_EQ("Hello\n", para.text);
  ASSERT_EQ(2u, para.runs.size());
  EXPECT_EQ("Hello", RunText(para, para.runs[0]));
  EXPECT_EQ(0, para.runs[0].format.font);
  // Sizes are in half-points: without \fs the text is 24, which is 12 points.
  EXPECT_EQ(24, para.runs[0].format.size);
  EXPECT_TRUE(para.runs[1].format.flags & kFxParagraphMark);
  EXPECT_EQ(1054, DocumentMemoryUsed(doc.get()));
  // The data names no paper, so the defaults hold. They are in twips, 1440 to the inch: 12240 is
  // 8.5 inches.
  EXPECT_EQ(12240, doc->paperWidth);
  EXPECT_EQ(1440, doc->marginTop);
}

TEST_F(RtfReader, DataThatIsNotRichTextIsRefused) {
  // \rtf must follow a brace that is the very first byte: a leading space, another word or a
  // second brace is enough to refuse the data.
  for (const char* data : {"", "Hello", " {\\rtf1 a}", "{\\rtx1 a}", "{{\\rtf1 a}}"}) {
    int result = -1;
    const DocPtr doc = Read(data, &result);
    EXPECT_EQ(0, result) << data;
  }
}

// The character format of the first run holding `text`.
CharFormat FormatOf(const DocPtr& doc, const std::string& text) {
  // The text must lie within one run, and the first match wins, so the tests mark each format with
  // a letter that occurs only once.
  for (const Paragraph& para : doc->sections.at(0).paragraphs)
    for (const Run& run : para.runs)
      if (RunText(para, run).find(text) != std::string::npos) return run.format;
  // This records a failure without stopping the test; the caller goes on with a default format.
  ADD_FAILURE() << "no run holds " << text;
  return CharFormat();
}

TEST_F(RtfReader, CharacterFormats) {
  // A bare \b and \b1 both switch bold on, \b0 switches it off. In the colour table the empty
  // first entry is number 0, so \cf1 is the red and \cb2 the blue.
  const DocPtr doc = Read(
      "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue300;}"
      "\\b A\\b0 B\\b1 C\\b0\\cf1 D\\cf0 E\\cb2 F\\cb0{\\outl G}{\\outl30 H}{\\ul\\i I}{\\v J}\\par}");
  EXPECT_TRUE(FormatOf(doc, "A").flags & kFxBold);
  EXPECT_FALSE(FormatOf(doc, "B").flags & kFxBold);
  EXPECT_TRUE(FormatOf(doc, "C").flags & kFxBold);
  const CharFormat d = FormatOf(doc, "D");
  EXPECT_TRUE(d.flags & kFxTextColour);
  // Red is the lowest byte, and the top byte is 0x02 as in a Windows PALETTERGB value.
  EXPECT_EQ(0x020000FFu, ColourValue(doc.get(), d.textColour, 0));
  const CharFormat e = FormatOf(doc, "E");
  EXPECT_FALSE(e.flags & kFxTextColour);  // \cf0: the default text colour
  EXPECT_EQ(0, e.textColour);
  // \blue300 keeps one byte (44) and leaves green alone.
  EXPECT_EQ(0x022C0000u, ColourValue(doc.get(), FormatOf(doc, "F").backColour, 0));
  // \outl without a number is one pixel wide. A number is in twips, 15 to the pixel, so \outl30
  // gives 2.
  EXPECT_EQ(1, FormatOf(doc, "G").outlineWidth);
  EXPECT_EQ(2, FormatOf(doc, "H").outlineWidth);
  EXPECT_TRUE(FormatOf(doc, "H").flags & kFxOutline);
  EXPECT_EQ(kFxUnderline | kFxItalic, FormatOf(doc, "I").flags & (kFxUnderline | kFxItalic));
  EXPECT_TRUE(FormatOf(doc, "J").flags & kFxHidden);
  EXPECT_FALSE(FormatOf(doc, "I").flags & kFxHidden);  // groups end their formats
}

TEST_F(RtfReader, ColourTableNumbersAndSharedValues) {
  const DocPtr doc = Read("{\\rtf1{\\colortbl;\\red1\\green2\\blue3;\\red1\\green2\\blue3;}\\cf1 a\\cf2 b\\cf7 c\\par}");
  ASSERT_EQ(2u, doc->tables->colours.size());  // "auto" and one value for numbers 1 and 2
  EXPECT_EQ(0, FormatOf(doc, "a").textColour);  // number 1 gave its entry to number 2
  // Red 1, green 2 and blue 3 from the lowest byte up give 0x030201 under the 0x02 byte.
  EXPECT_EQ(0x02030201u, ColourValue(doc.get(), FormatOf(doc, "b").textColour, 0));
  // The table has no number 7; an unknown number falls back to entry 0.
  EXPECT_EQ(0, FormatOf(doc, "c").textColour);
}

TEST_F(RtfReader, TabStops) {
  std::string thirteen;
  // Builds \tx100 to \tx1300, one stop more than a paragraph holds.
  for (int i = 1; i <= 13; ++i) thirteen += "\\tx" + std::to_string(i * 100);
  const DocPtr doc = Read("{\\rtf1\\tx1000 a\\par\\pard\\tqr\\tx500\\tqc\\tx900 b\\par\\pard" + thirteen +
                          "\\tqr\\tqdec c\\par\\deftab100\\pard d\\par}");
  const ParaFormat& a = Para(doc, 0).format;
  // tabCount covers only the stops the data sets; the rest of the array is still filled in.
  EXPECT_EQ(1, a.tabCount);
  // The entries after the last set stop go on at the default width of 720 twips: 1000, 1720, 2440
  // and so on.
  for (int k = 0; k < kTabStops; ++k) EXPECT_EQ(1000 + 720 * k, a.tabs[k].position) << k;
  const ParaFormat& b = Para(doc, 1).format;
  EXPECT_EQ(2, b.tabCount);
  EXPECT_EQ(1, b.tabs[0].type);
  EXPECT_EQ(2, b.tabs[1].type);
  EXPECT_EQ(0, b.tabs[2].type);  // the type after a stop starts again as left
  EXPECT_EQ(900 + 720, b.tabs[2].position);
  // A thirteenth stop, and types after the twelfth, are ignored.
  const ParaFormat& c = Para(doc, 2).format;
  EXPECT_EQ(kTabStops, c.tabCount);
  for (int k = 0; k < kTabStops; ++k) {
    // Stops 100 to 1200 remain; had the thirteenth replaced the last one, 1300 would show up here.
    EXPECT_EQ(100 * (k + 1), c.tabs[k].position) << k;
    EXPECT_EQ(0, c.tabs[k].type) << k;
  }
  // The surplus tab words must not spill into the character format or the text either.
  EXPECT_EQ(0u, FormatOf(doc, "c").flags);
  EXPECT_EQ("c\n", Para(doc, 2).text);
  // \pard takes the default tab width of \deftab.
  EXPECT_EQ(300, Para(doc, 3).format.tabs[2].position);
}

TEST_F(RtfReader, SkippedGroupsLeaveNoText) {
  // Each skipped group stands between two letters of the body, so text that leaks, or a letter
  // lost after the closing brace, shows in the result. The \info group also holds a nested one:
  // skipping has to last until the outer brace closes.
  const DocPtr doc = Read(
      "{\\rtf1 a{\\*\\x hidden}b{\\pict 0102}c{\\info{\\title t}}d{\\footnote f}e{\\object o}f\\par}");
  EXPECT_EQ("abcdef\n", Para(doc, 0).text);
}

TEST_F(RtfReader, FontTablesFlatAndGrouped) {
  // \deff1 comes before the font table, so its number can only be matched to a font once the table
  // has been read.
  const DocPtr grouped = Read(
      "{\\rtf1\\deff1{\\fonttbl{\\f0\\froman Times Roman;}{\\f1\\fswiss{\\*\\panose 020b}Arial;}}x\\f0 y\\par}");
  ASSERT_EQ(2u, grouped->tables->fonts.size());
  // The reader replaces the name "Times Roman" with the one Windows uses.
  EXPECT_STREQ("Times New Roman", grouped->tables->fonts[0].name);
  EXPECT_EQ(0x10, grouped->tables->fonts[0].family);
  // The \panose group inside the entry adds nothing to the name.
  EXPECT_STREQ("Arial", grouped->tables->fonts[1].name);
  EXPECT_EQ(0x20, grouped->tables->fonts[1].family);
  EXPECT_EQ(1, FormatOf(grouped, "x").font);  // \deff1's index
  EXPECT_EQ(0, FormatOf(grouped, "y").font);

  const DocPtr flat = Read("{\\rtf1{\\fonttbl\\f3\\fmodern Courier New;\\f5\\fscript Script;}\\f5 x\\par}");
  ASSERT_EQ(2u, flat->tables->fonts.size());
  EXPECT_STREQ("Courier New", flat->tables->fonts[0].name);
  // The number the data gives a font is not its index: \f3 is entry 0 and \f5 is entry 1. A run's
  // format holds the index.
  EXPECT_EQ(3, flat->tables->fonts[0].number);
  EXPECT_STREQ("Script", flat->tables->fonts[1].name);
  EXPECT_EQ(0x40, flat->tables->fonts[1].family);
  EXPECT_EQ(1, FormatOf(flat, "x").font);
}

TEST_F(RtfReader, StyleSheet) {
  // \s2 in the body brings both the paragraph and the character format of its style. The words
  // \sbasedon and \snext and the \cs10 group stand in the sheet too.
  const DocPtr doc = Read(
      "{\\rtf1{\\stylesheet{\\s0 Normal;}{\\*\\cs10 Default;}"
      "{\\s2\\qc\\li200\\b\\fs40\\sbasedon0\\snext0 Heading;}}\\s2 h\\par\\pard\\plain\\s0 n\\par}");
  const Paragraph& h = Para(doc, 0);
  EXPECT_EQ(2, h.style);
  EXPECT_EQ(2, h.format.alignment);
  EXPECT_EQ(200, h.format.leftIndent);
  const CharFormat hf = FormatOf(doc, "h");
  EXPECT_TRUE(hf.flags & kFxBold);
  EXPECT_EQ(40, hf.size);
  EXPECT_EQ(0, Para(doc, 1).style);
  // \pard drops the centring of the style and \plain its size, so the second paragraph is back at
  // the defaults.
  EXPECT_EQ(0, Para(doc, 1).format.alignment);
  EXPECT_EQ(24, FormatOf(doc, "n").size);
}

// A semicolon ends an entry of the font, colour and style tables; in the
// body it is the author's character and stays in the text wherever it
// stands: alone, after a control word, at a group's edge, doubled.
TEST_F(RtfReader, SemicolonsOfTheBodyAreText) {
  // The last case puts both tables first: once their groups close, a semicolon has to count as
  // text again.
  const struct {
    const char* rtf;
    const char* text;
  } cases[] = {
      {"{\\rtf1 a;b\\par}", "a;b\n"},
      {"{\\rtf1 ;\\par}", ";\n"},
      {"{\\rtf1\\b ;a\\b0;\\par}", ";a;\n"},
      {"{\\rtf1 {x;};;{;}\\par}", "x;;;;\n"},
      {"{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red1\\green2\\blue3;}\\f0 a;\\par}", "a;\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rtf);
    const DocPtr doc = Read(c.rtf);
    // These stop the case before Para would index an empty list.
    ASSERT_FALSE(doc->sections.empty());
    ASSERT_FALSE(doc->sections[0].paragraphs.empty());
    EXPECT_EQ(c.text, Para(doc, 0).text);
  }
}

TEST_F(RtfReader, SymbolsAndSpecialCharacters) {
  const DocPtr doc = Read(
      "{\\rtf1 a\\~b\\-c\\_d\\{\\}\\\\e;f\\tab g\\lquote\\rquote\\ldblquote\\rdblquote\\'41\\'zz\\par"
      "\\line\\cell x\\row y\\par}");
  // \- leaves nothing and \_ becomes a plain hyphen. \'41 is "A", while \'zz is no hex number and
  // leaves its two letters. The literal is split after \xA0 because the "bc" that follows would be
  // read as more hex digits.
  EXPECT_EQ("a\xA0" "bc-d{}\\e;f\tg''\"\"Azz\n", Para(doc, 0).text);
  // \line puts a line feed inside the paragraph and \cell a tab; it is \row that ends the
  // paragraph.
  EXPECT_EQ("\n\tx\n", Para(doc, 1).text);
  EXPECT_EQ("y\n", Para(doc, 2).text);
  // Capitals are stored in upper case.
  const DocPtr caps = Read("{\\rtf1\\caps ab\\caps0 cd{\\scaps\\'e9}\\par}");
  // Upper case reaches beyond ASCII: the byte 0xE9 becomes 0xC9.
  EXPECT_EQ("ABcd\xC9\n", Para(caps, 0).text);
}

TEST_F(RtfReader, TextAfterPcComesFromTheOemCodePage) {
  char expected = 0;
  const char oem[2] = {static_cast<char>(0x82), 0};
  char converted[2] = {};
  // Windows itself supplies the expected byte, so the test follows the OEM code page of the
  // machine.
  OemToCharBuffA(oem, converted, 1);
  expected = converted[0];
  // If the conversion left the byte as it is, \pc and \ansi could not be told apart and the test
  // would show nothing.
  ASSERT_NE(oem[0], expected);
  const DocPtr ansi = Read("{\\rtf1\\ansi \x82\\par}");
  EXPECT_EQ("\x82\n", Para(ansi, 0).text);
  const DocPtr pc = Read("{\\rtf1\\pc \x82\\par}");
  EXPECT_EQ(std::string(1, expected) + "\n", Para(pc, 0).text);
}

TEST_F(RtfReader, TheDefaultDocumentIsArialTenPoints) {
  int result = 0;
  const DocPtr doc = Read(kDefaultRichText, &result);
  EXPECT_EQ(1, result);
  ASSERT_EQ(1u, doc->sections[0].paragraphs.size());
  EXPECT_EQ("\n", Para(doc, 0).text);
  ASSERT_EQ(1u, doc->tables->fonts.size());
  EXPECT_STREQ("Arial", doc->tables->fonts[0].name);
  // In half-points: 20 is ten points.
  EXPECT_EQ(20, Para(doc, 0).runs[0].format.size);
}

TEST_F(RtfReader, ColoursOfAnEarlierReadLoseTheirNumbers) {
  const DocPtr doc = Read("{\\rtf1{\\colortbl;\\red5\\green5\\blue5;}\\cf1 a\\par}");
  const std::string again = "{\\rtf1\\cf1 b\\par}";
  // Reads a second time into the same document. The new data has no colour table, so \cf1 must not
  // find the number 1 of the first read.
  ASSERT_EQ(1, ReadRichText(doc.get(), canvas_.dc(), again.data(), again.size()));
  EXPECT_EQ(0, FormatOf(doc, "b").textColour);
}

// Damaged data: every read ends, within the data, whatever it holds. The data
// ends against an inaccessible page and every allocation is a guard block.
TEST_F(RtfReader, DamagedDataReadsWithinItsBytes) {
  // Data cut off inside an escape, a parameter, a table or a skipped group; numbers far out of
  // range or naming missing entries; and more closing braces than opening ones.
  std::vector<std::string> cases = {
      "{\\rtf1 \\'", "{\\rtf1 \\'4", "{\\rtf1 \\", "{\\rtf1 {\\fonttbl{\\f0 Arial", "{\\rtf1 {\\colortbl\\red300",
      "{\\rtf1 \\b-", "{\\rtf1 {\\stylesheet{\\s1 a", "{\\rtf1 {\\*", "{\\rtf1 {\\*\\x {", "{\\rtf1 \\fs999999999 a\\par",
      "{\\rtf1 \\fs-5 a\\outl-100 b\\li99999 c\\par", "{\\rtf1 \\abcdefghijklmnopqrstuvwxyzabcdefghijklmnop1 x",
      "{\\rtf1 \\f99 \\cf99 \\s99 \\outlcolor99 x\\par", "{\\rtf1 }}}}}} x", "{\\rtf1 {\\fonttbl;;;}}",
      "{\\rtf1 \\pc \\'ff\xff\\par", "{\\rtf1 \\deftab-720 \\tab\\tab\\par"};
  // Groups nested far deeper than real documents go, none of them closed.
  cases.push_back("{\\rtf1 " + std::string(20000, '{') + "x");
  std::string tabs = "{\\rtf1 ";
  for (int i = 0; i < 20; ++i) tabs += "\\tx" + std::to_string(i) + "\\tqr\\tqc\\tqdec";
  cases.push_back(tabs + " a\\tab b\\par");
  // Mutations of a well-formed document.
  const std::string base = rtftest::Pinned(
      "{\\colortbl;\\red1\\green2\\blue3;}{\\stylesheet{\\s1\\b S;}}\\s1\\qc\\tx300 a\\tab b\\cf1\\outl c\\par"
      "{\\*\\x y}\\'e9\\~\\v d\\v0\\marker\\hatch e\\par");
  // A fixed seed, so a failing mutation comes up again on the next run.
  std::mt19937 random(47);
  for (int i = 0; i < 300; ++i) {
    std::string m = base;
    const int edits = 1 + random() % 4;
    for (int e = 0; e < edits; ++e) {
      const size_t at = random() % m.size();
      // One to four edits each: overwrite a byte, remove one to eight bytes, or cut the rest off.
      switch (random() % 3) {
        case 0: m[at] = static_cast<char>(random()); break;
        case 1: m.erase(at, 1 + random() % 8); break;
        default: m.resize(at); break;
      }
      // Removing or cutting can empty the string, and the next edit takes a remainder by its size,
      // which must not be zero.
      if (m.empty()) m = "{";
    }
    cases.push_back(m);
  }
  // Switched on before the documents are created, so that their blocks are guarded too.
  SetGuardPageMode(true);
  for (const std::string& data : cases) {
    char* block = static_cast<char*>(GuardAlloc(data.size(), 1));
    ASSERT_NE(nullptr, block);
    // Only the data is copied, without a terminating null: the reader has to stop by the length it
    // is given.
    std::memcpy(block, data.data(), data.size());
    RichDocument* doc = CreateRichDocument();
    ASSERT_NE(nullptr, doc);
    const int result = ReadRichText(doc, canvas_.dc(), block, data.size());
    EXPECT_TRUE(result == 0 || result == 1);
    for (const Section& section : doc->sections)
      for (const Paragraph& para : section.paragraphs) {
        // The runs must cover the text without gaps or overlaps, even after damaged data. For
        // "Hello" and its mark they are 0 to 5 and 5 to 6, and the text has 6 bytes.
        int32_t covered = 0;
        for (const velm::Run& run : para.runs) {
          EXPECT_EQ(covered, run.start);
          covered += run.length;
        }
        EXPECT_EQ(static_cast<int32_t>(para.text.size()), covered);
      }
    // Each document goes before its data block, and both before guard mode ends.
    FreeRichDocument(doc);
    GuardFree(block);
  }
  SetGuardPageMode(false);
}

}  // namespace
