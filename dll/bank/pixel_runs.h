// Pixel-run packing of image data exchanged with the player and plug-ins: a
// byte stream of records, each starting with a control byte c:
//   c = 0          end of data
//   c = 1..127     a run: one unit follows and is repeated c times
//   c = 0x81..0xFF a literal stretch: c - 0x80 units follow as they are
// A unit is 1, 2 or 3 bytes, chosen by an option value: 1 one byte, 2 two
// bytes, 4 three bytes (4 wins over 2, 2 over 1).
#pragma once

#include <cstddef>
#include <cstdint>

namespace velm {

// Bytes per unit of an option value; 0 for an option without unit bits.
int PixelRunUnit(int option);

// Packed size of `length` bytes, end byte included (1 for option 0 or a length
// too short for one unit).
size_t GetPixelRunsSize(const uint8_t* pixels, size_t length, int option);
// Packs and returns the packed size; `destination` holds GetPixelRunsSize
// bytes.
size_t PackPixelRuns(uint8_t* destination, const uint8_t* pixels, size_t length, int option);

// Unpacks at most `capacity` bytes from `sourceSize` readable bytes. Returns
// the number of bytes written, or -1 when the data is damaged: a record that
// would write past `capacity`, a record that reads past the source, or no
// end byte.
int64_t UnpackPixelRuns(uint8_t* destination, size_t capacity, const uint8_t* source, size_t sourceSize,
                        int option);

}  // namespace velm
