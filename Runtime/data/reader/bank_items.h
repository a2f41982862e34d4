// The stored items of the application's banks as the readers take them from
// the file: image items (a 32-byte header and the pixel data, possibly
// inflated), font records, sound and music items. Sizes are checked against
// the data and the file; streams inflate exactly to their stated sizes.
#pragma once

#include <cstdint>

#include "data/reader/byte_source.h"

namespace velm {

// The 32-byte image header.
struct ImageItemHeader {
  uint32_t Word0, Word4;
  uint32_t DataSize;
  uint16_t Width, Height;
  uint8_t Mode;
  uint8_t Flags;
  uint16_t Word14;
  int16_t HotX, HotY;
  int16_t ActionX, ActionY;
  uint32_t Transparent;
};
constexpr uint32_t kImageHeaderSize = 32;

// An image item read at the source's position.
struct ImageItem {
  ImageItemHeader Header;
  uint8_t* Block;     // owned (player block): the data lies inside it
  const uint8_t* Data;
  uint32_t DataSize;
  bool SizedForm;     // the compressed bank's 0xFFFFFFFF form: Data starts with a u32 size
};

// Reads the image item at the source's position: 0 or an error code (the
// item is then not loaded). A header whose width or height is below 1 reads
// as 8 x 8 with the low three bits of its flag byte cleared; data the item
// does not hold is refused.
int ReadImageItem(ByteSource& source, bool compressedBank, ImageItem* item);
void FreeImageItem(ImageItem* item);

// The library's AddImage flags for an item, before what the display asks
// for: its graphic mode, its flag byte shifted up 8 bits (the forms of its
// data) and 0x10 (a 16-colour source's mask follows its pixels).
uint32_t ImageItemAddFlags(const ImageItemHeader& h);
// Whether the item's data (all of it, the compressed bank's size word too)
// holds what AddImage reads of it with those flags on a display of the mode
// `displayMode`, which is an item's of mode 0.
bool ImageItemDataHeld(const ImageItem& item, int displayMode);

// Font records as the banks store them: u32 checksum, u32 reference count,
// u32 data size and a logical font (ANSI 60 bytes, wide 92 bytes).
constexpr uint32_t kFontRecordSizeA = 72;
constexpr uint32_t kFontRecordSizeW = 104;

// Reads the font item at the source's position into `record` (104 bytes of
// room): compressed banks inflate a stream that must give exactly the record.
// 0 or an error code.
int ReadFontItem(ByteSource& source, bool compressedBank, bool wide, uint8_t* record);

// The 24-byte header of sound and music items.
struct SoundItemHeader {
  uint32_t Checksum, RefCount;
  uint32_t DataSize;    // the name's bytes and the sound's
  uint32_t Flags;       // 0x10, 0x20 the sound stays in the file; 0x4000 deflated
  uint32_t Word16;
  uint32_t NameLength;  // characters
};
constexpr uint32_t kSoundHeaderSize = 24;
enum : uint32_t { kSoundInFile = 0x10, kSoundInFileByPath = 0x20, kSoundDeflated = 0x4000 };

// A sound or music item read at the source's position.
struct SoundItemData {
  SoundItemHeader Header;
  uint8_t* Block;         // owned (player block): name and data, zero-ended
  const uint8_t* Name;    // NameBytes bytes in the data's text form; null while the item stays in the file
  uint32_t NameBytes;
  const uint8_t* Data;    // null when the data stays in the file
  uint32_t DataSize;
  uint32_t DataPosition;  // where the item's bytes after the header lie in the file
};

// A sound item: the header (flags 0x30 cleared for ANSI data); with flag 0x10
// or 0x20 nothing more is read and DataPosition says where the stored bytes
// begin; otherwise the name and the data, inflated exactly to the stated size
// with flag 0x4000. A name longer than the item, or data the source does not
// hold, is refused.
int ReadSoundItem(ByteSource& source, bool wide, SoundItemData* item);
// A music item: compressed banks inflate the header, name and data exactly to
// the stated unpacked size; other banks read the header and the name and
// leave the source at the MIDI data (Data null, DataSize its length, held by
// the source).
int ReadMusicItem(ByteSource& source, bool compressedBank, bool wide, SoundItemData* item);
void FreeSoundItem(SoundItemData* item);

}  // namespace velm
