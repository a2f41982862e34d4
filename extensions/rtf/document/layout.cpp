// Layout: run fonts from the cache, word splitting, measuring, line breaking
// and alignment of a paragraph, and the pixel rectangles of the document.
#include <algorithm>
#include <cstring>
#include <new>

#include "document/rich_document.h"
#include "document/rich_platform.h"

namespace velm {
namespace {

// The logical font of a character format at a zoom.
FontRequest MakeRequest(const RichDocument* doc, const CharFormat& format, int32_t zoom) {
  FontRequest request;
  // The arithmetic is done in 64 bits and clamped at the end. A size of 288 gives 288 * 100 / 144
  // = 200, and 300 at a zoom of 150.
  const int64_t size = format.size == 0 ? kDefaultSize : format.size;
  int64_t height = size * 100 / 144;
  if (zoom != 100) height = height * zoom / 100;
  height = std::clamp<int64_t>(height, 1, 0x7FFF);
  // LOGFONT reads a negative height as the height of the characters, without the internal leading.
  request.height = -static_cast<int32_t>(height);
  request.weight = (format.flags & kFxBold) ? 700 : 400;
  request.italic = (format.flags & kFxItalic) ? 1 : 0;
  request.underline = (format.flags & kFxUnderline) ? 1 : 0;
  request.strikeout = (format.flags & kFxStrikeout) ? 1 : 0;
  request.codePage = doc->codePage;
  const auto& fonts = doc->tables->fonts;
  // An index outside the table leaves the request with its initial face and family.
  if (format.font < fonts.size()) {
    request.pitchAndFamily = fonts[format.font].family;
    std::memcpy(request.face, fonts[format.font].name, sizeof request.face);
    request.face[sizeof request.face - 1] = 0;
  }
  return request;
}

// The cache index of the font of `request`, created when the cache has none;
// -1 when it cannot be made.
int32_t CacheFont(RichDocument* doc, const FontRequest& request) {
  auto& cache = doc->tables->fontCache;
  for (size_t i = 0; i < cache.size(); ++i) {
    if (cache[i].request == request) {
      ++cache[i].uses;
      return static_cast<int32_t>(i);
    }
  }
  try {
    // Room is made before the font exists, so that adding the entry cannot fail and leave a handle
    // without an owner.
    cache.reserve(cache.size() + 1);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  CachedFont entry;
  entry.handle = RichTextPlatform().createFont(request, doc->dc, &entry.metrics);
  if (!entry.handle) return -1;
  entry.request = request;
  entry.uses = 1;
  cache.push_back(entry);
  return static_cast<int32_t>(cache.size() - 1);
}

const FontMetrics& FallbackMetrics(RichDocument* doc) {
  // Measured once and kept until ReleaseFontCache clears the flag.
  if (!doc->fallbackMeasured) {
    RichTextPlatform().selectedMetrics(doc->dc, doc->codePage, &doc->fallback);
    doc->fallbackMeasured = true;
  }
  return doc->fallback;
}

bool IsCounted(const RichDocument* doc, const Run& run) {
  return !(run.format.flags & kFxHidden) || (doc->options & kDocShowHidden);
}

// Width in twips of a tab at `x`: up to the left indent, or to the next of the
// 12 stops; nothing when no stop lies further.
int32_t TabWidth(const ParaFormat& format, int32_t x) {
  int32_t target = -1;
  if (x < format.leftIndent) {
    target = format.leftIndent;
  } else {
    // The first stop beyond `x` is taken, which relies on the stops being in ascending order.
    for (const TabStop& stop : format.tabs) {
      if (stop.position > x) {
        target = stop.position;
        break;
      }
    }
  }
  if (target < 0) return 0;
  const int64_t distance = static_cast<int64_t>(target) - x;
  // Widths are whole pixels of 15 twips. A distance of 100 gives 107 / 15 = 7 pixels, or 105
  // twips; a distance of 5 would give none and is raised to one pixel, so that a tab that reaches
  // a stop has some width.
  int64_t pixels = (distance + 7) / 15;
  if (distance != 0 && pixels < 1) pixels = 1;
  return static_cast<int32_t>(std::min<int64_t>(pixels * 15, INT32_MAX / 4));
}

struct WordSize {
  int32_t width = 0, ascent = 0, height = 0;
};

// Measures a word placed at `x` (twips from the paragraph's left edge).
WordSize MeasureWord(RichDocument* doc, Paragraph* para, const Word& word, int32_t x, size_t* runCursor) {
  WordSize size;
  auto& runs = para->runs;
  // The cursor stays where the last word was found, so a paragraph measured word by word does not
  // search its runs from the start each time. The second loop steps back if the cursor is past the
  // word.
  size_t r = *runCursor;
  while (r < runs.size() && runs[r].start + runs[r].length <= word.start) ++r;
  while (r > 0 && runs[r].start > word.start) --r;
  *runCursor = r;
  int64_t pixels = 0;
  const int32_t end = word.start + word.length;
  for (size_t i = r; i < runs.size() && runs[i].start < end; ++i) {
    Run& run = runs[i];
    // Hidden text adds neither width nor height unless the document shows it, so a fully hidden
    // word measures 0 by 0.
    if (!IsCounted(doc, run)) continue;
    const int32_t from = std::max(run.start, word.start);
    const int32_t to = std::min(run.start + run.length, end);
    if (from >= to) continue;
    const FontMetrics& metrics = RunMetrics(doc, &run);
    // Font metrics are in pixels and layout is in twips, 15 to the pixel. A word over several runs
    // takes the tallest of them.
    size.ascent = std::max(size.ascent, metrics.ascent * 15);
    size.height = std::max(size.height, metrics.height * 15);
    const unsigned char* text = reinterpret_cast<const unsigned char*>(para->text.data());
    for (int32_t c = from; c < to; ++c) {
      // SplitWords makes each tab a word of its own, so `x`, where the word starts, is also where
      // the tab starts.
      if (text[c] == '\t')
        pixels += TabWidth(para->format, x) / 15;
      else
        pixels += metrics.widths[text[c]];
    }
  }
  size.width = static_cast<int32_t>(std::min<int64_t>(pixels * 15, INT32_MAX / 4));
  return size;
}

}  // namespace

// Measures at a zoom of 100 whatever the document's zoom is; the zoom comes in when twips become
// pixels. The reference points into the cache's array and holds only until a font is added or the
// cache is emptied.
const FontMetrics& RunMetrics(RichDocument* doc, Run* run) {
  auto& cache = doc->tables->fontCache;
  if (run->font < 0 || static_cast<size_t>(run->font) >= cache.size()) {
    run->font = CacheFont(doc, MakeRequest(doc, run->format, 100));
    // The index stays -1, so the next call tries again to make the font.
    if (run->font < 0) return FallbackMetrics(doc);
  }
  return cache[run->font].metrics;
}

// The font for drawing is made at the document's zoom. At a zoom of 100 the request equals the
// measuring one, so both indexes share one cache entry with two uses. The pointer is valid until
// the cache changes.
const CachedFont* RunDrawFont(RichDocument* doc, Run* run) {
  auto& cache = doc->tables->fontCache;
  if (run->drawFont < 0 || static_cast<size_t>(run->drawFont) >= cache.size()) {
    run->drawFont = CacheFont(doc, MakeRequest(doc, run->format, doc->zoom));
    if (run->drawFont < 0) return nullptr;
  }
  return &cache[run->drawFont];
}

// Spaces stay with the word before them, so a line breaks after them. "to  be", a tab and "or"
// give "to  ", "be", the tab and "or"; spaces at the start of the text form a word by themselves.
void SplitWords(Paragraph* para) {
  para->words.clear();
  para->lines.clear();
  // Set back to true only at the end, so that after a failed allocation the next layout splits the
  // words again.
  para->wordsSplit = false;
  const std::string& text = para->text;
  const int32_t length = static_cast<int32_t>(text.size());
  // Two walks over the text: one counts the words, so that the array is made
  // once, the other fills it.
  for (int pass = 0; pass < 2; ++pass) {
    size_t count = 0;
    auto add = [&](int32_t start, int32_t end) {
      if (pass == 1) {
        Word& word = para->words[count];
        word = Word();
        word.start = start;
        word.length = end - start;
      }
      ++count;
    };
    int32_t start = 0;
    bool afterBreak = true;  // after a space, a tab or a mark
    for (int32_t i = 0; i < length; ++i) {
      const char c = text[i];
      const bool own = c == '\t' || c == kParagraphMark;  // words of their own
      if (i > start && (own || (c != ' ' && afterBreak))) {
        add(start, i);
        start = i;
      }
      afterBreak = c == ' ' || own;
      if (own) {
        add(i, i + 1);
        start = i + 1;
      }
    }
    if (start < length) add(start, length);
    if (pass == 0) {
      try {
        para->words.resize(count);
      } catch (const std::bad_alloc&) {
        para->words.clear();
        return;
      }
    }
  }
  para->wordsSplit = true;
}

// Places the words from left to right, starting a new line when one does not fit, all in twips.
// The result depends on the view's width, so it has to be repeated when that changes. Rectangles
// are left to LayoutDocument.
void LayoutParagraph(RichDocument* doc, Paragraph* para, bool linesOnly) {
  auto& runs = para->runs;
  // The paragraph mark takes the font and size of the text before it.
  if (runs.size() > 1 && (runs.back().format.flags & kFxParagraphMark)) {
    Run& mark = runs.back();
    const Run& before = runs[runs.size() - 2];
    // The mark is measured like any other word, so a larger font of its own would raise the last
    // line.
    if (mark.format.font != before.format.font || mark.format.size != before.format.size) {
      mark.format.font = before.format.font;
      mark.format.size = before.format.size;
      ReleaseRunFonts(doc->tables.get(), &mark);
    }
    mark.format.flags |= kFxFont | kFxSize | kFxParagraphMark;
  }
  const ParaFormat& format = para->format;
  para->xOrigin = format.leftIndent;
  para->topGap = format.spaceBefore;
  if (!(linesOnly && para->wordsSplit)) SplitWords(para);
  para->lines.clear();
  if (para->lines.capacity() == 0) {
    try {
      para->lines.reserve(8);
    } catch (const std::bad_alloc&) {
    }
  }

  const int64_t viewWidth = static_cast<int64_t>(doc->view.right) - doc->view.left;
  // The zoom plays no part here, so lines break at the same words at every zoom. A view of 400
  // pixels with a right indent of 300 gives 6000 - 300 = 5700 twips.
  const int64_t available = viewWidth * 15 - format.rightIndent;
  const int32_t left = format.leftIndent;
  // The first line starts at the left indent plus the first-line indent; later lines start at the
  // left indent.
  int32_t x = left + format.firstIndent;
  int32_t lineStart = x;
  int32_t lineTop = 0;
  int32_t widest = 0;
  Line line;
  size_t runCursor = 0;
  // Ends the current line at `end` twips, with `nextWord` as the first word of the line after it.
  auto closeLine = [&](int32_t end, int32_t nextWord) {
    line.width = end - left;
    line.wordCount = nextWord - line.firstWord;
    int32_t ascent = 0;
    for (int32_t w = line.firstWord; w < nextWord; ++w) ascent = std::max(ascent, para->words[w].ascent);
    // Each word gets the largest ascent of its line, so that words of different sizes share one
    // baseline.
    for (int32_t w = line.firstWord; w < nextWord; ++w) para->words[w].ascent = ascent;
    const bool first = para->lines.empty();
    int64_t offset = 0;
    // With no indents, 5700 available and a line ending at 3700, alignment 1 moves the line by
    // 2000 and alignment 2 by 1000. A line that is too long is not moved to the left.
    if (format.alignment == 1)
      offset = std::max<int64_t>(available - left - end, 0);
    else if (format.alignment == 2)
      offset = std::max<int64_t>((available - end) / 2, 0);
    else
      offset = first ? format.firstIndent : 0;
    line.offset = static_cast<int32_t>(std::min<int64_t>(offset, INT32_MAX / 4));
    line.top = lineTop;
    // Thousands of lines of the largest fonts stop growing the paragraph
    // rather than wrap around.
    lineTop = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(lineTop) + line.height, INT32_MAX / 4));
    widest = std::max(widest, line.offset + line.width);
    try {
      para->lines.push_back(line);
    } catch (const std::bad_alloc&) {
    }
  };

  const int32_t count = static_cast<int32_t>(para->words.size());
  for (int32_t w = 0; w < count; ++w) {
    Word& word = para->words[w];
    WordSize size = MeasureWord(doc, para, word, x, &runCursor);
    // A line without height holds nothing visible yet, so the word stays on it even if it is too
    // wide. Without this test a word wider than the view would leave an empty line before it.
    if (x + static_cast<int64_t>(size.width) > available && line.height != 0) {
      closeLine(x, w);
      line = Line();
      line.firstWord = w;
      x = lineStart = left;
      size = MeasureWord(doc, para, word, x, &runCursor);  // a tab's width depends on x
    }
    // Counted from the start of the line, so aligning moves the line's offset and leaves its words
    // alone.
    word.x = x - lineStart;
    word.width = size.width;
    word.ascent = size.ascent;
    word.height = size.height;
    x = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(x) + size.width, INT32_MAX / 4));
    line.height = std::max(line.height, size.height);
  }
  // Closes the last line. Without words there are no lines, and the height is just the space
  // before and after.
  if (count > 0) closeLine(x, count);

  para->width = widest + para->xOrigin;
  para->height = static_cast<int32_t>(
      std::min<int64_t>(static_cast<int64_t>(format.spaceBefore) + lineTop + format.spaceAfter, INT32_MAX / 4));
}

// Stacks all paragraphs in one column, in pixels with the zoom applied. It needs the sizes from
// LayoutParagraph and has to run again after any of them changes.
void LayoutDocument(RichDocument* doc) {
  int32_t y = 0;
  RichRect previous;
  for (Section& section : doc->sections) {
    int32_t right = 0;
    for (Paragraph& para : section.paragraphs) {
      para.rect.left = TwipsToPixels(doc, para.xOrigin);
      para.rect.top = y;
      para.rect.right = para.rect.left + TwipsToPixels(doc, para.width);
      // A document taller than a quarter of the coordinate range (tall
      // paragraphs at a large zoom) ends there rather than wrap around.
      para.rect.bottom = static_cast<int32_t>(
          std::min<int64_t>(static_cast<int64_t>(para.rect.top) + TwipsToPixels(doc, para.height), INT32_MAX / 4));
      // The next paragraph starts at the rounded bottom of this one, so rounding leaves no gap or
      // overlap between them.
      y = para.rect.bottom;
      right = std::max(right, para.rect.right);
    }
    section.bounds = {previous.right, previous.bottom, right, y};
    previous = section.bounds;
  }
  doc->extentWidth = previous.right;
  doc->extentHeight = previous.bottom;
}

}  // namespace velm
