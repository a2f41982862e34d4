// The rich-text reader: group states, the font and colour tables, the style
// sheet, skipped groups, character and paragraph formats, and the text into
// paragraphs. Control words are told apart by their hash.
#include "reader/rtf_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "reader/rtf_tokenizer.h"

namespace velm {

// Builds a document's fonts, colours, styles and paragraphs from rich-text tokens. ParseRichText
// makes one RtfReader, whose Read checks the opening brace and \rtf, then lets Dispatch act on
// tokens until the outermost group closes, the data ends or a failure stops it. state_ holds the
// current formats: an opening brace saves it on stack_ and the matching closing brace brings it
// back. The font, colour and style tables have loops of their own and must come before the words
// that refer to them, because numbers are looked up as soon as they are read. Text opens a
// paragraph on demand and \par closes it.
const char kDefaultRichText[] =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1036{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}"
    "{\\*\\generator Msftedit 5.41.15.1507;}\\viewkind4\\uc1\\pard\\f0\\fs20\\par}";

namespace {

// What basedOn keeps when a style has no \sbasedon.
constexpr uint16_t kNoBasedOn = 222;
// One less than the 32-byte name arrays, which leaves room for the closing zero.
constexpr size_t kMaxName = 31;

// One shape serves as the live state, as the copy saved for an open group and as a style sheet
// entry, so FormatWord can fill any of them.
struct FormatState {
  uint16_t style = kNoStyle;
  uint16_t basedOn = kNoBasedOn;
  int32_t next = -1;
  char name[32] = {};
  ParaFormat para;
  CharFormat chars;
};

// A name can arrive in several text tokens, so each piece is added after the zero that ends the
// previous one. Characters beyond 31 are dropped.
void AppendName(char (&name)[32], const std::string& text) {
  size_t length = std::strlen(name);
  for (char c : text) {
    if (length >= kMaxName) break;
    name[length++] = c;
  }
  name[length] = 0;
}

bool Switch(const RtfToken& t) { return !t.hasParam || t.param != 0; }

// Words that switch one effect on (no parameter, or not 0) or off (0).
struct EffectWord {
  int32_t hash;
  uint32_t bit;
};
constexpr EffectWord kEffectWords[] = {
    {Hash("\\b"), kFxBold},          {Hash("\\i"), kFxItalic},        {Hash("\\ul"), kFxUnderline},
    {Hash("\\uld"), kFxUnderline},   {Hash("\\ulw"), kFxUnderline},   {Hash("\\uldb"), kFxUnderline},
    {Hash("\\strike"), kFxStrikeout}, {Hash("\\scaps"), kFxSmallCaps}, {Hash("\\caps"), kFxCaps},
    {Hash("\\v"), kFxHidden},        {Hash("\\marker"), kFxMarker},   {Hash("\\binverse"), kFxInverse},
};

// The font families of the font table: pitch-and-family bytes.
struct FamilyWord {
  int32_t hash;
  uint8_t family;
};
constexpr FamilyWord kFamilyWords[] = {
    {Hash("\\fnil"), 0},       {Hash("\\froman"), 0x10}, {Hash("\\fswiss"), 0x20}, {Hash("\\fmodern"), 0x30},
    {Hash("\\fscript"), 0x40}, {Hash("\\fdecor"), 0x50}, {Hash("\\ftech"), 0},
};

// Words that set one of the document's page values.
struct PageWord {
  int32_t hash;
  // Dispatch writes the parameter through this member pointer, so a new page word needs only a
  // table line, provided its hash is not already taken by another word.
  int32_t RichDocument::*field;
};
constexpr PageWord kPageWords[] = {
    {Hash("\\paperw"), &RichDocument::paperWidth}, {Hash("\\paperh"), &RichDocument::paperHeight},
    {Hash("\\margl"), &RichDocument::marginLeft},  {Hash("\\margr"), &RichDocument::marginRight},
    {Hash("\\margt"), &RichDocument::marginTop},   {Hash("\\margb"), &RichDocument::marginBottom},
};

void SetFlag(CharFormat* f, uint32_t bit, bool on) {
  if (on)
    f->flags |= bit;
  else
    f->flags &= ~bit;
}

class RtfReader {
 public:
  RtfReader(RichDocument* doc, const char* data, size_t length) : doc_(doc), tokens_(data, length) {}
  int Read();

 private:
  FormatState Fresh() const;
  void Next() { tokens_.Next(&t_); }
  bool FormatWord(const RtfToken& t, FormatState* s);
  void AddTabStop(ParaFormat* p, int32_t position);
  void Dispatch();
  void OpenGroup();
  void CloseGroup();
  bool ReadToGroupEnd();
  void SkipGroup();
  void ReadFontTable();
  void ReadColourTable();
  void ReadStyleSheet();
  void ApplyStyle(int32_t number);
  void SetColour(uint16_t* index, uint32_t bit, int32_t number);
  void OpenParagraph();
  void InsertText(const char* text, size_t length);
  void EndParagraph();
  Paragraph* LastParagraph();

  RichDocument* doc_;
  RtfTokenizer tokens_;
  // One token shared by all the reading loops: after a helper returns, it holds the last token
  // that helper consumed.
  RtfToken t_;
  int32_t charset_ = Hash("\\ansi");
  // Open groups including the outermost one, whose brace Read consumes itself and which therefore
  // has no entry on stack_.
  int depth_ = 0;
  bool done_ = false;
  int32_t defaultFontNumber_ = 0;
  uint16_t defaultFont_ = 0;  // its index, once the font table is read
  // Kept outside state_, so a closing brace does not undo a \deftab.
  int32_t tabWidth_ = kDefaultTabWidth;
  // True from the start of a paragraph until its mark has been added.
  bool paragraphOpen_ = false;
  // Set by \intbl and \trowd. While it is set, \pard and the alignment words change nothing, which
  // keeps the tab stops that \cellx made.
  bool table_ = false;
  std::vector<FormatState> styles_;
  std::vector<FormatState> stack_;
  FormatState state_;
};

// Thrown when a paragraph cannot be added: the reading stops there.
struct StopReading {};

// Uses the tab width and default font known at the time of the call, so what was built earlier
// does not follow a later \deftab or font table.
FormatState RtfReader::Fresh() const {
  FormatState s;
  s.para = DefaultParaFormat(tabWidth_);
  s.chars = DefaultCharFormat();
  s.chars.font = defaultFont_;
  return s;
}

// Serves both \tx and \cellx, since a table cell's edge is kept as a tab stop. The stop's type is
// not touched here, because \tqr, \tqc or \tqdec has already put it in this slot.
void RtfReader::AddTabStop(ParaFormat* p, int32_t position) {
  if (p->tabCount >= kTabStops) return;
  const int k = p->tabCount;
  p->tabs[k].position = position;
  // The unused stops are laid out again at default distances after the new one: with a tab width
  // of 720, a stop at 1000 is followed by 1720, 2440 and so on. The sum is made in 64 bits and
  // clamped, so extreme positions cannot overflow.
  for (int j = k + 1; j < kTabStops; ++j)
    p->tabs[j].position = static_cast<int32_t>(
        std::clamp<int64_t>(static_cast<int64_t>(position) + static_cast<int64_t>(j - k) * tabWidth_, INT32_MIN,
                            INT32_MAX));
  p->tabCount = k + 1;
  // The type of the following stop starts again as left; after the twelfth
  // stop there is none.
  if (p->tabCount < kTabStops) p->tabs[p->tabCount].type = 0;
}

// The character and paragraph format words; false when the token is not one.
bool RtfReader::FormatWord(const RtfToken& t, FormatState* s) {
  // Symbols are let through as well as words; text, braces and semicolons are left to the caller.
  if (t.kind != RtfToken::kWord && t.kind != RtfToken::kSymbol) return false;
  CharFormat& c = s->chars;
  ParaFormat& p = s->para;
  const int32_t n = t.param;
  // The table is searched before the switch, so its hashes must not be reused as cases below.
  for (const EffectWord& word : kEffectWords) {
    if (word.hash == t.hash) {
      SetFlag(&c, word.bit, Switch(t));
      return true;
    }
  }
  switch (t.hash) {
    case Hash("\\ulnone"):
      SetFlag(&c, kFxUnderline, false);
      return true;
    case Hash("\\outl"):
      SetFlag(&c, kFxOutline, Switch(t));
      if (Switch(t)) {
        // Twips become outline units of 15, rounded to nearest: \outl30 gives 37 / 15 = 2, \outl20
        // gives 27 / 15 = 1, and a bare \outl gives 1. The 64-bit value keeps the addition from
        // overflowing, and the clamp keeps the result within 0 to 255.
        const int64_t twips = t.hasParam ? n : 15;
        c.outlineWidth = static_cast<uint16_t>(std::clamp<int64_t>((twips + 7) / 15, 0, 255));
        // Starting an outline resets its colour, so \outlcolor has to follow \outl to take effect.
        c.outlineColour = 0;
      }
      return true;
    case Hash("\\outlcolor"):
      c.outlineColour = static_cast<uint16_t>(FindColourByNumber(doc_, n));
      return true;
    case Hash("\\hatch"):
      SetFlag(&c, kFxHatch, Switch(t));
      // As with the outline, \hatchcolor must come after \hatch.
      if (Switch(t)) c.hatchColour = 0;
      return true;
    case Hash("\\hatchcolor"):
      c.hatchColour = static_cast<uint16_t>(FindColourByNumber(doc_, n));
      return true;
    case Hash("\\f"):
      // The font's number in the data is exchanged for its index at once, so the font table must
      // already have been read.
      c.font = static_cast<uint16_t>(FindFontByNumber(doc_, n));
      // This bit tells ApplyStyle that the style chose a font; without it the text would keep the
      // font it had.
      c.flags |= kFxFont;
      return true;
    case Hash("\\fs"):
      c.size = n;
      c.flags |= kFxSize;
      return true;
    case Hash("\\plain"):
      // Clears the effects and also the bits that mark a chosen font, size or colour.
      c.flags = 0;
      c.font = defaultFont_;
      c.size = kDefaultSize;
      c.backColour = 0;
      return true;
    case Hash("\\pard"):
      if (!table_) p = DefaultParaFormat(tabWidth_);
      return true;
    case Hash("\\ql"):
    case Hash("\\qr"):
    case Hash("\\qc"):
    case Hash("\\qj"):
      if (!table_) {
        p.alignment = t.hash == Hash("\\ql") ? 0 : t.hash == Hash("\\qr") ? 1 : t.hash == Hash("\\qc") ? 2 : 3;
      }
      return true;
    case Hash("\\fi"):
      p.firstIndent = static_cast<int16_t>(n);
      return true;
    case Hash("\\li"):
      p.leftIndent = static_cast<int16_t>(n);
      return true;
    case Hash("\\ri"):
      p.rightIndent = static_cast<int16_t>(n);
      return true;
    case Hash("\\sb"):
      p.spaceBefore = static_cast<int16_t>(n);
      return true;
    case Hash("\\sa"):
      p.spaceAfter = static_cast<int16_t>(n);
      return true;
    case Hash("\\sl"):
      p.lineSpacing = n;
      return true;
    case Hash("\\tx"):
      // The data gives a stop's type before its position: \tqr\tx2000 first marks the free slot as
      // right-aligned, then fills it.
      AddTabStop(&p, n);
      return true;
    case Hash("\\tqr"):
    case Hash("\\tqc"):
    case Hash("\\tqdec"):
      // The type of the next stop; after the twelfth stop there is none to set.
      if (p.tabCount < kTabStops) p.tabs[p.tabCount].type = t.hash == Hash("\\tqr") ? 1 : t.hash == Hash("\\tqc") ? 2 : 3;
      return true;
    case Hash("\\intbl"):
      table_ = true;
      return true;
    case 495:  // a word taken and ignored
      return true;
    default:
      // Lets Dispatch and ReadStyleSheet go on to the words they handle themselves.
      return false;
  }
}

// Null when there is no section or it has no paragraph yet; the callers then skip their work.
Paragraph* RtfReader::LastParagraph() {
  Section* section = CurrentSectionForAppend(doc_);
  if (!section || section->paragraphs.empty()) return nullptr;
  return &section->paragraphs.back();
}

// Hands over the paragraph format and style as they stand now, so the words that set them must
// come before the paragraph's first text. Failure ends the reading through StopReading.
void RtfReader::OpenParagraph() {
  if (!StartParagraph(doc_, state_.para, state_.style)) throw StopReading();
  paragraphOpen_ = true;
}

void RtfReader::InsertText(const char* text, size_t length) {
  // Empty text must not open a paragraph.
  if (length == 0) return;
  if (!paragraphOpen_) OpenParagraph();
  if (Paragraph* para = LastParagraph()) AppendText(doc_, para, text, length, state_.chars);
}

void RtfReader::EndParagraph() {
  // A \par with no text before it still yields a paragraph, holding just its mark.
  if (!paragraphOpen_) OpenParagraph();
  // The flag goes on a copy, otherwise the text after \par would carry the paragraph mark's bit.
  CharFormat mark = state_.chars;
  mark.flags |= kFxParagraphMark;
  Paragraph* para = LastParagraph();
  if (para) {
    AppendText(doc_, para, &kParagraphMark, 1, mark);
    LayoutParagraph(doc_, para, false);
  }
  paragraphOpen_ = false;
}

// The group inherits the formats around it but not the style number, which is cleared after the
// save so that the closing brace restores it.
void RtfReader::OpenGroup() {
  stack_.push_back(state_);
  state_.style = kNoStyle;
  ++depth_;
}

void RtfReader::CloseGroup() {
  --depth_;
  // The brace that opened the data has no saved state, so closing it ends the reading. In
  // {\rtf1{\b x}} the first closing brace takes the depth from 2 to 1 and restores the state; the
  // second reaches 0.
  if (depth_ <= 0 || stack_.empty()) {
    done_ = true;
    return;
  }
  state_ = stack_.back();
  stack_.pop_back();
}

// Reads up to and including the closing brace of the group being read;
// false when the data ends first.
bool RtfReader::ReadToGroupEnd() {
  int nesting = 0;
  for (;;) {
    Next();
    if (t_.kind == RtfToken::kEnd) return false;
    if (t_.kind == RtfToken::kOpen) {
      ++nesting;
    } else if (t_.kind == RtfToken::kClose) {
      if (nesting == 0) return true;
      --nesting;
    }
  }
}

// Expects the group's opening brace to have gone through OpenGroup already, so that CloseGroup
// here balances it.
void RtfReader::SkipGroup() {
  if (ReadToGroupEnd())
    CloseGroup();
  else
    done_ = true;
}

void RtfReader::ReadFontTable() {
  // Counts braces inside the table only. They bypass OpenGroup, so the formats on stack_ are not
  // involved.
  int nesting = 0;
  bool pending = false;
  bool named = false;  // the entry's name ended with its semicolon
  // The nesting at which the entry's \f stood. In {\f0 Arial;} that is 1 and the entry's own brace
  // completes it; in a table without inner braces it is 0, and the next \f or the table's end
  // does.
  int pendingLevel = 0;
  FontEntry entry;
  // Clears pending afterwards, so the several places that may complete an entry cannot add it
  // twice.
  auto add = [&] {
    if (pending && AddFont(doc_, entry.number, entry.family, entry.name) < 0) throw StopReading();
    pending = false;
  };
  for (;;) {
    Next();
    if (t_.kind == RtfToken::kEnd) {
      add();
      done_ = true;
      return;
    }
    if (t_.kind == RtfToken::kOpen) {
      ++nesting;
    } else if (t_.kind == RtfToken::kClose) {
      if (nesting == pendingLevel) add();
      if (nesting == 0) break;
      --nesting;
    } else if (t_.kind == RtfToken::kSymbol && t_.hash == Hash("\\*")) {
      // A destination inside an entry ({\*\panose ...}): not part of the name.
      if (!ReadToGroupEnd()) continue;
      // ReadToGroupEnd has consumed the closing brace, so the steps of the kClose branch are
      // repeated here.
      if (nesting == pendingLevel) add();
      if (nesting == 0) break;
      --nesting;
    } else if (t_.kind == RtfToken::kWord) {
      switch (t_.hash) {
        case Hash("\\f"):
          add();
          entry = FontEntry();
          entry.number = t_.param;
          pending = true;
          named = false;
          pendingLevel = nesting;
          break;
        default:
          for (const FamilyWord& word : kFamilyWords)
            if (word.hash == t_.hash) entry.family = word.family;
          break;
      }
    } else if (t_.kind == RtfToken::kText) {
      // Text after the semicolon is no longer part of the name.
      if (pending && !named) AppendName(entry.name, t_.text);
    } else if (t_.kind == RtfToken::kSemicolon) {
      named = true;
    }
  }
  CloseGroup();
  // The number from \deff is looked up only here, so \deff must come before the font table. This
  // has to follow CloseGroup, which replaces state_ and would undo the new font.
  defaultFont_ = static_cast<uint16_t>(FindFontByNumber(doc_, defaultFontNumber_));
  state_.chars.font = defaultFont_;
}

void RtfReader::ReadColourTable() {
  int nesting = 0;
  int32_t number = 0;
  uint32_t red = 0, green = 0, blue = 0;
  // A component keeps one byte; an absent value is 0.
  auto component = [](const RtfToken& t) -> uint32_t { return t.hasParam ? static_cast<uint32_t>(t.param) & 0xFF : 0; };
  for (;;) {
    Next();
    if (t_.kind == RtfToken::kEnd) {
      done_ = true;
      return;
    }
    if (t_.kind == RtfToken::kOpen) {
      ++nesting;
    } else if (t_.kind == RtfToken::kClose) {
      if (nesting == 0) break;
      --nesting;
    } else if (t_.kind == RtfToken::kWord) {
      if (t_.hash == Hash("\\red")) red = component(t_);
      if (t_.hash == Hash("\\green")) green = component(t_);
      if (t_.hash == Hash("\\blue")) blue = component(t_);
    } else if (t_.kind == RtfToken::kSemicolon) {
      // Red is the lowest byte: \red255\green128\blue0 gives 0x020080FF.
      const uint32_t value = 0x02000000u | blue << 16 | green << 8 | red;
      const int index = FindColourByValue(doc_, value);
      // Indexes count from 1 and 0 means not found. A colour the document already has just takes
      // the data's number instead of a second entry.
      if (index > 0)
        doc_->tables->colours[index - 1].number = number;
      else if (AddColour(doc_, number, value) == 0)
        throw StopReading();
      // Entries are numbered by their semicolons, so in {\colortbl;\red255;} the empty first entry
      // is number 0 and the red one is 1.
      ++number;
      red = green = blue = 0;
    }
  }
  CloseGroup();
}

void RtfReader::ReadStyleSheet() {
  int nesting = 0;
  // Format words in the sheet change this entry and leave state_ alone. The semicolon, not the
  // brace, stores the entry and starts a fresh one.
  FormatState entry = Fresh();
  for (;;) {
    Next();
    if (t_.kind == RtfToken::kEnd) {
      done_ = true;
      return;
    }
    if (t_.kind == RtfToken::kOpen) {
      ++nesting;
    } else if (t_.kind == RtfToken::kClose) {
      if (nesting == 0) break;
      --nesting;
    } else if (t_.kind == RtfToken::kSymbol && t_.hash == Hash("\\*")) {
      // A destination ({\*\cs10 ...}): skipped whole.
      if (!ReadToGroupEnd()) continue;
      if (nesting == 0) break;
      --nesting;
    } else if (FormatWord(t_, &entry)) {
    } else if (t_.kind == RtfToken::kWord) {
      if (t_.hash == Hash("\\s")) entry.style = static_cast<uint16_t>(t_.param);
      if (t_.hash == Hash("\\snext")) entry.next = t_.param;
      if (t_.hash == Hash("\\sbasedon")) entry.basedOn = static_cast<uint16_t>(t_.param);
    } else if (t_.kind == RtfToken::kText) {
      AppendName(entry.name, t_.text);
    } else if (t_.kind == RtfToken::kSemicolon) {
      styles_.push_back(entry);
      entry = Fresh();
    }
  }
  CloseGroup();
}

void RtfReader::ApplyStyle(int32_t number) {
  const FormatState* style = nullptr;
  for (const FormatState& s : styles_) {
    // Both sides are cut to 16 bits in the same way. The first style with the number wins.
    if (s.style == static_cast<uint16_t>(number)) {
      style = &s;
      break;
    }
  }
  // An unknown style changes nothing.
  if (!style) return;
  // The paragraph format is replaced whole, while of the character values only those the style
  // marks as chosen are taken over.
  state_.para = style->para;
  state_.style = style->style;
  state_.basedOn = style->basedOn;
  state_.next = style->next;
  std::memcpy(state_.name, style->name, sizeof state_.name);
  const CharFormat& from = style->chars;
  CharFormat& to = state_.chars;
  if (from.flags & kFxFont) to.font = from.font;
  if (from.flags & kFxSize) to.size = from.size;
  if (from.flags & kFxTextColour) to.textColour = from.textColour;
  if (from.flags & kFxBackColour) to.backColour = from.backColour;
  if (from.flags & kFxOutline) {
    to.outlineWidth = from.outlineWidth;
    to.outlineColour = from.outlineColour;
  }
  if (from.flags & kFxHatch) to.hatchColour = from.hatchColour;
  // Effects are replaced, not merged: bold text that gets a style without bold stops being bold.
  to.flags = from.flags;
}

// The colour numbered `number` (none for 0 or a number the data did not
// define), with its effect bit.
void RtfReader::SetColour(uint16_t* index, uint32_t bit, int32_t number) {
  *index = static_cast<uint16_t>(number == 0 ? 0 : FindColourByNumber(doc_, number));
  // Keeps the bit and the index in step: the bit is on exactly when a colour was found.
  SetFlag(&state_.chars, bit, *index != 0);
}

void RtfReader::Dispatch() {
  // Format words are tried first; what remains below is text, structure and words that act on the
  // reader or the document.
  if (FormatWord(t_, &state_)) return;
  switch (t_.kind) {
    case RtfToken::kText:
      InsertText(t_.text.data(), t_.text.size());
      return;
    case RtfToken::kSemicolon:
      InsertText(";", 1);  // outside the tables a semicolon is text
      return;
    case RtfToken::kOpen:
      OpenGroup();
      return;
    case RtfToken::kClose:
      CloseGroup();
      return;
    case RtfToken::kSymbol:
      // Skips the whole group the symbol stands in, such as the generator note in the default
      // text. Other symbols are ignored.
      if (t_.hash == Hash("\\*")) SkipGroup();
      return;
    case RtfToken::kWord:
      break;
    case RtfToken::kEnd:
      done_ = true;
      return;
  }
  const int32_t n = t_.param;
  for (const PageWord& word : kPageWords) {
    if (word.hash == t_.hash) {
      doc_->*word.field = n;
      return;
    }
  }
  switch (t_.hash) {
    case Hash("\\ansi"):
    case Hash("\\mac"):
    case Hash("\\pc"):
    case Hash("\\pca"):
      charset_ = t_.hash;
      // Affects only characters not yet taken from the data.
      tokens_.SetOemConversion(charset_ != Hash("\\ansi"));
      return;
    case Hash("\\fonttbl"):
      ReadFontTable();
      return;
    case Hash("\\colortbl"):
      ReadColourTable();
      return;
    case Hash("\\stylesheet"):
      ReadStyleSheet();
      return;
    case Hash("\\info"):
    case Hash("\\pict"):
    case Hash("\\object"):
    case Hash("\\footnote"):
      SkipGroup();
      return;
    case Hash("\\deff"):
      defaultFontNumber_ = n;
      return;
    case Hash("\\deftab"):
      // The current paragraph format keeps its old stops until the next \pard.
      tabWidth_ = n;
      return;
    case Hash("\\s"):
      ApplyStyle(n);
      return;
    case Hash("\\cf"):
      SetColour(&state_.chars.textColour, kFxTextColour, n);
      return;
    case Hash("\\cb"):
    case Hash("\\highlight"):
      SetColour(&state_.chars.backColour, kFxBackColour, n);
      return;
    case Hash("\\par"):
      EndParagraph();
      return;
    case Hash("\\row"):
      // Ends the row as one paragraph and opens the next at once, so a following \row or \par
      // finds it open.
      if (paragraphOpen_) EndParagraph();
      OpenParagraph();
      return;
    case Hash("\\tab"):
    case Hash("\\cell"):
      // Cells are text separated by tabs, lined up by the stops that \cellx set.
      InsertText("\t", 1);
      return;
    case Hash("\\line"):
      // The tokenizer drops raw line breaks in the data, so this character in the text can stand
      // for a wanted break.
      InsertText("\n", 1);
      return;
    case Hash("\\lquote"):
    case Hash("\\rquote"):
      InsertText("'", 1);
      return;
    case Hash("\\ldblquote"):
    case Hash("\\rdblquote"):
      InsertText("\"", 1);
      return;
    case Hash("\\trowd"):
      table_ = true;
      return;
    case Hash("\\cellx"):
      AddTabStop(&state_.para, n);
      return;
    default:
      // \page, \sect, \column, \pagebb, \chftn, a second \rtf and every word
      // not listed: ignored.
      return;
  }
}

int RtfReader::Read() {
  // Colour numbers in the data find only the colours the data defines.
  for (ColourEntry& colour : doc_->tables->colours) colour.number = kNoNumber;
  // Page values for data that names none, in twips: 12240 by 15840 is 8.5 by 11 inches at 1440 to
  // the inch. They are set before the opening is checked, so they change even when the result is
  // 0.
  doc_->paperWidth = 12240;
  doc_->paperHeight = 15840;
  doc_->marginLeft = doc_->marginRight = 1800;
  doc_->marginTop = doc_->marginBottom = 1440;

  Next();
  if (t_.kind != RtfToken::kOpen) return 0;
  Next();
  if (t_.kind != RtfToken::kWord || t_.hash != Hash("\\rtf")) return 0;
  depth_ = 1;
  state_ = Fresh();
  try {
    // A failure in here is caught just below, so the layout after it still runs on what was read.
    while (!done_) {
      Next();
      if (t_.kind == RtfToken::kEnd) break;
      Dispatch();
    }
  } catch (const StopReading&) {
  } catch (const std::bad_alloc&) {
  }
  // Data may end without a last \par; the open paragraph is laid out without a mark.
  if (paragraphOpen_) {
    if (Paragraph* para = LastParagraph()) LayoutParagraph(doc_, para, false);
  }
  LayoutDocument(doc_);
  return 1;
}

}  // namespace

int ParseRichText(RichDocument* doc, const char* data, size_t length) {
  // Null data is accepted with length 0; it yields no opening brace and so the result 0.
  if (!doc || (!data && length)) return 0;
  try {
    // Read catches failures in its main loop itself; the handler here is for an allocation that
    // fails before or after that loop.
    RtfReader reader(doc, data, length);
    return reader.Read();
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // namespace velm
