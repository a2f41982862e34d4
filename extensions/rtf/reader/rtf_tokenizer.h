// The byte-level tokenizer of rich-text data: groups, control words with
// their parameters, control symbols and plain text. It makes no system call
// (the OEM conversion is the platform table's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velm {

// The 32-bit hash by which control words are recognised: over at most the
// first eight characters of the token (a control word's backslash is skipped,
// so its first seven letters count), h = h x 14 + half the letter's distance
// from 0x60, or h + c for any other character; "\qc" is told from "\pc" (both
// 113) by 114.
constexpr int32_t ControlHash(const char* chars, size_t length) {
  size_t i = 0;
  if (length >= 2 && chars[0] == '\\' &&
      ((chars[1] >= 'a' && chars[1] <= 'z') || (chars[1] >= 'A' && chars[1] <= 'Z')))
    i = 1;
  uint32_t h = 0;
  const size_t limit = length < 8 ? length : 8;
  for (; i < limit; ++i) {
    const int c = static_cast<unsigned char>(chars[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      int d = c - 0x60;
      if (d < 0) d = c - 0x5F;
      const int half = d >= 0 ? d >> 1 : -((-d + 1) >> 1);  // arithmetic shift
      h = h * 14u + static_cast<uint32_t>(half);
    } else {
      h += static_cast<uint32_t>(c);
    }
  }
  if (h == 113 && length == 3 && chars[0] == '\\' && chars[1] == 'q' && chars[2] == 'c') h = 114;
  return static_cast<int32_t>(h);
}

// The hash of a literal token, for instance Hash("\\par").
template <size_t N>
constexpr int32_t Hash(const char (&chars)[N]) {
  return ControlHash(chars, N - 1);
}

struct RtfToken {
  enum Kind { kEnd, kText, kOpen, kClose, kSemicolon, kWord, kSymbol };
  Kind kind = kEnd;
  int32_t hash = -1;
  int32_t param = -1;  // -1 when absent
  bool hasParam = false;
  std::string word;  // the control word or symbol, with its backslash
  std::string text;  // text of a text token
};

class RtfTokenizer {
 public:
  static constexpr size_t kMaxText = 256;
  RtfTokenizer(const char* data, size_t length) : data_(reinterpret_cast<const unsigned char*>(data)), end_(length) {}
  // Characters pass through the OEM-to-ANSI conversion while on.
  void SetOemConversion(bool on) { oem_ = on; }
  // The next token; kEnd at the end of the data.
  void Next(RtfToken* token);

 private:
  int Take();  // the next character, converted; -1 at the end
  int Peek();
  const unsigned char* data_;
  size_t pos_ = 0;
  size_t end_;
  bool oem_ = false;
};

}  // namespace velm
