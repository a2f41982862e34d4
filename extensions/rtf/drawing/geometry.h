// Rectangles of lines, words and paragraphs, and the unit under a point, in
// document pixels (the view's origin and the scroll not applied).
#pragma once

#include "document/rich_document.h"

namespace velm {

enum UnitMode { kUnitWord = 2, kUnitLine = 3, kUnitParagraph = 4 };

RichRect GetLineRect(const RichDocument* doc, const Paragraph* para, const Line* line);
// The rectangle of the word (2), line (3) or paragraph (4) at `position`;
// 0 when the position lies outside the document.
int GetUnitRect(const RichDocument* doc, RichRect* rect, const DocPosition& position, int mode);
// The word, line or paragraph under (x, y); 0 when none is there. Left of a
// line answers its first word, at or right of its right edge its last word.
int HitTestDocument(const RichDocument* doc, DocPosition* position, int mode, int32_t x, int32_t y);

// The paragraph at a position's section and paragraph, or null.
const Paragraph* ParagraphAt(const RichDocument* doc, const DocPosition& position);
// The line of a paragraph holding a word, or -1.
int LineOfWord(const Paragraph& para, int32_t word);

}  // namespace velm
