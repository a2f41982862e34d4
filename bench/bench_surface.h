// Pixel buffers shared by the pixel-engine benchmarks: a descriptor over rows of
// the library pitch in a 64-byte aligned block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <windows.h>

#include "velm/image_data.h"
#include "velm/palette.h"

#include "pixel/pixel_engine.h"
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
    const int pitch = static_cast<int>(velm::DwordRowBytes(w, bpp * 8));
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
  // Random pixels; a third of them, in runs, are the transparent value.
  void Randomise(uint32_t seed, uint32_t transparentValue) {
    std::mt19937 rng(seed);
    for (int y = 0; y < d.height; ++y) {
      uint8_t* row = d.bits + static_cast<size_t>(y) * d.rowStep;
      for (int i = 0; i < d.width * d.bytesPerPixel; ++i) row[i] = static_cast<uint8_t>(rng());
      for (int x = 0; x < d.width; ++x)
        if ((x / 32 + y / 16) % 3 == 0)
          std::memcpy(row + static_cast<size_t>(x) * d.bytesPerPixel, &transparentValue, d.bytesPerPixel);
    }
    d.transparentValue = transparentValue;
  }
};

// A shared palette of random colours (entry 0 black); `colourMask` is ORed into
// every other entry (0x010101 keeps them all away from black).
inline SharedPalette* RandomPalette(uint32_t seed, uint32_t colourMask = 0) {
  LogPalette256 lp{};
  lp.palVersion = 0x300;
  lp.palNumEntries = 256;
  std::mt19937 rng(seed);
  for (int i = 1; i < 256; ++i) {
    const uint32_t c = rng() | colourMask;
    lp.palPalEntry[i] = PALETTEENTRY{static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16), 0};
  }
  return AcquireSharedPalette(reinterpret_cast<const LOGPALETTE*>(&lp));
}

}  // namespace velmbench
