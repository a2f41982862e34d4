/*
 * Loads one image item into a block the item owns, from one of three layouts. In a compressed bank
 * the first word chooses between a plain header with size-prefixed data and a single stream that
 * inflates to header and pixels together. In other banks a plain header comes first, and its flag
 * 0x08 tells whether the data is inflated or copied. Stored sizes are checked before they drive an
 * allocation or a read.
 */
#include "application/reader/bank_items.h"

#include <cstring>

#include "application/reader/chunk_reader.h"
#include "application/records/app_format.h"
#include "application/records/player_memory.h"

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
  // The signed view makes 0x8000 and above count as below 1 too. One bad side resets both, so 0 x
  // 20 becomes 8 x 8. Flag 0x08 survives the mask, so the choice to inflate is unaffected.
  if (static_cast<int16_t>(h->Width) < 1 || static_cast<int16_t>(h->Height) < 1) {
    h->Width = h->Height = 8;
    h->Flags &= ~0x07;
  }
}

}  // namespace

void FreeImageItem(ImageItem* item) {
  FreeAndClear(item->Block);
  item->Data = nullptr;
  item->DataSize = 0;
}

int ReadImageItem(ByteSource& source, bool compressedBank, ImageItem* item) {
  // Overwrites Block without freeing it, so the item must not own one on entry. A failure after an
  // allocation leaves Block set for FreeImageItem.
  std::memset(item, 0, sizeof *item);
  uint8_t head[kImageHeaderSize];
  int rc;
  if (compressedBank) {
    uint8_t word[4];
    if ((rc = source.Read(word, 4))) return rc;
    const uint32_t unpacked = ReadU32(word);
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
      item->Data = item->Block;
      // Counts the prefix: for 100 data bytes this is 104, while Header.DataSize stays 100.
      item->DataSize = size + 4;
      item->SizedForm = true;
      FixEmptySize(&item->Header);
      return 0;
    }
    if ((rc = source.Read(word, 4))) return rc;
    const uint32_t packed = ReadU32(word);
    // Keeps ParseHeader inside the block and the subtraction below from wrapping.
    if (unpacked < kImageHeaderSize) return ERR_BAD_DATA;
    if (packed > source.Remaining()) return ERR_EOF;
    if (!UnpackedSizePlausible(unpacked, packed)) return ERR_BAD_DATA;
    item->Block = static_cast<uint8_t*>(AllocZeroBlock(static_cast<size_t>(unpacked) + 16));
    if (!item->Block) return kErrMemory;
    if ((rc = InflateFromSource(source, item->Block, unpacked, packed))) return rc;
    ParseHeader(item->Block, &item->Header);
    // With 132 bytes unpacked, the header may claim at most 100.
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
  // An item without data succeeds with Block and Data null.
  if (!size) return 0;
  if (size > source.Remaining()) return ERR_EOF;
  if (item->Header.Flags & 0x08) {
    // u32 unpacked size and a zlib stream of the rest.
    if (size < 4) return ERR_BAD_DATA;
    uint8_t word[4];
    if ((rc = source.Read(word, 4))) return rc;
    const uint32_t unpacked = ReadU32(word);
    if (!UnpackedSizePlausible(unpacked, size - 4)) return ERR_BAD_DATA;
    item->Block = static_cast<uint8_t*>(AllocZeroBlock(unpacked ? unpacked : 1));
    if (!item->Block) return kErrMemory;
    if ((rc = InflateFromSource(source, item->Block, unpacked, size - 4))) return rc;
    // The data is now plain, so the flag must no longer announce a stream. Header.DataSize keeps
    // the stored size; item->DataSize holds the unpacked one.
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

}  // namespace velm
