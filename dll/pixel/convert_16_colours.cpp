// Expansion of 16-colour image rows (four bit planes, or two pixels per byte)
// into rows of 8-bit palette indexes.
#include "pixel/convert.h"

namespace velm {
namespace {

// Colour numbers 8-15 take the top eight entries of the palette.
inline uint8_t MapColourNumber(unsigned c) { return static_cast<uint8_t>(c < 8 ? c : c + 240); }

inline bool ValidSize(int width, int height) { return width > 0 && height > 0; }

// The mask rule shared by both forms: a masked pixel is 0, a kept one of
// colour 0 the replacement index.
inline uint8_t Masked(uint8_t index, bool transparent, uint8_t replacement) {
  return transparent ? 0 : index ? index : replacement;
}

}  // namespace

uint64_t Expanded8RowBytes(int width) {
  return width > 0 ? (static_cast<uint64_t>(width) + 1) & ~uint64_t{1} : 0;
}

uint64_t Expanded8Bytes(int width, int height) {
  return ValidSize(width, height) ? Expanded8RowBytes(width) * static_cast<uint64_t>(height) : 0;
}

void ConvertPlanar4To8(uint8_t* destination, const uint8_t* source, int width, int height, int mask,
                       int replacement) {
  if (!ValidSize(width, height)) return;
  const size_t plane = static_cast<size_t>(Planar4PlaneRowBytes(width));
  const size_t sourceRow = plane * 4;
  const size_t destinationRow = static_cast<size_t>(Expanded8RowBytes(width));
  const uint8_t* maskRow = mask ? source + sourceRow * static_cast<size_t>(height) : nullptr;
  const uint8_t keep = static_cast<uint8_t>(replacement);
  uint8_t* out = destination;
  for (int y = 0; y < height; ++y, source += sourceRow, out += destinationRow) {
    const uint8_t* p0 = source;
    const uint8_t* p1 = p0 + plane;
    const uint8_t* p2 = p1 + plane;
    const uint8_t* p3 = p2 + plane;
    // Eight pixels per byte of each plane, the leftmost in bit 7.
    for (int x0 = 0; x0 < width; x0 += 8) {
      const size_t b = static_cast<size_t>(x0) / 8;
      const unsigned b0 = p0[b], b1 = p1[b], b2 = p2[b], b3 = p3[b];
      const unsigned m = maskRow ? maskRow[b] : 0;
      const int n = width - x0 < 8 ? width - x0 : 8;
      for (int i = 0; i < n; ++i) {
        const int bit = 7 - i;
        const unsigned c = ((b0 >> bit) & 1) | (((b1 >> bit) & 1) << 1) | (((b2 >> bit) & 1) << 2) |
                           (((b3 >> bit) & 1) << 3);
        const uint8_t index = MapColourNumber(c);
        out[x0 + i] = maskRow ? Masked(index, (m >> bit) & 1, keep) : index;
      }
    }
    if (destinationRow > static_cast<size_t>(width)) out[width] = 0;
    if (maskRow) maskRow += plane;
  }
}

void ConvertPacked4To8(uint8_t* destination, const uint8_t* source, int width, int height, int mask,
                       int replacement) {
  if (!ValidSize(width, height)) return;
  const size_t sourceRow = static_cast<size_t>(Packed4RowBytes(width));
  const size_t destinationRow = static_cast<size_t>(Expanded8RowBytes(width));
  const uint8_t* maskRow = mask ? source + sourceRow * static_cast<size_t>(height) : nullptr;
  const uint8_t keep = static_cast<uint8_t>(replacement);
  uint8_t* out = destination;
  for (int y = 0; y < height; ++y, source += sourceRow, out += destinationRow) {
    for (int x = 0; x < width; ++x) {
      // The high nibble holds the left pixel of each byte.
      const int shift = (x & 1) ? 0 : 4;
      const unsigned c = (source[x / 2] >> shift) & 0xF;
      const uint8_t index = MapColourNumber(c);
      out[x] = maskRow ? Masked(index, ((maskRow[x / 2] >> shift) & 0x8) != 0, keep) : index;
    }
    if (destinationRow > static_cast<size_t>(width)) out[width] = 0;
    if (maskRow) maskRow += sourceRow;
  }
}

}  // namespace velm
