/*
 * Turns the written form of events into an EventProgram, and an infix expression into a list of
 * tokens. Split cuts the whole text into words that know their line; Reader then goes through them
 * with one position that moves forward and does not return. Statements are read line by line:
 * "event" opens an event, "if" and "do" add items to it, and a line that begins with a number adds
 * a parameter to the latest item, reached through event_ and item_. Expressions are written out in
 * the order they are read, since the tokens keep the infix form. A mistake ends the reading with
 * an AssemblyError that names a line.
 */
#include "event_text.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

namespace velm::appwriter {

AssemblyError::AssemblyError(int at, const std::string& what)
    : std::runtime_error("line " + std::to_string(at) + ": " + what), line(at) {}

namespace {

// ---- Words of the text ------------------------------------------------------

enum class Kind { kEnd, kNewline, kInt, kFloat, kString, kWord, kPunct };

// The kind decides which value counts: integer for kInt, real for kFloat, str for kString. For a
// quoted text, text holds its content after the escapes, in UTF-8 and without the quotes.
struct Word {
  Kind kind = Kind::kEnd;
  std::string text;  // words and punctuation as written
  int64_t integer = 0;
  double real = 0;
  std::u16string str;
  int line = 1;
};

// The line stays at its default of 1 here. Split puts in the right one.
Word Plain(Kind kind, std::string text) {
  Word w;
  w.kind = kind;
  w.text = std::move(text);
  return w;
}

// Wording for error messages. Numbers are shown as they were written, so 0x10 appears as "0x10"
// and not as 16.
std::string Describe(const Word& w) {
  switch (w.kind) {
    case Kind::kEnd: return "the end of the text";
    case Kind::kNewline: return "the end of the line";
    case Kind::kString: return "a string";
    default: return "\"" + w.text + "\"";
  }
}

// UTF-8 to UTF-16; a malformed sequence is an error of that line.
std::u16string Utf16(std::string_view s, int line) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    // The high bits of the first byte tell how many bytes the character takes. E2 82 AC is three
    // bytes: 0x2, then 0x82, then 0x20AC.
    const uint8_t c = static_cast<uint8_t>(s[i]);
    uint32_t cp;
    size_t n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      n = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      n = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      n = 4;
    } else {
      throw AssemblyError(line, "the text is not UTF-8");
    }
    // Checked before the following bytes are read, because a text cut in the middle of a character
    // would otherwise be read past its end.
    if (i + n > s.size()) throw AssemblyError(line, "the text is not UTF-8");
    for (size_t k = 1; k < n; ++k) {
      const uint8_t d = static_cast<uint8_t>(s[i + k]);
      if ((d & 0xC0) != 0x80) throw AssemblyError(line, "the text is not UTF-8");
      cp = cp << 6 | (d & 0x3F);
    }
    if (cp >= 0x10000) {
      // Characters beyond 16 bits become two units. U+1F600 leaves 0xF600, whose upper ten bits
      // give D83D and whose lower ten give DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += n;
  }
  return out;
}

// Gives -1 for anything that is not a hexadecimal digit, so callers test for a negative result.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Cuts the text into words in one pass. Blanks vanish, and so does a comment from ; or # to the
// end of its line, but the newline itself stays as a word because statements end there.
std::vector<Word> Split(std::string_view text) {
  std::vector<Word> words;
  int line = 1;
  size_t i = 0;
  // Stamps the word with the current line, which is why newlines are counted after their own word
  // is added.
  auto add = [&](Word w) {
    w.line = line;
    words.push_back(std::move(w));
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      add(Plain(Kind::kNewline, "\n"));
      // Counted after the add, so the newline word belongs to the line it ends and an error at the
      // end of a line names that line.
      ++line;
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      // A carriage return counts as a blank, so text with CR LF line ends reads the same.
      ++i;
    } else if (c == ';' || c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '"' || c == '\'') {
      const char quote = c;
      std::string raw;
      ++i;
      for (;;) {
        // A quoted text has to close on its own line; a line break inside one is written \n.
        if (i >= text.size() || text[i] == '\n') throw AssemblyError(line, "a quoted text is not closed");
        char d = text[i++];
        if (d == quote) break;
        if (d != '\\') {
          raw += d;
          continue;
        }
        if (i >= text.size()) throw AssemblyError(line, "a quoted text is not closed");
        d = text[i++];
        switch (d) {
          case 'n': raw += '\n'; break;
          case 'r': raw += '\r'; break;
          case 't': raw += '\t'; break;
          case '0': raw += '\0'; break;
          case 'x':
          case 'u': {
            // The number of digits is fixed, so "\x41B" is the character 0x41 followed by a B.
            const size_t digits = d == 'x' ? 2 : 4;
            uint32_t v = 0;
            for (size_t k = 0; k < digits; ++k) {
              const int h = i < text.size() ? HexDigit(text[i]) : -1;
              if (h < 0) throw AssemblyError(line, std::string("\\") + d + " needs " + std::to_string(digits) +
                                                       " hexadecimal digits");
              v = v << 4 | static_cast<uint32_t>(h);
              ++i;
            }
            // Kept as UTF-8 here and turned into one UTF-16 unit below.
            if (v < 0x80) {
              // The escape names a UTF-16 unit and not a byte. \xE9 becomes the bytes C3 A9 here,
              // and Utf16 turns them back into the single unit 0xE9.
              raw += static_cast<char>(v);
            } else if (v < 0x800) {
              raw += static_cast<char>(0xC0 | v >> 6);
              raw += static_cast<char>(0x80 | (v & 0x3F));
            } else {
              raw += static_cast<char>(0xE0 | v >> 12);
              raw += static_cast<char>(0x80 | (v >> 6 & 0x3F));
              raw += static_cast<char>(0x80 | (v & 0x3F));
            }
            break;
          }
          // Another character after a backslash stands for itself, which is how a quote or a
          // backslash gets into a text.
          default: raw += d;
        }
      }
      Word w;
      w.str = Utf16(raw, line);
      if (quote == '"') {
        w.kind = Kind::kString;
      } else {
        // The size is counted in UTF-16 units, so an empty pair of quotes is refused, and so is a
        // character above U+FFFF, which takes two.
        if (w.str.size() != 1) throw AssemblyError(line, "a character in single quotes is one character");
        w.kind = Kind::kInt;
        // The word is a number from here on: 'A' can stand wherever 65 can.
        w.integer = w.str[0];
      }
      // Labels are read from this field, which makes the quoted "start" and the bare word start
      // the same label.
      w.text = raw;
      add(std::move(w));
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      // Numbers have no sign here. A minus is a word of its own, and the reader or the expression
      // deals with it.
      size_t j = i;
      Word w;
      if (c == '0' && j + 1 < text.size() && (text[j + 1] == 'x' || text[j + 1] == 'X')) {
        j += 2;
        uint64_t v = 0;
        const size_t first = j;
        while (j < text.size() && HexDigit(text[j]) >= 0) {
          v = v << 4 | static_cast<uint64_t>(HexDigit(text[j]));
          // Stops at 40 bits, far from overflowing the 64-bit v. Whether the number fits its field
          // is checked later, where the field is known.
          if (v > 0xFFFFFFFFFFull) throw AssemblyError(line, "a number is too large");
          ++j;
        }
        if (j == first) throw AssemblyError(line, "0x needs hexadecimal digits");
        w.kind = Kind::kInt;
        w.integer = static_cast<int64_t>(v);
      } else {
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
        bool real = false;
        // The point counts as part of the number if a digit follows it. In "1." the point is left
        // over and is then refused as an unexpected character.
        if (j + 1 < text.size() && text[j] == '.' && std::isdigit(static_cast<unsigned char>(text[j + 1]))) {
          real = true;
          ++j;
          while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
        }
        // The exponent is taken if a digit follows, with or without a sign between. In "2e" the e
        // is left standing, and the check for a name right after a number refuses it.
        if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
          size_t k = j + 1;
          if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
          if (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) {
            real = true;
            j = k;
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
          }
        }
        const std::string digits(text.substr(i, j - i));
        if (real) {
          w.kind = Kind::kFloat;
          w.real = std::strtod(digits.c_str(), nullptr);
        } else {
          // Twelve decimal digits, leading zeros included, fit easily into 64 bits, so strtoll
          // cannot overflow.
          if (digits.size() > 12) throw AssemblyError(line, "a number is too large");
          w.kind = Kind::kInt;
          w.integer = std::strtoll(digits.c_str(), nullptr, 10);
        }
      }
      // Without this, "12abc" would fall into the number 12 and the name abc. The message shows
      // the number with the first character that does not belong, "12a".
      if (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_'))
        throw AssemblyError(line, "a number runs into a name: \"" + std::string(text.substr(i, j - i + 1)) + "\"");
      w.text = std::string(text.substr(i, j - i));
      add(std::move(w));
      i = j;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t j = i;
      while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
      add(Plain(Kind::kWord, std::string(text.substr(i, j - i))));
      i = j;
    } else {
      // Tried before the single characters, so that "<=" is one word and not "<" followed by "=".
      static const char* const pairs[] = {"<=", ">=", "<>", "!=", "=="};
      std::string p(1, c);
      for (const char* pair : pairs)
        if (text.substr(i, 2) == pair) p = pair;
      // A "!" is accepted as part of "!=" and refused alone, since it is missing from this list.
      if (p.size() == 1 && std::string_view("(){},=@+-*/%^&|<>").find(c) == std::string_view::npos)
        throw AssemblyError(line, std::string("unexpected character \"") + c + "\"");
      add(Plain(Kind::kPunct, p));
      i += p.size();
    }
  }
  // A last line without a line break still gets its end, and the end word gives Peek something to
  // stand on for good.
  words.push_back(Plain(Kind::kNewline, "\n"));
  words.push_back(Plain(Kind::kEnd, ""));
  words[words.size() - 2].line = words.back().line = line;
  return words;
}

// ---- Names --------------------------------------------------------------------

struct ObjectRef {
  int16_t type = 0;
  uint16_t handle = 0;
};

// These names stand alone: Object gives them handle 0 and does not look for an @ after them.
const std::map<std::string, int16_t>& SystemNames() {
  static const std::map<std::string, int16_t> names = {
      {"players", evt::kPlayers}, {"keyboard", evt::kKeyboard}, {"create", evt::kCreate}, {"timer", evt::kTimer},
      {"frame", evt::kFrameControl}, {"sound", evt::kSound}, {"system", evt::kSystem}};
  return names;
}

// These names need @ and a handle after them, since a kind alone does not say which definition is
// meant.
const std::map<std::string, int16_t>& KindNames() {
  static const std::map<std::string, int16_t> names = {
      {"shape", 0}, {"backdrop", 1}, {"active", 2}, {"text", 3}, {"question", 4},
      {"score", 5}, {"lives", 6},    {"counter", 7}, {"richtext", 8}, {"subapp", 9}};
  return names;
}

// Gives 0 for a word that is not an operator, so the result also serves as the condition of the
// loops and tests that call it. Note that ^ is the power operator; exclusive or is written xor.
int32_t BinaryOperator(const Word& w) {
  if (w.kind == Kind::kPunct) {
    static const std::map<std::string, int32_t> ops = {
        {"+", evt::kAdd},    {"-", evt::kSubtract}, {"*", evt::kMultiply}, {"/", evt::kDivide},
        {"%", evt::kModulo}, {"^", evt::kPower},    {"&", evt::kAnd},      {"|", evt::kOrOperator}};
    auto it = ops.find(w.text);
    return it == ops.end() ? 0 : it->second;
  }
  if (w.kind == Kind::kWord) {
    std::string lower;
    // Letter case does not matter for the three word operators, unlike the words compared by
    // IsWord.
    for (char c : w.text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "and") return evt::kAnd;
    if (lower == "or") return evt::kOrOperator;
    if (lower == "xor") return evt::kXor;
  }
  return 0;
}

// The comparison operator words 0 to 5.
int Comparison(const Word& w) {
  // Gives -1 for no operator, because 0 is already the number of "=".
  if (w.kind != Kind::kPunct) return -1;
  static const std::map<std::string, int> ops = {{"=", 0}, {"==", 0}, {"<>", 1}, {"!=", 1},
                                                 {"<=", 2}, {"<", 3}, {">=", 4}, {">", 5}};
  auto it = ops.find(w.text);
  return it == ops.end() ? -1 : it->second;
}

// Each level costs several nested calls, so the limit keeps a deep expression from using up the
// stack. Unary checks it, and every nested operand passes through there.
constexpr int kMaxNesting = 1000;

// ---- The reader -----------------------------------------------------------------

class Reader {
 public:
  // The whole text is cut into words first, so a badly formed word anywhere is reported before the
  // first statement is read. The words own their strings, and the text need not live on.
  explicit Reader(std::string_view text) : words_(Split(text)) {}

  // Moves the program out of the reader, so it can be called once per reader.
  EventProgram Program() {
    for (;;) {
      SkipNewlines();
      if (Peek().kind == Kind::kEnd) break;
      Statement();
    }
    // Names the line where the open event began. The end of the text, where the lack is noticed,
    // would say little about which event it is.
    if (event_) throw AssemblyError(eventLine_, "the event has no \"end\"");
    return std::move(program_);
  }

  // Reads one expression and nothing more. Empty lines may stand around it but a line break may
  // not stand inside, and the list comes back without an end token.
  std::vector<ExprToken> LoneExpression() {
    std::vector<ExprToken> out;
    SkipNewlines();
    Expression(out, 0);
    SkipNewlines();
    if (Peek().kind != Kind::kEnd) Fail("the expression goes on with " + Describe(Peek()));
    return out;
  }

 private:
  // -- Words
  const Word& Peek(size_t ahead = 0) const { return words_[std::min(pos_ + ahead, words_.size() - 1)]; }
  // Stays on the last word, the end of the text, so reading on past it gives the end again. The
  // reference stays good after the step because words_ does not change once it is built.
  const Word& Next() {
    const Word& w = Peek();
    if (pos_ < words_.size() - 1) ++pos_;
    return w;
  }
  // Reports the line of the word that comes next, so it belongs before the step over the word it
  // complains about.
  [[noreturn]] void Fail(const std::string& what) const { throw AssemblyError(Peek().line, what); }
  bool IsPunct(const char* p, size_t ahead = 0) const {
    return Peek(ahead).kind == Kind::kPunct && Peek(ahead).text == p;
  }
  bool IsWord(const char* w, size_t ahead = 0) const {
    return Peek(ahead).kind == Kind::kWord && Peek(ahead).text == w;
  }
  bool AtLineEnd() const { return Peek().kind == Kind::kNewline || Peek().kind == Kind::kEnd; }
  void Expect(const char* p) {
    if (!IsPunct(p)) Fail(std::string("\"") + p + "\" is missing before " + Describe(Peek()));
    Next();
  }
  void SkipNewlines() {
    while (Peek().kind == Kind::kNewline) Next();
  }
  // Checks that the line is over but does not step past its newline. Program skips it before the
  // next statement.
  void EndOfLine() {
    if (!AtLineEnd()) Fail("unexpected " + Describe(Peek()) + " at the end of the line");
  }
  std::string Name() {
    if (Peek().kind != Kind::kWord) Fail("a name is missing before " + Describe(Peek()));
    return Next().text;
  }

  // A whole number in [lo, hi], with an optional minus sign.
  int64_t Integer(int64_t lo, int64_t hi, const char* what) {
    bool negative = false;
    if (IsPunct("-")) {
      Next();
      negative = true;
    }
    if (Peek().kind != Kind::kInt) Fail(std::string(what) + " is missing before " + Describe(Peek()));
    // The minus is a separate word, so "- 5" with a blank gives -5 as well.
    const int64_t v = negative ? -Next().integer : Next().integer;
    if (v < lo || v > hi)
      throw AssemblyError(Peek().line, std::string(what) + " " + std::to_string(v) + " is out of range");
    return v;
  }
  // The range covers both ways of writing a 16-bit word, signed and unsigned: 65535 and -1 store
  // the same bits, and so do 0x8001 and -32767.
  int16_t I16(const char* what) { return static_cast<int16_t>(Integer(-32768, 65535, what)); }
  uint16_t U16(const char* what) { return static_cast<uint16_t>(Integer(-32768, 65535, what)); }
  uint8_t U8(const char* what) { return static_cast<uint8_t>(Integer(-128, 255, what)); }
  int32_t I32(const char* what) {
    // Goes through the unsigned type so that 0xFFFFFFFF becomes -1; INT32_MIN to UINT32_MAX covers
    // signed and unsigned spellings.
    return static_cast<int32_t>(static_cast<uint32_t>(Integer(INT32_MIN, UINT32_MAX, what)));
  }
  double Real(const char* what) {
    bool negative = false;
    if (IsPunct("-")) {
      Next();
      negative = true;
    }
    if (Peek().kind != Kind::kInt && Peek().kind != Kind::kFloat)
      Fail(std::string(what) + " is missing before " + Describe(Peek()));
    const Word& w = Next();
    // A whole number is taken too, so "f32 1" works without a point.
    const double v = w.kind == Kind::kInt ? static_cast<double>(w.integer) : w.real;
    return negative ? -v : v;
  }
  std::u16string String(const char* what) {
    if (Peek().kind != Kind::kString) Fail(std::string(what) + " (a quoted text) is missing before " + Describe(Peek()));
    return Next().str;
  }

  // Options "name=value" and bare option words, up to the end of the line (or
  // a closing parenthesis); `take` reads the value of the option it knows and
  // answers false for an unknown name.
  template <typename Take>
  void Options(Take take, bool stopAtParenthesis = false) {
    while (!AtLineEnd() && !(stopAtParenthesis && IsPunct(")"))) {
      // Commas between options may be left out or put in, with no difference.
      if (IsPunct(",")) {
        Next();
        continue;
      }
      const std::string name = Name();
      // The reader of the option is told whether a "=" came. If it answers false, the option is
      // refused as unknown, and that includes a known name used in the wrong way, such as
      // "inactive=1".
      const bool valued = IsPunct("=");
      if (valued) Next();
      if (!take(name, valued)) Fail("unknown option \"" + name + "\"");
    }
  }

  // -- Objects: a system type's name or number, TYPE@HANDLE, or a defined name.
  ObjectRef Object() {
    // A word is looked up among the defined names, then the system types, then the kinds. Define
    // refuses the names of the other two lists, so a definition cannot hide one of them.
    ObjectRef ref;
    if (Peek().kind == Kind::kWord) {
      const std::string name = Next().text;
      if (auto d = defines_.find(name); d != defines_.end()) return d->second;
      if (auto s = SystemNames().find(name); s != SystemNames().end()) return {s->second, 0};
      auto k = KindNames().find(name);
      if (k == KindNames().end()) throw AssemblyError(Peek().line, "unknown object \"" + name + "\"");
      ref.type = k->second;
      if (!IsPunct("@")) Fail("\"" + name + "\" needs @ and a definition handle");
    } else {
      // A type given by number may go without a handle, which then is 0: both 40 and 40@5 are
      // accepted.
      ref.type = I16("an object type");
    }
    if (IsPunct("@")) {
      Next();
      ref.handle = U16("a definition handle");
    }
    return ref;
  }

  // -- Statements
  void Statement() {
    const Word& w = Peek();
    // A line that starts with a number is a parameter of the latest condition or action.
    if (w.kind == Kind::kInt) return Param();
    if (w.kind != Kind::kWord) Fail("a statement cannot begin with " + Describe(w));
    const std::string word = Next().text;
    // Inside an event one set of words is allowed, and outside it another. Since "event" and
    // "group" are refused in here, no event can be added while event_ points at one.
    if (event_) {
      if (word == "end") {
        EndOfLine();
        // Both pointers are cleared, so a parameter line after "end" is refused and does not land
        // in the finished event.
        event_ = nullptr;
        item_ = nullptr;
        return;
      }
      if (word == "if") return Item(true);
      if (word == "do") return Item(false);
      if (word == "or" || word == "lor") {
        EndOfLine();
        // The two markers are conditions of their own that stand between the conditions they
        // separate.
        event_->conditions.push_back(Condition(evt::kSystem, word == "or" ? evt::kOrMarker : evt::kLogicalOrMarker));
        item_ = &event_->conditions.back();
        return;
      }
      if (word == "block") return Block();
      if (word == "loop") return Loop();
      if (word == "onloop") return OnLoop();
      throw AssemblyError(w.line, "\"" + word + "\" cannot stand inside an event (is an \"end\" missing?)");
    }
    if (word == "event") return StartEvent();
    if (word == "group") return Group();
    if (word == "endgroup" || word == "endblock") {
      EndOfLine();
      // The ends of groups and blocks are whole events with one condition and no actions.
      program_.events.push_back(
          Event({Condition(evt::kSystem, word == "endgroup" ? evt::kGroupEnd : evt::kBlockEnd)}, {}));
      return;
    }
    if (word == "define") return Define();
    if (word == "maxobjects") program_.maxObjects = U16("a count");
    else if (word == "objectinfos") program_.objectInfoCount = U16("a count");
    else if (word == "players") program_.playerCount = U16("a count");
    else if (word == "reserve") program_.reservedSize = static_cast<uint32_t>(I32("a size"));
    else if (word == "perblock") program_.eventsPerBlock = static_cast<size_t>(Integer(0, 1 << 20, "a count"));
    else if (word == "count") {
      const int16_t type = static_cast<int16_t>(Integer(-7, 9, "an object type from -7 to 9"));
      // Types -7 to 9 map to the places 0 to 16: type 2 goes to place 9. The range asked for above
      // keeps the index from being negative.
      program_.conditionCounts[static_cast<size_t>(type + 7)] = U16("a count");
    } else if (word == "qualifier") {
      const uint16_t q = U16("a qualifier");
      const uint16_t type = U16("an object type");
      // The table comes into being with its first entry. Without a "qualifier" or "noqualifiers"
      // line it stays unset, which is not the same as empty.
      if (!program_.qualifiers) program_.qualifiers.emplace();
      program_.qualifiers->emplace_back(q, type);
    } else if (word == "noqualifiers") {
      // Sets a table without entries, and drops those that earlier lines put in.
      program_.qualifiers.emplace();
    } else if (word == "trailing") {
      EventParam data;
      Data(data.head, &data.texts, &data.tail, nullptr);
      if (!data.texts.empty()) Fail("trailing bytes hold no text");
      // Adds to what is there, so several "trailing" lines join up in their order.
      program_.trailing.insert(program_.trailing.end(), data.head.begin(), data.head.end());
    } else {
      throw AssemblyError(w.line, "unknown statement \"" + word + "\"");
    }
    // For the statements that fall through to here. Those that returned above look after the end
    // of their own line.
    EndOfLine();
  }

  void Define() {
    const std::string name = Name();
    // The names e and tok are kept back because they begin a token literal.
    if (SystemNames().count(name) || KindNames().count(name) || name == "e" || name == "tok")
      Fail("\"" + name + "\" is a name of the language");
    // Object also knows earlier definitions, so one name can be defined through another. Defining
    // a name again replaces its meaning for the lines that follow.
    defines_[name] = Object();
    EndOfLine();
  }

  void StartEvent() {
    program_.events.emplace_back();
    // The pointer stays good while the event is open, because nothing is added to program_.events
    // until "end" has cleared it.
    event_ = &program_.events.back();
    item_ = nullptr;
    eventLine_ = Peek().line;
    // A quoted text or a bare word after "event" is its label, unless "=" follows the word: "event
    // start flags=1" has the label start, "event flags=1" has none.
    if (Peek().kind == Kind::kString) {
      event_->label = Next().text;
    } else if (Peek().kind == Kind::kWord && !IsPunct("=", 1)) {
      event_->label = Next().text;
    }
    EventGroup* e = event_;
    Options([&](const std::string& name, bool valued) {
      if (!valued) return false;
      if (name == "flags") e->flags = U16("flags");
      else if (name == "addflags") e->extraFlags = U16("flags");
      else if (name == "a") e->wordA = static_cast<uint32_t>(I32("a word"));
      else if (name == "b") e->wordB = static_cast<uint32_t>(I32("a word"));
      else if (name == "w6") e->word6 = U16("a word");
      else if (name == "size") e->sizeField = I16("a size");
      else if (name == "conditions") e->conditionCountField = U8("a count");
      else if (name == "actions") e->actionCountField = U8("a count");
      else if (name == "label") e->label = Label();
      else return false;
      return true;
    });
  }

  std::string Label() {
    if (Peek().kind == Kind::kString) return Next().text;
    return Name();
  }

  void Item(bool condition) {
    bool negated = false;
    // "not" is looked for after "if" alone; after "do" it would be read as the name of an object.
    if (condition && IsWord("not")) {
      Next();
      negated = true;
    }
    const ObjectRef ref = Object();
    const int16_t number = I16("a number");
    EventItem item = condition ? Condition(ref.type, number, ref.handle) : Action(ref.type, number, ref.handle);
    // Set before the options are read, so a later "mod=" replaces the negation along with the
    // other modifiers. In the same way "flags=" drops an "eachpass" written before it.
    if (negated) item.modifiers |= evt::kNegated;
    Options([&](const std::string& name, bool valued) {
      if (!valued) {
        if (name != "eachpass") return false;
        item.flags |= evt::kEachPass;
        return true;
      }
      if (name == "flags") item.flags = U8("flags");
      else if (name == "mod") item.modifiers = U8("modifiers");
      else if (name == "id" && condition) item.identifier = U16("an identifier");
      else if (name == "index") item.resolved = I16("an index");
      else if (name == "b13") item.byte13 = U8("a byte");
      else if (name == "size") item.sizeField = U16("a size");
      else if (name == "number") item.numberField = I16("a number");
      else if (name == "params") item.paramCountField = U8("a count");
      else return false;
      return true;
    });
    auto& list = condition ? event_->conditions : event_->actions;
    // An event takes its conditions first and then its actions, so an "if" after a "do" is
    // refused.
    if (condition && !event_->actions.empty()) Fail("a condition cannot follow the event's actions");
    list.push_back(std::move(item));
    // Taken after the push_back, which may have moved the list's elements. The other places that
    // add an item set it again for the same reason.
    item_ = &list.back();
  }

  void Block() {
    // With no handles the list is empty and the action is added all the same.
    std::vector<uint16_t> handles;
    while (!AtLineEnd()) handles.push_back(Handle());
    event_->actions.push_back(Action(evt::kSystem, evt::kRunBlock, 0, {ObjectListParam(handles)}));
    item_ = &event_->actions.back();
  }

  void Loop() {
    std::vector<EventParam> params;
    // A shorthand for the start-loop action. The line loop "l" 2 gives two parameters, the name as
    // a string expression and the count as a number expression, without parameter lines of their
    // own.
    params.push_back(ExpressionParam(evt::kStringExpression, {StringToken(String("a loop name"))}));
    std::vector<ExprToken> count;
    Expression(count, 0);
    EndOfLine();
    params.push_back(ExpressionParam(evt::kExpression, std::move(count)));
    event_->actions.push_back(Action(evt::kSystem, evt::kStartLoop, 0, std::move(params)));
    // Parameter lines may still follow and are added after these two.
    item_ = &event_->actions.back();
  }

  void OnLoop() {
    if (!event_->actions.empty()) Fail("a condition cannot follow the event's actions");
    EventParam name = ExpressionParam(evt::kStringExpression, {StringToken(String("a loop name"))});
    EndOfLine();
    event_->conditions.push_back(Condition(evt::kSystem, evt::kOnLoop, 0, {std::move(name)}));
    item_ = &event_->conditions.back();
  }

  void Group() {
    // Copied before String steps over the word: the group's name serves as its label unless
    // "label=" gives another. If the word is no quoted text, String refuses it on the next line.
    std::string label = Peek().text;
    const std::u16string name = String("a group name");
    // Groups are numbered in the order of the text from 1. The counter also moves for a group that
    // gets its own "id=", so the third group is 3 whatever the first two were given.
    uint16_t flags = 0, id = static_cast<uint16_t>(++groups_);
    std::u16string password;
    uint32_t last = 0;
    Options([&](const std::string& option, bool valued) {
      if (!valued) {
        if (option != "inactive") return false;
        flags |= 0x0001;
        return true;
      }
      if (option == "flags") flags = U16("flags");
      else if (option == "id") id = U16("an identifier");
      else if (option == "password") password = String("a password");
      else if (option == "last") last = static_cast<uint32_t>(I32("a word"));
      else if (option == "label") label = Label();
      else return false;
      return true;
    });
    // The start of a group is an event with one condition, and its label is what a group pointer
    // refers to.
    EventGroup e = Event({Condition(evt::kSystem, evt::kGroupStart, 0, {GroupParam(name, flags, id, password, last)})}, {});
    e.label = label;
    program_.events.push_back(std::move(e));
  }

  // A definition handle: a number, or the handle of an object.
  uint16_t Handle() {
    // A second word "@" means a full object such as 2@5, of which the handle 5 is kept and the
    // type dropped. A plain 5 is the handle itself.
    if (Peek().kind == Kind::kWord || IsPunct("@", 1)) return Object().handle;
    return U16("a definition handle");
  }

  // -- Parameters: "CODE [size=N] VALUE..."
  void Param() {
    // Noted first, so that the message about a missing item names the line of the parameter.
    const int line = Peek().line;
    const int16_t code = I16("a parameter code");
    if (!item_) throw AssemblyError(line, "a parameter needs a condition or action above it");
    std::optional<int16_t> size;
    // The "=" is checked along with the word, since "size" must not be taken for an option without
    // it.
    if (IsWord("size") && IsPunct("=", 1)) {
      Next();
      Next();
      size = I16("a size");
    }
    EventParam p = ParamValue(code);
    // Put on last, because the builders make the parameter as a whole. The stored size then no
    // longer follows the content.
    if (size) p.sizeField = size;
    EndOfLine();
    item_->params.push_back(std::move(p));
  }

  EventParam ParamValue(int16_t code) {
    // A form given by name applies to any code.
    if (IsWord("raw")) {
      Next();
      EventParam p = RawParam(code, {});
      Data(p.head, &p.texts, &p.tail, nullptr);
      return p;
    }
    if (IsWord("short")) {
      Next();
      return ShortParam(code, I16("a value"));
    }
    if (IsWord("int")) {
      Next();
      return IntParam(code, I32("a value"));
    }
    if (IsWord("expr")) {
      Next();
      return ExpressionValue(code);
    }
    if (IsWord("tokens")) {
      Next();
      EventParam p = ExpressionParam(code, std::vector<ExprToken>{}, Word16());
      // Whatever the builder put in is removed, so the list holds just the tokens written on the
      // line. An end token is there if "end" is written.
      p.tokens.clear();
      while (!AtLineEnd()) RawToken(p.tokens);
      return p;
    }
    switch (FormOfCode(code)) {
      case ParamForm::kObject: {
        const ObjectRef ref = Object();
        uint16_t index = 0;
        Options([&](const std::string& name, bool valued) {
          if (!valued || name != "index") return false;
          index = U16("an index");
          return true;
        });
        return ObjectParam(ref.handle, ref.type, index);
      }
      case ParamForm::kInt: return IntParam(code, I32("a value"));
      case ParamForm::kShort:
        // Code 17 given the fields of a position is a position record.
        if (code == evt::kShortOrShoot && Peek().kind == Kind::kWord) return PositionValue(code);
        return ShortParam(code, I16("a value"));
      case ParamForm::kShortText: {
        const int16_t v = I16("a value");
        // The text after the number may be left out and is then empty.
        return ShortTextParam(v, AtLineEnd() ? std::u16string() : String("a text"));
      }
      case ParamForm::kSound: {
        const std::u16string name = String("a name");
        uint16_t handle = 0, flags = 0;
        Options([&](const std::string& option, bool valued) {
          if (valued && option == "handle") handle = U16("a handle");
          else if (valued && option == "flags") flags = U16("flags");
          else return false;
          return true;
        });
        return SoundParam(code, name, handle, flags);
      }
      case ParamForm::kPosition: return PositionValue(code);
      case ParamForm::kExpression: return ExpressionValue(code);
      case ParamForm::kCounterState: {
        uint16_t first = 0, second = 0;
        // Either no word is given and both are 0, or both are given; one alone is an error.
        if (!AtLineEnd()) {
          first = U16("a word");
          second = U16("a word");
        }
        return CounterStateParam(first, second);
      }
      case ParamForm::kProgram: {
        const std::u16string path = String("a program path");
        // The command line may be missing. An option is not a quoted text, so the flags can follow
        // the path directly.
        const std::u16string commandLine = AtLineEnd() || Peek().kind != Kind::kString ? std::u16string()
                                                                                         : String("a command line");
        uint16_t flags = 0;
        Options([&](const std::string& option, bool valued) {
          if (!valued || option != "flags") return false;
          flags = U16("flags");
          return true;
        });
        return ProgramParam(path, commandLine, flags);
      }
      case ParamForm::kGroup: {
        const std::u16string name = String("a group name");
        uint16_t flags = 0, id = 0;
        std::u16string password;
        uint32_t last = 0;
        Options([&](const std::string& option, bool valued) {
          if (!valued) {
            if (option != "inactive") return false;
            flags |= 0x0001;
          } else if (option == "flags") flags = U16("flags");
          else if (option == "id") id = U16("an identifier");
          else if (option == "password") password = String("a password");
          else if (option == "last") last = static_cast<uint32_t>(I32("a word"));
          else return false;
          return true;
        });
        return GroupParam(name, flags, id, password, last);
      }
      case ParamForm::kGroupPointer: {
        // A number given with "offset=" is stored as it is. Otherwise the parameter keeps a label,
        // and nothing here checks that a group of that name exists.
        if (IsWord("offset") && IsPunct("=", 1)) {
          Next();
          Next();
          return IntParam(code, I32("an offset"));
        }
        EventParam p = GroupPointerParam(Label());
        // GroupPointerParam takes the label alone, so the code from the line is set afterwards.
        p.code = code;
        return p;
      }
      case ParamForm::kFileName: return FileNameParam(code, String("a file name"));
      case ParamForm::kTimeComparison: {
        // The operator is required here, unlike before an expression, where Word16 lets it be
        // missing. "<" gives 3.
        const int op = Comparison(Peek());
        if (op < 0) Fail("a comparison operator is missing before " + Describe(Peek()));
        Next();
        const int32_t value = I32("a value");
        int32_t word4 = 0;
        Options([&](const std::string& option, bool valued) {
          if (!valued || option != "w4") return false;
          word4 = I32("a word");
          return true;
        });
        return TimeComparisonParam(value, static_cast<uint16_t>(op), word4);
      }
      case ParamForm::kName: {
        const std::u16string name = String("a name");
        uint16_t word = 0;
        Options([&](const std::string& option, bool valued) {
          if (!valued || option != "word") return false;
          word = U16("a word");
          return true;
        });
        return NameParam(name, word);
      }
      case ParamForm::kText: return TextParam(String("a text"));
      case ParamForm::kObjectList: {
        uint32_t words = 0;
        if (IsWord("words") && IsPunct("=", 1)) {
          Next();
          Next();
          words = static_cast<uint32_t>(I32("words"));
        }
        std::vector<uint16_t> handles;
        while (!AtLineEnd()) handles.push_back(Handle());
        return ObjectListParam(handles, words);
      }
      case ParamForm::kRaw: {
        EventParam p = RawParam(code, {});
        Data(p.head, &p.texts, &p.tail, nullptr);
        return p;
      }
      case ParamForm::kNone: break;
    }
    // Reached for codes without a known form. Fail does not return, so no value is needed here.
    Fail("parameter code " + std::to_string(code) + " has no form of its own: name one (raw, short, int, expr, tokens)");
  }

  // The word that goes before an expression: "word=N", or a comparison operator as its number, or
  // 0 if neither stands there. So > 5 gives 5 and = 5 gives 0, the same as no operator.
  uint16_t Word16() {
    if (IsWord("word") && IsPunct("=", 1)) {
      Next();
      Next();
      return U16("a word");
    }
    const int op = Comparison(Peek());
    if (op < 0) return 0;
    Next();
    return static_cast<uint16_t>(op);
  }

  EventParam ExpressionValue(int16_t code) {
    const uint16_t word = Word16();
    std::vector<ExprToken> tokens;
    Expression(tokens, 0);
    return ExpressionParam(code, std::move(tokens), word);
  }

  EventParam PositionValue(int16_t code) {
    // Fields that the line does not name keep the defaults of Position.
    Position pos;
    Options([&](const std::string& name, bool valued) {
      if (!valued) return false;
      if (name == "parent") {
        const ObjectRef ref = Object();
        pos.parent = ref.handle;
        pos.parentType = ref.type;
      } else if (name == "x") pos.x = I16("x");
      else if (name == "y") pos.y = I16("y");
      else if (name == "flags") pos.flags = U16("flags");
      else if (name == "dist") pos.distance = I16("a distance");
      else if (name == "angle") pos.angle = I16("an angle");
      else if (name == "dirs") pos.directions = static_cast<uint32_t>(I32("a direction mask"));
      else if (name == "layer") pos.layer = I16("a layer");
      else if (name == "index") pos.parentIndex = U16("an index");
      else if (name == "w20") pos.word20 = U16("a word");
      else if (name == "place") pos.placement = U16("a placement");
      else if (name == "def") pos.definition = Handle();
      else if (name == "speed") pos.speed = I16("a speed");
      else if (name == "as") {
        pos.layout = I16("a position code");
        // "as" lets the parameter carry one code and the layout of another. Code 17 is asked for
        // separately because its own form is the short one.
        if (FormOfCode(pos.layout) != ParamForm::kPosition && pos.layout != evt::kShortOrShoot)
          Fail("a position is written as 9, 16, 17, 18 or 21");
      } else if (name == "bytes") {
        pos.bytes = U16("a byte count");
        // Refused because 0 is what the field holds when no "bytes=" was given.
        if (!pos.bytes) Fail("a position keeps at least one byte");
      } else return false;
      return true;
    });
    EventParam param = PositionParam(code, pos);
    // Checked after the parameter is built, since the length of the layout is taken from its head.
    if (pos.bytes > param.head.size()) Fail("a position keeps no more bytes than its layout has");
    return param;
  }

  // -- Data: "i8 N", "u8 N", "i16 N", "u16 N", "i32 N", "u32 N", "f32 X",
  // "f64 X", "hex \"0A FF\"", a quoted text (variable width) or "str N \"text\""
  // (N characters). Bytes before the first text go to `head`, texts to
  // `texts`, bytes after them to `tail`; a token keeps one text at the end.
  void Data(Bytes& head, std::vector<TextField>* texts, Bytes* tail, std::optional<std::u16string>* tokenText,
            bool braces = false) {
    ByteWriter bytes;
    // Moves the gathered bytes to head while there is no text yet, and to tail afterwards, then
    // starts a new writer.
    auto flush = [&] {
      Bytes& into = texts && !texts->empty() ? *tail : head;
      into.insert(into.end(), bytes.Data().begin(), bytes.Data().end());
      bytes = ByteWriter();
    };
    while (!AtLineEnd() && !(braces && IsPunct("}"))) {
      if (IsPunct(",")) {
        Next();
        continue;
      }
      // A token has one place for a text, at its end, so anything after the text is refused.
      if (tokenText && *tokenText) Fail("a token's text ends its data");
      if (Peek().kind == Kind::kString || IsWord("str")) {
        TextField field;
        if (IsWord("str")) {
          Next();
          field.width = U16("a width");
        }
        field.text = String("a text");
        if (tokenText) {
          if (field.width) Fail("a token's text has no fixed width");
          *tokenText = field.text;
          continue;
        }
        if (!texts) Fail("no text can stand here");
        if (!tail->empty()) Fail("texts stand together: bytes after them cannot be followed by another");
        // Has to run before the text is added. Once the list holds a text, the bytes that belong
        // in front of it would go to the tail.
        flush();
        texts->push_back(field);
        continue;
      }
      const std::string type = Name();
      if (type == "i8" || type == "u8") bytes.U8(static_cast<uint32_t>(Integer(-128, 255, "a byte")));
      else if (type == "i16" || type == "u16") bytes.U16(U16("a value"));
      else if (type == "i32" || type == "u32") bytes.I32(I32("a value"));
      else if (type == "f32") bytes.F32(static_cast<float>(Real("a value")));
      else if (type == "f64") {
        const double v = Real("a value");
        uint64_t bits;
        // Copies the bits of the double. The low half is written first: 1.0 gives 0 and then
        // 0x3FF00000.
        std::memcpy(&bits, &v, 8);
        bytes.U32(static_cast<uint32_t>(bits));
        bytes.U32(static_cast<uint32_t>(bits >> 32));
      } else if (type == "hex") {
        const std::u16string digits = String("hexadecimal digits");
        // Holds the first digit of a pair until the second comes, and is -1 between bytes. Blanks
        // are skipped even inside a pair, so "0 A" is the byte 0A.
        int high = -1;
        for (char16_t c : digits) {
          if (c == ' ') continue;
          // Checked before the cast to char, which would cut a wide character down to a byte that
          // might look like a digit.
          const int d = c < 0x80 ? HexDigit(static_cast<char>(c)) : -1;
          if (d < 0) Fail("hex takes hexadecimal digits");
          if (high < 0) {
            high = d;
          } else {
            bytes.U8(static_cast<uint32_t>(high << 4 | d));
            high = -1;
          }
        }
        if (high >= 0) Fail("hex takes whole bytes");
      } else {
        throw AssemblyError(Peek().line, "unknown data \"" + type + "\"");
      }
    }
    // Delivers the bytes after the last text, or everything if there was none.
    flush();
  }

  // -- Expressions
  void Expression(std::vector<ExprToken>& out, int depth) {
    // Operators have no rank here. 1 + 2 * 3 is written as 1, +, 2, *, 3, and the order of working
    // it out is left to whoever evaluates the tokens.
    Unary(out, depth);
    while (int32_t op = BinaryOperator(Peek())) {
      Next();
      out.push_back(OperatorToken(op));
      Unary(out, depth);
    }
  }

  // The depth counts leading minuses and parentheses together, since both lead to a deeper call.
  // Level 1000 is still accepted and 1001 is refused.
  void Unary(std::vector<ExprToken>& out, int depth) {
    if (depth > kMaxNesting) Fail("the expression is nested deeper than " + std::to_string(kMaxNesting) + " levels");
    if (IsPunct("-")) {
      Next();
      // The same token as subtraction. Its place, where an operand is due, tells the two apart.
      out.push_back(OperatorToken(evt::kSubtract));
      return Unary(out, depth + 1);
    }
    Primary(out, depth);
  }

  void Primary(std::vector<ExprToken>& out, int depth) {
    const Word& w = Peek();
    if (w.kind == Kind::kInt) {
      if (w.integer > UINT32_MAX) Fail("an integer constant is out of range");
      // The constant is stored by its bits, so 0xFFFFFFFF becomes -1. No negative number gets
      // here, because the minus was read as an operator.
      out.push_back(IntToken(static_cast<int32_t>(static_cast<uint32_t>(Next().integer))));
      return;
    }
    if (w.kind == Kind::kFloat) {
      out.push_back(DoubleToken(Next().real));
      return;
    }
    if (w.kind == Kind::kString) {
      out.push_back(StringToken(Next().str));
      return;
    }
    if (IsPunct("(")) {
      Next();
      // Parentheses are tokens too and stay in the list, as they carry the grouping that the flat
      // order does not show.
      out.push_back(OperatorToken(evt::kOpenParenthesis));
      Expression(out, depth + 1);
      if (!IsPunct(")")) Fail("\")\" is missing before " + Describe(Peek()));
      Next();
      out.push_back(OperatorToken(evt::kCloseParenthesis));
      return;
    }
    // Without the "(" right after it, e or tok is no literal and ends in the error below.
    if ((IsWord("e") || IsWord("tok")) && IsPunct("(", 1)) {
      out.push_back(TokenLiteral());
      if (IsPunct("(")) Arguments(out, depth);
      return;
    }
    Fail("an operand is missing before " + Describe(w));
  }

  // "(a, b, ...)" after an operand token: the arguments, a separator between
  // two, and the closing token.
  void Arguments(std::vector<ExprToken>& out, int depth) {
    // Steps over the opening parenthesis without writing a token for it, since the function's
    // token opens the list. e(system, 21)("s", 1, 2) becomes the function, "s", separator, 1,
    // separator, 2, close.
    Next();
    // An operand without arguments is written without parentheses.
    if (IsPunct(")")) Fail("an argument list holds at least one argument");
    for (;;) {
      Expression(out, depth + 1);
      if (IsPunct(",")) {
        Next();
        out.push_back(OperatorToken(evt::kSeparator));
        continue;
      }
      if (!IsPunct(")")) Fail("\")\" or \",\" is missing before " + Describe(Peek()));
      Next();
      out.push_back(OperatorToken(evt::kCloseParenthesis));
      return;
    }
  }

  // "e(OBJECT, NUMBER [, index=N] [, size=N]) [{DATA}]" or
  // "tok(CODE [, size=N]) [{DATA}]".
  ExprToken TokenLiteral() {
    // The caller has already seen the word and the "(" after it, so both are stepped over without
    // a check.
    const bool raw = Next().text == "tok";
    Next();
    ExprToken token;
    uint16_t index = 0;
    if (raw) {
      token.code = I32("a token code");
    } else {
      const ObjectRef ref = Object();
      Expect(",");
      const int16_t number = I16("a number");
      token = OperandToken(ref.type, number, ref.handle);
    }
    bool hasIndex = false;
    Options(
        [&](const std::string& name, bool valued) {
          if (!valued) return false;
          if (name == "size") token.sizeField = I16("a size");
          else if (name == "index" && !raw) {
            index = U16("an index");
            hasIndex = true;
          } else return false;
          return true;
        },
        true);
    Expect(")");
    if (hasIndex) {
      // The index sits at bytes 2 and 3 of the token's data, after the handle. Tokens with less
      // data have no place for it, and writing there would run over the end.
      if (token.data.size() < 4) Fail("only object tokens have an index");
      SetU16(token.data, 2, index);
    }
    if (IsPunct("{")) {
      Next();
      Bytes own;
      Data(own, nullptr, nullptr, &token.text, true);
      Expect("}");
      // Data in braces is added after what the token already has, so an object token keeps its
      // handle and index in front.
      token.data.insert(token.data.end(), own.begin(), own.end());
    }
    return token;
  }

  // One token of the "tokens" form: a constant, an operator, a parenthesis,
  // a comma (the separator), "end", or a token literal.
  void RawToken(std::vector<ExprToken>& out) {
    // Takes the tokens one at a time and does not check that they fit together, so an unbalanced
    // or unfinished expression can be written in this form.
    const Word& w = Peek();
    // For a constant Primary writes exactly one token and goes no deeper, so the depth does not
    // matter.
    if (w.kind == Kind::kInt || w.kind == Kind::kFloat || w.kind == Kind::kString) return Primary(out, 0);
    if (IsWord("end")) {
      Next();
      out.push_back(EndToken());
      return;
    }
    if ((IsWord("e") || IsWord("tok")) && IsPunct("(", 1)) {
      out.push_back(TokenLiteral());
      return;
    }
    if (int32_t op = BinaryOperator(w)) {
      Next();
      out.push_back(OperatorToken(op));
      return;
    }
    if (IsPunct("(") || IsPunct(")") || IsPunct(",")) {
      const char c = Next().text[0];
      out.push_back(OperatorToken(c == '(' ? evt::kOpenParenthesis
                                           : c == ')' ? evt::kCloseParenthesis : evt::kSeparator));
      return;
    }
    Fail("unexpected " + Describe(w) + " among tokens");
  }

  // Not changed after the constructor, which is what lets Peek and Next give out references.
  std::vector<Word> words_;
  size_t pos_ = 0;
  EventProgram program_;
  // Points into program_.events while an event is open and is null otherwise. Statement chooses
  // the allowed words by it.
  EventGroup* event_ = nullptr;
  // The latest item of the open event, or null before its first one and outside events.
  EventItem* item_ = nullptr;
  // The line of the latest "event", kept for the message about a missing "end".
  int eventLine_ = 0;
  int groups_ = 0;
  std::map<std::string, ObjectRef> defines_;
};

}  // namespace

// A reader of its own for each call, so definitions and group numbers do not carry over from one
// text to the next.
EventProgram AssembleEvents(std::string_view text) { return Reader(text).Program(); }

std::vector<ExprToken> CompileExpression(std::string_view text) { return Reader(text).LoneExpression(); }

// Compiles the text first and hands the tokens to the overload that takes a list. A mistake in the
// text comes out as an AssemblyError, with lines counted from the start of that text.
EventParam ExpressionParam(int16_t code, std::string_view infix, uint16_t word) {
  return ExpressionParam(code, CompileExpression(infix), word);
}

}  // namespace velm::appwriter
