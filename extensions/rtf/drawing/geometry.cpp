// Unit rectangles and hit tests.
#include "drawing/geometry.h"

namespace velm {
// Turns the twip measurements of layout into pixel rectangles and finds the unit under a point,
// reading the document without changing it. GetLineRect places a line inside its paragraph's pixel
// rectangle, and both GetUnitRect and HitTestDocument build on it for words, so the paragraph
// rectangles, lines and words must already be laid out. A hit test narrows from section to
// paragraph to line to word, and failure is reported as 0 with the caller's output untouched.
const Paragraph* ParagraphAt(const RichDocument* doc, const DocPosition& p) {
  if (p.section < 0 || static_cast<size_t>(p.section) >= doc->sections.size()) return nullptr;
  const Section& section = doc->sections[p.section];
  if (p.paragraph < 0 || static_cast<size_t>(p.paragraph) >= section.paragraphs.size()) return nullptr;
  return &section.paragraphs[p.paragraph];
}

namespace {

bool Contains(const RichRect& r, int32_t x, int32_t y) {
  // Right and bottom are exclusive, so a point on an edge shared by two rectangles belongs to just
  // one.
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace

RichRect GetLineRect(const RichDocument* doc, const Paragraph* para, const Line* line) {
  RichRect r;
  const int64_t top = static_cast<int64_t>(para->topGap) + line->top;
  r.left = para->rect.left + TwipsToPixels(doc, line->offset);
  r.top = para->rect.top + TwipsToPixels(doc, static_cast<int32_t>(top));
  r.right = para->rect.left + TwipsToPixels(doc, line->offset + line->width);
  // Rounds the whole distance, not the height alone, so stacked lines meet exactly. At zoom 100,
  // top 100 and height 100 give 7 and 13, and a line starting at 200 also starts at 13; adding a
  // rounded height would give 14.
  r.bottom = para->rect.top + TwipsToPixels(doc, static_cast<int32_t>(top + line->height));
  return r;
}

int LineOfWord(const Paragraph& para, int32_t word) {
  for (size_t i = 0; i < para.lines.size(); ++i) {
    const Line& line = para.lines[i];
    // A line with no words matches nothing.
    if (word >= line.firstWord && word < line.firstWord + line.wordCount) return static_cast<int>(i);
  }
  return -1;
}

int GetUnitRect(const RichDocument* doc, RichRect* rect, const DocPosition& position, int mode) {
  if (!doc || !rect) return 0;
  const Paragraph* para = ParagraphAt(doc, position);
  if (!para) return 0;
  switch (mode) {
    case kUnitParagraph:
      *rect = para->rect;
      return 1;
    case kUnitLine:
      if (position.line < 0 || static_cast<size_t>(position.line) >= para->lines.size()) return 0;
      *rect = GetLineRect(doc, para, &para->lines[position.line]);
      return 1;
    case kUnitWord: {
      if (position.word < 0 || static_cast<size_t>(position.word) >= para->words.size()) return 0;
      const int line = LineOfWord(*para, position.word);
      // A word that no line holds has no vertical place.
      if (line < 0) return 0;
      const Word& word = para->words[position.word];
      const RichRect lineRect = GetLineRect(doc, para, &para->lines[line]);
      rect->top = lineRect.top;
      rect->bottom = lineRect.bottom;
      rect->left = lineRect.left + TwipsToPixels(doc, word.x);
      rect->right = rect->left + TwipsToPixels(doc, word.width);
      return 1;
    }
    default:
      return 0;
  }
}

int HitTestDocument(const RichDocument* doc, DocPosition* position, int mode, int32_t x, int32_t y) {
  if (!doc || !position || mode < kUnitWord || mode > kUnitParagraph) return 0;
  for (size_t s = 0; s < doc->sections.size(); ++s) {
    const Section& section = doc->sections[s];
    if (!Contains(section.bounds, x, y)) continue;
    for (size_t p = 0; p < section.paragraphs.size(); ++p) {
      const Paragraph& para = section.paragraphs[p];
      // Only y is tested, so a point beside the paragraph but within the section still hits it.
      if (y < para.rect.top || y >= para.rect.bottom) continue;
      DocPosition found;
      found.section = static_cast<int32_t>(s);
      found.paragraph = static_cast<int32_t>(p);
      if (mode == kUnitParagraph) {
        *position = found;
        return 1;
      }
      for (size_t l = 0; l < para.lines.size(); ++l) {
        const Line& line = para.lines[l];
        const RichRect lineRect = GetLineRect(doc, &para, &line);
        if (y < lineRect.top || y >= lineRect.bottom) continue;
        found.line = static_cast<int32_t>(l);
        // This default also serves line mode and points left of the line.
        found.word = line.firstWord;
        if (line.wordCount > 0 && line.firstWord >= 0 &&
            static_cast<size_t>(line.firstWord + line.wordCount) <= para.words.size()) {
          if (mode == kUnitWord) {
            const int32_t last = line.firstWord + line.wordCount - 1;
            if (x >= lineRect.right) {
              found.word = last;
            } else if (x >= lineRect.left) {
              for (int32_t w = line.firstWord; w <= last; ++w) {
                const int32_t left = lineRect.left + TwipsToPixels(doc, para.words[w].x);
                // No break: with word edges at 0, 40 and 90, x = 60 ends on the second word.
                if (x >= left) found.word = w;  // the last word starting at or before x
              }
            }
          }
          found.offset = para.words[found.word].start;
        } else if (mode == kUnitWord) {
          // Line mode still succeeds on a wordless line, with offset 0.
          return 0;
        }
        *position = found;
        return 1;
      }
      // The point lies in the paragraph but between or around its lines, such as in the space
      // before.
      return 0;
    }
    return 0;
  }
  return 0;
}

}  // namespace velm
