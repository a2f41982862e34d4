// The layout of an icon's packed DIB (the application's icon, a
// sub-application window's icon), checked without the platform: a 40-byte
// info header (biHeight counting colour and mask rows, uncompressed, at most
// as many colours used as the table holds), 16 or 256 colours, the colour
// rows, then the 1-bit mask rows, all inside the bytes given.
#pragma once

#include <cstdint>

namespace velm {

struct IconDibLayout {
  int32_t Width, Height;  // Height: the icon's, half the stored one (1 to 256 each)
  uint16_t BitCount;      // 4 or 8
  uint32_t Colours;       // 16 or 256 entries from HeaderSize
  uint32_t HeaderSize;    // the info header's own size word (40 at least)
  uint32_t BitsAt;        // the colour rows, after the 40-byte header and the colours
  uint32_t MaskAt;        // the mask rows
  uint32_t End;           // past the last mask row, at most the size given
};
// False when the bytes do not hold an icon of that form.
bool ReadIconDib(const uint8_t* bitmap, uint32_t size, IconDibLayout* out);

}  // namespace velm
