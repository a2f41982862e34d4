// Units by number, their ranges, highlights and the search.
#include "object/document_units.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "document/rich_platform.h"
#include "drawing/geometry.h"

namespace velm {
namespace {

// How many units of a kind a paragraph holds.
int64_t UnitsIn(const Paragraph& para, int kind) {
  // A paragraph counts as one unit of its own kind even when it is empty, while an empty word or
  // line list contributes zero to the numbering.
  switch (kind) {
    case kNumberedWord:
      return static_cast<int64_t>(para.words.size());
    case kNumberedLine:
      return static_cast<int64_t>(para.lines.size());
    default:
      return 1;
  }
}

// Builds a range inside one section, with `to` as the exclusive end, stored both in the end
// position and in endOffset. Line and word are set to 0 here, so callers that know them must fill
// them in after this call.
void FillRange(int32_t section, int32_t firstPara, int32_t from, int32_t lastPara, int32_t to,
               HighlightRange* range) {
  range->start = DocPosition{section, firstPara, 0, 0, from};
  range->end = DocPosition{section, lastPara, 0, 0, to};
  range->endOffset = to;
}

}  // namespace

// Numbers are 1-based and run through the whole document, across sections. The walk subtracts each
// paragraph's count until the rest falls inside one: with paragraphs of 3 and 4 words, n = 5
// leaves 2 after the first, which gives word index 1 of the second. On false, `position` is left
// untouched.
bool UnitByNumber(const RichDocument* doc, int kind, int32_t n, DocPosition* position) {
  if (!doc || n < 1 || kind < kNumberedWord || kind > kNumberedParagraph) return false;
  int64_t remaining = n;
  for (size_t s = 0; s < doc->sections.size(); ++s) {
    const Section& section = doc->sections[s];
    for (size_t p = 0; p < section.paragraphs.size(); ++p) {
      const Paragraph& para = section.paragraphs[p];
      const int64_t count = UnitsIn(para, kind);
      // `remaining` stays at least 1, so a paragraph holding no units of this kind is always
      // passed over and the index below is never negative.
      if (remaining > count) {
        remaining -= count;
        continue;
      }
      DocPosition at;
      at.section = static_cast<int32_t>(s);
      at.paragraph = static_cast<int32_t>(p);
      const int32_t index = static_cast<int32_t>(remaining - 1);
      if (kind == kNumberedWord) {
        at.word = index;
        at.offset = para.words[index].start;
        // Words don't store their line here, so it is looked up through the lines' word spans; if
        // no line covers the word, the line keeps its default.
        for (size_t l = 0; l < para.lines.size(); ++l)
          if (index >= para.lines[l].firstWord && index < para.lines[l].firstWord + para.lines[l].wordCount)
            at.line = static_cast<int32_t>(l);
      } else if (kind == kNumberedLine) {
        at.line = index;
        at.word = para.lines[index].firstWord;
        // The line's first word is checked before it is used as an index; when it is out of range,
        // the offset keeps its default.
        if (at.word >= 0 && static_cast<size_t>(at.word) < para.words.size()) at.offset = para.words[at.word].start;
      }
      *position = at;
      return true;
    }
  }
  return false;
}

// The inverse of UnitByNumber: the unit's index in its own paragraph plus one, plus the units of
// all paragraphs before it. Returns 0, which is no valid number, for a bad kind or position.
int32_t UnitNumber(const RichDocument* doc, int kind, const DocPosition& position) {
  if (!doc || kind < kNumberedWord || kind > kNumberedParagraph) return 0;
  const Paragraph* at = ParagraphAt(doc, position);
  if (!at) return 0;
  const int64_t index = kind == kNumberedWord ? position.word : kind == kNumberedLine ? position.line : 0;
  if (index < 0 || index >= UnitsIn(*at, kind)) return 0;
  int64_t number = index + 1;
  // Earlier sections are summed in full, the position's own section only up to its paragraph. The
  // indexing has no bounds check of its own and relies on ParagraphAt having found the position.
  for (int32_t s = 0; s <= position.section; ++s) {
    const Section& section = doc->sections[s];
    const int32_t end = s == position.section ? position.paragraph : static_cast<int32_t>(section.paragraphs.size());
    for (int32_t p = 0; p < end; ++p) number += UnitsIn(section.paragraphs[p], kind);
  }
  // The sum is kept in 64 bits so that a total too large for the result is reported as 0 instead
  // of wrapping.
  return number > INT32_MAX ? 0 : static_cast<int32_t>(number);
}

// Only the index that belongs to `kind` is checked and used; a paragraph range covers the whole
// text. The range is written only on success.
bool UnitRange(const RichDocument* doc, int kind, const DocPosition& position, HighlightRange* range) {
  if (!doc || !range) return false;
  const Paragraph* para = ParagraphAt(doc, position);
  if (!para) return false;
  int32_t from = 0, to = static_cast<int32_t>(para->text.size());
  if (kind == kNumberedWord) {
    if (position.word < 0 || static_cast<size_t>(position.word) >= para->words.size()) return false;
    from = para->words[position.word].start;
    to = from + para->words[position.word].length;
  } else if (kind == kNumberedLine) {
    if (position.line < 0 || static_cast<size_t>(position.line) >= para->lines.size()) return false;
    const Line& line = para->lines[position.line];
    // The sum is taken in size_t so that large values cannot overflow int32_t before the
    // comparison.
    if (line.wordCount < 1 || line.firstWord < 0 ||
        static_cast<size_t>(line.firstWord) + static_cast<size_t>(line.wordCount) > para->words.size())
      return false;
    const Word& last = para->words[line.firstWord + line.wordCount - 1];
    from = para->words[line.firstWord].start;
    to = last.start + last.length;
  } else if (kind != kNumberedParagraph) {
    return false;
  }
  // An empty unit, such as a paragraph without text, has nothing to highlight and counts as a
  // failure.
  if (to <= from) return false;
  FillRange(position.section, position.paragraph, from, position.paragraph, to, range);
  range->start.line = range->end.line = position.line;
  range->start.word = range->end.word = position.word;
  return true;
}

bool SectionRange(const RichDocument* doc, int32_t section, HighlightRange* range) {
  if (!doc || !range || section < 0 || static_cast<size_t>(section) >= doc->sections.size()) return false;
  const std::vector<Paragraph>& paragraphs = doc->sections[section].paragraphs;
  if (paragraphs.empty()) return false;
  const int32_t last = static_cast<int32_t>(paragraphs.size()) - 1;
  const int32_t to = static_cast<int32_t>(paragraphs.back().text.size());
  // Only a lone empty paragraph is refused; several paragraphs still give a range even if all of
  // them are empty.
  if (last == 0 && to == 0) return false;
  FillRange(section, 0, 0, last, to, range);
  return true;
}

// Both numbers are 1-based and inclusive, so first == last selects a single word.
bool WordsRange(const RichDocument* doc, int32_t first, int32_t last, HighlightRange* range) {
  if (!doc || !range || first < 1 || last < first) return false;
  DocPosition a, b;
  if (!UnitByNumber(doc, kNumberedWord, first, &a) || !UnitByNumber(doc, kNumberedWord, last, &b)) return false;
  HighlightRange head, tail;
  if (!UnitRange(doc, kNumberedWord, a, &head) || !UnitRange(doc, kNumberedWord, b, &tail)) return false;
  // A range stays inside one section.
  if (a.section != b.section) {
    // When the last word lies in a later section, the range is cut at the end of the section where
    // it starts.
    const Section& section = doc->sections[a.section];
    const int32_t lastPara = static_cast<int32_t>(section.paragraphs.size()) - 1;
    FillRange(a.section, a.paragraph, head.start.offset, lastPara,
              static_cast<int32_t>(section.paragraphs.back().text.size()), range);
  } else {
    FillRange(a.section, a.paragraph, head.start.offset, b.paragraph, tail.endOffset, range);
  }
  range->start.word = a.word;
  range->start.line = a.line;
  return true;
}

// Turns a failed allocation into false, leaving the existing highlights as they were. `doc` must
// not be null, and duplicates are not filtered out.
bool AddHighlight(RichDocument* doc, const HighlightRange& range) {
  try {
    doc->highlights.push_back(range);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Returns the number of highlights added. kSearchNext ignores `text` and `wholeWord` and goes on
// with the stored search; the other modes store a new one and start over.
int SearchDocument(RichDocument* doc, SearchMode mode, const char* text, bool wholeWord) {
  if (!doc) return 0;
  SearchState& search = doc->search;
  if (mode != kSearchNext) {
    // Clearing the buffer and copying at most size - 1 bytes keeps it terminated; longer text is
    // cut.
    std::memset(search.text, 0, sizeof search.text);
    if (text) std::strncpy(search.text, text, sizeof search.text - 1);
    search.wholeWord = wholeWord ? 1 : 0;
    search.mode = mode;
    search.position = DocPosition();
  }
  const size_t length = std::strlen(search.text);
  if (length == 0) return 0;
  std::string wanted(search.text, length);
  RichTextPlatform().upperCase(&wanted[0], wanted.size(), doc->codePage);

  int found = 0;
  std::string folded;
  const DocPosition from = mode == kSearchNext ? search.position : DocPosition();
  for (size_t s = static_cast<size_t>(std::max(from.section, 0)); s < doc->sections.size(); ++s) {
    const std::vector<Paragraph>& paragraphs = doc->sections[s].paragraphs;
    const size_t firstPara = s == static_cast<size_t>(from.section) ? static_cast<size_t>(std::max(from.paragraph, 0)) : 0;
    for (size_t p = firstPara; p < paragraphs.size(); ++p) {
      const Paragraph& para = paragraphs[p];
      try {
        folded = para.text;
      } catch (const std::bad_alloc&) {
        return found;
      }
      // Folding works in place and keeps the length, so offsets found in the folded copy are valid
      // in para.text too.
      if (!folded.empty()) RichTextPlatform().upperCase(&folded[0], folded.size(), doc->codePage);
      // The stored word applies only to the paragraph where the search resumes; later paragraphs
      // start at their first word.
      const size_t firstWord = (s == static_cast<size_t>(from.section) && p == firstPara)
                                   ? static_cast<size_t>(std::max(from.word, 0))
                                   : 0;
      for (size_t w = firstWord; w < para.words.size(); ++w) {
        const Word& word = para.words[w];
        const size_t start = static_cast<size_t>(word.start);
        const size_t end = start + static_cast<size_t>(word.length);
        // A match must start inside a word but may run past its end, so a phrase with spaces can
        // be found. Stepping by one byte also finds overlapping matches: "aa" in "aaa" matches at
        // 0 and 1 in kSearchAll.
        for (size_t at = start; at < end && at + length <= folded.size(); ++at) {
          if (search.wholeWord && at != start) break;
          if (folded.compare(at, length, wanted) != 0) continue;
          if (search.wholeWord) {
            bool more = false;
            // A whole-word match may be followed by punctuation within the same word, but not by a
            // letter or digit: "cat" matches "cat," and not "cats".
            for (size_t k = at + length; k < end && !more; ++k)
              more = RichTextPlatform().isLetterOrDigit(static_cast<uint8_t>(para.text[k]), doc->codePage);
            if (more) break;
          }
          HighlightRange range;
          FillRange(static_cast<int32_t>(s), static_cast<int32_t>(p), static_cast<int32_t>(at),
                    static_cast<int32_t>(p), static_cast<int32_t>(at + length), &range);
          range.start.word = range.end.word = static_cast<int32_t>(w);
          if (!AddHighlight(doc, range)) return found;
          ++found;
          if (mode != kSearchAll) {
            // The next search starts at the following word; after the last
            // word of the section's last paragraph it stays here.
            DocPosition next{static_cast<int32_t>(s), static_cast<int32_t>(p), 0, static_cast<int32_t>(w), 0};
            if (w + 1 < para.words.size())
              next.word = static_cast<int32_t>(w + 1);
            else if (p + 1 < paragraphs.size())
              next = DocPosition{static_cast<int32_t>(s), static_cast<int32_t>(p + 1), 0, 0, 0};
            search.position = next;
            return found;
          }
        }
      }
    }
  }
  // A kSearchNext that finds nothing leaves the stored position alone. After kSearchAll the
  // position is still the reset one, so a following kSearchNext starts from there.
  return found;
}

}  // namespace velm
