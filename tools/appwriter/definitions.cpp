/*
 * Turns the definition structs into the byte layouts stored for each object type. Both backdrop
 * encoders build their trailing record first and pass it to one shared routine, which puts the
 * common fields before it. Objects get a zeroed header with the blocks appended behind it, and a
 * block offset left at zero means the block is absent.
 */
#include "definitions.h"

#include <stdexcept>

namespace velm::appwriter {

namespace {

// Backdrop data: the common part, then what follows it; the size word last.
Bytes Backdrop(uint16_t obstacle, uint16_t collisionMode, int32_t width, int32_t height, const Bytes& rest) {
  ByteWriter out;
  out.U32(0);
  out.U16(obstacle);
  out.U16(collisionMode);
  out.I32(width);
  out.I32(height);
  out.Raw(rest);
  // The size counts its own word too: 16 bytes of common fields and a 2-byte image handle give 18.
  out.PatchU32(0, static_cast<uint32_t>(out.Size()));
  return out.Take();
}

// Narrows a block offset, throwing instead of letting it wrap to a wrong position.
uint16_t Offset16(size_t offset) {
  if (offset > 0xFFFF) throw std::length_error("definition data beyond 16-bit offsets");
  return static_cast<uint16_t>(offset);
}

// Stops at 0x7FFF because the result is a signed word: 0x8000 would turn negative.
int16_t Offset15(size_t offset) {
  if (offset > 0x7FFF) throw std::length_error("animations beyond 15-bit offsets");
  return static_cast<int16_t>(offset);
}

// Animation offsets count from the block's start, direction offsets from their animation's record;
// 0 marks an absent one. With one animation the table is at 4 and its record at 6, and its first
// direction gets 64, just past the 32 direction words.
Bytes AnimationsBlock(const std::vector<std::optional<Animation>>& animations) {
  ByteWriter out;
  out.U16(0);
  out.U16(static_cast<uint32_t>(animations.size()));
  const size_t table = out.Size();
  out.Zeros(2 * animations.size());
  for (size_t a = 0; a < animations.size(); ++a) {
    if (!animations[a]) continue;
    const size_t record = out.Size();
    out.PatchU16(table + 2 * a, static_cast<uint16_t>(Offset15(record)));
    out.Zeros(64);
    for (size_t d = 0; d < 32; ++d) {
      const std::optional<AnimationDirection>& dir = animations[a]->directions[d];
      if (!dir) continue;
      out.PatchU16(record + 2 * d, static_cast<uint16_t>(Offset15(out.Size() - record)));
      out.U8(dir->minSpeed);
      out.U8(dir->maxSpeed);
      out.I16(dir->repeat);
      out.I16(dir->loopBack);
      out.I16(static_cast<int16_t>(dir->frames.size()));
      for (uint16_t image : dir->frames) out.U16(image);
    }
  }
  return out.Take();
}

}  // namespace

Bytes ShapeBackdrop::Encode() const {
  ByteWriter shapeRec;
  shapeRec.U16(borderThickness);
  shapeRec.U32(borderColour);
  shapeRec.U16(shape);
  shapeRec.U16(fill);
  switch (fill) {
    case kNone: shapeRec.U32(lineFlags); break;
    case kSolid: shapeRec.U32(colour); break;
    case kGradient:
      shapeRec.U32(colour);
      shapeRec.U32(secondColour);
      shapeRec.U32(gradientFlags);
      break;
    case kMotif: shapeRec.U16(motif); break;
  }
  return Backdrop(obstacle, collisionMode, width, height, shapeRec.Data());
}

Bytes ImageBackdrop::Encode() const {
  ByteWriter rest;
  rest.U16(image);
  return Backdrop(obstacle, collisionMode, width, height, rest.Data());
}

Bytes ObjectData::Encode(TextForm form) const {
  constexpr size_t kHeader = 64;
  ByteWriter out;
  out.Zeros(kHeader);
  // Each block starts at a multiple of four and its offset goes into the header.
  auto block = [&](const Bytes& bytes) -> size_t {
    out.AlignTo(4);
    const size_t at = out.Size();
    out.Raw(bytes);
    return at;
  };
  if (!movements.empty()) out.PatchU16(6, Offset16(block(EncodeMovements(movements, form))));
  if (!animations.empty()) out.PatchU16(4, Offset16(block(AnimationsBlock(animations))));
  // Bits 4-5 come from obstacle alone, whatever options holds there: 0x08 with obstacle 2 gives
  // 0x28.
  uint8_t storedOptions = static_cast<uint8_t>((options & ~0x30) | (obstacle & 3) << 4);
  if (!values.empty() || valueFlags) {
    ByteWriter v;
    v.U16(static_cast<uint32_t>(values.size()));
    for (int32_t value : values) v.I32(value);
    if (valueFlags) {
      v.U32(*valueFlags);
      storedOptions |= kValueFlags;
    }
    out.PatchU16(38, Offset16(block(v.Data())));
  }
  if (!strings.empty()) {
    ByteWriter s;
    s.U16(static_cast<uint32_t>(strings.size()));
    // Wide whatever form the caller asks for; the movements and transitions do follow it.
    for (const std::u16string& text : strings) s.Raw(EncodeText(text, TextForm::Wide));
    out.PatchU16(40, Offset16(block(s.Data())));
  }
  if (!counterBlock.empty()) out.PatchU16(14, Offset16(block(counterBlock)));
  if (!kindData.empty()) out.PatchU16(36, Offset16(block(kindData)));
  if (!editData.empty()) out.PatchU16(12, Offset16(block(editData)));
  // Going last keeps the transitions from pushing a u16 block past 0xFFFF; their own offset fields
  // are 32 bits wide.
  if (appear) out.PatchU32(54, static_cast<uint32_t>(block(appear->Encode(form))));
  if (disappear) out.PatchU32(58, static_cast<uint32_t>(block(disappear->Encode(form))));
  out.PatchU32(16, flags);
  if (qualifiers.size() > 8) throw std::length_error("more than 8 qualifiers");
  for (size_t i = 0; i < 8; ++i) out.PatchU16(20 + 2 * i, i < qualifiers.size() ? qualifiers[i] : 0xFFFF);
  // The option byte waits until here since the values block may have set kValueFlags, and the size
  // until every block is in.
  Bytes data = out.Take();
  data[42] = storedOptions;
  data[43] = options2;
  SetU32(data, 46, identifier);
  SetU32(data, 0, static_cast<uint32_t>(data.size()));
  return data;
}

}  // namespace velm::appwriter
