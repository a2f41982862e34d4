/*
 * Reads single image, font, sound and music items from a byte source into records in memory,
 * returning 0 or the code that stopped the reading. Image, sound and music items follow one path:
 * the item is cleared, its header is parsed, stated sizes are checked against the bytes left, and
 * then a block is allocated and filled or inflated. The item owns that one block, and its name and
 * data pointers point into it. Some sounds, and music from uncompressed banks, leave their data in
 * the source and record a position instead. A failed read does not release a block already
 * allocated, so the matching free function must still run.
 */
#include "data/reader/bank_items.h"

#include <cstring>

#include "data/reader/chunk_reader.h"
#include "ground/records/app_format.h"
#include "ground/records/player_memory.h"
#include "velm/image_data.h"

namespace velm {

namespace {

void ParseHeader(const uint8_t* p, ImageItemHeader* h) {
  h->Word0 = ReadU32(p);
  h->Word4 = ReadU32(p + 4);
  h->DataSize = ReadU32(p + 8);
  h->Width = ReadU16(p + 12);
  h->Height = ReadU16(p + 14);
  h->Mode = p[16];
  h->Flags = p[17];
  h->Word14 = ReadU16(p + 18);
  h->HotX = ReadI16(p + 20);
  h->HotY = ReadI16(p + 22);
  h->ActionX = ReadI16(p + 24);
  h->ActionY = ReadI16(p + 26);
  h->Transparent = ReadU32(p + 28);
}

// Width or height below 1: an 8 x 8 image of the stored flags without their
// low three bits.
void FixEmptySize(ImageItemHeader* h) {
  // The cast makes sizes of 0x8000 and above negative: a stored width of 40000 becomes -25536 and
  // gives the 8 x 8 image too.
  if (static_cast<int16_t>(h->Width) < 1 || static_cast<int16_t>(h->Height) < 1) {
    h->Width = h->Height = 8;
    h->Flags &= ~0x07;
  }
}

}  // namespace

// Data points into Block, or at its start, so it is cleared with it and never freed by itself. The
// header keeps its values.
void FreeImageItem(ImageItem* item) {
  FreeAndClear(item->Block);
  item->Data = nullptr;
  item->DataSize = 0;
}

int ReadImageItem(ByteSource& source, bool compressedBank, ImageItem* item) {
  // Clearing drops the Block pointer without freeing it, so an item that still holds a block must
  // be freed before it is read into again.
  std::memset(item, 0, sizeof *item);
  uint8_t head[kImageHeaderSize];
  int rc;
  if (compressedBank) {
    uint8_t word[4];
    if ((rc = source.Read(word, 4))) return rc;
    const uint32_t unpacked = ReadU32(word);
    // All ones in place of the unpacked size marks an item whose header is stored plain, with no
    // packed size after it.
    if (unpacked == 0xFFFFFFFFu) {
      if ((rc = source.Read(head, kImageHeaderSize))) return rc;
      ParseHeader(head, &item->Header);
      const uint32_t size = item->Header.DataSize;
      if (size > source.Remaining()) return ERR_EOF;
      // The data goes to the library behind a u32 holding its size.
      item->Block = static_cast<uint8_t*>(AllocBlock(static_cast<size_t>(size) + 4));
      if (!item->Block) return kErrMemory;
      WriteU32(item->Block, size);
      if ((rc = source.Read(item->Block + 4, size))) return rc;
      // Data starts at the size word, not behind it: 100 stored bytes give a DataSize of 104, and
      // SizedForm tells users of the item about the prefix.
      item->Data = item->Block;
      item->DataSize = size + 4;
      item->SizedForm = true;
      FixEmptySize(&item->Header);
      return 0;
    }
    if ((rc = source.Read(word, 4))) return rc;
    const uint32_t packed = ReadU32(word);
    // Without this lower bound the subtraction in the DataSize check below would wrap, and
    // ParseHeader could take fields the stream never filled.
    if (unpacked < kImageHeaderSize) return ERR_BAD_DATA;
    if (packed > source.Remaining()) return ERR_EOF;
    if (!UnpackedSizePlausible(unpacked, packed)) return ERR_BAD_DATA;
    item->Block = static_cast<uint8_t*>(AllocZeroBlock(static_cast<size_t>(unpacked) + 16));
    if (!item->Block) return kErrMemory;
    if ((rc = InflateFromSource(source, item->Block, unpacked, packed))) return rc;
    ParseHeader(item->Block, &item->Header);
    if (item->Header.DataSize > unpacked - kImageHeaderSize) return ERR_BAD_DATA;
    item->Data = item->Block + kImageHeaderSize;
    item->DataSize = item->Header.DataSize;
    FixEmptySize(&item->Header);
    return 0;
  }
  if ((rc = source.Read(head, kImageHeaderSize))) return rc;
  ParseHeader(head, &item->Header);
  FixEmptySize(&item->Header);
  const uint32_t size = item->Header.DataSize;
  // An item without data is valid: it succeeds with Block and Data null.
  if (!size) return 0;
  if (size > source.Remaining()) return ERR_EOF;
  if (item->Header.Flags & 0x08) {
    // u32 unpacked size and a zlib stream of the rest.
    if (size < 4) return ERR_BAD_DATA;
    uint8_t word[4];
    if ((rc = source.Read(word, 4))) return rc;
    const uint32_t unpacked = ReadU32(word);
    if (!UnpackedSizePlausible(unpacked, size - 4)) return ERR_BAD_DATA;
    // At least one byte is requested, so an unpacked size of 0 still gets a block.
    item->Block = static_cast<uint8_t*>(AllocZeroBlock(unpacked ? unpacked : 1));
    if (!item->Block) return kErrMemory;
    if ((rc = InflateFromSource(source, item->Block, unpacked, size - 4))) return rc;
    // The data is now unpacked, so the flag must go or the header would still describe it as a
    // deflated stream.
    item->Header.Flags &= ~0x08;
    item->Data = item->Block;
    item->DataSize = unpacked;
    return 0;
  }
  item->Block = static_cast<uint8_t*>(AllocBlock(size));
  if (!item->Block) return kErrMemory;
  if ((rc = source.Read(item->Block, size))) return rc;
  item->Data = item->Block;
  item->DataSize = size;
  return 0;
}

uint32_t ImageItemAddFlags(const ImageItemHeader& h) {
  // Mode fills the low byte and Flags the next one: Mode 4 with Flags 0x10 gives 0x1004, to which
  // the source mask bit is added.
  return h.Mode | static_cast<uint32_t>(h.Flags) << 8 | kAddSourceMask;
}

bool ImageItemDataHeld(const ImageItem& item, int displayMode) {
  const ImageItemHeader& h = item.Header;
  return ImageSourceBytes(h.Width, h.Height, ImageItemAddFlags(h), displayMode, item.Data, item.DataSize) !=
         kImageSourceRefused;
}

int ReadFontItem(ByteSource& source, bool compressedBank, bool wide, uint8_t* record) {
  const uint32_t size = wide ? kFontRecordSizeW : kFontRecordSizeA;
  // The wide size is cleared for both forms, so the caller's record must have room for
  // kFontRecordSizeW bytes even when wide is false.
  std::memset(record, 0, kFontRecordSizeW);
  if (!compressedBank) return source.Read(record, size);
  uint8_t words[8];
  int rc = source.Read(words, 8);
  if (rc) return rc;
  // The stream fills the record and nothing beyond it.
  return InflateFromSource(source, record, size, ReadU32(words + 4));
}

void FreeSoundItem(SoundItemData* item) {
  FreeAndClear(item->Block);
  item->Name = item->Data = nullptr;
  item->NameBytes = item->DataSize = 0;
}

namespace {

void ParseSoundHeader(const uint8_t* p, SoundItemHeader* h) {
  h->Checksum = ReadU32(p);
  h->RefCount = ReadU32(p + 4);
  h->DataSize = ReadU32(p + 8);
  h->Flags = ReadU32(p + 12);
  h->Word16 = ReadU32(p + 16);
  h->NameLength = ReadU32(p + 20);
}

// The name's bytes; false when the name does not fit in the item.
bool SplitName(SoundItemData* item, bool wide) {
  // The product is taken in 64 bits: a wide NameLength of 0x80000001 would wrap to 2 bytes in 32
  // bits and pass the check below.
  const uint64_t nameBytes = static_cast<uint64_t>(item->Header.NameLength) * (wide ? 2 : 1);
  if (nameBytes > item->Header.DataSize) return false;
  item->NameBytes = static_cast<uint32_t>(nameBytes);
  // The header's DataSize counts name and data together: 1000 with a wide name of 10 characters
  // leaves 980 bytes of data.
  item->DataSize = item->Header.DataSize - item->NameBytes;
  return true;
}

// The name and data of a sound item into a zeroed block of the stated size
// (two zero bytes more, so that a name is always ended).
int ReadItemBody(ByteSource& source, uint32_t size, bool deflated, SoundItemData* item) {
  // Here size is the unpacked size. A deflated body starts with its own packed size, and that is
  // what gets compared with the bytes left.
  if (deflated) {
    uint8_t word[4];
    const int rc = source.Read(word, 4);
    if (rc) return rc;
    const uint32_t packed = ReadU32(word);
    if (packed > source.Remaining()) return ERR_EOF;
    if (!UnpackedSizePlausible(size, packed)) return ERR_BAD_DATA;
    item->Block = static_cast<uint8_t*>(AllocZeroBlock(static_cast<size_t>(size) + 2));
    if (!item->Block) return kErrMemory;
    return InflateFromSource(source, item->Block, size, packed);
  }
  if (size > source.Remaining()) return ERR_EOF;
  item->Block = static_cast<uint8_t*>(AllocZeroBlock(static_cast<size_t>(size) + 2));
  if (!item->Block) return kErrMemory;
  return source.Read(item->Block, size);
}

}  // namespace

int ReadSoundItem(ByteSource& source, bool wide, SoundItemData* item) {
  std::memset(item, 0, sizeof *item);
  uint8_t head[kSoundHeaderSize];
  int rc = source.Read(head, kSoundHeaderSize);
  if (rc) return rc;
  ParseSoundHeader(head, &item->Header);
  SoundItemHeader& h = item->Header;
  // Items that are not wide lose the in-file flags, so their body is always loaded into memory
  // below.
  if (!wide) h.Flags &= ~(kSoundInFile | kSoundInFileByPath);
  if (!SplitName(item, wide)) return ERR_BAD_DATA;
  // This is the position right behind the header, where the name starts, or the packed size word
  // when the item is deflated.
  item->DataPosition = source.Position();
  if (h.Flags & (kSoundInFile | kSoundInFileByPath)) {
    // The library reads the stored bytes when the sound plays: they must be there.
    if (h.Flags & kSoundDeflated) {
      uint8_t word[4];
      if ((rc = source.Read(word, 4))) return rc;
      if (ReadU32(word) > source.Remaining() || !UnpackedSizePlausible(h.DataSize, ReadU32(word))) return ERR_BAD_DATA;
    } else if (h.DataSize > source.Remaining()) {
      return ERR_EOF;
    }
    // Name, Data and Block stay null here, while NameBytes and DataSize are already set from the
    // header.
    return 0;
  }
  if ((rc = ReadItemBody(source, h.DataSize, h.Flags & kSoundDeflated, item))) return rc;
  item->Name = item->Block;
  item->Data = item->Block + item->NameBytes;
  return 0;
}

int ReadMusicItem(ByteSource& source, bool compressedBank, bool wide, SoundItemData* item) {
  std::memset(item, 0, sizeof *item);
  int rc;
  if (compressedBank) {
    uint8_t words[8];
    if ((rc = source.Read(words, 8))) return rc;
    const uint32_t unpacked = ReadU32(words), packed = ReadU32(words + 4);
    if (unpacked < kSoundHeaderSize) return ERR_BAD_DATA;
    if (packed > source.Remaining()) return ERR_EOF;
    if (!UnpackedSizePlausible(unpacked, packed)) return ERR_BAD_DATA;
    item->Block = static_cast<uint8_t*>(AllocZeroBlock(static_cast<size_t>(unpacked) + 2));
    if (!item->Block) return kErrMemory;
    if ((rc = InflateFromSource(source, item->Block, unpacked, packed))) return rc;
    ParseSoundHeader(item->Block, &item->Header);
    // The order matters: DataSize is first held to the unpacked bytes behind the header, then
    // SplitName holds the name to DataSize, so both pointers set below stay inside the block.
    if (item->Header.DataSize > unpacked - kSoundHeaderSize || !SplitName(item, wide)) return ERR_BAD_DATA;
    item->Name = item->Block + kSoundHeaderSize;
    item->Data = item->Name + item->NameBytes;
    return 0;
  }
  uint8_t head[kSoundHeaderSize];
  if ((rc = source.Read(head, kSoundHeaderSize))) return rc;
  ParseSoundHeader(head, &item->Header);
  if (!SplitName(item, wide)) return ERR_BAD_DATA;
  if (item->Header.DataSize > source.Remaining()) return ERR_EOF;
  // Only the name is loaded: with a DataSize of 5000 and a 20-byte name the block has 22 bytes,
  // and the 4980 data bytes stay in the source from DataPosition on, with Data null.
  if ((rc = ReadItemBody(source, item->NameBytes, false, item))) return rc;
  item->Name = item->Block;
  item->DataPosition = source.Position();
  return 0;
}

}  // namespace velm
