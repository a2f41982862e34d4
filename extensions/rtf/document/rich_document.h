// The rich-text document: sections of paragraphs, each with its 8-bit text,
// its runs of equal character format, its words and its lines, with the
// document's font and colour tables, font cache, view, scroll, zoom,
// highlighted ranges and focus.
//
// Lengths inside the model are twips (1/1440 inch); a twip length t is drawn
// as (t + 7) / 15 pixels, then scaled by the zoom percent. Layout always
// measures with the fonts of zoom 100, so line breaks never depend on the
// zoom: the zoom only magnifies the pixel rectangles (and the drawing fonts).
//
// This header and the model, layout, reader and geometry code behind it use no
// Windows types: device contexts, fonts and palettes are opaque pointers that
// only the platform layer (rich_platform.h) and the drawing code look into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velm {

// Effect bits of a run's character format.
enum : uint32_t {
  kFxBold = 0x1,
  kFxItalic = 0x2,
  kFxUnderline = 0x4,
  kFxStrikeout = 0x8,
  kFxSmallCaps = 0x10,
  kFxCaps = 0x20,
  kFxOutline = 0x40,
  kFxMarker = 0x80,
  kFxHatch = 0x100,
  kFxInverse = 0x200,
  kFxTextColour = 0x400,
  kFxBackColour = 0x800,
  kFxFont = 0x1000,
  kFxSize = 0x2000,
  kFxParagraphMark = 0x4000,
  kFxHidden = 0x8000,
};

// Document options (the rich-text object's options).
enum : uint32_t {
  kDocTransparent = 0x1,
  kDocVerticalBar = 0x2,
  kDocHorizontalBar = 0x4,
  kDocShowHidden = 0x8,
  kDocNoInvert = 0x10,
};

constexpr int kTabStops = 12;
constexpr int kDefaultTabWidth = 720;
constexpr int kDefaultSize = 24;        // half points
constexpr uint16_t kNoStyle = 0xFFFF;
constexpr int32_t kNoNumber = -1;       // a table entry without a number in the data
constexpr char kParagraphMark = 10;     // the paragraph's last character

struct RichRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
bool operator==(const RichRect& a, const RichRect& b);
inline bool operator!=(const RichRect& a, const RichRect& b) { return !(a == b); }
bool RectIsEmpty(const RichRect& r);
// The smallest rectangle holding both (an empty one counts as nothing).
RichRect UniteRects(const RichRect& a, const RichRect& b);

struct TabStop {
  uint8_t type = 0;  // 0 left, 1 right, 2 centred, 3 decimal
  int32_t position = 0;
};

struct ParaFormat {
  uint8_t alignment = 0;  // 0 left, 1 right, 2 centred, 3 justified
  int16_t firstIndent = 0, leftIndent = 0, rightIndent = 0;
  int16_t spaceBefore = 0, spaceAfter = 0;
  int32_t lineSpacing = 1000;
  int32_t tabCount = 0;  // stops set explicitly
  TabStop tabs[kTabStops];
};
// No alignment, indents or spacing; the 12 stops every `tabWidth` twips.
ParaFormat DefaultParaFormat(int32_t tabWidth);

// The character format of a run; two runs with equal formats merge.
struct CharFormat {
  uint32_t flags = 0;
  uint16_t font = 0;          // font-table index
  int32_t size = 0;           // half points; 0 means 24
  uint16_t textColour = 0;    // colour-table index, 1-based; 0 none
  uint16_t backColour = 0;
  uint16_t outlineWidth = 0;  // pixels
  uint16_t outlineColour = 0;
  uint16_t hatchColour = 0;
};
bool SameFormat(const CharFormat& a, const CharFormat& b);
// No effects, font 0, size 24, no colours.
CharFormat DefaultCharFormat();

struct Run {
  CharFormat format;
  int32_t start = 0, length = 0;  // in the paragraph's text
  int32_t font = -1;              // font-cache index of the measuring font (zoom 100)
  int32_t drawFont = -1;          // font-cache index of the drawing font (the zoom's)
};

struct Word {
  int32_t x = 0;  // from the line's start, twips
  int32_t ascent = 0, width = 0, height = 0;
  int32_t start = 0, length = 0;
};

struct Line {
  int32_t offset = 0;  // alignment shift from the paragraph's x origin, twips
  int32_t top = 0;     // from the paragraph's top, after the space before
  int32_t width = 0, height = 0;
  int32_t firstWord = 0, wordCount = 0;
};

struct Paragraph {
  RichRect rect;                  // pixels, set by LayoutDocument
  int32_t xOrigin = 0, topGap = 0;
  int32_t width = 0, height = 0;  // twips
  ParaFormat format;
  uint16_t style = kNoStyle;
  std::string text;
  std::vector<Run> runs;
  std::vector<Word> words;
  std::vector<Line> lines;
  bool wordsSplit = false;
};

struct Section {
  RichRect bounds;
  std::vector<Paragraph> paragraphs;
};

struct FontEntry {
  char name[32] = {};
  uint8_t family = 0;  // pitch-and-family byte
  int32_t number = kNoNumber;
};

struct ColourEntry {
  uint32_t value = 0;  // 0x02BBGGRR
  int32_t number = kNoNumber;
};

// What makes a font: a logical font in the document's terms.
struct FontRequest {
  int32_t height = 0;  // negative: character height in pixels
  int32_t weight = 400;
  uint8_t italic = 0, underline = 0, strikeout = 0;
  uint8_t pitchAndFamily = 0;
  uint32_t codePage = 0;  // of the face name
  char face[32] = {};
};
bool operator==(const FontRequest& a, const FontRequest& b);

// A created font with what layout reads of it: widths per 8-bit character of
// the document's code page.
struct FontMetrics {
  int32_t height = 0, ascent = 0;
  int32_t widths[256] = {};
};

struct CachedFont {
  int32_t uses = 0;
  void* handle = nullptr;
  FontRequest request;
  FontMetrics metrics;
};

// The tables a document's runs refer to by index. A document read for
// insertion into another shares the other's tables (the same object), so what
// its reading adds stays with the other document.
struct DocumentTables {
  std::vector<FontEntry> fonts;
  std::vector<ColourEntry> colours;
  std::vector<CachedFont> fontCache;
  ~DocumentTables();
};

// A place in the document.
struct DocPosition {
  int32_t section = 0, paragraph = 0, line = 0, word = 0;
  int32_t offset = 0;  // character offset in the paragraph's text
};

struct HighlightRange {
  DocPosition start, end;
  int32_t endOffset = 0;
};

struct SearchState {
  int32_t mode = 0;
  int32_t wholeWord = 0;
  char text[256] = {};
  DocPosition position;
};

struct FocusState {
  bool on = false;
  DocPosition position;
  int32_t number = 0;
};

// Values of the device context that PrepareDocumentDC replaced.
struct SavedDCState {
  bool saved = false;
  uint32_t align = 0;
  int32_t bkMode = 0;
  uint32_t textColour = 0, bkColour = 0;
  int32_t rop2 = 0;
  void* font = nullptr;
};

struct RichDocument {
  uint32_t options = 0;
  RichRect view{0, 0, 640, 480};
  int32_t scrollX = 0, scrollY = 0;
  int32_t zoom = 100;
  uint32_t background = 0;      // 0x00BBGGRR
  uint32_t textColour = 0;      // the default text colour
  uint32_t replacementColour = 0;
  bool hasReplacement = false;  // colours nearest palette entry 0 become the replacement
  void* palette = nullptr;      // HPALETTE, for colour matching in 8-bit modes
  void* dc = nullptr;           // HDC used for measuring and drawing
  SavedDCState savedDC;
  void* selectedFont = nullptr;  // the font last selected into dc while drawing

  int32_t extentWidth = 0, extentHeight = 0;
  int32_t paperWidth = 0, paperHeight = 0;
  int32_t marginLeft = 0, marginTop = 0, marginRight = 0, marginBottom = 0;

  CharFormat lastFormat;  // of the text appended last
  bool hasLastFormat = false;

  std::shared_ptr<DocumentTables> tables;
  std::vector<Section> sections;
  int32_t currentSection = 0;

  SearchState search;
  std::vector<HighlightRange> highlights;
  std::vector<HighlightRange> selection;  // inverted by RenderDocument with flag 0x80
  RichRect changed;                       // union of the last changed rectangles
  FocusState focus;
  uint32_t codePage = 0;  // of the 8-bit text; 0 the system's ANSI code page

  bool fallbackMeasured = false;  // metrics of the selected font, for runs without one
  FontMetrics fallback;
};

// A new empty document (view 640 x 480, the system window colour, zoom 100)
// with tables of its own, or, given `shareTablesOf`, with that document's
// tables; null when out of memory.
RichDocument* CreateRichDocument(const RichDocument* shareTablesOf = nullptr);
void FreeRichDocument(RichDocument* doc);
// Frees the sections and paragraphs only.
void ClearRichDocument(RichDocument* doc);

enum DocumentProperty {
  kPropViewOrigin = 0,
  kPropViewSize = 1,
  kPropScrollX = 2,
  kPropScrollY = 3,
  kPropScroll = 4,
  kPropZoom = 5,
  kPropBackground = 6,
  kPropPalette = 7,
  kPropReplacement = 8,
  kPropReadOptions = 9,
  kPropOptions = 10,
};
// Returns 1 when something changed, else 0; code 9 returns the options. After
// a zoom change the caller lays the document out again (LayoutDocument).
intptr_t SetDocumentProperty(RichDocument* doc, intptr_t value, intptr_t second, int code);

// Pixels of a twip length at the document's zoom.
int32_t TwipsToPixels(const RichDocument* doc, int32_t twips);
// (t + 7) / 15, the pixels of a twip length without the zoom.
inline int32_t TwipsToPixels100(int32_t twips) { return static_cast<int32_t>((static_cast<int64_t>(twips) + 7) / 15); }

// Table helpers. Fonts: index 0 when the number is unknown. Colours: 1-based
// indexes, 0 for none.
int AddFont(RichDocument* doc, int32_t number, uint8_t family, const char* name);
int FindFontByNumber(const RichDocument* doc, int32_t number);
int FindFontByName(const RichDocument* doc, const char* name);
int AddColour(RichDocument* doc, int32_t number, uint32_t value);
int FindColourByNumber(const RichDocument* doc, int32_t number);
int FindColourByValue(const RichDocument* doc, uint32_t value);
// The 0x02BBGGRR value of a 1-based colour index, or `fallback` for 0 or an
// index outside the table.
uint32_t ColourValue(const RichDocument* doc, uint16_t index, uint32_t fallback);

// The current section, made when the document has none; null when out of memory.
Section* CurrentSectionForAppend(RichDocument* doc);
// Adds a zero-filled paragraph with the format to the current section;
// null when out of memory.
Paragraph* StartParagraph(RichDocument* doc, const ParaFormat& format, uint16_t style = kNoStyle);
// Appends text with a character format; a format that differs from the text
// appended last starts a new run. Returns false (and leaves the paragraph as it
// was) when out of memory.
bool AppendText(RichDocument* doc, Paragraph* para, const char* text, size_t length, const CharFormat& format);

// Plain text: each line a paragraph; a byte below 32 other than TAB, CR, LF
// and FF refuses the text (0). `ParsePlainText` reads with the document's
// device context as it stands; `ReadPlainText` takes `dc` for measuring and
// puts the device context back afterwards.
int ParsePlainText(RichDocument* doc, const char* text, size_t length);
int ReadPlainText(RichDocument* doc, void* dc, const char* text, size_t length);

// Splits, measures and breaks a paragraph into lines; with `linesOnly` words
// already split are kept (their widths are measured again).
void LayoutParagraph(RichDocument* doc, Paragraph* para, bool linesOnly);
// Pixel rectangles of every paragraph, section bounds and the content extent.
void LayoutDocument(RichDocument* doc);
// Splits a paragraph's text into words (layout does this itself).
void SplitWords(Paragraph* para);

// Gives back a run's hold on its cached fonts (measured again when needed).
void ReleaseRunFonts(DocumentTables* tables, Run* run);
// Releases the cached fonts of every run and empties the font cache.
void ReleaseFontCache(RichDocument* doc);
// The measuring metrics of a run (creating its font when needed).
const FontMetrics& RunMetrics(RichDocument* doc, Run* run);
// The font-cache entry drawing a run at the document's zoom, or null when no
// font could be made for it.
const CachedFont* RunDrawFont(RichDocument* doc, Run* run);

// A character-format change for a range.
struct CharFormatChange {
  uint32_t mask = 0;     // effect bits that change
  uint32_t effects = 0;  // their new values
  char face[32] = {};
  uint8_t charset = 0;
  uint8_t family = 0;
  int32_t size = 0;
  uint32_t textColour = 0, backColour = 0;  // 0x00BBGGRR
  int32_t outlineWidth = 0;
  uint32_t outlineColour = 0xFFFFFFFF;  // -1: none
  uint32_t hatchColour = 0xFFFFFFFF;
  uint16_t style = kNoStyle;
};
// Applies the change from `start` to `end` (paragraph and character offset);
// `changed` gets the union of the changed paragraphs' rectangles. Returns 1
// when something changed.
int ApplyCharFormat(RichDocument* doc, RichRect* changed, const DocPosition& start, const DocPosition& end,
                    const CharFormatChange& change);

// Inserts the text and runs of `other` at `position`; `other` must have been
// read with this document's tables (CreateRichDocument(doc)). Returns 1 when
// inserted.
int InsertDocument(RichDocument* doc, const DocPosition& position, const RichDocument* other);

// Bytes held by the document, as the rich-text object reports them: 644, 24
// per section, and per paragraph 284 + 16 per line + 12 per word + 28 per run
// + its text length.
int64_t DocumentMemoryUsed(const RichDocument* doc);

// The run holding a character offset of a paragraph, or -1.
int RunAt(const Paragraph& para, int32_t offset);

}  // namespace velm
