// Pixel-run packing of image data exchanged with the player and plug-ins. The
// records, PixelRunUnit and UnpackPixelRuns are those of velm/image_data.h,
// which the player's checks of the data it hands over walk too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "velm/image_data.h"

namespace velm {

// Packed size of `length` bytes, end byte included (1 for option 0 or a length
// too short for one unit).
size_t GetPixelRunsSize(const uint8_t* pixels, size_t length, int option);
// Packs and returns the packed size; `destination` holds GetPixelRunsSize
// bytes.
size_t PackPixelRuns(uint8_t* destination, const uint8_t* pixels, size_t length, int option);

}  // namespace velm
