// Changes to a laid-out document: character formats over a range (runs split
// at the range's ends and merged again), and one document inserted into
// another.
#include <algorithm>
#include <cstring>
#include <new>

#include "document/rich_document.h"

namespace velm {
namespace {

// Splits the run holding `offset` so that a run starts there.
bool SplitRunAt(Paragraph* para, int32_t offset) {
  const int r = RunAt(*para, offset);
  // RunAt gives -1 at the end of the text and in an empty paragraph. Nothing needs splitting
  // there, so that counts as success, as does a run that already starts at the offset.
  if (r < 0 || para->runs[r].start == offset) return true;
  Run tail = para->runs[r];
  tail.start = offset;
  tail.length = para->runs[r].start + para->runs[r].length - offset;
  // The first part keeps the cache uses of the old run. If the copy kept the indexes too, one use
  // would be given back twice.
  tail.font = tail.drawFont = -1;  // measured again through the cache
  try {
    para->runs.insert(para->runs.begin() + r + 1, tail);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The first part is shortened only once the tail is in place, so a failed insertion leaves the
  // runs covering the text as before. The run is looked up by index again because the insertion
  // may have moved the array. A run of 10 from 0 split at 4 becomes 0 to 4 and 4 to 10.
  para->runs[r].length = offset - para->runs[r].start;
  return true;
}

// Merges neighbouring runs of the same format.
void MergeRuns(DocumentTables* tables, Paragraph* para) {
  auto& runs = para->runs;
  // Runs are compacted in place and `out` counts those kept. Lengths are simply added, which
  // relies on the runs being in text order without gaps: bold 0 to 3, bold 3 to 5 and an empty run
  // end as one bold run of 5.
  size_t out = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].length == 0) {
      ReleaseRunFonts(tables, &runs[i]);
      continue;
    }
    if (out > 0 && SameFormat(runs[out - 1].format, runs[i].format)) {
      runs[out - 1].length += runs[i].length;
      ReleaseRunFonts(tables, &runs[i]);
      continue;
    }
    // The element copied from keeps the same font indexes, but it is later overwritten or cut off
    // by the resize without a release, so each use stays counted once.
    if (out != i) runs[out] = runs[i];
    ++out;
  }
  runs.resize(out);
}

// Looks the colour up in the form in which it would be stored, so asking twice for one colour
// gives one entry. The result counts from 1; 0, which AddColour gives when memory runs out, stands
// for the default colour.
int ColourIndexFor(RichDocument* doc, uint32_t colour) {
  const uint32_t value = colour | 0x02000000;
  const int index = FindColourByValue(doc, value);
  return index ? index : AddColour(doc, kNoNumber, value);
}

void ApplyToRun(RichDocument* doc, Run* run, const CharFormatChange& change) {
  CharFormat& f = run->format;
  const CharFormat before = f;
  // Bits outside the mask keep their value. With bold and italic in the mask and bold alone in the
  // effects, bold goes on, italic goes off and underline stays as it was.
  f.flags = (f.flags & ~change.mask) | (change.effects & change.mask);
  if (change.mask & kFxFont) {
    if (change.effects & kFxFont) {
      int index = FindFontByName(doc, change.face);
      if (index < 0) index = AddFont(doc, kNoNumber, change.family, change.face);
      // When the font can be neither found nor added, the run keeps the font it had.
      if (index >= 0) f.font = static_cast<uint16_t>(index);
    } else {
      f.font = 0;
    }
  }
  // Size 0 is stored as it is; MakeRequest turns it into the default size.
  if (change.mask & kFxSize) f.size = (change.effects & kFxSize) ? change.size : 0;
  if (change.mask & kFxTextColour)
    f.textColour = (change.effects & kFxTextColour) ? static_cast<uint16_t>(ColourIndexFor(doc, change.textColour)) : 0;
  if (change.mask & kFxBackColour)
    f.backColour = (change.effects & kFxBackColour) ? static_cast<uint16_t>(ColourIndexFor(doc, change.backColour)) : 0;
  if (change.mask & kFxOutline) {
    if (change.effects & kFxOutline) {
      f.outlineWidth = static_cast<uint16_t>(std::clamp(change.outlineWidth, 0, 255));
      // 0xFFFFFFFF means that no colour was given, which is stored as index 0.
      f.outlineColour =
          change.outlineColour == 0xFFFFFFFF ? 0 : static_cast<uint16_t>(ColourIndexFor(doc, change.outlineColour));
    } else {
      f.outlineWidth = 0;
      f.outlineColour = 0;
    }
  }
  if (change.mask & kFxHatch) {
    f.hatchColour = ((change.effects & kFxHatch) && change.hatchColour != 0xFFFFFFFF)
                        ? static_cast<uint16_t>(ColourIndexFor(doc, change.hatchColour))
                        : 0;
  }
  constexpr uint32_t kLayoutBits = kFxFont | kFxSize | kFxBold | kFxItalic | kFxUnderline | kFxStrikeout;
  // The exclusive or leaves the bits that changed, so a new colour alone keeps the cached fonts.
  // Releasing sets the indexes to -1, which makes the next measuring or drawing ask the cache for
  // a font that fits the new format.
  if (f.font != before.font || f.size != before.size || ((f.flags ^ before.flags) & kLayoutBits)) {
    ReleaseRunFonts(doc->tables.get(), run);
  }
}

// The section is checked before its paragraphs are looked at. The offset is not checked here; the
// callers clamp it to the text.
bool ValidParagraph(const RichDocument* doc, const DocPosition& p) {
  return p.section >= 0 && static_cast<size_t>(p.section) < doc->sections.size() && p.paragraph >= 0 &&
         static_cast<size_t>(p.paragraph) < doc->sections[p.section].paragraphs.size();
}

// Lays the changed paragraphs out again and unites their rectangles before
// and after; a paragraph whose height changed moves everything below it.
RichRect RelayOut(RichDocument* doc, const std::vector<std::pair<int32_t, int32_t>>& changed, bool linesOnly) {
  RichRect area;
  bool moved = false;
  for (const auto& [s, p] : changed) {
    Paragraph& para = doc->sections[s].paragraphs[p];
    area = UniteRects(area, para.rect);
    const int32_t oldHeight = para.height;
    LayoutParagraph(doc, &para, linesOnly);
    if (para.height != oldHeight) moved = true;
  }
  // LayoutParagraph sets sizes in twips; the pixel rectangles are renewed here for the whole
  // document. That is why the old rectangles are collected in the loop before and the new ones in
  // a second loop after.
  LayoutDocument(doc);
  for (const auto& [s, p] : changed) area = UniteRects(area, doc->sections[s].paragraphs[p].rect);
  if (moved && !RectIsEmpty(area)) area.bottom = std::max(area.bottom, doc->extentHeight);
  return area;
}

}  // namespace

int ApplyCharFormat(RichDocument* doc, RichRect* changed, const DocPosition& start, const DocPosition& end,
                    const CharFormatChange& change) {
  if (changed) *changed = RichRect();
  if (!doc || !ValidParagraph(doc, start) || !ValidParagraph(doc, end)) return 0;
  std::vector<std::pair<int32_t, int32_t>> touched;
  try {
    for (int32_t s = start.section; s <= end.section; ++s) {
      Section& section = doc->sections[s];
      const int32_t firstPara = s == start.section ? start.paragraph : 0;
      // Sections between the first and the last are taken whole, from paragraph 0 to their last
      // one.
      const int32_t lastPara = s == end.section ? end.paragraph : static_cast<int32_t>(section.paragraphs.size()) - 1;
      for (int32_t p = firstPara; p <= lastPara; ++p) {
        Paragraph& para = section.paragraphs[p];
        const int32_t length = static_cast<int32_t>(para.text.size());
        // Only the end paragraphs are cut. A range from offset 5 of paragraph 1 to offset 3 of
        // paragraph 3 takes paragraph 1 from 5 on, all of paragraph 2 and the first 3 characters
        // of paragraph 3.
        const int32_t from = (s == start.section && p == start.paragraph) ? std::clamp(start.offset, 0, length) : 0;
        const int32_t to = (s == end.section && p == end.paragraph) ? std::clamp(end.offset, 0, length) : length;
        if (from >= to) continue;
        if (!SplitRunAt(&para, from) || !SplitRunAt(&para, to)) continue;
        bool any = false;
        for (Run& run : para.runs) {
          // After the two splits no run crosses either end of the range, so this test picks
          // exactly the runs inside it.
          if (run.start < from || run.start + run.length > to) continue;
          const CharFormat before = run.format;
          ApplyToRun(doc, &run, change);
          // Comparing before and after keeps a change that alters nothing from causing a new
          // layout.
          any = any || !SameFormat(before, run.format);
        }
        if (change.style != kNoStyle && change.style != para.style) {
          para.style = change.style;
          any = true;
        }
        MergeRuns(doc->tables.get(), &para);
        if (any) touched.emplace_back(s, p);
      }
    }
  } catch (const std::bad_alloc&) {
  }
  // Running out of memory ends the walk early; the paragraphs noted by then are still laid out and
  // reported.
  if (touched.empty()) return 0;
  // The text is the same, so its split into words is kept and just the measuring and line breaking
  // are repeated.
  const RichRect area = RelayOut(doc, touched, true);
  if (changed) *changed = area;
  return 1;
}

int InsertDocument(RichDocument* doc, const DocPosition& position, const RichDocument* other) {
  if (!doc || !other || !ValidParagraph(doc, position)) return 0;
  // Font and colour indexes carry over only when both documents use the same tables object.
  const bool sameTables = doc->tables == other->tables;
  std::vector<Paragraph>& paragraphs = doc->sections[position.section].paragraphs;
  Paragraph& target = paragraphs[position.paragraph];
  const int32_t at = std::clamp(position.offset, 0, static_cast<int32_t>(target.text.size()));

  // Build the replacement paragraphs apart, so that running out of memory
  // leaves the document as it was.
  std::vector<Paragraph> made;
  try {
    Paragraph head;
    head.format = target.format;
    head.style = target.style;
    head.text.assign(target.text, 0, at);
    // The copy is taken before the head has runs, so it brings over just the paragraph format and
    // style; its text is replaced on the next line.
    Paragraph tail = head;
    tail.text.assign(target.text, at, std::string::npos);
    for (const Run& run : target.runs) {
      const int32_t runEnd = run.start + run.length;
      // A run across the insertion point goes into both parts. With one run of 10 and the
      // insertion at 4, the head gets 0 to 4 and the tail gets 0 to 6, counted from its own start.
      if (run.start < at) {
        Run part = run;
        part.length = std::min(runEnd, at) - run.start;
        // The target's runs still hold their cache uses until they are released below, so the
        // copies begin without a font.
        part.font = part.drawFont = -1;
        head.runs.push_back(part);
      }
      if (runEnd > at) {
        Run part = run;
        part.start = std::max(run.start, at) - at;
        part.length = runEnd - std::max(run.start, at);
        part.font = part.drawFont = -1;
        tail.runs.push_back(part);
      }
    }
    made.push_back(std::move(head));
    for (const Section& section : other->sections) {
      for (const Paragraph& source : section.paragraphs) {
        // Inserted text goes on in the paragraph being built until a paragraph mark closes it.
        // Inserting "X", a mark and "Y" into "ab" at 1 makes "aX" with the mark, then "Yb". New
        // paragraphs take the target's format and style.
        Paragraph& current = made.back();
        const int32_t base = static_cast<int32_t>(current.text.size());
        current.text += source.text;
        bool endsWithMark = false;
        for (const Run& run : source.runs) {
          Run copy = run;
          copy.start += base;
          copy.font = copy.drawFont = -1;
          if (!sameTables) {
            // Indexes of other tables mean nothing here.
            copy.format.font = 0;
            copy.format.textColour = copy.format.backColour = 0;
            copy.format.outlineColour = copy.format.hatchColour = 0;
          }
          current.runs.push_back(copy);
          endsWithMark = (run.format.flags & kFxParagraphMark) && run.start + run.length == (int32_t)source.text.size();
        }
        if (endsWithMark) {
          Paragraph next;
          next.format = target.format;
          next.style = target.style;
          made.push_back(std::move(next));
        }
      }
    }
    Paragraph& last = made.back();
    const int32_t base = static_cast<int32_t>(last.text.size());
    last.text += tail.text;
    for (Run run : tail.runs) {
      run.start += base;
      last.runs.push_back(run);
    }
    // One less than the number made, because the first replaces the target. This is the last
    // allocation for the paragraphs themselves, so the changes to the document can follow it.
    paragraphs.reserve(paragraphs.size() + made.size() - 1);
  } catch (const std::bad_alloc&) {
    return 0;
  }

  // The reservation may have moved the paragraphs.
  for (Run& run : paragraphs[position.paragraph].runs) {
    ReleaseRunFonts(doc->tables.get(), &run);
  }
  // Joins the pieces at the seams where the formats agree. None of these runs has a font yet, so
  // merging gives back no uses.
  for (Paragraph& para : made) MergeRuns(doc->tables.get(), &para);
  const int32_t first = position.paragraph;
  const int32_t count = static_cast<int32_t>(made.size());
  paragraphs[first] = std::move(made[0]);
  paragraphs.insert(paragraphs.begin() + first + 1, std::make_move_iterator(made.begin() + 1),
                    std::make_move_iterator(made.end()));  // capacity reserved above
  // The last format may belong to a run that is no longer the last one; AppendText must start a
  // new run instead of extending the wrong one.
  doc->hasLastFormat = false;
  std::vector<std::pair<int32_t, int32_t>> touched;
  try {
    for (int32_t i = 0; i < count; ++i) touched.emplace_back(position.section, first + i);
  } catch (const std::bad_alloc&) {
  }
  // The new paragraphs have no words yet, so a full layout is needed.
  doc->changed = RelayOut(doc, touched, false);
  return 1;
}

}  // namespace velm
