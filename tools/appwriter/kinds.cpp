/*
 * Encodes the per-kind blocks of object definitions into byte buffers. Most encoders write a zero
 * placeholder for the block size and patch it once the length is known; inner offsets are likewise
 * taken from the writer's current size, so the order of writes determines the layout. Optional
 * fields override stored numbers without changing how much data is written.
 */
#include "kinds.h"

#include <stdexcept>

namespace velm::appwriter {

Bytes TextBlock::Encode(TextForm form) const {
  ByteWriter out;
  out.U32(0);
  out.I32(width);
  out.I32(height);
  out.U32(countField.value_or(static_cast<uint32_t>(paragraphs.size())));
  const size_t table = out.Size();
  // Reserves the offset table, whose entries are patched as paragraphs are reached. With two
  // paragraphs it spans 16 to 24; if the first is "Hi" in ANSI, it takes 8 + 3 bytes and the
  // second starts at 35.
  out.Zeros(4 * paragraphs.size());
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    const Paragraph& p = paragraphs[i];
    // offsetFields may be shorter than the paragraph list; missing entries get the real offset.
    const bool given = i < offsetFields.size() && offsetFields[i];
    out.PatchU32(table + 4 * i, given ? *offsetFields[i] : static_cast<uint32_t>(out.Size()));
    out.U16(p.font);
    out.U16(p.flags);
    out.U32(p.colour);
    out.Raw(EncodeText(p.text, form));
  }
  out.PatchU32(0, static_cast<uint32_t>(out.Size()));
  return out.Take();
}

Bytes CounterBlock::Encode() const {
  ByteWriter out;
  // The fixed block size: this 2-byte word and three 4-byte values.
  out.U16(14);
  out.I32(initial);
  out.I32(minimum);
  out.I32(maximum);
  return out.Take();
}

Bytes CounterDisplay::Encode() const {
  constexpr size_t kLeast = 42;
  ByteWriter out;
  out.U32(0);
  out.I32(width);
  out.I32(height);
  out.U16(player);
  out.U16(type);
  out.U16(flags);
  out.U16(font);
  switch (type) {
    case kDigits:
    case kAnimation:
      out.U16(imageCountField.value_or(static_cast<uint32_t>(images.size())));
      for (uint16_t image : images) out.U16(image);
      break;
    case kVerticalBar:
    case kHorizontalBar:
    case kText:
      out.U16(type == kText ? 0 : fillStyle);
      // The fill style ends at 22, so 8 zeros bring the fill data to 30.
      out.Zeros(30 - out.Size());
      if (type != kText && fillStyle == 3) {
        out.U16(motif);
        // Fills the motif out to 4 bytes, which keeps colour 2 at 34.
        out.U16(0);
      } else {
        out.U32(colour1);
      }
      out.U32(type == kText ? 0 : colour2);
      out.U32(type == kText ? 0 : gradientFlags);
      break;
    default: break;
  }
  // Pads short forms: three animation images end at 28 and get 14 zeros, while 14 digit images
  // reach 50 and get none.
  if (out.Size() < kLeast) out.Zeros(kLeast - out.Size());
  out.PatchU32(0, static_cast<uint32_t>(out.Size()));
  return out.Take();
}

Bytes RichTextBlock::Encode() const {
  ByteWriter out;
  out.U32(0);
  out.U32(0);
  out.U32(options);
  out.U32(background);
  out.I16(width);
  out.U16(0);
  out.I16(height);
  out.U16(0);
  out.U32(0);
  out.U32(lengthField.value_or(static_cast<uint32_t>(text.size())));
  // The text starts at 32 and gets no terminator; its end is known from the length word.
  out.Raw(text.data(), text.size());
  out.PatchU32(0, static_cast<uint32_t>(out.Size()));
  return out.Take();
}

namespace {

// A name in a fixed field of 260 characters, zero-filled.
void NameField(ByteWriter& out, const std::u16string& name, TextForm form) {
  constexpr size_t kChars = SubApplicationRecord::kNameField;
  if (name.size() > kChars) throw std::length_error("a file name beyond its 260-character field");
  const Bytes bytes = EncodeTextBare(name, form);
  const size_t unit = form == TextForm::Wide ? 2 : 1;
  out.Raw(bytes);
  // Relies on the encoded name taking no more than `unit` bytes a character, or the subtraction
  // would wrap. Ten wide characters leave 500 zeros.
  out.Zeros(kChars * unit - bytes.size());
}

}  // namespace

Bytes SubApplicationRecord::Encode(TextForm form) const {
  ByteWriter out;
  out.U32(0);
  out.I32(width);
  out.I32(height);
  out.U16(second ? 1 : 0);
  out.U16(startFrame);
  out.U32(options);
  out.U32(0);
  out.U32(0);
  NameField(out, file, form);
  if (second) NameField(out, *second, form);
  // Read before the trailing data is appended. In wide data that is 28 + 520 = 548, or 1068 with a
  // second name.
  const uint32_t trailingAt = trailing.empty() ? 0 : static_cast<uint32_t>(out.Size());
  out.Raw(trailing);
  out.PatchU32(20, trailingOffsetField.value_or(trailingAt));
  out.PatchU32(0, static_cast<uint32_t>(out.Size()));
  return out.Take();
}

Bytes EditData::Encode() const {
  ByteWriter out;
  // The size includes the three header words, 12 bytes.
  out.U32(sizeField.value_or(static_cast<uint32_t>(12 + payload.size())));
  out.U32(word4);
  out.U32(version);
  out.Raw(payload);
  return out.Take();
}

}  // namespace velm::appwriter
