// The tokenizer: one token per call. Text before a brace, a semicolon or a
// control word is handed out first as a text token of its own, at most 256
// bytes at a time.
#include "reader/rtf_tokenizer.h"

#include <climits>

#include "document/rich_platform.h"

namespace velm {
namespace {

// Cuts the bytes into tokens for the reader, one for each call of Next. Take and Peek fetch
// characters through the optional OEM conversion, and the position in the data is the only thing
// that moves between calls. Text gathers in the token until something else turns up; that
// something is then put back by stepping the position back, so the following call finds it with an
// empty text. Escapes that stand for a character join the text, while other symbols become tokens.
bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
int HexValue(int c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
constexpr size_t kMaxWordLetters = 32;  // longer words are read whole, kept in part

}  // namespace

int RtfTokenizer::Take() {
  if (pos_ >= end_) return -1;
  const uint8_t c = data_[pos_++];
  return oem_ ? RichTextPlatform().oemToAnsi(c) : c;
}

int RtfTokenizer::Peek() {
  if (pos_ >= end_) return -1;
  const uint8_t c = data_[pos_];
  return oem_ ? RichTextPlatform().oemToAnsi(c) : c;
}

void RtfTokenizer::Next(RtfToken* token) {
  token->kind = RtfToken::kEnd;
  // The caller reuses one token, so what the previous call left must be cleared.
  token->hash = -1;
  token->param = -1;
  token->hasParam = false;
  token->word.clear();
  token->text.clear();
  std::string& text = token->text;
  auto endText = [&] {
    token->kind = RtfToken::kText;
  };
  for (;;) {
    const int c = Take();
    if (c < 0) {
      if (!text.empty()) endText();
      return;
    }
    if (c == '{' || c == '}' || c == ';') {
      if (!text.empty()) {
        // Puts the character back for the next call.
        --pos_;
        endText();
        return;
      }
      token->kind = c == '{' ? RtfToken::kOpen : c == '}' ? RtfToken::kClose : RtfToken::kSemicolon;
      token->word.assign(1, static_cast<char>(c));
      token->hash = ControlHash(token->word.data(), 1);
      return;
    }
    // Line breaks in the data only wrap it, so a word of text broken across two lines stays whole.
    if (c == 0 || c == '\r' || c == '\n') continue;
    if (c != '\\') {
      text.push_back(static_cast<char>(c));
      if (text.size() >= kMaxText) {
        endText();
        return;
      }
      continue;
    }
    const int n = Peek();
    if (n < 0) continue;  // a backslash at the very end
    if (IsLetter(n)) {
      if (!text.empty()) {
        --pos_;
        endText();
        return;
      }
      token->kind = RtfToken::kWord;
      token->word.push_back('\\');
      while (IsLetter(Peek())) {
        const int letter = Take();
        // The size includes the backslash. Further letters are still taken, or they would show up
        // as text.
        if (token->word.size() <= kMaxWordLetters) token->word.push_back(static_cast<char>(letter));
      }
      bool negative = false;
      // A minus belongs to the word only when a digit follows: \li-360 gives -360, while in \b-x
      // the hyphen is put back and becomes text.
      if (Peek() == '-' && pos_ + 1 < end_) {
        const size_t save = pos_;
        Take();
        if (IsDigit(Peek()))
          negative = true;
        else
          pos_ = save;
      }
      if (IsDigit(Peek())) {
        int64_t value = 0;
        while (IsDigit(Peek())) {
          value = value * 10 + (Take() - '0');
          // Capping after each digit also keeps the next multiplication within 64 bits.
          if (value > INT_MAX) value = INT_MAX;  // saturates
        }
        token->param = static_cast<int32_t>(negative ? -value : value);
        token->hasParam = true;
      }
      // One space ends the word and is not text; a second one is.
      if (Peek() == ' ') Take();
      token->hash = ControlHash(token->word.data(), token->word.size());
      return;
    }
    // A control symbol.
    Take();
    switch (n) {
      case '\'': {
        int value = 0;
        int digits = 0;
        // Takes up to two hex digits: \'e9 gives 14 * 16 + 9 = 233. A character that is no digit
        // stays for the next round.
        for (; digits < 2; ++digits) {
          const int v = HexValue(Peek());
          if (v < 0) break;
          Take();
          value = value * 16 + v;
        }
        if (digits > 0) text.push_back(static_cast<char>(value));  // no digits: no byte
        break;
      }
      case '~':
        text.push_back(static_cast<char>(0xA0));  // no-break space
        break;
      case '-':
        break;  // an optional hyphen shows nothing
      case '_':
        text.push_back('-');  // a non-breaking hyphen
        break;
      case '\\':
      case '{':
      case '}':
        text.push_back(static_cast<char>(n));
        break;
      default:
        if (!text.empty()) {
          // Steps back over both the backslash and the symbol.
          pos_ -= 2;
          endText();
          return;
        }
        token->kind = RtfToken::kSymbol;
        token->word.push_back('\\');
        token->word.push_back(static_cast<char>(n));
        token->hash = ControlHash(token->word.data(), 2);
        return;
    }
    // The escapes above add a character without passing the earlier size check.
    if (text.size() >= kMaxText) {
      endText();
      return;
    }
  }
}

}  // namespace velm
