/*
 * Carries out the actions and expressions of the rich text object, called with raw word-sized
 * arguments and returning word-sized results. Most routines fetch the object's document through
 * DocOf and do nothing, or return 0, when there is none. Highlights link the actions: searching
 * and highlighting mark ranges in the document, the format actions change those ranges, and
 * inserted text goes to the start of the first. Expressions turn unit numbers and points into each
 * other through the document's unit functions. The last function copies the routines into the
 * plug-in kind's table.
 */
#include "object_events/kind_events/rich_text_events.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "document/rich_document.h"
#include "drawing/geometry.h"
#include "events/dispatch/event_dispatch.h"
#include "events/plugins/param_services.h"
#include "ground/records/current_app.h"
#include "object/document_units.h"
#include "scene/kinds/rich_text_object.h"
#include "scene/plugins/run_object_services.h"
#include "shell/frame_services/frame_input.h"

namespace velm {

namespace {

constexpr int kRichTextKind = 0;  // EventRoutines.PluginKinds: type 8

RichDocument* DocOf(ObjectRecord* object) {
  RichTextData* data = RichTextOf(object);
  return data ? data->Document : nullptr;
}

// Wide text in the code page of the document's 8-bit text (the
// application's), at most `limit` bytes.
std::string ToCodePage(const RichDocument* doc, const wchar_t* text, size_t limit) {
  if (!text) return std::string();
  const UINT codePage = doc->codePage;
  // The length of -1 makes the count include the terminator: "cat" gives 4. A result of 1 is an
  // empty text and 0 a failed conversion, so both return an empty string.
  const int length = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return std::string();
  std::string bytes(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, text, -1, &bytes[0], length, nullptr, nullptr);
  // Drops the terminator that the conversion wrote, then applies the limit, which counts bytes and
  // not characters.
  bytes.resize(std::min(static_cast<size_t>(length - 1), limit));
  return bytes;
}

const wchar_t* TextArg(uintptr_t value) { return reinterpret_cast<const wchar_t*>(value); }
// Keeps the low 32 bits, so a negative number survives whatever the width of uintptr_t: 0xFFFFFFFF
// becomes -1.
int32_t IntArg(uintptr_t value) { return static_cast<int32_t>(value); }

// ---- Actions ----

uintptr_t VELM_STDCALL ActScrollX(ObjectRecord* o, uintptr_t x, uintptr_t) {
  // The second argument picks the axis: 0 is horizontal, 1 vertical.
  SetRichTextScroll(o, 0, IntArg(x));
  return 0;
}
uintptr_t VELM_STDCALL ActScrollY(ObjectRecord* o, uintptr_t y, uintptr_t) {
  SetRichTextScroll(o, 1, IntArg(y));
  return 0;
}
uintptr_t VELM_STDCALL ActZoom(ObjectRecord* o, uintptr_t percent, uintptr_t) {
  SetRichTextZoomPercent(o, IntArg(percent));
  return 0;
}
uintptr_t VELM_STDCALL ActClearHighlights(ObjectRecord* o, uintptr_t, uintptr_t) {
  // Empties the list and nothing more: formats already applied to those ranges stay, and no
  // redisplay is asked for here.
  if (RichDocument* doc = DocOf(o)) doc->highlights.clear();
  return 0;
}

void Search(ObjectRecord* o, SearchMode mode, uintptr_t text, uintptr_t wholeWord) {
  RichDocument* doc = DocOf(o);
  if (!doc) return;
  // A next search has no text argument, so the conversion is skipped and an empty string is
  // passed. For the other modes the converted text is cut at 256 bytes.
  const std::string bytes = mode == kSearchNext ? std::string() : ToCodePage(doc, TextArg(text), 256);
  SearchDocument(doc, mode, bytes.c_str(), IntArg(wholeWord) != 0);
}
uintptr_t VELM_STDCALL ActFind(ObjectRecord* o, uintptr_t text, uintptr_t wholeWord) {
  Search(o, kSearchFirst, text, wholeWord);
  return 0;
}
uintptr_t VELM_STDCALL ActFindNext(ObjectRecord* o, uintptr_t, uintptr_t) {
  Search(o, kSearchNext, 0, 0);
  return 0;
}
uintptr_t VELM_STDCALL ActFindAll(ObjectRecord* o, uintptr_t text, uintptr_t wholeWord) {
  Search(o, kSearchAll, text, wholeWord);
  return 0;
}

// The steps are chained so that a position or range is used only after the call that fills it has
// succeeded. A number without a unit therefore adds no highlight.
void HighlightUnit(ObjectRecord* o, int kind, int32_t n) {
  RichDocument* doc = DocOf(o);
  DocPosition at;
  HighlightRange range;
  if (doc && UnitByNumber(doc, kind, n, &at) && UnitRange(doc, kind, at, &range)) AddHighlight(doc, range);
}
uintptr_t VELM_STDCALL ActHighlightWord(ObjectRecord* o, uintptr_t n, uintptr_t) {
  HighlightUnit(o, kNumberedWord, IntArg(n));
  return 0;
}
uintptr_t VELM_STDCALL ActHighlightLine(ObjectRecord* o, uintptr_t n, uintptr_t) {
  HighlightUnit(o, kNumberedLine, IntArg(n));
  return 0;
}
uintptr_t VELM_STDCALL ActHighlightParagraph(ObjectRecord* o, uintptr_t n, uintptr_t) {
  HighlightUnit(o, kNumberedParagraph, IntArg(n));
  return 0;
}
uintptr_t VELM_STDCALL ActHighlightSection(ObjectRecord* o, uintptr_t n, uintptr_t) {
  RichDocument* doc = DocOf(o);
  HighlightRange range;
  // Sections are numbered from 1 in the action and from 0 in the document, so 1 becomes index 0.
  // Zero and negative numbers are refused before the subtraction.
  if (doc && IntArg(n) >= 1 && SectionRange(doc, IntArg(n) - 1, &range)) AddHighlight(doc, range);
  return 0;
}
// Covers the first section: the 1 passed here becomes section index 0.
uintptr_t VELM_STDCALL ActHighlightAll(ObjectRecord* o, uintptr_t, uintptr_t) { return ActHighlightSection(o, 1, 0); }
uintptr_t VELM_STDCALL ActHighlightWords(ObjectRecord* o, uintptr_t first, uintptr_t last) {
  RichDocument* doc = DocOf(o);
  HighlightRange range;
  if (doc && WordsRange(doc, IntArg(first), IntArg(last), &range)) AddHighlight(doc, range);
  return 0;
}

void FocusWord(ObjectRecord* o, int32_t n) {
  RichDocument* doc = DocOf(o);
  DocPosition at;
  // When no word has this number, the old focus stays as it was. The focus fields are written
  // together after this test, so position and number keep naming the same word.
  if (!doc || !UnitByNumber(doc, kNumberedWord, n, &at)) return;
  doc->focus.on = true;
  doc->focus.position = at;
  doc->focus.number = n;
  RedisplayObject(o, 0, 0);
}
uintptr_t VELM_STDCALL ActFocusWord(ObjectRecord* o, uintptr_t n, uintptr_t) {
  FocusWord(o, IntArg(n));
  return 0;
}
uintptr_t VELM_STDCALL ActFocusPrevious(ObjectRecord* o, uintptr_t, uintptr_t) {
  if (RichDocument* doc = DocOf(o)) FocusWord(o, doc->focus.number - 1);
  return 0;
}
uintptr_t VELM_STDCALL ActFocusNext(ObjectRecord* o, uintptr_t, uintptr_t) {
  if (RichDocument* doc = DocOf(o)) FocusWord(o, doc->focus.number + 1);
  return 0;
}
uintptr_t VELM_STDCALL ActHideFocus(ObjectRecord* o, uintptr_t, uintptr_t) {
  RichDocument* doc = DocOf(o);
  if (!doc) return 0;
  doc->focus.on = false;
  // With the number at 0, a following ActFocusNext asks for word 0 + 1 = 1 and so starts again at
  // the beginning.
  doc->focus.number = 0;
  RedisplayObject(o, 0, 0);
  return 0;
}

// Applies a character-format change to every highlighted range.
void FormatHighlights(ObjectRecord* o, const CharFormatChange& change) {
  RichDocument* doc = DocOf(o);
  if (!doc) return;
  RichRect changed;
  doc->dc = nullptr;
  for (const HighlightRange& range : doc->highlights) {
    DocPosition end = range.end;
    // The range keeps its end offset in a field of its own, while ApplyCharFormat expects it
    // inside the end position. It is merged into a copy, so the stored highlight is not altered.
    end.offset = range.endOffset;
    RichRect area;
    // An area is added only when the change reports success, since otherwise it may not have been
    // filled.
    if (ApplyCharFormat(doc, &area, range.start, end, change)) changed = UniteRects(changed, area);
  }
  // Set before the redisplay so that the document already holds the united area of the changes
  // when the object is drawn. Without highlights the rectangle keeps its initial value and the
  // redisplay still happens.
  doc->changed = changed;
  RedisplayObject(o, 0, 0);
}
// An effect turned on (bold, italic, underline, the glyph, inverse video).
template <uint32_t Bits>
uintptr_t VELM_STDCALL ActEffect(ObjectRecord* o, uintptr_t, uintptr_t) {
  CharFormatChange change;
  // The mask says which effects a change touches and effects gives their new state. Setting the
  // same bits in both turns them on and leaves the others alone.
  change.mask = change.effects = Bits;
  FormatHighlights(o, change);
  return 0;
}
// An effect turned on with its colour (text, background, hatch).
template <uint32_t Bits, uint32_t CharFormatChange::*Colour>
uintptr_t VELM_STDCALL ActColourEffect(ObjectRecord* o, uintptr_t colour, uintptr_t) {
  CharFormatChange change;
  change.mask = change.effects = Bits;
  // The template's member pointer selects which colour field is filled, so one body serves the
  // text, background and hatch colours.
  change.*Colour = static_cast<uint32_t>(colour);
  FormatHighlights(o, change);
  return 0;
}
uintptr_t VELM_STDCALL ActResetFormat(ObjectRecord* o, uintptr_t, uintptr_t) {
  CharFormatChange change;
  // Only the mask is filled here; effects is not set, in contrast to ActEffect, which sets both.
  // Bold is not in the mask, so this action does not touch it.
  change.mask = kFxItalic | kFxUnderline | kFxOutline | kFxMarker | kFxHatch | kFxInverse | kFxTextColour |
                kFxBackColour;
  FormatHighlights(o, change);
  return 0;
}
uintptr_t VELM_STDCALL ActOutline(ObjectRecord* o, uintptr_t colour, uintptr_t width) {
  CharFormatChange change;
  change.mask = change.effects = kFxOutline;
  change.outlineColour = static_cast<uint32_t>(colour);
  // A width of 0 or below becomes 1, so an outline that is turned on has at least that width.
  change.outlineWidth = std::max(IntArg(width), 1);
  FormatHighlights(o, change);
  return 0;
}
uintptr_t VELM_STDCALL ActRedraw(ObjectRecord* o, uintptr_t, uintptr_t) {
  RedisplayObject(o, 0, 0);
  return 0;
}

// Where inserted text goes: the start of the first highlighted range.
bool InsertionPoint(ObjectRecord* o, DocPosition* at) {
  // Fails without a highlight, in which case the insert actions do nothing. A highlight must
  // therefore be made first, for example by a search.
  RichDocument* doc = DocOf(o);
  if (!doc || doc->highlights.empty()) return false;
  *at = doc->highlights.front().start;
  return true;
}
uintptr_t VELM_STDCALL ActInsertText(ObjectRecord* o, uintptr_t text, uintptr_t) {
  DocPosition at;
  if (!InsertionPoint(o, &at)) return 0;
  // DocOf cannot be null here, because InsertionPoint has just succeeded on the same object.
  // SIZE_MAX means the text is not cut, unlike a search text.
  const std::string bytes = ToCodePage(DocOf(o), TextArg(text), SIZE_MAX);
  if (InsertRichText(o, bytes.data(), bytes.size(), at)) RedisplayObject(o, 0, 0);
  return 0;
}

// The whole contents of a file opened through the host; false when it does
// not open, is empty or reads short.
bool ReadWholeFile(const wchar_t* name, std::string* bytes) {
  if (!name || !Host.OpenFileW || !Host.CloseFile) return false;
  DWORD size = 0;
  HANDLE file = Host.OpenFileW(name, &size, nullptr);
  // Both values are tested because either can mean that the file did not open; past this line the
  // file must be closed.
  if (!file || file == INVALID_HANDLE_VALUE) return false;
  bool read = false;
  if (size > 0) {
    // A failed allocation is caught here so that control still reaches CloseFile and the handle is
    // not left open. The buffer is sized before the read, and fewer bytes than announced count as
    // failure.
    try {
      bytes->assign(size, '\0');
      DWORD got = 0;
      read = ReadFile(file, &(*bytes)[0], size, &got, nullptr) && got == size;
    } catch (const std::bad_alloc&) {
      read = false;
    }
  }
  Host.CloseFile(file);
  return read;
}
uintptr_t VELM_STDCALL ActLoadFile(ObjectRecord* o, uintptr_t name, uintptr_t) {
  std::string bytes;
  // The tests run from left to right: the file is not opened when there is no document, and the
  // object is redrawn only after a successful load.
  if (DocOf(o) && ReadWholeFile(TextArg(name), &bytes) && LoadRichText(o, bytes.data(), bytes.size()))
    RedisplayObject(o, 0, 0);
  return 0;
}
uintptr_t VELM_STDCALL ActInsertFile(ObjectRecord* o, uintptr_t name, uintptr_t) {
  DocPosition at;
  std::string bytes;
  // The insertion point is looked for first, so no file is read when there is nowhere to put its
  // text.
  if (InsertionPoint(o, &at) && ReadWholeFile(TextArg(name), &bytes) &&
      InsertRichText(o, bytes.data(), bytes.size(), at))
    RedisplayObject(o, 0, 0);
  return 0;
}

// ---- Expressions ----

int32_t FirstInt(ObjectRecord* o) { return static_cast<int32_t>(ReadFirstExpressionArgument(o, kWantInt, 0)); }
// Arguments are read in the order they stand in the expression, so FirstInt has to come before
// NextInt.
int32_t NextInt(ObjectRecord* o) { return static_cast<int32_t>(ReadNextExpressionArgument(o, kWantInt, 0)); }

// Narrows to 32 bits and widens again without sign: on a 64-bit build -1 comes back as 0xFFFFFFFF
// with the upper half zero. Callers must take the low 32 bits as a signed number.
uintptr_t Int(int64_t value) { return static_cast<uintptr_t>(static_cast<uint32_t>(static_cast<int32_t>(value))); }

uintptr_t VELM_STDCALL ExpScrollX(ObjectRecord* o, void*) {
  const RichDocument* doc = DocOf(o);
  return doc ? Int(doc->scrollX) : 0;
}
uintptr_t VELM_STDCALL ExpScrollY(ObjectRecord* o, void*) {
  const RichDocument* doc = DocOf(o);
  return doc ? Int(doc->scrollY) : 0;
}
const RichRect* Bounds(ObjectRecord* o) {
  const RichDocument* doc = DocOf(o);
  if (!doc || doc->sections.empty()) return nullptr;
  const size_t s = static_cast<size_t>(doc->currentSection);
  // A current section outside the list falls back to section 0. A negative number does too, since
  // the cast to size_t makes it very large. The list was found non-empty above, so index 0 exists.
  return &doc->sections[s < doc->sections.size() ? s : 0].bounds;
}
uintptr_t VELM_STDCALL ExpWidth(ObjectRecord* o, void*) {
  const RichRect* b = Bounds(o);
  // The subtraction is done in 64 bits, so far-apart edges cannot overflow before Int narrows the
  // result.
  return b ? Int(static_cast<int64_t>(b->right) - b->left) : 0;
}
uintptr_t VELM_STDCALL ExpHeight(ObjectRecord* o, void*) {
  const RichRect* b = Bounds(o);
  return b ? Int(static_cast<int64_t>(b->bottom) - b->top) : 0;
}
uintptr_t VELM_STDCALL ExpZoom(ObjectRecord* o, void*) {
  const RichDocument* doc = DocOf(o);
  return doc ? Int(doc->zoom) : 0;
}

// The number of the unit under a frame point, 0 when none is there.
int32_t UnitAtPoint(ObjectRecord* o, int kind, int32_t x, int32_t y) {
  const RichDocument* doc = DocOf(o);
  const RunFrame* run = o->Frame;
  if (!doc || !run) return 0;
  // Goes from frame to document coordinates: take off the frame's scroll and the view's corner,
  // then add the document's own scroll. For x 500, frame scroll 100, view left 50 and document
  // scroll 20 the result is 370.
  const int64_t docX = static_cast<int64_t>(x) - run->ScrollX - doc->view.left + doc->scrollX;
  const int64_t docY = static_cast<int64_t>(y) - run->ScrollY - doc->view.top + doc->scrollY;
  // The sums are made in 64 bits and checked before the casts below, so a far-off point gives 0
  // instead of wrapping round onto some other unit.
  if (docX < INT32_MIN || docX > INT32_MAX || docY < INT32_MIN || docY > INT32_MAX) return 0;
  DocPosition at;
  if (!HitTestDocument(doc, &at, kind, static_cast<int32_t>(docX), static_cast<int32_t>(docY))) return 0;
  return UnitNumber(doc, kind, at);
}
int32_t UnitAtMouse(ObjectRecord* o, int kind) {
  RunFrame* run = o->Frame;
  ReadMousePosition(run);
  return run ? UnitAtPoint(o, kind, run->MouseX, run->MouseY) : 0;
}
uintptr_t VELM_STDCALL ExpWordAtMouse(ObjectRecord* o, void*) { return Int(UnitAtMouse(o, kUnitWord)); }
uintptr_t VELM_STDCALL ExpLineAtMouse(ObjectRecord* o, void*) { return Int(UnitAtMouse(o, kUnitLine)); }
uintptr_t VELM_STDCALL ExpParagraphAtMouse(ObjectRecord* o, void*) { return Int(UnitAtMouse(o, kUnitParagraph)); }
uintptr_t AtPoint(ObjectRecord* o, int kind) {
  // Read in two statements on purpose: C++ does not fix the order in which call arguments are
  // evaluated, and writing both reads inside the call could swap x and y.
  const int32_t x = FirstInt(o);
  const int32_t y = NextInt(o);
  return Int(UnitAtPoint(o, kind, x, y));
}
uintptr_t VELM_STDCALL ExpWordAt(ObjectRecord* o, void*) { return AtPoint(o, kUnitWord); }
uintptr_t VELM_STDCALL ExpLineAt(ObjectRecord* o, void*) { return AtPoint(o, kUnitLine); }
uintptr_t VELM_STDCALL ExpParagraphAt(ObjectRecord* o, void*) { return AtPoint(o, kUnitParagraph); }

// The rectangle (document pixels) of unit n of the expression's argument.
bool UnitRect(ObjectRecord* o, int kind, RichRect* rect) {
  // Read before the document is tested, so the argument is taken from the expression even when the
  // answer will be 0.
  const int32_t n = FirstInt(o);
  const RichDocument* doc = DocOf(o);
  DocPosition at;
  return doc && UnitByNumber(doc, kind, n, &at) && GetUnitRect(doc, rect, at, kind);
}
enum Measure { kFrameX, kFrameY, kWidth, kHeight, kDocX, kDocY };
// Gives 0 when the unit has no rectangle, which a caller cannot tell from a true coordinate of 0.
// Once UnitRect has succeeded the document is known to exist, so it is used without another test.
uintptr_t MeasureUnit(ObjectRecord* o, int kind, Measure measure) {
  RichRect r;
  if (!UnitRect(o, kind, &r)) return 0;
  const RichDocument* doc = DocOf(o);
  switch (measure) {
    case kFrameX:
      // From document to frame: a left edge of 120 in an object at X 300 whose document is
      // scrolled by 40 gives 120 + 300 - 40 = 380. The two document measures skip this step.
      return Int(static_cast<int64_t>(r.left) + o->X - doc->scrollX);
    case kFrameY:
      return Int(static_cast<int64_t>(r.top) + o->Y - doc->scrollY);
    case kWidth:
      return Int(static_cast<int64_t>(r.right) - r.left);
    case kHeight:
      return Int(static_cast<int64_t>(r.bottom) - r.top);
    case kDocX:
      return Int(r.left);
    default:
      return Int(r.top);
  }
}
// The table holds plain function pointers with a fixed signature, which leaves no room for a unit
// kind or a measure. Each use therefore makes a small routine with both built in.
#define VELM_RICH_MEASURE(Name, kind, measure) \
  uintptr_t VELM_STDCALL Name(ObjectRecord* o, void*) { return MeasureUnit(o, kind, measure); }
VELM_RICH_MEASURE(ExpWordX, kUnitWord, kFrameX)
VELM_RICH_MEASURE(ExpWordY, kUnitWord, kFrameY)
VELM_RICH_MEASURE(ExpWordWidth, kUnitWord, kWidth)
VELM_RICH_MEASURE(ExpWordHeight, kUnitWord, kHeight)
VELM_RICH_MEASURE(ExpLineX, kUnitLine, kFrameX)
VELM_RICH_MEASURE(ExpLineY, kUnitLine, kFrameY)
VELM_RICH_MEASURE(ExpLineWidth, kUnitLine, kWidth)
VELM_RICH_MEASURE(ExpLineHeight, kUnitLine, kHeight)
VELM_RICH_MEASURE(ExpParagraphX, kUnitParagraph, kFrameX)
VELM_RICH_MEASURE(ExpParagraphY, kUnitParagraph, kFrameY)
VELM_RICH_MEASURE(ExpParagraphWidth, kUnitParagraph, kWidth)
VELM_RICH_MEASURE(ExpParagraphHeight, kUnitParagraph, kHeight)
VELM_RICH_MEASURE(ExpWordDocX, kUnitWord, kDocX)
VELM_RICH_MEASURE(ExpWordDocY, kUnitWord, kDocY)
VELM_RICH_MEASURE(ExpLineDocX, kUnitLine, kDocX)
VELM_RICH_MEASURE(ExpLineDocY, kUnitLine, kDocY)
VELM_RICH_MEASURE(ExpParagraphDocX, kUnitParagraph, kDocX)
VELM_RICH_MEASURE(ExpParagraphDocY, kUnitParagraph, kDocY)
#undef VELM_RICH_MEASURE

bool IsLetterOrDigit(wchar_t c) { return IsCharAlphaNumericW(c) != 0; }

// The text of word n, its trailing characters that are neither letters nor
// digits cut, as a string of the pass's temporary buffer.
uintptr_t VELM_STDCALL ExpWordText(ObjectRecord* o, void*) {
  const int32_t n = FirstInt(o);
  constexpr size_t kBufferBytes = 256;
  constexpr int kMaxBytes = 127;
  auto* buffer = reinterpret_cast<wchar_t*>(AllocTempBuffer(o, kBufferBytes, 0));
  // Set before the early return below, so that the result is marked as a string on that path too.
  o->RunFlags |= kRunResultString;
  if (!buffer) return reinterpret_cast<uintptr_t>(L"");
  // Makes the result an empty string when the document or the word is missing.
  buffer[0] = 0;
  const RichDocument* doc = DocOf(o);
  DocPosition at;
  if (doc && UnitByNumber(doc, kNumberedWord, n, &at)) {
    const Paragraph& para = doc->sections[at.section].paragraphs[at.paragraph];
    const Word& word = para.words[at.word];
    // The buffer's 256 bytes hold 128 two-byte characters. At most 127 bytes are converted into at
    // most 127 characters, which leaves a place for the terminator.
    const int bytes = std::min(word.length, kMaxBytes);
    const int units = MultiByteToWideChar(doc->codePage, 0, para.text.data() + word.start, bytes, buffer,
                                          static_cast<int>(kBufferBytes / sizeof(wchar_t)) - 1);
    // A failed conversion gives 0 and so an empty string. For "hello," the 6 characters are cut
    // back to 5; marks inside a word, as in "don't", stay because the loop stops at the last
    // letter or digit.
    int end = std::max(units, 0);
    while (end > 0 && !IsLetterOrDigit(buffer[end - 1])) --end;
    // Needed because MultiByteToWideChar adds no terminator when it is given an explicit length.
    buffer[end] = 0;
  }
  return reinterpret_cast<uintptr_t>(buffer);
}

uintptr_t VELM_STDCALL ExpMemoryUsed(ObjectRecord* o, void*) {
  const RichDocument* doc = DocOf(o);
  // Limited before Int narrows it: 3,000,000,000 bytes would otherwise come out as a negative
  // number.
  return doc ? Int(std::min<int64_t>(DocumentMemoryUsed(doc), INT32_MAX)) : 0;
}
uintptr_t VELM_STDCALL ExpFocusWord(ObjectRecord* o, void*) {
  const RichDocument* doc = DocOf(o);
  return doc ? Int(doc->focus.number) : 0;
}

}  // namespace

void RegisterRichTextEventRoutines() {
  PluginKindEventRoutines& kind = EventRoutines.PluginKinds[kRichTextKind];
  // A routine's place is its number less 80, so ActFocusWord at index 14 is action 94. The
  // PluginNothing entries at 93, 110 and 111 hold their places; removing one would shift the
  // actions after it.
  const PluginActionRoutine actions[] = {
      ActScrollX,          ActScrollY,         ActZoom,           ActClearHighlights, ActFind,
      ActFindNext,         ActFindAll,         ActHighlightWord,  ActHighlightLine,   ActHighlightParagraph,
      ActHighlightSection, ActHighlightAll,    ActHighlightWords, PluginNothing,      ActFocusWord,
      ActResetFormat,
      ActColourEffect<kFxTextColour, &CharFormatChange::textColour>,
      ActEffect<kFxBold>,
      ActEffect<kFxItalic>,
      ActEffect<kFxUnderline>,
      ActOutline,
      ActColourEffect<kFxBackColour, &CharFormatChange::backColour>,
      ActColourEffect<kFxBackColour, &CharFormatChange::backColour>,  // 102 is 101
      ActEffect<kFxMarker>,
      ActColourEffect<kFxHatch, &CharFormatChange::hatchColour>,
      ActEffect<kFxInverse>,
      ActRedraw,          ActFocusPrevious,  ActFocusNext,       ActHideFocus,
      PluginNothing,       PluginNothing,      ActInsertText,     ActLoadFile,        ActInsertFile};
  // Catches an added or lost entry at compile time, but not two entries that have changed places.
  static_assert(sizeof actions / sizeof *actions == 35, "actions 80 to 114");
  std::copy(std::begin(actions), std::end(actions), kind.Actions);
  // Numbered from 80 in the same way: ExpWordText at index 7 is expression 87.
  const PluginExpressionRoutine expressions[] = {
      ExpScrollX,       ExpScrollY,          ExpWidth,          ExpHeight,        ExpZoom,
      ExpWordAtMouse,   ExpWordAt,           ExpWordText,       ExpWordX,         ExpWordY,
      ExpWordWidth,     ExpWordHeight,       ExpLineAtMouse,    ExpLineAt,        ExpLineX,
      ExpLineY,         ExpLineWidth,        ExpLineHeight,     ExpParagraphAtMouse, ExpParagraphAt,
      ExpParagraphX,    ExpParagraphY,       ExpParagraphWidth, ExpParagraphHeight, ExpWordDocX,
      ExpWordDocY,      ExpLineDocX,         ExpLineDocY,       ExpParagraphDocX, ExpParagraphDocY,
      ExpMemoryUsed,    ExpFocusWord};
  static_assert(sizeof expressions / sizeof *expressions == 32, "expressions 80 to 111");
  // The copy does not check its destination, so the kind's table must have room for at least these
  // 32 entries.
  std::copy(std::begin(expressions), std::end(expressions), kind.Expressions);
}

}  // namespace velm
