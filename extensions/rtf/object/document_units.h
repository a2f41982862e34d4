// What the rich-text object asks of its document beyond layout and drawing:
// words, lines, paragraphs and sections by their number (1-based, counted
// through the whole document in order), the ranges they cover, and the search
// that highlights matches of a text.
#pragma once

#include <cstdint>

#include "document/rich_document.h"

namespace velm {

// Unit kinds, as the geometry's modes.
enum : int { kNumberedWord = 2, kNumberedLine = 3, kNumberedParagraph = 4 };

// The position of unit n (1-based) of a kind: false when there is none.
bool UnitByNumber(const RichDocument* doc, int kind, int32_t n, DocPosition* position);
// The 1-based number of the unit at a position (its paragraph, line or word);
// 0 when the position lies outside the document.
int32_t UnitNumber(const RichDocument* doc, int kind, const DocPosition& position);

// A range over a word, line or paragraph at a position, or over a whole
// section: from its first to its last character. False when it does not
// exist or holds no character.
bool UnitRange(const RichDocument* doc, int kind, const DocPosition& position, HighlightRange* range);
bool SectionRange(const RichDocument* doc, int32_t section, HighlightRange* range);
// Words `first` to `last` (1-based, first <= last); false when either is missing.
bool WordsRange(const RichDocument* doc, int32_t first, int32_t last, HighlightRange* range);

// Adds a highlighted range; false when out of memory.
bool AddHighlight(RichDocument* doc, const HighlightRange& range);

// Search modes.
enum SearchMode { kSearchFirst = 0, kSearchNext = 1, kSearchAll = 2 };
// Starts a search for `text` (8-bit, in the document's code page; at most 255
// bytes are kept): the first match (kSearchFirst) or every match
// (kSearchAll) from the document's start is highlighted. kSearchNext goes on
// from the search position with the last search text. Case is ignored; with
// `wholeWord` only a word whose letters and digits are the text matches, at
// its start. Returns the number of matches highlighted.
int SearchDocument(RichDocument* doc, SearchMode mode, const char* text, bool wholeWord);

}  // namespace velm
