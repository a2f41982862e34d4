// The document's life, its properties, its tables, and appending text.
#include "document/rich_document.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "document/rich_platform.h"

namespace velm {

bool operator==(const RichRect& a, const RichRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool RectIsEmpty(const RichRect& r) { return r.right <= r.left || r.bottom <= r.top; }

// An empty rectangle adds nothing, so a sum can start from one without its corner being drawn into
// the result.
RichRect UniteRects(const RichRect& a, const RichRect& b) {
  if (RectIsEmpty(a)) return b;
  if (RectIsEmpty(b)) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

ParaFormat DefaultParaFormat(int32_t tabWidth) {
  ParaFormat format;
  for (int i = 0; i < kTabStops; ++i) {
    format.tabs[i].type = 0;
    // Evenly spaced stops: a width of 720 gives 720, 1440, 2160 and so on. The ascending order is
    // what TabWidth counts on.
    format.tabs[i].position = static_cast<int32_t>(static_cast<int64_t>(i + 1) * tabWidth);
  }
  return format;
}

// Decides whether text joins a run and whether two runs merge. A new field of CharFormat has to be
// compared here too, or runs that differ in it would be joined and one value lost.
bool SameFormat(const CharFormat& a, const CharFormat& b) {
  return a.flags == b.flags && a.font == b.font && a.size == b.size && a.textColour == b.textColour &&
         a.backColour == b.backColour && a.outlineWidth == b.outlineWidth && a.outlineColour == b.outlineColour &&
         a.hatchColour == b.hatchColour;
}

CharFormat DefaultCharFormat() {
  CharFormat format;
  format.size = kDefaultSize;
  return format;
}

// The key of the font cache: two requests that are equal here share one font, so whatever changes
// the look of a font must be compared. Bytes after the end of the face name do not count.
bool operator==(const FontRequest& a, const FontRequest& b) {
  return a.height == b.height && a.weight == b.weight && a.italic == b.italic && a.underline == b.underline &&
         a.strikeout == b.strikeout && a.pitchAndFamily == b.pitchAndFamily && a.codePage == b.codePage &&
         std::strncmp(a.face, b.face, sizeof a.face) == 0;
}

// The tables own the font handles. Documents hold the tables through a shared pointer, so this
// runs when the last holder lets go.
DocumentTables::~DocumentTables() {
  for (CachedFont& font : fontCache)
    if (font.handle) RichTextPlatform().deleteFont(font.handle);
}

// With a document given, both use the same tables, so font and colour indexes mean the same in
// each. Returns null when memory runs out or the given document has no tables.
RichDocument* CreateRichDocument(const RichDocument* shareTablesOf) {
  RichDocument* doc = new (std::nothrow) RichDocument();
  if (!doc) return nullptr;
  try {
    doc->tables = shareTablesOf ? shareTablesOf->tables : std::make_shared<DocumentTables>();
  } catch (const std::bad_alloc&) {
    delete doc;
    return nullptr;
  }
  if (!doc->tables) {
    delete doc;
    return nullptr;
  }
  doc->background = RichTextPlatform().windowColour();
  // The code page is part of each font request, so a different one would find none of the shared
  // fonts.
  if (shareTablesOf) doc->codePage = shareTablesOf->codePage;
  return doc;
}

// Gives back the uses that CacheFont counted for the measuring and the drawing font. The indexes
// become -1, so a second call for the same run changes nothing.
void ReleaseRunFonts(DocumentTables* tables, Run* run) {
  for (int32_t* index : {&run->font, &run->drawFont}) {
    if (*index >= 0 && static_cast<size_t>(*index) < tables->fontCache.size()) --tables->fontCache[*index].uses;
    *index = -1;
  }
}

namespace {
void ReleaseSectionFonts(RichDocument* doc) {
  for (Section& section : doc->sections)
    for (Paragraph& para : section.paragraphs)
      for (Run& run : para.runs) ReleaseRunFonts(doc->tables.get(), &run);
}
}  // namespace

void FreeRichDocument(RichDocument* doc) {
  if (!doc) return;
  // A document sharing another's tables gives its fonts back; the tables go
  // with their last document.
  ReleaseSectionFonts(doc);
  delete doc;
}

// Empties the content but keeps the tables, cached fonts, view, zoom and colours, so the document
// can be filled again.
void ClearRichDocument(RichDocument* doc) {
  if (!doc) return;
  ReleaseSectionFonts(doc);
  doc->sections.clear();
  doc->currentSection = 0;
  // There is no run left that AppendText could extend.
  doc->hasLastFormat = false;
  doc->extentWidth = doc->extentHeight = 0;
}

void ReleaseFontCache(RichDocument* doc) {
  // The runs let go before the list is emptied; an index left in one could later match an entry
  // for quite another font.
  ReleaseSectionFonts(doc);
  for (CachedFont& font : doc->tables->fontCache)
    if (font.handle) RichTextPlatform().deleteFont(font.handle);
  doc->tables->fontCache.clear();
  // The selected font may be one of those just deleted, so it has to be chosen again.
  doc->selectedFont = nullptr;
  doc->fallbackMeasured = false;
}

int32_t TwipsToPixels(const RichDocument* doc, int32_t twips) {
  // A pixel is 15 twips, and the zoom is applied to whole pixels. 100 twips are 107 / 15 = 7
  // pixels, and at a zoom of 150 they are 7 * 150 / 100 = 10.
  int64_t pixels = (static_cast<int64_t>(twips) + 7) / 15;
  if (doc->zoom != 100) pixels = pixels * doc->zoom / 100;
  return static_cast<int32_t>(std::clamp<int64_t>(pixels, INT32_MIN, INT32_MAX));
}

namespace {
int32_t Rescale(int32_t scroll, int32_t oldZoom, int32_t newZoom) {
  // Goes back to a zoom of 100 first, then to the new zoom: 300 at 150 is 200, which is 400 at a
  // zoom of 200.
  const int64_t value = static_cast<int64_t>(scroll) * 100 / oldZoom * newZoom / 100;
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

intptr_t Store(int32_t* field, intptr_t value) {
  const int32_t v = static_cast<int32_t>(value);
  if (*field == v) return 0;
  *field = v;
  return 1;
}
}  // namespace

// Returns 1 when a setting changed and 0 when it was the same, refused or unknown, so the caller
// can tell whether anything needs renewing. kPropReadOptions is different: it returns the options.
// `second` is used by the settings that come in pairs. Nothing is laid out here.
intptr_t SetDocumentProperty(RichDocument* doc, intptr_t value, intptr_t second, int code) {
  if (!doc) return 0;
  const int32_t a = static_cast<int32_t>(value);
  const int32_t b = static_cast<int32_t>(second);
  switch (code) {
    case kPropViewOrigin: {
      if (doc->view.left == a && doc->view.top == b) return 0;
      // The size is read before the corner moves, so the view keeps it.
      const int32_t width = doc->view.right - doc->view.left;
      const int32_t height = doc->view.bottom - doc->view.top;
      doc->view = {a, b, a + width, b + height};
      return 1;
    }
    case kPropViewSize:
      if (doc->view.right - doc->view.left == a && doc->view.bottom - doc->view.top == b) return 0;
      doc->view.right = doc->view.left + a;
      doc->view.bottom = doc->view.top + b;
      return 1;
    case kPropScrollX:
      return Store(&doc->scrollX, value);
    case kPropScrollY:
      return Store(&doc->scrollY, value);
    case kPropScroll: {
      const intptr_t x = Store(&doc->scrollX, value);
      // Both fields are stored whichever of them changed; the result is 1 if either did.
      return Store(&doc->scrollY, second) | x;
    }
    case kPropZoom:
      // The lower limit also keeps Rescale from dividing by zero the next time the zoom changes.
      if (a < 1 || a > 1000 || a == doc->zoom) return 0;
      // The scroll positions need the old zoom, so they are converted before it is replaced.
      doc->scrollX = Rescale(doc->scrollX, doc->zoom, a);
      doc->scrollY = Rescale(doc->scrollY, doc->zoom, a);
      doc->zoom = a;
      // The fonts for drawing were made for the old zoom.
      ReleaseFontCache(doc);
      return 1;
    case kPropBackground:
      if (doc->background == static_cast<uint32_t>(a)) return 0;
      doc->background = static_cast<uint32_t>(a);
      return 1;
    case kPropPalette:
      if (doc->palette == reinterpret_cast<void*>(value)) return 0;
      doc->palette = reinterpret_cast<void*>(value);
      return 1;
    case kPropReplacement: {
      // -1 turns the replacement off, so a full 0xFFFFFFFF cannot be a replacement colour.
      const bool has = a != -1;
      if (doc->hasReplacement == has && doc->replacementColour == static_cast<uint32_t>(a)) return 0;
      doc->hasReplacement = has;
      doc->replacementColour = static_cast<uint32_t>(a);
      return 1;
    }
    case kPropReadOptions:
      return static_cast<intptr_t>(doc->options);
    case kPropOptions:
      if (doc->options == static_cast<uint32_t>(a)) return 0;
      doc->options = static_cast<uint32_t>(a);
      return 1;
    default:
      return 0;
  }
}

int AddFont(RichDocument* doc, int32_t number, uint8_t family, const char* name) {
  FontEntry entry;
  entry.number = number;
  entry.family = family;
  // Longer names are cut to fit, with the last byte left for the terminator.
  if (name) std::strncpy(entry.name, name, sizeof entry.name - 1);
  if (std::strcmp(entry.name, "Times Roman") == 0) std::strcpy(entry.name, "Times New Roman");
  try {
    doc->tables->fonts.push_back(entry);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return static_cast<int>(doc->tables->fonts.size() - 1);
}

int FindFontByNumber(const RichDocument* doc, int32_t number) {
  // An unknown number gives 0, the first font of the table, and the caller cannot tell it from a
  // match. FindFontByName gives -1 instead.
  if (number == kNoNumber) return 0;
  const auto& fonts = doc->tables->fonts;
  for (size_t i = 0; i < fonts.size(); ++i)
    if (fonts[i].number == number) return static_cast<int>(i);
  return 0;
}

int FindFontByName(const RichDocument* doc, const char* name) {
  const auto& fonts = doc->tables->fonts;
  for (size_t i = 0; i < fonts.size(); ++i) {
    const char* a = fonts[i].name;
    // Setting bit 0x20 makes ASCII letters equal in either case: 'A' is 0x41 and becomes 0x61, the
    // code of 'a'.
    const char* b = name;
    while (*a && *b && (*a | 0x20) == (*b | 0x20)) ++a, ++b;
    // Both names must end together, so "Arial" does not match "Arial Black".
    if (*a == 0 && *b == 0) return static_cast<int>(i);
  }
  return -1;
}

int AddColour(RichDocument* doc, int32_t number, uint32_t value) {
  try {
    doc->tables->colours.push_back({value, number});
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // The size after adding is the index counted from 1: the first colour gets 1 and lies in element
  // 0. That leaves 0 free to mean no colour, which is also the result on failure.
  return static_cast<int>(doc->tables->colours.size());
}

int FindColourByNumber(const RichDocument* doc, int32_t number) {
  if (number == kNoNumber) return 0;
  const auto& colours = doc->tables->colours;
  for (size_t i = 0; i < colours.size(); ++i)
    if (colours[i].number == number) return static_cast<int>(i + 1);
  return 0;
}

int FindColourByValue(const RichDocument* doc, uint32_t value) {
  const auto& colours = doc->tables->colours;
  for (size_t i = 0; i < colours.size(); ++i)
    if (colours[i].value == value) return static_cast<int>(i + 1);
  return 0;
}

uint32_t ColourValue(const RichDocument* doc, uint16_t index, uint32_t fallback) {
  const auto& colours = doc->tables->colours;
  // Index 0 and indexes past the table both give the caller's default.
  if (index == 0 || index > colours.size()) return fallback;
  return colours[index - 1].value;
}

// Makes the first section when there is none and brings a current section out of range back to 0.
// The pointer holds until a section is added or removed.
Section* CurrentSectionForAppend(RichDocument* doc) {
  if (doc->sections.empty()) {
    try {
      doc->sections.emplace_back();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    doc->currentSection = 0;
  }
  if (doc->currentSection < 0 || static_cast<size_t>(doc->currentSection) >= doc->sections.size())
    doc->currentSection = 0;
  return &doc->sections[doc->currentSection];
}

// The paragraph belongs to its section, and the pointer holds only until another one is added
// there. Null means that memory ran out.
Paragraph* StartParagraph(RichDocument* doc, const ParaFormat& format, uint16_t style) {
  Section* section = CurrentSectionForAppend(doc);
  if (!section) return nullptr;
  try {
    section->paragraphs.emplace_back();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  Paragraph& para = section->paragraphs.back();
  para.format = format;
  para.style = style;
  // The first text of the new paragraph must not be compared with the format of the paragraph
  // before.
  doc->hasLastFormat = false;
  doc->selectedFont = nullptr;
  return &para;
}

bool AppendText(RichDocument* doc, Paragraph* para, const char* text, size_t length, const CharFormat& format) {
  if (length == 0) return true;
  // Run offsets are 32 bits wide. Subtracting instead of adding keeps the test itself from
  // overflowing.
  if (length > static_cast<size_t>(INT32_MAX) - para->text.size()) return false;
  // Text in the format of the last piece extends the last run, so a reader may pass it in small
  // pieces without making many runs.
  const bool newRun = para->runs.empty() || !doc->hasLastFormat || !SameFormat(format, doc->lastFormat);
  const size_t oldLength = para->text.size();
  try {
    // Growth by doubling: a paragraph's text and runs arrive a piece at a time.
    if (newRun && para->runs.size() == para->runs.capacity())
      para->runs.reserve(std::max<size_t>(4, 2 * para->runs.capacity()));
    // All the room is made before the text changes, so a failure leaves text and runs matching.
    // With a capacity of 128 and 130 bytes needed, 256 are reserved.
    const size_t needed = oldLength + length;
    if (needed > para->text.capacity()) para->text.reserve(std::max<size_t>({needed, 2 * para->text.capacity(), 128}));
    para->text.append(text, length);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Capitals are stored in the text itself, not made while drawing; just the bytes added now are
  // converted.
  if (format.flags & (kFxSmallCaps | kFxCaps)) RichTextPlatform().upperCase(&para->text[oldLength], length, doc->codePage);
  if (newRun) {
    Run run;
    run.format = format;
    run.start = static_cast<int32_t>(oldLength);
    para->runs.push_back(run);  // capacity reserved above
  }
  para->runs.back().length += static_cast<int32_t>(length);
  // The new text is not in the word list, so the next layout may not reuse it.
  para->wordsSplit = false;
  doc->lastFormat = format;
  doc->hasLastFormat = true;
  return true;
}

int64_t DocumentMemoryUsed(const RichDocument* doc) {
  // An estimate from fixed sizes for each element, counting what is in use rather than what is
  // reserved, and without the tables. One section and one paragraph with 1 line, 2 words, 1 run
  // and 10 characters give 644 + 24 + 284 + 16 + 24 + 28 + 10 = 1030.
  int64_t bytes = 644;
  for (const Section& section : doc->sections) {
    bytes += 24;
    for (const Paragraph& para : section.paragraphs)
      bytes += 284 + 16 * static_cast<int64_t>(para.lines.size()) + 12 * static_cast<int64_t>(para.words.size()) +
               28 * static_cast<int64_t>(para.runs.size()) + static_cast<int64_t>(para.text.size());
  }
  return bytes;
}

int RunAt(const Paragraph& para, int32_t offset) {
  // Runs are in text order: a binary search over their starts.
  const auto& runs = para.runs;
  // Finds the first run that ends after the offset. A boundary belongs to the run that starts
  // there: with runs 0 to 4 and 4 to 10, offset 4 gives run 1 and offset 10 gives -1. Empty runs
  // are passed over.
  size_t lo = 0, hi = runs.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (runs[mid].start + runs[mid].length <= offset)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < runs.size() && runs[lo].start <= offset && offset < runs[lo].start + runs[lo].length)
    return static_cast<int>(lo);
  return -1;
}

// Makes one paragraph for each line, ended by CR, LF, CR LF or a form feed. Empty input makes no
// paragraph and still returns 1. Text is added at the end of the current section, so an existing
// document is extended.
int ParsePlainText(RichDocument* doc, const char* text, size_t length) {
  // The part of a line beyond this length is read past and not stored.
  constexpr size_t kMaxLine = 32766;
  const ParaFormat paraFormat = DefaultParaFormat(kDefaultTabWidth);
  const CharFormat charFormat = DefaultCharFormat();
  CharFormat markFormat = charFormat;
  markFormat.flags |= kFxParagraphMark;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t pos = 0;
  while (pos < length) {
    Paragraph* para = StartParagraph(doc, paraFormat);
    if (!para) break;
    const size_t lineStart = pos;
    while (pos < length && bytes[pos] != '\r' && bytes[pos] != '\n' && bytes[pos] != '\f') {
      // A control character other than a tab or a line end means the input is not plain text. What
      // came before it is kept and laid out, and 0 is returned.
      if (bytes[pos] < 32 && bytes[pos] != '\t') {
        AppendText(doc, para, text + lineStart, std::min(pos - lineStart, kMaxLine), charFormat);
        LayoutParagraph(doc, para, false);
        LayoutDocument(doc);
        return 0;
      }
      ++pos;
    }
    AppendText(doc, para, text + lineStart, std::min(pos - lineStart, kMaxLine), charFormat);
    if (pos < length) {
      // CR LF ends one line.
      if (bytes[pos] == '\r' && pos + 1 < length && bytes[pos + 1] == '\n') ++pos;
      // Steps past the line end. If the text stops there, the loop ends, so "a" with a line end
      // makes one paragraph, not two.
      ++pos;
      // The mark's flag makes its format differ from the text's, so it gets a run of its own,
      // which LayoutParagraph and InsertDocument look for at the end.
      AppendText(doc, para, &kParagraphMark, 1, markFormat);
    }
    LayoutParagraph(doc, para, false);
  }
  // Positions depend on the paragraphs above, so they are set once, after all heights are known.
  LayoutDocument(doc);
  return 1;
}

}  // namespace velm
