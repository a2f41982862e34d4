// The stored items of the application's banks as the readers take them from
// the file: image items (a 32-byte header and the pixel data, possibly
// inflated). Sizes are checked against the data and the file.
#pragma once

#include <cstdint>

#include "application/reader/byte_source.h"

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

}  // namespace velm
