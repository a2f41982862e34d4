// The blocks of definition data that belong to one object kind: the text
// block of text and question objects, the counter and display blocks of
// counters, scores and lives, the rich-text block, the sub-application record
// and the edit data of plug-in objects. Each encodes to the bytes that go into
// ObjectData's kindData, counterBlock or editData.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "text.h"

namespace velm::appwriter {

// A paragraph: {u16 font handle (0 none), u16 flags, u32 colour}, then the
// text and its terminator (UTF-16 in wide data, bytes in ANSI data).
struct Paragraph {
  enum Flags : uint16_t { kCentred = 0x0001, kRight = 0x0002, kCentredVertically = 0x0004, kBottom = 0x0008,
                          kSingleLine = 0x0020, kRightAnswer = 0x0100, kRelief = 0x0200, kRightToLeft = 0x0400 };
  uint16_t font = 0;
  uint16_t flags = 0;
  uint32_t colour = 0;
  std::u16string text;
};

// The text block of text (3) and question (4) objects: u32 block size (not
// read), i32 box width, i32 box height, u32 paragraph count, one u32 offset
// per paragraph from the block's start, then the paragraphs. A question's
// paragraph 0 is the question, the others its answers.
struct TextBlock {
  int32_t width = 100, height = 20;
  std::vector<Paragraph> paragraphs;
  std::optional<uint32_t> countField;
  std::vector<std::optional<uint32_t>> offsetFields;  // per paragraph, when given

  Bytes Encode(TextForm form) const;
};

// The counter block of a counter (7): u16 block size (not read), u32 initial
// value, i32 minimum, i32 maximum. The initial value is stored as it is; the
// object keeps its complement.
struct CounterBlock {
  int32_t initial = 0;
  int32_t minimum = 0;
  int32_t maximum = 999999999;

  Bytes Encode() const;
};

// The display block of counters (7), scores (5) and lives (6): u32 block
// size (not read), i32 box width, i32 box height, u16 player, u16 display
// type, u16 display flags, u16 font, then by type: digits (1) a u16 image
// count of 14 at 20 and the images of 0 to 9, '-', '+', '.', 'e' from 22;
// animation (4) the image count at 20 and the images from 22; bars (2, 3)
// the fill style at 20 (1 solid, 2 gradient, 3 motif), then the fill's data
// from 30: colour 1 (a motif: its image handle, u16), colour 2 at 34 and the
// gradient's flags at 38 (bit 0 vertical); text (5) colour 1 at 30. The block
// is at least 42 bytes long.
struct CounterDisplay {
  enum Type : uint16_t { kNone = 0, kDigits = 1, kVerticalBar = 2, kHorizontalBar = 3, kAnimation = 4, kText = 5 };
  enum Flags : uint16_t { kFixedNotation = 0x200, kDecimalsGiven = 0x400, kZeroPadded = 0x800, kFromFarEnd = 0x100 };
  static constexpr size_t kDigitImages = 14;

  int32_t width = 0, height = 0;
  uint16_t player = 0;  // scores and lives: 1 to 4
  uint16_t type = kNone;
  uint16_t flags = 0;   // bits 0-3 the digit count; bits 4-7 significant digits - 1; bits 12-15 decimals
  uint16_t font = 0;
  std::vector<uint16_t> images;  // digits: 14 handles; animation: its images
  uint16_t fillStyle = 1;
  uint32_t colour1 = 0, colour2 = 0;
  uint16_t motif = 0;           // bars with fill style 3
  uint32_t gradientFlags = 0;   // bars: bit 0 a vertical gradient
  std::optional<uint16_t> imageCountField;

  Bytes Encode() const;
};

// The rich-text block (8): 8 bytes of block header {u32 block size, u32 0},
// u32 options, u32 background colour, i16 width and 2 bytes, i16 height and 2
// bytes, u32 (not read), u32 text length, the text (rich-text data or plain
// text, 8-bit).
struct RichTextBlock {
  enum Options : uint32_t { kTransparent = 0x1, kVerticalBar = 0x2, kHorizontalBar = 0x4, kShowMarks = 0x8,
                            kNoInvertedHighlight = 0x10 };
  uint32_t options = 0;
  uint32_t background = 0x00FFFFFF;
  int16_t width = 200, height = 100;
  std::string text;
  std::optional<uint32_t> lengthField;

  Bytes Encode() const;
};

// The sub-application record (9): u32 record size (not read), i32 width, i32
// height, u16 second-field flag, u16 start frame, u32 options, u32 offset of
// the trailing data (the icon bitmap) from the record's start (0 none), u32 0,
// then the file name in a field of 260 characters (520 bytes in wide data,
// 260 in ANSI data), a second such field when `second` is given, and the
// trailing data.
struct SubApplicationRecord {
  static constexpr size_t kNameField = 260;
  enum Options : uint32_t { kShareGlobals = 0x1, kShareLives = 0x2, kShareScores = 0x4, kStretch = 0x10,
                            kPopup = 0x20, kTitleBar = 0x40, kModal = 0x1000, kOwnFrame = 0x4000,
                            kObjectSize = 0x10000, kDocked = 0x200000, kDrawnIntoParent = 0x4000000 };
  int32_t width = 320, height = 240;
  uint16_t startFrame = 0;
  uint32_t options = 0;
  std::u16string file;                  // e.g. u"C:\\Work\\child.vln"; empty: a frame of this application
  std::optional<std::u16string> second; // the second 260-character field
  Bytes trailing;                       // the icon bitmap (a packed DIB)
  std::optional<uint32_t> trailingOffsetField;

  // A name of 260 characters fills its field without terminator; a longer one
  // does not fit: std::length_error.
  Bytes Encode(TextForm form) const;
};

// A plug-in object's edit data: u32 size of the edit data, u32 (not read),
// u32 edit-data version, then the plug-in's own bytes.
struct EditData {
  uint32_t version = 0;
  uint32_t word4 = 0;
  Bytes payload;
  std::optional<uint32_t> sizeField;

  Bytes Encode() const;
};

}  // namespace velm::appwriter
