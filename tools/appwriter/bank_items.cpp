/*
 * Lays out single bank items as bytes, field by field through ByteWriter. Sound and music items
 * share SoundBytes; a compressed bank then wraps the finished font record or music item in two
 * size words and a zlib stream. The optional fields replace a computed size in the output only:
 * the bytes that follow stay whole.
 */
#include "bank_items.h"

#include <stdexcept>

#include "chunk.h"

namespace velm::appwriter {

namespace {

constexpr size_t kFaceChars = 32;

// The name with its terminator, or nothing for an empty name.
Bytes ItemName(const std::u16string& name, TextForm form) { return name.empty() ? Bytes{} : EncodeText(name, form); }

// Header, name and data of a sound or music item, the name and data deflated
// with flag 0x4000.
Bytes SoundBytes(const SoundItem& item, TextForm form) {
  const Bytes name = ItemName(item.name, form);
  Bytes body = name;
  body.insert(body.end(), item.data.begin(), item.data.end());
  const size_t unit = form == TextForm::Wide ? 2 : 1;
  ByteWriter out;
  out.U32(item.checksum);
  out.U32(item.refCount);
  // Counts name and data before any deflating, so flag 0x4000 does not change this value.
  out.U32(item.dataSizeField.value_or(static_cast<uint32_t>(body.size())));
  out.U32(item.flags);
  out.U32(item.word16);
  // Back from bytes to characters: the wide name "ab" takes 6 bytes with its terminator and is
  // stored as 3.
  out.U32(item.nameLengthField.value_or(static_cast<uint32_t>(name.size() / unit)));
  if (item.flags & SoundItem::kDeflated) {
    const Bytes stream = Deflate(body);
    out.U32(item.packedSizeField.value_or(static_cast<uint32_t>(stream.size())));
    out.Raw(stream);
  } else {
    out.Raw(body);
  }
  return out.Take();
}

}  // namespace

Bytes LogFont::Encode(TextForm form) const {
  // Without this limit the unsigned subtraction that sizes the padding would wrap. "Arial" in wide
  // text takes 10 bytes and gets 54 zeros.
  if (face.size() > kFaceChars) throw std::length_error("a face name beyond 32 characters");
  ByteWriter out;
  for (int32_t v : {height, width, escapement, orientation, weight}) out.I32(v);
  for (uint8_t b : {italic, underline, strikeOut, charSet, outPrecision, clipPrecision, quality, pitchAndFamily})
    out.U8(b);
  const Bytes name = EncodeTextBare(face, form);
  out.Raw(name);
  out.Zeros(kFaceChars * (form == TextForm::Wide ? 2 : 1) - name.size());
  return out.Take();
}

Bytes EncodeFontItem(const FontItem& item, TextForm form, bool compressedBank) {
  ByteWriter record;
  record.U32(item.checksum);
  record.U32(item.refCount);
  record.U32(item.dataSize);
  record.Raw(item.font.Encode(form));
  if (!compressedBank) return record.Take();
  const Bytes stream = Deflate(record.Data());
  ByteWriter out;
  out.U32(item.recordSizeField.value_or(static_cast<uint32_t>(record.Size())));
  out.U32(item.packedSizeField.value_or(static_cast<uint32_t>(stream.size())));
  out.Raw(stream);
  return out.Take();
}

Bytes EncodeSoundItem(const SoundItem& item, TextForm form) { return SoundBytes(item, form); }

Bytes EncodeMusicItem(const SoundItem& item, TextForm form, bool compressedBank) {
  Bytes whole = SoundBytes(item, form);
  if (!compressedBank) return whole;
  // An item with kDeflated is deflated a second time here, and packedSizeField, when set, goes
  // into both packed size words.
  const Bytes stream = Deflate(whole);
  ByteWriter out;
  out.U32(item.unpackedSizeField.value_or(static_cast<uint32_t>(whole.size())));
  out.U32(item.packedSizeField.value_or(static_cast<uint32_t>(stream.size())));
  out.Raw(stream);
  return out.Take();
}

}  // namespace velm::appwriter
