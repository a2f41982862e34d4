/*
 * Turns raw definition bytes into small views. A 16-bit field gives each block's place, 0 meaning
 * none, and the block's fixed part must fit before its fields are read. The view's At is the base
 * for later reads, so ReadTextBlock comes before ReadParagraph and ReadCounterDisplay before the
 * image readers.
 */
#include "scene/kinds/kind_blocks.h"

#include "data/reader/byte_source.h"
#include "data/reader/object_def_data.h"

namespace velm {

namespace {

const WideChar kEmpty[] = {0};

}  // namespace

uint16_t DefBytes::U16(uint32_t offset) const { return Has(offset, 2) ? ReadU16(Data + offset) : 0; }
uint32_t DefBytes::U32(uint32_t offset) const { return Has(offset, 4) ? ReadU32(Data + offset) : 0; }

TextBlockView ReadTextBlock(const DefBytes& def) {
  TextBlockView block{};
  const uint32_t at = def.U16(kDefKindDataOffset);
  if (!at || !def.Has(at, 16)) return block;
  block.At = at;
  block.BoxWidth = def.I32(at + 4);
  block.BoxHeight = def.I32(at + 8);
  // Has(at, 16) passed, so this cannot wrap: 100 bytes with the block at 40 leave room for (100 -
  // 40 - 16) / 4 = 11 offsets.
  const uint32_t room = (def.Size - at - 16) / 4;
  const uint32_t count = def.U32(at + 12);
  block.Count = count < room ? count : room;
  return block;
}

bool ReadParagraph(const DefBytes& def, const TextBlockView& block, uint32_t index, TextParagraph* out) {
  *out = TextParagraph{0, 0, 0, kEmpty};
  if (!block.At || index >= block.Count) return false;
  const uint32_t offset = def.U32(block.At + 16 + 4 * index);
  // Summed in 64 bits because the stored offset can be any 32-bit value; a wrapped sum could pass
  // the bounds test.
  const uint64_t at = static_cast<uint64_t>(block.At) + offset;
  if (at > def.Size || !def.Has(static_cast<uint32_t>(at), 8)) return false;
  const uint32_t p = static_cast<uint32_t>(at);
  out->Font = def.U16(p);
  out->Flags = def.U16(p + 2);
  out->Colour = def.U32(p + 4);
  // The text counts only when its terminator lies inside the data.
  for (uint32_t t = p + 8; def.Has(t, 2); t += 2) {
    if (def.U16(t)) continue;
    // Not a copy: the text points into the definition data and is valid only as long as that is.
    out->Text = reinterpret_cast<const WideChar*>(def.Data + p + 8);
    break;
  }
  return true;
}

CounterDisplayBlock ReadCounterDisplay(const DefBytes& def) {
  CounterDisplayBlock block;
  const uint32_t at = def.U16(kDefKindDataOffset);
  if (!at || !def.Has(at, 20)) return block;
  block.At = at;
  block.BoxWidth = def.I32(at + 4);
  block.BoxHeight = def.I32(at + 8);
  block.Player = def.U16(at + 12);
  block.Type = def.U16(at + 14);
  block.Flags = def.U16(at + 16);
  block.Font = def.U16(at + 18);
  return block;
}

uint32_t CounterBlockImage(const DefBytes& def, const CounterDisplayBlock& block, uint32_t index) {
  return def.U16(block.At + 22 + 2 * index);
}

uint32_t CounterAnimationImageCount(const DefBytes& def, const CounterDisplayBlock& block) {
  const uint32_t count = def.U16(block.At + 20);
  // A block is accepted with 20 bytes, so its list at 22 may start past the end; the comparison
  // keeps the subtraction from wrapping.
  const uint32_t room = def.Size > block.At + 22 ? (def.Size - block.At - 22) / 2 : 0;
  return count < room ? count : room;
}

bool ReadCounterValues(const DefBytes& def, CounterValues* out) {
  *out = CounterValues{0, 0, 0};
  const uint32_t at = def.U16(kDefCounterOffset);
  if (!at || !def.Has(at + 2, 12)) return false;
  out->Initial = def.I32(at + 2);
  out->Minimum = def.I32(at + 6);
  out->Maximum = def.I32(at + 10);
  return true;
}

}  // namespace velm
