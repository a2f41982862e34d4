// The stored blocks of the built-in kinds' definition data, read without the
// platform: the text block of text and question objects, the display block
// and the value block of counters, scores and lives. Every read is bounded by
// the definition data; what lies outside it reads as 0 or as absent.
#pragma once

#include <cstdint>

#include "ground/records/wide_text.h"

namespace velm {

// Bounded reads of definition data of `size` bytes (0 outside it).
struct DefBytes {
  const uint8_t* Data;
  uint32_t Size;
  bool Has(uint32_t offset, uint32_t bytes) const { return Data && offset <= Size && Size - offset >= bytes; }
  uint16_t U16(uint32_t offset) const;
  uint32_t U32(uint32_t offset) const;
  int32_t I32(uint32_t offset) const { return static_cast<int32_t>(U32(offset)); }
};

// One paragraph of a text block, read inside the definition data; a text
// without terminator inside the data reads as empty.
struct TextParagraph {
  uint16_t Font;
  uint16_t Flags;
  uint32_t Colour;
  const WideChar* Text;  // never null
};
// The text block's box and paragraphs (a count cut to the offsets the data holds).
struct TextBlockView {
  uint32_t At;          // 0: no block
  int32_t BoxWidth, BoxHeight;
  uint32_t Count;
};
// The block at the kind-data offset: u32, i32 box width, i32 box height, u32
// paragraph count, then a u32 offset per paragraph from the block's start;
// each paragraph {u16 font, u16 flags, u32 colour, the text}.
TextBlockView ReadTextBlock(const DefBytes& def);
// Paragraph `index`: false (and an empty paragraph) when absent.
bool ReadParagraph(const DefBytes& def, const TextBlockView& block, uint32_t index, TextParagraph* out);

// Display types of a counter's display block.
enum : uint16_t {
  kCounterShowNothing = 0,
  kCounterShowDigits = 1,
  kCounterShowVerticalBar = 2,
  kCounterShowHorizontalBar = 3,
  kCounterShowAnimation = 4,
  kCounterShowText = 5,
};

// The display block at the kind-data offset: u32, i32 box width, i32 box
// height, u16 player, u16 type, u16 flags, u16 font; digits and animations
// an image count at 20 and the images from 22; bars the fill style at 20,
// colours at 30 and 34 (the motif at 30), the gradient's flags at 38; text
// colour 1 at 30.
struct CounterDisplayBlock {
  uint32_t At = 0;  // 0: none
  int32_t BoxWidth = 0, BoxHeight = 0;
  uint16_t Player = 0, Type = kCounterShowNothing, Flags = 0, Font = 0;
};
CounterDisplayBlock ReadCounterDisplay(const DefBytes& def);
// Image `index` of the display block's list from offset 22 (0: none).
uint32_t CounterBlockImage(const DefBytes& def, const CounterDisplayBlock& block, uint32_t index);
// The images of an animation: the count at 20, cut to what the data holds.
uint32_t CounterAnimationImageCount(const DefBytes& def, const CounterDisplayBlock& block);

// A counter's value block at the counter offset: u16, i32 initial value, i32
// minimum, i32 maximum. False (and zeros) when the data does not hold it.
struct CounterValues {
  int32_t Initial, Minimum, Maximum;
};
bool ReadCounterValues(const DefBytes& def, CounterValues* out);

}  // namespace velm
