// Text objects (type 3): a rectangle of word-wrapped text in one font and
// colour, taken from a paragraph of the definition's text block or from the
// object's own text buffer. The text block is shared with the question
// object (type 4): its paragraphs carry a font, flags, a colour and a text.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ground/records/app_state.h"
#include "objects/records/kind_data.h"
#include "objects/records/object_kinds.h"
#include "scene/kinds/kind_blocks.h"

namespace velm {

// Paragraph flags.
enum : uint16_t {
  kParaCentred = 0x0001,
  kParaRight = 0x0002,
  kParaCentredVertically = 0x0004,
  kParaBottom = 0x0008,
  kParaSingleLine = 0x0020,
  kParaRightAnswer = 0x0100,
  kParaRelief = 0x0200,
  kParaRightToLeft = 0x0400,
};

// The object's text block and its paragraphs (scene/kinds/kind_blocks.h).
TextBlockView ReadTextBlock(const ObjectRecord* object);
// Paragraph `index`: false (and an empty paragraph) when absent.
bool ReadParagraph(const ObjectRecord* object, const TextBlockView& block, uint32_t index, TextParagraph* out);

// The kind routines of text objects.
uint32_t TextObjectSize(const uint8_t* defData);
uint16_t CreateTextObject(ObjectRecord* object, const uint8_t* defData, CreationInfo* info);
void DestroyTextObject(ObjectRecord* object, int fast);
uint32_t HandleTextObject(ObjectRecord* object);
uint32_t DisplayText(ObjectRecord* object);
uint32_t MeasureText(ObjectRecord* object);

// The font and colour operations of the text actions. SetTextFont adds the
// description to the font bank (sharing an identical font); `box`, when
// given, becomes the text's box.
void SetTextFont(ObjectRecord* object, const LOGFONTW* font, const RECT* box);
// The object's font (its own, else the first paragraph's); false when it has none.
bool GetTextFont(ObjectRecord* object, LOGFONTW* font);
void SetTextColour(ObjectRecord* object, uint32_t colour);
uint32_t GetTextColour(ObjectRecord* object);

}  // namespace velm
