// Pixel buffers shared by the pixel-engine benchmarks: a descriptor over rows of
// the library pitch in a 64-byte aligned block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "velm/pixel.h"

namespace velmbench {

inline uint8_t* Aligned(uint8_t* p) {
  return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 63) & ~uintptr_t{63});
}

struct PixelSurface {
  std::vector<uint8_t> storage;
  PixelDescriptor d{};

  PixelSurface(int w, int h, int depth, int row) {
    const int bpp = (depth + 7) / 8;
    const int pitch = ((w * bpp * 8 + 31) & ~31) / 8;
    storage.assign(static_cast<size_t>(pitch) * h + 64, 0);
    d.width = w;
    d.height = h;
    d.clipRight = w;
    d.clipBottom = h;
    d.depth = depth;
    d.depthRow = row;
    d.bytesPerPixel = bpp;
    d.pitch = d.rowStep = pitch;
    d.bitsBlock = d.bits = Aligned(storage.data());
    d.opRow = &velm::pixel::PixelOpTable[row];
  }
};

}  // namespace velmbench
