// The rich-text reader with the document model it fills and lays out: the
// data read into a document (or, by the first byte's choice, as plain text,
// or read into a second document sharing the first one's tables and inserted
// into it), laid out in a view whose width and zoom the first byte also
// picks, then its lines and words hit-tested, its words, lines and paragraphs
// looked up by number and searched for its first bytes. The system's fonts are stood in
// for by a table of made-up metrics (rich_platform_native.cpp), so the run
// needs no Windows.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "document/rich_document.h"
#include "drawing/geometry.h"
#include "object/document_units.h"
#include "reader/rtf_reader.h"
#include "support.h"


namespace velmfuzz {

namespace {
Bytes Seed(uint8_t choice, const std::string& text) {
  Bytes bytes{choice};
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}
}  // namespace

std::vector<Bytes> Seeds() {
  std::string deep = "{\\rtf1 ";
  for (int i = 0; i < 40; ++i) deep += "{\\b x";
  std::string tabs = "{\\rtf1 \\pard";
  for (int i = 1; i <= 14; ++i) tabs += (i % 3 ? "\\tqr\\tx" : "\\tqdec\\tx") + std::to_string(i * 500);
  tabs += " a\\tab b\\tab 1.5\\tab c\\par}";
  // Many one-word lines of the largest font in a one-pixel view at zoom 1000
  // (a large seed also lets the fuzzer try long inputs).
  std::string tall = "{\\rtf1\\fs99999 ";
  for (int p = 0; p < 4; ++p) {
    for (int l = 0; l < 600; ++l) tall += "a ";
    tall += "\\par ";
  }
  tall += "}";
  return {
      Seed(0, velm::kDefaultRichText),
      Seed(0, "{\\rtf1 Hello\\par}"),
      Seed(0x10, "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fmodern Courier New;}}"
                 "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green128\\blue255;}"
                 "\\f1\\fs32\\cf1 red {\\b\\i bold} \\cf2\\highlight1 blue\\ul under\\ulnone\\par"
                 "\\qc centred\\par\\qr right\\par\\qj justified text that runs on and on\\par}"),
      Seed(0x20, "{\\rtf1{\\fonttbl\\f0\\froman Times;\\f2\\fnil Other;}\\f2 flat\\'e9\\'41\\'zz\\~\\-\\_x\\par}"),
      Seed(0x31, "{\\rtf1\\uc1 \\u233?\\u-3913 ?\\uc2\\u8364\\'80\\'80 two\\uc0\\u65 A\\par}"),
      Seed(0x42, "{\\rtf1{\\stylesheet{\\s0 Normal;}{\\s1\\sbasedon0\\snext0\\b\\fs40 Heading;}}"
                 "\\s1 Title\\par\\pard\\li720\\ri360\\fi-360\\sb120\\sa240\\sl-300 indented\\par}"),
      Seed(0x53, "{\\rtf1 before{\\pict\\wmetafile8\\picw100\\pich100 0123456789abcdef}{\\*\\shppict x}after"
                 "{\\*\\unknown skipped {nested}}\\par}"),
      Seed(0x64, "{\\rtf1\\pc \x82\x8a\\par\\pca \x99\\mac \xa0\\ansi \xe9\\par}"),
      Seed(0x75, "{\\rtf1{\\colortbl;\\red1\\green2\\blue3;}\\outl\\outlcolor1 o\\outl30 O\\hatch\\hatchcolor1 h"
                 "\\marker m\\binverse i\\v hidden\\v0\\scaps s\\caps c\\strike k\\par}"),
      Seed(0x86, deep),
      Seed(0x97, tabs),
      Seed(0x0C, tall),
      Seed(0x01, "first line\r\nsecond\tline\nthird\f"),
      Seed(0xA8, "{\\rtf1\\paperw12240\\paperh15840\\margl1440\\margr1440\\deftab360 a\\tab b\\line c\\page d"
                 "\\sect\\sectd e\\cell f\\row\\intbl g\\par}"),
  };
}

}  // namespace velmfuzz

namespace {

// Every run starts where the one before ends and the runs cover the text;
// every word and line lies within its paragraph.
void CheckDocument(const velm::RichDocument* doc) {
  for (const velm::Section& section : doc->sections)
    for (const velm::Paragraph& para : section.paragraphs) {
      const int32_t length = static_cast<int32_t>(para.text.size());
      int32_t covered = 0;
      for (const velm::Run& run : para.runs) {
        if (run.start != covered || run.length < 0) std::abort();
        covered += run.length;
      }
      if (covered != length) std::abort();
      for (const velm::Word& word : para.words)
        if (word.start < 0 || word.length < 0 || word.start > length || word.length > length - word.start)
          std::abort();
      const int32_t words = static_cast<int32_t>(para.words.size());
      for (const velm::Line& line : para.lines)
        if (line.firstWord < 0 || line.wordCount < 0 || line.firstWord > words ||
            line.wordCount > words - line.firstWord)
          std::abort();
    }
}

}  // namespace

// A range starts and ends inside paragraphs of one section, in order.
void CheckRange(const velm::RichDocument* doc, const velm::HighlightRange& range) {
  const velm::DocPosition& a = range.start;
  const velm::DocPosition& b = range.end;
  if (a.section != b.section || a.section < 0 || static_cast<size_t>(a.section) >= doc->sections.size()) std::abort();
  const auto& paragraphs = doc->sections[a.section].paragraphs;
  if (a.paragraph < 0 || b.paragraph < a.paragraph || static_cast<size_t>(b.paragraph) >= paragraphs.size())
    std::abort();
  if (a.offset < 0 || static_cast<size_t>(a.offset) > paragraphs[a.paragraph].text.size()) std::abort();
  if (range.endOffset < 0 || static_cast<size_t>(range.endOffset) > paragraphs[b.paragraph].text.size()) std::abort();
  if (a.paragraph == b.paragraph && range.endOffset < a.offset) std::abort();
}

// The first byte: bit 0 plain text, bit 1 a second reading inserted at the
// start, bits 2-3 the zoom (100, 50, 200, 1000), bits 4-7 the view width
// (16 steps from 1 to 961 pixels).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;
  velm::RichDocument* doc = velm::CreateRichDocument();
  if (!doc) std::abort();
  doc->codePage = 1252;
  static const int32_t kZooms[] = {100, 50, 200, 1000};
  velm::SetDocumentProperty(doc, 1 + (choice >> 4) * 64, 480, velm::kPropViewSize);
  velm::SetDocumentProperty(doc, kZooms[(choice >> 2) & 3], 0, velm::kPropZoom);
  const int result = choice & 1 ? velm::ParsePlainText(doc, text, length) : velm::ParseRichText(doc, text, length);
  if (result != 0 && result != 1) std::abort();
  if (choice & 2) {
    // The same data read for insertion, sharing the tables, placed at the start.
    velm::RichDocument* other = velm::CreateRichDocument(doc);
    if (!other) std::abort();
    other->codePage = doc->codePage;
    if (velm::ParseRichText(other, text, length) == 1 && !doc->sections.empty()) {
      velm::InsertDocument(doc, velm::DocPosition{}, other);
    }
    velm::FreeRichDocument(other);
  }
  velm::LayoutDocument(doc);
  CheckDocument(doc);
  // Hit tests over the laid-out document and the rectangles of what they hit.
  // At most 64 rows over the document's height.
  const int32_t step = std::max<int32_t>(7, doc->extentHeight / 64);
  for (int64_t row = -8; row < static_cast<int64_t>(doc->extentHeight) + 16; row += step) {
    const int32_t y = static_cast<int32_t>(row);
    for (int32_t x : {-5, 3, doc->extentWidth / 2, doc->extentWidth + 4}) {
      for (int mode : {velm::kUnitWord, velm::kUnitLine, velm::kUnitParagraph}) {
        velm::DocPosition position;
        if (!velm::HitTestDocument(doc, &position, mode, x, y)) continue;
        velm::RichRect rect;
        velm::GetUnitRect(doc, &rect, position, mode);
      }
    }
  }
  // Units by number come back to their number, and their ranges and the
  // search's highlights lie inside their paragraphs.
  for (int kind : {velm::kNumberedWord, velm::kNumberedLine, velm::kNumberedParagraph}) {
    for (int32_t n = 1; n <= 64; ++n) {
      velm::DocPosition at;
      if (!velm::UnitByNumber(doc, kind, n, &at)) break;
      if (velm::UnitNumber(doc, kind, at) != n) std::abort();
      velm::HighlightRange range;
      if (velm::UnitRange(doc, kind, at, &range)) CheckRange(doc, range);
    }
  }
  const std::string needle(text, std::min<size_t>(length, 1 + ((choice >> 4) & 3)));
  velm::SearchDocument(doc, velm::kSearchAll, needle.c_str(), choice & 0x40);
  velm::SearchDocument(doc, velm::kSearchFirst, needle.c_str(), choice & 0x80);
  for (int i = 0; i < 4; ++i) velm::SearchDocument(doc, velm::kSearchNext, nullptr, false);
  for (const velm::HighlightRange& range : doc->highlights) CheckRange(doc, range);
  velm::FreeRichDocument(doc);
  return 0;
}
