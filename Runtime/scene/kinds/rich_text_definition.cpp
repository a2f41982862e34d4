/*
 * Decodes the rich-text block from raw definition bytes, one byte at a time, so neither alignment
 * nor the machine's byte order matters. The block is found through a 16-bit offset, and the
 * defaults come back unless its 32 fixed bytes fit. Text from a block points into the caller's
 * buffer, which must outlive the result.
 */
#include "scene/kinds/rich_text_definition.h"

#include "data/reader/object_def_data.h"

namespace velm {

namespace {

// The block: 8 bytes of header, then the fields at these offsets.
enum : uint32_t {
  kBlockOptions = 8,
  kBlockBackground = 12,
  kBlockWidth = 16,
  kBlockHeight = 20,
  kBlockTextLength = 28,
  kBlockText = 32,
};

uint32_t U32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}
uint16_t U16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

}  // namespace

RichTextDefinition ReadRichTextDefinition(const uint8_t* data, uint32_t size) {
  RichTextDefinition def{false, 0, 0x00FFFFFF, 0, 0, "", 0};
  if (!data || size < kDefKindDataOffset + 2) return def;
  const uint32_t at = U16(data + kDefKindDataOffset);
  // Testing at against size first keeps the subtraction from wrapping below zero.
  if (!at || at > size || size - at < kBlockText) return def;
  const uint8_t* block = data + at;
  def.present = true;
  def.options = U32(block + kBlockOptions);
  def.background = U32(block + kBlockBackground);
  def.width = static_cast<int16_t>(U16(block + kBlockWidth));
  def.height = static_cast<int16_t>(U16(block + kBlockHeight));
  const uint32_t stored = U32(block + kBlockTextLength);
  const uint32_t room = size - (at + kBlockText);
  // With size 100 and the block at 40, 28 bytes remain, so a stored length of 50 is cut to 28.
  def.length = stored < room ? stored : room;
  def.text = reinterpret_cast<const char*>(block + kBlockText);
  return def;
}

}  // namespace velm
