// Items of the font, sound and music banks as the application data stores
// them (the image bank's items are in images.h).
#pragma once

#include <optional>
#include <string>

#include "bytes.h"
#include "text.h"

namespace velm::appwriter {

// A logical font: five i32 (height, width, escapement, orientation, weight),
// eight bytes (italic, underline, strike-out, character set, output
// precision, clip precision, quality, pitch and family), a face name of 32
// characters (UTF-16 in wide data: 92 bytes; bytes in ANSI data: 60 bytes).
struct LogFont {
  int32_t height = -13, width = 0, escapement = 0, orientation = 0, weight = 400;
  uint8_t italic = 0, underline = 0, strikeOut = 0, charSet = 1, outPrecision = 0, clipPrecision = 0, quality = 0,
          pitchAndFamily = 0;
  std::u16string face = u"Arial";  // 32 characters fill the field without terminator

  Bytes Encode(TextForm form) const;
};

// A font item's record: u32 checksum, u32 reference count, u32 data size,
// the logical font (104 bytes in wide data, 72 in ANSI data).
struct FontItem {
  LogFont font;
  uint32_t checksum = 0, refCount = 0, dataSize = 0;
  // A compressed bank's words before the record's stream.
  std::optional<uint32_t> recordSizeField, packedSizeField;
};

// The bytes of a font item at its offset: in a compressed bank {u32 record
// size (not read), u32 packed size, zlib stream of the record}, otherwise the
// record.
Bytes EncodeFontItem(const FontItem& item, TextForm form, bool compressedBank);

// A sound or music item: a 24-byte header {u32 checksum, u32 reference count,
// u32 data size (the name's bytes included), u32 flags, u32 (not read), u32
// name length in characters}, then the name (in the data's text form, its
// terminator counted in the length; an empty name has length 0) and the data
// (a sample's WAVE or Ogg bytes, a music's MIDI bytes, as given). With flag
// 0x4000 the bytes after the header are a u32 packed size and a zlib stream
// of the name and the data.
struct SoundItem {
  enum Flags : uint32_t { kStreamed = 0x10, kStreamedByPath = 0x20, kDeflated = 0x4000 };
  std::u16string name;
  Bytes data;
  uint32_t flags = 0;
  uint32_t checksum = 0, refCount = 0, word16 = 0;

  std::optional<uint32_t> dataSizeField, nameLengthField;
  // The packed size of flag 0x4000's stream, or of a compressed bank's music,
  // and that music's unpacked size.
  std::optional<uint32_t> packedSizeField, unpackedSizeField;
};

// The bytes of a sound item (stored the same in every bank form).
Bytes EncodeSoundItem(const SoundItem& item, TextForm form);

// The bytes of a music item: in a compressed bank {u32 unpacked size, u32
// packed size, zlib stream of the header, the name and the MIDI data}, otherwise
// those bytes as they are.
Bytes EncodeMusicItem(const SoundItem& item, TextForm form, bool compressedBank);

}  // namespace velm::appwriter
